// The traffic manager's tables: records placed by hand on segments of two map files, the lazy
// rebuild into sorted per-area tables, and the queries the map view and the route search make.
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/tmcmanager/tmclookup.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/libc/textlist.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/tmcmanager/tmctesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tmcmanagertest
{

using TMCMANAGER = TMCTABLESTEST;

// Builds traffic records by hand, hangs them on the segments of two map files and checks what the
// manager answers about them. A record goes into the manager's active list and the tables are
// marked dirty; the next query for a state or a partition rebuilds them, so a test changes the
// list first, calls SetDirty and only then asks. A segment id holds the area above the low 16 bits
// and the index in them, with bit 31 telling the two directions apart. The last two tests go
// through the lookup registered with the map database and share one process-wide manager, so they
// take back what they put there.
const uint32_t BIT31 = 0x80000000u;

// The area must stay at or below 0x7FFF, or it would run into the direction bit. Segment(2, 9) is
// 0x20009.
uint32_t Segment(uint32_t nArea, uint32_t nIndex)
{
    return nArea << 16 | nIndex;
}

// A record at a location with event codes and segments of one map file.
TMCRECORD* Record(uint16_t nLocation, std::vector<uint16_t> aCodes, TMCMAPFILE* pFile,
                  std::vector<uint32_t> aSegments, std::vector<uint32_t> aJunctions = {})
{
    // Nothing here deletes the record; the tests hand it to a manager's list of active records.
    auto* p = new TMCRECORD;
    p->nLocationCode = nLocation;
    // Codes are stored low byte first from byte 118 on, two bytes a slot: 401 is 0x191, so the
    // first slot gets 0x91 and 0x01. Codes beyond the last slot are dropped.
    for (size_t k = 0; k < aCodes.size() && k < TMC_EVENT_SLOTS; k++) {
        p->aBlock[118 + 2 * k] = uint8_t(aCodes[k]);
        p->aBlock[119 + 2 * k] = uint8_t(aCodes[k] >> 8);
    }
    for (uint32_t n : aSegments)
        p->lSegments.Add(TMCSEGMENTREF{n, pFile});
    for (uint32_t n : aJunctions)
        p->lJunctions.Add(TMCSEGMENTREF{n, pFile});
    return p;
}

// A manager on the tests' tables with map files 1 and 2.
struct MANAGER {
    MANAGER()
    {
        for (uint16_t n : {1, 2}) {
            auto* p = new TMCMAPFILE;
            p->nFileNumber = n;
            m.lMapFiles.Add(p);
        }
    }
    TMCMAPFILE* File(int n) { return m.FindMapFile(n); }
    void Add(TMCRECORD* p)
    {
        // The list itself does not tell the tables that it changed, so the record is added and the
        // mark set together.
        m.lActiveTMCRecords.Add(p);
        m.SetDirty();
    }

    ::TMCMANAGER m;
};

TEST_F(TMCMANAGER, WithoutRecordsNothingIsAffected)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    // Files 0 and 3 do not exist here, 1 and 2 exist but are empty; both cases must give the same
    // answer. 0x7FFF is the largest area that leaves bit 31 clear.
    for (int nFile : {0, 1, 2, 3})
        for (uint32_t nArea : {0u, 1u, 0x7FFFu}) {
            EXPECT_EQ(mgr.m.GetSegmentState(nFile, Segment(nArea, 5)), 0);
            EXPECT_EQ(mgr.m.GetPartition(nFile, nArea), nullptr);
        }
    // A partition left from before is emptied by the rebuild.
    mgr.File(1)->AddSegment(Segment(3, 4), 50);
    // The segment was put into the partition directly, with no record behind it, so only a rebuild
    // can find that it does not belong there.
    mgr.m.SetDirty();
    EXPECT_EQ(mgr.m.GetPartition(1, 3), nullptr);
    EXPECT_EQ(mgr.File(1)->lPartitions.nCount, 0);
}

