// Map POIs at the map cursor: the POI layer of each map file (its label set at the scale) names
// the area-tree levels and POI types asked; the items join the user POIs, nearest first. On a
// writer-built grid and on the demo map, where a scan of every POI of every area is the oracle.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/poilayer.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/maplistmodels.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquistate.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/roadmap.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace
{

// One degree is 2 to the power 23 map units, so 180 degrees come to 1509949440 and still fit a
// signed 32-bit coordinate. Longitude 9.5215 becomes 79872131 after rounding.
const double POIDEG = 8388608.0;

// Holds the screen and the map layer that the fixtures below share, while the database pDB and the
// folder sDir come from GEODBTEST. A derived fixture opens its map first and then calls MakeLayer,
// so pLayer stays null until a database is ready.
class MAPPOIS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        // The base goes first because sDir, used for the program folder just below, is its member.
        GEODBTEST::SetUp();
        // Warnings (a POI type the table lacks) go to the test's own folder.
        ZQSetProgramFolder(sDir.c_str());
        ZQInitMathTables();
        ResetDebugOptions();
        // The map view state is global, so it is reset here as well as in TearDown: a cursor,
        // selection or GPS position set by one test must not reach the next.
        ResetMapViewState();
        pScreen = new ZQUISCREEN(nullptr, nullptr, "pois");
    }
    // Undoes SetUp from the inside out: the layer goes before the screen it was built on, and the
    // program folder is emptied last, after the base has finished with its own folder.
    void TearDown() override
    {
        // pLayer is null when a fatal assertion ended SetUp before MakeLayer, since googletest
        // runs TearDown even then.
        if (pLayer)
            pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        // Takes back the matcher that a fixture may have installed, so that the next test starts
        // without one.
        VisualConfigSetPoiTypes(nullptr);
        ResetMapViewState();
        GEODBTEST::TearDown();
        ZQSetProgramFolder("");
    }
    // Builds a 240 by 320 layer without a route controller; the fourth argument, where the script
    // tests pass theirs, is null here.
    void MakeLayer()
    {
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        // The two sprites are deleted and their pointers cleared together, so that the layer is
        // not left with a pointer to a freed sprite.
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        pLayer->SetSize(240, 320);
    }
    // The items at a cursor and scale as (kind, reference) pairs, in list order.
    std::vector<std::pair<int, DWORD>> ItemsAt(int32_t x, int32_t y, int nScale)
    {
        // Scale and cursor are written straight into the layer, so the refresh sees exactly these
        // values. The items stay in lItemsAtCursor after the return, which is how tests look at
        // more than the pairs; take item pointers only after the last call.
        pLayer->nScale = nScale;
        pLayer->gcCursor = ZQPOINT(x, y);
        pLayer->RefreshItemsAtCursor();
        std::vector<std::pair<int, DWORD>> a;
        for (int i = 0; i < pLayer->lItemsAtCursor.GetCount(); i++)
            a.push_back({pLayer->lItemsAtCursor[i]->nKind, pLayer->lItemsAtCursor[i]->nId});
        return a;
    }

    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

// ---- A writer-built grid ------------------------------------------------------------------

