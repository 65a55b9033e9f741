/*
 * Holds a visibility state for each POI group and each subgroup in two lists that share the group
 * number as index, and keeps them in the user database. Load sizes the lists from the POI table
 * and hands over to LoadWith, which builds them hidden and then lays the stored rows over them, so
 * one of these must run before a state is read or set. Save writes the visible choices back. Group
 * 100 bypasses the lists: its questions, changes and saving go through one hook pointer shared by
 * all instances.
 */
#include "gpslib/geodb/poivisdata.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/geodb/poicsv.h"

#include <algorithm>

// The pointer is kept, not the struct's contents, so the registered struct must live until the
// hooks are replaced or removed.
static const USERPOIVISHOOKS* pUserPoiHooks = nullptr;

void POIVISDATASetUserPoiHooks(const USERPOIVISHOOKS* pHooks)
{
    pUserPoiHooks = pHooks;
}

int POIVISDATA::GetState(int nGroup, intptr_t nSubgroup) const
{
    if (nGroup == USER_POI_GROUP) {
        if (!pUserPoiHooks)
            return VISIBLE;
        if (nSubgroup < 0) {
            // The container counts 1 for all and 2 for some.
            int nState = pUserPoiHooks->pfnGetVisibilityState();
            return nState == 1 ? VISIBLE : nState == 2 ? PARTLY_VISIBLE : NOT_VISIBLE;
        }
        return pUserPoiHooks->pfnIsGroupVisible(nSubgroup) ? VISIBLE : NOT_VISIBLE;
    }
    BYTE nGroupState = lGroupStates[nGroup];
    if (nSubgroup < 0)
        return nGroupState;
    const valuelistof<BYTE>& lStates = *lSubgroups[nGroup];
    // A subgroup number above those the POI table named has no entry and counts as visible, so its
    // POIs are not hidden.
    return nSubgroup < lStates.GetCount() ? int(lStates[int(nSubgroup)]) : int(VISIBLE);
}

void POIVISDATA::SetState(int nNewState, int nGroup, intptr_t nSubgroup)
{
    // PARTLY_VISIBLE is an outcome of loading or deriving, not something a caller can ask for.
    ZQASSERT(nNewState == NOT_VISIBLE || nNewState == VISIBLE);
    if (nGroup == USER_POI_GROUP) {
        if (!pUserPoiHooks)
            return;
        if (nSubgroup < 0)
            pUserPoiHooks->pfnShowAll(nNewState == VISIBLE);
        else if (nSubgroup != 0) // 0 is the contacts group, which always shows
            pUserPoiHooks->pfnShowGroup(nSubgroup, nNewState == VISIBLE);
        return;
    }
    if (nGroup == 0)
        return;
    lGroupStates[nGroup] = BYTE(nNewState); // checks the group number
    valuelistof<BYTE>& lStates = *lSubgroups[nGroup];
    // The group state stored above already fits, since every subgroup takes the same value.
    if (nSubgroup < 0) {
        for (int i = 0; i < lStates.GetCount(); i++)
            lStates[i] = BYTE(nNewState);
        return;
    }
    if (nSubgroup < lStates.GetCount())
        lStates[int(nSubgroup)] = BYTE(nNewState);
    // Replaces the state stored above by the one the subgroups give. For a subgroup beyond the
    // list nothing changed, and this restores the group's derived state.
    DeriveGroupState(nGroup);
}

// Fixed subgroups help a group to be fully visible but never make it partly visible. States 2, 3,
// 0 give v = 1, f = 1, n = 3, so PARTLY_VISIBLE; 3, 0 gives NOT_VISIBLE; 2, 3 gives VISIBLE.
void POIVISDATA::DeriveGroupState(int nGroup)
{
    const valuelistof<BYTE>& lStates = *lSubgroups[nGroup];
    int n = lStates.GetCount(), v = 0, f = 0;
    for (int i = 0; i < n; i++) {
        v += lStates[i] == VISIBLE ? 1 : 0;
        f += lStates[i] == FIXED_VISIBILITY ? 1 : 0;
    }
    lGroupStates[nGroup] = BYTE(v + f == n ? VISIBLE : v > 0 ? PARTLY_VISIBLE : NOT_VISIBLE);
}

void POIVISDATA::Build(const valuelistof<int>& lLargestSubgroup)
{
    lGroupStates.Clear();
    lSubgroups.Clear();
    for (int g = 0; g < lLargestSubgroup.GetCount(); g++) {
        BYTE nState = g == 0 ? VISIBLE : NOT_VISIBLE;
        lGroupStates.Add(nState);
        valuelistof<BYTE>* pStates = new valuelistof<BYTE>;
        // Subgroups run from 0 to the largest, so 4 makes five entries. A group without rows still
        // gets one entry, which keeps subgroup 0 addressable.
        int nCount = lLargestSubgroup[g] < 0 ? 1 : lLargestSubgroup[g] + 1;
        for (int s = 0; s < nCount; s++)
            pStates->Add(nState);
        lSubgroups.Add(pStates);
    }
}

