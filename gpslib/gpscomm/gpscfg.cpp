/*
 * Keeps the choice of receiver protocol, port and speed, and carries bytes over the connection
 * that choice gives. Load takes the values from the settings or else from the database row, and
 * SetConnection turns them into pProtocol and the line settings. Open then starts the receiver
 * library, opens a simulation file or sets up a serial port; Read and Write work on the file or
 * the port. Close picks its branch from pProtocol too, so the protocol may change only while the
 * connection is closed.
 */
#include "gpslib/gpscomm/gpscfg.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/gpscomm/geodesy.h"
#include "gpslib/gpscomm/gpsconnection.h"
#include "gpslib/tmcmanager/tmcreceiver.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"

#include <cerrno>
#include <cstring>

static const char* const GPSCFG_BLOB = "GPS";

GPSCFG::GPSCFG(GPSCONNECTIONMANAGER* pOwner)
    : SavedState(), SavedTimeouts(), szSimulationFile(), ignore_checksums(0),
      pLowLevelLogging(nullptr), logging(0), bOpening(0), nSpeed(0), nPort(0), nTmcPort(0),
      nTmcSpeed(0), nByteSize(8), nParity(0), nStopBits(0), nInitX(0), nInitY(0), nInitZ(0),
      nInitClockDrift(0), nInitWeek(0), nInitTow(0), hSerialPort(nullptr), pSimulationFile(nullptr),
      pProtocol(nullptr), bAbort(0), nReadTimeout(GPSCFG_READ_TIMEOUT), pManager(pOwner),
      bLoggingLooked(false), pTmcReceiver(nullptr)
{
    NmeaProtocol.AttachConnection(pOwner);
    SirfProtocol.AttachConnection(pOwner);
    GnsProtocol.AttachConnection(pOwner);
    // The traffic receiver wakes the GNS source when the receiver library has sentences.
    pTmcReceiver = new TMCRECEIVER(GnsProtocol.GetEvent());
    theTmcReceiver = pTmcReceiver;
}

// Closes the handles directly instead of through Close: this object is a member of the manager,
// whose destructor body has already destroyed hWriteLock when this runs. The traffic receiver goes
// before the member GnsProtocol, so the event it was given outlives it.
GPSCFG::~GPSCFG()
{
    if (theTmcReceiver == pTmcReceiver)
        theTmcReceiver = nullptr;
    delete pTmcReceiver;
    if (pSimulationFile)
        fclose(pSimulationFile);
    if (hSerialPort)
        ZQOSCloseSerial(hSerialPort);
}

// ---- Settings ----------------------------------------------------------------------------

// The section the GPS keys are read from: "GPS", else "GPS_COMMUNICATION"; null when
// "sys.txt" has neither.
static const char* GpsSettingsGroup()
{
    if (!theSysIni)
        return nullptr;
    if (theSysIni->FindGroup("GPS"))
        return "GPS";
    if (theSysIni->FindGroup("GPS_COMMUNICATION"))
        return "GPS_COMMUNICATION";
    return nullptr;
}

// szGroup doubles as the test for theSysIni: GpsSettingsGroup gives a name only when the settings
// object exists. nIndex picks one value of a key that holds several.
static int GpsSettingsInt(const char* szGroup, const char* szKey, int nDefault, int nIndex = 0)
{
    return szGroup ? theSysIni->GetInt(nDefault, szKey, szGroup, 0, nIndex) : nDefault;
}

// The key holds x, y, z, week, time of week and clock drift, in the order of the database row and
// not of the class's fields. Missing numbers become 0, and three zero coordinates make
// StampInitTime answer 2.
void GPSCFG::ReadHotStartValues(const char* szGroup)
{
    nInitX = GpsSettingsInt(szGroup, "initgps", 0, 0);
    nInitY = GpsSettingsInt(szGroup, "initgps", 0, 1);
    nInitZ = GpsSettingsInt(szGroup, "initgps", 0, 2);
    nInitWeek = GpsSettingsInt(szGroup, "initgps", 0, 3);
    nInitTow = GpsSettingsInt(szGroup, "initgps", 0, 4);
    nInitClockDrift = GpsSettingsInt(szGroup, "initgps", 0, 5);
}

