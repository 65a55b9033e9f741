// The GPS poll thread: autodetection, the stream parser with its packet reader and queue,
// and the reconnection with its growing pause. Every wait is bounded and watches the abort
// flag, so a stop request ends the thread within a pause step or a read time-out.
#include "gpslib/gpscomm/gpsconnection.h"

#include <chrono>
#include <thread>

#include "gpslib/globals/appglobals.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "lumora/base/tools/zqiniread.h"

#include <chrono>
#include <cstring>
#include <thread>

int GPSCONNECTIONMANAGER::RecogniseByte(int* pState, uint8_t c)
{
    switch (*pState) {
    case 0:
        *pState = c == 0xA0 ? 1 : c == '$' ? 2 : 0;
        return 0;
    case 1:
        if (c == 0xA2)
            return GPSPROTOCOL_SIRF;
        *pState = c == '$' ? 2 : 0;
        return 0;
    case 2:
        *pState = c == 'G' ? 3 : c == 0xA0 ? 1 : 0;
        return 0;
    default:
        if (c == 'P' || c == 'N') // the GPS talker, or the combined one of several systems
            return GPSPROTOCOL_NMEA;
        *pState = c == 0xA0 ? 1 : 0;
        return 0;
    }
}

uint32_t GPSCONNECTIONMANAGER::ReconnectPause(int nAttempts)
{
    uint32_t nHalf = uint32_t(nAttempts < 0 ? 0 : nAttempts / 2);
    uint32_t nSteps = nHalf >= 8 ? 60 : nHalf * nHalf;
    return (nSteps > 60 ? 60 : nSteps) * 500;
}

uint32_t GPSCONNECTIONMANAGER::PollThread(int nMode)
{
    TraceLog("polling thread started");
    bool bOpened;
    if (nMode == 1) {
        TraceLog("autodetect");
        Cfg.SetReadTimeout(GPS_TIMEOUT_AUTODETECT);
        bOpened = Autodetect();
        Cfg.SetReadTimeout(GPS_TIMEOUT_STREAM);
    } else {
        TraceLog("platform resumed");
        Cfg.SetReadTimeout(GPS_TIMEOUT_OPEN);
        bOpened = Cfg.Open() || Reconnection();
    }
    if (bOpened)
        StreamParser();
    SetState(Cfg.GetProtocol() ? GPSSTATE_DISCONNECTED : GPSSTATE_OFFLINE);
    TraceLog(bAbort ? "poll thread aborted" : "poll thread terminated");
    Cfg.Close();
    PollThreadEnded();
    return 0;
}

// ---- Autodetection -----------------------------------------------------------------------

int GPSCONNECTIONMANAGER::TestPort(int nPort)
{
    Cfg.nPort = nPort;
    Cfg.nByteSize = 8;
    Cfg.nParity = 0;
    Cfg.nStopBits = 0;
    for (int32_t nBaud : GPSBAUDLISTMODEL::aSpeeds) {
        Cfg.nSpeed = nBaud;
        nProgressPort = nPort;
        nProgressSpeed = nBaud;
        TraceLog("autodetect testing port:%d  baud:%d", nPort, nBaud);
        bool bOpened = Cfg.Open();
        if (bAbort)
            return 0;
        if (!bOpened) {
            Cfg.Close();
            ZQOSSleep(100);
            continue;
        }
        int nState = 0;
        int nBytes = 0;
        for (;;) {
            uint8_t c = 0;
            if (!Read(&c, 1)) {
                if (bAbort)
                    return 0;
                TraceLog("read connection error");
                Cfg.Close();
                break;
            }
            if (bAbort)
                return 0;
            if (int nFound = RecogniseByte(&nState, c))
                return nFound;
            if (++nBytes >= GPS_AUTODETECT_BYTES) {
                TraceLog("invalid data read from connection");
                Cfg.Close();
                break;
            }
        }
    }
    return 0;
}

