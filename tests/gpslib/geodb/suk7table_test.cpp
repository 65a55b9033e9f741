// UK postcodes of a map: texts spelled along the index's trie and positions stepped from
// each record block's start; the postcode and settlement tables answer from the descriptor
// list whether a key has a street index.
#include <gtest/gtest.h>

#include "gpslib/geodb/stables.h"
#include "gpslib/geodb/suk7table.h"
#include "gpslib/geodb/ziptable.h"
#include "lumora/platform/zqmemory.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

#include <cstdio>
#include <cstring>
#include <string>

// Each test describes an index, has it written into a map of one grid cell, and compares what the
// table reads back with the plan and with the word numbers the writer noted in the layout.
class UK7ZIP : public GEODBTEST
{
protected:
    // The table belongs to the opened file, so the pointer is good only until pDB is reset or
    // another map takes its place. The version is a parameter because an older map has no index at
    // all.
    SUK7TABLE* Open(const SEARCHPLAN& plan, DWORD nVersion = 100)
    {
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        GRIDMAP grid = BuildGridMap(gp);
        grid.map.nVersion = nVersion;
        memcpy(grid.map.szCountry, "GBR", 3);
        grid.roads.search = plan;
        OpenOne(WriteRoadMap(grid.map, grid.roads, &layout));
        return static_cast<SUK7TABLE*>(pDB->lDBFiles.Get(0)->pSuk7Table);
    }
    // Takes over the string the table returned: copies it, then frees it. A null result turns into
    // a visible text, so a comparison fails with a message instead of crashing.
    static std::u16string Text(char16_t* p)
    {
        std::u16string s = p ? p : u"(none)";
        ZQFree(p);
        return s;
    }
    ROADMAPLAYOUT layout;
};

TEST_F(UK7ZIP, TextsAreSpelledAlongTheTrie)
{
    SEARCHPLAN plan;
    // The first entry is given in lower case and is expected back in capitals.
    std::vector<UKPOSTCODEPLAN> a = {{u"ab1 2cd", 0, 0},
                                     {u"AB1 2CE", 0, 0},
                                     {u"AB12 3XY", 0, 0},
                                     {u"B1 1AA", 0, 0},
                                     {u"ABC", 0, 0}};
    // The first 26 run from WA1 1ZZ to WZ1 1ZZ; the last four start again at A with a Q added, so
    // i = 27 gives WB1 1ZZQ and no text occurs twice.
    for (int i = 0; i < 30; i++)
        a.push_back({u"W" + std::u16string(1, char16_t('A' + i % 26)) + u"1 1ZZ" +
                         std::u16string(size_t(i / 26), u'Q'),
                     0, 0});
    plan.uk = BuildUK7Index(a);
    // Tiny blocks force the trie to be split, so the walks have to cross from block to block; the
    // assertion below makes sure that they do.
    plan.uk.nMaxBlockWords = 3, plan.uk.nMinChildWords = 1;
    SUK7TABLE* p = Open(plan);
    ASSERT_GT(layout.search.uk.nNLETBlocks, 3u);
    const auto& aRanges = layout.search.uk.aWordRanges;
    EXPECT_EQ(Text(p->GetText(aRanges[0].first)), u"AB1 2CD") << "a caret shows as a space";
    EXPECT_EQ(Text(p->GetText(aRanges[1].first)), u"AB1 2CE");
    // The second argument of 7 does not shorten the text: all eight characters come back.
    EXPECT_EQ(Text(p->GetText(aRanges[2].first, 7)), u"AB12 3XY");
    EXPECT_EQ(Text(p->GetLongText(aRanges[3].first)), u"B1 1AA");
    EXPECT_EQ(Text(p->GetDefaultText(aRanges[4].first)), u"ABC");
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(Text(p->GetShortText(aRanges[size_t(5 + i)].first)),
                  u"W" + std::u16string(1, char16_t('A' + i % 26)) + u"1 1ZZ" +
                      std::u16string(size_t(i / 26), u'Q'));
    // No postcode covers word 1000, and the walk must end in its check rather than return a wrong
    // text.
    EXPECT_DEATH(p->GetText(1000), "bFound");
}

TEST_F(UK7ZIP, TextsAreCutTo31Characters)
{
    SEARCHPLAN plan;
    // The text has 41 characters, of which the A and 30 of the 40 letters after it remain.
    plan.uk = BuildUK7Index({{u"A" + std::u16string(40, u'b'), 0, 0}});
    SUK7TABLE* p = Open(plan);
    EXPECT_EQ(Text(p->GetText(0)), u"A" + std::u16string(30, u'B'));
}

