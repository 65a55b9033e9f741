// Road-name candidates of the label pass: which segments of an area qualify, the piece of each
// that carries its name, the anchor, angle and style per name slot; and the one-way signs the
// same walk draws while the "show_oneway" switch is on.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/visuals/renderer/roadgeometry.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/truetype/zqttffont.h"

#include <cmath>
#include <cstdlib>

namespace
{
const double LABEL_PI = 3.14159265358979323846;
const double LABEL_TURN_LIMIT = 1.6707963267948966; // a quarter turn plus 0.1 rad

// The best piece of a segment for its name, in 1/256 pixel.
struct LABELPIECE {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // A negative score means no piece has been taken yet, so the first that passes the tests wins.
    double dScore = -1.0;
};

// Adding two 1/256 pixel values and shifting by 9 halves and scales in one step: ends at 2560 and
// 7680 give 10240 >> 9 = pixel 20. A negative sum stays negative and fails.
bool MidOnScreen(int x1, int y1, int x2, int y2, int W, int H)
{
    const int mx = (x1 + x2) >> 9, my = (y1 + y2) >> 9;
    return mx >= 0 && mx < W && my >= 0 && my < H;
}

int AlternativeNames()
{
    ZQUIVAR* pVar = APPSTATE::FindVariable("bAlternativeRoadNames");
    return pVar && pVar->isInteger() && pVar->GetInteger();
}
} // namespace

// Gives a text angle of 4096 steps per full turn, folded by half turns so that the name does not
// stand on its head. A line from (0, 0) to (100, 100) gives atan2(-100, -100) = -2.356; half a
// turn more makes 0.785, about 512. Angles up to 0.1 rad past the vertical are kept.
int RoadLabelAngle(int xS, int yS, int xE, int yE)
{
    double a = std::atan2(double(yS - yE), double(xS - xE));
    if (a < -LABEL_TURN_LIMIT)
        a += LABEL_PI;
    if (a > LABEL_TURN_LIMIT)
        a -= LABEL_PI;
    if (a < 0)
        a += 2 * LABEL_PI;
    return int(a / LABEL_PI * 2048);
}

// The segment's middle must lie below a row taken from tilt and horizon, and the segment must span
// at least 21 whole pixels along one axis. With H = 480, a tilt cosine of 0.5 and nHorizon 0 the
// row is 180 + 240 = 420.
bool LABELRENDERER::IsBelowSignHorizon(int x1, int y1, int x2, int y2) const
{
    const int H = pMapLayer->nLayerHeight;
    const int nLimit = int(std::cos(pMapLayer->dTiltRad) * H * 3 / 4 + H / 2 + pMapLayer->nHorizon);
    return (((y1 + y2) / 2) >> 8) > nLimit &&
           ((std::abs(x1 - x2) >> 8) > 20 || (std::abs(y1 - y2) >> 8) > 20);
}

// x and y are the centre in 1/256 pixel, g is the segment's heading as a fraction of a full turn.
// b1 means open from start to end, b2 the other way; with neither, a bar is drawn instead of an
// arrow.
void LABELRENDERER::DrawOneWaySign(int x, int y, double g, int b1, int b2)
{
    ZQVECTORLAYER* pV = pMapLayer;
    const int nMode = pV->GetFillMode();
    pV->SetFillMode(ZQFILLMODE_ALPHA);
    pV->NewPath();
    for (int i = 0; i < 8; i++) {
        const double a = 2 * LABEL_PI * i / 8;
        const int px = x + int(2048 * std::cos(a)), py = y + int(2048 * std::sin(a));
        if (i == 0)
            pV->MoveToSub(px, py);
        else
            pV->LineToSub(px, py);
    }
    if (b1 || b2)
        pV->Fill(127, 127, 255, 127, 255);
    else
        pV->Fill(255, 127, 127, 127, 255);
    pV->NewPath();
    if (b1 || b2) {
        // The arrow's tip comes first, then the two ends of its base. With g = 0 and b1 set the
        // tip is at (x + 1792, y) and the base runs from y + 1792 to y - 1792; with only b2 the
        // tip moves half a turn round.
        const double at[3] = {b1 ? g : g + 0.5, g + 0.25, b1 ? g + 0.75 : g - 0.25};
        for (int i = 0; i < 3; i++) {
            const double a = 2 * LABEL_PI * at[i];
            const int px = x + int(1792 * std::cos(a)), py = y + int(1792 * std::sin(a));
            if (i == 0)
                pV->MoveToSub(px, py);
            else
                pV->LineToSub(px, py);
        }
    } else {
        pV->MoveToSub(x - 1280, y - 512);
        pV->LineToSub(x + 1280, y - 512);
        pV->LineToSub(x + 1280, y + 512);
        pV->LineToSub(x - 1280, y + 512);
    }
    pV->Fill(255, 255, 255, 127, 255);
    pV->SetFillMode(nMode);
}

