// Runs the real program in a virtual X server, so the SDL window path is exercised and not
// only the dummy driver: F8 must write a screenshot whose pixels the window also shows.
#include "lumora/base/tools/zqbase.h"

#include "tests/tools/zipwriter.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

static DWORD LittleU32(const std::vector<BYTE>& a, size_t n)
{
    return DWORD(a[n]) | DWORD(a[n + 1]) << 8 | DWORD(a[n + 2]) << 16 | DWORD(a[n + 3]) << 24;
}

static DWORD BigU32(const std::vector<BYTE>& a, size_t n)
{
    return DWORD(a[n]) << 24 | DWORD(a[n + 1]) << 16 | DWORD(a[n + 2]) << 8 | DWORD(a[n + 3]);
}

// The folder of the program and its data: build/app beside build/tests.
static std::string ProgramFolder()
{
    char szExe[4096];
    ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (n <= 0)
        return "";
    std::string s(szExe, size_t(n));
    s = s.substr(0, s.rfind('/')); // build/tests
    s = s.substr(0, s.rfind('/')); // build
    return s + "/app";
}

static bool HaveTool(const char* szTool)
{
    std::string s = std::string("command -v ") + szTool + " >/dev/null 2>&1";
    return system(s.c_str()) == 0;
}

// One pixel of an xwd dump of a 24-bit TrueColor window, as red, green, blue.
struct XWDIMAGE {
    int nWidth = 0, nHeight = 0;
    std::vector<BYTE> aFile;
    size_t nPixels = 0;
    DWORD nBytesPerLine = 0, nBitsPerPixel = 0, bLsbFirst = 0;
    bool Load(const std::string& sPath)
    {
        aFile = ReadTestFile(sPath);
        if (aFile.size() < 100)
            return false;
        DWORD nHeaderSize = BigU32(aFile, 0);
        bLsbFirst = BigU32(aFile, 28) == 0;
        nBitsPerPixel = BigU32(aFile, 44);
        nBytesPerLine = BigU32(aFile, 48);
        DWORD nColours = BigU32(aFile, 76);
        nWidth = int(BigU32(aFile, 16));
        nHeight = int(BigU32(aFile, 20));
        nPixels = nHeaderSize + nColours * 12;
        return nBitsPerPixel == 32 && aFile.size() >= nPixels + nBytesPerLine * nHeight;
    }
    void Get(int x, int y, int* pR, int* pG, int* pB) const
    {
        size_t n = nPixels + size_t(y) * nBytesPerLine + size_t(x) * 4;
        DWORD v = bLsbFirst ? LittleU32(aFile, n) : BigU32(aFile, n);
        *pR = (v >> 16) & 0xFF;
        *pG = (v >> 8) & 0xFF;
        *pB = v & 0xFF;
    }
};

