// The demo map in the map view as the program draws it: frames at Vaduz on both screen sizes,
// in 2D and 3D, probed where the shipped styles and day colours say what must show.
#include "tests/tools/mapviewhost.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/visuals/renderer/roadgeometry.h"
#include "gpslib/visuals/renderer/roadlevel_polygon.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "src/view/mainview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace
{

const int32_t DEMO_VADUZ_X = int32_t(std::lround(9.5227962 * 8388608));
const int32_t DEMO_VADUZ_Y = int32_t(std::lround(47.1392862 * 8388608));
// Inside the Rhine's riverbank polygon, away from its edges.
const int32_t DEMO_RHINE_X = int32_t(std::lround(9.5027336 * 8388608));
const int32_t DEMO_RHINE_Y = int32_t(std::lround(47.1467907 * 8388608));

int ColourDistance(ZQPIXEL a, ZQPIXEL b)
{
    return std::abs(((a >> 11) & 31) - ((b >> 11) & 31)) +
           std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) / 2 + std::abs((a & 31) - (b & 31));
}

class MAPVIEWDEMO : public testing::Test
{
protected:
    void Open(MAPVIEWHOST& h, int nWidth, int nHeight)
    {
        pHost = &h;
        ASSERT_TRUE(h.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, nWidth, nHeight));
        theGeoDB->SetNightMode(0); // the day colours, as the start applies them
        pMap = h.pMap;
    }
    void Look(int nScale, int nView)
    {
        pMap->SetViewMode(nView);
        pMap->gcCenter.Set(DEMO_VADUZ_X, DEMO_VADUZ_Y);
        pMap->SetZoom(nScale, 0, 0);
        pMap->UpdateView();
        pMap->Refresh(0);
    }
    // A completed still frame: the camera's moving frame, then a still one and its idle steps.
    std::vector<ZQPIXEL> CompleteFrame()
    {
        pHost->Paint();
        pMap->Refresh(0);
        pHost->Paint();
        for (int i = 0; i < 5000 && pMap->IsBusy(); i++)
            pMap->IdleFrameStep();
        pHost->Paint();
        const ZQPIXEL* pFrame = ZQMAPLAYER::FramePixels(pMap->pFrontFrame);
        std::vector<ZQPIXEL> a(pFrame, pFrame + size_t(pHost->nWidth) * size_t(pHost->nHeight));
        if (const char* szDump = getenv("ZQ_DUMP_FRAME")) // a look at the frame, by hand
            WriteMapPaintBmp(szDump, a, pHost->nWidth, pHost->nHeight);
        return a;
    }
    // The frame the camera's move draws at once (without labels).
    std::vector<ZQPIXEL> MovingFrame()
    {
        pHost->Paint();
        EXPECT_EQ(pMap->bStillFrame, 0);
        const ZQPIXEL* pFrame = ZQMAPLAYER::FramePixels(pMap->pBackFrame);
        std::vector<ZQPIXEL> a(pFrame, pFrame + size_t(pHost->nWidth) * size_t(pHost->nHeight));
        if (const char* szDump = getenv("ZQ_DUMP_FRAME"))
            WriteMapPaintBmp(szDump, a, pHost->nWidth, pHost->nHeight);
        return a;
    }
    // Whether a pixel within one of (x, y) is nearer to the colour than to the background.
    bool Shows(const std::vector<ZQPIXEL>& a, int x, int y, ZQPIXEL nColour, ZQPIXEL nGround)
    {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= pHost->nWidth || py >= pHost->nHeight)
                    continue;
                ZQPIXEL c = a[size_t(py) * size_t(pHost->nWidth) + size_t(px)];
                if (ColourDistance(c, nColour) < ColourDistance(c, nGround))
                    return true;
            }
        return false;
    }
    int Held() const { return theGeoDB->nObjectCount - theGeoDB->nObjectsOnGarbageHeap; }

    MAPVIEWHOST* pHost = nullptr;
    ZQMAPLAYER* pMap = nullptr;
};

} // namespace

