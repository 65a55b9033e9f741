/*
 * Runs GEODB::InitDBFiles over small maps written for each test and checks which files stay open,
 * how they are numbered and where the map centre and start position end up. List writes a map and
 * enters it in mapList; Init makes a new database and opens that list; OpenNames then shows the
 * files left, in their order. What was dropped and why is read from the trace output, which a hook
 * collects in theLog. The centre and start position are read from theState, which some tests also
 * set beforehand.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <string>

static std::string theLog;
// Cuts each character to one byte, which is enough for the ASCII text compared here.
static void CaptureTrace(const char16_t* pText)
{
    for (const char16_t* p = pText; *p; p++)
        theLog += char(*p);
}

// Fixture that collects the trace text and takes both platform hooks out again afterwards, since
// these are global and would otherwise reach into the next test.
class INITDBFILES : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        theLog.clear();
        ZQOSSetTraceHook(CaptureTrace);
    }
    void TearDown() override
    {
        ZQOSSetTraceHook(nullptr);
        ZQOSSetMemorySource(nullptr);
        GEODBTEST::TearDown();
    }
    // Writes the map and lists it with the level its id gives.
    std::string List(const std::string& sName, const MAPPLAN& plan)
    {
        std::string sPath = WriteMapFile(sName, WriteMap(plan));
        mapList.Add(sPath, MapIdLevel(plan.nMapId));
        return sPath;
    }
    std::string Name(const std::string& sFile) { return sDir + "/" + sFile; }
    // Does not clear mapList, so a second call opens the same list again plus what was added
    // since. It returns 1 when maps were opened and 0 for an empty list.
    int Init()
    {
        pDB.reset(new GEODB);
        return pDB->InitDBFiles();
    }
    std::vector<std::string> OpenNames()
    {
        std::vector<std::string> a;
        for (int i = 0; i < pDB->lDBFiles.GetCount(); i++) {
            std::string s;
            for (const char16_t* p = pDB->lDBFiles.Get(i)->GetFileName(); *p; p++)
                s += char(*p);
            a.push_back(s.substr(s.rfind('/') + 1));
        }
        return a;
    }
};

// The expected log line: the words E and N stand for the open and the added file.
static std::string ExpandNames(const std::string& s, const std::string& sE, const std::string& sN)
{
    std::string sOut;
    for (size_t i = 0; i < s.size(); i++) {
        // A letter counts as a name only when it stands alone or right before a bracket: in
        // "N[english US]" the N is replaced, while letters inside other words stay.
        bool bWord = (i == 0 || s[i - 1] == ' ') &&
                     (i + 1 == s.size() || s[i + 1] == ' ' || s[i + 1] == '[');
        if (bWord && s[i] == 'E')
            sOut += sE;
        else if (bWord && s[i] == 'N')
            sOut += sN;
        else
            sOut += s[i];
    }
    return sOut;
}

static MAPPLAN Copy(DWORD nMapId, DWORD nDataVersion, const char* szLanguage)
{
    MAPPLAN plan;
    plan.nMapId = nMapId;
    plan.nDataVersion = nDataVersion;
    plan.sLanguage = szLanguage;
    return plan;
}

TEST_F(INITDBFILES, DuplicatesKeepOneCopyByEditionVersionAndLanguage)
{
    struct CASE {
        MAPPLAN open, added;
        const char* szKept;
        const char* szLog; // with E = open.tzq and N = added.tzq
        const char* szWhy;
    };
    const DWORD id = 0x00400400;
    // The open copy is listed first in each case. The edition, held from bit 3 of the id, goes
    // before the rest: 2 beats 1 even with version 1 against 9 and no language match. Then a
    // matching language wins, for the older copy as well. With no match the newer stays, unless it
    // has a name and the older has none.
    const CASE aCases[] = {
        {Copy(id, 1, "german"), Copy(id, 2, "english US"), "added.tzq",
         "N[english US] matches UI lang, dropping older E[german]", "a: the newer matches"},
        {Copy(id, 2, "german"), Copy(id, 1, "english US"), "added.tzq",
         "N[english US] matches UI lang, dropping newer E[german]", "b: only the older matches"},
        {Copy(id, 2, "german"), Copy(id, 1, ""), "added.tzq",
         "E[german] doesn't match UI lang, keeping N[]", "c: the newer has a name, the older none"},
        {Copy(id, 1, "german"), Copy(id, 2, "french"), "added.tzq",
         "E[german] doesn't match UI lang, keeping N[french]", "d: otherwise the older goes"},
        {Copy(id, 1, ""), Copy(id, 1, ""), "open.tzq", "N[] doesn't match UI lang, keeping E[]",
         "equal stamps, no names: the open copy stays"},
        {Copy(id, 1, "german"), Copy(id, 1, ""), "added.tzq",
         "E[german] doesn't match UI lang, keeping N[]",
         "equal stamps, only the open copy has a non-matching name: it goes"},
        {Copy(id | (2 << 3), 1, ""), Copy(id | (1 << 3), 9, "english US"), "open.tzq", "N dropped",
         "a lower edition goes whatever its version"},
        {Copy(id | (1 << 3), 9, ""), Copy(id | (2 << 3), 1, ""), "added.tzq", "E dropped (other)",
         "a higher edition replaces the open copy"},
        {Copy(id, 1, ""), Copy(id | 0x40000000, 1, ""), "open.tzq",
         "N filtered, overview map of E", "the new map is the overview"},
        {Copy(id | 0x40000000, 1, ""), Copy(id, 1, ""), "added.tzq",
         "N has filtered out the overview E", "the open map is the overview"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        mapList.ClearMapList();
        theLog.clear();
        List("open.tzq", c.open);
        List("added.tzq", c.added);
        ASSERT_EQ(Init(), 1);
        EXPECT_EQ(OpenNames(), std::vector<std::string>{c.szKept});
        std::string sLog = ExpandNames(c.szLog, Name("open.tzq"), Name("added.tzq"));
        EXPECT_NE(theLog.find(sLog), std::string::npos) << sLog << "\n" << theLog;
    }
}

TEST_F(INITDBFILES, DroppingAnOpenFileRenumbersTheRest)
{
    MAPPLAN level2 = Copy(0xC8000400, 1, "");
    List("a_level2.tzq", level2);
    List("b_level3.tzq", Copy(0x00400400, 1, ""));
    List("c_level3.tzq", Copy(0x00800400, 1, ""));
    // Replaces b, which sits in the middle of the open files, so c moves down from number 2 to 1
    // and d becomes 2.
    List("d_level3.tzq", Copy(0x00400400, 2, "")); // a newer copy of b
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"a_level2.tzq", "c_level3.tzq", "d_level3.tzq"}));
    // Each entry is the number of files up to and including that level: none at level 1, one at
    // level 2, three at level 3. GetFileLevel counts levels from 0, so level 2 gives 1.
    EXPECT_EQ(pDB->anLevelEnd[0], 0);
    EXPECT_EQ(pDB->anLevelEnd[1], 1);
    EXPECT_EQ(pDB->anLevelEnd[2], 3);
    const int aLevels[] = {1, 2, 2};
    for (int i = 0; i < 3; i++) {
        DBFile* pFile = pDB->lDBFiles.Get(i);
        EXPECT_EQ(pFile->nFileNumber, i);
        EXPECT_EQ(pDB->GetFileLevel(pFile), aLevels[i]);
        // Nothing cached under an old number: each number's header is its own file's.
        GEODBRAW* pBlock = pDB->GetHeaderBlock(i);
        EXPECT_EQ(ReadLE32(pBlock->GetBytes() + MAPH_MAP_ID), pFile->GetMapId());
        pDB->ReleaseObject(pBlock);
    }
    EXPECT_NE(theLog.find("b_level3.tzq dropped (other)"), std::string::npos);
}

TEST_F(INITDBFILES, AnEmptyListOpensNothingAndMapsThatAllFailAreFatal)
{
    // An empty list is no error, but a list from which nothing opens ends the process.
    EXPECT_EQ(Init(), 0);
    mapList.Add(sDir + "/gone.tzq", 3, 0, 1000);
    EXPECT_EXIT(Init(), testing::ExitedWithCode(1), "Missing map files");
}

TEST_F(INITDBFILES, AMapThatCannotBeOpenedIsSkipped)
{
    mapList.Add(sDir + "/gone.tzq", 3, 0, 1000);
    List("here.tzq", Copy(0x00400400, 1, ""));
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(OpenNames(), std::vector<std::string>{"here.tzq"});
    EXPECT_NE(theLog.find("Initialize failed!"), std::string::npos);
}

static uint32_t nTheFreeMemory = 0;
static uint32_t FreeMemory()
{
    return nTheFreeMemory;
}

TEST_F(INITDBFILES, CacheBudgetFollowsFreeMemory)
{
    ZQOSSetMemorySource(FreeMemory);
    // The results fit a third of the free kilobytes, kept between 4096 and 8192: 20480 / 3 = 6826,
    // 10240 / 3 = 3413 is raised to 4096, and 65536 / 3 = 21845 is lowered to 8192.
    const std::pair<uint32_t, DWORD> aCases[] = {
        {20u << 20, 6826}, {10u << 20, 4096}, {64u << 20, 8192}, {0, 4096}};
    for (auto c : aCases) {
        nTheFreeMemory = c.first;
        EXPECT_EQ(GEODB::ComputeCacheBudget(), c.second) << (c.first >> 20) << " MB";
    }
    CreateAppGlobals();
    theSysIni->Parse("[debug]\ncache=1234\n");
    // The setting is used as it stands: 1234 lies below the lower bound of 4096 and is not raised.
    EXPECT_EQ(GEODB::ComputeCacheBudget(), 1234u) << "\"cache\" of \"sys.txt\" replaces it";
    DestroyAppGlobals();
}

TEST_F(INITDBFILES, TheDefaultCentrePrefersLevel2)
{
    MAPPLAN level3 = Copy(0x00400400, 1, "");
    // Box corners are x1, y1, x2, y2. This box has its centre near (200, 200) and its map is
    // listed first, so a centre of (0, 0) shows that the level decides and not the order.
    level3.aBox[0] = 100, level3.aBox[1] = 300, level3.aBox[2] = 301, level3.aBox[3] = 101;
    MAPPLAN level2 = Copy(0xC8000400, 1, "");
    level2.aBox[0] = -10, level2.aBox[1] = 20, level2.aBox[2] = 11, level2.aBox[3] = -20;
    List("l3.tzq", level3);
    List("l2.tzq", level2);
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(theState->ptMapCentre.x, 0);  // (11 - -10) / 2 + -10
    EXPECT_EQ(theState->ptMapCentre.y, 0);  // (-20 - 20) / 2 + 20
    EXPECT_EQ(theState->nFirstStart, 0);
    EXPECT_EQ(theState->ptStartPosition.x, 0);
}

TEST_F(INITDBFILES, FixStartPositionKeepsACentreStrictlyInsideADetailMap)
{
    MAPPLAN level3 = Copy(0x00400400, 1, "");
    const int32_t aRect[4] = {100, 500, 300, 200}; // left, upper, right, lower
    memcpy(level3.aRect, aRect, sizeof(aRect));
    // The box centre is (500, 500), outside the rectangle, so a moved centre cannot be mistaken
    // for one that was kept.
    level3.aBox[0] = 0, level3.aBox[1] = 1000, level3.aBox[2] = 1000, level3.aBox[3] = 0;
    List("l3.tzq", level3);
    ASSERT_EQ(Init(), 1);
    struct CASE {
        int32_t x, y;
        bool bKept;
    };
    // The edges count as outside: x = 100 or 300 and y = 500 send the centre away, while (299,
    // 201) is one unit inside and stays.
    const CASE aCases[] = {{150, 300, true}, {100, 300, false}, {150, 500, false},
                           {299, 201, true}, {300, 300, false}, {50, 300, false}};
    for (const CASE& c : aCases) {
        theState->SetMapCentre(ZQPOINT(c.x, c.y));
        pDB->FixStartPosition();
        ZQPOINT pt;
        theState->GetMapCentre(&pt);
        EXPECT_EQ(pt.x, c.bKept ? c.x : 500) << c.x << "," << c.y;
        EXPECT_EQ(pt.y, c.bKept ? c.y : 500);
    }
}

// A start position outside every detail map (stored before these maps were installed, or the
// built-in default) moves to the map centre with its saved value; one inside stays.
TEST_F(INITDBFILES, FixStartPositionBringsAStartOutsideEveryMapToTheCentre)
{
    MAPPLAN level3 = Copy(0x00400400, 1, "");
    const int32_t aRect[4] = {100, 500, 300, 200}; // left, upper, right, lower
    memcpy(level3.aRect, aRect, sizeof(aRect));
    level3.aBox[0] = 0, level3.aBox[1] = 1000, level3.aBox[2] = 1000, level3.aBox[3] = 0;
    List("l3.tzq", level3);
    ASSERT_EQ(Init(), 1);
    // This centre lies inside the rectangle, so FixStartPosition keeps it and has a valid place to
    // move the start to.
    theState->SetMapCentre(ZQPOINT(150, 300));
    theState->ptStartPosition = theState->ptSavedStartPosition = ZQPOINT(159723722, 398444563);
    pDB->FixStartPosition();
    EXPECT_EQ(theState->ptStartPosition.x, 150);
    EXPECT_EQ(theState->ptStartPosition.y, 300);
    EXPECT_EQ(theState->ptSavedStartPosition.x, 150);
    EXPECT_EQ(theState->ptSavedStartPosition.y, 300);
    theState->ptStartPosition = theState->ptSavedStartPosition = ZQPOINT(250, 250);
    pDB->FixStartPosition();
    EXPECT_EQ(theState->ptStartPosition.x, 250);
    EXPECT_EQ(theState->ptSavedStartPosition.y, 250);
}

TEST_F(INITDBFILES, FindFileIndexByIdRemembersItsLastAnswer)
{
    List("a.tzq", Copy(0x00400400, 1, ""));
    List("b.tzq", Copy(0x00800400, 1, ""));
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(pDB->FindFileIndexById(0x00800400), 1);
    EXPECT_EQ(pDB->FindFileIndexById(0x00800400), 1);
    // Two lookups but one search: the repeated id is answered from the last result. The unknown id
    // below is searched for too and gives -1.
    EXPECT_EQ(pDB->nIdSearches, 1);
    EXPECT_EQ(pDB->FindFileIndexById(0x12345678), -1);
    EXPECT_EQ(pDB->nIdSearches, 2);
}

TEST_F(INITDBFILES, GetFileLevelOfAFileNotOpenIsFatal)
{
    List("a.tzq", Copy(0x00400400, 1, ""));
    ASSERT_EQ(Init(), 1);
    DBFile stranger(u"x");
    // The file was never added, so the search runs off the list and the assertion ends the process
    // instead of giving a made-up level.
    EXPECT_DEATH(pDB->GetFileLevel(&stranger), "i<lDBFiles.nCount");
}

// A detail map of one street grid whose settlement 1 ("Start", POI 0 at the grid's first
// junction) is its start settlement, with a street index when asked; nFiller pads the map.
static MAPBYTES StartMap(DWORD nMapId, bool bIndexed, int32_t nShift, GEOCOORD* pPoi)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    gp.nPoisPerArea = 1;
    gp.nWest += nShift;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = nMapId;
    grid.map.nStartSettlement = 1;
    grid.map.aTables[2].aPages = MakeSettlementPages({{u"Start", 1, 0, 1}});
    // Without the index the settlement is still there, but it is not taken as a start.
    if (bIndexed) {
        STREETINDEXPLAN s;
        s.nId = 1, s.index.bInline = true, s.index.aInlineStreets = {0x10000};
        grid.roads.search.aSettlements = {s};
    }
    *pPoi = grid.Position(0, 0);
    return WriteRoadMap(grid.map, grid.roads);
}

TEST_F(INITDBFILES, AFirstStartCentresOnTheStartSettlement)
{
    GEOCOORD small, large;
    MAPBYTES a = StartMap(0x00400400, true, 0, &small);
    // A shift of 320000 units keeps the two start points apart, so the assertions tell which map
    // was chosen.
    MAPBYTES b = StartMap(0x00800400, true, 64 * 5000, &large);
    // Trailing zeros raise the file size without changing the streets. The larger map comes second
    // in the list, so it does not win by being first.
    b.resize(b.size() + 9000, 0); // the larger map wins
    mapList.Add(WriteMapFile("a.tzq", a), 3);
    mapList.Add(WriteMapFile("b.tzq", b), 3);
    // A precondition: Init clears this flag, so a second run would no longer count as a first
    // start.
    ASSERT_EQ(theState->nFirstStart, 1);
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(theState->ptMapCentre.x, large.gpHorizontal);
    EXPECT_EQ(theState->ptMapCentre.y, large.gpVertical);
    EXPECT_EQ(theState->ptStartPosition.x, large.gpHorizontal);
    EXPECT_EQ(theState->ptStartPosition.y, large.gpVertical);
    // The saved start position too: the settings keep that one for the next start, which has
    // no other start without a fix.
    EXPECT_EQ(theState->ptSavedStartPosition.x, large.gpHorizontal);
    EXPECT_EQ(theState->ptSavedStartPosition.y, large.gpVertical);
    EXPECT_EQ(theState->nFirstStart, 0);
}

TEST_F(INITDBFILES, AStartSettlementWithoutStreetIndexKeepsTheBoxCentre)
{
    GEOCOORD poi;
    MAPBYTES a = StartMap(0x00400400, false, 0, &poi);
    mapList.Add(WriteMapFile("a.tzq", a), 3);
    ASSERT_EQ(Init(), 1);
    DBFile* pFile = pDB->lDBFiles.Get(0);
    // Box corners can be negative, like the -10 in an earlier test, so the header words are taken
    // as signed before the arithmetic.
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)), x2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X2));
    EXPECT_EQ(theState->ptMapCentre.x, (x2 - x1) / 2 + x1);
    EXPECT_NE(theState->ptMapCentre.x, poi.gpHorizontal);
    EXPECT_EQ(theState->nFirstStart, 0);
    // Not a first start: the centre is the box's middle too, and the position stays.
    theState->nFirstStart = 0;
    // An arbitrary mark: a start position that Init leaves alone is still 7 afterwards.
    theState->ptStartPosition = {7, 7};
    pDB.reset();
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(theState->ptStartPosition.x, 7);
}