// Two by two areas, six POIs each at its first junctions (groups 1, 2, 3, 1, 2, 3 by
// position), named after the first street; the labels show group 1 up to 5 km.
class MAPPOISGRID : public MAPPOIS
{
protected:
    // The order counts: the style text has to be in the plan before WriteRoadMap writes the file,
    // the matcher has to be installed before the style naming G1 is loaded, and the layer is made
    // last, over an open map.
    void SetUp() override
    {
        MAPPOIS::SetUp();
        GRIDMAPPLAN plan;
        // Six POIs run twice through the groups 1, 2, 3, so the group-1 POIs of an area are its
        // numbers 0 and 3. The expected references below depend on this count.
        plan.nPoisPerArea = 6;
        grid = BuildGridMap(plan);
        for (AREAPLAN& a : grid.roads.aAreas)
            for (GFXPOIPLAN& poi : a.gfx.aPois)
                poi.nNameKey = 1;
        // The label section ends at 5 km, so scale 1000 has a label set and 6000 has none. Its
        // area line admits the levels 0 and 1, its poi line the types of G1; the tests below check
        // both limits.
        grid.map.sStyleText = "[global]\nmaxzoom = 2000000\n"
                              "[Z0m-*]\ndraw = WIREFRAME\nshow = 0,1,2,3, \"" +
                              std::string(32, 'S') +
                              "\"\n"
                              "[Label0m-5km]\narea = 0, 1\n"
                              "poi = \"G1.*\", \"tahoma\", \"poilabel\", 10, \"poi\", 3\n";
        // Static, so that the address handed over below stays good after SetUp returns. The lambda
        // captures nothing and can therefore serve as a plain function pointer.
        static const POITYPEMATCH match = {
            [](const char* szGroup, const char*, int32_t* pGroup, int32_t* pSubgroup) {
                *pGroup = 1, *pSubgroup = -1;
                // Only the group text G1 matches. The outputs are written either way, so the
                // return value decides. Subgroup -1 takes in the whole group: types 1/0 and 1/31
                // are both shown later.
                return strcmp(szGroup, "G1") == 0 ? 1 : 0;
            }};
        VisualConfigSetPoiTypes(&match);
        OpenOne(WriteRoadMap(grid.map, grid.roads));
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = pDB->anLevelEnd[2] = 1;
        pDB->lDBFiles[0]->LoadStyle(nullptr);
        MakeLayer();
    }
    GRIDMAP grid;
};

// Asks the file for its layer at a scale inside the label section, checks both edges of the level
// and type filters, then asks at a scale outside it, where the call itself must say no.
TEST_F(MAPPOISGRID, ThePoiLayerNamesTheLevelsAndTypesOfItsLabelSet)
{
    DBFile* pFile = pDB->lDBFiles[0];
    POILAYER layer;
    ASSERT_TRUE(pFile->GetPoiLayer(1000, &layer));
    EXPECT_TRUE(layer.IsLevelShown(0));
    EXPECT_TRUE(layer.IsLevelShown(1));
    EXPECT_FALSE(layer.IsLevelShown(2));
    EXPECT_FALSE(layer.IsLevelShown(4)) << "POIs live at levels 0 to 3";
    EXPECT_TRUE(layer.ShowsType(1, 0));
    EXPECT_TRUE(layer.ShowsType(1, 31));
    EXPECT_FALSE(layer.ShowsType(2, 0));
    EXPECT_FALSE(pFile->GetPoiLayer(6000, &layer)) << "no label set beyond 5 km";
    // A level the map does not have gives no area instead of a corrupt map.
    LISTHOLDER areas;
    // The corners are north-west then south-east, horizontal value first. The box is 640000 units
    // wide and high, about 0.076 degree, and holds the whole two by two grid.
    pDB->EnumPoiAreas(pFile, GEOCOORD(0, 64 * 10000), GEOCOORD(64 * 10000, 0), 5, &areas);
    EXPECT_EQ(areas.lAreas.GetCount(), 0);
    pDB->EnumPoiAreas(pFile, GEOCOORD(0, 64 * 10000), GEOCOORD(64 * 10000, 0), 0, &areas);
    // Level 0 gives one entry for each of the four grid areas. This shows that the empty answer
    // for level 5 came from the level and not from the box.
    EXPECT_EQ(areas.lAreas.GetCount(), 4);
}

