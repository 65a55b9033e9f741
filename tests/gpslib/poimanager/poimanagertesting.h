#pragma once
// Shared set-up of the POI query tests: a map of one street-grid area whose POI index set is a
// quad tree of four leaves, each holding the POIs given for it under the word "bank", opened as
// detail maps of a fresh map database.
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/textlist.h"
#include "tests/gpslib/geodb/geodbtesting.h"

#include <string>
#include <vector>

// The map's box, and the middle where its four leaves meet; positions are multiples of 256.
const int32_t QUAD_WEST = 64000, QUAD_NORTH = 192000, QUAD_SIZE = 25600;
const int32_t QUAD_MIDX = QUAD_WEST + QUAD_SIZE / 2, QUAD_MIDY = QUAD_NORTH - QUAD_SIZE / 2;
enum { QUAD_NW, QUAD_SW, QUAD_NE, QUAD_SE }; // the leaves in the order the set stores them

struct PLACEDPOI {
    DWORD nId;
    int32_t x, y;
};

// A map whose index set leaves hold the POIs (a leaf without POIs holds no index).
MAPBYTES QuadPoiMap(DWORD nMapId, const std::vector<std::vector<PLACEDPOI>>& aLeaves);

std::unique_ptr<textlistof<char16_t>> PoiWords(const std::vector<std::u16string>& a);
std::vector<DWORD> HitIds(const RECORDLIST* p);

class POIQUERYTEST : public GEODBTEST
{
protected:
    void OpenFiles(const std::vector<MAPBYTES>& aFiles);
    DBFile* File(int n) { return pDB->lDBFiles.Get(n); }
};
