#pragma once
// GPSCONNECTIONMANAGER: the base of the GPS driver. It owns the GPS settings and the
// connection (Cfg), the port and speed lists, the poll thread and its packet queue, the
// connection state, the error record, the four locks and the two diagnostic logs: the trace
// log "gpstracelog.txt" (program folder) and the raw byte log in the folder "gpslog" of the
// storage card.
//
// Threads: the main thread starts, stops and configures it and drains the packet queue; the
// poll thread reads. Locks, outermost first: the critical operation lock (Start and Stop), the
// state lock (state and paused flag; recursive, as the driver's SetState holds it around the
// whole change), the buffer operation lock (the queue's read side), and the trace log's lock,
// always innermost. The error record takes no lock at all: an error may be reported with the
// buffer operation lock held (a write failing while packets are handed out), and the state
// lock after it would be the opposite order of the poll thread's state changes.
#include "gpslib/gpscomm/gpscfg.h"
#include "gpslib/gpscomm/gpserror.h"
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <cstdint>

class GPSDRIVER;
class GPSPORTLISTMODEL;
class GPSBAUDLISTMODEL;

enum {
    GPSSTATE_OFFLINE = 0,
    GPSSTATE_AUTODETECTING = 1,
    GPSSTATE_SIMULATION_PLAY = 2,
    GPSSTATE_TRACK_PLAY = 3,
    GPSSTATE_TRACK_PAUSED = 4,
    GPSSTATE_CONNECTED = 5,
    GPSSTATE_DISCONNECTED = 6,
    GPSSTATE_WEAK_SIGNAL = 7,
};

enum {
    GPS_RAWLOG_BYTES = 1000,
    GPS_PATH_CHARS = 256,
    GPS_TRACE_CHARS = 255, // a longer trace message is cut
    GPS_QUEUE_PACKETS = 16,
    GPS_PACKET_BYTES = 512,
    // ms the poll thread waits for room in a full packet queue before it drops the packet:
    // a main thread held up by a busy machine catches up within it, while the bytes not yet
    // read wait in the port's own buffer.
    GPS_QUEUE_WAIT = 2000,
    GPS_STOP_WAIT = 10000,         // ms of each of the two waits for the poll thread
    GPS_STOP_POLL = 50,            // ms between the first wait's looks
    GPS_TIMEOUT_AUTODETECT = 1200, // read time-outs, ms
    GPS_TIMEOUT_OPEN = 2000,
    GPS_TIMEOUT_STREAM = 5200,
    GPS_AUTODETECT_PORTS = 32,
    GPS_AUTODETECT_BYTES = 511, // bytes looked at per port and speed
    WM_GPS_THREAD_STUCK = 7691, // to the main window: the poll thread cannot be ended
};

class GPSCONNECTIONMANAGER
{
public:
    GPSCONNECTIONMANAGER();
    GPSCONNECTIONMANAGER(const GPSCONNECTIONMANAGER&) = delete;
    GPSCONNECTIONMANAGER& operator=(const GPSCONNECTIONMANAGER&) = delete;

    // Virtual operations in their slot order.
    virtual void SetState(int nNewState);
    virtual ~GPSCONNECTIONMANAGER();
    virtual void OnConnectionLost();
    virtual void OnSatellites() {}
    virtual void OnPosition() {}
    virtual void OnTime() {}
    virtual void OnFixState() {}
    virtual void OnStateChanged() {}

    int GetState() const { return nState; }
    static const char* StateName(int nState);
    // States 2, 3, 4, 5 and 7.
    bool IsReceiving() const;
    // States 5 and 7, or a serial port being opened.
    bool IsConnectedOrOpening() const;
    bool IsThreadRunning() const { return hReaderThread.load() != nullptr; }
    bool IsReconnecting() const { return IsThreadRunning() && bReconnecting != 0; }

    // Mode 1 autodetects; mode 0 uses the configured protocol and does nothing without one.
    // True when a poll thread was started.
    bool Start(int nMode);
    void Stop();
    // Asks the poll thread to end and waits for it: true when it has.
    bool WaitForPollThread();
    bool StartAutodetect();
    bool StopAutodetect();
    bool GetAutodetectProgress(int* pPort, int* pSpeed) const;
    void SetConnection(int nPort, int nSpeed, const char* szProtocol, int bSave);
    void LoadSettings() { Cfg.Load(); }
    void SaveSettings() { Cfg.Save(); }
    void PauseReplay() { SetState(GPSSTATE_TRACK_PAUSED); }
    void ResumeReplay() { SetState(GPSSTATE_TRACK_PLAY); }
    GPSPORTLISTMODEL* GetPortList() const { return pPortList; }
    GPSBAUDLISTMODEL* GetBaudList() const { return pBaudList; }

