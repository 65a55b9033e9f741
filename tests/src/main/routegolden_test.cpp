// The route, a track and the overlays over the demo map and over the writer-built town against
// golden pictures, with traffic on the right and on the left (the demo map's flag turned, a
// town written with it), by day and by night, 2D and 3D: a two-leg route of the map's own
// segments made by hand with partial pieces at its waypoints
// and a piece driven against the preferences, a track, pins, the waypoint flags, the live or
// the ghost vehicle arrow, a turn arrow and the compass. The goldens are this program's own
// output, checked once by eye; to write them anew run the test with ZQ_WRITE_GOLDEN set.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/maptracks.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "src/view/mainview.h"
#include "tests/tools/mapviewhost.h"
#include "tests/src/main/townmap.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
const int ROUTEGOLDEN_W = 160, ROUTEGOLDEN_H = 120;
// The town's route, about 700 m, fits the picture at this scale.
const int TOWN_ROUTE_SCALE = 350;

class GOLDENROUTE : public ALGORITHMSERVICE
{
public:
    int GetRouteResult(FINDPATHRESULTVIEW* p) override
    {
        p->pShape = &shape;
        p->plWaypoints = &lWaypoints;
        p->plNodes = &lNodes;
        p->nStartFlagWaypointId = 0;
        p->nEndFlagWaypointId = lWaypoints.GetCount() - 1;
        return 1;
    }
    FINDPATHRESULTSHAPE shape;
    listof<WAYPOINT> lWaypoints;
    listof<FINDPATHRESULTNODE> lNodes;
};

GEOCOORD RouteGoldenJunction(int nFile, DWORD nJunc)
{
    AREA* pArea = theGeoDB->GetArea(nFile, nJunc >> 16);
    const GEOCOORD g = pArea->GetJunction(int(nJunc & 0xFFFF))->gc_Pos;
    theGeoDB->ReleaseObject(pArea);
    return g;
}

