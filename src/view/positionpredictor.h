#pragma once
// Moves the shown vehicle position on between two GPS fixes: along the matched road (the
// planned route while the vehicle is on it, else the most plausible continuation at each
// junction), or in a straight line from the last fix when no road is matched, and turns the
// shown heading smoothly toward the fix's. It writes the GPS navigation status record: shown
// position, heading and the fine distance to the next manoeuvre. A step more than 4 s after the
// last fix or step does nothing, so a lost signal freezes the shown position. Main thread only.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

class ALGORITHM;
struct ITINERSTAT;
struct NAVSTATUS;

// An angle in degrees mapped into [-180, 180).
double NormalizeDegrees(double fDegrees);

// One road that leaves a junction, as the walk off the route weighs it.
struct PREDICTEDBRANCH {
    int bProhibited = 0;   // the turn onto it from the current segment is forbidden
    int bSameRoad = 0;     // it carries the current segment's road id
    int bSameClass = 0;    // its road class equals the current one's
    double fDeviation = 0; // radians from straight on, 0 to pi
};
// The branch the vehicle most plausibly takes: +100 the same road, +30 the same class, and
// within 30 degrees of straight on up to +20 the farther it deviates; the first of equal scores.
// -1 when there is none, or when the winner turns off by more than 30 degrees.
int ChooseBranch(const PREDICTEDBRANCH* pBranches, int nCount);

class POSITIONPREDICTOR
{
public:
    enum {
        MIN_SPEED_KMH = 4, // slower, only the heading turns
        STALE_MS = 4000,   // a step this long after the last does nothing
        HEADING_RESET_MS = 3000,
        HEADING_SPAN_MS = 1000,
        MIN_TURN_RATE = 30,    // degrees per second
        STRAIGHT_DEGREES = 30, // a continuation within this of straight on
    };

    // The shown position of the record becomes the origin; the clock starts.
    void Restart(const NAVSTATUS& rec);
    // The road position of a snapped fix (nLengthCm: its segment's length). bOnRoute: the
    // position lies on the planned route at list item pStat->nRecord of itinerary version
    // pStat->nGeneration.
    void SetRoad(const ITINERSTAT& stat, int32_t nLengthCm, int bOnRoute);
    // 1 when it moved the shown position or turned the heading of the record. The record
    // is handed on to the map view's (PublishNavStatus).
    int Step(NAVSTATUS* pRec);
    // The heading to show for a live fix's heading.
    double SmoothHeading(double fFixHeading);
    // The shown heading one step nearer the target heading.
    double TurnHeading(double fTarget);
    // Whether segment nOut continues segment nIn straight on (within 30 degrees) at the junction;
    // never for the same segment.
    bool IsStraightOn(int nFile, DWORD nJunction, DWORD nIn, DWORD nOut) const;

    int bEnabled = 0;           // live positions are guided
    int bLost = 0;              // the road walk found no continuation
    uint32_t dwLastStep = 0;    // tick of the last step or restart; 0 never started
    uint32_t dwLastRestart = 0; // tick of the last restart
    int32_t xOrigin = 0, yOrigin = 0;
    double fShownHeading = 0, fTargetHeading = 0, fRefHeading = 0;
    double fTurnRate = MIN_TURN_RATE; // degrees per second
    int bTurned = 0;
    uint32_t dwLastTurn = 0;
    int bRoad = 0;
    int32_t nFile = -1;
    DWORD nFromJunction = 0, nToJunction = 0, nSegment = 0;
    int32_t nOffset = 0;    // cm from the from junction
    int32_t nDirection = 0; // > 0 from the from junction to the to junction
    int32_t nLength = 0;    // cm
    int32_t nTravelled = 0; // cm since the fix
    int bOnRoute = 0;
    int32_t nListPos = -1;
    int32_t nVersion = -1;
    ALGORITHM* pAlgorithm = nullptr;

private:
    int Advance(NAVSTATUS* pRec);
    // Onto the next segment at the junction reached; false sets lost.
    bool Continue(DWORD nJunction);
    bool ContinueOnRoute(DWORD nJunction);
    bool ContinueOffRoute(DWORD nJunction);
    void EnterSegment(DWORD nJunction, DWORD nNextSegment, DWORD nFar);
};