bool GPSCONNECTIONMANAGER::Autodetect()
{
    nProgressPort = -1;
    nProgressSpeed = -1;
    int nOldPort = Cfg.nPort, nOldSpeed = Cfg.nSpeed;
    GPSPROTOCOL* pOldProtocol = Cfg.GetProtocol();
    Cfg.szSimulationFile[0] = 0;
    int aPorts[GPS_AUTODETECT_PORTS];
    int nPorts = pPortList->GetPortNumbers(aPorts, GPS_AUTODETECT_PORTS);
    for (int i = 0; i < nPorts && !bAbort; i++) {
        int nFound = TestPort(aPorts[i]);
        if (bAbort)
            break;
        if (nFound) {
            int nSpeed = Cfg.nSpeed;
            Cfg.SetConnection(aPorts[i], nSpeed, nFound == GPSPROTOCOL_SIRF ? "SIRF" : "NMEA");
            if (bAbort)
                break;
            TraceLog("autodetect was finished successfully (port:%d baud:%d prot:%d)", aPorts[i],
                     nSpeed, nFound);
            return true;
        }
    }
    Cfg.Close();
    Cfg.SetConnection(nOldPort, nOldSpeed, pOldProtocol ? pOldProtocol->GetName() : "");
    if (pOldProtocol == &Cfg.GnsProtocol)
        Cfg.SetConnection(nOldPort, nOldSpeed, "GNSNMEA");
    SetState(GPSSTATE_OFFLINE);
    TraceLog(bAbort ? "autodetect aborted" : "autodetect FAILED");
    if (Cfg.hSerialPort)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"Cfg.hSerialPort == INVALID_HANDLE_VALUE",
                       nullptr, nullptr);
    return false;
}

// ---- Reconnection ------------------------------------------------------------------------

bool GPSCONNECTIONMANAGER::Reconnection()
{
    if (bAbort)
        return false;
    TraceLog("reconnect start");
    bool bConnected = false;
    while (!bConnected) {
        TraceLog("reconnecting: %d attempts", nReconnectAttempts);
        if (nState != GPSSTATE_AUTODETECTING)
            SetState(GPSSTATE_DISCONNECTED);
        for (uint32_t nWaited = 0; nWaited < ReconnectPause(nReconnectAttempts) && !bAbort;
             nWaited += 500)
            ZQOSSleep(500);
        if (bAbort)
            break;
        bReconnecting = 1;
        bConnected = Cfg.Reconnect();
        bReconnecting = 0;
        if (bAbort) {
            bConnected = false;
            break;
        }
        nReconnectAttempts++;
    }
    TraceLog("reconnect: %s", bConnected ? "successful" : "aborted");
    return bConnected;
}

// ---- The stream parser and the packet reader ---------------------------------------------

void GPSCONNECTIONMANAGER::PacketReceived()
{
    Cfg.SetReadTimeout(GPS_TIMEOUT_STREAM);
    nReconnectAttempts = 0;
    if (Cfg.szSimulationFile[0])
        SetState(GPSSTATE_SIMULATION_PLAY);
    else if (Cfg.nPort != 0 || Cfg.GetProtocol() == &Cfg.GnsProtocol)
        SetState(GPSSTATE_CONNECTED);
    else
        SetState(GPSSTATE_TRACK_PLAY);
}

// A simulation file replays one GGA sentence (of the GPS or the combined talker) a second, once
// more than "skipto" of them have come faster than that.
void GPSCONNECTIONMANAGER::PaceSimulation(const uint8_t* pPacket, uint32_t nLength)
{
    if (!Cfg.szSimulationFile[0] || nLength < 6 ||
        (memcmp(pPacket, "$GPGGA", 6) != 0 && memcmp(pPacket, "$GNGGA", 6) != 0))
        return;
    if (nSkipTo < 0)
        nSkipTo = theSysIni ? theSysIni->GetInt(0, "skipto", "debug", 0, 0) : 0;
    uint32_t nNow = ZQOSGetTickCount();
    if (bGgaSeen && int32_t(nNow - nLastGgaTick) >= 0 && nNow - nLastGgaTick < 1000) {
        if (++nFastGga > nSkipTo) {
            ZQOSSleep(1000 - (nNow - nLastGgaTick));
            nNow = ZQOSGetTickCount();
        }
    }
    nLastGgaTick = nNow;
    bGgaSeen = true;
}

