// Index queries over writer-built maps: words grouped and combined, places of a country of
// one and of two maps (a settlement both maps hold is listed once, its children folded),
// streets from tries and inline lists across the maps of a country, UK postcodes, and the caps
// that bound every result.
#include <gtest/gtest.h>

#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

std::unique_ptr<textlistof<char16_t>> Words(std::vector<std::u16string> a)
{
    std::unique_ptr<textlistof<char16_t>> p(new textlistof<char16_t>);
    for (const std::u16string& s : a)
        p->Add(WStrDup(s.c_str()));
    return p;
}

std::vector<DWORD> Ids(const RECORDLIST* p)
{
    std::vector<DWORD> a;
    for (int i = 0; p && i < p->GetCount(); i++)
        a.push_back((*p)[i].nId);
    return a;
}

const DWORD S = 1u << 28; // settlement hits
const DWORD P = 2u << 28; // POI hits

// One town of a test map: its name in the place index and its settlement record.
struct TOWN {
    std::u16string sName;
    int nLevel;
    DWORD nParent;
    DWORD nCountryKey; // 0: not shared
};

NAMEDRECORDPLAN Named(const std::u16string& sName, int nGroup, DWORD nKey, DWORD nParent = 0)
{
    NAMEDRECORDPLAN n;
    n.sName = sName;
    n.rec.nGroup = nGroup, n.rec.nKey = nKey, n.rec.nParent = nParent;
    return n;
}

INDEXER* TestIndexer()
{
    static INDEXER* p = nullptr;
    if (!p) {
        p = new INDEXER;
        p->ParseTables(u"", u" -", u"");
    }
    return p;
}

// A map of one 1 x 1 street grid (streets (1 << 16) | 0..2 "Row r Street", | 3..5
// "Column c Avenue") in country szCountry, with its towns (settlement key = position + 1),
// extra named places (POIs, postcodes) and the search plan's other indexes.
MAPBYTES CountryMap(DWORD nMapId, const char* szCountry, const std::vector<TOWN>& aTowns,
                    std::vector<NAMEDRECORDPLAN> aPlaces, SEARCHPLAN plan,
                    ROADMAPLAYOUT* pLayout = nullptr, const INDEXER* pIndexer = nullptr)
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    gp.nPoisPerArea = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = nMapId;
    memcpy(grid.map.szCountry, szCountry, 3);
    std::vector<SETTLEMENTENTRY> aEntries;
    for (size_t i = 0; i < aTowns.size(); i++) {
        const TOWN& t = aTowns[i];
        aEntries.push_back({t.sName, t.nLevel, t.nParent, DWORD(i == 0 ? 1 : 0)});
        aPlaces.push_back(Named(t.sName, 1, DWORD(i + 1), t.nParent));
        if (t.nCountryKey)
            grid.roads.aKeys.push_back({DWORD(i + 1), t.nCountryKey});
    }
    if (!aEntries.empty())
        grid.map.aTables[2].aPages = MakeSettlementPages(aEntries);
    plan.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, pIndexer ? *pIndexer : *TestIndexer());
    grid.roads.search = plan;
    return WriteRoadMap(grid.map, grid.roads, pLayout);
}

// A street index of the grid's streets by name.
INDEXPLAN GridStreets(const std::vector<DWORD>& aIds, bool bInline = false)
{
    static const char16_t* apNames[6] = {u"Row 0 Street",    u"Row 1 Street",
                                         u"Row 2 Street",    u"Column 0 Avenue",
                                         u"Column 1 Avenue", u"Column 2 Avenue"};
    if (bInline) {
        INDEXPLAN p;
        p.bInline = true;
        for (DWORD n : aIds)
            p.aInlineStreets.push_back(0x10000 | n);
        return p;
    }
    std::vector<NAMEDRECORDPLAN> aNames;
    for (DWORD n : aIds) {
        NAMEDRECORDPLAN r;
        r.sName = apNames[n];
        r.rec.nKey = 0x10000 | n;
        aNames.push_back(r);
    }
    INDEXPLAN p = BuildWordIndex(RECTYPE_STREET, aNames, *TestIndexer());
    p.nMaxBlockWords = 2, p.nMinChildWords = 1; // a trie of several blocks
    return p;
}

