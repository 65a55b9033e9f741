/*
 * Holds the user's POI groups and POIs in memory and mirrors them in three tables of theUserDB,
 * for groups, POIs and the area tree. Load fills the lists from the rows; adding, deleting,
 * erasing or merging a record then writes its row at once, and a written POI is followed by the
 * tree row. In memory a POI names its group by position in lGroups, while its row holds the
 * group's row id, so groups are written and read before POIs. Deleting and erasing flag a record
 * but leave it in its list, which keeps those positions valid. A table that the load could not
 * read in full is flagged, and the writers then leave it alone. The hooks at the end let the
 * visibility data drive the container that thePOIContainer points to.
 */
#include "gpslib/poimanager/userpoi/poicontainer.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/poimanager/userpoi/wareatree.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <ctime>
#include <string>

// Set by the first container constructed and cleared by that one's destructor; a further container
// does not replace it.
POICONTAINER* thePOIContainer = nullptr;

// The time in the form that records keep in nTime. The merges compare these times to decide which
// of two copies is newer.
static DWORD Now()
{
    return DWORD(DATETIME::Now().GetTime());
}

POICONTAINER::POICONTAINER()
    : pAreaTree(nullptr), generator(static_cast<std::mt19937::result_type>(time(nullptr)))
{
    pAreaTree = new WAREATREE(this);
    // Because the container registers itself here, CreateUserPoiContainer can drop the result of
    // its new.
    if (!thePOIContainer)
        thePOIContainer = this;
}

POICONTAINER::~POICONTAINER()
{
    // Reset still works on the area tree, so the tree can be deleted only after it.
    Reset();
    delete pAreaTree;
    if (thePOIContainer == this)
        thePOIContainer = nullptr;
}

void POICONTAINER::Reset()
{
    pAreaTree->Clear();
    lLabels.Clear();
    lModels.Clear();
    lGroups.Clear();
    // The index holds plain pointers to the POIs of lLabels, so it must be emptied together with
    // that list.
    ClearLabelIndex();
    // This is a position in lGroups and means nothing once the list is empty; -1 makes
    // CreateContactsGroup build the group again.
    nContactsGroup = -1;
    pAreaTree->ResetRoot();
}

// ---- Identifiers ----

void POICONTAINER::ClearLabelIndex() const
{
    mapLabelsByUid.clear();
    mapGroupLabelsByUid.clear();
    aGroupLabelCounts.clear();
    nIndexedLabels = 0;
    pLastIndexed = nullptr;
    nStoredUidsUsed = 0;
}

// Brings the index up to date lazily: the lookups call it first, and it enters just the POIs
// appended since the last call. With 5 indexed and 8 in the list, it enters three. The keys are
// read once, on entry, so a POI needs its final nUID and idx_group before the first lookup that
// follows its adding.
void POICONTAINER::IndexLabels() const
{
    int nCount = lLabels.GetCount();
    // A list that shrank, or whose last indexed record is another one, was rebuilt behind
    // the index's back (a reset): index it anew.
    if (nIndexedLabels > nCount ||
        (nIndexedLabels > 0 && lLabels[nIndexedLabels - 1] != pLastIndexed))
        ClearLabelIndex();
    for (; nIndexedLabels < nCount; nIndexedLabels++) {
        WPOILABEL* pPoi = lLabels[nIndexedLabels];
        // emplace keeps the first POI of an identifier and refuses a second, so nStoredUidsUsed
        // counts distinct identifiers in the stored range, not POIs.
        if (mapLabelsByUid.emplace(pPoi->nUID, pPoi).second && pPoi->nUID < UPOI_STORED_UIDS)
            nStoredUidsUsed++;
        // The group position fills the upper 32 bits and the identifier the lower: group 2 with
        // identifier 5 gives 0x0000000200000005. The same identifier in two groups thus has two
        // keys.
        uint64_t nKey = uint64_t(uint32_t(pPoi->idx_group)) << 32 | pPoi->nUID;
        mapGroupLabelsByUid.emplace(nKey, pPoi);
        if (pPoi->idx_group >= 0) {
            if (size_t(pPoi->idx_group) >= aGroupLabelCounts.size())
                aGroupLabelCounts.resize(size_t(pPoi->idx_group) + 1, 0);
            // Deleted and erased POIs count too, because they stay in lLabels.
            aGroupLabelCounts[size_t(pPoi->idx_group)]++;
        }
        pLastIndexed = pPoi;
    }
}

// Gives a random free identifier below UPOI_STORED_UIDS, or UPOI_NO_UID when none is left. Nothing
// is reserved: the identifier counts as taken only once its POI is in lLabels, so two calls with
// no adding between them may give the same one.
DWORD POICONTAINER::MakeLabelUID()
{
    if (bLoading) // the stored identifier replaces it
        return 0;
    IndexLabels();
    // This test is also what lets the search below end: past it, at least one identifier in the
    // range is free.
    if (nStoredUidsUsed >= int(UPOI_STORED_UIDS))
        return UPOI_NO_UID;
    std::uniform_int_distribution<DWORD> draw(0, UPOI_STORED_UIDS - 1);
    // Random draws find a free identifier at once while few are taken; when most are, the
    // identifiers after one drawn are tried in turn.
    DWORD nUid = draw(generator);
    // With the draw above, this makes at most 32 draws. With half of the identifiers taken, all of
    // them fail about once in 2^32 calls.
    for (int nDraws = 1; nDraws < 32 && mapLabelsByUid.count(nUid); nDraws++)
        nUid = draw(generator);
    // The remainder leads from the last identifier back to 0, so the walk reaches the free ones
    // below its starting point as well.
    while (mapLabelsByUid.count(nUid))
        nUid = (nUid + 1) % UPOI_STORED_UIDS;
    return nUid;
}

