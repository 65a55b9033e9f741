/*
 * Tests which drawing style a map gets and what is made from it. The fixture writes style, colour
 * and icon files, List() adds maps to a list that GEODB reads through the map list service, and
 * Open() builds the database from both, so files and maps must be in place before it is called.
 * The tests then follow the chosen style into the layer queue, the day and night colours, the
 * zones and the POI labels. A map either owns its style or shares one of the two level styles held
 * by GEODB.
 */
#include "gpslib/geodb/geodb.h"

#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/geodb/profiletesting.h"
#include "tools/mapwriter/roadmap.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Lists exactly the maps a test has added, without searching a folder. GetMapList() hands out the
// address of a member, so the service must outlive its use by a GEODB and the caller must not
// delete the list.
class TESTMAPS : public MAPLISTSERVICE
{
public:
    int ScanMaps() override { return 1; }
    valuelistof<MAPRECORD>* GetMapList() override { return &lMaps; }
    void ClearMapList() override { lMaps.Clear(); }
    valuelistof<MAPRECORD> lMaps;
};

// The level styles: colour key "r" and shape colour "water" in both, told apart by range.
const char* const szDefaultVis = "[Z0m-10km]\ndraw = 1\nshow = 0, \"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS\"\n"
                                 "color = 0, \"rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\"\n"
                                 "[SHAPES]\nwater = 1, 0, \"water\"\n";
const char* const szOverviewVis = "[Z10km-*]\ndraw = 2\nshow = 0, \"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"\n"
                                  "color = 0, \"rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\"\n";

class DAYNIGHT : public PROFILEFIXTURE
{
protected:
    void SetUp() override
    {
        PROFILEFIXTURE::SetUp();
        SetMapListService(&maps);
        DBFileSetRetryPause(0);
        theLanguageCfg = new LANGUAGECFG;
        PutText("config/default.vis", szDefaultVis);
        PutText("config/overview.vis", szOverviewVis);
        PutAllIcons();
        // Day and night differ in the red value, 80 against 160, so a colour read later tells
        // which set it came from.
        PutText("daycolor.ini", ColorFile(10 << 3));
        PutText("nightcolor.ini", ColorFile(20 << 3));
    }
    void TearDown() override
    {
        // The database goes first, while the map list and the language settings it was opened with
        // still exist. The service pointer is then cleared because maps dies with the fixture.
        pDB.reset();
        SetMapListService(nullptr);
        delete theLanguageCfg;
        theLanguageCfg = nullptr;
        PROFILEFIXTURE::TearDown();
    }
    // Writes a map and lists it at level 3 (or 2 for overview ids).
    void List(const std::string& sName, const MAPBYTES& bytes, int nLevel = 3)
    {
        Put("maps/" + sName, bytes);
        MAPRECORD rec = {};
        rec.nEnd = int32_t(bytes.size());
        rec.nLevel = nLevel;
        std::u16string w;
        // The step through BYTE keeps a char above 0x7F from being sign-extended: 0xE4 becomes
        // 0x00E4, not 0xFFE4.
        for (char c : sFolder + "/maps/" + sName)
            w += char16_t(BYTE(c));
        ZQStrCpyNW(rec.szFileName, MAPRECORD_NAME_LENGTH, w.c_str());
        maps.lMaps.Add(rec);
    }
    static MAPPLAN Map(DWORD nMapId, const std::string& sStyle)
    {
        MAPPLAN plan;
        plan.nMapId = nMapId;
        plan.sStyleText = sStyle;
        return plan;
    }
    GEODB* Open()
    {
        // The fixture owns the database and callers get a borrowed pointer. On a second call the
        // new one is built before reset() deletes the old one, so both exist for a moment.
        pDB.reset(new GEODB);
        EXPECT_EQ(pDB->InitDBFiles(), 1);
        return pDB.get();
    }
    // The shift fills the upper five bits of an 8-bit red, the part a 16-bit colour keeps, so no
    // rounding gets into the comparison: 10 becomes 80.
    WORD Red(int n) { return ProfileRGB(n << 3, 0, 0); }

    TESTMAPS maps;
    std::unique_ptr<GEODB> pDB;
};

// The limits differ on purpose: the zoom style ends at 1000, the label set at 2000 and maxzoom is
// 5000, so a test can tell which of them stopped an entry. In [SHAPES] "sea" has index 0 and
// "zone" index 1, which the tests rely on.
const char* const szOwnVis = "[global]\nmaxzoom = 5000\n[Z0m-1km]\ndraw = 2\n"
                             "show = 1, \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n"
                             "color = 1, \"rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\"\n"
                             "[SHAPES]\nsea = 1, 0, \"water\"\nzone = 1, 0, \"road\"\n"
                             "[Label0m-2km]\narea = 1\n";

} // namespace

