// Junction complexes (several short inner links that together make one crossing, announced
// once) and the guidance markup that turns a junction's query into a manoeuvre description
// with the crossings to count and the roundabout exit.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/roadexplore.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"

#include <cmath>
#include <cstring>

// What the complex analysis reads of one route segment.
struct ROUTESEG {
    int nClass = 0;
    int nFow = 0; // raw form of way
    int nFlags = 0;
    int nRoad = 0;
};

// The segment id carries its area number in the upper 16 bits and the index inside that area in
// the lower 16: 0x00030005 is segment 5 of area 3. The values are copied out because pSeg and its
// rule belong to the area, which is held only until the return.
static ROUTESEG ReadRouteSeg(GEODB* pDB, int nFile, DWORD nSegment)
{
    HELD<AREA> area(pDB, pDB->GetArea(nFile, nSegment >> 16));
    ROUTE_CHECK(area.Get() != nullptr, u"pArea");
    const SEGMENT* pSeg = area->GetSegment(int(nSegment & 0xFFFF));
    ROUTESEG r;
    r.nClass = GEODB::GetSegmentClass(area.Get(), nSegment, -1);
    r.nFow = pSeg->pRule->FOW;
    r.nFlags = pSeg->pRule->nFlags;
    r.nRoad = int(pSeg->nRoadId);
    return r;
}

static bool IsRoundaboutFow(int nFow)
{
    return nFow == ITINERKIND_ROUNDABOUT || nFow == ITINERKIND_ROUNDABOUT2;
}