void GPSCFG::Load()
{
    pProtocol = nullptr;
    const char* szGroup = GpsSettingsGroup();
    const char* szProtocol =
        szGroup ? theSysIni->GetString(nullptr, "protocol", szGroup, 0, 0) : nullptr;
    ignore_checksums = GpsSettingsInt(szGroup, "ignore_checksums", 0);
    // Any protocol name in the settings, even one SetConnection does not know, keeps the database
    // row from being read.
    if (szProtocol && szProtocol[0]) {
        int nComSpeed = GpsSettingsInt(szGroup, "com_port_speed", 4800);
        int nCom = GpsSettingsInt(szGroup, "com_port", 1);
        // The traffic port and speed default to the GPS ones, so com_port 3 alone gives nTmcPort
        // 3. The database branch leaves both as they are.
        nTmcPort = GpsSettingsInt(szGroup, "tmc_port", nCom);
        nTmcSpeed = GpsSettingsInt(szGroup, "tmc_port_speed", nComSpeed);
        SetConnection(nCom, nComSpeed, szProtocol);
        if (pProtocol) {
            const char* szSimulator = theSysIni->GetString(nullptr, "simulator", szGroup, 0, 0);
            if (szSimulator)
                ZQSNPrintfA(szSimulationFile, sizeof(szSimulationFile), "%s", szSimulator);
            ReadHotStartValues(szGroup);
        }
    } else if (GEODBRAW* pRaw =
                   theState ? theState->LoadBlob(GPSCFG_BLOB, GPSCFG_BLOB_VERSION) : nullptr) {
        // Read within the row only: a name running past it, or a short row, chooses nothing.
        RAWREADER reader;
        reader.InitBuffer(pRaw->GetBytes(), pRaw->nSize);
        // The length is one byte, at most 255, so the name and its terminating zero fit. For
        // "NMEA" the row takes 1 + 4 + 4 + 4 + 24 = 37 bytes.
        char szName[256];
        int nName = int(reader.Read8());
        for (int i = 0; i < nName; i++)
            szName[i] = char(reader.Read8());
        szName[nName] = 0;
        int nBlobSpeed = int(reader.Read32());
        int nBlobPort = int(reader.Read32());
        int32_t aInit[6];
        for (int32_t& n : aInit)
            n = int32_t(reader.Read32());
        // Tested once after all the reads and before anything is applied, so a short row changes
        // no setting.
        bool bWhole = !reader.IsOverrun();
        delete pRaw;
        if (bWhole) {
            SetConnection(nBlobPort, nBlobSpeed, szName);
            if (pProtocol) {
                szSimulationFile[0] = 0;
                nInitX = aInit[0];
                nInitY = aInit[1];
                nInitZ = aInit[2];
                nInitWeek = aInit[3];
                nInitTow = aInit[4];
                nInitClockDrift = aInit[5];
                pManager->TraceLog("loaded init params: x=%d, y=%d, z=%d, week=%d, tow=%d, "
                                   "clk=%d",
                                   nInitX, nInitY, nInitZ, nInitWeek, nInitTow, nInitClockDrift);
            }
        }
    }
    pManager->TraceLog("current settings port:%d speed:%d", nPort, nSpeed);
    logging = GpsSettingsInt(szGroup, "logging", 0);
    // What the receiver library is started with: a setting, no longer a constant of ours.
    pTmcReceiver->nStartParameter =
        GpsSettingsInt(szGroup, "tmc_start_param", TMC_LIBRARY_START_PARAMETER);
}

