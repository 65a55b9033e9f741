// The application object's pure choices (the display, the skin and the loading picture from
// "sys.txt"), its screen list, the services it gives the engine, and its shut-down steps.
#include "src/main/appmessagesink.h"
#include "src/main/gpsapp.h"
#include "src/main/screenapp.h"
#include "src/view/mainview_packs.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/gpscomm/gpsdriver.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/base/tools/zqcacheclient.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/truetype/i_freetype.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/gridmap.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Binary mode keeps every byte as given. A failed open ends only this helper, and the test that
// called it goes on.
void WriteStartFile(const std::string& sPath, const std::string& sData)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(sData.data(), 1, sData.size(), pFile);
    fclose(pFile);
}

} // namespace

// ---- The display, the skin and the loading picture ------------------------------------------

TEST(GPSAPPSTART, SysTxtChoosesDisplaySkinAndLoadingPicture)
{
    // The keys, the device name and the next three numbers are the input. The rest is expected
    // output, first of AppChooseLayout and then, from aChain on, of AppLoadingChain.
    struct LAYOUTCASE {
        const char* szWhy;
        const char* szIni;
        const char* szDevice;
        int nStateLandscape, bEdition, bForceQVGA;
        int nPnaMode, nOrientation, nMode, nWidth, nHeight, bVGA;
        const char* szFolder;
        std::vector<std::string> aChain;
        unsigned nColour;
    };
    // The plain size is 240 by 320, and vga doubles both sides unless the key says 0, so no keys
    // give 480 by 640. Orientations 0, 1 and 2 go with modes 1, 4 and 2, and the last two swap the
    // sides. A doubled layout tries the "vga/" pictures first and then the plain ones. A portrait
    // or landscape device decides the orientation itself, over the value from the settings. A
    // model such as "t650" also brings its own skin folder and picture.
    const LAYOUTCASE aCases[] = {
        {"no keys on the desktop: the doubled portrait",
         "",
         "PC_EMU",
         0,
         0,
         0,
         0,
         0,
         1,
         480,
         640,
         1,
         "ui/",
         {"vga/title/loading1.jpg", "vga/title/loading1.bmp", "title/loading1.jpg",
          "title/loading1.bmp"},
         0xFFFF},
        {"a device model by \"pna\", any case",
         "pna = \"t650\"\n",
         "PC_EMU",
         0,
         0,
         0,
         4,
         2,
         2,
         640,
         480,
         1,
         "ui_pemo/",
         {"ui_pemo/pemo/loading_t650.jpg", "ui_pemo/pemo/loading_t650.bmp"},
         0xE262},
        {"the device name when \"pna\" is empty",
         "pna = \"\"\n",
         "PEMOT430",
         0,
         0,
         0,
         3,
         2,
         2,
         640,
         480,
         1,
         "ui_pemo/",
         {"ui_pemo/pemo/loading_t430.jpg", "ui_pemo/pemo/loading_t430.bmp"},
         0xE262},
        {"a square layout",
         "[interface]\nwidth = 240\nheight = 240\nvga = 0\n",
         "PC_EMU",
         0,
         0,
         0,
         0,
         0,
         1,
         240,
         240,
         0,
         "ui240x240/",
         {"title/loading3.jpg", "title/loading3.bmp"},
         0xFFFF},
        {"a doubled square layout",
         "[interface]\nwidth = 240\nheight = 240\nlandscape = 1\nbase240x240 = \"sq/\"\n",
         "PC_EMU",
         0,
         0,
         0,
         0,
         1,
         4,
         480,
         480,
         1,
         "sq/",
         {"vga/title/loading3.jpg", "vga/title/loading3.bmp", "title/loading3.jpg",
          "title/loading3.bmp"},
         0xFFFF},
        {"orientation 1: sides swapped, mode 4",
         "[interface]\nlandscape = 1\nvga = 0\n",
         "PC_EMU",
         0,
         0,
         0,
         0,
         1,
         4,
         320,
         240,
         0,
         "uil/",
         {"title/loading2.jpg", "title/loading2.bmp"},
         0xFFFF},
        {"the settings' landscape value when \"sys.txt\" says none",
         "[interface]\nvga = 0\n",
         "PC_EMU",
         2,
         0,
         0,
         0,
         2,
         2,
         320,
         240,
         0,
         "uil/",
         {"title/loading2.jpg", "title/loading2.bmp"},
         0xFFFF},
        {"a landscape value no display has counts as upright",
         "[interface]\nlandscape = 7\nvga = 0\n",
         "PC_EMU",
         0,
         0,
         0,
         0,
         0,
         1,
         240,
         320,
         0,
         "ui/",
         {"title/loading1.jpg", "title/loading1.bmp"},
         0xFFFF},
        {"a portrait device starts upright",
         "pna = \"portrait\"\n[interface]\nvga = 0\n",
         "PC_EMU",
         1,
         0,
         0,
         2,
         0,
         1,
         240,
         320,
         0,
         "ui/",
         {"title/loading1.jpg", "title/loading1.bmp"},
         0xFFFF},
        {"a landscape device starts in landscape",
         "pna = \"LANDSCAPE\"\n[interface]\nvga = 0\n",
         "PC_EMU",
         0,
         0,
         0,
         1,
         2,
         2,
         320,
         240,
         0,
         "uil/",
         {"title/loading2.jpg", "title/loading2.bmp"},
         0xFFFF},
        {"the firm's skin flag",
         "[interface]\npemo = 1\nvga = 0\n",
         "PC_EMU",
         0,
         0,
         0,
         0,
         0,
         1,
         240,
         320,
         0,
         "uip_pemo/",
         {"uip_pemo/pemo/loading.jpg", "uip_pemo/pemo/loading.bmp"},
         0xE262},
        {"the firm's skin in landscape",
         "[interface]\nlandscape = 2\nvga = 0\n",
         "PC_EMU",
         0,
         1,
         0,
         0,
         2,
         2,
         320,
         240,
         0,
         "ui_pemo/",
         {"ui_pemo/pemo/loading.jpg", "ui_pemo/pemo/loading.bmp"},
         0xE262},
        {"the forced QVGA mode",
         "",
         "PC_EMU",
         0,
         0,
         1,
         0,
         0,
         1,
         240,
         320,
         0,
         "ui/",
         {"title/loading1.jpg", "title/loading1.bmp"},
         0xFFFF},
        {"an own skin folder",
         "[interface]\nbase = \"skin/\"\nvga = 0\n",
         "PC_EMU",
         0,
         0,
         0,
         0,
         0,
         1,
         240,
         320,
         0,
         "skin/",
         {"title/loading1.jpg", "title/loading1.bmp"},
         0xFFFF},
    };
    for (const LAYOUTCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A new reader for each case keeps the keys of one case out of the next, which matters for
        // cases that test a key's absence.
        ZQINIREAD ini;
        ASSERT_EQ(ini.Parse(c.szIni), 1);
        APPLAYOUT layout =
            AppChooseLayout(&ini, c.szDevice, c.nStateLandscape, c.bEdition, c.bForceQVGA);
        EXPECT_EQ(layout.nPnaMode, c.nPnaMode);
        EXPECT_EQ(layout.nOrientation, c.nOrientation);
        EXPECT_EQ(layout.nMode, c.nMode);
        EXPECT_EQ(layout.nWidth, c.nWidth);
        EXPECT_EQ(layout.nHeight, c.nHeight);
        EXPECT_EQ(layout.bVGA, c.bVGA);
        EXPECT_STREQ(layout.szFolder, c.szFolder);
        // Modes 3 to 5 are the named device models. They use the firm's pictures even without the
        // edition flag, so either condition is enough.
        const int bFirm = (layout.nPnaMode >= 3 && layout.nPnaMode <= 5) || layout.bEdition;
        LOADINGCHAIN chain = AppLoadingChain(layout.nPnaMode, layout.bVGA, layout.nWidth,
                                             layout.nHeight, layout.nOrientation, bFirm);
        std::vector<std::string> aChain(chain.aNames, chain.aNames + chain.nCount);
        EXPECT_EQ(aChain, c.aChain);
        // nRequired is an index into the names, not a count: it is 3 for four candidates and 1 for
        // two. The earlier ones may be missing without harm, because another follows.
        EXPECT_EQ(chain.nRequired, chain.nCount - 1) << "only the last candidate is required";
        EXPECT_EQ(chain.nColour, c.nColour);
    }
}