// Six segments on from the road nearest the given point (from its far end when the near one
// is a dead end): leg 1 over the first three, leg 2 over the rest, the fifth driven against
// the preferences; the legs start and end half-way along their end segments.
void MakeGoldenRoute(const ZQPOINT& near, GOLDENROUTE* r, std::vector<DWORD>* pSegments)
{
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPos = 0;
    int nSide = 0, nFile = -1;
    ASSERT_GE(
        theGeoDB->FindNearestRoad(near.x, near.y, &nSegment, &nStart, &nEnd, &nPos, &nSide, &nFile),
        0);
    for (int nTry = 0; nTry < 2; nTry++) {
        r->shape.lPoints.Clear();
        pSegments->clear();
        std::vector<int> aLengths = {0};
        const DWORD nFirst = nTry ? nEnd : nStart;
        r->shape.lPoints.Add(FINDPATHRESULTPOINT{
            nFile, 0, int(nFirst), RouteGoldenJunction(nFile, nFirst), nullptr, 1, 0});
        DWORD nAt = nFirst, nVia = nSegment;
        for (int i = 0; i < 6 && nVia; i++) {
            AREA* pArea = theGeoDB->GetArea(nFile, nAt >> 16);
            const JUNCTION* pJ = pArea->GetJunction(int(nAt & 0xFFFF));
            DWORD nNext = 0;
            for (int k = 0; k < pJ->pRule->nConnectedSegments; k++)
                if (pArea->GetPathDesc(pJ, k)->nSegmentId == nVia)
                    nNext = pArea->GetPathDesc(pJ, k)->GetOtherEnd();
            theGeoDB->ReleaseObject(pArea);
            pSegments->push_back(nVia);
            r->shape.lPoints.Add(FINDPATHRESULTPOINT{nFile, int(nVia), int(nNext),
                                                     RouteGoldenJunction(nFile, nNext), nullptr,
                                                     i < 3 ? 1 : 2, i == 4});
            AREA* pNextArea = theGeoDB->GetArea(nFile, nNext >> 16);
            const JUNCTION* pN = pNextArea->GetJunction(int(nNext & 0xFFFF));
            DWORD nOn = 0;
            for (int k = 0; k < pN->pRule->nConnectedSegments && !nOn; k++)
                if (pNextArea->GetPathDesc(pN, k)->nSegmentId != nVia)
                    nOn = pNextArea->GetPathDesc(pN, k)->nSegmentId;
            theGeoDB->ReleaseObject(pNextArea);
            nAt = nNext, nVia = nOn;
        }
        if (r->shape.lPoints.GetCount() == 7)
            break;
    }
    ASSERT_EQ(r->shape.lPoints.GetCount(), 7);
    auto Length = [&](DWORD nSeg) {
        AREA* pArea = theGeoDB->GetArea(nFile, nSeg >> 16);
        const int n = int(pArea->GetSegment(int(nSeg & 0xFFFF))->nSegmentLen);
        theGeoDB->ReleaseObject(pArea);
        return n;
    };
    // The markers and the three waypoints half-way along the legs' end segments.
    const int anWhere[3] = {1, 3, 6};
    for (int w = 0; w < 3; w++) {
        FINDPATHRESULTPOINT* p = r->shape.lPoints.Get(anWhere[w]);
        const int nLen = Length(DWORD(p->nSegmentId));
        FINDPATHRESULTNODE* pNode;
        if (w == 0) {
            auto* pStart = new FINDPATHRESULTNODE_StartNode;
            pStart->nWaypointId = 0;
            pNode = pStart;
        } else {
            auto* pEnd = new FINDPATHRESULTNODE_EndNode;
            pEnd->nWaypointId = w;
            pNode = pEnd;
        }
        pNode->nOffset = nLen / 2;
        r->lNodes.Add(pNode);
        p->pNode = pNode;
        const GEOCOORD a = r->shape.lPoints.Get(anWhere[w] - 1)->gcJunction, b = p->gcJunction;
        WAYPOINT* pWay = new WAYPOINT;
        pWay->gc_RoadPos =
            GEOCOORD(a.gpHorizontal / 2 + b.gpHorizontal / 2, a.gpVertical / 2 + b.gpVertical / 2);
        pWay->gc_Pos = GEOCOORD(pWay->gc_RoadPos.gpHorizontal + 900, pWay->gc_RoadPos.gpVertical);
        pWay->nFileId = nFile;
        pWay->nSide = 1;
        r->lWaypoints.Add(pWay);
    }
    // The next leg starts where the first ends: a junction-only point before it.
    FINDPATHRESULTBLOCK b = {};
    b.nIndexFrom = 0, b.nIndexTo = 6, b.nMaxSegmentLen = 0;
    b.gcTopLeft = GEOCOORD(INT32_MAX, INT32_MIN);
    b.gcBottomRight = GEOCOORD(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 7; i++) {
        const GEOCOORD& j = r->shape.lPoints.Get(i)->gcJunction;
        b.nMaxSegmentLen =
            std::max(b.nMaxSegmentLen, i ? Length(DWORD(r->shape.lPoints.Get(i)->nSegmentId)) : 0);
        b.gcTopLeft.gpHorizontal = std::min(b.gcTopLeft.gpHorizontal, j.gpHorizontal - 200000);
        b.gcTopLeft.gpVertical = std::max(b.gcTopLeft.gpVertical, j.gpVertical + 200000);
        b.gcBottomRight.gpHorizontal =
            std::max(b.gcBottomRight.gpHorizontal, j.gpHorizontal + 200000);
        b.gcBottomRight.gpVertical = std::min(b.gcBottomRight.gpVertical, j.gpVertical - 200000);
    }
    r->shape.lBlocks.Add(b);
}

const MAPTRACK* theGoldenTrack = nullptr;
int GoldenTrackCount()
{
    return theGoldenTrack ? 1 : 0;
}
const MAPTRACK* GoldenTrack(int)
{
    return theGoldenTrack;
}

} // namespace

// One scene: the driving side (the map's flag turned when bFlip), day or night, the view mode
// and whether the vehicle's position is live (else the ghost arrow).
struct ROUTESCENE {
    const char* szName;
    int bLeft, bNight, nMode, bLive;
};

