/*
 * Runs the GPS connection on a poll thread, which other threads start, stop and question. Start
 * and Stop exchange that thread under hCriticalLock, and hReaderThread going null is the sign that
 * it has ended. SetState changes the shared state and announces each change, while ReportError
 * keeps the latest failure for GetError. Bytes read through the manager are also copied to a raw
 * log buffer when that log is on, and trace lines of the GPS chain go to one text file.
 */
#include "gpslib/gpscomm/gpsconnection.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqiniread.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <thread>

// Indexed by the state number, so the order has to follow the GPSSTATE_ values; StateName takes
// GPSSTATE_WEAK_SIGNAL as the last valid index.
static const char* const aGpsStateNames[] = {
    "OFFLINE",      "AUTODETECTING", "SIMULATION_PLAY", "TRACK_PLAY",
    "TRACK_PAUSED", "CONNECTED",     "DISCONNECTED",    "WEAK_SIGNAL",
};

// The manager whose trace log the GPS chain's free trace lines (GpsTrace) go to.
static std::atomic<GPSCONNECTIONMANAGER*> pTraceManager{nullptr};
// When set, this runs in place of PollThread. It is read as a thread begins, so set it before
// Start.
static std::atomic<GPSCONNECTIONMANAGER::POLLTHREADPROC> pfnPollThreadProc{nullptr};

// What a poll thread is started with: its manager, its mode, and the event the start sets
// once the thread's handle is stored, so that a thread that ends at once never clears it
// before it is there.
struct GPSPOLLSTART {
    GPSCONNECTIONMANAGER* pManager;
    int nMode;
    ZQOSEVENT hStored;
};

// Takes ownership of the start block and frees it before polling, so nothing of it is left over if
// the thread is later terminated.
static uint32_t PollThreadStart(void* pParam)
{
    GPSPOLLSTART start = *static_cast<GPSPOLLSTART*>(pParam);
    delete static_cast<GPSPOLLSTART*>(pParam);
    // Start sets it right after storing the handle; the event is the thread's from here on.
    while (!ZQOSWaitEvent(start.hStored, GPS_STOP_WAIT)) {
    }
    ZQOSDestroyEvent(start.hStored);
    GPSCONNECTIONMANAGER::POLLTHREADPROC pfn = pfnPollThreadProc.load();
    return pfn ? pfn(start.pManager, start.nMode) : start.pManager->PollThread(start.nMode);
}

// The low 32 bits of a handle, as the trace shows it.
static unsigned HandleWord(const void* p)
{
    return unsigned(uintptr_t(p));
}

GPSCONNECTIONMANAGER::GPSCONNECTIONMANAGER()
    : Cfg(this), nState(GPSSTATE_OFFLINE), hStateLock(nullptr), hCriticalLock(nullptr), aRawLog(),
      nRawLogFill(0), szRawLogFile(), szRawLogFolder(), hReaderThread(nullptr), nReaderThreadId(0),
      nReconnectAttempts(0), bPaused(0), bReconnecting(0), pPortList(nullptr), pBaudList(nullptr),
      nErrorRecord(0), nProgressPort(-1), nProgressSpeed(-1), bAbort(0), nTracing(0),
      hLogLock(nullptr), hBufferLock(nullptr), hWriteLock(nullptr), nReadIndex(0), nWriteIndex(0),
      aPackets(), anPacketLengths()
{
    // The switch is read before the first TraceLog, which writes nothing while nTracing is 0.
    if (theSysIni) {
        const char* szGroup = theSysIni->FindGroup("GPS")                 ? "GPS"
                              : theSysIni->FindGroup("GPS_COMMUNICATION") ? "GPS_COMMUNICATION"
                                                                          : nullptr;
        if (szGroup)
            nTracing = theSysIni->GetInt(0, "trace", szGroup, 0, 0);
    }
    hStateLock = ZQOSCreateLock(1);
    hCriticalLock = ZQOSCreateLock(1); // Start stops the running thread first
    hLogLock = ZQOSCreateLock(0);
    hBufferLock = ZQOSCreateLock(0);
    hWriteLock = ZQOSCreateLock(0);
    ZQASSERT(hStateLock && hCriticalLock && hLogLock && hBufferLock && hWriteLock);
    // The locks have to exist by now: once the sinks are set, a trace line may come from other
    // code, and writing it enters hLogLock.
    pTraceManager = this;
    GpsSetTraceSink(TraceSink);
    TrackSetTraceSink(TraceSink); // the tracks' events go to the same log
    TraceLog("=================================== Begin new GPS log "
             "=================================");
    TraceLog("%s", "Built @ " __DATE__ " - " __TIME__);
    pPortList = new GPSPORTLISTMODEL(this);
    pBaudList = new GPSBAUDLISTMODEL;
    TraceLog("connection manager created");
}

