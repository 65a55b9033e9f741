// Bytes from a receiver's line: the NMEA stream reader cuts them into sentences through an
// in-memory connection (the settings' file in place of the port), with every buffer size
// from the input's first byte, until the bytes run out. Whatever arrives, a sentence read is
// terminated, within the buffer and the sentence limit, printable, and passes its checksum.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeacontrolprotocol.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>
#include <cstring>

namespace
{

uint32_t nStreamTicks = 0;
uint32_t StreamTicks()
{
    return nStreamTicks;
}
void StreamSleep(uint32_t nMilliseconds)
{
    nStreamTicks += nMilliseconds; // the end of the bytes times out at once
}

void CheckStream(bool b)
{
    if (!b)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
    ZQOSSetTickSource(StreamTicks);
    ZQOSSetSleepSource(StreamSleep);
    static GPSDRIVER driver;
    uint32_t nCapacity = nSize ? uint32_t(pData[0]) * 2 + 1 : 512;
    for (int bIgnore = 0; bIgnore <= 1; bIgnore++) {
        driver.Cfg.ignore_checksums = bIgnore;
        // fmemopen wants a buffer of at least one byte.
        FILE* pFile =
            fmemopen(nSize ? const_cast<uint8_t*>(pData) : nullptr, nSize ? nSize : 1, "rb");
        if (!pFile)
            return 0;
        driver.Cfg.pSimulationFile = pFile;
        uint8_t aBuffer[600];
        memset(aBuffer, 0xEE, sizeof(aBuffer));
        for (int nReads = 0; nReads < 10000; nReads++) {
            uint32_t nLength = nCapacity;
            if (!driver.Cfg.NmeaProtocol.ReadPacket(aBuffer, &nLength))
                break;
            CheckStream(nLength < nCapacity && nLength <= NMEA_MAX_PACKET);
            CheckStream(aBuffer[nLength] == 0 && aBuffer[0] == '$');
            for (uint32_t i = 0; i < nLength; i++)
                CheckStream(aBuffer[i] >= 0x20 && aBuffer[i] < 0x7F);
            CheckStream(bIgnore || NMEAPROTOCOL::ChecksumMatches(reinterpret_cast<char*>(aBuffer)));
            CheckStream(aBuffer[nCapacity] == 0xEE || nCapacity >= sizeof(aBuffer));
        }
        driver.Cfg.Close();
    }
    ZQOSSetSleepSource(nullptr);
    ZQOSSetTickSource(nullptr);
    return 0;
}
