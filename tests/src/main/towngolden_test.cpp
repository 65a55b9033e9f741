// Frames of a writer-built town against golden pictures, drawn with the shipped styles and day
// colours: a street grid of four road classes with segments of form of way 23, shaped and
// straight, one-way and closed ones; under it the country, a lake with an island, a river, a
// built-up area with a hole from the map's west edge across the edge of its two background
// tiles, and a forest kept in three detail variants. Around it, on the coarser map levels, an
// overview map and a base map with roads of tree levels 4 and 7, lakes and forests. At scales
// 200, 2000, 20000 and 200000, some turned, in 2D, 3D and the space view.
// The goldens are this program's own output, checked once by eye; to write them anew run the test
// with ZQ_WRITE_GOLDEN set.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/tools/ucdata.h"
#include "tests/tools/mapviewhost.h"
#include "tests/tools/tempdir.h"
#include "tests/src/main/townmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

const int TOWN_W = 120, TOWN_H = 160;

void ExpectTownGolden(const std::string& sName, const std::vector<ZQPIXEL>& aPixels)
{
    const std::string sGolden = ZQ_SOURCE_DIR "/tests/src/main/golden/town_" + sName + ".bmp";
    if (getenv("ZQ_WRITE_GOLDEN")) {
        ASSERT_TRUE(WriteMapPaintBmp(sGolden, aPixels, TOWN_W, TOWN_H));
        return;
    }
    const std::string sActual = ZQMakeTempDir("towngolden") + "/" + sName + ".bmp";
    EXPECT_TRUE(MapPaintMatchesGolden(sGolden, sActual, aPixels, TOWN_W, TOWN_H)) << sName;
}

// Cameras at fixed places of one cell.
class TOWNCAMERAS : public SPEEDCAMPROVIDER
{
public:
    int GetCells(int32_t, int32_t, int32_t, int32_t, DWORD* pKeys, int) override
    {
        pKeys[0] = 1, pKeys[1] = 0;
        return 1;
    }
    SPEEDCAMCELL* LoadCell(DWORD, DWORD) override
    {
        SPEEDCAMCELL* p = new SPEEDCAMCELL;
        for (const ZQPOINT& pt : aPoints)
            p->lPoints.Add(pt);
        return p;
    }
    std::vector<ZQPOINT> aPoints;
};

// One traffic record whose two events give a row of three icons.
class TOWNTRAFFIC : public TRAFFICLOOKUP
{
public:
    int GetActiveRecordCount() override { return 1; }
    bool GetActiveRecord(int, int32_t* pX, int32_t* pY, int* pCodes) override
    {
        *pX = pos.x, *pY = pos.y;
        pCodes[0] = 101, pCodes[1] = 401;
        return true;
    }
    void GetEventIcons(int nCode, valuelistof<int>* pOut) override
    {
        if (nCode == 101)
            pOut->Add(1);
        if (nCode == 401) {
            pOut->Add(2);
            pOut->Add(3);
        }
    }
    ZQPOINT pos{0, 0};
};

// The POI types the shipped styles name; the town's POIs are of groups 1 to 3.
int TownPoiTypes(const char* szGroup, const char* szSubgroup, int32_t* pGroup, int32_t* pSubgroup)
{
    static const struct {
        const char *szGroup, *szSubgroup;
        int nGroup, nSubgroup;
    } aTypes[] = {{"Transport", "Petrol Station", 1, 0},  {"Transport", "Parking", 1, 1},
                  {"Transport", "Railway Station", 1, 2}, {"Transport", "Airport", 1, 3},
                  {"Food and Drink", "*", 2, -1},         {"Tourism", "*", 3, -1},
                  {"Accommodation", "*", 4, -1},          {"Services", "Hospital", 5, 0}};
    for (const auto& t : aTypes)
        if (strcmp(szGroup, t.szGroup) == 0 &&
            (strcmp(t.szSubgroup, "*") == 0 || strcmp(szSubgroup, t.szSubgroup) == 0)) {
            *pGroup = t.nGroup, *pSubgroup = t.nSubgroup;
            return 1;
        }
    return 0;
}

} // namespace