void POIVISDATA::Load()
{
    valuelistof<int> lLargest;
    POICSV* pTable = theGeoDB ? theGeoDB->GetPOICSV() : nullptr;
    if (pTable) {
        // Takes in subgroup numbers as well: a table whose largest group is 7 and largest subgroup
        // 12 gives groups 0 to 12, those without rows staying at -1.
        int nLargestNumber = 0;
        for (int i = 0; i < pTable->lRecs.GetCount(); i++) {
            const POICSVREC* pRec = pTable->lRecs[i];
            nLargestNumber = std::max(nLargestNumber, std::max(pRec->nGroup, pRec->nSubgroup));
        }
        for (int g = 0; g <= nLargestNumber; g++)
            lLargest.Add(-1);
        for (int i = 0; i < pTable->lRecs.GetCount(); i++) {
            const POICSVREC* pRec = pTable->lRecs[i];
            if (pRec->nGroup >= 0 && pRec->nSubgroup >= 0)
                lLargest[pRec->nGroup] = std::max(lLargest[pRec->nGroup], pRec->nSubgroup);
        }
        theGeoDB->ReleaseObject(pTable);
    } else {
        lLargest.Add(-1);
    }
    LoadWith(lLargest);
}

void POIVISDATA::LoadWith(const valuelistof<int>& lLargestSubgroup)
{
    Build(lLargestSubgroup);
    // Default for a user who has never saved. A table that exists but holds no rows is a saved
    // choice and gets no default.
    if (!theUserDB.TableExists(POIVIS_TABLE) && GetGroupCount() > 1)
        SetState(VISIBLE, 1, 0);
    listof<SQLRECORD> lRows;
    theUserDB.SelectHeaders(POIVIS_TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
    for (int i = 0; i < lRows.GetCount(); i++) {
        int g = lRows[i]->nF1, s = lRows[i]->nF2;
        // Rows outlive the map they were saved with, so a group or subgroup this map lacks is
        // passed over before it can index the lists.
        if (g < 0 || g >= GetGroupCount() || s < -1 || s >= GetSubgroupCount(g))
            continue;
        valuelistof<BYTE>& lStates = *lSubgroups[g];
        if (s == -1) {
            lGroupStates[g] = VISIBLE;
            for (int k = 0; k < lStates.GetCount(); k++) {
                if (lStates[k] != FIXED_VISIBILITY)
                    lStates[k] = VISIBLE;
            }
        } else {
            if (lStates[s] != FIXED_VISIBILITY)
                lStates[s] = VISIBLE;
            lGroupStates[g] = PARTLY_VISIBLE; // not derived: a later change derives it
        }
    }
}

int POIVISDATA::Save()
{
    SQLTRANSACTION transaction(&theUserDB);
    int nResult = transaction.GetBeginResult();
    if (nResult == 0)
        nResult = theUserDB.DeleteAll(POIVIS_TABLE);
    for (int g = 0; nResult == 0 && g < GetGroupCount(); g++) {
        if (lGroupStates[g] == VISIBLE) {
            // One row stands for the whole group; a hidden group writes none, and its absence is
            // what loading reads as hidden.
            nResult = theUserDB.Insert(POIVIS_TABLE, g, -1, nullptr, 0, nullptr, 0, nullptr);
            continue;
        }
        if (lGroupStates[g] != PARTLY_VISIBLE)
            continue;
        const valuelistof<BYTE>& lStates = *lSubgroups[g];
        for (int s = 0; nResult == 0 && s < lStates.GetCount(); s++) {
            if (lStates[s] == VISIBLE)
                nResult = theUserDB.Insert(POIVIS_TABLE, g, s, nullptr, 0, nullptr, 0, nullptr);
        }
    }
    bool bUserSaved = false;
    if (nResult == 0 && pUserPoiHooks) {
        // Set before the call, because a save that fails halfway may already have inserted rows
        // that the container must forget.
        bUserSaved = true;
        nResult = pUserPoiHooks->pfnSaveAll();
    }
    if (nResult == 0)
        nResult = transaction.Commit();
    // Tested after the commit, since a failing commit undoes the container's rows too.
    if (nResult != 0 && bUserSaved)
        pUserPoiHooks->pfnSaveUndone(); // the transaction rolls back as it goes
    return nResult;
}
