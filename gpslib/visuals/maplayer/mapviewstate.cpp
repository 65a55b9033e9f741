/*
 * Holds the program's single view state.
 */
#include "gpslib/visuals/maplayer/mapviewstate.h"

static MAPVIEWSTATE theMapViewState;

MAPVIEWSTATE& GetMapViewState()
{
    return theMapViewState;
}

void ResetMapViewState()
{
    // Assigned in place, so references and record pointers already handed out stay valid.
    theMapViewState = MAPVIEWSTATE();
}

MAPVIEWRECORD* GetViewRecord()
{
    return &theMapViewState.aRecords[theMapViewState.bSecondRecord ? 1 : 0];
}