// The next identifier above the stored ones that no POI carries.
DWORD POICONTAINER::MakeUnstoredLabelUID()
{
    IndexLabels();
    for (;;) {
        DWORD nUid = nNextUnstoredUid;
        // The counter returns to UPOI_STORED_UIDS instead of stepping onto UPOI_NO_UID, which has
        // to stay a mark for having no identifier.
        nNextUnstoredUid = nNextUnstoredUid + 1 == UPOI_NO_UID ? UPOI_STORED_UIDS : nUid + 1;
        if (!mapLabelsByUid.count(nUid))
            return nUid;
    }
}

// Counts up from nStart to the first identifier that no group in the list carries; with 7 and 8
// taken, a start of 7 gives 9. Deleted and erased groups are still in the list, so their
// identifiers are not given out again.
DWORD POICONTAINER::MakeGroupUID(DWORD nStart) const
{
    DWORD nUid = nStart;
    while (FindGroupByUID(nUid))
        nUid++;
    return nUid;
}

// ---- Storage ----

void POICONTAINER::NoteResult(int nResult)
{
    // The first failure stays: later successes or other errors do not replace it until WriteAll
    // sets it back to 0.
    if (nResult != 0 && nWriteError == 0)
        nWriteError = nResult;
}

// The missing tables are made in one transaction (a new database gets all three with one
// commit, not three); inside a caller's transaction, where none can begin, they join that one.
void POICONTAINER::EnsureTables()
{
    const char* aMissing[3];
    int nMissing = 0;
    for (const char* szTable : {UPOI_GROUP_TABLE, UPOI_LABEL_TABLE, UPOI_TREE_TABLE}) {
        if (!theUserDB.TableExists(szTable))
            aMissing[nMissing++] = szTable;
    }
    if (nMissing == 0)
        return;
    SQLTRANSACTION transaction(&theUserDB);
    // Kept apart from nWriteError, which may still hold the failure of an earlier write that has
    // no bearing on this commit.
    int nResult = 0;
    for (int i = 0; i < nMissing; i++) {
        int nCreated = theUserDB.CreateTable(aMissing[i]);
        NoteResult(nCreated);
        if (nResult == 0)
            nResult = nCreated;
    }
    // When no transaction could be begun here, as inside a caller's, the commit is left to that
    // caller. A failed creation is not committed either.
    if (transaction.GetBeginResult() == 0 && nResult == 0)
        NoteResult(transaction.Commit());
}

// The state of the record picks the operation: an erased group loses its row, one with a row id is
// updated, any other is inserted. A group that is merely marked deleted is still written, so the
// mark survives a restart. The result is 1 in every case; database errors go to NoteResult.
int POICONTAINER::WriteGroup(WPOIGROUP* pGroup)
{
    ZQASSERT(pGroup);
    if (!pGroup->IsStored() || bGroupTableUnreadable)
        return 1; // an unreadable table keeps its rows until the user acts
    BYTE aForm[UPOI_SERIAL_CAPACITY] = {};
    int nSize = pGroup->Serialize(aForm, sizeof(aForm));
    if (pGroup->nFlags & UPOI_ERASED) {
        // nRowID is kept after the row is deleted, so StoredGroupNumber can still give a number
        // for the POIs of an erased group.
        if (pGroup->nRowID != 0)
            NoteResult(theUserDB.Delete(UPOI_GROUP_TABLE, pGroup->nRowID));
    } else if (pGroup->nRowID != 0) {
        NoteResult(theUserDB.UpdateRow(UPOI_GROUP_TABLE, pGroup->nRowID, 0, int(pGroup->nTime),
                                       nullptr, 0, aForm, nSize));
    } else {
        int nRow = 0;
        int nResult = theUserDB.Insert(UPOI_GROUP_TABLE, 0, int(pGroup->nTime), nullptr, 0, aForm,
                                       nSize, &nRow);
        NoteResult(nResult);
        // A failed insert leaves no row: the next write inserts again.
        pGroup->nRowID = nResult == 0 ? nRow : 0;
    }
    return 1;
}

// The group number a POI is stored with: its group's row id, written first when the group
// has none yet. -1 when the POI's group is not stored.
int POICONTAINER::StoredGroupNumber(const WPOILABEL* pPoi) const
{
    if (pPoi->idx_group < 0 || pPoi->idx_group >= lGroups.GetCount())
        return -1;
    WPOIGROUP* pGroup = lGroups[pPoi->idx_group];
    if (!pGroup->IsStored())
        return -1;
    // nRowID can still be 0 after this call, when the insert failed or the group table is flagged
    // as unreadable, so it is tested again below.
    if (pGroup->nRowID == 0 && !(pGroup->nFlags & UPOI_ERASED))
        const_cast<POICONTAINER*>(this)->WriteGroup(pGroup);
    // A group that could not be written has no number: its POIs wait for it.
    return pGroup->nRowID != 0 ? pGroup->nRowID : -1;
}

