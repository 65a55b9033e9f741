// A second country, converted by the build from the shared Monaco extract with everything the
// map claims derived from the data: its quarters and the French communes around it found by
// what a user types (hyphens, elided articles, accents), a boulevard among the streets of its
// settlement, the nearest road at the casino, and Monaco beside Liechtenstein in one maps
// folder. Skipped when the build found no extract to convert.
#include <gtest/gtest.h>

#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/nametable.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/streettable.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/indexwriter.h"
#include "tools/osm2tzq/osmextract.h"

#include <cstdio>
#include <memory>

namespace
{
// The comma expression runs ZQInitMathTables for its effect and yields true, so the tables are
// filled during static initialisation, ahead of the tests.
[[maybe_unused]] const bool bMonacoTablesFilled = (ZQInitMathTables(), true);

// Takes over the buffer that GetName or GetText hands out: copies the text, then frees it. Null
// becomes an empty string, so a missing name fails a comparison instead of crashing.
std::u16string MonacoTake(char16_t* p)
{
    std::u16string s = p ? p : u"";
    ZQFree(p);
    return s;
}

// For failure messages, which are narrow streams: each UTF-16 unit from 0x80 up becomes one
// question mark, so "Èze" prints as "?ze".
std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

class MONACOMAP : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
#ifndef ZQ_MONACO_MAP
        // A skip in SetUp keeps the test body from running, so the null pFile is not used.
        GTEST_SKIP() << "no Monaco extract was found to convert";
#else
        mapList.Add(ZQ_MONACO_MAP, 3);
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        ASSERT_EQ(pDB->lDBFiles.GetCount(), 1);
        // Typed words are normalised with these tables, so they are loaded before the first query.
        LoadIndexerTables(pDB->pIndexer, ZQ_SOURCE_DIR "/data/config");
        pFile = pDB->lDBFiles.Get(0);
#endif
    }
    // The settlement hits of a place query, by name.
    std::vector<std::pair<DWORD, std::u16string>> Settlements(const char16_t* pText)
    {
        std::unique_ptr<textlistof<char16_t>> pWords(pDB->pIndexer->MakeQueryWords(pText));
        RECORDLIST *pTop = nullptr, *pAll = nullptr;
        int bFolded = 0;
        char szCountry[5];
        // The code comes back as "_MCO", four characters and a terminator in five bytes; adding 1
        // passes "MCO".
        QueryPlaces(pFile->GetCountryCode(szCountry) + 1, pWords.get(), &pTop, &pAll, &bFolded);
        std::vector<std::pair<DWORD, std::u16string>> a;
        // Without a result list the loop does not run and the caller gets an empty vector.
        for (int i = 0; pAll && i < pAll->GetCount(); i++) {
            DWORD nId = (*pAll)[i].nId;
            // A hit's id packs a type with a key. GetName takes the key alone, but the pair keeps
            // the whole id because QueryStreets needs it.
            if (ADMIDX_GETTYPE(nId) == ADMIDXTYPE_SETTLEMENT)
                a.push_back({nId, MonacoTake(pFile->pSTables->GetName(ADMIDX_GETKEY(nId)))});
        }
        // Both lists belong to the caller, even pTop, which is not read here.
        delete pTop;
        delete pAll;
        return a;
    }
    DBFile* pFile = nullptr;
};

TEST_F(MONACOMAP, ClaimsToBeMonacoStartingAtMonaco)
{
    char szCountry[5];
    EXPECT_STREQ(pFile->GetCountryCode(szCountry), "_MCO");
    DWORD nStart = pFile->GetHeaderWord(MAPH_START_SETTLEMENT);
    // All bits set means the map has no start settlement.
    ASSERT_NE(nStart, 0xFFFFFFFFu);
    EXPECT_EQ(MonacoTake(pFile->pSTables->GetName(nStart)), u"Monaco");
}