// Walks the route from entry i over the inner links to the segment that leaves them, then
// describes the whole as one turn from heading h0 in the query. With inner entries 5 and 6 and
// exit 7, i = 5 gives *pEnd = 8; *pEnd stays -1 when there is no complex. *pDecision is the entry
// where the decisive turn lies. Entry i - 1 is read, so i must be at least 1.
void ITINER::AnalyseComplexJunction(int i, double h0, int nRoad0, int nKind, GUIDANCEQUERY* pQuery,
                                    int* pEnd, int* pDecision, ZQSTRING* pExitName)
{
    GEODB* pDB = DB();
    const valuelistof<FINDPATHRESULTENTRY>& e = algorithm->result.lEntries;
    *pDecision = i;
    pExitName->Clear();
    *pEnd = -1;
    // The complex reaches ahead of the records built so far: its entries are read from the
    // route, whose indexes the records share while the itinerary is built.
    const FINDPATHRESULTENTRY& prev = e[i - 1];
    const FINDPATHRESULTENTRY& cur = e[i];
    int nFile = cur.nFileId;
    // A turn with its own manoeuvre record, or one that comes out of a roundabout, stays a single
    // junction, and the query is left untouched.
    if (HasManeuverRecord(nFile, DWORD(prev.nJunctionId), DWORD(prev.nSegmentId),
                          DWORD(cur.nSegmentId)) ||
        IsRoundaboutFow(ReadRouteSeg(pDB, nFile, DWORD(prev.nSegmentId)).nFow))
        return;

    GEOCOORD pos = GetJunctionPos(nFile, DWORD(prev.nJunctionId), 0);
    double fHeading = h0, fExitStart = h0;
    int nTotal = 0, nRight = 0, nRightAt = i, nLeft = 0, nLeftAt = i;
    valuelistof<COMPLEXITEM> lItems;
    CollectJunctionComplex(pDB, nFile, DWORD(prev.nJunctionId), DWORD(prev.nSegmentId),
                           DWORD(cur.nSegmentId), &lItems);
    int nCount = e.GetCount();
    int j = i;
    for (;; j++) {
        if (j >= nCount) {
            j = nCount - 1; // the route ends inside the complex: its last entry leads out
            break;
        }
        const FINDPATHRESULTENTRY& ej = e[j];
        // An entry without a segment cannot lead out, so the entry before it becomes the exit.
        // Entry i itself must therefore have a segment.
        if (ej.nSegmentId == 0) {
            ROUTE_CHECK(i != j, u"i!=list_pos");
            j--;
            break;
        }
        GEOCOORD to = GetJunctionPos(nFile, DWORD(ej.nJunctionId), 0);
        int nDir = GetConnectionDirection(nFile, DWORD(ej.nJunctionId), DWORD(ej.nSegmentId));
        double fStart = 0, fEnd = 0;
        GetSegmentHeadings(nFile, DWORD(ej.nSegmentId), pos, to, nDir == 0, &fStart, &fEnd, nullptr,
                           nullptr);
        // Measured from the end heading of the previous segment, so bends along a segment do not
        // count as turns. Negative turns are gathered as right, positive ones as left.
        int nTurn = WholeDegrees(NormalizeAngle(fStart - fHeading));
        fExitStart = fStart;
        fHeading = fEnd;
        pos = to;
        // Keeps the earliest clear right turn: once one of 15 degrees or more is found, a later
        // one must be over 10 degrees sharper. After -20, a turn of -28 changes nothing but -31
        // takes over. The left side below mirrors this.
        if (nTurn < 0 && nTurn < nRight && (nRight > -15 || nTurn < nRight - 10)) {
            nRight = nTurn;
            nRightAt = j;
        }
        if (nTurn > 0 && nTurn > nLeft && (nLeft < 15 || nTurn > nLeft + 10)) {
            nLeft = nTurn;
            nLeftAt = j;
        }
        nTotal += nTurn;
        ROUTESEG s = ReadRouteSeg(pDB, nFile, DWORD(ej.nSegmentId));
        DWORD nNext = 0;
        if (j + 1 < nCount)
            nNext = DWORD(e[j + 1].nSegmentId);
        // The first segment after a fork counts as inner even without the flag.
        bool bInner = (s.nFlags & SEGFLAG_PLURAL) || (j == i && nKind == ITINERKIND_FORK);
        if (ej.nNode != -1 || !bInner || IsRoundaboutFow(s.nFow) ||
            HasManeuverRecord(nFile, DWORD(ej.nJunctionId), DWORD(ej.nSegmentId), nNext))
            break;
        INNERROAD inner;
        inner.frc = s.nClass;
        inner.fow = j == i ? nKind : AdjustKind(s.nFow, s.nClass);
        pQuery->lInnerRoads.Add(inner);
        CollectJunctionComplex(pDB, nFile, DWORD(ej.nJunctionId), DWORD(ej.nSegmentId), nNext,
                               &lItems);
    }
    // A walk that ends on its first segment is an ordinary junction, so both index outputs keep
    // the values set at the top.
    if (j <= i)
        return;
    *pEnd = j + 1;
    const FINDPATHRESULTENTRY& ex = e[j];
    ROUTESEG exit = ReadRouteSeg(pDB, nFile, DWORD(ex.nSegmentId));
    int nExitKind = AdjustKind(exit.nFow, exit.nClass);
    pQuery->out_frc = exit.nClass;
    pQuery->out_fow = nExitKind;
    int nExitRoad;
    // A ramp or fork is named after the road it leads to, not after its own road.
    if (nExitKind == ITINERKIND_MAJOR_SLIPROAD || nExitKind == ITINERKIND_MINOR_SLIPROAD ||
        nExitKind == ITINERKIND_FORK)
        nExitRoad = GetHeadRoadId(nFile, GetRampTargetSegment(j));
    else
        nExitRoad = GetHeadRoadId(nFile, exit.nRoad);
    if (nExitRoad == 0) {
        *pExitName = GEODB::GetRoadTypeName(nExitKind);
    } else {
        char16_t* pName = GetRoadName(nFile, DWORD(nExitRoad));
        *pExitName = pName;
        ZQFree(pName);
    }
    // The normalized angle changes sign once the route turns past 180 degrees. Two left turns of
    // 100 along straight links give -160 with a total of 200; 179 keeps the turn a left one, and
    // with it the choice of nLeftAt.
    int nRel = WholeDegrees(NormalizeAngle(fExitStart - h0));
    if (nRel < 0 && nTotal > 90)
        nRel = 179;
    else if (nRel > 0 && nTotal < -90)
        nRel = -179;
    *pDecision = nRel < 0 ? nRightAt : nLeftAt;
    pQuery->rel_angle = nRel;
    pQuery->abs_angle = WholeDegrees(fExitStart);
    pQuery->lFlags.Add(GUIDANCE_FLAG_PLURAL);
    pQuery->nNameChange = nExitRoad != nRoad0 ? 1 : 0;

    // Branches that the route takes in the two entries after the exit are marked as followed, or
    // they would be listed as side roads below.
    for (int k = 0; k < lItems.GetCount(); k++) {
        COMPLEXITEM& it = lItems[k];
        for (int m = *pEnd; m <= *pEnd + 1 && m < nCount; m++) {
            if (it.nFollow == 0 && it.nSegmentId == e[m].nSegmentId)
                it.nFollow = 2;
        }
    }
    for (int k = 0; k < lItems.GetCount(); k++) {
        const COMPLEXITEM& it = lItems[k];
        if (it.nFollow != 0)
            continue;
        ROUTESEG s = ReadRouteSeg(pDB, nFile, DWORD(it.nSegmentId));
        GEOCOORD from = GetJunctionPos(nFile, DWORD(it.nFromJuncId), 0);
        GEOCOORD to = GetJunctionPos(nFile, DWORD(it.nToJuncId), 0);
        double fStart = 0;
        GetSegmentHeadings(nFile, DWORD(it.nSegmentId), from, to, it.bReverse == 1, &fStart,
                           nullptr, nullptr, nullptr);
        SIDEROAD side;
        side.frc = s.nClass;
        side.fow = s.nFow;
        // Relative to the heading into the complex, not to the link the branch leaves from, so
        // that all side roads compare with the query's rel_angle.
        side.rel_angle = WholeDegrees(NormalizeAngle(fStart - h0));
        side.abs_angle = WholeDegrees(fStart);
        side.side = it.nSide;
        side.flags = 0;
        pQuery->lSideRoads.Add(side);
    }
}

