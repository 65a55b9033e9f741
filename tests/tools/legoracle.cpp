/*
 * Copies the map files of a database into flat arrays, turns them into a graph under one set of
 * rules and finds cheapest routes on it by a search from both ends. Load comes first, then Prepare
 * for each set of rules; Solve and MoveCost read what Prepare built. A graph node stands for a
 * segment's direction, one of its two ends and a phase, so turns, bans and resident streets all
 * become plain edges with costs. Solve keeps its distances in members that the next call clears,
 * so two calls must not overlap.
 */
#include "tests/tools/legoracle.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/globals/tazzleutil.h"

#include <algorithm>
#include <queue>

namespace
{
const int FOW_ROUNDABOUT = 4;
const int FOW_RESIDENT = 8;
const int FOW_SLOW = 6;
const int UTURN_MIN = 31;
const int INF = 0x7FFFFFFF;

// Either mark is enough. With the rules on, Prepare uses this to keep a route from cutting through
// resident streets.
bool IsResident(const SEGRULE& r)
{
    return (r.nRestrictions & 0x10) || r.FOW == FOW_RESIDENT;
}
} // namespace

// Reads each file in two passes, first segments and junctions, then the connections between them.
// Border junctions are paired after the last file, since their partners may lie in a file read
// later.
void LEGORACLE::Load(GEODB* pDB)
{
    aSegs.clear();
    aJuncs.clear();
    mJunc.clear();
    mSeg.clear();
    aCountries.clear();
    std::map<DWORD, std::vector<int>> mBorder; // global id -> oracle junctions
    for (int f = 0; f < pDB->lDBFiles.GetCount(); f++) {
        char szCountry[5];
        // Added before the file can be skipped, so that aCountries stays indexed by file number.
        aCountries.push_back(pDB->lDBFiles[f]->GetCountryCode(szCountry));
        DECODEHELPER* pHelper = pDB->GetDecodeHelper(f);
        if (!pHelper)
            continue;
        DWORD nLast = pHelper->GetLastIndex();
        pDB->ReleaseObject(pHelper);
        BORDERJUNCTIONDESC* pIds = pDB->GetIdTable(f);
        for (DWORD a = 1; a <= nLast; a++) {
            AREA* pArea = pDB->GetArea(f, a);
            if (!pArea)
                continue;
            for (int s = 0; s < pArea->GetSegNum(); s++) {
                const SEGMENT* p = pArea->GetSegment(s);
                OSEG seg;
                seg.nFile = f;
                // The id holds the area above bit 16 and the index below: area 3, segment 5 is
                // 0x30005. Areas count from 1, so no id is 0, which leaves 0 free to mean "no
                // segment" in Seed, Solve and MoveCost.
                seg.nId = (a << 16) | DWORD(s);
                seg.nFrom = seg.nTo = -1;
                seg.rule = *p->pRule;
                seg.seg = *p;
                int nClass = GEODB::GetSegmentClass(pArea, seg.nId, -1);
                // Classes from 16 up fold back onto those from 0: 18 becomes 2.
                seg.nFrc = nClass > 15 ? nClass - 16 : nClass;
                mSeg[{f, seg.nId}] = int(aSegs.size());
                aSegs.push_back(seg);
            }
            for (int j = 0; j < pArea->nJuncNum; j++) {
                const JUNCTION* pJ = pArea->GetJunction(j);
                OJUNC junc;
                junc.nFile = f;
                junc.nId = (a << 16) | DWORD(j);
                junc.gcPos = pJ->gc_Pos;
                int nj = int(aJuncs.size());
                mJunc[{f, junc.nId}] = nj;
                if (pJ->pRule->IsBorderJunction() && pIds) {
                    if (const BORDERJUNCTION* pRec = pIds->FindByLocalId(junc.nId))
                        mBorder[pRec->nGlobalId].push_back(nj);
                }
                for (int i = 0; i < pJ->pRule->GetProhibitedCount(); i++) {
                    const PROHIBITEDMANUEVER* pm = pArea->GetProhibitedManuever(pJ, i);
                    // A ban names positions in the junction's connection list, not segment ids.
                    // The second pass must therefore append the connections in their stored order,
                    // skipping none.
                    junc.aBanned.push_back({pm->nIndexFrom, pm->nIndexTo});
                }
                aJuncs.push_back(junc);
            }
            pDB->ReleaseObject(pArea);
        }
        // Connections once every segment of the file is known.
        for (DWORD a = 1; a <= nLast; a++) {
            AREA* pArea = pDB->GetArea(f, a);
            if (!pArea)
                continue;
            for (int j = 0; j < pArea->nJuncNum; j++) {
                const JUNCTION* pJ = pArea->GetJunction(j);
                int nj = mJunc[{f, (a << 16) | DWORD(j)}];
                for (int i = 0; i < pJ->pRule->nConnectedSegments; i++) {
                    const PATHDESC* pd = pArea->GetPathDesc(pJ, i);
                    // Throws if no area of this file holds the segment, instead of quietly linking
                    // the junction to segment 0.
                    int ns = mSeg.at({f, pd->nSegmentId});
                    // Direction 0 means the junction sits at the segment's start. An end that no
                    // junction claims stays -1, and Prepare then gives the segment no edges of its
                    // own.
                    int bStart = pd->GetDirection() == 0;
                    aJuncs[size_t(nj)].aConns.push_back({ns, bStart});
                    (bStart ? aSegs[size_t(ns)].nFrom : aSegs[size_t(ns)].nTo) = nj;
                }
            }
            pDB->ReleaseObject(pArea);
        }
        if (pIds)
            pDB->ReleaseObject(pIds);
    }
    for (OSEG& s : aSegs) {
        // Set only now because aSegs has stopped growing; earlier, a reallocation would have moved
        // the rule away from under the pointer. Until here pRule still points into an area already
        // released.
        s.seg.pRule = &s.rule;
        s.nCostLength = int(s.seg.nSegmentLen);
        // A stored length of zero is replaced by the straight distance between the two ends, so
        // that driving the segment is priced by its real extent.
        if (s.nCostLength == 0 && s.nFrom >= 0 && s.nTo >= 0) {
            const GEOCOORD& a = aJuncs[size_t(s.nFrom)].gcPos;
            const GEOCOORD& b = aJuncs[size_t(s.nTo)].gcPos;
            GEOPROJ proj;
            proj.SetOrigin(a.gpHorizontal, a.gpVertical);
            s.nCostLength =
                proj.Distance(a.gpHorizontal, a.gpVertical, b.gpHorizontal, b.gpVertical);
        }
    }
    // Junctions with the same global id become twins of each other, both ways; three of them get
    // two twins each.
    for (auto& entry : mBorder) {
        for (int a : entry.second)
            for (int b : entry.second)
                if (a != b)
                    aJuncs[size_t(a)].aBorderTwins.push_back(b);
    }
}

