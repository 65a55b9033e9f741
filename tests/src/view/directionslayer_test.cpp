// The directions layer on a screen of its own: its guidance texts, the remaining-route and
// speed widgets, the voice decisions' rules, its commands and its drawing, the speed and camera
// warnings and the re-planning delays. The widgets come from a small description file.
#include "src/view/directionslayer.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "tests/tools/tempdir.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/zquiscriptbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Drives a DirectionsLayer by setting its fields, calling its methods and checking the widget
// texts, recorded sounds, variables and pixels that result. The fixture's Make builds a screen
// from generated widget lines, puts the layer on it and redirects its sound calls into a list of
// strings, so the layer tests call Make before they touch pLayer. Time is a tick value the tests
// move by hand, which lets them hit a delay to the millisecond. The rules for voice, road
// distance, speed and re-planning are free functions and are tested from tables without a screen.
// Required widgets and scripts are left out on purpose in the death tests.
const char* const aNavTexts[] = {
    "txt_navmain_info_timeleft",        "txt_navmain_info_destdist",
    "txt_navmain_info_destdist_metric", "txt_ETA_to_dest",
    "txt_ETA_to_dest_metric",           "txt_dist_to_near_wp",
    "txt_dist_to_near_wp_metric",       "txt_ETA_to_near_wp",
    "txt_ETA_to_near_wp_metric",        "txt_time_to_near_wp",
};
const char* const aSpeedTexts[] = {
    "txt_navmain_info_speedlimit",  "txt_navmain_info_speedlimit_metric",
    "txt_navmain_info_speed_red",   "txt_navmain_info_speed",
    "txt_navmain_info_speedmetric",
};
const char* const aGuideTexts[] = {
    "txt_direction_distance",
    "txt_time_to_near_maneuver",
    "txt_direction_targetstreet",
    "txt_direction_actualstreet",
};

// Holds one layer per test. TearDown leaves pLayer as it was after the delete, so a test that runs
// TearDown and SetUp by hand has to call Make again before the fixture's own TearDown comes.
class DIRECTIONSLAYER : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        CreateAppGlobals();
        nNow = 100000; // the fixture's fake ticks
    }
    void TearDown() override
    {
        // The layer goes first, while the screen it was built on and the app globals still stand.
        // If a test never called Make, this deletes a null pointer, which does nothing.
        delete pLayer;
        ResetDebugOptions();
        DestroyAppGlobals();
        WIDGETTEST::TearDown();
    }
    // The screen with every text the layer writes but sLeftOut, and the layer on it.
    void Make(const std::string& sLeftOut = "", const std::string& sHeader = "")
    {
        std::string s;
        // The left side of the comparison is a std::string, so characters are compared and not
        // addresses; a test can name the widget to leave out with a literal of its own.
        auto add = [&](const char* sz) {
            if (sLeftOut != sz)
                s += std::string("    <TEXT ") + sz + " X=0 Y=0>\n";
        };
        for (const char* sz : aNavTexts)
            add(sz);
        for (const char* sz : aSpeedTexts)
            add(sz);
        for (const char* sz : aGuideTexts)
            add(sz);
        // The header text goes in unchanged. The camera test uses it to declare the variables its
        // scripts write to.
        LoadWidgets(s, "", sHeader);
        pLayer = new DirectionsLayer(pScreen, nullptr);
        pLayer->bCockpit = 1;
        // The callback is a plain function pointer, so Heard is static and finds the fixture again
        // through the context set on the next line.
        pLayer->pfnSound = &Heard;
        pLayer->pSoundContext = this;
    }
    static void Heard(void* pContext, int nHow, const char* szName)
    {
        // The position in this array is the nHow number the layer passes, so the order has to
        // follow the layer's numbering: 1 with over_speed_limit is recorded as
        // "alert:over_speed_limit". A null name is recorded as an empty one, because a std::string
        // can't be built from null.
        static const char* const aHow[] = {"queue", "alert", "now", "sound", "clear", "drop"};
        static_cast<DIRECTIONSLAYER*>(pContext)->aHeard.push_back(std::string(aHow[nHow]) + ":" +
                                                                  (szName ? szName : ""));
    }
    std::string Text(const char* szName)
    {
        auto* p = W<ZQUI_VECTOR_TEXT>(szName);
        return p ? Narrow(p->GetText()) : "<none>";
    }
    void SetVar(const char* szName, int n)
    {
        ZQUIVAR* p = APPSTATE::FindVariable(szName);
        // The assertion leaves this helper but not the calling test, which goes on with the
        // variable unset and already counts as failed.
        ASSERT_NE(p, nullptr) << szName;
        p->SetInteger(n);
    }

    DirectionsLayer* pLayer = nullptr;
    // Grows in the order of the calls and is not emptied by Make or by reading it; a test that
    // checks several cases clears it between them.
    std::vector<std::string> aHeard;
};

