/*
 * Carries a vehicle position forward by dead reckoning from the speed and the time since the last
 * fix. Restart stores the origin and starts the clock, SetRoad adds the matched segment, and Step
 * runs Advance and publishes the record. Advance moves an offset along the segment and hands a
 * reached end to Continue, which takes the next segment from the route or from ChooseBranch.
 * Distances count from the fix, so Restart and SetRoad belong together for one fix. SmoothHeading
 * reads the previous fix's clock and has to run before Restart.
 */
#include "src/view/positionpredictor.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/platform/linux/zqos.h"
#include "src/view/directionslayer.h"

#include <algorithm>
#include <cmath>

namespace
{
// The same limit as STRAIGHT_DEGREES in the class, in radians; the two have to change together.
const double STRAIGHT_RADIANS = M_PI / 6;

// An angle in radians mapped into [-pi, pi).
double NormalizeRadians(double f)
{
    f = std::fmod(f + M_PI, 2 * M_PI);
    if (f < 0)
        f += 2 * M_PI;
    return f - M_PI;
}
} // namespace

double NormalizeDegrees(double f)
{
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by a full turn:
    // 190 gives 10 and then -170, while -190 gives -10, then 350, then 170.
    f = std::fmod(f + 180, 360);
    if (f < 0)
        f += 360;
    return f - 180;
}

int ChooseBranch(const PREDICTEDBRANCH* pBranches, int nCount)
{
    int nBest = -1, nBestScore = 0;
    for (int i = 0; i < nCount; i++) {
        const PREDICTEDBRANCH& b = pBranches[i];
        if (b.bProhibited)
            continue;
        // The same road and class at 15 degrees score 100 + 30 + 10 = 140.
        double fScore = (b.bSameRoad ? 100 : 0) + (b.bSameClass ? 30 : 0);
        if (b.fDeviation < STRAIGHT_RADIANS)
            fScore += 20 * b.fDeviation / STRAIGHT_RADIANS;
        int nScore = int(fScore);
        // Scores are whole numbers and the comparison is strict, so a later branch has to gain a
        // full point to win. The test on nBest lets a first branch with score 0 in.
        if (nBest < 0 || nScore > nBestScore) {
            nBest = i;
            nBestScore = nScore;
        }
    }
    // The angle is tested on the winner, not on the candidates: a same-road branch at 45 degrees
    // (100) beats a straight one on another road (0), and the result is then -1, not the straight
    // one.
    if (nBest >= 0 && pBranches[nBest].fDeviation > STRAIGHT_RADIANS)
        return -1;
    return nBest;
}

// Sets both ticks to one value: dwLastRestart stays as the base for the distance driven, while
// dwLastStep moves on with the steps to detect a stale signal.
void POSITIONPREDICTOR::Restart(const NAVSTATUS& rec)
{
    dwLastStep = dwLastRestart = ZQOSGetTickCount();
    xOrigin = rec.x;
    yOrigin = rec.y;
}

void POSITIONPREDICTOR::SetRoad(const ITINERSTAT& stat, int32_t nLengthCm, int bOnPlannedRoute)
{
    bRoad = 1;
    nFile = stat.nFileId;
    nFromJunction = DWORD(stat.nJunctionA);
    nToJunction = DWORD(stat.nJunctionB);
    nSegment = DWORD(stat.nSegmentId);
    // The centimetres the fix was snapped at: the walk starts where the vehicle is shown.
    nOffset = std::max(0, std::min(stat.nOffsetCm, nLengthCm));
    // An unknown direction is stored as 0, on which Advance leaves the position where it is.
    nDirection = stat.bDirectionKnown ? stat.nDirection : 0;
    nLength = nLengthCm;
    nTravelled = 0;
    bOnRoute = bOnPlannedRoute;
    // The version is kept with the list position, because ContinueOnRoute may use the index only
    // while the itinerary is the one it was taken from.
    if (bOnRoute) {
        nListPos = stat.nRecord;
        nVersion = stat.nGeneration;
    }
}

