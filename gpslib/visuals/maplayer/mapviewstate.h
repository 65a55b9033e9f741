#pragma once
// The view flags and the vehicle's position records that the map view shares with the main
// screen and the GPS link: follow, heading-up, overview and the automatic modes, whether and
// where a GPS position is known, and the two current-position records. The map view reads and
// writes them; the GPS link and the main screen fill them once they exist (until then no
// position is received and every flag keeps its start value). One record for the program
// (GetMapViewState); main thread only.
#include "lumora/base/tools/zqfixed.h"

// A next turn as guidance shows it: state 1 shows it, the distance to it in metres, its
// position, and the junction and segment of the map file whose direction it takes.
struct MAPTURNRECORD {
    int nState = 0;
    int nDistance = 0;
    ZQPOINT gcPosition{0, 0};
    int nFile = -1;
    uint32_t nJunction = 0;
    uint32_t nSegment = 0;
};

// One current-position record of the navigation state.
const int MAPVIEW_ROAD_SEGMENTS = 32;

struct MAPVIEWRECORD {
    int nFileId = -1; // the map file of the road the vehicle is on
    // The segments (area << 16 | index) of the road the vehicle is on; the map view labels
    // none of them while navigating.
    int nRoadSegments = 0;
    uint32_t anRoadSegments[MAPVIEW_ROAD_SEGMENTS] = {};
    int bPositionValid = 0;
    ZQPOINT gcPosition{0, 0};
    double dHeading = 0.0;       // degrees
    double dSpeed = 0.0;         // km/h
    double dSmoothedSpeed = 0.0; // km/h, written by the automatic view
    int bNotBothWays = 0;        // the current road is not open in both directions
    int bNextManeuver = 0;
    int nNextManeuverDistance = 0;   // metres
    int nNextManeuverDistanceCm = 0; // centimetres
    MAPTURNRECORD aTurns[2];
};

struct MAPVIEWSTATE {
    int bFollowGps = 0;
    int bHeadingUp = 0;
    int bAutoZoomOn = 0;
    int bAutoTiltOn = 0;
    int bHeadingRestore = 1;
    int bAutoZoomNorthUp = 0;
    int bOverview = 0;
    int bNorthUp = 0;
    int bNavigateView = 0;
    int bLandscape = 0;        // set by the main screen for the landscape orientations
    int bGpsPositionKnown = 0; // a position was received since start
    int bGpsPositionValid = 0; // the position is valid now
    int bValidFix = 0;
    int abGpsQuality[2] = {0, 0}; // copied from the GPS link at each position step
    int bRecenterOnCursor = 0;    // a user cursor move re-centres the view in navigate mode
    int bDebugTapKey = 0;         // the debug tap key is down: a tap puts a GPS fix
    ZQPOINT gcGpsPosition{0, 0};
    ZQPOINT gcLastMapPosition{0, 0}; // the map view's centre of its last frame
    int bSecondRecord = 0;           // GetViewRecord answers the second record
    MAPVIEWRECORD aRecords[2];
    MAPTURNRECORD Turn; // one more next turn, beside the records'
};

MAPVIEWSTATE& GetMapViewState();
// Back to the start values (tests, and a restart of the program).
void ResetMapViewState();
MAPVIEWRECORD* GetViewRecord();
