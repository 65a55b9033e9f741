#include "lumora/platform/linux/zqos_devices.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Field by field: the record has padding that tcgetattr leaves as it finds it.
bool SameTermios(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal pair; the test keeps the master and a slave descriptor, as a receiver
// and another program would.
class ZQOSSERIALPORT : public testing::Test
{
protected:
    void SetUp() override
    {
        sFolder = ZQMakeTempDir("zqosserial");
        ZQOSSetProgramPath((sFolder + "/zerv").c_str());
        char szName[256];
        ASSERT_EQ(openpty(&fdMaster, &fdSlave, szName, nullptr, nullptr), 0);
        sSlave = szName;
        termios t;
        tcgetattr(fdSlave, &t);
        t.c_lflag |= ICANON | ECHO; // a cooked line, as a port left by a terminal program
        tcsetattr(fdSlave, TCSANOW, &t);
    }
    void TearDown() override
    {
        close(fdMaster);
        close(fdSlave);
        ZQOSSetProgramPath(nullptr);
        ZQOSSetSysfsRoot(nullptr);
    }
    void MapPort(const char16_t* pName, const std::string& sPath)
    {
        std::u16string sWide(sPath.begin(), sPath.end());
        ASSERT_EQ(ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", pName, ZQOS_REG_SZ,
                                  sWide.c_str(), uint32_t((sWide.size() + 1) * 2)),
                  1);
    }
    std::string sFolder, sSlave;
    int fdMaster = -1, fdSlave = -1;
};

} // namespace

TEST_F(ZQOSSERIALPORT, OpensOnceByPathOrComNumberAndAgainAfterClosing)
{
    MapPort(u"COM3", sSlave);
    ZQOSSERIAL hPort = ZQOSOpenSerial("com3");
    ASSERT_NE(hPort, nullptr) << ZQOSGetLastError();
    // A second opener is refused, by the exclusive mode or (a privileged one) by the lock.
    EXPECT_EQ(ZQOSOpenSerial(sSlave.c_str()), nullptr);
    EXPECT_TRUE(ZQOSGetLastError() == EBUSY || ZQOSGetLastError() == EWOULDBLOCK)
        << ZQOSGetLastError();
    EXPECT_EQ(ZQOSCloseSerial(hPort), 1);
    hPort = ZQOSOpenSerial(sSlave.c_str());
    ASSERT_NE(hPort, nullptr) << "closing ended the exclusive mode";
    ZQOSCloseSerial(hPort);

    EXPECT_EQ(ZQOSOpenSerial("COM4"), nullptr);
    EXPECT_EQ(ZQOSGetLastError(), uint32_t(ENOENT));
    EXPECT_EQ(ZQOSOpenSerial((sFolder + "/none").c_str()), nullptr);
    EXPECT_EQ(ZQOSGetLastError(), uint32_t(ENOENT));
}

