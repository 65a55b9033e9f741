#pragma once
// Queries of the search indexes: one word looked up in one index of one map, the words of a
// query combined into one list of hits (every query word must match a word of the name of
// its own), and the address queries of the search screens: places (settlements, postcodes
// and their POIs) of a country, the streets of a settlement or postcode area, and UK
// postcodes. Query words are lower case and normalised (SplitQueryWords, then
// INDEXER::MapChars), as the indexes store them. Hits sort by key: exact word matches before
// prefix matches, then by rank. No returned list holds more than 300 hits. Everything taken
// from the object cache is given back before a query returns; the caller owns the lists.
// Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/textlist.h"

class DBFile;
class NAMETABLE;

const DWORD INDEX_RANGE_CAP = 0x4000;            // records of one word range, unless uncapped
const DWORD INDEXQUERY_CACHE_RESERVE = 0x200000; // bytes the cache makes room for first
const int INDEXQUERY_MAX_WORDS = 20;             // query words looked at

// A query word and how many query words (itself included) equal it or begin with it.
struct WORDGROUP {
    const char16_t* pWord; // into the query's list
    int nCount;
};

// The groups of the first 20 words, in order; a word equal to an earlier one forms none.
void GroupQueryWords(const textlistof<char16_t>* pWords, valuelistof<WORDGROUP>* pTasks);
// Appends the hits of one word (none: every record) of index nIndex (family << 16 | number).
void LookupWord(RECORDLIST* pList, const char16_t* pWord, DBFile* pFile, DWORD nIndex,
                NAMETABLE* pSource, RECORDLISTFACTORY* pFactory);
// The hits matching every word; without words every record when bListAll is set (or the
// index is inline and bListAllIfInline is set), else none.
RECORDLIST* QueryIndex(const textlistof<char16_t>* pWords, DBFile* pFile, DWORD nIndex,
                       NAMETABLE* pSource, RECORDLISTFACTORY* pFactory, int bListAll,
                       int bListAllIfInline);
// The streets of the settlement or postcode of a hit id (kind 1 or 0) in the map; none for
// other kinds.
RECORDLIST* QueryStreets(const textlistof<char16_t>* pWords, DBFile* pFile, DWORD nHitId);
// The streets of a settlement in every map of its country that shares it.
RECORDLIST* QuerySettlementStreets(const textlistof<char16_t>* pWords, DBFile* pFile, DWORD nKey,
                                   RECORDLISTFACTORY* pFactory, int bListAll);
// Settlements, postcodes and POIs of the country's maps whose names contain the words: all
// hits, and the top-level hits (without the children of listed or dropped settlements);
// *pFolded tells whether the two differ. Either list may be none.
void QueryPlaces(const char* szCountry, const textlistof<char16_t>* pWords, RECORDLIST** ppTop,
                 RECORDLIST** ppAll, int* pFolded);
// UK postcodes of the country's maps that begin with the text (lower case, spaces as "^"),
// added to *ppList (made when none).
void QueryUK7Zips(const char* szCountry, const char16_t* pText, RECORDLIST** ppList);
// The hits without parent and those whose parent is neither a listed settlement nor dropped;
// none when nothing is left.
RECORDLIST* FoldChildren(const RECORDLIST* pHits, const valuelistof<DWORD>* pDropped);
// Drops the settlement hits of the map whose country key an earlier map already gave
// (pSeen, ascending), adding their keys to pDropped; adds the new country keys to pSeen.
void DropSharedSettlements(DBFile* pFile, RECORDLIST* pHits, valuelistof<DWORD>* pSeen,
                           valuelistof<DWORD>* pDropped);

// ---- Record factories --------------------------------------------------------------------

// Settlements, postcodes and their POIs (record type 0).
class PLACERECORDFACTORY : public RECORDLISTFACTORY
{
public:
    int Begin(DBFile* pFile, RECORDLIST* pList, DWORD nTotal, int* pWritePos) override;
    int ReadRecords(int nCount, int* pWritePos, DWORD nBlock, RECORDREADER* pReader,
                    int bTotalMatch) override;
    void End(RECORDLIST*) override {}
    int IsPrefixMode() override { return 1; }
    void OnBlock(RECORDREADER*, DWORD) override {}
    int IsUncapped() override { return 0; }
    int GetBestCount() override { return nBest; }
    void SetSelection(BESTHITS* p) override { pBest = p; }

    // The best hits a caller keeps of one lookup (0: all): the address queries keep 300.
    int nBest = 0;

protected:
    int ReadWordRecords(int nCount, int* pWritePos, RECORDREADER* pReader, int bTotalMatch,
                        bool bParent);
    RECORDLIST* pList = nullptr;
    BESTHITS* pBest = nullptr;
    int nFile = 0;
};

// Streets (record type 2).
class STREETRECORDFACTORY : public PLACERECORDFACTORY
{
public:
    int Begin(DBFile* pFile, RECORDLIST* pList, DWORD nTotal, int* pWritePos) override;
    int ReadRecords(int nCount, int* pWritePos, DWORD nBlock, RECORDREADER* pReader,
                    int bTotalMatch) override;
};

// UK postcodes (record type 3): at most 300 hits, numbered as their records.
class UK7ZIPRECORDFACTORY : public RECORDLISTFACTORY
{
public:
    int Begin(DBFile* pFile, RECORDLIST* pList, DWORD nTotal, int* pWritePos) override;
    int ReadRecords(int nCount, int* pWritePos, DWORD nBlock, RECORDREADER* pReader,
                    int bTotalMatch) override;
    void End(RECORDLIST*) override {}
    int IsPrefixMode() override { return 0; }
    void OnBlock(RECORDREADER* pReader, DWORD nFirst) override;
    int IsUncapped() override { return 0; }

private:
    RECORDLIST* pList = nullptr;
    int nEnd = 0; // the end of the space Begin made
};
