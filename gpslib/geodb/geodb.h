#pragma once
// The map database: the one object through which the program reaches the installed maps.
// theGeoDB owns the open map files of the three map levels (lDBFiles, ordered by level; a
// file's position there is its file number in every OBJID) and the object cache through which
// every map record is fetched and given back. Built by the start step "GEODB CTOR", opened by
// "GEODB INITDBFILES", destroyed at exit. Main thread only: the cache takes no locks, and the
// memory-pressure hook leaves it alone on other threads. A broken map ends the program through
// ShowError (box, "crash.txt", exit status 1).
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/datatable.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodbobj.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

#include <cstddef>
#include <thread>

struct RBTREE;
class ALGORITHMSERVICE;
class GEOSQLDB;
class OVERLAYITEMCACHE;
class ZQCACHECLIENT;
class AREA;
class AREAENUMERATOR;
class AREAIDLIST;
class AREAEXT;
class AREAEXTHEADER;
class AREAGFXDESC;
class POIBRANDTABLE;
class POISTRUCTURE;
class AREATREE;
class BORDERJUNCTIONDESC;
class DECODEHELPER;
class INDEXDESCLIST;
class INDEXER;
class INDEXRECLIST;
class INDEXROOT;
class NLETBLOCK;
class ONEINDEXHEADER;
class INDEXSET;
class OFFSETBLOCK;
class POICSV;
class POIVISDATA;
class SAREADESC;
class SAREAHEADER;
class SAREATREE;
class SETTLEMENTKEYTABLE;
class TMCDESCBLOCK;
class TMCHEADER;
struct CROSSROAD;
struct GEOCOORD;
struct GEOPROJ;
struct ROADSEGREF;
struct ZQPOINT;
struct ACTLAYER;
class VISUALCONFIG;
class ZQINIREAD;

const int MAX_DB_FILES = 250;
const int GDB_MAPLEVELS = 3;

enum {
    GDB_ERROR_IO = 100,      // "File I/O Error"
    GDB_ERROR_CORRUPT = 101, // "File corrupt"
    GDB_ERROR_NOMAPS = 102,  // "Missing map files"
};

// Per-kind load statistics beside the cache (kinds above 16 count as 16); only counted here.
extern DWORD anGeoDBLoadCount[20];
extern DWORD anGeoDBLoadBytes[20];

class GEODB
{
public:
    GEODB();
    ~GEODB();
    GEODB(const GEODB&) = delete;
    GEODB& operator=(const GEODB&) = delete;

    // Opens the maps of the map list, level by level; 0 when the list is empty.
    int InitDBFiles();
    // Builds the POI type lookup from the POI type table, then the POI visibility data.
    void InitAddons();
    // The icon column of the first POI type row of the group and subgroup; false when none.
    bool GetPoiTypeIcon(int nGroup, int nSubgroup, BYTE* pIcon) const;
    // Moves theState's map centre into a detail map when it lies in none, and the start
    // position (with its saved value) to the map centre when it lies in none.
    void FixStartPosition();
    int GetFileLevel(const DBFile* pFile) const; // 0, 1 or 2
    int FindFileIndexById(DWORD nMapId);         // -1 when no open map has the id
    [[noreturn]] void ShowError(int nCode, const char16_t* pText);

    // Opens one map as the next file and adds it to lDBFiles: its position, or -1 (and nothing
    // added) when the file cannot be opened. The map-list step of InitDBFiles and the tools.
    int AddDBFile(const char16_t* pPath, DWORD nOffset, DWORD nLength, int nListPosition);
    // The cache budget of InitDBFiles in KB: from the free memory, or "cache" of "sys.txt".
    static DWORD ComputeCacheBudget();

    // ---- Object cache ----
    GEODBOBJ* GetObject(OBJID nId, void* pExtra = nullptr);
    // Puts a loaded object (id set, held once) into the cache; an id already cached is a
    // broken invariant.
    void Insert(GEODBOBJ* pObj);
    void ReleaseObject(GEODBOBJ* pObj)
    {
        ZQASSERT(pObj->nRefCnt != 0);
        if (--pObj->nRefCnt <= 0)
            ReleaseLast(pObj);
    }
    void AddRefObject(GEODBOBJ* pObj)
    {
        ZQASSERT(pObj->nRefCnt);
        pObj->nRefCnt++;
    }
    void PurgeCache();
    int FreeBytes(size_t nBytes);
    ZQCACHEENTRY* AddCacheClient(ZQCACHECLIENT* pClient, size_t nBytes);
    void RemoveCacheClient(ZQCACHEENTRY* pEntry);
    void TouchCacheClient(ZQCACHEENTRY* pEntry);
    void PurgeCacheClients();
    void InitCache(DWORD nBudgetBytes);
    void DestroyCache();
    void TrimCache();
    void OnPurgeCaches() {}
    void ReserveCache(DWORD) {}
    bool IsMainThread() const { return std::this_thread::get_id() == idMainThread; }