// The first route entry of the area in the file's route segments, or -1.
static int FirstRouteSegment(ALGORITHMSERVICE* pAlgo, int nFile, DWORD nArea,
                             const valuelistof<FINDPATHRESULTSEGMENT>** ppList)
{
    *ppList = nullptr;
    FINDPATHRESULTVIEW view;
    if (!pAlgo || !pAlgo->GetRouteResult(&view) || !view.plFileSegments)
        return -1;
    for (int i = 0; i < view.plFileSegments->GetCount(); i++) {
        const FINDPATHRESULTFILE* pFile = view.plFileSegments->Get(i);
        if (pFile->nFileId != nFile)
            continue;
        // On a hit the list pointer is borrowed from the route result, not copied.
        for (int k = 0; k < pFile->lSegments.GetCount(); k++)
            if (DWORD(pFile->lSegments[k].nJunctionId) >> 16 == nArea) {
                *ppList = &pFile->lSegments;
                return k;
            }
        return -1;
    }
    return -1;
}

static bool OnVehicleRoad(int nFile, DWORD nSegmentId)
{
    const MAPVIEWRECORD* pRec = GetViewRecord();
    if (!pRec || pRec->nFileId != nFile)
        return false;
    for (int i = 0; i < pRec->nRoadSegments && i < MAPVIEW_ROAD_SEGMENTS; i++)
        if (pRec->anRoadSegments[i] == nSegmentId)
            return true;
    return false;
}

