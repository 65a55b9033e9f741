/*
 * Exercises the container of user POIs and groups against its database tables: creating, deleting,
 * erasing, merging, looking up, searching and showing or hiding. The fixture supplies the
 * container, row counts and Restart, after which the container holds what had been stored.
 * Deletion has two stages that many tests rely on: a deleted item keeps its object, index and row
 * as a tombstone, and erasing then removes the row. In a merge, the returned pointer tells who
 * owns the copy passed in.
 */
#include "gpslib/poimanager/userpoi/poicontainer.h"

#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/poimanager/userpoi/wareatree.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/poimanager/userpoi/userpoitesting.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace poicontainer_test
{

// Map units in one degree, 8388608. The 80 degrees used below make 671088640, well inside an
// int32_t, but 256 degrees would not fit.
constexpr int32_t DEGREE = 1 << 23;

class POICONTAINER : public UserPoiDatabase
{
protected:
    // Uses up the list: it is deleted here, so a call can be wrapped directly around a query. The
    // labels in it are not freed, and tests go on using them afterwards.
    int Count(listof<WPOILABEL>* pList)
    {
        int n = pList->GetCount();
        delete pList;
        return n;
    }
};

TEST_F(POICONTAINER, DeletingAGroupTombstonesItsPoisAndErasingRemovesTheirRows)
{
    // The group is made first to have its pointer at hand. The labels then join it by name, while
    // "Other" comes into being along with its label, which makes two group rows.
    WPOIGROUP* pGroup = pContainer->FindOrCreateGroup(u"Trip", 1, 1000);
    WPOILABEL* pA = WPOILABEL::Create(u"Trip", u"a", nullptr, 10, 10, 0, 1);
    WPOILABEL* pB = WPOILABEL::Create(u"Trip", u"b", nullptr, 20, 20, 0, 1);
    WPOILABEL* pOther = WPOILABEL::Create(u"Other", u"c", nullptr, 30, 30, 0, 1);
    ASSERT_EQ(CountRows(UPOI_LABEL_TABLE), 3);

    pContainer->DeleteGroup(pGroup);
    for (WPOILABEL* p : {pA, pB}) {
        // Both bits are needed: the tombstone counts as a change of its own.
        EXPECT_EQ(p->nFlags & (UPOI_DELETED | UPOI_MODIFIED), DWORD(UPOI_DELETED | UPOI_MODIFIED));
        EXPECT_EQ(p->bVisible, 0);
    }
    EXPECT_EQ(pOther->nFlags & UPOI_DELETED, 0u);
    EXPECT_NE(pGroup->nFlags & UPOI_DELETED, 0u);
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 3); // tombstones keep their rows
    EXPECT_EQ(CountRows(UPOI_GROUP_TABLE), 2);
    EXPECT_EQ(pContainer->lLabels.GetCount(), 3);
    // The arguments run left, top, right, bottom, with y growing upwards. All three POIs lie
    // inside, but just the one that is not deleted is given.
    EXPECT_EQ(Count(pContainer->GetLabelsInRect(0, 100, 100, 0)), 1);
    // Unlike the query by rectangle, this one includes tombstones, until they are erased.
    EXPECT_EQ(Count(pContainer->GetLabelsOfGroup(pGroup->nIndex, -1)), 2);
    EXPECT_EQ(pContainer->FindLiveGroup(u"Trip"), -1);

    pContainer->EraseGroup(pGroup);
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 1);
    EXPECT_EQ(CountRows(UPOI_GROUP_TABLE), 1);
    // Erasing replaces the flags as a whole, so the deleted and modified bits are gone. The object
    // itself can still be read.
    EXPECT_EQ(pA->nFlags, DWORD(UPOI_ERASED));
    EXPECT_EQ(Count(pContainer->GetLabelsOfGroup(pGroup->nIndex, -1)), 0);
    // Pointers taken before this call are not used after it; the test goes by the counts alone.
    Restart();
    EXPECT_EQ(pContainer->lLabels.GetCount(), 1);
    EXPECT_EQ(pContainer->lGroups.GetCount(), 1);
}

