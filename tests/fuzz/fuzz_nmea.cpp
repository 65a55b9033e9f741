// Sentences from a receiver: the input's lines, each through the NMEA parser twice (checksums
// checked, then ignored, so that every handler is reached), then the whole input as one
// packet; then the lines as the outside receiver library hands them to its NMEA source, which
// reads them (with a buffer size from the input's first byte) until the library falls silent.
// Whatever arrives, the fix record keeps its invariants.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeaprotocol.h"
#include "gpslib/gpscomm/gnsnmeaprotocol.h"
#include "gpslib/tmcmanager/gpstmclib.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class FUZZNMEA : public NMEAPROTOCOL
{
public:
    int GetProtocolId() const override { return GPSPROTOCOL_NMEA; }
    bool ReadPacket(uint8_t*, uint32_t*) override { return false; }
    const char* GetName() const override { return "NMEA"; }
};

void FuzzNmeaQuiet(const char*) {}

void Check(bool b)
{
    if (!b)
        __builtin_trap();
}

void CheckRecord(const GPSDATA& d)
{
    Check(std::isfinite(d.dSpeed) && d.dSpeed >= 0);
    Check(d.dHeading >= 0 && d.dHeading < 360);
    Check(fabs(d.Position.dLatitude) <= 90 && fabs(d.Position.dLongitude) <= 180);
    Check(std::isfinite(d.Position.dAltitude));
    Check(d.Position.hdop.Get() > 0);
    Check(d.Satellites.nChannels <= GPS_CHANNELS);
    for (int i = 0; i < GPS_CHANNELS; i++)
        Check(d.Satellites.dSNR[i] <= 50 && std::isfinite(d.Satellites.dElevation[i]) &&
              std::isfinite(d.Satellites.dAzimuth[i]));
}

// The library's lines: the input's, one a call, cut to the caller's room.
std::vector<std::string> aLibraryLines;
size_t nLibraryLine = 0;
int LibraryReadRawNmea(char* pText, int nCapacity)
{
    if (nLibraryLine >= aLibraryLines.size() || nCapacity <= 0)
        return 0;
    const std::string& s = aLibraryLines[nLibraryLine++];
    size_t n = s.size() < size_t(nCapacity) ? s.size() : size_t(nCapacity);
    memcpy(pText, s.data(), n);
    if (n < size_t(nCapacity))
        pText[n] = 0;
    return 1;
}
int SilentLibrary(ZQOSEVENT, uint32_t)
{
    return 0; // no "sentences waiting" comes: the wait times out at once
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
    GPSDRIVER driver;
    GpsSetTraceSink(FuzzNmeaQuiet);
    driver.Data.Position.hdop.Set(0);
    FUZZNMEA nmea;
    nmea.SetDriver(&driver);
    size_t nStart = 0;
    while (nStart < nSize) {
        const uint8_t* pEnd =
            static_cast<const uint8_t*>(memchr(pData + nStart, '\n', nSize - nStart));
        size_t nLine = (pEnd ? size_t(pEnd - pData) : nSize) - nStart;
        for (int bIgnore = 0; bIgnore <= 1; bIgnore++) {
            driver.Cfg.ignore_checksums = bIgnore;
            nmea.ProcessPacket(pData + nStart, uint32_t(nLine));
            CheckRecord(driver.Data);
        }
        nStart += nLine + 1;
    }
    nmea.ProcessPacket(pData, uint32_t(nSize));
    CheckRecord(driver.Data);

    aLibraryLines.clear();
    nLibraryLine = 0;
    for (size_t nAt = 0; nAt <= nSize;) {
        const uint8_t* pEnd = static_cast<const uint8_t*>(memchr(pData + nAt, '\n', nSize - nAt));
        size_t nEnd = pEnd ? size_t(pEnd - pData) + 1 : nSize;
        aLibraryLines.emplace_back(reinterpret_cast<const char*>(pData + nAt), nEnd - nAt);
        if (!pEnd)
            break;
        nAt = nEnd;
    }
    GPSTMC_READRAWNMEA pfnBound = theGpsTmc.GpsTmc_ReadRawNMEA;
    theGpsTmc.GpsTmc_ReadRawNMEA = LibraryReadRawNmea;
    ZQOSSetWaitSource(SilentLibrary);
    GNSNMEAPROTOCOL& gns = driver.Cfg.GnsProtocol;
    gns.SetDriver(&driver);
    uint8_t aBuffer[600];
    const uint32_t nCapacity = nSize ? uint32_t(pData[0]) % 200 + 1 : 100;
    for (int nReads = 0; nReads < 10000; nReads++) {
        memset(aBuffer, 0xEE, sizeof(aBuffer));
        uint32_t nLength = nCapacity;
        if (!gns.ReadPacket(aBuffer, &nLength))
            break;
        Check(nLength < nCapacity && aBuffer[nLength] == 0 && aBuffer[nCapacity] == 0xEE);
        gns.ProcessPacket(aBuffer, nLength);
        CheckRecord(driver.Data);
    }
    ZQOSSetWaitSource(nullptr);
    theGpsTmc.GpsTmc_ReadRawNMEA = pfnBound;
    GpsSetTraceSink(nullptr);
    return 0;
}