TEST_F(ZQOSSERIALPORT, RawLineSettingsAndTheSavedStateRestoredExactly)
{
    ZQOSSERIAL hPort = ZQOSOpenSerial(sSlave.c_str());
    ASSERT_NE(hPort, nullptr);
    termios before;
    tcgetattr(fdSlave, &before);
    ZQOSSERIALSTATE saved, raw;
    ASSERT_EQ(ZQOSGetSerialState(hPort, &saved), 1);
    EXPECT_EQ(saved.bBinary, 0);
    raw = saved;
    raw.bBinary = 1;
    raw.nBaudRate = 57600;
    raw.nByteSize = 8;
    raw.nParity = 0;
    raw.nStopBits = 0;
    raw.bOutxCtsFlow = raw.bOutX = raw.bInX = 0;
    ASSERT_EQ(ZQOSSetSerialState(hPort, &raw), 1);
    termios t;
    tcgetattr(fdSlave, &t);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              tcflag_t(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    ZQOSSERIALSTATE bad = raw;
    bad.nBaudRate = 12345;
    EXPECT_EQ(ZQOSSetSerialState(hPort, &bad), 0);
    ASSERT_EQ(ZQOSSetSerialState(hPort, &saved), 1);
    tcgetattr(fdSlave, &t);
    EXPECT_EQ(SameTermios(t, before), true);
    ZQOSCloseSerial(hPort);
}

TEST_F(ZQOSSERIALPORT, ReadsWaitAtMostTheirTimeoutAndWritesReachTheLine)
{
    ZQOSSERIAL hPort = ZQOSOpenSerial(sSlave.c_str());
    ASSERT_NE(hPort, nullptr);
    ZQOSSERIALSTATE state;
    ZQOSGetSerialState(hPort, &state);
    state.bBinary = 1;
    ZQOSSetSerialState(hPort, &state);
    ZQOSSERIALTIMEOUTS to = {UINT32_MAX, 0, 1, 0, 0};
    ZQOSSetSerialTimeouts(hPort, &to);
    char a[16];
    uint32_t n = 99;
    EXPECT_EQ(ZQOSReadSerial(hPort, a, sizeof(a), &n), 1);
    EXPECT_EQ(n, 0u) << "nothing came within the time-out";
    ASSERT_EQ(write(fdMaster, "$GP", 3), 3);
    to.nReadTotalConstant = 5000; // returns as soon as the bytes are there
    ZQOSSetSerialTimeouts(hPort, &to);
    EXPECT_EQ(ZQOSReadSerial(hPort, a, sizeof(a), &n), 1);
    EXPECT_EQ(std::string(a, n), "$GP");
    EXPECT_EQ(ZQOSWriteSerial(hPort, "hello", 5, &n), 1);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(read(fdMaster, a, sizeof(a)), 5);
    uint32_t nErrors = 9;
    EXPECT_EQ(ZQOSClearSerialErrors(hPort, &nErrors), 1);
    EXPECT_EQ(nErrors, 0u) << "a pseudo-terminal keeps no counts";
    ASSERT_EQ(write(fdMaster, "xyz", 3), 3);
    EXPECT_EQ(ZQOSPurgeSerial(hPort), 1);
    to.nReadTotalConstant = 1;
    ZQOSSetSerialTimeouts(hPort, &to);
    EXPECT_EQ(ZQOSReadSerial(hPort, a, sizeof(a), &n), 1);
    EXPECT_EQ(n, 0u) << "purged";
    ZQOSCloseSerial(hPort);
}

TEST_F(ZQOSSERIALPORT, EnumerationNamesPresentPortsAndKeepsTheirNumbers)
{
    std::string sRoot = sFolder + "/sys";
    auto Put = [](const std::string& sPath, const char* szText) { std::ofstream(sPath) << szText; };
    std::string sClass = sRoot + "/class/tty/";
    // A USB adapter: the tty's device is the port, its product two levels up.
    std::string sUsb = sRoot + "/devices/usb1/1-1";
    ASSERT_EQ(system(("mkdir -p " + sUsb + "/1-1:1.0/ttyUSB0 " + sClass + "ttyUSB0 " + sClass +
                      "ttyS0/device " + sClass + "ttyS1/device " + sClass + "tty1")
                         .c_str()),
              0);
    Put(sUsb + "/product", "GPS Mouse\n");
    ASSERT_EQ(symlink((sUsb + "/1-1:1.0/ttyUSB0").c_str(), (sClass + "ttyUSB0/device").c_str()), 0);
    Put(sClass + "ttyS0/type", "0\n"); // an empty slot of the built-in driver
    Put(sClass + "ttyS1/type", "4\n");
    MapPort(u"COM1", "/dev/ttyS9"); // taken by a device now absent
    MapPort(u"LPT1", "/dev/ttyS1");
    ZQOSSetSysfsRoot(sRoot.c_str());
    using PORTS = std::vector<std::pair<std::string, std::string>>;
    auto Enumerate = [] {
        PORTS l;
        ZQOSEnumSerialPorts(
            [](const char* szName, const char* szDescription, void* p) {
                static_cast<PORTS*>(p)->emplace_back(szName, szDescription);
            },
            &l);
        return l;
    };
    PORTS lExpected = {{"LPT1", ""}, {"COM2", "GPS Mouse"}};
    EXPECT_EQ(Enumerate(), lExpected);
    EXPECT_EQ(Enumerate(), lExpected) << "the numbers stay";
    char16_t szPath[64];
    uint32_t nType = 0, nSize = 0;
    ASSERT_EQ(ZQOSRegGetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", u"COM2", &nType, szPath,
                              sizeof(szPath), &nSize),
              1);
    EXPECT_EQ(std::u16string(szPath), u"/dev/ttyUSB0");
}