// File A: Berlin (shared, country key 100) with a district and a POI, towns starting with
// "ba" and "bonn"; streets of Berlin in a trie, of Bonn and of postcode 1 inline.
MAPBYTES FileA()
{
    std::vector<TOWN> aTowns = {
        {u"Berlin", 1, 0, 100},       {u"Berlin Mitte", 2, 1, 0}, {u"Baden-Baden", 1, 0, 300},
        {u"Bad Ems", 1, 0, 0},        {u"Bonn", 1, 0, 0},         {u"Bonnland", 1, 0, 0},
        {u"Bad Bayersoien", 1, 0, 0},
    };
    SEARCHPLAN plan;
    STREETINDEXPLAN berlin, bonn, postcode;
    berlin.nId = 1, berlin.index = GridStreets({0, 1, 2, 3, 4, 5});
    bonn.nId = 5, bonn.index = GridStreets({1, 4}, true);
    postcode.nId = 1, postcode.index = GridStreets({2}, true);
    plan.aSettlements = {berlin, bonn};
    plan.aPostcodes = {postcode};
    return CountryMap(0x00400400, "DEU", aTowns,
                      {Named(u"Berlin Zoo", 2, 0, 1), Named(u"10115 Berlin", 0, 1)}, plan);
}

// File B: Berlin again (country key 100) with a POI, and Potsdam; Berlin's streets inline.
MAPBYTES FileB()
{
    SEARCHPLAN plan;
    STREETINDEXPLAN berlin;
    berlin.nId = 1, berlin.index = GridStreets({0, 3}, true);
    plan.aSettlements = {berlin};
    return CountryMap(0x00800400, "DEU", {{u"Berlin", 1, 0, 100}, {u"Potsdam", 1, 0, 200}},
                      {Named(u"Berlin Hbf", 2, 0, 1)}, plan);
}

} // namespace

class INDEXQUERY : public GEODBTEST
{
protected:
    // Opens the maps as the detail maps (level 3) of the database.
    void OpenFiles(const std::vector<MAPBYTES>& aFiles)
    {
        pDB.reset(new GEODB);
        pDB->InitCache(16 << 20);
        for (size_t i = 0; i < aFiles.size(); i++) {
            std::string sPath = WriteMapFile("m" + std::to_string(i) + ".tzq", aFiles[i]);
            ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(aFiles[i].size()), 0), int(i));
        }
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = int(aFiles.size());
        pDB->pIndexer->ParseTables(u"", u" -", u"");
    }
    DBFile* File(int n) { return pDB->lDBFiles.Get(n); }
    void Places(std::vector<std::u16string> aWords, std::vector<DWORD>* pTop,
                std::vector<DWORD>* pAll, int* pFolded = nullptr)
    {
        RECORDLIST *pTopList = nullptr, *pAllList = nullptr;
        int bFolded = -1;
        QueryPlaces("DEU", Words(aWords).get(), &pTopList, &pAllList, &bFolded);
        *pTop = Ids(pTopList);
        *pAll = Ids(pAllList);
        for (RECORDLIST* p : {pTopList, pAllList})
            EXPECT_LE(p ? p->GetCount() : 0, RECORDLIST_MAX_HITS);
        if (pFolded)
            *pFolded = bFolded;
        delete pTopList;
        delete pAllList;
    }
};

