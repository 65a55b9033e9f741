// The position predictor between fixes: 49 steps of 20 ms after each "fix" at the start of
// every segment of a route planned on the demo map (Vaduz to Schaan), at 50 km/h, beside the
// floor of the same shown positions: GEODB::GetPointOnSegment alone on the segments walked.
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
uint32_t nBenchNow = 0;
uint32_t BenchTick()
{
    return nBenchNow;
}

GEOCOORD At(double fLon, double fLat)
{
    return GEOCOORD(int32_t(std::lround(fLon * 8388608)), int32_t(std::lround(fLat * 8388608)));
}

const int STEPS_PER_FIX = 49;
} // namespace

int main()
{
    std::string sFolder = ZQMakeTempDir("predictorbench");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    ZQInitMathTables();
    RegisterRoutePlanning();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    ZQOSSetTickSource(&BenchTick);
    nBenchNow = 1000;
    int nResult = 1;
    {
        GEODB db;
        db.InitCache(64 << 20);
        std::u16string sPath;
        for (const char* p = ZQ_DEMO_MAP; *p; p++)
            sPath += char16_t(*p);
        if (db.AddDBFile(sPath.c_str(), 0, MAP_WHOLE_FILE, 0) == 0) {
            db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
            db.anLevelEnd[2] = db.lDBFiles.GetCount();
            ALGORITHM algo;
            algo.AddStartPoint(At(9.5227962, 47.1392862), u"Vaduz", nullptr);
            algo.AddEndPoint(At(9.510312, 47.1663397), u"Schaan", u"");
            while (algo.FindPathStep()) {
            }
            // A fix at the start of each route segment, on the planned route.
            std::vector<ITINERSTAT> aFixes;
            ITINER* it = algo.itiner;
            for (int i = 0; i < it->GetRecordCount(); i++) {
                const FINDPATHRESULTENTRY& e = algo.result.lEntries[it->lList[i].nResultEntry];
                if (e.nSegmentId == 0)
                    continue;
                ITINERSTAT s;
                s.nFileId = e.nFileId;
                s.nSegmentId = e.nSegmentId;
                s.nJunctionA =
                    int32_t(SegmentOtherEnd(e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId)));
                s.nJunctionB = e.nJunctionId;
                s.nDirection = 1;
                s.bDirectionKnown = 1;
                s.nRecord = i;
                s.nGeneration = it->nGeneration;
                aFixes.push_back(s);
            }
            theState->bGpsFixValid = 1;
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
            auto Run = [&](bool bNote) {
                volatile int32_t nSink = 0;
                for (const ITINERSTAT& s : aFixes) {
                    int32_t nLength = 0;
                    GEOCOORD p;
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
                        if (bNote)
                            aWalked.push_back({predictor.nFile, predictor.nFromJunction,
                                               predictor.nSegment, predictor.nOffset});
                    }
                }
            };
            Run(true);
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
        } else {
            printf("cannot open %s\n", ZQ_DEMO_MAP);
        }
    }
    ZQOSSetTickSource(nullptr);
    delete theState;
    theState = nullptr;
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQRemoveTree(sFolder);
    return nResult;
}
