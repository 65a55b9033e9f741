#pragma once
// The background areas of one numbered leaf of a level tree (kind 7, index n x 8 + level):
// items that are sets of closed rings or one open polyline, each with its zone and display
// class, delta-coded around an origin the record carries. Cached and immutable; main thread
// only. Read answers false on a stream that is cut or whose counts its bytes cannot hold; a
// ring or line of no points is a broken invariant.
#include "gpslib/geodb/mapdirectory.h"

// One ring or polyline: its box, first point and the offsets to each next point.
struct SAREACONT {
    int32_t minX, minY, maxX, maxY;
    WORD m;
    GEOCOORD first;
    GEOCOORD* deltas; // m - 1 offsets, owned (ZQFree); null for one point
};

struct SAREAPOLYSET {
    WORD nRings;
    SAREACONT* pRings; // owned (ZQFree)
};

struct SAREAITEM {
    WORD zone;
    BYTE nClass; // display class 0..3
    DWORD isPoly;
    SAREAPOLYSET polys; // polygon items
    SAREACONT line;     // polyline items
};

class SAREADESC : public GEODBOBJ
{
public:
    ~SAREADESC() override;
    bool Read(RAWREADER& reader, const SAREAHEADER& dir);

    int nItems = 0;
    SAREAITEM* pItems = nullptr; // owned (ZQFree)
};

// Whether a point lies inside the polygon set of one item, by the even-odd rule over all its
// rings (a ring inside another is a hole).
bool PointInPolygonSet(int32_t x, int32_t y, const SAREAPOLYSET& set);
