// Our side of bench/route_peers.sh, the route search beside other routers on the same extract:
//
//   zq_route_peers pairs MAP COUNT SEED [OUTLINE]   prints COUNT pairs of road points
//   zq_route_peers run MAP PAIRS                    plans every pair, prints times and lengths
//   zq_route_peers route MAP LAT1 LON1 LAT2 LON2    prints one pair's route, entry by entry,
//                                                   and its cost beside the least cost
//
// A road point is the middle of a random segment (fixed seed, every segment alike, 40 m or
// longer) of a public road (below the service road level, paved) that a car may drive in at
// least one direction, on the base road level, 15 m or more from every other road, on the
// road network (the largest group of junctions that drivable segments join, not a piece of
// road that joins nothing), inside the country: inside the rings of the OUTLINE file ("lat lon"
// lines, a blank line between rings) when given, else the map's country outline, else anywhere. A
// pair is two of them on different segments, printed as "lat1 lon1 lat2 lon2" in degrees, which
// every router snaps to its own roads.
//
// run loads the map once and, on one thread, plans each pair first untimed (its route length,
// and caches as warm as the peers have them), then three times the search alone (the leg's
// search as the main screen queues it, its finish included: the route's indexes and the
// itinerary rebuilt; "route.dat" is written once the whole query has ended), each followed by
// that finish alone, then three times the whole query (AddPoint start and destination,
// FindPathStep until 0, the route written). One line per pair: "index search_us query_us
// length_m finish_us", the medians of the three; -1 throughout when no route was found. The
// length runs from the start point to the target point along the entries.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/legoracle.h"
#include "tests/tools/tempdir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>
#include <sys/stat.h>

