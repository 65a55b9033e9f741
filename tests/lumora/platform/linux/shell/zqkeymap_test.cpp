/*
 * Checks how key and pen messages travel through ZQKeyInput and ZQPenInput to the current screen
 * and then to its state, with device remaps, the key map file and the pen's move filter in
 * between. The fixture installs a screen and a state that append what they receive to one shared
 * event list, so a test sees both the arguments and the order of delivery. Time comes from a
 * counter the tests advance by hand, because some key rules depend on the milliseconds between two
 * keys. A test picks a device or loads a key map, sends messages and compares the recorded events,
 * clearing the list wherever it starts afresh.
 */
#include "lumora/platform/linux/shell/zqkeymap.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "tests/tools/zipwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct EVENT {
    char cWhere; // 'k' screen key, 's' state key, 'm' screen pen, 'p' state pen
    // For keys, a is the engine key and b the device key; for the pen, a and b are x and y. Key
    // event 1 is a press; pen events 4, 3 and 5 are press, move and release.
    int nEvent, a, b;
    bool operator==(const EVENT& o) const
    {
        return cWhere == o.cWhere && nEvent == o.nEvent && a == o.a && b == o.b;
    }
};

// Shared by the recording screen and state, so the order of the entries is the order of delivery
// across both.
std::vector<EVENT> aEvents;

class RECORDINGSTATE : public ZQSCREENSTATE
{
public:
    int OnMouse(int nEvent, int x, int y) override
    {
        aEvents.push_back({'p', nEvent, x, y});
        return 1;
    }
    int OnKey(int nEvent, int nKey, int nRawKey) override
    {
        aEvents.push_back({'s', nEvent, nKey, nRawKey});
        return 1;
    }
};

class RECORDINGSCREEN : public ZQSCREEN
{
public:
    RECORDINGSCREEN() : ZQSCREEN(nullptr, "test") {}
    int OnMouse(int nEvent, int x, int y) override
    {
        aEvents.push_back({'m', nEvent, x, y});
        return 1;
    }
    int OnKey(int nEvent, int nKey, int nRawKey) override
    {
        aEvents.push_back({'k', nEvent, nKey, nRawKey});
        return 1;
    }
};

// SetUp does not reset this, so it keeps growing from test to test; only differences between two
// readings count.
uint32_t nNow = 1000;
uint32_t TestTicks()
{
    return nNow;
}

// theScreen with a current state, a program folder, an empty key map, the test clock.
class INPUTTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        sFolder = MakeTestFolder("input");
        // The folder and the file system must be in place before ZQLoadKeyMap, which reads
        // ZQkeymap.txt from there.
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS();
        ZQOSSetTickSource(TestTicks);
        ZQIdentifyDevice("PC_EMU");
        ZQLoadKeyMap();
        pScreen = new RECORDINGSCREEN();
        pScreen->AddState("main", new RECORDINGSTATE());
        pScreen->SetState("main", nullptr);
        theScreen = pScreen;
        // Cleared last, so that nothing recorded while the screen and its state are set up counts
        // as input.
        aEvents.clear();
    }
    void TearDown() override
    {
        // The global goes first, so that nothing can reach the screen through it once it is
        // deleted.
        theScreen = nullptr;
        delete pScreen;
        ZQOSSetTickSource(nullptr);
        ZQIdentifyDevice("PC_EMU");
        // The key map is global, so an empty one is loaded for the next test. This has to happen
        // while the file system and the program folder still exist.
        WriteTestFile(sFolder + "/ZQkeymap.txt", "");
        ZQLoadKeyMap();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
    }
    static void Key(UINT nMessage, int nKey, bool bRepeat = false)
    {
        // The low bits hold the repeat count, here 1, and bit 30 marks a key that was already
        // down, as in the Windows key messages.
        ZQKeyInput(nMessage, WPARAM(nKey), 1 | (bRepeat ? LPARAM(1) << 30 : 0));
    }
    static void Pen(UINT nMessage, int x, int y)
    {
        // x takes the low 16 bits and y the high ones: (100, 200) gives 200 * 65536 + 100 =
        // 13107300. Neither may be negative, since the sign bits of x would overwrite y.
        ZQPenInput(nullptr, nMessage, 0, LPARAM((y << 16) | x));
    }
    // The device keys the screen received, in order; key-ups negative.
    static std::vector<int> ScreenKeys()
    {
        std::vector<int> a;
        for (const EVENT& e : aEvents) {
            // The state gets the same key again as an 's' entry, which would double the list.
            // Field b is the device key after remapping, not the engine key.
            if (e.cWhere == 'k')
                a.push_back(e.nEvent == 1 ? e.b : -e.b);
        }
        return a;
    }
    std::string sFolder;
    RECORDINGSCREEN* pScreen = nullptr;
};
} // namespace

