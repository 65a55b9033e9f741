#pragma once
// The GPS connection under test: a program folder of its own (trace log, raw log, registry
// with the "Ports" names, user database), "sys.txt" text given by the test, an empty sysfs
// unless the test builds one, a fake tick count that the sleeper moves, and receivers as
// pseudo-terminal pairs whose master and a slave descriptor the test keeps.
#include "gpslib/gpscomm/gpsdriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <termios.h>
#include <thread>

extern std::atomic<uint32_t> nGpsNow; // the tick count; each sleep adds its time

// A pseudo-terminal pair named "COM<n>" in the registry.
struct GPSPTY {
    explicit GPSPTY(int nCom);
    ~GPSPTY();
    GPSPTY(const GPSPTY&) = delete;
    GPSPTY& operator=(const GPSPTY&) = delete;
    // Writes the bytes into the master (what the receiver sends).
    void Send(const std::string& s) const;
    // What the port wrote, as far as it is there within about a second.
    std::string Received(size_t nBytes) const;

    int fdMaster = -1, fdSlave = -1;
    std::string sPath;
};

// A receiver on a pseudo-terminal: while the port's speed (read on the test's slave
// descriptor) is its own it sends its bytes, at any other speed noise. It sends its bytes at
// most nBytesPerSecond (0: as fast as the line takes them), over and over or, with bOnce,
// once and then nothing.
class FAKERECEIVER
{
public:
    FAKERECEIVER(int nCom, speed_t nSpeed, std::string sProtocol, int nBytesPerSecond = 0,
                 bool bOnce = false);
    ~FAKERECEIVER() { Unplug(); }
    FAKERECEIVER(const FAKERECEIVER&) = delete;
    FAKERECEIVER& operator=(const FAKERECEIVER&) = delete;
    // The receiver goes away: nothing more is sent and the master is closed.
    void Unplug();
    // With bOnce: every byte was sent.
    bool AllSent() const { return bAllSent; }

private:
    void Run();

    GPSPTY pty;
    speed_t nOwnSpeed;
    std::string sBytes;
    int nBytesPerSecond;
    bool bOnce;
    std::atomic<bool> bStop{false}, bAllSent{false};
    std::thread feeder;
};

class GPSTEST : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Text of "sys.txt" (the reader parses it, adding to what is there).
    void SysText(const char* szText);
    // The user database "Zerv.db" in the folder, for the settings blob.
    void OpenUserDB();
    // "gpstracelog.txt" as it stands ("" when there is none).
    std::string TraceText() const;
    bool TraceFileExists() const;

    std::string sFolder;
    bool bUserDB = false;
};

// Maps "COM<n>" to a device path in the key/value store.
void MapComPort(int nCom, const std::string& sPath);

// Waits (really) for the condition; false after about ten seconds.
template <class F> bool WaitFor(F f)
{
    for (int i = 0; i < 10000; i++) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A wide text of ASCII characters as a narrow one (null: "").
std::string GpsNarrow(const char16_t* p);

// Why the manager's last open failed, with the system's own words for its error number.
std::string OpenFailure(const GPSCONNECTIONMANAGER& manager);
