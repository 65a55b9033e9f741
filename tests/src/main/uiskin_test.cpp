// The bundled start screen as the program runs it: the whole engine, headless, on the data the
// build puts into the program folder, driven through the main window's messages.
#include "src/main/gpsapp.h"
#include "src/view/mainview.h"

#include "gpslib/algorithm/algorithm.h"

#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/model/historylistmodel.h"
#include "gpslib/visuals/uilogic.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/modules/zqui/zquilayer_fade.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/nmeawriter.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"
#include "tools/mapwriter/gridmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <arpa/inet.h>
#include <cstdio>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string ReadFile(const std::string& sPath)
{
    std::string s;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile)
        return s;
    char aBuffer[4096];
    size_t n;
    while ((n = fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0)
        s.append(aBuffer, n);
    fclose(pFile);
    return s;
}

void WriteText(const std::string& sPath, const std::string& sText)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(sText.data(), 1, sText.size(), pFile);
    fclose(pFile);
}

void CopyFile(const std::string& sFrom, const std::string& sTo)
{
    std::string s = ReadFile(sFrom);
    ASSERT_FALSE(s.empty()) << sFrom;
    FILE* pFile = fopen(sTo.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(s.data(), 1, s.size(), pFile);
    fclose(pFile);
}

// A 24-bit bottom-up BMP file, its pixels read back as RGB565 (the screenshot widened each
// component; rounding undoes that exactly).
struct BMP24 {
    std::string s;
    int w = 0, h = 0;
    bool Load(const std::string& sPath)
    {
        s = ReadFile(sPath);
        if (s.size() < 54 || s[0] != 'B' || s[1] != 'M' || s[28] != 24)
            return false;
        w = int(uint8_t(s[18]) | uint8_t(s[19]) << 8);
        h = int(uint8_t(s[22]) | uint8_t(s[23]) << 8);
        return s.size() >= 54 + size_t((w * 3 + 3) & ~3) * size_t(h);
    }
    ZQPIXEL Pixel(int x, int y) const
    {
        size_t n = 54 + size_t((w * 3 + 3) & ~3) * size_t(h - 1 - y) + size_t(x) * 3;
        int b = uint8_t(s[n]), g = uint8_t(s[n + 1]), r = uint8_t(s[n + 2]);
        return ZQPIXEL(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 |
                       (b * 31 + 127) / 255);
    }
};

// What the actor saw, step by step.
struct SKINSEEN {
    std::string sStateAbout, sTitleAbout, sStateBack;
    int bFadeEnded = 0;
    int nFadeAfterBack = -1; // the start page's fade level when Back handed over to the map
    int nStartings = 0;      // hand-overs from the start screen to the map
    int bStartFirst = 0;     // the start page was shown before the map's screen existed
    int bMainFirst = 0;      // the map's screen became current with no start page made
    int bBackOnMap = 0;      // and again after Back
    int nTimerTicks = 0;
};
SKINSEEN seen;
int nStep = 0;
int nStepTicks = 0;          // ticks the current step has waited for its switch
const int SWITCH_TICKS = 50; // 5 s

const int BACK_X = 120, BACK_Y = 206;   // the middle of the about page's Back button
const int ABOUT_X = 216, ABOUT_Y = 101; // the middle of the map's About button

LPARAM Point(int x, int y)
{
    return LPARAM((uint32_t(y) << 16) | uint32_t(x));
}

std::string ActiveState()
{
    ZQUIVAR* v = pStartScreen ? pStartScreen->FindVar("vActiveState") : nullptr;
    return v && v->isString() && v->szValue ? v->szValue : "";
}

// The main screen's current state, in capitals.
std::string MainState()
{
    ZQUIVAR* v = pMainScreen ? pMainScreen->FindVar("vActiveState") : nullptr;
    return v && v->isString() && v->szValue ? v->szValue : "";
}

// -1: the page has no fade layer.
int StartFadeLevel()
{
    auto* pFade =
        pStartScreen ? static_cast<ZQUILAYER_FADE*>(pStartScreen->FindLayer("fade")) : nullptr;
    return pFade ? pFade->fade.nAlpha : -1;
}

// The hand-over to the map, seen as it is logged: the start screen is still current then.
void WatchStarting()
{
    seen.nStartings++;
    seen.sStateBack = ActiveState();
    seen.nFadeAfterBack = StartFadeLevel();
}

void PressAt(ZQHWND hMain, int x, int y)
{
    ZQOSPostMessage(hMain, WM_LBUTTONDOWN, 1, Point(x, y));
    ZQOSPostMessage(hMain, WM_LBUTTONUP, 0, Point(x, y));
}

// Runs the test's steps on the main thread, one each 100 ms once the engine has started.
LRESULT ActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    ZQHWND hMain = ZQGetMainWindow();
    if (++seen.nTimerTicks > 300) {
        ZQOSPostMessage(hMain, ZQ_WM_PC_COMMAND, 3, 0);
        ZQOSKillTimer(hWnd, 1);
        return 0;
    }
    ZQUISCREEN* pMain = static_cast<ZQUISCREEN*>(pMainScreen);
    switch (nStep) {
    case 0: // the map follows the loading screen: shot 1 is the map (once the input script
        // has accepted the agreement page of the fresh database)
        if (theScreen != pMain || !pMain || !pMain->FindLayer("controls") ||
            MainState() != "ST_BROWSEMAP")
            break;
        seen.bMainFirst = pStartScreen == nullptr && seen.nStartings == 0;
        ZQOSPostMessage(hMain, WM_KEYDOWN, VK_F8, 0);
        nStep++;
        break;
    case 1:
        if (access("zqscreen_00001.bmp", R_OK) != 0)
            break;
        PressAt(hMain, ABOUT_X, ABOUT_Y);
        nStep++;
        break;
    case 2: {
        // A loaded machine may take more than one tick to switch and to draw the page,
        // whose buttons take presses only once drawn; after a few seconds what was seen is
        // left for the checks to report. Shot 2 is the about page.
        seen.sStateAbout = ActiveState();
        char16_t aTitle[64] = {};
        ZQOSGetWindowText(hMain, aTitle, 63);
        seen.sTitleAbout = std::string(aTitle, aTitle + std::u16string(aTitle).size());
        ZQUILAYER* pPage =
            theScreen == pStartScreen ? pStartScreen->FindLayer("page_about") : nullptr;
        const bool bDrawn = pPage && pPage->IsVisible() && !pPage->bDirty;
        if ((seen.sStateAbout != "ST_ABOUT" || seen.sTitleAbout != "Zerv 2006" || !bDrawn) &&
            ++nStepTicks < SWITCH_TICKS)
            break;
        nStepTicks = 0;
        ZQOSPostMessage(hMain, WM_KEYDOWN, VK_F8, 0);
        nStep++;
        break;
    }
    case 3:
        if (access("zqscreen_00002.bmp", R_OK) != 0 && ++nStepTicks < SWITCH_TICKS)
            break;
        nStepTicks = 0;
        PressAt(hMain, BACK_X, BACK_Y);
        nStep++;
        break;
    case 4:
        if (theScreen != pMain && ++nStepTicks < SWITCH_TICKS)
            break;
        seen.bBackOnMap = theScreen == pMain && seen.nStartings == 1;
        ZQOSPostMessage(hMain, ZQ_WM_PC_COMMAND, 3, 0);
        ZQOSKillTimer(hWnd, 1);
        nStep++;
        break;
    default:
        break;
    }
    return 0;
}

// The persistence test's actor: once the settings are loaded, the first run changes a
// setting and adds a destination, the second reads them back; each then ends its run.
struct KEPT {
    int nRun = 0;
    int nDateFormat = -1;
    int nHistory = -1;
    std::u16string sDestination;
    int anMapScale[2] = {-1, -1}; // the map's scale as each run found it
} kept;

int MapScale()
{
    return pMainScreen && pMainScreen->pMapLayer ? pMainScreen->pMapLayer->nScale : -1;
}

