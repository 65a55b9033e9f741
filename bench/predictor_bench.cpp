// The position predictor between fixes: 49 steps of 20 ms after each "fix" at the start of
// every segment of a route planned on the demo map (Vaduz to Schaan), at 50 km/h, beside the
// floor of the same shown positions: GEODB::GetPointOnSegment alone on the segments walked.
#include "bench/demoroute.h"
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/directionslayer.h"
#include "src/view/positionpredictor.h"
#include "tests/tools/roadpoints.h"
#include "tests/tools/tempdir.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Replays a planned route through the position predictor on a clock moved by hand. main turns the
// route's records into ITINERSTAT fixes, and Run steps the predictor on from each of them. An
// untimed first pass notes where every step left the predictor, and those notes become the
// arguments of the floor's lookups, so both sides cover the same places. nBenchNow is the time
// handed out by BenchTick: Run advances it by 20 ms a step however long the step really took. The
// tick source has to be set before the predictor runs and is reset at the end.
uint32_t nBenchNow = 0;
uint32_t BenchTick()
{
    return nBenchNow;
}

// With the 20 ms that Run adds before each fix, 49 steps make 50 * 20 = 1000 ms, so the fixes come
// one simulated second apart.
const int STEPS_PER_FIX = 49;
} // namespace

int main()
{
    // Stays 1 unless the comparison has run, so a map that doesn't open or a route that is too
    // short ends in a failing exit code.
    int nResult = 1;
    {
        DEMOROUTEBENCH bench("predictorbench");
        ZQOSSetTickSource(&BenchTick);
        nBenchNow = 1000;
        if (bench.Open(ZQ_DEMO_MAP)) {
            GEODB& db = *bench.pDB;
            ALGORITHM& algo = *bench.pAlgo;
            // A fix at the start of each route segment, on the planned route.
            std::vector<ITINERSTAT> aFixes;
            ITINER* it = algo.itiner;
            for (int i = 0; i < it->GetRecordCount(); i++) {
                const FINDPATHRESULTENTRY& e = algo.result.lEntries[it->lList[i].nResultEntry];
                // An entry without a segment gives no road to stand on, so it yields no fix.
                if (e.nSegmentId == 0)
                    continue;
                ITINERSTAT s;
                s.nFileId = e.nFileId;
                s.nSegmentId = e.nSegmentId;
                // The entry names one end of its segment. The other end becomes junction A and the
                // named one B, so offset 0 from A is where the drive along the segment begins.
                s.nJunctionA =
                    int32_t(SegmentOtherEnd(e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId)));
                s.nJunctionB = e.nJunctionId;
                s.nDirection = 1;
                s.bDirectionKnown = 1;
                // The index into the itinerary's list, not into result.lEntries, which is reached
                // through nResultEntry.
                s.nRecord = i;
                s.nGeneration = it->nGeneration;
                aFixes.push_back(s);
            }
            theState->bGpsFixValid = 1;
            // At 50 km/h a step of 20 ms is worth about 0.28 m, and the second between two fixes
            // about 14 m.
            theState->fGpsSpeed = 50;
            POSITIONPREDICTOR predictor;
            predictor.pAlgorithm = &algo;
            predictor.bEnabled = 1;
            NAVSTATUS rec;
            rec.nManeuverDistance = 500;
            // Where each step of a run left the shown position: the floor's arguments.
            struct WALKED {
                int nFile;
                DWORD nJunction, nSegment;
                int32_t nOffset;
            };
            std::vector<WALKED> aWalked;
            // The timed passes call this with bNote false, so that growing aWalked isn't measured.
            // rec, the predictor and the clock carry on from one pass to the next.
            auto Run = [&](bool bNote) {
                volatile int32_t nSink = 0;
                for (const ITINERSTAT& s : aFixes) {
                    int32_t nLength = 0;
                    GEOCOORD p;
                    // Gives both the start point for rec and the segment length that SetRoad
                    // needs. This lookup and the restart are inside the timed pass, their cost
                    // spread over 49 steps.
                    db.GetPointOnSegment(s.nFileId, DWORD(s.nJunctionA), DWORD(s.nSegmentId), 0,
                                         &nLength, &p, 0, nullptr, 1);
                    rec.x = p.gpHorizontal;
                    rec.y = p.gpVertical;
                    nBenchNow += 20;
                    predictor.bLost = 0;
                    rec.fHeading = predictor.SmoothHeading(rec.fHeading);
                    predictor.Restart(rec);
                    predictor.SetRoad(s, nLength, 1);
                    for (int k = 0; k < STEPS_PER_FIX; k++) {
                        nBenchNow += 20;
                        predictor.Step(&rec);
                        nSink = nSink + rec.x;
                        // Noted after the step, since the predictor's segment and junction by then
                        // need not be those of the fix.
                        if (bNote)
                            aWalked.push_back({predictor.nFile, predictor.nFromJunction,
                                               predictor.nSegment, predictor.nOffset});
                    }
                }
            };
            // Must come before the comparison, which takes its step count and the floor's
            // arguments from aWalked.
            Run(true);
            // Two fixes give 98 steps and three give 147, so at least three usable segments are
            // needed.
            if (aWalked.size() > 100) {
                volatile int32_t nSink = 0;
                CompareSideBySide(
                    "POSITIONPREDICTOR::Step, demo route", "GEODB::GetPointOnSegment", "step",
                    aWalked.size(), [&] { return MicrosecondsOf([&] { Run(false); }); },
                    [&] {
                        return MicrosecondsOf([&] {
                            for (const WALKED& w : aWalked) {
                                GEOCOORD gc;
                                double fAngle;
                                int32_t nLength;
                                db.GetPointOnSegment(w.nFile, w.nJunction, w.nSegment, w.nOffset,
                                                     &nLength, &gc, 0, &fAngle, 1);
                                nSink = nSink + gc.gpHorizontal;
                            }
                        });
                    });
                printf("  %zu steps after %zu fixes on the route's segments\n", aWalked.size(),
                       aFixes.size());
                nResult = 0;
            } else {
                printf("the drive has no route\n");
            }
        }
        ZQOSSetTickSource(nullptr);
    }
    return nResult;
}
