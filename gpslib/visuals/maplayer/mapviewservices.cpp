#include "gpslib/visuals/maplayer/mapviewservices.h"

static MAPVIEWHOOKS theMapViewHooks = {nullptr, nullptr};
static int nSoundUpdates = 0;

void MapViewSetHooks(const MAPVIEWHOOKS* pHooks)
{
    theMapViewHooks = pHooks ? *pHooks : MAPVIEWHOOKS{nullptr, nullptr};
}

static MAPVIEWGPSHOOKS theGpsHooks = {nullptr, nullptr};

void MapViewSetGpsHooks(const MAPVIEWGPSHOOKS* pHooks)
{
    theGpsHooks = pHooks ? *pHooks : MAPVIEWGPSHOOKS{nullptr, nullptr};
}

void MapViewGpsDebugFix(int32_t gpLongitude, int32_t gpLatitude)
{
    if (theGpsHooks.pfnDebugFix)
        theGpsHooks.pfnDebugFix(gpLongitude, gpLatitude);
}

int MapViewGpsIsReceiving()
{
    if (theGpsHooks.pfnIsReceiving)
        return theGpsHooks.pfnIsReceiving();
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