// Returns 0 when nothing was attempted, because the table is unreadable or the group has no
// number, and 1 otherwise, even if the database failed; that failure goes to NoteResult.
// WriteLabelAndTree relies on the difference. The row carries the group's row id, not its
// position: a POI of the group at position 0 with row 12 is stored with 12.
int POICONTAINER::WriteLabel(WPOILABEL* pPoi)
{
    ZQASSERT(pPoi);
    if (bLabelTableUnreadable)
        return 0;
    int nGroupNumber = StoredGroupNumber(pPoi);
    if (nGroupNumber < 0)
        return 0;
    BYTE aForm[UPOI_SERIAL_CAPACITY] = {};
    int nSize = pPoi->Serialize(aForm, sizeof(aForm), nGroupNumber);
    if (pPoi->nFlags & UPOI_ERASED) {
        if (pPoi->nRowID != 0)
            NoteResult(theUserDB.Delete(UPOI_LABEL_TABLE, pPoi->nRowID));
    } else if (pPoi->nRowID != 0) {
        NoteResult(theUserDB.UpdateRow(UPOI_LABEL_TABLE, pPoi->nRowID, nGroupNumber,
                                       int(pPoi->nTime), nullptr, 0, aForm, nSize));
    } else {
        int nRow = 0;
        int nResult = theUserDB.Insert(UPOI_LABEL_TABLE, nGroupNumber, int(pPoi->nTime), nullptr, 0,
                                       aForm, nSize, &nRow);
        NoteResult(nResult);
        pPoi->nRowID = nResult == 0 ? nRow : 0;
    }
    return 1;
}

void POICONTAINER::WriteTree()
{
    // The stored tree describes the stored POIs: while they could not all be read, it stays.
    if (bLabelTableUnreadable || bTreeTableUnreadable)
        return;
    // The tree is written whole into one row. The id of that row is looked up at each write and
    // not remembered, so RestoreRowIds has nothing to put back for it.
    BITWRITER writer;
    pAreaTree->Serialize(&writer);
    listof<SQLRECORD> lRows;
    int nSelect =
        theUserDB.SelectHeaders(UPOI_TREE_TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
    NoteResult(nSelect);
    if (nSelect != 0)
        return; // a row that may be there is never doubled
    if (lRows.GetCount() > 0)
        NoteResult(theUserDB.UpdateRow(UPOI_TREE_TABLE, lRows[0]->nRowId, 0, 0, nullptr, 0,
                                       writer.GetBuffer(), int(writer.GetByteCount())));
    else
        NoteResult(theUserDB.Insert(UPOI_TREE_TABLE, 0, 0, nullptr, 0, writer.GetBuffer(),
                                    int(writer.GetByteCount()), nullptr));
}

// Groups go first so that they have their row ids when their POIs are written. A failure does not
// stop the pass; the result is the first error met, or 0.
int POICONTAINER::WriteAll()
{
    // Clears what earlier writes left behind, so that the result speaks of this pass alone.
    nWriteError = 0;
    EnsureTables();
    for (int i = 0; i < lGroups.GetCount(); i++)
        WriteGroup(lGroups[i]);
    for (int i = 0; i < lLabels.GetCount(); i++)
        WriteLabel(lLabels[i]);
    return nWriteError;
}

enum { USERPOI_ROW_MISSING = 101 }; // SelectData's answer for a row that is not there

// Compares the text of the names, not the pointers; a name that is none of the three gives false.
bool POICONTAINER::IsTableUnreadable(const char* szTable) const
{
    return strcmp(szTable, UPOI_GROUP_TABLE) == 0   ? bGroupTableUnreadable
           : strcmp(szTable, UPOI_LABEL_TABLE) == 0 ? bLabelTableUnreadable
           : strcmp(szTable, UPOI_TREE_TABLE) == 0  ? bTreeTableUnreadable
                                                    : false;
}

// The DATA of a row, or null for a row that cannot be read or is empty; *pbFailed when the
// database failed to read it (not when it is empty).
static BYTE* ReadUserPoiRowData(const char* szTable, int nRowId, int* pLength, bool* pbFailed)
{
    // A buffer that is returned belongs to the caller, who releases it with ZQFree.
    BYTE* pData = nullptr;
    *pLength = 0;
    // A missing row is not counted as a failure. Any other error is, and it makes Load flag the
    // whole table as unreadable.
    int nResult = theUserDB.SelectData(szTable, nRowId, &pData, pLength);
    *pbFailed = nResult != 0 && nResult != USERPOI_ROW_MISSING;
    if (nResult != 0 || !pData || *pLength <= 0) {
        ZQFree(pData);
        return nullptr;
    }
    return pData;
}

// One warning for a table, or for rows of it, that the load could not read.
static void WarnUnreadableUserPoiTable(const char* szTable, bool bWholeTable)
{
    std::u16string sWhat = u"user POI table ";
    // Widening one char at a time gives the right text for ASCII names only.
    for (const char* p = szTable; *p; p++)
        sWhat += char16_t(*p);
    sWhat += bWholeTable ? u" cannot be read" : u" has rows that cannot be read";
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, sWhat.c_str(),
              bWholeTable ? u"its records are not shown, and the table is left as it is"
                          : u"those rows are not shown, and they are left as they are");
}

