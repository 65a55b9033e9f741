// The traffic location records: the header's tables and codes, block ranges and lookups, and
// the descriptor blocks with their neighbours and paths, read through the object cache from
// maps the writer builds over the fixture network of the traffic fixtures.
#include <gtest/gtest.h>

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/bitwriter.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/geodb/tmcdesc.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/roadmap.h"

#include <cstring>
#include <stdexcept>
#include <vector>

// Fills the tables during static initialisation, before main runs a test. The comma expression
// yields the value of a variable that exists only for this call.
[[maybe_unused]] static const bool bTmcdescTablesFilled = (ZQInitMathTables(), true);

// Ids of the fixture network (see TmcNetworkRoads).
static const DWORD A = 0x10000, B = 0x10001, C = 0x10002, D = 0x10003, E = 0x10004;
// The upper 16 bits of an id are the number of the area and the lower 16 the index in it, so this
// junction lies in area 2 and A to E lie in area 1.
static const DWORD X = 0x20000;
// Segments count from the same base as junctions: S0 and A are both 0x10000. In a list of values
// only the place tells which of the two is meant.
static const DWORD S0 = 0x10000, S1 = 0x10001, S2 = 0x10002, S3 = 0x10003, S4 = 0x10004,
                   S5 = 0x10005;
// Added to a segment's id when the path runs it from its start to its end; without it the segment
// is run backwards.
static const DWORD FWD = TMC_SEGMENT_FORWARD;

// Copies one part of a location out of the element list that all entries of the block share. The
// part's start counts from the beginning of that list, not from the entry; an absent part gives an
// empty vector.
static std::vector<DWORD> PartValues(const TMCDESCBLOCK* pBlock, int nEntry, int nPart)
{
    const TMCLOCDESC* pEntry = pBlock->GetEntry(nEntry);
    std::vector<DWORD> a;
    for (DWORD i = 0; i < pEntry->anPartSize[nPart]; i++)
        a.push_back(pBlock->GetElement(int(pEntry->anPartStart[nPart] + i)));
    return a;
}

