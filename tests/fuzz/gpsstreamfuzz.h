#pragma once
// What the harnesses of a receiver's line share: no serial ports, a clock that the reader's
// waits move on at once (so the end of the bytes times out without waiting), and the input
// as the connection's file in place of the port.
#include "gpslib/gpscomm/gpsdriver.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdio>

class GPSSTREAMFUZZ
{
public:
    GPSSTREAMFUZZ()
    {
        FuzzStartEngine();
        ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
        ZQOSSetTickSource([] { return Now(); });
        ZQOSSetSleepSource([](uint32_t nMilliseconds) { Now() += nMilliseconds; });
    }
    ~GPSSTREAMFUZZ()
    {
        ZQOSSetSleepSource(nullptr);
        ZQOSSetTickSource(nullptr);
    }
    // Opens the bytes as the driver's connection; false when they cannot be.
    static bool Open(GPSDRIVER& driver, const uint8_t* pData, size_t nSize)
    {
        // fmemopen wants a buffer of at least one byte.
        FILE* pFile =
            fmemopen(nSize ? const_cast<uint8_t*>(pData) : nullptr, nSize ? nSize : 1, "rb");
        driver.Cfg.pSimulationFile = pFile;
        return pFile != nullptr;
    }

private:
    static uint32_t& Now()
    {
        static uint32_t nTicks = 0;
        return nTicks;
    }
};

// A broken promise of the reader is a finding.
inline void FuzzCheck(bool b)
{
    if (!b)
        __builtin_trap();
}
