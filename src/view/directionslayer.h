#pragma once
// The main screen's guidance engine and the layer that shows its manoeuvre icon: for every
// position the main screen takes it has the map matcher snap the fix to the road, finds the
// vehicle's place on the itinerary, fills the navigation status record, writes the guidance
// widgets of the screen (distance and time to the manoeuvre, street names, the remaining
// route, arrival clocks, speed and limit), decides the voice prompts of the next manoeuvre,
// marks and drops reached waypoints, warns of speed and cameras and re-plans once the vehicle
// has left the route. Widgets, variables and scripts are the screen's, found by name when
// used; a missing optional one skips its step. Main thread only.
#include "gpslib/algorithm/itiner.h"
#include "gpslib/algorithm/voicecommand.h"
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/libc/listof.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "src/view/guidancehost.h"

#include <cstdint>

class ALGORITHM;
struct SEGMENT;
class ZQUISCREEN;
class ZQUISCRIPT;
class ZQUISPRITE;
class ZQUIVAR;
class ZQUI_VECTOR_TEXT;

// Kinds of position the main screen hands over.
enum {
    DIRMODE_NONE = 0,
    DIRMODE_GPS = 1,        // live fix, no route simulation running
    DIRMODE_BACKGROUND = 2, // a fix that touches nothing shown
    DIRMODE_GPS_SIM = 3,    // live fix while a route simulation runs
    DIRMODE_SIM = 4,        // a step of the route simulation: placed on the route by geometry
    DIRMODE_SIM2 = 5,
    DIRMODE_SIM_ARG = 6,
    DIRMODE_TRACK = 7, // a replayed track point
};

// Member ids of the layer's commands.
enum {
    DIRECTIONS_ICON_X = 62101,
    DIRECTIONS_ICON_Y = 62102,
    DIRECTIONS_NUM_X = 62104,
    DIRECTIONS_NUM_Y = 62105,
    DIRECTIONS_CLOSEBYPASS = 62107,
};

// What the guidance knows of one position: the map view and the main screen read it.
struct NAVSTATUS {
    int32_t nFile = -1;   // the matched road's map file; -1 nothing matched
    ITINERVIEW aViews[2]; // the next manoeuvre and the one after it; kind 0 none
    int32_t bHasPosition = 0;
    int32_t x = 0, y = 0;    // shown position, map units
    double fHeading = 0;     // degrees clockwise from north
    double fSpeed = 0;       // km/h
    int32_t nSpeedLimit = 0; // the matched segment's limit; 0 none
    int32_t bLimitKmh = 0;
    int32_t bRoadFlag = 1;              // 0 for a segment open in neither direction's rule
    int32_t nManeuverDistance = -1;     // metres; -1 none
    int32_t nManeuverDistanceCm = -1;   // centimetres; -1 none
    double fFixSpeed = 0;               // km/h as the fix gave it
    int32_t xMatched = 0, yMatched = 0; // the point on the road, or the fix
    int32_t bOnRoute = 0;
    int32_t bStreetChoice = 1; // the target street names the manoeuvre's text
    uint32_t nRoadId = 0;      // the matched segment's road record; 0 none
    // The map view's position record this one is drawn from (0 the GPS one, 1 the
    // simulation's); -1 none.
    int32_t nViewRecord = -1;
};

struct MAPVIEWRECORD;
// The map view's position record of a navigation status: the vehicle, its road, speed and
// heading, and the next two turns. bRoadSegments looks the road's segments up in the map
// database; otherwise the record keeps the ones it has.
void CopyToViewRecord(const NAVSTATUS& rec, MAPVIEWRECORD* pOut, bool bRoadSegments);
// The status into the map view's record it is drawn from (nothing for nViewRecord -1).
void PublishNavStatus(const NAVSTATUS& rec, bool bRoadSegments);

// What a speed-camera query answered, as the warning uses it.
struct SPEEDCAMHIT {
    int nKind = 0;      // 0 to 3
    int nLimit = 0;     // km/h; 0 or 999 when the camera has none
    int nAlertType = 0; // 1 to 5
    int nSpeed = 0;     // cm/s
    int nExtra = 0;     // handed to the script as it is
};

// The over-speed decision for one position. S the speed and L the limit in the user's speed
// unit; nBorder, the additions and the kinds (0 percentage, else km/h or mph) as the settings
// give them. The first addition holds below the border, the second from it on.
struct OVERSPEED {
    int bOver = 0;      // above the threshold
    int bStillOver = 0; // above the threshold less the re-warn margin
    int bAbove = 0;     // above the limit itself
};
OVERSPEED JudgeSpeed(int nSpeed, int nLimit, int nRawLimit, int nBorder, int nAdd, int nAddKind,
                     int nAdd2, int nAddKind2, int nRewarnBelow);
