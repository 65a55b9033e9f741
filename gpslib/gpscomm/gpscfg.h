#pragma once
// GPSCFG: the GPS connection settings (protocol, port, speed, simulation file, the receiver's
// hot-start values, logging and checksum switches) from "sys.txt" or the user database, the
// three receiver protocol objects, and the connection itself: an exclusive serial port with
// the receiver's line settings and time-outs, a simulation file read in its place, or the
// receiver library's connection. A member of the connection manager, into which it reports
// every failure (GPSCONNECTIONMANAGER::ReportError) and traces.
//
// Threads: Open, Read, Close and Reconnect run on the poll thread; Write on the poll thread
// and the main thread; Load, Save and SetConnection on the main thread while the poll thread
// is stopped; RequestAbort on the main thread while the poll thread may be opening.
#include "gpslib/gpscomm/gnsnmeaprotocol.h"
#include "gpslib/gpscomm/nmeacontrolprotocol.h"
#include "gpslib/gpscomm/sirfprotocol.h"
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

class GPSCONNECTIONMANAGER;
class TMCRECEIVER;
class ZQUIVAR;

enum {
    GPSCFG_SIMULATION_CHARS = 200,
    GPSCFG_READ_TIMEOUT = 1200, // ms a read may take, at construction
    GPSCFG_BLOB_VERSION = 1,
};

class GPSCFG
{
public:
    explicit GPSCFG(GPSCONNECTIONMANAGER* pOwner);
    ~GPSCFG();
    GPSCFG(const GPSCFG&) = delete;
    GPSCFG& operator=(const GPSCFG&) = delete;

    // From section "GPS" (else "GPS_COMMUNICATION") of "sys.txt", or, when it names no
    // protocol, from the "GPS" blob of the user database.
    void Load();
    // The "GPS" blob of version 1 (protocol name, speed, port, the six hot-start values).
    void Save();
    // Chooses the protocol by name ("NMEA", "SIRF", "GNSNMEA", ignoring case); an empty or
    // unknown name chooses none, with speed and port 0.
    void SetConnection(int nNewPort, int nNewSpeed, const char* szProtocol);

    bool Open();
    void Close();
    // Reads exactly nLength bytes within the read time-out.
    bool Read(void* pBuffer, uint32_t nLength);
    bool Write(const void* pBuffer, uint32_t nLength);
    void SetReadTimeout(int nMilliseconds);
    bool Reconnect();
    // Stops an open or a reconnection under way (any thread).
    void RequestAbort() { bAbort = 1; }

    bool IsOpen() const { return hSerialPort != nullptr || pSimulationFile != nullptr; }
    bool IsOpening() const { return bOpening != 0; }
    GPSPROTOCOL* GetProtocol() const { return pProtocol; }
    // The raw log is on: "logging" of the settings or the state variable "bLowLevelLogging".
    bool IsLowLevelLogging();

    // Fields in their order. The port's settings and time-outs before it was opened.
    ZQOSSERIALSTATE SavedState;
    ZQOSSERIALTIMEOUTS SavedTimeouts;
    char szSimulationFile[GPSCFG_SIMULATION_CHARS];
    int32_t ignore_checksums;
    ZQUIVAR* pLowLevelLogging; // "bLowLevelLogging", looked up once
    int32_t logging;
    std::atomic<uint8_t> bOpening;
    int32_t nSpeed;
    int32_t nPort; // COM number; 0 = no port
    int32_t nTmcPort, nTmcSpeed;
    int32_t nByteSize, nParity, nStopBits;
    // The receiver's hot-start values: ECEF metres, clock drift, GPS week, time of week in
    // hundredths of a second.
    int32_t nInitX, nInitY, nInitZ, nInitClockDrift, nInitWeek, nInitTow;
    // Stamps nInitWeek and nInitTow from the system clock (kept when it cannot be read) and
    // answers the start the receiver is asked for: 2 (cold) when no position was ever stored,
    // else 1 (hot).
    int StampInitTime();
    ZQOSSERIAL hSerialPort; // null when closed
    FILE* pSimulationFile;  // the simulation file in place of the port
    NMEACONTROLPROTOCOL NmeaProtocol;
    SIRFPROTOCOL SirfProtocol;
    GNSNMEAPROTOCOL GnsProtocol;
    GPSPROTOCOL* pProtocol; // null = none chosen (autodetection)
    std::atomic<uint8_t> bAbort;
    int32_t nReadTimeout; // ms

private:
    bool OpenPort();
    void ClosePort();
    bool ReadyPort(ZQOSSERIAL hPort); // purge, line settings and time-outs of an opened port
    bool CheckLineErrors(const char* szWhen);
    void ReadHotStartValues(const char* szGroup);

    GPSCONNECTIONMANAGER* pManager;
    bool bLoggingLooked;
    TMCRECEIVER* pTmcReceiver; // the traffic receiver, owned; also theTmcReceiver //
                               // pLowLevelLogging has been looked up
};