using DIRECTIONSLAYERDeathTest = DIRECTIONSLAYER;

// The grace is a tenth of the length, cut to whole numbers and capped at 25: 49 gives 4, 50 gives
// 5, 1000 gives 25 and not 100. With a grace of 5 or more the distance must have fallen to length
// less grace, so 50 counts from 45 down and 1000 from 975 down. The rows with a grace of 4 count
// from the full length on.
TEST(DIRECTIONSRULES, TheGraceNearAStretchsStartFollowsItsLength)
{
    struct {
        int nLength, nDistance;
        bool bConsidered;
    } aCases[] = {
        {40, 40, true},      // grace 4: from the start
        {49, 49, true},      // grace 4
        {50, 50, false},     // grace 5
        {50, 45, true},      //
        {1000, 976, false},  // grace 25
        {1000, 975, true},   //
        {5000, 4976, false}, // still 25
        {5000, 4975, true},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nLength) + " " + std::to_string(c.nDistance));
        EXPECT_EQ(VoiceConsidered(c.nLength, c.nDistance), c.bConsidered);
    }
    EXPECT_EQ(VoiceGrace(40), 4);
    EXPECT_EQ(VoiceGrace(1000), 25);
}

// The result is the distance itself or -1 for no road. Both limits are inclusive: 25 without
// snapping, whatever the setting says, and the setting with snapping. An input of -1 stays -1 even
// though it is below the limit.
TEST(DIRECTIONSRULES, SnappingDecidesHowFarTheRoadMayBe)
{
    struct {
        int nDistance;
        bool bSnap;
        int nStrapLimit, nKept;
    } aCases[] = {
        {26, false, 300, -1}, // 26 m without snapping: off the road
        {25, false, 300, 25}, //
        {26, true, 26, 26},   // with snapping as far as the setting
        {26, true, 25, -1},   //
        {300, true, 300, 300}, {301, true, 300, -1}, {-1, true, 300, -1}, {0, false, 0, 0},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(KeptRoadDistance(c.nDistance, c.bSnap, c.nStrapLimit), c.nKept)
            << c.nDistance << " " << c.bSnap << " " << c.nStrapLimit;
}

// The choice flag is a latch. At a distance of 1000 or less it becomes 1 and the manoeuvre's text
// is taken; once it is 1, that text stays at 1001 too, so the display doesn't flip back. With the
// flag at 0 beyond 1000 the road's name is shown behind a bullet, or the manoeuvre's text if there
// is no road, and the flag stays 0.
TEST(DIRECTIONSRULES, TheTargetStreetIsTheManoeuvresTextNearItAndCutAtAComma)
{
    struct {
        int nDistance, nChoiceIn;
        const char16_t* pText;
        const char16_t* pRoad;
        const char16_t* pWant;
        int nChoiceOut;
    } aCases[] = {
        {1000, 0, u"Landstrasse", u"Feldkircher Strasse", u"Landstrasse", 1},
        {1001, 0, u"Landstrasse", u"Feldkircher Strasse", u"\u2022 Feldkircher Strasse", 0},
        {1001, 1, u"Landstrasse", u"Feldkircher Strasse", u"Landstrasse", 1},
        {1001, 0, u"Landstrasse", nullptr, u"Landstrasse", 0},
        {10, 1, u"Landstrasse, Vaduz", nullptr, u"Landstrasse", 1},
        {10, 1, u"Landstrasse", nullptr, u"Landstrasse", 1},
        {5000, 0, u"A", u"Zollstrasse, Schaan", u"\u2022 Zollstrasse", 0},
    };
    for (const auto& c : aCases) {
        char16_t sz[64];
        // A copy, because the function writes the new choice back through the pointer and the
        // table row should keep its input.
        int nChoice = c.nChoiceIn;
        ChooseTargetStreet(c.nDistance, &nChoice, c.pText, c.pRoad, sz, 64);
        EXPECT_EQ(std::u16string(sz), std::u16string(c.pWant)) << c.nDistance;
        EXPECT_EQ(nChoice, c.nChoiceOut);
    }
    // A text longer than the buffer is cut to it.
    std::u16string sLong(300, u'x');
    char16_t sz[16];
    int nChoice = 1;
    // The size counts characters and includes the closing zero, so 16 leaves room for 15.
    ChooseTargetStreet(0, &nChoice, sLong.c_str(), nullptr, sz, 16);
    EXPECT_EQ(std::u16string(sz), std::u16string(15, u'x'));
}

TEST_F(DIRECTIONSLAYER, TheTimeToTheManoeuvreNeedsMoreThanOneKmPerHour)
{
    Make();
    pLayer->GpsStatus.nManeuverDistance = 1000;
    // Exactly 1.0 still gives dashes, so the comparison is strict; 1.1 below is the first speed
    // tried that yields a time.
    pLayer->GpsStatus.fSpeed = 1.0;
    pLayer->ShowGuidanceTexts(DIRMODE_GPS, u"1.0", u"Landstrasse", u"Zollstrasse", 1000);
    EXPECT_EQ(Text("txt_time_to_near_maneuver"), "--");
    EXPECT_EQ(Text("txt_direction_distance"), "1.0");
    EXPECT_EQ(Text("txt_direction_targetstreet"), "Landstrasse");
    EXPECT_EQ(Text("txt_direction_actualstreet"), "Zollstrasse");
    // 1000 m at 1.1 km/h is 3600 / 1.1 = 3272.7 s. The fraction is dropped, and 3272 less 54
    // minutes (3240) leaves 32 seconds.
    pLayer->GpsStatus.fSpeed = 1.1;
    pLayer->ShowGuidanceTexts(DIRMODE_GPS, u"1.0", u"", u"", 1000);
    // 1000 m at 1.1 km/h: 3272 s.
    EXPECT_EQ(Text("txt_time_to_near_maneuver"), "0:54:32");
    // A long target street is shortened to 36 characters.
    std::u16string sLong(60, u'y');
    pLayer->ShowGuidanceTexts(DIRMODE_GPS, u"", sLong.c_str(), u"", 0);
    // An upper bound is enough here: how the cut is marked, and whether that takes room from the
    // 36, is left open.
    EXPECT_LE(Text("txt_direction_targetstreet").size(), 36u);
}

TEST_F(DIRECTIONSLAYER, WithoutARouteTheRemainingRouteWidgetsAreEmpty)
{
    Make();
    // The old text makes the check below meaningful: an empty widget then proves that it was
    // cleared and not merely never written.
    for (const char* sz : aNavTexts)
        W<ZQUI_VECTOR_TEXT>(sz)->SetTextW(u"old");
    pLayer->FillNavFields(0, -1);
    for (const char* sz : aNavTexts)
        EXPECT_EQ(Text(sz), "") << sz;
    // A distance without a route planner: the destination's values, no waypoint values.
    pLayer->FillNavFields(3725, 1200);
    EXPECT_EQ(Text("txt_navmain_info_timeleft"), "1:02:05");
    EXPECT_NE(Text("txt_navmain_info_destdist"), "");
    EXPECT_NE(Text("txt_navmain_info_destdist_metric"), "");
    EXPECT_EQ(Text("txt_dist_to_near_wp"), "");
    EXPECT_EQ(Text("txt_ETA_to_dest"), "");
}

TEST_F(DIRECTIONSLAYERDeathTest, AMissingRemainingRouteWidgetIsFatal)
{
    for (const char* sz : {"txt_navmain_info_timeleft", "txt_ETA_to_dest_metric"}) {
        // The fixture has already been set up once, so each round tears it down and starts again
        // to get a screen with a different widget missing.
        TearDown();
        SetUp();
        Make(sz);
        // The statement runs in a child process, so this process keeps its layer. Even the call
        // for no route needs the widgets, since it has to empty them, and the message must contain
        // the missing name.
        EXPECT_DEATH(pLayer->FillNavFields(0, -1), sz);
    }
}

TEST_F(DIRECTIONSLAYER, ARepeatWithoutFreshGuidancePlaysInvalid)
{
    Make();
    pLayer->SayNextInstruction();
    // With an entry and a guidance tick now set, the age of the guidance is what remains to refuse
    // the repeat: 10001 ms is just past ten seconds.
    pLayer->nVoiceEntry = 0;
    pLayer->dwLastGuidanceTick = nNow;
    nNow += 10001;
    pLayer->SayNextInstruction();
    EXPECT_EQ(aHeard, (std::vector<std::string>{"sound:!invalid", "sound:!invalid"}));
}

TEST_F(DIRECTIONSLAYER, TheCommandsPlaceTheIconAndTheNumber)
{
    Make();
    EXPECT_EQ(pLayer->nIconX, 3);
    EXPECT_EQ(pLayer->nIconY, 1);
    EXPECT_EQ(pLayer->nNumX, 11);
    EXPECT_EQ(pLayer->nNumY, 9);
    struct {
        const char* szName;
        int nId;
        // A pointer to the member lets one loop check that each command writes its own field.
        int DirectionsLayer::*pField;
    } aCases[] = {
        {"ICON_X", DIRECTIONS_ICON_X, &DirectionsLayer::nIconX},
        {"icon_y", DIRECTIONS_ICON_Y, &DirectionsLayer::nIconY},
        {"NUM_X", DIRECTIONS_NUM_X, &DirectionsLayer::nNumX},
        {"NUM_Y", DIRECTIONS_NUM_Y, &DirectionsLayer::nNumY},
    };
    for (int bDoubled = 0; bDoubled < 2; bDoubled++) {
        // With double resolution on, the command's argument is doubled before it is stored, so 17
        // becomes 34. The flag is put back after the loop because the fixture's later code reads
        // the same one.
        bDouble = bDoubled;
        for (const auto& c : aCases) {
            EXPECT_EQ(pLayer->FindMember(c.szName), c.nId);
            ZQUIVAR* pArg = new ZQUIVAR;
            pArg->SetInteger(17);
            ZQUIARGS args(0);
            args.Add(pArg);
            EXPECT_EQ(pLayer->Invoke(nullptr, c.nId, args), ZQUI_OK);
            pArg->Release();
            EXPECT_EQ(pLayer->*c.pField, bDoubled ? 34 : 17) << c.szName;
        }
    }
    bDouble = 0;
    EXPECT_EQ(pLayer->FindMember("CLOSEBYPASS"), DIRECTIONS_CLOSEBYPASS);
    ZQUIARGS none(0);
    EXPECT_EQ(pLayer->Invoke(nullptr, DIRECTIONS_CLOSEBYPASS, none), ZQUI_OK);
    EXPECT_EQ(pLayer->bReplanClosed, 1);
    // Other names are the UI layer's.
    EXPECT_NE(pLayer->FindMember("SHOW"), -1);
}

// The guidance pictures of the build, in the test's program folder under the day theme.
class DIRECTIONSPICTURES : public DIRECTIONSLAYER
{
protected:
    void SetUp() override
    {
        DIRECTIONSLAYER::SetUp();
        sOldTheme = GetUiThemeName();
        // The files are written before the theme is chosen and before Make builds the layer, so
        // the sprites are in place whichever step loads them. They are copied from the application
        // folder to keep the test inside its own program folder.
        for (const char* sz : {"diriconbig.spr", "diriconbig.bmp", "exitnums.spr", "exitnums.bmp"})
            Write(std::string("uicommon/daylight/") + sz,
                  ZQReadFileText(std::string(ZQ_APP_DIR) + "/uicommon/daylight/" + sz));
        SetUiTheme("daylight");
    }
    void TearDown() override
    {
        DIRECTIONSLAYER::TearDown();
        // The theme outlives the test, so the earlier one is restored by name. The name was kept
        // as a string of the fixture's own, which is still valid after the base tear-down.
        SetUiTheme(sOldTheme.c_str());
    }
    // The layer painted into a fresh 64 x 64 frame of 0x1234.
    std::vector<ZQPIXEL> Painted()
    {
        std::vector<ZQPIXEL> a(64 * 64, 0x1234);
        // 16 bits and 2 bytes a pixel give a row of 128 bytes. A pixel that still holds 0x1234
        // afterwards was not painted.
        ZQPAINTDATA paint{16, 2, 64 * 2, a.data(), ZQRECT{0, 0, 64, 64}};
        pLayer->SetPos(0, 0);
        pLayer->SetSize(64, 64);
        pLayer->Paint(&paint);
        return a;
    }
    std::string sOldTheme;
};

TEST_F(DIRECTIONSPICTURES, TheDebugSquaresShowTheLights)
{
    Make();
    const int W = 64, H = 30;
    std::vector<ZQPIXEL> aPixels(W * H, 0x1234);
    ZQPAINTDATA paint{16, 2, W * 2, aPixels.data(), ZQRECT{0, 0, W, H}};
    pLayer->SetPos(0, 0);
    pLayer->SetSize(W, H);
    pLayer->anLights[0] = 1;
    pLayer->anLights[1] = 7;
    pLayer->Paint(&paint); // without the switch: nothing
    EXPECT_EQ(aPixels, std::vector<ZQPIXEL>(W * H, 0x1234));
    GetDebugOptions()->show_lights = 1;
    // As 16-bit colours these are black, red, blue, magenta and white. Values outside 0 to 3 are
    // white on both sides of the range, as 4 and -1 show.
    struct {
        int nLight;
        ZQPIXEL nColour;
    } aColours[] = {{0, 0x0000}, {1, 0xF800}, {2, 0x001F}, {3, 0xF81F}, {4, 0xFFFF}, {-1, 0xFFFF}};
    for (const auto& c : aColours) {
        pLayer->anLights[0] = c.nLight;
        // The second light stays at 3 while the first one changes, so a square that followed the
        // wrong entry would show up.
        pLayer->anLights[1] = 3;
        pLayer->Paint(&paint);
        // The squares are 20 x 20 in the two upper corners. The checks take two opposite corners
        // of each: columns 0 and 19 on the left, 63 and 44 on the right; row 20 and columns 25 and
        // 43 lie just outside.
        EXPECT_EQ(aPixels[0], c.nColour);
        EXPECT_EQ(aPixels[19 * W + 19], c.nColour);
        EXPECT_EQ(aPixels[W - 1], 0xF81F);
        EXPECT_EQ(aPixels[19 * W + W - 20], 0xF81F);
        // Outside the squares nothing changes.
        EXPECT_EQ(aPixels[20 * W], 0x1234);
        EXPECT_EQ(aPixels[25], 0x1234);
        EXPECT_EQ(aPixels[W - 21], 0x1234);
    }
    // No icon and no exit number: nothing of the sprites.
    GetDebugOptions()->show_lights = 0;
    // The squares from the loop are still in the buffer, so it is filled again before checking
    // that nothing is drawn.
    std::fill(aPixels.begin(), aPixels.end(), 0x1234);
    pLayer->Paint(&paint);
    for (ZQPIXEL p : aPixels)
        ASSERT_EQ(p, 0x1234);
}

TEST_F(DIRECTIONSPICTURES, TheIconAndTheExitNumberShowTheirPhases)
{
    Make();
    std::vector<ZQPIXEL> aNone = Painted();
    EXPECT_EQ(aNone, std::vector<ZQPIXEL>(64 * 64, 0x1234));
    // One icon phase for every icon number of the shipped guidance table (its last column).
    std::string sTable = ZQReadFileText(std::string(ZQ_SOURCE_DIR) + "/data/config/guidance.csv");
    // Starts at -1 so that a table without a readable number fails the check for at least 20
    // below, instead of passing with nothing compared.
    int nMaxIcon = -1;
    size_t nAt = 0;
    while (nAt < sTable.size()) {
        size_t nEnd = sTable.find('\n', nAt);
        std::string sLine =
            sTable.substr(nAt, nEnd == std::string::npos ? std::string::npos : nEnd - nAt);
        nAt = nEnd == std::string::npos ? sTable.size() : nEnd + 1;
        size_t nComma = sLine.rfind(',');
        // Rows whose last column doesn't begin with a digit, such as a heading, are skipped. If
        // the comma ends the line, the index equals the string's length, where std::string gives a
        // zero character, so that row is skipped as well. The cast is needed because isdigit is
        // undefined for negative values.
        if (nComma != std::string::npos && isdigit(static_cast<unsigned char>(sLine[nComma + 1])))
            nMaxIcon = std::max(nMaxIcon, atoi(sLine.c_str() + nComma + 1));
    }
    EXPECT_GE(nMaxIcon, 20);
    // Phases count from 0, so the sprite needs at least one more phase than the highest icon
    // number.
    EXPECT_GT(pLayer->pIconSprite->GetPhaseCount(), nMaxIcon);
    EXPECT_EQ(pLayer->pExitSprite->GetPhaseCount(), 9);
    // The exit numbers: each its own picture at the number's place; beyond 9 none.
    pLayer->nNumX = 30;
    pLayer->nNumY = 30;
    std::vector<std::vector<ZQPIXEL>> aExits;
    for (int nExit = 1; nExit <= 9; nExit++) {
        pLayer->nExit = nExit;
        aExits.push_back(Painted());
        // Exit numbers start at 1 and phases at 0, so exit 9 uses phase 8, the last of the nine.
        // The pixel 8 in from the number's place must be painted and the one just before it must
        // not.
        EXPECT_EQ(pLayer->pExitSprite->nPhase, nExit - 1);
        EXPECT_NE(aExits.back()[38 * 64 + 38], 0x1234) << nExit;
        EXPECT_EQ(aExits.back()[29 * 64 + 29], 0x1234) << nExit;
        if (nExit > 1) {
            EXPECT_NE(aExits.back(), aExits[0]) << nExit;
        }
    }
    for (int nExit : {0, 10, -1}) {
        pLayer->nExit = nExit;
        EXPECT_EQ(Painted(), aNone) << nExit;
    }
    // The icon at its place, moved by the commands.
    pLayer->nExit = -1;
    // Unlike exit number 0, icon 0 is a picture. With the start position 3, 1 the check looks 24
    // pixels in, at column 27 and row 25.
    pLayer->nIcon = 0;
    std::vector<ZQPIXEL> aIcon = Painted();
    EXPECT_NE(aIcon[(1 + 24) * 64 + 3 + 24], 0x1234);
    EXPECT_EQ(aIcon[0], 0x1234);
    pLayer->nIcon = 12;
    EXPECT_NE(Painted(), aIcon);
}

// ---- Speed and off-route warnings -------------------------------------------------------------

using SPEEDWARNINGS = DIRECTIONSLAYER;
using SPEEDWARNINGSDeathTest = DIRECTIONSLAYER;

// A kind of 0 reads the addition as per cent and 1 as km/h, so 10 on a limit of 50 gives 55 or 60.
// Over means strictly above that threshold, still over means above threshold less 10 (46 but not
// 45), and above compares with the bare limit. A limit of 1000 lies past the border 999 and takes
// the second addition: with the first one, 50 %, the threshold would be 1500 and 1001 would not be
// over.
TEST(SPEEDRULES, TheThresholdTakesTheAdditionOfItsSide)
{
    struct {
        int nSpeed, nLimit, nAdd, nKind, nAdd2, nKind2;
        int bOver, bStillOver, bAbove;
    } aCases[] = {
        {55, 50, 10, 0, 0, 0, 0, 1, 1},     // 10 %: threshold 55
        {56, 50, 10, 0, 0, 0, 1, 1, 1},     //
        {46, 50, 10, 0, 0, 0, 0, 1, 0},     // the re-warn margin 10 below the threshold
        {45, 50, 10, 0, 0, 0, 0, 0, 0},     //
        {60, 50, 10, 1, 0, 0, 0, 1, 1},     // 10 km/h: threshold 60
        {61, 50, 10, 1, 0, 0, 1, 1, 1},     //
        {1001, 1000, 50, 0, 0, 0, 1, 1, 1}, // from the border on: the second addition (0)
        {1001, 1000, 0, 0, 5, 1, 0, 1, 1},  // second addition 5 km/h: threshold 1005
        {1006, 1000, 0, 0, 5, 1, 1, 1, 1},
    };
    for (const auto& c : aCases) {
        OVERSPEED o =
            JudgeSpeed(c.nSpeed, c.nLimit, c.nLimit, 999, c.nAdd, c.nKind, c.nAdd2, c.nKind2, 10);
        SCOPED_TRACE(std::to_string(c.nSpeed) + " on " + std::to_string(c.nLimit));
        EXPECT_EQ(o.bOver, c.bOver);
        EXPECT_EQ(o.bStillOver, c.bStillOver);
        EXPECT_EQ(o.bAbove, c.bAbove);
    }
    // No limit: nothing is over.
    OVERSPEED o = JudgeSpeed(200, 0, 0, 999, 0, 0, 0, 0, 10);
    EXPECT_EQ(o.bOver + o.bStillOver + o.bAbove, 0);
}

// The first delay is the base itself; later ones add 3000 for a base of 2000 and 2000 for a base
// of 1000. The cap cuts the step after 29000 to 30000, and further calls stay there.
TEST(SPEEDRULES, ReplanDelaysGrowToThirtySeconds)
{
    std::vector<int> a;
    int n = 0;
    for (int i = 0; i < 12; i++)
        a.push_back(n = NextReplanDelay(n, 2000));
    EXPECT_EQ(a, (std::vector<int>{2000, 5000, 8000, 11000, 14000, 17000, 20000, 23000, 26000,
                                   29000, 30000, 30000}));
    n = 0;
    a.clear();
    for (int i = 0; i < 3; i++)
        a.push_back(n = NextReplanDelay(n, 1000));
    EXPECT_EQ(a, (std::vector<int>{1000, 3000, 5000}));
}

TEST_F(SPEEDWARNINGS, WithoutWarningsInCitiesOnlyTheTextTurnsRed)
{
    Make();
    NAVSTATUS& rec = pLayer->GpsStatus;
    rec.bHasPosition = 1;
    rec.nSpeedLimit = 50;
    rec.bLimitKmh = 1;
    rec.fSpeed = 70;
    // 10 % on 50 puts the threshold at 55, so 70 is over it. The two speed widgets get the same
    // text and just one of them is visible, which is how the colour changes.
    SetVar("vcf_nOverspeedAddPercentage", 10);
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_EQ(Text("txt_navmain_info_speedlimit"), "50");
    EXPECT_EQ(Text("txt_navmain_info_speed"), "70");
    EXPECT_EQ(Text("txt_navmain_info_speed_red"), "70");
    EXPECT_TRUE(W("txt_navmain_info_speed_red")->IsVisible());
    EXPECT_FALSE(W("txt_navmain_info_speed")->IsVisible());
    EXPECT_TRUE(aHeard.empty());
    // With the warning on: once; again only after a fall below the margin and 30 s after
    // the last warning.
    SetVar("bWarnInCities", 1);
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_EQ(aHeard.size(), 1u);
    nNow += 1000;
    rec.fSpeed = 40; // below the threshold less 10: armed again
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_FALSE(W("txt_navmain_info_speed_red")->IsVisible());
    nNow += 1000;
    rec.fSpeed = 70; // 2 s after the warning: not yet
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_EQ(aHeard.size(), 1u);
    // The wait is measured from the first alert at tick 100000, so this is 130000 and exactly
    // 30000 ms. The fall to 40 stays remembered during the wait, which is why one more millisecond
    // is enough without slowing down again.
    nNow += 28000; // 30 s: not yet
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_EQ(aHeard.size(), 1u);
    nNow += 1; // more than 30 s
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    nNow += 60000; // still over: not again
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_EQ(aHeard,
              (std::vector<std::string>{"alert:over_speed_limit", "alert:over_speed_limit"}));
    // A simulated step is never red.
    rec.fSpeed = 0;
    pLayer->SimStatus = rec;
    pLayer->SimStatus.fSpeed = 90;
    pLayer->UpdateSpeedLimit(DIRMODE_SIM, 1);
    EXPECT_FALSE(W("txt_navmain_info_speed_red")->IsVisible());
    // No limit: the limit texts are empty.
    rec.nSpeedLimit = 0;
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 0);
    EXPECT_EQ(Text("txt_navmain_info_speedlimit"), "");
    EXPECT_EQ(Text("txt_navmain_info_speed"), "");
}