int LEGORACLE::JunctionOf(int nFile, DWORD nId) const
{
    auto it = mJunc.find({nFile, nId});
    return it == mJunc.end() ? -1 : it->second;
}

// Builds the forward and reverse edge lists for one set of rules and clears the search state. Each
// segment has 8 nodes: two directions, two ends (0 entering, 1 arriving) and two phases. Segment 3
// driven backwards is traversal 7, and its arrival in phase 1 is node 7 * 4 + 2 + 1 = 31.
void LEGORACLE::Prepare(const LEGRULES& rules)
{
    Rules = rules;
    int nNodes = int(aSegs.size()) * 8;
    std::vector<std::vector<EDGE>> adj(static_cast<size_t>(nNodes));
    // A traversal leaves junction `from` and arrives at `to`.
    auto Ends = [&](int t, int* pFrom, int* pTo) {
        const OSEG& s = aSegs[size_t(t / 2)];
        *pFrom = t % 2 == 0 ? s.nFrom : s.nTo;
        *pTo = t % 2 == 0 ? s.nTo : s.nFrom;
    };
    auto ConnIndex = [&](int j, int nSeg) {
        const OJUNC& junc = aJuncs[size_t(j)];
        for (size_t i = 0; i < junc.aConns.size(); i++)
            if (junc.aConns[i].nSeg == nSeg)
                return int(i);
        return -1;
    };
    for (int t = 0; t < int(aSegs.size()) * 2; t++) {
        const OSEG& s = aSegs[size_t(t / 2)];
        int nFrom, nTo;
        Ends(t, &nFrom, &nTo);
        // A loop or a segment with an open end gets no edges of its own, so a move onto it leads
        // nowhere.
        if (nFrom < 0 || nTo < 0 || nFrom == nTo)
            continue;
        int bRes = IsResident(s.rule);
        // Only the drive along the segment is withheld; the moves at its far end are still added
        // below. A start on an avoided segment can thus leave it, because Seed places it directly
        // at the arrival end.
        if (rules.allowed(&s.seg, t % 2) && !rules.avoided.count({s.nFile, s.nId})) {
            int speed = s.rule.Num_SpeedLimit;
            if (s.rule.FOW == FOW_SLOW)
                speed = speed * 80 / 100;
            int c = rules.cost(s.nFrc, s.nCostLength, speed, 0);
            adj[size_t(Node(t, 0, 0))].push_back({Node(t, 1, 0), c});
            // Phase 1 means that resident streets were entered from outside, so with the rules on
            // it can only be driven on resident segments.
            if (bRes || !rules.bRules)
                adj[size_t(Node(t, 0, 1))].push_back({Node(t, 1, 1), c});
        }
        // Moves at the arrival junction.
        const OJUNC& junc = aJuncs[size_t(nTo)];
        int a = ConnIndex(nTo, t / 2);
        for (size_t i = 0; i < junc.aConns.size(); i++) {
            int nf = junc.aConns[i].nSeg;
            int f = Traversal(nf, junc.aConns[i].bStart ? 0 : 1);
            const OSEG& fs = aSegs[size_t(nf)];
            if (rules.bRules && std::find(junc.aBanned.begin(), junc.aBanned.end(),
                                          std::make_pair(a, int(i))) != junc.aBanned.end())
                continue;
            int w = 0;
            // Leaving by the segment just arrived on is a U-turn. It needs the option, the
            // segment's flag and a stored length of at least 31; at 30 it is refused.
            if (nf == t / 2) {
                if (!(rules.bUTurn && (s.rule.nFlags & SEGFLAG_UTURN) &&
                      int(s.seg.nSegmentLen) >= UTURN_MIN))
                    continue;
                w += rules.nUTurnCost;
            }
            // Charged on entering a roundabout, not between two segments of the same one.
            if (fs.rule.FOW == FOW_ROUNDABOUT && s.rule.FOW != FOW_ROUNDABOUT)
                w += rules.nRoundaboutCost;
            int fRes = IsResident(fs.rule);
            // Going from an ordinary road into a resident street switches to phase 1, from which
            // no ordinary road can be reached. Ordinary, resident, ordinary is therefore refused,
            // while a route that starts in a resident street may leave it in phase 0.
            for (int p = 0; p < 2; p++) {
                int q = p;
                if (rules.bRules) {
                    if (p == 0 && fRes && !bRes)
                        q = 1;
                    if (p == 1 && !fRes)
                        continue;
                }
                adj[size_t(Node(t, 1, p))].push_back({Node(f, 0, q), w});
            }
        }
        // Through the map-file border: an arrival without a segment on the other side.
        for (int j2 : junc.aBorderTwins) {
            // Files of the same country are always joined; the option matters only where the
            // country codes differ.
            if (!rules.bCrossBorder &&
                aCountries[size_t(aJuncs[size_t(j2)].nFile)] != aCountries[size_t(junc.nFile)])
                continue;
            for (const OCONN& conn : aJuncs[size_t(j2)].aConns) {
                int f = Traversal(conn.nSeg, conn.bStart ? 0 : 1);
                const OSEG& fs = aSegs[size_t(conn.nSeg)];
                int w = fs.rule.FOW == FOW_ROUNDABOUT ? rules.nRoundaboutCost : 0;
                for (int p = 0; p < 2; p++) {
                    if (rules.bRules && p == 1 && !IsResident(fs.rule))
                        continue;
                    adj[size_t(Node(t, 1, p))].push_back({Node(f, 0, p), w});
                }
            }
        }
    }
    // The edges of node n lie from aHead[n] up to aHead[n + 1]. Two edges at node 0 and none at
    // node 1 give heads 0, 2, 2; the extra last entry closes the final node's range.
    aHead.assign(size_t(nNodes) + 1, 0);
    aEdges.clear();
    std::vector<std::vector<EDGE>> rev(static_cast<size_t>(nNodes));
    for (int n = 0; n < nNodes; n++) {
        aHead[size_t(n)] = int(aEdges.size());
        for (const EDGE& e : adj[size_t(n)]) {
            aEdges.push_back(e);
            rev[size_t(e.nTo)].push_back({n, e.nCost});
        }
    }
    aHead[size_t(nNodes)] = int(aEdges.size());
    aRevHead.assign(size_t(nNodes) + 1, 0);
    aRevEdges.clear();
    for (int n = 0; n < nNodes; n++) {
        aRevHead[size_t(n)] = int(aRevEdges.size());
        aRevEdges.insert(aRevEdges.end(), rev[size_t(n)].begin(), rev[size_t(n)].end());
    }
    aRevHead[size_t(nNodes)] = int(aRevEdges.size());
    for (int d = 0; d < 2; d++) {
        aDist[d].assign(size_t(nNodes), INF);
        aParent[d].assign(size_t(nNodes), -1);
        aTouched[d].clear();
    }
}

