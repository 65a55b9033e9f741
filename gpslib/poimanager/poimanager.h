#pragma once
// The POI searches of the search screens. POIMANAGER starts them: the map POIs through a
// stepped query manager over the ranges the category tree selects, the user's own POIs at once
// from the user POI container. POIRESULTSET holds what a search produced: the user POI hits
// until the model merges them, and the query manager with its growing result. POIMANAGER is
// stateless; a result set belongs to its caller (the POI search model). Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

class DBFile;
class GEODB;
class POICATEGORYTREE;
class POIFILTER;
class QUERYMGR_POI;
class RECORDLIST;

enum {
    POISEARCH_USERPOIS = 100,       // the category of the user's own POIs
    POISEARCH_BYNAME = 0x40,        // user POIs ordered by name instead of distance
    POISEARCH_USERPOIFILE = 0x8000, // the map-file index of a user POI hit
    POISEARCH_MAX_WORDS = 20,       // query words the user POI search looks at
};

class POIRESULTSET
{
public:
    POIRESULTSET() = default;
    ~POIRESULTSET();
    POIRESULTSET(const POIRESULTSET&) = delete;
    POIRESULTSET& operator=(const POIRESULTSET&) = delete;

    int GetCount() const; // hits in the result
    // Store a new pointer and answer the old one (the caller's now).
    QUERYMGR_POI* SetQueryManager(QUERYMGR_POI* p);
    RECORDLIST* SetResult(RECORDLIST* p);
    QUERYMGR_POI* DetachQueryManager();
    RECORDLIST* DetachResult();

    RECORDLIST* pResult = nullptr;   // the hits shown
    RECORDLIST* pUserHits = nullptr; // user POI hits, until merged into the result
    int bOwns = 1;                   // the set deletes its lists and query manager
    QUERYMGR_POI* pQueryMgr = nullptr;
};

class POIMANAGER
{
public:
    // A new result set: user POI hits for category -1 or 100, a query manager of the map POIs
    // for any other category (-1 included). A radius of 0 or below means no limit.
    static POIRESULTSET* Search(DWORD nFlags, const textlistof<char16_t>* pWords, int nCategory,
                                int nGroup, const char16_t* pBrand, int32_t x, int32_t y,
                                int32_t nRadius, const listof<DBFile>* plFiles);
    static POIRESULTSET* SearchMapPois(DWORD nFlags, const textlistof<char16_t>* pWords,
                                       int nCategory, int nGroup, const char16_t* pBrand, int32_t x,
                                       int32_t y, int32_t nRadius, const listof<DBFile>* plFiles);
    // The user POIs of a group (-1: every group) whose names hold every word, by distance or,
    // with POISEARCH_BYNAME, by name; the radius limits nothing.
    static POIRESULTSET* SearchUserPois(DWORD nFlags, const textlistof<char16_t>* pWords,
                                        intptr_t nGroup, int32_t x, int32_t y, int32_t nRadius);

    // Category trees: over every open map, around a position (every detail map for a radius
    // of 0), or over a filter's maps. The caller deletes the tree.
    static POICATEGORYTREE* BuildCategoryTree(GEODB* pDB = nullptr);
    static POICATEGORYTREE* BuildCategoryTreeAround(int32_t x, int32_t y, int32_t nRadius,
                                                    GEODB* pDB = nullptr);
    static POICATEGORYTREE* BuildCategoryTreeForFilter(const POIFILTER& filter,
                                                       GEODB* pDB = nullptr);
};