TEST(GPSAPPSTART, DeviceNamesAndPredicates)
{
    struct PNACASE {
        const char* szName;
        int nMode;
        const char* szModel;
        int bPna, bPortrait, bLandscape, bModel;
    };
    // Names match in any case, with or without the "PEMO" in front, but only as a whole: "T6500"
    // is no device although it begins with "T650". The named models count as landscape devices,
    // while plain "landscape" and "portrait" have no model name.
    static const PNACASE aCases[] = {
        {"PEMOT430", 3, "PEMOT430", 1, 0, 1, 1}, {"t430", 3, "PEMOT430", 1, 0, 1, 1},
        {"pemot650", 4, "PEMOT650", 1, 0, 1, 1}, {"T870", 5, "PEMOT870", 1, 0, 1, 1},
        {"Landscape", 1, "", 1, 0, 1, 0},        {"portrait", 2, "", 1, 1, 0, 0},
        {"PC_EMU", 0, "", 0, 0, 0, 0},           {"T6500", 0, "", 0, 0, 0, 0},
    };
    const int nOld = nPnaMode;
    for (const PNACASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        // The predicates below take no argument and read this global, so it has to be set before
        // they are asked.
        nPnaMode = AppPnaModeOf(c.szName);
        EXPECT_EQ(nPnaMode, c.nMode);
        EXPECT_STREQ(AppGetDeviceModelName(), c.szModel);
        EXPECT_EQ(AppIsPna(), c.bPna);
        EXPECT_EQ(AppIsPortraitPna(), c.bPortrait);
        EXPECT_EQ(AppIsLandscapePna(), c.bLandscape);
        EXPECT_EQ(AppIsDeviceModelScreenMode(), c.bModel);
    }
    nPnaMode = nOld;
}