uint32_t GPSCONNECTIONMANAGER::GetPacket(uint8_t* pBuffer)
{
    GPSPROTOCOL* pProtocol = Cfg.GetProtocol();
    uint32_t nLength = 0;
    bool bRead = false;
    while (pProtocol) {
        nLength = GPS_PACKET_BYTES;
        bRead = pProtocol->ReadPacket(pBuffer, &nLength);
        if (bRead)
            PaceSimulation(pBuffer, nLength);
        if (bRead || bAbort || GetError().nCode != GPSERROR_CRC)
            break;
        TraceLog("recoverable error in readPacket");
    }
    if (bAbort) {
        TraceLog("getpacket exit: aborted");
        return 0;
    }
    if (bRead && nLength > 0 && nLength <= GPS_PACKET_BYTES) {
        PacketReceived();
        return nLength;
    }
    if (bRead) {
        TraceLog("getpacket exit: internal error");
        ReportError(GPSERROR_INTERNAL, 0);
        return 0;
    }
    TraceLog("getpacket exit: readpacket returned false");
    return 0;
}

void GPSCONNECTIONMANAGER::StreamParser()
{
    StartRawLogFile();
    TraceLog("stream parser started [gps log filename: %S]", szRawLogFile);
    bool bFirst = true;
    uint8_t aPacket[GPS_PACKET_BYTES];
    for (;;) {
        ZQOSSleep(1);
        while (bPaused && !bAbort) {
            TraceLog("thread is paused");
            ZQOSSleep(1000);
        }
        if (bAbort)
            break;
        uint32_t nLength = GetPacket(aPacket);
        if (bAbort)
            break;
        bool bGood = true;
        if (nLength == 0) {
            TraceLog("0 byte read");
            bGood = false;
        } else {
            // The main thread a whole queue behind: the slot it may be decoding is never
            // written. It is waited for, as a busy machine delays it; the packet is dropped
            // only when it stays behind (it may not be draining at all).
            uint32_t nWrite = nWriteIndex.load(std::memory_order_relaxed);
            uint32_t nNext = (nWrite + 1) % GPS_QUEUE_PACKETS;
            if (nNext == nReadIndex.load(std::memory_order_acquire)) {
                // Real time, whatever clock the rest follows: the reader is a thread.
                auto tUntil =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(GPS_QUEUE_WAIT);
                while (nNext == nReadIndex.load(std::memory_order_acquire) && !bAbort &&
                       std::chrono::steady_clock::now() < tUntil)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (bAbort)
                    break;
            }
            if (nNext == nReadIndex.load(std::memory_order_acquire)) {
                nDroppedPackets++;
                TraceLog("packet queue full: packet dropped");
            } else {
                memcpy(aPackets[nWrite], aPacket, nLength);
                anPacketLengths[nWrite] = nLength;
                nWriteIndex.store(nNext, std::memory_order_release);
            }
            if (bFirst) {
                bFirst = false;
                GPSPROTOCOL* pProtocol = Cfg.GetProtocol();
                if (pProtocol && !pProtocol->InitReceiver()) {
                    TraceLog("protocol init failed");
                    bGood = false;
                }
            }
        }
        if (!bGood && !Reconnection())
            break;
        if (bAbort)
            break;
    }
    TraceLog("bad sentences skipped: %d", GetSkippedSentences());
    TraceLog("stream parser exit");
}
