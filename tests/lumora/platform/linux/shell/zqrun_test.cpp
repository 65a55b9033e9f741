// Whole runs of the shell: restart loop, engine start, restore from backup, the memory check.
#include "lumora/platform/linux/shell/zqmain_linux.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqspritestock.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqmachine.h"
#include "lumora/truetype/zqttfstock.h"
#include "src/main/gpsapp.h"
#include "tests/tools/picturewriters.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/gridmap.h"
#include "tests/tools/testmainwindow.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The ASSERT is why this returns void, and a failed one leaves only this helper: the caller runs
// on with the file missing. The copy goes through memory whole, and "wb" replaces a file that is
// already there.
void CopyFile(const std::string& sFrom, const std::string& sTo)
{
    std::string s = ZQReadFileText(sFrom);
    FILE* pFile = fopen(sTo.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(s.data(), 1, s.size(), pFile);
    fclose(pFile);
}

// A real user database whose table MARKER holds one row naming the file.
void WriteMarkerDatabase(const std::string& sPath, const char* szMarker)
{
    sqlite3* pDB = nullptr;
    // Opening creates the file when there is none. The tables are then made without IF NOT EXISTS,
    // so each path can be written once only.
    ASSERT_EQ(sqlite3_open(sPath.c_str(), &pDB), SQLITE_OK);
    // The settings table makes it a user database that a restore accepts.
    std::string sSql = std::string("CREATE TABLE SETTINGS_V1(F1 INTEGER, DATA BLOB);"
                                   "CREATE TABLE MARKER(NAME TEXT); INSERT INTO MARKER VALUES('") +
                       szMarker + "');";
    // One call runs all three statements. The marker is pasted between single quotes, so it must
    // not hold a quote itself.
    EXPECT_EQ(sqlite3_exec(pDB, sSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDB);
}

// The marker row of a database, or what went wrong.
std::string ReadMarker(const std::string& sPath)
{
    sqlite3* pDB = nullptr;
    // The answer is set one step ahead of each call that may fail. A missing file leaves "cannot
    // open", since a read-only open creates nothing; a database without the table, or with an
    // empty one, leaves "no marker". Either text then shows up in the failed comparison of the
    // test.
    std::string sMarker = "cannot open";
    if (sqlite3_open_v2(sPath.c_str(), &pDB, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* pStmt = nullptr;
        sMarker = "no marker";
        if (sqlite3_prepare_v2(pDB, "SELECT NAME FROM MARKER", -1, &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW)
            sMarker = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
        // The column's text belongs to the statement, so it has been copied into sMarker before
        // this. After a failed prepare pStmt is null, which SQLite accepts here.
        sqlite3_finalize(pStmt);
    }
    // Outside the if, because SQLite usually hands out a handle even when the open fails, and that
    // one has to be closed too.
    sqlite3_close(pDB);
    return sMarker;
}

// What each run does once its engine has started (300 ms after its window appeared).
enum RUNACTION { RUN_QUIT_RESTORE, RUN_PC_RESTART, RUN_PC_CLOSE };
// Entry n is the action of run n, counted from 0. These lists are globals because the window
// procedure and the trace hook are plain functions that get no fixture; they outlive a test and
// are cleared between tests.
std::vector<RUNACTION> lScript;
std::vector<ZQHWND> lMainWindows;
std::vector<int> lScreenAtAction; // theScreen existed when the action ran
std::vector<ZQHWND> lActors;      // actor windows, destroyed by the test when left over

// Acts once for its run: the first timer message stops the timer, notes whether the screen exists,
// carries out the scripted action and destroys the actor's own window. Other messages are answered
// with 0 and have no effect.
LRESULT ActorProc(ZQHWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    if (nMessage != WM_TIMER)
        return 0;
    ZQOSKillTimer(hWnd, 1);
    // WatchTrace adds the main window before it makes the actor, so the list is never empty here.
    // In the first run it holds one window, giving 1 - 1 = 0 and thus lScript[0].
    size_t nRun = lMainWindows.size() - 1;
    lScreenAtAction.push_back(theScreen != nullptr);
    // A run past the end of the script is closed, so one restart too many ends in a wrong window
    // count and not in an endless loop.
    switch (nRun < lScript.size() ? lScript[nRun] : RUN_PC_CLOSE) {
    case RUN_QUIT_RESTORE:
        // The quit code 3 has nothing to do with the PC command 3 below: this one ends the run for
        // a restore and a new start, that one closes the program.
        ZQQuit(3);
        break;
    case RUN_PC_RESTART:
        ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 1, 0);
        break;
    case RUN_PC_CLOSE:
        ZQOSPostMessage(ZQGetMainWindow(), ZQ_WM_PC_COMMAND, 3, 0);
        break;
    }
    ZQOSDestroyWindow(hWnd);
    return 0;
}

// The console's first help line marks a new main window: an actor window is set up for it.
void WatchTrace(const char16_t* pText)
{
    // The whole line must match. If the console's wording changes, no actor is made and none of
    // the scripted actions happens.
    if (std::u16string(pText) != u"Lumora Debug Console 0.3")
        return;
    // Comes before the actor is made, as the length of this list tells ActorProc which run it is
    // in.
    lMainWindows.push_back(ZQGetMainWindow());
    ZQHWND hActor = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"actor", ActorProc, 1, 1);
    ZQOSSetTimer(hActor, 1, 300);
    lActors.push_back(hActor);
}

// A program folder with the run-time files the engine start needs, as the current folder.
class ZQRUNTEST : public testing::Test
{
protected:
    // The order matters: the real program path is read first, as it leads to the build's files and
    // is replaced further down. The folder is filled next, then made the current one, and the
    // hooks come last, when a run would find everything in place.
    void SetUp() override
    {
        char szExe[4096];
        ASSERT_TRUE(ZQOSGetProgramPath(szExe, sizeof(szExe)));
        std::string sBuild = szExe;
        // For /b/build/tests/prog the first cut leaves /b/build/tests, without its slash, so the
        // second finds the slash before "tests" and leaves /b/build/. That slash stays because
        // "app/..." is appended directly.
        sBuild.erase(sBuild.rfind('/'));     // .../build/tests
        sBuild.erase(sBuild.rfind('/') + 1); // .../build/
        sDir = ZQMakeTempDir("run");
        ASSERT_FALSE(sDir.empty());
        CopyFile(sBuild + "app/ctype.dat", sDir + "/ctype.dat");
        // mkdir makes one level at a time, so a parent such as /ui has to stand before
        // /ui/daylight.
        for (const char* szFolder :
             {"/fonts", "/ui", "/ui/daylight", "/uicommon", "/uicommon/daylight", "/lang", "/voice",
              "/icons", "/config", "/title"})
            ASSERT_EQ(mkdir((sDir + szFolder).c_str(), 0755), 0);
        // The loading, start and main screens are data: their descriptions, theme files (the
        // day theme's), pictures, fonts, and the map's styles, colours and icon strips.
        for (const char* szFile : {"ui/start_240_320.ui",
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
                                   "ui/settings.ui",
                                   "ui/main_240_320_scheme.ui",
                                   "ui/sync_240_320.ui",
                                   "ui/sync_240_320_scheme.ui",
                                   "ui/button.bmp",
                                   "ui/logo.bmp",
                                   "ui/daylight/start_240_320_scheme.ui",
                                   "ui/daylight/main_240_320_scheme.ui",
                                   "ui/daylight/button.bmp",
                                   "ui/daylight/logo.bmp",
                                   "ui/smallbutton.bmp",
                                   "ui/daylight/smallbutton.bmp",
                                   "ui/popup.bmp",
                                   "ui/daylight/popup.bmp",
                                   "ui/popuprule.bmp",
                                   "ui/daylight/popuprule.bmp",
                                   "uicommon/scheme.ui",
                                   "uicommon/daylight/scheme.ui",
                                   "uicommon/circle.spr",
                                   "uicommon/circle.bmp",
                                   "uicommon/northlock.spr",
                                   "uicommon/northlock.bmp",
                                   "uicommon/daylight/circle.spr",
                                   "uicommon/daylight/northlock.spr",
                                   "title/loading1.bmp",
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
        // These three folders are copied whole, one level deep, so a new icon or font needs no
        // entry in the list above. Skipping names that begin with a dot leaves out "." and "..",
        // which cannot be copied as files.
        for (const char* szFolder : {"icons", "fonts", "config"}) {
            DIR* pDir = opendir((sBuild + "app/" + szFolder).c_str());
            ASSERT_NE(pDir, nullptr);
            while (dirent* pEntry = readdir(pDir))
                if (pEntry->d_name[0] != '.')
                    CopyFile(sBuild + "app/" + szFolder + "/" + pEntry->d_name,
                             sDir + "/" + szFolder + "/" + pEntry->d_name);
            closedir(pDir);
        }
        // The screens as drawn, undoubled: the runs stay quick.
        FILE* pSys = fopen((sDir + "/sys.txt").c_str(), "wb");
        ASSERT_NE(pSys, nullptr);
        // keyvoice is the name of the voice pack copied above, without its .zip; the two have to
        // change together.
        fputs("[interface]\nvga = 0\nkeylanguage = \"english US\"\nkeyvoice = \"english_m1_us\"\n",
              pSys);
        fclose(pSys);
        // The start opens the maps of its folder: a small writer-built one.
        ASSERT_EQ(mkdir((sDir + "/maps").c_str(), 0755), 0);
        GRIDMAP grid = BuildGridMap(GRIDMAPPLAN());
        ASSERT_TRUE(WriteBytesToFile(sDir + "/maps/grid.tzq", WriteRoadMap(grid.map, grid.roads)));
        // Only the path counts: no program of that name is put into the folder.
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
        ASSERT_EQ(getcwd(szOldDir, sizeof(szOldDir)), szOldDir);
        ASSERT_EQ(chdir(sDir.c_str()), 0);
        // Left from an earlier test, three old windows would make the first new run number 3, past
        // the end of its script.
        lScript.clear();
        lMainWindows.clear();
        lScreenAtAction.clear();
        ZQOSSetTraceHook(WatchTrace);
        AppRegisterHooks(); // the whole program runs, as zerv starts it
    }
    void TearDown() override
    {
        for (ZQHWND hActor : lActors)
            ZQOSDestroyWindow(hActor);
        lActors.clear();
        ZQOSSetTraceHook(nullptr);
        ZQSetAppHooks(nullptr);
        ZQOSSetProgramPath(nullptr);
        ASSERT_EQ(chdir(szOldDir), 0);
    }
    // Held without a closing slash: paths are built as sDir + "/name", and the AppDir check adds
    // the slash itself.
    std::string sDir;
    char szOldDir[4096];
};

} // namespace

TEST_F(ZQRUNTEST, RestartsRestoreAndClose)
{
    // The two files differ in their marker only, so the marker found at the end tells which
    // content Zerv.db has.
    WriteMarkerDatabase(sDir + "/Zerv.db", "current");
    WriteMarkerDatabase(sDir + "/Zerv_backup.db", "backup");
    // Two restarts and an end: run 0 quits for the restore, run 1 is restarted by PC command 1,
    // and run 2 is closed by command 3, upon which ZQMain returns 0.
    lScript = {RUN_QUIT_RESTORE, RUN_PC_RESTART, RUN_PC_CLOSE};

    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    EXPECT_EQ(ZQMain(1, aArgs), 0);

    ASSERT_EQ(lMainWindows.size(), 3u);
    EXPECT_NE(lMainWindows[0], lMainWindows[1]) << "each run makes a new main window";
    EXPECT_NE(lMainWindows[1], lMainWindows[2]);
    EXPECT_EQ(lScreenAtAction, std::vector<int>({1, 1, 1})) << "every run started its engine";
    EXPECT_EQ(theShell.bSyncStart, 1) << "PC command 1 asked for the desktop-link start";
    EXPECT_EQ(theScreen, nullptr);
    EXPECT_EQ(ReadMarker(sDir + "/Zerv.db"), "backup") << "the backup was restored";
    // The restore copies the backup and leaves it in place.
    EXPECT_EQ(ReadMarker(sDir + "/Zerv_backup.db"), "backup");

    char16_t aText[300];
    ASSERT_EQ(ZQRegGetString(u"AppDir", aText, 299), 1);
    // Widens byte by byte, which is right only for a folder path in plain ASCII.
    std::u16string sExpected(sDir.begin(), sDir.end());
    EXPECT_EQ(std::u16string(aText), sExpected + u"/");
    ASSERT_EQ(ZQRegGetString(u"StartSuccess", aText, 4), 1);
    EXPECT_EQ(std::u16string(aText), u"T");
}

TEST_F(ZQRUNTEST, AFailedEngineStartEndsTheRun)
{
    // A folder in the registry file's place: the application cannot store AppDir, says where
    // and why, and the run ends at once with a failure status.
    ASSERT_EQ(mkdir((sDir + "/registry.ini").c_str(), 0755), 0);
    // Stands in for the box, so nobody has to press a button, and sends its text to stderr, where
    // the exit check below looks for it.
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
        for (const char16_t* p = pText; *p; p++)
            fputc(char(*p), stderr);
        fputc('\n', stderr);
        return int(ZQID_OK);
    });
    char* aArgs[] = {const_cast<char*>("zerv"), nullptr};
    // The run ends the whole process, so it is done in a child process. In the pattern ".*" covers
    // the temporary folder, which differs each time; the last words are the system's own text for
    // opening a folder as a file.
    EXPECT_EXIT(ZQMain(1, aArgs), testing::ExitedWithCode(1),
                "Unable to write registry.ini in the program folder .*: Is a directory");
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_TRUE(lScreenAtAction.empty()) << "the run ended before its first clock tick";
}

TEST_F(ZQRUNTEST, TooLittleMemoryEndsWithAFailureStatus)
{
    // One byte less than 6 MB: 6 * 1024 * 1024 = 6291456.
    ZQOSSetMemorySource([]() -> uint32_t { return 6291455u; });
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t*, UINT) {
        // rfind from position 0 can match only at the very start, so this prints 1 when the text
        // begins with these words and 0 otherwise.
        fprintf(stderr, "box: %d\n",
                std::u16string(pText).rfind(u"You need at least 6 MB", 0) == 0);
        return int(ZQID_OK);
    });
    EXPECT_EXIT(ZQRunOnce(), testing::ExitedWithCode(1), "box: 1");
    ZQOSSetMessageBoxHook(nullptr);
    ZQOSSetMemorySource(nullptr);
}