// Replaces what is in memory by what the tables hold, so records that were never stored are gone
// afterwards. Groups must be read first, because each POI row names its group by row id and that
// id is turned into a position in lGroups.
void POICONTAINER::Load()
{
    EnsureTables();
    Reset();
    listof<SQLRECORD> lRows;
    bGroupTableUnreadable =
        theUserDB.SelectHeaders(UPOI_GROUP_TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != 0;
    if (bGroupTableUnreadable)
        WarnUnreadableUserPoiTable(UPOI_GROUP_TABLE, true);
    bool bRowsFailed = false;
    for (int i = 0; i < lRows.GetCount(); i++) {
        int nLength = 0;
        bool bFailed = false;
        BYTE* pData = ReadUserPoiRowData(UPOI_GROUP_TABLE, lRows[i]->nRowId, &nLength, &bFailed);
        bRowsFailed |= bFailed;
        if (!pData)
            continue;
        WPOIGROUP* pGroup = new WPOIGROUP;
        // A form that is refused does not count as a read failure: its row stays in the table
        // unseen, and the table can still be written.
        int nRead = pGroup->Deserialize(pData, nLength);
        ZQFree(pData);
        if (!nRead) { // another version, or a broken form: left in its row
            delete pGroup;
            continue;
        }
        pGroup->nRowID = lRows[i]->nRowId;
        // nIndex must equal the position in lGroups, since a POI's idx_group is compared with it.
        // Skipped rows leave no gap: of rows 3, 5 and 9 with 5 refused, the groups get positions 0
        // and 1.
        pGroup->nIndex = lGroups.GetCount();
        lGroups.Add(pGroup);
    }
    // A group row that failed to read may be the group of POIs read below: new groups would
    // still be safe to add, but the table is left whole, as when it failed entirely.
    if (bRowsFailed && !bGroupTableUnreadable) {
        bGroupTableUnreadable = true;
        WarnUnreadableUserPoiTable(UPOI_GROUP_TABLE, false);
    }

    bLabelTableUnreadable =
        theUserDB.SelectHeaders(UPOI_LABEL_TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != 0;
    if (bLabelTableUnreadable)
        WarnUnreadableUserPoiTable(UPOI_LABEL_TABLE, true);
    bRowsFailed = false;
    int nOrphans = 0;
    // While this is set, MakeLabelUID answers 0 at once, with no draw and no indexing of the
    // half-filled list.
    bLoading = true;
    for (int i = 0; i < lRows.GetCount(); i++) {
        int nLength = 0;
        bool bFailed = false;
        BYTE* pData = ReadUserPoiRowData(UPOI_LABEL_TABLE, lRows[i]->nRowId, &nLength, &bFailed);
        bRowsFailed |= bFailed;
        if (!pData)
            continue;
        WPOILABEL* pPoi = new WPOILABEL;
        int32_t nGroupRow = 0;
        int nRead = pPoi->Deserialize(pData, nLength, &nGroupRow);
        ZQFree(pData);
        int nGroup = -1;
        // Turns the stored row id into a position: with groups of rows 7, 12 and 15, a POI stored
        // with 12 gets position 1. Row id 0 stands for a group without a row and is never matched,
        // and a form that could not be read skips the search too.
        for (int g = 0; nRead && nGroupRow != 0 && g < lGroups.GetCount(); g++) {
            if (lGroups[g]->nRowID == nGroupRow) {
                nGroup = g;
                break;
            }
        }
        // POIs without a known group and forms that could not be read both end here and are
        // counted together; their rows stay in the table.
        if (nGroup < 0) {
            nOrphans++;
            delete pPoi;
            continue;
        }
        pPoi->nRowID = lRows[i]->nRowId;
        // Must be set before the POI can be indexed, as the group is part of its key.
        pPoi->idx_group = nGroup;
        lLabels.Add(pPoi);
    }
    bLoading = false;
    if (bRowsFailed && !bLabelTableUnreadable) {
        bLabelTableUnreadable = true;
        WarnUnreadableUserPoiTable(UPOI_LABEL_TABLE, false);
    }
    nOrphanLabels = nOrphans;
    // When the group table itself could not be read in full, missing groups are to be expected and
    // have been warned about already.
    if (nOrphans > 0 && !bGroupTableUnreadable)
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"stored user POI without its group",
                  u"left in its table and not shown");
    listof<SQLRECORD> lTreeRows;
    // Just the headers are fetched, to learn whether the table can be read. The stored tree is not
    // used: Rebuild makes the tree anew after the POIs are loaded.
    bTreeTableUnreadable = theUserDB.SelectHeaders(UPOI_TREE_TABLE, lTreeRows, SQLOP_NONE, 0, 0,
                                                   SQLOP_NONE, 0, 0) != 0;
    pAreaTree->Rebuild();
}

// Notes the row ids by list position before WriteAll fills in new ones. If the save is then
// undone, RestoreRowIds puts them back: a new POI that went from 0 to row 41 returns to 0, so its
// next write inserts it instead of updating a row that is no longer there.
void POICONTAINER::SaveRowIds()
{
    lSavedGroupRows.Clear();
    lSavedLabelRows.Clear();
    for (int i = 0; i < lGroups.GetCount(); i++)
        lSavedGroupRows.Add(lGroups[i]->nRowID);
    for (int i = 0; i < lLabels.GetCount(); i++)
        lSavedLabelRows.Add(lLabels[i]->nRowID);
}

void POICONTAINER::RestoreRowIds()
{
    // Positions must not have changed since SaveRowIds. Records added after it lie beyond the
    // saved ones and keep their own ids.
    for (int i = 0; i < lSavedGroupRows.GetCount() && i < lGroups.GetCount(); i++)
        lGroups[i]->nRowID = lSavedGroupRows[i];
    for (int i = 0; i < lSavedLabelRows.GetCount() && i < lLabels.GetCount(); i++)
        lLabels[i]->nRowID = lSavedLabelRows[i];
}

// ---- Groups ----

WPOIGROUP* POICONTAINER::AddOrUpdateGroup(WPOIGROUP* pGroup, int bUpdate)
{
    // Takes pGroup over: it either joins the list or is deleted in favour of the group that
    // already has its identifier. Callers must go on with the returned pointer.
    ZQASSERT(pGroup);
    WPOIGROUP* pFound = FindGroupByUID(pGroup->nUID);
    // The group is in the list already; going on would delete the listed record below.
    if (pFound == pGroup)
        return pFound;
    if (pFound) {
        if (bUpdate) {
            pFound->CopyFrom(pGroup);
            WriteGroup(pFound);
        }
        delete pGroup;
        return pFound;
    }
    // A row id brought along from elsewhere would make WriteGroup update a row that is not this
    // group's; 0 makes it insert.
    pGroup->nRowID = 0;
    pGroup->nIndex = lGroups.GetCount();
    lGroups.Add(pGroup);
    WriteGroup(pGroup);
    return pGroup;
}

// Looks among live groups only, so a deleted group of the same name is not revived but a new one
// is made. nIcon and nZoom matter just for a new group.
WPOIGROUP* POICONTAINER::FindOrCreateGroup(const char16_t* pName, int nIcon, int nZoom)
{
    ZQASSERT(pName);
    int nFound = FindLiveGroup(pName);
    if (nFound >= 0)
        return lGroups[nFound];
    return AddOrUpdateGroup(new WPOIGROUP(pName, nIcon, nZoom, 0, 0), 1);
}

WPOIGROUP* POICONTAINER::CreateContactsGroup()
{
    if (nContactsGroup >= 0)
        return lGroups[nContactsGroup];
    char16_t aName[LOCALIZED_TEXT_CHARS];
    GetLocalizedText(aName, "Contacts", 1);
    WPOIGROUP* pGroup = AddOrUpdateGroup(new WPOIGROUP(aName, 0, CONTACTS_GROUP_ZOOM, 0, 1), 1);
    nContactsGroup = pGroup->nIndex;
    // HookShowGroup recognises the contacts group by this id.
    ZQASSERT(pGroup->GetID() == CONTACTS_GROUP_ID);
    return pGroup;
}

WPOIGROUP* POICONTAINER::GetGroupByID(POIGROUPID id) const
{
    // Ids are kept by the user interface across a reload: only a group still in the list
    // is answered.
    for (int i = 0; i < lGroups.GetCount(); i++) {
        if (lGroups[i]->GetID() == id)
            return lGroups[i];
    }
    return nullptr;
}

// Groups without a name never match, and a null name gives -1.
int POICONTAINER::FindLiveGroup(const char16_t* pName) const
{
    if (!pName)
        return -1;
    for (int i = 0; i < lGroups.GetCount(); i++) {
        const WPOIGROUP* pGroup = lGroups[i];
        if (!pGroup->IsDeleted() && pGroup->szName && ZQStrCmpW(pGroup->szName, pName) == 0)
            return i;
    }
    return -1;
}

// Unlike FindLiveGroup, this finds deleted groups as well.
int POICONTAINER::FindGroupIndex(const char16_t* pName) const
{
    if (!pName)
        return -1;
    for (int i = 0; i < lGroups.GetCount(); i++) {
        if (lGroups[i]->szName && ZQStrCmpW(lGroups[i]->szName, pName) == 0)
            return i;
    }
    return -1;
}

// Deleted and erased groups are found too. The merge needs that, as otherwise an incoming copy of
// a group deleted here would be added as a second one.
WPOIGROUP* POICONTAINER::FindGroupByUID(DWORD nUid) const
{
    for (int i = 0; i < lGroups.GetCount(); i++) {
        if (lGroups[i]->nUID == nUid)
            return lGroups[i];
    }
    return nullptr;
}

WPOIGROUP* POICONTAINER::GetEditableGroup(int n) const
{
    for (int i = 0; i < lGroups.GetCount(); i++) {
        WPOIGROUP* pGroup = lGroups[i];
        // n is counted down only at groups that pass both tests before it. For n = 1 and the
        // groups deleted, editable, fixed, editable, the second group takes n to 0 and the fourth
        // is returned.
        if (!pGroup->IsDeleted() && pGroup->IsEditable() && n-- == 0)
            return pGroup;
    }
    return nullptr;
}

// The position among the groups that are not deleted, from 0. A group that is deleted or not in
// the list gives 0 as well.
int POICONTAINER::GetGroupPosition(const WPOIGROUP* pGroup) const
{
    int nLive = 0;
    for (int i = 0; i < lGroups.GetCount(); i++) {
        if (lGroups[i]->IsDeleted())
            continue;
        if (lGroups[i] == pGroup)
            return nLive;
        nLive++;
    }
    return 0;
}

// The caller deletes the returned list.
listof<WPOIGROUP>* POICONTAINER::GetGroups(int bEditableOnly) const
{
    listof<WPOIGROUP>* pList = new listof<WPOIGROUP>(0);
    for (int i = 0; i < lGroups.GetCount(); i++) {
        WPOIGROUP* pGroup = lGroups[i];
        // Only the low byte of bEditableOnly counts, so 0x100 is read as false.
        if (!pGroup->IsDeleted() && (!(bEditableOnly & 0xFF) || pGroup->IsEditable()))
            pList->Add(pGroup);
    }
    return pList;
}

// Marks the group and its POIs as deleted but keeps their rows, so that the deletion and its time
// can still be compared in a merge. EraseGroup is the step that removes the rows.
void POICONTAINER::DeleteGroup(WPOIGROUP* pGroup)
{
    ZQASSERT(pGroup);
    for (int i = 0; i < lLabels.GetCount(); i++) {
        if (lLabels[i]->idx_group == pGroup->nIndex)
            DeleteLabel(lLabels[i]);
    }
    pGroup->nFlags |= UPOI_DELETED | UPOI_MODIFIED;
    pGroup->nTime = Now();
    pGroup->bVisible = 0;
    WriteGroup(pGroup);
}

void POICONTAINER::EraseGroup(WPOIGROUP* pGroup)
{
    ZQASSERT(pGroup);
    for (int i = 0; i < lLabels.GetCount(); i++) {
        if (lLabels[i]->idx_group == pGroup->nIndex)
            EraseLabel(lLabels[i]);
    }
    // The two marks give way to UPOI_ERASED, on which WriteGroup deletes the row instead of
    // updating it.
    pGroup->nFlags = (pGroup->nFlags & ~DWORD(UPOI_DELETED | UPOI_MODIFIED)) | UPOI_ERASED;
    pGroup->nTime = Now();
    pGroup->bVisible = 0;
    WriteGroup(pGroup);
}

// Merges a copy from elsewhere by identifier; the newer nTime wins, and on equal times the group
// here stays. pGroup is taken over only when its identifier is new here; otherwise it is just read
// and remains the caller's.
WPOIGROUP* POICONTAINER::MergeGroup(WPOIGROUP* pGroup)
{
    ZQASSERT(pGroup);
    WPOIGROUP* r = FindGroupByUID(pGroup->nUID);
    bool bCopied = false;
    if (!r) {
        r = AddOrUpdateGroup(pGroup, 1);
    } else if (r->nTime < pGroup->nTime) {
        r->CopyFrom(pGroup);
        bCopied = true;
    }
    ZQASSERT(r);
    // A deletion that has reached the merge is finished here by removing the rows; this also holds
    // when the mark was set on this side.
    if (r->nFlags & UPOI_DELETED)
        EraseGroup(r);
    r->nFlags &= ~DWORD(UPOI_DELETED | UPOI_MODIFIED);
    // A newer copy is stored at once, so a restart cannot bring the old one back.
    if (bCopied && !(r->nFlags & UPOI_ERASED))
        WriteGroup(r);
    return r;
}

// ---- Visibility ----

void POICONTAINER::SetGroupVisible(WPOIGROUP* pGroup, int bShow, int bWrite)
{
    ZQASSERT(pGroup);
    pGroup->bVisible = BYTE(bShow);
    for (int i = 0; i < lLabels.GetCount(); i++) {
        if (lLabels[i]->idx_group == pGroup->nIndex)
            lLabels[i]->SetVisible(bShow, bWrite);
    }
    if (bWrite)
        WriteGroup(pGroup);
}

void POICONTAINER::ShowGroup(WPOIGROUP* pGroup, int bWrite)
{
    SetGroupVisible(pGroup, 1, bWrite);
}

void POICONTAINER::HideGroup(WPOIGROUP* pGroup, int bWrite)
{
    SetGroupVisible(pGroup, 0, bWrite);
}

// Writes no group rows itself; a later WriteAll, as in HookSaveAll, writes the records in one
// pass.
void POICONTAINER::ShowAllGroups()
{
    for (int i = 0; i < lGroups.GetCount(); i++)
        ShowGroup(lGroups[i], 0);
}

void POICONTAINER::HideAllGroups()
{
    for (int i = 0; i < lGroups.GetCount(); i++)
        HideGroup(lGroups[i], 0);
}

int POICONTAINER::IsGroupVisible(const WPOIGROUP* pGroup) const
{
    // Null counts as not visible, which HookIsGroupVisible relies on for an id that no group has.
    return pGroup && pGroup->bVisible ? 1 : 0;
}

// Gives 1 when all live groups are visible, 0 when none is and 2 when some are: two visible of
// three give 2. With no live group the counts are equal and the answer is 1.
int POICONTAINER::GetVisibilityState() const
{
    int nLive = 0, nVisible = 0;
    for (int i = 0; i < lGroups.GetCount(); i++) {
        if (lGroups[i]->IsDeleted())
            continue;
        nLive++;
        nVisible += lGroups[i]->bVisible ? 1 : 0;
    }
    if (nVisible == nLive)
        return 1;
    return nVisible > 0 ? 2 : 0;
}

// ---- POIs ----

void POICONTAINER::WriteLabelAndTree(WPOILABEL* pPoi)
{
    // A POI whose group is not stored changes nothing in the database, so the tree row is not
    // rewritten either. The tree in memory must be up to date before this call.
    if (WriteLabel(pPoi))
        WriteTree();
}

// Adds a POI whose idx_group is already set. It takes pPoi over in every case, deleting it when no
// identifier is left, so the caller must go on with the result alone.
WPOILABEL* POICONTAINER::AddLabel(WPOILABEL* pPoi)
{
    ZQASSERT(pPoi);
    ZQASSERT(pPoi->idx_group != -1);
    bool bStored = pPoi->idx_group >= 0 && pPoi->idx_group < lGroups.GetCount() &&
                   lGroups[pPoi->idx_group]->IsStored();
    if (!bStored) {
        // Identifiers from above the stored range keep POIs of unstored groups from using up the
        // limited stored ones.
        pPoi->nUID = MakeUnstoredLabelUID();
    } else if (pPoi->nUID == UPOI_NO_UID) {
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"no identifier left for a new user POI",
                  u"every one of the 32768 is taken; the POI is not added");
        delete pPoi;
        return nullptr;
    }
    // Counted before the POI joins the list, so numbers start at 0 and the third POI of a group
    // gets 2.
    pPoi->nIndexInGroup = CountGroupLabels(pPoi->idx_group);
    lLabels.Add(pPoi);
    pAreaTree->Insert(pPoi);
    WriteLabelAndTree(pPoi);
    return pPoi;
}