    // ---- Typed access (every result goes back with ReleaseObject) ----
    GEODBRAW* GetHeaderBlock(int nFile);
    STYLEBLOCK* GetStyleBlock(int nFile);
    GEODBRAW* GetRawPage(int nFile, DWORD nPage);
    // A data table's directory (table 0 to 3), and its pages; a page past the directory's
    // last, or above 65535, is none.
    DATATABLEDIR* GetTableDirectory(int nFile, int nTable);
    STRINGBLOCK* GetTablePage0(int nFile, DWORD nPage);
    STRINGBLOCK* GetTablePage1(int nFile, DWORD nPage);
    KEYSTRINGBLOCK* GetTablePage2(int nFile, DWORD nPage);
    POIADDRBLOCK* GetTablePage3(int nFile, DWORD nPage);
    // The POI type table (map-independent, built on first use).
    POICSV* GetPOICSV();
    // An area index of 0 or beyond the last level gives none.
    AREA* GetArea(int nFile, DWORD nArea);
    DECODEHELPER* GetDecodeHelper(int nFile);
    OFFSETBLOCK* GetCodedBlock0(int nFile, DWORD nBlock); // road areas
    OFFSETBLOCK* GetCodedBlock1(int nFile, DWORD nBlock); // graphics areas
    OFFSETBLOCK* GetCodedBlock2(int nFile, DWORD nBlock); // area extensions
    BORDERJUNCTIONDESC* GetIdTable(int nFile);
    INDEXROOT* GetIndexRoot(int nFile);
    INDEXSET* GetIndexSet(int nFile);
    // The search indexes: the descriptor list of the street indexes (none when the map has
    // no index root), an index header by family << 16 | number (none when the family has no
    // such index), and NLET and record-list blocks by their numbers in the map.
    INDEXDESCLIST* GetIndexDesc(int nFile);
    ONEINDEXHEADER* GetIndexHeader(int nFile, DWORD nIndex);
    NLETBLOCK* GetIndexNLET(int nFile, DWORD nBlock);
    INDEXRECLIST* GetIndexRecList(int nFile, DWORD nBlock);
    SAREAHEADER* GetTreeDirectory(int nFile);   // none when the map has no tree directory
    SETTLEMENTKEYTABLE* GetKeyTable(int nFile); // none when the map has no key table
    AREATREE* GetAreaTree(int nFile, DWORD nBlock);
    SAREATREE* GetSAreaTree(int nFile, int nLevel);
    SAREADESC* GetSAreaDesc(int nFile, DWORD nIndex); // n x 8 + level
    // What an area holds beside its graph; none for an index that names no area. The
    // extension reads with the given road area, or takes the area itself.
    AREAGFXDESC* GetGfxArea(int nFile, DWORD nArea);
    AREAEXT* GetAreaExt(int nFile, DWORD nArea, AREA* pArea = nullptr);
    AREAEXTHEADER* GetAreaExtHeader(int nFile);
    POIBRANDTABLE* GetPoiBrands(int nFile);   // none when the map has no brand table
    POISTRUCTURE* GetPoiStructure(int nFile); // none when the map has no POI structure
    TMCHEADER* GetTmcHeader(int nFile);       // none below format version 101
    // Descriptor block b of the TMC header; none past the last block or without a header.
    TMCDESCBLOCK* GetTmcDescBlock(int nFile, DWORD nBlock);
    // 4 x tree level + category of a segment of the area; level -1: the area's own.
    static int GetSegmentClass(const AREA* pArea, DWORD nSegmentId, int nLevel);

