// The route and the vehicle over the demo map: a route made of the demo map's own segments,
// from the road nearest Vaduz's centre on, drawn in the shipped day colours.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
const ZQPOINT VADUZ(int32_t(std::lround(9.5227962 * 8388608)),
                    int32_t(std::lround(47.1392862 * 8388608)));

class DEMOROUTE : public ALGORITHMSERVICE
{
public:
    int GetRouteResult(FINDPATHRESULTVIEW* p) override
    {
        p->pShape = &shape;
        p->plWaypoints = &lWaypoints;
        return 1;
    }
    FINDPATHRESULTSHAPE shape;
    listof<WAYPOINT> lWaypoints;
};

// A named colour of the shipped day colour file ("name = key, r, g, b"), as RGB565.
ZQPIXEL ShippedColor(const std::string& sName)
{
    std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/data/daycolor.ini");
    std::string sLine;
    while (std::getline(in, sLine)) {
        std::istringstream line(sLine);
        std::string sKey, sEq;
        char c;
        int k, r, g, b;
        if (line >> sKey >> sEq >> k >> c >> r >> c >> g >> c >> b && sKey == sName)
            return ProfileRGB(r, g, b);
    }
    ADD_FAILURE() << sName;
    return 0;
}

void AddColor(COLORPROFILE* p, const char* szName)
{
    PROFILECOLOR color = {};
    color.szName = static_cast<char*>(ZQMalloc(strlen(szName) + 1));
    memcpy(color.szName, szName, strlen(szName) + 1);
    color.nColor = ShippedColor(szName);
    p->lColors.Add(color);
}
} // namespace

class ROUTEDEMO : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        mapList.Add(ZQ_DEMO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        for (const char* sz :
             {"planned_road", "planned_road_ext", "planned_road_future", "planned_road_future_ext",
              "planned_road_prohibited", "planned_road_prohibited_ext", "carcolorint",
              "carcolorext", "carcolorghostint", "carcolorghostext", "nextarrowcolor"})
            AddColor(&profile, sz);
        pDB->ColorConfig.pActive = &profile;
        pScreen = new ZQUISCREEN(nullptr, nullptr, "routedemo");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, &route, 0);
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        pLayer->nCompassX = -1000;
        pLayer->SetSize(W, H);
        aFrame.assign(size_t(W * H), 0);
        pBuf.reset(new ZQRENDERBUF(aFrame.data(), W, H, W * 2));
        pSolid.reset(new ZQSPANRENDERER(pBuf.get(), ZQSPAN_SOLID));
    }
    void TearDown() override
    {
        pLayer->pRenderBuf = nullptr;
        for (ZQRENDERER*& p : pLayer->pRenderers)
            p = nullptr;
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        pDB->ColorConfig.pActive = nullptr;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    void Target()
    {
        pLayer->pTargetPixels = aFrame.data();
        pLayer->nTargetStride = W;
        pLayer->pRenderBuf = pBuf.get();
        for (ZQRENDERER*& p : pLayer->pRenderers)
            p = pSolid.get();
        pLayer->SetFillMode(ZQFILLMODE_SOLID);
    }
    // From the road nearest Vaduz's centre, on through the first other connection of each
    // junction reached, for up to nSegments segments.
    void MakeRoute(int nSegments, bool bFromEnd)
    {
        DWORD nSegment = 0, nStart = 0, nEnd = 0;
        int32_t nPos = 0;
        int nSide = 0, nFile = -1;
        ASSERT_GE(pDB->FindNearestRoad(VADUZ.x, VADUZ.y, &nSegment, &nStart, &nEnd, &nPos, &nSide,
                                       &nFile),
                  0);
        if (bFromEnd)
            std::swap(nStart, nEnd);
        std::vector<int> aLengths;
        auto Junction = [&](DWORD nJunc) {
            AREA* pArea = pDB->GetArea(nFile, nJunc >> 16);
            const GEOCOORD g = pArea->GetJunction(int(nJunc & 0xFFFF))->gc_Pos;
            pDB->ReleaseObject(pArea);
            return g;
        };
        route.shape.lPoints.Add(
            FINDPATHRESULTPOINT{nFile, 0, int(nStart), Junction(nStart), nullptr, 1, 0});
        aLengths.push_back(0);
        DWORD nAt = nStart, nVia = nSegment;
        for (int i = 0; i < nSegments && nVia; i++) {
            AREA* pArea = pDB->GetArea(nFile, nAt >> 16);
            const JUNCTION* pJ = pArea->GetJunction(int(nAt & 0xFFFF));
            DWORD nNext = 0;
            for (int k = 0; k < pJ->pRule->nConnectedSegments; k++) {
                const PATHDESC* d = pArea->GetPathDesc(pJ, k);
                if (d->nSegmentId == nVia)
                    nNext = d->GetOtherEnd();
            }
            pDB->ReleaseObject(pArea);
            ASSERT_NE(nNext, 0u);
            AREA* pSegArea = pDB->GetArea(nFile, nVia >> 16);
            aLengths.push_back(int(pSegArea->GetSegment(int(nVia & 0xFFFF))->nSegmentLen));
            pDB->ReleaseObject(pSegArea);
            route.shape.lPoints.Add(
                FINDPATHRESULTPOINT{nFile, int(nVia), int(nNext), Junction(nNext), nullptr, 1, 0});
            // On through the next junction's first other connection.
            AREA* pNextArea = pDB->GetArea(nFile, nNext >> 16);
            const JUNCTION* pN = pNextArea->GetJunction(int(nNext & 0xFFFF));
            DWORD nOn = 0;
            for (int k = 0; k < pN->pRule->nConnectedSegments && !nOn; k++) {
                const PATHDESC* d = pNextArea->GetPathDesc(pN, k);
                if (d->nSegmentId != nVia)
                    nOn = d->nSegmentId;
            }
            pDB->ReleaseObject(pNextArea);
            nAt = nNext, nVia = nOn;
        }
        // One group around every junction, widened by the longest segment.
        FINDPATHRESULTBLOCK b = {};
        b.nIndexFrom = 0, b.nIndexTo = route.shape.lPoints.GetCount() - 1;
        const int h = *std::max_element(aLengths.begin(), aLengths.end());
        b.nMaxSegmentLen = h;
        for (int i = 0; i <= b.nIndexTo; i++) {
            GEOPROJ proj;
            const GEOCOORD& j = route.shape.lPoints.Get(i)->gcJunction;
            proj.SetOrigin(j.gpHorizontal, j.gpVertical);
            GEOCOORD nw, se;
            proj.FromMeters(-h, h, &nw);
            proj.FromMeters(h, -h, &se);
            if (i == 0)
                b.gcTopLeft = nw, b.gcBottomRight = se;
            b.gcTopLeft.gpHorizontal = std::min(b.gcTopLeft.gpHorizontal, nw.gpHorizontal);
            b.gcTopLeft.gpVertical = std::max(b.gcTopLeft.gpVertical, nw.gpVertical);
            b.gcBottomRight.gpHorizontal = std::max(b.gcBottomRight.gpHorizontal, se.gpHorizontal);
            b.gcBottomRight.gpVertical = std::min(b.gcBottomRight.gpVertical, se.gpVertical);
        }
        route.shape.lBlocks.Add(b);
    }
    int Count(ZQPIXEL c) const { return int(std::count(aFrame.begin(), aFrame.end(), c)); }
    ZQPIXEL At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= W || y >= H ? 0 : aFrame[size_t(y * W + x)];
    }

    static constexpr int W = 320, H = 240;
    COLORPROFILE profile;
    DEMOROUTE route;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    std::vector<ZQPIXEL> aFrame;
    std::unique_ptr<ZQRENDERBUF> pBuf;
    std::unique_ptr<ZQSPANRENDERER> pSolid;
};