namespace
{

const int ROUNDS = 3;
const int MIN_SEGMENT_METRES = 40; // a shorter segment's middle is too close to its junctions
const double UNITS_PER_DEGREE = 8388608.0;
// Road points lie on public roads: the peers' car profiles treat service roads, tracks,
// pedestrian zones and unpaved ways otherwise than our roads do (Routino's refuses tracks and
// unpaved ways, and often snaps a point on a private service road to another road), so that
// an end there would compare how each snaps, not how each routes.
const int SERVICE_ROAD_LEVEL = 3; // tree level of service roads, tracks and pedestrian zones
const int FOW_UNPAVED = 12;
// Nor does a road point lie near another road, where the routers' snapping could part (in a
// town of one-way streets a start on the road beside is a detour round the block).
const double CLEARANCE_METRES = 15;

double Now()
{
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

// The map by its absolute path: relative paths are taken from the program folder.
bool OpenMap(GEODB* pDB, const char* szMap)
{
    pDB->InitCache(64 << 20);
    char szAbsolute[PATH_MAX];
    if (!realpath(szMap, szAbsolute)) {
        perror(szMap);
        return false;
    }
    std::u16string sPath;
    for (const char* p = szAbsolute; *p; p++)
        sPath += char16_t(*p);
    if (pDB->AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) != 0) {
        fprintf(stderr, "zq_route_peers: cannot open the map %s\n", szMap);
        return false;
    }
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
    pDB->anLevelEnd[2] = pDB->lDBFiles.GetCount();
    return true;
}

// The segment's shape from its start junction to its end junction.
std::vector<GEOCOORD> SegmentLine(GEODB& db, const JUNCTION* pJunc, const PATHDESC* pd)
{
    std::vector<GEOCOORD> line = {pJunc->gc_Pos};
    AREAGFXDESC* pGfx = db.GetGfxArea(0, pd->nSegmentId >> 16);
    if (pGfx) {
        const GFXSHAPE* pShape = pGfx->GetShape(int(pd->nSegmentId & 0xFFFF));
        GEOCOORD p = pJunc->gc_Pos;
        for (DWORD i = 0; i < pShape->nPoints; i++) {
            const GFXPOINT* d = pGfx->GetPoint(pShape->nFirst + i);
            p.Add(64 * d->dx, 64 * d->dy);
            line.push_back(p);
        }
        db.ReleaseObject(pGfx);
    }
    DWORD nEnd = pd->GetOtherEnd();
    AREA* pArea = db.GetArea(0, nEnd >> 16);
    line.push_back(pArea->GetJunction(int(nEnd & 0xFFFF))->gc_Pos);
    db.ReleaseObject(pArea);
    return line;
}

// The point halfway along a polyline (lengths in degrees scaled by the latitude's cosine).
GEOCOORD Middle(const std::vector<GEOCOORD>& line)
{
    double fCos = std::cos(double(line[0].gpVertical) / UNITS_PER_DEGREE * M_PI / 180);
    std::vector<double> aLen;
    double fTotal = 0;
    for (size_t i = 1; i < line.size(); i++) {
        double dx = double(line[i].gpHorizontal - line[i - 1].gpHorizontal) * fCos;
        double dy = double(line[i].gpVertical - line[i - 1].gpVertical);
        aLen.push_back(std::sqrt(dx * dx + dy * dy));
        fTotal += aLen.back();
    }
    double fLeft = fTotal / 2;
    for (size_t i = 0; i < aLen.size(); i++) {
        if (fLeft <= aLen[i] && aLen[i] > 0) {
            double f = fLeft / aLen[i];
            return GEOCOORD(
                int32_t(std::lround(line[i].gpHorizontal +
                                    f * (line[i + 1].gpHorizontal - line[i].gpHorizontal))),
                int32_t(std::lround(line[i].gpVertical +
                                    f * (line[i + 1].gpVertical - line[i].gpVertical))));
        }
        fLeft -= aLen[i];
    }
    return line.back();
}

// The shapes of all segments, to find how far a point lies from every road but its own.
class ROADSHAPES
{
public:
    void Add(DWORD nSegment, std::vector<GEOCOORD> line)
    {
        GEOCOORD lo = line[0], hi = line[0];
        for (const GEOCOORD& p : line) {
            lo = GEOCOORD(std::min(lo.gpHorizontal, p.gpHorizontal),
                          std::min(lo.gpVertical, p.gpVertical));
            hi = GEOCOORD(std::max(hi.gpHorizontal, p.gpHorizontal),
                          std::max(hi.gpVertical, p.gpVertical));
        }
        aShapes.push_back({nSegment, lo, hi, std::move(line)});
    }
    // Metres from the point to the nearest segment other than nOwn.
    double NearestOther(const GEOCOORD& p, DWORD nOwn) const
    {
        const double fCos = std::cos(double(p.gpVertical) / UNITS_PER_DEGREE * M_PI / 180);
        const double fMetres = 111320.0 / UNITS_PER_DEGREE; // per unit of latitude
        const int32_t nReach = int32_t(100 / fMetres / fCos);
        double fBest = 1e9;
        for (const SHAPE& s : aShapes) {
            if (s.nSegment == nOwn || s.lo.gpHorizontal > p.gpHorizontal + nReach ||
                s.hi.gpHorizontal < p.gpHorizontal - nReach ||
                s.lo.gpVertical > p.gpVertical + nReach || s.hi.gpVertical < p.gpVertical - nReach)
                continue;
            for (size_t i = 1; i < s.line.size(); i++) {
                double ax = (s.line[i - 1].gpHorizontal - p.gpHorizontal) * fCos,
                       ay = double(s.line[i - 1].gpVertical - p.gpVertical);
                double bx = (s.line[i].gpHorizontal - p.gpHorizontal) * fCos,
                       by = double(s.line[i].gpVertical - p.gpVertical);
                double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
                double t = l2 > 0 ? std::max(0.0, std::min(1.0, -(ax * dx + ay * dy) / l2)) : 0;
                fBest = std::min(fBest, std::hypot(ax + t * dx, ay + t * dy) * fMetres);
            }
        }
        return fBest;
    }

private:
    struct SHAPE {
        DWORD nSegment;
        GEOCOORD lo, hi;
        std::vector<GEOCOORD> line;
    };
    std::vector<SHAPE> aShapes;
};

// Rings of "lat lon" lines (degrees), one blank line between two rings.
std::vector<std::vector<GEOCOORD>> ReadRings(const char* szPath)
{
    std::vector<std::vector<GEOCOORD>> aRings(1);
    std::ifstream in(szPath);
    std::string sLine;
    while (std::getline(in, sLine)) {
        double fLat, fLon;
        if (sscanf(sLine.c_str(), "%lf %lf", &fLat, &fLon) == 2)
            aRings.back().push_back(GEOCOORD(int32_t(std::lround(fLon * UNITS_PER_DEGREE)),
                                             int32_t(std::lround(fLat * UNITS_PER_DEGREE))));
        else if (!aRings.back().empty())
            aRings.emplace_back();
    }
    if (aRings.back().empty())
        aRings.pop_back();
    return aRings;
}

// Even-odd over all rings.
bool InsideRings(const std::vector<std::vector<GEOCOORD>>& aRings, const GEOCOORD& p)
{
    bool bInside = false;
    for (const std::vector<GEOCOORD>& ring : aRings) {
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const GEOCOORD &a = ring[i], &b = ring[j];
            if ((a.gpVertical > p.gpVertical) != (b.gpVertical > p.gpVertical) &&
                double(p.gpHorizontal) < double(b.gpHorizontal - a.gpHorizontal) *
                                                 double(p.gpVertical - a.gpVertical) /
                                                 double(b.gpVertical - a.gpVertical) +
                                             double(a.gpHorizontal))
                bInside = !bInside;
        }
    }
    return bInside;
}

