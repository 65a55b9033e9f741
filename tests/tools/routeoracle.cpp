/*
 * Finds the cheapest route over one map file by exhaustive search. Load copies the areas below
 * class 4 into vectors, and the rest works on indices into them. Search runs Dijkstra forward from
 * the starts and in reverse from the targets, with MoveCost pricing each step, then joins the two
 * halves at a junction with MeetCost. A label is a junction together with the connection used
 * there, because bans and penalties depend on it. A cost of -1 means impossible or not reached, so
 * real costs must not be negative.
 */
#include "tests/tools/routeoracle.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"

#include <algorithm>
#include <queue>
#include <unordered_map>

// Length over speed in whole numbers, rounded down: 300 at speed 50 costs 600. A cap of 0 means
// none, and a speed below 1 counts as 1 so that the division is defined.
int OracleSegmentCost(int /*nFrc*/, int nLength, int nSpeed, int nCap)
{
    if (nCap && nCap < nSpeed)
        nSpeed = nCap;
    return nLength * 100 / std::max(1, nSpeed);
}

bool OracleAllowed(const ORACLESEGMENT& s, int nDirection, const ORACLERULES& rules)
{
    if (s.nRestrictions & DWORD(rules.nVehicleMask))
        return false;
    bool bOpen =
        nDirection ? (s.nFlags & SEGFLAG_OPEN_BACKWARD) : (s.nFlags & SEGFLAG_OPEN_FORWARD);
    if (!rules.bIgnoreOneWay && !bOpen)
        return false;
    if (!(DWORD(rules.nFowMask) >> (s.nFow & 31) & 1))
        return false;
    return rules.bToll || !(s.nFlags & SEGFLAG_TOLL);
}

bool ROUTEORACLE::Load(GEODB* pDB, int nFile)
{
    // Emptied first, so a failed load leaves nothing of an earlier file behind.
    aJunctions.clear();
    aSegments.clear();
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(nFile);
    if (!pHelper)
        return false;
    std::unordered_map<DWORD, int> junctionAt, segmentAt;
    struct PENDING {
        int nJunction;
        DWORD nSegment, nOther;
        int nDirection;
    };
    // Connections wait here until the areas are read, since a far end may lie in an area with a
    // higher index.
    std::vector<PENDING> aPending;
    for (DWORD a = 1; a <= pHelper->GetLastIndex(); a++) {
        if (pHelper->GetAreaClass(a) >= 4)
            continue;
        AREA* pArea = pDB->GetArea(nFile, a);
        if (!pArea)
            continue;
        for (int i = 0; i < pArea->GetSegNum(); i++) {
            const SEGMENT* p = pArea->GetSegment(i);
            ORACLESEGMENT s;
            s.nId = (a << 16) | DWORD(i);
            s.nLength = int(p->nSegmentLen);
            s.nSpeed = p->pRule->Num_SpeedLimit;
            s.nFow = p->pRule->FOW & 31;
            s.nFlags = p->pRule->nFlags;
            s.nRestrictions = p->pRule->nRestrictions;
            s.nRoad = p->nRoadId;
            s.nFrc = SegmentClassToFRC(pArea->GetSegmentClass(s.nId, -1));
            segmentAt[s.nId] = int(aSegments.size());
            aSegments.push_back(s);
        }
        for (int i = 0; i < pArea->nJuncNum; i++) {
            const JUNCTION* p = pArea->GetJunction(i);
            ORACLEJUNCTION j;
            j.nId = (a << 16) | DWORD(i);
            j.pos = p->gc_Pos;
            for (int b = 0; b < p->pRule->GetProhibitedCount(); b++) {
                const PROHIBITEDMANUEVER* m = pArea->GetProhibitedManuever(p, b);
                j.aBanned.push_back({m->nIndexFrom, m->nIndexTo});
            }
            int n = int(aJunctions.size());
            junctionAt[j.nId] = n;
            for (int k = 0; k < p->pRule->nConnectedSegments; k++) {
                const PATHDESC* d = pArea->GetPathDesc(p, k);
                aPending.push_back({n, d->nSegmentId, d->GetOtherEnd(), d->GetDirection()});
            }
            aJunctions.push_back(j);
        }
        pDB->ReleaseObject(pArea);
    }
    pDB->ReleaseObject(pHelper);
    // Connections keep their slots: one to a level the oracle does not read stays, leading
    // nowhere, so that connection indices are the map's.
    for (const PENDING& p : aPending) {
        auto seg = segmentAt.find(p.nSegment);
        auto other = junctionAt.find(p.nOther);
        aJunctions[size_t(p.nJunction)].aConns.push_back(
            {seg == segmentAt.end() ? -1 : seg->second,
             other == junctionAt.end() ? -1 : other->second, p.nDirection});
    }
    return true;
}

