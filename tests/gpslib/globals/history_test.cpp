/*
 * Checks the lists of recent destinations, cities and countries, both in memory and as rows of the
 * user database. Adding copies an entry to the end and removes equal older ones, so the order of a
 * list is also the order of use. Saving writes one row per entry, with its position in F1 and its
 * serialized form in DATA, and loading into a second list shows what survived. The tests also
 * write rows directly or make inserts fail, to reach states that the lists would not produce
 * themselves. The database object is global, so the fixture opens and closes it around the tests.
 */
#include "gpslib/globals/history.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/sqltext.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// The suites carry the classes' names: the tests live in a namespace where HISTORY names the
// fixture and ::HISTORY the class.
namespace history_test
{

// A fresh user database in a program folder of its own.
class USERDBTEST : public testing::Test
{
protected:
    void SetUp() override
    {
        // The database name is relative, so the folder has to be set before the open.
        ZQSetProgramFolder(ZQMakeTempDir("history").c_str());
        // A failure here skips the test body, while TearDown still runs.
        ASSERT_EQ(theUserDB.Open(u"Zerv.db"), SQLITE_OK);
    }
    void TearDown() override
    {
        theUserDB.Close();
        ZQSetProgramFolder("");
    }
    // Returns the values of the result rows joined by a bar, as the expected strings show.
    std::string Query(const char* szSql) { return ZQQueryText(theUserDB.GetConnection(), szSql); }
    // Every insert into the table with F1 = nPosition fails from now on.
    void FailInsertsAt(const char* szTable, int nPosition)
    {
        // ABORT undoes just the failing insert and leaves it to the caller to roll back earlier
        // ones, so a save breaks off halfway. The table must exist already, and the trigger would
        // vanish with it if it were dropped.
        std::string sSql = std::string("CREATE TRIGGER fail_") + szTable + " BEFORE INSERT ON " +
                           szTable + " WHEN NEW.F1 = " + std::to_string(nPosition) +
                           " BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
        ASSERT_EQ(theUserDB.Exec(sSql.c_str()), SQLITE_OK);
    }
    // Bypasses HISTORY::Save, so a test can choose positions with gaps and a type that does not
    // match the entry. Serialize allocates the form, and Insert is done with it before it is
    // freed.
    void InsertRow(const char* szTable, int nF1, int nF2, const HISTORYITEM& item)
    {
        BYTE* pForm = nullptr;
        int n = item.Serialize(&pForm);
        ASSERT_EQ(theUserDB.Insert(szTable, nF1, nF2, nullptr, 0, pForm, n, nullptr), SQLITE_OK);
        ZQFree(pForm);
    }
};

class HISTORY : public USERDBTEST
{
};
class CITYHISTORY : public USERDBTEST
{
};

// Different numbers give different names, so no two of these entries are equal: 0 is Street A and
// 26 is Street A+. The caller owns the result.
HISTORYITEM_ADDRESS* Address(int n)
{
    std::u16string s = u"Street " + std::u16string(1, char16_t(u'A' + n % 26)) +
                       std::u16string(size_t(n / 26), u'+');
    return new HISTORYITEM_ADDRESS(s.c_str(), u"City", n, n);
}

std::u16string Names(const ::HISTORY& h)
{
    std::u16string s;
    for (int i = 0; i < h.GetCount(); i++)
        s += (i ? u"," : u"") + std::u16string(h.Get(i)->GetText());
    return s;
}

// Lists the x values, which for entries made by Address are their numbers.
std::vector<int> Xs(const ::HISTORY& h)
{
    std::vector<int> a;
    for (int i = 0; i < h.GetCount(); i++)
        a.push_back(h.Get(i)->x);
    return a;
}

TEST_F(HISTORY, AnEqualEntryMovesToTheEndAndEveryCopyGoes)
{
    ::HISTORY history;
    // Goes straight to the list because Add would have removed the first Main when the second
    // came. The second argument differs among the three Main entries, so it plays no part in
    // equality.
    history.lItems.Add(new HISTORYITEM_ADDRESS(u"Main", u"a", 1, 1));
    history.lItems.Add(new HISTORYITEM_ADDRESS(u"Other", u"b", 2, 2));
    history.lItems.Add(new HISTORYITEM_ADDRESS(u"Main", u"c", 1, 1));
    HISTORYITEM_ADDRESS again(u"Main", u"new", 1, 1);
    history.Add(&again);
    ASSERT_EQ(history.GetCount(), 2);
    EXPECT_EQ(Names(history), u"Other,Main");
    EXPECT_EQ(std::u16string(history.Get(1)->GetName()), u"new");
    EXPECT_NE(history.Get(1), &again) << "a copy is kept; the caller keeps its entry";
}

TEST_F(HISTORY, CapacityDropsTheOldestOrdinaryEntryNeverAPin)
{
    ::HISTORY history;
    for (int p = 0; p < 5; p++) {
        HISTORYITEM_POSITION pin(1000 + p, 0, p, u"pin");
        history.Add(&pin);
    }
    for (int n = 0; n < HISTORY_CAPACITY; n++) {
        std::unique_ptr<HISTORYITEM> p(Address(n));
        history.Add(p.get());
    }
    // 37 is 5 pins plus 32 ordinary entries: pins do not count towards the capacity.
    ASSERT_EQ(history.GetCount(), 37);
    std::unique_ptr<HISTORYITEM> p33(Address(100));
    history.Add(p33.get());
    ASSERT_EQ(history.GetCount(), 37);
    for (int p = 0; p < 5; p++)
        EXPECT_EQ(history.Get(p)->x, 1000 + p) << "the pins stay";
    // The pins hold places 0 to 4, so 5 is the oldest ordinary entry.
    EXPECT_EQ(history.Get(5)->x, 1) << "entry 0 went";
    EXPECT_EQ(history.Get(36)->x, 100);
    // A plain position is an ordinary entry.
    HISTORYITEM_POSITION plain(5000, 0, HISTORY_NO_PIN, u"spot");
    // Counts towards the capacity and pushes out entry 1, so 2 is now the oldest.
    history.Add(&plain);
    EXPECT_EQ(history.Get(5)->x, 2);
}

TEST_F(HISTORY, SavedAndLoadedInTheSameOrder)
{
    ::HISTORY history;
    // The pointers live until the loop ends; that is enough, since Add stores copies.
    for (const auto& p :
         {std::unique_ptr<HISTORYITEM>(new HISTORYITEM_POSITION(1, 2, 3, u"Pin")),
          std::unique_ptr<HISTORYITEM>(new HISTORYITEM_PLACE(4, 5, 6, u"Cafe", nullptr)),
          std::unique_ptr<HISTORYITEM>(Address(7))})
        history.Add(p.get());
    ASSERT_EQ(history.Save(&theUserDB), 1);
    // The second number is the entry type, which tells Load what kind of object to build from the
    // form.
    EXPECT_EQ(Query("select F1 || ':' || F2 from HISTORY_V4 order by F1"), "0:0|1:1|2:4");
    ::HISTORY loaded;
    ASSERT_EQ(loaded.Load(&theUserDB), 1);
    ASSERT_EQ(loaded.GetCount(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(loaded.Get(i)->Equals(history.Get(i))) << i;
    // Saving again leaves one row per entry.
    ASSERT_EQ(history.Save(&theUserDB), 1);
    EXPECT_EQ(Query("select count(*) from HISTORY_V4"), "3");
}

TEST_F(HISTORY, RowsLoadByPositionUpToTheFirstGap)
{
    // Rows are read in order of F1, whatever order they were inserted in, and the first missing
    // position ends the list: with 0, 1 and 3 the last row is not loaded, and without row 0
    // nothing is. A gap is no error, since Load still answers 1.
    struct CASE {
        std::vector<int> aF1; // in insertion order; x of each entry = its F1
        std::vector<int> aLoaded;
    } aCases[] = {
        {{3, 1, 0, 2}, {0, 1, 2, 3}},
        {{0, 1, 3}, {0, 1}},
        {{1, 2}, {}},
        {{}, {}},
    };
    for (const CASE& c : aCases) {
        // On the first pass there is no such table yet, so the result is not checked.
        theUserDB.Drop("HISTORY_V4");
        theUserDB.CreateTable("HISTORY_V4");
        for (int n : c.aF1)
            InsertRow("HISTORY_V4", n, HISTORYITEM_TYPE_ADDRESS,
                      *std::unique_ptr<HISTORYITEM>(Address(n)));
        ::HISTORY loaded;
        EXPECT_EQ(loaded.Load(&theUserDB), 1);
        EXPECT_EQ(Xs(loaded), c.aLoaded);
    }
}

TEST_F(HISTORY, UnreadableRowsAreSkippedAndStayInTheTable)
{
    theUserDB.CreateTable("HISTORY_V4");
    InsertRow("HISTORY_V4", 0, HISTORYITEM_TYPE_ADDRESS, *std::unique_ptr<HISTORYITEM>(Address(0)));
    const BYTE aShort[] = {1, 2, 3};
    // Three bytes are too short for an address. The row still fills position 1, so reading goes on
    // to position 2 instead of stopping at a gap.
    ASSERT_EQ(
        theUserDB.Insert("HISTORY_V4", 1, HISTORYITEM_TYPE_ADDRESS, nullptr, 0, aShort, 3, nullptr),
        SQLITE_OK);
    // A row of an unknown type is passed over; another row may hold its position.
    InsertRow("HISTORY_V4", 2, 9, *std::unique_ptr<HISTORYITEM>(Address(9)));
    InsertRow("HISTORY_V4", 2, HISTORYITEM_TYPE_ADDRESS, *std::unique_ptr<HISTORYITEM>(Address(2)));
    ::HISTORY loaded;
    EXPECT_EQ(loaded.Load(&theUserDB), 1);
    EXPECT_EQ(Xs(loaded), (std::vector<int>{0, 2}));
    // Load deletes nothing: the two rows it could not use are still there.
    EXPECT_EQ(Query("select count(*) from HISTORY_V4"), "4");
}

TEST_F(HISTORY, AMissingTableLoadsNothing)
{
    ::HISTORY loaded;
    // A missing table is the normal state before the first save and counts as success.
    EXPECT_EQ(loaded.Load(&theUserDB), 1);
    EXPECT_EQ(loaded.GetCount(), 0);
}

TEST_F(HISTORY, AFailedSaveKeepsTheRowsOfTheLastGoodOne)
{
    ::HISTORY history;
    for (int n = 0; n < 2; n++)
        history.Add(std::unique_ptr<HISTORYITEM>(Address(n)).get());
    ASSERT_EQ(history.Save(&theUserDB), 1);
    for (int n = 2; n < 5; n++)
        history.Add(std::unique_ptr<HISTORYITEM>(Address(n)).get());
    // The second save has five entries and breaks at position 3. Afterwards just rows 0 and 1 are
    // left and no new row 2, so a save takes effect as a whole or not at all.
    FailInsertsAt("HISTORY_V4", 3);
    EXPECT_EQ(history.Save(&theUserDB), 0);
    ::HISTORY loaded;
    ASSERT_EQ(loaded.Load(&theUserDB), 1);
    EXPECT_EQ(Xs(loaded), (std::vector<int>{0, 1}));
}

TEST_F(HISTORY, PinsAreRemovedAndCycled)
{
    ::HISTORY history;
    HISTORYITEM_POSITION pinA(1, 1, 0, u"A"), pinB(2, 2, 1, u"B"), other(3, 3, 2, u"C");
    history.Add(&pinA);
    history.Add(std::unique_ptr<HISTORYITEM>(Address(7)).get());
    history.Add(&pinB);
    history.Add(&other);
    listof<HISTORYITEM> lPins;
    lPins.Add(pinB.Clone());
    lPins.Add(pinA.Clone());
    int nCursor = 0;
    // The pins come in an order that does not depend on lPins, where B stands first. C is passed
    // over because lPins does not hold it, and after B the search wraps round to A. The cursor
    // carries the place from one call to the next.
    EXPECT_EQ(history.NextPin(&nCursor, lPins)->x, 1);
    EXPECT_EQ(nCursor, 1);
    EXPECT_EQ(history.NextPin(&nCursor, lPins)->x, 2);
    EXPECT_EQ(nCursor, 2);
    EXPECT_EQ(history.NextPin(&nCursor, lPins)->x, 1);
    EXPECT_EQ(nCursor, 1);
    listof<HISTORYITEM> lNone;
    EXPECT_EQ(history.NextPin(&nCursor, lNone), nullptr);

    // Has the number and name of pin A but another position.
    HISTORYITEM_POSITION movedPin(1, 2, 0, u"A");
    history.RemovePin(&movedPin);
    EXPECT_EQ(history.GetCount(), 4) << "another position: not that pin";
    // Matches by value, since the list holds a copy and not pinA itself.
    history.RemovePin(&pinA);
    EXPECT_EQ(Xs(history), (std::vector<int>{7, 2, 3}));
}

TEST_F(HISTORY, ClearEmptiesTheListAndTheTable)
{
    ::HISTORY history;
    history.Add(std::unique_ptr<HISTORYITEM>(Address(1)).get());
    ASSERT_EQ(history.Save(&theUserDB), 1);
    // The rows go but the table stays, or the count below would fail.
    EXPECT_EQ(history.Clear(&theUserDB), 1);
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(Query("select count(*) from HISTORY_V4"), "0");
}

TEST_F(CITYHISTORY, AnEqualCityMovesWithItsNewVersion)
{
    ::CITYHISTORY cities;
    CITYHISTORYITEM vaduz(u"Vaduz", 7, 3, 0x10000), schaan(u"Schaan", 7, 4, 0x10000);
    cities.Add(&vaduz);
    cities.Add(&schaan);
    // The map version is no part of equality, so this replaces the first Vaduz and moves it behind
    // Schaan, bringing the new version along.
    CITYHISTORYITEM newer(u"Vaduz", 7, 3, 0x20001);
    cities.Add(&newer);
    ASSERT_EQ(cities.GetCount(), 2);
    EXPECT_EQ(std::u16string(cities.Get(1)->pName), u"Vaduz");
    EXPECT_EQ(cities.Get(1)->nMapVersion, 0x20001);
    // Another map or another index is another city.
    CITYHISTORYITEM otherMap(u"Vaduz", 8, 3, 0), otherIndex(u"Vaduz", 7, 5, 0);
    cities.Add(&otherMap);
    cities.Add(&otherIndex);
    EXPECT_EQ(cities.GetCount(), 4);
}

TEST_F(CITYHISTORY, KeepsTheNewest18)
{
    ::CITYHISTORY cities;
    // One more than the capacity: the city with index 0 is dropped.
    for (int n = 0; n < 19; n++) {
        CITYHISTORYITEM city(u"City", 1, n, 0);
        cities.Add(&city);
    }
    ASSERT_EQ(cities.GetCount(), CITYHISTORY_CAPACITY);
    EXPECT_EQ(cities.Get(0)->nSettlementIndex, 1);

    // Twenty stored rows (another version wrote them) load as the last 18.
    theUserDB.CreateTable("CITYHISTORY_V3");
    // Written directly, because a list could not hold twenty. Of the indexes 0 to 19 the oldest
    // two, 0 and 1, are left out.
    for (int n = 0; n < 20; n++) {
        CITYHISTORYITEM city(u"City", 1, n, 0);
        BYTE* pForm = nullptr;
        int nLength = city.Serialize(&pForm);
        ASSERT_EQ(theUserDB.Insert("CITYHISTORY_V3", n, 0, nullptr, 0, pForm, nLength, nullptr),
                  SQLITE_OK);
        ZQFree(pForm);
    }
    ::CITYHISTORY loaded;
    ASSERT_EQ(loaded.Load(&theUserDB), 1);
    ASSERT_EQ(loaded.GetCount(), 18);
    EXPECT_EQ(loaded.Get(0)->nSettlementIndex, 2);
    EXPECT_EQ(loaded.Get(17)->nSettlementIndex, 19);
}

TEST_F(CITYHISTORY, StoredFormsAndRoundTrip)
{
    ::CITYHISTORY cities;
    CITYHISTORYITEM vaduz(u"Vaduz", -2, 3, 0x10002);
    cities.Add(&vaduz);
    CITYHISTORYITEM unnamed(u"", 9, 1, 0);
    cities.Add(&unnamed);
    ASSERT_EQ(cities.Save(&theUserDB), 1);
    // A form has 16 fixed bytes and two for each character of the name, without a terminator: 16 +
    // 2 * 5 is 26 for Vaduz and 16 for the empty name.
    EXPECT_EQ(Query("select length(DATA) from CITYHISTORY_V3 order by F1"), "26|16");
    ::CITYHISTORY loaded;
    ASSERT_EQ(loaded.Load(&theUserDB), 1);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_TRUE(loaded.Get(0)->Equals(&vaduz));
    EXPECT_EQ(loaded.Get(0)->nMapVersion, 0x10002);
    EXPECT_EQ(std::u16string(loaded.Get(1)->pName), u"");
    // A form whose length lies is refused.
    const BYTE aLie[] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 'A', 0};
    CITYHISTORYITEM target(u"Old", 1, 1, 1);
    EXPECT_EQ(target.Deserialize(aLie, sizeof(aLie)), 0);
    EXPECT_EQ(std::u16string(target.pName), u"Old");
}

TEST_F(CITYHISTORY, AFailedSaveKeepsTheRowsAndAnsweringZero)
{
    ::CITYHISTORY cities;
    CITYHISTORYITEM a(u"A", 1, 1, 0), b(u"B", 1, 2, 0);
    cities.Add(&a);
    ASSERT_EQ(cities.Save(&theUserDB), 1);
    cities.Add(&b);
    // Position 0 can be written again and position 1 fails, so the one row left comes from the
    // first save.
    FailInsertsAt("CITYHISTORY_V3", 1);
    EXPECT_EQ(cities.Save(&theUserDB), 0);
    EXPECT_EQ(Query("select count(*) from CITYHISTORY_V3"), "1");
}

TEST_F(CITYHISTORY, CitiesOfMapsThatAreNotOpenGo)
{
    ::CITYHISTORY cities;
    CITYHISTORYITEM a(u"A", 1, 1, 0);
    cities.Add(&a);
    GEODB db; // no maps open
    // With no map open, no city can belong to an open one, so the list empties.
    cities.RemoveStale(&db);
    EXPECT_EQ(cities.GetCount(), 0);
}

TEST_F(CITYHISTORY, CountryCodesDifferingInCaseAreDistinct)
{
    ::COUNTRYHISTORY countries;
    COUNTRYHISTORYITEM lie("LIE"), lower("lie"), again("LIE");
    countries.Add(&lie);
    countries.Add(&lower);
    // Equal to the first code and not to the second, so it moves behind lie and the count stays at
    // two.
    countries.Add(&again);
    ASSERT_EQ(countries.GetCount(), 2);
    EXPECT_STREQ(countries.Get(0)->szCode, "lie");
    EXPECT_STREQ(countries.Get(1)->szCode, "LIE");
    ASSERT_EQ(countries.Save(&theUserDB), 1);
    EXPECT_EQ(Query("select length(DATA) from COUNTRYHISTORY_V2 order by F1"), "7|7");
    ::COUNTRYHISTORY loaded;
    ASSERT_EQ(loaded.Load(&theUserDB), 1);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_STREQ(loaded.Get(1)->szCode, "LIE");
}

} // namespace history_test
