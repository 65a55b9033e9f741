#pragma once
// What the harnesses of a receiver's line share: no serial ports, a clock that the reader's
// waits move on at once (so the end of the bytes times out without waiting), and the input
// as the connection's file in place of the port. The poll thread's run: the bytes as the
// simulation file, read by the driver's own poll thread (pacing, the packet queue, the
// reconnection at the file's end) while the main thread drains the queue into a display
// driver that records a track and synchronises the clock.
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/tracking/trackrecord.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

class GPSSTREAMFUZZ
{
public:
    GPSSTREAMFUZZ()
    {
        FuzzStartEngine();
        ZQOSSetSysfsRoot(""); // the driver's port list finds no ports
        ZQOSSetTickSource([] { return Now().load(); });
        // Waits pass at once; while a poll thread runs, the main thread, which waits for it,
        // really waits.
        static const std::thread::id mainThread = std::this_thread::get_id();
        ZQOSSetSleepSource([](uint32_t nMilliseconds) {
            if (PollThreadRuns() && std::this_thread::get_id() == mainThread)
                std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
            else
                Now() += nMilliseconds;
        });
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

    // The bytes as the simulation file of the protocol ("NMEA" or "SIRF"), read by the poll
    // thread until it has come to their end (or for two seconds); the main thread drains the
    // queue meanwhile and afterwards.
    static void RunPollThread(const uint8_t* pData, size_t nSize, const char* szProtocol);

private:
    static std::atomic<bool>& PollThreadRuns()
    {
        static std::atomic<bool> bRuns{false};
        return bRuns;
    }
    static std::atomic<uint32_t>& Now()
    {
        static std::atomic<uint32_t> nTicks{0};
        return nTicks;
    }
};

struct POLLFUZZDRIVER : GPSDISPLAYDRIVER {
    void ShowSpeed(const char16_t* p) override { Check(p); }
    void ShowAltitude(const char16_t* p) override { Check(p); }
    void ShowHdop(const char16_t* p) override { Check(p); }
    static void Check(const char16_t* p)
    {
        for (int n = 0; p && p[n]; n++)
            if (n > 200)
                __builtin_trap();
    }
};

inline void GPSSTREAMFUZZ::RunPollThread(const uint8_t* pData, size_t nSize, const char* szProtocol)
{
    // The display driver formats in the units of the program's settings.
    if (!theState) {
        theState = new APPSTATE;
        theLanguageCfg = new LANGUAGECFG;
    }
    FuzzPutFile("sim.gps", pData, nSize);
    // The recording's safety file goes to the documents folder of a home of the harness's own.
    setenv("HOME", (FuzzFolder() + "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    POLLFUZZDRIVER driver; // its end deletes the recording
    driver.bDisplayAttached = 1;
    driver.Cfg.SetConnection(1, 4800, szProtocol);
    snprintf(driver.Cfg.szSimulationFile, sizeof(driver.Cfg.szSimulationFile), "sim.gps");
    driver.RequestTimeSync();
    driver.StartTrackRecording(nullptr, TRACK_HEADER_VERSION, TRACK_KIND_DEFAULT);
    PollThreadRuns() = true;
    if (driver.Start(0)) {
        bool bRead = false;
        for (int i = 0; i < 2000 && !bRead; i++) {
            bRead = driver.IsReconnecting() || !driver.IsThreadRunning();
            driver.ProcessQueuedPackets();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        driver.Stop();
        driver.ProcessQueuedPackets();
    }
    PollThreadRuns() = false;
}

// A broken promise of the reader is a finding.
inline void FuzzCheck(bool b)
{
    if (!b)
        __builtin_trap();
}