double POSITIONPREDICTOR::SmoothHeading(double fFixHeading)
{
    uint32_t now = ZQOSGetTickCount();
    fTargetHeading = fFixHeading;
    uint32_t nSpan = HEADING_SPAN_MS;
    // After a long gap, or with no step yet, the reference becomes the fix itself, so the
    // difference is 0 and the rate falls to MIN_TURN_RATE. Otherwise 40 degrees in 500 ms give 80
    // degrees per second. The lower bound of 1 ms keeps the division valid.
    if (dwLastStep == 0 || now - dwLastStep > uint32_t(HEADING_RESET_MS))
        fRefHeading = fFixHeading;
    else
        nSpan = std::max<uint32_t>(1, std::min<uint32_t>(now - dwLastRestart, HEADING_SPAN_MS));
    // How fast the fixes turned, in degrees per second: the shown heading keeps that pace.
    fTurnRate = std::max(std::fabs(NormalizeDegrees(fFixHeading - fRefHeading)) * 1000 / nSpan,
                         double(MIN_TURN_RATE));
    fRefHeading = fFixHeading;
    // With no TurnHeading since the last fix there is no animation to continue, so the fix's
    // heading is shown at once.
    if (!bTurned) {
        fShownHeading = fFixHeading;
        return fShownHeading;
    }
    // The largest turn for the time elapsed: 30 degrees per second over 100 ms allows 3 degrees.
    // Normalizing the difference makes the turn go the short way, from 170 to -170 through 180 by
    // 20 degrees and not back by 340.
    double fMax = fTurnRate * double(now - dwLastTurn) / 1000;
    fShownHeading = NormalizeDegrees(
        fShownHeading +
        std::max(-fMax, std::min(fMax, NormalizeDegrees(fTargetHeading - fShownHeading))));
    bTurned = 0;
    dwLastTurn = now;
    return fShownHeading;
}

// Moves by at most the turn rate times the time since the last turn. Setting bTurned tells
// SmoothHeading to continue from the shown heading at the next fix instead of jumping.
double POSITIONPREDICTOR::TurnHeading(double fTarget)
{
    uint32_t now = ZQOSGetTickCount();
    fTargetHeading = fTarget;
    double fMax = fTurnRate * double(now - dwLastTurn) / 1000;
    fShownHeading = NormalizeDegrees(
        fShownHeading +
        std::max(-fMax, std::min(fMax, NormalizeDegrees(fTargetHeading - fShownHeading))));
    dwLastTurn = now;
    bTurned = 1;
    return fShownHeading;
}

bool POSITIONPREDICTOR::IsStraightOn(int nMapFile, DWORD nJunction, DWORD nIn, DWORD nOut) const
{
    if (nIn == nOut || !pAlgorithm || !pAlgorithm->itiner)
        return false;
    ITINER* it = pAlgorithm->itiner;
    double fIn = it->GetTurnAngle(nMapFile, nJunction, nIn);
    double fOut = it->GetTurnAngle(nMapFile, nJunction, nOut);
    // Both angles are taken at the same junction, so a straight continuation has them half a turn
    // apart: pi/2 in and -pi/2 out leave a deviation of 0.
    return std::fabs(NormalizeRadians(fIn - fOut - M_PI)) < STRAIGHT_RADIANS;
}

// Reorients the walk so that the junction just reached is the new segment's start; whatever the
// direction was before, it becomes 1. The segment is looked up in the current nFile.
void POSITIONPREDICTOR::EnterSegment(DWORD nJunction, DWORD nNextSegment, DWORD nFar)
{
    nFromJunction = nJunction;
    nToJunction = nFar;
    nSegment = nNextSegment;
    nOffset = 0;
    nDirection = 1;
    // The length as the shape measures it: the walk never asks for a point beyond it.
    int32_t nShapeLength = 0;
    // The call is made for the length; the point it returns is not used.
    GEOCOORD p;
    theGeoDB->GetPointOnSegment(nFile, nJunction, nNextSegment, 0, &nShapeLength, &p, 0, nullptr,
                                1);
    nLength = std::max(0, nShapeLength);
}