TEST_F(DAYNIGHT, EachMapDrawsWithItsOwnStyleOrALevelStyleByItsId)
{
    MAPLAYOUT layout;
    MAPBYTES broken = WriteMap(Map(0x00800400, szOwnVis), &layout);
    // Changes just the packed bytes behind the block header. The section is still found and fails
    // when it is unpacked, and the map must then fall back to the default style.
    for (DWORD i = layout.nStyleStart + LZMABLOCK_HEADER_BYTES; i < layout.nStyleEnd; i++)
        broken[i] ^= 0xA5;
    List("own.tzq", WriteMap(Map(0x00400400, szOwnVis)));
    List("none.tzq", WriteMap(Map(0x00C00400, "")));
    List("broken.tzq", broken);
    // The two ids are only 0x800 apart and both maps are listed at level 2 with a style of their
    // own. The lower one keeps its style, the higher one takes the overview style, so the id
    // decides and not the level.
    List("below.tzq", WriteMap(Map(0xC9FFFC00, szOwnVis)), 2);
    List("overview.tzq", WriteMap(Map(0xCA000400, szOwnVis)), 2);
    GEODB* pDb = Open();
    ASSERT_NE(pDb->pDefaultStyle, nullptr);
    ASSERT_NE(pDb->pOverviewStyle, nullptr);
    struct CASE {
        DWORD nMapId;
        const VISUALCONFIG* pExpected; // null: its own
    };
    const CASE aCases[] = {{0x00400400, nullptr},
                           {0x00C00400, pDb->pDefaultStyle},
                           {0x00800400, pDb->pDefaultStyle}, // the section does not unpack
                           {0xC9FFFC00, nullptr},
                           {0xCA000400, pDb->pOverviewStyle}};
    for (const CASE& c : aCases) {
        DBFile* pFile = pDb->FindFileById(c.nMapId);
        ASSERT_NE(pFile, nullptr) << std::hex << c.nMapId;
        if (c.pExpected) {
            // Comparing pointers shows that the level style is shared and not copied; a map must
            // not delete it, hence HasOwnStyle() is false.
            EXPECT_EQ(pFile->pStyle, c.pExpected) << std::hex << c.nMapId;
            EXPECT_FALSE(pFile->HasOwnStyle());
        } else {
            ASSERT_TRUE(pFile->HasOwnStyle()) << std::hex << c.nMapId;
            EXPECT_EQ(pFile->pStyle->nMaxZoom, 5000);
            // The upper end of a range is exclusive: "0m-1km" covers 999 but not 1000.
            EXPECT_NE(pFile->FindZoomStyle(999), nullptr);
            EXPECT_EQ(pFile->FindZoomStyle(1000), nullptr);
        }
    }
    // The level styles come from their files.
    EXPECT_EQ(pDb->pDefaultStyle->lZoomStyles[0]->nTo, 10000);
    EXPECT_EQ(pDb->pOverviewStyle->lZoomStyles[0]->nFrom, 10000);
}

TEST_F(DAYNIGHT, ANamedStyleFileReplacesTheMapsStyle)
{
    List("own.tzq", WriteMap(Map(0x00400400, szOwnVis)));
    GEODB* pDb = Open();
    DBFile* pFile = pDb->lDBFiles[0];
    pFile->LoadStyle(u"config\\overview.vis");
    ASSERT_TRUE(pFile->HasOwnStyle()) << "a copy of its own, deleted with the map";
    // The draw value is 2 in both styles and proves nothing alone. The zoom does: the map's own
    // style ends at 1000, so an entry at 20000 must come from the file.
    EXPECT_EQ(pFile->FindZoomStyle(20000)->nDraw, 2);
}

