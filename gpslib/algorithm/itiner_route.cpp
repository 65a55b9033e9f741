// Where the itinerary lies on the map: the vehicle's or the simulation's position matched to
// the route ahead by geometry, the record nearest to a point, whether a leg's end is reached,
// and the position, heading and view of a description.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/algorithm/simposition.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/globals/appstate.h"

#include <algorithm>
#include <vector>

namespace
{

// Metres within which a position counts as on the route.
constexpr int MATCH_LIMIT = 50;

// A record's segment as the matching walks it: from the shape's start junction A over the
// inner points to the other end B.
struct MATCHSHAPE {
    DWORD nJunctionA = 0;
    DWORD nJunctionB = 0;
    int bForward = 0; // the drive runs from A to B
    int nLength = 0;
    std::vector<GEOCOORD> aPoints;
};

GEOCOORD JunctionAt(GEODB* pDB, int nFile, DWORD nJunction)
{
    HELD<AREA> area(pDB, pDB->GetArea(nFile, nJunction >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    return area->GetJunction(int(nJunction & 0xFFFF))->gc_Pos;
}

// The segment that ends the route entry at its junction, laid out from its stored start.
void ReadMatchShape(GEODB* pDB, int nFile, DWORD nEntryJunction, DWORD nSegment, MATCHSHAPE* p)
{
    GEOCOORD here{0, 0};
    DWORD nOther = 0;
    {
        HELD<AREA> area(pDB, pDB->GetArea(nFile, nEntryJunction >> 16));
        ROUTE_CHECK(area.Get() != nullptr, u"pArea");
        const JUNCTION* pJunc = area->GetJunction(int(nEntryJunction & 0xFFFF));
        here = pJunc->gc_Pos;
        int k = 0;
        for (; k < pJunc->pRule->nConnectedSegments; k++) {
            const PATHDESC* pd = area->GetPathDesc(pJunc, k);
            if (pd->nSegmentId == nSegment) {
                nOther = pd->GetOtherEnd();
                p->bForward = pd->GetDirection();
                break;
            }
        }
        ROUTE_CHECK(k < pJunc->pRule->nConnectedSegments, u"i<j->pRule->nConnectedSegments");
    }
    GEOCOORD there = JunctionAt(pDB, nFile, nOther);
    {
        HELD<AREA> segArea(pDB, pDB->GetArea(nFile, nSegment >> 16));
        ROUTE_CHECK(segArea.Get() != nullptr, u"pArea");
        p->nLength = int(segArea->GetSegment(int(nSegment & 0xFFFF))->nSegmentLen);
    }
    // A bit set at the entry junction: the segment is stored towards it, so the drive runs
    // along the shape.
    p->nJunctionA = p->bForward ? nOther : nEntryJunction;
    p->nJunctionB = p->bForward ? nEntryJunction : nOther;
    GEOCOORD a = p->bForward ? there : here;
    GEOCOORD b = p->bForward ? here : there;
    p->aPoints.clear();
    p->aPoints.push_back(a);
    HELD<AREAGFXDESC> gfx(pDB, pDB->GetGfxArea(nFile, nSegment >> 16));
    const GFXSHAPE* pShape = gfx && int(nSegment & 0xFFFF) < gfx->lShapes.GetCount()
                                 ? gfx->GetShape(int(nSegment & 0xFFFF))
                                 : nullptr;
    if (pShape && int64_t(pShape->nFirst) + pShape->nPoints <= gfx->lPoints.GetCount()) {
        GEOCOORD q = a;
        for (DWORD k = 0; k < pShape->nPoints; k++) {
            const GFXPOINT* d = gfx->GetPoint(pShape->nFirst + k);
            q = GEOCOORD(int32_t(int64_t(q.gpHorizontal) + 64 * int64_t(d->dx)),
                         int32_t(int64_t(q.gpVertical) + 64 * int64_t(d->dy)));
            p->aPoints.push_back(q);
        }
    }
    p->aPoints.push_back(b);
}

} // namespace

int ITINER::MatchPositionToRoute(int32_t x, int32_t y, int bSimulated, ITINERSTAT* pStat)
{
    // The demo drive says on which entry it is: a road driven there and back (to a via point
    // at a dead end and back) would otherwise hold the vehicle on the way there, its distance
    // to the via point growing, until the way back leaves that road.
    int nSimRecord = bSimulated ? SimulatedRecord() : -1;
    if (nSimRecord >= 0) {
        int nEntry = MatchToRoute(x, y, bSimulated, nSimRecord, pStat);
        if (nEntry >= 0)
            return nEntry;
    }
    return MatchToRoute(x, y, bSimulated, -1, pStat);
}

int ITINER::MatchToRoute(int32_t x, int32_t y, int bSimulated, int nSimRecord, ITINERSTAT* pStat)
{
    GEOPROJ proj;
    proj.SetOrigin(x, y);
    GEOCOORD nw, se;
    proj.FromMeters(-MATCH_LIMIT, MATCH_LIMIT, &nw);
    proj.FromMeters(MATCH_LIMIT, -MATCH_LIMIT, &se);
    int* pLast = bSimulated ? &nLastValidRecordSim : &nLastValidRecord;
    int& nBest = nBestOffset[bSimulated ? 1 : 0];
    const FINDPATHRESULT& r = algorithm->result;
    GEODB* pDB = DB();
    const GEOCOORD origin(0, 0);
    int nBestDist = MATCH_LIMIT;
    bool bHit = false;
    int nSkip = 0;
    MATCHSHAPE shape;
    for (int i = std::max(nSimRecord >= 0 ? nSimRecord : *pLast, 0); i < lList.GetCount(); i++) {
        const ITINERREC& rec = lList[i];
        if (!bSimulated && rec.nResultEntry >= r.nActiveEndEntryId)
            break;
        if (nSimRecord >= 0 && i > nSimRecord)
            break;
        const FINDPATHRESULTENTRY& e = r.lEntries[rec.nResultEntry];
        if (e.nSegmentId == 0) {
            nSkip++;
            continue;
        }
        if (!RectsIntersect(GEOCOORD(rec.nBoxWest, rec.nBoxNorth),
                            GEOCOORD(rec.nBoxEast, rec.nBoxSouth), nw, se))
            continue;
        ReadMatchShape(pDB, e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId), &shape);
        // A hit further on may replace the one found only close after it: a later pass over
        // the same place is not taken for the vehicle's.
        bool bRecordHit = false;
        int nOffset = 0, nSide = 0;
        int64_t nBefore = 0;
        for (size_t k = 0; k + 1 < shape.aPoints.size(); k++) {
            int32_t ux, uy, vx, vy;
            proj.ToMeters(shape.aPoints[k].gpHorizontal, shape.aPoints[k].gpVertical, &ux, &uy);
            proj.ToMeters(shape.aPoints[k + 1].gpHorizontal, shape.aPoints[k + 1].gpVertical, &vx,
                          &vy);
            GEOCOORD u(ux, uy), v(vx, vy);
            int32_t L = FixSqrt(SquaredDistance(u, v));
            int32_t num = 0, den = 1, cross = 0;
            int32_t d = FixSqrt(PointSegmentDistance2(origin, u, v, &num, &den, &cross));
            if (den == 0) {
                num = 0;
                den = 1;
            }
            if (d < nBestDist && (!bHit || i <= *pLast + 1 + nSkip)) {
                nBestDist = d;
                bHit = true;
                bRecordHit = true;
                int64_t nAt = nBefore + int64_t(num) * L / den;
                nOffset = int(std::max<int64_t>(0, std::min<int64_t>(nAt, shape.nLength)));
                nSide = cross > 0 ? 1 : cross < 0 ? -1 : 0;
            }
            nBefore += L;
        }
        if (!bRecordHit) {
            nSkip = 0;
            continue;
        }
        if (i != *pLast) {
            *pLast = i;
            nBest = -1;
        }
        pStat->nFileId = e.nFileId;
        pStat->nSegmentId = e.nSegmentId;
        pStat->nJunctionA = int32_t(shape.nJunctionA);
        pStat->nJunctionB = int32_t(shape.nJunctionB);
        pStat->nOffset = nOffset;
        pStat->nOffsetCm = nOffset * 100;
        pStat->nDirection = shape.bForward ? 1 : -1;
        pStat->nSide = nSide;
        int nDriven = shape.bForward ? nOffset : shape.nLength - nOffset;
        nDriven -= r.GetSkippedStartLength(shape.nLength, &e);
        if (!bSimulated)
            nRecordOffset = nDriven;
        else
            nRecordOffsetSim = nDriven;
        // Back over a segment driven there and back: the later record may hold the position.
        if (rec.turn_back_on_this && nBest >= 0 && nDriven + 5 < nBest) {
            nSkip++;
            nBestDist = MATCH_LIMIT;
            continue;
        }
        nBest = std::max(nBest, nDriven);
        nSkip = 0;
    }
    if (!bHit)
        return -1;
    pStat->nRouteDistance = nBestDist;
    return FillGuidanceStat(bSimulated, pStat);
}

// The record the demo drive is on: the first from its last one whose entry drives the drive's
// segment from the drive's junction of origin; -1 when none does.
int ITINER::SimulatedRecord() const
{
    if (theSimSegment == 0)
        return -1;
    const FINDPATHRESULT& r = algorithm->result;
    for (int i = std::max(nLastValidRecordSim, 1); i < lList.GetCount(); i++) {
        int e = lList[i].nResultEntry;
        if (e <= 0 || e >= r.lEntries.GetCount())
            continue;
        if (DWORD(r.lEntries[e].nSegmentId) == theSimSegment &&
            DWORD(r.lEntries[e - 1].nJunctionId) == theSimFromJunction)
            return i;
    }
    return -1;
}

int ITINER::FindNearestRecord(int32_t x, int32_t y, int* pResultEntry)
{
    if (lList.GetCount() == 0)
        return -1;
    GEOPROJ proj;
    proj.SetOrigin(x, y);
    int nBest = 0;
    int32_t nBestDist = 0;
    for (int i = 0; i < lList.GetCount(); i++) {
        const GEOCOORD& p = lList[i].gcPos;
        int32_t d = proj.Distance(x, y, p.gpHorizontal, p.gpVertical);
        if (i == 0 || d < nBestDist) {
            nBest = i;
            nBestDist = d;
        }
    }
    if (pResultEntry)
        *pResultEntry = lList[nBest].nResultEntry;
    return nBest;
}

int ITINER::IsLegEnd(int nValue, int nDesc, int nEntry)
{
    const FINDPATHRESULT& r = algorithm->result;
    if (nEntry >= r.nNextWaypointEntryId)
        return 1;
    if (nValue >= 0)
        return 0;
    const ITINERDESC* pDesc = lDesc[nDesc];
    ROUTE_CHECK(pDesc->first_list_index > 0, u"pDesc->first_list_index>0");
    for (int i = pDesc->first_list_index - 1; i >= 0; i--) {
        const FINDPATHRESULTENTRY& e = r.lEntries[lList[i].nResultEntry];
        if (e.nSegmentId == 0)
            continue;
        if (e.nNode < 0)
            return 0;
        const FINDPATHRESULTNODE* pNode = r.lNodes[e.nNode];
        switch (pNode->nKind) {
        case FINDPATHRESULTNODE_KIND_END:
            return static_cast<const FINDPATHRESULTNODE_OneWaypoint*>(pNode)->nWaypointId == 1;
        case FINDPATHRESULTNODE_KIND_STARTANDEND:
        case FINDPATHRESULTNODE_KIND_STORED_RANGE:
            return static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndWaypointId ==
                   1;
        case FINDPATHRESULTNODE_KIND_START:
        case FINDPATHRESULTNODE_KIND_STORED_START:
            // A leg begins on the segment: no end there.
            return 0;
        default:
            ROUTE_CHECK(false, u"0");
            return 0;
        }
    }
    return 0;
}

int ITINER::EntryOfDesc(const ITINERDESC* pDesc, bool* pNextEntry) const
{
    *pNextEntry = false;
    if (lList.GetCount() == 0)
        return -1;
    int nRecord = std::min(std::max(pDesc->first_list_index - 1, 0), lList.GetCount() - 1);
    const FINDPATHRESULT& r = algorithm->result;
    int nEntry = lList[nRecord].nResultEntry;
    if (r.lEntries[nEntry].nSegmentId == 0 && nEntry + 1 < r.lEntries.GetCount()) {
        nEntry++;
        *pNextEntry = true;
    }
    return nEntry;
}

bool ITINER::MarkerPoint(int nEntry, bool bNextEntry, GEOCOORD* pOut)
{
    const FINDPATHRESULT& r = algorithm->result;
    const FINDPATHRESULTENTRY& e = r.lEntries[nEntry];
    if (e.nNode < 0)
        return false;
    ROUTE_CHECK(e.nSegmentId != 0, u"pNode==NULL || nSegmentId!=0");
    const FINDPATHRESULTNODE* pNode = r.lNodes[e.nNode];
    int32_t nDist;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
    case FINDPATHRESULTNODE_KIND_STORED_START:
        if (!bNextEntry)
            return false;
        nDist = pNode->nOffset * 100;
        break;
    case FINDPATHRESULTNODE_KIND_END:
        if (bNextEntry)
            return false;
        nDist = pNode->nOffset * 100;
        break;
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
    case FINDPATHRESULTNODE_KIND_STORED_RANGE: {
        // Both offsets run from the far junction: counted from there.
        const auto* p = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        nDist = -(1 + (bNextEntry ? p->nOffset : p->nEndOffset)) * 100;
        break;
    }
    default:
        ROUTE_CHECK(false, u"0");
        return false;
    }
    DB()->GetPointOnSegment(e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId), nDist, nullptr,
                            pOut, 0, nullptr, 0);
    return true;
}

