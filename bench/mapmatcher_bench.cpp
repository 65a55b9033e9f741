// The map matcher on a drive on the demo map, from the centre of Vaduz to Schaan along the
// planned route: a fix every second at 50 km/h with 5 m of noise (fixed seed), on the
// platform's fake clock.
//   - TAZZLESTRAPON::Update and GetMatch per fix beside GEODB::FindNearestRoad for the same
//     fixes (the floor: the nearest road, which the matcher's candidates start from);
//   - the share of Update that the propagation of the candidates along the roads takes: per
//     fix, PropagateCandidates alone on a copy of the matcher as it stands before the fix,
//     against the whole Update;
//   - one fix of the guided drive's whole chain (the main screen's position step: match,
//     progress along the itinerary, the voice decision) beside the matcher alone, each drive on
//     a route planned afresh outside the timing.
#include "bench/demoroute.h"
#include "bench/sidebyside.h"
#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/mapmatcher.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/gpscomm/gpsdata.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/directionslayer.h"
#include "src/view/mainview.h"
#include "tests/tools/tempdir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

const double UNITS_PER_DEGREE = 8388608.0;
const double METRES_PER_UNIT = 111320.0 / UNITS_PER_DEGREE; // of latitude
const double SPEED_KMH = 50;
const double NOISE_METRES = 5;

uint32_t nFakeNow = 0;
uint32_t FakeTick()
{
    return nFakeNow;
}

GEOCOORD At(double fLon, double fLat)
{
    return GEOCOORD(int32_t(std::lround(fLon * UNITS_PER_DEGREE)),
                    int32_t(std::lround(fLat * UNITS_PER_DEGREE)));
}

struct FIX {
    GEOCOORD pos;
    double fHeading; // degrees clockwise from north
};

// The shape of segment nSegment driven away from junction nFrom, nFrom's position first.
std::vector<GEOCOORD> DrivenShape(GEODB& db, int nFile, DWORD nFrom, DWORD nSegment)
{
    AREA* pArea = db.GetArea(nFile, nFrom >> 16);
    const JUNCTION* pJunc = pArea->GetJunction(int(nFrom & 0xFFFF));
    std::vector<GEOCOORD> line = {pJunc->gc_Pos};
    for (int c = 0; c < pJunc->pRule->nConnectedSegments; c++) {
        const PATHDESC* pd = pArea->GetPathDesc(pJunc, c);
        if (pd->nSegmentId != nSegment)
            continue;
        // The shape is stored from the segment's start: read it from there.
        DWORD nOther = pd->GetOtherEnd();
        AREA* pOtherArea = db.GetArea(nFile, nOther >> 16);
        GEOCOORD other = pOtherArea->GetJunction(int(nOther & 0xFFFF))->gc_Pos;
        db.ReleaseObject(pOtherArea);
        std::vector<GEOCOORD> stored = {pd->GetDirection() ? other : pJunc->gc_Pos};
        AREAGFXDESC* pGfx = db.GetGfxArea(nFile, nSegment >> 16);
        if (pGfx) {
            const GFXSHAPE* pShape = pGfx->GetShape(int(nSegment & 0xFFFF));
            GEOCOORD p = stored[0];
            for (DWORD i = 0; i < pShape->nPoints; i++) {
                const GFXPOINT* d = pGfx->GetPoint(pShape->nFirst + i);
                p.Add(64 * d->dx, 64 * d->dy);
                stored.push_back(p);
            }
            db.ReleaseObject(pGfx);
        }
        stored.push_back(pd->GetDirection() ? pJunc->gc_Pos : other);
        if (pd->GetDirection())
            std::reverse(stored.begin(), stored.end());
        line.assign(stored.begin(), stored.end());
        break;
    }
    db.ReleaseObject(pArea);
    return line;
}

