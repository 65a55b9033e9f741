/*
 * Checks how a device name becomes a device type and how the profile for that device is read.
 * ZQIdentifyDevice stores the name in capitals and sets the type; ZQMachineCreate takes the name
 * from sys.txt, or PC_EMU without that file, and loads the profile group that fits it into
 * theMachine. The fixture writes both files into a test folder and puts the globals back
 * afterwards, because the device name stays set even when the profile is destroyed. The cases
 * cover the choice of a group, absent keys against empty ones, and the data folder of the source
 * tree.
 */
#include "lumora/platform/linux/shell/zqmachine.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Names are compared in capitals, so "hp ipaq hx4700" is recognised. A name may fit more than one
// text: "ACER N35 HANDHELD by HTC" has to end as the HTC type.
TEST(ZQIDENTIFYDEVICE, TheLastMatchingTextSetsTheType)
{
    struct CASE {
        const char* szName;
        const char* szCapitals;
        int nType;
    };
    static const CASE aCases[] = {
        {"PC_EMU", "PC_EMU", DEVICE_OTHER},
        {"hp ipaq hx4700", "HP IPAQ HX4700", DEVICE_IPAQ_HX47},
        {"Asus MyPal", "ASUS MYPAL", DEVICE_ASUS},
        {"DELL AXIM X50", "DELL AXIM X50", DEVICE_DELL_AXIM_X5},
        {"dell axim x30", "DELL AXIM X30", DEVICE_DELL_AXIM_X30},
        {"HP iPAQ hx2490", "HP IPAQ HX2490", DEVICE_IPAQ_HX2},
        {"HP iPAQ rz1710", "HP IPAQ RZ1710", DEVICE_IPAQ_RZ17},
        {"Fujitsu Siemens Computers Pocket LOOX 720", "FUJITSU SIEMENS COMPUTERS POCKET LOOX 720",
         DEVICE_LOOX_720},
        {"Pocket LOOX 610", "POCKET LOOX 610", DEVICE_POCKET_LOOX},
        {"Acer_D100_Series", "ACER_D100_SERIES", DEVICE_ACER_D100},
        {"GPS550", "GPS550", DEVICE_MDPNA350},
        {"ACER N35 HANDHELD by HTC", "ACER N35 HANDHELD BY HTC", DEVICE_HTC},
        {"Dravik, Pemo Strollent", "DRAVIK, PEMO STROLLENT", DEVICE_STROLLENT},
        {"QUANTA ph20b", "QUANTA PH20B", DEVICE_QUANTA},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        ZQIdentifyDevice(c.szName);
        EXPECT_STREQ(ZQGetIdentifiedDevice(), c.szCapitals);
        EXPECT_EQ(ZQGetDeviceType(), c.nType);
    }
    // 255 characters and the terminating zero make 256 bytes.
    ZQIdentifyDevice(std::string(400, 'x').c_str());
    EXPECT_EQ(strlen(ZQGetIdentifiedDevice()), 255u) << "longer names are cut";
    char aName[16];
    // Returns PC_EMU although a different name has just been identified, so it does not read back
    // the identified device.
    ZQGetDeviceName(aName, sizeof(aName));
    EXPECT_STREQ(aName, "PC_EMU");
    // The name and the type are global, so later tests would otherwise start with the long name.
    ZQIdentifyDevice("PC_EMU");
}

namespace
{
// A program folder with "sys.txt" and "config/pocket_pc.ini" written per test.
class MACHINETEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sFolder = MakeTestFolder("machine");
        std::filesystem::create_directories(sFolder + "/config");
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
    }
    void TearDown() override
    {
        // Also runs after tests that created no machine or already destroyed it, so it has to cope
        // with that. It leaves the device name alone, which is why the name is set back separately
        // below.
        ZQMachineDestroy();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        ZQIdentifyDevice("PC_EMU");
    }
    void Write(const char* szName, const std::string& sText)
    {
        WriteTestFile(sFolder + "/" + szName, sText);
    }
    std::string sFolder;
};
} // namespace