namespace
{
std::vector<ZQMSG> lDeviceMessages;
LRESULT DeviceProc(ZQHWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// The device-change messages posted so far (waiting up to a few seconds for the first).
std::vector<ZQMSG> DeviceMessages(size_t nAtLeast)
{
    std::vector<ZQMSG> a;
    for (int i = 0; i < 300 && a.size() < nAtLeast; i++) {
        ZQMSG msg;
        while (ZQOSPeekMessage(&msg)) {
            ZQOSGetMessage(&msg);
            if (msg.nMessage == WM_DEVICECHANGE)
                a.push_back(msg);
        }
        if (a.size() < nAtLeast)
            usleep(10000);
    }
    return a;
}
} // namespace

// A receiver plugged in while the program runs: its link appears in "serial/by-id" (the folder
// made with it), the watch posts an arrival with a port header, the port list names it, and
// pulling it out posts a removal.
TEST_F(ZQOSSERIALPORT, ThePluggedInReceiverIsAnnouncedAndListed)
{
    const std::string sDev = sFolder + "/dev";
    ASSERT_EQ(mkdir(sDev.c_str(), 0755), 0);
    ZQOSSetDeviceRoot(sDev.c_str());
    ZQOSSetSysfsRoot(""); // no port of the machine
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"t", DeviceProc, 10, 10);
    ASSERT_NE(hWnd, nullptr);
    DeviceMessages(0);
    ASSERT_EQ(ZQOSStartDeviceWatch(hWnd), 1);
    ASSERT_EQ(mkdir((sDev + "/serial").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sDev + "/serial/by-id").c_str(), 0755), 0);
    const std::string sLink = sDev + "/serial/by-id/usb-u-blox_GNSS_receiver-if00";
    ASSERT_EQ(symlink(sSlave.c_str(), sLink.c_str()), 0);
    std::vector<ZQMSG> a = DeviceMessages(1);
    ASSERT_GE(a.size(), 1u);
    EXPECT_EQ(a[0].hWnd, hWnd);
    EXPECT_EQ(a[0].wParam, WPARAM(ZQOS_DBT_DEVICEARRIVAL));
    const auto* pHeader = reinterpret_cast<const ZQOSDEVBROADCAST*>(a[0].lParam);
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->nDeviceType, uint32_t(ZQOS_DBT_DEVTYP_PORT));
    std::vector<std::pair<std::string, std::string>> lPorts;
    ZQOSEnumSerialPorts(
        [](const char* szName, const char* szDescription, void* p) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(p)->emplace_back(
                szName, szDescription);
        },
        &lPorts);
    ASSERT_EQ(lPorts.size(), 1u);
    EXPECT_EQ(lPorts[0].second, "usb-u-blox_GNSS_receiver-if00");
    ZQOSSERIAL hPort = ZQOSOpenSerial(lPorts[0].first.c_str());
    EXPECT_NE(hPort, nullptr) << "the port name opens the receiver";
    ZQOSCloseSerial(hPort);
    // A device node of the kind plugged in, and its going.
    ASSERT_EQ(unlink(sLink.c_str()), 0);
    a = DeviceMessages(1);
    ASSERT_GE(a.size(), 1u);
    EXPECT_EQ(a.back().wParam, WPARAM(ZQOS_DBT_DEVICEREMOVECOMPLETE));
    std::ofstream(sDev + "/ttyACM0") << "";
    std::ofstream(sDev + "/console") << "";
    a = DeviceMessages(1);
    ASSERT_EQ(a.size(), 1u) << "the console is no serial device";
    EXPECT_EQ(a[0].wParam, WPARAM(ZQOS_DBT_DEVICEARRIVAL));
    ZQOSStopDeviceWatch();
    ZQOSSetDeviceRoot(nullptr);
    ZQOSDestroyWindow(hWnd);
    DeviceMessages(0);
}

