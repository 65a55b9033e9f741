/*
 * Checks which groups and subgroups of places are shown, and how that choice is kept in the user
 * database. Each test opens user.db in a new folder and installs hooks that lead to the fixture's
 * FAKEUSERPOIS, which answers for the user's own groups and records the calls. Load passes the
 * highest subgroup index of each group; the object then takes its states from the saved rows or,
 * without a table, from a first-start choice. Rows are pairs of group and subgroup, with -1
 * standing for the whole group.
 */
#include "gpslib/geodb/poivisdata.h"

#include "gpslib/geodb/geosqldb.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The suite carries the class's name: ::POIVISDATA is the class.
namespace poivisdata_test
{

// A user POI container standing in for the real one behind the hooks.
struct FAKEUSERPOIS {
    int nState = 1;
    std::vector<std::pair<intptr_t, int>> aShown; // (id, show) in call order
    // -1 means the hook was never called; a call stores 0 or 1.
    int nShowAll = -1;
    int nSaveResult = 0;
    int nSaves = 0;
    int nUndone = 0;
};
// The hooks are lambdas without captures, since they must convert to plain function pointers, so
// they reach the current fixture through this pointer.
static FAKEUSERPOIS* pFake = nullptr;

static const USERPOIVISHOOKS fakeHooks = {
    [] { return pFake->nState; },
    [](intptr_t id) { return id == 7 ? 1 : 0; },
    [](int bShow) { pFake->nShowAll = bShow; },
    [](intptr_t id, int bShow) {
        pFake->aShown.push_back({id, bShow});
    },
    [] {
        pFake->nSaves++;
        return pFake->nSaveResult;
    },
    [] { pFake->nUndone++; },
};

class POIVISDATA : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the open because user.db is given without a folder.
        ZQSetProgramFolder(ZQMakeTempDir("poivis").c_str());
        ASSERT_EQ(theUserDB.Open(u"user.db"), 0);
        pFake = &fake;
        POIVISDATASetUserPoiHooks(&fakeHooks);
    }
    void TearDown() override
    {
        // The hooks go before pFake is cleared, so none of them can run on a null pointer.
        POIVISDATASetUserPoiHooks(nullptr);
        pFake = nullptr;
        EXPECT_EQ(theUserDB.Close(), 0);
        ZQSetProgramFolder("");
    }
    // Groups 0 to 3 with 3, 4, 1 and 2 subgroups.
    void Load(::POIVISDATA& data, std::vector<int> aLargest = {2, 3, 0, 1})
    {
        // The values are highest indexes and not counts: {2, 3, 0, 1} means 3, 4, 1 and 2
        // subgroups.
        valuelistof<int> lLargest;
        for (int n : aLargest)
            lLargest.Add(n);
        data.LoadWith(lLargest);
    }
    std::vector<std::pair<int, int>> Rows()
    {
        listof<SQLRECORD> lRows;
        // SQLOP_NONE on both columns sets no condition, so the whole table is read.
        theUserDB.SelectHeaders(POIVIS_TABLE, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0);
        std::vector<std::pair<int, int>> aRows;
        for (int i = 0; i < lRows.GetCount(); i++)
            aRows.push_back({lRows[i]->nF1, lRows[i]->nF2});
        return aRows;
    }
    void InsertRow(int g, int s)
    {
        ASSERT_EQ(theUserDB.Insert(POIVIS_TABLE, g, s, nullptr, 0, nullptr, 0, nullptr), 0);
    }

    FAKEUSERPOIS fake;
};

TEST_F(POIVISDATA, FreshDatabaseShowsGroupZeroAndTheFirstKindOfGroupOne)
{
    ::POIVISDATA data;
    Load(data);
    EXPECT_EQ(data.GetState(0, -1), VISIBLE);
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(data.GetState(0, s), VISIBLE);
    // One visible subgroup out of four makes the group partly visible.
    EXPECT_EQ(data.GetState(1, -1), PARTLY_VISIBLE);
    EXPECT_EQ(data.GetState(1, 0), VISIBLE);
    EXPECT_EQ(data.GetState(1, 1), NOT_VISIBLE);
    EXPECT_EQ(data.GetState(2, -1), NOT_VISIBLE);
    EXPECT_EQ(data.GetState(3, 0), NOT_VISIBLE);

    ::POIVISDATA single; // a group 1 with one subgroup becomes wholly visible
    Load(single, {0, 0, 1});
    EXPECT_EQ(single.GetState(1, -1), VISIBLE);
}

TEST_F(POIVISDATA, SavedGroupsWriteOneRowPerChoice)
{
    ::POIVISDATA data;
    Load(data);
    data.SetState(VISIBLE, 2, -1);
    data.SetState(VISIBLE, 3, 1);
    ASSERT_EQ(data.Save(), 0);
    // A wholly visible group is one row with -1, a partly visible one has a row per visible
    // subgroup, and a hidden one has none. Groups 0 and 1 come from the first-start choice.
    const std::vector<std::pair<int, int>> aExpected = {{0, -1}, {1, 0}, {2, -1}, {3, 1}};
    EXPECT_EQ(Rows(), aExpected);
    EXPECT_EQ(fake.nSaves, 1);

    ::POIVISDATA back;
    Load(back);
    EXPECT_EQ(back.GetState(2, -1), VISIBLE);
    EXPECT_EQ(back.GetState(3, 1), VISIBLE);
    EXPECT_EQ(back.GetState(3, 0), NOT_VISIBLE);
    EXPECT_EQ(back.GetState(1, -1), PARTLY_VISIBLE);
    EXPECT_EQ(back.GetState(1, 0), VISIBLE);
}

