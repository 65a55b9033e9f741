#pragma once
// POICONTAINER: every user POI group and user POI of the running program, kept in the user
// database (tables "WPOIGLOUP_V1", "WPOILABEL_V1" and "WPOITREE_V1") and indexed by area for
// the map view. Records are never taken out of the lists while the program runs: deleting
// marks a record UPOI_DELETED (a tombstone the desktop link takes over), erasing marks it
// UPOI_ERASED and removes its row; both stay in their lists, so a group's nIndex and a POI's
// idx_group stay valid until the next start.
//
// Stored POIs name their group by the group's row id in "WPOIGLOUP_V1" (the form's group
// field and F1): row ids never change, whatever groups stand before it in the list, whether
// they are stored or not, and whatever was erased since.
//
// Main thread only: the desktop link hands its merges to the main thread.
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

class WAREATREE;
class INDEXER;
class ZQ3DMODEL;

#define UPOI_GROUP_TABLE "WPOIGLOUP_V1"
#define UPOI_LABEL_TABLE "WPOILABEL_V1"
#define UPOI_TREE_TABLE "WPOITREE_V1"

enum { UPOI_SEARCH_COLLATION = 0x40 }; // SearchLabels: give each record the name's collation
enum { UPOI_FAR_AWAY = 0x7FFFFFF };    // distance of a POI beyond 8192 km in either axis
enum { CONTACTS_GROUP_ZOOM = 100 };
// Identifiers of POIs: stored POIs take theirs from 0 to UPOI_STORED_UIDS - 1, POIs that are
// never stored (imported, contacts) from UPOI_STORED_UIDS on, so they use up none of those.
// UPOI_NO_UID: none was left for a new stored POI, which is then refused.
enum : DWORD { UPOI_STORED_UIDS = 32768, UPOI_NO_UID = 0xFFFFFFFF };
// The largest KML text imported, from a file or a KMZ archive; a larger one is skipped.
enum { KML_MAX_TEXT_BYTES = 64 << 20 };

// One search result: the POI's position in lLabels, its distance in whole metres, the word
// with bit 31 set, and with UPOI_SEARCH_COLLATION the name's collation codes (ZQMalloc, ended
// by 0), which the caller frees after sorting by them.
struct USERPOIRECORD {
    int nObjectId;
    int32_t nSortKey;
    DWORD nWord;
    DWORD* pCollation;
};

class POICONTAINER
{
public:
    // Becomes thePOIContainer while there is none.
    POICONTAINER();
    ~POICONTAINER();
    POICONTAINER(const POICONTAINER&) = delete;
    POICONTAINER& operator=(const POICONTAINER&) = delete;

    void Reset();
    // Creates missing tables, resets, reads groups and POIs, rebuilds the area index and
    // renumbers. Rows are never deleted here: a POI whose group is not among the loaded ones
    // stays in its table, is left out of memory, and one warning names how many. A table that
    // cannot be read (a damaged file), or rows of it, give one warning naming the table, and
    // nothing written until the next load touches that table: its rows stay as they are for
    // the user to recover. Writes to the other tables go on.
    void Load();
    // Whether the last Load left that table alone (UPOI_GROUP_TABLE, ...).
    bool IsTableUnreadable(const char* szTable) const;
    // Creates missing tables, then writes every group and every POI; the first database error
    // of these writes, 0 when none.
    int WriteAll();
    int WriteGroup(WPOIGROUP* pGroup); // 1, also for a group that is not stored
    int WriteLabel(WPOILABEL* pPoi);   // 1 when it was written, 0 for a group not stored
    void WriteTree();

    // Groups.
    WPOIGROUP* AddOrUpdateGroup(WPOIGROUP* pGroup, int bUpdate);
    WPOIGROUP* FindOrCreateGroup(const char16_t* pName, int nIcon, int nZoom);
    WPOIGROUP* CreateContactsGroup();
    // Id 0 without a contacts group gives null.
    WPOIGROUP* GetGroupByID(POIGROUPID id) const;
    int FindLiveGroup(const char16_t* pName) const;
    int FindGroupIndex(const char16_t* pName) const;
    WPOIGROUP* FindGroupByUID(DWORD nUid) const;
    WPOIGROUP* GetEditableGroup(int n) const;
    int GetGroupPosition(const WPOIGROUP* pGroup) const;
    listof<WPOIGROUP>* GetGroups(int bEditableOnly) const; // non-owning list
    int GetGroupCount() const { return lGroups.GetCount(); }
    void DeleteGroup(WPOIGROUP* pGroup);
    void EraseGroup(WPOIGROUP* pGroup);
    // A group received from the desktop link; the container's copy, or null (the caller keeps
    // the group) when it was refused.
    WPOIGROUP* MergeGroup(WPOIGROUP* pGroup);

    void ShowGroup(WPOIGROUP* pGroup, int bWrite);
    void HideGroup(WPOIGROUP* pGroup, int bWrite);
    void ShowAllGroups();
    void HideAllGroups();
    int IsGroupVisible(const WPOIGROUP* pGroup) const;
    // 1 when every live group is visible (also when there is none), 2 when some are, 0 none.
    int GetVisibilityState() const;