int ROUTEORACLE::FindJunction(DWORD nId) const
{
    for (size_t j = 0; j < aJunctions.size(); j++)
        if (aJunctions[j].nId == nId)
            return int(j);
    return -1;
}

int ROUTEORACLE::FindSegment(DWORD nId) const
{
    for (size_t s = 0; s < aSegments.size(); s++)
        if (aSegments[s].nId == nId)
            return int(s);
    return -1;
}

static bool IsResident(const ORACLESEGMENT& s)
{
    return (s.nRestrictions & 0x10) || s.nFow == 8;
}

static bool IsBanned(const ORACLEJUNCTION& j, int a, int b)
{
    return std::find(j.aBanned.begin(), j.aBanned.end(), std::make_pair(a, b)) != j.aBanned.end();
}

// Prices driving over connection i of junction j after nArrived (-1 at a route point), or returns
// -1. In reverse the search already knows what follows: nArrived is the connection the route
// leaves by and i the one it comes in on, so the ban is looked up with the pair swapped and the
// driving direction is flipped.
int64_t ROUTEORACLE::MoveCost(int j, int nArrived, int i, bool bReverse,
                              const ORACLERULES& rules) const
{
    const ORACLEJUNCTION& junc = aJunctions[size_t(j)];
    const ORACLECONNECTION& c = junc.aConns[size_t(i)];
    if (c.nSegment < 0 || c.nOther < 0)
        return -1;
    const ORACLESEGMENT& s = aSegments[size_t(c.nSegment)];
    auto cost = rules.segmentCost ? rules.segmentCost : OracleSegmentCost;
    int64_t nPenalty = 0;
    if (rules.bManoeuvreRules && nArrived >= 0 &&
        (bReverse ? IsBanned(junc, i, nArrived) : IsBanned(junc, nArrived, i)))
        return -1;
    // Turning back needs the rule, the segment's flag and a length of at least 31, the same limit
    // as in MeetCost. The penalty is a length driven at 50, so with the default cost 15 becomes
    // 30.
    if (i == nArrived) {
        if (!rules.bUTurn || !(s.nFlags & SEGFLAG_UTURN) || s.nLength < 31)
            return -1;
        nPenalty += cost(8, rules.nUTurnPenalty, 50, 0);
    }
    int nDirection = c.nDirection ^ (bReverse ? 1 : 0);
    bool bAllowed =
        rules.allowed ? rules.allowed(s, nDirection) : OracleAllowed(s, nDirection, rules);
    if (!bAllowed)
        return -1;
    if (rules.avoided.count(s.nId))
        return -1;
    const ORACLESEGMENT* pArrived =
        nArrived < 0 ? nullptr : &aSegments[size_t(junc.aConns[size_t(nArrived)].nSegment)];
    // Only a step from a label on an ordinary road is refused here; from another residents' road,
    // or from a route point, it passes.
    if (rules.bManoeuvreRules && IsResident(s) && pArrived && !IsResident(*pArrived))
        return -1;
    // Charged on the step onto form 4, not again between two such segments: with the default cost
    // 20 * 100 / 36 gives 55. A weight of 100 switches it off.
    if (s.nFow == 4 && rules.nShortestWeight != 100 && (!pArrived || pArrived->nFow != 4))
        nPenalty += cost(8, 20, 36, 0);
    if (rules.nTurnPenalty && pArrived && pArrived->nRoad != s.nRoad)
        nPenalty += rules.nTurnPenalty;
    int nLength = s.nLength;
    // Without a stored length the distance between the two junctions stands in, or the segment
    // would cost nothing.
    if (nLength == 0) {
        GEOPROJ proj;
        const GEOCOORD &a = junc.pos, &b = aJunctions[size_t(c.nOther)].pos;
        proj.SetOrigin(a.gpHorizontal, a.gpVertical);
        nLength = proj.Distance(a.gpHorizontal, a.gpVertical, b.gpHorizontal, b.gpVertical);
    }
    int nSpeed = s.nFow == 6 ? s.nSpeed * 80 / 100 : s.nSpeed;
    return cost(s.nFrc, nLength, nSpeed, 0) + nPenalty;
}