// Writes the values in the order Load reads them, so a change to one needs the same change in the
// other. Without a protocol the name is empty and speed and port are 0; Load then takes nothing
// over from the row, not even its hot-start values.
void GPSCFG::Save()
{
    BITWRITER writer;
    const char* szName = pProtocol ? pProtocol->GetName() : "";
    if (pProtocol == &GnsProtocol)
        szName = "GNSNMEA"; // the GNS source shows "NMEA" but is chosen by its own name
    size_t nName = strlen(szName);
    writer.WriteByte(DWORD(nName));
    for (size_t i = 0; i < nName; i++)
        writer.WriteByte(DWORD(uint8_t(szName[i])));
    writer.WriteInt(DWORD(pProtocol ? nSpeed : 0));
    writer.WriteInt(DWORD(pProtocol ? nPort : 0));
    for (int32_t n : {nInitX, nInitY, nInitZ, nInitWeek, nInitTow, nInitClockDrift})
        writer.WriteInt(DWORD(n));
    if (theState)
        theState->SaveBlob(GPSCFG_BLOB, GPSCFG_BLOB_VERSION, &writer);
    pManager->TraceLog("saved navinit params: x=%d, y=%d, z=%d, week=%d, tow=%d, clk=%d", nInitX,
                       nInitY, nInitZ, nInitWeek, nInitTow, nInitClockDrift);
}

// Leaves either a protocol with its port, speed and line format, or none with port and speed 0. A
// null name counts as unknown. pProtocol points at a member object and owns nothing.
void GPSCFG::SetConnection(int nNewPort, int nNewSpeed, const char* szProtocol)
{
    pProtocol = nullptr;
    if (szProtocol) {
        if (ZQStrICmpA(szProtocol, "NMEA") == 0)
            pProtocol = &NmeaProtocol;
        else if (ZQStrICmpA(szProtocol, "SIRF") == 0)
            pProtocol = &SirfProtocol;
        else if (ZQStrICmpA(szProtocol, "GNSNMEA") == 0)
            pProtocol = &GnsProtocol;
    }
    if (!pProtocol) {
        nSpeed = 0;
        nPort = 0;
        return;
    }
    pProtocol->SetDriver(pManager->AsDriver());
    // A new choice ends any simulation; Load therefore reads the "simulator" key only after this
    // call.
    szSimulationFile[0] = 0;
    nSpeed = nNewSpeed;
    nPort = nNewPort;
    nByteSize = pProtocol->GetByteSize();
    nParity = pProtocol->GetParity();
    nStopBits = pProtocol->GetStopBits();
}

// The setting wins without a look at the variable. Otherwise the variable is searched for once,
// and a failed search is remembered too, but its value is read on each call, so switching it takes
// effect at once.
bool GPSCFG::IsLowLevelLogging()
{
    if (logging)
        return true;
    if (!bLoggingLooked) {
        pLowLevelLogging = APPSTATE::FindVariable("bLowLevelLogging");
        bLoggingLooked = true;
    }
    return pLowLevelLogging && APPSTATE::IntegerOf(pLowLevelLogging) != 0;
}

// ---- The connection ----------------------------------------------------------------------

bool GPSCFG::Open()
{
    if (IsOpen())
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"hSerialPort == INVALID_HANDLE_VALUE",
                       nullptr, nullptr);
    bAbort = 0;
    // The library holds this connection itself: hSerialPort and pSimulationFile stay null, so
    // IsOpen answers false even while it runs.
    if (pProtocol == &GnsProtocol) {
        bool bStarted = pTmcReceiver->Init(nPort, nSpeed, nTmcPort, nTmcSpeed);
        pManager->TraceLog("TMC Connector init (port:%d speed:%d) %s", nPort, nSpeed,
                           bStarted ? "Ok" : "Failed");
        return bStarted;
    }
    // Port 0 succeeds with nothing open, and Read and Write then fail with GPSERROR_INTERNAL. As
    // this test comes first, a simulation file is opened only with a non-zero port.
    if (nPort == 0)
        return true;
    if (szSimulationFile[0]) {
        FILE* pFile = ZQFileOpenA(szSimulationFile, "rb");
        if (!pFile) {
            ZQOSSetLastError(uint32_t(errno));
            pManager->ReportError(GPSERROR_SIMULATION_OPEN, 1);
            return false;
        }
        ZQOSEnterLock(pManager->hWriteLock);
        pSimulationFile = pFile;
        ZQOSLeaveLock(pManager->hWriteLock);
        return true;
    }
    return OpenPort();
}