// The fixture classes carry the names of the suites; inside, the records are ::TMCHEADER and
// ::TMCDESCBLOCK.
namespace tmctest
{
// Writes a traffic plan over the fixture network and opens the map. The bytes and the layout are
// kept, so that a test can compare offsets with the writer's or damage a value and open the map
// again.
class TMCHEADER : public GEODBTEST
{
protected:
    GEODB* Open(const TMCPLAN& tmc, const MAPPLAN& map = TmcNetworkMap())
    {
        ROADMAPPLAN roads = TmcNetworkRoads();
        roads.tmc = tmc;
        // Only a map of a version that knows the traffic section gets one, so the same helper also
        // makes the older maps.
        roads.bTmc = map.nVersion >= MAP_VERSION_TMC;
        bytes = WriteRoadMap(map, roads, &layout);
        return OpenOne(bytes);
    }
    MAPBYTES bytes;
    ROADMAPLAYOUT layout;
};

// Adds to the header fixture one block that stays held for the length of a test.
class TMCDESCBLOCK : public TMCHEADER
{
protected:
    // Location 0 of the fixture with its parts replaced; block 0 of the map, held.
    ::TMCDESCBLOCK* OpenBlock(const TMCLOCPLAN& loc)
    {
        TMCPLAN tmc = TmcNetworkLocations();
        tmc.aLocations[0] = loc;
        Open(tmc);
        pBlock = pDB->GetTmcDescBlock(0, 0);
        return pBlock;
    }
    void TearDown() override
    {
        // The block has to go back while the database still exists, thus before the base class
        // takes it down. Tests that only write maps never set the pointer.
        if (pBlock)
            pDB->ReleaseObject(pBlock);
        TMCHEADER::TearDown();
    }
    ::TMCDESCBLOCK* pBlock = nullptr;
};

// A header stream of one table, written bit by bit, then the block lengths.
static ::TMCHEADER* ReadHeader(BITWRITER& w, bool* pOk, uint64_t nMemberLength = 1 << 20)
{
    // The caller owns the header that is returned, also when reading failed. Block 0 is taken to
    // start at 1000, and the last argument is where the map ends, so lengths are checked against
    // the difference.
    RAWREADER reader;
    reader.InitBuffer(w.GetBuffer(), w.GetByteCount());
    ::TMCHEADER* pHeader = new ::TMCHEADER;
    *pOk = pHeader->Read(reader, 1000, nMemberLength) && !reader.IsOverrun();
    return pHeader;
}

TEST_F(TMCHEADER, CodesStepUpFromZeroAndARepeatIsStoredWithAZeroStep)
{
    BITWRITER w;
    w.WriteBits(2, 4); // E(4, 4): two tables
    // A table starts with its country in 4 bits, its number in 6, the count of its codes in 16 and
    // an extra value of 32 bits.
    w.WriteBits(13, 4).WriteBits(5, 6).WriteBits(3, 16).WriteInt(0xCAFE);
    // A set bit is a step of one. A clear bit is followed by the step less one, as one has its own
    // bit: the 3 here stands for 4 and leads from 2 to 6.
    w.WriteBits(1, 1).WriteBits(1, 1).WriteBits(0, 1).WriteBits(3, 4); // 1, 2, 6
    // Codes start from zero again in each table: the stored 4 is a step of 5 and gives 5, not 11.
    w.WriteBits(2, 4).WriteBits(9, 6).WriteBits(3, 16).WriteInt(0);
    w.WriteBits(0, 1).WriteBits(4, 4); // 5
    w.WriteBits(0, 1).WriteBits(0, 4); // 5 again
    w.WriteBits(1, 1);                 // 6
    w.WriteBits(40, 8);                // the length of the one block
    bool bOk = false;
    std::unique_ptr<::TMCHEADER> pHeader(ReadHeader(w, &bOk));
    ASSERT_TRUE(bOk);
    ASSERT_EQ(pHeader->lTables.GetCount(), 2);
    const TMCLOCTABLE& first = pHeader->lTables[0];
    EXPECT_EQ(first.nCountry, 13);
    EXPECT_EQ(first.nTable, 5);
    EXPECT_EQ(first.nExtra, 0xCAFEu);
    // Global numbers run on through all tables. The first table holds numbers 0 to 2, so the
    // second begins at 3 and the total is 6.
    EXPECT_EQ(pHeader->lTables[1].nFirstGlobal, 3u);
    EXPECT_EQ(pHeader->nLocations, 6u);
    static const WORD anExpected[] = {1, 2, 6, 5, 5, 6};
    for (DWORD g = 0; g < 6; g++)
        EXPECT_EQ(pHeader->GetLocationCode(g), anExpected[g]) << g;
    DWORD nStart = 0, nLength = 0;
    pHeader->GetBlockRange(0, &nStart, &nLength);
    EXPECT_EQ(nStart, 1000u) << "block 0 starts just past the header";
    EXPECT_EQ(nLength, 40u);
}

TEST_F(TMCHEADER, CountsAndLengthsTheStreamOrTheMapCannotHoldAreRefused)
{
    // Each row writes a small stream that is wrong in one way, with a map end that is far off
    // except where the end itself is the point.
    struct CASE {
        const char* szWhy;
        void (*pfnWrite)(BITWRITER&);
        uint64_t nMemberLength;
    } aCases[] = {
        {"more tables than bits", [](BITWRITER& w) { w.WriteBits(15, 4).WriteBits(200, 8); },
         1 << 20},
        {"more codes than bits",
         [](BITWRITER& w) {
             // The table claims 65535 codes and each takes at least one bit, but only eight bits
             // follow. The count has to be refused before memory is filled for it.
             w.WriteBits(1, 4).WriteBits(1, 4).WriteBits(1, 6).WriteBits(0xFFFF, 16).WriteInt(0);
             w.WriteBits(0xFF, 8);
         },
         1 << 20},
        {"a block past the map's end",
         [](BITWRITER& w) {
             // One code makes one block of 100 bytes from 1000 to 1100, one more than the map's
             // end of 1099 allows. The check after the loop moves the end to 1100.
             w.WriteBits(1, 4).WriteBits(1, 4).WriteBits(1, 6).WriteBits(1, 16).WriteInt(0);
             w.WriteBits(1, 1).WriteBits(100, 8);
         },
         1099},
        {"block lengths cut off",
         [](BITWRITER& w) {
             // A field of eight set bits announces that more of the length follows, and the stream
             // ends there. The map end is far enough away that only the missing bits can cause the
             // refusal.
             w.WriteBits(1, 4).WriteBits(1, 4).WriteBits(1, 6).WriteBits(1, 16).WriteInt(0);
             w.WriteBits(1, 1).WriteBits(255, 8);
         },
         1 << 20},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        BITWRITER w;
        c.pfnWrite(w);
        bool bOk = true;
        // The header comes back even when it was refused, so it is deleted either way.
        delete ReadHeader(w, &bOk, c.nMemberLength);
        EXPECT_FALSE(bOk);
    }
    BITWRITER w; // the same block ending exactly at the map's end is fine
    w.WriteBits(1, 4).WriteBits(1, 4).WriteBits(1, 6).WriteBits(1, 16).WriteInt(0);
    w.WriteBits(1, 1).WriteBits(100, 8);
    bool bOk = false;
    delete ReadHeader(w, &bOk, 1100);
    EXPECT_TRUE(bOk);
}

TEST_F(TMCHEADER, AGermanMapAnswersCountryOneFromItsTableOfCountry13)
{
    TMCPLAN tmc;
    // The expected results below are places in this list. The table of country 1 comes last on
    // purpose: in a German map the first one, of country 13, matches earlier and hides it.
    tmc.aTables = {{13, 5, 0, {1}}, {13, 6, 0, {1}}, {2, 5, 0, {1}}, {1, 5, 0, {1}}};
    struct CASE {
        int nCountry, nTable;
        int nGerman, nOther; // the table found, -1 for none
    } aCases[] = {
        {1, 5, 0, 3},   // the German map takes the first match in header order
        {1, 6, 1, -1},  // only the German rule finds it
        {1, 7, -1, -1}, // no table of that number
        {13, 5, 0, 0},  {2, 5, 2, 2}, {13, 9, -1, -1},
    };
    // DEX shares two letters with DEU, so a comparison that stopped short of the third letter
    // would be caught.
    for (const char* szCountry : {"DEU", "AUT", "DEX"}) {
        SCOPED_TRACE(szCountry);
        // This local hides the fixture's member of the same name, which is why the reset at the
        // end of the loop goes through this.
        GEODB* pDB = Open(tmc, TmcNetworkMap(szCountry));
        ::TMCHEADER* pHeader = pDB->GetTmcHeader(0);
        ASSERT_NE(pHeader, nullptr);
        bool bGerman = strcmp(szCountry, "DEU") == 0;
        EXPECT_EQ(pHeader->deu, bGerman ? 1 : 0);
        for (const CASE& c : aCases) {
            SCOPED_TRACE(testing::Message() << c.nCountry << "/" << c.nTable);
            const TMCLOCTABLE* pTable = pHeader->FindTable(c.nCountry, c.nTable);
            // The distance from the first table is the table's place in header order; -1 stands
            // for no match.
            int nFound = pTable ? int(pTable - &pHeader->lTables[0]) : -1;
            EXPECT_EQ(nFound, bGerman ? c.nGerman : c.nOther);
        }
        // The header is given back before the database that holds it is closed.
        pDB->ReleaseObject(pHeader);
        this->pDB.reset();
    }
}

TEST_F(TMCHEADER, LocationsFallIntoBlocksOf64AndTheCodeSearchFindsTheirEntries)
{
    GEODB* pDB = Open(TmcNetworkLocations()); // codes 1..130
    ::TMCHEADER* pHeader = pDB->GetTmcHeader(0);
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->nLocations, 130u);
    // 130 locations fill two blocks of 64 and leave 2 for the third.
    ASSERT_EQ(pHeader->GetBlockCount(), 3u);
    for (DWORD b = 0; b < 3; b++) {
        DWORD nStart, nLength;
        pHeader->GetBlockRange(b, &nStart, &nLength);
        EXPECT_EQ(nStart, layout.tmc.aBlockStart[b]);
        // The layout lists one start more than there are blocks, so the end of the last block can
        // be compared as well.
        EXPECT_EQ(nStart + nLength, layout.tmc.aBlockStart[b + 1]);
        ::TMCDESCBLOCK* pBlock = pDB->GetTmcDescBlock(0, b);
        ASSERT_NE(pBlock, nullptr);
        EXPECT_EQ(pBlock->GetEntryCount(), b < 2 ? 64 : 2);
        pDB->ReleaseObject(pBlock);
    }
    // A block number past the end gives null, whereas a location number past the end, tried below,
    // is an assertion.
    EXPECT_EQ(pDB->GetTmcDescBlock(0, 3), nullptr);
    for (DWORD g = 0; g < 130; g++)
        ASSERT_EQ(pHeader->GetLocationCode(g), WORD(g + 1)) << g;
    EXPECT_DEATH(pHeader->GetLocationCode(130), "false");