TEST_F(MAPPOISGRID, TheItemsAtTheCursorAreTheShownMapPoisInTheSquareNearestFirst)
{
    // The grid's group-1 POIs are the first and fourth of each area: junctions (0, 0) and
    // (1, 0) of the area. At scale 100 the square's half side is 25 m, at 800 it is 200 m.
    const GEOCOORD a00 = grid.Position(0, 0), a10 = grid.Position(1, 0);
    // A reference packs the area number into the upper 16 bits and the POI's number within the
    // area into the lower 16. For area 2 and POI 3 it would be 2 * 65536 + 3 = 131075.
    const DWORD nArea = grid.AreaOf(0, 0);
    // The third case puts the cursor a third of the way from junction (1, 0) to (0, 0). The
    // distances are then as 1 to 2, so POI 3 must come before POI 0 although its number is higher.
    // The empty cases differ in their reason: type not shown, no label set at the scale, or
    // nothing nearby.
    struct CASE {
        const char* szWhat;
        GEOCOORD at;
        int nScale;
        std::vector<std::pair<int, DWORD>> aItems;
    } aCases[] = {
        {"on a group-1 POI, close", a00, 100, {{1, nArea << 16 | 0}}},
        {"on a group-2 POI, close: not shown", grid.Position(0, 1), 100, {}},
        {"between two, wide: the nearer first",
         GEOCOORD(a10.gpHorizontal, a10.gpVertical + (a00.gpVertical - a10.gpVertical) / 3),
         800,
         {{1, nArea << 16 | 3}, {1, nArea << 16 | 0}}},
        {"beyond the label sets' scales", a00, 6000, {}},
        {"far from every POI", GEOCOORD(64 * 50000, 64 * 50000), 1000, {}},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(ItemsAt(c.at.gpHorizontal, c.at.gpVertical, c.nScale), c.aItems) << c.szWhat;
    // An item carries its map file, position and the POI's name and opens as its record.
    ItemsAt(a00.gpHorizontal, a00.gpVertical, 100);
    // Fatal, because index 0 is read next and an empty list would have no such item.
    ASSERT_EQ(pLayer->lItemsAtCursor.GetCount(), 1);
    const CURSORITEM* pItem = pLayer->lItemsAtCursor[0];
    EXPECT_EQ(pItem->nFileId, 0);
    EXPECT_EQ(pItem->gcPos.x, a00.gpHorizontal);
    EXPECT_EQ(pItem->gcPos.y, a00.gpVertical);
    // An exact comparison holds here since the cursor was put on the very coordinates of the POI.
    EXPECT_EQ(pItem->dDistance, 0.0);
    // The name is fetched a second time through the table, turning the reference into a POI id
    // first, so the item's text is checked against an independent read. The caller frees what
    // GetPoiName returns.
    auto* pTable = static_cast<POITABLE*>(pDB->lDBFiles[0]->pPoiTable);
    char16_t* pName = pTable->GetPoiName(pTable->GetPoiId(pItem->nId));
    ASSERT_NE(pName, nullptr);
    // Both sides are wrapped in strings because comparing the bare pointers would compare
    // addresses.
    EXPECT_EQ(std::u16string(pItem->pName), std::u16string(pName));
    EXPECT_NE(pItem->pName[0], 0);
    ZQFree(pName);
    // The lower half of the reference is 0 here, a valid POI number that must not be taken for "no
    // POI". The record belongs to the caller, hence the delete.
    POIRECORD* pRecord = pLayer->GetPoiOfItem(pItem);
    ASSERT_NE(pRecord, nullptr) << "POI number 0 is a POI too";
    EXPECT_EQ(pRecord->x, a00.gpHorizontal);
    EXPECT_EQ(pRecord->nGroupId, 1);
    delete pRecord;
}

// Opening a map POI of the list at the cursor shows it on the POI page and selects it.
TEST_F(MAPPOISGRID, OpeningAMapPoiOfTheListShowsItOnThePage)
{
    // The page is filled through widgets looked up by name on the screen, so each has to be
    // registered under its exact name before the POI is opened.
    auto* pWidgets = new ZQUILAYER_VECTOR;
    pScreen->AddLayer(pWidgets);
    for (const char* szName :
         {"l_viewpoi_group", "l_viewpoi_name", "l_viewpoi_address", "l_viewpoi_address2",
          "l_viewpoi_phone", "btn_viewpoi_edit", "btn_viewpoi_delete"}) {
        auto* pText = new ZQUI_VECTOR_TEXT(pWidgets);
        pText->SetName(szName);
        pScreen->RegisterWidget(pText);
    }
    // The page is a screen state of this name, registered so that opening the POI has a page to
    // switch to.
    auto* pState = new ZQUISTATE(pScreen);
    pState->SetName("st_viewpoi");
    pScreen->RegisterState(pState);
    // This list is not registered with the screen; the test holds it and releases it at the end.
    auto* pList = new ZQUI_VECTOR_LISTBOX(pWidgets);
    const GEOCOORD a00 = grid.Position(0, 0);
    ItemsAt(a00.gpHorizontal, a00.gpVertical, 100);
    ASSERT_EQ(pLayer->lItemsAtCursor.GetCount(), 1);
    // The row is selected by writing the field, so the list needs no model for this test.
    pList->nSelectedItem = 0;
    EXPECT_EQ(pLayer->EditOrViewSelectedPoi(pList, 0), ZQUI_OK);
    auto* pName = dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget("l_viewpoi_name"));
    ASSERT_NE(pName, nullptr);
    ASSERT_NE(pName->GetText(), nullptr);
    EXPECT_EQ(std::u16string(pName->GetText()), std::u16string(pLayer->lItemsAtCursor[0]->pName));
    auto* pDelete = dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->FindWidget("btn_viewpoi_delete"));
    EXPECT_FALSE(pDelete->IsVisible()) << "a map POI cannot be deleted";
    // Kind 1 is the kind that ItemsAt reports for map POIs, so the selection refers to the item
    // just opened.
    EXPECT_EQ(GetMapSelection().nKind, 1);
    EXPECT_EQ(GetMapSelection().gcPosition.x, a00.gpHorizontal);
    pList->Release();
}