// Runs the program in a virtual X server from a private copy of its folder (sFolder): it starts
// it, waits for its window ($WID) to show and settle, runs sSteps (shell lines), then ends it
// with SIGTERM and keeps its exit status in zerv.status and its output in zerv.log.
static void RunZervUnderXvfb(const std::string& sSteps, std::string& sFolder,
                             std::vector<BYTE>& aLog, std::vector<BYTE>& aStatus)
{
    std::string sProgram = ProgramFolder();
    ASSERT_EQ(access((sProgram + "/zerv").c_str(), X_OK), 0) << sProgram;
    // LeakSanitizer's own exit-time tracer often crashes here ("Tracer caught signal 11", then
    // "LeakSanitizer has encountered a fatal error"; once in six tries of this test, on two
    // runs in a row): a fault of the sanitizer runtime, not a leak and not ours. Such a run
    // is made again, up to six runs in all; a leak report still fails at once.
    const int RUNS = 6;
    for (int nAttempt = 0; nAttempt < RUNS; nAttempt++) {
        if (nAttempt) { // the folder of the run whose leak check crashed
            ASSERT_EQ(system(("rm -rf '" + sFolder + "'").c_str()), 0);
        }
        // A private copy of the program folder: the run writes its registry and screenshot there.
        sFolder = ZQMakeTempDir(nAttempt ? "zerv_xvfb_again" : "zerv_xvfb");
        std::string sCopy = "cp -a '" + sProgram + "/.' '" + sFolder + "/'";
        ASSERT_EQ(system(sCopy.c_str()), 0);

        std::string sScript =
            "cd '" + sFolder +
            "' || exit 90\n"
            // No user's data of an earlier run of the build's program answers for this one.
            "rm -f registry.ini Zerv*.db* route.dat* path.log*\n"
            // The checks read the 240 x 320 layout as it stands, undoubled.
            "sed -i 's/^vga = 1/vga = 0/' sys.txt\n"
            // The language and voice are chosen: the run starts without the start-language
            // screen.
            "sed -i 's/^\\[interface\\]$/&\\nkeylanguage = \"english US\"\\nkeyvoice = "
            "\"english_m1_us\"/' sys.txt\n"
            "unset SDL_VIDEODRIVER\n"
            // A home of the run's own: the track recorder's safety file lives in the
            // documents folder.
            "export HOME=\"$PWD/home\"; unset XDG_CONFIG_HOME; mkdir -p \"$HOME\"\n"
            // The system's D-Bus library keeps a block for good when a real video driver
            // starts; a sanitizer build must not count it as ours.
            "printf 'leak:libdbus\\n' > lsan.supp\n"
            "LSAN_OPTIONS=\"suppressions=$PWD/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}\" "
            "./zerv > zerv.log 2>&1 &\n"
            "PID=$!\n"
            // The title follows the screen's state: the window is found by its process. A window
            // that goes away during a search fails that search only, so it is tried again. A
            // sanitizer build on a loaded machine may take a minute to show it.
            "WID=''\n"
            "for i in $(seq 600); do\n"
            "  WID=$(xdotool search --onlyvisible --pid $PID 2>/dev/null | head -1)\n"
            "  [ -n \"$WID\" ] && break\n"
            "  kill -0 $PID 2>/dev/null || break; sleep 0.2\n"
            "done\n"
            "[ -n \"$WID\" ] || { echo \"no window of the program was shown\" >> zerv.log; "
            "kill -TERM $PID; exit 91; }\n"
            "sleep 1\n"
            "xdotool windowfocus --sync $WID\n"
            "sleep 1\n"
            // The loading screen gives way to the map, which a loaded machine draws slowly: wait
            // until two dumps of the window a moment apart are the same before going on.
            "for i in $(seq 60); do\n"
            "  xwd -silent -id $WID -out settle1.xwd; sleep 0.25\n"
            "  xwd -silent -id $WID -out settle2.xwd\n"
            "  cmp -s settle1.xwd settle2.xwd && break\n"
            "done\n"
            // A new user's first start shows the terms of use: RETURN accepts them and the map
            // follows, which settles in its turn.
            "xdotool key --window $WID Return\n"
            "sleep 1\n"
            "for i in $(seq 60); do\n"
            "  xwd -silent -id $WID -out settle1.xwd; sleep 0.25\n"
            "  xwd -silent -id $WID -out settle2.xwd\n"
            "  cmp -s settle1.xwd settle2.xwd && break\n"
            "done\n" +
            sSteps +
            // The window found at the start is the program's one window still: a window made
            // anew under the steps' feet would leave them pointing at one that went away.
            "NOW=$(xdotool search --pid $PID 2>/dev/null | tr '\\n' ' ')\n"
            "if [ \"$NOW\" != \"$WID \" ]; then\n"
            "  echo \"the window $WID went away; the program's windows now: $NOW\" >> zerv.log\n"
            "  kill -TERM $PID; wait $PID; exit 92\n"
            "fi\n"
            "kill -TERM $PID\n"
            "wait $PID\n"
            "echo $? > zerv.status\n";
        std::string sScriptPath = sFolder + "/run.sh";
        FILE* pScript = fopen(sScriptPath.c_str(), "w");
        ASSERT_NE(pScript, nullptr);
        fputs(sScript.c_str(), pScript);
        fclose(pScript);
        // The server picks a free display number itself (-displayfd) and writes it once it
        // listens: "xvfb-run -a" picks the first number without a lock file, which another
        // server starting at the same moment, or one of another machine's job that shares
        // our abstract sockets, may also take; the program then cannot open the display.
        // The runs take turns, locked on the program they share.
        std::string sRun =
            "cd '" + sFolder + "' && flock '" + sProgram +
            "/zerv' sh -c 'Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp "
            "5> xdisplay.txt 2> xvfb.log & XPID=$!; "
            "for i in $(seq 300); do [ -s xdisplay.txt ] && break; sleep 0.1; done; "
            "[ -s xdisplay.txt ] || { cat xvfb.log >> zerv.log; kill $XPID; exit 93; }; "
            "DISPLAY=:$(cat xdisplay.txt) sh run.sh; RC=$?; kill $XPID; wait $XPID; "
            "exit $RC'";
        int nStatus = system(sRun.c_str());
        aLog = ReadTestFile(sFolder + "/zerv.log");
        ASSERT_EQ(nStatus, 0) << std::string(aLog.begin(), aLog.end());
        aStatus = ReadTestFile(sFolder + "/zerv.status");
        const std::string sLog(aLog.begin(), aLog.end());
        if (std::string(aStatus.begin(), aStatus.end()) == "0\n" ||
            sLog.find("LeakSanitizer has encountered a fatal error") == std::string::npos ||
            sLog.find("detected memory leaks") != std::string::npos)
            break;
    }
}

