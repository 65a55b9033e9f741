// The junction analysis of the itinerary: the geometry of route segments, the connections of a
// junction seen from the arriving segment, and per junction of the route which roads the driver
// passes on which side, which of them continue the route's roads, whether the junction is a
// fork of like roads and which manoeuvre records of the map apply.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpslibutils/translatedformat.h"

#include <algorithm>
#include <cmath>

// Two kinds count as a roundabout; the fork test and the handling of roads closed to entry both
// rely on this.
static bool IsRoundabout(int nKind)
{
    return nKind == ITINERKIND_ROUNDABOUT || nKind == ITINERKIND_ROUNDABOUT2;
}

// Computes the heading at both ends of a segment and the box around it. Each end's heading runs
// between the end point and its neighbouring shape point. Any of the four outputs may be null.
void ITINER::GetSegmentHeadings(int nFile, DWORD nSegment, const GEOCOORD& from, const GEOCOORD& to,
                                int bShapeFromTo, double* pStart, double* pEnd, GEOCOORD* pBoxMin,
                                GEOCOORD* pBoxMax)
{
    int32_t nMinX = std::min(from.gpHorizontal, to.gpHorizontal);
    int32_t nMaxX = std::max(from.gpHorizontal, to.gpHorizontal);
    int32_t nMinY = std::min(from.gpVertical, to.gpVertical);
    int32_t nMaxY = std::max(from.gpVertical, to.gpVertical);
    // Without a usable shape the segment is a straight line, so each end's neighbour is the other
    // end and both headings are equal.
    GEOCOORD nextToFrom = to, nextToTo = from;
    // The upper 16 bits of a segment or junction id name its area, the lower 16 its index there:
    // 0x00120005 is entry 5 of area 18.
    HELD<AREAGFXDESC> gfx = GfxForQuestion(nFile, nSegment >> 16);
    const GFXSHAPE* pShape = gfx && int(nSegment & 0xFFFF) < gfx->lShapes.GetCount()
                                 ? gfx->GetShape(int(nSegment & 0xFFFF))
                                 : nullptr;
    // The sum is taken in 64 bits so that a large nFirst cannot wrap round and pass the test.
    if (pShape && pShape->nPoints > 0 &&
        int64_t(pShape->nFirst) + pShape->nPoints <= gfx->lPoints.GetCount()) {
        // Shape points are stored as steps, each relative to the point before, so the walk needs
        // the right starting end: "to" when bShapeFromTo is set, otherwise "from".
        GEOCOORD p = bShapeFromTo ? to : from;
        GEOCOORD first{0, 0};
        // The run lies in the point table (checked above).
        const GFXPOINT* d = gfx->GetPoint(pShape->nFirst);
        for (DWORD k = 0; k < pShape->nPoints; k++) {
            // One step unit is 64 coordinate units. Starting at (0, 0), the steps (3, 0) and (4,
            // 1) give the points (192, 0) and (448, 64).
            p = GEOCOORD(int32_t(int64_t(p.gpHorizontal) + 64 * int64_t(d[k].dx)),
                         int32_t(int64_t(p.gpVertical) + 64 * int64_t(d[k].dy)));
            if (k == 0)
                first = p;
            nMinX = std::min(nMinX, p.gpHorizontal);
            nMaxX = std::max(nMaxX, p.gpHorizontal);
            nMinY = std::min(nMinY, p.gpVertical);
            nMaxY = std::max(nMaxY, p.gpVertical);
        }
        GEOCOORD last = p;
        // The first point lies next to the end where the walk began and the last next to the
        // other, so the flag that chose the start also decides which neighbour belongs to which
        // end.
        nextToFrom = bShapeFromTo ? last : first;
        nextToTo = bShapeFromTo ? first : last;
    }
    GEOPROJ own;
    const GEOPROJ* proj = pProj;
    // Without a projection of the itinerary, a local one with its origin at "from" serves for both
    // angles.
    if (!proj) {
        own.SetOrigin(from.gpHorizontal, from.gpVertical);
        proj = &own;
    }
    if (pStart)
        *pStart = proj->Angle(from.gpHorizontal, from.gpVertical, nextToFrom.gpHorizontal,
                              nextToFrom.gpVertical);
    if (pEnd)
        *pEnd =
            proj->Angle(nextToTo.gpHorizontal, nextToTo.gpVertical, to.gpHorizontal, to.gpVertical);
    if (pBoxMin)
        *pBoxMin = GEOCOORD(nMinX, nMaxY); // north-west
    if (pBoxMax)
        *pBoxMax = GEOCOORD(nMaxX, nMinY); // south-east
}