LRESULT PersistActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    ZQHWND hMain = ZQGetMainWindow();
    bool bGiveUp = ++seen.nTimerTicks > 300;
    if (!bGiveUp && (!theState || !theState->bLoaded || !theState->pHistory))
        return 0;
    if (!bGiveUp)
        kept.anMapScale[kept.nRun] = MapScale();
    if (!bGiveUp && kept.nRun == 0) {
        APPSTATE::FindVariable("vDateFormat")->SetInteger(3);
        APPSTATE::FindVariable("nZoomLevel")->SetInteger(2000);
        HISTORYITEM_ADDRESS address(u"Main Street 12", u"Vaduz", 100, 200);
        theState->pHistory->Add(&address);
    } else if (!bGiveUp) {
        kept.nDateFormat = APPSTATE::FindVariable("vDateFormat")->nValue;
        kept.nHistory = theState->pHistory->GetCount();
        if (kept.nHistory > 0)
            kept.sDestination = theState->pHistory->Get(0)->GetText();
    }
    ZQOSPostMessage(hMain, ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

ZQWNDPROC pfnActor = ActorProc;
ZQHWND hActor = nullptr;

void WatchTrace(const char16_t* pText)
{
    if (std::u16string(pText) == u"STARTING" && pStartScreen && theScreen == pStartScreen)
        WatchStarting();
    if (!pMainScreen && std::u16string(pText).rfind(u"Activate state: st_start", 0) == 0)
        seen.bStartFirst = 1;
    if (std::u16string(pText) != u"Lumora Debug Console 0.3" || hActor)
        return;
    hActor = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"actor", pfnActor, 1, 1);
    ZQOSSetTimer(hActor, 1, 100);
}

class UISKIN : public testing::Test
{
protected:
    void SetUp() override
    {
        char szExe[4096];
        ASSERT_TRUE(ZQOSGetProgramPath(szExe, sizeof(szExe)));
        sBuild = szExe;
        sBuild.erase(sBuild.rfind('/'));     // .../build/tests
        sBuild.erase(sBuild.rfind('/') + 1); // .../build/
        sDir = ZQMakeTempDir("uiskin");
        ASSERT_FALSE(sDir.empty());
        for (const char* szFolder :
             {"/fonts", "/ui", "/ui/daylight", "/ui/night", "/uicommon", "/uicommon/daylight",
              "/uicommon/night", "/config", "/lang", "/voice", "/icons", "/title"})
            ASSERT_EQ(mkdir((sDir + szFolder).c_str(), 0755), 0);
        for (const char* szFile : {"ctype.dat",
                                   "ui/start_240_320.ui",
                                   "ui/start_240_320_scheme.ui",
                                   "ui/main_240_320.ui",
                                   "ui/cockpit.ui",
                                   "ui/legal.ui",
                                   "ui/status.ui",
                                   "ui/legal.xhtml",
                                   "ui/tracks.ui",
                                   "ui/route.ui",
                                   "ui/warnings.ui",
                                   "ui/power.ui",
                                   "ui/packs.ui",
                                   "ui/address.ui",
                                   "ui/coords.ui",
                                   "ui/key.bmp",
                                   "ui/daylight/key.bmp",
                                   "ui/findlistbg.bmp",
                                   "ui/daylight/findlistbg.bmp",
                                   "ui/findlistsel.bmp",
                                   "ui/daylight/findlistsel.bmp",
                                   "ui/field.bmp",
                                   "ui/daylight/field.bmp",
                                   "uicommon/daylight/settlement_type.spr",
                                   "uicommon/daylight/settlement_type.bmp",
                                   "uicommon/daylight/historyicons.spr",
                                   "uicommon/daylight/historyicons.bmp",
                                   "ui/settings.ui",
                                   "ui/main_240_320_scheme.ui",
                                   "ui/daylight/start_240_320_scheme.ui",
                                   "ui/daylight/main_240_320_scheme.ui",
                                   "ui/night/start_240_320_scheme.ui",
                                   "ui/night/main_240_320_scheme.ui",
                                   "uicommon/daylight/scheme.ui",
                                   "uicommon/night/scheme.ui",
                                   "title/loading1.bmp",
                                   "ui/daylight/button.bmp",
                                   "ui/daylight/smallbutton.bmp",
                                   "ui/daylight/guidebar.bmp",
                                   "ui/daylight/popup.bmp",
                                   "ui/daylight/popuprule.bmp",
                                   "ui/daylight/logo.bmp",
                                   "uicommon/daylight/circle.spr",
                                   "uicommon/daylight/northlock.spr",
                                   "uicommon/daylight/diriconbig.spr",
                                   "uicommon/daylight/diriconbig.bmp",
                                   "uicommon/daylight/exitnums.spr",
                                   "uicommon/daylight/exitnums.bmp",
                                   "uicommon/daylight/smallcar.spr",
                                   "uicommon/daylight/smallcar.bmp",
                                   "uicommon/daylight/small_flags.spr",
                                   "uicommon/daylight/small_flags.bmp",
                                   "uicommon/daylight/battery.spr",
                                   "uicommon/daylight/battery.bmp",
                                   "uicommon/daylight/gpsstatus.spr",
                                   "uicommon/daylight/gpsstatus.bmp",
                                   "ui/button.bmp",
                                   "ui/smallbutton.bmp",
                                   "ui/guidebar.bmp",
                                   "ui/popup.bmp",
                                   "ui/popuprule.bmp",
                                   "ui/logo.bmp",
                                   "uicommon/scheme.ui",
                                   "uicommon/circle.spr",
                                   "uicommon/circle.bmp",
                                   "uicommon/northlock.spr",
                                   "uicommon/northlock.bmp",
                                   "lang/english_us.zip",
                                   "voice/english_m1_us.zip",
                                   "daycolor.ini",
                                   "nightcolor.ini",
                                   "ui/poi.ui",
                                   "ui/daylight/poi_cat.spr",
                                   "ui/daylight/poi_cat.bmp",
                                   "ui/daylight/poi_rowsel.bmp",
                                   "ui/daylight/poi_list.bmp",
                                   "ui/daylight/poi_listshort.bmp"})
            CopyFile(sBuild + "app/" + szFile, sDir + "/" + szFile);
        // The map's screen draws with the colour files' icon strips and fonts; the route
        // controller reads its guidance tables and the hardware keys their bindings from the
        // configuration folder. Once a fix places the vehicle, the sun may turn the screens to
        // their night pictures.
        for (const char* szFolder : {"icons", "fonts", "config", "ui/night", "uicommon/night"}) {
            DIR* pDir = opendir((sBuild + "app/" + szFolder).c_str());
            ASSERT_NE(pDir, nullptr);
            while (dirent* pEntry = readdir(pDir))
                if (pEntry->d_name[0] != '.')
                    CopyFile(sBuild + "app/" + szFolder + "/" + pEntry->d_name,
                             sDir + "/" + szFolder + "/" + pEntry->d_name);
            closedir(pDir);
        }
        // The skins are drawn for 240 x 320, undoubled.
        WriteText(sDir + "/sys.txt",
                  "[interface]\nwidth = 240\nheight = 320\nvga = 0\n"
                  "keylanguage = \"english US\"\nkeyvoice = \"english_m1_us\"\n" +
                      sSysTxtExtra);
        // The start opens the maps of its folder: a small writer-built one.
        ASSERT_EQ(mkdir((sDir + "/maps").c_str(), 0755), 0);
        GRIDMAP grid = BuildGridMap(GRIDMAPPLAN());
        ASSERT_TRUE(WriteBytesToFile(sDir + "/maps/grid.tzq", WriteRoadMap(grid.map, grid.roads)));
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
        ASSERT_EQ(getcwd(szOldDir, sizeof(szOldDir)), szOldDir);
        ASSERT_EQ(chdir(sDir.c_str()), 0);
        seen = SKINSEEN();
        nStep = 0;
        nStepTicks = 0;
        hActor = nullptr;
        ZQOSSetTraceHook(WatchTrace);
        AppRegisterHooks();
    }
    void TearDown() override
    {
        if (hActor)
            ZQOSDestroyWindow(hActor);
        hActor = nullptr;
        pfnActor = ActorProc;
        ZQOSSetTraceHook(nullptr);
        ZQSetAppHooks(nullptr);
        ZQOSSetProgramPath(nullptr);
        ASSERT_EQ(chdir(szOldDir), 0);
    }
    std::string sBuild, sDir;
    std::string sSysTxtExtra; // further lines of "sys.txt" for a test
    char szOldDir[4096];
};

} // namespace