// Inside one of the polygons of the map's country outline; anywhere when the map has none.
bool InsideCountry(const SAREADESC* pCountry, const GEOCOORD& p)
{
    if (!pCountry)
        return true;
    for (int i = 0; i < pCountry->nItems; i++) {
        const SAREAITEM& item = pCountry->pItems[i];
        if (item.isPoly && PointInPolygonSet(p.gpHorizontal, p.gpVertical, item.polys))
            return true;
    }
    return false;
}

int Pairs(const char* szMap, int nCount, unsigned nSeed, const char* szInside)
{
    GEODB db;
    if (!OpenMap(&db, szMap))
        return 1;
    ALGORITHM algo;
    FINDPATH rules(&db, &algo, nullptr, 0);
    DECODEHELPER* pHelper = db.GetDecodeHelper(0);
    // Every drivable segment of the base level once, from its start; and every segment's shape.
    // A segment is stored in the area of its road level, which need not hold its start
    // junction (a street that leaves a main road starts at a junction of the main road's
    // area): it is taken from its start junction wherever it is stored, or a street beside a
    // road point escapes the clearance test.
    struct ROADSEGMENT {
        DWORD nArea;
        int nJunc, nConnection;
    };
    std::vector<ROADSEGMENT> aSegments;
    ROADSHAPES shapes;
    // The junctions that drivable segments join, by group (union-find): a point on a piece of
    // road that joins nothing of the network (a car park's loop, a road cut off by the
    // extract's edge) is no pair's end.
    std::unordered_map<DWORD, DWORD> mGroup;
    auto Root = [&](DWORD n) {
        auto it = mGroup.find(n);
        if (it == mGroup.end())
            return mGroup[n] = n;
        DWORD r = n;
        while (mGroup[r] != r)
            r = mGroup[r];
        while (mGroup[n] != r) {
            DWORD nNext = mGroup[n];
            mGroup[n] = r;
            n = nNext;
        }
        return r;
    };
    for (DWORD nArea = 1;; nArea++) {
        AREA* pArea = db.GetArea(0, nArea);
        if (!pArea)
            break;
        if (pHelper->GetAreaClass(nArea) < 4) {
            for (int j = 0; j < pArea->nJuncNum; j++) {
                const JUNCTION* pJunc = pArea->GetJunction(j);
                for (int c = 0; c < pJunc->pRule->nConnectedSegments; c++) {
                    const PATHDESC* pd = pArea->GetPathDesc(pJunc, c);
                    const DWORD nSegArea = pd->nSegmentId >> 16;
                    if (pd->GetDirection() || pHelper->GetAreaClass(nSegArea) >= 4)
                        continue;
                    shapes.Add(pd->nSegmentId, SegmentLine(db, pJunc, pd));
                    AREA* pSegArea = nSegArea == nArea ? pArea : db.GetArea(0, nSegArea);
                    const SEGMENT* pSeg = pSegArea->GetSegment(int(pd->nSegmentId & 0xFFFF));
                    int nLevel = pSegArea->GetSegmentClass(pd->nSegmentId, -1) / 4;
                    const bool bDrivable =
                        rules.IsSegmentAllowed(pSeg, 0) || rules.IsSegmentAllowed(pSeg, 1);
                    if (bDrivable) {
                        DWORD a = Root((nArea << 16) | DWORD(j)), b = Root(pd->GetOtherEnd());
                        if (a != b)
                            mGroup[a] = b;
                    }
                    if (int(pSeg->nSegmentLen) >= MIN_SEGMENT_METRES &&
                        nLevel < SERVICE_ROAD_LEVEL && pSeg->pRule->FOW != FOW_UNPAVED && bDrivable)
                        aSegments.push_back({nArea, j, c});
                    if (pSegArea != pArea)
                        db.ReleaseObject(pSegArea);
                }
            }
        }
        db.ReleaseObject(pArea);
    }
    db.ReleaseObject(pHelper);
    // Only the largest group, by its junctions, is the network the pairs are planned on.
    std::unordered_map<DWORD, int> mSize;
    DWORD nNetwork = 0;
    int nLargest = 0;
    for (auto& entry : mGroup) {
        DWORD r = Root(entry.first);
        int nSize = ++mSize[r];
        if (nSize > nLargest) {
            nLargest = nSize;
            nNetwork = r;
        }
    }
    const size_t nCandidates = aSegments.size();
    aSegments.erase(std::remove_if(aSegments.begin(), aSegments.end(),
                                   [&](const ROADSEGMENT& s) {
                                       return Root((s.nArea << 16) | DWORD(s.nJunc)) != nNetwork;
                                   }),
                    aSegments.end());
    fprintf(stderr, "zq_route_peers: %zu of %zu road points' segments lie off the road network\n",
            nCandidates - aSegments.size(), nCandidates);
    if (aSegments.size() < 2) {
        fprintf(stderr, "zq_route_peers: the map has no drivable segments\n");
        return 1;
    }
    std::vector<std::vector<GEOCOORD>> aInside;
    if (szInside) {
        aInside = ReadRings(szInside);
        if (aInside.empty()) {
            fprintf(stderr, "zq_route_peers: no outline in %s\n", szInside);
            return 1;
        }
    }
    SAREADESC* pCountry = szInside ? nullptr : db.GetSAreaDesc(0, 0 * 8 + 1);
    std::mt19937 rng(nSeed);
    for (int n = 0; n < nCount;) {
        GEOCOORD at[2];
        size_t anPick[2];
        for (int side = 0; side < 2; side++) {
            for (;;) {
                anPick[side] = rng() % aSegments.size();
                const ROADSEGMENT& s = aSegments[anPick[side]];
                AREA* pArea = db.GetArea(0, s.nArea);
                const JUNCTION* pJunc = pArea->GetJunction(s.nJunc);
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, s.nConnection);
                at[side] = Middle(SegmentLine(db, pJunc, pd));
                DWORD nSegment = pd->nSegmentId;
                db.ReleaseObject(pArea);
                if (shapes.NearestOther(at[side], nSegment) < CLEARANCE_METRES)
                    continue;
                if (szInside ? InsideRings(aInside, at[side]) : InsideCountry(pCountry, at[side]))
                    break;
            }
        }
        if (anPick[0] == anPick[1])
            continue;
        printf("%.7f %.7f %.7f %.7f\n", at[0].gpVertical / UNITS_PER_DEGREE,
               at[0].gpHorizontal / UNITS_PER_DEGREE, at[1].gpVertical / UNITS_PER_DEGREE,
               at[1].gpHorizontal / UNITS_PER_DEGREE);
        n++;
    }
    if (pCountry)
        db.ReleaseObject(pCountry);
    return 0;
}

