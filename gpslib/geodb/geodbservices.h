#pragma once
// What the map database uses of the subsystems above it (route planning, map view), declared
// here so that nothing in this library includes a higher folder. Each service has a least form
// that serves until the higher subsystem registers its own maker. Main thread only.
#include "lumora/base/tools/zqbase.h"

class GEODB;
class GEODBOBJ;

// The route-planning controller the map database owns for its position descriptions. The
// least form finds nothing.
class ALGORITHM
{
public:
    virtual ~ALGORITHM() = default;
    // The settlement key of the nearest road of a settlement, searched outward from both ends of
    // the segment; 0 when none.
    virtual DWORD FindPathBetween(int nFile, DWORD nStartJunction, DWORD nOtherJunction,
                                  DWORD nSegment, int nDistance);
};

// The map view's cache of overlay items (16 slots); the map database only makes and deletes it.
class OVERLAYITEMCACHE
{
public:
    virtual ~OVERLAYITEMCACHE() = default;
    static const int SLOTS = 16;
};

// Makers the higher subsystems register (null: the least forms above).
void GeoDBSetAlgorithmMaker(ALGORITHM* (*pfnMake)());
void GeoDBSetOverlayCacheMaker(OVERLAYITEMCACHE* (*pfnMake)());
ALGORITHM* GeoDBMakeAlgorithm();
OVERLAYITEMCACHE* GeoDBMakeOverlayCache();

// A route-search node: an element of a road-network area, whose area is fetched from the
// object cache on first use and given back when the node is released.
struct PathNode {
    DWORD nElementId;  // area index << 16 | element index
    GEODB* pGeoDB;
    int nFile;
    GEODBOBJ* pArea; // held while bHeld
    int bHeld;

    void Init(GEODB* pDB, int nFileNumber, DWORD nElement);
    GEODBOBJ* GetArea(); // null when the area cannot be loaded
    void Release();
};