// Seeds of one end: forward the nodes reached from the start with their costs, reverse the
// nodes from which the target is reached.
void LEGORACLE::Seed(const LEGPOINT& pt, int bStart, std::vector<EDGE>* pOut) const
{
    // Without a segment the point is the junction itself. A start leaves in phase 0 only, while a
    // target accepts arrivals in both phases.
    if (pt.nSegment == 0) {
        int j = JunctionOf(pt.nFile, pt.nJunc);
        if (j < 0)
            return;
        for (const OCONN& conn : aJuncs[size_t(j)].aConns) {
            if (bStart) {
                int f = Traversal(conn.nSeg, conn.bStart ? 0 : 1);
                int w =
                    aSegs[size_t(conn.nSeg)].rule.FOW == FOW_ROUNDABOUT ? Rules.nRoundaboutCost : 0;
                pOut->push_back({Node(f, 0, 0), w});
            } else {
                int e = Traversal(conn.nSeg, conn.bStart ? 1 : 0);
                pOut->push_back({Node(e, 1, 0), 0});
                pOut->push_back({Node(e, 1, 1), 0});
            }
        }
        return;
    }
    auto it = mSeg.find({pt.nFile, pt.nSegment});
    if (it == mSeg.end())
        return;
    const OSEG& s = aSegs[size_t(it->second)];
    // nDist is measured from junction A. With a length of 100 and nDist 30, a start pays for 30
    // towards A and for 70 the other way.
    int A = JunctionOf(pt.nFile, pt.nJunc);
    int L = int(s.seg.nSegmentLen);
    // Traversal directions: towards A, and from A.
    int tToA = Traversal(it->second, s.nTo == A ? 0 : 1);
    int tFromA = Traversal(it->second, s.nFrom == A ? 0 : 1);
    int speed = s.rule.Num_SpeedLimit;
    if (bStart) {
        int okA = Rules.allowed(&s.seg, tToA % 2), okB = Rules.allowed(&s.seg, tFromA % 2);
        // If neither direction is allowed, both are seeded all the same and the cost function is
        // told so through cap; otherwise a point on a closed road could never be reached or left.
        int cap = !okA && !okB ? 1 : 0;
        if (okA || cap)
            pOut->push_back({Node(tToA, 1, 0), Rules.cost(s.nFrc, pt.nDist, speed, cap)});
        if (okB || cap)
            pOut->push_back({Node(tFromA, 1, 0), Rules.cost(s.nFrc, L - pt.nDist, speed, cap)});
    } else {
        // Entering the segment at A and driving to the point, or at B driving back to it.
        int okA = Rules.allowed(&s.seg, tFromA % 2), okB = Rules.allowed(&s.seg, tToA % 2);
        int cap = !okA && !okB ? 1 : 0;
        for (int p = 0; p < 2; p++) {
            if (p == 1 && Rules.bRules && !IsResident(s.rule))
                continue;
            if (okA || cap)
                pOut->push_back({Node(tFromA, 0, p), Rules.cost(s.nFrc, pt.nDist, speed, cap)});
            if (okB || cap)
                pOut->push_back({Node(tToA, 0, p), Rules.cost(s.nFrc, L - pt.nDist, speed, cap)});
        }
    }
}