void PlanQuery(ALGORITHM* pAlgo, const GEOCOORD& a, const GEOCOORD& b)
{
    pAlgo->AddStartPoint(a, u"A", nullptr);
    pAlgo->AddEndPoint(b, u"B", u"");
    while (pAlgo->FindPathStep()) {
    }
}

// The leg's search as the main screen queues it, run by hand to its end and dropped.
void RunLegSearch(ALGORITHM* pAlgo)
{
    pAlgo->result.ClearRoute();
    pAlgo->StartPlanningRun();
    pAlgo->Findpath_Start(0, 1, nullptr);
    FINDPATH* p = pAlgo->lFindPath[0];
    pAlgo->nActFindPath = 0;
    p->Init();
    while (p->Step()) {
    }
    pAlgo->lFindPath.Clear();
    pAlgo->nActFindPath = -1;
}

// Metres driven along the result: whole segments between the legs' markers, the driven part
// of the segments the start and target points lie on. -1 without entries.
int RouteLength(GEODB& db, const FINDPATHRESULT& r)
{
    int nLength = 0, nSegments = 0;
    for (int i = 0; i < r.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        if (!e.nSegmentId)
            continue;
        AREA* pArea = db.GetArea(e.nFileId, DWORD(e.nSegmentId) >> 16);
        int nLen = int(pArea->GetSegment(e.nSegmentId & 0xFFFF)->nSegmentLen);
        db.ReleaseObject(pArea);
        if (e.nNode >= 0) {
            const FINDPATHRESULTNODE* pNode = r.lNodes[e.nNode];
            if (pNode->nKind == FINDPATHRESULTNODE_KIND_START)
                nLen = pNode->nOffset;
            else if (pNode->nKind == FINDPATHRESULTNODE_KIND_END)
                nLen -= pNode->nOffset;
            else if (pNode->nKind == FINDPATHRESULTNODE_KIND_STARTANDEND)
                nLen = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode)->nEndOffset -
                       pNode->nOffset;
        }
        nLength += nLen;
        nSegments++;
    }
    return nSegments ? nLength : -1;
}