TEST_F(MACHINETEST, SystemSettingsNameTheDeviceAndItsGroupWins)
{
    Write("sys.txt", "[device]\ntype = \"hp ipaq hx4700\"\n");
    // Both groups could serve. "HP IPAQ HX47" is a prefix of the device name and beats [DEFAULT]
    // although it stands second, so the length is 250 and not 100.
    Write("config/pocket_pc.ini", "[DEFAULT]\nsound_q_length = 100\n"
                                  "[HP IPAQ HX47]\nsound_q_length = 250\ngps_com_port = 7\n");
    // The file was written with a slash and is opened with a backslash; both must lead to the same
    // file.
    ASSERT_EQ(ZQMachineCreate("config\\pocket_pc.ini"), 1);
    ASSERT_NE(theMachine, nullptr);
    EXPECT_STREQ(ZQGetIdentifiedDevice(), "HP IPAQ HX4700");
    EXPECT_EQ(ZQGetDeviceType(), DEVICE_IPAQ_HX47);
    EXPECT_EQ(theMachine->nSoundQueueLength, 250);
    EXPECT_EQ(theMachine->nGpsPort, 7);
    EXPECT_STREQ(theMachine->szProfileFile, "config\\pocket_pc.ini");
}

// A group fits when its name is a prefix of the device name PC_EMU, with case counting. The first
// fitting group in the file wins, and only if there is none does the first group beginning with
// DEFAULT apply. So [PC] before [PC_EMU] gives 5, while [DEFAULT] before [PC_EMU] gives 2.
TEST_F(MACHINETEST, GroupChoiceByPrefixSecondPartAndDefault)
{
    struct CASE {
        const char* szProfile;
        int nExpected; // sound_q_length of the chosen group; 0 = none applied
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {"[DEFAULT]\nsound_q_length = 1\n[PC_EMU]\nsound_q_length = 2\n", 2,
         "device before default"},
        {"[PC_EMU:X]\nsound_q_length = 3\n[DEFAULT]\nsound_q_length = 1\n", 1,
         "a second part never fits this platform"},
        {"[PC_EMU:]\nsound_q_length = 4\n[DEFAULT]\nsound_q_length = 1\n", 4, "a bare colon fits"},
        {"[PC]\nsound_q_length = 5\n[PC_EMU]\nsound_q_length = 2\n", 5, "first prefix in order"},
        {"[pc_emu]\nsound_q_length = 6\n[DEFAULT]\nsound_q_length = 1\n", 1, "case counts"},
        {"[DEFAULT_OLD]\nsound_q_length = 7\n[DEFAULT]\nsound_q_length = 1\n", 7,
         "first group beginning with DEFAULT"},
        {"sound_q_length = 8\n[OTHER]\nsound_q_length = 9\n", 0, "unnamed group never chosen"},
        {"[PC_EMU_LONGER]\nsound_q_length = 9\n", 0, "longer than the device name"},
        {"[DEFAULT]\n", 0, "a header without keys leaves no group"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        Write("config/pocket_pc.ini", c.szProfile);
        // A new object for each case, so no value remains from the one before and a length of 0
        // shows that no group was applied.
        ZQMACHINE machine;
        EXPECT_EQ(machine.Load("config\\pocket_pc.ini"), c.nExpected ? 1 : 0);
        EXPECT_EQ(machine.nSoundQueueLength, c.nExpected);
    }
}

TEST_F(MACHINETEST, PresentKeysSetFieldsOrTheirDefaults)
{
    // Three kinds of key meet here: usable values, which are taken over; values that are empty or
    // of the wrong kind, which give the key's default; and keys left out, whose fields keep their
    // initial value.
    Write("config/pocket_pc.ini", "[DEFAULT]\n"
                                  "gps_internal =\n"
                                  "gps_protocol = 5\n"
                                  "gps_com_port_speed = 4800\n"
                                  "blight_max = \"x\"\n"
                                  "blight_useevent_7 = 3\n"
                                  "blight_setmode1 = 9\n"
                                  "blight_key_BrightnessBA2 = 1\n"
                                  "blight_key_OnOffAC = \"PowerOnOff\"\n");
    ZQMACHINE machine;
    ASSERT_EQ(machine.Load("config/pocket_pc.ini"), 1);
    EXPECT_EQ(machine.nGpsInternal, 0) << "present but empty: the key's default, not -1";
    // 5 is a number where a text is wanted, so the default text applies.
    EXPECT_STREQ(machine.szGpsProtocol, "NMEA");
    EXPECT_EQ(machine.nGpsPortSpeed, 4800);
    EXPECT_EQ(machine.nGpsPort, 0);
    EXPECT_EQ(machine.nBacklightMax, 10);
    // The keys count from 1 and the arrays from 0: blight_useevent_7 lands in element 6,
    // blight_setmode1 in element 0.
    EXPECT_EQ(machine.aBacklightEvents[6], 3);
    EXPECT_EQ(machine.aBacklightSetModes[0], 9);
    EXPECT_EQ(std::u16string(machine.pBrightnessBattery2), u"Brightness");
    // This key is not in the file, so the pointer stays null. Its battery counterpart above is
    // present with a number instead of a text and therefore gets the default.
    EXPECT_EQ(machine.pBrightnessMains2, nullptr);
    EXPECT_EQ(std::u16string(machine.pOnOffMains), u"PowerOnOff");
    EXPECT_EQ(std::u16string(machine.pOnOffBattery), u"OnOff");
}

TEST_F(MACHINETEST, MissingFilesKeepTheInitialValues)
{
    // A different device is set first, to show that the create call goes back to PC_EMU by itself.
    ZQIdentifyDevice("ASUS");
    // Succeeds with neither file present. The fields then keep their initial values, such as -1
    // for nGpsInternal, where a present but empty key would give 0.
    ASSERT_EQ(ZQMachineCreate("config\\pocket_pc.ini"), 1);
    EXPECT_STREQ(ZQGetIdentifiedDevice(), "PC_EMU") << "without sys.txt the device is PC_EMU";
    EXPECT_EQ(theMachine->nGpsInternal, -1);
    EXPECT_EQ(theMachine->nGpsPortSpeed, -1);
    EXPECT_EQ(theMachine->nBacklightMax, 10);
    EXPECT_EQ(theMachine->szGpsProtocol, nullptr);
    EXPECT_EQ(std::u16string(theMachine->pTapMains), u"ACBacklightOnTap");
    Write("sys.txt", "[device]\ntype = \"\"\n");
    ASSERT_EQ(ZQMachineCreate("config\\pocket_pc.ini"), 1) << "a second create replaces the first";
    EXPECT_STREQ(ZQGetIdentifiedDevice(), "PC_EMU") << "an empty type changes nothing";
    EXPECT_EQ(ZQMachineDestroy(), 1);
    EXPECT_EQ(theMachine, nullptr);
    EXPECT_STREQ(ZQGetIdentifiedDevice(), "PC_EMU") << "the device outlives the profile";
}

TEST_F(MACHINETEST, ShippedDataGivesTheDesktopProfile)
{
    // Leaves the folder made by SetUp and reads the real data, so a change to the device or the
    // default group there shows up here.
    ZQSetProgramFolder(ZQ_SOURCE_DIR "/data");
    ASSERT_EQ(ZQMachineCreate("config\\pocket_pc.ini"), 1);
    EXPECT_STREQ(ZQGetIdentifiedDevice(), "PC_EMU");
    EXPECT_EQ(theMachine->nSoundQueueLength, 100);
    EXPECT_STREQ(theMachine->szGpsProtocol, "NMEA");
}
