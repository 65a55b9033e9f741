/*
 * Draws the calculated route over the map: the road pieces of its legs, then the short connectors
 * between the waypoints and the road. Draw fetches the route result and runs DrawRoutePieces
 * twice, for the later legs and for the leg being driven. Those passes also write the side and
 * one-way fields of the waypoints where legs start or end, and DrawWaypointConnectors reads them,
 * so it has to run last. Init clears these fields, which live in the route result's waypoints and
 * not in the renderer. Map areas are borrowed from theGeoDB and have to be given back with
 * ReleaseObject.
 */
#include "gpslib/visuals/renderer/route.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/roadgeometry.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Metres per map unit: 40,000 km of circumference over 360 degrees, with 2^23 units to the degree.
// One unit comes to about 0.0132 m.
const double ROUTE_UNITS_TO_METRES = 40000000.0 / 360.0 / 8388608.0;

// Does not return. The code after a check relies on that, for example by using pDesc without
// testing it again.
[[noreturn]] void RouteInvariant(const char16_t* pText)
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, pText, nullptr, nullptr);
}

// The area objects one piece needs, fetched through a one-entry cache of the junction's area
// that lives for a pass.
struct ROUTEAREACACHE {
    ~ROUTEAREACACHE() { Release(); }
    AREA* Get(int nFile, DWORD nArea)
    {
        if (pArea && nFile == nCachedFile && nArea == nCachedArea)
            return pArea;
        Release();
        pArea = theGeoDB->GetArea(nFile, nArea);
        nCachedFile = nFile;
        nCachedArea = nArea;
        return pArea;
    }
    void Release()
    {
        if (pArea)
            theGeoDB->ReleaseObject(pArea);
        pArea = nullptr;
    }
    AREA* pArea = nullptr;
    int nCachedFile = -1;
    DWORD nCachedArea = 0;
};

// A second area beside the cached one: the same object when the index agrees.
AREA* OtherArea(AREA* pCached, int nFile, DWORD nAreaIndex, DWORD nCachedIndex)
{
    return nAreaIndex == nCachedIndex ? pCached : theGeoDB->GetArea(nFile, nAreaIndex);
}

void ReleaseOther(AREA* pArea, AREA* pCached)
{
    if (pArea && pArea != pCached)
        theGeoDB->ReleaseObject(pArea);
}

// Null when the route has no waypoint list or n is outside it; callers then leave the waypoint out
// and still draw the road piece.
WAYPOINT* WaypointAt(const FINDPATHRESULTVIEW& r, int n)
{
    if (!r.plWaypoints || n < 0 || n >= r.plWaypoints->GetCount())
        return nullptr;
    return r.plWaypoints->Get(n);
}

// The point at fraction f of the way from a to b: 0 gives a, 1 gives b. The difference is taken in
// double because two far apart int32 coordinates could overflow when subtracted.
ZQPOINT Toward(const GEOCOORD& a, const GEOCOORD& b, double f)
{
    return ZQPOINT(int32_t(a.gpHorizontal + (double(b.gpHorizontal) - a.gpHorizontal) * f),
                   int32_t(a.gpVertical + (double(b.gpVertical) - a.gpVertical) * f));
}

ZQPOINT Pt(const GEOCOORD& g)
{
    return ZQPOINT(g.gpHorizontal, g.gpVertical);
}
} // namespace

// DrawRoutePieces writes these fields only for waypoints whose piece it gets to, so values from an
// earlier route would otherwise linger for a waypoint that is outside the view.
void ROUTERENDERER::Init()
{
    FINDPATHRESULTVIEW r;
    if (!pAlgorithm || !pAlgorithm->GetRouteResult(&r))
        return;
    for (listof<WAYPOINT>* pList : {r.plWaypoints, r.plWaypoints2}) {
        if (!pList)
            continue;
        for (int i = 0; i < pList->GetCount(); i++) {
            WAYPOINT* w = pList->Get(i);
            w->bConnOneWay = w->nConnSideStart = w->nConnSideEnd = 0;
        }
    }
}