TEST_F(POICONTAINER, MergeLabelWithEqualTimeOnlyClearsTheFlags)
{
    // The deleted case must come last, because it ends with the label erased and its row gone.
    WPOILABEL* pMine = WPOILABEL::Create(u"G", u"mine", nullptr, 10, 10, 0, 1);
    struct CASE {
        const char* szWhat;
        bool bDeleted;
    } aCases[] = {{"live copy", false}, {"deleted copy", true}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // Each round starts from a label with a change pending. Equal times mean that both sides
        // have the same state, so the change is settled: the flags are cleared, and a tombstone is
        // no longer needed and is erased.
        pMine->nFlags = UPOI_MODIFIED | (c.bDeleted ? UPOI_DELETED : 0);
        pContainer->WriteLabel(pMine);
        WPOILABEL* pTheirs = new WPOILABEL;
        pTheirs->nUID = pMine->nUID;
        pTheirs->nTime = pMine->nTime;
        pTheirs->AssignName(u"theirs");
        WPOILABEL* pResult = pContainer->MergeLabel(0, pTheirs);
        EXPECT_EQ(pResult, pMine);
        // The result was the container's own label, so the copy still belongs to the test. The
        // name check below shows that nothing was taken from it.
        delete pTheirs;
        EXPECT_EQ(std::u16string(pMine->szName), u"mine");
        EXPECT_EQ(pMine->nFlags & (UPOI_DELETED | UPOI_MODIFIED), 0u);
        EXPECT_EQ((pMine->nFlags & UPOI_ERASED) != 0, c.bDeleted);
    }
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 0); // the deleted copy was erased
}

TEST_F(POICONTAINER, MergeLabelTakesANewerCopyAndStoresIt)
{
    WPOILABEL* pMine = WPOILABEL::Create(u"G", u"mine", nullptr, 10, 10, 0, 1);
    WPOILABEL* pTheirs = new WPOILABEL;
    pTheirs->nUID = pMine->nUID;
    // The later time is what makes the copy win over the stored label.
    pTheirs->nTime = pMine->nTime + 10;
    pTheirs->AssignName(u"theirs");
    pTheirs->nX = 5 * DEGREE;
    pTheirs->nY = 5 * DEGREE;
    EXPECT_EQ(pContainer->MergeLabel(0, pTheirs), pMine);
    delete pTheirs;
    // The rectangle spans 4 to 6 degrees both ways and holds the new place but not the old one at
    // 10, 10, so the lookup by position must have followed the move.
    EXPECT_EQ(Count(pContainer->GetLabelsInRect(4 * DEGREE, 6 * DEGREE, 6 * DEGREE, 4 * DEGREE)),
              1);
    Restart();
    ASSERT_EQ(pContainer->lLabels.GetCount(), 1);
    EXPECT_EQ(std::u16string(pContainer->lLabels[0]->szName), u"theirs");
}

TEST_F(POICONTAINER, UnknownUidIsAddedAndOwned)
{
    pContainer->FindOrCreateGroup(u"A", 0, 1000);
    pContainer->FindOrCreateGroup(u"B", 0, 1000);
    WPOILABEL* pTheirs = new WPOILABEL;
    pTheirs->nUID = 4242;
    pTheirs->AssignName(u"new");
    pTheirs->nX = 100;
    // Getting the passed pointer back means that the container has taken it over, so the test must
    // not delete it.
    EXPECT_EQ(pContainer->MergeLabel(1, pTheirs), pTheirs);
    EXPECT_EQ(pTheirs->idx_group, 1);
    // The POI came from the other side and holds no change of this one, so it is stored without
    // the modified flag.
    EXPECT_EQ(pTheirs->nFlags & UPOI_MODIFIED, 0u);
    EXPECT_EQ(pContainer->lLabels.GetCount(), 1);
    EXPECT_NE(pTheirs->nRowID, 0);
}