TEST_F(MAPVIEWDEMO, TheRoadNearestVaduzShowsItsClassColourIn2D)
{
    for (int w : {240, 800}) {
        SCOPED_TRACE(w);
        MAPVIEWHOST one;
        Open(one, w, w == 240 ? 320 : 480);
        Look(400, MAPVIEW_2D);
        std::vector<ZQPIXEL> a = CompleteFrame();
        // Once the first frame settled the cache, a frame gives back all it takes.
        int nHeld = Held();
        pMap->Refresh(0);
        EXPECT_EQ(CompleteFrame(), a) << "the same frame twice";
        EXPECT_EQ(Held(), nHeld) << "every object the frame took is given back";

        DWORD nSegment = 0, nStart = 0, nEnd = 0;
        int32_t nPosition = 0;
        int nSide = 0, nFile = -1;
        ASSERT_GE(theGeoDB->FindNearestRoad(DEMO_VADUZ_X, DEMO_VADUZ_Y, &nSegment, &nStart, &nEnd,
                                            &nPosition, &nSide, &nFile),
                  0);
        DBFile* pFile = theGeoDB->lDBFiles[nFile];
        AREA* pArea = theGeoDB->GetArea(nFile, nSegment >> 16);
        ASSERT_NE(pArea, nullptr);
        const SEGMENT* pSeg = pArea->GetSegment(int(nSegment & 0xFFFF));
        int k = pArea->GetSegmentClass(nSegment, -1);
        const ZOOMSTYLE* pStyle = pFile->FindZoomStyle(400);
        ASSERT_NE(pStyle, nullptr);
        const ROADLOOK* pLook = pStyle->GetLook(k, pSeg->pRule->FOW & 31);
        ASSERT_NE(pLook, nullptr) << "class " << k;
        // The first piece of the segment: from its start to its first shape point or its end.
        auto Junction = [&](DWORD nId) {
            AREA* p = theGeoDB->GetArea(nFile, nId >> 16);
            GEOCOORD g = p->GetJunction(int(nId & 0xFFFF))->gc_Pos;
            theGeoDB->ReleaseObject(p);
            return g;
        };
        GEOCOORD a1 = Junction(nStart), a2 = Junction(nEnd);
        AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(nFile, nSegment >> 16);
        if (pGfx && pSeg->pRule->IsCurved()) {
            const GFXSHAPE* pShape = pGfx->GetShape(int(nSegment & 0xFFFF));
            if (pShape->nPoints) {
                const GFXPOINT* p = pGfx->GetPoint(pShape->nFirst);
                a2 = GEOCOORD(a1.gpHorizontal + p->dx * 64, a1.gpVertical + p->dy * 64);
            }
        }
        if (pGfx)
            theGeoDB->ReleaseObject(pGfx);
        theGeoDB->ReleaseObject(pArea);
        int x = 0, y = 0;
        pMap->GeoToScreen(&x, &y, a1.gpHorizontal / 2 + a2.gpHorizontal / 2,
                          a1.gpVertical / 2 + a2.gpVertical / 2);
        ZQPIXEL nGround = theGeoDB->ColorConfig.pActive->GetColorByKey('0');
        EXPECT_TRUE(Shows(a, x, y, pLook->nColor, nGround) ||
                    Shows(a, x, y, pLook->nColor2, nGround))
            << "at " << x << "," << y;
    }
}

TEST_F(MAPVIEWDEMO, TheRhineShowsTheWaterStyle)
{
    MAPVIEWHOST one;
    Open(one, 800, 480);
    Look(1600, MAPVIEW_2D);
    std::vector<ZQPIXEL> a = CompleteFrame();
    int x = 0, y = 0;
    pMap->GeoToScreen(&x, &y, DEMO_RHINE_X, DEMO_RHINE_Y);
    ASSERT_TRUE(x >= 0 && x < 800 && y >= 0 && y < 480) << x << "," << y;
    ZQPIXEL nWater = theGeoDB->ColorConfig.pActive->GetColor("water");
    EXPECT_EQ(a[size_t(y) * 800 + size_t(x)], nWater) << "at " << x << "," << y;
}

