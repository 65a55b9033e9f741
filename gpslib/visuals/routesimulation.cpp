#include "gpslib/visuals/routesimulation.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/simposition.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/huffmanrules.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cmath>

// States: stopped -> running (Start) -> stopped (Stop, the route's end, or a restart at the
// end with "loop_sim", which runs Start again at once).

namespace
{
const double SIM_MIN_SPEED = 20; // km/h a road is driven at least
const double SIM_LOW_SPEED = 10; // the normal drive's bounds
const double SIM_HIGH_SPEED = 200;
const int32_t SIM_MIN_STEP = 100;        // cm: the least a move drives
const uint32_t SIM_FIRST_DT = 1000;      // ms assumed before the first step
const double SIM_MAX_FACTOR = 1.0;       // the normal drive keeps to the road's speed
const double SIM_ACCELERATION = 9;       // km/h a second the normal drive gains at most (2.5 m/s2)
const double SIM_BRAKING = 2.0;          // m/s2 the normal drive slows with before a slower road
const int32_t SIM_LOOK_AHEAD_CM = 80000; // from 200 to 20 km/h at that braking: 764 m
const int SIM_LOOK_AHEAD_ENTRIES = 200;

// The stretch of an entry's segment that the route drives, in centimetres: nLength from
// nExtra on, seen from the junction of origin.
struct SIMSTRETCH {
    int32_t nLength;
    int32_t nExtra;
};

SIMSTRETCH DrivenStretch(const FINDPATHRESULT& r, const FINDPATHRESULTENTRY& e, int32_t nFull)
{
    SIMSTRETCH s{nFull, 0};
    if (e.nNode < 0)
        return s;
    const FINDPATHRESULTNODE* pNode = r.lNodes[e.nNode];
    int32_t nFirst = pNode->nOffset * 100;
    switch (pNode->nKind) {
    case FINDPATHRESULTNODE_KIND_START:
    case FINDPATHRESULTNODE_KIND_STORED_START: // a restored route's start, laid out alike
        s.nExtra = nFull - nFirst;
        s.nLength = nFirst;
        break;
    case FINDPATHRESULTNODE_KIND_END:
        s.nLength = nFull - nFirst;
        break;
    case FINDPATHRESULTNODE_KIND_STARTANDEND:
    case FINDPATHRESULTNODE_KIND_STORED_RANGE: {
        auto* pBoth = static_cast<const FINDPATHRESULTNODE_StartAndEndNode*>(pNode);
        s.nLength = (pBoth->nEndOffset - pNode->nOffset) * 100;
        s.nExtra = nFirst;
        break;
    }
    default:
        ZQASSERT(0);
    }
    // The points asked for must stay on the segment whatever the marker says.
    s.nExtra = std::min(std::max(s.nExtra, int32_t(0)), nFull);
    s.nLength = std::min(std::max(s.nLength, int32_t(0)), nFull - s.nExtra);
    return s;
}
} // namespace

int RoadSpeed(const SEGRULE& rule)
{
    return (rule.nFlags & SEGFLAG_LIMIT_IS_REAL) && rule.nSpeedLimitReal > 0 ? rule.nSpeedLimitReal
                                                                             : rule.Num_SpeedLimit;
}

ROUTESIMULATION::ROUTESIMULATION(ALGORITHM* pController) : pAlgorithm(pController) {}

GEODB* ROUTESIMULATION::DB() const
{
    return pGeoDB ? pGeoDB : theGeoDB;
}

void ROUTESIMULATION::Start(int nNewMode, int bStepNow)
{
    if (bRunning)
        return;
    ZQASSERT(pAlgorithm);
    bRunning = 1;
    bReachedEnd = 0;
    ITINER* it = pAlgorithm->itiner;
    int nRecord = it->nLastValidRecord;
    if (nRecord >= 0 && nRecord < it->lList.GetCount()) {
        nRouteEntry = it->lList[nRecord].nResultEntry;
        nOffset = it->nRecordOffset * 100;
    } else {
        nRouteEntry = 0;
        nOffset = 0;
    }
    theSimOffset = nOffset;
    theSimFromJunction = 0;
    nLastStepTick = 0;
    nAheadEntry = -1;
    nMode = nNewMode;
    dSpeedFactor = 1.0;
    nDistanceToManeuver = -1;
    it->StartSimulation();
    bPositionChanged = 0;
    dCurrentSpeed = 0;
    dDriveSpeed = 0;
    fixes.Clear();
    if (bStepNow)
        Step();
}