TEST_F(SPEEDWARNINGSDeathTest, AMissingSpeedWidgetIsFatal)
{
    for (const char* sz : {"txt_navmain_info_speed_red", "txt_navmain_info_speedlimit"}) {
        TearDown();
        SetUp();
        Make(sz);
        pLayer->GpsStatus.nSpeedLimit = 50;
        // The expected message contains txt_speed_ and not the missing widget's own name, unlike
        // in the remaining-route death test.
        EXPECT_DEATH(pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1), "txt_speed_");
    }
}

// Stands in for the camera lookup. It copies the five query numbers into the vector passed as
// context and reports a hit unless the third one, the speed, is 0, so a test ends a warning by
// stopping the car.
int FakeCamera(void* pContext, const int32_t* pQuery, SPEEDCAMHIT* pHit)
{
    auto* p = static_cast<std::vector<int32_t>*>(pContext);
    p->assign(pQuery, pQuery + 5);
    if (pQuery[2] == 0)
        return 0;
    pHit->nKind = 2;
    pHit->nLimit = 999;
    pHit->nAlertType = 1;
    pHit->nSpeed = 1389; // 50 km/h
    pHit->nExtra = 7;
    return 1;
}

TEST_F(SPEEDWARNINGS, ACameraWithoutALimitPassesQuestionMarks)
{
    Make("", "  <VAR vCam>\n  <VAR vCamOff=0>\n");
    // The script stores its argument $3, which makes the text handed over for the limit readable
    // from the test.
    BuildScript(pScreen, "sc_enable_speedwarning", {"0 vCam.SET $3"});
    BuildScript(pScreen, "sc_disable_speedwarning", {"0 vCamOff.SET 1"});
    std::vector<int32_t> aQuery;
    pLayer->pfnQueryCamera = &FakeCamera;
    pLayer->pCameraContext = &aQuery;
    NAVSTATUS& rec = pLayer->GpsStatus;
    rec.x = 8388608 * 9;
    rec.y = 8388608 * 47;
    rec.fSpeed = 36;
    rec.fHeading = -90;
    rec.bLimitKmh = 1;
    // Off by default: no query.
    pLayer->CheckSpeedCamera(DIRMODE_GPS, 1);
    EXPECT_TRUE(aQuery.empty());
    SetVar("bSpeedCamWarnEnabled", 1);
    SetVar("nSpeedWarnVisualType", 1);
    SetVar("nSpeedWarnSoundType", 1);
    pLayer->CheckSpeedCamera(DIRMODE_GPS, 1);
    // The query holds latitude and longitude in millionths of a degree, the speed in cm/s (36 km/h
    // is 10 m/s, so 1000) and the heading turned into 0 to 359, where -90 becomes 270. The map
    // units used above are 8388608 to the degree.
    EXPECT_EQ(aQuery, (std::vector<int32_t>{47000000, 9000000, 1000, 270, 1}));
    ZQUIVAR* pCam = pScreen->FindVar("vCam");
    ASSERT_TRUE(pCam->isString());
    EXPECT_STREQ(pCam->szValue, "???");
    EXPECT_EQ(aHeard, (std::vector<std::string>{"now:!alert5"}));
    // This flag is what makes the later call without a hit run the disabling script.
    EXPECT_EQ(pLayer->bCamShown, 1);
    // No hit any more: the warning goes.
    rec.fSpeed = 0;
    pLayer->CheckSpeedCamera(DIRMODE_GPS, 1);
    EXPECT_EQ(pScreen->FindVar("vCamOff")->GetInteger(), 1);
    EXPECT_EQ(pLayer->bCamShown, 0);
}