// The crossing side of a turn: 0 none, 1 right, -1 left; 2 for a class outside the crossing
// group.
static int CrossingSide(ITINERCONFIG& config, int nRelAngle)
{
    int nClass = config.ClassifyAngle(nRelAngle, 0, config.GetNoCrossingsReferenceId());
    if (nClass < 0)
        return 0;
    const char* szName = config.lAngleRules[nClass]->name;
    if (strcmp(szName, "no_crossings") == 0)
        return 0;
    if (strcmp(szName, "right_crossings") == 0)
        return 1;
    if (strcmp(szName, "left_crossings") == 0)
        return -1;
    return 2;
}

// Returns 1 when a description was added, else 0. With a mode other than 0 no rule is looked up
// and the junction is only logged.
int ITINER::MarkupManeuver(GUIDANCEQUERY* pQuery, int i, const char16_t* pName, int nMode)
{
    if (!itinerConfig.bLoaded) {
        LogJunction(*pQuery, pName, nMode, -1, 0, 0);
        return 0;
    }
    // Leaving a roundabout towards the right in left-hand traffic, or the left in right-hand
    // traffic, gets its own in_fow. This must precede the rule search, which reads the query.
    if ((pQuery->in_fow == ITINERKIND_ROUNDABOUT && pQuery->out_fow != ITINERKIND_ROUNDABOUT) ||
        (pQuery->in_fow == ITINERKIND_ROUNDABOUT2 && pQuery->out_fow != ITINERKIND_ROUNDABOUT2)) {
        int nSide = CrossingSide(itinerConfig, pQuery->rel_angle);
        if (nSide == (pQuery->bLeftHandTraffic ? 1 : -1))
            pQuery->in_fow = GUIDANCE_FOW_ROUNDABOUT_LEFT_ACROSS;
    }
    int nLine = 0;
    int nRule = nMode == 0 ? itinerConfig.FindGuidanceRule(*pQuery, &nLine) : -1;
    bool bManeuver = nRule != -1 && strcmp(itinerConfig.lGuidanceRules[nRule]->name, "none") != 0;
    LogJunction(*pQuery, pName, nMode, nRule, nLine, bManeuver);
    if (!bManeuver)
        return 0;
    const GUIDANCERULE* pRule = itinerConfig.lGuidanceRules[nRule];

    // The previous manoeuvre's range ends on the record where the new one begins; both include i.
    if (pLastManeuver)
        pLastManeuver->nLastListIndex = i;
    auto* d = new ITINERDESC;
    d->SetName(pName);
    d->nWaypoint = pQuery->nWaypoint;
    d->nRule = nRule;
    d->first_list_index = i;
    d->nLastListIndex = i;
    d->nExit = 0;
    d->nType = ITINERDESC_MANEUVER;
    int nSide = CrossingSide(itinerConfig, pQuery->rel_angle);
    ROUTE_CHECK(nSide != 2, u"0");
    if (nSide == 0) {
        d->cross_count = 0;
        d->nRunCount = 0;
    } else {
        bool bRight = nSide == 1;
        int nCross = bRight ? nRightCross : nLeftCross;
        bool bHere = (bRight ? bRightCrossHere : bLeftCrossHere) != 0;
        bool bOpen = (bRight ? bRightRunOpen : bLeftRunOpen) != 0;
        // A crossing already counted at this junction is taken off again: nRightCross 4 with
        // bRightCrossHere set gives 3.
        d->cross_count = nCross - (bHere ? 1 : 0);
        d->nRunCount = bOpen ? (bRight ? nRightRun : nLeftRun) : 0;
        if (bHere && bOpen)
            d->nRunCount = pRule->rule_spec == GUIDANCERULE::spec_re ? d->nRunCount - 1 : 0;
    }
    d->nTurnIcon = pRule->icon == 21 && pQuery->bLeftHandTraffic ? 39 : pRule->icon;
    d->nSymbol = ITINERSYM_NONE;
    if (pRule->rule_spec == GUIDANCERULE::spec_re) {
        // A roundabout exit always needs a side to count on, so a neutral angle takes the right in
        // right-hand traffic and the left otherwise.
        if (nSide == 0) {
            nSide = pQuery->bLeftHandTraffic ? -1 : 1;
            d->cross_count = nSide == 1 ? nRightCross : nLeftCross;
        }
        d->nExit = d->cross_count;
        d->nSymbol = d->nExit >= 1 && d->nExit <= 9 ? d->nExit + 5 : ITINERSYM_ROUNDABOUT;
        // The exit number is known only here, so it is written back to the nearest earlier
        // description that has a rule, if that rule is spec_r. The search stops there whatever the
        // rule.
        for (int k = lDesc.GetCount() - 1; k >= 0; k--) {
            ITINERDESC* p = lDesc[k];
            if (p->nRule == -1)
                continue;
            if (itinerConfig.lGuidanceRules[p->nRule]->rule_spec == GUIDANCERULE::spec_r)
                p->nExit = d->nExit;
            break;
        }
    }
    d->nLength = nDescLength;
    // Must run before d joins lDesc and before pLastManeuver moves on: it settles the descriptions
    // between the two manoeuvres and would otherwise overwrite d's own count.
    ApplyCrossingSide(pLastManeuver, nSide);
    d->nSide = 0;
    lDesc.Add(d);
    nDescLength = 0;
    nLeftCross = nRightCross = nLeftRun = nRightRun = 1;
    bLeftRunOpen = bRightRunOpen = 1;
    pLastManeuver = d;
    return 1;
}