// The leg's cost beside the oracle's least cost between the same route points, once with the
// search's rules and once without the roundabout entry charge, which routers without one do
// not pay: a pair whose route differs from a peer's is a fault of the search when its cost is
// above the least, and the charge's doing when the least without it takes the peer's roads.
// The oracle answers -1 where only the search's relaxed passes, over roads its rules refuse (a
// private road out of a pocket), reach the target.
void CompareWithOracle(GEODB& db, ALGORITHM* pAlgo)
{
    pAlgo->result.ClearRoute();
    pAlgo->StartPlanningRun();
    pAlgo->Findpath_Start(0, 1, nullptr);
    FINDPATH* p = pAlgo->lFindPath[0];
    pAlgo->nActFindPath = 0;
    p->Init();
    while (p->Step()) {
    }
    const LEGPOINT start = {p->nStartFileId, DWORD(p->nStartJuncId), DWORD(p->nStartJuncId2),
                            DWORD(p->nStartSegmentId), p->nStartPointDist};
    const LEGPOINT target = {p->nTargetFileId, DWORD(p->nTargetJuncId), DWORD(p->nTargetJuncId2),
                             DWORD(p->nTargetSegmentId), p->nTargetPointDist};
    LEGORACLE oracle;
    oracle.Load(&db);
    LEGRULES rules;
    rules.cost = [p](int frc, int len, int speed, int cap) {
        return p->SegmentCost(frc, len, speed, cap);
    };
    rules.allowed = [p](const SEGMENT* pSeg, int d) { return p->IsSegmentAllowed(pSeg, d); };
    rules.bRules = !pAlgo->bNoManoeuvreRules;
    rules.bUTurn = pAlgo->bUTurn;
    rules.nUTurnCost = p->SegmentCost(8, pAlgo->nUTurnPenalty, 50, 0);
    rules.nRoundaboutCost = pAlgo->nShortestWeight == 100 ? 0 : p->SegmentCost(8, 20, 36, 0);
    rules.bCrossBorder = p->nCrossBorder;
    oracle.Prepare(rules);
    const LEGANSWER least = oracle.Solve(start, target);
    const int nCharge = rules.nRoundaboutCost;
    rules.nRoundaboutCost = 0;
    oracle.Prepare(rules);
    const LEGANSWER uncharged = oracle.Solve(start, target);
    int nUnchargedLength = 0;
    for (const std::pair<int, DWORD>& s : uncharged.aSegments) {
        AREA* pArea = db.GetArea(s.first, s.second >> 16);
        nUnchargedLength += int(pArea->GetSegment(int(s.second & 0xFFFF))->nSegmentLen);
        db.ReleaseObject(pArea);
    }
    printf("cost %d, the oracle's least %d; without the roundabout entry charge (%d) the least "
           "%d, over %d m of whole segments\n",
           p->nIsolationType == 0 ? p->nBestCost : -1, least.nCost, nCharge, uncharged.nCost,
           nUnchargedLength);
    pAlgo->lFindPath.Clear();
    pAlgo->nActFindPath = -1;
}