    // ---- Area queries (each leaf that meets the box goes to the receiver) ----
    // Level trees: selector 0 or 1 that level; from 2 every level from 2 whose scale limit
    // is above the selector.
    void EnumAreas(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nSelector,
                   AREAENUMERATOR* pReceiver);
    // Area-tree block b by cells, after checking the map rectangle; 1 when the root is a leaf.
    int EnumLevelCells(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nBlock,
                       AREAENUMERATOR* pReceiver);
    // Area-tree block b by content boxes; 1 when the root is a leaf.
    int EnumLevelAreas(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nBlock,
                       AREAENUMERATOR* pReceiver);
    // The road areas of area-tree level nLevel whose content meets the box: the areas whose
    // graphics records hold that level's POIs. A level the map does not have gives none.
    void EnumPoiAreas(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, int nLevel,
                      AREAENUMERATOR* pReceiver);

    // ---- Roads and positions (each gives back every map object it takes) ----
    // The nearest segment to a point over the open maps, detailed maps first: the distance
    // in metres, or -1 when the areas around the point hold none within 5 km.
    int FindNearestRoad(int32_t x, int32_t y, DWORD* pSegment, DWORD* pStart, DWORD* pEnd,
                        int32_t* pPosition, int* pSide, int* pFile);
    // The same within the listed areas of one map.
    int FindNearestSegment(AREAIDLIST* pList, int32_t x, int32_t y, DWORD* pSegment, DWORD* pStart,
                           DWORD* pEnd, int32_t* pPosition, int* pSide);
    // The position nDist (1/100 m; negative counts from the far end) along a segment from one
    // of its junctions, moved nSideOffset x 4 m to the right of its start-to-end direction. A
    // junction and segment that do not meet, or a distance beyond the segment, are fatal.
    void GetPointOnSegment(int nFile, DWORD nJunction, DWORD nSegment, int32_t nDist,
                           int32_t* pLength, GEOCOORD* pPosition, int nSideOffset, double* pAngle,
                           int bScaleToShape);
    // The directions in which a segment leaves a junction and reaches its other end.
    void GetTurnGeometry(int nFile, DWORD nJunction, DWORD nSegment, double* pLeave,
                         double* pArrive, const GEOPROJ* pProj);
    // The same leaving direction for a caller that has the connection at hand: the segment
    // leaves the junction at here (nDirection: its connection's direction bit) for there.
    // pSegmentGfx: the segment's graphics area when the caller holds it already, else null.
    double GetLeaveAngle(int nFile, const GEOCOORD& here, const GEOCOORD& there, DWORD nSegment,
                         int nDirection, const GEOPROJ* pProj, AREAGFXDESC* pSegmentGfx = nullptr);
    // Every segment of a road over its chained records; a new list the caller deletes.
    valuelistof<ROADSEGREF>* GetRoadSegments(int nFile, DWORD nRoad);
    void CollectRoadSegments(int nFile, DWORD nRoad, valuelistof<ROADSEGREF>* pList);
    // The road's records, the base record first; returns that entry (0 for road 0). pList
    // may be null when only the base record is wanted.
    DWORD GetRoadIdList(int nFile, DWORD nRoad, valuelistof<DWORD>* pList);
    void GetCrossingRoads(int nFile, DWORD nRoad, valuelistof<CROSSROAD>* pOut);
    // 1 when the number was found exactly; the position is set in every case.
    int FindHouseNumber(int nFile, DWORD nRoad, int32_t nNumber, GEOCOORD* pPosition);
    // "%d-%d" of the road's lowest and highest house numbers, or "n/a"; a new text.
    char16_t* GetHouseNumberRangeText(int nFile, DWORD nRoad);