// Judges joining a forward label that arrived on a with a reverse label that leaves on b. A route
// point on either side means no turn, so it is free. When a equals b the route turns back here:
// that is priced whenever it is let through, but the limits on where it may happen hold only under
// bManoeuvreRules.
int64_t ROUTEORACLE::MeetCost(int j, int a, int b, const ORACLERULES& rules) const
{
    if (a < 0 || b < 0)
        return 0;
    const ORACLEJUNCTION& junc = aJunctions[size_t(j)];
    int64_t nPenalty = 0;
    if (a == b) {
        const ORACLESEGMENT& s = aSegments[size_t(junc.aConns[size_t(a)].nSegment)];
        if (rules.bManoeuvreRules &&
            (!rules.bUTurn || !(s.nFlags & SEGFLAG_UTURN) || s.nLength <= 30))
            return -1;
        auto cost = rules.segmentCost ? rules.segmentCost : OracleSegmentCost;
        nPenalty = cost(8, rules.nUTurnPenalty, 50, 0);
    }
    if (rules.bManoeuvreRules && IsBanned(junc, a, b))
        return -1;
    return nPenalty;
}

namespace
{

// One direction's labels: junction j's labels start at aFirst[j]; the last of them is the
// route point's (no connection).
struct LABELS {
    std::vector<int> aFirst;
    std::vector<int64_t> aCost;
    std::vector<int> aPrev; // the label this one was reached from, -1 for a seed
};

} // namespace

