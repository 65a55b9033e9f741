#pragma once
// POIVISDATA: which POIs the map shows. One state per POI group of the POI type table and per
// subgroup of each, stored as one row per visible choice in the user database table
// "POIVIS_V1" (F1 the group, F2 the subgroup or -1 for the whole group). Group 100 stands for
// the user's own POI groups, whose visibility the user POI container keeps: it is reached
// through hooks that container registers, since it lives above the map database. theGeoDB
// owns the one instance. Main thread only.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

#define POIVIS_TABLE "POIVIS_V1"

enum {
    NOT_VISIBLE = 0,
    PARTLY_VISIBLE = 1, // a group some but not all of whose subgroups are visible
    VISIBLE = 2,
    FIXED_VISIBILITY = 3, // a subgroup loading never changes; not counted for its group
};
enum { USER_POI_GROUP = 100 };

// What the user POI container answers for group 100. Group ids are the container's run-time
// group ids (0 for the contacts group).
struct USERPOIVISHOOKS {
    int (*pfnGetVisibilityState)();     // 1 all live groups visible (or none live), 2 some, 0
    int (*pfnIsGroupVisible)(intptr_t); // the group of that id exists and is visible
    void (*pfnShowAll)(int bShow);
    void (*pfnShowGroup)(intptr_t id, int bShow);
    // Writes every user group and then the whole container; the first database error, or 0.
    int (*pfnSaveAll)();
    // The save's transaction rolled back: forget the rows it inserted.
    void (*pfnSaveUndone)();
};
// Null removes the hooks: group 100 then answers VISIBLE and ignores changes.
void POIVISDATASetUserPoiHooks(const USERPOIVISHOOKS* pHooks);

class POIVISDATA
{
public:
    // The state value 0 to 3; for the user groups (100) with subgroup < 0 the container's
    // overall state, else the state of the user group whose id is the subgroup.
    int GetState(int nGroup, intptr_t nSubgroup) const;
    void SetState(int nNewState, int nGroup, intptr_t nSubgroup);
    // Builds the lists from the POI type table and reads POIVIS_V1.
    void Load();
    // Rewrites POIVIS_V1 and the user POI groups in one transaction; 0 when everything was
    // written, else the database error (and nothing changed in the database).
    int Save();

    // Load with the largest subgroup of each group number given (-1: a group without rows).
    void LoadWith(const valuelistof<int>& lLargestSubgroup);
    // Builds the lists for group numbers 0 to the largest, each with its largest subgroup
    // (-1 for a group without rows), every state NOT_VISIBLE but group 0's.
    void Build(const valuelistof<int>& lLargestSubgroup);
    int GetGroupCount() const { return lGroupStates.GetCount(); }
    int GetSubgroupCount(int nGroup) const { return lSubgroups[nGroup]->GetCount(); }

    valuelistof<BYTE> lGroupStates;       // one state per group number
    listof<valuelistof<BYTE>> lSubgroups; // per group, one state per subgroup number

private:
    void DeriveGroupState(int nGroup);
};
