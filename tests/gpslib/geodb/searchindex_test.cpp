// The search index format read back from maps the index writer builds: the descriptor list
// with its aliases, index headers, letter tries and their lookup, record blocks of the four
// record types, inline street lists, and how block numbers find their index.
#include <gtest/gtest.h>

#include <algorithm>

#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/searchindex.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

namespace
{

INDEXRECORDPLAN Place(DWORD nKey, int nGroup = 1, DWORD v = 0, DWORD nParent = 0)
{
    INDEXRECORDPLAN r;
    r.nKey = nKey, r.nGroup = nGroup, r.v = v, r.nParent = nParent;
    return r;
}

INDEXWORDPLAN Word(const char16_t* pWord, std::vector<INDEXRECORDPLAN> aRecords)
{
    return {pWord, aRecords};
}

// A street index of one word per street id.
INDEXPLAN StreetTrie(const std::vector<std::pair<std::u16string, DWORD>>& aStreets)
{
    INDEXPLAN p;
    p.nType = RECTYPE_STREET;
    DWORD v = 0;
    for (const auto& s : aStreets) {
        INDEXRECORDPLAN r;
        r.nKey = s.second, r.v = v++;
        p.aWords.push_back({s.first, {r}});
    }
    return p;
}

std::vector<INDEXRANGE> Ranges(const valuelistof<INDEXRANGE>& l)
{
    std::vector<INDEXRANGE> a;
    for (int i = 0; i < l.GetCount(); i++)
        a.push_back(l[i]);
    return a;
}

} // namespace

class SEARCHINDEX : public GEODBTEST
{
protected:
    // A map of a 1 x 1 street grid (roads (1 << 16) | 0..5, "Row 0".. and "Column 0..")
    // with the search indexes of the plan.
    GEODB* Open(const SEARCHPLAN& plan, DWORD nVersion = 100)
    {
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        GRIDMAP grid = BuildGridMap(gp);
        grid.map.nVersion = nVersion;
        grid.roads.search = plan;
        bytes = WriteRoadMap(grid.map, grid.roads, &layout);
        GEODB* pDb = OpenOne(bytes);
        pDb->pIndexer->ParseTables(u"", u" -", u"");
        return pDb;
    }
    // The ranges of a word in the places index.
    std::vector<INDEXRANGE> Lookup(const char16_t* pWord, int bPrefix, DWORD* pTotal,
                                   DWORD nIndex = IndexId(0, 1))
    {
        ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, nIndex);
        EXPECT_NE(pHeader, nullptr);
        NLETBLOCK* pRoot = pDB->GetIndexNLET(0, pHeader->nNLETIDBase);
        valuelistof<INDEXRANGE> l;
        pRoot->Lookup(pDB.get(), 0, pWord, &l, pTotal, bPrefix);
        pDB->ReleaseObject(pRoot);
        pDB->ReleaseObject(pHeader);
        return Ranges(l);
    }
    // Every record of an index (as many as its first block covers).
    std::vector<INDEXRECORD> ReadAll(DWORD nIndex, int nType)
    {
        std::vector<INDEXRECORD> a;
        ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, nIndex);
        NLETBLOCK* pRoot = pDB->GetIndexNLET(0, pHeader->nNLETIDBase);
        size_t nRecords = pRoot->End;
        pDB->ReleaseObject(pRoot);
        for (int b = 0; b < pHeader->GetRecBlockCount(); b++) {
            INDEXRECLIST* pBlock = pDB->GetIndexRecList(0, pHeader->nRecListIDBase + DWORD(b));
            RECORDREADER reader;
            reader.Open(pBlock, nType, pHeader);
            INDEXRECORD rec;
            while (a.size() < std::min(nRecords, size_t(b + 1) * 512) && reader.Read(&rec))
                a.push_back(rec);
            pDB->ReleaseObject(pBlock);
        }
        pDB->ReleaseObject(pHeader);
        return a;
    }

    MAPBYTES bytes;
    ROADMAPLAYOUT layout;
};

// Words "b", "a", "ab", "abx", "abca", "abcb" with at most two words a block: the root keeps
// "b" and passes "a" on; block "a" keeps "" and passes "b" on; block "ab" keeps "" and "x"
// (a letter of one word stays) and passes "c"; block "abc" keeps "a" and "b".
static SEARCHPLAN TriePlan()
{
    SEARCHPLAN plan;
    plan.places.aWords = {Word(u"b", {Place(1)}),    Word(u"a", {Place(2), Place(3)}),
                          Word(u"ab", {Place(4)}),   Word(u"abx", {Place(5)}),
                          Word(u"abca", {Place(6)}), Word(u"abcb", {Place(7)})};
    plan.places.nMaxBlockWords = 2;
    return plan;
}

