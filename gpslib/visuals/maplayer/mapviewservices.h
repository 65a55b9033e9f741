#pragma once
// What the map view asks of the subsystems above it that have not landed yet: whether the GPS
// link is receiving, the sound system's step, the announcement of the GPS link's state to the
// screen, and the fix record the debug tap writes. Each has a least form (not receiving; a
// counted no-op; the last fix kept) that serves until the owner registers its hook. (The
// application's screen mode is the settings' AppIsDeviceModelScreen.) Main thread only.

// A simulated fix put at a tapped point: fix mode 2, status 1, and the figures below. bHeading:
// the heading is new (the fix record's last position is older than this one).
struct MAPDEBUGFIX {
    double dLongitude, dLatitude; // degrees
    double dSpeed;                // km/h
    int bHeading;
    double dHeading; // degrees
    double dHdop;
    unsigned nTick;
};

struct MAPVIEWHOOKS {
    int (*pfnGpsIsReceiving)();
    void (*pfnSoundUpdate)();
};

// The GPS driver's side, registered by the driver while it lives: whether it receives (it
// answers in place of pfnGpsIsReceiving above); the debug tap's fix, written into the driver's
// record; the tick stamp of the record's last position (0 when none).
struct MAPVIEWGPSHOOKS {
    int (*pfnIsReceiving)();
    void (*pfnDebugFix)(const MAPDEBUGFIX* pFix);
    unsigned (*pfnLastFixTick)();
};

// Copy the hooks; null restores every least form.
void MapViewSetHooks(const MAPVIEWHOOKS* pHooks);
void MapViewSetGpsHooks(const MAPVIEWGPSHOOKS* pHooks); // null: no GPS driver
// The screen's announcement of the GPS link's state (null: the least form).
void MapViewSetForceRepaintHook(void (*pfnForceRepaint)());

int MapViewGpsIsReceiving();
void SoundUpdate();
int SoundUpdateCount(); // calls of SoundUpdate that reached no sound system
void MapViewForceRepaint();
int MapViewForceRepaintCount(); // calls that reached no screen
void MapViewDebugFix(const MAPDEBUGFIX* pFix);
unsigned MapViewLastFixTick();
// The least form's record: the fixes written without a driver, and the last of them.
int MapViewDebugFixCount();
const MAPDEBUGFIX* MapViewLastDebugFix();
void MapViewResetRecords();