// A burst of events larger than the kernel's queue (held back from the watch meanwhile): the
// overflow loses the receiver's events, and the watch rescans the ports as at its start. The
// serial folders made anew during the burst are watched again, so the receiver's going later
// is seen too.
TEST_F(ZQOSSERIALPORT, TheWatchRescansThePortsWhenItsEventsOverflow)
{
    int nQueue = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> nQueue;
    if (nQueue > 1 << 20)
        GTEST_SKIP() << "an event queue of " << nQueue << " takes too long to fill";
    const std::string sDev = sFolder + "/dev";
    ASSERT_EQ(mkdir(sDev.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sDev + "/serial").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sDev + "/serial/by-id").c_str(), 0755), 0);
    ZQOSSetDeviceRoot(sDev.c_str());
    ZQOSSetSysfsRoot("");
    ZQHWND hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"t", DeviceProc, 10, 10);
    ASSERT_NE(hWnd, nullptr);
    DeviceMessages(0);
    ASSERT_EQ(ZQOSStartDeviceWatch(hWnd), 1);
    ZQOSHoldDeviceWatch(true);
    // Two events a rename, none of them a serial device's.
    const std::string sA = sDev + "/a", sB = sDev + "/b";
    std::ofstream(sA) << "";
    for (int i = 0; i <= nQueue / 2; i++)
        ASSERT_EQ(rename(i % 2 ? sB.c_str() : sA.c_str(), i % 2 ? sA.c_str() : sB.c_str()), 0);
    // The serial folders go and come back with the receiver's link: all of it lost.
    ASSERT_EQ(rmdir((sDev + "/serial/by-id").c_str()), 0);
    ASSERT_EQ(rmdir((sDev + "/serial").c_str()), 0);
    ASSERT_EQ(mkdir((sDev + "/serial").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sDev + "/serial/by-id").c_str(), 0755), 0);
    const std::string sLink = sDev + "/serial/by-id/usb-u-blox_GNSS_receiver-if00";
    ASSERT_EQ(symlink(sSlave.c_str(), sLink.c_str()), 0);
    ZQOSHoldDeviceWatch(false);
    std::vector<ZQMSG> a = DeviceMessages(1);
    ASSERT_EQ(a.size(), 1u) << "one rescan for the lost events";
    EXPECT_EQ(a[0].wParam, WPARAM(ZQOS_DBT_DEVICEARRIVAL));
    const auto* pHeader = reinterpret_cast<const ZQOSDEVBROADCAST*>(a[0].lParam);
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->nDeviceType, uint32_t(ZQOS_DBT_DEVTYP_PORT));
    ASSERT_EQ(unlink(sLink.c_str()), 0);
    a = DeviceMessages(1);
    ASSERT_EQ(a.size(), 1u) << "the link's going is seen in the folder made during the burst";
    EXPECT_EQ(a[0].wParam, WPARAM(ZQOS_DBT_DEVICEREMOVECOMPLETE));
    ZQOSStopDeviceWatch();
    ZQOSSetDeviceRoot(nullptr);
    ZQOSDestroyWindow(hWnd);
    DeviceMessages(0);
}
