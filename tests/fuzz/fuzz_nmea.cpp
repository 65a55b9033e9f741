// Sentences from a receiver: the input's lines, each through the NMEA parser twice (checksums
// checked, then ignored, so that every handler is reached), then the whole input as one
// packet. Whatever arrives, the fix record keeps its invariants.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeaprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cmath>
#include <cstring>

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
    GpsSetTraceSink(nullptr);
    return 0;
}