// A null result, for an unknown group or a position outside the world, leaves pPoi with the
// caller. Otherwise pPoi is taken over: it is added, or deleted when the group already has another
// POI with that identifier.
WPOILABEL* POICONTAINER::AddLabelToGroup(int nGroupIndex, WPOILABEL* pPoi, int bUpdate)
{
    ZQASSERT(pPoi);
    if (nGroupIndex < 0 || nGroupIndex >= lGroups.GetCount() ||
        !IsWorldPosition(pPoi->nX, pPoi->nY))
        return nullptr;
    WPOILABEL* pFound = FindGroupLabelByUID(nGroupIndex, pPoi->nUID);
    if (pFound == pPoi)
        return pFound;
    if (pFound) {
        if (bUpdate) {
            // Has to be worked out before CopyFrom overwrites the old position. The tree is
            // rebuilt only for a POI that moved.
            bool bMoved = pFound->nX != pPoi->nX || pFound->nY != pPoi->nY;
            pFound->CopyFrom(pPoi);
            if (bMoved)
                pAreaTree->Rebuild();
            WriteLabelAndTree(pFound);
        }
        delete pPoi;
        return pFound;
    }
    pPoi->nRowID = 0;
    pPoi->nIndexInGroup = CountGroupLabels(nGroupIndex);
    pPoi->idx_group = nGroupIndex;
    pPoi->nFlags |= UPOI_MODIFIED;
    lLabels.Add(pPoi);
    pAreaTree->Insert(pPoi);
    WriteLabelAndTree(pPoi);
    return pPoi;
}