class ROUTEGOLDENBASE : public testing::Test
{
protected:
    void TearDown() override
    {
        MapViewSetTrackList(nullptr);
        theGoldenTrack = nullptr;
        if (pMap) {
            pMap->pAlgorithm = pSavedAlgorithm;
            if (pMap->apRenderers[RENDERER_ROUTE])
                pMap->apRenderers[RENDERER_ROUTE]->pAlgorithm = pSavedAlgorithm;
        }
        ResetMapViewState();
    }
    // Compares with tests/src/main/golden/<prefix><name>.bmp, or writes it when asked.
    void ExpectGolden(const std::string& sName, const std::vector<ZQPIXEL>& aPixels)
    {
        const std::string sGolden = ZQ_SOURCE_DIR "/tests/src/main/golden/" + sName + ".bmp";
        if (getenv("ZQ_WRITE_GOLDEN")) {
            ASSERT_TRUE(WriteMapPaintBmp(sGolden, aPixels, ROUTEGOLDEN_W, ROUTEGOLDEN_H));
            return;
        }
        const std::string sActual = ZQMakeTempDir("routegolden") + "/" + sName + ".bmp";
        EXPECT_TRUE(MapPaintMatchesGolden(sGolden, sActual, aPixels, ROUTEGOLDEN_W, ROUTEGOLDEN_H))
            << sName;
    }
    // The route from the road nearest `near`, its track, pins, flags, the vehicle and a turn
    // ahead, drawn at nScale in every scene; the map's driving-side flag is turned for the
    // scenes that ask for the left when bFlip, else it is left as the file has it.
    void DrawScenes(const ZQPOINT& near, int nScale, const std::string& sPrefix,
                    std::initializer_list<ROUTESCENE> aScenes, bool bFlip);
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    ALGORITHMSERVICE* pSavedAlgorithm = nullptr;
};

void ROUTEGOLDENBASE::DrawScenes(const ZQPOINT& near, int nScale, const std::string& sPrefix,
                                 std::initializer_list<ROUTESCENE> aScenes, bool bFlip)
{
    GOLDENROUTE route;
    std::vector<DWORD> aSegments;
    MakeGoldenRoute(near, &route, &aSegments);
    if (HasFatalFailure())
        return;
    // These scenes show the route, track and overlays; the labels have goldens of their own.
    delete pMap->apRenderers[RENDERER_LABEL];
    pMap->apRenderers[RENDERER_LABEL] = nullptr;
    pSavedAlgorithm = pMap->pAlgorithm;
    pMap->pAlgorithm = &route;
    pMap->apRenderers[RENDERER_ROUTE]->pAlgorithm = &route;
    // A track along the first leg's junctions, and two pins.
    std::vector<MAPTRACKPOINT> aPoints;
    GRECT rc(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX);
    for (int i = 0; i < 4; i++) {
        const GEOCOORD& j = route.shape.lPoints.Get(i)->gcJunction;
        aPoints.push_back(MAPTRACKPOINT{DWORD(1000 + i), j.gpHorizontal - 600, j.gpVertical + 600});
        rc.left = std::min(rc.left, j.gpHorizontal - 600);
        rc.right = std::max(rc.right, j.gpHorizontal - 600);
        rc.bottom = std::min(rc.bottom, j.gpVertical + 600);
        rc.top = std::max(rc.top, j.gpVertical + 600);
    }
    const MAPTRACKBLOCK block = {int(aPoints.size()), rc, aPoints.data()};
    const MAPTRACK track = {-1, 1, 1, 0, int(aPoints.size()), 1, &block};
    theGoldenTrack = &track;
    const MAPTRACKLIST list = {GoldenTrackCount, GoldenTrack};
    MapViewSetTrackList(&list);
    const GEOCOORD mid = route.shape.lPoints.Get(2)->gcJunction;
    for (int i = 0; i < 2; i++)
        pMap->lPins.Add(new HISTORYITEM_POSITION(mid.gpHorizontal + 1500 * (i + 1),
                                                 mid.gpVertical - 800 * i, 5000 + i, nullptr));
    // The vehicle on the route's third junction, a turn ahead at the fourth.
    MAPVIEWRECORD* pRecord = GetViewRecord();
    pRecord->nFileId = 0;
    pRecord->gcPosition = ZQPOINT(mid.gpHorizontal, mid.gpVertical);
    pRecord->dHeading = 60;
    pRecord->aTurns[0].nState = 1;
    pRecord->aTurns[0].nDistance = 300;
    const GEOCOORD& turnAt = route.shape.lPoints.Get(3)->gcJunction;
    pRecord->aTurns[0].gcPosition = ZQPOINT(turnAt.gpHorizontal, turnAt.gpVertical);
    pRecord->aTurns[0].nFile = 0;
    pRecord->aTurns[0].nJunction = DWORD(route.shape.lPoints.Get(3)->nJunctionId);
    pRecord->aTurns[0].nSegment = aSegments[2];
    GetMapViewState().bGpsPositionKnown = 1;
    pMap->gcCenter = ZQPOINT(mid.gpHorizontal, mid.gpVertical);
    pMap->gcCursor = ZQPOINT(mid.gpHorizontal - 2000, mid.gpVertical + 1000);
    DBFile* pFile = theGeoDB->lDBFiles.Get(0);
    const BYTE nFlags = pFile->aHeader[MAPH_FLAGS];
    for (const ROUTESCENE& c : aScenes) {
        SCOPED_TRACE(c.szName);
        if (bFlip)
            pFile->aHeader[MAPH_FLAGS] =
                BYTE(c.bLeft ? (nFlags | MAP_FLAG_LEFT) : (nFlags & ~MAP_FLAG_LEFT));
        EXPECT_EQ(pFile->GetDrivingSide(), c.bLeft ? -1 : 1);
        theState->SetNightMode(c.bNight);
        theGeoDB->SetNightMode(c.bNight);
        pRecord->bPositionValid = c.bLive;
        pMap->dLastHeading = 60;
        pMap->SetViewMode(c.nMode);
        pMap->SetZoom(nScale, 0, 0);
        pMap->gcCenter = ZQPOINT(mid.gpHorizontal, mid.gpVertical);
        pMap->UpdateView();
        pMap->Refresh(0);
        ExpectGolden(sPrefix + c.szName, host.PaintUntilComplete());
    }
    pFile->aHeader[MAPH_FLAGS] = nFlags;
    theState->SetNightMode(0);
    theGeoDB->SetNightMode(0);
}