// With the program's state variables the texture fill is on (its default): the areas are
// filled with their tiles of the profile's texture picture, not left out.
TEST_F(MAPVIEWDEMO, TextureFillFillsTheRhineWithTheWaterTile)
{
    MAPVIEWHOST one;
    one.bStateVariables = true;
    Open(one, 800, 480);
    // A label or a road (a bridge) may lie over the probe: the texture is looked at without
    // them.
    for (int nType : {RENDERER_LABEL, RENDERER_WIREFRAME}) {
        delete pMap->apRenderers[nType];
        pMap->apRenderers[nType] = nullptr;
    }
    ZQUIVAR* pFill = APPSTATE::FindVariable("bMapTextureFill");
    ASSERT_NE(pFill, nullptr);
    ASSERT_EQ(pFill->GetInteger(), 1) << "the state's default";
    COLORPROFILE* pProfile = theGeoDB->ColorConfig.pActive;
    const ZQSPRITE* pTexture = pProfile->GetIconList("__shape_texture");
    ASSERT_TRUE(pTexture && pTexture->pBase && pTexture->pBase->pBmp);
    const SHAPESTYLE* pWater = theGeoDB->lDBFiles[0]->pStyle->FindShapeStyle("water");
    ASSERT_NE(pWater, nullptr);
    const ZQBITMAP* pTiles = pTexture->pBase->pBmp;
    ASSERT_LE((pWater->nColorAttribute + 1) * 1024, pTiles->SizeX * pTiles->SizeY);
    std::set<ZQPIXEL> aTile(pTiles->pData + pWater->nColorAttribute * 1024,
                            pTiles->pData + (pWater->nColorAttribute + 1) * 1024);
    for (int bStill = 0; bStill <= 1; bStill++) {
        SCOPED_TRACE(bStill);
        Look(1600, MAPVIEW_2D);
        std::vector<ZQPIXEL> a = bStill ? CompleteFrame() : pHost->Paint();
        int x = 0, y = 0;
        pMap->GeoToScreen(&x, &y, DEMO_RHINE_X, DEMO_RHINE_Y);
        ASSERT_TRUE(x >= 2 && x < 798 && y >= 2 && y < 478) << x << "," << y;
        int nTexels = 0;
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
                nTexels += aTile.count(a[size_t(y + dy) * 800 + size_t(x + dx)]) != 0;
        EXPECT_EQ(aTile.count(a[size_t(y) * 800 + size_t(x)]), 1u) << "at " << x << "," << y;
        EXPECT_GE(nTexels, 20) << "at " << x << "," << y << " (a line may cross the box)";
    }
}

TEST_F(MAPVIEWDEMO, In3DNoMapPixelLiesAboveTheHorizon)
{
    for (int w : {240, 800}) {
        SCOPED_TRACE(w);
        MAPVIEWHOST one;
        Open(one, w, w == 240 ? 320 : 480);
        Look(400, MAPVIEW_3D);
        std::vector<ZQPIXEL> a = CompleteFrame();
        int nHeld = Held();
        pMap->Refresh(0);
        EXPECT_EQ(CompleteFrame(), a) << "the same frame twice";
        EXPECT_EQ(Held(), nHeld) << "every object the frame took is given back";
        COLORPROFILE* pProfile = theGeoDB->ColorConfig.pActive;
        std::set<ZQPIXEL> aMap;
        for (const char* szZone : {"water", "forest", "builtup", "country"})
            aMap.insert(pProfile->GetColor(szZone));
        const ZOOMSTYLE* pStyle = theGeoDB->lDBFiles[0]->FindZoomStyle(400);
        for (int i = 0; pStyle && i < pStyle->lLooks.GetCount(); i++)
            aMap.insert(pStyle->lLooks[i].nColor), aMap.insert(pStyle->lLooks[i].nColor2);
        int nHorizonRow = pHost->nHeight / 2 + pMap->nHorizon;
        ASSERT_GT(nHorizonRow, 0);
        int nMapPixels = 0, nAbove = 0;
        for (int y = 0; y < pHost->nHeight; y++)
            for (int x = 0; x < pHost->nWidth; x++) {
                bool bMap = aMap.count(a[size_t(y) * size_t(pHost->nWidth) + size_t(x)]) != 0;
                nMapPixels += bMap;
                nAbove += bMap && y < nHorizonRow;
            }
        EXPECT_GT(nMapPixels, 0) << "the ground shows the map";
        EXPECT_EQ(nAbove, 0) << "horizon row " << nHorizonRow;
    }
}