GPSCONNECTIONMANAGER::~GPSCONNECTIONMANAGER()
{
    ZQASSERT2(!hReaderThread.load(), "!hReaderThread", nullptr);
    TraceLog("destructing connection manager");
    Stop();
    TraceLog("destructing port model");
    delete pPortList;
    TraceLog("destructing baud model");
    delete pBaudList;
    TraceLog("deleting lock objects");
    GPSCONNECTIONMANAGER* pSelf = this;
    // The sinks are removed only while this manager is still the registered one, so a later
    // manager keeps its own. It has to come before hLogLock is destroyed, which a trace line would
    // enter.
    if (pTraceManager.compare_exchange_strong(pSelf, nullptr)) {
        GpsSetTraceSink(nullptr);
        TrackSetTraceSink(nullptr);
    }
    ZQOSDestroyLock(hWriteLock);
    ZQOSDestroyLock(hBufferLock);
    ZQOSDestroyLock(hLogLock);
    ZQOSDestroyLock(hCriticalLock);
    ZQOSDestroyLock(hStateLock);
    hWriteLock = hBufferLock = hLogLock = hCriticalLock = hStateLock = nullptr;
}

// ---- State -------------------------------------------------------------------------------

const char* GPSCONNECTIONMANAGER::StateName(int nState)
{
    return nState >= 0 && nState <= GPSSTATE_WEAK_SIGNAL ? aGpsStateNames[nState] : "<unknown>";
}

bool GPSCONNECTIONMANAGER::IsReceiving() const
{
    int n = nState;
    return n == GPSSTATE_SIMULATION_PLAY || n == GPSSTATE_TRACK_PLAY ||
           n == GPSSTATE_TRACK_PAUSED || n == GPSSTATE_CONNECTED || n == GPSSTATE_WEAK_SIGNAL;
}

bool GPSCONNECTIONMANAGER::IsConnectedOrOpening() const
{
    int n = nState;
    return n == GPSSTATE_CONNECTED || n == GPSSTATE_WEAK_SIGNAL || Cfg.IsOpening();
}

void GPSCONNECTIONMANAGER::SetState(int nNewState)
{
    if (nNewState == nState)
        return;
    TraceLog("state lock: on");
    ZQOSEnterLock(hStateLock);
    TraceLog("driver state changed: %s", StateName(nNewState));
    nState = nNewState;
    if (nNewState == GPSSTATE_TRACK_PLAY)
        bPaused = 0;
    else if (nNewState == GPSSTATE_TRACK_PAUSED)
        bPaused = 1;
    ZQOSLeaveLock(hStateLock);
    TraceLog("state lock: off");
    // Called after the lock is left, so the work done here does not hold up other state changes.
    // Setting the current state again never gets this far.
    OnStateChanged();
}

void GPSCONNECTIONMANAGER::OnConnectionLost()
{
    TraceLog("handle connection lost");
    TraceLog("buffer operation lock (on)");
    ZQOSEnterLock(hBufferLock);
    nReadIndex = 0;
    nWriteIndex = 0;
    ZQOSLeaveLock(hBufferLock);
    TraceLog("buffer operation lock (off)");
}

// ---- The poll thread ---------------------------------------------------------------------

void GPSCONNECTIONMANAGER::SetPollThreadProc(POLLTHREADPROC pfnProc)
{
    pfnPollThreadProc = pfnProc;
}