TEST_F(TMCMANAGER, ARecordWithoutWeightStillMarksItsSegments)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    // None of the three codes gives a weight, and the 0 is an unused slot.
    mgr.Add(Record(10, {502, 0, 7}, mgr.File(1), {Segment(2, 9)}));
    EXPECT_EQ(mgr.m.GetSegmentState(1, Segment(2, 9)), 1);
    EXPECT_EQ(mgr.m.GetSegmentState(1, Segment(2, 8)), 0);
    EXPECT_EQ(mgr.m.GetSegmentState(2, Segment(2, 9)), 0) << "another map file";
    const TMCPARTITION* p = mgr.m.GetPartition(1, 2);
    ASSERT_NE(p, nullptr);
    // FindSegment answers 0 for a segment it does not hold as well, so the state of 1 above is
    // what proves the mark.
    EXPECT_EQ(p->FindSegment(Segment(2, 9), 1), 0);
}

TEST_F(TMCMANAGER, WeightsAndDirections)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    const uint32_t s = Segment(4, 1), t = Segment(4, 2), u = Segment(4, 3);
    // One weight (slow, 50) on s in both directions, by two records: one entry, flags 3.
    mgr.Add(Record(1, {101}, mgr.File(1), {s}));
    // Without bit 31 a reference answers to direction 1 of FindSegment, with it to direction 0.
    // The two records together therefore give 50 both ways.
    mgr.Add(Record(2, {101}, mgr.File(1), {s | BIT31}));
    // Only the direction with bit 31 set on t; the strongest of a record's codes on u.
    mgr.Add(Record(3, {401}, mgr.File(1), {t | BIT31}));
    // Code 101 alone would give 50; 500 gives -1, and that wins over any order of the codes in the
    // slots.
    mgr.Add(Record(4, {101, 500}, mgr.File(1), {u}));
    // Fetched after the last Add, because this call does the rebuild and a rebuild can drop
    // partitions.
    const TMCPARTITION* p = mgr.m.GetPartition(1, 4);
    ASSERT_NE(p, nullptr);
    int nEntriesOfS = 0;
    for (int i = 0; i < p->lSegments.nCount; i++)
        if ((p->lSegments[i].nId & ~BIT31) == s) {
            nEntriesOfS++;
            EXPECT_EQ(p->lSegments[i].nFlags, 3u);
        }
    EXPECT_EQ(nEntriesOfS, 1);
    EXPECT_EQ(p->FindSegment(s, 1), 50);
    EXPECT_EQ(p->FindSegment(s, 0), 50);
    // Record 3 covers only the other direction of t, so this one stays free although the segment
    // has an entry.
    EXPECT_EQ(p->FindSegment(t, 1), 0);
    EXPECT_EQ(p->FindSegment(t, 0), -1);
    EXPECT_EQ(p->FindSegment(u, 1), -1);
    EXPECT_EQ(p->FindSegment(Segment(4, 4), 1), 0);
    EXPECT_EQ(mgr.m.GetSegmentState(1, t), 1) << "either direction";
}

TEST_F(TMCMANAGER, TablesAreSortedForSearchesByHalving)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    std::vector<uint32_t> aSegments;
    // Deals the segments out to areas 7, 6 and 5 in turn, with indices out of order and every
    // second one in the direction of bit 31. For i = 3 this is area 7, index 111 % 101 = 10, bit
    // 31 set.
    for (uint32_t i = 0; i < 40; i++)
        aSegments.push_back(Segment(7 - i % 3, (i * 37) % 101) | (i % 2 ? BIT31 : 0));
    mgr.Add(
        Record(1, {101}, mgr.File(2), aSegments, {Segment(6, 9), Segment(6, 2), Segment(6, 9)}));
    for (uint32_t nArea : {5u, 6u, 7u}) {
        const TMCPARTITION* p = mgr.m.GetPartition(2, nArea);
        ASSERT_NE(p, nullptr) << nArea;
        // The order ignores bit 31; sorting by the raw id would put one direction behind the other
        // and a search by halving would miss entries.
        for (int i = 1; i < p->lSegments.nCount; i++)
            EXPECT_LE(p->lSegments[i - 1].nId & ~BIT31, p->lSegments[i].nId & ~BIT31);
    }
    const TMCMAPFILE* pFile = mgr.File(2);
    // Strictly ascending, so an area has no second partition.
    for (int i = 1; i < pFile->lPartitions.nCount; i++)
        EXPECT_LT(pFile->lPartitions[i - 1]->nArea, pFile->lPartitions[i]->nArea);
    for (uint32_t n : aSegments) {
        EXPECT_EQ(mgr.m.GetSegmentState(2, n & ~BIT31), 1) << n;
        // Bit 31 must go before the shift, or area 5 would be asked for as 0x8005.
        EXPECT_EQ(mgr.m.GetPartition(2, (n & ~BIT31) >> 16)->FindSegment(n, n & BIT31 ? 0 : 1), 50)
            << n;
    }
    const TMCPARTITION* pJunctions = mgr.m.GetPartition(2, 6);
    // Junction 9 was listed twice and before 2; it comes out once, behind 2, and its weight stays
    // 1.
    ASSERT_EQ(pJunctions->lJunctions.nCount, 2) << "one entry per junction";
    EXPECT_EQ(pJunctions->lJunctions[0].nId, Segment(6, 2));
    EXPECT_EQ(pJunctions->lJunctions[1].nWeight, 1);
}