TEST_F(ROUTEDEMO, TheBandAndTheVehicleInTheShippedColours)
{
    MakeRoute(6, false);
    if (route.shape.lPoints.GetCount() < 3) {
        // The nearest road ends there: start from its other end.
        route.shape.lPoints.Clear();
        route.shape.lBlocks.Clear();
        MakeRoute(6, true);
    }
    ASSERT_GE(route.shape.lPoints.GetCount(), 3);
    const GEOCOORD& mid = route.shape.lPoints.Get(1)->gcJunction;
    pLayer->gcCenter = ZQPOINT(mid.gpHorizontal, mid.gpVertical);
    pLayer->nScale = 60;
    pLayer->dScale = 60;
    pLayer->ComputeCameraFactors();
    pLayer->UpdateView();
    Target();
    std::fill(aFrame.begin(), aFrame.end(), 0);
    pLayer->apRenderers[RENDERER_ROUTE]->Init();
    pLayer->apRenderers[RENDERER_ROUTE]->Draw(nullptr);
    const ZQPIXEL road = ShippedColor("planned_road"), ext = ShippedColor("planned_road_ext");
    // The band's middle is the route colour, its outline the outer colour all round: every
    // outline pixel borders the band.
    EXPECT_GT(Count(road), 500);
    EXPECT_GT(Count(ext), 50);
    int nLoose = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (At(x, y) == ext && At(x - 1, y) != road && At(x + 1, y) != road &&
                At(x, y - 1) != road && At(x, y + 1) != road)
                nLoose++;
    EXPECT_EQ(nLoose, 0);
    // The vehicle at the first junction shows the car's colours at its projected point.
    MAPVIEWRECORD* pRecord = GetViewRecord();
    pRecord->bPositionValid = 1;
    pRecord->nFileId = 0;
    pRecord->bNotBothWays = 1;
    pRecord->gcPosition = pLayer->gcCenter;
    pRecord->dHeading = 30;
    std::fill(aFrame.begin(), aFrame.end(), 0);
    ZQPAINTDATA paint = {16, 2, W * 2, aFrame.data(), {0, 0, W, H}};
    pLayer->DrawOverlays(&paint, 1);
    int x, y;
    ASSERT_TRUE(pLayer->GeoToScreen(&x, &y, pLayer->gcCenter.x, pLayer->gcCenter.y));
    const ZQPIXEL car = ShippedColor("carcolorint"), p = At(x, y);
    EXPECT_NEAR(p >> 11, car >> 11, 1);
    EXPECT_NEAR((p >> 5) & 63, (car >> 5) & 63, 2);
    EXPECT_NEAR(p & 31, car & 31, 1);
}

