#pragma once
// What a map POI search asks for: the centre and radius, the category, group and brand, the
// query words and the maps to read. Made for one search by POIMANAGER and deleted when the
// search's query manager is made; main thread only. It owns its list of maps, not the maps.
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

class DBFile;
class GEODB;

enum {
    POIFILTER_AROUND = 1, // made around a position
    POIFILTER_FILES = 2,  // made for given maps
};

const int32_t POIFILTER_DEFAULT_RADIUS = 100000; // metres

class POIFILTER
{
public:
    // Around a position: the detail maps whose boxes meet the square of the radius around it;
    // every detail map for a radius of 0 or less.
    POIFILTER(int32_t x, int32_t y, int32_t nRadius, GEODB* pDB = nullptr);
    // Over the given maps (copied into a list of its own); the centre is the current position.
    explicit POIFILTER(const listof<DBFile>* plGiven);
    ~POIFILTER();
    POIFILTER(const POIFILTER&) = delete;
    POIFILTER& operator=(const POIFILTER&) = delete;

    listof<DBFile>* GetFiles() const { return plFiles; }

    DWORD nFlags;
    GEOCOORD centre{0, 0};
    int32_t nRadius = POIFILTER_DEFAULT_RADIUS;
    int nCategory = -1;
    int nGroup = -1;
    const char16_t* pBrand = nullptr;             // not owned; none or empty: any
    const textlistof<char16_t>* pWords = nullptr; // not owned
    listof<DBFile>* plFiles = nullptr;            // owned list, not owning the maps
};