TEST_F(SEARCHINDEX, TrieLookupInPlainAndPrefixMode)
{
    Open(TriePlan());
    const INDEXLAYOUT& p = layout.search.places;
    ASSERT_EQ(p.nNLETBlocks, 4u);
    auto range = [&](int nWord) { return p.aWordRanges[size_t(nWord)]; };
    DWORD nTotal = 0;

    // A word that ends exactly at a block: its own entry is the exact match, the longer entry
    // and the children's whole range follow as one merged prefix range.
    std::vector<INDEXRANGE> a = Lookup(u"ab", 1, &nTotal);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].nFrom, range(2).first);
    EXPECT_EQ(a[0].nTo, range(2).second);
    EXPECT_EQ(a[0].bTotalMatch, 1);
    EXPECT_EQ(a[1].nFrom, range(3).first) << "abx and the children merge";
    EXPECT_EQ(a[1].nTo, range(5).second);
    EXPECT_EQ(a[1].bTotalMatch, 0);
    EXPECT_EQ(nTotal, 4u);

    // Plain mode takes the block's whole range.
    a = Lookup(u"ab", 0, &nTotal);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].nFrom, range(2).first);
    EXPECT_EQ(a[0].nTo, range(5).second);
    EXPECT_EQ(a[0].bTotalMatch, 0);

    struct CASE {
        const char16_t* pWord;
        int bPrefix;
        std::vector<std::pair<int, int>> aWordSpans; // first word, last word of each range
        std::vector<int> aExact;
    } aCases[] = {
        {u"abca", 1, {{4, 4}}, {1}}, {u"abc", 1, {{4, 5}}, {0}},
        {u"abc", 0, {{4, 5}}, {0}},  {u"abx", 1, {{3, 3}}, {1}},
        {u"ax", 1, {}, {}},          {u"abz", 0, {}, {}},
        {u"b", 1, {{0, 0}}, {1}},    {u"a", 1, {{1, 1}, {2, 5}}, {1, 0}},
    };
    for (const CASE& c : aCases) {
        a = Lookup(c.pWord, c.bPrefix, &nTotal);
        ASSERT_EQ(a.size(), c.aWordSpans.size());
        DWORD nSum = 0;
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(a[i].nFrom, range(c.aWordSpans[i].first).first);
            EXPECT_EQ(a[i].nTo, range(c.aWordSpans[i].second).second);
            EXPECT_EQ(a[i].bTotalMatch, c.aExact[i]);
            nSum += a[i].nTo - a[i].nFrom;
        }
        EXPECT_EQ(nTotal, nSum);
    }

    // No word: every record.
    a = Lookup(nullptr, 1, &nTotal);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].nFrom, 0u);
    EXPECT_EQ(a[0].nTo, 7u);
}

TEST_F(SEARCHINDEX, BlocksCoverTheirEntriesThenTheirChildren)
{
    Open(TriePlan());
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, IndexId(0, 1));
    ASSERT_NE(pHeader, nullptr);
    EXPECT_TRUE(pHeader->HasChildren());
    EXPECT_EQ(pHeader->NLETBits, 3);
    for (int b = 0; b < pHeader->GetNLETCount(); b++) {
        NLETBLOCK* p = pDB->GetIndexNLET(0, pHeader->nNLETIDBase + DWORD(b));
        ASSERT_NE(p, nullptr);
        DWORD nAt = p->First;
        for (int e = 0; e < p->Entries.GetCount(); e++) {
            EXPECT_EQ(p->Entries[e].nFrom, nAt);
            nAt = p->Entries[e].nTo;
        }
        EXPECT_EQ(p->ChildFirst, nAt);
        for (int c = 0; c < p->Children.GetCount(); c++)
            nAt += p->Children[c].nCount;
        EXPECT_EQ(p->End, nAt);
        if (b == 0) {
            EXPECT_EQ(p->First, 0u);
            EXPECT_EQ(p->End, 7u);
        }
        pDB->ReleaseObject(p);
    }
    pDB->ReleaseObject(pHeader);
}