// Makes all its checks before it changes anything, so a refusal leaves the list position and
// segment as they were.
bool POSITIONPREDICTOR::ContinueOnRoute(DWORD nJunction)
{
    ITINER* it = pAlgorithm->itiner;
    const FINDPATHRESULT& r = pAlgorithm->result;
    int a = nListPos;
    // The version is compared before the index is used, since a rebuilt itinerary may hold another
    // record at that position.
    if (it->nGeneration != nVersion || a < 0 || a + 1 >= it->GetRecordCount())
        return false;
    int nNow = it->lList[a].nResultEntry, nNext = it->lList[a + 1].nResultEntry;
    if (nNow < 0 || nNext < 0 || nNow >= r.lEntries.GetCount() || nNext >= r.lEntries.GetCount())
        return false;
    // The next manoeuvre is made at the junction where its stretch begins: the vehicle stops
    // there rather than guess the turn.
    int d = it->FindDescForRecord(a);
    if (d < 0)
        return false;
    // Looks for the first later entry that is neither a notice nor a change. If it begins at item
    // 7, the walk may go from item 5 to 6 but not from 6 to 7. With no such entry left it may go
    // on.
    for (int k = d + 1; k < it->lDesc.GetCount(); k++) {
        int nType = it->lDesc[k]->nType;
        if (nType == ITINERDESC_NOTICE || nType == ITINERDESC_CHANGE)
            continue;
        if (a + 1 >= it->lDesc[k]->first_list_index)
            return false;
        break;
    }
    const FINDPATHRESULTENTRY& now = r.lEntries[nNow];
    const FINDPATHRESULTENTRY& next = r.lEntries[nNext];
    // Each route entry ends at its junction word: the next one starts where this one ends.
    if (DWORD(now.nJunctionId) != nJunction || next.nFileId != nFile || next.nSegmentId == 0 ||
        DWORD(now.nSegmentId) != nSegment)
        return false;
    // A bend of 30 degrees or more stops the walk even where the itinerary has no manoeuvre.
    if (!IsStraightOn(nFile, nJunction, nSegment, DWORD(next.nSegmentId)))
        return false;
    nListPos = a + 1;
    EnterSegment(nJunction, DWORD(next.nSegmentId), DWORD(next.nJunctionId));
    return true;
}

// Collects the other segments at the junction as branches and lets ChooseBranch decide. The state
// changes only once a branch has been chosen.
bool POSITIONPREDICTOR::ContinueOffRoute(DWORD nJunction)
{
    ITINER* it = pAlgorithm->itiner;
    // The upper 16 bits of an id select the area and the lower 16 the item in it: 0x00030005 is
    // item 5 of area 3.
    HELD<AREA> area(theGeoDB, theGeoDB->GetArea(nFile, nJunction >> 16));
    if (!area)
        return false;
    const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
    int n = pJunc->pRule->nConnectedSegments;
    DWORD nRoadNow = 0;
    int nClassNow = -1;
    {
        HELD<AREA> segArea(theGeoDB, theGeoDB->GetArea(nFile, nSegment >> 16));
        if (!segArea)
            return false;
        nRoadNow = segArea->GetSegment(int(nSegment & 0xFFFF))->nRoadId;
        nClassNow = GEODB::GetSegmentClass(segArea.Get(), nSegment, -1);
    }
    double fNow = it->GetTurnAngle(nFile, nJunction, nSegment);
    PREDICTEDBRANCH aBranches[32];
    DWORD aSegments[32], aFar[32];
    int nBranches = 0;
    // The arrays hold 32 branches; further ones are not weighed.
    for (int k = 0; k < n && nBranches < 32; k++) {
        const PATHDESC* pd = area->GetPathDesc(pJunc, k);
        // Leaving out the current segment keeps the walk from turning back on itself.
        if (pd->nSegmentId == nSegment)
            continue;
        // A neighbour may lie in another area. If that cannot be had, nBranches stays put and the
        // three arrays keep matching indices.
        HELD<AREA> segArea(theGeoDB, theGeoDB->GetArea(nFile, pd->nSegmentId >> 16));
        if (!segArea)
            continue;
        PREDICTEDBRANCH& b = aBranches[nBranches];
        b.bProhibited = it->IsProhibitedTurn(nFile, nJunction, nSegment, pd->nSegmentId);
        b.bSameRoad = segArea->GetSegment(int(pd->nSegmentId & 0xFFFF))->nRoadId == nRoadNow;
        b.bSameClass = GEODB::GetSegmentClass(segArea.Get(), pd->nSegmentId, -1) == nClassNow;
        b.fDeviation = std::fabs(
            NormalizeRadians(fNow - it->GetTurnAngle(nFile, nJunction, pd->nSegmentId) + M_PI));
        aSegments[nBranches] = pd->nSegmentId;
        aFar[nBranches] = pd->GetOtherEnd();
        nBranches++;
    }
    int nBest = ChooseBranch(aBranches, nBranches);
    if (nBest < 0)
        return false;
    EnterSegment(nJunction, aSegments[nBest], aFar[nBest]);
    return true;
}

// Checks the pointers for both continuations, which use them unchecked. A refusal on the route
// does not fall back to the off-route choice.
bool POSITIONPREDICTOR::Continue(DWORD nJunction)
{
    if (!pAlgorithm || !pAlgorithm->itiner || !theGeoDB)
        return false;
    return bOnRoute ? ContinueOnRoute(nJunction) : ContinueOffRoute(nJunction);
}