class ROUTEGOLDEN : public ROUTEGOLDENBASE
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, ROUTEGOLDEN_W, ROUTEGOLDEN_H));
        pMap = host.pMap;
    }
};

TEST_F(ROUTEGOLDEN, RouteTrackAndOverlaysBothSidesDayAndNight2DAnd3D)
{
    const ZQPOINT vaduz(int32_t(std::lround(9.5227962 * 8388608)),
                        int32_t(std::lround(47.1392862 * 8388608)));
    DrawScenes(vaduz, 60, "route_",
               {{"right_day_2d", 0, 0, MAPVIEW_2D, 1},
                {"left_night_2d", 1, 1, MAPVIEW_2D, 0},
                {"right_night_3d", 0, 1, MAPVIEW_3D, 0},
                {"left_day_3d", 1, 0, MAPVIEW_3D, 1}},
               true);
}

// Over the writer-built town, one file written for each driving side.
class ROUTETOWNGOLDEN : public ROUTEGOLDENBASE
{
protected:
    void Open(BYTE nFlags)
    {
        const std::string sMap = WriteTownFile("town.tzq", nFlags);
        ASSERT_FALSE(sMap.empty());
        ASSERT_TRUE(host.Start(ZQ_APP_DIR, sMap, ROUTEGOLDEN_W, ROUTEGOLDEN_H));
        pMap = host.pMap;
    }
};

TEST_F(ROUTETOWNGOLDEN, RightDrivingTownDayAndNight2DAnd3D)
{
    Open(0);
    const GEOCOORD middle = TownMiddle();
    DrawScenes(ZQPOINT(middle.gpHorizontal, middle.gpVertical), TOWN_ROUTE_SCALE,
               "routetown_right_",
               {{"day_2d", 0, 0, MAPVIEW_2D, 1},
                {"night_2d", 0, 1, MAPVIEW_2D, 0},
                {"day_3d", 0, 0, MAPVIEW_3D, 0},
                {"night_3d", 0, 1, MAPVIEW_3D, 1}},
               false);
}

TEST_F(ROUTETOWNGOLDEN, LeftDrivingTownDayAndNight2DAnd3D)
{
    Open(MAP_FLAG_LEFT);
    const GEOCOORD middle = TownMiddle();
    DrawScenes(ZQPOINT(middle.gpHorizontal, middle.gpVertical), TOWN_ROUTE_SCALE, "routetown_left_",
               {{"day_2d", 1, 0, MAPVIEW_2D, 1},
                {"night_2d", 1, 1, MAPVIEW_2D, 0},
                {"day_3d", 1, 0, MAPVIEW_3D, 0},
                {"night_3d", 1, 1, MAPVIEW_3D, 1}},
               false);
}