TEST_F(SEARCHINDEX, ASingleBlockIndexHasNoChildCoding)
{
    SEARCHPLAN plan;
    plan.places.aWords = {Word(u"berlin", {Place(1)}), Word(u"bern", {Place(2)}),
                          Word(u"bonn", {Place(3)})};
    Open(plan);
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, IndexId(0, 1));
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->GetNLETCount(), 1);
    EXPECT_FALSE(pHeader->HasChildren());
    EXPECT_EQ(pHeader->sC + pHeader->tC + pHeader->sF + pHeader->tF, 0);
    NLETBLOCK* p = pDB->GetIndexNLET(0, pHeader->nNLETIDBase);
    EXPECT_EQ(p->Children.GetCount(), 0);
    EXPECT_EQ(p->ChildFirst, p->End);
    EXPECT_EQ(p->Entries.GetCount(), 3);
    pDB->ReleaseObject(p);
    pDB->ReleaseObject(pHeader);
    DWORD nTotal = 0;
    std::vector<INDEXRANGE> a = Lookup(u"ber", 1, &nTotal);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].nTo - a[0].nFrom, 2u);
}

TEST_F(SEARCHINDEX, PlaceRecordsReadTheirGroupsAndParents)
{
    SEARCHPLAN plan;
    INDEXRECORDPLAN postcode = Place(70000, 0, 5), town = Place(3, 1, 6, 9);
    INDEXRECORDPLAN poi = Place(123456, 2, 7, 3), lone = Place(4, 1, 8);
    postcode.nMask = 2, town.nMask = 1, poi.nMask = 0x401, lone.nMask = 1;
    plan.places.aWords = {Word(u"a", {postcode, town, poi, lone})};
    Open(plan);
    std::vector<INDEXRECORD> a = ReadAll(IndexId(0, 1), RECTYPE_PLACE);
    ASSERT_EQ(a.size(), 4u);
    // A group-0 record reads no parent bit: the records after it still line up.
    EXPECT_EQ(a[0].nId, 70000u);
    EXPECT_EQ(a[0].nParent, 0u);
    EXPECT_EQ(a[0].nMask, 2u);
    EXPECT_EQ(a[1].nId, (1u << 28) | 3);
    EXPECT_EQ(a[1].nParent, 9u);
    EXPECT_EQ(a[2].nId, (2u << 28) | 123456);
    EXPECT_EQ(a[2].nParent, 3u);
    EXPECT_EQ(a[2].nMask, 0x401u);
    EXPECT_EQ(a[3].nParent, 0u);
    EXPECT_EQ(a[3].v, 8u);
}

TEST_F(SEARCHINDEX, PoiRecordsCountYDownwardFromTheirBase)
{
    SEARCHPLAN plan;
    INDEXPLAN poi;
    poi.nType = RECTYPE_POI;
    std::vector<INDEXRECORDPLAN> aRecs;
    for (int i = 0; i < 3; i++) {
        INDEXRECORDPLAN r;
        r.nKey = DWORD(10 + i);
        r.x = 64000 + 256 * i;
        r.y = 192000 - 256 * 4 * i;
        r.nPoiValue = DWORD(0x10005 + i);
        aRecs.push_back(r);
    }
    poi.aWords = {Word(u"fuel", aRecs)};
    plan.aPoiIndexes = {poi};
    plan.setTree.bIndex = true;
    Open(plan);
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, IndexId(1, 0));
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->PoiYBase, 192000u);
    pDB->ReleaseObject(pHeader);
    std::vector<INDEXRECORD> a = ReadAll(IndexId(1, 0), RECTYPE_POI);
    ASSERT_EQ(a.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a[size_t(i)].nId, DWORD(10 + i));
        EXPECT_EQ(a[size_t(i)].x, 64000 + 256 * i);
        EXPECT_EQ(a[size_t(i)].y, 192000 - 1024 * i) << "y falls as the coded value grows";
        EXPECT_EQ(a[size_t(i)].nPoiValue, WORD(5 + i));
    }
    EXPECT_EQ(pDB->GetIndexHeader(0, IndexId(1, 1)), nullptr) << "past the set's indexes";
}