TEST_F(INDEXQUERY, WordsFormGroupsOfTheWordsTheyBegin)
{
    struct CASE {
        std::vector<std::u16string> aWords;
        std::vector<std::pair<std::u16string, int>> aGroups;
    } aCases[] = {
        {{u"bad", u"bad"}, {{u"bad", 2}}},
        {{u"ba", u"baden"}, {{u"ba", 2}, {u"baden", 1}}},
        {{u"baden", u"ba"}, {{u"baden", 1}, {u"ba", 2}}},
        {{u"a", u"b", u"a", u"ab"}, {{u"a", 3}, {u"b", 1}, {u"ab", 1}}},
        {{}, {}},
    };
    for (const CASE& c : aCases) {
        valuelistof<WORDGROUP> l;
        auto pWords = Words(c.aWords);
        GroupQueryWords(pWords.get(), &l);
        ASSERT_EQ(size_t(l.GetCount()), c.aGroups.size());
        for (int i = 0; i < l.GetCount(); i++) {
            EXPECT_EQ(std::u16string(l[i].pWord), c.aGroups[size_t(i)].first);
            EXPECT_EQ(l[i].nCount, c.aGroups[size_t(i)].second);
        }
    }
    // Only the first 20 words count.
    std::vector<std::u16string> aMany(25, u"x");
    aMany[22] = u"y";
    valuelistof<WORDGROUP> l;
    auto pMany = Words(aMany);
    GroupQueryWords(pMany.get(), &l);
    ASSERT_EQ(l.GetCount(), 1);
    EXPECT_EQ(l[0].nCount, 20);
}

TEST_F(INDEXQUERY, PlacesOfOneMapMatchEveryWord)
{
    OpenFiles({FileA()});
    const DWORD BERLIN = S | 1, MITTE = S | 2, BADEN = S | 3, EMS = S | 4, BONN = S | 5,
                BONNLAND = S | 6, BAYERSOIEN = S | 7, ZOO = P | 0, POSTCODE = 1;
    struct CASE {
        std::vector<std::u16string> aWords;
        std::vector<DWORD> aAll; // in key order
        std::vector<DWORD> aTop;
    } aCases[] = {
        // One word typed twice needs two words of the name that begin with it.
        {{u"bad", u"bad"}, {BADEN}, {BADEN}},
        {{u"bad"}, {BAYERSOIEN, EMS, BADEN}, {BAYERSOIEN, EMS, BADEN}},
        // A short word and a longer one it begins: the short one needs a word of its own.
        {{u"ba", u"baden"}, {BADEN}, {BADEN}},
        {{u"baden", u"ba"}, {BADEN}, {BADEN}},
        // Exact hits (by rank) before prefix hits.
        {{u"bonn"}, {BONN, BONNLAND}, {BONN, BONNLAND}},
        {{u"bonnl"}, {BONNLAND}, {BONNLAND}},
        // Children of a listed settlement are folded away in the top-level list.
        {{u"berlin"}, {BERLIN, MITTE, ZOO, POSTCODE}, {BERLIN, POSTCODE}},
        {{u"zoo"}, {ZOO}, {ZOO}},
        {{u"mitte", u"berl"}, {MITTE}, {MITTE}},
        {{u"xyz"}, {}, {}},
    };
    for (const CASE& c : aCases) {
        std::vector<DWORD> aTop, aAll;
        int bFolded = -1;
        Places(c.aWords, &aTop, &aAll, &bFolded);
        EXPECT_EQ(aAll, c.aAll) << std::string(c.aWords[0].begin(), c.aWords[0].end());
        EXPECT_EQ(aTop, c.aTop) << std::string(c.aWords[0].begin(), c.aWords[0].end());
        EXPECT_EQ(bFolded, c.aAll.size() != c.aTop.size() ? 1 : 0);
    }
    // The keys: an exact hit carries the matched word's bit, a prefix hit 1023.
    RECORDLIST *pTop = nullptr, *pAll = nullptr;
    int bFolded;
    QueryPlaces("DEU", Words({u"bonn"}).get(), &pTop, &pAll, &bFolded);
    ASSERT_EQ(pAll->GetCount(), 2);
    EXPECT_EQ((*pAll)[0].nKey >> 22, 1u);
    EXPECT_EQ((*pAll)[1].nKey >> 22, 1023u);
    EXPECT_EQ((*pAll)[0].nFile, 0);
    EXPECT_EQ((*pAll)[0].nFlags, 1);
    delete pTop;
    delete pAll;
    // Another country has none.
    QueryPlaces("AUT", Words({u"bonn"}).get(), &pTop, &pAll, &bFolded);
    EXPECT_EQ(pTop, nullptr);
    EXPECT_EQ(pAll, nullptr);
    EXPECT_EQ(bFolded, 0);
}