    // Code c is global number c - 1, which gives the block by dividing by 64 and the entry by the
    // remainder: code 130 is number 129, thus block 2, entry 1. Codes 0 and 131 lie just outside
    // the table.
    struct CASE {
        WORD nCode;
        int nFound, nBlock, nEntry;
    } aCases[] = {{1, 1, 0, 0},   {64, 1, 0, 63}, {65, 1, 1, 0},
                  {130, 1, 2, 1}, {0, 0, 0, 0},   {131, 0, 0, 0}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nCode);
        ::TMCDESCBLOCK* pBlock = nullptr;
        int nEntry = -1;
        // A hit returns its block held, and the caller must release it. A miss leaves nothing to
        // release.
        ASSERT_EQ(pHeader->GetDescBlock(1, 5, c.nCode, &pBlock, &nEntry), c.nFound);
        if (!c.nFound)
            continue;
        EXPECT_EQ(pBlock->nId, MakeObjId(0, GDBKIND_TMCDESC, DWORD(c.nBlock)));
        EXPECT_EQ(nEntry, c.nEntry);
        pDB->ReleaseObject(pBlock);
    }
    ::TMCDESCBLOCK* pBlock = nullptr;
    int nEntry = -1;
    EXPECT_EQ(pHeader->GetDescBlock(1, 6, 1, &pBlock, &nEntry), 0) << "no such table";
    pDB->ReleaseObject(pHeader);
}

