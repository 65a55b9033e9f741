// The itinerary build beside the route result's rebuild, in one run: ITINER::Build for the
// routes of the first 200 of the route-search benchmark's pairs on a map (the same seed and
// choice of road points), per route entry, beside FINDPATHRESULT::Rebuild of the same routes
// (the floor: an index built from the entries alone); then the share of the build that the
// guidance markup takes, from the same builds with the rules switched off. Seven alternating
// rounds after a warm-up; medians per entry and the median of the per-round ratios.
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "tests/tools/legoracle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{

const int BENCH_ITINER_PAIRS = 200;
const int BENCH_SEARCH_SEED = 1000; // the route-search benchmark's

double ItinerMicroseconds(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double ItinerMedian(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

// Seven alternating rounds of the two after a warm-up; the medians and the median ratio.
void Alternate(const std::function<void()>& a, const std::function<void()>& b, double* pA,
               double* pB, double* pRatio)
{
    a();
    b();
    std::vector<double> aA, aB, aR;
    for (int r = 0; r < 7; r++) {
        aA.push_back(ItinerMicroseconds(a));
        aB.push_back(ItinerMicroseconds(b));
        aR.push_back(aA.back() / aB.back());
    }
    *pA = ItinerMedian(aA);
    *pB = ItinerMedian(aB);
    *pRatio = ItinerMedian(aR);
}

} // namespace

int CompareItinerary(const char* szMap)
{
    GEODB db;
    db.InitCache(64 << 20);
    std::u16string sPath;
    for (const char* p = szMap; *p; p++)
        sPath += char16_t(*p);
    if (db.AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) != 0) {
        printf("cannot open %s\n", szMap);
        return 1;
    }
    LEGORACLE oracle;
    oracle.Load(&db);
    std::mt19937 rng(BENCH_SEARCH_SEED);
    std::vector<std::unique_ptr<ALGORITHM>> aRoutes;
    int nEntries = 0;
    for (int k = 0; k < BENCH_ITINER_PAIRS; k++) {
        LEGPOINT pt[2];
        GEOCOORD gc[2];
        for (int side = 0; side < 2; side++) {
            int nFile, nLen;
            DWORD nId, nFrom, nTo;
            do {
                oracle.GetSegment(int(rng() % unsigned(oracle.GetSegmentCount())), &nFile, &nId,
                                  &nFrom, &nTo, &nLen);
            } while (nFrom == 0 || nTo == 0 || nFrom == nTo || nLen < 2);
            pt[side] = {nFile, nFrom, nTo, nId, nLen / 2};
            AREA* pArea = db.GetArea(nFile, nFrom >> 16);
            gc[side] = pArea->GetJunction(int(nFrom & 0xFFFF))->gc_Pos;
            db.ReleaseObject(pArea);
        }
        if (pt[0].nSegment == pt[1].nSegment) {
            k--;
            continue;
        }
        auto pAlgo = std::make_unique<ALGORITHM>();
        ALGORITHM& algo = *pAlgo;
        algo.HoldRouteSave(); // the route is written at a query's end, never by a leg
        algo.itiner->pGeoDB = &db;
        algo.itiner->itinerConfig.Load();
        while (algo.result.lWaypoints.GetCount() < 2)
            algo.result.lWaypoints.Add(new WAYPOINT);
        algo.result.nEndFlagWaypointId = 1;
        algo.result.nResultTarget = 0;
        FINDPATH search(&db, &algo, nullptr, 0);
        for (int side = 0; side < 2; side++) {
            (side ? search.nTargetFileId : search.nStartFileId) = pt[side].nFile;
            (side ? search.nTargetJuncId : search.nStartJuncId) = int(pt[side].nJunc);
            (side ? search.nTargetJuncId2 : search.nStartJuncId2) = int(pt[side].nJunc2);
            (side ? search.nTargetSegmentId : search.nStartSegmentId) = int(pt[side].nSegment);
            (side ? search.nTargetPointDist : search.nStartPointDist) = pt[side].nDist;
            (side ? search.nTargetWaypointId : search.nStartWaypointId) = side;
            (side ? search.gcTargetPos : search.gcStartPos) = gc[side];
        }
        search.Init();
        while (search.Step()) {
        }
        if (algo.result.lEntries.GetCount() == 0)
            continue;
        nEntries += algo.result.lEntries.GetCount();
        aRoutes.push_back(std::move(pAlgo));
    }
    if (nEntries == 0) {
        printf("no route found\n");
        return 1;
    }
    volatile int nSink = 0;
    auto build = [&] {
        for (auto& p : aRoutes) {
            p->itiner->Build();
            nSink = nSink + p->itiner->lDesc.GetCount();
        }
    };
    auto rebuild = [&] {
        for (auto& p : aRoutes) {
            p->result.Rebuild();
            nSink = nSink + p->result.Shape.lBlocks.GetCount();
        }
    };
    double fBuild, fRebuild, fRatio;
    Alternate(build, rebuild, &fBuild, &fRebuild, &fRatio);
    printf("%-34s %9.3f us/%s   %-28s %9.3f us/%s   ratio %.2f\n", "ITINER::Build, demo routes",
           fBuild / nEntries, "entry", "FINDPATHRESULT::Rebuild", fRebuild / nEntries, "entry",
           fRatio);

    auto buildWithoutRules = [&] {
        for (auto& p : aRoutes) {
            p->itiner->itinerConfig.bLoaded = 0;
            p->itiner->Build();
            p->itiner->itinerConfig.bLoaded = 1;
            nSink = nSink + p->itiner->lDesc.GetCount();
        }
    };
    double fWith, fWithout, fShareRatio;
    Alternate(build, buildWithoutRules, &fWith, &fWithout, &fShareRatio);
    printf("  %zu routes, %d entries; the guidance markup takes %.0f %% of the build\n",
           aRoutes.size(), nEntries, 100.0 * (1.0 - 1.0 / fShareRatio));
    for (auto& p : aRoutes)
        p->itiner->Clear();
    return 0;
}
