/*
 * Loads one map into a world's database, unpacks its road segments into polylines, and times two
 * ways of finding the distance from a point to its nearest road. OpenNearestRoadsMap has to run
 * first, because the other steps read areas and shapes through the database it fills. The
 * brute-force loop sees only the polylines, so CollectSegmentPolylines must have run before it.
 * Both loops index aPoints modulo NEARESTROADS_POINTS, so at least that many points must be in
 * place.
 */
#include "bench/nearestroads.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/tools/zqfixed.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void OpenNearestRoadsMap(NEARESTROADS* pWorld, const std::string& sPath, DWORD nSize)
{
    ZQInitMathTables();
    // The globals are created only when null, so a second call keeps the ones already there.
    if (!theLanguageCfg)
        theLanguageCfg = new LANGUAGECFG;
    if (!theState)
        theState = new APPSTATE;
    GEODB& db = pWorld->db;
    db.InitCache(32 << 20);
    // Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
    std::u16string sWide(sPath.begin(), sPath.end());
    if (db.AddDBFile(sWide.c_str(), 0, nSize, 0) != 0) {
        fprintf(stderr, "cannot open the map %s\n", sPath.c_str());
        exit(1);
    }
    for (int& nEnd : db.anLevelEnd)
        nEnd = 1;
}

// An id holds the area in its upper 16 bits and the junction's index in the lower 16: 0x00030005
// is junction 5 of area 3. The position is copied out before the area is released.
static GEOCOORD JunctionPosition(GEODB& db, DWORD nId)
{
    AREA* pArea = db.GetArea(0, nId >> 16);
    GEOCOORD p = pArea->GetJunction(int(nId & 0xFFFF))->gc_Pos;
    db.ReleaseObject(pArea);
    return p;
}

void CollectSegmentPolylines(NEARESTROADS* pWorld, DWORD nLastArea)
{
    GEODB& db = pWorld->db;
    for (DWORD n = 1; n <= nLastArea; n++) {
        AREA* pArea = db.GetArea(0, n);
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, k);
                if (pd->GetDirection())
                    continue; // each segment once, from its start
                std::vector<GEOCOORD> line = {pJunc->gc_Pos};
                AREAGFXDESC* pGfx = db.GetGfxArea(0, pd->nSegmentId >> 16);
                const GFXSHAPE* pShape = pGfx->GetShape(int(pd->nSegmentId & 0xFFFF));
                GEOCOORD p = pJunc->gc_Pos;
                // Shape points are steps from the point before, in units of 64, starting at the
                // junction: a dx of 3 moves p by 192. A shape without points leaves a straight
                // line between the two junctions.
                for (DWORD i = 0; i < pShape->nPoints; i++) {
                    const GFXPOINT* d = pGfx->GetPoint(pShape->nFirst + i);
                    p.Add(64 * d->dx, 64 * d->dy);
                    line.push_back(p);
                }
                db.ReleaseObject(pGfx);
                line.push_back(JunctionPosition(db, pd->GetOtherEnd()));
                pWorld->aPolylines.push_back(line);
            }
        }
        db.ReleaseObject(pArea);
    }
}

void RunFindNearestRoad(benchmark::State& state, NEARESTROADS& w)
{
    size_t i = 0;
    for (auto _ : state) {
        const GEOCOORD& p = w.aPoints[i++ % NEARESTROADS_POINTS];
        DWORD nSegment, nStart, nEnd;
        int32_t nPosition;
        int nSide, nFile;
        int32_t d = w.db.FindNearestRoad(p.gpHorizontal, p.gpVertical, &nSegment, &nStart, &nEnd,
                                         &nPosition, &nSide, &nFile);
        benchmark::DoNotOptimize(d);
    }
    state.counters["segments"] = double(w.aPolylines.size());
}

void RunBruteForceSegmentScan(benchmark::State& state, const NEARESTROADS& w)
{
    size_t i = 0;
    for (auto _ : state) {
        const GEOCOORD& p = w.aPoints[i++ % NEARESTROADS_POINTS];
        GEOPROJ proj;
        proj.SetOrigin(p.gpHorizontal, p.gpVertical);
        int32_t nBest = INT32_MAX;
        GEOCOORD origin(0, 0);
        for (const std::vector<GEOCOORD>& line : w.aPolylines) {
            GEOCOORD a;
            proj.ToMeters(line[0].gpHorizontal, line[0].gpVertical, &a.gpHorizontal, &a.gpVertical);
            // The projected end of one piece is the start of the next, so a line of 5 points takes
            // 5 projections and 4 distance tests.
            for (size_t k = 1; k < line.size(); k++) {
                GEOCOORD b;
                proj.ToMeters(line[k].gpHorizontal, line[k].gpVertical, &b.gpHorizontal,
                              &b.gpVertical);
                int32_t nNum, nDen, nCross;
                nBest = std::min(nBest, PointSegmentDistance2(origin, a, b, &nNum, &nDen, &nCross));
                a = b;
            }
        }
        // Squared distances are compared, so one root per query is enough.
        benchmark::DoNotOptimize(FixSqrt(nBest));
    }
}