// Runs Dijkstra's algorithm forward from the start and backward from the target, always advancing
// the side with the cheaper open node, and joins the two at the node with the least total. If they
// never meet, the answer keeps its default cost and has no segments.
LEGANSWER LEGORACLE::Solve(const LEGPOINT& start, const LEGPOINT& target) const
{
    LEGANSWER answer;
    if (start.nSegment == 0 && target.nSegment == 0 && start.nFile == target.nFile &&
        start.nJunc == target.nJunc) {
        answer.nCost = 0;
        return answer;
    }
    typedef std::pair<int, int> QE; // cost, node
    std::priority_queue<QE, std::vector<QE>, std::greater<QE>> q[2];
    for (int d = 0; d < 2; d++) {
        // Only entries the previous run changed are reset, which spares clearing the whole graph
        // for each query.
        for (int n : aTouched[d]) {
            aDist[d][size_t(n)] = INF;
            aParent[d][size_t(n)] = -1;
        }
        aTouched[d].clear();
        std::vector<EDGE> seeds;
        Seed(d == 0 ? start : target, d == 0, &seeds);
        for (const EDGE& e : seeds) {
            if (e.nCost < aDist[d][size_t(e.nTo)]) {
                aDist[d][size_t(e.nTo)] = e.nCost;
                aTouched[d].push_back(e.nTo);
                q[d].push({e.nCost, e.nTo});
            }
        }
    }
    // Best total so far, in 64 bits because the sum of two int distances may overflow an int.
    int64_t mu = INF;
    int nMeet = -1;
    // Both ends may seed the same node, as when the start is a junction and the target lies on a
    // segment leaving it. The loop below checks totals only when an edge improves a node, so it
    // would miss this.
    for (int n : aTouched[0]) {
        if (aDist[1][size_t(n)] != INF && int64_t(aDist[0][size_t(n)]) + aDist[1][size_t(n)] < mu) {
            mu = int64_t(aDist[0][size_t(n)]) + aDist[1][size_t(n)];
            nMeet = n;
        }
    }
    while (!q[0].empty() && !q[1].empty()) {
        // No route still to be found can cost less than the two cheapest open entries together:
        // with a best of 100, tops of 40 and 60 end the search. This holds only while no edge cost
        // is negative.
        if (int64_t(q[0].top().first) + q[1].top().first >= mu)
            break;
        int d = q[0].top().first <= q[1].top().first ? 0 : 1;
        QE top = q[d].top();
        q[d].pop();
        int n = top.second;
        // An improved node is pushed again rather than updated in the queue, so its older, dearer
        // entries are dropped here.
        if (top.first != aDist[d][size_t(n)])
            continue;
        answer.nSettled++;
        const std::vector<int>& head = d == 0 ? aHead : aRevHead;
        const std::vector<EDGE>& edges = d == 0 ? aEdges : aRevEdges;
        for (int k = head[size_t(n)]; k < head[size_t(n) + 1]; k++) {
            const EDGE& e = edges[size_t(k)];
            int nd = top.first + e.nCost;
            if (nd < aDist[d][size_t(e.nTo)]) {
                if (aDist[d][size_t(e.nTo)] == INF)
                    aTouched[d].push_back(e.nTo);
                aDist[d][size_t(e.nTo)] = nd;
                aParent[d][size_t(e.nTo)] = n;
                q[d].push({nd, e.nTo});
                int other = aDist[1 - d][size_t(e.nTo)];
                if (other != INF && int64_t(nd) + other < mu) {
                    mu = int64_t(nd) + other;
                    nMeet = e.nTo;
                }
            }
        }
    }
    if (nMeet < 0)
        return answer;
    answer.nCost = int(mu);
    // The nodes from the start to the meeting node, then on to the target.
    std::vector<int> aPath;
    // Forward parents lead back to the start and need reversing; backward parents already lead
    // towards the target.
    for (int n = nMeet; n != -1; n = aParent[0][size_t(n)])
        aPath.push_back(n);
    std::reverse(aPath.begin(), aPath.end());
    for (int n = aParent[1][size_t(nMeet)]; n != -1; n = aParent[1][size_t(n)])
        aPath.push_back(n);
    int nLast = -1;
    for (int n : aPath) {
        int t = n / 4;
        // Both ends of a traversal count as one segment: nodes 28 and 30 are both traversal 7. A
        // U-turn changes the traversal, so its segment is listed twice.
        if (t != nLast) {
            const OSEG& s = aSegs[size_t(t / 2)];
            answer.aSegments.push_back({s.nFile, s.nId});
            nLast = t;
        }
    }
    return answer;
}