// A grid at the world's edges whose POIs are labelled at every scale: at the widest scale the
// square around the cursor reaches past the date line or the pole, and still finds the POI
// under the cursor.
class MAPPOISWORLDEDGE : public MAPPOIS
{
protected:
    // Takes the grid's north-west corner in degrees. It is a method and not a SetUp because each
    // test chooses its own edge; it must run before grid or pLayer is used. For 179.0 the western
    // edge becomes 1501560832 units.
    void OpenAt(double dWest, double dNorth)
    {
        GRIDMAPPLAN plan;
        plan.nPoisPerArea = 6;
        plan.nWest = int32_t(dWest * POIDEG);
        plan.nNorth = int32_t(dNorth * POIDEG);
        grid = BuildGridMap(plan);
        for (AREAPLAN& a : grid.roads.aAreas)
            for (GFXPOIPLAN& poi : a.gfx.aPois)
                poi.nNameKey = 1;
        // The label section reaches 20000 km, well past the widest scale of 7500000, so the type
        // filter still shows G1 there and only the geometry is put to the test.
        grid.map.sStyleText = "[global]\nmaxzoom = 7500000\n"
                              "[Z0m-*]\ndraw = WIREFRAME\nshow = 0,1,2,3, \"" +
                              std::string(32, 'S') +
                              "\"\n"
                              "[Label0m-20000km]\narea = 0, 1\n"
                              "poi = \"G1.*\", \"tahoma\", \"poilabel\", 10, \"poi\", 3\n";
        static const POITYPEMATCH match = {
            [](const char* szGroup, const char*, int32_t* pGroup, int32_t* pSubgroup) {
                *pGroup = 1, *pSubgroup = -1;
                return strcmp(szGroup, "G1") == 0 ? 1 : 0;
            }};
        // Installed before the file is opened and its style loaded, in the same order as in the
        // other grid fixture.
        VisualConfigSetPoiTypes(&match);
        OpenOne(WriteRoadMap(grid.map, grid.roads));
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = pDB->anLevelEnd[2] = 1;
        pDB->lDBFiles[0]->LoadStyle(nullptr);
        MakeLayer();
    }
    GRIDMAP grid;
};

// At this scale the half side is 7500000 * 32 / 128 = 1875000 m. At 80 degrees north that is
// roughly 97 degrees of longitude, so an eastern edge reckoned from 179 would lie near 276
// degrees, more than a signed 32-bit coordinate holds.
TEST_F(MAPPOISWORLDEDGE, AtTheWidestScaleTheSquareStopsAtTheDateLine)
{
    OpenAt(179.0, 80.0);
    const GEOCOORD a00 = grid.Position(0, 0);
    const DWORD nArea = grid.AreaOf(0, 0);
    auto aItems = ItemsAt(a00.gpHorizontal, a00.gpVertical, 7500000);
    EXPECT_NE(std::find(aItems.begin(), aItems.end(), std::make_pair(1, nArea << 16 | 0)),
              aItems.end());
    // Two group-1 POIs in each of two by two areas make 8. An exact count also shows that no POI
    // is listed twice.
    EXPECT_EQ(aItems.size(), 2u * 2 * 2) << "both group-1 POIs of the four areas";
}