// Sends a press and a release of each key on PC_EMU. A key that passes gives two screen entries,
// so 13 gives {13, -13}; a dropped key must leave no entry at all, neither from the screen nor
// from the state.
TEST_F(INPUTTEST, DesktopKeysPassAndReservedOnesAreDropped)
{
    struct CASE {
        int nKey;
        bool bPasses;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {13, true, "Enter"},
        {8, true, "Backspace"},
        {37, true, "left arrow"},
        {40, true, "down arrow"},
        {65, true, "A"},
        {'Z', true, "Z"},
        {'5', true, "5"},
        {32, true, "space"},
        {27, false, "escape: a control code"},
        {219, true, "["},
        {221, true, "]"},
        {91, false, "left Windows key"},
        {132, false, "F21"},
        {134, false, "F23"},
        {135, false, "F24"},
        {9, false, "tab: a control code"},
        {16, false, "shift: a control code"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        aEvents.clear();
        Key(WM_KEYDOWN, c.nKey);
        Key(WM_KEYUP, c.nKey);
        if (c.bPasses)
            EXPECT_EQ(ScreenKeys(), std::vector<int>({c.nKey, -c.nKey}));
        else
            EXPECT_TRUE(aEvents.empty());
        // Holds for dropped keys too; a bit left behind would also spoil the cases that follow.
        EXPECT_EQ(pScreen->nKeyMask, 0u) << "every press is released again";
    }
}

TEST_F(INPUTTEST, KeysReachScreenThenStateWithTheEngineKey)
{
    Key(WM_KEYDOWN, 13);
    EXPECT_EQ(pScreen->nKeyMask, 1u << 6) << "return is engine key 6";
    // An ASSERT, because the next two lines index the list and would read past its end if an event
    // were missing.
    ASSERT_EQ(aEvents.size(), 2u);
    EXPECT_EQ(aEvents[0], (EVENT{'k', 1, 6, 13}));
    EXPECT_EQ(aEvents[1], (EVENT{'s', 1, 6, 13}));
    Key(WM_KEYUP, 13);
    EXPECT_EQ(pScreen->nKeyMask, 0u);
    Key(WM_KEYDOWN, 8);
    EXPECT_EQ(pScreen->nKeyMask, 1u << 15) << "backspace is engine key 15";
    Key(WM_KEYUP, 8);
    EXPECT_EQ(pScreen->nKeyMask, 0u) << "the release of backspace clears its bit";
    // Only the global is cleared; pScreen still owns the object, which TearDown deletes.
    theScreen = nullptr;
    aEvents.clear();
    Key(WM_KEYDOWN, 65);
    EXPECT_TRUE(aEvents.empty()) << "no screen: consumed";
}

TEST_F(INPUTTEST, HeldKeySendsOneKeyDown)
{
    Key(WM_KEYDOWN, 'A');
    Key(WM_KEYDOWN, 'A', true);
    Key(WM_KEYDOWN, 'A', true);
    Key(WM_KEYUP, 'A');
    EXPECT_EQ(ScreenKeys(), std::vector<int>({'A', -'A'}));
}

// The cases are sequences because some remaps remember earlier keys. On ASUS, 213 arrives as 193,
// the 193 after it is swallowed, and 197 then passes, which leaves {193, 197}.
TEST_F(INPUTTEST, DeviceRemaps)
{
    struct CASE {
        const char* szDevice;
        std::vector<int> aIn;
        std::vector<int> aOut; // device keys delivered on key-down
        const char* szWhy;
    };
    const std::vector<CASE> aCases = {
        {"ASUS", {213, 193, 197}, {193, 197}, "213 gives 193; the next 193 or 197 dropped once"},
        {"ASUS", {213, 197, 193}, {193, 193}, "either pending code drops once"},
        {"ASUS", {209, 195, 198, 201, 203}, {195, 197, 197}, "pending from 209; drops"},
        {"DELL AXIM X5", {202, 201}, {197, 201}, "X5"},
        {"DELL AXIM X30", {194, 197, 198}, {193, 196, 198}, "X30"},
        {"POCKET LOOX 610", {200, 202, 203}, {194, 196, 197}, "Loox"},
        {"HP IPAQ RZ1710", {13, 200, 193, 134, 201}, {193, 193, 13}, "rz17"},
        {"HP IPAQ HX2490", {193, 201, 203, 206, 202}, {193, 196, 202}, "hx2"},
        {"HP IPAQ RX3715", {198, 202}, {193, 197}, "rx37"},
        {"HP IPAQ HX4700", {202, 203, 204, 205}, {196, 193, 194, 195}, "hx47"},
        {"HP IPAQ HW6515", {16, 193, 114, 202, 203, 115}, {193, 194, 195, 196}, "hw65"},
        {"PH20B", {112, 195, 194, 196, 113, 193}, {193, 194, 195, 195, 196, 196}, "ph20b"},
        {"PH10B", {196, 115}, {197, 115}, "ph10b"},
        {"QUANTA", {112, 113, 114, 115, 193, 194}, {193, 196, 194, 195, 197, 197}, "quanta"},
        {"ACER_D100", {193, 194, 195, 196, 197, 198}, {194, 193, 117, 118, 196, 195}, "d100"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQIdentifyDevice(c.szDevice);
        aEvents.clear();
        for (int nKey : c.aIn) {
            // 100 ms between the keys stays well clear of the 10 ms rule for doubled keys.
            nNow += 100;
            Key(WM_KEYDOWN, nKey);
        }
        EXPECT_EQ(ScreenKeys(), c.aOut);
    }
}

// The debug keys take the key-downs of F1 and others before the key path, so on such a
// device only the release arrives: it is remapped like a press would be.
TEST_F(INPUTTEST, ReleaseOfARemappedKeyArrivesRemapped)
{
    struct CASE {
        const char* szDevice;
        int nKey;
        int nDelivered;
    };
    static const CASE aCases[] = {
        {"QUANTA", 112, 193},
        {"QUANTA", 115, 195},
        {"PH20B", 112, 193},
        {"PC_EMU", 112, 112},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szDevice) + " " + std::to_string(c.nKey));
        ZQIdentifyDevice(c.szDevice);
        aEvents.clear();
        nNow += 100;
        // No press comes before the release, so the list holds a single negative number: 112 on
        // QUANTA gives {-193}. On PC_EMU, the control case, 112 stays 112.
        Key(WM_KEYUP, c.nKey);
        EXPECT_EQ(ScreenKeys(), std::vector<int>({-c.nDelivered}));
    }
}