// Prices one move, the turn at nJunc plus the full drive along nLeave, from the same edges Solve
// uses. In reverse, nLeave is driven towards the junction and nArrived is the segment taken after
// it. Returns -1 if an id is unknown, Prepare has not run or the move is barred; *pPhase is then
// left unwritten.
int LEGORACLE::MoveCost(int nFile, DWORD nJunc, DWORD nArrived, DWORD nLeave, int bReverse,
                        int nPhase, int* pPhase) const
{
    int j = JunctionOf(nFile, nJunc);
    auto leave = mSeg.find({nFile, nLeave});
    if (j < 0 || leave == mSeg.end() || aHead.empty())
        return -1;
    // The traversal of nLeave: away from j, or in reverse towards it.
    int bFromJ = aSegs[size_t(leave->second)].nFrom == j;
    // If nLeave starts at the junction, direction 0 leads away from it and direction 1 back to it.
    int tLeave = Traversal(leave->second, bReverse ? bFromJ : !bFromJ);
    const std::vector<int>& head = bReverse ? aRevHead : aHead;
    const std::vector<EDGE>& edges = bReverse ? aRevEdges : aEdges;
    // Node costs one edge on, kept to the nodes of tLeave's end nEnd.
    auto Step = [&](const std::vector<EDGE>& from, int nEnd) {
        std::vector<EDGE> to;
        for (const EDGE& n : from)
            for (int k = head[size_t(n.nTo)]; k < head[size_t(n.nTo) + 1]; k++) {
                const EDGE& e = edges[size_t(k)];
                if (e.nTo / 4 == tLeave && e.nTo / 2 % 2 == nEnd)
                    to.push_back({e.nTo, n.nCost + e.nCost});
            }
        return to;
    };
    // Forward the move enters tLeave (end 0) and drives it (end 1); reverse the other way.
    int nEntry = bReverse ? 1 : 0;
    std::vector<EDGE> aEntry;
    if (nArrived == 0) {
        LEGPOINT pt;
        pt.nFile = nFile;
        pt.nJunc = nJunc;
        std::vector<EDGE> seeds;
        Seed(pt, !bReverse, &seeds);
        // Reverse seeds come in both phases, so the one asked for is picked out; forward seeds
        // exist in phase 0 only, and nPhase is not consulted.
        for (const EDGE& e : seeds)
            if (e.nTo / 4 == tLeave && e.nTo / 2 % 2 == nEntry &&
                (!bReverse || e.nTo % 2 == nPhase))
                aEntry.push_back(e);
    } else {
        auto arrived = mSeg.find({nFile, nArrived});
        if (arrived == mSeg.end())
            return -1;
        int bArrFromJ = aSegs[size_t(arrived->second)].nFrom == j;
        // Forward the traversal arriving at j, reverse the one leaving it.
        int t = Traversal(arrived->second, bReverse ? !bArrFromJ : bArrFromJ);
        aEntry = Step({{Node(t, bReverse ? 0 : 1, nPhase), 0}}, nEntry);
    }
    int nBest = -1;
    // The second step crosses nLeave itself. Where several edges lead through, the cheapest
    // decides both the cost and the phase reported.
    for (const EDGE& e : Step(aEntry, 1 - nEntry)) {
        if (nBest < 0 || e.nCost < nBest) {
            nBest = e.nCost;
            if (pPhase)
                *pPhase = e.nTo % 2;
        }
    }
    return nBest;
}