static bool HaveXTools()
{
    return HaveTool("Xvfb") && HaveTool("xdotool") && HaveTool("xwd");
}

TEST(ZERVXVFB, F8ScreenshotMatchesTheWindow)
{
    if (!HaveXTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd missing (make deps installs them)";
    std::string sFolder;
    std::vector<BYTE> aLog, aStatus;
    RunZervUnderXvfb(
        // The screenshot counts only when the window is the same before and after it: a
        // screen that still changed in between is shot again.
        "for n in 1 2 3 4 5 6 7 8 9; do\n"
        "  xwd -silent -id $WID -out before.xwd\n"
        "  SHOT=$(printf 'zqscreen_%05d.bmp' $n)\n"
        "  xdotool key F8\n"
        "  for i in $(seq 100); do [ -f $SHOT ] && break; sleep 0.1; done\n"
        "  sleep 0.5\n"
        "  xwd -silent -id $WID -out window.xwd\n"
        "  cmp -s before.xwd window.xwd && break\n"
        "done\n"
        "echo $SHOT > shot.name\n",
        sFolder, aLog, aStatus);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(std::string(aStatus.begin(), aStatus.end()), "0\n")
        << "zerv ends with status 0: " << std::string(aLog.begin(), aLog.end());

    std::vector<BYTE> aShot = ReadTestFile(sFolder + "/shot.name");
    std::string sShot(aShot.begin(), aShot.end());
    while (!sShot.empty() && sShot.back() == '\n')
        sShot.pop_back();
    ASSERT_FALSE(sShot.empty());
    std::vector<BYTE> aBmp = ReadTestFile(sFolder + "/" + sShot);
    ASSERT_EQ(aBmp.size(), 230454u);
    EXPECT_EQ(aBmp[0], 'B');
    EXPECT_EQ(LittleU32(aBmp, 18), 240u);
    EXPECT_EQ(LittleU32(aBmp, 22), 320u);

    // The map's screen shows something: more than one colour.
    bool bVaried = false;
    for (size_t n = 54; n + 3 <= aBmp.size() && !bVaried; n += 3)
        bVaried = aBmp[n] != aBmp[54] || aBmp[n + 1] != aBmp[55] || aBmp[n + 2] != aBmp[56];
    EXPECT_TRUE(bVaried) << "the screenshot is one flat colour";
    // And the map itself: between the scale bar and the About button, roads cross the ground
    // around Vaduz. A view that collapsed to its centre draws the ground and one dot.
    std::map<DWORD, int> mColours;
    for (int y = 40; y < 270; y++)
        for (int x = 0; x < 240; x++) {
            size_t n = 54 + size_t(319 - y) * 720 + size_t(x) * 3;
            mColours[DWORD(aBmp[n]) | DWORD(aBmp[n + 1]) << 8 | DWORD(aBmp[n + 2]) << 16]++;
        }
    int nGround = 0;
    for (const auto& c : mColours)
        nGround = std::max(nGround, c.second);
    EXPECT_GT(230 * 240 - nGround, 1000) << "the map between the bars is bare ground";
    // The window ends on a still frame with the areas filled: at Vaduz most of the map between
    // the bars shows texels of the area tiles (tile 0, the ground, left out). A frame without
    // its areas, or with tiles the texture lacks, shows ground there.
    std::vector<BYTE> aTexture = ReadTestFile(ProgramFolder() + "/icons/texture.bmp");
    ASSERT_GT(aTexture.size(), 54u + 32 * 32 * 3 * 2);
    ASSERT_EQ(LittleU32(aTexture, 18), 32u);
    const int nTextureRows = int(LittleU32(aTexture, 22));
    auto Rgb565 = [](int r, int g, int b) {
        return DWORD(r >> 3) << 11 | DWORD(g >> 2) << 5 | DWORD(b >> 3);
    };
    std::map<DWORD, int> mTexels;
    for (int y = 32; y < nTextureRows; y++) // top-down row y; tiles 1 and up
        for (int x = 0; x < 32; x++) {
            size_t n = 54 + size_t(nTextureRows - 1 - y) * 96 + size_t(x) * 3;
            mTexels[Rgb565(aTexture[n + 2], aTexture[n + 1], aTexture[n])] = 1;
        }
    int nAreaPixels = 0;
    for (int y = 40; y < 270; y++)
        for (int x = 0; x < 240; x++) {
            size_t n = 54 + size_t(319 - y) * 720 + size_t(x) * 3;
            nAreaPixels += int(mTexels.count(Rgb565(aBmp[n + 2], aBmp[n + 1], aBmp[n])));
        }
    // The map's buttons, the compass, the scale bar and the town's outlined roads stand in the
    // sampled rows too: a map whose areas were not filled would show none of their textures.
    EXPECT_GT(nAreaPixels, 230 * 240 / 3) << "the areas are filled";

    XWDIMAGE window;
    ASSERT_TRUE(window.Load(sFolder + "/window.xwd"));
    ASSERT_EQ(window.nWidth, 240);
    ASSERT_EQ(window.nHeight, 320);
    // The window shows what the screenshot holds; SDL widens 5 and 6 bits by bit
    // replication, the screenshot by scaling, so they may differ by a little.
    int nWorst = 0;
    for (int y = 0; y < 320; y++) {
        for (int x = 0; x < 240; x++) {
            size_t n = 54 + size_t(319 - y) * 720 + size_t(x) * 3;
            int r, g, b;
            window.Get(x, y, &r, &g, &b);
            nWorst = std::max(nWorst, abs(r - aBmp[n + 2]));
            nWorst = std::max(nWorst, abs(g - aBmp[n + 1]));
            nWorst = std::max(nWorst, abs(b - aBmp[n]));
        }
    }
    EXPECT_LE(nWorst, 4);
    std::string sClean = "rm -rf '" + sFolder + "'";
    if (!HasFailure()) {
        EXPECT_EQ(system(sClean.c_str()), 0);
    }
}

// The mean brightness of a window dump, (r + g + b) / 3 over every pixel.
static double MeanBrightness(const XWDIMAGE& image)
{
    double nSum = 0;
    for (int y = 0; y < image.nHeight; y++) {
        for (int x = 0; x < image.nWidth; x++) {
            int r, g, b;
            image.Get(x, y, &r, &g, &b);
            nSum += (r + g + b) / 3.0;
        }
    }
    return nSum / (double(image.nWidth) * image.nHeight);
}

// The loading screen hands over to the map. The map's About shows the start screen's about
// page; Back leads through the start page to the map again. No dump of the window taken while
// it returns is darker than the darker of the settled pages it passes (less a margin for what
// the pages show in between): no fade from black.
TEST(ZERVXVFB, BackFromAboutShowsNoDarkFrame)
{
    if (!HaveXTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd missing (make deps installs them)";
    const int DUMPS = 40;
    std::string sFolder;
    std::vector<BYTE> aLog, aStatus;
    // The map's About button lies at 192, 88 (48 x 26); the about page's Back at 72, 190.
    RunZervUnderXvfb("xwd -silent -id $WID -out start.xwd\n"
                     "xdotool mousemove --window $WID 216 101 click 1\n"
                     "for i in $(seq 60); do\n"
                     "  sleep 0.25; xwd -silent -id $WID -out about.xwd\n"
                     "  cmp -s start.xwd about.xwd || break\n"
                     "done\n"
                     "sleep 1\n"
                     "xwd -silent -id $WID -out about.xwd\n"
                     "xdotool mousemove --window $WID 120 206 click 1\n"
                     "for i in $(seq " +
                         std::to_string(DUMPS) +
                         "); do xwd -silent -id $WID -out back_$i.xwd; done\n"
                         "sleep 1\n"
                         "xwd -silent -id $WID -out settled.xwd\n",
                     sFolder, aLog, aStatus);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(std::string(aStatus.begin(), aStatus.end()), "0\n")
        << "zerv ends with status 0: " << std::string(aLog.begin(), aLog.end());

    XWDIMAGE start, about, settled;
    ASSERT_TRUE(start.Load(sFolder + "/start.xwd"));
    ASSERT_TRUE(about.Load(sFolder + "/about.xwd"));
    ASSERT_TRUE(settled.Load(sFolder + "/settled.xwd"));
    const double nStart = MeanBrightness(start);
    EXPECT_NE(start.aFile, about.aFile) << "About showed its page";
    EXPECT_NEAR(MeanBrightness(settled), nStart, 1.0) << "Back showed the map again";
    const double nFloor = std::min(nStart, MeanBrightness(about));
    const double MARGIN = 12;
    double nDarkest = 255;
    int nDarkestDump = 0;
    for (int i = 1; i <= DUMPS; i++) {
        XWDIMAGE dump;
        ASSERT_TRUE(dump.Load(sFolder + "/back_" + std::to_string(i) + ".xwd")) << i;
        double n = MeanBrightness(dump);
        if (n < nDarkest)
            nDarkest = n, nDarkestDump = i;
    }
    EXPECT_GE(nDarkest, nFloor - MARGIN)
        << "dump " << nDarkestDump << " after Back is dark: " << nDarkest << " against " << nFloor;
    if (!HasFailure()) {
        EXPECT_EQ(system(("rm -rf '" + sFolder + "'").c_str()), 0);
    }
}

// The largest channel difference between a 240 x 320 screenshot and a window dump.
static int WorstDifference(const std::vector<BYTE>& aBmp, const XWDIMAGE& window)
{
    int nWorst = 0;
    for (int y = 0; y < 320; y++) {
        for (int x = 0; x < 240; x++) {
            size_t n = 54 + size_t(319 - y) * 720 + size_t(x) * 3;
            int r, g, b;
            window.Get(x, y, &r, &g, &b);
            nWorst = std::max(nWorst, abs(r - aBmp[n + 2]));
            nWorst = std::max(nWorst, abs(g - aBmp[n + 1]));
            nWorst = std::max(nWorst, abs(b - aBmp[n]));
        }
    }
    return nWorst;
}

// The map as a new user meets it: the main screen's "3D" tilts the map into perspective (the
// F8 shot shows what the window shows), and dragging the map with the pen moves it.
TEST(MAPWINDOW, ThreeDTiltsTheMapAndADragMovesIt)
{
    if (!HaveXTools())
        GTEST_SKIP() << "Xvfb, xdotool or xwd missing (make deps installs them)";
    std::string sFolder;
    std::vector<BYTE> aLog, aStatus;
    // Waits until two dumps a moment apart agree, then keeps the last as $1.xwd.
    const std::string sSettle = "settle() {\n"
                                "  for i in $(seq 60); do\n"
                                "    sleep 0.25; xwd -silent -id $WID -out a.xwd; sleep 0.25\n"
                                "    xwd -silent -id $WID -out b.xwd\n"
                                "    cmp -s a.xwd b.xwd && break\n"
                                "  done\n"
                                "  cp b.xwd $1.xwd\n"
                                "}\n";
    // "3D" lies at 192, 32 (48 x 26).
    // A sanitizer build under load may spend seconds on the tilt before it shows anything:
    // the window is awaited until it changes, then until it settles, before it counts.
    RunZervUnderXvfb(sSettle + "settle start\n"
                               "xdotool mousemove --window $WID 216 45 click 1\n"
                               "for i in $(seq 120); do\n"
                               "  sleep 0.25; xwd -silent -id $WID -out c.xwd\n"
                               "  cmp -s c.xwd start.xwd || break\n"
                               "done\n"
                               "settle tilted\n"
                               "xdotool key F8\n"
                               "for i in $(seq 100); do [ -f zqscreen_00001.bmp ] && break; "
                               "sleep 0.1; done\n"
                               "settle window\n"
                               // Dumps over the next seconds: a loaded X server may show the
                               // shot's frame a moment after the program presented it.
                               "for n in $(seq 12); do sleep 0.5; "
                               "xwd -silent -id $WID -out window_$n.xwd; done\n"
                               // A slow (sanitizer) build under load takes its time with each pen
                               // event: the pen moves in steps (the first at once, so that the
                               // press is no long press), and the map is awaited before it settles.
                               "xdotool mousemove --window $WID 160 220 mousedown 1 "
                               "mousemove --window $WID 150 210\n"
                               "sleep 0.3; xdotool mousemove --window $WID 140 200\n"
                               "sleep 0.3; xdotool mousemove --window $WID 100 160\n"
                               "sleep 0.3; xdotool mouseup 1\n"
                               "for i in $(seq 60); do\n"
                               "  sleep 0.25; xwd -silent -id $WID -out c.xwd\n"
                               "  cmp -s c.xwd tilted.xwd || break\n"
                               "done\n"
                               "settle dragged\n",
                     sFolder, aLog, aStatus);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(std::string(aStatus.begin(), aStatus.end()), "0\n")
        << "zerv ends with status 0: " << std::string(aLog.begin(), aLog.end());
    XWDIMAGE start, tilted, window, dragged;
    ASSERT_TRUE(start.Load(sFolder + "/start.xwd"));
    ASSERT_TRUE(tilted.Load(sFolder + "/tilted.xwd"));
    ASSERT_TRUE(window.Load(sFolder + "/window.xwd"));
    ASSERT_TRUE(dragged.Load(sFolder + "/dragged.xwd"));
    EXPECT_NE(start.aFile, tilted.aFile) << "3D changed the map";
    EXPECT_NE(tilted.aFile, dragged.aFile) << "the drag moved the map";
    std::vector<BYTE> aBmp = ReadTestFile(sFolder + "/zqscreen_00001.bmp");
    ASSERT_EQ(aBmp.size(), 230454u);
    int nBest = WorstDifference(aBmp, window);
    for (int n = 1; n <= 12 && nBest > 4; n++) {
        XWDIMAGE later;
        if (later.Load(sFolder + "/window_" + std::to_string(n) + ".xwd"))
            nBest = std::min(nBest, WorstDifference(aBmp, later));
    }
    EXPECT_LE(nBest, 4) << "the F8 shot shows the window, at once or within six seconds";
    // The tilted map is no longer the top view: the map between the buttons differs from the
    // start's in most rows.
    int nRowsChanged = 0;
    for (int y = 80; y < 270; y++) {
        bool bChanged = false;
        for (int x = 110; x < 240 && !bChanged; x++) {
            int r1, g1, b1, r2, g2, b2;
            start.Get(x, y, &r1, &g1, &b1);
            tilted.Get(x, y, &r2, &g2, &b2);
            bChanged = r1 != r2 || g1 != g2 || b1 != b2;
        }
        nRowsChanged += bChanged;
    }
    EXPECT_GT(nRowsChanged, 150);
    // Above the horizon, which the 3D button's tilt puts a few rows below the map's top, the
    // sky strip shows the light end of its blue gradient across the map right of the buttons;
    // the top view shows the map there.
    auto SkyShare = [](const XWDIMAGE& shot) {
        int nSky = 0, nAll = 0;
        for (int y = 0; y < 7; y++)
            for (int x = 100; x < 240; x++, nAll++) {
                int r, g, b;
                shot.Get(x, y, &r, &g, &b);
                nSky += b >= 235 && b >= r + 40 && g > r;
            }
        return nSky * 100 / nAll;
    };
    EXPECT_GT(SkyShare(tilted), 70) << "the sky strip above the horizon";
    EXPECT_LT(SkyShare(start), 10);
    if (!HasFailure()) {
        EXPECT_EQ(system(("rm -rf '" + sFolder + "'").c_str()), 0);
    }
}
