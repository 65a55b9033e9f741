#pragma once
// The map POIs a map file shows at a scale, and where to find them. A map POI sits in the
// graphics record of its road area; the label set of the file's drawing style whose scale range
// holds the scale is the file's POI layer: its area-tree levels 0 to 3 that carry labels are the
// levels asked for POIs, and its POI label styles name the POI types shown. Main thread only.
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"

class DBFile;
class LABELSET;
class VISUALCONFIG;

const int POILAYER_LEVELS = 4; // area-tree levels 0..3 hold the map's POIs

// The POI layer of one map file at one scale: a view of its drawing style, valid while the
// style is.
class POILAYER
{
public:
    bool IsLevelShown(int nLevel) const;
    // Whether the layer shows POIs of a type; a listed subgroup of -1 matches every subgroup.
    bool ShowsType(int nGroup, int nSubgroup) const;

    const VISUALCONFIG* pStyle = nullptr;
    const LABELSET* pSet = nullptr;
};

// A map POI found in a rectangle.
struct MAPPOIHIT {
    int nFile;  // position of its map in lDBFiles
    DWORD nRef; // its location word: road area << 16 | index in the area's POI list
    GFXPOI poi; // the graphics record's entry
};

// The map POIs of one file inside a rectangle (north-west and south-east corners, edges inside)
// that its POI layer shows: asked level by level from 3 down to 0, area by area in the order
// the area trees give them; POIs without further data (group 15) are left out. Appends to
// *pHits; answers how many road areas were read.
int CollectMapPois(DBFile* pFile, const POILAYER& layer, const GEOCOORD& nw, const GEOCOORD& se,
                   valuelistof<MAPPOIHIT>* pHits);