TEST_F(ZQRUNTEST, EngineStopLeavesNothingAndTheNextStartBuildsAnew)
{
    BMPPICTURE bmp;
    bmp.nWidth = bmp.nHeight = 2;
    bmp.nBits = 24;
    // One value for each of the 2 * 2 pixels.
    bmp.aPixels.assign(4, 0x00FF00);
    BYTES aFile = WriteBmp(bmp);
    FILE* pFile = fopen((sDir + "/dot.bmp").c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    fwrite(aFile.data(), 1, aFile.size(), pFile);
    fclose(pFile);

    ZQGetProgramFolder();
    TESTMAINWINDOW window; // the display of the application's start sizes it
    // The second round is the real check: it starts after a stock that had loaded dot.bmp was
    // taken down.
    for (int nRun = 0; nRun < 2; nRun++) {
        SCOPED_TRACE(nRun ? "second run" : "first run");
        ASSERT_EQ(ZQEngineInit(), 1);
        EXPECT_NE(theFileSystem, nullptr);
        EXPECT_NE(theMachine, nullptr);
        EXPECT_NE(theTTFStock, nullptr);
        EXPECT_NE(theScreen, nullptr);
        ASSERT_NE(theBmpStock, nullptr);
        ASSERT_NE(theSpriteStock, nullptr);
        // Has to come before Get, which loads the picture. A stock surviving from the first round
        // would still know it and give an index, not -1.
        EXPECT_EQ(theBmpStock->Find(u"dot.bmp", 0), -1) << "nothing of the first run";
        EXPECT_NE(theBmpStock->Get(u"dot.bmp", 0, 0), nullptr);
        ZQEngineDone();
        EXPECT_EQ(theFileSystem, nullptr);
        EXPECT_EQ(theMachine, nullptr);
        EXPECT_EQ(theTTFStock, nullptr);
        EXPECT_EQ(theBmpStock, nullptr);
        EXPECT_EQ(theSpriteStock, nullptr);
        EXPECT_EQ(theScreen, nullptr);
    }
}