// Publishes the record even when Advance changed nothing.
int POSITIONPREDICTOR::Step(NAVSTATUS* pRec)
{
    int bMoved = Advance(pRec);
    PublishNavStatus(*pRec, false);
    return bMoved;
}

int POSITIONPREDICTOR::Advance(NAVSTATUS* pRec)
{
    if (!theState || !theState->bGpsFixValid || dwLastStep == 0 || !bEnabled)
        return 0;
    uint32_t now = ZQOSGetTickCount();
    if (theState->fGpsSpeed >= MIN_SPEED_KMH) {
        // Unsigned: the counter's wrap never makes a stale step fresh.
        if (now - dwLastStep > uint32_t(STALE_MS))
            return 0;
        dwLastStep = now;
        // The way driven since the fix at the fix's speed, in centimetres.
        double d = theState->fGpsSpeed / 3.6 * double(now - dwLastRestart) / 10;
        // At 36 km/h, 500 ms after the fix, d is 500 cm, so a manoeuvre 20 m away is shown at 1500
        // cm. The metre value stays untouched, so steps do not add up errors; a negative one is
        // passed on as it is.
        if (pRec->nManeuverDistance < 0)
            pRec->nManeuverDistanceCm = pRec->nManeuverDistance;
        else
            pRec->nManeuverDistanceCm =
                std::max(0, int32_t(double(pRec->nManeuverDistance) * 100 - d));
        if (bRoad) {
            if (nDirection == 0)
                return 0;
            // d is the whole way since the fix and nTravelled the part already applied. Taking the
            // difference of whole centimetres loses no fractions: 100.6 and then 101.4 move 100
            // and then 1.
            int32_t nWhole = int32_t(d);
            int32_t nMove = nWhole - nTravelled;
            if (nMove <= 0)
                return 0;
            nTravelled = nWhole;
            // Walk: past a segment's end the rest goes on along the next road. Once lost, the
            // position waits at the segment's end for the next fix.
            if (!bLost)
                nOffset += nDirection > 0 ? nMove : -nMove;
            // The hop limit ends the walk even if a chain of zero-length segments would keep it
            // going.
            for (int nHops = 0; !bLost && nHops < 64; nHops++) {
                int32_t nExcess;
                DWORD nReached;
                if (nDirection > 0 && nOffset > nLength) {
                    nExcess = nOffset - nLength;
                    nOffset = nLength;
                    nReached = nToJunction;
                } else if (nDirection < 0 && nOffset < 0) {
                    nExcess = -nOffset;
                    nOffset = 0;
                    nReached = nFromJunction;
                } else {
                    break;
                }
                if (!Continue(nReached)) {
                    bLost = 1;
                    break;
                }
                // An offset of 5300 on a segment of 5000 becomes 300 on the next; if that one is
                // shorter still, the loop goes round again.
                nOffset = nExcess; // on along the new segment, which runs from the junction
            }
            if (!theGeoDB)
                return 0;
            // The offset can still lie past the end when the hop limit stopped the loop.
            nOffset = std::max(0, std::min(nOffset, nLength));
            int32_t nSegLength = 0;
            GEOCOORD p;
            double fAngle = 0;
            theGeoDB->GetPointOnSegment(nFile, nFromJunction, nSegment, nOffset, &nSegLength, &p, 0,
                                        &fAngle, 1);
            pRec->x = p.gpHorizontal;
            pRec->y = p.gpVertical;
            // Turns an anticlockwise angle from east into a clockwise heading from north: 0
            // becomes 90 and pi/2 becomes 0. Driving against the segment adds half a turn.
            double fHeading = fAngle * (-180.0 / M_PI) + 90;
            if (nDirection < 0) {
                fHeading += 180;
                if (fHeading > 180)
                    fHeading -= 360;
            }
            pRec->fHeading = fHeading;
            if (nSegLength > 0)
                nLength = nSegLength;
        } else {
            // Projects the whole distance from the fix each time, so rounding does not build up
            // from step to step.
            GEOPROJ proj;
            proj.SetOrigin(xOrigin, yOrigin);
            double fRad = (90 - fTargetHeading) * M_PI / 180;
            GEOCOORD p;
            proj.FromCentimeters(int32_t(std::cos(fRad) * d), int32_t(std::sin(fRad) * d), &p);
            pRec->x = p.gpHorizontal;
            pRec->y = p.gpVertical;
            pRec->fHeading = fTargetHeading;
        }
    }
    // On a road the target is the heading now in the record, after a walk the road's direction;
    // without one it is the stored target.
    pRec->fHeading = TurnHeading(bRoad ? pRec->fHeading : fTargetHeading);
    return 1;
}