TEST_F(INPUTTEST, Ph10bDropsADoubledKeyWithinTenMilliseconds)
{
    ZQIdentifyDevice("PH10B");
    Key(WM_KEYDOWN, 115);
    // The second press comes 5 ms after the first and is dropped. The third comes 20 ms after the
    // second and 25 ms after the first, so it passes whichever of the two the limit is measured
    // from.
    nNow += 5;
    Key(WM_KEYDOWN, 115);
    nNow += 20;
    Key(WM_KEYDOWN, 115);
    EXPECT_EQ(ScreenKeys(), std::vector<int>({115, 115}));
}

TEST_F(INPUTTEST, KeyMapFileReplacesTheDeviceRemaps)
{
    // The numbers of a line are the event kind, the key that must come before (0 for none), the
    // key itself, its result and, if present, an alternative result. Only the [PC_EMU] group may
    // apply: 65 has to give 90, not 66 from [OTHER] or 80 from [PC].
    WriteTestFile(sFolder + "/ZQkeymap.txt", "[OTHER]\nkey = 0, 0, 65, 66\n"
                                             "[PC_EMU]\nkey = 0, 0, 65, 90\n"
                                             "key = 0, 0, 66, 132\n"
                                             "key = 0, 0, 67, 1, 68\n"
                                             "key = 0, 69, 70, 71\n"
                                             "key = 1, 0, 72, 73\n"
                                             "[PC]\nkey = 0, 0, 65, 80\n");
    ZQLoadKeyMap();
    struct CASE {
        int nKey;
        int nDelivered; // 0: not delivered
        const char* szWhy;
    };
    // The order matters. The first 70 follows 67 and stays 70; 69 is then sent so that the second
    // 70 meets its condition and becomes 71.
    static const CASE aCases[] = {
        {65, 90, "mapped"},
        {66, 0, "mapped to F21: not delivered"},
        {67, 68, "the alternative result wins"},
        {70, 70, "needs the previous key 69"},
        {69, 69, "unmapped keys pass"},
        {70, 71, "after 69"},
        {72, 72, "event kind 1 needs a key-down less than 10 ms before"},
        {91, 91, "with a key map, the Windows key is not dropped"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        aEvents.clear();
        // Keeps the presses 100 ms apart, so that the kind 1 line for 72 does not fire inside this
        // loop.
        nNow += 100;
        Key(WM_KEYDOWN, c.nKey);
        std::vector<int> aExpected;
        if (c.nDelivered)
            aExpected.push_back(c.nDelivered);
        EXPECT_EQ(ScreenKeys(), aExpected);
    }
    aEvents.clear();
    nNow += 100;
    Key(WM_KEYDOWN, 'Q');
    // 72 now follows the press of Q by 5 ms, so the line that did nothing in the loop turns it
    // into 73.
    nNow += 5;
    Key(WM_KEYDOWN, 72);
    EXPECT_EQ(ScreenKeys(), std::vector<int>({'Q', 73})) << "within 10 ms of a key-down";
    EXPECT_EQ(pScreen->nKeyMask & (1u << 16), 0u);
}

TEST_F(INPUTTEST, KeyMapUsesAtMostSixtyFourLines)
{
    std::string sText = "[PC_EMU]\n";
    // Entry i maps 1000 + i to 2000 + i. The 64th entry, i = 63, is the last one kept, so 1063
    // gives 2063, while 1064 finds no entry and comes back unchanged.
    for (int i = 0; i < 70; ++i)
        sText += "key = 0, 0, " + std::to_string(1000 + i) + ", " + std::to_string(2000 + i) + "\n";
    WriteTestFile(sFolder + "/ZQkeymap.txt", sText);
    ZQLoadKeyMap();
    EXPECT_EQ(ZQKeyMapLookup(WM_KEYDOWN, 1063), 2063);
    EXPECT_EQ(ZQKeyMapLookup(WM_KEYDOWN, 1064), 1064);
}

TEST_F(INPUTTEST, SmallPenMovesAfterAPressAreDropped)
{
    // Both moves are 11 pixels from the press on each axis and are dropped. Since no move counted,
    // the release at (110, 210) is reported at the press point (100, 200).
    Pen(WM_LBUTTONDOWN, 100, 200);
    Pen(WM_MOUSEMOVE, 111, 211);
    Pen(WM_MOUSEMOVE, 89, 189);
    Pen(WM_LBUTTONUP, 110, 210);
    std::vector<EVENT> aExpected = {
        {'m', 4, 100, 200}, {'p', 4, 100, 200}, {'m', 5, 100, 200}, {'p', 5, 100, 200}};
    EXPECT_EQ(aEvents, aExpected) << "press and release at the press point, no move";
    int x, y;
    // The release sets the press point back to (-1, -1), and the hover moves below are measured
    // from there.
    ZQGetPenDownPoint(&x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);

    aEvents.clear();
    Pen(WM_MOUSEMOVE, 5, 5);
    Pen(WM_MOUSEMOVE, 10, 0);
    EXPECT_TRUE(aEvents.empty()) << "hover near (-1, -1) after a tap";
    // 11 - (-1) = 12 reaches the limit, whereas x = 10 before it was only 11 away. Two moves that
    // pass, each seen by the screen and the state, make the four events.
    Pen(WM_MOUSEMOVE, 11, 3);
    Pen(WM_MOUSEMOVE, 12, 3);
    EXPECT_EQ(aEvents.size(), 4u) << "from 12 pixels on, every move";

    aEvents.clear();
    Pen(WM_LBUTTONDOWN, 50, 50);
    // Twelve pixels on one axis are enough. From then on the filter is off for this press, so (51,
    // 51) is reported although it is only one pixel from the start.
    Pen(WM_MOUSEMOVE, 50, 62);
    Pen(WM_MOUSEMOVE, 51, 51);
    Pen(WM_LBUTTONUP, 52, 53);
    std::vector<EVENT> aDrag = {{'m', 4, 50, 50}, {'p', 4, 50, 50}, {'m', 3, 50, 62},
                                {'p', 3, 50, 62}, {'m', 3, 51, 51}, {'p', 3, 51, 51},
                                {'m', 5, 52, 53}, {'p', 5, 52, 53}};
    EXPECT_EQ(aEvents, aDrag) << "after a 12-pixel move, every move and the real release point";
}