// A peer's POI with a group index outside the list or a position outside the world stays
// with the caller.
TEST_F(POICONTAINER, MergeRefusesBadGroupsAndPositions)
{
    // With a single group, index 0 is valid and 1 is the first beyond the list. The position cases
    // use group 0, so that the position alone can be the reason for the refusal.
    pContainer->FindOrCreateGroup(u"A", 0, 1000);
    struct CASE {
        const char* szWhat;
        int nGroup;
        int32_t x, y;
    } aCases[] = {
        {"group beyond the list", 1, 0, 0},
        {"negative group", -1, 0, 0},
        {"east of the world", 0, UPOI_WORLD_EAST + 1, 0},
        {"south of the world", 0, 0, UPOI_WORLD_SOUTH - 1},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // The label lives on the stack, which works because a refused one is not taken over.
        WPOILABEL poi;
        poi.nX = c.x;
        poi.nY = c.y;
        EXPECT_EQ(pContainer->MergeLabel(c.nGroup, &poi), nullptr);
        EXPECT_EQ(pContainer->AddLabelToGroup(c.nGroup, &poi, 1), nullptr);
    }
    EXPECT_EQ(pContainer->lLabels.GetCount(), 0);
}

TEST_F(POICONTAINER, MergeGroupAddsUpdatesAndErases)
{
    WPOIGROUP* pMine = pContainer->FindOrCreateGroup(u"Mine", 0, 1000);
    WPOIGROUP* pNewer = new WPOIGROUP;
    pNewer->nUID = pMine->nUID;
    // A later time again decides for the copy: the name changes, but the group stays the same
    // object.
    pNewer->nTime = pMine->nTime + 5;
    pNewer->SetName(u"Renamed");
    EXPECT_EQ(pContainer->MergeGroup(pNewer), pMine);
    delete pNewer;
    EXPECT_EQ(std::u16string(pMine->szName), u"Renamed");
    EXPECT_EQ(pMine->nFlags, 0u);

    WPOIGROUP* pUnknown = new WPOIGROUP;
    // A UID that no group here has, so the group is added, and is not deleted by the test.
    pUnknown->nUID = pMine->nUID + 1000;
    pUnknown->SetName(u"Theirs");
    EXPECT_EQ(pContainer->MergeGroup(pUnknown), pUnknown);
    EXPECT_EQ(pUnknown->nIndex, 1);

    // Sets up a tombstone by hand. The copy with the same time then confirms the deletion, and the
    // group is erased.
    pMine->nFlags |= UPOI_DELETED;
    WPOIGROUP* pSame = new WPOIGROUP;
    pSame->nUID = pMine->nUID;
    pSame->nTime = pMine->nTime;
    EXPECT_EQ(pContainer->MergeGroup(pSame), pMine);
    delete pSame;
    EXPECT_NE(pMine->nFlags & UPOI_ERASED, 0u);
    Restart();
    // With the erased group's row gone, the remaining group moves from index 1 to index 0.
    ASSERT_EQ(pContainer->lGroups.GetCount(), 1);
    EXPECT_EQ(std::u16string(pContainer->lGroups[0]->szName), u"Theirs");
}