TEST_F(TMCHEADER, TheSearchFindsEitherCopyOfARepeatedCode)
{
    TMCPLAN tmc;
    // The code 5 is stored as entries 1 and 2, and the search promises neither in particular. Code
    // 4 falls between two stored codes and must not be answered with a near one.
    tmc.aTables = {{4, 2, 0, {3, 5, 5, 9}}};
    GEODB* pDB = Open(tmc);
    ::TMCHEADER* pHeader = pDB->GetTmcHeader(0);
    ASSERT_NE(pHeader, nullptr);
    ::TMCDESCBLOCK* pBlock = nullptr;
    int nEntry = -1;
    ASSERT_EQ(pHeader->GetDescBlock(4, 2, 5, &pBlock, &nEntry), 1);
    EXPECT_TRUE(nEntry == 1 || nEntry == 2) << nEntry;
    pDB->ReleaseObject(pBlock);
    EXPECT_EQ(pHeader->GetDescBlock(4, 2, 4, &pBlock, &nEntry), 0);
    pDB->ReleaseObject(pHeader);
}

TEST_F(TMCHEADER, OlderMapsHaveNoneAndAnEmptyHeaderFindsNothing)
{
    // A map too old for the section has no header object at all; the newer map below has a header,
    // but one without tables. Callers have to handle both.
    GEODB* pDB = Open(TMCPLAN(), TmcNetworkMap("DEU", 100));
    EXPECT_EQ(pDB->GetTmcHeader(0), nullptr);
    EXPECT_EQ(pDB->GetTmcDescBlock(0, 0), nullptr);
    this->pDB.reset();

    // The plain writer's default: a length and a table count of 0.
    MAPPLAN map = TmcNetworkMap();
    pDB = OpenOne(WriteMap(map));
    ::TMCHEADER* pHeader = pDB->GetTmcHeader(0);
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->lTables.GetCount(), 0);
    EXPECT_EQ(pHeader->GetBlockCount(), 0u);
    EXPECT_EQ(pHeader->FindTable(1, 5), nullptr);
    ::TMCDESCBLOCK* pBlock = nullptr;
    int nEntry = -1;
    EXPECT_EQ(pHeader->GetDescBlock(13, 5, 1, &pBlock, &nEntry), 0);
    EXPECT_EQ(pDB->GetTmcDescBlock(0, 0), nullptr);
    pDB->ReleaseObject(pHeader);
}