TEST_F(UISKIN, TheMapComesFirstAndItsAboutLeadsBackThroughTheStartPage)
{
    WriteText(sDir + "/sys.txt", "[interface]\nwidth = 240\nheight = 320\nvga = 0\n"
                                 "keylanguage = \"english US\"\nkeyvoice = \"english_m1_us\"\n"
                                 "[debug]\ninputscript = \"input.txt\"\n");
    WriteText(sDir + "/input.txt", "0 key RETURN\n");
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_FALSE(seen.bStartFirst) << "no page comes before the map: the start waits for none";
    EXPECT_TRUE(seen.bMainFirst) << "the map's screen follows the loading screen";
    EXPECT_EQ(seen.sStateAbout, "ST_ABOUT");
    EXPECT_EQ(seen.sTitleAbout, "Zerv 2006") << "the window names the program, not the state";
    EXPECT_EQ(seen.sStateBack, "ST_START") << "Back leads through the start page";
    EXPECT_LE(seen.nFadeAfterBack, 0) << "Back shows the page without a fade";
    EXPECT_TRUE(seen.bBackOnMap) << "and on to the map";

    BMP24 map, shot, button, small;
    ASSERT_TRUE(button.Load(sDir + "/ui/button.bmp"));
    ASSERT_EQ(button.w, 96);
    ASSERT_TRUE(small.Load(sDir + "/ui/smallbutton.bmp"));
    ASSERT_EQ(small.w, 48);
    // Shot 1: the map's screen with its small About button (phase 0, up) at the right edge.
    ASSERT_TRUE(map.Load(sDir + "/zqscreen_00001.bmp"));
    ASSERT_EQ(map.w, 240);
    ASSERT_EQ(map.h, 320);
    for (int y : {2, 12, 23}) {
        SCOPED_TRACE(y);
        // Its face, within a step of red: the small picture's gradient rounds either way.
        const int a = map.Pixel(192 + 3, 88 + y), b = small.Pixel(3, y);
        EXPECT_EQ(a & 0x07FF, b & 0x07FF) << "the About button";
        EXPECT_LE(std::abs((a >> 11) - (b >> 11)), 1) << "the About button";
    }
    // Shot 2: the about page over the start screen's background, its title and its Back
    // button where the start page has About.
    ASSERT_TRUE(shot.Load(sDir + "/zqscreen_00002.bmp"));
    ASSERT_EQ(shot.w, 240);
    ASSERT_EQ(shot.h, 320);
    const ZQPIXEL nBackground = 0x114A; // #102850
    EXPECT_EQ(shot.Pixel(0, 0), nBackground);
    EXPECT_EQ(shot.Pixel(239, 319), nBackground);
    int nTitlePixels = 0; // the title's box: 0, 36, 240 x 40
    for (int y = 36; y < 76; y++)
        for (int x = 0; x < 240; x++)
            nTitlePixels += shot.Pixel(x, y) != nBackground;
    EXPECT_GT(nTitlePixels, 100);
    for (int y : {2, 16, 29}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(shot.Pixel(72 + 3, 190 + y), button.Pixel(3, y)) << "phase 0 (up)";
        EXPECT_NE(shot.Pixel(72 + 3, 190 + y), button.Pixel(3, 32 + y)) << "not phase 1";
    }
}

TEST_F(UISKIN, ASettingAndADestinationSurviveARestart)
{
    pfnActor = PersistActorProc;
    kept = KEPT();
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    ASSERT_EQ(access("Zerv.db", R_OK), 0);
    ZQOSDestroyWindow(hActor);
    hActor = nullptr; // the next run's trace makes a new actor
    seen = SKINSEEN();
    kept.nRun = 1;
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(kept.nDateFormat, 3);
    EXPECT_EQ(kept.nHistory, 1);
    EXPECT_EQ(kept.sDestination, u"Main Street 12");
    EXPECT_EQ(kept.anMapScale[0], 400) << "a first start shows a town, not the country";
    EXPECT_EQ(kept.anMapScale[1], 2000) << "a saved zoom wins";
}

namespace
{

// The idle map's actor: once the map has been shown for a second, it counts for three seconds
// of the program's clock the frames the screen presents and those that reach the window, then
// compares the window with the frame and ends the run.
struct IDLESEEN {
    DWORD nShown = 0, nStart = 0;
    unsigned nWindowAtStart = 0, nWindow = 0;
    int nFrames = -1;
    bool bWindowIsFrame = false;
} idle;
int nIdleFrames = 0;

void CountFrame()
{
    nIdleFrames++;
}

LRESULT IdleActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    const DWORD nNow = ZQOSGetTickCount();
    bool bGiveUp = ++seen.nTimerTicks > 600;
    if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen))
        return 0;
    if (!bGiveUp && !idle.nShown)
        idle.nShown = nNow;
    if (!bGiveUp && !idle.nStart) {
        if (nNow - idle.nShown < 1000)
            return 0;
        idle.nStart = nNow;
        idle.nWindowAtStart = ZQOSGetPresentCount();
        nIdleFrames = 0;
        ZQDisplaySetPresentHook(CountFrame);
        return 0;
    }
    if (!bGiveUp && nNow - idle.nStart < 3000)
        return 0;
    ZQDisplaySetPresentHook(nullptr);
    idle.nWindow = ZQOSGetPresentCount() - idle.nWindowAtStart;
    idle.nFrames = nIdleFrames;
    int nWidth = 0, nHeight = 0;
    const ZQPIXEL* pShown = ZQOSGetPresented(ZQGetMainWindow(), &nWidth, &nHeight);
    idle.bWindowIsFrame =
        pShown && theDisplay && nWidth == theDisplay->nWidth && nHeight == theDisplay->nHeight;
    for (int y = 0; idle.bWindowIsFrame && y < nHeight; y++)
        idle.bWindowIsFrame = memcmp(pShown + size_t(y) * nWidth,
                                     reinterpret_cast<const BYTE*>(theDisplay->GetFirstPixel()) +
                                         ptrdiff_t(y) * theDisplay->nRowStep,
                                     size_t(nWidth) * sizeof(ZQPIXEL)) == 0;
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

TEST_F(UISKIN, TheIdleMapPresentsOnlyWhatChanged)
{
    pfnActor = IdleActorProc;
    idle = IDLESEEN();
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    ASSERT_GT(idle.nStart, 0u) << "the map was never shown";
    // The screen goes on presenting its frames; the window takes only those that differ
    // from what it shows.
    EXPECT_GE(idle.nFrames, 20) << "the idle map stopped presenting: nothing was measured";
    EXPECT_LE(idle.nWindow, 6u) << "of " << idle.nFrames << " frames";
    EXPECT_TRUE(idle.bWindowIsFrame) << "the window does not show the screen's last frame";
}

namespace
{

std::vector<std::string> aSteps;
void RecordStep(const char* szStep)
{
    aSteps.push_back(szStep);
}

// Ends the run once the main screen is current.
LRESULT EndOnMainActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    if (++seen.nTimerTicks <= 300 && (!pMainScreen || theScreen != pMainScreen))
        return 0;
    seen.bMainFirst = theScreen == pMainScreen;
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

// Two RGB565 pixels whose components differ by at most one step: the picture's loader and
// the test round its 24-bit colours differently.
bool NearPixel(ZQPIXEL a, ZQPIXEL b)
{
    auto Near = [](int x, int y) { return x - y <= 1 && y - x <= 1; };
    return Near(a >> 11, b >> 11) && Near((a >> 5) & 63, (b >> 5) & 63) && Near(a & 31, b & 31);
}

// The run's screenshots, in the order they were written.
std::vector<std::string> Screenshots(const std::string& sDir)
{
    std::vector<std::string> aNames;
    DIR* pDir = opendir(sDir.c_str());
    while (pDir) {
        dirent* pEntry = readdir(pDir);
        if (!pEntry)
            break;
        std::string sName = pEntry->d_name;
        if (sName.rfind("zqscreen_", 0) == 0)
            aNames.push_back(sName);
    }
    if (pDir)
        closedir(pDir);
    std::sort(aNames.begin(), aNames.end());
    return aNames;
}

} // namespace

class GPSAPPSTARTRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\nsavesequence = 1\n";
        UISKIN::SetUp();
        aSteps.clear();
        AppSetProgressObserver(RecordStep);
        pfnActor = EndOnMainActorProc;
    }
    void TearDown() override
    {
        AppSetProgressObserver(nullptr);
        bSaveSequence = 0;
        UISKIN::TearDown();
    }
};

TEST_F(GPSAPPSTARTRUN, TheLoadingScreenNamesTheTwelveStepsThenTheMapFollows)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    const std::vector<std::string> aWant = {
        "GEODB CTOR",      "GEODBCONFIG INIT",      "GEODB INITDBFILES", "GPSAPP CTOR",
        "LOAD THEME",      "INIT ADDONS",           "GPSAPP REGVARS",    "LOAD APPSTATE",
        "MAINSCREEN LOAD", "MAINSCREEN LOAD PATCH", "GPSDATA CTOR",      "STARTING"};
    EXPECT_EQ(aSteps, aWant);
    EXPECT_TRUE(seen.bMainFirst) << "the run reached the main screen";
    EXPECT_NE(ReadFile("registry.ini").find("\"StartSuccess\"=sz:\"T\""), std::string::npos);
    EXPECT_NE(ReadFile("registry.ini").find("\"AppDir\"=sz:\"" + sDir + "/\""), std::string::npos);

    // The frames of the loading screen: the picture, then the first step's name at the
    // bottom right, 5 pixels in, in white.
    BMP24 picture;
    ASSERT_TRUE(picture.Load(sDir + "/title/loading1.bmp"));
    bool bFound = false;
    for (const std::string& sName : Screenshots(sDir)) {
        BMP24 shot;
        ASSERT_TRUE(shot.Load(sDir + "/" + sName)) << sName;
        ASSERT_EQ(shot.w, 240);
        ASSERT_EQ(shot.h, 320);
        if (!NearPixel(shot.Pixel(120, 40), picture.Pixel(120, 40)) ||
            !NearPixel(shot.Pixel(20, 200), picture.Pixel(20, 200)))
            continue; // black before the picture, or the map
        int nInk = 0, nLeft = 240, nBottom = 0, nRight = 0;
        for (int y = 300; y < 320; y++)
            for (int x = 100; x < 240; x++)
                if (shot.Pixel(x, y) == 0xFFFF && picture.Pixel(x, y) != 0xFFFF) {
                    nInk++;
                    nLeft = std::min(nLeft, x);
                    nRight = std::max(nRight, x);
                    nBottom = std::max(nBottom, y);
                }
        if (nInk == 0)
            continue; // the picture alone
        SCOPED_TRACE(sName);
        bFound = true;
        EXPECT_EQ(nRight, 240 - 5 - 3) << "the text's last ink column (the sprite ends in two "
                                          "blank columns)";
        EXPECT_EQ(nBottom, 320 - 5 - 2) << "the glyphs' last row (a blank row below them)";
        EXPECT_GT(nRight - nLeft, 40) << "\"GEODB CTOR\" is ten characters";
        break;
    }
    EXPECT_TRUE(bFound) << "no screenshot shows the loading picture with a step name";
}

// ---- The desktop-synchronisation start ------------------------------------------------------

namespace
{

// The desktop companion's end: a loopback listener on a port of the system's choosing.
int nListener = -1;
struct SYNCSEEN {
    int nRuns = 0;       // main windows seen
    int bAskedSync = 0;  // the desktop link's restart into synchronisation mode was asked
    std::string sScreen; // the current screen of the synchronisation run
    int bConnected = 0;  // the companion was called while that screen showed
    int bLoadedMaps = 0; // the synchronisation run had a main screen
} syncSeen;

LRESULT SyncActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    ZQHWND hMain = ZQGetMainWindow();
    bool bGiveUp = ++seen.nTimerTicks > 300;
    if (!syncSeen.bAskedSync) {
        if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen))
            return 0;
        syncSeen.bAskedSync = 1;
        ZQOSPostMessage(hMain, ZQ_WM_PC_COMMAND, 1, 0); // as the desktop link's command does
        if (!bGiveUp)
            return 0;
    } else {
        if (!bGiveUp && (!theScreen || theApp == nullptr || theScreen == pMainScreen))
            return 0;
        syncSeen.sScreen = theScreen ? theScreen->pName : "";
        syncSeen.bLoadedMaps = pMainScreen != nullptr;
        pollfd pfd = {nListener, POLLIN, 0};
        if (poll(&pfd, 1, 2000) == 1) {
            int nPeer = accept(nListener, nullptr, nullptr);
            syncSeen.bConnected = nPeer >= 0;
            if (nPeer >= 0)
                close(nPeer);
        }
    }
    theShell.bSyncStart = 0;
    ZQOSPostMessage(hMain, ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

class GPSAPPSYNCSTART : public UISKIN
{
protected:
    void SetUp() override
    {
        nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(nListener, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(nListener, 1), 0);
        socklen_t nSize = sizeof addr;
        ASSERT_EQ(getsockname(nListener, reinterpret_cast<sockaddr*>(&addr), &nSize), 0);
        sSysTxtExtra = "desktophost = 127.0.0.1\n[desktoplink]\nport = " +
                       std::to_string(ntohs(addr.sin_port)) + "\n";
        UISKIN::SetUp();
        CopyFile(sBuild + "app/ui/sync_240_320.ui", sDir + "/ui/sync_240_320.ui");
        syncSeen = SYNCSEEN();
        pfnActor = SyncActorProc;
    }
    void TearDown() override
    {
        close(nListener);
        nListener = -1;
        theShell.bSyncStart = 0;
        UISKIN::TearDown();
    }
};

TEST_F(GPSAPPSYNCSTART, TheSynchronisationStartShowsItsScreenAndCallsTheDesktop)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(syncSeen.bAskedSync, 1);
    EXPECT_EQ(syncSeen.sScreen, "sync");
    EXPECT_EQ(syncSeen.bLoadedMaps, 0) << "the maps wait for the restart that ends the mode";
    EXPECT_EQ(syncSeen.bConnected, 1) << "the desktop companion was called at its host and port";
}

// ---- Minimised and back ---------------------------------------------------------------------