// The matcher's distance to the road kept as the vehicle's (-1: off the road): without snapping
// the shown position is the fix, so only a road within 25 m counts; with snapping, one within
// nStrapLimit ("vcf_nMaxStrapDistance").
int KeptRoadDistance(int nDistance, bool bSnap, int nStrapLimit);
// The next automatic re-planning delay (ms) after nDelay, with nStep the configured one:
// nStep first, then nStep + the old delay + 1000, at most 30,000.
int NextReplanDelay(int nDelay, int nStep);
// The metres near the start of a manoeuvre's stretch in which nothing is said yet: a tenth
// of its length, at most 25.
int VoiceGrace(int nLength);
// Whether prompts are considered at nDistance before a manoeuvre of stretch nLength.
bool VoiceConsidered(int nLength, int nDistance);
// The target street shown for a manoeuvre text and the entry's road name at nDistance;
// *pChoice is the record's street-choice flag (1 near or on the entry's road). Cut at the
// first comma and to nOut - 1 characters.
void ChooseTargetStreet(int nDistance, int* pChoice, const char16_t* pText,
                        const char16_t* pRoadName, char16_t* pOut, int nOut);

class DirectionsLayer;

// The layer's command table, ended by a null name.
const CommandTableEntry* DirectionsCommandTable();

// The manoeuvre after the voice entry, for the voice tables' "%then": bound to the layer.
class NextManeuverProvider : public NEXTMANEUVERPROVIDER
{
public:
    explicit NextManeuverProvider(DirectionsLayer* pOwner) : pLayer(pOwner) {}
    int FillNextManeuver(VOCALSTATE* pState) override;

    DirectionsLayer* pLayer;
};

class DirectionsLayer : public ZQLAYER, public ZQUILAYER
{
public:
    // How a sound reached the sound system, for the sound hook.
    // SAY_CLEAR empties the voice queue and stops the prompt being spoken; SAY_DROP only
    // empties the queue.
    enum { SAY_QUEUE = 0, SAY_ALERT = 1, SAY_NOW = 2, SAY_SOUND = 3, SAY_CLEAR = 4, SAY_DROP = 5 };

    // The screen's variables are looked up by name; the controller is the screen's (null: a
    // layer that only draws and answers its commands).
    DirectionsLayer(ZQUISCREEN* pScreen, ALGORITHM* pAlgorithm, GUIDANCEHOST* pHost = nullptr);
    ~DirectionsLayer() override;
    DirectionsLayer(const DirectionsLayer&) = delete;
    DirectionsLayer& operator=(const DirectionsLayer&) = delete;

    // One position (map units, km/h, degrees clockwise from north); the fix is already in
    // the application state.
    void OnPosition(int nMode, int bHasPosition, int32_t x, int32_t y, double fSpeed,
                    double fHeading);
    // The remaining-route widgets: time and distance to the destination and to the next
    // waypoint, arrival clocks; a negative distance means no route. The value and unit
    // widgets are required.
    // bSimulated: the next waypoint as the demo drive reaches it.
    void FillNavFields(double fSeconds, int nMetres, int bSimulated = 0);
    // Where on the itinerary the next waypoint not yet reached lies (a via point, else the
    // destination); -1 without two waypoints.
    int NextWaypointEntry(int bSimulated) const;
    // The repeat command: the current manoeuvre's instruction again, or "!invalid" when the
    // guidance is older than 10 s or has none.
    void SayNextInstruction();
    int IsVoiceOn();
    NAVSTATUS* GetNavRecord(int nMode);
    void SetCockpitControls(int nValue);
    void Idle() {}
    void MarkOverspeedWarned();
    // The guidance widgets of one position: distance, time to the manoeuvre, street names.
    void ShowGuidanceTexts(int nMode, const char16_t* pDistance, const char16_t* pTarget,
                           const char16_t* pActual, int nDistance);

    // Speed display and over-speed alert; speed-camera warnings (modes but the track's).
    void UpdateSpeedLimit(int nMode, int bHasPosition);
    void CheckSpeedCamera(int nMode, int bHasPosition);
    void ShowSpeedCamWarning(const SPEEDCAMHIT& hit);
    void PlaySpeedCamSound(const SPEEDCAMHIT& hit);
    // The speed-camera answer for a query record (latitude and longitude in millionths of a
    // degree, cm/s, whole degrees, the limit unit's code); null asks the map database's store.
    int (*pfnQueryCamera)(void* pContext, const int32_t* pQuery, SPEEDCAMHIT* pHit) = nullptr;
    void* pCameraContext = nullptr;