// The POI stays in the list and its row is rewritten with the mark and the time, so that a merge
// can still see the deletion.
void POICONTAINER::DeleteLabel(WPOILABEL* pPoi)
{
    ZQASSERT(pPoi);
    pPoi->bVisible = 0;
    pPoi->nFlags |= UPOI_DELETED | UPOI_MODIFIED;
    pPoi->nTime = Now();
    WriteLabelAndTree(pPoi);
}

// Changes the record only; the row goes away when WriteLabel next sees the mark.
void POICONTAINER::MarkErased(WPOILABEL* pPoi)
{
    pPoi->nFlags = (pPoi->nFlags & ~DWORD(UPOI_DELETED | UPOI_MODIFIED)) | UPOI_ERASED;
    pPoi->bVisible = 0;
    pPoi->nTime = Now();
}

void POICONTAINER::EraseLabel(WPOILABEL* pPoi)
{
    ZQASSERT(pPoi);
    MarkErased(pPoi);
    WriteLabelAndTree(pPoi);
}

// Works like MergeGroup: a copy with time 90 does not replace a POI with time 100. The identifier
// is looked up in all groups, so nGroupIndex matters only for a POI that is new here. pPoi is
// taken over only in that case; after a null result it is still the caller's.
WPOILABEL* POICONTAINER::MergeLabel(int nGroupIndex, WPOILABEL* pPoi)
{
    ZQASSERT(pPoi);
    if (!IsWorldPosition(pPoi->nX, pPoi->nY))
        return nullptr;
    WPOILABEL* r = FindLabelByUID(pPoi->nUID);
    bool bCopied = false;
    if (!r) {
        r = AddLabelToGroup(nGroupIndex, pPoi, 0);
        if (!r)
            return nullptr;
    } else if (r->nTime < pPoi->nTime) {
        bool bMoved = r->nX != pPoi->nX || r->nY != pPoi->nY;
        r->CopyFrom(pPoi);
        if (bMoved)
            pAreaTree->Rebuild();
        bCopied = true;
    }
    if (r->nFlags & UPOI_DELETED)
        EraseLabel(r);
    r->nFlags &= ~DWORD(UPOI_DELETED | UPOI_MODIFIED);
    // EraseLabel has already written an erased POI, so only a copy that lives on needs this write.
    if (bCopied && !(r->nFlags & UPOI_ERASED))
        WriteLabelAndTree(r);
    return r;
}