// Names with hyphens, elided articles and either apostrophe, indexed and typed with the shipped
// tables: the whole word and the word without its article are both found, however the
// apostrophe is typed, or when it is typed as a blank.
TEST_F(INDEXQUERY, ApostrophesAndHyphensFindEveryWordOfTheName)
{
    INDEXER shipped;
    LoadIndexerTables(&shipped, ZQ_SOURCE_DIR "/data/config");
    typedef std::vector<std::pair<std::u16string, size_t>> FORMS;
    EXPECT_EQ(IndexWordForms(shipped, u"Cap-d'Ail"),
              (FORMS{{u"cap", 0}, {u"dail", 1}, {u"ail", 1}}));
    EXPECT_EQ(IndexWordForms(shipped, u"Cap-d\u2019Ail"), IndexWordForms(shipped, u"Cap-d'Ail"));
    EXPECT_EQ(IndexWordForms(shipped, u"Place de L'\u00C9glise"),
              (FORMS{{u"place", 0}, {u"de", 1}, {u"leglise", 2}, {u"eglise", 2}}));
    EXPECT_EQ(IndexWords(shipped, u"Cap-d'Ail"), (std::vector<std::u16string>{u"cap", u"dail"}));

    const DWORD CAPDAIL = S | 1, EZE = S | 2, MONTECARLO = S | 3, EGLISE = S | 4;
    OpenFiles({CountryMap(0x00400400, "DEU",
                          {{u"Cap-d'Ail", 1, 0, 0},
                           {u"\u00C8ze", 1, 0, 0},
                           {u"Monte-Carlo", 1, 0, 0},
                           {u"Place de l\u2019\u00C9glise", 1, 0, 0}},
                          {}, SEARCHPLAN(), nullptr, &shipped)});
    LoadIndexerTables(pDB->pIndexer, ZQ_SOURCE_DIR "/data/config");
    struct CASE {
        const char16_t* pTyped;
        std::vector<DWORD> aFound;
    } aCases[] = {
        {u"Cap-d'Ail", {CAPDAIL}},
        {u"Cap d'Ail", {CAPDAIL}},
        {u"cap d ail", {CAPDAIL}},
        {u"d'Ail", {CAPDAIL}},
        {u"Ail", {CAPDAIL}},
        {u"Cap d\u2019Ail", {CAPDAIL}},
        {u"dail", {CAPDAIL}},
        {u"Eze", {EZE}},
        {u"\u00C8ze", {EZE}},
        {u"monte carlo", {MONTECARLO}},
        {u"Monte-Carlo", {MONTECARLO}},
        {u"eglise", {EGLISE}},
        {u"l'eglise", {EGLISE}},
        {u"place l\u2019\u00E9gl", {EGLISE}},
    };
    for (const CASE& c : aCases) {
        std::unique_ptr<textlistof<char16_t>> pWords(pDB->pIndexer->MakeQueryWords(c.pTyped));
        RECORDLIST *pTop = nullptr, *pAll = nullptr;
        int bFolded = 0;
        QueryPlaces("DEU", pWords.get(), &pTop, &pAll, &bFolded);
        std::vector<DWORD> aFound = Ids(pAll);
        EXPECT_EQ(aFound, c.aFound) << std::string(c.pTyped, c.pTyped + ZQStrLenW(c.pTyped));
        delete pTop;
        delete pAll;
    }
}

