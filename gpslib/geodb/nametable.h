#pragma once
// Name tables: turn the keys that map records store into display texts. Every open map
// (DBFile) builds and owns one table of each kind (street, an empty one, postcode,
// settlement, POI, UK postcode) and sets itself as their owner. A table fetches the map
// objects it needs from theGeoDB, copies the texts and gives the objects back before it
// returns, so callers never hold map objects through it. Every text returned is a new copy
// (ZQMalloc; the caller frees it with ZQFree), or null for no text. Main thread only.
#include "lumora/base/libc/textlist.h"
#include "lumora/base/tools/zqbase.h"

class DBFile;

// Combined texts (joined names, formatted contexts) are built in buffers of this many
// characters, terminator included, and cut to fit.
const int NAMETABLE_TEXT_CHARS = 512;

class NAMETABLE
{
public:
    virtual ~NAMETABLE() = default;
    void SetOwner(DBFile* pFile) { pOwner = pFile; }
    DBFile* GetOwner() const { return pOwner; }

    // The text of a key; nKind selects a variant where a table has several.
    virtual char16_t* GetText(DWORD nKey, int nKind = 0) = 0;
    virtual char16_t* GetLongText(DWORD nKey) = 0;
    virtual char16_t* GetShortText(DWORD nKey) = 0;
    virtual char16_t* GetDefaultText(DWORD nKey) { return GetLongText(nKey); }
    // The address of a record for result lists, narrowed to what the query words matched;
    // none in tables without addresses.
    virtual char16_t* GetAddressText(DWORD nKey, const textlistof<char16_t>* pWords);

    char16_t* GetText3(DWORD nKey) { return GetText(nKey, 3); }
    char16_t* GetText4(DWORD nKey) { return GetText(nKey, 4); }
    char16_t* GetText5(DWORD nKey) { return GetText(nKey, 5); }

protected:
    DBFile* pOwner = nullptr;
};

// The second table of every map: it answers none to everything.
class EMPTYNAMETABLE : public NAMETABLE
{
public:
    char16_t* GetText(DWORD nKey, int nKind = 0) override;
    char16_t* GetLongText(DWORD nKey) override;
    char16_t* GetShortText(DWORD nKey) override;
};

// ---- Helpers for the tables ----
// A new copy of entry nNumber (0-based) of data table 0, 1 or 2 of the owner's map, as
// stored; null when the map has no such entry.
char16_t* CopyTableText(const DBFile* pFile, int nTable, DWORD nNumber);
// The country text of a map: the dictionary's text for "_" and its country code. A new copy.
char16_t* CopyCountryText(const DBFile* pFile);
// New copies of "%s, %s" and "%s, %s, %s" of the parts (null parts count as empty), cut to
// NAMETABLE_TEXT_CHARS - 1 characters.
char16_t* JoinTwoTexts(const char16_t* pA, const char16_t* pB);
char16_t* JoinThreeTexts(const char16_t* pA, const char16_t* pB, const char16_t* pC);