// The three variables are filled from the global device mode, except that vDeviceType falls back
// to the platform's name when "sys.txt" has no "pna" key. For "portrait" the key exists but names
// no model, so the type is empty and not "PC_EMU".
TEST(GPSAPPSTART, MainScreenLearnsTheDevice)
{
    struct VARCASE {
        const char* szIni;
        int nMode;
        const char* szDeviceType;
        int bPna;
        const char* szPnaType;
    };
    static const VARCASE aCases[] = {
        {"pna = \"t650\"\n", 4, "PEMOT650", 1, "PEMOT650"},
        {"pna = \"portrait\"\n", 2, "", 1, ""},
        {"", 0, "PC_EMU", 0, ""}, // without the key the platform's name
    };
    const int nOld = nPnaMode;
    for (const VARCASE& c : aCases) {
        SCOPED_TRACE(c.szIni);
        CreateAppGlobals();
        ASSERT_EQ(theSysIni->Parse(c.szIni), 1);
        // No start runs here to work the mode out from the key, so the test sets the one that
        // belongs to it.
        nPnaMode = c.nMode;
        ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "main");
        for (const char* szName : {"vDeviceType", "vPNA", "vPNAType"}) {
            ZQUIVAR* pVar = new ZQUIVAR;
            pVar->SetName(szName);
            // No case expects -1, so a variable that the application does not touch fails the
            // checks.
            pVar->SetInteger(-1);
            pScreen->RegisterVar(pVar);
            // This gives up the test's own reference. The registered variable lives on with the
            // screen and is found again by name below.
            pVar->Release();
        }
        AppSetDeviceVariables(pScreen);
        ZQUIVAR* pType = pScreen->FindVar("vDeviceType");
        // The variable began as an integer, so it must have turned into a string before its text
        // is compared.
        ASSERT_TRUE(pType->isString());
        EXPECT_STREQ(pType->szValue, c.szDeviceType);
        EXPECT_EQ(pScreen->FindVar("vPNA")->GetInteger(), c.bPna);
        EXPECT_STREQ(pScreen->FindVar("vPNAType")->szValue, c.szPnaType);
        // The same answer also goes into a global, which is why bPNA is cleared at the end of the
        // test.
        EXPECT_EQ(bPNA, c.bPna);
        pScreen->Release();
        DestroyAppGlobals();
    }
    nPnaMode = nOld;
    bPNA = 0;
}

// ---- The screen list ----------------------------------------------------------------------

namespace
{

// Screens write here even from their destructor, so a log has to be declared before the
// application that owns them and outlive it.
struct SCREENLOG {
    std::vector<std::string> aCalls;
    int nDeleted = 0;
};

// A screen that only records what the application does with it.
class LOGGEDSCREEN : public ZQUISCREEN
{
public:
    LOGGEDSCREEN(const char* szName, SCREENLOG* pLogIn)
        : ZQUISCREEN(nullptr, nullptr, szName), pLog(pLogIn)
    {
    }
    ~LOGGEDSCREEN() override { pLog->nDeleted++; }
    // The base class is not called, so activation loads no files and the test needs no skin. A
    // call is logged as "+about:st_about", or as "+about" when no state is given.
    void Activate(const char* szState) override
    {
        pLog->aCalls.push_back(std::string("+") + pName +
                               (szState ? std::string(":") + szState : ""));
    }
    void Deactivate() override { pLog->aCalls.push_back(std::string("-") + pName); }
    // Borrowed from the test, never deleted here.
    SCREENLOG* pLog;
};

} // namespace

TEST(SCREENAPP, SwitchingFindsByNameAndKeepsOneCurrent)
{
    SCREENLOG log;
    // The test moves the global current screen, so the earlier one is kept and put back at the
    // end.
    ZQSCREEN* pOldScreen = theScreen;
    {
        ScreenApp app;
        LOGGEDSCREEN* pMain = new LOGGEDSCREEN("main", &log);
        LOGGEDSCREEN* pAbout = new LOGGEDSCREEN("about", &log);
        EXPECT_EQ(app.AddScreen(pMain), 1);
        EXPECT_EQ(app.AddScreen(pAbout), 1);
        // Adding a screen also tells it who owns it, and removing it clears that pointer again.
        EXPECT_EQ(pMain->pApplication, &app);
        EXPECT_EQ(app.FindScreen("MAIN"), pMain) << "names ignore case";
        EXPECT_EQ(app.FindScreen("nowhere"), nullptr);

        EXPECT_EQ(app.SwitchTo("main", nullptr), 1);
        EXPECT_EQ(app.pCurrent, pMain);
        EXPECT_EQ(theScreen, pMain);
        // A failed switch must not deactivate anything first. The call log below proves this, as
        // it has no entry for "nowhere".
        EXPECT_EQ(app.SwitchTo("nowhere", nullptr), 0);
        EXPECT_EQ(app.pCurrent, pMain) << "an unknown name keeps the current screen";
        EXPECT_EQ(app.SwitchTo("About", "st_about"), 1);
        EXPECT_EQ(app.SwitchTo("about", nullptr), 1) << "the current screen itself";
        // The old screen is left before the new one is entered. Switching to the screen that is
        // already current still does both, which gives the last pair "-about", "+about" and so
        // restarts the screen in its new state.
        const std::vector<std::string> aWant = {"+main", "-main", "+about:st_about", "-about",
                                                "+about"};
        EXPECT_EQ(log.aCalls, aWant);

        EXPECT_EQ(app.RemoveScreen("nowhere"), 0);
        EXPECT_EQ(app.RemoveScreenObject(nullptr), 0);
        EXPECT_EQ(app.RemoveScreen("MAIN"), 1);
        EXPECT_EQ(pMain->pApplication, nullptr) << "removal forgets the owner";
        EXPECT_EQ(app.FindScreen("main"), nullptr);
        EXPECT_EQ(log.nDeleted, 0) << "removal does not delete";
        // The list gave its reference back to the test on removal, so this is the last one and it
        // deletes the screen.
        pMain->Release();
        EXPECT_EQ(log.nDeleted, 1);

        log.aCalls.clear();
        // Only the current screen gets a Deactivate call, but the whole list is emptied. "about"
        // is then deleted as well, which brings the count from 1 to 2.
        app.DeactivateAll();
        EXPECT_EQ(log.aCalls, std::vector<std::string>{"-about"});
        EXPECT_EQ(app.pCurrent, nullptr);
        EXPECT_EQ(theScreen, nullptr);
        EXPECT_EQ(app.lScreens.GetCount(), 0);
        EXPECT_EQ(log.nDeleted, 2);
    }
    theScreen = pOldScreen;
}

