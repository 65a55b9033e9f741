/*
 * Passes the map view's calls on to hooks copied from their owners and looked up at each call, so
 * a change of hooks takes effect at once. While a hook is null, the call falls back to static
 * state here: counters for sound steps and repaints, a count and the last fix for debug fixes.
 * Calls that reach a hook leave that state untouched.
 */
#include "gpslib/visuals/maplayer/mapviewservices.h"

static MAPVIEWHOOKS theMapViewHooks = {nullptr, nullptr};
static MAPVIEWGPSHOOKS theFixHooks = {nullptr, nullptr, nullptr};
static void (*pfnForceRepaintHook)() = nullptr;
static int nSoundUpdates = 0;
static int nForceRepaints = 0;
static int nDebugFixes = 0;
static MAPDEBUGFIX LastDebugFix = {};

void MapViewSetHooks(const MAPVIEWHOOKS* pHooks)
{
    theMapViewHooks = pHooks ? *pHooks : MAPVIEWHOOKS{nullptr, nullptr};
}

void MapViewSetGpsHooks(const MAPVIEWGPSHOOKS* pHooks)
{
    theFixHooks = pHooks ? *pHooks : MAPVIEWGPSHOOKS{nullptr, nullptr, nullptr};
}

void MapViewSetForceRepaintHook(void (*pfnForceRepaint)())
{
    pfnForceRepaintHook = pfnForceRepaint;
}

int MapViewGpsIsReceiving()
{
    // The driver's answer is final even when it is 0; the general hook is asked only without one.
    if (theFixHooks.pfnIsReceiving)
        return theFixHooks.pfnIsReceiving();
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

void MapViewForceRepaint()
{
    if (pfnForceRepaintHook)
        pfnForceRepaintHook();
    else
        nForceRepaints++;
}

int MapViewForceRepaintCount()
{
    return nForceRepaints;
}

void MapViewDebugFix(const MAPDEBUGFIX* pFix)
{
    if (theFixHooks.pfnDebugFix) {
        theFixHooks.pfnDebugFix(pFix);
        return;
    }
    nDebugFixes++;
    // Copied, so the caller's fix may go after the call; pFix must not be null here.
    LastDebugFix = *pFix;
}

unsigned MapViewLastFixTick()
{
    if (theFixHooks.pfnLastFixTick)
        return theFixHooks.pfnLastFixTick();
    return nDebugFixes ? LastDebugFix.nTick : 0;
}

int MapViewDebugFixCount()
{
    return nDebugFixes;
}

const MAPDEBUGFIX* MapViewLastDebugFix()
{
    // Points at the static record, which the next unhooked fix or a reset overwrites.
    return nDebugFixes ? &LastDebugFix : nullptr;
}

void MapViewResetRecords()
{
    // Hooks stay registered and the sound count runs on.
    nForceRepaints = 0;
    nDebugFixes = 0;
    LastDebugFix = MAPDEBUGFIX{};
}
