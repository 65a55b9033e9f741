#pragma once
// The recorded tracks as the map view draws them: a plain record per track that the track
// subsystem fills and keeps valid while it is listed, and the list hook through which the
// frame finds them. Until the track subsystem registers its list there are no tracks. Main
// thread only.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

// A map rectangle {left, bottom, right, top}: smallest longitude, smallest latitude, largest
// longitude, largest latitude, in map units.
struct GRECT {
    GRECT() = default;
    // From a top-left and a bottom-right corner.
    GRECT(int32_t nLeft, int32_t nTop, int32_t nRight, int32_t nBottom)
        : left(nLeft), bottom(nBottom), right(nRight), top(nTop)
    {
    }
    // Edges included.
    bool Intersects(const GRECT& o) const
    {
        return (left > o.left ? left : o.left) <= (right < o.right ? right : o.right) &&
               (bottom > o.bottom ? bottom : o.bottom) <= (top < o.top ? top : o.top);
    }

    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t top = 0;
};

// One point of a track as it is stored: 12 bytes.
struct MAPTRACKPOINT {
    DWORD nTime; // seconds since 1970
    int32_t nLongitude;
    int32_t nLatitude;
};
static_assert(sizeof(MAPTRACKPOINT) == 12, "a track point is stored in 12 bytes");

struct MAPTRACKBLOCK {
    int nPointCount;
    GRECT rcBounds;
    const MAPTRACKPOINT* pPoints; // nPointCount of them
};

struct MAPTRACK {
    int nRowId; // negative while the track is not stored (being recorded)
    int bVisible;
    int color_id;    // 0: not shown, else 1 + nColorIndex
    int nColorIndex; // into the colour profile's track colours
    int nPointCount;
    int nBlockCount;
    const MAPTRACKBLOCK* pBlocks;
};

// The main screen's track list in display order.
struct MAPTRACKLIST {
    int (*pfnGetCount)();
    const MAPTRACK* (*pfnGetTrack)(int n); // null when the track cannot be shown
};

// Copies the hooks; null: no tracks.
void MapViewSetTrackList(const MAPTRACKLIST* pList);
int MapViewGetTrackCount();
const MAPTRACK* MapViewGetTrack(int n);