bool GPSCFG::OpenPort()
{
    bOpening = 1;
    pManager->TraceLog("opening port:%d baud:%d prot:%s", nPort, nSpeed,
                       pProtocol ? pProtocol->GetName() : "");
    char szName[24];
    ZQSNPrintfA(szName, sizeof(szName), "COM%d", nPort);
    pManager->TraceLog("port open create file start");
    // The port is set up before the main thread's writes can see it: they test the handle
    // under the write lock, so it is only handed over under that lock, ready.
    ZQOSSERIAL hPort = ZQOSOpenSerial(szName);
    // Kept before the trace line, whose file work may replace the last error. ReportError takes
    // its number from there, so it is put back just before that call; the failure of ReadyPort
    // below is handled the same way around the closing.
    uint32_t nError = ZQOSGetLastError();
    pManager->TraceLog("port open create file done");
    if (!hPort) {
        bOpening = 0;
        ZQOSSetLastError(nError);
        pManager->ReportError(GPSERROR_PORT_OPEN, 1);
        return false;
    }
    if (!ReadyPort(hPort)) {
        nError = ZQOSGetLastError();
        bOpening = 0;
        ZQOSCloseSerial(hPort);
        ZQOSSetLastError(nError);
        pManager->ReportError(GPSERROR_PORT_INIT, 1);
        return false;
    }
    ZQOSEnterLock(pManager->hWriteLock);
    hSerialPort = hPort;
    ZQOSLeaveLock(pManager->hWriteLock);
    // A stop request that came during the open is noticed here, with the handle already stored;
    // the port then stays open until Close.
    if (bAbort) {
        bOpening = 0;
        return false;
    }
    uint32_t nErrors = 0;
    ZQOSClearSerialErrors(hSerialPort, &nErrors);
    bOpening = 0;
    pManager->TraceLog("port opened");
    return true;
}

bool GPSCFG::ReadyPort(ZQOSSERIAL hPort)
{
    // SavedState has to be read before the first change, since ClosePort restores it. The new
    // state starts as a copy, so an item not set below keeps the port's own value.
    if (!ZQOSPurgeSerial(hPort) || !ZQOSGetSerialState(hPort, &SavedState))
        return false;
    ZQOSSERIALSTATE state = SavedState;
    state.nBaudRate = uint32_t(nSpeed);
    state.nByteSize = nByteSize;
    state.nParity = nParity;
    state.nStopBits = nStopBits;
    state.bBinary = 1;
    state.bParityCheck = 1;
    state.bOutxCtsFlow = 0;
    state.bOutxDsrFlow = 0;
    state.bDtr = 1;
    state.bTxContinueOnXoff = 0;
    state.bOutX = 0;
    state.bInX = 0;
    state.bErrorChar = 0;
    state.bRts = 1;
    state.bAbortOnError = 0;
    if (!ZQOSSetSerialState(hPort, &state) || !ZQOSGetSerialTimeouts(hPort, &SavedTimeouts))
        return false;
    // What came in between the purge and the change of speed was sent at another speed: at
    // this one it is noise, and enough of it (a receiver streaming while the thread waited)
    // used up the bytes autodetection looks at before the receiver's own came. A port that
    // cannot drop them is still a port: the look then meets the noise, as before.
    ZQOSPurgeSerial(hPort);
    ZQOSSERIALTIMEOUTS timeouts;
    timeouts.nReadInterval = UINT32_MAX;
    timeouts.nReadTotalMultiplier = 0;
    timeouts.nReadTotalConstant = 1000;
    // Milliseconds allowed per byte written: 4 at 4800 baud, 2 at 9600 and, by integer division, 0
    // above 19200. The test keeps a speed of 0 from dividing by zero.
    timeouts.nWriteTotalMultiplier = nSpeed > 0 ? uint32_t(19200 / nSpeed) : 0;
    timeouts.nWriteTotalConstant = 0;
    uint32_t nErrors = 0;
    return ZQOSSetSerialTimeouts(hPort, &timeouts) && ZQOSClearSerialErrors(hPort, &nErrors);
}