TEST_F(INDEXQUERY, ASettlementOfTwoMapsIsListedOnce)
{
    OpenFiles({FileA(), FileB()});
    std::vector<DWORD> aTop, aAll;
    int bFolded = 0;
    Places({u"berlin"}, &aTop, &aAll, &bFolded);
    // Map B's Berlin is dropped, and its POI with it from the top-level list.
    EXPECT_EQ(aTop, (std::vector<DWORD>{S | 1, 1}));
    EXPECT_EQ(aAll.size(), 5u);
    EXPECT_EQ(std::count(aAll.begin(), aAll.end(), S | 1), 1) << "one Berlin";
    EXPECT_EQ(bFolded, 1);
    Places({u"potsdam"}, &aTop, &aAll);
    EXPECT_EQ(aTop, (std::vector<DWORD>{S | 2}));
}

TEST_F(INDEXQUERY, StreetsOfASettlementInEveryMapOfItsCountry)
{
    OpenFiles({FileA(), FileB()});
    // Berlin of map A: its trie in A and the inline list of the same Berlin in B.
    std::unique_ptr<RECORDLIST> p(QueryStreets(Words({u"row"}).get(), File(0), S | 1));
    ASSERT_NE(p, nullptr);
    std::vector<std::pair<DWORD, int>> aHits;
    for (int i = 0; i < p->GetCount(); i++)
        aHits.push_back({(*p)[i].nId, (*p)[i].nFile});
    EXPECT_EQ(aHits.size(), 4u);
    EXPECT_NE(std::find(aHits.begin(), aHits.end(), std::make_pair(0x10000u, 1)), aHits.end());
    EXPECT_NE(std::find(aHits.begin(), aHits.end(), std::make_pair(0x10002u, 0)), aHits.end());
    for (int i = 0; i < p->GetCount(); i++)
        EXPECT_EQ((*p)[i].nKey >> 22, 1u) << "exact matches of word 0";

    struct CASE {
        int nFile;
        DWORD nHit;
        std::vector<std::u16string> aWords;
        std::vector<DWORD> aIds; // sorted by key
    } aCases[] = {
        {0, S | 1, {u"column", u"2"}, {0x10005}},
        {0, S | 1, {u"ave"}, {0x10003, 0x10003, 0x10004, 0x10005}}, // A's, B's, A's...
        {0, S | 5, {}, {0x10004, 0x10001}},                         // inline, no key pair: its own
        {0, S | 5, {u"row"}, {0x10001}},
        {0, 1, {}, {0x10002}}, // postcode 1
        {0, 2, {}, {}},        // no such postcode index
        {0, P | 1, {}, {}},    // not a place with streets
        {1, S | 2, {}, {}},    // Potsdam has no street index
    };
    for (const CASE& c : aCases) {
        std::unique_ptr<RECORDLIST> r(QueryStreets(Words(c.aWords).get(), File(c.nFile), c.nHit));
        EXPECT_EQ(Ids(r.get()), c.aIds) << c.nHit;
    }
}