TEST_F(POICONTAINER, GroupsMadeInOneSecondGetTheirOwnUids)
{
    std::set<DWORD> aUids;
    // The loop runs quickly enough for several groups to share a second, so the time alone could
    // not tell them apart. The set drops duplicates, which makes its size the number of distinct
    // UIDs.
    for (int i = 0; i < 5; i++) {
        std::u16string sName = u"g" + std::u16string(1, char16_t(u'0' + i));
        aUids.insert(pContainer->FindOrCreateGroup(sName.c_str(), 0, 1000)->nUID);
    }
    EXPECT_EQ(aUids.size(), 5u);
    EXPECT_EQ(pContainer->lGroups.GetCount(), 5);

    std::set<DWORD> aLabelUids;
    for (int i = 0; i < 200; i++)
        aLabelUids.insert(WPOILABEL::Create(u"g0", u"p", nullptr, i, i, 0, 1)->nUID);
    // All 200 labels share group and name, so neither can be what makes their UIDs distinct. They
    // must also stay below 32768, which is 2 to the 15th.
    EXPECT_EQ(aLabelUids.size(), 200u);
    for (DWORD n : aLabelUids)
        EXPECT_LT(n, 32768u);
}

TEST_F(POICONTAINER, GroupLookups)
{
    EXPECT_EQ(pContainer->GetGroupByID(CONTACTS_GROUP_ID), nullptr);
    // The order of creation fixes the indexes used below: A is 0, B is 1, the contacts are 2 and C
    // is 3.
    WPOIGROUP* pA = pContainer->FindOrCreateGroup(u"A", 0, 1000);
    WPOIGROUP* pB = pContainer->FindOrCreateGroup(u"B", 0, 1000);
    WPOIGROUP* pContacts = pContainer->CreateContactsGroup();
    WPOIGROUP* pC = pContainer->FindOrCreateGroup(u"C", 0, 1000);
    // A name already there gives the existing group, whatever the other arguments are.
    EXPECT_EQ(pContainer->FindOrCreateGroup(u"A", 5, 5), pA);
    EXPECT_EQ(pContacts->GetID(), POIGROUPID(CONTACTS_GROUP_ID));
    EXPECT_EQ(pContainer->GetGroupByID(CONTACTS_GROUP_ID), pContacts);
    EXPECT_EQ(pContainer->GetGroupByID(pB->GetID()), pB);
    EXPECT_EQ(pContainer->nContactsGroup, 2);
    EXPECT_EQ(pContacts->nZoom, CONTACTS_GROUP_ZOOM);

    pContainer->DeleteGroup(pB);
    // A deleted group has no position of its own and reports 0, the same value as the first group.
    EXPECT_EQ(pContainer->GetGroupPosition(pB), 0);
    EXPECT_EQ(pContainer->GetGroupPosition(pC), 2); // A, contacts, C
    // Counts live groups without the contacts: A is 0 and C is 1.
    EXPECT_EQ(pContainer->GetEditableGroup(1), pC);
    // The plain index lookup still finds the tombstone, which FindLiveGroup passes over.
    EXPECT_EQ(pContainer->FindGroupIndex(u"B"), 1);
    EXPECT_EQ(pContainer->FindLiveGroup(u"B"), -1);
    listof<WPOIGROUP>* pAll = pContainer->GetGroups(0);
    listof<WPOIGROUP>* pEditable = pContainer->GetGroups(0x100); // only the low byte counts
    EXPECT_EQ(pAll->GetCount(), 3);
    EXPECT_EQ(pEditable->GetCount(), 3);
    delete pAll;
    delete pEditable;
    // A low byte of 1 leaves out the contacts, so A and C remain. The list is the caller's to
    // delete, the groups in it are not.
    pEditable = pContainer->GetGroups(1);
    EXPECT_EQ(pEditable->GetCount(), 2);
    delete pEditable;
}