TEST(SCREENAPP, TheEndOfTheApplicationReleasesItsScreens)
{
    SCREENLOG log;
    {
        // The inner block ends the application's life before the checks, so they see what its
        // destructor did.
        ScreenApp app;
        app.AddScreen(new LOGGEDSCREEN("a", &log));
        app.AddScreen(new LOGGEDSCREEN("b", &log));
        app.SwitchTo("b", nullptr);
    }
    EXPECT_EQ(log.nDeleted, 2);
    // Screen "a" was never current, so it is deleted without a Deactivate call, while "b" is left
    // properly first.
    EXPECT_EQ(log.aCalls, (std::vector<std::string>{"+b", "-b"}));
    EXPECT_EQ(theScreen, nullptr);
}

// ---- Services for the engine and the map library -------------------------------------------

namespace
{
// The byte counts that the purge asked for, in order. An empty list means that the cache was not
// asked at all.
std::vector<size_t> aAsked;
int nFreeAnswer = 0;
// Takes the place of the map cache: it frees nothing, notes the request and returns the answer
// that the test has chosen.
int FakeCacheFree(size_t nBytes)
{
    aAsked.push_back(nBytes);
    return nFreeAnswer;
}
} // namespace

// The map view's request that the GPS link's state be announced again reaches the driver: its
// next timer step raises all its events.
TEST(APPSERVICES, TheMapViewsRepaintRequestReachesTheGpsDriver)
{
    AppRegisterHooks();
    GPSDRIVER driver;
    // Cleared first, so that a 1 afterwards can only come from the repaint request.
    driver.bDataReset = 0;
    // This counter goes up only when no hook takes the request. An unchanged value therefore shows
    // that the call went through the application and was not just counted.
    const int nUnhooked = MapViewForceRepaintCount();
    MapViewForceRepaint();
    EXPECT_EQ(driver.bDataReset, 1);
    EXPECT_EQ(MapViewForceRepaintCount(), nUnhooked) << "the application's hook answered";
    // The hook is global and would otherwise stay in place for later tests.
    MapViewSetForceRepaintHook(nullptr);
}

TEST(APPSERVICES, PurgeAsksTheMapCacheForAtLeastAHundredThousandBytes)
{
    GEODB* pEarlier = theGeoDB;
    // Even with the purge function set, the absence of a map database must keep the cache from
    // being asked, so the global is emptied first.
    theGeoDB = nullptr;
    AppSetMapCachePurge(FakeCacheFree);
    aAsked.clear();
    EXPECT_EQ(AppPurgeMapMemory(10), 0) << "without a map database only the block pool grows";
    EXPECT_TRUE(aAsked.empty());
    EXPECT_EQ(AppCacheAddClient(nullptr, 100), nullptr) << "no cache, no client";

    // The constructor enters the new object in theGeoDB, so its address is not kept here.
    new GEODB; // theGeoDB
    ASSERT_NE(theGeoDB, nullptr);
    struct PURGECASE {
        size_t nBytes;
        int nAnswer;
        size_t nAsked;
        int bRetry;
    };
    // A small request is raised to 100000 and a larger one passes unchanged: 10 and 0 both ask for
    // 100000, 250000 asks for 250000. The cache's answer becomes the result, which tells the
    // caller whether trying the allocation again is worthwhile.
    static const PURGECASE aCases[] = {
        {10, 1, 100000, 1}, {250000, 1, 250000, 1}, {100000, 0, 100000, 0}, {0, 0, 100000, 0}};
    for (const PURGECASE& c : aCases) {
        SCOPED_TRACE(c.nBytes);
        aAsked.clear();
        nFreeAnswer = c.nAnswer;
        EXPECT_EQ(AppPurgeMapMemory(c.nBytes), c.bRetry);
        EXPECT_EQ(aAsked, std::vector<size_t>{c.nAsked});
    }
    // The temporary database goes before the earlier pointer is put back, since both use the same
    // global.
    delete theGeoDB;
    AppSetMapCachePurge(nullptr);
    theGeoDB = pEarlier;
}

