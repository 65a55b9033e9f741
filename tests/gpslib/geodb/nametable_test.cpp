/*
 * Builds a small map with settlements and postcodes, opens it through the database and checks the
 * texts and relations that its name tables return. Settlement keys are positions in the list that
 * the fixture writes, so the key constants and that list must stay in step. Texts come back as
 * buffers the caller frees, which Take does while turning them into strings. The settlement tests
 * follow parent links from a part to its town and region and check how the names are joined and
 * cut.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"

#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/ziptable.h"
#include "lumora/platform/zqmemory.h"

#include <string>

namespace
{

// Consumes p. A null pointer becomes a visible marker, so the tests can tell a missing text from
// an empty one.
std::u16string Take(char16_t* p)
{
    std::u16string s = p ? p : u"<null>";
    ZQFree(p);
    return s;
}

// Settlement keys of the fixture map.
enum {
    // Keys start at 1 and follow the order of the list in Open, because 0 means no settlement. A
    // new entry must go to the same place in both.
    BRANDENBURG = 1, // region
    BERLIN_REGION,   // region named like its settlement
    BERLIN,          // settlement in BERLIN_REGION
    MITTE,           // part of BERLIN
    POTSDAM,         // settlement in BRANDENBURG
    SOLO,            // settlement without region
    KREUZBERG,       // part of SOLO
    LITERAL,         // "~A1~ road"
    TWO_LANGUAGES,   // "Main Street [Hauptstrasse]"
    ODD_LEVEL,       // level 7, read as level 1, in BRANDENBURG
    CIRCLE,          // a part whose parent is itself
    LONG_PART,       // a part of LONG_TOWN whose joined name is over 511 characters
    LONG_TOWN,
    FAR_PART, // a part of a settlement with a key above 65535
};
// Above 65535, so a parent key cut to 16 bits would lead to the wrong settlement.
const DWORD FAR_TOWN = 70001;

// Hides the library class of the same name inside this namespace, which is why the tests write
// ::NAMETABLE for the table type.
class NAMETABLE : public GEODBTEST
{
protected:
    DBFile* Open(const std::string& sLanguage = "")
    {
        // Each entry gives the name, the level (0 region, 1 settlement, 2 part), the parent key
        // and the POI key.
        std::vector<SETTLEMENTENTRY> a = {
            {u"Brandenburg", 0, 0, 0},
            {u"Berlin", 0, 0, 0},
            {u"Berlin", 1, BERLIN_REGION, 77},
            {u"Mitte", 2, BERLIN, 0},
            {u"Potsdam", 1, BRANDENBURG, 0},
            {u"Solo", 1, 0, 0},
            {u"Kreuzberg", 2, SOLO, 0},
            {u"~A1~ road", 1, 0, 0},
            {u"Main Street [Hauptstrasse]", 1, 0, 0},
            {u"Odd", 7, BRANDENBURG, 0},
            {u"Circle", 2, CIRCLE, 0},
            {std::u16string(400, u'p'), 2, LONG_TOWN, 0},
            {std::u16string(400, u't'), 1, 0, 0},
            {u"Far Part", 2, FAR_TOWN, 0},
        };
        // The entry for key k sits at index k - 1. Filling up to 70000 entries makes the next one,
        // Far Town, number 70001.
        while (a.size() < FAR_TOWN - 1)
            a.push_back({u"filler", 1, 0, 0});
        a.push_back({u"Far Town", 1, 0, 0});
        MAPPLAN plan;
        plan.sLanguage = sLanguage;
        plan.aTables[2].aPages = MakeSettlementPages(a);
        plan.aTables[1].aPages = MakeTextPages({u"10115", u"", u"80331"});
        GEODB* pDb = OpenOne(WriteMap(plan));
        return pDb->lDBFiles.Get(0);
    }
};

TEST_F(NAMETABLE, EveryMapOwnsItsSixTables)
{
    DBFile* pFile = Open();
    ::NAMETABLE* apTables[] = {pFile->pStreetTable, pFile->pEmptyTable, pFile->pZipTable,
                               pFile->pSTables,     pFile->pPoiTable,   pFile->pSuk7Table};
    for (::NAMETABLE* pTable : apTables) {
        ASSERT_NE(pTable, nullptr);
        EXPECT_EQ(pTable->GetOwner(), pFile);
    }
    ::NAMETABLE* pEmpty = pFile->pEmptyTable;
    // The empty table answers null for any of these keys, including 0, and not an empty string.
    for (DWORD nKey : {0u, 1u, 12345u}) {
        EXPECT_EQ(pEmpty->GetText(nKey), nullptr);
        EXPECT_EQ(pEmpty->GetText4(nKey), nullptr);
        EXPECT_EQ(pEmpty->GetLongText(nKey), nullptr);
        EXPECT_EQ(pEmpty->GetShortText(nKey), nullptr);
        EXPECT_EQ(pEmpty->GetDefaultText(nKey), nullptr);
        EXPECT_EQ(pEmpty->GetAddressText(nKey, nullptr), nullptr);
    }
}

TEST_F(NAMETABLE, PostcodesByNumberAndByKey)
{
    ZIPTABLE* pZip = Open()->pZipTable;
    // GetText takes a number from 0, while GetLongText and GetDefaultText take a key from 1. So
    // "10115" is number 0 and key 1, and 3 is past the end as a number but the last postcode as a
    // key.
    EXPECT_EQ(Take(pZip->GetText(0)), u"10115");
    // This postcode exists with no characters, so the result is an empty string and not null.
    EXPECT_EQ(Take(pZip->GetText(1, 5)), u"");
    EXPECT_EQ(Take(pZip->GetText(3)), u"<null>");
    EXPECT_EQ(Take(pZip->GetLongText(3)), u"80331");
    EXPECT_EQ(Take(pZip->GetDefaultText(1)), u"10115");
    EXPECT_EQ(Take(pZip->GetLongText(0)), u"<null>");
    EXPECT_EQ(Take(pZip->GetShortText(1)), u"<null>");
    EXPECT_EQ(pZip->IsInIndex(1), 0);
}

TEST_F(NAMETABLE, SettlementRecords)
{
    STABLES* p = Open()->pSTables;
    struct CASE {
        DWORD nKey;
        int nLevel;
        DWORD nParent, nCity, nPoi;
    };
    // The city of a part is its parent, a settlement is its own city, and a region has none. The
    // stored level 7 comes back as 1.
    const CASE aCases[] = {
        {BRANDENBURG, 0, 0, 0, 0},
        {BERLIN, 1, BERLIN_REGION, BERLIN, 77},
        {MITTE, 2, BERLIN, BERLIN, 0},
        {ODD_LEVEL, 1, BRANDENBURG, ODD_LEVEL, 0},
        {FAR_PART, 2, FAR_TOWN, FAR_TOWN, 0},
        {FAR_TOWN + 5, 1, 0, FAR_TOWN + 5, 0}, // not in the map: no parent, no POI
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nKey);
        // The -1 shows that GetParent writes the level even when there is no parent.
        int nLevel = -1;
        EXPECT_EQ(p->GetParent(c.nKey, &nLevel), c.nParent);
        EXPECT_EQ(nLevel, c.nLevel);
        EXPECT_EQ(p->GetLevel(c.nKey), c.nLevel);
        EXPECT_EQ(p->GetCityKey(c.nKey), c.nCity);
        EXPECT_EQ(p->GetKeyAttr(c.nKey), c.nPoi);
    }
    // Key 0 breaks the precondition of these calls and ends the process with a message naming the
    // argument. The death test runs in a child process, so the checks after it still run.
    EXPECT_DEATH(p->GetLevel(0), "nPrimaryKey");
    EXPECT_DEATH(p->GetParent(0), "nPrimaryKey");
    EXPECT_DEATH(p->GetKeyAttr(0), "nPrimaryKey");
}

TEST_F(NAMETABLE, SettlementTexts)
{
    STABLES* p = Open()->pSTables;
    struct CASE {
        DWORD nKey;
        const char16_t* pName;
        const char16_t* pPlain;
        const char16_t* pFull;
        const char16_t* pLong;
    };
    // The full name leaves out the settlement and gives region and country, without a region named
    // like its town, though the long text keeps it: "Berlin, Berlin, _DEU". Parts have an empty
    // plain name, since their name needs the town in front. An unknown key has null names, yet its
    // long text is still joined, as ", _DEU".
    const CASE aCases[] = {
        {0, u"<null>", u"<null>", u"<null>", u"<null>"},
        {BRANDENBURG, u"Brandenburg", u"Brandenburg", u"_DEU", u"Brandenburg, _DEU"},
        {BERLIN, u"Berlin", u"Berlin", u"_DEU", u"Berlin, Berlin, _DEU"},
        {MITTE, u"Berlin, Mitte", u"", u"Berlin, _DEU", u"Berlin, Mitte, Berlin, _DEU"},
        {POTSDAM, u"Potsdam", u"Potsdam", u"Brandenburg, _DEU", u"Potsdam, Brandenburg, _DEU"},
        {KREUZBERG, u"Solo, Kreuzberg", u"", u"_DEU", u"Solo, Kreuzberg, _DEU"},
        {LITERAL, u"A1", u"A1", u"_DEU", u"A1, _DEU"},
        {TWO_LANGUAGES, u"Main Street", u"Main Street", u"_DEU", u"Main Street, _DEU"},
        {ODD_LEVEL, u"Odd", u"Odd", u"Brandenburg, _DEU", u"Odd, Brandenburg, _DEU"},
        {FAR_PART, u"Far Town, Far Part", u"", u"_DEU", u"Far Town, Far Part, _DEU"},
        {FAR_TOWN + 5, u"<null>", u"<null>", u"_DEU", u", _DEU"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nKey);
        EXPECT_EQ(Take(p->GetName(c.nKey)), c.pName);
        EXPECT_EQ(Take(p->GetPlainName(c.nKey)), c.pPlain);
        EXPECT_EQ(Take(p->GetFullName(c.nKey)), c.pFull);
        EXPECT_EQ(Take(p->GetLongText(c.nKey)), c.pLong);
        EXPECT_EQ(Take(p->GetText(c.nKey)), u"<null>");
        EXPECT_EQ(Take(p->GetShortText(c.nKey)), u"<null>");
        EXPECT_EQ(Take(p->GetDefaultText(c.nKey)), u"<null>");
    }
    // A second argument of 1 keeps both languages, brackets included.
    EXPECT_EQ(Take(p->GetName(TWO_LANGUAGES, 1)), u"Main Street [Hauptstrasse]");
    EXPECT_EQ(p->IsInIndex(BERLIN), 0);
}

TEST_F(NAMETABLE, TwoLanguageNamesFollowTheMapLanguage)
{
    // With this map language the bracketed name is chosen; without one, as in the test above, it
    // is the name before the bracket.
    STABLES* p = Open("english US")->pSTables;
    EXPECT_EQ(Take(p->GetName(TWO_LANGUAGES)), u"Hauptstrasse");
    EXPECT_EQ(Take(p->GetName(TWO_LANGUAGES, 1)), u"Main Street [Hauptstrasse]");
    // Asking for both languages does not keep the tildes: they are still resolved to the text
    // between them.
    EXPECT_EQ(Take(p->GetName(LITERAL, 1)), u"A1");
}

TEST_F(NAMETABLE, CombinedTextsAreCutAndCirclesEnd)
{
    STABLES* p = Open()->pSTables;
    std::u16string sName = Take(p->GetName(LONG_PART));
    // The full join would be 400 + 2 + 400 = 802 characters. The cut at 511 leaves the town, the
    // separator and 109 characters of the part.
    EXPECT_EQ(sName.size(), 511u);
    EXPECT_EQ(sName.substr(0, 402), std::u16string(400, u't') + u", ");
    EXPECT_EQ(Take(p->GetLongText(LONG_PART)).size(), 511u);
    // The parent link leads back to the same key, so the name repeats. The check is that the call
    // returns and stays within the 511 characters.
    std::u16string sCircle = Take(p->GetName(CIRCLE));
    EXPECT_EQ(sCircle.substr(0, 16), u"Circle, Circle, ");
    EXPECT_LE(sCircle.size(), 511u);
}

} // namespace
