#pragma once
// The state's three lists of recent choices, each kept oldest first in a table of the user
// database: the destinations (HISTORY, table HISTORY_V4, which also carries the map view's
// pins), the settlements (CITYHISTORY, CITYHISTORY_V3) and the countries (COUNTRYHISTORY,
// COUNTRYHISTORY_V2).
//
// Adding never writes the database; the owner saves the list afterwards. A save rewrites
// the table in one transaction (row F1 = position), so a save that fails part way leaves
// the rows of the last good save and answers 0. Loading reads the rows by position up to
// the first missing one; a row whose stored form cannot be read is skipped with a warning
// (it stays in the table until the next save) and the positions after it still load.
// Main thread only.
#include "gpslib/globals/historyitem.h"
#include "lumora/base/libc/listof.h"

class GEOSQLDB;
class GEODB;

extern const char* const HISTORY_TABLE;        // "HISTORY_V4"
extern const char* const CITYHISTORY_TABLE;    // "CITYHISTORY_V3"
extern const char* const COUNTRYHISTORY_TABLE; // "COUNTRYHISTORY_V2"

// Ordinary entries the destination history keeps besides the pins.
const int HISTORY_CAPACITY = 32;
// Entries the city and the country history keep.
const int CITYHISTORY_CAPACITY = 18;

class HISTORY
{
public:
    HISTORY() = default;
    HISTORY(const HISTORY&) = delete;
    HISTORY& operator=(const HISTORY&) = delete;

    // Removes every entry equal to the given one, appends a copy of it, then drops the oldest
    // ordinary entries beyond the capacity (pins are neither counted nor dropped). The
    // caller keeps its entry.
    void Add(const HISTORYITEM* pItem);
    // 1 when every row was written, else 0 with the table as it was.
    int Save(GEOSQLDB* pDB);
    // Appends the stored entries as saved (no equality, no capacity); 0 when a row's data
    // could not be read, the entries before it staying. A missing table loads nothing.
    int Load(GEOSQLDB* pDB);
    // Removes the first type-0 entry with the pin's position and pin id.
    void RemovePin(const HISTORYITEM* pPin);
    // The next type-0 entry, in history order, that is also among the pins (same position and
    // pin id): the one at the cursor's count, the cursor moving on; past the last one the
    // first again with the cursor at 1. Null when none of them is a pin of the list.
    HISTORYITEM* NextPin(int* pCursor, const listof<HISTORYITEM>& lPins);
    // Empties the list and the table (dropped and created again); 0 when the table could not
    // be renewed, which then keeps its rows.
    int Clear(GEOSQLDB* pDB);

    static bool IsPin(const HISTORYITEM* pItem);
    int GetCount() const { return lItems.GetCount(); }
    HISTORYITEM* Get(int n) const { return lItems[n]; }

    listof<HISTORYITEM> lItems; // owned; oldest first
};

// One remembered settlement of one map.
class CITYHISTORYITEM
{
public:
    CITYHISTORYITEM() = default;
    CITYHISTORYITEM(const char16_t* pName, int32_t nMapId, int32_t nSettlementIndex,
                    int32_t nMapVersion);
    virtual ~CITYHISTORYITEM();
    CITYHISTORYITEM(const CITYHISTORYITEM&) = delete;
    CITYHISTORYITEM& operator=(const CITYHISTORYITEM&) = delete;

    // Same settlement index, name and map id; the map version is not compared.
    virtual bool Equals(const CITYHISTORYITEM* pOther) const;
    CITYHISTORYITEM* Clone() const;
    // The stored form (engine memory, freed by the caller) and its length.
    int Serialize(BYTE** ppOut) const;
    // 1 when the form was whole; the item is unchanged otherwise.
    int Deserialize(const BYTE* pData, int nLength);

    char16_t* pName = nullptr; // owned
    int32_t nMapId = 0;
    int32_t nSettlementIndex = 0;
    int32_t nMapVersion = 0; // major << 16 | minor of the map when the entry was made
};

// One remembered country by its code (case counts).
class COUNTRYHISTORYITEM
{
public:
    COUNTRYHISTORYITEM() = default;
    explicit COUNTRYHISTORYITEM(const char* szCode);
    virtual ~COUNTRYHISTORYITEM();
    COUNTRYHISTORYITEM(const COUNTRYHISTORYITEM&) = delete;
    COUNTRYHISTORYITEM& operator=(const COUNTRYHISTORYITEM&) = delete;

    virtual bool Equals(const COUNTRYHISTORYITEM* pOther) const;
    COUNTRYHISTORYITEM* Clone() const;
    int Serialize(BYTE** ppOut) const;
    int Deserialize(const BYTE* pData, int nLength);

    char* szCode = nullptr; // owned
};

// A short list of at most 18 entries, oldest first, stored in its own table.
template <class ITEM> class SHORTHISTORY
{
public:
    explicit SHORTHISTORY(const char* _szTable) : szTable(_szTable) {}
    SHORTHISTORY(const SHORTHISTORY&) = delete;
    SHORTHISTORY& operator=(const SHORTHISTORY&) = delete;

    // Removes every entry equal to the given one, appends a copy, and drops the oldest entry
    // when the list then holds more than 18.
    void Add(const ITEM* pItem);
    int Save(GEOSQLDB* pDB); // as HISTORY::Save
    int Load(GEOSQLDB* pDB); // as HISTORY::Load, keeping the newest 18
    void RemoveAll() { lItems.Clear(); }
    int GetCount() const { return lItems.GetCount(); }
    ITEM* Get(int n) const { return lItems[n]; }

    listof<ITEM> lItems; // owned; oldest first

private:
    void Trim();
    const char* szTable;
};

class CITYHISTORY : public SHORTHISTORY<CITYHISTORYITEM>
{
public:
    CITYHISTORY() : SHORTHISTORY(CITYHISTORY_TABLE) {}
    // Removes the entries whose map is not open or whose map version differs from the open
    // map's.
    void RemoveStale(GEODB* pGeoDB);
};

class COUNTRYHISTORY : public SHORTHISTORY<COUNTRYHISTORYITEM>
{
public:
    COUNTRYHISTORY() : SHORTHISTORY(COUNTRYHISTORY_TABLE) {}
};

// Reads the rows of an ordered list by position: for F1 = 0, 1, 2 ... the row's F2 and DATA
// go to pfnRow (1 when the row became an element, 0 when it is to be passed over for that
// position, -1 when its data cannot be used: skipped with a warning). Ends at the first
// missing position with 1, or with 0 when a row's data cannot be read. A missing table
// gives 1 and no rows.
// Drops a table and creates it again empty, in one transaction; 0 when that failed and the
// table keeps its rows.
int ClearStoredTable(GEOSQLDB* pDB, const char* szTable);

typedef int (*STOREDROW)(void* pUser, int nF2, const BYTE* pData, int nLength);
int LoadOrderedRows(GEOSQLDB* pDB, const char* szTable, STOREDROW pfnRow, void* pUser);