TEST_F(POICONTAINER, VisibilityStateCountsLiveGroups)
{
    // The state is 1 when no live group is hidden, 0 when all are hidden and 2 for a mixture.
    // Having no live group counts as 1, so deleting the two hidden groups turns 0 back into 1.
    EXPECT_EQ(pContainer->GetVisibilityState(), 1); // no group at all
    WPOIGROUP* pA = pContainer->FindOrCreateGroup(u"A", 0, 1000);
    WPOIGROUP* pB = pContainer->FindOrCreateGroup(u"B", 0, 1000);
    WPOILABEL* pPoi = WPOILABEL::Create(u"A", u"p", nullptr, 0, 0, 0, 1);
    EXPECT_EQ(pContainer->GetVisibilityState(), 1);
    // Hiding the group with 1 hides its POI along with it.
    pContainer->HideGroup(pA, 1);
    EXPECT_EQ(pPoi->bVisible, 0);
    EXPECT_EQ(pContainer->GetVisibilityState(), 2);
    pContainer->HideGroup(pB, 0);
    EXPECT_EQ(pContainer->GetVisibilityState(), 0);
    pContainer->DeleteGroup(pA);
    pContainer->DeleteGroup(pB);
    EXPECT_EQ(pContainer->GetVisibilityState(), 1); // no live group
    EXPECT_FALSE(pContainer->IsGroupVisible(nullptr));
}

TEST_F(POICONTAINER, ContactsPoiShowsAndIsFoundButIsNeverStored)
{
    WPOIGROUP* pContacts = pContainer->CreateContactsGroup();
    WPOILABEL* pPoi = WPOILABEL::CreateInGroup(pContacts, u"Ann", nullptr, 1000, 1000, 0, 1);
    EXPECT_EQ(Count(pContainer->GetLabelsInRect(0, 2000, 2000, 0)), 1);
    valuelistof<USERPOIRECORD> lResults;
    pContainer->SearchLabels(lResults, 0, 0, 0, 0, CONTACTS_GROUP_ID, nullptr);
    ASSERT_EQ(lResults.GetCount(), 1);
    EXPECT_EQ(lResults[0].nObjectId, pContainer->GetLabelIndex(pPoi));
    // The label is in memory and can be searched, yet neither it nor its group has a row, so both
    // are lost on a restart.
    EXPECT_EQ(CountRows(UPOI_LABEL_TABLE), 0);
    EXPECT_EQ(CountRows(UPOI_GROUP_TABLE), 0);
    Restart();
    EXPECT_EQ(pContainer->lLabels.GetCount(), 0);
}

TEST_F(POICONTAINER, SearchWithoutWordsGivesEveryLivePoiWithItsDistance)
{
    WPOILABEL* pNear = WPOILABEL::Create(u"G", u"near", nullptr, 0, DEGREE / 100, 0, 1);
    WPOILABEL* pFar = WPOILABEL::Create(u"G", u"far", nullptr, 0, 80 * DEGREE, 0, 1);
    WPOILABEL* pGone = WPOILABEL::Create(u"G", u"gone", nullptr, 0, 0, 0, 1);
    WPOILABEL* pHidden = WPOILABEL::Create(u"H", u"hidden", nullptr, 0, 0, 0, 1);
    pContainer->DeleteLabel(pGone);
    // A hidden POI still counts as live for a search; just the deleted one is left out.
    pHidden->SetVisible(0, 1);
    valuelistof<USERPOIRECORD> lResults;
    pContainer->SearchLabels(lResults, 0, 0, 0, 5000, -1, nullptr);
    ASSERT_EQ(lResults.GetCount(), 3);
    // The results come in the order of creation and are not sorted by key: 1111, 134217727, 0.
    EXPECT_EQ(lResults[0].nObjectId, pContainer->GetLabelIndex(pNear));
    EXPECT_NEAR(lResults[0].nSortKey, 1111, 2); // a hundredth of a degree of latitude
    EXPECT_EQ(lResults[0].nWord, 0x80000000u);
    EXPECT_EQ(lResults[0].pCollation, nullptr);
    EXPECT_EQ(lResults[1].nObjectId, pContainer->GetLabelIndex(pFar));
    // 80 degrees of latitude are some 8.9 million metres, so this key, 2 to the 27th less 1, is
    // not the distance itself but a fixed value for a POI far away.
    EXPECT_EQ(lResults[1].nSortKey, 134217727);
    EXPECT_EQ(lResults[2].nObjectId, pContainer->GetLabelIndex(pHidden));
    EXPECT_EQ(lResults[2].nSortKey, 0);

    valuelistof<USERPOIRECORD> lGroup;
    pContainer->SearchLabels(lGroup, 0, 0, 0, 0, pContainer->lGroups[1]->GetID(), nullptr);
    EXPECT_EQ(lGroup.GetCount(), 1);
}

