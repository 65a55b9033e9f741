#include "gpslib/visuals/maplayer/mapviewservices.h"

static MAPVIEWHOOKS theMapViewHooks = {nullptr, nullptr};
static int nSoundUpdates = 0;

void MapViewSetHooks(const MAPVIEWHOOKS* pHooks)
{
    theMapViewHooks = pHooks ? *pHooks : MAPVIEWHOOKS{nullptr, nullptr};
}

int MapViewGpsIsReceiving()
{
    return theMapViewHooks.pfnGpsIsReceiving ? theMapViewHooks.pfnGpsIsReceiving() : 0;
}

void SoundUpdate()
{
    if (theMapViewHooks.pfnSoundUpdate)
        theMapViewHooks.pfnSoundUpdate();
    else
        nSoundUpdates++;
}

int SoundUpdateCount()
{
    return nSoundUpdates;
}