void ROUTERENDERER::Draw(ACTLAYER* /*pEntry*/)
{
    FINDPATHRESULTVIEW r;
    if (!pAlgorithm || !theGeoDB || !pAlgorithm->GetRouteResult(&r) || !r.pShape ||
        r.pShape->lPoints.GetCount() == 0)
        return;
    const COLORPROFILE* pProfile = theGeoDB->ColorConfig.pActive;
    // The colours are looked up by name only when the active profile's pointer changes. Without a
    // profile they are all 0.
    if (pProfile != pLastColorProfile) {
        pLastColorProfile = pProfile;
        auto Color = [pProfile](const char* szName) {
            return ZQPIXEL(pProfile ? pProfile->GetColor(szName) : 0);
        };
        colPlannedRoad = Color("planned_road");
        colPlannedRoadExt = Color("planned_road_ext");
        colPlannedRoadFuture = Color("planned_road_future");
        colPlannedRoadFutureExt = Color("planned_road_future_ext");
        colPlannedRoadProhibited = Color("planned_road_prohibited");
        colPlannedRoadProhibitedExt = Color("planned_road_prohibited_ext");
    }
    ZQMAPLAYER& layer = *pMapLayer;
    layer.ResetRouteLine();
    layer.SetRouteClip();
    layer.bMaskCleared = 0;
    layer.ClearPixelMask();
    // The later legs first, so that the leg being driven lies over them.
    DrawRoutePieces(r, 2, colPlannedRoadFuture, colPlannedRoadFutureExt);
    DrawRoutePieces(r, 1, colPlannedRoad, colPlannedRoadExt);
    layer.ResetRouteLine();
    DrawWaypointConnectors(r);
    layer.OutlineMask(colPlannedRoadExt);
    layer.ResetViewClip();
    // The passes leave this pointing at the database file of the last piece they handled; it must
    // not outlive the drawing.
    layer.pRouteEntry = nullptr;
}

