// The demo drive: one ROUTESIMULATION step along a route planned on the demo map (Vaduz to
// Schaan), each a second after the last at the roads' speeds, beside the floor of the same
// positions: GEODB::GetPointOnSegment at the offsets the steps reached, on the same segments.
#include "bench/demoroute.h"
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/simposition.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/visuals/routesimulation.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
uint32_t nSimNow = 0;
uint32_t SimTick()
{
    return nSimNow;
}

// Where one step left the vehicle.
struct SIMPOINT {
    int nFile;
    DWORD nJunction, nSegment;
    int32_t nOffset;
};

// The whole drive from the route's start, one step a second; the points reached.
std::vector<SIMPOINT> Drive(ROUTESIMULATION& sim, const ALGORITHM& algo)
{
    std::vector<SIMPOINT> a;
    sim.bRunning = 0;
    sim.Start(ROUTESIM_NORMAL, 0);
    while (sim.bRunning) {
        nSimNow += 1000;
        sim.Step();
        if (sim.bRunning && sim.nRouteEntry < algo.result.lEntries.GetCount())
            a.push_back({algo.result.lEntries[sim.nRouteEntry].nFileId, theSimFromJunction,
                         theSimSegment, theSimOffset});
    }
    return a;
}
} // namespace

int main()
{
    int nResult = 1;
    {
        DEMOROUTEBENCH bench("routesimbench");
        ZQOSSetTickSource(&SimTick);
        if (bench.Open(ZQ_DEMO_MAP)) {
            GEODB& db = *bench.pDB;
            ALGORITHM& algo = *bench.pAlgo;
            ROUTESIMULATION sim(&algo);
            std::vector<SIMPOINT> aPoints = Drive(sim, algo);
            if (aPoints.size() > 10) {
                volatile int32_t nSink = 0;
                CompareSideBySide(
                    "ROUTESIMULATION::Step, demo route", "GEODB::GetPointOnSegment", "step",
                    aPoints.size(),
                    [&] {
                        sim.bRunning = 0;
                        sim.Start(ROUTESIM_NORMAL, 0);
                        return MicrosecondsOf([&] {
                            for (size_t i = 0; i < aPoints.size(); i++) {
                                nSimNow += 1000;
                                sim.Step();
                            }
                            nSink = nSink + sim.gcLast.gpHorizontal;
                        });
                    },
                    [&] {
                        return MicrosecondsOf([&] {
                            for (const SIMPOINT& p : aPoints) {
                                GEOCOORD gc;
                                db.GetPointOnSegment(p.nFile, p.nJunction, p.nSegment, p.nOffset,
                                                     nullptr, &gc, 0, nullptr, 1);
                                nSink = nSink + gc.gpHorizontal;
                            }
                        });
                    });
                printf("  %zu steps of a second over the route's %d entries\n", aPoints.size(),
                       algo.result.lEntries.GetCount());
                nResult = 0;
            } else {
                printf("the drive has no route\n");
            }
        }
        ZQOSSetTickSource(nullptr);
    }
    return nResult;
}