// A settlement's street index whose letter trie would list more blocks than its header's
// 16-bit length holds (50,000 names, a block per letter) is written with a coarser trie, and
// every street is still found by its name and by the name's first letters.
TEST_F(INDEXQUERY, AStreetTrieTooLargeForItsHeaderIsWrittenCoarser)
{
    const unsigned NAMES = 50000;
    // "q", then five letters of 14 that number the street (scrambled), then one of 26.
    auto Name = [](unsigned i) {
        static const char16_t szLetters[] = u"bdfgklmnprstvz";
        std::u16string s = u"q";
        for (unsigned n = i * 7919u % 537824u; s.size() < 6; n /= 14)
            s += szLetters[n % 14];
        return s + char16_t(u'a' + i % 26);
    };
    std::vector<NAMEDRECORDPLAN> aNames;
    for (unsigned i = 0; i < NAMES; i++) {
        NAMEDRECORDPLAN r;
        r.sName = Name(i);
        r.rec.nKey = ((i / 300 + 1) << 16) | (i % 300); // as the converter numbers roads
        aNames.push_back(r);
    }
    SEARCHPLAN plan;
    STREETINDEXPLAN town;
    town.nId = 1;
    town.index = BuildWordIndex(RECTYPE_STREET, aNames, *TestIndexer());
    ASSERT_EQ(town.index.aWords.size(), NAMES) << "every name a word of its own";
    town.index.nMaxBlockWords = 1, town.index.nMinChildWords = 1;
    plan.aSettlements.push_back(town);
    ROADMAPLAYOUT layout;
    MAPBYTES map;
    ASSERT_NO_THROW(
        map = CountryMap(0x00400400, "DEU", {{u"Grossstadt", 1, 0, 0}}, {}, plan, &layout));
    ASSERT_EQ(layout.search.aSettlements.size(), 1u);
    EXPECT_LT(layout.search.aSettlements[0].nNLETBlocks, NAMES) << "a coarser trie";
    OpenFiles({map});
    for (unsigned i = 0; i < NAMES; i += 997) {
        const std::u16string sName = Name(i);
        std::unique_ptr<RECORDLIST> p(QueryStreets(Words({sName}).get(), File(0), S | 1));
        EXPECT_EQ(Ids(p.get()), std::vector<DWORD>{aNames[i].rec.nKey}) << i;
        std::unique_ptr<RECORDLIST> q(
            QueryStreets(Words({sName.substr(0, 4)}).get(), File(0), S | 1));
        std::vector<DWORD> aFound = Ids(q.get());
        EXPECT_NE(std::find(aFound.begin(), aFound.end(), aNames[i].rec.nKey), aFound.end()) << i;
        for (int k = 0; q && k < q->GetCount(); k++) {
            const DWORD nKey = (*q)[k].nId;
            const unsigned j = ((nKey >> 16) - 1) * 300 + (nKey & 0xFFFF);
            ASSERT_LT(j, NAMES);
            EXPECT_EQ(Name(j).substr(0, 4), sName.substr(0, 4));
        }
    }
}

TEST_F(INDEXQUERY, RangesOpenOnlyTheBlocksTheyTouch)
{
    // Word "a" holds records 0..511 exactly, "b" 512..516.
    std::vector<NAMEDRECORDPLAN> aNames;
    for (DWORD i = 0; i < 517; i++)
        aNames.push_back(Named(i < 512 ? u"a" : u"b", 1, i + 1));
    SEARCHPLAN big;
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    big.places = BuildWordIndex(RECTYPE_PLACE, aNames, *TestIndexer());
    grid.roads.search = big;
    OpenFiles({WriteRoadMap(grid.map, grid.roads)});
    struct CASE {
        const char16_t* pWord;
        int nHits;
        DWORD nBlocks;
    } aCases[] = {{u"a", 512, 1}, {u"b", 5, 1}, {u"", 517, 2}};
    for (const CASE& c : aCases) {
        DWORD nBefore = anGeoDBLoadCount[GDBKIND_INDEXRECLIST];
        PLACERECORDFACTORY factory;
        auto pWords = Words({c.pWord});
        if (!*c.pWord)
            pWords->Clear();
        std::unique_ptr<RECORDLIST> r(
            QueryIndex(pWords.get(), File(0), IndexId(0, 1), nullptr, &factory, 1, 0));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetCount(), c.nHits);
        EXPECT_EQ(anGeoDBLoadCount[GDBKIND_INDEXRECLIST] - nBefore, c.nBlocks) << c.nHits;
    }
}