// Draws the pieces of one leg kind. Each point stands for the piece that ends at its junction and
// starts at the junction of the point before, so gcJunction has to be carried along even for
// points that are not drawn.
void ROUTERENDERER::DrawRoutePieces(const FINDPATHRESULTVIEW& r, int nLegKind, ZQPIXEL nColor,
                                    ZQPIXEL nColor2)
{
    ZQMAPLAYER& layer = *pMapLayer;
    const valuelistof<FINDPATHRESULTPOINT>& lPoints = r.pShape->lPoints;
    const valuelistof<FINDPATHRESULTBLOCK>& lBlocks = r.pShape->lBlocks;
    const ZQPOINT* pView = layer.nViewMode == MAPVIEW_3D ? layer.gcView3DBox : layer.gcViewBox;
    const GEOCOORD viewNW(pView[0].x, pView[0].y), viewSE(pView[1].x, pView[1].y);
    // Segments shorter than an eighth of the scale are drawn as one straight line: at nScale 4000
    // that means below 500.
    const int32_t nThreshold = layer.nScale >> 3;
    GEOCOORD gcJunction(0, 0), gcLastJunction(0, 0);
    int nFPArea = -1;
    int bLongSegments = 0;
    ROUTEAREACACHE cache;
    std::vector<std::pair<ZQPOINT, ZQPOINT>> aPairs;
    const int n = lPoints.GetCount();
    for (int i = 0; i < n; i++) {
        // The blocks must cover the points in order and without gaps: the point after one block's
        // nIndexTo has to be the next block's nIndexFrom.
        if (nFPArea == -1 || i > lBlocks.Get(nFPArea)->nIndexTo) {
            nFPArea++;
            if (nFPArea >= lBlocks.GetCount() || i != lBlocks.Get(nFPArea)->nIndexFrom)
                RouteInvariant(u"i == pSelectedArea->Get(nFPArea)->nIndexFrom");
            const FINDPATHRESULTBLOCK& block = *lBlocks.Get(nFPArea);
            // When even the longest segment of the block is below the threshold, the junction
            // positions stored in the route are enough and no map area has to be loaded.
            bLongSegments = block.nMaxSegmentLen >= nThreshold;
            if (!RectsIntersect(block.gcTopLeft, block.gcBottomRight, viewNW, viewSE)) {
                // One test for the whole group; the next piece starts at its last junction.
                gcLastJunction = gcJunction;
                gcJunction = lPoints.Get(std::min(block.nIndexTo, n - 1))->gcJunction;
                // The loop's own increment then moves on to the first point of the next block.
                i = block.nIndexTo;
                continue;
            }
        }
        const FINDPATHRESULTPOINT& e = *lPoints.Get(i);
        gcLastJunction = gcJunction;
        gcJunction = e.gcJunction;
        int nKind = e.nLegKind;
        // With an active leg known, the position in the route replaces the stored kind: for
        // nActiveLegEnd 40, point 39 counts as 1 and point 40 as 2. Kind 0 stays 0 and is drawn in
        // neither pass.
        if (nKind != 0 && r.nActiveLegEnd >= 0)
            nKind = i < r.nActiveLegEnd ? 1 : 2; // the leg driven, the later ones
        if (nKind != nLegKind || e.nSegmentId == 0)
            continue;
        if (e.nFileId < 0 || e.nFileId >= theGeoDB->lDBFiles.GetCount())
            continue;
        layer.pRouteEntry = theGeoDB->lDBFiles.Get(e.nFileId);
        ZQPIXEL c1 = e.bRestricted ? colPlannedRoadProhibited : nColor;
        const ZQPIXEL c2 = e.bRestricted ? colPlannedRoadProhibitedExt : nColor2;
        int bNoOffset = 1, bReverse = 0;
        // A piece with a node needs its true length and waypoint side, so its areas are loaded
        // however short the segments of the block are.
        const int bRealCoords = bLongSegments || e.pNode;
        // Ids hold the area index in the upper 16 bits and the index within the area in the lower
        // 16: 0x00120005 is item 5 of area 18.
        const DWORD nJuncArea = DWORD(e.nJunctionId) >> 16, nSegArea = DWORD(e.nSegmentId) >> 16;
        AREA* pJuncArea = nullptr;
        AREA* pSegArea = nullptr;
        AREA* pOtherArea = nullptr;
        const JUNCTION* pJunction = nullptr;
        const JUNCTION* pOtherJunction = nullptr;
        const SEGMENT* pSegment = nullptr;
        DWORD nSegmentLen = 0;
        // Has to run on each way out once a second area may have been fetched. The junction's area
        // stays in the cache, since the next piece often lies in it too.
        auto ReleasePiece = [&] {
            ReleaseOther(pSegArea, pJuncArea);
            ReleaseOther(pOtherArea, pJuncArea);
        };
        if (bRealCoords) {
            pJuncArea = cache.Get(e.nFileId, nJuncArea);
            if (!pJuncArea || int(e.nJunctionId & 0xFFFF) >= pJuncArea->nJuncNum)
                continue;
            pSegArea = OtherArea(pJuncArea, e.nFileId, nSegArea, nJuncArea);
            if (!pSegArea || int(e.nSegmentId & 0xFFFF) >= pSegArea->GetSegNum()) {
                ReleasePiece();
                continue;
            }
            pJunction = pJuncArea->GetJunction(int(e.nJunctionId & 0xFFFF));
            pSegment = pSegArea->GetSegment(int(e.nSegmentId & 0xFFFF));
            nSegmentLen = pSegment->nSegmentLen;
            if (GetDebugOptions()->show_frc) {
                const int nClass = GEODB::GetSegmentClass(pSegArea, DWORD(e.nSegmentId), -1);
                if (nClass > 6)
                    c1 = colPlannedRoadProhibited;
                else if (nClass == 6)
                    c1 = colPlannedRoadProhibitedExt;
            }
            const BYTE nBoth = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD;
            // 0 only for a segment open in both directions. Pieces whose segment is not loaded
            // keep the 1 set above.
            bNoOffset = (pSegment->pRule->nFlags & nBoth) == nBoth ? 0 : 1;
            int j = 0;
            const PATHDESC* pDesc = nullptr;
            // Finds the segment among those meeting at the junction, as its path description tells
            // which junction lies at the other end and which way the segment runs.
            for (; j < pJunction->pRule->nConnectedSegments; j++) {
                pDesc = pJuncArea->GetPathDesc(pJunction, j);
                if (pDesc->nSegmentId == DWORD(e.nSegmentId))
                    break;
            }
            if (j >= pJunction->pRule->nConnectedSegments)
                RouteInvariant(u"j < pJunction->pRule->nConnectedSegments");
            const DWORD nOtherJunc = pDesc->GetOtherEnd();
            // Nonzero when the route follows the segment's own direction, from the other junction
            // to this one; 0 when it runs against it.
            bReverse = pDesc->GetDirection();
            pOtherArea = OtherArea(pJuncArea, e.nFileId, nOtherJunc >> 16, nJuncArea);
            if (!pOtherArea || int(nOtherJunc & 0xFFFF) >= pOtherArea->nJuncNum) {
                ReleasePiece();
                continue;
            }
            pOtherJunction = pOtherArea->GetJunction(int(nOtherJunc & 0xFFFF));
        }
        // A piece where a leg starts or ends covers only part of its segment.
        int bPartial = 0;
        // The covered stretch, measured along the route from the piece's start. In a 500 long
        // segment, a start node with offset 120 covers 380 to 500 and an end node with offset 120
        // covers 0 to 380.
        int32_t nFillFrom = 0, nFillTo = int32_t(nSegmentLen);
        WAYPOINT* pA = nullptr; // where a leg starts
        WAYPOINT* pB = nullptr; // where a leg ends
        if (const FINDPATHRESULTNODE* pNode = e.pNode) {
            if (!bRealCoords)
                RouteInvariant(u"bFPLoadRealCoords");
            const int32_t nLen = int32_t(nSegmentLen);
            switch (pNode->nKind) {
            case FINDPATHRESULTNODE_KIND_START: {
                nFillFrom = nLen - pNode->nOffset, nFillTo = nLen;
                pA = WaypointAt(
                    r, static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId);
                break;
            }
            case FINDPATHRESULTNODE_KIND_END: {
                nFillFrom = 0, nFillTo = nLen - pNode->nOffset;
                pB = WaypointAt(
                    r, static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId);
                break;
            }
            case FINDPATHRESULTNODE_KIND_STARTANDEND: {
                const auto* p = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
                nFillFrom = p->nOffset, nFillTo = p->nEndOffset;
                pA = WaypointAt(r, p->nStartWaypointId);
                pB = WaypointAt(r, p->nEndWaypointId);
                break;
            }
            case FINDPATHRESULTNODE_KIND_STORED_START:
                nFillFrom = 0, nFillTo = pNode->nOffset;
                break;
            case FINDPATHRESULTNODE_KIND_STORED_RANGE:
                nFillFrom = pNode->nOffset;
                nFillTo = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndOffset;
                break;
            default:
                RouteInvariant(u"0");
            }
            bPartial = 1;
            if (pA)
                pA->nConnSideStart = pA->bConnOneWay = 0;
            if (pB)
                pB->nConnSideEnd = pB->bConnOneWay = 0;
        }
        // The waypoints learn on which side of the road their connectors arrive.
        auto SetWaypointFields = [&] {
            // The waypoint's side is turned over when the route runs against the segment, so that
            // it is seen in the direction of travel.
            const int nSign = bReverse ? 1 : -1;
            if (pA) {
                pA->nConnSideStart = pA->nSide * nSign;
                pA->bConnOneWay = bNoOffset;
            }
            if (pB) {
                pB->nConnSideEnd = pB->nSide * nSign;
                pB->bConnOneWay = bNoOffset;
            }
        };
        if (!bRealCoords || nSegmentLen < DWORD(nThreshold)) {
            GEOCOORD gcStart = gcLastJunction, gcEnd = gcJunction;
            if (bRealCoords) {
                gcStart = pOtherJunction->gc_Pos;
                gcEnd = pJunction->gc_Pos;
                // The route's stored junctions must match the loaded map data exactly; a
                // difference means that the route was not made from this data.
                if (gcStart.gpHorizontal != gcLastJunction.gpHorizontal)
                    RouteInvariant(u"gc_StartPos.gpHorizontal == gcLastJunction.gpHorizontal");
                if (gcStart.gpVertical != gcLastJunction.gpVertical)
                    RouteInvariant(u"gc_StartPos.gpVertical== gcLastJunction.gpVertical");
                if (gcEnd.gpHorizontal != gcJunction.gpHorizontal)
                    RouteInvariant(u"gc_EndPos.gpHorizontal == gcJunction.gpHorizontal");
                if (gcEnd.gpVertical != gcJunction.gpVertical)
                    RouteInvariant(u"gc_EndPos.gpVertical== gcJunction.gpVertical");
            }
            SetWaypointFields();
            ZQPOINT pos1 = Pt(gcStart), pos2 = Pt(gcEnd);
            // The ends are cut in proportion to the length: with length 400 and nFillFrom 100, the
            // line starts a quarter of the way along. The length test keeps a zero out of the
            // divisor.
            if (bPartial && nSegmentLen > 0) {
                if (nFillFrom > 0)
                    pos1 = Toward(gcStart, gcEnd, double(nFillFrom) / double(nSegmentLen));
                if (nFillTo < int32_t(nSegmentLen))
                    pos2 = Toward(gcStart, gcEnd, double(nFillTo) / double(nSegmentLen));
            }
            layer.AddRouteSegment(pos1, pos2, c1, c2, 0, bNoOffset);
            ReleasePiece();
            continue;
        }
        // Through the segment's shape, which starts at the junction the segment runs from.
        GEOCOORD gcStart = pJunction->gc_Pos, gcEnd = pOtherJunction->gc_Pos;
        if (bReverse) {
            gcStart = pOtherJunction->gc_Pos;
            gcEnd = pJunction->gc_Pos;
        } else if (bPartial) {
            const int32_t nFrom = int32_t(nSegmentLen) - nFillTo;
            nFillTo = int32_t(nSegmentLen) - nFillFrom;
            nFillFrom = nFrom;
        }
        AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(e.nFileId, nSegArea);
        const GFXSHAPE* pShape = nullptr;
        int nSteps = 0;
        if (pGfx && int(e.nSegmentId & 0xFFFF) < pGfx->lShapes.GetCount()) {
            pShape = pGfx->GetShape(int(e.nSegmentId & 0xFFFF));
            nSteps = pShape->nPoints;
            // A shape that reaches past the point list is ignored, and the piece becomes a
            // straight line between its junctions. The 64-bit sum cannot wrap.
            if (int64_t(pShape->nFirst) + nSteps > pGfx->lPoints.GetCount())
                nSteps = 0;
        }
        GEOPROJ proj;
        proj.SetOrigin(gcStart.gpHorizontal, gcStart.gpVertical);
        GEOCOORD vxAct(0, 0);
        int32_t nTotal = 0;
        // 0 before the covered stretch, 1 inside it, 2 once its end has been passed.
        int nFillSide = 0;
        aPairs.clear();
        GEOCOORD gcCur = gcStart;
        // One step more than there are shape points: the last one runs to the end junction, which
        // the shape does not hold.
        for (int k = 0; k <= nSteps; k++) {
            const GEOCOORD gcPrev = gcCur;
            if (k < nSteps) {
                const GFXPOINT* p = pGfx->GetPoint(pShape->nFirst + DWORD(k));
                // Shape points are offsets from the point before, in steps of 64 map units, so a
                // dy of 10 moves about 8.5 m.
                gcCur.Add(p->dx * 64, p->dy * 64);
            } else {
                gcCur = gcEnd;
            }
            SetWaypointFields();
            if (!bPartial) {
                aPairs.emplace_back(Pt(gcPrev), Pt(gcCur));
                continue;
            }
            if (nFillSide == 2)
                continue;
            const GEOCOORD vxLast = vxAct;
            proj.ToMeters(gcCur.gpHorizontal, gcCur.gpVertical, &vxAct.gpHorizontal,
                          &vxAct.gpVertical);
            const int32_t l = FixSqrt(SquaredDistance(vxLast, vxAct));
            ZQPOINT posFrom = Pt(gcPrev), posTo = Pt(gcCur);
            // The stretch starts within this step. With nFillFrom 120, nTotal 100 and l 80, the
            // line begins at 20/80, a quarter of the step.
            if (nFillSide < 1 && nTotal + l > nFillFrom && l > 0) {
                posFrom = Toward(gcPrev, gcCur, double(nFillFrom - nTotal) / l);
                nFillSide = 1;
            }
            // A stretch that reaches the segment's end is not cut, because the summed step lengths
            // can differ a little from nSegmentLen and would leave a gap before the junction.
            if (nFillSide < 2 && nTotal + l > nFillTo && nFillTo != int32_t(nSegmentLen) && l > 0) {
                posTo = Toward(gcPrev, gcCur, double(nFillTo - nTotal) / l);
                nFillSide = 2;
            }
            nTotal += l;
            if (nFillSide != 0)
                aPairs.emplace_back(posFrom, posTo);
        }
        if (pGfx)
            theGeoDB->ReleaseObject(pGfx);
        if (bReverse) {
            for (const auto& p : aPairs)
                layer.AddRouteSegment(p.first, p.second, c1, c2, 0, bNoOffset);
        } else {
            // The shape runs against the route here, so the pairs are handed over last to first
            // with their ends swapped, which keeps the line in travel order.
            for (auto it = aPairs.rbegin(); it != aPairs.rend(); ++it)
                layer.AddRouteSegment(it->second, it->first, c1, c2, 0, bNoOffset);
        }
        ReleasePiece();
    }
    layer.FlushRouteLine();
}