void GPSCFG::Close()
{
    if (pProtocol == &GnsProtocol) {
        pTmcReceiver->Done();
        pManager->TraceLog("TMC Connector Done");
        return;
    }
    // A write from the main thread finishes before the port goes, and finds it closed after.
    ZQOSEnterLock(pManager->hWriteLock);
    if (pSimulationFile) {
        fclose(pSimulationFile);
        pSimulationFile = nullptr;
    } else if (hSerialPort)
        ClosePort();
    else
        pManager->TraceLog("port already closed");
    ZQOSLeaveLock(pManager->hWriteLock);
}

// Needs hWriteLock held and hSerialPort set. The old settings go back while the handle still
// works, and the pointer is cleared after the closing so that IsOpen answers false. No step's
// result is looked at: the port is closed in any case.
void GPSCFG::ClosePort()
{
    pManager->TraceLog("closing port");
    uint32_t nErrors = 0;
    pManager->TraceLog("close: clear error");
    ZQOSClearSerialErrors(hSerialPort, &nErrors);
    pManager->TraceLog("close: purge");
    ZQOSPurgeSerial(hSerialPort);
    pManager->TraceLog("close: restore dcb");
    ZQOSSetSerialState(hSerialPort, &SavedState);
    pManager->TraceLog("close: restore timeouts");
    ZQOSSetSerialTimeouts(hSerialPort, &SavedTimeouts);
    pManager->TraceLog("close: closing handle");
    ZQOSCloseSerial(hSerialPort);
    hSerialPort = nullptr;
    pManager->TraceLog("close: done");
}

// Collects pieces until nLength bytes are there; a length of 0 succeeds at once. After a failure
// the buffer may hold some bytes, whose number the caller is not told.
bool GPSCFG::Read(void* pBuffer, uint32_t nLength)
{
    if (!IsOpen()) {
        pManager->ReportError(GPSERROR_INTERNAL, 0);
        return false;
    }
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    uint32_t nDone = 0;
    uint32_t nStart = ZQOSGetTickCount();
    for (;;) {
        if (nDone == nLength)
            return true;
        uint32_t nRead = 0;
        bool bRead;
        if (pSimulationFile) {
            nRead = uint32_t(fread(pBytes + nDone, 1, nLength - nDone, pSimulationFile));
            // The end of the file is no error: nRead stays 0 and the loop goes on, so a finished
            // simulation ends as GPSERROR_TIMEOUT.
            bRead = nRead > 0 || !ferror(pSimulationFile);
            if (!bRead)
                ZQOSSetLastError(uint32_t(errno));
        } else {
            bRead = ZQOSReadSerial(hSerialPort, pBytes + nDone, nLength - nDone, &nRead) != 0;
        }
        if (!bRead) {
            pManager->ReportError(GPSERROR_IO, 1);
            return false;
        }
        nDone += nRead;
        // A stop request ends a wait for bytes that may never come.
        if (nDone < nLength && bAbort) {
            pManager->ReportError(GPSERROR_ABORT, 0);
            return false;
        }
        if (nDone < nLength)
            ZQOSSleep(100);
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it
        // gives 512 ms. The limit is tested only between tries, so a read can last somewhat longer
        // than nReadTimeout.
        if (nDone < nLength && ZQOSGetTickCount() - nStart > uint32_t(nReadTimeout)) {
            pManager->ReportError(GPSERROR_TIMEOUT, 0);
            return false;
        }
    }
}

