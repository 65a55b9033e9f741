#pragma once
// The demo drive: a virtual vehicle that drives the planned route at the roads' speeds and
// offers each new position, with the speed and heading its fix history derives, in place of
// a GPS fix. The main screen owns one for its whole life, gives it its route controller,
// starts and stops it and steps it from its periodic update. Each step takes the road areas
// it reads from the map database and gives them back before it returns; a route that
// breaks the controller's invariants (a marker of an unknown kind) is fatal. Main thread
// only.
#include "gpslib/gpscomm/gpsdata.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

class ALGORITHM;
class GEODB;
struct SEGRULE;

// The speed (km/h) the demo drive drives a road at: its posted limit where the map has one
// (the rule's alternative speed), else its routing speed.
int RoadSpeed(const SEGRULE& rule);

enum {
    ROUTESIM_NORMAL = 0, // the road's speed times the speed factor, within 10 .. 200 km/h
    ROUTESIM_FAST = 1,   // ten times the road's speed, without bounds
};

// The stopped marker, which the main screen moves on once it has reacted to a stop.
enum {
    ROUTESIM_NOT_STOPPED = 0,
    ROUTESIM_STOPPED = 1,
    ROUTESIM_STOP_SEEN = 2,
};

class ROUTESIMULATION
{
public:
    explicit ROUTESIMULATION(ALGORITHM* pController = nullptr);
    ROUTESIMULATION(const ROUTESIMULATION&) = delete;
    ROUTESIMULATION& operator=(const ROUTESIMULATION&) = delete;

    void SetAlgorithm(ALGORITHM* pController) { pAlgorithm = pController; }
    // Starts from where guidance last placed the vehicle on the route (the route's start when
    // nowhere); nothing when already running. bStepNow runs the first step at once.
    void Start(int nNewMode, int bStepNow);
    // Takes a stopped drive up again where its vehicle stood, on the same route, without
    // starting the itinerary's own progress afresh (what was said is not said again). False
    // when the place is no longer on the route; nothing when already running.
    bool Resume(int nNewMode);
    // A running drive ends and reports it through the stopped marker.
    void Stop();
    // One move along the route for the time since the last move (a second for the first);
    // while that time is due less than a metre, the vehicle waits for more.
    void Step();
    // A position unlike the last one becomes the newest simulated fix.
    // The position the drive reached at the step's time nTick: the fix carries that time, not
    // the clock's reading when it is added (a thread held in between showed a jump in speed).
    void SetPosition(int32_t x, int32_t y, uint32_t nTick);

    GPSFIXRING fixes;         // the simulated fixes; speed and heading come from them
    GEOCOORD gcLast{0, 0};    // the last position handed to the fixes
    double dCurrentSpeed = 0; // km/h of the last step, for display
    double dDriveSpeed = 0;   // km/h of the last move, from which the drive gains speed
    int bPositionChanged = 0; // a new position waits; the main screen clears it
    int nStopped = ROUTESIM_NOT_STOPPED;
    int bRunning = 0;
    int bReachedEnd = 0;          // the last drive ran to its route's end (not stopped on it)
    int nRouteEntry = 0;          // index into the route result's entries
    int32_t nOffset = 0;          // centimetres driven along the current entry
    uint32_t nLastStepTick = 0;   // 0: no step yet
    int nMode = ROUTESIM_NORMAL;  // any non-zero value drives fast
    ALGORITHM* pAlgorithm;        // not owned
    double dSpeedFactor = 1.0;    // 0.5 .. 1.0, the normal drive's pace
    int nDistanceToManeuver = -1; // metres, written by guidance; -1 none
    GEODB* pGeoDB = nullptr;      // the map read; theGeoDB when null

private:
    // A slower road ahead of the vehicle: where it begins, in centimetres from the start of
    // the driven stretch of the current entry, and its speed.
    struct SLOWER {
        int32_t nAtCm;
        double dKmh;
    };
    enum { MAX_SLOWER = 8 };

    GEODB* DB() const;
    void TakePassedEntries();
    void AdjustSpeedFactor();
    void LookAhead(int32_t nLengthHere, double dKmhHere);
    double BrakingBound() const;

    // The slower roads within braking distance ahead of entry nAheadEntry (-1: not looked
    // yet), each slower than the one before; looked up again when the entry changes.
    int nAheadEntry = -1;
    int nAheadCount = 0;
    int32_t nAheadSegment = 0;
    SLOWER aSlower[MAX_SLOWER] = {};
    int nSlowerCount = 0;
};