TEST_F(TMCHEADER, AHeaderLengthPastTheMapIsCorrupt)
{
    GEODB* pDB = Open(TmcNetworkLocations());
    // The section begins with the header's length. Setting it to the size of the whole map puts
    // the header's end past the map, because the section itself does not start at 0.
    PutWord(bytes, layout.tmc.nSection, DWORD(bytes.size()));
    this->pDB.reset();
    pDB = OpenOne(bytes, "long.tzq");
    EXPECT_DEATH(pDB->GetTmcHeader(0), "File corrupt");
}

// A path part holds the number of paths, then for each its number of steps, its first junction,
// and a segment and a junction for every step. One path of four steps from A to X thus takes 1 + 2
// + 8 = 11 values.
TEST_F(TMCDESCBLOCK, ThePathsOfTheChainComeBackJunctionBySegmentWithTheirDirections)
{
    Open(TmcNetworkLocations());
    pBlock = pDB->GetTmcDescBlock(0, 0);
    ASSERT_NE(pBlock, nullptr);
    // A to X: B and D are two-way, C three-way; every segment runs from its smaller end.
    EXPECT_EQ(PartValues(pBlock, 0, 0),
              (std::vector<DWORD>{1, 4, A, S0 | FWD, B, S1 | FWD, C, S2 | FWD, D, S4 | FWD, X}));
    // X back to A: no segment runs from its start.
    EXPECT_EQ(PartValues(pBlock, 0, 2), (std::vector<DWORD>{1, 4, X, S4, D, S2, C, S1, B, S0, A}));
    EXPECT_EQ(PartValues(pBlock, 0, 5), (std::vector<DWORD>{7, 0xFFFFFFFF}));
    const TMCLOCDESC* pEntry = pBlock->GetEntry(0);
    // Absent parts have no size but still a start, so the chain of starts checked below runs
    // through them without a gap.
    for (int j : {1, 3, 4})
        EXPECT_EQ(pEntry->anPartSize[j], 0) << j;
    // Parts lie back to back in the order they were read.
    for (int j = 1; j < TMC_PARTS; j++)
        EXPECT_EQ(pEntry->anPartStart[j], pEntry->anPartStart[j - 1] + pEntry->anPartSize[j - 1]);
    // Writer and reader agree on every value of every block.
    for (DWORD b = 0; b < 3; b++) {
        ::TMCDESCBLOCK* p = pDB->GetTmcDescBlock(0, b);
        ASSERT_NE(p, nullptr);
        std::vector<DWORD> aRead(p->lElementIDs.pItems,
                                 p->lElementIDs.pItems + p->lElementIDs.nCount);
        EXPECT_EQ(aRead, layout.tmc.aBlockElements[b]) << b;
        pDB->ReleaseObject(p);
    }
    // The areas the walk held were given back.
    AREA* pArea = pDB->GetArea(0, 1);
    // The one reference is the hold just taken by this call. A higher count would mean that
    // reading the blocks had kept an area.
    EXPECT_EQ(pArea->nRefCnt, 1);
    pDB->ReleaseObject(pArea);
}