TEST_F(SEARCHINDEX, RecordBlocksHold512AndAShortBlockStopsAtItsEnd)
{
    SEARCHPLAN plan;
    std::vector<INDEXRECORDPLAN> aRecs;
    for (DWORD i = 0; i < 700; i++)
        aRecs.push_back(Place(i + 1, 1, i));
    plan.places.aWords = {Word(u"x", aRecs)};
    plan.places.bShortRecordBlock = true;
    plan.places.bSummaries = false;
    Open(plan);
    EXPECT_EQ(layout.search.places.nRecBlocks, 2u);
    std::vector<INDEXRECORD> a = ReadAll(IndexId(0, 1), RECTYPE_PLACE);
    EXPECT_GE(a.size(), 512u);
    EXPECT_LT(a.size(), 700u) << "the cut block ends the reading";
    for (size_t i = 0; i < a.size(); i++)
        ASSERT_EQ(a[i].v, DWORD(i));
    // Record blocks are not kept once given back.
    INDEXRECLIST* pBlock = pDB->GetIndexRecList(0, 0);
    int nCached = pDB->nObjectCount;
    pDB->ReleaseObject(pBlock);
    EXPECT_EQ(pDB->nObjectCount, nCached - 1);
}

TEST_F(SEARCHINDEX, StreetIndexesOfSettlementsAndPostcodesWithAliases)
{
    SEARCHPLAN plan;
    STREETINDEXPLAN s1, s2, s5, p7;
    s1.nId = 1, s1.index = StreetTrie({{u"row", 0x10000}, {u"column", 0x10003}});
    s1.index.nMaxBlockWords = 1, s1.index.nMinChildWords = 1;
    s2.nId = 2, s2.index.bInline = true, s2.index.aInlineStreets = {0x10001, 0x10004};
    s5.nId = 5, s5.index = StreetTrie({{u"avenue", 0x10005}});
    p7.nId = 7, p7.index = StreetTrie({{u"row", 0x10002}});
    plan.aSettlements = {s1, s2, s5};
    plan.aPostcodes = {p7};
    // Positions: settlements 0..2, settlement aliases 3..5, postcode 6, postcode aliases 7..8.
    plan.aSettlementAliases = {{10, 2}, {11, 3}, {12, 4}};
    plan.aPostcodeAliases = {{20, 8}, {21, 7}};
    Open(plan);
    INDEXDESCLIST* pList = pDB->GetIndexDesc(0);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->lSettlements.GetCount(), 3);
    EXPECT_EQ(pList->lPostcodes.GetCount(), 1);

    struct CASE {
        bool bPostcode;
        DWORD nId;
        int nExpected; // settlement position, 100 + postcode position, -1 none
    } aCases[] = {
        {false, 1, 0},  {false, 2, 1}, {false, 5, 2},  {false, 3, -1}, {false, 10, 2}, // an alias
        {false, 11, 2},                                // an alias of an alias
        {false, 12, 2},                                // an alias of an alias of an alias
        {true, 7, 100}, {true, 1, -1}, {true, 20, -1}, // a cycle of two aliases gives none
        {true, 21, -1},
    };
    for (const CASE& c : aCases) {
        const INDEXDESC* p =
            c.bPostcode ? pList->FindPostcodeIndex(c.nId) : pList->FindSettlementIndex(c.nId);
        const INDEXDESC* pExpected = c.nExpected < 0      ? nullptr
                                     : c.nExpected >= 100 ? pList->lPostcodes.Get(c.nExpected - 100)
                                                          : pList->lSettlements.Get(c.nExpected);
        EXPECT_EQ(p, pExpected) << c.bPostcode << " " << c.nId;
    }

    // Settlement 2 has no blocks: its header holds the inline list alone.
    ONEINDEXHEADER* pInline = pDB->GetIndexHeader(0, IndexId(2, 2));
    ASSERT_NE(pInline, nullptr);
    ASSERT_TRUE(pInline->IsInline());
    EXPECT_EQ(pInline->pInline->lRecords.GetCount(), 2);
    pDB->ReleaseObject(pInline);

    // Blocks find their index: the trie of settlement 1 (two blocks), then postcode 7's.
    const INDEXDESC& d1 = *pList->lSettlements.Get(0);
    EXPECT_EQ(d1.nNLETCount, layout.search.aSettlements[0].nNLETBlocks);
    EXPECT_GT(d1.nNLETCount, 1);
    bool bPostcode = true;
    EXPECT_EQ(pList->FindByNLETBlock(d1.nNLETBase + 1, &bPostcode), &d1);
    EXPECT_FALSE(bPostcode);
    const INDEXDESC& d7 = *pList->lPostcodes.Get(0);
    EXPECT_EQ(d7.nNLETBase, pList->nPostcodeNLETBase);
    EXPECT_EQ(pList->FindByRecBlock(d7.nRecBlockBase, &bPostcode), &d7);
    EXPECT_TRUE(bPostcode);
    NLETBLOCK* pBlock = pDB->GetIndexNLET(0, d7.nNLETBase);
    ASSERT_NE(pBlock, nullptr);
    ASSERT_EQ(pBlock->Entries.GetCount(), 1);
    EXPECT_EQ(std::u16string(pBlock->GetText(pBlock->Entries[0])), u"row");
    pDB->ReleaseObject(pBlock);
    pDB->ReleaseObject(pList);

    std::vector<INDEXRECORD> a = ReadAll(IndexId(2, 1), RECTYPE_STREET);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].nId, 0x10003u) << "column sorts before row";
    EXPECT_EQ(a[1].nId, 0x10000u);
    // The alias names the same index.
    a = ReadAll(IndexId(2, 11), RECTYPE_STREET);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].nId, 0x10005u);
}

