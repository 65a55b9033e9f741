#include "gpslib/gpscomm/nmeacontrolprotocol.h"

#include "gpslib/gpscomm/geodesy.h"
#include "gpslib/gpscomm/gpsconnection.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstring>

// A character a sentence may hold: printable ASCII.
static bool NmeaPrintable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F;
}

enum NMEAREAD { NMEAREAD_SENTENCE, NMEAREAD_BAD, NMEAREAD_CUT, NMEAREAD_NOISE, NMEAREAD_FAILED };

// True once nTimeout ms have passed since nStart.
static bool TimedOut(uint32_t nStart, int32_t nTimeout)
{
    return ZQOSGetTickCount() - nStart >= uint32_t(nTimeout);
}

// One sentence, from its "$" to its line feed, into the buffer with a terminating zero. With
// bAtDollar the "$" has been read already. A sentence that breaks a limit is bad: the trace
// line says which, and the rest of it is left on the line as noise before the next "$". A "$"
// inside a sentence starts the next one (its line end was lost): the sentence so far is cut
// and the "$" read. Noise before the "$" costs no budget, but noise alone for the read
// time-out from nStart ends the read.
static NMEAREAD ReadSentence(GPSCONNECTIONMANAGER* pManager, uint8_t* pBuffer, uint32_t nCapacity,
                             uint32_t* pLength, bool bAtDollar, uint32_t nStart)
{
    uint32_t nBudget =
        nCapacity > uint32_t(NMEA_READ_BUDGET) ? uint32_t(NMEA_READ_BUDGET) : nCapacity;
    uint32_t nLength = 0;
    uint8_t c = '$';
    while (!bAtDollar) {
        if (!pManager->Read(&c, 1))
            return NMEAREAD_FAILED;
        bAtDollar = c == '$';
        if (!bAtDollar && TimedOut(nStart, pManager->Cfg.nReadTimeout))
            return NMEAREAD_NOISE;
    }
    for (;;) {
        if (c == '\n')
            break;
        if (c == '$' && nLength > 0)
            return NMEAREAD_CUT;
        if (c != '\r') {
            if (!NmeaPrintable(c)) {
                pManager->TraceLog("not printable char: %02X", unsigned(c));
                return NMEAREAD_BAD;
            }
            if (nLength + 1 > uint32_t(NMEA_MAX_PACKET)) {
                pManager->TraceLog("over max packetlength");
                return NMEAREAD_BAD;
            }
            if (nBudget <= 1) {
                pManager->TraceLog("buffer overflow");
                return NMEAREAD_BAD;
            }
            nBudget--;
            pBuffer[nLength++] = c;
        }
        if (!pManager->Read(&c, 1))
            return NMEAREAD_FAILED;
    }
    if (nBudget <= 1) {
        pManager->TraceLog("buffer overflow");
        return NMEAREAD_BAD;
    }
    pBuffer[nLength] = 0;
    *pLength = nLength;
    return NMEAREAD_SENTENCE;
}

bool NMEACONTROLPROTOCOL::ReadPacket(uint8_t* pBuffer, uint32_t* pSize)
{
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    if (!pManager)
        return false;
    // Noise on a serial line is normal: a bad sentence is skipped and counted, and the stream
    // is given up (and the port opened again) only when no good sentence came for as long as
    // a read may wait.
    const uint32_t nStart = ZQOSGetTickCount();
    bool bAtDollar = false;
    for (;;) {
        uint32_t nLength = 0;
        NMEAREAD nRead = ReadSentence(pManager, pBuffer, *pSize, &nLength, bAtDollar, nStart);
        if (nRead == NMEAREAD_FAILED)
            return false;
        if (nRead == NMEAREAD_SENTENCE &&
            (pManager->Cfg.ignore_checksums ||
             ChecksumMatches(reinterpret_cast<const char*>(pBuffer)))) {
            *pSize = nLength;
            return true;
        }
        if (nRead != NMEAREAD_NOISE)
            pManager->CountSkippedSentence();
        bAtDollar = nRead == NMEAREAD_CUT;
        if (nRead == NMEAREAD_NOISE || TimedOut(nStart, pManager->Cfg.nReadTimeout)) {
            pManager->TraceLog("no valid sentence within %d ms", int(pManager->Cfg.nReadTimeout));
            pManager->ReportError(GPSERROR_INVALID_DATA, 0);
            return false;
        }
    }
}

void NMEACONTROLPROTOCOL::AppendChecksum(char* szSentence, size_t nCapacity)
{
    ZQASSERT(szSentence[0] == '$');
    uint8_t nSum = 0;
    size_t n = 1;
    for (; szSentence[n] && szSentence[n] != '*'; n++)
        nSum ^= uint8_t(szSentence[n]);
    ZQASSERT(n + 6 <= nCapacity);
    ZQSNPrintfA(szSentence + n, nCapacity - n, "*%02X\r\n", unsigned(nSum));
}

bool NMEACONTROLPROTOCOL::SendSentence(const char* szSentence)
{
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    char szLine[NMEA_MAX_SENTENCE];
    size_t nLength = strlen(szSentence);
    if (!pManager || nLength + 6 > sizeof(szLine))
        return false;
    memcpy(szLine, szSentence, nLength + 1);
    AppendChecksum(szLine, sizeof(szLine));
    return pManager->Write(szLine, uint32_t(strlen(szLine)));
}

bool NMEACONTROLPROTOCOL::InitReceiver()
{
    GPSCONNECTIONMANAGER* pManager = GetConnection();
    if (!pManager)
        return false;
    GPSCFG& cfg = pManager->Cfg;
    int nResetConfig = cfg.StampInitTime();
    pManager->TraceLog("send NMEA navinit params: cmd=%d, x=%d, y=%d, z=%d, week=%d, tow=%d, "
                       "clk=%d",
                       nResetConfig, cfg.nInitX, cfg.nInitY, cfg.nInitZ, cfg.nInitWeek,
                       cfg.nInitTow, cfg.nInitClockDrift);
    double dLatitude = 0, dLongitude = 0, dHeight = 0;
    EcefToGeodetic(cfg.nInitX, cfg.nInitY, cfg.nInitZ, &dLatitude, &dLongitude, &dHeight);
    const double dDegrees = 180.0 / M_PI;
    // Settings hold any integers: keep what the sentence says finite and in range.
    if (!std::isfinite(dLatitude) || !std::isfinite(dLongitude))
        dLatitude = dLongitude = 0;
    if (!std::isfinite(dHeight) || fabs(dHeight) > 1e9)
        dHeight = 0;
    char szSentence[NMEA_MAX_SENTENCE];
    ZQSNPrintfA(szSentence, sizeof(szSentence), "$PSRF104,%.7f,%.7f,%d,%d,%d,%d,12,%d",
                dLatitude * dDegrees, dLongitude * dDegrees, int(lround(dHeight)),
                cfg.nInitClockDrift, cfg.nInitTow / 100, cfg.nInitWeek, nResetConfig);
    return SendSentence(szSentence);
}