// Fixes every second along the planned route of the controller.
std::vector<FIX> Drive(GEODB& db, const FINDPATHRESULT& r)
{
    std::vector<GEOCOORD> line;
    for (int i = 1; i < r.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        if (!e.nSegmentId)
            continue;
        std::vector<GEOCOORD> part =
            DrivenShape(db, e.nFileId, DWORD(r.lEntries[i - 1].nJunctionId), DWORD(e.nSegmentId));
        line.insert(line.end(), part.begin() + (line.empty() ? 0 : 1), part.end());
    }
    std::vector<FIX> aFixes;
    if (line.size() < 2)
        return aFixes;
    const double fCos = std::cos(double(line[0].gpVertical) / UNITS_PER_DEGREE * M_PI / 180);
    const double fStep = SPEED_KMH / 3.6; // metres per second
    std::mt19937 rng(67);
    std::normal_distribution<double> noise(0, NOISE_METRES / std::sqrt(2.0));
    double fLeft = 0; // metres to the next fix
    for (size_t i = 1; i < line.size(); i++) {
        double dx =
            double(line[i].gpHorizontal - line[i - 1].gpHorizontal) * fCos * METRES_PER_UNIT;
        double dy = double(line[i].gpVertical - line[i - 1].gpVertical) * METRES_PER_UNIT;
        double fLen = std::hypot(dx, dy);
        double fHeading = std::fmod(std::atan2(dx, dy) * 180 / M_PI + 360, 360);
        double f = fLeft;
        for (; f < fLen; f += fStep) {
            double x = dx * f / fLen + noise(rng), y = dy * f / fLen + noise(rng);
            aFixes.push_back(
                {GEOCOORD(line[i - 1].gpHorizontal +
                              int32_t(std::lround(x / fCos / METRES_PER_UNIT)),
                          line[i - 1].gpVertical + int32_t(std::lround(y / METRES_PER_UNIT))),
                 fHeading});
        }
        fLeft = f - fLen;
    }
    return aFixes;
}

void SetFix(const FIX& fix)
{
    theState->ptGpsPosition = ZQPOINT(fix.pos.gpHorizontal, fix.pos.gpVertical);
    theState->fGpsSpeed = SPEED_KMH;
    theState->fGpsHeading = fix.fHeading;
}

// The whole drive through a new matcher; the matches' probabilities summed, and the fixes
// matched counted.
double MatchDrive(GEODB& db, const std::vector<FIX>& aFixes, int* pMatched = nullptr)
{
    TAZZLESTRAPON matcher(nullptr, &db);
    double fSum = 0;
    int nMatched = 0;
    for (const FIX& fix : aFixes) {
        nFakeNow += 1000;
        SetFix(fix);
        matcher.Update(0);
        ITINERSTAT m;
        double fProb = 0;
        int bFrozen = 0;
        if (matcher.GetMatch(&m, &fProb, &bFrozen) >= 0) {
            fSum += fProb;
            nMatched++;
        }
    }
    if (pMatched)
        *pMatched = nMatched;
    return fSum;
}

// Per fix, PropagateCandidates on a copy of the matcher before the fix (its precision brought
// up to the fix as Update does first) against the matcher's whole Update; the two sums.
void PropagationShare(GEODB& db, const std::vector<FIX>& aFixes, double* pPropagate,
                      double* pUpdate)
{
    TAZZLESTRAPON matcher(nullptr, &db);
    *pPropagate = *pUpdate = 0;
    for (size_t i = 0; i < aFixes.size(); i++) {
        nFakeNow += 1000;
        SetFix(aFixes[i]);
        if (i > 0) {
            TAZZLESTRAPON copy(nullptr, &db);
            for (int c = 0; c < matcher.lCandidates.GetCount(); c++)
                copy.lCandidates.Add(new STRAPCANDIDATE(*matcher.lCandidates[c]));
            copy.fPrecision = matcher.fPrecision;
            copy.bHasPrevPos = matcher.bHasPrevPos;
            copy.gc_PrevPos = matcher.gc_PrevPos;
            copy.bFreeMovement = matcher.bFreeMovement;
            copy.Proj.SetOrigin(aFixes[i].pos.gpHorizontal, aFixes[i].pos.gpVertical);
            copy.UpdatePrecision(1000);
            *pPropagate += MicrosecondsOf([&] { copy.PropagateCandidates(1000); });
        }
        *pUpdate += MicrosecondsOf([&] { matcher.Update(0); });
    }
}