// The still frame at Vaduz on the large screen: its labels are placed over the idle steps, at
// most 30, most of them road names whose text is the map's name of the road they stand for,
// no two of them overlapping; the next pass of the same view places the same labels.
TEST_F(MAPVIEWDEMO, TheStillFrameAtVaduzPlacesItsRoadNames)
{
    MAPVIEWHOST one;
    Open(one, 800, 480);
    Look(400, MAPVIEW_2D);
    LABELRENDERER* pLabels = pMap->Labels();
    ASSERT_NE(pLabels, nullptr);
    std::vector<LABELID> aPasses[2];
    for (int nPass = 0; nPass < 2; nPass++) {
        SCOPED_TRACE(nPass);
        pHost->Paint();
        pMap->Refresh(0);
        pHost->Paint();
        // Collect and order through the frame's idle steps; place by hand to see the result.
        for (int i = 0; i < 5000 && (pMap->pCurrentIdleLayer || pLabels->nPlaceIndex < 0); i++)
            pMap->IdleFrameStep();
        ASSERT_GE(pLabels->nPlaceIndex, 0);
        // Outside an idle step the layer aims at the last paint: back at the frame drawn.
        pMap->pTargetPixels = ZQMAPLAYER::FramePixels(pMap->pBackFrame);
        pMap->nTargetStride = 800;
        while (pLabels->PlaceLabels()) {
        }
        std::vector<const LABELONSCREEN*> aPlaced;
        for (int i = 0; i < pLabels->lbLabelOnScreen->GetCount(); i++)
            if (pLabels->lbLabelOnScreen->Get(i)->nCharCount)
                aPlaced.push_back(pLabels->lbLabelOnScreen->Get(i));
        EXPECT_GT(aPlaced.size(), 5u);
        EXPECT_LE(aPlaced.size(), 30u);
        size_t nRoads = 0;
        for (const LABELONSCREEN* L : aPlaced) {
            if (L->label_type != LABELONSCREEN::eLabelType::road)
                continue;
            nRoads++;
            // The name of the road record of the label's segment is the label's name.
            const DWORD nSegment = L->id.nSecond;
            AREA* pArea = theGeoDB->GetArea(L->nFile, nSegment >> 16);
            ASSERT_NE(pArea, nullptr);
            const SEGMENT* pSeg = pArea->GetSegment(int(nSegment & 0xFFFF));
            AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(L->nFile, pSeg->nRoadId >> 16);
            ASSERT_NE(pGfx, nullptr);
            const GFXROAD* pRoad = pGfx->GetRoad(int(pSeg->nRoadId & 0xFFFF));
            EXPECT_EQ(pRoad->anNameKey[L->id.nFirst & 15], L->nNameId);
            theGeoDB->ReleaseObject(pGfx);
            theGeoDB->ReleaseObject(pArea);
        }
        EXPECT_GT(nRoads * 2, aPlaced.size()) << "most of them road names";
        for (size_t i = 0; i < aPlaced.size(); i++)
            for (size_t k = 0; k < i; k++) {
                ZQPOINT a1, a2;
                aPlaced[i]->GetExtent(&a1, &a2);
                EXPECT_FALSE(aPlaced[k]->HitsSegment(a1, a2, aPlaced[i]->nSize))
                    << i << " against " << k;
            }
        for (int i = 0; i < pLabels->lPreviousLabelIds->GetCount(); i++)
            aPasses[nPass].push_back((*pLabels->lPreviousLabelIds)[i]);
        EXPECT_EQ(aPasses[nPass].size(), aPlaced.size());
        pLabels->bPassActive = 0;
        pLabels->Reset();
        pMap->IdleFrameStep();
        EXPECT_TRUE(pMap->bFrameComplete);
    }
    ASSERT_EQ(aPasses[1].size(), aPasses[0].size());
    for (size_t i = 0; i < aPasses[0].size(); i++)
        EXPECT_EQ(CompareIdPair(aPasses[0][i], aPasses[1][i]), 0) << i;
}

