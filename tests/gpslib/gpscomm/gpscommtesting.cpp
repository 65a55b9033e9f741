/*
 * Gives the GPS tests surroundings of their own: a temporary program folder, a tick count that the
 * sleep hook moves, and pseudo-terminals registered as COM ports. SetUp installs the hooks before
 * it creates the globals, and TearDown destroys the globals before it takes the hooks out. Bytes
 * written to a GPSPTY's master come out at the slave, which the code under test opens by its path.
 * FAKERECEIVER does this writing from its own thread and paces it in real time, not by the fake
 * ticks.
 */
#include "tests/gpslib/gpscomm/gpscommtesting.h"

#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include <sqlite3.h>
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// Atomic because poll threads and the test may read and move it at the same time.
std::atomic<uint32_t> nGpsNow{0};

static uint32_t GpsTestTicks()
{
    return nGpsNow.load();
}

// Returns at once, so a loop that sleeps between tries reaches its time limit without real
// waiting.
static void GpsTestSleep(uint32_t nMilliseconds)
{
    nGpsNow += nMilliseconds;
}

void MapComPort(int nCom, const std::string& sPath)
{
    std::u16string sName = u"COM";
    for (char c : std::to_string(nCom))
        sName += char16_t(c);
    std::u16string sWide(sPath.begin(), sPath.end());
    // The size is in bytes and includes the terminating null: a path of 10 characters gives (10 +
    // 1) * 2 = 22.
    ASSERT_EQ(ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", sName.c_str(), ZQOS_REG_SZ,
                              sWide.c_str(), uint32_t((sWide.size() + 1) * 2)),
              1);
}

GPSPTY::GPSPTY(int nCom)
{
    char szName[256];
    // The slave stays open here as well, so the terminal outlives each close of the port and its
    // settings can be read in between.
    EXPECT_EQ(openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr), 0);
    sPath = szName;
    MapComPort(nCom, sPath);
}

GPSPTY::~GPSPTY()
{
    // Unplug() closes the master early and leaves -1, which must not be closed again.
    if (fdMaster >= 0)
        close(fdMaster);
    close(fdSlave);
}

void GPSPTY::Send(const std::string& s) const
{
    size_t nDone = 0;
    // A terminal may take only part of the bytes at a time.
    while (nDone < s.size()) {
        ssize_t n = write(fdMaster, s.data() + nDone, s.size() - nDone);
        ASSERT_GT(n, 0);
        nDone += size_t(n);
    }
}

std::string GPSPTY::Received(size_t nBytes) const
{
    std::string s;
    // At most 100 waits of 10 ms. The result can be shorter than asked, or longer, since a read
    // takes whatever is there up to 512 bytes.
    for (int nWaits = 0; s.size() < nBytes && nWaits < 100; nWaits++) {
        pollfd p = {fdMaster, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        char a[512];
        ssize_t n = read(fdMaster, a, sizeof(a));
        if (n > 0)
            s.append(a, size_t(n));
    }
    return s;
}

FAKERECEIVER::FAKERECEIVER(int nCom, speed_t nSpeed, std::string sProtocol, int nRate,
                           bool bSendOnce)
    : pty(nCom), nOwnSpeed(nSpeed), sBytes(std::move(sProtocol)), nBytesPerSecond(nRate),
      bOnce(bSendOnce)
{
    // Without O_NONBLOCK a full line would hold the feeder inside write(), and Unplug() would wait
    // for it forever. It is set before the thread starts.
    fcntl(pty.fdMaster, F_SETFL, fcntl(pty.fdMaster, F_GETFL) | O_NONBLOCK);
    feeder = std::thread([this] { Run(); });
}

void FAKERECEIVER::Unplug()
{
    // The thread must have ended before the descriptor is closed, as it writes to it. A second
    // call, from the destructor, finds nothing left to do.
    bStop = true;
    if (feeder.joinable())
        feeder.join();
    if (pty.fdMaster >= 0)
        close(pty.fdMaster);
    pty.fdMaster = -1;
}

void FAKERECEIVER::Run()
{
    const size_t nChunk = 16;
    const std::string sNoise(nChunk, 'x');
    size_t nAt = 0;
    const auto noisePause = std::chrono::microseconds(200);
    auto pause = noisePause;
    if (nBytesPerSecond > 0)
        pause = std::chrono::microseconds(1000000 * nChunk / size_t(nBytesPerSecond));
    while (!bStop) {
        termios t;
        tcgetattr(pty.fdSlave, &t);
        // An empty text counts as noise only, which also keeps the modulo below from dividing by
        // zero.
        bool bOwn = cfgetispeed(&t) == nOwnSpeed && !sBytes.empty();
        std::string sChunk = sNoise;
        if (bOwn && bOnce)
            sChunk = nAt < sBytes.size() ? sBytes.substr(nAt, nChunk) : "";
        else if (bOwn)
            sChunk = sBytes.substr(nAt % sBytes.size(), nChunk);
        ssize_t n = sChunk.empty() ? 0 : write(pty.fdMaster, sChunk.data(), sChunk.size());
        // Moves on only by what the line took, so a refused write is tried again. With 40 bytes
        // the chunks are 16, 16 and 8, then it starts over.
        if (n > 0 && bOwn)
            nAt += size_t(n);
        if (bOnce && nAt >= sBytes.size())
            bAllSent = true;
        std::this_thread::sleep_for(bOwn ? pause : noisePause);
    }
}

void GPSTEST::SetUp()
{
    sFolder = ZQMakeTempDir("gpscomm");
    ZQSetProgramFolder(sFolder.c_str());
    ZQOSSetProgramPath((sFolder + "/zerv").c_str());
    // No serial ports unless the test makes some.
    ZQOSSetSysfsRoot((sFolder + "/sys").c_str());
    nGpsNow = 1000;
    ZQOSSetTickSource(GpsTestTicks);
    ZQOSSetSleepSource(GpsTestSleep);
    CreateAppGlobals();
}

void GPSTEST::TearDown()
{
    // The globals go first, while the folder, the hooks and the user database are still in place.
    DestroyAppGlobals();
    if (bUserDB)
        theUserDB.Close();
    ZQOSSetSleepSource(nullptr);
    ZQOSSetTickSource(nullptr);
    ZQOSSetSysfsRoot(nullptr);
    ZQOSSetProgramPath(nullptr);
    ZQSetProgramFolder("");
}

void GPSTEST::SysText(const char* szText)
{
    ASSERT_EQ(theSysIni->Parse(szText), 1);
}

void GPSTEST::OpenUserDB()
{
    ASSERT_EQ(theUserDB.Open(u"Zerv.db"), SQLITE_OK);
    bUserDB = true;
}

std::string GPSTEST::TraceText() const
{
    return ZQReadFileText(sFolder + "/gpstracelog.txt");
}

bool GPSTEST::TraceFileExists() const
{
    struct stat st;
    return stat((sFolder + "/gpstracelog.txt").c_str(), &st) == 0;
}

std::string GpsNarrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

std::string OpenFailure(const GPSCONNECTIONMANAGER& manager)
{
    GPSERROR error = manager.GetError();
    std::string s = GpsNarrow(error.szText);
    // The number means something to strerror only when the error came from the system.
    if (error.bSystemError)
        s += std::string(" (") + strerror(int(error.nSystemError)) + ")";
    return s;
}