TEST_F(DAYNIGHT, StylesQueueTheirEntriesAtTheFrontWhenMaxzoomAllows)
{
    List("own.tzq", WriteMap(Map(0x00400400, szOwnVis)));
    GEODB* pDb = Open();
    DBFile* pFile = pDb->lDBFiles[0];
    // Plays the old head of the queue. It lives on the stack, so it must not reach
    // ActLayerFreeQueue or delete.
    ACTLAYER tail(9);
    // Both: the zoom style ends in front of the label set, both before the old head.
    ACTLAYER* pQueue = pDb->AddStyleLayers(500, 1500, pFile, &tail);
    ASSERT_EQ(pQueue->nType, 2);
    EXPECT_EQ(pQueue->pObject, pFile->FindZoomStyle(500));
    EXPECT_EQ(pQueue->pFile, pFile);
    EXPECT_EQ(pQueue->nState, 0u);
    ASSERT_EQ(pQueue->pNext->nType, RENDER_LABELS);
    EXPECT_EQ(pQueue->pNext->pObject, pFile->FindLabelSet(1500));
    EXPECT_EQ(pQueue->pNext->pNext, &tail);
    // Cuts the tail off first, as freeing the queue would otherwise go on to the stack object.
    pQueue->pNext->pNext = nullptr;
    ActLayerFreeQueue(pQueue);
    // No zoom style at 1500; beyond maxzoom nothing; no label set at 3000.
    struct CASE {
        int32_t nZoom, nLabel;
        int nEntries;
    };
    // The two values are checked apart against maxzoom: 500 with 6000 leaves the zoom style alone,
    // 6000 with 500 the label set alone. With 500 and 3000 the label value is within maxzoom but
    // past the set's end at 2000.
    const CASE aCases[] = {{1500, 1500, 1}, {500, 6000, 1}, {6000, 500, 1}, {6000, 6000, 0},
                           {500, 3000, 1}};
    for (const CASE& c : aCases) {
        ACTLAYER* pQ = pDb->AddStyleLayers(c.nZoom, c.nLabel, pFile, nullptr);
        int n = 0;
        for (ACTLAYER* p = pQ; p; p = p->pNext)
            n++;
        EXPECT_EQ(n, c.nEntries) << c.nZoom << " " << c.nLabel;
        ActLayerFreeQueue(pQ);
    }
    // Background areas carry the value, up to maxzoom.
    ACTLAYER* pAreas = pDb->AddAreaLayer(5000, pFile, &tail, 77);
    ASSERT_NE(pAreas, &tail);
    EXPECT_EQ(pAreas->nType, RENDER_AREAS);
    EXPECT_EQ(pAreas->nValue, 77u);
    EXPECT_EQ(pAreas->pFile, pFile);
    EXPECT_EQ(pAreas->pNext, &tail);
    // Deleted singly, because its pNext still leads to the tail on the stack.
    delete pAreas;
    EXPECT_EQ(pDb->AddAreaLayer(5001, pFile, &tail, 77), &tail);
}

TEST_F(DAYNIGHT, SwitchingResolvesEveryStylesColoursFromTheOtherSet)
{
    List("own.tzq", WriteMap(Map(0x00400400, szOwnVis)));
    GEODB* pDb = Open();
    pDb->SetNightMode(0); // without profiles nothing happens
    EXPECT_EQ(pDb->ColorConfig.pActive, nullptr);
    pDb->ColorConfig.LoadProfiles();
    COLORPROFILESET* pSet = pDb->ColorConfig.pCurrent;
    pDb->SetNightMode(0);
    EXPECT_EQ(pDb->ColorConfig.pActive, &pSet->Day);
    // This pointer is kept over the switches below: colours are resolved again inside the same
    // style objects, which are not replaced.
    const VISUALCONFIG* pOwn = pDb->lDBFiles[0]->pStyle;
    // Key "r" gives pure red, 0xF800, for the first colour, and its capital gives pure blue,
    // 0x001F, for the second.
    EXPECT_EQ(pDb->pDefaultStyle->lZoomStyles[0]->lLooks[0].nColor, 0xF800);
    EXPECT_EQ(pDb->pDefaultStyle->lZoomStyles[0]->lLooks[0].nColor2, 0x001F) << "key \"R\"";
    EXPECT_EQ(pDb->pOverviewStyle->lZoomStyles[0]->lLooks[0].nColor, 0xF800);
    EXPECT_EQ(pOwn->lShapeStyles[1]->nColor, Red(10)) << "colour \"road\" of the day";
    EXPECT_EQ(pOwn->lShapeStyles[0]->nColorAttribute, 7);
    EXPECT_EQ(pOwn->lShapeStyles[0]->bHasBorder, 1);
    EXPECT_EQ(pOwn->lShapeStyles[1]->bHasBorder, 0);
    EXPECT_NE(pSet->Day.FindIcon("poi")->pSprite, nullptr);
    pDb->SetNightMode(1);
    EXPECT_EQ(pDb->ColorConfig.pActive, &pSet->Night);
    EXPECT_EQ(pOwn->lShapeStyles[1]->nColor, Red(20)) << "colour \"road\" of the night";
    EXPECT_EQ(pSet->Day.FindIcon("poi")->pSprite, nullptr) << "the day set's icons are freed";
    EXPECT_EQ(pSet->Day.FindFont("tahoma")->pFont, nullptr);
    EXPECT_NE(pSet->Night.FindIcon("poi")->pSprite, nullptr);
    // Switching back must load the day set again after its icons and fonts were freed, so that the
    // sets can alternate.
    pDb->SetNightMode(0);
    EXPECT_EQ(pOwn->lShapeStyles[1]->nColor, Red(10));
    EXPECT_EQ(pSet->Night.FindIcon("poi")->pSprite, nullptr);
}