TEST_F(TMCDESCBLOCK, NeighboursAreCodeDeltasAndWithoutThemAnExistenceBitDecidesTheState)
{
    TMCPLAN tmc = TmcNetworkLocations(); // codes 1..130, global g has code g + 1
    // The table keeps its 130 codes while only six locations are described, so entry 6 can show
    // what the rest look like.
    tmc.aLocations.resize(6);
    struct CASE {
        // Location i has code i + 1, so the second row stores steps of +1 and -1 and the fifth one
        // of 125. In the last row 0xFFFE less 6 is 65528, which in 16 bits is -8.
        WORD nFirst, nSecond;
        bool bExists;
        DWORD nState;
        const char* szWhy;
    } aCases[] = {
        {2, TMC_NO_NEIGHBOUR, true, TMC_STATE_DATA, "one neighbour ahead"},
        {3, 1, true, TMC_STATE_DATA, "both neighbours, one behind"},
        {TMC_NO_NEIGHBOUR, TMC_NO_NEIGHBOUR, false, TMC_STATE_NONE, "look in the next map"},
        {TMC_NO_NEIGHBOUR, TMC_NO_NEIGHBOUR, true, TMC_STATE_DATA, "data without neighbours"},
        {130, TMC_NO_NEIGHBOUR, true, TMC_STATE_DATA, "a far neighbour takes the escape"},
        {TMC_NO_NEIGHBOUR, 0xFFFE, true, TMC_STATE_DATA, "a delta past half the codes wraps"},
    };
    for (size_t i = 0; i < 6; i++) {
        // Starting from an empty plan removes the paths the fixture gives to this location, so
        // that only neighbours and the existence bit decide the state.
        tmc.aLocations[i] = TMCLOCPLAN();
        tmc.aLocations[i].nFirstNeighbour = aCases[i].nFirst;
        tmc.aLocations[i].nSecondNeighbour = aCases[i].nSecond;
        tmc.aLocations[i].bExists = aCases[i].bExists;
    }
    Open(tmc);
    pBlock = pDB->GetTmcDescBlock(0, 0);
    ASSERT_NE(pBlock, nullptr);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(aCases[i].szWhy);
        const TMCLOCDESC* pEntry = pBlock->GetEntry(i);
        EXPECT_EQ(pEntry->nFirstNeighbour, aCases[i].nFirst);
        EXPECT_EQ(pEntry->nSecondNeighbour, aCases[i].nSecond);
        EXPECT_EQ(pEntry->nState, aCases[i].nState);
    }
    EXPECT_EQ(pBlock->GetEntry(6)->nState, TMC_STATE_NONE) << "locations the writer was not given";
    // The block has 64 entries, 0 to 63, even though only six were described.
    EXPECT_DEATH(pBlock->GetEntry(64), "Id >= 0 && Id < nCount");
}

TEST_F(TMCDESCBLOCK, APathTakesTwoValuesAStepAndTwoMoreAndASetOneForItsCount)
{
    TMCLOCPLAN loc;
    loc.aPathSets[1].bPresent = true;
    loc.aPathSets[1].aPaths = {{A, {S0}, false}, {A, {S0, S1, S2}, false}};
    loc.aPathSets[3].bPresent = true; // present without paths: just the count
    loc.aPathSets[4].bPresent = true;
    loc.aPathSets[4].aPaths = {{C, {}, false}}; // no step: the start is the end
    ASSERT_NE(OpenBlock(loc), nullptr);
    const TMCLOCDESC* pEntry = pBlock->GetEntry(0);
    // The count takes 1, the path of one step 2 + 2 = 4 and the path of three steps 6 + 2 = 8
    // values.
    EXPECT_EQ(pEntry->anPartSize[1], 1 + 4 + 8);
    EXPECT_EQ(pEntry->anPartSize[3], 1);
    EXPECT_EQ(PartValues(pBlock, 0, 3), (std::vector<DWORD>{0}));
    EXPECT_EQ(PartValues(pBlock, 0, 4), (std::vector<DWORD>{1, 0, C}));
    // A set that is not present takes no value, unlike set 3, which is present and stores its
    // count of 0.
    EXPECT_EQ(pEntry->anPartSize[5], 0);
}