WPOILABEL* POICONTAINER::FindLabelByUID(DWORD nUid) const
{
    IndexLabels();
    auto it = mapLabelsByUid.find(nUid);
    return it != mapLabelsByUid.end() ? it->second : nullptr;
}

WPOILABEL* POICONTAINER::FindGroupLabelByUID(int nGroupIndex, DWORD nUid) const
{
    IndexLabels();
    auto it = mapGroupLabelsByUid.find(uint64_t(uint32_t(nGroupIndex)) << 32 | nUid);
    return it != mapGroupLabelsByUid.end() ? it->second : nullptr;
}

// Includes deleted and erased POIs; a negative or unknown group gives 0.
int POICONTAINER::CountGroupLabels(int nGroupIndex) const
{
    IndexLabels();
    return nGroupIndex >= 0 && size_t(nGroupIndex) < aGroupLabelCounts.size()
               ? aGroupLabelCounts[size_t(nGroupIndex)]
               : 0;
}

// A POI that is not in the list gives 0, the same as the first one.
int POICONTAINER::GetLabelIndex(const WPOILABEL* pPoi) const
{
    for (int i = 0; i < lLabels.GetCount(); i++) {
        if (lLabels[i] == pPoi)
            return i;
    }
    return 0;
}

listof<WPOILABEL>* POICONTAINER::GetLabelsInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    listof<WPOILABEL>* pList = new listof<WPOILABEL>(0);
    pAreaTree->GetLabelsInRect(pList, x1, y1, x2, y2);
    return pList;
}