    // ---- Places in words (each text a new copy, freed with ZQFree) ----
    // The address text of a position nDistance metres from a junction along one of its
    // segments, on a side (below 1: left or on the line), in an address template of
    // FormatAddress; with type 0 no settlement is looked for along the roads. At most 499
    // characters.
    char16_t* DescribePosition(int nFile, DWORD nJunction, DWORD nSegment, int nDistance, int nSide,
                               int nType);
    // The text of the road nearest to a map position; none when no road is within 5,000 m.
    char16_t* GetLocationText(int32_t x, int32_t y, int nType);
    // The dictionary's name of a road kind (form of way).
    static const char16_t* GetRoadTypeName(int nFow);
    // A settlement key of a road (0 when none): mode 0 as stored, 1 its city, 2 its city
    // when the search index holds that. The road's first postcode key goes to *pPostcode.
    DWORD GetRoadNameId(int nFile, DWORD nRoad, DWORD* pPostcode, int nMode);
    // The name (a new text) and map id of the settlement at a position; 1 when found.
    int GetSettlementNameAt(int32_t x, int32_t y, char16_t** ppName, DWORD* pMapId, DWORD* pKey);
    // "config/countries.txt" and "config/alternames.txt"; a missing file leaves its part empty.
    void LoadCountryConfig();
    void FreeCountryConfig();
    // The three-letter code (szCode holds 4 bytes) of a country named so, or by one of its
    // alternative names, or without its shortest words; 1 when found.
    int FindCountryCode(const char16_t* pName, char* szCode);
    // The name, then its alternatives of "config/alternames.txt": a new list.
    textlistof<char16_t>* GetAlternateNames(const char16_t* pName);
    // Removes the first shortest of the first five words (and every word after them); 0
    // when the text has fewer than two words.
    static int DropShortestWord(char16_t* pText);
    static int RemoveDigits(char16_t* pText); // the new length
    static int KeepDigits(char16_t* pText);
    // The start parameter "address": finds the country (by name, else that of the road
    // nearest the map centre), the place (postcode, else city), the street and the house
    // number (from the street when none is given; -1 without digits) through the address
    // search's list models, and places *pOut; 1 when a position was set. A lookup that
    // stops says why in pMessage (nMessageChars with the terminator; empty otherwise).
    int TestAddressSearch(GEOCOORD* pOut, const char16_t* pCountry, const char16_t* pPostcode,
                          const char16_t* pCity, const char16_t* pStreet,
                          const char16_t* pHouseNumber, char16_t* pMessage, int nMessageChars);

    // ---- Map file lookups ----
    DBFile* FindFileById(DWORD nMapId);    // the first open map with the id
    int GetFileIndex(const DBFile* pFile); // a map that is not open is fatal
    // New non-owning lists of detail maps (level 3), each map id once.
    listof<DBFile>* GetDetailFiles();
    listof<DBFile>* GetCountryFiles(const char* pCountryCode); // three letters
    listof<DBFile>* GetFilesNear(int32_t x, int32_t y, int32_t nRadius);
    // Records, for every pair of maps whose boxes meet and whose border junction tables
    // share a global id, each as the other's neighbour with the combined flags.
    void LinkNeighbourFiles();

    // ---- Drawing styles and colour profiles ----
    // The level styles "config/default.vis" and "config/overview.vis".
    void LoadLevelStyles();
    // A new style read from a style file; a file that cannot be read gives an empty style.
    static VISUALCONFIG* LoadStyleFile(const char16_t* pName);
    // Makes the night or the day set of the current colour profile active and resolves
    // every style's colours again; nothing without a profile.
    void SetNightMode(int bNight);
    void ApplyColors();
    // Put entries at the front of the map view's queue and answer its new head: the file's
    // label set (renderer 5) and zoom style (its draw type) for the scales, when its maxzoom
    // allows; its background areas (renderer 4) carrying the value.
    ACTLAYER* AddStyleLayers(int32_t nZoomScale, int32_t nLabelScale, DBFile* pFile,
                             ACTLAYER* pQueue);
    ACTLAYER* AddAreaLayer(int32_t nScale, DBFile* pFile, ACTLAYER* pQueue, DWORD nValue);

    // ---- Loading ----
    GEODBOBJ* LoadObject(OBJID nId, void* pExtra);
    GEODBOBJ* LoadMapObject(DBFile* pFile, OBJID nId);
    GEODBRAW* LoadRawPage(OBJID nId);
    // Fill the copy with [offset, offset + count) of the map, or with the block behind a
    // length of nWidth bytes; a range outside the map is "File corrupt". 0 when memory ran out.
    int ReadSection(DBFile* pFile, GEODBRAW* pCopy, uint64_t nOffset, DWORD nCount);
    int ReadCountedSection(DBFile* pFile, GEODBRAW* pCopy, uint64_t nOffset, int nWidth);