// The side of the coming manoeuvre is known only when it is reached, so the counts stored since
// pLast are settled afterwards. They are left as they stand for side 1, replaced by the left
// counts for -1 and zeroed for 0 in the records.
void ITINER::ApplyCrossingSide(ITINERDESC* pLast, int nSide)
{
    if (pLast) {
        bool bBroken = false;
        // Runs from the newest record back. A count of -1 breaks the run, and every older record
        // in the range becomes -1 too: 2, -1, 1 with side 0 ends as -1, -1, 0.
        for (int r = lList.GetCount() - 1; r >= pLast->first_list_index && r >= 0; r--) {
            ITINERREC& rec = lList[r];
            if (bBroken) {
                rec.cross_count = -1;
                continue;
            }
            if (rec.cross_count == -1) {
                bBroken = true;
                continue;
            }
            if (nSide == 0)
                rec.cross_count = 0;
            else if (nSide == -1)
                rec.cross_count = rec.nLeftRun;
        }
    }
    // Without a previous manoeuvre pLast is null and the loop covers the whole list. Descriptions
    // that belong to the opposite side lose their count.
    for (int k = lDesc.GetCount() - 1; k >= 0; k--) {
        ITINERDESC* p = lDesc[k];
        if (p == pLast)
            break;
        if (nSide == 1 || nSide == 0) {
            if (p->nSide == -1)
                p->cross_count = 0;
        } else if (p->nSide == 1) {
            p->cross_count = 0;
        } else {
            p->cross_count = p->nLeftCross;
        }
    }
}