TEST_F(INDEXQUERY, LongRangesAreCutAndUKPostcodesStopAt300)
{
    std::vector<UKPOSTCODEPLAN> aUK;
    for (int i = 0; i < 1000; i++) {
        char sz[32];
        snprintf(sz, sizeof(sz), "AB%d %dXY", i / 10, i % 10);
        aUK.push_back({std::u16string(sz, sz + strlen(sz)), 64 * i, 64 * i});
    }
    aUK.push_back({u"ZZ1 1ZZ", 0, 0});
    SEARCHPLAN plan;
    plan.uk = BuildUK7Index(aUK);
    ROADMAPLAYOUT layout;
    OpenFiles({CountryMap(0x00400400, "GBR", {}, {}, plan, &layout)});
    const auto& aRanges = layout.search.uk.aWordRanges;
    DWORD nFirstAB = 0xFFFFFFFF;
    for (int i = 0; i < 1000; i++)
        nFirstAB = std::min(nFirstAB, aRanges[size_t(i)].first);
    // The "ab" range holds 1,000 records: 300 hits, numbered as their records.
    RECORDLIST* pList = nullptr;
    QueryUK7Zips("GBR", u"ab", &pList);
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(pList->GetCount(), 300);
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ((*pList)[i].nId, 0x30000000u | (nFirstAB + DWORD(i)));
        EXPECT_EQ((*pList)[i].nKey, nFirstAB + DWORD(i));
        EXPECT_EQ((*pList)[i].nFlags, 1);
    }
    delete pList;
    pList = nullptr;
    QueryUK7Zips("GBR", u"ab12^3", &pList);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(Ids(pList), (std::vector<DWORD>{0x30000000u | aRanges[123].first}));
    // A further query adds to the list.
    QueryUK7Zips("GBR", u"zz", &pList);
    std::vector<DWORD> aBoth = {0x30000000u | aRanges[123].first,
                                0x30000000u | aRanges[1000].first};
    std::sort(aBoth.begin(), aBoth.end()); // by key, the record number
    EXPECT_EQ(Ids(pList), aBoth);
    delete pList;
    pList = nullptr;
    QueryUK7Zips("DEU", u"ab", &pList);
    EXPECT_EQ(pList, nullptr);
}

TEST_F(INDEXQUERY, AWordRangeIsCutTo16384Records)
{
    std::vector<NAMEDRECORDPLAN> aNames;
    for (DWORD i = 0; i < 16390; i++)
        aNames.push_back(Named(i % 2 ? u"Xa" : u"Xb", 1, i + 1));
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.roads.search.places = BuildWordIndex(RECTYPE_PLACE, aNames, *TestIndexer());
    OpenFiles({WriteRoadMap(grid.map, grid.roads)});
    PLACERECORDFACTORY factory;
    std::unique_ptr<RECORDLIST> r(
        QueryIndex(Words({u"x"}).get(), File(0), IndexId(0, 1), nullptr, &factory, 1, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetCount(), 16384) << "one range of 16390 records, cut";
    RECORDLIST *pTop = nullptr, *pAll = nullptr;
    int bFolded;
    QueryPlaces("DEU", Words({u"x"}).get(), &pTop, &pAll, &bFolded);
    EXPECT_EQ(pAll->GetCount(), 300);
    EXPECT_EQ(pTop->GetCount(), 300);
    delete pTop;
    delete pAll;
}

TEST_F(INDEXQUERY, AShortRecordBlockIsACorruptMap)
{
    std::vector<NAMEDRECORDPLAN> aNames;
    for (DWORD i = 0; i < 40; i++)
        aNames.push_back(Named(u"Town", 1, i + 1));
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.roads.search.places = BuildWordIndex(RECTYPE_PLACE, aNames, *TestIndexer());
    grid.roads.search.places.bShortRecordBlock = true;
    OpenFiles({WriteRoadMap(grid.map, grid.roads)});
    PLACERECORDFACTORY factory;
    EXPECT_EXIT(QueryIndex(Words({u"town"}).get(), File(0), IndexId(0, 1), nullptr, &factory, 1, 0),
                testing::ExitedWithCode(1), "File corrupt");
}
