// The port and speed lists over a fake sysfs and the "Ports" names of the registry.
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/gpscomm/gpsportlist.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/gpscomm/gpscommtesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using GPSPORTLIST = GPSTEST;

// A present serial device "/dev/<name>" in the fake sysfs, with a USB product text.
void MakeTty(const std::string& sRoot, const char* szName, const char* szProduct)
{
    // The product text goes into the device directory itself, so one call makes the tty both
    // present and named. A failed ASSERT here leaves only this helper, and the calling test
    // carries on.
    std::string sDevice = sRoot + "/class/tty/" + szName + "/device";
    ASSERT_EQ(system(("mkdir -p '" + sDevice + "'").c_str()), 0);
    std::ofstream(sDevice + "/product") << szProduct << "\n";
}

// Joins id and text as "id=text", so a single vector comparison checks numbers, wording and order
// together.
std::vector<std::string> Texts(GPSPORTLISTMODEL* pList)
{
    std::vector<std::string> a;
    for (int i = 0; i < pList->GetCount(); i++)
        a.push_back(std::to_string(pList->GetItemId(i)) + "=" + GpsNarrow(pList->GetItemText(i)));
    return a;
}

// Expected rows for ports without a device. They have a colon after the number ("COM1:"), which
// rows for present ports lack ("COM12").
std::vector<std::string> Filled(std::vector<int> aNumbers)
{
    std::vector<std::string> a;
    for (int n : aNumbers)
        a.push_back(std::to_string(n) + "=COM" + std::to_string(n) + ":\nUnnamed serial port");
    return a;
}

} // namespace

TEST_F(GPSPORTLIST, PresentPortsAmongTheFilledInOnes)
{
    std::string sRoot = sFolder + "/sys";
    struct CASE {
        const char* szWhat;
        std::vector<std::pair<std::string, std::string>> aDevices; // port name, tty
        std::vector<std::string> aExpected;
    };
    std::vector<std::string> aWithCom12 = Filled({1, 2, 3, 4, 5, 6, 7, 8, 9});
    aWithCom12.push_back("12=COM12\nGPS Mouse 12");
    std::vector<std::string> aWithCom3 = Filled({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Index 2 holds port 3: a present port replaces its filled-in row, while 12 above lies past
    // the nine and adds a tenth.
    aWithCom3[2] = "3=COM3\nGPS Mouse 3";
    const CASE aCases[] = {
        {"no ports", {}, Filled({1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"COM12", {{"COM12", "ttyUSB12"}}, aWithCom12},
        {"COM3", {{"COM3", "ttyUSB3"}}, aWithCom3},
        {"a printer port", {{"LPT1", "ttyUSB1"}}, Filled({1, 2, 3, 4, 5, 6, 7, 8, 9})},
    };
    ZQOSSetSysfsRoot(sRoot.c_str());
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // The loop never deletes the "Ports" values, so removing the tree is what makes an earlier
        // case's device absent. In the COM3 case COM12 is still registered but must not be listed.
        ZQRemoveTree(sRoot);
        for (const auto& device : c.aDevices) {
            std::u16string sName(device.first.begin(), device.first.end());
            std::string sPath = "/dev/" + device.second;
            std::u16string sWide(sPath.begin(), sPath.end());
            // The size is in bytes and includes the terminator: "/dev/ttyUSB3" has 12 characters,
            // giving (12 + 1) * 2 = 26.
            ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, u"Ports", sName.c_str(), ZQOS_REG_SZ,
                            sWide.c_str(), uint32_t((sWide.size() + 1) * 2));
            MakeTty(sRoot, device.second.c_str(), ("GPS Mouse " + device.first.substr(3)).c_str());
        }
        GPSDRIVER driver;
        GPSPORTLISTMODEL* pList = driver.GetPortList();
        EXPECT_EQ(Texts(pList), c.aExpected);
        // Reading the flag clears it. The refresh below raises it again even though the rows stay
        // equal.
        EXPECT_EQ(pList->HasChanged(), 1);
        EXPECT_EQ(pList->HasChanged(), 0) << "once per change";
        pList->Refresh();
        EXPECT_EQ(pList->HasChanged(), 1);
        EXPECT_EQ(Texts(pList), c.aExpected) << "the same after a refresh";
    }
}

TEST_F(GPSPORTLIST, PortNumbersInAscendingOrderWithTheirTraceLines)
{
    SysText("[GPS]\ntrace = 1\n");
    std::string sRoot = sFolder + "/sys";
    // Registered as 15 before 12, so the ascending result cannot come from the order of
    // registration.
    MapComPort(15, "/dev/ttyACM0");
    MapComPort(12, "/dev/ttyUSB0");
    MakeTty(sRoot, "ttyACM0", "Receiver");
    MakeTty(sRoot, "ttyUSB0", "Adapter");
    ZQOSSetSysfsRoot(sRoot.c_str());
    GPSDRIVER driver;
    int aNumbers[32] = {};
    // Nine filled-in numbers plus 12 and 15 make 11. It is an ASSERT because the next check reads
    // that many elements.
    ASSERT_EQ(driver.GetPortList()->GetPortNumbers(aNumbers, 32), 11);
    EXPECT_EQ(std::vector<int>(aNumbers, aNumbers + 11),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15}));
    std::string sTrace = TraceText();
    // The trace counts from zero: indexes 0 to 8 are COM1 to COM9, so COM12 gets 9 and COM15 gets
    // 10.
    EXPECT_NE(sTrace.find(" : 0 -> COM1\n"), std::string::npos);
    EXPECT_NE(sTrace.find(" : 9 -> COM12\n"), std::string::npos);
    EXPECT_NE(sTrace.find(" : 10 -> COM15\n"), std::string::npos);
    // With room for four, the result is the count written, not the 11 available.
    int aFew[4] = {};
    EXPECT_EQ(driver.GetPortList()->GetPortNumbers(aFew, 4), 4);
    EXPECT_EQ(std::vector<int>(aFew, aFew + 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(GPSPORTLIST, TheFiveSpeeds)
{
    GPSDRIVER driver;
    GPSBAUDLISTMODEL* pList = driver.GetBaudList();
    ASSERT_EQ(pList->GetCount(), 5);
    std::vector<std::string> a;
    // Text and id must both be the plain baud rate, slowest first.
    for (int i = 0; i < 5; i++)
        a.push_back(GpsNarrow(pList->GetItemText(i)) + "/" + std::to_string(pList->GetItemId(i)));
    EXPECT_EQ(a, (std::vector<std::string>{"4800/4800", "9600/9600", "19200/19200", "38400/38400",
                                           "57600/57600"}));
}
