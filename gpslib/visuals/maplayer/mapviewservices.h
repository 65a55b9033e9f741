#pragma once
// What the map view asks of the subsystems above it that have not landed yet: whether the GPS
// link is receiving and the sound system's step. Each has a least form (not receiving; a
// counted no-op) that serves until the owner registers its hook. (The application's screen
// mode is the settings' AppIsDeviceModelScreen.) Main thread only.
struct MAPVIEWHOOKS {
    int (*pfnGpsIsReceiving)();
    void (*pfnSoundUpdate)();
};

// Copies the hooks; null restores every least form.
void MapViewSetHooks(const MAPVIEWHOOKS* pHooks);

int MapViewGpsIsReceiving();
void SoundUpdate();
int SoundUpdateCount(); // calls of SoundUpdate that reached no sound system