TEST_F(TMCDESCBLOCK, TheFirstStepReadsItsConnectionEvenAtATwoWayJunction)
{
    TMCLOCPLAN loc;
    loc.aPathSets[0].bPresent = true;
    // On later steps a two-way junction needs no stored connection, as the way out is the one that
    // was not the way in. A first step has no way in, so the paths starting at B and D must say
    // which segment they take.
    loc.aPathSets[0].aPaths = {{B, {S1, S3, S5}, false}, {D, {S2, S3}, false}};
    ASSERT_NE(OpenBlock(loc), nullptr);
    // S2 lacks the direction flag because the second path runs it from D back to C.
    EXPECT_EQ(PartValues(pBlock, 0, 0),
              (std::vector<DWORD>{2, 3, B, S1 | FWD, C, S3 | FWD, E, S5 | FWD, 0x20001, 2, D, S2, C,
                                  S3 | FWD, E}));
}

TEST_F(TMCDESCBLOCK, TheWriterRefusesWhatTheReaderCannotFollow)
{
    // Where a junction has only two ways, the way out is implied. A path that turns back on S0
    // could therefore not be written down, and the writer has to throw instead of storing another
    // path.
    struct CASE {
        const char* szWhy;
        TMCPATHPLAN path;
    } aCases[] = {
        {"turning back at a two-way junction", {A, {S0, S0}, false}},
        {"a segment the junction does not have", {C, {S0}, false}},
        {"a start in no area", {9 << 16, {S0}, false}},
        {"a two-way junction whose connections are both the way in", {E, {S5, S5}, false}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Every case starts from an undamaged network, so an exception can come only from the one
        // path replaced below.
        ROADMAPPLAN roads = TmcNetworkRoads();
        roads.tmc.aLocations[0].aPathSets[0].aPaths = {c.path};
        EXPECT_THROW(WriteRoadMap(TmcNetworkMap(), roads), std::runtime_error);
    }
    ROADMAPPLAN roads = TmcNetworkRoads();
    // Codes may repeat but not fall, since the stored steps only lead upwards.
    roads.tmc.aTables[0].aCodes = {1, 3, 2};
    EXPECT_THROW(WriteRoadMap(TmcNetworkMap(), roads), std::runtime_error) << "codes out of order";
    roads = TmcNetworkRoads();
    // Location 1 has code 2, so this makes it its own neighbour.
    roads.tmc.aLocations[1].nFirstNeighbour = 2;
    EXPECT_THROW(WriteRoadMap(TmcNetworkMap(), roads), std::runtime_error) << "its own neighbour";
}

TEST_F(TMCDESCBLOCK, BrokenPathsAndBlockLengthsEndTheProgram)
{
    struct CASE {
        // The name selects one of the prepared damaged maps, and the second text must appear in
        // the message that ends the program. The last map fails an assertion on the path instead
        // of the corrupt file report.
        const char* szName;
        const char* szDeath;
    } aCases[] = {
        {"tmc_missing_area.tzq", "File corrupt"},
        {"tmc_area_zero.tzq", "File corrupt"},
        {"tmc_bad_connection.tzq", "File corrupt"},
        {"tmc_block_length.tzq", "File corrupt"},
        {"tmc_twoway_both_previous.tzq", "pPathDesc->nSegmentIndex != nLastSegment"},
    };
    std::vector<MAPFIXTURE> aFixtures = BuildMapFixtures();
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        const MAPFIXTURE* pFixture = nullptr;
        for (const MAPFIXTURE& f : aFixtures)
            pFixture = f.sName == c.szName ? &f : pFixture;
        // A name that is not among the fixtures leaves the pointer null and stops here, before the
        // map's bytes are read.
        ASSERT_NE(pFixture, nullptr);
        GEODB* pDB = OpenOne(pFixture->bytes, c.szName);
        // The statement runs in a child process, so its end leaves this database intact, and it
        // can be closed normally before the next map is opened.
        EXPECT_DEATH(pDB->GetTmcDescBlock(0, 0), c.szDeath);
        this->pDB.reset();
    }
}
} // namespace tmctest