TEST(APPSERVICES, NightModeReadsTheThemeFilesOfTheNightFolder)
{
    std::string sDir = ZQMakeTempDir("theme");
    // Parents come before their subfolders, because mkdir makes only one level at a time.
    for (const char* szFolder : {"/ui", "/ui/night", "/ui/daylight", "/uicommon", "/uicommon/night",
                                 "/uicommon/daylight", "/fonts"})
        ASSERT_EQ(mkdir((sDir + szFolder).c_str(), 0755), 0);
    WriteStartFile(sDir + "/fonts/tahoma.ttf", ZQReadFileText(ZQ_APP_DIR "/fonts/tahoma.ttf"));
    WriteStartFile(sDir + "/ui/t_0_0.ui",
                   "<Header>\n  <VAR vShown=0>\n</Header>\n<State st_a>\n</State>\n");
    WriteStartFile(sDir + "/ui/t_0_0_scheme.ui", "; none\n");
    // The night and day files define different font types, so finding "ftNight" or "ftDay" shows
    // which folder was really read. The plain scheme file defines neither.
    WriteStartFile(sDir + "/ui/night/t_0_0_scheme.ui",
                   "<FONTTYPE ftNight FONT=\"tahoma\" FONTSIZE=9>\n");
    WriteStartFile(sDir + "/ui/daylight/t_0_0_scheme.ui",
                   "<FONTTYPE ftDay FONT=\"tahoma\" FONTSIZE=9>\n");
    for (const char* szTheme : {"", "/night", "/daylight"})
        WriteStartFile(sDir + "/uicommon" + szTheme + "/scheme.ui", "; none\n");
    ZQSetProgramFolder((sDir + "/").c_str());
    // The file system comes first, since the font and the skin files are read through it. The
    // stocks and the font library must be ready before Load builds any font.
    theFileSystem = new ZQFILESYS;
    ZQStocksCreate();
    ZQTTFInit();
    SetUiFolder("ui/");
    SetUiTheme("");
    {
        ScreenApp app;
        ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "t");
        app.AddScreen(pScreen);
        // Never loaded, to show that a theme change reloads only the screens that already have
        // content.
        ZQUISCREEN* pUnloaded = new ZQUISCREEN(nullptr, nullptr, "t2");
        app.AddScreen(pUnloaded);
        pScreen->Load();
        // Switching sets the theme folder and reads the loaded screens again at once, so the font
        // type can be looked up without another Load.
        AppSetDayNightOn(&app, 1);
        EXPECT_STREQ(GetUiThemeFolder(), "ui/night/");
        EXPECT_NE(pScreen->FindFontType("ftNight"), nullptr) << "the night theme's files";
        EXPECT_EQ(pUnloaded->lStates.GetCount(), 0) << "a screen not loaded waits for its load";
        AppSetDayNightOn(&app, 0);
        EXPECT_STREQ(GetUiThemeFolder(), "ui/daylight/");
        EXPECT_NE(pScreen->FindFontType("ftDay"), nullptr);
        // The screens hold fonts, so they have to go while the font library and the stocks still
        // exist. What was set up above is then taken down after this block.
        app.DeactivateAll();
    }
    SetUiTheme("");
    ZQTTFDone();
    ZQStocksDelete();
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder("");
}

namespace
{
struct SINKBOX {
    // The texts are copied, so they stay valid after the box call has returned.
    std::u16string sText, sTitle;
    UINT nFlags;
};
std::vector<SINKBOX> lSinkBoxes;
int RecordSinkBox(const char16_t* pText, const char16_t* pTitle, UINT nFlags)
{
    lSinkBoxes.push_back({pText, pTitle, nFlags});
    // Any fixed number would do. The test looks for this 6 to see that the box's answer is passed
    // back through the sink.
    return 6;
}
} // namespace