    // POIs. A POI of a group that is never stored gets an identifier of that range here; a POI
    // of a stored group that has none (UPOI_NO_UID: every stored identifier is taken) is
    // refused with a warning and deleted, and the answer is null.
    WPOILABEL* AddLabel(WPOILABEL* pPoi);
    // Null (the caller keeps the POI) for a group index outside the list or a position outside
    // the world: the desktop link's POIs come here.
    WPOILABEL* AddLabelToGroup(int nGroupIndex, WPOILABEL* pPoi, int bUpdate);
    void DeleteLabel(WPOILABEL* pPoi);
    void EraseLabel(WPOILABEL* pPoi);
    WPOILABEL* MergeLabel(int nGroupIndex, WPOILABEL* pPoi);
    WPOILABEL* FindLabelByUID(DWORD nUid) const;
    WPOILABEL* FindGroupLabelByUID(int nGroupIndex, DWORD nUid) const;
    int CountGroupLabels(int nGroupIndex) const;
    int GetLabelIndex(const WPOILABEL* pPoi) const;
    listof<WPOILABEL>* GetLabelsInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    listof<WPOILABEL>* GetLabelsOfGroup(int nGroupIndex, int nMask) const;
    // Appends one record per live POI of the group (-1: every group) whose name matches every
    // word; an empty word list passes every POI. The radius is not applied.
    void SearchLabels(valuelistof<USERPOIRECORD>& lResults, int nFlags, int32_t x, int32_t y,
                      int nRadius, POIGROUPID groupID, const textlistof<char16_t>* pWords);

    // Identifiers that no record of the container carries: a stored POI's is drawn from the
    // generator (0 to 32767), UPOI_NO_UID when all of those are taken; a group's is nStart
    // stepped on.
    DWORD MakeLabelUID();
    DWORD MakeGroupUID(DWORD nStart) const;
    // The normaliser SearchLabels matches words with; theGeoDB's when none is set.
    void SetIndexer(const INDEXER* pWordIndexer) { pIndexer = pWordIndexer; }

    // Row ids as they are now, and back: a caller whose transaction rolled back restores them,
    // so that rows it inserted are inserted again.
    void SaveRowIds();
    void RestoreRowIds();

    // POIs the last Load left out because their group was not among the loaded groups.
    int GetOrphanCount() const { return nOrphanLabels; }

    // The KML import (kmlimport.cpp), after Load: every ".kml" and ".kmz" file of the folder
    // "POI\" on the storage card (files in name order) becomes imported groups and POIs, kept
    // in memory only. A KMZ archive's main file is "doc.kml", or else the first ".kml" at its
    // root. A text that does not parse, or an archive without a KML file, is reported as a
    // warning naming the file and adds nothing; a file that cannot be read is skipped.
    void ImportKml();
    // One writable, zero-terminated KML text (cut in place); 1 when it parsed.
    int ImportKmlText(const char16_t* pPath, char* pText);
    // The imported group of a folder path (its name cut to 34 characters when longer than
    // 35), made on first use and never stored.
    WPOIGROUP* GetKmlGroup(const char16_t* pPath);

    WAREATREE* pAreaTree;
    listof<WPOIGROUP> lGroups;
    int nContactsGroup = -1;
    listof<WPOILABEL> lLabels;
    listof<ZQ3DMODEL> lModels; // the 3D models of imported POIs, owned until the next Reset
    int bSynchronised = 0;

private:
    void EnsureTables();
    int StoredGroupNumber(const WPOILABEL* pPoi) const;
    void NoteResult(int nResult);
    void WriteLabelAndTree(WPOILABEL* pPoi);
    void MarkErased(WPOILABEL* pPoi);
    void SetGroupVisible(WPOIGROUP* pGroup, int bShow, int bWrite);

    std::mt19937 generator;
    const INDEXER* pIndexer = nullptr;
    int nWriteError = 0; // the first database error since WriteAll began
    int nOrphanLabels = 0;
    bool bGroupTableUnreadable = false;
    bool bLabelTableUnreadable = false;
    bool bTreeTableUnreadable = false;
    bool bLoading = false; // new POIs need no identifiers of their own while rows are read

    // The POI lookups by identifier and the counts per group, kept for the POIs of lLabels up
    // to nIndexedLabels (POIs are only ever appended; a record's identifier and group are set
    // before it joins the list). Brought up to date by IndexLabels before each use.
    void IndexLabels() const;
    void ClearLabelIndex() const;
    DWORD MakeUnstoredLabelUID();
    mutable std::unordered_map<DWORD, WPOILABEL*> mapLabelsByUid;         // the first of each
    mutable std::unordered_map<uint64_t, WPOILABEL*> mapGroupLabelsByUid; // group << 32 | uid
    mutable std::vector<int> aGroupLabelCounts;                           // by idx_group
    mutable int nIndexedLabels = 0;
    mutable const WPOILABEL* pLastIndexed = nullptr;
    mutable int nStoredUidsUsed = 0; // distinct identifiers below UPOI_STORED_UIDS
    DWORD nNextUnstoredUid = UPOI_STORED_UIDS;
    valuelistof<int32_t> lSavedGroupRows;
    valuelistof<int32_t> lSavedLabelRows;
};

extern POICONTAINER* thePOIContainer;

// The interim start: builds thePOIContainer, loads it and hands the POI visibility data its
// user-group hooks. The user database must be open.
void CreateUserPoiContainer();
// Hands the POI visibility data the hooks through which it reaches thePOIContainer.
void RegisterUserPoiHooks();
void DestroyUserPoiContainer();