TEST_F(SEARCHINDEX, InlineListsRankTheirStreetsAndMatchWords)
{
    SEARCHPLAN plan;
    STREETINDEXPLAN s;
    s.nId = 1, s.index.bInline = true;
    s.index.aInlineStreets = {0x10000, 0x10005, 0x10003, 0x10001};
    plan.aSettlements = {s};
    Open(plan);
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, IndexId(2, 1));
    ASSERT_NE(pHeader, nullptr);
    ASSERT_TRUE(pHeader->IsInline());
    const INLINEINDEX& ix = *pHeader->pInline;
    // The texts are the streets' short texts, lower-cased, in collation order.
    std::vector<std::u16string> aTexts;
    for (int i = 0; i < ix.lRecords.GetCount(); i++) {
        aTexts.push_back(ix.lChars.Get(int(ix.lRecords[i].nText)));
        EXPECT_EQ(ix.lRecords[i].nPosition, DWORD(i));
    }
    EXPECT_EQ(aTexts, (std::vector<std::u16string>{u"column 0 avenue", u"column 2 avenue",
                                                   u"row 0 street", u"row 1 street"}));
    struct CASE {
        const char16_t* pWord;
        std::vector<std::pair<DWORD, DWORD>> aHits; // id, key
    } aCases[] = {
        {u"row", {{0x10000, (1u << 22) | 2}, {0x10001, (1u << 22) | 3}}},
        {u"ro", {{0x10000, (1023u << 22) | 2}, {0x10001, (1023u << 22) | 3}}},
        {u"2", {{0x10005, (2u << 22) | 1}}},
        {u"street", {{0x10000, (4u << 22) | 2}, {0x10001, (4u << 22) | 3}}},
        {u"lane", {}},
        {u"",
         {{0x10003, 0xFFC00000u},
          {0x10005, 0xFFC00001u},
          {0x10000, 0xFFC00002u},
          {0x10001, 0xFFC00003u}}},
    };
    for (const CASE& c : aCases) {
        RECORDLIST l;
        ix.Lookup(c.pWord, &l, pDB->pIndexer);
        ASSERT_EQ(size_t(l.GetCount()), c.aHits.size());
        for (int i = 0; i < l.GetCount(); i++) {
            EXPECT_EQ(l[i].nId, c.aHits[size_t(i)].first);
            EXPECT_EQ(l[i].nKey, c.aHits[size_t(i)].second);
        }
    }
    pDB->ReleaseObject(pHeader);
}