// Close up the roads are bands of their real width: the middle of the nearest road's first
// piece shows its inner colour, and so does a point most of the way to either side, while a
// point just beyond the side does not. Probed in the moving frame, which has no labels.
TEST_F(MAPVIEWDEMO, AtScale50TheNearestRoadIsABandOfItsWidth)
{
    MAPVIEWHOST one;
    Open(one, 800, 480);
    Look(50, MAPVIEW_2D);
    const std::vector<ZQPIXEL> a = MovingFrame();
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    int nSide = 0, nFile = -1;
    ASSERT_GE(theGeoDB->FindNearestRoad(DEMO_VADUZ_X, DEMO_VADUZ_Y, &nSegment, &nStart, &nEnd,
                                        &nPosition, &nSide, &nFile),
              0);
    AREA* pArea = theGeoDB->GetArea(nFile, nSegment >> 16);
    ASSERT_NE(pArea, nullptr);
    const SEGMENT* pSeg = pArea->GetSegment(int(nSegment & 0xFFFF));
    const int k = pArea->GetSegmentClass(nSegment, -1);
    const ZOOMSTYLE* pStyle = theGeoDB->lDBFiles[nFile]->FindZoomStyle(50);
    ASSERT_NE(pStyle, nullptr);
    ASSERT_EQ(pStyle->nDraw, RENDER_MIXED_NOLEVEL);
    const ROADLOOK* pLook = pStyle->GetLook(k, pSeg->pRule->FOW & 31);
    ASSERT_NE(pLook, nullptr);
    auto Junction = [&](DWORD nId) {
        AREA* p = theGeoDB->GetArea(nFile, nId >> 16);
        GEOCOORD g = p->GetJunction(int(nId & 0xFFFF))->gc_Pos;
        theGeoDB->ReleaseObject(p);
        return ZQPOINT(g.gpHorizontal, g.gpVertical);
    };
    ZQPOINT a1 = Junction(nStart), a2 = Junction(nEnd);
    AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(nFile, nSegment >> 16);
    if (pGfx && pSeg->pRule->IsCurved()) {
        const GFXSHAPE* pShape = pGfx->GetShape(int(nSegment & 0xFFFF));
        if (pShape->nPoints) {
            const GFXPOINT* p = pGfx->GetPoint(pShape->nFirst);
            a2 = ZQPOINT(a1.x + p->dx * 64, a1.y + p->dy * 64);
        }
    }
    if (pGfx)
        theGeoDB->ReleaseObject(pGfx);
    theGeoDB->ReleaseObject(pArea);
    const ZQPOINT mid(a1.x / 2 + a2.x / 2, a1.y / 2 + a2.y / 2);
    ZQPOINT sideA, sideB;
    ASSERT_TRUE(RoadSideOffsets(&sideA, &sideB, *pLook, mid, ZQPOINT(a2.x - a1.x, a2.y - a1.y),
                                pMap->nInvCosLat));
    int x = 0, y = 0;
    pMap->GeoToScreen(&x, &y, mid.x, mid.y);
    auto At = [&](double px, double py) {
        int ix = int(std::lround(px)), iy = int(std::lround(py));
        EXPECT_TRUE(ix >= 0 && iy >= 0 && ix < 800 && iy < 480) << ix << "," << iy;
        return ix >= 0 && iy >= 0 && ix < 800 && iy < 480 ? a[size_t(iy) * 800 + size_t(ix)] : 0;
    };
    EXPECT_EQ(At(x, y), pLook->nColor) << "at " << x << "," << y;
    for (const ZQPOINT& side : {sideA, sideB}) {
        int sx = 0, sy = 0;
        pMap->GeoToScreen(&sx, &sy, side.x, side.y);
        const double dx = sx - x, dy = sy - y, d = std::hypot(dx, dy);
        ASSERT_GT(d, 4.0) << "half the band's width in pixels";
        EXPECT_EQ(At(x + dx * 0.6, y + dy * 0.6), pLook->nColor);
        const ZQPIXEL nBeyond = At(x + dx * (1 + 3 / d), y + dy * (1 + 3 / d));
        EXPECT_NE(nBeyond, pLook->nColor) << "3 pixels beyond the side at " << sx << "," << sy;
    }
}