// Mode 1 is autodetection and needs no protocol; other modes need one chosen in Cfg, or nothing is
// stopped or started and the answer is false.
bool GPSCONNECTIONMANAGER::Start(int nMode)
{
    TraceLog("connection manager start mode: %d (critical operation lock: on)", nMode);
    ZQOSEnterLock(hCriticalLock);
    bool bStarted = false;
    if (nMode == 1 || Cfg.GetProtocol()) {
        Stop();
        // Stop has just raised bAbort; left at 1 it would make every Read of the new thread answer
        // false.
        bAbort = 0;
        bReconnecting = 0;
        nReconnectAttempts = 0;
        if (nMode == 1)
            SetState(GPSSTATE_AUTODETECTING);
        ZQASSERT2(!hReaderThread.load(), "!hReaderThread", nullptr);
        // Once the thread runs it owns pStart: nothing of it is read here after the start.
        ZQOSEVENT hStored = ZQOSCreateManualEvent(0);
        auto* pStart = new GPSPOLLSTART{this, nMode, hStored};
        ZQOSTHREAD hThread =
            hStored ? ZQOSCreateThread(PollThreadStart, pStart, &nReaderThreadId) : nullptr;
        if (hThread) {
            hReaderThread = hThread;
            ZQOSSetEvent(hStored);
            TraceLog("poll thread created: (%08x) id: %d", HandleWord(hThread),
                     int(nReaderThreadId));
            ZQOSRaiseThreadPriority(hThread); // refused without the privilege: normal then
            bStarted = true;
        } else {
            // No thread took them over, so the event and the start block are still owned here.
            if (hStored)
                ZQOSDestroyEvent(hStored);
            delete pStart;
            TraceLog("poll thread create FAILED!");
        }
    }
    ZQOSLeaveLock(hCriticalLock);
    TraceLog("connection manager start done (critical operation lock: off)");
    return bStarted;
}

// The exchange lets the handle be closed once, whoever comes first. WaitForPollThread looks for
// the null left here, so a poll thread must end through this method, or Stop waits out its limits
// and terminates it.
void GPSCONNECTIONMANAGER::PollThreadEnded()
{
    if (ZQOSTHREAD hThread = hReaderThread.exchange(nullptr))
        ZQOSCloseThread(hThread);
}

// Not for the poll thread, which would wait for its own end. The lock is held through the whole
// wait, so that thread must not call Start either. With no thread running it still sets the state
// and flushes the raw log.
void GPSCONNECTIONMANAGER::Stop()
{
    TraceLog("connection manager stop (critical operation lock: on)");
    ZQOSEnterLock(hCriticalLock);
    ZQOSTHREAD hThread = hReaderThread;
    if (hThread && !WaitForPollThread()) {
        TraceLog("terminating poll thread (%08X)", HandleWord(hThread));
        if (ZQOSTerminateThread(hThread)) {
            TraceLog("poll thread (%08x) terminated. (aborted)", HandleWord(hThread));
            Cfg.Close();
        } else {
            // The thread lives on and may still be inside the port: the port stays its own
            // (closing it under the thread would hand it a freed port), and the application
            // ends on the message.
            TraceLog("poll thread (%08x) not terminated!", HandleWord(hThread));
            ReportError(GPSERROR_INTERNAL, 1);
            ZQOSPostMessage(ZQGetMainWindow(), WM_GPS_THREAD_STUCK, 0, 0);
        }
        PollThreadEnded();
    }
    SetState(Cfg.GetProtocol() ? GPSSTATE_DISCONNECTED : GPSSTATE_OFFLINE);
    ZQOSLeaveLock(hCriticalLock);
    TraceLog("connection manager stop done (critical operation lock: off)");
    FlushRawLog();
}