TEST(APPSERVICES, MessageSinkRunsTheScriptOrShowsTheBox)
{
    lSinkBoxes.clear();
    ZQOSSetMessageBoxHook(RecordSinkBox);
    EXPECT_EQ(std::u16string(AppGetMessageSink()->GetText()), u"Info");
    // The main screen's "MESSAGEBOX": the key's text, style 0.
    EXPECT_EQ(AppMessageBoxCommand("No route found"), 6);
    ASSERT_EQ(lSinkBoxes.size(), 1u);
    EXPECT_EQ(lSinkBoxes[0].sText, u"No route found");
    EXPECT_EQ(lSinkBoxes[0].sTitle, u"Error");
    EXPECT_EQ(lSinkBoxes[0].nFlags, 0u);
    // Only the low part of the flags reaches the box: 0x40030 arrives as 0x30.
    EXPECT_EQ(AppGetMessageSink()->ShowMessage(0x40030, "Low memory"), 6);
    ASSERT_EQ(lSinkBoxes.size(), 2u);
    EXPECT_EQ(lSinkBoxes[1].nFlags, 0x30u);

    // A script of the UI screen runs instead of the box; one the screen lacks leaves the box.
    ZQUISCREEN* pOld = theUIScreen;
    // This screen is given no script named "sc_lowmemory", so the sink has to fall back to the box
    // and the message is not lost.
    ZQUISCREEN* pScreen = new ZQUISCREEN(nullptr, nullptr, "sink");
    ZQUIVAR* pRan = new ZQUIVAR;
    pRan->SetName("vRan");
    pRan->SetInteger(0);
    pScreen->RegisterVar(pRan);
    pRan->Release();
    theUIScreen = pScreen;
    EXPECT_EQ(AppGetMessageSink()->ShowMessage(0, "Low memory", "sc_lowmemory"), 6);
    ASSERT_EQ(lSinkBoxes.size(), 3u) << "no such script: the box says it";
    EXPECT_EQ(lSinkBoxes[2].sText, u"Low memory");
    // With no screen there is nowhere to look for a script, and the sink must cope with the null
    // pointer and show the box again.
    theUIScreen = nullptr;
    EXPECT_EQ(AppGetMessageSink()->ShowMessage(0, "Low memory", "sc_lowmemory"), 6)
        << "no screen at all";
    EXPECT_EQ(lSinkBoxes.size(), 4u);
    pScreen->Release();
    theUIScreen = pOld;
    ZQOSSetMessageBoxHook(nullptr);
}

// ---- Shut-down and restart codes ------------------------------------------------------------

namespace
{

// A user database as the program writes it: SQLite with the settings table.
void WriteUserDb(const std::string& sPath, const char* szValue)
{
    // An older database at this path would already have the table, and the CREATE statement would
    // fail.
    remove(sPath.c_str());
    sqlite3* pDB = nullptr;
    ASSERT_EQ(sqlite3_open(sPath.c_str(), &pDB), SQLITE_OK);
    std::string sSql = std::string("CREATE TABLE SETTINGS_V1 (F1 INTEGER, DATA BLOB);"
                                   "INSERT INTO SETTINGS_V1 VALUES (1, '") +
                       szValue + "');";
    // An EXPECT, not an ASSERT, so that a failure still reaches the close below.
    EXPECT_EQ(sqlite3_exec(pDB, sSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDB);
}

// Global because the reset hook is a plain function pointer: the lambda assigned to it cannot
// capture a local counter.
int nFactoryResets = 0;

class APPSHUTDOWN : public testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("shutdown");
        ASSERT_FALSE(sDir.empty());
        ZQSetProgramFolder((sDir + "/").c_str());
        WriteUserDb(sDir + "/Zerv.db", "current");
        // SQLite chooses the exact bytes, so they are read back once and serve as the reference
        // for "nothing changed".
        sCurrent = ZQReadFileText(sDir + "/Zerv.db");
        // The marker lives for the whole process and would otherwise carry a restore from one test
        // into the next.
        nAppRestartMarker = 0;
        lSinkBoxes.clear();
        ZQOSSetMessageBoxHook(RecordSinkBox);
        ASSERT_EQ(getcwd(szOldDir, sizeof(szOldDir)), szOldDir);
        // The process now works inside the temporary folder, so TearDown must go back to the old
        // one, or later tests with relative paths would look here.
        ASSERT_EQ(chdir(sDir.c_str()), 0); // the warning log goes here
    }
    void TearDown() override
    {
        ZQOSSetMessageBoxHook(nullptr);
        ZQSetProgramFolder("");
        nAppRestartMarker = 0;
        ASSERT_EQ(chdir(szOldDir), 0);
    }
    std::string sDir, sCurrent;
    char szOldDir[4096];
};

} // namespace

TEST_F(APPSHUTDOWN, RestartCodesBeforeTheNextStart)
{
    WriteUserDb(sDir + "/Zerv_backup.db", "backup");
    const std::string sBackup = ZQReadFileText(sDir + "/Zerv_backup.db");
    void (*pfnOld)() = pfnAppFactoryReset;
    // Replaces the real reset with a counter, so code 2 can be tried without wiping anything. The
    // old function is put back at the end.
    pfnAppFactoryReset = [] { nFactoryResets++; };
    nFactoryResets = 0;
    struct CODECASE {
        int nCode;
        int nResets;
        bool bRestored;
    };
    // Code 2 resets and leaves the database to the reset function, code 3 restores, and codes 0
    // and 1 do neither. All four return 1, which lets the next start go ahead.
    static const CODECASE aCases[] = {{0, 0, false}, {1, 0, false}, {2, 1, false}, {3, 0, true}};
    for (const CODECASE& c : aCases) {
        SCOPED_TRACE(c.nCode);
        nFactoryResets = 0;
        nAppRestartMarker = 0;
        // The database is written afresh for each case, so a restore in one case cannot pass for
        // the result of another.
        WriteStartFile(sDir + "/Zerv.db", sCurrent);
        EXPECT_EQ(AppOnExitCode(c.nCode), 1);
        EXPECT_EQ(nFactoryResets, c.nResets);
        EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), c.bRestored ? sBackup : sCurrent);
        // Only code 3 leaves a trace for the next start, and it does so even when the restore
        // worked.
        EXPECT_EQ(nAppRestartMarker, c.nCode == 3 ? 3 : 0);
    }
    // The marker is still 3 from the last case, but that restore succeeded, so the report has to
    // look at the outcome as well and stay silent.
    AppReportFailedRestore();
    EXPECT_TRUE(lSinkBoxes.empty()) << "every restore happened";
    pfnAppFactoryReset = pfnOld;
}

