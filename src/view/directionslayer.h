#pragma once
// The main screen's guidance engine, in its least form: for every position the main screen
// takes it has the map matcher snap the fix to the road, finds the vehicle's place on the
// itinerary, marks and drops reached waypoints, feeds the speed ratio, decides the voice prompts
// of the next manoeuvre and re-plans once the vehicle has left the route. No widgets or
// drawing yet. Main thread only.
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/voicecommand.h"
#include "lumora/base/libc/listof.h"

#include <cstdint>

class ALGORITHM;
class ZQUISCREEN;
class ZQUIVAR;

// Kinds of position the main screen hands over.
enum {
    DIRMODE_NONE = 0,
    DIRMODE_GPS = 1,        // live fix, no route simulation running
    DIRMODE_BACKGROUND = 2, // a fix that touches nothing shown
    DIRMODE_GPS_SIM = 3,    // live fix while a route simulation runs
    DIRMODE_SIM = 4,        // a step of the route simulation: placed on the route by geometry
    DIRMODE_TRACK = 7,      // a replayed track point
};

class DirectionsLayer;

// The manoeuvre after the voice entry, for the voice tables' "%then": bound to the layer.
class NextManeuverProvider : public NEXTMANEUVERPROVIDER
{
public:
    explicit NextManeuverProvider(DirectionsLayer* pOwner) : pLayer(pOwner) {}
    int FillNextManeuver(VOCALSTATE* pState) override;

    DirectionsLayer* pLayer;
};

class DirectionsLayer
{
public:
    // The screen's variables are looked up by name; the controller is the screen's.
    DirectionsLayer(ZQUISCREEN* pScreen, ALGORITHM* pAlgorithm);
    DirectionsLayer(const DirectionsLayer&) = delete;
    DirectionsLayer& operator=(const DirectionsLayer&) = delete;

    // One position (map units, km/h, degrees clockwise from north); the fix is already in
    // the application state.
    void OnPosition(int nMode, int bHasPosition, int32_t x, int32_t y, double fSpeed,
                    double fHeading);

    // The first description after nEntry that carries an instruction of its own (neither a
    // notice nor a street change), or -1.
    int NextManeuverEntry(int nEntry) const;
    // A voice state for the manoeuvre of description nEntry started afresh.
    void ResetVoice(VOCALSTATE* pState, int nEntry) const;

    // Hears every list of samples the guidance decides on, in order (besides the sound
    // system); none by default.
    void (*pfnSaid)(void* pContext, const valuelistof<const char*>& lSamples) = nullptr;
    void* pSaidContext = nullptr;

    ZQUISCREEN* pScreen;
    ALGORITHM* pAlgorithm;
    ITINERSTAT Stat;           // the route position of the last fix
    int nRoadDistance = -1;    // metres from the fix to the matched road, -1 no match
    int bMatchFrozen = 0;      // the match is held while the vehicle stands
    double fMatchProb = 0;     // the matcher's confidence
    int nEntry = -1;           // the description the vehicle is in, -1 off the route
    int nManeuver = -1;        // the next manoeuvre's description, -1 none
    int nVoiceEntry = -1;      // the manoeuvre whose voice state is current
    int nVoiceGeneration = -1; // the itinerary generation of nVoiceEntry
    VOCALSTATE Voice;
    NextManeuverProvider Next{this};
    uint32_t dwFixAcquiredTick = 0; // when the receiver last acquired a fix
    uint32_t dwLastGuidanceTick = 0;
    uint32_t dwLastReplanTick = 0; // 0: no automatic re-planning yet
    int nReplanDelay = 0;          // ms until the next attempt may run; 0 none
    int nReplans = 0;              // automatic re-plannings queued

    // The off-route decision after a live fix: off the route but near a road, with a route
    // whose first leg was planned, "vAutoReplan" decides: "OFF" nothing, "ASK" nothing unless
    // safe mode keeps the driver from being asked, otherwise ("AUTO") re-planning from the
    // vehicle, attempts spaced by a delay that grows up to 30 s and is forgotten 5 s after the
    // vehicle is back.
    void CheckOffRoute(int bOnRoute, int bNearRoad);
    // "nAutoReplanDelay" in ms, 1000 without it.
    int GetAutoReplanDelay() const;

private:
    void UpdateGuidance(int nMode, double fSpeed, int32_t x, int32_t y);
    void UpdateVoice(int nMode, double fSpeed);
    ZQUIVAR* ScreenVar(const char* szName) const;
};