TEST_F(TMCMANAGER, AnAreasLastRecordTakesItsPartition)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    mgr.Add(Record(1, {101}, mgr.File(1), {Segment(1, 1)}));
    mgr.Add(Record(2, {101}, mgr.File(1), {Segment(2, 1)}));
    // Builds the tables once with both records, so that the partition exists before its record
    // goes.
    ASSERT_NE(mgr.m.GetPartition(1, 2), nullptr);
    // The argument is the position in the list, so this takes the second record, the only one in
    // area 2.
    mgr.m.lActiveTMCRecords.Remove(1);
    mgr.m.SetDirty();
    EXPECT_EQ(mgr.m.GetPartition(1, 2), nullptr);
    EXPECT_NE(mgr.m.GetPartition(1, 1), nullptr);
}

TEST_F(TMCMANAGER, TheEventsOfASegment)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    const uint32_t s = Segment(3, 3);
    // The same segment twice in one direction and once in the other shows that events are given
    // per matching reference, not per record.
    mgr.Add(Record(77, {101, 0, 401}, mgr.File(1), {s, s | BIT31, s}));
    mgr.Add(Record(78, {500}, mgr.File(2), {s}));
    mgr.Add(Record(79, {502}, mgr.File(1), {s | BIT31}));
    valuelistof<int> l;
    mgr.m.GetSegmentEvents(1, s, 0, &l);
    std::vector<int> a(l.pItems, l.pItems + l.nCount);
    // Each group opens with the location code negated, then come the record's codes without the
    // empty slot. Record 77 matches twice; 78 lies on another map file and 79 in the other
    // direction.
    EXPECT_EQ(a, (std::vector<int>{-77, 101, 401, -77, 101, 401}));
    l.Clear();
    mgr.m.GetSegmentEvents(1, s | BIT31, 1, &l);
    a.assign(l.pItems, l.pItems + l.nCount);
    EXPECT_EQ(a, (std::vector<int>{-77, 101, 401, -79, 502}));
}

TEST_F(TMCMANAGER, ARecordOutOfRangeIsFatal)
{
    PutTables(szWeights, szPhrases, szEvents);
    MANAGER mgr;
    // A record without segments still counts, since the count comes from the list and not from the
    // tables.
    mgr.Add(Record(1, {101}, mgr.File(1), {}));
    EXPECT_EQ(mgr.m.GetActiveRecordCount(), 1);
    EXPECT_EQ(mgr.m.GetActiveRecord(0)->nLocationCode, 1);
    // EXPECT_DEATH compares the pattern with what the dying process writes to its error output, so
    // the message has to be printed there instead of shown in a box.
    ZQOSSetMessageBoxHook(TmcPrintBox);
    EXPECT_DEATH(mgr.m.GetActiveRecord(1),
                 FatalPattern("idx>=0 && idx<lActiveTMCRecords.GetCount()"));
    EXPECT_DEATH(mgr.m.GetActiveRecord(-1),
                 FatalPattern("idx>=0 && idx<lActiveTMCRecords.GetCount()"));
    ZQOSSetMessageBoxHook(nullptr);
}

} // namespace tmcmanagertest