class TOWNGOLDEN : public testing::Test
{
protected:
    void Open(bool bStateVariables, bool bLabels = false, int nPoisPerArea = 0,
              const std::string& sStyle = "", const std::u16string& sRow0Name = u"")
    {
        const std::string sMap = WriteTownFile("town.tzq", 0, nPoisPerArea, sStyle, sRow0Name);
        ASSERT_FALSE(sMap.empty());
        // Around the town the coarser map levels: a base map that the map manager lists on the
        // first level, and an overview map, listed by its id.
        const std::string sBase = WriteTownRegionFile(sMap, 0),
                          sOverview = WriteTownRegionFile(sMap, 1);
        ASSERT_FALSE(sBase.empty() || sOverview.empty());
        host.aMoreMaps = {{sBase, 1}, {sOverview, 0}};
        host.bStateVariables = bStateVariables;
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, sMap, TOWN_W, TOWN_H));
        pMap = host.pMap;
        // One file on each map level: the base map, the overview map, the town.
        ASSERT_EQ(theGeoDB->lDBFiles.GetCount(), 3);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(theGeoDB->GetFileLevel(theGeoDB->lDBFiles[i]), i);
        // Most frames show the roads and areas; the town's labels have goldens of their own.
        if (!bLabels) {
            delete pMap->apRenderers[RENDERER_LABEL];
            pMap->apRenderers[RENDERER_LABEL] = nullptr;
        }
    }
    // A completed still frame over the town's middle.
    std::vector<ZQPIXEL> Frame(int nScale, int nRotation, int nMode)
    {
        return Frame(nScale, nRotation, nMode, TownMiddle());
    }
    std::vector<ZQPIXEL> Frame(int nScale, int nRotation, int nMode, const GEOCOORD& centre)
    {
        pMap->SetViewMode(nMode);
        pMap->gcCenter.Set(centre.gpHorizontal, centre.gpVertical);
        pMap->SetZoom(nScale, 0, 0);
        pMap->nRotation = uint32_t(nRotation);
        pMap->UpdateView();
        pMap->Refresh(0);
        host.Paint(); // the camera moved
        pMap->Refresh(0);
        host.PaintUntilComplete();
        EXPECT_TRUE(pMap->bFrameComplete);
        const ZQPIXEL* p = ZQMAPLAYER::FramePixels(pMap->pFrontFrame);
        return std::vector<ZQPIXEL>(p, p + TOWN_W * TOWN_H);
    }
    int Count(const std::vector<ZQPIXEL>& a, const char* szColour) const
    {
        return int(
            std::count(a.begin(), a.end(), theGeoDB->ColorConfig.pActive->GetColor(szColour)));
    }
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
};

TEST_F(TOWNGOLDEN, TheTownInTwoAndThreeDimensions)
{
    Open(false);
    struct VIEW {
        const char* szName;
        int nScale, nRotation, nMode;
        bool bWater; // the lake or the river shows
    } aViews[] = {
        {"2d_200", 200, 0, MAPVIEW_2D, true},
        {"2d_2000", 2000, 0, MAPVIEW_2D, true},
        {"2d_2000_turned", 2000, 300, MAPVIEW_2D, true},
        {"2d_20000", 20000, 0, MAPVIEW_2D, true},
        {"2d_200000", 200000, 0, MAPVIEW_2D, true}, // the coarser maps' lakes
        {"3d_700", 700, 0, MAPVIEW_3D, true},
        {"3d_2000_turned", 2000, 300, MAPVIEW_3D, true},
        {"3d_20000_turned", 20000, 300, MAPVIEW_3D, true},
    };
    for (const VIEW& v : aViews) {
        SCOPED_TRACE(v.szName);
        const std::vector<ZQPIXEL> a = Frame(v.nScale, v.nRotation, v.nMode);
        EXPECT_EQ(Count(a, "water") > 0, v.bWater);
        ExpectTownGolden(v.szName, a);
    }
}