TEST_F(POICONTAINER, SearchMatchesWordsAndGivesCollation)
{
    INDEXER indexer;
    indexer.ParseTables(u"", u" ", u"");
    pContainer->SetIndexer(&indexer);
    WPOILABEL::Create(u"G", u"Old Mill", nullptr, 0, 0, 0, 1);
    WPOILABEL* pMatch = WPOILABEL::Create(u"G", u"Red Barn", nullptr, 0, 0, 0, 1);
    textlistof<char16_t> lWords;
    // Matches "Red Barn" at the start of its second word and without regard to case. "Old Mill"
    // has no such word.
    lWords.Add(WStrDup(u"bar"));
    valuelistof<USERPOIRECORD> lResults;
    pContainer->SearchLabels(lResults, UPOI_SEARCH_COLLATION, 0, 0, 0, -1, &lWords);
    ASSERT_EQ(lResults.GetCount(), 1);
    EXPECT_EQ(lResults[0].nObjectId, pContainer->GetLabelIndex(pMatch));
    ASSERT_NE(lResults[0].pCollation, nullptr);
    // The collation belongs to the caller, who has to free it for each result.
    ZQFree(lResults[0].pCollation);
}

// The POI visibility data reaches the container through its hooks, and its save stores the
// user groups' visibility with them.
TEST_F(POICONTAINER, VisibilityDataShowsHidesAndSavesUserGroups)
{
    RegisterUserPoiHooks();
    WPOIGROUP* pA = pContainer->FindOrCreateGroup(u"A", 0, 1000);
    pContainer->FindOrCreateGroup(u"B", 0, 1000);
    WPOIGROUP* pContacts = pContainer->CreateContactsGroup();
    POIVISDATA data;
    valuelistof<int> lLargest;
    lLargest.Add(0);
    data.LoadWith(lLargest);
    EXPECT_EQ(data.GetState(USER_POI_GROUP, -1), VISIBLE);
    data.SetState(NOT_VISIBLE, USER_POI_GROUP, pA->GetID());
    EXPECT_EQ(data.GetState(USER_POI_GROUP, pA->GetID()), NOT_VISIBLE);
    // A is hidden and B is shown, so the mixed state of the container comes through as
    // PARTLY_VISIBLE.
    EXPECT_EQ(data.GetState(USER_POI_GROUP, -1), PARTLY_VISIBLE); // the container's 2
    data.SetState(NOT_VISIBLE, USER_POI_GROUP, CONTACTS_GROUP_ID);
    // The request to hide the contacts group has no effect on it.
    EXPECT_EQ(pContacts->bVisible, 1);
    ASSERT_EQ(data.Save(), 0);
    Restart();
    RegisterUserPoiHooks();
    // A and B are back with the visibility they were saved with; the contacts group was not
    // stored.
    ASSERT_EQ(pContainer->lGroups.GetCount(), 2);
    EXPECT_EQ(pContainer->lGroups[0]->bVisible, 0);
    EXPECT_EQ(pContainer->lGroups[1]->bVisible, 1);
    // An id of -1 stands for the user groups as a whole, for setting as well as for asking.
    data.SetState(NOT_VISIBLE, USER_POI_GROUP, -1);
    EXPECT_EQ(data.GetState(USER_POI_GROUP, -1), NOT_VISIBLE);
    // The hooks are not part of the fixture, so they are taken out here, before the container they
    // lead to goes away.
    POIVISDATASetUserPoiHooks(nullptr);
}

} // namespace poicontainer_test