bool ROUTESIMULATION::Resume(int nNewMode)
{
    if (bRunning)
        return true;
    ZQASSERT(pAlgorithm);
    if (nRouteEntry <= 0 || nRouteEntry >= pAlgorithm->result.lEntries.GetCount())
        return false;
    bRunning = 1;
    bReachedEnd = 0;
    theSimOffset = nOffset;
    nLastStepTick = 0;
    nAheadEntry = -1;
    nMode = nNewMode;
    dSpeedFactor = 1.0;
    nDistanceToManeuver = -1;
    bPositionChanged = 0;
    dCurrentSpeed = 0;
    dDriveSpeed = 0;
    fixes.Clear();
    Step();
    return true;
}

void ROUTESIMULATION::Stop()
{
    if (!bRunning)
        return;
    bRunning = 0;
    nStopped = ROUTESIM_STOPPED;
}

void ROUTESIMULATION::SetPosition(int32_t x, int32_t y, uint32_t nTick)
{
    if (x == gcLast.gpHorizontal && y == gcLast.gpVertical)
        return;
    bPositionChanged = 1;
    gcLast = GEOCOORD(x, y);
    fixes.AddFix(x, y, nTick);
}

// Entries the itinerary dropped from the front of the route since the last look.
void ROUTESIMULATION::TakePassedEntries()
{
    ITINER* it = pAlgorithm->itiner;
    if (it->nRemovedEntries <= 0)
        return;
    nRouteEntry = std::max(nRouteEntry - it->nRemovedEntries, 0);
    it->nRemovedEntries = 0;
}

// Speeds up on long stretches and slows down toward a manoeuvre, as a driver would.
void ROUTESIMULATION::AdjustSpeedFactor()
{
    int d = nDistanceToManeuver;
    if (d <= 0)
        return;
    // Never above the road's own speed: a demo drive at twice the limit through a town is no
    // drive a user would make.
    if (d > 1000) {
        dSpeedFactor = std::min(dSpeedFactor * 1.03, SIM_MAX_FACTOR);
        return;
    }
    double fTarget = d < 150 ? d / 300.0 + 0.5 : 1.0;
    if (fTarget > dSpeedFactor)
        dSpeedFactor = std::min(dSpeedFactor * 1.02, fTarget);
    else if (fTarget < dSpeedFactor)
        dSpeedFactor = std::max(dSpeedFactor * 0.95, fTarget);
    dSpeedFactor = std::min(std::max(dSpeedFactor, 0.5), SIM_MAX_FACTOR);
}

// The roads ahead of the current entry, up to the longest braking distance past its end, that
// are slower than everything before them: a driver who sees a town sign ahead is down to its speed
// when passing it, not braking behind it.
void ROUTESIMULATION::LookAhead(int32_t nLengthHere, double dKmhHere)
{
    const FINDPATHRESULT& r = pAlgorithm->result;
    nAheadEntry = nRouteEntry;
    nAheadCount = r.lEntries.GetCount();
    nAheadSegment = r.lEntries[nRouteEntry].nSegmentId;
    nSlowerCount = 0;
    GEODB* pDB = DB();
    int32_t nAt = nLengthHere;
    double dLowest = dKmhHere;
    for (int i = nRouteEntry + 1;
         i < r.lEntries.GetCount() && i <= nRouteEntry + SIM_LOOK_AHEAD_ENTRIES &&
         nAt < nLengthHere + SIM_LOOK_AHEAD_CM && nSlowerCount < MAX_SLOWER;
         i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        if (e.nSegmentId == 0)
            continue;
        DWORD nSegment = DWORD(e.nSegmentId);
        HELD<AREA> area(pDB, pDB->GetArea(e.nFileId, nSegment >> 16));
        ZQASSERT(area.Get() != nullptr);
        const SEGMENT* pSeg = area->GetSegment(int(nSegment & 0xFFFF));
        double u =
            std::min(std::max(double(RoadSpeed(*pSeg->pRule)), SIM_MIN_SPEED), SIM_HIGH_SPEED);
        if (u < dLowest) {
            aSlower[nSlowerCount++] = SLOWER{nAt, u};
            dLowest = u;
        }
        nAt += DrivenStretch(r, e, int32_t(pSeg->nSegmentLen) * 100).nLength;
    }
}

// The fastest the vehicle may drive where it stands so as to be down to the speed of every
// slower road ahead when it gets there.
double ROUTESIMULATION::BrakingBound() const
{
    double dBound = SIM_HIGH_SPEED;
    for (int i = 0; i < nSlowerCount; i++) {
        double d = std::max(aSlower[i].nAtCm - nOffset, int32_t(0)) / 100.0;
        double v = aSlower[i].dKmh / 3.6;
        dBound = std::min(dBound, std::sqrt(v * v + 2 * SIM_BRAKING * d) * 3.6);
    }
    return dBound;
}