// With the program's state variables the areas are filled with their texture tiles.
TEST_F(TOWNGOLDEN, TheTownWithTextureFill)
{
    Open(true);
    const std::vector<ZQPIXEL> a = Frame(2000, 0, MAPVIEW_2D);
    ExpectTownGolden("2d_2000_textured", a);
    // The setting off: the plain colours again, as without the state.
    ZQUIVAR* pFill = APPSTATE::FindVariable("bMapTextureFill");
    ASSERT_NE(pFill, nullptr);
    pFill->SetInteger(0);
    const std::vector<ZQPIXEL> aPlain = Frame(2000, 0, MAPVIEW_2D);
    EXPECT_NE(aPlain, a);
    ExpectTownGolden("2d_2000", aPlain);
    pFill->SetInteger(1);
}

// From far away the 2D view flattens into the space view: the town under the stars.
TEST_F(TOWNGOLDEN, TheTownFromSpace)
{
    Open(false);
    GetDebugOptions()->smart_2d = 1;
    const std::vector<ZQPIXEL> a = Frame(700000, 0, MAPVIEW_2D);
    const bool bSpace = GetDebugOptions()->smart_2d_active;
    GetDebugOptions()->smart_2d = 0;
    GetDebugOptions()->smart_2d_active = 0;
    ASSERT_TRUE(bSpace);
    EXPECT_GT(Count(a, "stars"), 0);
    ExpectTownGolden("space", a);
}

// The town's street names along their streets, in 2D (one view turned, so names run at an
// angle and never upside down) and in 3D, with the one-way and closed-road signs of the
// "show_oneway" switch in one of them.
TEST_F(TOWNGOLDEN, TheTownsLabels)
{
    Open(false, true);
    struct VIEW {
        const char* szName;
        int nScale, nRotation, nMode;
        bool bOneWay;
    } aViews[] = {
        {"labels_2d_2000", 2000, 0, MAPVIEW_2D, false},
        {"labels_2d_1000_turned", 1000, 300, MAPVIEW_2D, false},
        {"labels_3d_700_oneway", 700, 0, MAPVIEW_3D, true},
    };
    for (const VIEW& v : aViews) {
        SCOPED_TRACE(v.szName);
        GetDebugOptions()->show_oneway = v.bOneWay;
        const std::vector<ZQPIXEL> a = Frame(v.nScale, v.nRotation, v.nMode);
        GetDebugOptions()->show_oneway = 0;
        ExpectTownGolden(v.szName, a);
    }
}

// The town's street names with two speed cameras of a test provider and the icon row of a
// traffic record, from the program's own traffic and camera sheets.
TEST_F(TOWNGOLDEN, TheTownsCamerasAndTrafficIcons)
{
    Open(false, true);
    const GEOCOORD middle = TownMiddle();
    auto* pCameras = new TOWNCAMERAS;
    pCameras->aPoints = {ZQPOINT(middle.gpHorizontal - 64 * 300, middle.gpVertical + 64 * 250),
                         ZQPOINT(middle.gpHorizontal + 64 * 250, middle.gpVertical - 64 * 150)};
    // The map view's camera cache with the test's provider in place of the host's own cache.
    auto* pCache = new SPEEDCAMCACHE;
    pCache->AddProvider(pCameras);
    delete theGeoDB->pOverlayCache;
    theGeoDB->pOverlayCache = pCache;
    TOWNTRAFFIC traffic;
    traffic.pos = ZQPOINT(middle.gpHorizontal - 64 * 200, middle.gpVertical - 64 * 250);
    GeoDBSetTrafficLookup(&traffic);
    const std::vector<ZQPIXEL> a = Frame(1000, 0, MAPVIEW_2D);
    GeoDBSetTrafficLookup(nullptr);
    ExpectTownGolden("labels_2d_1000_cameras_traffic", a);
}