// 1875 km are nearly 17 degrees of latitude, so from 89.6 the northern edge would lie beyond 90.
// Only the POI under the cursor is asked for, not a count.
TEST_F(MAPPOISWORLDEDGE, AtTheWidestScaleTheSquareStopsAtThePole)
{
    OpenAt(10.0, 89.6);
    const GEOCOORD a00 = grid.Position(0, 0);
    const DWORD nArea = grid.AreaOf(0, 0);
    auto aItems = ItemsAt(a00.gpHorizontal, a00.gpVertical, 7500000);
    EXPECT_NE(std::find(aItems.begin(), aItems.end(), std::make_pair(1, nArea << 16 | 0)),
              aItems.end());
}

// An item at the cursor without a name of its own shows its POI record's name in the cursor
// info popup.
TEST_F(MAPPOISGRID, AnItemWithoutANameShowsItsPoisNameInThePopup)
{
    // The popup is a layer found by name, and its lines are text widgets found by theirs.
    auto* pPopup = new ZQUILAYER_VECTOR;
    pPopup->SetName("ui_cockpit_info");
    pPopup->pLayer->SetSize(120, 0);
    pScreen->AddLayer(pPopup);
    for (const char* szName : {"txt_cck_1", "txt_cck_1b", "txt_cck_2", "txt_cck_3"}) {
        auto* pText = new ZQUI_VECTOR_TEXT(pPopup);
        pText->SetName(szName);
        pScreen->RegisterWidget(pText);
    }
    const GEOCOORD a00 = grid.Position(0, 0);
    ItemsAt(a00.gpHorizontal, a00.gpVertical, 100);
    ASSERT_EQ(pLayer->lItemsAtCursor.GetCount(), 1);
    CURSORITEM* pItem = pLayer->lItemsAtCursor[0];
    // The name is copied before the item's own is blanked below; it is the expected text.
    std::u16string sName = pItem->pName ? pItem->pName : u"";
    ASSERT_FALSE(sName.empty());
    // Ends the string at its first character and keeps the buffer, so the item has an empty name
    // and not a null one. The popup must then go through nId to the POI record.
    pItem->pName[0] = 0;
    pLayer->gcCursor = pLayer->gcCenter;
    pLayer->ShowCursorInfo();
    auto* pLine = dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget("txt_cck_2"));
    ASSERT_NE(pLine, nullptr);
    ASSERT_NE(pLine->GetText(), nullptr);
    // A line takes at most 20 characters of a name: one of 25 loses its last five, a shorter one
    // appears whole.
    EXPECT_EQ(std::u16string(pLine->GetText()), sName.substr(0, 20));
}

// Four car parks in reach: the popup names "Parking" once and gives its next line to the inn.
TEST_F(MAPPOISGRID, ThePopupNamesEachPlaceOnce)
{
    auto* pPopup = new ZQUILAYER_VECTOR;
    pPopup->SetName("ui_cockpit_info");
    pPopup->pLayer->SetSize(120, 0);
    pScreen->AddLayer(pPopup);
    for (const char* szName :
         {"txt_cck_1", "txt_cck_1b", "txt_cck_2", "txt_cck_3", "txt_cck_4", "txt_cck_5"}) {
        auto* pText = new ZQUI_VECTOR_TEXT(pPopup);
        pText->SetName(szName);
        pScreen->RegisterWidget(pText);
    }
    // The list is filled by hand, so the names and their order are known without any map search.
    pLayer->lItemsAtCursor.Clear();
    for (const char16_t* pName : {u"Parking", u"Parking", u"Parking", u"Parking", u"Inn"}) {
        auto* pItem = new CURSORITEM;
        pItem->nKind = 1;
        // Each item gets a heap copy of its name; a literal could not be freed along with an item.
        pItem->pName = WStrDup(pName);
        pLayer->lItemsAtCursor.Add(pItem);
    }
    pLayer->gcCursor = pLayer->gcCenter;
    pLayer->ShowCursorInfo();
    // Gives an empty string for a widget that is not found as well as for one without text.
    auto Line = [&](const char* szName) {
        auto* p = dynamic_cast<ZQUI_VECTOR_TEXT*>(pScreen->FindWidget(szName));
        return p && p->GetText() ? std::u16string(p->GetText()) : std::u16string();
    };
    EXPECT_EQ(Line("txt_cck_2"), u"Parking");
    EXPECT_EQ(Line("txt_cck_3"), u"Inn");
    EXPECT_EQ(Line("txt_cck_4"), u"");
}

// ---- The demo map ---------------------------------------------------------------------------