// One pair's route, entry by entry: the junction reached (lat lon), the segment's length,
// speed, form of way and flags; first the waypoints where the roads were met.
int Show(const char* szMap, const double* a)
{
    GEODB db;
    if (!OpenMap(&db, szMap))
        return 1;
    ALGORITHM algo;
    PlanQuery(&algo,
              GEOCOORD(int32_t(std::lround(a[1] * UNITS_PER_DEGREE)),
                       int32_t(std::lround(a[0] * UNITS_PER_DEGREE))),
              GEOCOORD(int32_t(std::lround(a[3] * UNITS_PER_DEGREE)),
                       int32_t(std::lround(a[2] * UNITS_PER_DEGREE))));
    const FINDPATHRESULT& r = algo.result;
    for (int w = 0; w < r.lWaypoints.GetCount(); w++) {
        const WAYPOINT* p = r.lWaypoints[w];
        printf(
            "waypoint %d on the road at %.6f %.6f, %d m from the point, segment %d, failed %d %d\n",
            w, p->gc_RoadPos.gpVertical / UNITS_PER_DEGREE,
            p->gc_RoadPos.gpHorizontal / UNITS_PER_DEGREE, p->nDistFromRoad, p->nSegmentId,
            p->bStartFailed, p->bTargetFailed);
    }
    int nTotal = 0;
    for (int i = 0; i < r.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        AREA* pArea = db.GetArea(e.nFileId, DWORD(e.nJunctionId) >> 16);
        GEOCOORD p = pArea->GetJunction(e.nJunctionId & 0xFFFF)->gc_Pos;
        db.ReleaseObject(pArea);
        int nLen = 0, nSpeed = 0, nFow = 0, nFlags = 0;
        if (e.nSegmentId) {
            AREA* pSegArea = db.GetArea(e.nFileId, DWORD(e.nSegmentId) >> 16);
            const SEGMENT* pSeg = pSegArea->GetSegment(e.nSegmentId & 0xFFFF);
            nLen = int(pSeg->nSegmentLen);
            nSpeed = pSeg->pRule->Num_SpeedLimit;
            nFow = pSeg->pRule->FOW;
            nFlags = pSeg->pRule->nFlags;
            db.ReleaseObject(pSegArea);
        }
        nTotal += nLen;
        printf("%.6f %.6f  seg %08x len %5d speed %3d fow %2d flags %02x  total %6d%s\n",
               p.gpVertical / UNITS_PER_DEGREE, p.gpHorizontal / UNITS_PER_DEGREE,
               unsigned(e.nSegmentId), nLen, nSpeed, nFow, nFlags, nTotal,
               e.bRestricted ? " restricted" : "");
    }
    printf("length %d m\n", r.nNextWaypointEntryId ? RouteLength(db, r) : -1);
    if (r.nNextWaypointEntryId)
        CompareWithOracle(db, &algo);
    return 0;
}