// Both directions run until their queues are empty instead of stopping at the first meeting, so
// the best join is picked from complete costs. A seed with a negative connection starts at the
// route point's own label; any other connection must have a loaded segment, as MoveCost looks it
// up. If nothing joins, the route stays empty.
ORACLEANSWER ROUTEORACLE::Search(const std::vector<ORACLESEED>& aStarts,
                                 const std::vector<ORACLESEED>& aTargets,
                                 const ORACLERULES& rules) const
{
    ORACLEANSWER answer;
    LABELS dirs[2];
    int nLabels = 0;
    std::vector<int> aFirst;
    // Junctions with 3 and 2 connections get labels 0 to 3 and 4 to 6, where 3 and 6 are the route
    // points'. For label 5, junctionOf counts the starts not above it (0 and 4) and takes one off,
    // giving junction 1.
    for (const ORACLEJUNCTION& j : aJunctions) {
        aFirst.push_back(nLabels);
        nLabels += int(j.aConns.size()) + 1;
    }
    auto junctionOf = [&](int nLabel) {
        return int(std::upper_bound(aFirst.begin(), aFirst.end(), nLabel) - aFirst.begin()) - 1;
    };
    for (int d = 0; d < 2; d++) {
        LABELS& l = dirs[d];
        l.aCost.assign(size_t(nLabels), -1);
        l.aPrev.assign(size_t(nLabels), -1);
        typedef std::pair<int64_t, int> ITEM;
        std::priority_queue<ITEM, std::vector<ITEM>, std::greater<ITEM>> open;
        for (const ORACLESEED& seed : d == 0 ? aStarts : aTargets) {
            int n = aFirst[size_t(seed.nJunction)] +
                    (seed.nConnection >= 0 ? seed.nConnection
                                           : int(aJunctions[size_t(seed.nJunction)].aConns.size()));
            if (l.aCost[size_t(n)] < 0 || seed.nCost < l.aCost[size_t(n)]) {
                l.aCost[size_t(n)] = seed.nCost;
                open.push({seed.nCost, n});
            }
        }
        std::vector<char> aDone(size_t(nLabels), 0);
        while (!open.empty()) {
            ITEM top = open.top();
            open.pop();
            // A label is pushed again whenever it gets cheaper and its old entry stays queued, so
            // later pops of a finished label are skipped.
            if (aDone[size_t(top.second)])
                continue;
            aDone[size_t(top.second)] = 1;
            answer.nExpanded++;
            int j = junctionOf(top.second);
            const ORACLEJUNCTION& junc = aJunctions[size_t(j)];
            int a = top.second - aFirst[size_t(j)];
            if (a == int(junc.aConns.size()))
                a = -1;
            for (int i = 0; i < int(junc.aConns.size()); i++) {
                int64_t nMove = MoveCost(j, a, i, d == 1, rules);
                if (nMove < 0)
                    continue;
                const ORACLECONNECTION& c = junc.aConns[size_t(i)];
                const ORACLEJUNCTION& other = aJunctions[size_t(c.nOther)];
                // The new label needs this segment's slot at the far junction, which can differ
                // from i. Both ends must list the segment for the loop to stop.
                int k = 0;
                while (other.aConns[size_t(k)].nSegment != c.nSegment)
                    k++;
                int n = aFirst[size_t(c.nOther)] + k;
                int64_t nNew = top.first + nMove;
                if (l.aCost[size_t(n)] < 0 || nNew < l.aCost[size_t(n)]) {
                    l.aCost[size_t(n)] = nNew;
                    l.aPrev[size_t(n)] = top.second;
                    open.push({nNew, n});
                }
            }
        }
    }
    // The best meeting of a forward and a reverse label at one junction.
    int nBestF = -1, nBestR = -1;
    for (size_t j = 0; j < aJunctions.size(); j++) {
        int n = int(aJunctions[j].aConns.size()) + 1;
        for (int a = 0; a < n; a++) {
            int64_t f = dirs[0].aCost[size_t(aFirst[j] + a)];
            if (f < 0)
                continue;
            for (int b = 0; b < n; b++) {
                int64_t r = dirs[1].aCost[size_t(aFirst[j] + b)];
                if (r < 0)
                    continue;
                int64_t m = MeetCost(int(j), a == n - 1 ? -1 : a, b == n - 1 ? -1 : b, rules);
                if (m < 0)
                    continue;
                // Strictly cheaper, so of equal joins the one at the lowest junction index stays.
                if (answer.nCost < 0 || f + r + m < answer.nCost) {
                    answer.nCost = f + r + m;
                    answer.nMeetJunction = int(j);
                    nBestF = aFirst[j] + a;
                    nBestR = aFirst[j] + b;
                }
            }
        }
    }
    if (answer.nCost < 0)
        return answer;
    // Forward half back to the start, then the reverse half on to the target.
    auto segmentOf = [&](int nLabel) {
        int j = junctionOf(nLabel);
        return aJunctions[size_t(j)].aConns[size_t(nLabel - aFirst[size_t(j)])].nSegment;
    };
    // A route entry is a segment and the junction it leads to. For A, s1, B, s2, C joined at B,
    // the forward label at B gives (s1, B). The walk runs back to the seed, so its entries are
    // turned round afterwards.
    std::vector<std::pair<int, int>> aBack;
    for (int n = nBestF; dirs[0].aPrev[size_t(n)] >= 0; n = dirs[0].aPrev[size_t(n)])
        aBack.push_back({segmentOf(n), junctionOf(n)});
    answer.aRoute.assign(aBack.rbegin(), aBack.rend());
    // A reverse label's segment leads to its predecessor's junction, so the label at B gives (s2,
    // C), already in driving order. The seed label ends the walk and adds no entry.
    for (int n = nBestR; dirs[1].aPrev[size_t(n)] >= 0; n = dirs[1].aPrev[size_t(n)])
        answer.aRoute.push_back({segmentOf(n), junctionOf(dirs[1].aPrev[size_t(n)])});
    return answer;
}
