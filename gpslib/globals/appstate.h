#pragma once
// The application state: the values the program keeps between runs and shares between its
// screens. theState is made by the application start (or a tool) and lives until its exit.
// Main thread only.
// FIXME: the least form the map database needs: map centre, start position and the first-start
// flag; the state variables, their persistence and the histories come later.
#include "lumora/base/tools/zqfixed.h"

class APPSTATE
{
public:
    APPSTATE() = default;
    APPSTATE(const APPSTATE&) = delete;
    APPSTATE& operator=(const APPSTATE&) = delete;

    // Copies the map centre into out and returns it.
    ZQPOINT* GetMapCentre(ZQPOINT* pOut) const;
    void SetMapCentre(const ZQPOINT& pt) { ptMapCentre = pt; }

    ZQPOINT ptMapCentre{0, 0};     // map units; where the map view starts
    ZQPOINT ptStartPosition{0, 0}; // route start while no GPS position is known
    int32_t nFirstStart = 1;       // cleared once a start centre was chosen
};

extern APPSTATE* theState;