// The town with POIs at its junctions, named after their rows' streets: the shipped sheets'
// icons at scales 1000 and 300, and the near 3D view's icons without texts.
TEST_F(TOWNGOLDEN, TheTownsPois)
{
    static const POITYPEMATCH match = {TownPoiTypes};
    VisualConfigSetPoiTypes(&match);
    Open(false, true, 6);
    struct VIEW {
        const char* szName;
        int nScale, nMode;
    } aViews[] = {
        {"pois_2d_1000", 1000, MAPVIEW_2D},
        {"pois_2d_300", 300, MAPVIEW_2D},
        {"pois_3d_100", 100, MAPVIEW_3D},
    };
    for (const VIEW& v : aViews) {
        SCOPED_TRACE(v.szName);
        const std::vector<ZQPIXEL> a = Frame(v.nScale, 0, v.nMode);
        ExpectTownGolden(v.szName, a);
    }
    VisualConfigSetPoiTypes(nullptr);
}

// The town's street names with three user POIs of one group over them, in the shipped
// colour profile's user-POI icon and face.
TEST_F(TOWNGOLDEN, TheTownsUserPois)
{
    Open(false, true);
    POICONTAINER container;
    container.Load();
    container.FindOrCreateGroup(u"Trip", 0, 100000);
    const GEOCOORD middle = TownMiddle();
    const struct {
        const char16_t* szName;
        int dx, dy;
    } aPois[] = {{u"Home", -200, 150}, {u"Work", 150, -100}, {u"Shop", 50, 250}};
    for (const auto& poi : aPois)
        ASSERT_NE(WPOILABEL::Create(u"Trip", poi.szName, nullptr, middle.gpHorizontal + 64 * poi.dx,
                                    middle.gpVertical + 64 * poi.dy, 0, 1),
                  nullptr);
    const std::vector<ZQPIXEL> a = Frame(1000, 0, MAPVIEW_2D);
    ExpectTownGolden("userpois_2d_1000", a);
}

// A street named in Hebrew letters is drawn in its visual order: the letters of the name run
// from right to left on screen, beside the left-to-right street type.
TEST_F(TOWNGOLDEN, TheTownsRightToLeftName)
{
    Open(false, true, 0, "", u"\u05D4\u05E8\u05E6\u05DC");
    // The character properties the program loads at its start.
    UcLoadPropertyTable();
    const std::vector<ZQPIXEL> a = Frame(2000, 0, MAPVIEW_2D);
    UcFreePropertyTable();
    ExpectTownGolden("labels_2d_2000_rtl", a);
}

// The town with styles of its own: the shipped ones, but the names of its classes drawn flat
// in shields, in 2D and 3D.
TEST_F(TOWNGOLDEN, TheTownsShields)
{
    std::string sStyle = ZQReadFileText(ZQ_SOURCE_DIR "/data/config/default.vis");
    const std::string sPlain = "\"tahoma:11:roadlabel\", \"streetname\"";
    const size_t n = sStyle.find(sPlain);
    ASSERT_NE(n, std::string::npos);
    sStyle.replace(n, sPlain.size(), "\"tahomabd:12:roadlabel\", \"shield=1;align=1\"");
    Open(false, true, 0, sStyle);
    struct VIEW {
        const char* szName;
        int nScale, nRotation, nMode;
    } aViews[] = {
        {"shields_2d_1000", 1000, 0, MAPVIEW_2D},
        {"shields_2d_1000_turned", 1000, 300, MAPVIEW_2D},
        {"shields_3d_700", 700, 0, MAPVIEW_3D},
    };
    for (const VIEW& v : aViews) {
        SCOPED_TRACE(v.szName);
        const std::vector<ZQPIXEL> a = Frame(v.nScale, v.nRotation, v.nMode);
        ExpectTownGolden(v.szName, a);
    }
}