namespace
{

// The GPS connection's poll thread of these runs: it runs until it is asked to end.
uint32_t PollUntilAsked(GPSCONNECTIONMANAGER* pManager, int)
{
    while (!pManager->IsAbortRequested())
        ZQOSSleep(1);
    pManager->PollThreadEnded();
    return 0;
}

// Whether the GPS connection ran: on the main screen, minimised, and back.
int aGpsRunning[3] = {-1, -1, -1};

int GpsRunning()
{
    return pGpsDataModel && pGpsDataModel->IsThreadRunning() ? 1 : 0;
}

LRESULT MinimizeActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    ZQHWND hMain = ZQGetMainWindow();
    bool bGiveUp = ++seen.nTimerTicks > 300;
    if (!bGiveUp && nStep == 0 && (!pMainScreen || theScreen != pMainScreen))
        return 0;
    if (!bGiveUp && nStep < 3) {
        aGpsRunning[nStep] = GpsRunning();
        if (nStep == 0)
            ZQHideMainWindow(); // the window system's answer comes as a posted message
        else if (nStep == 1)
            ZQOSPostMessage(hMain, WM_SETFOCUS, 0, 0); // the user brings the window back
        if (++nStep < 3)
            return 0;
    }
    ZQOSPostMessage(hMain, ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

class GPSAPPMINIMIZE : public UISKIN
{
protected:
    void SetUp() override
    {
        UISKIN::SetUp();
        GPSCONNECTIONMANAGER::SetPollThreadProc(PollUntilAsked);
        aGpsRunning[0] = aGpsRunning[1] = aGpsRunning[2] = -1;
        pfnActor = MinimizeActorProc;
    }
    void TearDown() override
    {
        GPSCONNECTIONMANAGER::SetPollThreadProc(nullptr);
        UISKIN::TearDown();
    }
};

TEST_F(GPSAPPMINIMIZE, MinimisingClosesTheGpsConnectionAndTheReturnOpensItAgain)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(aGpsRunning[0], 1) << "the start opened the connection";
    EXPECT_EQ(aGpsRunning[1], 0) << "minimised with \"vfGpsActive\" off: closed";
    EXPECT_EQ(aGpsRunning[2], 1) << "back on the screen: open again";
}

// ---- The loading screen's step texts --------------------------------------------------------

class LOADINGSCREEN : public GPSAPPSTARTRUN
{
};

TEST_F(LOADINGSCREEN, EachStepNameReplacesTheOneBefore)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    BMP24 picture;
    ASSERT_TRUE(picture.Load(sDir + "/title/loading1.bmp"));
    // The left edge of the white text at the bottom right, frame by frame: the names differ in
    // length, so a name that stayed under the next one would keep the edge where it was.
    std::vector<int> aLeft;
    for (const std::string& sName : Screenshots(sDir)) {
        BMP24 shot;
        ASSERT_TRUE(shot.Load(sDir + "/" + sName)) << sName;
        if (!NearPixel(shot.Pixel(120, 40), picture.Pixel(120, 40)))
            continue; // not the loading screen
        int nLeft = 240;
        for (int y = 300; y < 320; y++)
            for (int x = 0; x < 240; x++)
                if (shot.Pixel(x, y) == 0xFFFF && picture.Pixel(x, y) != 0xFFFF)
                    nLeft = std::min(nLeft, x);
        if (nLeft < 240 && (aLeft.empty() || aLeft.back() != nLeft))
            aLeft.push_back(nLeft);
    }
    ASSERT_GE(aLeft.size(), 3u) << "the steps' names, each in a frame of its own";
    bool bMovedRight = false;
    for (size_t i = 1; i < aLeft.size(); i++)
        bMovedRight = bMovedRight || aLeft[i] > aLeft[i - 1];
    EXPECT_TRUE(bMovedRight) << "a shorter name after a longer one shows alone";
}

// ---- The agreement page ---------------------------------------------------------------------

namespace
{

// What the agreement runs saw: the main screen's state when it first showed, and after the
// input script's RETURN; the agreement's setting then.
struct LEGALSEEN {
    std::string sFirstState;
    std::string sLastState;
    int nAccepted = -1;
} legalSeen;

// Waits for the main screen, notes its state, then waits for the map (or gives up) and ends
// the run.
LRESULT LegalActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 300;
    if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen || MainState().empty()))
        return 0;
    if (legalSeen.sFirstState.empty())
        legalSeen.sFirstState = MainState();
    legalSeen.sLastState = MainState();
    if (!bGiveUp && legalSeen.sLastState != "ST_BROWSEMAP")
        return 0;
    ZQUIVAR* pAccepted = APPSTATE::FindVariable("vEULAAccepted");
    legalSeen.nAccepted = pAccepted && pAccepted->isInteger() ? pAccepted->nValue : -1;
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

// The program folder's input script types for the user: a screenshot of the agreement page
// (F8), then RETURN.
class LEGALRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\ninputscript = \"input.txt\"\n";
        UISKIN::SetUp();
        WriteText(sDir + "/input.txt", "; the agreement page, then its acceptance\n"
                                       "300 key F8\n"
                                       "600 key RETURN\n");
        legalSeen = LEGALSEEN();
        pfnActor = LegalActorProc;
    }
};

TEST_F(LEGALRUN, TheFirstStartAsksForTheAgreementAndTheNextGoesStraightToTheMap)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(legalSeen.sFirstState, "ST_XML_LEGAL_SCREEN") << "a fresh database: the page";
    EXPECT_EQ(legalSeen.sLastState, "ST_BROWSEMAP") << "RETURN accepted and went to the map";
    EXPECT_EQ(legalSeen.nAccepted, 1);
    // The screenshot: the page's caption bar over the white page.
    BMP24 shot;
    ASSERT_TRUE(shot.Load(sDir + "/zqscreen_00001.bmp"));
    ASSERT_EQ(shot.w, 240);
    ASSERT_EQ(shot.h, 320);
    const ZQPIXEL nBar = 0x114A; // #102850
    EXPECT_EQ(shot.Pixel(2, 2), nBar);
    EXPECT_EQ(shot.Pixel(2, 300), nBar);
    EXPECT_EQ(shot.Pixel(2, 150), 0xFFFF) << "the page's left margin";
    int nInk = 0; // the page's text
    for (int y = 40; y < 250; y++)
        for (int x = 0; x < 240; x++)
            nInk += shot.Pixel(x, y) != 0xFFFF;
    EXPECT_GT(nInk, 500);

    // The next start remembers the agreement: the map at once, the script's RETURN unused.
    ZQOSDestroyWindow(hActor);
    hActor = nullptr;
    seen = SKINSEEN();
    legalSeen = LEGALSEEN();
    WriteText(sDir + "/input.txt", "");
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(legalSeen.sFirstState, "ST_BROWSEMAP");
    EXPECT_EQ(legalSeen.nAccepted, 1);
}

// ---- A drive from the GPS section's simulation file ------------------------------------------

namespace
{

// What the drive showed: the state's positions as they changed, its last speed and heading,
// and the map's centre once the last fix was taken.
struct DRIVESEEN {
    std::vector<ZQPOINT> aPositions;
    double fSpeed = -1, fHeading = -1;
    ZQPOINT ptCentreAtStart{0, 0};
    ZQPOINT ptCentre{0, 0};
    int bFollowing = 0;
} driveSeen;

const int DRIVE_FIXES = 4;

LRESULT DriveActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 200;
    if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen || !pMainScreen->pMapLayer ||
                     MainState() != "ST_BROWSEMAP"))
        return 0;
    ZQMAPLAYER* pMap = pMainScreen ? pMainScreen->pMapLayer : nullptr;
    if (!driveSeen.bFollowing && pMap) {
        // As the script command that makes the map follow the vehicle does.
        driveSeen.bFollowing = 1;
        driveSeen.ptCentreAtStart = pMap->gcCenter;
        GetMapViewState().bFollowGps = 1;
    }
    if (theState && theState->bGpsFixValid) {
        const ZQPOINT p = theState->ptGpsPosition;
        if (driveSeen.aPositions.empty() || driveSeen.aPositions.back().x != p.x ||
            driveSeen.aPositions.back().y != p.y)
            driveSeen.aPositions.push_back(p);
    }
    if (!bGiveUp && driveSeen.aPositions.size() < size_t(DRIVE_FIXES - 1))
        return 0;
    if (theState) {
        driveSeen.fSpeed = theState->fGpsSpeed;
        driveSeen.fHeading = theState->fGpsHeading;
    }
    if (pMap)
        driveSeen.ptCentre = pMap->gcCenter;
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

// The receiver is a simulation file of the program folder: four fixes 10 m apart, north-east
// at 36 km/h, replayed one a second as the file is paced.
class GPSSIMRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\ninputscript = \"input.txt\"\nskipto = 0\n"
                       "[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\n";
        UISKIN::SetUp();
        WriteText(sDir + "/input.txt", "0 key RETURN\n");
        std::string sLog;
        NMEAFIX fix;
        fix.dKnots = 36 / 1.852;
        fix.dCourse = 20;
        for (int i = 0; i < DRIVE_FIXES; i++) {
            fix.dLatitude = 47.1300 + i * 10 * 0.9397 / 111320;
            fix.dLongitude = 9.5180 + i * 10 * 0.3420 / (111320 * 0.6807);
            fix.dSecond = i;
            sLog += NmeaGGA(fix) + "\r\n" + NmeaRMC(fix) + "\r\n";
            // Map units are 2^23 to the degree.
            aFixes.push_back(
                ZQPOINT(int32_t(fix.dLongitude * 8388608.0), int32_t(fix.dLatitude * 8388608.0)));
        }
        WriteText(sDir + "/drive.nmea", sLog);
        driveSeen = DRIVESEEN();
        pfnActor = DriveActorProc;
    }
    // The file's fix nearest to a position, and how far it is (map units).
    int NearestFix(const ZQPOINT& p, int* pDistance) const
    {
        int nBest = -1;
        *pDistance = INT32_MAX;
        for (size_t i = 0; i < aFixes.size(); i++) {
            int d = std::max(abs(p.x - aFixes[i].x), abs(p.y - aFixes[i].y));
            if (d < *pDistance) {
                *pDistance = d;
                nBest = int(i);
            }
        }
        return nBest;
    }
    std::vector<ZQPOINT> aFixes;
};

