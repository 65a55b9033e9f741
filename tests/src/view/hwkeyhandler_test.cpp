// The hardware keys' bindings: which sections apply on a device, names and codes, the fixed
// map-to-top key, held counts, and what the file may not do.
#include "src/view/hwkeyhandler.h"

#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<std::u16string> aBoxes;

// A handler with the file's bindings for the device (no file is read: the program folder is
// not set).
struct BOUND {
    BOUND(const char* szFile, const char* szDevice)
    {
        ZQINIREAD file;
        HwKeyHandler::UseFeatureNames(&file);
        file.Parse(szFile);
        keys.Bind(file, szDevice);
    }
    HwKeyHandler keys;
};

const char* szThreeSections = "[default]\n"
                              "UP = \"MOVEUP\"\n"
                              "C1 = \"ZOOMIN\"\n"
                              "[HP IPAQ]\n"
                              "C1 = \"ZOOMOUT\"\n"
                              "C2 = \"tiltup\"\n"
                              "[DELL]\n"
                              "C3 = \"MINIMIZE\"\n"
                              "[IPAQ]\n"
                              "C4 = \"MINIMIZE\"\n";

} // namespace

class HWKEYS : public testing::Test
{
protected:
    void SetUp() override
    {
        aBoxes.clear();
        ZQOSSetMessageBoxHook([](const char16_t* p, const char16_t*, UINT) {
            aBoxes.push_back(p);
            // A fatal report dies with its text where the death tests look.
            std::string s;
            for (const char16_t* q = p; q && *q; q++)
                s += char(*q < 128 ? *q : '?');
            fprintf(stderr, "%s\n", s.c_str());
            return 1;
        });
    }
    void TearDown() override { ZQOSSetMessageBoxHook(nullptr); }
};
using HWKEYSDeathTest = HWKEYS;

TEST_F(HWKEYS, DefaultAndTheFirstMatchingDeviceSectionApply)
{
    struct CASE {
        const char* szDevice;
        int nC1, nC2, nC3, nC4;
    } aCases[] = {
        {"HP IPAQ HX2400", FEATURE_ZOOMOUT, FEATURE_TILTUP, -1, -1},
        {"DELL AXIM X30", FEATURE_ZOOMIN, -1, FEATURE_MINIMIZE, -1},
        {"PC_EMU", FEATURE_ZOOMIN, -1, -1, -1},
        {"hp ipaq", FEATURE_ZOOMIN, -1, -1, -1}, // section names compare exactly
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szDevice);
        BOUND b(szThreeSections, c.szDevice);
        EXPECT_EQ(b.keys.GetBinding(38), FEATURE_MOVEUP);
        EXPECT_EQ(b.keys.GetBinding(193), c.nC1);
        EXPECT_EQ(b.keys.GetBinding(194), c.nC2);
        EXPECT_EQ(b.keys.GetBinding(195), c.nC3);
        // "IPAQ" matches "HP IPAQ ..." too, but only the first matching device section counts.
        EXPECT_EQ(b.keys.GetBinding(196), c.nC4);
    }
}

TEST_F(HWKEYS, CodesNamesAndTheFixedMapKey)
{
    BOUND b("[default]\n193 = \"FIND_ADDRESS\"\nc2 = ROUTEINFO\n192 = \"ZOOMIN\"\n"
            "jogup = \"VOLUMEUP\"\n300 = \"ZOOMIN\"\n-1 = \"ZOOMIN\"\n",
            "PC_EMU");
    EXPECT_EQ(b.keys.GetBinding(193), FEATURE_FIND_ADDRESS) << "193 is C1";
    EXPECT_EQ(b.keys.GetBinding(194), FEATURE_ROUTEINFO) << "a bare feature word";
    EXPECT_EQ(b.keys.GetBinding(117), FEATURE_VOLUMEUP);
    EXPECT_EQ(b.keys.GetBinding(HWKEY_MAPTOTOP), FEATURE_BRINGMAPTOTOP);
    // Codes outside the table are refused with a warning each and bind nothing.
    EXPECT_EQ(aBoxes.size(), 2u);
    for (int k = 0; k < HWKEY_CODES; k++) {
        if (k != 193 && k != 194 && k != 117 && k != HWKEY_MAPTOTOP) {
            EXPECT_EQ(b.keys.GetBinding(k), -1) << k;
        }
    }
}