TEST_F(SEARCHINDEX, IndexIdsOfTheFamilies)
{
    SEARCHPLAN plan;
    plan.places.aWords = {Word(u"a", {Place(1)})};
    plan.uk = BuildUK7Index({{u"AB1 2CD", 64, 64}});
    Open(plan, 97);
    ONEINDEXHEADER* p = pDB->GetIndexHeader(0, IndexId(0, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nType, RECTYPE_UK7ZIP);
    pDB->ReleaseObject(p);
    EXPECT_EQ(pDB->GetIndexHeader(0, IndexId(0, 3)), nullptr);
    EXPECT_EQ(pDB->GetIndexHeader(0, IndexId(2, 1)), nullptr) << "no street indexes";
    EXPECT_DEATH(pDB->GetIndexHeader(0, IndexId(4, 1)), "false");
    EXPECT_DEATH(pDB->GetIndexNLET(0, 50), "pIndexDesc");

    // Below version 97 there is no UK index, and its blocks count for nothing.
    SEARCHPLAN old;
    old.places.aWords = {Word(u"a", {Place(1)})};
    pDB.reset();
    Open(old, 96);
    EXPECT_EQ(pDB->GetIndexHeader(0, IndexId(0, 2)), nullptr);
    p = pDB->GetIndexHeader(0, IndexId(0, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsInline());
    pDB->ReleaseObject(p);
}

TEST_F(SEARCHINDEX, AMapWithoutIndexesAnswersNone)
{
    Open(SEARCHPLAN());
    ONEINDEXHEADER* p = pDB->GetIndexHeader(0, IndexId(0, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsInline()) << "an empty index is an empty inline list";
    EXPECT_EQ(p->pInline->lRecords.GetCount(), 0);
    pDB->ReleaseObject(p);
    INDEXDESCLIST* pList = pDB->GetIndexDesc(0);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->FindSettlementIndex(1), nullptr);
    pDB->ReleaseObject(pList);
    // A plain map (no road network) has no index root at all.
    MAPPLAN plain;
    pDB.reset();
    OpenOne(WriteMap(plain), "plain.tzq");
    EXPECT_EQ(pDB->GetIndexDesc(0), nullptr);
    EXPECT_EQ(pDB->GetIndexHeader(0, IndexId(0, 1)), nullptr);
}

// The writer stores what the format's fields allow: a word of more records than an entry's
// 16-bit count holds becomes neighbouring entries of one text, which a lookup joins into one
// range; a plan word given twice shares its text's range; a header beyond its 16-bit length
// is refused with the field named.
TEST_F(SEARCHINDEX, TheWriterFillsTheFormatsFieldsAndNamesTheirLimits)
{
    SEARCHPLAN plan;
    std::vector<INDEXRECORDPLAN> aMany;
    for (DWORD i = 0; i < 70000; i++)
        aMany.push_back(Place(i + 1, 1, i));
    plan.places.aWords = {Word(u"x", aMany), Word(u"xy", {Place(70001)}), Word(u"xz", {}),
                          Word(u"x", {Place(70002, 1, 70000)})};
    plan.places.nMaxBlockWords = 1, plan.places.nMinChildWords = 1;
    plan.places.bSummaries = false;
    Open(plan);
    const auto& aRanges = layout.search.places.aWordRanges;
    ASSERT_EQ(aRanges.size(), 4u);
    EXPECT_EQ(aRanges[0], (std::pair<DWORD, DWORD>(0, 70001)));
    EXPECT_EQ(aRanges[3], aRanges[0]) << "one text, one range";
    DWORD nTotal = 0;
    std::vector<INDEXRANGE> a = Lookup(u"x", 1, &nTotal);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].nFrom, 0u);
    EXPECT_EQ(a[0].nTo, 70001u) << "three entries of \"x\" joined";
    EXPECT_EQ(a[0].bTotalMatch, 1);
    EXPECT_EQ(a[1].nFrom, 70001u);
    EXPECT_EQ(a[1].nTo, 70002u);
    EXPECT_EQ(nTotal, 70002u);
    std::vector<INDEXRECORD> aRead = ReadAll(IndexId(0, 1), RECTYPE_PLACE);
    ASSERT_EQ(aRead.size(), 70002u);
    for (DWORD i = 0; i < 70000; i++)
        ASSERT_EQ(aRead[i].nId, (1u << 28) | (i + 1));
    EXPECT_EQ(aRead[70000].nId, (1u << 28) | 70002) << "the second \"x\" of the plan";
    EXPECT_EQ(aRead[70001].nId, (1u << 28) | 70001);

    // 40,000 distinct low parts of street ids: their code tree outgrows the header.
    SEARCHPLAN streets;
    STREETINDEXPLAN s;
    s.nId = 1;
    s.index.nType = RECTYPE_STREET;
    for (DWORD i = 0; i < 40000; i++) {
        INDEXRECORDPLAN r;
        r.nKey = 0x10000 | i;
        s.index.aWords.push_back({u"w" + std::u16string(1, char16_t(u'a' + i % 26)), {r}});
    }
    streets.aSettlements.push_back(s);
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.roads.search = streets;
    try {
        WriteRoadMap(grid.map, grid.roads);
        FAIL() << "a header beyond 65,535 bytes was written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("16-bit header length"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("street ids"), std::string::npos) << e.what();
    }
}