bool GPSCONNECTIONMANAGER::WaitForPollThread()
{
    // Two flags are needed: this one makes the manager's Read answer false, the one in Cfg breaks
    // off the waits in its Read and the steps of opening and reconnecting.
    bAbort = 1;
    Cfg.RequestAbort();
    // Going back to playing clears bPaused, so the pause does not outlast the stop request.
    if (nState == GPSSTATE_TRACK_PAUSED)
        SetState(GPSSTATE_TRACK_PLAY);
    // Waits first with sleeps, then with yields, each for up to GPS_STOP_WAIT, so a stop can take
    // about twice that before the thread is called stuck.
    uint32_t nStart = ZQOSGetTickCount();
    while (hReaderThread.load() && ZQOSGetTickCount() - nStart <= uint32_t(GPS_STOP_WAIT))
        ZQOSSleep(GPS_STOP_POLL);
    if (!hReaderThread.load())
        return true;
    nStart = ZQOSGetTickCount();
    while (hReaderThread.load()) {
        if (ZQOSGetTickCount() - nStart > uint32_t(GPS_STOP_WAIT)) {
            TraceLog("CRITICAL! GPS driver worker thread stuck.");
            // The 1 tells this warning from the 0 that Stop posts when the thread could not be
            // terminated.
            ZQOSPostMessage(ZQGetMainWindow(), WM_GPS_THREAD_STUCK, 1, 0);
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

bool GPSCONNECTIONMANAGER::StartAutodetect()
{
    // Leaving the initial -1 makes GetAutodetectProgress answer true from now on, even before the
    // new thread has stored a port.
    nProgressPort = 0;
    nProgressSpeed = 0;
    return Start(1);
}

bool GPSCONNECTIONMANAGER::StopAutodetect()
{
    if (nState == GPSSTATE_AUTODETECTING)
        Stop();
    return true;
}

bool GPSCONNECTIONMANAGER::GetAutodetectProgress(int* pPort, int* pSpeed) const
{
    if (nProgressPort < 0)
        return false;
    *pPort = nProgressPort;
    *pSpeed = nProgressSpeed;
    return true;
}

void GPSCONNECTIONMANAGER::SetConnection(int nPort, int nSpeed, const char* szProtocol, int bSave)
{
    // The poll thread works with Cfg's protocol and port, so it has to be gone before they change.
    // With an unknown name no protocol is left and Start(0) starts nothing.
    Stop();
    Cfg.SetConnection(nPort, nSpeed, szProtocol);
    if (bSave)
        Cfg.Save();
    Start(0);
}

// ---- Errors, reads and the logs ----------------------------------------------------------

void GPSCONNECTIONMANAGER::ReportError(int nCode, int bSystem)
{
    uint32_t nSystemError = bSystem ? ZQOSGetLastError() : 0;
    // Bits 0-7 hold the code, bit 8 the system flag and bits 32-63 the system error: code 4 with
    // error 5 gives 0x500000104. GetError thus takes all three from one value. The last error was
    // fetched first, before another call could change it.
    nErrorRecord =
        uint64_t(uint8_t(nCode)) | (bSystem ? 0x100u : 0u) | (uint64_t(nSystemError) << 32);
    GPSERROR error;
    error.Set(nCode, bSystem, nSystemError);
    TraceLog("ERROR: %S", error.szText);
}

GPSERROR GPSCONNECTIONMANAGER::GetError() const
{
    uint64_t n = nErrorRecord;
    GPSERROR error;
    error.Set(int(n & 0xFF), (n & 0x100) ? 1 : 0, uint32_t(n >> 32));
    return error;
}

bool GPSCONNECTIONMANAGER::Read(void* pBuffer, uint32_t nLength)
{
    bool bRead = Cfg.Read(pBuffer, nLength);
    // Bytes that arrived are logged even when a stop is pending; the caller gets false all the
    // same.
    if (bRead)
        AppendRawLog(pBuffer, nLength);
    return bRead && !bAbort;
}

bool GPSCONNECTIONMANAGER::Write(const void* pBuffer, uint32_t nLength)
{
    // Cfg opens and closes under the same lock, so a write meets a port that is ready or none.
    ZQOSEnterLock(hWriteLock);
    bool bWritten = Cfg.Write(pBuffer, nLength);
    ZQOSLeaveLock(hWriteLock);
    return bWritten;
}

void GPSCONNECTIONMANAGER::TraceSink(const char* szLine)
{
    // The line goes in as an argument and not as the format, so a percent sign in it stays text.
    if (GPSCONNECTIONMANAGER* pManager = pTraceManager.load())
        pManager->TraceLog("%s", szLine);
}

void GPSCONNECTIONMANAGER::TraceLog(const char* szFormat, ...)
{
    if (!nTracing)
        return;
    char szMessage[GPS_TRACE_CHARS + 1];
    va_list args;
    va_start(args, szFormat);
    ZQVSNPrintfA(szMessage, sizeof(szMessage), szFormat, args);
    va_end(args);
    WriteTraceLine(szMessage);
}

void GPSCONNECTIONMANAGER::WriteTraceLine(const char* szMessage)
{
    auto now = std::chrono::system_clock::now();
    // Seconds and the rest are printed apart: 1700000000123 ms gives second 1700000000 and, in
    // four digits, .0123.
    int64_t nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    ZQOSCALENDAR utc = {};
    ZQOSSplitTime(nMs / 1000, 0, &utc);
    ZQOSEnterLock(hLogLock);
    // Opened and closed for each line, so earlier lines are already in the file if the program
    // ends suddenly. When it cannot be opened, the line is lost.
    if (FILE* pFile = ZQFileOpenA("gpstracelog.txt", "a")) {
        fprintf(pFile, "%02d-%02d %02d:%02d:%02d.%04d - TID %08x : %s\n", utc.nMonth, utc.nDay,
                utc.nHour, utc.nMinute, utc.nSecond, int(nMs % 1000),
                unsigned(ZQOSGetCurrentThreadId()), szMessage);
        fflush(pFile);
        fclose(pFile);
    }
    ZQOSLeaveLock(hLogLock);
}

// Only builds the names; FlushRawLog makes the folder and the file. The name uses local time,
// 14:07:09 ending in _140709.bin, while trace lines carry UTC.
void GPSCONNECTIONMANAGER::StartRawLogFile()
{
    char16_t szCard[GPS_PATH_CHARS];
    GetStorageCardPath(szCard, GPS_PATH_CHARS);
    ZQSNPrintfW(szRawLogFolder, GPS_PATH_CHARS, u"%sgpslog", szCard);
    ZQOSCALENDAR local = {};
    ZQOSSplitTime(ZQOSGetSystemTime(), 1, &local);
    ZQSNPrintfW(szRawLogFile, GPS_PATH_CHARS, u"%s\\log_%04d%02d%02d_%02d%02d%02d.bin",
                szRawLogFolder, local.nYear, local.nMonth, local.nDay, local.nHour, local.nMinute,
                local.nSecond);
}

void GPSCONNECTIONMANAGER::AppendRawLog(const void* pBytes, uint32_t nLength)
{
    if (!Cfg.IsLowLevelLogging())
        return;
    // With 10 bytes free and 24 coming, the buffer is written out first and the 24 go to its
    // start, so a block that fits is not split between two flushes.
    if (uint32_t(nRawLogFill) + nLength > uint32_t(GPS_RAWLOG_BYTES))
        FlushRawLog();
    // What does not fit even into the emptied buffer is dropped.
    uint32_t nRoom = uint32_t(GPS_RAWLOG_BYTES - nRawLogFill);
    uint32_t nCopy = nLength < nRoom ? nLength : nRoom;
    memcpy(aRawLog + nRawLogFill, pBytes, nCopy);
    nRawLogFill += int(nCopy);
}

// With logging off this returns at once and keeps what is buffered. Opening in append mode lets
// each flush add to the same file until StartRawLogFile picks a new name.
void GPSCONNECTIONMANAGER::FlushRawLog()
{
    if (!Cfg.IsLowLevelLogging())
        return;
    TraceLog("flushing log");
    if (szRawLogFolder[0])
        ZQOSCreateFolder(ZQHostPath(szRawLogFolder).c_str());
    // A file that cannot be opened loses the buffered bytes: the buffer never grows.
    FILE* pFile = szRawLogFile[0] ? ZQFileOpen(szRawLogFile, "ab") : nullptr;
    if (pFile) {
        fwrite(aRawLog, 1, size_t(nRawLogFill), pFile);
        fclose(pFile);
    }
    nRawLogFill = 0;
}