// In 3D each road level is collected up to its own far row: no road pixel lies above the far
// row of the farthest-reaching level the style draws.
TEST_F(MAPVIEWDEMO, AtScale50In3DNoRoadPixelLiesAboveTheFarRow)
{
    MAPVIEWHOST one;
    Open(one, 800, 480);
    Look(50, MAPVIEW_3D);
    const std::vector<ZQPIXEL> a = MovingFrame();
    const ZOOMSTYLE* pStyle = theGeoDB->lDBFiles[0]->FindZoomStyle(50);
    ASSERT_NE(pStyle, nullptr);
    const POLYGONRENDERER* pRoads =
        static_cast<const POLYGONRENDERER*>(pMap->apRenderers[RENDERER_POLYGON]);
    int nFar = pHost->nHeight;
    for (int q = 0; q < POLY_LEVELS; q++)
        if (pStyle->anBlocks[q])
            nFar = std::min(nFar, pRoads->nFarRow[q]);
    ASSERT_GT(nFar, pHost->nHeight / 2 + pMap->nHorizon);
    std::set<ZQPIXEL> aRoad;
    for (int i = 0; i < pStyle->lLooks.GetCount(); i++)
        aRoad.insert(pStyle->lLooks[i].nColor), aRoad.insert(pStyle->lLooks[i].nColor2);
    int nRoad = 0, nAbove = 0;
    for (int y = 0; y < pHost->nHeight; y++)
        for (int x = 0; x < pHost->nWidth; x++) {
            const bool b = aRoad.count(a[size_t(y) * size_t(pHost->nWidth) + size_t(x)]) != 0;
            nRoad += b;
            nAbove += b && y < nFar;
        }
    EXPECT_GT(nRoad, 1000);
    EXPECT_EQ(nAbove, 0) << "far row " << nFar;
}

namespace
{

double StyleChannel(int c, int nBits)
{
    double v = double(c) / double((1 << nBits) - 1);
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double StyleLuminance(ZQPIXEL p)
{
    return 0.2126 * StyleChannel((p >> 11) & 31, 5) + 0.7152 * StyleChannel((p >> 5) & 63, 6) +
           0.0722 * StyleChannel(p & 31, 5);
}

double StyleContrast(ZQPIXEL a, ZQPIXEL b)
{
    double la = StyleLuminance(a), lb = StyleLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Where a driver reads the streets of a town (500 m to 2 km, by day and by night, over the
// textured built-up areas as the program fills them) the road network is what shows first:
// the roads draw many pixels, and those stand out from the areas beneath them.
// With ZQ_SCREENS_DIR set, each frame is written there to look at.
TEST_F(MAPVIEWDEMO, AtTownScalesTheRoadsStandOutByDayAndByNight)
{
    MAPVIEWHOST one;
    one.bStateVariables = true; // texture fill on, as the program has it
    Open(one, 240, 320);
    delete pMap->apRenderers[RENDERER_LABEL]; // labels cover roads and areas alike
    pMap->apRenderers[RENDERER_LABEL] = nullptr;
    const char* szPictures = getenv("ZQ_SCREENS_DIR");
    for (int bNight : {0, 1}) {
        theGeoDB->SetNightMode(bNight);
        for (int nScale : {500, 1000, 2000}) {
            SCOPED_TRACE(std::string(bNight ? "night " : "day ") + std::to_string(nScale));
            Look(nScale, MAPVIEW_2D);
            std::vector<ZQPIXEL> aWith = CompleteFrame();
            // The same frame without the roads' renderers.
            MAPRENDERER* apRoads[2] = {pMap->apRenderers[RENDERER_WIREFRAME],
                                       pMap->apRenderers[RENDERER_POLYGON]};
            pMap->apRenderers[RENDERER_WIREFRAME] = pMap->apRenderers[RENDERER_POLYGON] = nullptr;
            pMap->Refresh(0);
            std::vector<ZQPIXEL> aWithout = CompleteFrame();
            pMap->apRenderers[RENDERER_WIREFRAME] = apRoads[0];
            pMap->apRenderers[RENDERER_POLYGON] = apRoads[1];
            if (szPictures)
                WriteMapPaintBmp(std::string(szPictures) + "/roads_" + (bNight ? "night" : "day") +
                                     "_" + std::to_string(nScale) + ".bmp",
                                 aWith, 240, 320);
            // The roads' weight on the frame: over the pixels they change, how far each stands
            // out from what lies beneath (its contrast above 1), per pixel of the frame. Thin
            // light lines over the built-up areas weigh little; a network of outlined bands
            // weighs several times more.
            int nRoad = 0;
            double dWeight = 0;
            for (size_t i = 0; i < aWith.size(); i++) {
                if (aWith[i] == aWithout[i])
                    continue;
                nRoad++;
                dWeight += StyleContrast(aWith[i], aWithout[i]) - 1;
            }
            EXPECT_GT(nRoad, int(aWith.size()) / 10) << "roads cover the town";
            EXPECT_GE(dWeight / double(aWith.size()), 0.07) << "the roads show first";
        }
    }
    theGeoDB->SetNightMode(0);
}