int Run(const char* szMap, const char* szPairs)
{
    GEODB db;
    if (!OpenMap(&db, szMap))
        return 1;
    FILE* f = fopen(szPairs, "r");
    if (!f) {
        perror(szPairs);
        return 1;
    }
    double a[4];
    for (int nIndex = 0; fscanf(f, "%lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3]) == 4; nIndex++) {
        const GEOCOORD from(int32_t(std::lround(a[1] * UNITS_PER_DEGREE)),
                            int32_t(std::lround(a[0] * UNITS_PER_DEGREE)));
        const GEOCOORD to(int32_t(std::lround(a[3] * UNITS_PER_DEGREE)),
                          int32_t(std::lround(a[2] * UNITS_PER_DEGREE)));
        std::unique_ptr<ALGORITHM> pAlgo(new ALGORITHM);
        PlanQuery(pAlgo.get(), from, to);
        int nLength = pAlgo->result.nNextWaypointEntryId ? RouteLength(db, pAlgo->result) : -1;
        if (nLength < 0) {
            printf("%d -1 -1 -1 -1\n", nIndex);
            continue;
        }
        std::vector<double> aSearch, aQuery, aFinish;
        for (int r = 0; r < ROUNDS; r++) {
            double t0 = Now();
            RunLegSearch(pAlgo.get());
            aSearch.push_back(Now() - t0);
            // The leg's finish that a router without an itinerary does not do: the route's
            // indexes and the itinerary rebuilt, timed alone on the same result ("route.dat"
            // is written once the whole query has ended, so never inside the search).
            t0 = Now();
            pAlgo->result.Rebuild();
            pAlgo->itiner->Clear();
            pAlgo->itiner->Build();
            aFinish.push_back(Now() - t0);
        }
        for (int r = 0; r < ROUNDS; r++) {
            ALGORITHM algo;
            double t0 = Now();
            PlanQuery(&algo, from, to);
            aQuery.push_back(Now() - t0);
        }
        printf("%d %.1f %.1f %d %.1f\n", nIndex, Median(aSearch), Median(aQuery), nLength,
               Median(aFinish));
    }
    fclose(f);
    return 0;
}

void CopyFile(const std::string& sFrom, const std::string& sTo)
{
    std::ifstream in(sFrom, std::ios::binary);
    std::ofstream(sTo, std::ios::binary) << in.rdbuf();
}

int Usage()
{
    fprintf(stderr, "usage: zq_route_peers pairs MAP COUNT SEED [OUTLINE]\n"
                    "       zq_route_peers run MAP PAIRS\n"
                    "       zq_route_peers route MAP LAT1 LON1 LAT2 LON2\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    std::string sCommand = argv[1];
    if (!(sCommand == "pairs" && (argc == 5 || argc == 6)) && !(sCommand == "run" && argc == 4) &&
        !(sCommand == "route" && argc == 7))
        return Usage();
    double aPair[4];
    for (int i = 0; sCommand == "route" && i < 4; i++)
        aPair[i] = atof(argv[3 + i]);
    // The controller saves its route into the program folder: a private one, removed at exit.
    std::string sFolder = ZQMakeTempDir("routepeers");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    // The map database's name index reads the program's character tables.
    std::string sConfig = sFolder + "/config";
    mkdir(sConfig.c_str(), 0755);
    for (const char* szName : {"charmap.txt", "separators.txt", "collation.txt"})
        CopyFile(std::string(ZQ_SOURCE_DIR) + "/data/config/" + szName, sConfig + "/" + szName);
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    int nResult = sCommand == "pairs"
                      ? Pairs(argv[2], atoi(argv[3]), unsigned(strtoul(argv[4], nullptr, 10)),
                              argc == 6 ? argv[5] : nullptr)
                  : sCommand == "run" ? Run(argv[2], argv[3])
                                      : Show(argv[2], aPair);
    delete theState;
    theState = nullptr;
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQRemoveTree(sFolder);
    return nResult;
}