void ITINER::GetEntryPosition(GEOCOORD* pOut, int nEntryId, int* pZoom)
{
    const ITINERDESC* pDesc = GetEntry(nEntryId);
    if (pZoom)
        *pZoom = pDesc->nType == ITINERDESC_CHANGE ? 2000 : 200;
    bool bNext;
    int nEntry = EntryOfDesc(pDesc, &bNext);
    if (nEntry < 0) {
        ZQPOINT pt{0, 0};
        if (theState)
            theState->GetMapCentre(&pt);
        *pOut = GEOCOORD(pt.x, pt.y);
        return;
    }
    const FINDPATHRESULTENTRY& e = algorithm->result.lEntries[nEntry];
    if (!MarkerPoint(nEntry, bNext, pOut))
        *pOut = JunctionAt(DB(), e.nFileId, DWORD(e.nJunctionId));
}

double ITINER::GetEntryHeading(int nEntryId)
{
    const ITINERDESC* pDesc = GetEntry(nEntryId);
    bool bNext;
    int nEntry = EntryOfDesc(pDesc, &bNext);
    if (nEntry < 0)
        return 0;
    const FINDPATHRESULTENTRY& e = algorithm->result.lEntries[nEntry];
    if (e.nSegmentId == 0)
        return 0; // a route of one junction has no direction
    return GetTurnAngle(e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId));
}

void ITINER::GetEntryView(ITINERVIEW* pOut, int nEntryId, int nValue)
{
    *pOut = ITINERVIEW();
    pOut->nValue = nValue;
    const ITINERDESC* pDesc = GetEntry(nEntryId);
    bool bNext;
    int nEntry = EntryOfDesc(pDesc, &bNext);
    if (nEntry < 0)
        return;
    const FINDPATHRESULT& r = algorithm->result;
    const FINDPATHRESULTENTRY& e = r.lEntries[nEntry];
    pOut->nFileId = e.nFileId;
    pOut->nJunctionId = e.nJunctionId;
    pOut->nSegmentId = e.nSegmentId;
    pOut->nKind = 2;
    if (MarkerPoint(nEntry, bNext, &pOut->gcPos))
        return;
    pOut->gcPos = JunctionAt(DB(), e.nFileId, DWORD(e.nJunctionId));
    if (e.nSegmentId != 0 && nEntry + 1 < r.lEntries.GetCount()) {
        const FINDPATHRESULTENTRY& next = r.lEntries[nEntry + 1];
        if (next.nSegmentId != 0 && next.nFileId == e.nFileId) {
            pOut->nKind = 1;
            pOut->nNextSegmentId = next.nSegmentId;
        }
    }
}
