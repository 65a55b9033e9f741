#pragma once
// What the map view asks of the subsystems above it that have not landed yet: whether the GPS
// link is receiving and the sound system's step. Each has a least form (not receiving; a
// counted no-op) that serves until the owner registers its hook. (The application's screen
// mode is the settings' AppIsDeviceModelScreen.) Main thread only.
#include <cstdint>

struct MAPVIEWHOOKS {
    int (*pfnGpsIsReceiving)();
    void (*pfnSoundUpdate)();
};

// Copies the hooks; null restores every least form.
void MapViewSetHooks(const MAPVIEWHOOKS* pHooks);

// The GPS driver's side, registered by the driver while it lives: whether it receives (it
// answers in place of pfnGpsIsReceiving above), and the debug tap's simulated fix at a point
// in map units.
struct MAPVIEWGPSHOOKS {
    int (*pfnIsReceiving)();
    void (*pfnDebugFix)(int32_t gpLongitude, int32_t gpLatitude);
};
// Copies the hooks; null: no GPS driver.
void MapViewSetGpsHooks(const MAPVIEWGPSHOOKS* pHooks);
// Puts a simulated fix at the point; without a driver nothing happens.
void MapViewGpsDebugFix(int32_t gpLongitude, int32_t gpLatitude);

int MapViewGpsIsReceiving();
void SoundUpdate();
int SoundUpdateCount(); // calls of SoundUpdate that reached no sound system