TEST_F(GPSSIMRUN, TheStateFollowsTheFileAndTheFollowingMapIsCentredOnIt)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    // The state took the fixes one after another (the file's minutes have four places: a few
    // map units of rounding).
    ASSERT_GE(driveSeen.aPositions.size(), size_t(DRIVE_FIXES - 1));
    std::vector<int> aSeen;
    for (const ZQPOINT& p : driveSeen.aPositions) {
        int nDistance = 0;
        aSeen.push_back(NearestFix(p, &nDistance));
        EXPECT_LT(nDistance, 30) << p.x << " " << p.y;
    }
    EXPECT_GE(std::set<int>(aSeen.begin(), aSeen.end()).size(), size_t(DRIVE_FIXES - 1));
    EXPECT_NEAR(driveSeen.fSpeed, 36, 0.1);
    EXPECT_NEAR(driveSeen.fHeading, 20, 0.1);
    // The map followed: its centre is at one of the fixes or moved on from it by the position
    // predictor between fixes (at 36 km/h at most the 10 m to the next one, about 1,100 map
    // units here), no longer where it started.
    bool bNearAFix = false;
    for (const ZQPOINT& p : driveSeen.aPositions)
        bNearAFix = bNearAFix || (std::max(abs(p.x - driveSeen.ptCentre.x),
                                           abs(p.y - driveSeen.ptCentre.y)) <= 1100);
    EXPECT_TRUE(bNearAFix) << driveSeen.ptCentre.x << " " << driveSeen.ptCentre.y;
    EXPECT_FALSE(driveSeen.ptCentre.x == driveSeen.ptCentreAtStart.x &&
                 driveSeen.ptCentre.y == driveSeen.ptCentreAtStart.y);
}

// ---- The debug re-planning key ----------------------------------------------------------------

namespace
{

// What the re-planning run saw: the route restored from the last run's file, and what the
// scripts of a finished search left.
struct RECALCSEEN {
    int nWaypoints = -1;  // of the restored route, before RETURN
    int bRestored = 0;    // it had a route then
    int bCallbackRan = 0; // the finish script ran
    int bGoesOn = 0;      // the test mode then plans again from a point near the start
} recalcSeen;

LRESULT RecalcActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 200;
    if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen || MainState().empty()))
        return 0;
    ALGORITHM* pPlanner = pMainScreen ? pMainScreen->GetRoutePlanner() : nullptr;
    ZQUIVAR* pTmp = pMainScreen ? pMainScreen->FindVar("vTmp") : nullptr;
    if (!bGiveUp && recalcSeen.nWaypoints < 0 && pPlanner && pTmp) {
        recalcSeen.nWaypoints = pPlanner->GetWaypointCount();
        recalcSeen.bRestored = pPlanner->HasRoute();
        // As a script does before it asks for a route: the script to run once it is found.
        ZQUISCRIPT* pDone = BuildScript(pMainScreen, "test_route_done", {"0 vTmp.SET \"planned\""});
        pMainScreen->FindVar("vRouteCalcFinishedCallback")->SetObject(pDone);
        ZQOSPostMessage(ZQGetMainWindow(), WM_KEYDOWN, 13, 0);
        ZQOSPostMessage(ZQGetMainWindow(), WM_KEYUP, 13, 0);
        return 0;
    }
    recalcSeen.bCallbackRan = pTmp && pTmp->isString() && std::string(pTmp->szValue) == "planned";
    if (!bGiveUp && !recalcSeen.bCallbackRan)
        return 0;
    recalcSeen.bGoesOn = pPlanner && (pPlanner->IsFindPathRunning() || pPlanner->HasRoute());
    if (pMainScreen)
        pMainScreen->FindVar("vRouteCalcFinishedCallback")->SetInteger(0);
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

// The demo map with the route Vaduz - Schaan that the last run kept, and the debug switch that
// makes RETURN plan it again.
class TESTRECALCRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\ntest_recalc = 1\n";
        UISKIN::SetUp();
        ASSERT_EQ(remove((sDir + "/maps/grid.tzq").c_str()), 0);
        CopyFile(ZQ_DEMO_MAP, sDir + "/maps/liechtenstein.tzq");
        CopyFile(ZQ_SOURCE_DIR "/tests/fuzz/corpus/routedat/route_vaduz_schaan",
                 sDir + "/route.dat");
        recalcSeen = RECALCSEEN();
        pfnActor = RecalcActorProc;
    }
};

TEST_F(TESTRECALCRUN, ReturnPlansTheRestoredRouteInIdleFramesAndRunsTheFinishScript)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(recalcSeen.nWaypoints, 2);
    EXPECT_TRUE(recalcSeen.bRestored) << "the route of the last run is shown at once";
    EXPECT_TRUE(recalcSeen.bCallbackRan) << "\"vRouteCalcFinishedCallback\" ran";
    EXPECT_TRUE(recalcSeen.bGoesOn);
}

// ---- The start parameters without a receiver ---------------------------------------------

namespace
{

// What a start with a destination on its command line saw, with no receiver anywhere.
struct GOPOSSEEN {
    int bRoute = 0;       // a route was planned
    GEOCOORD gcEnd{0, 0}; // to this destination
    int bFixSeen = 0;     // a fix had been seen by then
    std::string sState;   // the main screen's state once it was planned
    int nContacts = 0;    // user POIs of the contacts group
} goPosSeen;

LRESULT GoPosActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 300;
    ALGORITHM* pPlanner = pMainScreen ? pMainScreen->GetRoutePlanner() : nullptr;
    // The screen is judged once the route is planned and the input script's keys are all in:
    // the plan may well be ready before them.
    if (!bGiveUp && (!pPlanner || theScreen != pMainScreen || !pPlanner->HasRoute() ||
                     pPlanner->IsFindPathRunning() || ZQOSIsInputScriptRunning()))
        return 0;
    if (pPlanner && pPlanner->HasRoute()) {
        goPosSeen.bRoute = 1;
        goPosSeen.gcEnd = pPlanner->result.lWaypoints[pPlanner->result.nEndFlagWaypointId]->gc_Pos;
    }
    goPosSeen.bFixSeen = theState ? theState->bGpsFixSeen : -1;
    goPosSeen.sState = MainState();
    for (int i = 0; thePOIContainer && i < thePOIContainer->lLabels.GetCount(); i++)
        goPosSeen.nContacts +=
            thePOIContainer->lLabels[i]->idx_group == thePOIContainer->nContactsGroup;
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

// A first start over the demo map as "zerv go pos LON LAT", with a contacts file and no
// receiver: the main screen takes the destination and the contacts as it comes up, and plans
// from where the map started, without waiting for a first fix.
class GOPOSRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\ninputscript = \"input.txt\"\n";
        UISKIN::SetUp();
        ASSERT_EQ(remove((sDir + "/maps/grid.tzq").c_str()), 0);
        CopyFile(ZQ_DEMO_MAP, sDir + "/maps/liechtenstein.tzq");
        // One contact in Vaduz (country, postcode, city, street: fields 6, 5, 3, 2), the
        // record's 39 fields each ended by a 0 byte.
        std::vector<std::string> aFields(39);
        aFields[1] = "Anna";
        aFields[2] = "St\xe4"
                     "dtle";
        aFields[3] = "Vaduz";
        aFields[5] = "9490";
        aFields[6] = "Liechtenstein";
        std::string sRecord;
        for (const std::string& f : aFields)
            sRecord += f + std::string(1, '\0');
        ASSERT_EQ(mkdir((sDir + "/pim").c_str(), 0755), 0);
        WriteText(sDir + "/pim/contacts.pcd", sRecord);
        goPosSeen = GOPOSSEEN();
        pfnActor = GoPosActorProc;
    }
};