void ROUTERENDERER::DrawWaypointConnectors(const FINDPATHRESULTVIEW& r)
{
    if (!r.plWaypoints)
        return;
    ZQMAPLAYER& layer = *pMapLayer;
    for (int w = 0; w < r.plWaypoints->GetCount(); w++) {
        const WAYPOINT& wp = *r.plWaypoints->Get(w);
        const ZQPIXEL c1 = w <= 1 ? colPlannedRoad : colPlannedRoadFuture;
        const ZQPIXEL c2 = w <= 1 ? colPlannedRoadExt : colPlannedRoadFutureExt;
        ZQPOINT from = Pt(wp.gc_RoadPos), to = Pt(wp.gc_Pos);
        // The first connector leads from the waypoint to the road, the others from the road to the
        // waypoint.
        if (w == 0)
            std::swap(from, to);
        // A waypoint between two legs can have a side from each. If either is 1 the result is 1;
        // otherwise the nonzero one counts.
        int nSide = wp.nConnSideStart != 0 ? (wp.nConnSideEnd == 1 ? 1 : wp.nConnSideStart)
                                           : wp.nConnSideEnd;
        const double vx = double(to.x) - from.x, vy = double(to.y) - from.y;
        const double dLength = std::sqrt(vx * vx + vy * vy) * ROUTE_UNITS_TO_METRES;
        // Also keeps the division by dLength below away from zero.
        if (dLength <= 2.0)
            continue;
        if (wp.bConnOneWay) {
            nSide = 0;
        } else {
            int nDriving = 0;
            if (wp.nFileId >= 0 && wp.nFileId < theGeoDB->lDBFiles.GetCount())
                nDriving = theGeoDB->lDBFiles.Get(wp.nFileId)->GetDrivingSide();
            // An unknown driving side or file gives 0, which leaves the road end on the road
            // position.
            nSide = nDriving == 1 || nDriving == -1 ? nSide * nDriving : 0;
        }
        // The road end moves along the connector: short of the road on the driving side,
        // across it on the other.
        double k = 0;
        if (nSide == -1)
            k = w == 0 ? 2.1 : -2.1;
        else if (nSide == 1)
            k = w == 0 ? -3.5 : 3.5;
        const ZQPOINT move(int32_t(vx * k / dLength), int32_t(vy * k / dLength));
        ZQPOINT& roadEnd = w == 0 ? to : from;
        roadEnd = ZQPOINT(wp.gc_RoadPos.gpHorizontal + move.x, wp.gc_RoadPos.gpVertical + move.y);
        if (RoadReachTest(layer, from, uint32_t(dLength)))
            layer.DrawRouteSegment(from, to, c1, c2);
    }
}