    listof<DBFile> lDBFiles;                   // owned; ordered by map level
    int anLevelEnd[GDB_MAPLEVELS] = {};        // files after levels 1, 2, 3
    ALGORITHMSERVICE* pAlgorithm = nullptr;    // owned
    GEOSQLDB* pUserDB = nullptr;               // theUserDB, not owned
    OVERLAYITEMCACHE* pOverlayCache = nullptr; // owned
    GEODBCONFIG ColorConfig;                   // the colour profiles
    VISUALCONFIG* pDefaultStyle = nullptr;     // owned
    VISUALCONFIG* pOverviewStyle = nullptr;    // owned
    INDEXER* pIndexer = nullptr;               // the text normaliser; owned
    POIVISDATA* pPoiVisData = nullptr;         // which POIs the map shows; owned
    ZQINIREAD* pCountries = nullptr;           // "config/countries.txt", owned
    char16_t* pAlternames = nullptr;           // "config/alternames.txt" (ZQFree), or none
    // (POI group << 16) + subgroup -> the icon of its type row; equal keys in table order.
    sortedvaluelistof<BYTE> lPoiTypes;
    DWORD nMemoMapId = DWORD(-1);
    int nMemoIndex = -1;
    int nIdSearches = 0; // searches FindFileIndexById made (the memo saves the others)

    // Cache state.
    RBTREE* apTrees[GDB_CACHED_KINDS] = {};
    GEODBOBJ* pHeapHead = nullptr; // most recently released
    GEODBOBJ* pHeapTail = nullptr; // oldest
    int nObjectCount = 0;
    int nObjectsOnGarbageHeap = 0;
    uint64_t nUsedBytes = 0;
    uint64_t nBudget = 0; // bytes
    DWORD nHits = 0;
    DWORD nMisses = 0;

private:
    static void GeoDBLastWords(void*); // ShowError's: the crash report, the user database
    struct CENTRE;
    void LoadHistories();
    void OpenListedMaps(int nLevel, CENTRE* pCentre);
    int DecideDuplicate(int nNew);
    void DropFile(int nIndex, bool bOther);
    void ChooseCentre(DBFile* pFile, int nLevel, CENTRE* pCentre);
    void StartSettlementCentre(CENTRE* pCentre);
    GEODBOBJ* Find(OBJID nId);
    void ReleaseLast(GEODBOBJ* pObj); // its last reference is gone
    void PushHead(GEODBOBJ* pObj);
    void Unlink(GEODBOBJ* pObj);
    void RemoveFromCache(GEODBOBJ* pObj);
    void EvictOldest();
    GEODBOBJ* LoadStyle(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadTableDirectory(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadTablePage(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadRoadMapObject(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadArea(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadCodedBlock(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadAreaTree(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadSAreaDesc(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadGfxArea(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadAreaExt(DBFile* pFile, OBJID nId, AREA* pArea);
    GEODBOBJ* LoadPoiMapObject(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadTmcHeader(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadIndexDesc(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadIndexHeader(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadIndexBlock(DBFile* pFile, OBJID nId);
    GEODBOBJ* LoadTmcDescBlock(DBFile* pFile, OBJID nId);
    OFFSETBLOCK* GetCodedBlock(int nFile, int nTable, DWORD nBlock);
    GEODBOBJ* GetTablePage(int nFile, int nTable, DWORD nPage);
    bool CopyRange(DBFile* pFile, GEODBRAW* pCopy, DWORD nStart, DWORD nEnd);
    listof<DBFile>* GetCountryFiles(const char* pCountryCode, bool bAll);
    int EnumLevel(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, DWORD nBlock,
                  AREAENUMERATOR* pReceiver, bool bByContent, const GEOCOORD* pRootNW,
                  const GEOCOORD* pRootSE);

    GEODBOBJ probe; // the key of tree lookups
    // A memo of the trees' answers by id (direct-mapped): the route search and the itinerary
    // ask for the same few areas again and again. An object leaves it when it leaves its tree.
    enum { RECENT_OBJECTS = 256 };
    static unsigned RecentSlot(OBJID nId) { return (DWORD(nId) * 2654435761u) >> 24; }
    GEODBOBJ* apRecent[RECENT_OBJECTS] = {};
    std::thread::id idMainThread; // the thread that built the database
};

extern GEODB* theGeoDB;

// The memory-pressure hook's work: frees at least max(nBytes, 100000) bytes of released map
// objects; 0 when nothing was freed, when there is no database, or off the main thread.
int GeoDBPurgeMemory(size_t nBytes);

// Appends the report of a fatal map error to "crash.txt" in the current folder; nothing when
// the file cannot be opened.
void WriteCrashReport();