TEST_F(GOPOSRUN, TheDestinationIsPlannedWithoutAFix)
{
    struct CASE {
        const char* szInput;
        bool bTermsShown; // once the route is planned
    } aCases[] = {
        // The terms are accepted: the map (or the cockpit) with the route.
        {"0 key RETURN\n", false},
        // They are not: the route is planned, but the terms stay on the screen.
        {"", true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szInput);
        WriteText(sDir + "/input.txt", c.szInput);
        remove("Zerv.db");
        remove("registry.ini");
        remove("route.dat");
        remove("route.dat.1");
        remove("route.dat.tmp");
        if (hActor)
            ZQOSDestroyWindow(hActor);
        hActor = nullptr;
        seen = SKINSEEN();
        goPosSeen = GOPOSSEEN();
        char* aArgs[] = {const_cast<char*>("zerv"),    const_cast<char*>("go"),
                         const_cast<char*>("pos"),     const_cast<char*>("9.5160"),
                         const_cast<char*>("47.1440"), nullptr};
        EXPECT_EQ(ZQMain(5, aArgs), 0);
        ASSERT_TRUE(goPosSeen.bRoute) << "no route without a receiver";
        EXPECT_EQ(goPosSeen.bFixSeen, 0);
        EXPECT_NEAR(goPosSeen.gcEnd.gpHorizontal / 8388608.0, 9.5160, 0.001);
        EXPECT_NEAR(goPosSeen.gcEnd.gpVertical / 8388608.0, 47.1440, 0.001);
        EXPECT_EQ(goPosSeen.nContacts, 1) << "the contacts were imported too";
        EXPECT_EQ(goPosSeen.sState == "ST_XML_LEGAL_SCREEN", c.bTermsShown) << goPosSeen.sState;
    }
}

// ---- The start-language screen --------------------------------------------------------------

namespace
{

// What the first start without a chosen language saw: the start-language screen and its state,
// then the main screen's first state; the keys stored by the choice.
struct STARTLANGSEEN {
    std::string sStartLangState;
    std::string sMainState;
    int bStartLangGone = 0;
} startLangSeen;

// On the start-language screen the user taps OK (its button's script, as the tap runs it);
// then waits for the main screen, notes its state and ends the run.
LRESULT StartLangActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 300;
    ZQUISCREEN* pLang = theApp ? theApp->pStartLangScreen : nullptr;
    if (!bGiveUp && startLangSeen.sStartLangState.empty()) {
        if (!pLang || theScreen != pLang || !pLang->CurrentState())
            return 0;
        startLangSeen.sStartLangState = pLang->CurrentState()->UIObjectName;
        pLang->FindScript("startlang_ok")->Run(nullptr, 0);
        return 0;
    }
    if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen || MainState().empty()))
        return 0;
    startLangSeen.bStartLangGone = pLang == nullptr;
    startLangSeen.sMainState = MainState();
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

// A first start whose "sys.txt", registry and settings name no language or voice.
class STARTLANGRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        UISKIN::SetUp();
        WriteText(sDir + "/sys.txt", "[interface]\nwidth = 240\nheight = 320\nvga = 0\n");
        for (const char* szFile :
             {"ui/startlang_240_320.ui", "ui/startlang_240_320_scheme.ui",
              "ui/daylight/startlang_240_320_scheme.ui", "ui/night/startlang_240_320_scheme.ui",
              "ui/listbg.bmp", "ui/listsel.bmp", "ui/daylight/listbg.bmp",
              "ui/daylight/listsel.bmp"})
            CopyFile(sBuild + "app/" + szFile, sDir + "/" + szFile);
        startLangSeen = STARTLANGSEEN();
        pfnActor = StartLangActorProc;
    }
};

TEST_F(STARTLANGRUN, TheFirstStartAsksForTheLanguageAndOkGoesOnToTheMainScreen)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_EQ(startLangSeen.sStartLangState, "SETTINGS_LANGUAGE_LANG_START");
    EXPECT_EQ(startLangSeen.sMainState, "ST_XML_LEGAL_SCREEN") << "then the agreement page";
    EXPECT_TRUE(startLangSeen.bStartLangGone) << "the start let go of the screen";
    char szKey[64] = "";
    ASSERT_EQ(ZQRegGetStringA(u"language", szKey, 63), 1);
    EXPECT_STREQ(szKey, "english US");
    ASSERT_EQ(ZQRegGetStringA(u"voice", szKey, 63), 1);
    EXPECT_STREQ(szKey, "english_m1_us");
}

// ---- Finding an address on the demo map ----------------------------------------------------

namespace
{

// What the find pages left once the choice was on the map.
struct FINDSEEN {
    std::set<std::string> states; // every find page the run went through
    std::u16string sCity;         // the city history's newest entry
    std::u16string sName;         // the selection's name
    ZQPOINT ptSelected{0, 0};     // and its position
    ZQPOINT ptCursor{0, 0};       // the map cursor then
    int bDone = 0;                // the last page was reached
    std::u16string sTyped;        // the place page's field, as last seen
} findSeen;

LRESULT FindActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 400;
    const std::string sState = MainState();
    if (sState.rfind("ST_FIND", 0) == 0)
        findSeen.states.insert(sState);
    if (sState == "ST_FIND_CITY")
        if (auto* pField = dynamic_cast<ZQUI_VECTOR_INPUTTEXT*>(pMainScreen->FindWidget("in_city")))
            findSeen.sTyped = pField->GetInputText();
    if (!bGiveUp && sState != "ST_FIND_DONE")
        return 0;
    findSeen.bDone = sState == "ST_FIND_DONE";
    CITYHISTORYLISTMODEL cities;
    cities.bOwnedByWidget = 0;
    if (cities.GetCount() > 0 && cities.GetItemText(0)) {
        findSeen.sCity = cities.GetItemText(0);
        findSeen.sCity = findSeen.sCity.substr(0, findSeen.sCity.find(u'\n'));
    }
    if (theUILogic) {
        char16_t aName[256] = {};
        theUILogic->GetSelectedName(aName, 256);
        findSeen.sName = aName;
        theUILogic->GetSelectedPosition(&findSeen.ptSelected);
    }
    if (pMainScreen && pMainScreen->pMapLayer)
        findSeen.ptCursor = pMainScreen->pMapLayer->gcCursor;
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

} // namespace

// A new user on the demo map: the agreement, the map's Find button, "vaduz" typed, the first
// place, "stadtle" typed, the first street, the number 5, Done.
class FINDADDRESSRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\ninputscript = \"input.txt\"\n";
        UISKIN::SetUp();
        ASSERT_EQ(remove((sDir + "/maps/grid.tzq").c_str()), 0);
        CopyFile(ZQ_DEMO_MAP, sDir + "/maps/liechtenstein.tzq");
        WriteText(sDir + "/input.txt", "0 key RETURN\n"
                                       "1500 tap 24 305\n"
                                       "2500 key V\n2700 key A\n2900 key D\n3100 key U\n"
                                       "3300 key Z\n"
                                       "4200 key F8\n4500 tap 120 60\n"
                                       "5500 key S\n5700 key T\n5900 key A\n6100 key D\n"
                                       "6300 key T\n6500 key L\n6700 key E\n"
                                       "8000 tap 120 60\n"
                                       "9000 key 53\n"
                                       "9500 tap 188 300\n");
        findSeen = FINDSEEN();
        pfnActor = FindActorProc;
    }
};