// Sound type 1 plays alerts 1, 3 and 4 and is silent for 2 and 5, which get their beeps with type
// 2. Type 0 silences even alert 1, and alert 6 has no sound.
TEST_F(SPEEDWARNINGS, TheCameraSoundFollowsTheAlertTypeAndTheSoundType)
{
    Make();
    struct {
        int nSoundType, nAlert;
        const char* szHeard;
    } aCases[] = {
        {1, 1, "now:!alert5"},
        {1, 2, ""},
        {2, 2, "now:!sectionbeepB"},
        {1, 3, "now:!sectionstartA"},
        {1, 4, "now:!sectionend"},
        {1, 5, ""},
        {2, 5, "now:!sectionbeepA"},
        {2, 6, ""},
        {0, 1, ""},
    };
    for (const auto& c : aCases) {
        aHeard.clear();
        SetVar("nSpeedWarnSoundType", c.nSoundType);
        SPEEDCAMHIT hit;
        hit.nAlertType = c.nAlert;
        pLayer->PlaySpeedCamSound(hit);
        EXPECT_EQ(aHeard.empty() ? "" : aHeard[0], c.szHeard) << c.nSoundType << " " << c.nAlert;
    }
}

TEST_F(SPEEDWARNINGSDeathTest, AVisualCameraWarningNeedsItsScripts)
{
    Make();
    SetVar("bSpeedCamWarnEnabled", 1);
    SetVar("nSpeedWarnVisualType", 1);
    std::vector<int32_t> aQuery;
    pLayer->pfnQueryCamera = &FakeCamera;
    pLayer->pCameraContext = &aQuery;
    pLayer->GpsStatus.fSpeed = 50;
    EXPECT_DEATH(pLayer->CheckSpeedCamera(DIRMODE_GPS, 1), "sc_enable_speedwarning");
    // The warning shown, then no hit: the disabling script is needed.
    pLayer->GpsStatus.fSpeed = 0;
    // Set by hand, because the call above ran in a child process and whatever it changed there
    // never reached this layer.
    pLayer->bCamShown = 1;
    EXPECT_DEATH(pLayer->CheckSpeedCamera(DIRMODE_GPS, 1), "sc_disable_speedwarning");
}