TEST_F(DAYNIGHT, ZonesTakeTheShapeStyleOfTheirName)
{
    MAPPLAN plan = Map(0x00400400, szOwnVis);
    // Box and rectangle get the same corners through the chained assignments.
    plan.aBox[0] = plan.aRect[0] = 64000, plan.aBox[1] = plan.aRect[1] = 64000;
    plan.aBox[2] = plan.aRect[2] = 256000, plan.aBox[3] = plan.aRect[3] = 0;
    ROADMAPPLAN roads = FixtureRoadNetwork();
    roads.treeDirectory.aZones = {ZONEPLAN(), ZONEPLAN()};
    roads.treeDirectory.aZones[1].sName = "desert";
    List("roads.tzq", WriteRoadMap(plan, roads));
    GEODB* pDb = Open();
    SAREAHEADER* pDir = pDb->GetTreeDirectory(0);
    ASSERT_NE(pDir, nullptr);
    const VISUALCONFIG* pStyle = pDb->lDBFiles[0]->pStyle;
    // The first zone keeps the name the plan gives it, which matches the entry "zone" at index 1.
    // "desert" matches none and falls back to index 0, "sea".
    EXPECT_EQ(pDir->lZones[0].ZoneStyle, pStyle->lShapeStyles[1]) << "\"zone\"";
    EXPECT_EQ(pDir->lZones[1].ZoneStyle, pStyle->lShapeStyles[0]) << "unknown: the first";
    pDb->ReleaseObject(pDir);
    // A style without shape styles cannot draw the zones.
    plan.sStyleText = "[Z0m-*]\ndraw = 1\n";
    // Empties the list so that the new map is number 0, the one whose zones are read below. Open()
    // runs inside the death test, so the new database exists just in the child.
    maps.lMaps.Clear();
    List("noshapes.tzq", WriteRoadMap(plan, roads));
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_DEATH(
        {
            GEODB* p = Open();
            p->GetTreeDirectory(0);
        },
        "lShapeStyles.nCount>0");
}

TEST_F(DAYNIGHT, PoiEntriesTakeTheirNumbersFromThePoiTypeTable)
{
    // The fifth and sixth columns are the group and subgroup numbers: Restaurant is 2 and 0, Fuel
    // 1 and 7. "Cafe" stands in both groups, so "*.CAFE" has two candidates and must take the
    // first, 2 and 1, not 1 and 8. The capitals also show that case does not matter.
    PutText("config/poi_types.csv", "\"Food\",0,\"Restaurant\",9,2,0,0\n\"Food\",0,\"Cafe\",10,2,1,0\n"
                                    "\"Transport\",1,\"Fuel\",4,1,7,0\n\"Transport\",1,\"Cafe\",4,1,8,0\n");
    // Overwrites the default style from SetUp(), which must happen before Open() loads it.
    PutText("config/default.vis", "[Label0m-1km]\npoi = \"food.*\", \"tahoma\", \"road\", 9, \"poi\", 1\n"
                                  "poi = \"*.CAFE\", \"tahoma\", \"road\", 9, \"poi\", 1\n"
                                  "poi = \"Transport.Fuel\", \"tahoma\", \"road\", 9, \"poi\", 1\n");
    List("none.tzq", WriteMap(Map(0x00C00400, "")));
    GEODB* pDb = Open();
    const listof<POILABELSTYLE>& l = pDb->pDefaultStyle->lPoiLabelStyles;
    ASSERT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l[0]->nGroup, 2);
    EXPECT_EQ(l[0]->nSubgroup, -1) << "a group's first row, every subgroup";
    EXPECT_EQ(l[1]->nGroup, 2) << "the first row whose names match";
    EXPECT_EQ(l[1]->nSubgroup, 1);
    EXPECT_EQ(l[2]->nGroup, 1);
    EXPECT_EQ(l[2]->nSubgroup, 7);
    // A type the table does not name ends the program.
    PutText("config/default.vis", "[Label0m-1km]\npoi = \"Food.Pizza\", \"a\", \"b\", 9, \"poi\", 1\n");
    ZQOSSetMessageBoxHook(nullptr);
    // The styles are loaded again in the child process, so the parent's database and the list l
    // stay as they were.
    EXPECT_DEATH(pDb->LoadLevelStyles(), "nPoiSubgroup!=pPOICSV->lRecs.nCount");
}