TEST_F(FINDADDRESSRUN, VaduzStadtleFiveEndsOnTheMapAtTheAddress)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_TRUE(findSeen.bDone) << "the last find page was reached";
    EXPECT_EQ(findSeen.states, (std::set<std::string>{"ST_FIND_CITY", "ST_FIND_STREET",
                                                      "ST_FIND_HOUSE", "ST_FIND_DONE"}));
    EXPECT_EQ(findSeen.sTyped, u"Vaduz") << "the keys reached the place page's field";
    EXPECT_EQ(findSeen.sCity, u"Vaduz") << "the chosen city leads its history";
    EXPECT_NE(findSeen.sName.find(u"St\u00E4dtle"), std::u16string::npos);
    EXPECT_FALSE(findSeen.ptSelected.x == 0 && findSeen.ptSelected.y == 0);
    // Städtle runs through the middle of Vaduz, near 9.52 E 47.14 N.
    EXPECT_NEAR(findSeen.ptSelected.x / 8388608.0, 9.52, 0.02);
    EXPECT_NEAR(findSeen.ptSelected.y / 8388608.0, 47.14, 0.02);
    EXPECT_EQ(findSeen.ptCursor.x, findSeen.ptSelected.x) << "the map cursor is on it";
    EXPECT_EQ(findSeen.ptCursor.y, findSeen.ptSelected.y);
}

// ---- The landscape layout ---------------------------------------------------------------

// A start in the landscape orientation (what "SETLANDSCAPE 1" restarts into) shows the main
// screen of the shipped "uil/" layout on a 320 x 240 display.
class LANDSCAPERUN : public GPSAPPSTARTRUN
{
protected:
    void SetUp() override
    {
        GPSAPPSTARTRUN::SetUp();
        WriteText(sDir + "/sys.txt", "[interface]\nwidth = 240\nheight = 320\nvga = 0\n"
                                     "landscape = 1\nkeylanguage = \"english US\"\n"
                                     "keyvoice = \"english_m1_us\"\n[debug]\nsavesequence = 1\n");
        for (const char* szFolder : {"uil", "uil/daylight", "uil/night"}) {
            ASSERT_EQ(mkdir((sDir + "/" + szFolder).c_str(), 0755), 0);
            DIR* pDir = opendir((sBuild + "app/" + szFolder).c_str());
            ASSERT_NE(pDir, nullptr);
            while (dirent* pEntry = readdir(pDir)) {
                std::string sFile = std::string(szFolder) + "/" + pEntry->d_name;
                struct stat st;
                if (pEntry->d_name[0] != '.' && stat((sBuild + "app/" + sFile).c_str(), &st) == 0 &&
                    S_ISREG(st.st_mode))
                    CopyFile(sBuild + "app/" + sFile, sDir + "/" + sFile);
            }
            closedir(pDir);
        }
    }
};

TEST_F(LANDSCAPERUN, TheMainScreenOfTheLandscapeLayoutComesUp)
{
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);
    EXPECT_TRUE(seen.bMainFirst) << "the run reached the main screen";
    std::vector<std::string> aShots = Screenshots(sDir);
    ASSERT_FALSE(aShots.empty());
    BMP24 shot;
    ASSERT_TRUE(shot.Load(sDir + "/" + aShots.back()));
    EXPECT_EQ(shot.w, 320);
    EXPECT_EQ(shot.h, 240);
}

// ---- A KML model on the storage card ----------------------------------------------------------

namespace
{

// The middle of the writer-built grid map, where the KML document stands its model.
const int32_t KML_MODEL_X = 64 * 1400, KML_MODEL_Y = 64 * 2600;

// A document of a 3D modelling program: a magenta square of about 110 m around its origin.
std::string MagentaSquareKml()
{
    char szOrigin[64];
    snprintf(szOrigin, sizeof szOrigin, "%.10f,%.10f", KML_MODEL_X / 8388608.0,
             KML_MODEL_Y / 8388608.0);
    std::string sRing;
    for (const auto& d : {std::pair<double, double>{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}) {
        char szPoint[80];
        snprintf(szPoint, sizeof szPoint, "%.10f,%.10f,0 ",
                 KML_MODEL_X / 8388608.0 + d.first * 5e-4,
                 KML_MODEL_Y / 8388608.0 + d.second * 5e-4);
        sRing += szPoint;
    }
    return std::string("<kml><Document><name>Tower</name>"
                       "<DocumentSource>SketchUp</DocumentSource><DocumentOrigin><coordinates>") +
           szOrigin +
           ",0</coordinates></DocumentOrigin>"
           "<Style id=\"m\"><PolyStyle><color>ffff00ff</color></PolyStyle></Style>"
           "<Placemark><styleUrl>#m</styleUrl><Polygon><outerBoundaryIs><LinearRing>"
           "<coordinates>" +
           sRing +
           "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
           "</Document></kml>";
}

struct KMLSEEN {
    int bCentred = 0;
    size_t nShotsBefore = 0; // the screenshot counter goes on from run to run
    int nViewMode = -1;
} kmlSeen;

// Once the map is up, it is moved over the model's place (the input script then taps "3D" and
// takes a screenshot); the run ends when the screenshot is there.
LRESULT KmlModelActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    bool bGiveUp = ++seen.nTimerTicks > 300;
    if (!bGiveUp && (!pMainScreen || theScreen != pMainScreen || MainState() != "ST_BROWSEMAP"))
        return 0;
    if (!kmlSeen.bCentred && pMainScreen && pMainScreen->pMapLayer) {
        pMainScreen->pMapLayer->SetCenter(KML_MODEL_X, KML_MODEL_Y, 1);
        kmlSeen.bCentred = 1;
    }
    if (!bGiveUp && Screenshots(".").size() <= kmlSeen.nShotsBefore)
        return 0;
    if (pMainScreen && pMainScreen->pMapLayer)
        kmlSeen.nViewMode = pMainScreen->pMapLayer->GetViewMode();
    ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
    ZQOSKillTimer(hWnd, 1);
    return 0;
}

// Shades of magenta: the model's faces, lit or in shadow.
int MagentaPixels(const BMP24& shot)
{
    int n = 0;
    for (int y = 0; y < shot.h; y++)
        for (int x = 0; x < shot.w; x++) {
            ZQPIXEL c = shot.Pixel(x, y);
            int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            n += g == 0 && r >= 6 && b >= 6 && std::abs(r - b) <= 2;
        }
    return n;
}

} // namespace

// The map's first start, the agreement accepted, the map over the grid map's middle, "3D" tapped
// and a screenshot taken: with a KML document of a 3D modelling program in the storage card's
// "POI" folder, its model stands in the 3D frame.
class KMLMODELRUN : public UISKIN
{
protected:
    void SetUp() override
    {
        sSysTxtExtra = "[debug]\ninputscript = \"input.txt\"\n";
        UISKIN::SetUp();
        WriteText(sDir + "/input.txt", "500 key RETURN\n"
                                       "1500 tap 216 45\n"
                                       "5000 key F8\n");
        kmlSeen = KMLSEEN();
        pfnActor = KmlModelActorProc;
    }
    // One run; the magenta pixels of its screenshot (-1 without one).
    int Run()
    {
        kmlSeen.nShotsBefore = Screenshots(sDir).size();
        char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
        EXPECT_EQ(ZQMain(1, aArgs), 0);
        EXPECT_EQ(kmlSeen.bCentred, 1);
        EXPECT_EQ(kmlSeen.nViewMode, MAPVIEW_3D) << "the skin's 3D button";
        std::vector<std::string> aShots = Screenshots(sDir);
        BMP24 shot;
        if (aShots.size() <= kmlSeen.nShotsBefore || !shot.Load(sDir + "/" + aShots.back()))
            return -1;
        if (const char* szDump = getenv("ZQ_DUMP_KMLSHOT")) // a look at the frame, by hand
            CopyFile(sDir + "/" + aShots.back(), szDump + aShots.back());
        return MagentaPixels(shot);
    }
};

TEST_F(KMLMODELRUN, TheStorageCardsKmlModelStandsInTheThreeDimensionalMap)
{
    ASSERT_EQ(mkdir((sDir + "/POI").c_str(), 0755), 0);
    WriteText(sDir + "/POI/tower.kml", MagentaSquareKml());
    int nWith = Run();
    EXPECT_GT(nWith, 100) << "the model's faces in the frame";

    // The same run without the document: no magenta at all.
    ZQOSDestroyWindow(hActor);
    hActor = nullptr;
    seen = SKINSEEN();
    kmlSeen = KMLSEEN();
    remove((sDir + "/POI/tower.kml").c_str());
    remove((sDir + "/Zerv.db").c_str());
    remove((sDir + "/registry.ini").c_str());
    EXPECT_EQ(Run(), 0);
}