// Tick differences are taken unsigned: the counter's wrap after 49.7 days neither holds nor
// repeats the over-speed alert.
TEST_F(SPEEDWARNINGS, TheTickWrapKeepsTheRepeatDelay)
{
    Make();
    SetVar("bWarnInCities", 1);
    NAVSTATUS& rec = pLayer->GpsStatus;
    rec.nSpeedLimit = 50;
    rec.bLimitKmh = 1;
    rec.fSpeed = 80;
    nNow = 0xFFFFF000u; // 4096 ms before the wrap
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    rec.fSpeed = 30;
    // Unsigned, 0x100 less 0xFFFFF000 is 0x1100, or 4352 ms. A signed or widened difference would
    // be negative or huge here and would break the wait.
    nNow = 0x00000100u;
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    rec.fSpeed = 80;
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1); // 4.4 s after the warning
    EXPECT_EQ(aHeard.size(), 1u);
    // The sum wraps to 25905, yet its unsigned distance from the first alert is 30001 ms, one more
    // than the wait.
    nNow = 0xFFFFF000u + 30001u; // 30 s after the warning, across the wrap
    pLayer->UpdateSpeedLimit(DIRMODE_GPS, 1);
    EXPECT_EQ(aHeard.size(), 2u);
}

} // namespace
