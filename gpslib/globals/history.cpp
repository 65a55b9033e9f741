/*
 * Keeps lists of recent choices in memory, oldest first, and moves them to and from tables of the
 * user database. Adding an entry changes only the list: equal entries go out, a copy goes in at
 * the end, and the oldest surplus is dropped; the table changes when the list is saved or cleared.
 * Saving hands each entry's serialized form to the database through a callback, with its index as
 * the row's position. Loading walks those positions from 0 and gives each row's bytes to a
 * callback that builds an entry and appends it, so the stored order becomes the age order again.
 */
#include "gpslib/globals/history.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <sqlite3.h>

#include <cstring>

// The extern declarations in the header give these const pointers external linkage; without that
// include they would be private to this source file.
const char* const HISTORY_TABLE = "HISTORY_V4";
const char* const CITYHISTORY_TABLE = "CITYHISTORY_V3";
const char* const COUNTRYHISTORY_TABLE = "COUNTRYHISTORY_V2";

// ---- Ordered rows -----------------------------------------------------------------------------

int LoadOrderedRows(GEOSQLDB* pDB, const char* szTable, STOREDROW pfnRow, void* pUser)
{
    // Only the headers are read up front. Each row's data is fetched when its position comes up,
    // so the order of the rows in the table does not matter.
    listof<SQLRECORD> lRows;
    if (pDB->SelectHeaders(szTable, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != SQLITE_OK)
        return 1; // no table yet: the next save makes it
    for (int nPosition = 0;; nPosition++) {
        bool bFound = false;
        for (int r = 0; r < lRows.GetCount() && !bFound; r++) {
            const SQLRECORD* pRow = lRows[r];
            // If two rows hold the same position, the first one the callback does not pass over is
            // used and the other is ignored.
            if (pRow->nF1 != nPosition)
                continue;
            BYTE* pData = nullptr;
            int nLength = 0;
            if (pDB->SelectData(szTable, pRow->nRowId, &pData, &nLength) != SQLITE_OK)
                return 0;
            int nResult = pfnRow(pUser, pRow->nF2, pData, nLength);
            // The bytes are freed right after the callback, which therefore has to copy whatever
            // it keeps.
            ZQFree(pData);
            if (nResult < 0)
                DebugPrint(u"Warning: %S row %d (position %d) cannot be read; skipped", szTable,
                           pRow->nRowId, nPosition);
            // A result of -1 also counts as found, so an unreadable row uses up its position and
            // loading goes on. With 0 the search for this position continues, and if no other row
            // takes it, loading ends there.
            bFound = nResult != 0;
        }
        if (!bFound)
            return 1;
    }
}

// The elements of a list as SaveList asks for them: each one's stored form, freed when the
// next is asked for or when the save ends.
template <class ITEM> struct LISTWRITE {
    const listof<ITEM>* pList;
    BYTE* pForm = nullptr;
    ~LISTWRITE() { ZQFree(pForm); }

    // Runs once per element during SaveList. The bytes it hands out stay valid only until the next
    // call, because the form is freed first.
    static int Element(void* pUser, int nPosition, int* pF2, const void** ppData, int* pLength)
    {
        auto* pWrite = static_cast<LISTWRITE*>(pUser);
        ZQFree(pWrite->pForm);
        pWrite->pForm = nullptr;
        const ITEM* pItem = pWrite->pList->Get(nPosition);
        *pLength = pItem->Serialize(&pWrite->pForm);
        *pF2 = TypeOf(pItem);
        *ppData = pWrite->pForm;
        // An empty form may have a null buffer; a null buffer with a length above 0 is reported as
        // a failure.
        return pWrite->pForm != nullptr || *pLength == 0;
    }
    // Overload resolution picks the row's F2: a HISTORYITEM matches exactly and stores its type,
    // which loading needs to create the right class. Other entries convert to const void* and
    // store 0.
    static int TypeOf(const HISTORYITEM* pItem) { return pItem->GetType(); }
    static int TypeOf(const void*) { return 0; }
};

template <class ITEM>
static int SaveItems(GEOSQLDB* pDB, const char* szTable, const listof<ITEM>& lItems)
{
    LISTWRITE<ITEM> write{&lItems};
    return pDB->SaveList(szTable, lItems.GetCount(), LISTWRITE<ITEM>::Element, &write) == SQLITE_OK
               ? 1
               : 0;
}

// ---- HISTORY --------------------------------------------------------------------------------

bool HISTORY::IsPin(const HISTORYITEM* pItem)
{
    return pItem->GetType() == HISTORYITEM_TYPE_POSITION &&
           static_cast<const HISTORYITEM_POSITION*>(pItem)->IsPin();
}

void HISTORY::Add(const HISTORYITEM* pItem)
{
    // Runs backwards so that a removal does not shift the entries still to be compared.
    for (int i = lItems.GetCount() - 1; i >= 0; i--)
        if (lItems[i]->Equals(pItem))
            lItems.Remove(i);
    HISTORYITEM* pCopy = pItem->Clone();
    if (pCopy)
        lItems.Add(pCopy);
    // Pins are left out of the limit. With 40 entries of which 5 are pins, 35 are ordinary, so the
    // 3 oldest ordinary ones go. More than one can be surplus because Load applies no limit.
    int nPins = 0;
    for (int i = 0; i < lItems.GetCount(); i++)
        nPins += IsPin(lItems[i]);
    while (lItems.GetCount() - nPins > HISTORY_CAPACITY) {
        int n = 0;
        // Cannot run off the end: the outer condition guarantees more than HISTORY_CAPACITY
        // ordinary entries. Since only those are removed, nPins stays right without recounting.
        while (IsPin(lItems[n]))
            n++;
        lItems.Remove(n);
    }
}

int HISTORY::Save(GEOSQLDB* pDB)
{
    return SaveItems(pDB, HISTORY_TABLE, lItems);
}

// The type in F2 selects the class to create before its data is read. The list takes over the new
// entry only after it was read successfully.
static int LoadHistoryRow(void* pUser, int nF2, const BYTE* pData, int nLength)
{
    HISTORYITEM* pItem = HISTORYITEM::CreateEmpty(nF2);
    if (!pItem)
        return 0; // not a type: another row may hold this position
    if (!pItem->Deserialize(pData, nLength)) {
        delete pItem;
        return -1;
    }
    static_cast<HISTORY*>(pUser)->lItems.Add(pItem);
    return 1;
}

int HISTORY::Load(GEOSQLDB* pDB)
{
    return LoadOrderedRows(pDB, HISTORY_TABLE, LoadHistoryRow, this);
}

// Both types are checked before the casts, since nPinId exists only in the position class.
static bool SamePin(const HISTORYITEM* pEntry, const HISTORYITEM* pPin)
{
    if (pEntry->GetType() != HISTORYITEM_TYPE_POSITION ||
        pPin->GetType() != HISTORYITEM_TYPE_POSITION || !pEntry->SamePositionAs(pPin))
        return false;
    return static_cast<const HISTORYITEM_POSITION*>(pEntry)->nPinId ==
           static_cast<const HISTORYITEM_POSITION*>(pPin)->nPinId;
}

void HISTORY::RemovePin(const HISTORYITEM* pPin)
{
    for (int i = 0; i < lItems.GetCount(); i++) {
        if (SamePin(lItems[i], pPin)) {
            lItems.Remove(i);
            return;
        }
    }
}

// The cursor counts matching entries, not list indexes. With matches A, B and C, cursors 0, 1 and
// 2 return them in turn and leave the cursor at 3; the next call finds no fourth match, returns A
// and sets the cursor to 1, so B follows. The returned entry still belongs to the list.
HISTORYITEM* HISTORY::NextPin(int* pCursor, const listof<HISTORYITEM>& lPins)
{
    HISTORYITEM* pFirst = nullptr;
    int nSeen = 0;
    for (int i = 0; i < lItems.GetCount(); i++) {
        bool bPinned = false;
        for (int p = 0; p < lPins.GetCount() && !bPinned; p++)
            bPinned = SamePin(lItems[i], lPins[p]);
        if (!bPinned)
            continue;
        if (!pFirst)
            pFirst = lItems[i];
        if (nSeen++ == *pCursor) {
            (*pCursor)++;
            return lItems[i];
        }
    }
    if (pFirst)
        *pCursor = 1;
    return pFirst;
}

// Drops a table and makes it again, both or neither.
static int RenewTable(GEOSQLDB* pDB, const char* szTable)
{
    SQLTRANSACTION transaction(pDB);
    if (transaction.GetBeginResult() != SQLITE_OK)
        return 0;
    // A table that does not exist yet is simply created, so clearing before the first save
    // succeeds too.
    if (pDB->TableExists(szTable) && pDB->Drop(szTable) != SQLITE_OK)
        return 0;
    if (pDB->CreateTable(szTable) != SQLITE_OK)
        return 0;
    return transaction.Commit() == SQLITE_OK ? 1 : 0;
}

// The list is emptied first and stays empty even when 0 is returned; the rows the table then keeps
// would come back with the next Load.
int HISTORY::Clear(GEOSQLDB* pDB)
{
    lItems.Clear();
    return RenewTable(pDB, HISTORY_TABLE);
}

int ClearStoredTable(GEOSQLDB* pDB, const char* szTable)
{
    return RenewTable(pDB, szTable);
}

// ---- CITYHISTORYITEM and COUNTRYHISTORYITEM --------------------------------------------------

CITYHISTORYITEM::CITYHISTORYITEM(const char16_t* _pName, int32_t _nMapId, int32_t _nSettlementIndex,
                                 int32_t _nMapVersion)
    : pName(WStrDup(_pName)), nMapId(_nMapId), nSettlementIndex(_nSettlementIndex),
      nMapVersion(_nMapVersion)
{
}

CITYHISTORYITEM::~CITYHISTORYITEM()
{
    ZQFree(pName);
}

// Both names must be set, so a default-constructed item has to be deserialized before it is
// compared. As the map version is left out, adding a settlement again after a map update replaces
// the old entry.
bool CITYHISTORYITEM::Equals(const CITYHISTORYITEM* pOther) const
{
    ZQASSERT(pName && pOther->pName);
    return nSettlementIndex == pOther->nSettlementIndex && nMapId == pOther->nMapId &&
           ZQStrCmpW(pName, pOther->pName) == 0;
}

CITYHISTORYITEM* CITYHISTORYITEM::Clone() const
{
    return new CITYHISTORYITEM(pName, nMapId, nSettlementIndex, nMapVersion);
}

// Fills up the last byte before counting, then passes the buffer to the caller, so it outlives the
// local writer.
static int Detached(BITWRITER& writer, BYTE** ppOut)
{
    writer.AlignToByte();
    int nLength = int(writer.GetByteCount());
    *ppOut = writer.DetachBuffer();
    return nLength;
}

// Four 32-bit values (index, map id, version, name length) come first, then 16 bits per character
// without a terminator: a 4-character name takes 16 + 8 = 24 bytes. Deserialize reads the same
// order, so both must change together.
int CITYHISTORYITEM::Serialize(BYTE** ppOut) const
{
    BITWRITER writer;
    writer.WriteInt(DWORD(nSettlementIndex)).WriteInt(DWORD(nMapId)).WriteInt(DWORD(nMapVersion));
    int n = ZQStrLenW(pName);
    writer.WriteInt(DWORD(n));
    for (int i = 0; i < n; i++)
        writer.WriteWord(pName[i]);
    return Detached(writer, ppOut);
}

int CITYHISTORYITEM::Deserialize(const BYTE* pData, int nLength)
{
    RAWREADER reader;
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t nIndex = int32_t(reader.Read32()), nId = int32_t(reader.Read32());
    int32_t nVersion = int32_t(reader.Read32()), n = int32_t(reader.Read32());
    // The length is checked before anything is allocated. For 24 bytes n may be at most (24 - 16)
    // / 2 = 4; a form shorter than the 16-byte head is caught by the overrun test.
    if (reader.IsOverrun() || n < 0 || n > (nLength - 16) / 2)
        return 0;
    char16_t* pText = static_cast<char16_t*>(ZQMalloc((size_t(n) + 1) * sizeof(char16_t)));
    if (!pText)
        return 0;
    for (int32_t i = 0; i < n; i++)
        pText[i] = char16_t(reader.Read16());
    pText[n] = 0;
    // The old name is released only here, after the last possible failure, which keeps the item
    // unchanged when 0 is returned.
    ZQFree(pName);
    pName = pText;
    nSettlementIndex = nIndex;
    nMapId = nId;
    nMapVersion = nVersion;
    return 1;
}

COUNTRYHISTORYITEM::COUNTRYHISTORYITEM(const char* _szCode) : szCode(StrDup(_szCode)) {}

COUNTRYHISTORYITEM::~COUNTRYHISTORYITEM()
{
    ZQFree(szCode);
}

// A null code counts as an empty one. Storing needs this too: a null code is written with length 0
// and comes back as an empty text.
bool COUNTRYHISTORYITEM::Equals(const COUNTRYHISTORYITEM* pOther) const
{
    return strcmp(szCode ? szCode : "", pOther->szCode ? pOther->szCode : "") == 0;
}

COUNTRYHISTORYITEM* COUNTRYHISTORYITEM::Clone() const
{
    return new COUNTRYHISTORYITEM(szCode);
}

int COUNTRYHISTORYITEM::Serialize(BYTE** ppOut) const
{
    BITWRITER writer;
    int n = szCode ? int(strlen(szCode)) : 0;
    writer.WriteInt(DWORD(n));
    for (int i = 0; i < n; i++)
        writer.WriteByte(BYTE(szCode[i]));
    return Detached(writer, ppOut);
}

int COUNTRYHISTORYITEM::Deserialize(const BYTE* pData, int nLength)
{
    RAWREADER reader;
    reader.InitBuffer(pData, nLength > 0 ? DWORD(nLength) : 0);
    int32_t n = int32_t(reader.Read32());
    // The length field takes 4 bytes and each character one, so a 6-byte form can hold a code of
    // at most 2 characters.
    if (reader.IsOverrun() || n < 0 || n > nLength - 4)
        return 0;
    char* szText = static_cast<char*>(ZQMalloc(size_t(n) + 1));
    if (!szText)
        return 0;
    for (int32_t i = 0; i < n; i++)
        szText[i] = char(reader.Read8());
    szText[n] = 0;
    ZQFree(szCode);
    szCode = szText;
    return 1;
}

// ---- The short lists --------------------------------------------------------------------------

template <class ITEM> void SHORTHISTORY<ITEM>::Add(const ITEM* pItem)
{
    for (int i = lItems.GetCount() - 1; i >= 0; i--)
        if (lItems[i]->Equals(pItem))
            lItems.Remove(i);
    lItems.Add(pItem->Clone());
    Trim();
}

// One removal is enough because both Add and Load call this after each single append, so the list
// is at most one over.
template <class ITEM> void SHORTHISTORY<ITEM>::Trim()
{
    if (lItems.GetCount() > CITYHISTORY_CAPACITY)
        lItems.Remove(0);
}

template <class ITEM> int SHORTHISTORY<ITEM>::Save(GEOSQLDB* pDB)
{
    return SaveItems(pDB, szTable, lItems);
}

template <class ITEM> int SHORTHISTORY<ITEM>::Load(GEOSQLDB* pDB)
{
    struct LOAD {
        // Ignores F2 and never passes a row over. Trimming after each append makes the later
        // positions push out the earlier ones: of 20 stored rows, the last 18 remain.
        static int Row(void* pUser, int, const BYTE* pData, int nLength)
        {
            auto* pList = static_cast<SHORTHISTORY*>(pUser);
            ITEM* pItem = new ITEM;
            if (!pItem->Deserialize(pData, nLength)) {
                delete pItem;
                return -1;
            }
            pList->lItems.Add(pItem);
            pList->Trim();
            return 1;
        }
    };
    return LoadOrderedRows(pDB, szTable, LOAD::Row, this);
}

// The template's members are defined in this source file, so each entry type used elsewhere needs
// its instantiation here.
template class SHORTHISTORY<CITYHISTORYITEM>;
template class SHORTHISTORY<COUNTRYHISTORYITEM>;

// Any version difference removes the entry, whether the open map is newer or older. Only the list
// changes; the table keeps the rows until the next Save.
void CITYHISTORY::RemoveStale(GEODB* pGeoDB)
{
    for (int i = lItems.GetCount() - 1; i >= 0; i--) {
        const CITYHISTORYITEM* pItem = lItems[i];
        DBFile* pFile = pGeoDB->FindFileById(DWORD(pItem->nMapId));
        if (!pFile || pFile->GetVersion() != DWORD(pItem->nMapVersion))
            lItems.Remove(i);
    }
}