// The guided drive's position step per fix on a main screen planned from Vaduz to Schaan; the
// planning is left out of the time.
double GuidedDriveChain(const std::vector<FIX>& aFixes, int* pMatched = nullptr,
                        bool bWholeTick = false)
{
    MainView view(nullptr, nullptr, "main");
    ALGORITHM* pPlanner = view.GetRoutePlanner();
    if (!pPlanner)
        return 0;
    pPlanner->itiner->itinerConfig.Load();
    pPlanner->itiner->itinerConfig.LoadVoiceCommands(VOICE_UNITS_KMM);
    pPlanner->AddStartPoint(At(9.5227962, 47.1392862), u"Vaduz", nullptr);
    pPlanner->AddEndPoint(At(9.510312, 47.1663397), u"Schaan", u"");
    view.TickA();
    for (int n = 0; n < 100000 && (view.bBusy & MainView::BUSY_PLANNING); n++)
        view.OnIdle();
    int nMatched = 0;
    double fMicroseconds = MicrosecondsOf([&] {
        for (const FIX& f : aFixes) {
            nFakeNow += 1000;
            GPSDATA fix{};
            fix.nFixMode = GPSFIXMODE_3D;
            fix.nFixStatus = GPSFIXSTATUS_FIX;
            fix.Position.dLongitude = f.pos.gpHorizontal / UNITS_PER_DEGREE;
            fix.Position.dLatitude = f.pos.gpVertical / UNITS_PER_DEGREE;
            fix.dSpeed = SPEED_KMH;
            fix.dHeading = f.fHeading;
            view.ProcessPosition(fix);
            // The rest of the periodic update's tick (20 ms apart) around the position.
            if (bWholeTick)
                view.Update();
            nMatched += view.pDirections->Stat.nRecord >= 0;
        }
    });
    if (pMatched)
        *pMatched = nMatched;
    return fMicroseconds;
}

} // namespace

int main()
{
    int nResult = 1;
    {
        DEMOROUTEBENCH bench("matcherbench", ZQ_SOURCE_DIR "/data/config");
        if (bench.Open(ZQ_DEMO_MAP)) {
            GEODB& db = *bench.pDB;
            ALGORITHM& algo = *bench.pAlgo;
            std::vector<FIX> aFixes = Drive(db, algo.result);
            if (aFixes.size() > 10) {
                ZQOSSetTickSource(&FakeTick);
                nFakeNow = 100000;
                volatile double fSink = 0;
                CompareSideBySide(
                    "Map matcher, Update + GetMatch", "GEODB::FindNearestRoad", "fix",
                    aFixes.size(),
                    [&] { return MicrosecondsOf([&] { fSink = fSink + MatchDrive(db, aFixes); }); },
                    [&] {
                        return MicrosecondsOf([&] {
                            for (const FIX& fix : aFixes) {
                                DWORD nSegment, nStart, nEnd;
                                int32_t nPosition;
                                int nSide, nFile;
                                fSink = fSink + db.FindNearestRoad(fix.pos.gpHorizontal,
                                                                   fix.pos.gpVertical, &nSegment,
                                                                   &nStart, &nEnd, &nPosition,
                                                                   &nSide, &nFile);
                            }
                        });
                    });
                double fPropagate = 0, fUpdate = 0;
                PropagationShare(db, aFixes, &fPropagate, &fUpdate);
                int nMatched = 0;
                MatchDrive(db, aFixes, &nMatched);
                printf("  %zu fixes over the drive, %d matched; propagation %.1f %% of Update\n",
                       aFixes.size(), nMatched, fUpdate > 0 ? 100 * fPropagate / fUpdate : 0.0);
                int nChainMatched = 0;
                GuidedDriveChain(aFixes, &nChainMatched);
                CompareSideBySide(
                    "Guided drive, the position step", "the matcher alone", "fix", aFixes.size(),
                    [&] { return GuidedDriveChain(aFixes); },
                    [&] {
                        return MicrosecondsOf([&] { fSink = fSink + MatchDrive(db, aFixes); });
                    });
                printf("  the guided drive placed %d of %zu fixes on the route\n", nChainMatched,
                       aFixes.size());
                CompareSideBySide(
                    "Main screen's update tick with the fix", "the position step alone", "fix",
                    aFixes.size(), [&] { return GuidedDriveChain(aFixes, nullptr, true); },
                    [&] { return GuidedDriveChain(aFixes); });
                ZQOSSetTickSource(nullptr);
                nResult = 0;
            } else {
                printf("the drive has no route\n");
            }
        }
        ZQOSSetTickSource(nullptr);
    }
    return nResult;
}