// Close up the streets are bands of their real width, joined by junction polygons: over the
// junction nearest the town's middle, at scales 20, 50 and 150, in 2D and 3D.
TEST_F(TOWNGOLDEN, TheTownCloseUpAtAJunction)
{
    Open(false);
    const GEOCOORD middle = TownMiddle();
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    int nSide = 0, nFile = -1;
    ASSERT_GE(theGeoDB->FindNearestRoad(middle.gpHorizontal, middle.gpVertical, &nSegment, &nStart,
                                        &nEnd, &nPosition, &nSide, &nFile),
              0);
    AREA* pArea = theGeoDB->GetArea(nFile, nStart >> 16);
    ASSERT_NE(pArea, nullptr);
    const GEOCOORD junction = pArea->GetJunction(int(nStart & 0xFFFF))->gc_Pos;
    theGeoDB->ReleaseObject(pArea);
    for (int nScale : {20, 50, 150}) {
        for (int nMode : {MAPVIEW_2D, MAPVIEW_3D}) {
            const std::string sName = std::string(nMode == MAPVIEW_2D ? "2d_" : "3d_") +
                                      std::to_string(nScale) + "_junction";
            SCOPED_TRACE(sName);
            const std::vector<ZQPIXEL> a = Frame(nScale, 0, nMode, junction);
            // The bands' inner colours show.
            const ZOOMSTYLE* pStyle = theGeoDB->lDBFiles[2]->FindZoomStyle(nScale);
            ASSERT_NE(pStyle, nullptr);
            ASSERT_EQ(pStyle->nDraw, RENDER_MIXED_NOLEVEL);
            int nInner = 0;
            for (int i = 0; i < pStyle->lLooks.GetCount(); i++)
                nInner += int(std::count(a.begin(), a.end(), pStyle->lLooks[i].nColor));
            EXPECT_GT(nInner, 100);
            ExpectTownGolden(sName, a);
        }
    }
}

// The built-up area crosses the edge of the map's two background tiles, each holding its own
// part: the border runs along the area's north and south edges on both sides of the tile edge
// and never down the edge itself, where the map cut the shape. The border's pixels are those
// that the "builtupborder" switch changes.
TEST_F(TOWNGOLDEN, ABuiltUpBorderLeavesOutTheTileEdge)
{
    Open(false);
    const GEOCOORD middle = TownMiddle(); // the tiles meet on the town's middle longitude
    const GEOCOORD centre(middle.gpHorizontal, middle.gpVertical - 64 * 330);
    const std::vector<ZQPIXEL> a = Frame(1000, 0, MAPVIEW_2D, centre);
    ExpectTownGolden("2d_1000_tile_edge", a);
    GetDebugOptions()->builtupborder = 0;
    const std::vector<ZQPIXEL> aPlain = Frame(1000, 0, MAPVIEW_2D, centre);
    GetDebugOptions()->builtupborder = 1;
    auto BorderRows = [&](int x) {
        std::vector<int> aRows;
        for (int y = 0; y < TOWN_H; y++)
            if (a[size_t(y * TOWN_W + x)] != aPlain[size_t(y * TOWN_W + x)])
                aRows.push_back(y);
        return aRows;
    };
    // West and east of the edge the column crosses the border twice, north and south.
    for (int x : {TOWN_W / 2 - 20, TOWN_W / 2 + 10}) {
        const std::vector<int> aRows = BorderRows(x);
        ASSERT_GE(aRows.size(), 2u) << x;
        EXPECT_GT(aRows.back() - aRows.front(), 40) << x;
    }
    // Down the edge itself only the crossings of the north and south borders.
    for (int x = TOWN_W / 2 - 2; x <= TOWN_W / 2 + 1; x++) {
        const std::vector<int> aRows = BorderRows(x);
        ASSERT_FALSE(aRows.empty()) << x;
        for (int y : aRows)
            EXPECT_TRUE(y - aRows.front() <= 2 || aRows.back() - y <= 2) << x << ", " << y;
    }
}
