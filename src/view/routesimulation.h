#pragma once
// The demo drive along the planned route as the main screen's position step reads it: whether it
// runs, a new simulated position waiting, the marker of a drive that has just stopped, its mode
// and the simulated vehicle. The drive's own stepping comes with the route simulation; until then
// nothing starts one, and Stop only ends it. Main thread only.
#include "lumora/base/tools/zqfixed.h"

struct ROUTESIMULATION {
    enum { STOPPED_NONE = 0, STOPPED_JUST = 1, STOPPED_HANDLED = 2 };

    // Ends a running drive: one more position, the one it stopped at, is handed on.
    void Stop()
    {
        if (!bActive)
            return;
        bActive = 0;
        bNewPosition = 0;
        nStopped = STOPPED_JUST;
    }

    int bActive = 0;
    int bNewPosition = 0; // a simulated position waits for the position step
    int nStopped = STOPPED_NONE;
    int nMode = 0;            // 0 or 1
    ZQPOINT ptPosition{0, 0}; // map units
    double fSpeed = 0;        // km/h
    double fHeading = 0;      // degrees clockwise from north
};