TEST_F(UK7ZIP, AChildThatLeadsBackEndsTheWalk)
{
    SEARCHPLAN plan;
    std::vector<UKPOSTCODEPLAN> a;
    for (int i = 0; i < 6; i++)
        a.push_back({u"AB" + std::u16string(1, char16_t('0' + i)), 0, 0});
    plan.uk = BuildUK7Index(a);
    plan.uk.nMaxBlockWords = 2, plan.uk.nMinChildWords = 1;
    plan.uk.bChildPointsBack = true;
    SUK7TABLE* p = Open(plan);
    // The walk to the last postcode meets the child that points back. It must give up with null,
    // as following the pointer could go round for ever.
    EXPECT_EQ(p->GetText(layout.search.uk.aWordRanges[5].first), nullptr);
}

TEST_F(UK7ZIP, PositionsStepFromEachBlocksStart)
{
    SEARCHPLAN plan;
    std::vector<UKPOSTCODEPLAN> a;
    for (int i = 0; i < 600; i++) {
        char sz[16];
        snprintf(sz, sizeof(sz), "AB%03d", i);
        // Westward positions, every third record where the one before it is.
        int k = i - i % 3 / 2;
        // The term i % 3 / 2 is 1 only when i % 3 is 2, so records 2, 5 and 8 repeat the positions
        // of 1, 4 and 7. Record 2 has k = 1 and lies at -64064, 448, which tests a step of zero.
        a.push_back({std::u16string(sz, sz + 5), -64 * 1000 - 64 * k, 64 * 7 * k});
    }
    plan.uk = BuildUK7Index(a);
    SUK7TABLE* p = Open(plan);
    ASSERT_EQ(layout.search.uk.nRecBlocks, 2u);
    const auto& aRanges = layout.search.uk.aWordRanges;
    // Records 511, 512 and 513 lie around the change from the first block to the second, where
    // stepping has to start afresh.
    for (int i : {0, 1, 2, 3, 100, 511, 512, 513, 599}) {
        GEOCOORD pos = p->GetPosition(aRanges[size_t(i)].first);
        EXPECT_EQ(pos.gpHorizontal, a[size_t(i)].x) << i;
        EXPECT_EQ(pos.gpVertical, a[size_t(i)].y) << i;
    }
    EXPECT_EQ(p->GetPosition(1024), GEOCOORD(0, 0)) << "past the blocks";
    char16_t* pCountry = p->GetCountryName();
    EXPECT_NE(pCountry, nullptr);
    ZQFree(pCountry);
}

TEST_F(UK7ZIP, AMapWithoutUKPostcodesHasAnEmptyIndexOrNone)
{
    // At the default version the index exists but is empty: a position is 0, 0 and a text ends in
    // an assertion. At version 96 the index itself is absent, so a different assertion has to
    // fire.
    SUK7TABLE* p = Open(SEARCHPLAN());
    EXPECT_EQ(p->GetPosition(0), GEOCOORD(0, 0));
    EXPECT_DEATH(p->GetText(0), "false");
    pDB.reset();
    p = Open(SEARCHPLAN(), 96);
    EXPECT_DEATH(p->GetText(0), "pIndex");
}

TEST_F(UK7ZIP, PostcodeAndSettlementTablesKnowTheirStreetIndexes)
{
    SEARCHPLAN plan;
    STREETINDEXPLAN s;
    s.index.bInline = true;
    // The id 70000 does not fit 16 bits; a key cut to a WORD would become 4464 and miss its entry.
    for (DWORD nId : {1u, 4u, 70000u}) {
        s.nId = nId;
        plan.aSettlements.push_back(s);
    }
    s.nId = 3;
    plan.aPostcodes.push_back(s);
    plan.aSettlementAliases = {{9, 0}};
    Open(plan);
    DBFile* pFile = pDB->lDBFiles.Get(0);
    // Each id must be known to its own table only. Key 9 is merely an alias and 2 lies between
    // stored ids, so both tables must deny them.
    struct CASE {
        DWORD nKey;
        int bSettlement, bPostcode;
    } aCases[] = {{1, 1, 0}, {3, 0, 1}, {4, 1, 0}, {70000, 1, 0}, {9, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    for (const CASE& c : aCases) {
        EXPECT_EQ(pFile->pSTables->IsInIndex(c.nKey), c.bSettlement) << c.nKey;
        EXPECT_EQ(pFile->pZipTable->IsInIndex(c.nKey), c.bPostcode) << c.nKey;
    }
}