void ROUTESIMULATION::Step()
{
    if (!bRunning)
        return;
    ZQASSERT(pAlgorithm);
    uint32_t nNow = ZQOSGetTickCount();
    TakePassedEntries();
    const uint32_t nTickBefore = nLastStepTick;
    const double dSpeedBefore = dDriveSpeed;
    AdjustSpeedFactor();
    uint32_t dt = nLastStepTick ? nNow - nLastStepTick : SIM_FIRST_DT;
    if (dt == 0)
        dt = 1;
    nLastStepTick = nNow;

    double fRemaining = 1.0; // share of this step's distance still to drive
    theSimOffset = 0;
    const FINDPATHRESULT& r = pAlgorithm->result;
    GEODB* pDB = DB();
    bool bHeld = false;
    GEOCOORD gcHeld(0, 0);
    while (nRouteEntry < r.lEntries.GetCount()) {
        const FINDPATHRESULTENTRY& e = r.lEntries[nRouteEntry];
        if (nRouteEntry == 0 || e.nSegmentId == 0) {
            nRouteEntry++;
            nOffset = 0;
            continue;
        }
        DWORD nFrom = DWORD(r.lEntries[nRouteEntry - 1].nJunctionId);
        DWORD nSegment = DWORD(e.nSegmentId);
        int32_t nFull;
        double u;
        {
            HELD<AREA> area(pDB, pDB->GetArea(e.nFileId, nSegment >> 16));
            ZQASSERT(area.Get() != nullptr);
            const SEGMENT* pSeg = area->GetSegment(int(nSegment & 0xFFFF));
            nFull = int32_t(pSeg->nSegmentLen) * 100;
            u = std::max(double(RoadSpeed(*pSeg->pRule)), SIM_MIN_SPEED);
        }
        double v;
        if (nMode) {
            v = u * 10;
        } else {
            v = std::min(std::max(u * dSpeedFactor, SIM_LOW_SPEED), SIM_HIGH_SPEED);
            if (nAheadEntry != nRouteEntry || nAheadCount != r.lEntries.GetCount() ||
                nAheadSegment != e.nSegmentId)
                LookAhead(DrivenStretch(r, e, nFull).nLength, std::min(u, SIM_HIGH_SPEED));
            v = std::min(v, BrakingBound());
            // A car gains speed over seconds (it brakes at once: a slower road or a turn
            // ahead is never entered too fast). The drive begins at the road's speed.
            if (dSpeedBefore > 0)
                v = std::min(v,
                             std::max(dSpeedBefore, SIM_LOW_SPEED) + SIM_ACCELERATION * dt / 1000);
        }
        dCurrentSpeed = v;
        v = dt * v / 1000; // km/h x s: the step's length in units of 1/3.6 m
        double fStepCm = v * 100 / 3.6;
        SIMSTRETCH s = DrivenStretch(r, e, nFull);
        // The map steps the drive as often as it draws, every 20 ms on a quick machine, where
        // a 50 km/h road gives 28 cm: moving the whole metre each time drove 180 km/h. A step
        // that is due less than a metre, with nothing driven yet, waits: the vehicle stays,
        // and the time goes on counting from the last move.
        if (!bHeld && nTickBefore && fStepCm < SIM_MIN_STEP) {
            nLastStepTick = nTickBefore;
            theSimOffset = nOffset;
            theSimFromJunction = nFrom;
            theSimSegment = nSegment;
            return;
        }
        dDriveSpeed = dCurrentSpeed;
        // The rest of a step that crossed the end of an entry is driven as it is: the least
        // move is for a step of its own (here it drove a metre too far: a jump in speed).
        int32_t nStep = int32_t(fRemaining * fStepCm);
        if (!bHeld)
            nStep = std::max(nStep, SIM_MIN_STEP);
        GEOCOORD gcPos;
        if (nOffset + nStep <= s.nLength) {
            nOffset += nStep;
            theSimOffset = nOffset;
            theSimFromJunction = nFrom;
            theSimSegment = nSegment;
            pDB->GetPointOnSegment(e.nFileId, nFrom, nSegment, nOffset + s.nExtra, nullptr, &gcPos,
                                   0, nullptr, 1);
            SetPosition(gcPos.gpHorizontal, gcPos.gpVertical, nNow);
            return;
        }
        // The entry ends inside this step: the rest of the step goes on along the next one,
        // at the pace of this step (measuring the used share at the road's own speed would
        // make the vehicle jump at every entry boundary).
        fRemaining = std::max(fRemaining - (s.nLength - nOffset) / fStepCm, 0.0);
        pDB->GetPointOnSegment(e.nFileId, nFrom, nSegment, s.nLength + s.nExtra, nullptr, &gcHeld,
                               0, nullptr, 1);
        bHeld = true;
        nRouteEntry++;
        nOffset = 0;
    }
    if (bHeld)
        SetPosition(gcHeld.gpHorizontal, gcHeld.gpVertical, nNow);
    bReachedEnd = 1;
    if (GetDebugOptions()->loop_sim && r.lEntries.GetCount() > 0) {
        bRunning = 0;
        Start(nMode, 0);
        return;
    }
    Stop();
}