// A bad backup must never replace a working database. The restore fails quietly, the next start
// goes ahead with the old data, and the user hears about it through AppReportFailedRestore.
TEST_F(APPSHUTDOWN, ABackupThatIsNoUserDatabaseKeepsTheOldOneAndSaysSoOnce)
{
    struct BADCASE {
        const char* szWhy;
        std::string sBackup; // empty with bMissing: no file
        bool bMissing;
    };
    // The cases go from crude to subtle. SQLite accepts a zero-length file as an empty database,
    // so opening the backup proves nothing, and the last case is a sound database that merely
    // lacks the settings table.
    const BADCASE aCases[] = {
        {"missing", "", true},
        {"zero-length", "", false},
        {"not SQLite", std::string(5000, 'x'), false},
        {"SQLite without the settings", "", false},
    };
    for (const BADCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        lSinkBoxes.clear();
        // The previous case may have left a file, which would hide the "missing" case or already
        // contain the table created below.
        remove((sDir + "/Zerv_backup.db").c_str());
        if (std::string(c.szWhy) == "SQLite without the settings") {
            sqlite3* pDB = nullptr;
            ASSERT_EQ(sqlite3_open((sDir + "/Zerv_backup.db").c_str(), &pDB), SQLITE_OK);
            sqlite3_exec(pDB, "CREATE TABLE PIN_V1 (F1 INTEGER);", nullptr, nullptr, nullptr);
            sqlite3_close(pDB);
        } else if (!c.bMissing) {
            WriteStartFile(sDir + "/Zerv_backup.db", c.sBackup);
        }
        // The result is 1 although nothing was restored: it says that the program may start again,
        // not that the copy worked.
        EXPECT_EQ(AppOnExitCode(3), 1);
        EXPECT_EQ(ZQReadFileText(sDir + "/Zerv.db"), sCurrent);
        EXPECT_TRUE(lSinkBoxes.empty()) << "said after the restart, not before";
        AppReportFailedRestore();
        ASSERT_EQ(lSinkBoxes.size(), 1u);
        EXPECT_NE(lSinkBoxes[0].sText.find(u"could not be restored"), std::u16string::npos);
        // The first report uses up the failure, so a second call shows no further box and the
        // count stays at 1.
        AppReportFailedRestore();
        EXPECT_EQ(lSinkBoxes.size(), 1u) << "once";
    }
    // The log goes to the working directory, which SetUp has moved into the test's folder. It
    // names the failed action for whoever looks into it later.
    EXPECT_NE(ZQReadFileText(sDir + "/lumora_warning.txt").find("USERDB_RESTORE"),
              std::string::npos);
}

TEST_F(APPSHUTDOWN, TheBackupFolderGetsItsSeparator)
{
    struct PATHCASE {
        const char16_t* pFolder;
        const char16_t* pPath;
    };
    // A slash is added only where the folder has no separator at its end, and a backslash counts
    // as one. An empty or null folder gives the bare file name, without a slash that would point
    // to the root.
    static const PATHCASE aCases[] = {
        {u"/media/card", u"/media/card/Zerv_backup.db"},
        {u"/media/card/", u"/media/card/Zerv_backup.db"},
        {u"card\\", u"card\\Zerv_backup.db"},
        {u"", u"Zerv_backup.db"},
        {nullptr, u"Zerv_backup.db"},
    };
    for (const PATHCASE& c : aCases) {
        char16_t szPath[64];
        EXPECT_EQ(std::u16string(JoinBackupPath(szPath, 64, c.pFolder)), c.pPath);
    }
    ASSERT_EQ(mkdir((sDir + "/card").c_str(), 0755), 0);
    CreateAppGlobals();
    // Here the setting has no slash at its end, so a missing separator would write
    // "cardZerv_backup.db" beside the folder and the comparison below would fail.
    ASSERT_EQ(theSysIni->Parse("sdcardpath = \"card\"\n"), 1);
    EXPECT_EQ(MainViewBackupUserDatabase(), 1);
    EXPECT_EQ(ZQReadFileText(sDir + "/card/Zerv_backup.db"), ZQReadFileText(sDir + "/Zerv.db"));
    DestroyAppGlobals();
}

// AppExit has to test each global before it takes it down, because a start can end before they
// exist.
TEST_F(APPSHUTDOWN, ExitWithoutAnApplicationSkipsWhatIsMissing)
{
    ASSERT_EQ(theApp, nullptr);
    EXPECT_EQ(AppExit(), 1);
    EXPECT_EQ(theDisplay, nullptr);
    EXPECT_EQ(theUIScreen, nullptr);
}

// ---- Starts that cannot happen --------------------------------------------------------------