class MAPPOISDEMO : public MAPPOIS
{
protected:
    // The configuration files must lie in the program folder before the map is opened, as the
    // styles and the POI types are read from there. Any fatal failure on the way leaves pLayer
    // null, which TearDown allows for.
    void SetUp() override
    {
        MAPPOIS::SetUp();
        // The shipped drawing styles and POI types, which name the POIs the map shows.
        ASSERT_EQ(mkdir((sDir + "/config").c_str(), 0755), 0);
        for (const char* szFile : {"default.vis", "overview.vis", "poi_types.csv", "charmap.txt",
                                   "separators.txt", "collation.txt"})
            CopyFile(std::string(ZQ_SOURCE_DIR "/data/config/") + szFile,
                     sDir + "/config/" + szFile);
        // A file system may already be there from elsewhere in the process. Only one created here
        // is marked as owned, so TearDown does not delete another owner's.
        if (!theFileSystem) {
            theFileSystem = new ZQFILESYS();
            bOwnFileSystem = true;
        }
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        pDB->InitAddons();
        MakeLayer();
    }
    void TearDown() override
    {
        // The base comes first, so the layer is gone before the file system under it is deleted.
        MAPPOIS::TearDown();
        if (bOwnFileSystem) {
            delete theFileSystem;
            theFileSystem = nullptr;
        }
    }
    bool bOwnFileSystem = false;
    // A fatal assertion leaves only this function, so SetUp goes on to the next file. An empty
    // source fails as well as an absent one, because inserting no characters sets the fail bit of
    // the output stream.
    static void CopyFile(const std::string& sFrom, const std::string& sTo)
    {
        std::ifstream in(sFrom, std::ios::binary);
        std::ofstream out(sTo, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << sFrom;
    }
    // Every POI of every road area of the file inside the box whose type the layer shows: the
    // (file, reference) pairs, sorted.
    std::set<std::pair<int, DWORD>> Scan(DBFile* pFile, const POILAYER& layer, const GEOCOORD& nw,
                                         const GEOCOORD& se)
    {
        // A set gives the caller quick lookups and removes the influence of scan order.
        std::set<std::pair<int, DWORD>> s;
        // The last level's end is the highest area number to look at; areas count from 1. The
        // helper is given back as soon as the number is read.
        DECODEHELPER* pHelper = pDB->GetDecodeHelper(pFile->nFileNumber);
        const DWORD nLast = pHelper->anLevelEnd[POILAYER_LEVELS - 1];
        pDB->ReleaseObject(pHelper);
        for (DWORD a = 1; a <= nLast; a++) {
            // An area may have no graphics description. The null test in the loop condition then
            // skips its POIs, and the release below is skipped too.
            AREAGFXDESC* pGfx = pDB->GetGfxArea(pFile->nFileNumber, a);
            for (int i = 0; pGfx && i < pGfx->GetPoiCount(); i++) {
                const GFXPOI* p = pGfx->GetPoi(i);
                // Vertical values grow northwards, so a point inside lies at or below the
                // north-west corner's y and at or above the south-east one's. Points on an edge
                // count as inside. Entries of the no-data group are left out before their type is
                // tested.
                if (p->nGroupId != POIGROUP_NODATA && p->x >= nw.gpHorizontal &&
                    p->x <= se.gpHorizontal && p->y <= nw.gpVertical && p->y >= se.gpVertical &&
                    layer.ShowsType(p->nGroupId, p->nSubGroup))
                    s.insert({pFile->nFileNumber, a << 16 | DWORD(i)});
            }
            if (pGfx)
                pDB->ReleaseObject(pGfx);
        }
        return s;
    }
};

// Holds the layer's list between two scans: all that a slightly smaller box contains must be
// listed, and nothing outside a slightly larger one may be. Items in the narrow band between are
// allowed either way.
TEST_F(MAPPOISDEMO, AtVaduzTheItemsAreTheShownPoisOfTheSquare)
{
    const int32_t x = int32_t(std::lround(9.5215 * POIDEG));
    const int32_t y = int32_t(std::lround(47.1395 * POIDEG));
    for (int nScale : {100, 400}) {
        pLayer->nScale = nScale;
        pLayer->gcCursor = ZQPOINT(x, y);
        pLayer->RefreshItemsAtCursor();
        std::set<std::pair<int, DWORD>> seen;
        // Starts at 0, the least distance there can be, so the first item passes and each later
        // one is measured against the item before.
        double dLast = 0;
        for (int i = 0; i < pLayer->lItemsAtCursor.GetCount(); i++) {
            const CURSORITEM* pItem = pLayer->lItemsAtCursor[i];
            // This fixture adds no user POIs, so only map POIs can be in the list.
            ASSERT_EQ(pItem->nKind, 1);
            seen.insert({pItem->nFileId, pItem->nId});
            EXPECT_GE(pItem->dDistance, dLast) << "nearest first";
            dLast = pItem->dDistance;
            POIRECORD* pRecord = pLayer->GetPoiOfItem(pItem);
            ASSERT_NE(pRecord, nullptr);
            EXPECT_EQ(pRecord->x, pItem->gcPos.x);
            EXPECT_EQ(pRecord->y, pItem->gcPos.y);
            // The record read through the item must name the same area and POI number, which
            // proves the reference survives the round trip.
            EXPECT_EQ(pRecord->nLocation, pItem->nId);
            delete pRecord;
        }
        // The oracle: the same square, every area scanned.
        const int nHalf = nScale * 32 / 128;
        std::set<std::pair<int, DWORD>> expected, outer;
        for (int f = 0; f < pDB->lDBFiles.GetCount(); f++) {
            POILAYER layer;
            // A file without a label set at this scale contributes nothing to either set, just as
            // it contributes no items.
            if (!pDB->lDBFiles[f]->GetPoiLayer(nScale, &layer))
                continue;
            GEOPROJ proj;
            proj.SetOrigin(x, y);
            GEOCOORD nw, se;
            // Metres count east and north from the origin, so (-half, half) is the north-west
            // corner.
            proj.FromMeters(-nHalf, nHalf, &nw);
            proj.FromMeters(nHalf, -nHalf, &se);
            // Within a unit or two of the layer's own corners: compare inside a slightly
            // smaller square and require the layer's list to hold that.
            GEOCOORD nwIn(nw.gpHorizontal + 64, nw.gpVertical - 64);
            // 64 units are about 0.85 m north to south, far more than the rounding of a unit or
            // two between the two ways of computing the corners.
            GEOCOORD seIn(se.gpHorizontal - 64, se.gpVertical + 64);
            std::set<std::pair<int, DWORD>> inner = Scan(pDB->lDBFiles[f], layer, nwIn, seIn);
            expected.insert(inner.begin(), inner.end());
            GEOCOORD nwOut(nw.gpHorizontal - 64, nw.gpVertical + 64);
            GEOCOORD seOut(se.gpHorizontal + 64, se.gpVertical - 64);
            std::set<std::pair<int, DWORD>> wider = Scan(pDB->lDBFiles[f], layer, nwOut, seOut);
            outer.insert(wider.begin(), wider.end());
        }
        for (const auto& p : seen)
            EXPECT_TRUE(outer.count(p)) << "scale " << nScale << ": area " << (p.second >> 16)
                                        << " POI " << (p.second & 0xFFFF) << " not in the square";
        for (const auto& p : expected)
            EXPECT_TRUE(seen.count(p)) << "scale " << nScale << ": area " << (p.second >> 16)
                                       << " POI " << (p.second & 0xFFFF) << " missing";
        // Without this the loops above could pass on empty sets. Only the wider square is asked to
        // contain something.
        if (nScale == 400) {
            EXPECT_GT(expected.size(), 0u) << "the demo map has POIs by the Städtle";
        }
    }
}

} // namespace