TEST_F(MONACOMAP, QuartersAndCommunesAreFoundAsTyped)
{
    struct CASE {
        const char16_t* pTyped;
        const char16_t* pName;
    } aCases[] = {
        {u"Monte-Carlo", u"Monte-Carlo"},
        {u"monte carlo", u"Monte-Carlo"},
        {u"Monaco-Ville", u"Monaco-Ville"},
        {u"Fontvieille", u"Fontvieille"},
        {u"La Condamine", u"La Condamine"},
        {u"Cap-d'Ail", u"Cap-d'Ail"},
        {u"cap d ail", u"Cap-d'Ail"},
        {u"Cap d\u2019Ail", u"Cap-d'Ail"},
        {u"d'Ail", u"Cap-d'Ail"},
        {u"Ail", u"Cap-d'Ail"},
        {u"Eze", u"\u00C8ze"},
        {u"\u00C8ze", u"\u00C8ze"},
    };
    for (const CASE& c : aCases) {
        // A district's name comes with its municipality's: "Monaco, Monte-Carlo".
        std::u16string sName = c.pName, sDistrict = u", " + sName;
        bool bFound = false;
        for (const auto& hit : Settlements(c.pTyped)) {
            const std::u16string& s = hit.second;
            // For "Monaco, Monte-Carlo" (19 characters) the ending ", Monte-Carlo" has 13, so the
            // comparison starts at 6. The size test comes first to keep that subtraction from
            // wrapping below zero.
            bFound = bFound || s == sName ||
                     (s.size() > sDistrict.size() &&
                      s.compare(s.size() - sDistrict.size(), sDistrict.size(), sDistrict) == 0);
        }
        EXPECT_TRUE(bFound) << Narrow(c.pTyped);
    }
}

TEST_F(MONACOMAP, BoulevardDesMoulinsIsAStreetOfItsSettlement)
{
    std::vector<std::pair<DWORD, std::u16string>> aTowns = Settlements(u"Monaco");
    DWORD nTown = 0;
    for (const auto& hit : aTowns) {
        // The exact name rules out quarters, listed as "Monaco, ...". Should several hits qualify,
        // the last one wins; 0 stands for none.
        if (hit.second == u"Monaco" && pFile->pSTables->GetLevel(ADMIDX_GETKEY(hit.first)) == 1)
            nTown = hit.first;
    }
    ASSERT_NE(nTown, 0u);
    for (const char16_t* pTyped : {u"Boulevard des Moulins", u"moulins", u"bd moul"}) {
        std::unique_ptr<textlistof<char16_t>> pWords(pDB->pIndexer->MakeQueryWords(pTyped));
        std::unique_ptr<RECORDLIST> pStreets(QueryStreets(pWords.get(), pFile, nTown));
        bool bFound = false;
        for (int i = 0; pStreets && i < pStreets->GetCount(); i++) {
            const RECORDLISTREC& hit = (*pStreets)[i];
            if (MonacoTake(pFile->pStreetTable->GetText(hit.nId, 0)) == u"Boulevard des Moulins") {
                bFound = true;
                // Text 0 of a road is its street name, text 5 its settlement.
                EXPECT_EQ(MonacoTake(pFile->pStreetTable->GetText(hit.nId, 5)), u"Monaco");
            }
        }
        // "bd moul" must miss: "moul" begins "Moulins", but "bd" begins no word of the name, and
        // every typed word has to fit.
        EXPECT_EQ(bFound, std::u16string(pTyped) != u"bd moul") << Narrow(pTyped);
    }
}

TEST_F(MONACOMAP, NearestRoadAtTheCasinoIsWithin30Metres)
{
    int32_t x = OsmToMapUnits(7.4275), y = OsmToMapUnits(43.7396);
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    // Starting at -1 lets the check for file 0 prove that the call set it.
    int nSide = 0, nFileFound = -1;
    int nDistance =
        pDB->FindNearestRoad(x, y, &nSegment, &nStart, &nEnd, &nPosition, &nSide, &nFileFound);
    // The lower bound matters: a negative result would otherwise pass as being within 30.
    EXPECT_GE(nDistance, 0);
    EXPECT_LE(nDistance, 30);
    EXPECT_EQ(nFileFound, 0);
}

TEST_F(MONACOMAP, OpensBesideLiechtensteinInOneMapsFolder)
{
#ifdef ZQ_MONACO_MAP
    mapList.Add(ZQ_DEMO_MAP, 3);
    // From here pFile still refers to the database SetUp opened, so this test reaches the files
    // through pDB.
    pDB.reset(new GEODB);
    // The result is 1 with two maps as with one: a success flag, not a count.
    ASSERT_EQ(pDB->InitDBFiles(), 1);
    ASSERT_EQ(pDB->lDBFiles.GetCount(), 2);
    std::vector<std::string> aCodes;
    for (int i = 0; i < 2; i++) {
        char szCountry[5];
        aCodes.push_back(pDB->lDBFiles.Get(i)->GetCountryCode(szCountry) + 1);
    }
    // The order expected is that of adding, SetUp's Monaco first; sorting by code would reverse
    // it.
    EXPECT_EQ(aCodes, (std::vector<std::string>{"MCO", "LIE"}));
#endif
}
} // namespace