namespace
{

// Prints the box as "title:text" on one line, which is the form that the expected messages below
// are written in. Each character is cut to one byte, which is enough for plain English text.
int BoxToStderrForStart(const char16_t* pText, const char16_t* pTitle, UINT)
{
    for (const char16_t* p = pTitle; p && *p; p++)
        fputc(char(*p), stderr);
    fputc(':', stderr);
    for (const char16_t* p = pText; p && *p; p++)
        fputc(char(*p), stderr);
    fputc('\n', stderr);
    return ZQID_OK;
}

// The program folder a start needs up to its maps: the packs, the loading picture and font.
void PutStartFolder(const std::string& sDir)
{
    // Results are not checked here; a folder that could not be made shows up when the files are
    // written into it.
    for (const char* szFolder : {"/lang", "/voice", "/title", "/fonts", "/maps", "/config"})
        mkdir((sDir + szFolder).c_str(), 0755);
    // The upright 240 by 320 layout looks for "title/loading1.jpg" and then "title/loading1.bmp".
    // Only the last candidate is required, so the bitmap alone is enough.
    for (const char* szFile :
         {"lang/english_us.zip", "voice/english_m1_us.zip", "title/loading1.bmp",
          "fonts/version.fnt", "fonts/version.spr", "fonts/version.bmp", "fonts/version.chr",
          "config/charmap.txt", "config/collation.txt", "config/separators.txt",
          "config/poi_types.csv", "config/default.vis", "config/overview.vis", "daycolor.ini",
          "nightcolor.ini"})
        WriteStartFile(sDir + "/" + szFile, ZQReadFileText(std::string(ZQ_APP_DIR "/") + szFile));
    // With vga at 0 the layout is not doubled and needs no "vga/" pictures. The two key entries
    // name the packs copied above, so the start has its language and voice without asking.
    WriteStartFile(
        sDir + "/sys.txt",
        "[interface]\nvga = 0\nkeylanguage = \"english US\"\nkeyvoice = \"english_m1_us\"\n");
}

} // namespace

// Each start has everything except a usable map, so it gets as far as the maps and fails there and
// not earlier. The cases differ only in the content of "maps/m.tzq".
TEST(GPSAPPSTART, StartsThatCannotHappenSayWhyAndEndWithStatusOne)
{
    GRIDMAP grid = BuildGridMap(GRIDMAPPLAN());
    const MAPBYTES aGrid = WriteRoadMap(grid.map, grid.roads);
    const std::string sGrid(aGrid.begin(), aGrid.end());
    std::string sOutdated = sGrid;
    // The version word takes bytes 4 to 7 with the lowest byte first, so 50 followed by three
    // zeros reads as version 50. The rest of the map stays intact, which makes the version the
    // only ground for refusal.
    sOutdated[4] = char(50); // a version word below the oldest this program reads
    sOutdated[5] = sOutdated[6] = sOutdated[7] = 0;
    struct FAILCASE {
        const char* szWhy;
        std::string sMap; // "maps/m.tzq"; empty: none
        const char* szSays;
    };
    // The expected texts are regular expressions that may match anywhere in the output. The
    // truncated map keeps its first 512 bytes, so it begins like a good one and breaks off later;
    // either of two messages may report it, and the dots around "maps" match any separator.
    const FAILCASE aCases[] = {
        {"no map file", "", "Map initialization error:Couldn't find any map files"},
        {"only outdated maps", sOutdated,
         "Map initialization error:Your map files are outdated, please visit the web site of "
         "your map supplier"},
        // The map database names the file it could not read before the start gives up.
        {"a map that does not open", sGrid.substr(0, 512),
         "(DBFile init error|File corrupt: maps.m.tzq)"},
    };
    for (const FAILCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A new folder for each case, so the "no map file" case cannot find a map from another
        // one.
        std::string sDir = ZQMakeTempDir("nostart");
        PutStartFolder(sDir);
        // The build's skin and its fonts, which the start loads before the maps.
        for (const char* szName : {"ui", "uicommon"})
            ASSERT_EQ(symlink((std::string(ZQ_APP_DIR "/") + szName).c_str(),
                              (sDir + "/" + szName).c_str()),
                      0);
        for (const char* szFont : {"fonts/tahoma.ttf", "fonts/tahomabd.ttf"})
            WriteStartFile(sDir + "/" + szFont,
                           ZQReadFileText(std::string(ZQ_APP_DIR "/") + szFont));
        if (!c.sMap.empty())
            WriteStartFile(sDir + "/maps/m.tzq", c.sMap);
        ZQOSSetMessageBoxHook(BoxToStderrForStart);
        // The whole set-up runs in the child, in the order that the start relies on: folders, file
        // system, stocks, fonts, hooks. The child leaves with 99 if it cannot change folder and
        // with 0 if AppStart comes back, so neither can be taken for the expected status 1.
        EXPECT_EXIT(
            {
                ZQSetProgramFolder((sDir + "/").c_str());
                ZQOSSetProgramPath((sDir + "/zerv").c_str());
                if (chdir(sDir.c_str()) != 0)
                    _exit(99);
                theFileSystem = new ZQFILESYS;
                ZQStocksCreate();
                ZQTTFInit(); // the skin's fonts
                AppRegisterHooks();
                AppStart(); // which opens the maps at once
                _exit(0);
            },
            testing::ExitedWithCode(1), c.szSays);
        ZQOSSetMessageBoxHook(nullptr);
    }
}