    // Records an error (with bSystem, the calling thread's last system error) and traces it.
    void ReportError(int nCode, int bSystem);
    // A copy of the error record as it stands.
    GPSERROR GetError() const;
    // The protocols' reads: true only when the bytes came and no stop was asked for. The
    // bytes go to the raw log.
    bool Read(void* pBuffer, uint32_t nLength);
    // Writes to the receiver, from either thread (the main thread's clock poll, the poll
    // thread's initialisation), one at a time under the write lock.
    bool Write(const void* pBuffer, uint32_t nLength);
    // One line of the trace log, printf-style (at most GPS_TRACE_CHARS characters).
    void TraceLog(const char* szFormat, ...);

    // The raw byte log: a new file for this connection run, named by the local time.
    void StartRawLogFile();
    void AppendRawLog(const void* pBytes, uint32_t nLength);
    void FlushRawLog();
    int GetRawLogFill() const { return nRawLogFill; }

    // The driver this manager is, once it is built (null for a bare manager).
    virtual GPSDRIVER* AsDriver() { return nullptr; }

    // ---- The poll thread ----
    // Its procedure, given the manager and the mode: mode 1 autodetects port, speed and
    // protocol, mode 0 opens the configured connection; then packets are read and queued
    // until the stream fails for good or the abort flag is set.
    uint32_t PollThread(int nMode);
    // Tests: another procedure in its place, which must end soon after the abort flag is set
    // and call PollThreadEnded as its last act; null restores PollThread.
    typedef uint32_t (*POLLTHREADPROC)(GPSCONNECTIONMANAGER* pManager, int nMode);
    static void SetPollThreadProc(POLLTHREADPROC pfnProc);
    // The end of every poll thread: the thread's handle is let go and hReaderThread cleared.
    void PollThreadEnded();
    bool IsAbortRequested() const { return bAbort != 0; }
    // The two-byte recogniser of autodetection, one byte at a time from state 0: 1 NMEA
    // ("$" "G" "P"), 2 SiRF binary (0xA0 0xA2), 0 not yet.
    static int RecogniseByte(int* pState, uint8_t c);
    // The pause before a reconnection attempt: min((attempts / 2)^2, 60) x 500 ms.
    static uint32_t ReconnectPause(int nAttempts);
    // Packets dropped because the main thread was a whole queue behind.
    int GetDroppedPackets() const { return nDroppedPackets; }
    // Sentences the NMEA reader skipped: a byte that is not printable, a sentence too long, a
    // wrong checksum.
    int GetSkippedSentences() const { return nSkippedSentences; }
    void CountSkippedSentence() { nSkippedSentences++; }

    // Fields in their order.
    GPSCFG Cfg;
    std::atomic<int> nState;
    ZQOSLOCK hStateLock;    // "state lock" (recursive)
    ZQOSLOCK hCriticalLock; // "critical operation lock"
    uint8_t aRawLog[GPS_RAWLOG_BYTES];
    int nRawLogFill;
    char16_t szRawLogFile[GPS_PATH_CHARS];
    char16_t szRawLogFolder[GPS_PATH_CHARS];
    std::atomic<ZQOSTHREAD> hReaderThread;
    uint32_t nReaderThreadId;
    int32_t nReconnectAttempts;
    std::atomic<uint8_t> bPaused;
    std::atomic<uint8_t> bReconnecting;
    GPSPORTLISTMODEL* pPortList;
    GPSBAUDLISTMODEL* pBaudList;
    // The error record, packed into one word so that it is written and read whole without a
    // lock: code (bits 0-7), the system-error flag (bit 8), the system error (bits 32-63).
    std::atomic<uint64_t> nErrorRecord;
    // -1 when not autodetecting; written by the poll thread, read by the main thread
    std::atomic<int32_t> nProgressPort, nProgressSpeed;
    std::atomic<uint8_t> bAbort;
    int32_t nTracing;
    ZQOSLOCK hLogLock;    // the trace log
    ZQOSLOCK hBufferLock; // "buffer operation lock"
    // The port's writes and its closing: taken before the trace log's lock, never with the
    // state lock held.
    ZQOSLOCK hWriteLock;
    // The packet queue: the poll thread fills a packet and its length, then advances the
    // write index; the main thread reads under the buffer operation lock.
    std::atomic<uint32_t> nReadIndex, nWriteIndex;
    uint8_t aPackets[GPS_QUEUE_PACKETS][GPS_PACKET_BYTES];
    uint32_t anPacketLengths[GPS_QUEUE_PACKETS];

private:
    bool Autodetect();
    int TestPort(int nPort);
    bool Reconnection();
    void StreamParser();
    uint32_t GetPacket(uint8_t* pBuffer);
    void PacketReceived();
    void PaceSimulation(const uint8_t* pPacket, uint32_t nLength);

    std::atomic<int> nDroppedPackets{0};
    std::atomic<int> nSkippedSentences{0};
    int nSkipTo = -1; // "skipto" of section "debug", read once
    int nFastGga = 0; // GGA sentences of a simulation file that came within a second
    uint32_t nLastGgaTick = 0;
    bool bGgaSeen = false;

    void WriteTraceLine(const char* szMessage);
    static void TraceSink(const char* szLine);
};
