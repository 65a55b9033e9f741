// Bytes from a receiver's line: the SiRF frame reader cuts them into frames through an
// in-memory connection (the settings' file in place of the port), with a buffer size from
// the input's first byte, until the bytes run out, and the packet handler decodes each frame
// and then the whole input as one message. Whatever arrives, a frame read fits its buffer,
// nothing past the buffer is written, and the handlers read only the message they are given.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/sirfprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

uint32_t nSirfTicks = 0;
uint32_t SirfTicks()
{
    return nSirfTicks;
}
void SirfSleep(uint32_t nMilliseconds)
{
    nSirfTicks += nMilliseconds; // the end of the bytes times out at once
}

void CheckFrame(bool b)
{
    if (!b)
        __builtin_trap();
}

// A message in a buffer of its own size, so that a read past it is caught.
void Decode(GPSDRIVER& driver, const uint8_t* p, uint32_t nLength)
{
    std::vector<uint8_t> a(p, p + nLength);
    driver.Cfg.SirfProtocol.ProcessPacket(a.data(), nLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
    ZQOSSetTickSource(SirfTicks);
    ZQOSSetSleepSource(SirfSleep);
    static GPSDRIVER driver;
    driver.Cfg.SetConnection(1, 57600, "SIRF");
    uint32_t nCapacity = nSize ? uint32_t(pData[0]) * 4 + 1 : uint32_t(GPS_PACKET_BYTES);
    for (int bIgnore = 0; bIgnore <= 1; bIgnore++) {
        driver.Cfg.ignore_checksums = bIgnore;
        // fmemopen wants a buffer of at least one byte.
        FILE* pFile =
            fmemopen(nSize ? const_cast<uint8_t*>(pData) : nullptr, nSize ? nSize : 1, "rb");
        if (!pFile)
            return 0;
        driver.Cfg.pSimulationFile = pFile;
        uint8_t aBuffer[1100];
        memset(aBuffer, 0xEE, sizeof(aBuffer));
        for (int nReads = 0; nReads < 10000; nReads++) {
            uint32_t nLength = nCapacity;
            if (!driver.Cfg.SirfProtocol.ReadPacket(aBuffer, &nLength)) {
                if (driver.GetError().nCode == GPSERROR_CRC)
                    continue;
                break;
            }
            CheckFrame(nLength > 0 && nLength < nCapacity && nLength <= SIRF_MAX_LENGTH);
            CheckFrame(aBuffer[nCapacity] == 0xEE || nCapacity >= sizeof(aBuffer));
            Decode(driver, aBuffer, nLength);
        }
        driver.Cfg.Close();
    }
    Decode(driver, pData, uint32_t(nSize < 2048 ? nSize : 2048));
    ZQOSSetSleepSource(nullptr);
    ZQOSSetTickSource(nullptr);
    return 0;
}