// Walks the junctions of area a and their connections, filters the segments found there, draws
// their one-way signs and passes those with a road id to AddRoadCandidates. A segment may lie in
// another area than a, and its far junction in a third.
void LABELRENDERER::CollectRoads(DBFile* pFile, DWORD a, AREA* pArea)
{
    const LABELSET* pStyle = Style();
    DECODEHELPER* pHelper = pArea->pDecodeHelper;
    if (!pStyle || !pHelper || !pFile->pStyle)
        return;
    const int H = pMapLayer->nLayerHeight;
    const int nLimitRow =
        b3D ? int(std::cos(pMapLayer->dTiltRad) * H * 3 / 16 + H / 2 + pMapLayer->nHorizon) : 0;
    const int L = pHelper->GetAreaClass(a);
    if (!(pStyle->anBlocks[L] & 1))
        return;
    const valuelistof<FINDPATHRESULTSEGMENT>* pRoute = nullptr;
    const int nFirstRoute = FirstRouteSegment(pAlgorithm, pFile->nFileNumber, a, &pRoute);
    int t = 0;
    // Counts labelled classes up to the first that is not: with the first two labelled and the
    // third not, t is 2 even if the fourth is labelled.
    while (t < 4 && pStyle->IsClassLabelled(L * 4 + t))
        t++;
    if (t == 0)
        return;
    // The group end is read at index t - 1, so this keeps the index within 0 to 2.
    if (t > 3)
        t = 3;
    int nJunctions = pArea->anJuncGroupEnd[t - 1];
    if (nJunctions > pArea->nJuncNum) {
        Warn(pFile, u"a junction count beyond the area's junctions");
        nJunctions = pArea->nJuncNum;
    }
    const int nSlots = AlternativeNames() ? 3 : 2;
    const DebugOptions* pOpt = GetDebugOptions();
    for (int j = 0; j < nJunctions; j++) {
        const JUNCTION* pJunc = pArea->GetJunction(j);
        const int nConnected = pJunc->pRule ? pJunc->pRule->nConnectedSegments : 0;
        for (int d = 0; d < nConnected; d++) {
            // Later connections of this junction have higher indexes still, so the whole junction
            // is left, not just this connection.
            if (pArea->lPathDesc.GetCount() <= int(pJunc->nFirstPathDesc) + d) {
                Warn(pFile, u"a junction's connection outside the area's list");
                break;
            }
            const PATHDESC* pDesc = pArea->GetPathDesc(pJunc, d);
            // Only a connection with direction 0 goes on; the junction at hand is then taken as
            // the segment's start, the other one as its end.
            if (pDesc->GetDirection())
                continue;
            // Ids carry the area in the high 16 bits and the index within it in the low 16:
            // 0x00050012 is item 18 of area 5.
            const DWORD S = pDesc->nSegmentId, A = S >> 16, B = pDesc->GetOtherEnd() >> 16;
            if (!pHelper->IsAreaIndex(A) || !pHelper->IsAreaIndex(B)) {
                Warn(pFile, u"a connection to an area outside the map's levels");
                continue;
            }
            const int LA = pHelper->GetAreaClass(A);
            if (!(pStyle->anBlocks[LA] & 1))
                continue;
            // Both areas must be a itself or in the area list, so a segment reaching out of that
            // list gets neither name nor sign.
            if ((B != a && !pAreaList->Contains(B)) || (A != a && !pAreaList->Contains(A)))
                continue;
            // Each area is fetched at most once: with a = 5, A = 7 and B = 7 there is one GetArea,
            // and pOtherArea shares its pointer. The releases at the end of the loop body repeat
            // these comparisons and must change together with them.
            AREA* pSegArea = A == a ? pArea : theGeoDB->GetArea(pFile->nFileNumber, A);
            AREA* pOtherArea = B == a   ? pArea
                               : B == A ? pSegArea
                                        : theGeoDB->GetArea(pFile->nFileNumber, B);
            const DWORD nOther = pDesc->GetOtherEnd() & 0xFFFF;
            if (pSegArea && pOtherArea && int(S & 0xFFFF) < pSegArea->GetSegNum() &&
                int(nOther) < pOtherArea->nJuncNum) {
                const SEGMENT* pSeg = pSegArea->GetSegment(int(S & 0xFFFF));
                const JUNCTION* pOther = pOtherArea->GetJunction(int(nOther));
                const ZQPOINT gcStart(pJunc->gc_Pos.gpHorizontal, pJunc->gc_Pos.gpVertical);
                const ZQPOINT gcEnd(pOther->gc_Pos.gpHorizontal, pOther->gc_Pos.gpVertical);
                const int k = GEODB::GetSegmentClass(pSegArea, S, LA);
                const int nFow = pSeg->pRule ? pSeg->pRule->FOW & 31 : 0;
                const ROADLABELSTYLE* apVisual[3] = {};
                bool bStyled = false;
                if (pStyle->IsClassLabelled(k))
                    for (int s = 0; s < nSlots; s++) {
                        apVisual[s] = GetRoadVisual(pFile->pStyle, pStyle, k, nFow, s);
                        bStyled = bStyled || apVisual[s];
                    }
                bool bVisible = bStyled && pSeg->nSegmentLen >= LABEL_MIN_SEGMENT_LEN;
                int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                const int bP1 = pMapLayer->GeoToScreen24(&x1, &y1, gcStart.x, gcStart.y);
                const int bP2 = pMapLayer->GeoToScreen24(&x2, &y2, gcEnd.x, gcEnd.y);
                if (bVisible) {
                    // In 2D both ends must convert to the screen. In 3D one is enough, since
                    // AddRoadCandidates clips the pieces of longer segments before converting
                    // them.
                    const int bReach = RoadReachTest(*pMapLayer, gcStart, pSeg->nSegmentLen);
                    bVisible = b3D ? bReach && (bP1 || bP2) : bReach && bP1 && bP2;
                }
                if (bVisible && (IsCoveredByDetailMap(gcStart.x, gcStart.y) ||
                                 IsCoveredByDetailMap(gcEnd.x, gcEnd.y)))
                    bVisible = false;
                if (bVisible && pMapLayer->nMapMode == MAPMODE_NAVIGATE &&
                    OnVehicleRoad(pFile->nFileNumber, S))
                    bVisible = false;
                const BYTE nFlags = pSeg->pRule ? pSeg->pRule->nFlags : 0;
                const int b1 = (nFlags & SEGFLAG_OPEN_FORWARD) != 0;
                const int b2 = (nFlags & SEGFLAG_OPEN_BACKWARD) != 0;
                // Signs need the style and visibility tests but no road id, so a street without a
                // name can have one.
                if (bVisible && pOpt && pOpt->show_oneway && !(b1 && b2) &&
                    IsBelowSignHorizon(x1, y1, x2, y2))
                    DrawOneWaySign((x1 + x2) / 2, (y1 + y2) / 2,
                                   std::atan2(double(y2 - y1), double(x2 - x1)) / (2 * LABEL_PI),
                                   b1, b2);
                if (bVisible && pSeg->nRoadId)
                    AddRoadCandidates(pFile, a, pSegArea, S, gcStart, gcEnd, k, apVisual, nSlots,
                                      nLimitRow, nFirstRoute);
            } else if (pSegArea && pOtherArea) {
                Warn(pFile, u"a segment or junction index outside its area");
            }
            if (pOtherArea && pOtherArea != pArea && pOtherArea != pSegArea)
                theGeoDB->ReleaseObject(pOtherArea);
            if (pSegArea && pSegArea != pArea)
                theGeoDB->ReleaseObject(pSegArea);
        }
    }
    (void)pRoute; // walked again per candidate: only the first entry's index is kept
}