TEST_F(POIVISDATA, SingleRowsThatCompleteAGroupLeaveItPartly)
{
    // Creating the table before Load makes this a used database, even with few rows in it.
    ASSERT_EQ(theUserDB.CreateTable(POIVIS_TABLE), 0);
    InsertRow(3, 0);
    InsertRow(3, 1);
    InsertRow(9, -1); // outside the lists: skipped
    InsertRow(2, 5);
    ::POIVISDATA data;
    Load(data);
    EXPECT_EQ(data.GetState(3, -1), PARTLY_VISIBLE);
    EXPECT_EQ(data.GetState(1, -1), NOT_VISIBLE); // the table exists: no first-start choice
    // Subgroup 1 is already visible, but setting it makes the group's state be worked out again
    // from both subgroups, which loading did not do.
    data.SetState(VISIBLE, 3, 1);
    EXPECT_EQ(data.GetState(3, -1), VISIBLE); // derived again
}

TEST_F(POIVISDATA, HidingAGroupHidesItsFixedSubgroups)
{
    ::POIVISDATA data;
    Load(data);
    // Subgroup 0 is visible from the first start, so after 1 and 3 are shown the fixed subgroup 2
    // is the one left over.
    data.lSubgroups[1]->operator[](2) = FIXED_VISIBILITY;
    data.SetState(VISIBLE, 1, 1);
    data.SetState(VISIBLE, 1, 3);
    EXPECT_EQ(data.GetState(1, -1), VISIBLE); // the fixed one does not count
    data.SetState(NOT_VISIBLE, 1, -1);
    for (int s = 0; s < 4; s++)
        EXPECT_EQ(data.GetState(1, s), NOT_VISIBLE) << s;
    EXPECT_EQ(data.GetState(1, -1), NOT_VISIBLE);
}

TEST_F(POIVISDATA, EdgesOfTheLists)
{
    ::POIVISDATA data;
    Load(data);
    // Group 2 is hidden and has one subgroup, yet an index outside its list is answered as
    // visible.
    EXPECT_EQ(data.GetState(2, 5), VISIBLE); // beyond the group's list
    // Group 0 cannot be hidden, neither as a whole nor by subgroup; both calls leave it as it was.
    data.SetState(NOT_VISIBLE, 0, -1);
    data.SetState(NOT_VISIBLE, 0, 1);
    EXPECT_EQ(data.GetState(0, -1), VISIBLE);
    EXPECT_EQ(data.GetState(0, 1), VISIBLE);
}

TEST_F(POIVISDATA, UserGroupsAreAskedFromTheContainer)
{
    ::POIVISDATA data;
    Load(data);
    struct CASE {
        int nContainer;
        int nExpected;
    } aCases[] = {{1, VISIBLE}, {2, PARTLY_VISIBLE}, {0, NOT_VISIBLE}};
    // The container numbers its states differently: 1 is all shown, 2 is some and 0 is none.
    for (const CASE& c : aCases) {
        fake.nState = c.nContainer;
        EXPECT_EQ(data.GetState(USER_POI_GROUP, -1), c.nExpected) << c.nContainer;
    }
    EXPECT_EQ(data.GetState(USER_POI_GROUP, 7), VISIBLE);
    EXPECT_EQ(data.GetState(USER_POI_GROUP, 8), NOT_VISIBLE);
    // -1 goes to the show-all hook, while an id goes to the hook for a single group.
    data.SetState(NOT_VISIBLE, USER_POI_GROUP, -1);
    EXPECT_EQ(fake.nShowAll, 0);
    data.SetState(VISIBLE, USER_POI_GROUP, 7);
    data.SetState(NOT_VISIBLE, USER_POI_GROUP, 0); // the contacts group: nothing
    const std::vector<std::pair<intptr_t, int>> aShown = {{7, 1}};
    EXPECT_EQ(fake.aShown, aShown);
}

TEST_F(POIVISDATA, FailedSaveKeepsTheOldRows)
{
    ::POIVISDATA data;
    Load(data);
    // This first save writes the rows that the failing one must leave in place.
    ASSERT_EQ(data.Save(), 0);
    const std::vector<std::pair<int, int>> aBefore = Rows();
    data.SetState(VISIBLE, 2, -1);
    fake.nSaveResult = 19; // the user groups could not be written
    // The hook's error is passed on unchanged, the database rows are rolled back and the container
    // is told to undo once.
    EXPECT_EQ(data.Save(), 19);
    EXPECT_EQ(Rows(), aBefore);
    EXPECT_EQ(fake.nUndone, 1);
}

} // namespace poivisdata_test