TEST_F(HWKEYS, WithoutAFileNothingIsBound)
{
    HwKeyHandler keys; // no program folder: the file cannot be read
    for (int k = 0; k < HWKEY_CODES; k++)
        EXPECT_EQ(keys.GetBinding(k), -1) << k;
    EXPECT_EQ(keys.GetFeature(1, 0, HWKEY_MAPTOTOP), -1);
}

TEST_F(HWKEYS, HeldCountsFollowPressesAndReleases)
{
    BOUND b("[default]\nC1 = \"ZOOMIN\"\nC2 = \"ZOOMIN\"\n", "PC_EMU");
    HwKeyHandler& k = b.keys;
    struct STEP {
        int nEvent, nKey, nFeature, nHeld;
    } aSteps[] = {
        {1, 193, FEATURE_ZOOMIN, 1},
        {1, 193, -1, 1}, // auto-repeat: counted once
        {1, 194, FEATURE_ZOOMIN, 2},
        {2, 193, FEATURE_ZOOMIN, 1},
        {2, 193, -1, 1}, // a second release of a key that is up
        {1, 50, -1, 1},  // unbound
        {2, 50, -1, 1},
        {3, 194, -1, 1}, // neither press nor release
        {1, 256, -1, 1}, // outside the table
        {1, -1, -1, 1},
        {2, 194, FEATURE_ZOOMIN, 0},
    };
    for (const STEP& s : aSteps) {
        SCOPED_TRACE(testing::Message() << s.nEvent << " " << s.nKey);
        EXPECT_EQ(k.GetFeature(s.nEvent, 0, s.nKey), s.nFeature);
        EXPECT_EQ(k.GetHeldCount(FEATURE_ZOOMIN), s.nHeld);
    }
    EXPECT_EQ(k.GetHeldCount(-1), 0);
    EXPECT_EQ(k.GetHeldCount(30), 0);
}

TEST_F(HWKEYSDeathTest, NamesOutsideTheTablesAreFatal)
{
    HwKeyHandler keys;
    struct CASE {
        const char* szFile;
        const char* szMessage;
    } aCases[] = {
        {"[default]\n0xC1 = \"ZOOMIN\"\n", "str2key\\[c\\].name"},
        {"[default]\nF13 = \"ZOOMIN\"\n", "str2key\\[c\\].name"},
        {"[default]\nC1 = \"ZOOM\"\n", "str2feature\\[c\\].name"},
        {"[default]\nC1 =\n", "str2feature\\[c\\].name"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szFile);
        ZQINIREAD file;
        file.Parse(c.szFile);
        EXPECT_DEATH(keys.Bind(file, "PC_EMU"), c.szMessage);
    }
}

// The bundled bindings: on the desktop build (device "PC_EMU") Page Up and Page Down zoom and
// the arrows pan; another device keeps only the default section.
TEST_F(HWKEYS, TheBundledFileLetsAPcKeyboardZoom)
{
    std::string sText;
    FILE* pFile = fopen(ZQ_APP_DIR "/config/keybind.txt", "rb");
    ASSERT_NE(pFile, nullptr);
    char aBuffer[4096];
    size_t n;
    while ((n = fread(aBuffer, 1, sizeof aBuffer, pFile)) > 0)
        sText.append(aBuffer, n);
    fclose(pFile);
    for (const char* szDevice : {"PC_EMU", "HP IPAQ"}) {
        SCOPED_TRACE(szDevice);
        HwKeyHandler keys;
        ZQINIREAD file;
        HwKeyHandler::UseFeatureNames(&file);
        file.Parse(sText.c_str());
        keys.Bind(file, szDevice);
        const bool bPc = strcmp(szDevice, "PC_EMU") == 0;
        EXPECT_EQ(keys.GetBinding(38), FEATURE_MOVEUP);
        EXPECT_EQ(keys.GetBinding(37), FEATURE_MOVELEFT);
        EXPECT_EQ(keys.GetBinding(33), bPc ? FEATURE_ZOOMIN : -1);
        EXPECT_EQ(keys.GetBinding(34), bPc ? FEATURE_ZOOMOUT : -1);
        EXPECT_EQ(keys.GetBinding(36), bPc ? FEATURE_SWITCH_MAP_COCKPIT : -1);
        EXPECT_EQ(keys.GetBinding(35), bPc ? FEATURE_FOLLOW_OR_ANNOUNCE : -1);
        EXPECT_EQ(keys.GetBinding(193), FEATURE_ZOOMIN) << "C1 still zooms on a device";
    }
}