// Picks the one best piece of segment S and adds a label there for every name slot that has both a
// style and a name. Once pGfx is held, every way out must release it.
void LABELRENDERER::AddRoadCandidates(DBFile* pFile, DWORD a, AREA* pSegArea, DWORD S,
                                      const ZQPOINT& gcStart, const ZQPOINT& gcEnd, int k,
                                      const ROADLABELSTYLE* const* apVisual, int nSlots,
                                      int nLimitRow, int nFirstRoute)
{
    const SEGMENT* pSeg = pSegArea->GetSegment(int(S & 0xFFFF));
    const int W = pMapLayer->nLayerWidth, H = pMapLayer->nLayerHeight;
    AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(pFile->nFileNumber, S >> 16);
    if (!pGfx)
        return;
    const GFXSHAPE* pShape =
        int(S & 0xFFFF) < pGfx->lShapes.GetCount() ? pGfx->GetShape(int(S & 0xFFFF)) : nullptr;
    int nPoints = pShape ? pShape->nPoints : 0;
    // The sum is taken in 64 bits so that a huge nFirst cannot wrap round and pass. A shape that
    // fails counts as having no points, which leaves a straight line.
    if (pShape && int64_t(pShape->nFirst) + nPoints > pGfx->lPoints.GetCount()) {
        Warn(pFile, u"a shape reaching past the area's shape points");
        nPoints = 0;
    }
    // The straight line from start to end decides here, except for a shape with nFlag set, whose
    // pieces are judged one by one below.
    if ((!pShape || pShape->nFlag == 0) && !RoadSegmentVisible(*pMapLayer, gcStart, gcEnd)) {
        theGeoDB->ReleaseObject(pGfx);
        return;
    }
    // The road record lives in the graphics area the reference names.
    const DWORD nRoadArea = pSeg->nRoadId >> 16;
    AREAGFXDESC* pNames =
        nRoadArea == (S >> 16) ? pGfx : theGeoDB->GetGfxArea(pFile->nFileNumber, nRoadArea);
    const GFXROAD* pRoad = pNames && int(pSeg->nRoadId & 0xFFFF) < pNames->lRoads.GetCount()
                               ? pNames->GetRoad(int(pSeg->nRoadId & 0xFFFF))
                               : nullptr;
    bool bAny = false;
    // Spares the geometry work when no slot could yield a label. It also ensures that pRoad is not
    // null wherever a best piece exists, which the label loop relies on.
    for (int s = 0; s < nSlots && pRoad; s++)
        bAny = bAny || (apVisual[s] && pRoad->anNameKey[s]);
    LABELPIECE best;
    if (bAny) {
        // Clips a piece to the layer, drops it if the middle of what is left is off screen, and
        // scores it by squared length times weight. On equal scores the earlier piece stays.
        auto Consider = [&](int x1, int y1, int x2, int y2, double dWeight) {
            ClipSegmentToScreen(W * 256, H * 256, &x1, &y1, &x2, &y2);
            if (!MidOnScreen(x1, y1, x2, y2, W, H))
                return;
            const double dx = double(x1) - x2, dy = double(y1) - y2;
            const double dScore = (dx * dx + dy * dy) * dWeight;
            if (dScore > best.dScore) {
                best.x1 = x1, best.y1 = y1, best.x2 = x2, best.y2 = y2;
                best.dScore = dScore;
            }
        };
        if (pSeg->nSegmentLen > DWORD(pMapLayer->nScale >> 2)) {
            const int c = nPoints > 1 ? nPoints : 1;
            int64_t ox = gcStart.x, oy = gcStart.y;
            // nPoints inner points make nPoints + 1 pieces; the last round goes to gcEnd itself.
            // Each point is an offset from the one before, so ox and oy must advance even past a
            // piece that is rejected.
            for (int R = 0; R <= nPoints; R++) {
                int64_t cx = gcEnd.x, cy = gcEnd.y;
                if (R < nPoints) {
                    const GFXPOINT* p = pGfx->GetPoint(pShape->nFirst + DWORD(R));
                    cx = ox + int64_t(p->dx) * 64;
                    cy = oy + int64_t(p->dy) * 64;
                }
                int x1 = -1000, y1 = -1000, x2 = -1000, y2 = -1000;
                if (!b3D) {
                    pMapLayer->GeoToScreen24(&x1, &y1, int32_t(ox), int32_t(oy));
                    pMapLayer->GeoToScreen24(&x2, &y2, int32_t(cx), int32_t(cy));
                } else {
                    ZQPOINT p1{int32_t(ox), int32_t(oy)}, p2{int32_t(cx), int32_t(cy)};
                    // If any step fails all four values go back to -1000, since an earlier
                    // conversion may already have set the first end.
                    if (!(pMapLayer->ClipSegment3D(&p1, &p2) &&
                          pMapLayer->GeoToScreen24(&x1, &y1, p1.x, p1.y) &&
                          pMapLayer->GeoToScreen24(&x2, &y2, p2.x, p2.y)))
                        x1 = y1 = x2 = y2 = -1000;
                }
                // Favours pieces near the middle. With 4 points c is 4: R = 0 gives w = 4 and
                // weight 1.25, R = 2 gives w = 8 and weight 2, R = 4 gives 1.25 again. As the
                // score uses squared length, an end piece must be over 1.26 times as long as the
                // middle one to win.
                const int w = 2 * c - std::abs(2 * R - c);
                Consider(x1, y1, x2, y2, double(w) * w / (4.0 * c * c) + 1);
                ox = cx, oy = cy;
            }
        } else {
            int x1, y1, x2, y2;
            if (pMapLayer->GeoToScreen24(&x1, &y1, gcStart.x, gcStart.y) &&
                pMapLayer->GeoToScreen24(&x2, &y2, gcEnd.x, gcEnd.y))
                Consider(x1, y1, x2, y2, 1.0);
        }
    }
    if (best.dScore >= 0 && ((best.y1 + best.y2) >> 9) > nLimitRow) {
        int bOnRoute = 0;
        const valuelistof<FINDPATHRESULTSEGMENT>* pRoute = nullptr;
        // Entries of one area are taken to stand together in the route list: the search starts at
        // the area's first entry and stops at the first of another area.
        if (nFirstRoute >= 0 && FirstRouteSegment(pAlgorithm, pFile->nFileNumber, a, &pRoute) >= 0)
            for (int i = nFirstRoute;
                 i < pRoute->GetCount() && DWORD((*pRoute)[i].nJunctionId) >> 16 == a && !bOnRoute;
                 i++)
                bOnRoute = DWORD((*pRoute)[i].nSegmentId) == S;
        for (int s = 0; s < nSlots; s++) {
            const ROADLABELSTYLE* V = apVisual[s];
            if (!V || !pRoad->anNameKey[s])
                continue;
            LABELONSCREEN* L = new LABELONSCREEN;
            L->id = LABELID::MakeRoad(pFile->nFileNumber, s, S);
            L->nFile = pFile->nFileNumber;
            L->road_sel = bOnRoute;
            L->nPriority = 100 + k;
            // Flat labels are given no angle, so nAngle keeps the value it had when the label was
            // made.
            const int bFlat = (V->nAlign & 1) || (b3D && pMapLayer->IsNear3DView());
            if (!bFlat)
                L->nAngle = RoadLabelAngle(best.x1, best.y1, best.x2, best.y2);
            if (b3D)
                L->nFrame = V->nShield                  ? int(V->nShield)
                            : pMapLayer->IsNear3DView() ? int(LABELFRAME_STICK)
                                                        : int(LABELFRAME_PLAIN);
            else
                L->nFrame = V->nShield;
            L->pRoadStyle = V;
            // The score is capped before the cast, as a double beyond the int32_t range has no
            // defined conversion. A piece of 100 pixels scores 25600 * 25600 = 655360000 times its
            // weight and fits; from about 182 pixels on the cap applies even at weight 1.
            L->nWeight = FixSqrt(best.dScore >= 2147483647.0 ? 2147483647 : int32_t(best.dScore));
            L->nSize = V->nSize * (IsDouble() ? 128 : 64);
            L->nTextFlags = 1;
            L->x = (best.x1 + best.x2) >> 9;
            L->y = (best.y1 + best.y2) >> 9;
            L->label_type = LABELONSCREEN::eLabelType::road;
            L->nNameId = pRoad->anNameKey[s];
            // Only the first slot carries a second id, taken from bits 1 to 15 of the road's
            // flags.
            L->nSecondId = s == 0 ? DWORD(pRoad->nFlags >> 1) & 0x7FFF : 0;
            L->nColor = V->nColor;
            L->font = V->pFont;
            lbLabelOnScreen->Add(L);
        }
    }
    if (pNames && pNames != pGfx)
        theGeoDB->ReleaseObject(pNames);
    theGeoDB->ReleaseObject(pGfx);
}