namespace tmcmanagertest
{

// The map database's traffic lookup answers from the one manager once registered.
TEST_F(TMCMANAGER, TheMapDatabaseAsksTheManager)
{
    // Uses the tables of the source tree instead of the small test tables, so the expected texts
    // and icons below depend on those files.
    std::string sDir = std::string(ZQ_SOURCE_DIR) + "/tools/tablegen/tmc/";
    PutTables(ZQReadFileText(sDir + "tmcweight.csv"), ZQReadFileText(sDir + "tmccode.csv"),
              ZQReadFileText(sDir + "tmcevents.csv"));
    RegisterTrafficLookup();
    TRAFFICLOOKUP* p = GeoDBTrafficLookup();
    EXPECT_STREQ(p->GetEventText(702), "C1.A1");
    textlistof<char> lNames;
    p->GetIconNames(108, &lNames);
    ASSERT_EQ(lNames.GetCount(), 1);
    char16_t* pPhrase = p->FormatPhrase(lNames[0]);
    ASSERT_NE(pPhrase, nullptr);
    std::string s;
    for (const char16_t* q = pPhrase; *q; q++)
        s += char(*q);
    // The phrase belongs to the caller and has to be released with ZQFree.
    ZQFree(pPhrase);
    EXPECT_EQ(s, "tmc_queue_length") << "no dictionary loaded: the key";
    EXPECT_EQ(p->GetSegmentState(1, 0x10001), 0);
    EXPECT_EQ(p->GetSegmentRecord(1, 1), nullptr);
    // The registration is global and would otherwise outlast this test.
    GeoDBSetTrafficLookup(nullptr);
}

// The map's traffic icons: the manager's records with their positions and codes, and the
// icon numbers of each code.
TEST_F(TMCMANAGER, TheMapsTrafficIconsComeFromTheManagersRecords)
{
    std::string sDir = std::string(ZQ_SOURCE_DIR) + "/tools/tablegen/tmc/";
    PutTables(ZQReadFileText(sDir + "tmcweight.csv"), ZQReadFileText(sDir + "tmccode.csv"),
              ZQReadFileText(sDir + "tmcevents.csv"));
    RegisterTrafficLookup();
    TRAFFICLOOKUP* p = GeoDBTrafficLookup();
    int32_t x = 0, y = 0;
    int anCodes[TMC_EVENT_SLOTS] = {};
    // The manager lives as long as the process, so these checks hold only if no earlier test has
    // built it.
    if (!FindTmcManager()) { // this process has not built the manager yet
        EXPECT_EQ(p->GetActiveRecordCount(), 0);
        EXPECT_FALSE(p->GetActiveRecord(0, &x, &y, anCodes));
        EXPECT_EQ(FindTmcManager(), nullptr) << "asking for records builds no manager";
    }
    ::TMCMANAGER* pManager = GetTmcManager();
    EXPECT_EQ(FindTmcManager(), pManager);
    EXPECT_EQ(p->GetActiveRecordCount(), 0);
    // No map file is needed, because the icons use the record's position and codes and not its
    // segments.
    TMCRECORD* pRecord = Record(7, {0, 108, 401, 0, 701}, nullptr, {});
    pRecord->nLongitude = 1234567, pRecord->nLatitude = -7654321;
    pManager->lActiveTMCRecords.Add(pRecord);
    ASSERT_EQ(p->GetActiveRecordCount(), 1);
    ASSERT_TRUE(p->GetActiveRecord(0, &x, &y, anCodes));
    EXPECT_EQ(x, 1234567);
    EXPECT_EQ(y, -7654321);
    // Empty slots keep their place here, whereas GetSegmentEvents leaves them out.
    EXPECT_EQ(std::vector<int>(anCodes, anCodes + TMC_EVENT_SLOTS),
              (std::vector<int>{0, 108, 401, 0, 701}));
    // The lookup reports a bad index by returning false, where the manager's own GetActiveRecord
    // ends the process.
    for (int n : {-1, 1})
        EXPECT_FALSE(p->GetActiveRecord(n, &x, &y, anCodes)) << "a record that is gone";
    const struct {
        int nCode;
        std::vector<int> aIcons;
    } aCases[] = {{101, {1}}, {108, {1}}, {401, {2}}, {701, {3}}, {999, {}}};
    for (const auto& c : aCases) {
        valuelistof<int> lIcons;
        lIcons.Add(42); // appended to, never emptied
        p->GetEventIcons(c.nCode, &lIcons);
        // Skips the 42 put in front; for code 999 nothing is left behind it.
        std::vector<int> aIcons(lIcons.pItems + 1, lIcons.pItems + lIcons.nCount);
        EXPECT_EQ(aIcons, c.aIcons) << c.nCode;
    }
    // The manager is shared, and other tests expect to find it without records.
    pManager->lActiveTMCRecords.Remove(0);
    GeoDBSetTrafficLookup(nullptr);
}

} // namespace tmcmanagertest