    // The first description after nEntry that carries an instruction of its own (neither a
    // notice nor a street change), or -1.
    int NextManeuverEntry(int nEntry) const;
    // A voice state for the manoeuvre of description nEntry started afresh.
    void ResetVoice(VOCALSTATE* pState, int nEntry) const;

    // Hears every list of samples the guidance decides on, in order (besides the sound
    // system); none by default.
    void (*pfnSaid)(void* pContext, const valuelistof<const char*>& lSamples) = nullptr;
    void* pSaidContext = nullptr;
    // Hears every sound the layer hands the sound system (SAY_*), in order.
    void (*pfnSound)(void* pContext, int nHow, const char* szName) = nullptr;
    void* pSoundContext = nullptr;

    // The off-route decision after a live fix: off the route but near a road, with a route
    // whose first leg was planned, "vAutoReplan" decides: "OFF" the alert once per departure,
    // "ASK" the question (unless closed or safe mode keeps the driver from being asked),
    // otherwise ("AUTO") re-planning from the vehicle, attempts spaced by a delay that grows
    // up to 30 s and is forgotten 5 s after the vehicle is back.
    void CheckOffRoute(int bOnRoute, int bNearRoad);
    // "nAutoReplanDelay" in ms, 1000 without it.
    int GetAutoReplanDelay();

    // ZQLAYER
    void Paint(ZQPAINTDATA* pPaint) override;
    // ZQUILAYER
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    int OnMouse(int, int, int) override { return 0; }
    void FreeResources() override;
    void LoadResources() override;

    ALGORITHM* pAlgorithm;
    GUIDANCEHOST* pHost; // null: no screen listens
    NAVSTATUS GpsStatus, SimStatus;
    int bSimulationShown = 0;  // the simulation record is the shown one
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

    int nIcon = -1; // phase of the manoeuvre icon; -1 none
    int nExit = -1; // roundabout exit 1 to 9 drawn; others nothing
    int nEntryValue = 0;
    int nIconX = 3, nIconY = 1, nNumX = 11, nNumY = 9; // pixels inside the layer
    // Where the manoeuvre's picture lies, screen pixels (empty before it is loaded): the skin
    // must give the layer room for it.
    ZQRECT PictureRect();
    int bOffRouteAlerted = 0;
    ZQUISPRITE* pIconSprite; // "$diriconbig.spr", owned
    ZQUISPRITE* pExitSprite; // "$exitnums.spr", owned
    int bOverspeedWarned = 0;
    uint32_t dwOverspeedTick = 0; // 0: never warned
    int anLights[2] = {0, 0};
    int bUseLightApi = 0;
    int bAskShown = 1;
    int bReplanClosed = 0;
    int bCamShown = 0;
    int nStreetChoice = 1;
    // The screen's description placed the layer: its cockpit widgets are there to be filled
    // (a main screen without a description guides without them).
    int bCockpit = 0;

private:
    void UpdateGuidance(int nMode, double fSpeed, int32_t x, int32_t y, char16_t* pDistance,
                        char16_t* pTarget, char16_t* pActual, int* pDistanceOut);
    void UpdateVoice(int nMode, double fSpeed);
    // A route not yet driven, without a position: its first manoeuvre seen from its start (its
    // distance text, target street and icon); the distance in metres, -1 when there is none.
    int ShowRouteStart(char16_t* pDistance, char16_t* pTarget);
    bool Arrived(int bSimulated, int nLeft) const;
    void ShowArrival(char16_t* pDistance, char16_t* pTarget);
    // The matched segment's road into the record (flag, file, road, limit) and its name into
    // the actual street; Stat names the segment.
    void TakeRoad(NAVSTATUS* pRec, const SEGMENT* pSeg, char16_t* pActual);
    void Say(int nHow, const char* szName);
    void SetLights(int a, int b, int c);
    void ResetLights();
    ZQUIVAR* ScreenVar(const char* szName) const;
    int ScreenInteger(const char* szName, int nDefault) const;
    ZQUI_VECTOR_TEXT* Text(const char* szName, bool bRequired, const char* szFatal) const;
    void SetText(const char* szName, const char16_t* pText, bool bRequired = false,
                 const char* szFatal = nullptr);
    void SetTextKey(const char* szName, const char* szKey, bool bRequired = false,
                    const char* szFatal = nullptr);
    void ShowWidget(const char* szName, bool bShow);
    ZQUISCRIPT* Script(const char* szName) const;
    void RunNamedScript(const char* szVar);
};
