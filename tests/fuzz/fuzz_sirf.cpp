// Bytes from a receiver's line: the SiRF frame reader cuts them into frames through an
// in-memory connection (the settings' file in place of the port), with a buffer size from
// the input's first byte, until the bytes run out, and the packet handler decodes each frame
// and then the whole input as one message. Whatever arrives, a frame read fits its buffer,
// nothing past the buffer is written, and the handlers read only the message they are given.
// Then the bytes are a simulation file that the driver's poll thread reads and queues, and
// the display driver takes on the main thread.
#include "gpslib/gpscomm/sirfprotocol.h"
#include "tests/fuzz/gpsstreamfuzz.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// A message in a buffer of its own size, so that a read past it is caught.
void Decode(GPSDRIVER& driver, const uint8_t* p, uint32_t nLength)
{
    std::vector<uint8_t> a(p, p + nLength);
    driver.Cfg.SirfProtocol.ProcessPacket(a.data(), nLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    GPSSTREAMFUZZ line;
    static GPSDRIVER driver;
    driver.Cfg.SetConnection(1, 57600, "SIRF");
    uint32_t nCapacity = nSize ? uint32_t(pData[0]) * 4 + 1 : uint32_t(GPS_PACKET_BYTES);
    for (int bIgnore = 0; bIgnore <= 1; bIgnore++) {
        driver.Cfg.ignore_checksums = bIgnore;
        if (!GPSSTREAMFUZZ::Open(driver, pData, nSize))
            return 0;
        uint8_t aBuffer[1100];
        memset(aBuffer, 0xEE, sizeof(aBuffer));
        for (int nReads = 0; nReads < 10000; nReads++) {
            uint32_t nLength = nCapacity;
            if (!driver.Cfg.SirfProtocol.ReadPacket(aBuffer, &nLength)) {
                if (driver.GetError().nCode == GPSERROR_CRC)
                    continue;
                break;
            }
            FuzzCheck(nLength > 0 && nLength < nCapacity && nLength <= SIRF_MAX_LENGTH);
            FuzzCheck(aBuffer[nCapacity] == 0xEE || nCapacity >= sizeof(aBuffer));
            Decode(driver, aBuffer, nLength);
        }
        driver.Cfg.Close();
    }
    Decode(driver, pData, uint32_t(nSize < 2048 ? nSize : 2048));
    if (nSize <= 4096)
        GPSSTREAMFUZZ::RunPollThread(pData, nSize, "SIRF");
    return 0;
}
