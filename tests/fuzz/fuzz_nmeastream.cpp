// Bytes from a receiver's line: the NMEA stream reader cuts them into sentences through an
// in-memory connection (the settings' file in place of the port), with every buffer size
// from the input's first byte, until the bytes run out. Whatever arrives, a sentence read is
// terminated, within the buffer and the sentence limit, printable, holds no second "$" and
// passes its checksum.
// Then the bytes are a simulation file that the driver's poll thread reads, paced, queued and
// handed to the display driver on the main thread.
#include "gpslib/gpscomm/gpstrace.h"
#include "gpslib/gpscomm/nmeacontrolprotocol.h"
#include "tests/fuzz/gpsstreamfuzz.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    GPSSTREAMFUZZ line;
    static GPSDRIVER driver;
    uint32_t nCapacity = nSize ? uint32_t(pData[0]) * 2 + 1 : 512;
    for (int bIgnore = 0; bIgnore <= 1; bIgnore++) {
        driver.Cfg.ignore_checksums = bIgnore;
        if (!GPSSTREAMFUZZ::Open(driver, pData, nSize))
            return 0;
        uint8_t aBuffer[600];
        memset(aBuffer, 0xEE, sizeof(aBuffer));
        for (int nReads = 0; nReads < 10000; nReads++) {
            uint32_t nLength = nCapacity;
            if (!driver.Cfg.NmeaProtocol.ReadPacket(aBuffer, &nLength))
                break;
            FuzzCheck(nLength < nCapacity && nLength <= NMEA_MAX_PACKET);
            FuzzCheck(aBuffer[nLength] == 0 && aBuffer[0] == '$');
            // A "$" starts a sentence: one inside it would be two sentences run together.
            for (uint32_t i = 0; i < nLength; i++)
                FuzzCheck(aBuffer[i] >= 0x20 && aBuffer[i] < 0x7F && (i == 0 || aBuffer[i] != '$'));
            FuzzCheck(bIgnore || NMEAPROTOCOL::ChecksumMatches(reinterpret_cast<char*>(aBuffer)));
            FuzzCheck(aBuffer[nCapacity] == 0xEE || nCapacity >= sizeof(aBuffer));
        }
        driver.Cfg.Close();
    }
    if (nSize <= 4096)
        GPSSTREAMFUZZ::RunPollThread(pData, nSize, "NMEA");
    return 0;
}