namespace
{

// The POI search list's least form over the demo map's POI indexes around Vaduz.
TEST_F(MAPPOISDEMO, ThePoiSearchListFindsVaduzPoisByNameGroupAndRadius)
{
    // Null removes any makers a test may have left, so the model comes from the built-in fallback.
    MapViewSetListModelMakers(nullptr);
    const int32_t x = int32_t(std::lround(9.5215 * POIDEG));
    const int32_t y = int32_t(std::lround(47.1395 * POIDEG));
    auto* pTable = static_cast<POITABLE*>(pDB->lDBFiles[0]->pPoiTable);
    GEOPROJ proj;
    proj.SetOrigin(x, y);
    // A copy of what the checks need, so that no row refers to a record or model that is already
    // gone.
    struct ROW {
        DWORD nId;
        int nGroup;
        int32_t nMetres;
        std::u16string sName;
    };
    // Runs one search and returns its rows. Group -1 means any group and radius 0 no limit. Along
    // the way it checks that a first text marks the model as changed and that the same text given
    // again does not.
    auto Rows = [&](int nGroup, int nRadius, const char16_t* pText) {
        MAPPOISEARCH search;
        search.nFlags = 2 | 8 | 16;
        search.nGroup = nGroup;
        search.x = x, search.y = y;
        search.nRadius = nRadius;
        std::unique_ptr<MAPLISTMODEL> pModel(MapViewMakePoiSearchModel(&search));
        pModel->SetSearchText(pText);
        EXPECT_EQ(pModel->HasChanged(), 1);
        std::vector<ROW> a;
        for (int i = 0; i < pModel->GetCount(); i++) {
            DBFile* pFile = nullptr;
            DWORD nId = 0;
            EXPECT_TRUE(pModel->GetRowObject(i, &pFile, &nId));
            EXPECT_EQ(pFile, pDB->lDBFiles[0]);
            EXPECT_EQ(DWORD(pModel->GetItemId(i)), nId);
            POIRECORD* pRecord = pTable->GetPoi(nId);
            // The distance is measured from the record's own position, not taken from the index,
            // so the order is judged by the exact coordinates.
            a.push_back({nId, pRecord->nGroupId, proj.Distance(x, y, pRecord->x, pRecord->y),
                         pModel->GetItemText(i)});
            delete pRecord;
        }
        // The same words again change nothing.
        pModel->SetSearchText(pText);
        EXPECT_EQ(pModel->HasChanged(), 0);
        return a;
    };
    std::vector<ROW> all = Rows(-1, 0, u"");
    ASSERT_GT(all.size(), 100u) << "the demo map's POIs, nearest 300";
    EXPECT_LE(all.size(), 300u);
    // 256 units are some 3.4 m north to south. Two neighbours may each be off by part of that, so
    // a row may seem up to 6 m nearer than the one before it.
    for (size_t i = 1; i < all.size(); i++)
        EXPECT_LE(all[i - 1].nMetres, all[i].nMetres + 6) << "nearest first, as the index "
                                                             "keeps positions to 256 units";
    // A name word: the named POI nearest the centre is found by its first word.
    const ROW* pNamed = nullptr;
    // Takes the first, thus nearest, name of at least four characters without a space, so that the
    // whole name is one search word. The pointer leads into all, which must stay unchanged from
    // here on.
    for (const ROW& r : all)
        if (!pNamed && r.sName.size() >= 4 && r.sName.find(u' ') == std::u16string::npos)
            pNamed = &r;
    ASSERT_NE(pNamed, nullptr);
    std::vector<ROW> byName = Rows(-1, 0, pNamed->sName.c_str());
    ASSERT_FALSE(byName.empty());
    EXPECT_TRUE(std::any_of(byName.begin(), byName.end(),
                            [&](const ROW& r) { return r.nId == pNamed->nId; }));
    // The word must narrow the list; a search that ignored its text would return as many rows as
    // before.
    EXPECT_LT(byName.size(), all.size());
    // A group, and a radius.
    std::vector<ROW> group = Rows(pNamed->nGroup, 0, u"");
    // An empty result would let the loop below pass without checking a row.
    ASSERT_FALSE(group.empty());
    for (const ROW& r : group)
        EXPECT_EQ(r.nGroup, pNamed->nGroup);
    std::vector<ROW> near = Rows(-1, 300, u"");
    ASSERT_FALSE(near.empty());
    EXPECT_LT(near.size(), all.size());
    // 300 m plus the same 6 m of slack for the index's coarser positions.
    for (const ROW& r : near)
        EXPECT_LE(r.nMetres, 306);
    EXPECT_TRUE(Rows(15, 0, u"").empty()) << "a group the map has not";
    // The city search's category: Vaduz among the places named so.
    std::vector<ROW> towns = Rows(0, 0, u"vaduz");
    ASSERT_FALSE(towns.empty());
    for (const ROW& r : towns)
        EXPECT_EQ(r.nGroup, 0);
    // The lower-case word finds the capitalised name, and the town itself comes first among the
    // matches.
    EXPECT_EQ(towns[0].sName.rfind(u"Vaduz", 0), 0u);
}

} // namespace