// The next turn's arrow stands on the road that arrives at the turn and points the way the
// vehicle drives: from the road's far end towards the turn, in every orientation of the map.
TEST_F(ROUTEDEMO, TheNextTurnArrowPointsTowardsTheTurn)
{
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPos = 0;
    int nSide = 0, nFile = -1;
    ASSERT_GE(
        pDB->FindNearestRoad(VADUZ.x, VADUZ.y, &nSegment, &nStart, &nEnd, &nPos, &nSide, &nFile),
        0);
    auto Junction = [&](DWORD nJunc) {
        AREA* pArea = pDB->GetArea(nFile, nJunc >> 16);
        const GEOCOORD g = pArea->GetJunction(int(nJunc & 0xFFFF))->gc_Pos;
        pDB->ReleaseObject(pArea);
        return g;
    };
    // Both ways along the road: into its end, and into its start.
    for (int bReverse = 0; bReverse < 2; bReverse++) {
        const DWORD nFrom = bReverse ? nEnd : nStart, nTo = bReverse ? nStart : nEnd;
        // The last leg into the turn: from the shape point before the turn, or the far end.
        double dLeave = 0;
        pDB->GetTurnGeometry(nFile, nTo, nSegment, &dLeave, nullptr, nullptr);
        const GEOCOORD to = Junction(nTo), from = Junction(nFrom);
        for (int nRotation : {0, 1024, 2600}) {
            SCOPED_TRACE(testing::Message() << "reverse " << bReverse << " rotation " << nRotation);
            pLayer->gcCenter = ZQPOINT(to.gpHorizontal, to.gpVertical);
            pLayer->nScale = 60;
            pLayer->dScale = 60;
            pLayer->nRotation = uint32_t(nRotation);
            pLayer->ComputeCameraFactors();
            pLayer->UpdateView();
            Target();
            MAPVIEWRECORD* pRecord = GetViewRecord();
            *pRecord = MAPVIEWRECORD();
            MAPTURNRECORD& turn = pRecord->aTurns[0];
            turn.nState = 1;
            turn.nDistance = 0;
            turn.gcPosition = pLayer->gcCenter;
            turn.nFile = nFile;
            turn.nJunction = nTo;
            turn.nSegment = nSegment;
            std::fill(aFrame.begin(), aFrame.end(), 0);
            ZQPAINTDATA paint = {16, 2, W * 2, aFrame.data(), {0, 0, W, H}};
            pLayer->DrawOverlays(&paint, 1);
            // The way in on the screen: the far end's point towards the turn's.
            int xt, yt, xf, yf;
            ASSERT_TRUE(pLayer->GeoToScreen(&xt, &yt, to.gpHorizontal, to.gpVertical));
            pLayer->GeoToScreen(&xf, &yf, from.gpHorizontal, from.gpVertical);
            // The arrow's pixels: along the way in, its head (wide) lies ahead of its middle
            // and its shaft (narrow) behind.
            const ZQPIXEL arrow = ShippedColor("nextarrowcolor");
            auto Near = [](ZQPIXEL p, ZQPIXEL c) {
                return std::abs((p >> 11) - (c >> 11)) <= 2 &&
                       std::abs(((p >> 5) & 63) - ((c >> 5) & 63)) <= 4 &&
                       std::abs((p & 31) - (c & 31)) <= 2;
            };
            // The direction of the leg the arrow stands on: the road's last leg into the turn
            // (its leaving leg turned round), drawn with the map's rotation.
            const double a = dLeave + M_PI;
            const double dCos = std::cos(to.gpVertical / 8388608.0 * M_PI / 180);
            int xa, ya;
            ASSERT_TRUE(pLayer->GeoToScreen(&xa, &ya,
                                            to.gpHorizontal + int32_t(std::cos(a) * 20000 / dCos),
                                            to.gpVertical + int32_t(std::sin(a) * 20000)));
            const double dLength = std::hypot(xa - xt, ya - yt);
            ASSERT_GT(dLength, 1);
            const double ux = (xa - xt) / dLength, uy = (ya - yt) / dLength;
            // The chord from the far end agrees with the leg's direction on a road that bends
            // little: it shows the leg is the way in, not out.
            EXPECT_GT((xt - xf) * ux + (yt - yf) * uy, 0);
            std::vector<double> aAlong;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    if (Near(At(x, y), arrow))
                        aAlong.push_back((x - xt) * ux + (y - yt) * uy);
            ASSERT_GT(aAlong.size(), 30u);
            const double lo = *std::min_element(aAlong.begin(), aAlong.end());
            const double hi = *std::max_element(aAlong.begin(), aAlong.end());
            const double mid = (lo + hi) / 2;
            const long nAhead =
                std::count_if(aAlong.begin(), aAlong.end(), [mid](double v) { return v > mid; });
            EXPECT_GT(nAhead * 100, long(aAlong.size()) * 55) << "the head is behind the shaft";
        }
    }
}
