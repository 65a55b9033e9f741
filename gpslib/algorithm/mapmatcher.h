#pragma once
// The map matcher: snaps each GPS fix to the road the vehicle most probably drives on. It keeps
// candidate segments with one probability per driving direction, carries them from fix to fix
// along the road network by the distance driven, scores the segments near the fix by distance
// and heading, favours the planned route just ahead, estimates how precise the fixes are and
// freezes its answer while the vehicle stands. The fix is read from the application state.
// Main thread only; inconsistent candidate data is a fatal broken invariant.
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"

#include <cstdint>
#include <vector>

class ALGORITHM;
class GEODB;
class ZQUIVAR;

// Receives the matcher's trace lines; none (the default) discards them.
extern void (*pfnStrapTrace)(const char* szLine);

// A segment of the planned route just ahead of the vehicle.
struct STRAPROUTESEG {
    int32_t nFileId;
    int32_t nSegmentId;
    int32_t nJuncId; // the junction the route drives to on the segment
};

// One candidate segment; index 0 of a pair is the stored direction, 1 the other way.
struct STRAPCANDIDATE {
    int32_t nFileId;
    int32_t nSegmentId;
    int32_t nJuncId;
    int32_t nJuncId2;
    int32_t nOffset[2];
    GEOCOORD gc_Point[2];
    double fProb[2];
    int32_t nDist[2]; // -1 before the first scoring
    double fAngle[2]; // radians counter-clockwise from east
    double fPrevProb[2];
    double fNextProb[2];
    int32_t bRouteWeighted[2];
};

class TAZZLESTRAPON
{
public:
    TAZZLESTRAPON(ALGORITHM* pOwner, GEODB* pDatabase);
    TAZZLESTRAPON(const TAZZLESTRAPON&) = delete;
    TAZZLESTRAPON& operator=(const TAZZLESTRAPON&) = delete;

    // Processes the fix in the application state; bReset starts afresh (track replay).
    void Update(int bReset);
    // The matched road position into the record's input fields (nRouteDistance: metres from
    // the fix to the road) and the distance as the answer, or -1 without a match.
    int GetMatch(ITINERSTAT* pMatch, double* pProb, int* pFrozen) const;
    int GetSegmentState(int nFile, int nSegment, int nDirection) const;
    static double AngleDiff(double a, double b);

    // ---- The steps of Update, open to tests ----
    void UpdatePrecision(DWORD dt);
    STRAPCANDIDATE* FindOrAddCandidate(int nFile, DWORD nJunc, DWORD nJunc2, DWORD nSegment);
    void FindCandidates();
    // The shape runs from junction A through the inner points to junction B, in map units.
    void ScoreSegment(int nFile, DWORD nJuncA, DWORD nJuncB, DWORD nSegment, int nLength,
                      int nRuleFlags, const std::vector<GEOCOORD>& aShape);
    void SegmentProbability(double d, double a, double* p0, double* p1) const;
    void PropagateCandidates(DWORD dt);
    void ApplyPlannedRoute();
    double GetPlannedRouteWeight();
    void RemoveWeakCandidates();
    void SelectBestMatch();
    void PrecisionFromCandidates();
    void Standstill();

    // The planned route just ahead of the vehicle; without it the owner's itinerary answers,
    // and without an owner there is no route.
    void (*pfnRouteAhead)(void* pContext, std::vector<STRAPROUTESEG>* pOut) = nullptr;
    void* pRouteAheadContext = nullptr;

    DWORD nLastTick = 0;
    listof<STRAPCANDIDATE> lCandidates;
    int32_t bFrozen = 0;
    int32_t bNoFreeze = 0;
    GEOCOORD gc_FreezePos{0, 0};
    GEOCOORD gc_SlowPos{0, 0};
    GEOCOORD gc_PrevPos{0, 0};
    int32_t bHasPrevPos = 0;
    int32_t bHeadingValid = 0;
    double fHeading = 0;
    int32_t bPrevHeadingValid = 0;
    double fPrevHeading = 0;
    int32_t bFreeMovement = 0;
    GEOPROJ Proj;
    double fPrecision = 25.0;
    double fHeadingWeight = 0;
    ITINERSTAT Match;
    int32_t bMatchValid = 0;
    double fMatchProb = 0;
    double fMatchAngle = 0;
    ITINERSTAT FrozenMatch;
    double fProbFrozen = 0, fAngleFrozen = 0;
    ZQUIVAR* pPlannedRouteWeightVar = nullptr;
    ALGORITHM* pAlgorithm;
    GEODB* pDB; // null: the program's map database

private:
    GEODB* DB() const;
    GEOCOORD Fix() const;
    double Speed() const;
    void RouteAhead(std::vector<STRAPROUTESEG>* pOut);
};

// The controller's hold on its matcher: deleting it deletes the matcher and its candidates.
struct STRAPHOLDER {
    ALGORITHM* pAlgorithm;
    TAZZLESTRAPON* pMatcher;
    ~STRAPHOLDER() { delete pMatcher; }
};