bool GPSCFG::CheckLineErrors(const char* szWhen)
{
    uint32_t nErrors = 0;
    if (!ZQOSClearSerialErrors(hSerialPort, &nErrors)) {
        pManager->TraceLog("%s: ClearCommError returned false", szWhen);
        pManager->ReportError(GPSERROR_LOWLEVEL_IO, 0);
        return false;
    }
    if (nErrors) {
        pManager->TraceLog("%s: ClearCommError error: 0x%X", szWhen, nErrors);
        // The line error bits are put where a system error would be, so ReportError records them
        // with its code.
        ZQOSSetLastError(nErrors);
        pManager->ReportError(GPSERROR_LOWLEVEL_IO, 1);
        return false;
    }
    return true;
}

// The manager calls this under hWriteLock, so the port cannot be closed halfway. Line errors found
// before or after are reported but do not fail the write; a refused or short one does.
bool GPSCFG::Write(const void* pBuffer, uint32_t nLength)
{
    if (!IsOpen()) {
        pManager->ReportError(GPSERROR_INTERNAL, 0);
        return false;
    }
    // A simulated receiver takes no commands: the bytes are dropped and count as written.
    if (pSimulationFile)
        return true;
    CheckLineErrors("before write");
    uint32_t nWritten = 0;
    if (!ZQOSWriteSerial(hSerialPort, pBuffer, nLength, &nWritten)) {
        pManager->ReportError(GPSERROR_IO, 1);
        return false;
    }
    CheckLineErrors("after write");
    if (nWritten < nLength) {
        pManager->ReportError(GPSERROR_EOF, 0);
        return false;
    }
    return true;
}

// Changes the limit in both places it acts: the port's own constant, for a single read call, and
// nReadTimeout, for the whole loop in Read. The port's other time-outs are fetched first so that
// they stay the same.
void GPSCFG::SetReadTimeout(int nMilliseconds)
{
    if (nMilliseconds == nReadTimeout)
        return;
    if (hSerialPort) {
        ZQOSSERIALTIMEOUTS timeouts;
        ZQOSGetSerialTimeouts(hSerialPort, &timeouts);
        timeouts.nReadTotalConstant = uint32_t(nMilliseconds);
        ZQOSSetSerialTimeouts(hSerialPort, &timeouts);
    }
    nReadTimeout = nMilliseconds;
    pManager->TraceLog("timeout changed: %d", nMilliseconds);
}

// Answers true only for an open that no stop request overtook. When the request came during Open,
// the port may still be open after a false, and closing it is left to Close.
bool GPSCFG::Reconnect()
{
    Close();
    if (bAbort) {
        pManager->TraceLog("reconnect aborted");
        return false;
    }
    bool bOpened = Open();
    if (bAbort) {
        pManager->TraceLog("reconnect aborted after open");
        return false;
    }
    return bOpened;
}

int GPSCFG::StampInitTime()
{
    ZQOSCALENDAR now;
    // Both values go through locals, so a clock that cannot be read or converted leaves the old
    // week and time of week together as a pair.
    if (ZQOSSplitTime(ZQOSGetSystemTime(), 0, &now)) {
        GPSUTCTIME utc = {now.nYear, now.nMonth, now.nDay, now.nHour, now.nMinute, now.nSecond, 0};
        int32_t nTow = 0;
        int16_t nWeek = 0;
        if (SystemTimeToGpsTime(utc, &nTow, &nWeek)) {
            nInitWeek = nWeek;
            nInitTow = nTow;
        }
    }
    // One non-zero coordinate is enough to count as a stored position: (0, 6378137, 0) answers 1.
    return nInitX == 0 && nInitY == 0 && nInitZ == 0 ? 2 : 1;
}