double ITINER::GetTurnAngle(int nFile, DWORD nJunction, DWORD nSegment)
{
    double fLeave = 0;
    DB()->GetTurnGeometry(nFile, nJunction, nSegment, &fLeave, nullptr, pProj);
    return fLeave;
}

// The position is returned by value, so it stays valid after the area is given up. With bUseCache
// the area comes from the itinerary's cache and is not released here.
GEOCOORD ITINER::GetJunctionPos(int nFile, DWORD nJunction, int bUseCache)
{
    if (bUseCache) {
        AREA* pArea = GetCachedArea(nFile, nJunction >> 16);
        ROUTE_CHECK(pArea != nullptr, u"pArea");
        return pArea->GetJunction(int(nJunction & 0xFFFF))->gc_Pos;
    }
    HELD<AREA> area(DB(), DB()->GetArea(nFile, nJunction >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    return area->GetJunction(int(nJunction & 0xFFFF))->gc_Pos;
}

namespace
{
// A junction's area for the moment of one question that asks the itinerary nothing else:
// from the itinerary's kept areas while a build runs, else held here.
class JUNCTIONAREA
{
public:
    // In the initialisers pDB means the parameter, which is still set when the member of the same
    // name becomes null. The null member then tells the destructor that there is nothing to
    // release.
    JUNCTIONAREA(ITINER* it, GEODB* pDB, int nFile, DWORD nJunction)
        : pDB(it->bBuildMemos ? nullptr : pDB),
          pArea(it->bBuildMemos ? it->GetCachedArea(nFile, nJunction >> 16)
                                : pDB->GetArea(nFile, nJunction >> 16))
    {
        ROUTE_CHECK(pArea != nullptr, u"pArea");
    }
    ~JUNCTIONAREA()
    {
        if (this->pDB && pArea)
            this->pDB->ReleaseObject(pArea);
    }
    // A copy would release the same area a second time.
    JUNCTIONAREA(const JUNCTIONAREA&) = delete;
    JUNCTIONAREA& operator=(const JUNCTIONAREA&) = delete;
    AREA* operator->() const { return pArea; }
    AREA* Get() const { return pArea; }

private:
    GEODB* pDB; // null when the area is the itinerary's
    AREA* pArea;
};

// An object the itinerary keeps, with a reference of its own for a scope that asks the
// itinerary for other objects meanwhile (which may give the kept one up).
template <class OBJ> OBJ* WithOwnReference(GEODB* pDB, OBJ* pObj)
{
    // The added reference balances the release by the HELD that receives the object, so a kept
    // object and a freshly fetched one can go through the same holder.
    if (pObj)
        pDB->AddRefObject(pObj);
    return pObj;
}
} // namespace

// The connection slot of a segment at a junction, or the number of connections when the
// segment does not meet it.
static int SlotOf(const AREA* pArea, const JUNCTION* pJunc, DWORD nSegment)
{
    // A segment that meets the junction twice is reported at its first slot. Callers compare the
    // result with nConnectedSegments to detect a segment that is not there.
    int i = 0;
    for (; i < pJunc->pRule->nConnectedSegments; i++) {
        if (pArea->GetPathDesc(pJunc, i)->nSegmentId == nSegment)
            break;
    }
    return i;
}

// Gives the direction flag of the segment's connection here; a segment that does not meet the
// junction fails the check.
int ITINER::GetConnectionDirection(int nFile, DWORD nJunction, DWORD nSegment)
{
    JUNCTIONAREA area(this, DB(), nFile, nJunction);
    const JUNCTION* j = area->GetJunction(int(nJunction & 0xFFFF));
    int i = SlotOf(area.Get(), j, nSegment);
    ROUTE_CHECK(i < j->pRule->nConnectedSegments, u"i<j->pRule->nConnectedSegments");
    return area->GetPathDesc(j, i)->GetDirection();
}

// Tells whether the map holds a manoeuvre record for arriving by nFrom. With nNext 0, as the
// motorway shortcut calls it, a record of any code and target counts.
int ITINER::HasManeuverRecord(int nFile, DWORD nJunction, DWORD nFrom, DWORD nNext)
{
    // Held here rather than through JUNCTIONAREA, because the itinerary is asked for the area
    // extension while pJunc is still in use.
    HELD<AREA> area(DB(), DB()->GetArea(nFile, nJunction >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
    int segment_from_idx = SlotOf(area.Get(), pJunc, nFrom);
    ROUTE_CHECK(segment_from_idx < pJunc->pRule->nConnectedSegments,
                u"segment_from_idx<pJunc->pRule->nConnectedSegments");
    int nNextIdx = nNext ? SlotOf(area.Get(), pJunc, nNext) : -1;
    AREAEXT* pExt = GetCachedAreaExt(nFile, nJunction >> 16);
    // A quick test that spares the scan of the area's whole note list; the loop still compares the
    // junction itself.
    if (!pExt || !pExt->MayHaveJunctionNotes(nJunction & 0xFFFF))
        return 0;
    for (int i = 0; i < pExt->lJunctionNotes.GetCount(); i++) {
        const JUNCTIONNOTE& n = pExt->lJunctionNotes[i];
        if (n.nJunction != (nJunction & 0xFFFF) || n.nFrom != segment_from_idx)
            continue;
        if (n.nCode == 3 && nNext && n.nTo == nNextIdx)
            continue; // a priority record along the route says nothing here
        return 1;
    }
    return 0;
}

// Prohibitions are directed pairs of connection slots, so a ban from nFrom to nTo says nothing
// about the way back.
int ITINER::IsProhibitedTurn(int nFile, DWORD nJunction, DWORD nFrom, DWORD nTo)
{
    JUNCTIONAREA area(this, DB(), nFile, nJunction);
    const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
    if (pJunc->pRule->GetProhibitedCount() == 0)
        return 0;
    int a = SlotOf(area.Get(), pJunc, nFrom), b = SlotOf(area.Get(), pJunc, nTo);
    for (int i = 0; i < pJunc->pRule->GetProhibitedCount(); i++) {
        const PROHIBITEDMANUEVER* pm = area->GetProhibitedManuever(pJunc, i);
        if (pm->nIndexFrom == a && pm->nIndexTo == b)
            return 1;
    }
    return 0;
}

// Allocating form of FillConnections: the array comes from new[] and passes to the caller. It has
// room for at least one element even when the junction has no connections.
ITINERCONNECTION* ITINER::GetConnections(int nFile, DWORD nJunction, DWORD nArriving, int* pCount,
                                         int* pArriving, DWORD nLeaving)
{
    GEODB* pDB = DB();
    HELD<AREA> area(pDB, pDB->GetArea(nFile, nJunction >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
    int n = pJunc->pRule->nConnectedSegments;
    auto* aCons = new ITINERCONNECTION[size_t(n > 0 ? n : 1)];
    FillConnections(nFile, nJunction, area.Get(), pJunc, nArriving, pArriving, nLeaving, aCons);
    *pCount = n;
    return aCons;
}

// Fills one entry per connection, in slot order, so that indices from prohibitions and junction
// notes apply directly to aCons. The caller provides room for nConnectedSegments entries. Passing
// nLeaving as 0 forces the full measurement of every arm.
void ITINER::FillConnections(int nFile, DWORD nJunction, AREA* pArea, const JUNCTION* pJunc,
                             DWORD nArriving, int* pArriving, DWORD nLeaving,
                             ITINERCONNECTION* aCons)
{
    GEODB* pDB = DB();
    int n = pJunc->pRule->nConnectedSegments;
    bool bBare = false;
    // When the two arms are exactly the arriving and leaving segments, there is no side road to
    // compare with. Angles, far positions and road ids then stay 0, which saves the shape and road
    // lookups.
    if (n == 2 && nLeaving != 0 && nLeaving != nArriving) {
        DWORD a = pArea->GetPathDesc(pJunc, 0)->nSegmentId;
        DWORD b = pArea->GetPathDesc(pJunc, 1)->nSegmentId;
        bBare = (a == nArriving && b == nLeaving) || (a == nLeaving && b == nArriving);
    }
    // The shapes of the segments in the junction's own area, held once for all of them.
    HELD<AREAGFXDESC> gfx(pDB, bBare ? nullptr
                               : bBuildMemos
                                   ? WithOwnReference(pDB, GetKeptGfx(nFile, nJunction >> 16))
                                   : pDB->GetGfxArea(nFile, nJunction >> 16));
    int seg_from_idx = -1;
    for (int k = 0; k < n; k++) {
        const PATHDESC* pd = pArea->GetPathDesc(pJunc, k);
        ITINERCONNECTION& c = aCons[k];
        c.nSegmentId = pd->nSegmentId;
        c.nFarJunction = pd->GetOtherEnd();
        if (pd->nSegmentId == nArriving)
            seg_from_idx = k;
        // Most segments and far junctions lie in the junction's own area, which is held
        // already: the others are fetched.
        const bool bOwnArea = (pd->nSegmentId >> 16) == (nJunction >> 16);
        HELD<AREA> otherArea(pDB, bOwnArea ? nullptr : pDB->GetArea(nFile, pd->nSegmentId >> 16));
        AREA* pSegArea = bOwnArea ? pArea : otherArea.Get();
        ROUTE_CHECK(pSegArea != nullptr, u"pSegArea");
        const SEGMENT* pSeg = pSegArea->GetSegment(int(pd->nSegmentId & 0xFFFF));
        c.nLength = int32_t(pSeg->nSegmentLen);
        c.gcFar = GEOCOORD(0, 0);
        c.fRawAngle = c.fAngle = 0;
        if (!bBare) {
            const DWORD nFar = pd->GetOtherEnd();
            // The far junction lies mostly in the junction's area or in its segment's.
            c.gcFar = (nFar >> 16) == (nJunction >> 16)
                          ? pArea->GetJunction(int(nFar & 0xFFFF))->gc_Pos
                      : (nFar >> 16) == (pd->nSegmentId >> 16)
                          ? pSegArea->GetJunction(int(nFar & 0xFFFF))->gc_Pos
                          : GetJunctionPos(nFile, nFar, 0);
            // As GetTurnAngle, with both ends at hand; like it, a segment that meets the
            // junction twice takes its first connection's direction.
            int nFirst = 0;
            // The loop ends at k at the latest, since that slot holds the segment itself.
            while (pArea->GetPathDesc(pJunc, nFirst)->nSegmentId != pd->nSegmentId)
                nFirst++;
            // The route's own segment out of here was measured already by its entry, from
            // the same position in the same projection; a segment that comes back to the
            // junction is measured here.
            if (pd->nSegmentId == nLeaveKnownSegment && nJunction == nLeaveKnownJunction &&
                nFile == nLeaveKnownFile && nFar != nJunction &&
                pJunc->gc_Pos == gcLeaveKnownFrom) {
                c.fRawAngle = c.fAngle = fLeaveKnown;
            } else {
                // The shapes held above belong to the junction's area only, so a segment from
                // another area passes null instead.
                c.fRawAngle = c.fAngle =
                    pDB->GetLeaveAngle(nFile, pJunc->gc_Pos, c.gcFar, pd->nSegmentId,
                                       pArea->GetPathDesc(pJunc, nFirst)->GetDirection(), pProj,
                                       bOwnArea ? gfx.Get() : nullptr);
            }
        }
        c.road_checked_for_crossing = 0;
        c.bCandidate =
            !(pSeg->pRule->FOW == ITINERKIND_PEDESTRIAN || (pSeg->pRule->nRestrictions & 0x4000));
        // The connection's direction decides which way the segment would be driven out of the
        // junction, and so which of the two open flags has to be set.
        int nOpen = pd->GetDirection() ? SEGFLAG_OPEN_BACKWARD : SEGFLAG_OPEN_FORWARD;
        // An arm that is no candidate counts as enterable, so the later handling of roads closed
        // to entry concerns candidates only.
        c.bEnterable = !c.bCandidate || (pSeg->pRule->nFlags & nOpen) != 0;
        c.bAllowed = 1;
        // The class is fetched before the kind because AdjustKind takes it as input.
        c.nClass = pSegArea->GetSegmentClass(pd->nSegmentId, -1);
        c.fow = AdjustKind(pSeg->pRule->FOW, c.nClass);
        c.nRoad = bBare ? 0 : GetHeadRoadId(nFile, int(pSeg->nRoadId));
        c.flags = 0;
    }
    ROUTE_CHECK(seg_from_idx != -1, u"seg_from_idx != -1");
    // Only prohibitions that start at the arriving slot matter; their targets lose bAllowed but
    // stay in the list as side roads.
    for (int i = 0; i < pJunc->pRule->GetProhibitedCount(); i++) {
        const PROHIBITEDMANUEVER* pm = pArea->GetProhibitedManuever(pJunc, i);
        if (pm->nIndexFrom != seg_from_idx)
            continue;
        ROUTE_CHECK(
            pm->nIndexTo < n,
            u"pJunc->GetProhibitedManuever(pArea, i)->nIndexTo<pJunc->pRule->nConnectedSegments");
        aCons[pm->nIndexTo].bAllowed = 0;
    }
    *pArriving = seg_from_idx;
}

namespace
{
// Room for a junction's connections: on the stack for all but the rarest junctions.
class CONNECTIONROOM
{
public:
    // p points either at the local array or at the heap, and the destructor tells them apart by
    // comparing it with aLocal. A copied p would still point into the other object, hence the
    // deleted copies.
    explicit CONNECTIONROOM(int n) : p(n <= LOCAL ? aLocal : new ITINERCONNECTION[size_t(n)]) {}
    ~CONNECTIONROOM()
    {
        if (p != aLocal)
            delete[] p;
    }
    CONNECTIONROOM(const CONNECTIONROOM&) = delete;
    CONNECTIONROOM& operator=(const CONNECTIONROOM&) = delete;
    ITINERCONNECTION* Get() const { return p; }

private:
    static const int LOCAL = 16;
    ITINERCONNECTION aLocal[LOCAL];
    ITINERCONNECTION* p;
};
} // namespace

// The motorway shortcut: a motorway that only goes on, with no other motorway meeting it and
// no manoeuvre record, needs no analysis.
static bool IsPlainMotorwayJunction(ITINER* it, GEODB* pDB, int nFile, DWORD nJunction, AREA* pArea,
                                    const JUNCTION* pJunc, DWORD nPrev, DWORD nCur,
                                    DECODEHELPER* pHelper)
{
    for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
        const PATHDESC* pd = pArea->GetPathDesc(pJunc, k);
        bool bRoute = pd->nSegmentId == nPrev || pd->nSegmentId == nCur;
        // Arms whose area is not of class 0 are ignored, unless one belongs to the route, which
        // rules the shortcut out.
        if (pHelper->GetAreaClass(pd->nSegmentId >> 16) != 0) {
            if (bRoute)
                return false;
            continue;
        }
        const bool bOwnArea = (pd->nSegmentId >> 16) == (nJunction >> 16);
        HELD<AREA> otherArea(pDB, bOwnArea ? nullptr : pDB->GetArea(nFile, pd->nSegmentId >> 16));
        AREA* pSegArea = bOwnArea ? pArea : otherArea.Get();
        bool bMotorway =
            pSegArea->GetSegment(int(pd->nSegmentId & 0xFFFF))->pRule->FOW == ITINERKIND_MOTORWAY;
        // Among the class 0 arms, the route's own must be motorways and the others must not be. A
        // motorway joining from the side or a route arm of another kind both call for the full
        // analysis.
        if (bMotorway != bRoute)
            return false;
    }
    return !it->HasManeuverRecord(nFile, nJunction, nPrev, 0);
}

// Step 7: a short link into a junction where several roads of kind 2 of the same roads go on
// makes the junction a fork of like roads.
static bool IsFork(ITINER* it, int nFile, const ITINERCONNECTION* aCons, int n, int nPrev,
                   int nNext, DWORD nCurJunction)
{
    // Collects the roads of the kind 2 arms at the near junction, leaving out the route's own two.
    // A fork needs at least two of them.
    valuelistof<int32_t> lRoads;
    for (int k = 0; k < n; k++) {
        if (k != nPrev && k != nNext && aCons[k].fow == 2)
            lRoads.Add(aCons[k].nRoad);
    }
    if (lRoads.GetCount() <= 1)
        return false;
    GEODB* pDB = it->pGeoDB ? it->pGeoDB : theGeoDB;
    HELD<AREA> area(pDB, pDB->GetArea(nFile, nCurJunction >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    const JUNCTION* pJunc = area->GetJunction(int(nCurJunction & 0xFFFF));
    int nCount = pJunc->pRule->nConnectedSegments, nArriving = 0;
    CONNECTIONROOM room(nCount);
    ITINERCONNECTION* aFar = room.Get();
    // Looks at the far end of the short link as if arriving by it. The leaving segment is 0
    // because the angles are needed below.
    it->FillConnections(nFile, nCurJunction, area.Get(), pJunc, aCons[nNext].nSegmentId, &nArriving,
                        0, aFar);
    int nMatches = 0;
    for (int k = 0; k < nCount; k++) {
        if (k == nArriving || aFar[k].fow != 2)
            continue;
        if (lRoads.Find(aFar[k].nRoad) >= 0) {
            nMatches++;
            continue;
        }
        // An arm of another road still counts if it runs on opposite a matching arm. With arm m at
        // 0 degrees and arm k at 190, the difference from the reverse of m is 10, below the limit
        // of 20.
        for (int m = 0; m < nCount; m++) {
            if (m == nArriving || m == k || aFar[m].fow != 2 || lRoads.Find(aFar[m].nRoad) < 0)
                continue;
            if (WholeDegrees(NormalizeAngle(aFar[k].fRawAngle - (aFar[m].fRawAngle + M_PI))) < 20) {
                nMatches++;
                break;
            }
        }
    }
    return nMatches > 1;
}

// Fills the query with side roads, flags and name change for the junction between entries i - 1
// and i, and updates the itinerary's crossing counters. It needs i to be at least 1. Important
// crossings also produce notices on the way.
void ITINER::AnalyseJunction(int i, GUIDANCEQUERY* pQuery)
{
    // These are reset before the early returns, so a junction that is skipped does not keep the
    // values of the one before.
    bLeftCrossHere = bRightCrossHere = 0;
    bLeftRunOpen = bRightRunOpen = 1;
    const FINDPATHRESULTENTRY& prev = algorithm->result.lEntries[lList[i - 1].nResultEntry];
    const FINDPATHRESULTENTRY& cur = algorithm->result.lEntries[lList[i].nResultEntry];
    // Junction and segment ids are only comparable within one map file, so a change of file is not
    // analysed, nor is an entry without a segment.
    if (prev.nFileId != cur.nFileId || prev.nSegmentId == 0 || cur.nSegmentId == 0)
        return;
    int nFile = cur.nFileId;
    DWORD J = DWORD(prev.nJunctionId);
    DWORD nPrevSeg = DWORD(prev.nSegmentId), nCurSeg = DWORD(cur.nSegmentId);
    GEODB* pDB = DB();
    DECODEHELPER* pHelper = GetDecodeHelper(nFile);
    ROUTE_CHECK(pHelper != nullptr, u"pHelper");
    // The junction's record, read once for the shortcut and the connections.
    HELD<AREA> area(pDB, bBuildMemos ? WithOwnReference(pDB, GetCachedArea(nFile, J >> 16))
                                     : pDB->GetArea(nFile, J >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    const JUNCTION* pJunc = area->GetJunction(int(J & 0xFFFF));
    if (pHelper->GetAreaClass(J >> 16) == 0) {
        // Presets the side from the map's driving side before the shortcut can return; crossings
        // found further down replace it.
        if (pJunc->pRule->nConnectedSegments > 2)
            nCrossSide = pDB->lDBFiles.Get(nFile)->GetDrivingSide();
        if (IsPlainMotorwayJunction(this, pDB, nFile, J, area.Get(), pJunc, nPrevSeg, nCurSeg,
                                    pHelper))
            return;
    }

    int n = pJunc->pRule->nConnectedSegments, nPrev = 0;
    CONNECTIONROOM room(n);
    ITINERCONNECTION* aCons = room.Get();
    FillConnections(nFile, J, area.Get(), pJunc, nPrevSeg, &nPrev, nCurSeg, aCons);
    int nNext = 0;
    while (nNext < n && aCons[nNext].nSegmentId != nCurSeg)
        nNext++;
    ROUTE_CHECK(nNext < n, u"con_next");
    ITINERCONNECTION& con_prev = aCons[nPrev];
    ITINERCONNECTION& con_next = aCons[nNext];
    // The lower class number of the two route arms is the bar for important crossings. With
    // classes 2 and 4 the bar is 2, so a side road of class 3 gets no notice and one of class 2
    // may.
    int nBaseClass = std::min(con_prev.nClass, con_next.nClass);
    // Copied out first, because the loop also shifts con_prev, which is a reference into the same
    // array.
    double fBase = con_prev.fAngle + 2 * M_PI;
    for (int k = 0; k < n; k++) {
        // Angles are now counted from the arriving arm and brought to zero or above. A road
        // straight ahead lies near 180 degrees, and arms with a smaller angle than the leaving one
        // are on the right.
        aCons[k].fAngle -= fBase;
        while (aCons[k].fAngle < 0)
            aCons[k].fAngle += 2 * M_PI;
    }

    // Manoeuvre records of the map at this junction.
    AREAEXT* pExt = GetCachedAreaExt(nFile, J >> 16);
    // Dropping the pointer makes the loop below end at once.
    if (pExt && !pExt->MayHaveJunctionNotes(J & 0xFFFF))
        pExt = nullptr;
    for (int m = 0; pExt && m < pExt->lJunctionNotes.GetCount(); m++) {
        const JUNCTIONNOTE& note = pExt->lJunctionNotes[m];
        // A target slot beyond the connections is passed over, since it would index outside aCons.
        if (note.nJunction != (J & 0xFFFF) || note.nFrom != nPrev || note.nTo >= n)
            continue;
        static const int anFlag[6] = {0,
                                      0,
                                      GUIDANCE_FLAG_SBIFURCATION,
                                      GUIDANCE_FLAG_PRIORITY,
                                      GUIDANCE_FLAG_BIFURCATION,
                                      GUIDANCE_FLAG_EBIFURCATION};
        static const uint32_t anSideFlag[6] = {0,
                                               0,
                                               SIDEROAD_SBIFURCATION,
                                               SIDEROAD_PRIORITY,
                                               SIDEROAD_BIFURCATION,
                                               SIDEROAD_EBIFURCATION};
        if (note.nCode < 2 || note.nCode > 5)
            continue;
        // A record for the road the route takes describes the manoeuvre itself and goes into the
        // query. One for another arm is kept on that arm until its side road entry is built below.
        if (note.nTo == nNext)
            pQuery->lFlags.Add(anFlag[note.nCode]);
        else
            aCons[note.nTo].flags |= anSideFlag[note.nCode];
    }

    // A short link can hide a fork whose branches only part at its far end, so the junction after
    // it is examined too. A match replaces the kind of the outgoing road in the query.
    if (con_next.nLength < 30 && !IsRoundabout(con_next.fow) &&
        IsFork(this, nFile, aCons, n, nPrev, nNext, DWORD(cur.nJunctionId)))
        pQuery->out_fow = ITINERKIND_FORK;

    bool bPrevRoundabout = IsRoundabout(con_prev.fow);
    for (int k = 0; k < n; k++) {
        ITINERCONNECTION& r = aCons[k];
        if (!r.bCandidate || r.bEnterable)
            continue;
        // Coming from a roundabout, an arm that cannot be entered is dropped as a candidate.
        // Elsewhere such a slip road is only marked as checked: it stays in the list of side roads
        // but does not count as a crossing.
        if (bPrevRoundabout)
            r.bCandidate = 0;
        else if (r.fow == ITINERKIND_MINOR_SLIPROAD || r.fow == ITINERKIND_MAJOR_SLIPROAD)
            r.road_checked_for_crossing = 1;
    }

    for (int k = 0; k < n; k++) {
        if (k == nPrev || k == nNext)
            continue;
        ITINERCONNECTION& r = aCons[k];
        // Compares with all other arms, the route's own included, so a connection that merely
        // doubles another one is not counted as a road being passed.
        for (int m = 0; m < n; m++) {
            if (m != k && aCons[m].nFarJunction == r.nFarJunction && aCons[m].nRoad == r.nRoad &&
                aCons[m].fRawAngle == r.fRawAngle)
                r.bCandidate = 0;
        }
        bool bRight = r.fAngle < con_next.fAngle;
        // A side's run stays open only while each of its arms is a candidate that may be entered
        // and is of kind 3, or is reached from a roundabout. One arm that fails closes it for this
        // junction.
        if (!((r.fow == 3 || bPrevRoundabout) && r.bCandidate && r.bEnterable && r.bAllowed)) {
            if (bRight)
                bRightRunOpen = 0;
            else
                bLeftRunOpen = 0;
        }
        SIDEROAD side;
        side.frc = r.nClass;
        side.fow = r.fow;
        // Subtracting 180 makes straight ahead 0: an arm 90 degrees from the arriving one becomes
        // -90, on the right, and one at 270 becomes 90, on the left.
        side.rel_angle = WholeDegrees(r.fAngle) - 180;
        side.abs_angle = WholeDegrees(r.fRawAngle);
        side.side = bRight ? 1 : 0;
        uint32_t f = r.flags;
        if (!r.bCandidate)
            f += SIDEROAD_UNUSABLE | SIDEROAD_RESTRICTED;
        else if (!r.bEnterable || !r.bAllowed)
            f += SIDEROAD_RESTRICTED;
        if (r.nRoad == con_prev.nRoad)
            f += SIDEROAD_SAME_AS_INCOMING;
        if (r.nRoad == con_next.nRoad)
            f += SIDEROAD_SAME_AS_OUTGOING;
        side.flags = int32_t(f);
        pQuery->lSideRoads.Add(side);
        if (!r.bCandidate)
            continue;
        // The arriving road also goes on in a side arm. This is recorded only when no other name
        // change is set, and only for a usable arm.
        if (pQuery->nNameChange == 0 && r.nRoad == con_prev.nRoad)
            pQuery->nNameChange = 3;
        if (r.road_checked_for_crossing)
            continue;
        (bRight ? bRightCrossHere : bLeftCrossHere) = 1;
        // The route's own roads and those above the class bar have already counted as crossings,
        // but get no notice.
        if (r.nRoad == con_prev.nRoad || r.nRoad == con_next.nRoad || r.nClass > nBaseClass)
            continue;
        // An important crossing: the road is passed once, on every side it meets the route.
        bool on_left = false, on_right = false;
        // Starting at k is enough to mark the later arms of the road. If it meets slots 1 and 3 on
        // opposite sides, slot 1 finds both sides and slot 3 stops at the checked test above, so a
        // single notice results.
        for (int m = k; m < n; m++) {
            ITINERCONNECTION& s = aCons[m];
            if (s.nRoad != r.nRoad)
                continue;
            bool bWasChecked = s.road_checked_for_crossing != 0;
            s.road_checked_for_crossing = 1;
            // Arms marked earlier, such as slip roads closed to entry, do not add a side; k itself
            // is exempt because it was marked just now.
            if (!s.bCandidate || (bWasChecked && m != k))
                continue;
            if (s.fAngle < con_next.fAngle) {
                on_right = true;
                bRightCrossHere = 1;
            } else {
                on_left = true;
                bLeftCrossHere = 1;
            }
        }
        // Arm k is a candidate and passes through the loop itself, so at least one side must be
        // set.
        ROUTE_CHECK(on_left || on_right, u"on_left || on_right");
        // Without a road id there is nothing to look up a name by, so the crossing counts but is
        // not announced.
        if (r.nRoad == 0)
            continue;
        int nPass = on_left && on_right ? PASS_BOTH : on_right ? PASS_RIGHT : PASS_LEFT;
        char16_t* pRoadName = GetRoadName(nFile, DWORD(r.nRoad));
        ZQSTRING sText = ZQSTRING::Formatted(
            PassFormat(nPass), static_cast<const char16_t*>(pRoadName ? pRoadName : u""));
        // The name is the caller's to free, and by now its text is in sText; a missing name was
        // formatted as empty text.
        ZQFree(pRoadName);
        int nSymbol = on_left && on_right ? ITINERSYM_PASS
                      : on_right          ? ITINERSYM_PASS_RIGHT
                                          : ITINERSYM_PASS_LEFT;
        ITINERDESC* d = NewDesc(i, ITINERDESC_NOTICE, nSymbol, sText.GetChars());
        d->nSide = on_left && on_right ? 0 : on_right ? 1 : -1;
    }

    // The counters go up by at most one per side and junction, however many roads meet there.
    if (bRightCrossHere)
        nRightCross++;
    if (bLeftCrossHere)
        nLeftCross++;
    // Crossings on both sides give 0, otherwise the side that has one. With no crossing the
    // earlier value stays, including the driving side set above.
    if (bRightCrossHere && bLeftCrossHere)
        nCrossSide = 0;
    else if (bRightCrossHere)
        nCrossSide = 1;
    else if (bLeftCrossHere)
        nCrossSide = -1;
    // A run counts only if this side had a crossing; an open flag alone may just mean that no road
    // met the route there.
    if (bRightCrossHere && bRightRunOpen)
        nRightRun++;
    if (bLeftCrossHere && bLeftRunOpen)
        nLeftRun++;
}