listof<WPOILABEL>* POICONTAINER::GetLabelsOfGroup(int nGroupIndex, int nMask) const
{
    listof<WPOILABEL>* pList = new listof<WPOILABEL>(0);
    for (int i = 0; i < lLabels.GetCount(); i++) {
        WPOILABEL* pPoi = lLabels[i];
        if (pPoi->idx_group != nGroupIndex || (pPoi->nFlags & UPOI_ERASED))
            continue;
        // -1 takes every POI that is not erased. Any other mask takes those with at least one of
        // its bits, so a mask of 0 gives an empty list.
        if (nMask == -1 || (pPoi->nFlags & DWORD(nMask)))
            pList->Add(pPoi);
    }
    return pList;
}

void POICONTAINER::SearchLabels(valuelistof<USERPOIRECORD>& lResults, int nFlags, int32_t x,
                                int32_t y, int, POIGROUPID groupID,
                                const textlistof<char16_t>* pWords)
{
    int nGroupFilter = -1;
    if (groupID != -1) {
        const WPOIGROUP* pGroup = GetGroupByID(groupID);
        // An id whose group is gone gives no results, not a search through all groups.
        if (!pGroup)
            return;
        nGroupFilter = pGroup->nIndex;
    }
    const INDEXER* pWordIndexer = pIndexer ? pIndexer : theGeoDB ? theGeoDB->pIndexer : nullptr;
    bool bWords = pWords && pWords->GetCount() > 0;
    GEOPROJ proj;
    proj.SetOrigin(x, y);
    for (int i = 0; i < lLabels.GetCount(); i++) {
        const WPOILABEL* pPoi = lLabels[i];
        if (!pPoi->IsLive() || (nGroupFilter != -1 && pPoi->idx_group != nGroupFilter))
            continue;
        int32_t dx = 0, dy = 0;
        proj.ToMeters(pPoi->nX, pPoi->nY, &dx, &dy);
        int32_t nDistance = UPOI_FAR_AWAY;
        // The limit keeps the fixed-point step below within 64 bits: two squares of 8192000 make
        // about 1.34e14, and shifted by 16 bits about 8.8e18, just under the largest int64_t of
        // 9.2e18. Farther POIs keep UPOI_FAR_AWAY.
        if (IntAbs(dx) <= 8192000 && IntAbs(dy) <= 8192000) {
            int64_t nSquare = int64_t(dx) * dx + int64_t(dy) * dy;
            nDistance = int32_t(ZQSqrt64(nSquare << 16) >> 16);
        }
        // Without an indexer no words can be matched, so a search with words then finds nothing.
        if (bWords && (!pWordIndexer || !pWordIndexer->MatchQuery(pPoi->szName, pWords)))
            continue;
        // The record refers to the POI by its position in lLabels, so it is of no use after a
        // Reset.
        USERPOIRECORD record = {i, nDistance, 0x80000000u, nullptr};
        if ((nFlags & UPOI_SEARCH_COLLATION) && pWordIndexer)
            record.pCollation = pWordIndexer->MapString(pPoi->szName);
        lResults.Add(record);
    }
}

// ---- The interim start, and the visibility hooks ----

static int HookVisibilityState()
{
    return thePOIContainer ? thePOIContainer->GetVisibilityState() : 1;
}

static int HookIsGroupVisible(intptr_t id)
{
    return thePOIContainer && thePOIContainer->IsGroupVisible(thePOIContainer->GetGroupByID(id));
}

static void HookShowAll(int bShow)
{
    if (!thePOIContainer)
        return;
    if (bShow)
        thePOIContainer->ShowAllGroups();
    else
        thePOIContainer->HideAllGroups();
}

static void HookShowGroup(intptr_t id, int bShow)
{
    // The contacts group cannot be switched by its id here, though HookShowAll includes it.
    if (!thePOIContainer || id == CONTACTS_GROUP_ID)
        return;
    WPOIGROUP* pGroup = thePOIContainer->GetGroupByID(id);
    if (!pGroup)
        return;
    if (bShow)
        thePOIContainer->ShowGroup(pGroup, 1);
    else
        thePOIContainer->HideGroup(pGroup, 1);
}

static int HookSaveAll()
{
    if (!thePOIContainer)
        return 0;
    // Must come before WriteAll, which gives inserted records their new row ids.
    thePOIContainer->SaveRowIds();
    return thePOIContainer->WriteAll(); // every group first, then every POI
}

static void HookSaveUndone()
{
    if (thePOIContainer)
        thePOIContainer->RestoreRowIds();
}

// The entries are matched to the members of USERPOIVISHOOKS by position. The table is handed over
// by address, so it must outlive the registration.
static const USERPOIVISHOOKS userPoiHooks = {HookVisibilityState, HookIsGroupVisible,
                                             HookShowAll,         HookShowGroup,
                                             HookSaveAll,         HookSaveUndone};

void RegisterUserPoiHooks()
{
    POIVISDATASetUserPoiHooks(&userPoiHooks);
}

void CreateUserPoiContainer()
{
    // A second call keeps the existing container and loads it afresh.
    if (!thePOIContainer)
        new POICONTAINER;
    thePOIContainer->Load();
    RegisterUserPoiHooks();
}

void DestroyUserPoiContainer()
{
    // The hooks go first so that none is called while the container is being destroyed. Its
    // destructor then clears thePOIContainer, and a new container can be created later.
    POIVISDATASetUserPoiHooks(nullptr);
    delete thePOIContainer;
}
