/*
 * Writes small maps with the map writer, some then damaged byte by byte, and reads their four data
 * tables back through GEODB. A 1-based key is split into a page and a slot, the page is fetched as
 * a cached object, and the text or record is read from it and compared with the plan. Objects
 * fetched for reading are given back with ReleaseObject once their contents are checked. Damaged
 * pages give fewer entries, while damaged directories, bad ids and overfull pages end the process
 * and are therefore tested in child processes.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"

#include <random>
#include <string>

// Maps with data tables written by the map writer, read back through the object cache.
class DATATABLE : public GEODBTEST
{
protected:
    static std::vector<std::u16string> Names(size_t nCount)
    {
        std::vector<std::u16string> a;
        for (size_t i = 0; i < nCount; i++) {
            std::string s = "Name " + std::to_string(i + 1);
            a.push_back(std::u16string(s.begin(), s.end()));
        }
        return a;
    }
    // The text of a 1-based key of table 0 or 1, or "<none>".
    std::u16string Text(GEODB* pDb, int nTable, DWORD nKey)
    {
        DWORD nPage = 0;
        int nSlot = 0;
        // Key 0 means no entry. As keys count from 1 and slots from 0, key 512 is page 0, slot
        // 511, and key 513 is page 1, slot 0.
        if (!SplitTableKey(nKey, &nPage, &nSlot))
            return u"<none>";
        STRINGBLOCK* pPage =
            nTable == 0 ? pDb->GetTablePage0(0, nPage) : pDb->GetTablePage1(0, nPage);
        if (!pPage)
            return u"<none>";
        const char16_t* p = pPage->GetString(nSlot);
        // The text is copied before the page is released, because p may point into memory that
        // belongs to the page.
        std::u16string s = p ? p : u"<none>";
        pDb->ReleaseObject(pPage);
        return s;
    }
};

TEST_F(DATATABLE, KeysFindTheirPageAndSlot)
{
    MAPPLAN plan;
    std::vector<std::u16string> aNames = Names(1100); // pages of 512, 512 and 76
    plan.aTables[0].aPages = MakeTextPages(aNames);
    plan.aTables[1].aPages = MakeTextPages({u"10115", u"", u"80331"});
    GEODB* pDb = OpenOne(WriteMap(plan));

    DATATABLEDIR* pDir = pDb->GetTableDirectory(0, 0);
    ASSERT_NE(pDir, nullptr);
    EXPECT_EQ(pDir->nPages, 3u);
    // The directory object takes 40 bytes plus 4 for each page, so 52 for three pages.
    EXPECT_EQ(pDir->nSize, 40u + 4 * 3);
    pDb->ReleaseObject(pDir);

    struct CASE {
        int nTable;
        DWORD nKey;
        std::u16string sText;
    };
    // Keys are chosen at the page borders. Key 1101 leads to page 2, slot 76, one past the last of
    // its 76 texts; key 1537 leads to page 3, which does not exist. An empty text, as for key 2 of
    // table 1, must stay different from a missing one.
    const CASE aCases[] = {
        {0, 0, u"<none>"},       {0, 1, u"Name 1"},    {0, 512, u"Name 512"}, {0, 513, u"Name 513"},
        {0, 1100, u"Name 1100"}, {0, 1101, u"<none>"}, // past the last entry
        {0, 1537, u"<none>"},                          // past the last page
        {1, 1, u"10115"},        {1, 2, u""},          {1, 3, u"80331"},      {1, 4, u"<none>"},
        {2, 1, u"<none>"}, // not written: no table, no pages
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << "table " << c.nTable << " key " << c.nKey);
        // Table 2 has to be handled before the call of Text(), which reads table 1 for any number
        // other than 0.
        if (c.nTable == 2) {
            DATATABLEDIR* pEmpty = pDb->GetTableDirectory(0, 2);
            ASSERT_NE(pEmpty, nullptr);
            EXPECT_EQ(pEmpty->nPages, 0u);
            pDb->ReleaseObject(pEmpty);
            EXPECT_EQ(pDb->GetTablePage2(0, 0), nullptr);
            continue;
        }
        EXPECT_EQ(Text(pDb, c.nTable, c.nKey), c.sText);
    }
    STRINGBLOCK* pLast = pDb->GetTablePage0(0, 2);
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(pLast->nCount, 76);
    // A text page reserves 512 entries of 4 bytes however few it holds: with 76 texts the fixed
    // part is still 2048 + 28 = 2076 bytes.
    EXPECT_EQ(pLast->nSize, pLast->nDataSize + 4 * 512 + 28);
    pDb->ReleaseObject(pLast);
    // Page numbers above 16 bits would wrap onto page 0, 1 or 2 in the object id.
    for (DWORD nPage : {0x10000u, 0x10001u, 0x10002u, 0xFFFFFFFFu}) {
        EXPECT_EQ(pDb->GetTablePage0(0, nPage), nullptr) << nPage;
        EXPECT_EQ(pDb->GetTablePage1(0, nPage), nullptr) << nPage;
    }
}

TEST_F(DATATABLE, AMapWithoutTablesHasEmptyDirectories)
{
    GEODB* pDb = OpenOne(WriteMap(MAPPLAN()));
    for (int t = 0; t < DATATABLE_COUNT; t++) {
        DATATABLEDIR* pDir = pDb->GetTableDirectory(0, t);
        // A table that was not written still gives a directory object, with zero pages, so callers
        // test nPages and not the pointer. Asking for a page of it gives null.
        ASSERT_NE(pDir, nullptr);
        EXPECT_EQ(pDir->nPages, 0u);
        pDb->ReleaseObject(pDir);
    }
    EXPECT_EQ(pDb->GetTablePage0(0, 0), nullptr);
}

TEST_F(DATATABLE, EscapedPageLengthsReadRight)
{
    // Random names pack badly: the pages need lengths of 2047 and more.
    std::mt19937 rng(3);
    std::vector<std::u16string> aNames;
    for (int i = 0; i < 1024 + 10; i++) {
        std::u16string s;
        // The characters run from 0x4E00 to 0x6187, so none is a zero that would end a text early.
        // One of 5000 values carries about 12.3 bits, so 512 names of 12 characters need some 9400
        // bytes even when packed well, far above the 4094 asked for below.
        for (int k = 0; k < 12; k++)
            s += char16_t(0x4E00 + rng() % 5000);
        aNames.push_back(s);
    }
    MAPPLAN plan;
    plan.aTables[0].aPages = MakeTextPages(aNames);
    MAPLAYOUT layout;
    GEODB* pDb = OpenOne(WriteMap(plan, &layout));
    DATATABLEDIR* pDir = pDb->GetTableDirectory(0, 0);
    ASSERT_NE(pDir, nullptr);
    ASSERT_EQ(pDir->nPages, 3u);
    uint64_t nStart = 0, nEnd = 0;
    pDir->GetPageRange(0, &nStart, &nEnd);
    EXPECT_GE(nEnd - nStart, 2047u + 2047u) << "the length needs a second escape";
    pDb->ReleaseObject(pDir);
    // These are the first and last text of page 0, the first of page 1 and the last of page 2
    // (1034 - 1024 = 10, slot 9), so the pages behind the long one are tested too.
    for (DWORD nKey : {DWORD(1), DWORD(512), DWORD(513), DWORD(1034)})
        EXPECT_EQ(Text(pDb, 0, nKey), aNames[nKey - 1]) << nKey;
}

TEST_F(DATATABLE, SettlementRecordsCarryTheirParentsIn24Bits)
{
    std::vector<SETTLEMENTENTRY> aEntries;
    aEntries.push_back({u"Berlin", 0, 0, 7});
    aEntries.push_back({u"Mitte", 2, 1, 0});
    // Both numbers need more than 16 bits: cut short, 0x123456 would read as 0x3456 and 0x10001 as
    // 1. The three different bytes of the first also show a wrong byte order.
    aEntries.push_back({u"Far", 1, 0x123456, 0x10001});
    MAPPLAN plan;
    plan.aTables[2].aPages = MakeSettlementPages(aEntries);
    GEODB* pDb = OpenOne(WriteMap(plan));
    KEYSTRINGBLOCK* pPage = pDb->GetTablePage2(0, 0);
    ASSERT_NE(pPage, nullptr);
    ASSERT_EQ(pPage->nCount, 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        SETTLEMENTREC rec;
        ASSERT_EQ(pPage->GetRecord(i, &rec), 1);
        EXPECT_EQ(std::u16string(pPage->GetString(i)), aEntries[i].sName);
        EXPECT_EQ(rec.nLevel, aEntries[i].nLevel);
        EXPECT_EQ(rec.nParentKey, aEntries[i].nParentKey);
        EXPECT_EQ(rec.nPoiKey, aEntries[i].nPoiKey);
    }
    SETTLEMENTREC none;
    // An index past the count is reported by the result 0 here, whereas GetRecord of a POI page
    // ends the process.
    EXPECT_EQ(pPage->GetRecord(3, &none), 0);
    pDb->ReleaseObject(pPage);
}

TEST_F(DATATABLE, PoiRecordsWithShortAndEscapedStreetKeys)
{
    std::vector<POIENTRY> aEntries;
    aEntries.push_back({0x00030004, 2, 5, u"12a", u"+49 30 1", u"x"});
    // 0x8000 is the first value that does not fit in 15 bits and 0x7FFF, in the last entry, the
    // largest that does; 0x7FFFFFFF is the largest 31-bit value. The empty texts here must come
    // back as empty strings, not as null.
    aEntries.push_back({0x00050006, 0, 0x8000, u"", u"", u""});
    aEntries.push_back({0xFFFF0001, 1, 0x7FFFFFFF, u"7", u"", u"third"});
    aEntries.push_back({1, 0, 0x7FFF, u"1", u"2", u"3"});
    MAPPLAN plan;
    plan.aTables[3].aPages = MakePoiPages(aEntries);
    GEODB* pDb = OpenOne(WriteMap(plan));
    POIADDRBLOCK* pPage = pDb->GetTablePage3(0, 0);
    ASSERT_NE(pPage, nullptr);
    ASSERT_EQ(pPage->nCount, 4);
    // Unlike a text page, a POI page grows with its count: 24 bytes for each of the 4 records plus
    // 48 make 144 bytes on top of the data.
    EXPECT_EQ(pPage->nSize, pPage->nDataSize + 24 * 4 + 48);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const POIADDRREC& rec = pPage->GetRecord(i);
        EXPECT_EQ(rec.nLocation, aEntries[i].nLocation);
        EXPECT_EQ(rec.nStreetType, aEntries[i].nStreetType);
        EXPECT_EQ(rec.nStreetKey, aEntries[i].nStreetKey);
        EXPECT_EQ(std::u16string(rec.pHouseNumber), aEntries[i].sHouseNumber);
        EXPECT_EQ(std::u16string(rec.pPhone), aEntries[i].sPhone);
        EXPECT_EQ(std::u16string(rec.pThird), aEntries[i].sThird);
    }
    // The failed check ends just the child process, so pPage is still valid here and has to be
    // released.
    EXPECT_DEATH(pPage->GetRecord(4), "nIndex < nCount");
    pDb->ReleaseObject(pPage);
}

TEST_F(DATATABLE, BrokenPages)
{
    MAPPLAN plan;
    // 600 names make two pages, of 512 and 88, so page 1 is left whole when page 0 is damaged.
    plan.aTables[0].aPages = MakeTextPages(Names(600));
    plan.aTables[0].nCorruptPage = 0;
    plan.aTables[1].aPages = MakeTextPages({u"10115", u"80331"}, 512, true);
    GEODB* pDb = OpenOne(WriteMap(plan));
    // A page that cannot be unpacked gives no texts; the next page still reads.
    STRINGBLOCK* pCorrupt = pDb->GetTablePage0(0, 0);
    // The damaged page still comes back as an object and must be released like a good one; callers
    // see the failure in bUnpacked and in the count of 0.
    ASSERT_NE(pCorrupt, nullptr);
    EXPECT_EQ(pCorrupt->bUnpacked, 0);
    EXPECT_EQ(pCorrupt->nCount, 0);
    pDb->ReleaseObject(pCorrupt);
    EXPECT_EQ(Text(pDb, 0, 1), u"<none>");
    EXPECT_EQ(Text(pDb, 0, 513), u"Name 513");
    // A last text without its zero ends at the page's end.
    EXPECT_EQ(Text(pDb, 1, 2), u"80331");
    EXPECT_EQ(Text(pDb, 1, 3), u"<none>");

    // A POI page whose last record stops inside its texts keeps the record, texts cut.
    POIENTRY e{1, 1, 0x9000, u"12", u"34", u"56"};
    MAPPLAN poi;
    poi.aTables[3].aPages = MakePoiPages({e});
    // An odd length: the "4" of the phone number keeps only its low byte, which is ignored.
    poi.aTables[3].aPages[0].resize(poi.aTables[3].aPages[0].size() - 9);
    GEODB* pPoi = OpenOne(WriteMap(poi), "poi.tzq");
    POIADDRBLOCK* pPage = pPoi->GetTablePage3(0, 0);
    ASSERT_NE(pPage, nullptr);
    ASSERT_EQ(pPage->nCount, 1);
    EXPECT_EQ(pPage->GetRecord(0).nStreetKey, 0x9000u);
    EXPECT_EQ(std::u16string(pPage->GetRecord(0).pPhone), u"3");
    EXPECT_EQ(std::u16string(pPage->GetRecord(0).pThird), u"");
    pPoi->ReleaseObject(pPage);
}

TEST_F(DATATABLE, MoreThan512EntriesInAPageIsFatal)
{
    struct CASE {
        int nTable;
        const char* szWhy;
    };
    for (const CASE& c : {CASE{0, "texts"}, CASE{2, "settlements"}, CASE{3, "POI records"}}) {
        SCOPED_TRACE(c.szWhy);
        MAPPLAN plan;
        // The second argument raises the page size to 513, so that the entries stay in one page,
        // one above the limit, and are not spread over two.
        if (c.nTable == 0)
            plan.aTables[0].aPages = MakeTextPages(Names(513), 513);
        else if (c.nTable == 2)
            plan.aTables[2].aPages =
                MakeSettlementPages(std::vector<SETTLEMENTENTRY>(513, {u"X", 1, 0, 0}), 513);
        else
            plan.aTables[3].aPages = MakePoiPages(std::vector<POIENTRY>(513), 513);
        GEODB* pDb = OpenOne(WriteMap(plan), "big.tzq");
        EXPECT_DEATH(pDb->GetObject(MakeTablePageId(0, c.nTable, 0)), "count<string_per_page");
    }
}

TEST_F(DATATABLE, BrokenDirectoriesAndIds)
{
    MAPPLAN plan;
    plan.aTables[0].aPages = MakeTextPages(Names(3));
    MAPLAYOUT layout;
    MAPBYTES bytes = WriteMap(plan, &layout);
    GEODB* pDb = OpenOne(bytes);
    // The table number sits above the 16 bits of the page number, so this id asks for page 0 of
    // table 4, one past tables 0 to 3.
    EXPECT_DEATH(pDb->GetObject(MakeObjId(0, GDBKIND_TABLEPAGE, 4u << 16)), "0");

    // A page count larger than the directory holds: the directory is cut short.
    MAPBYTES cut = bytes;
    cut[layout.anTables[0] + 2] = 0xFF;
    GEODB* pCut = OpenOne(cut, "cut.tzq");
    EXPECT_EXIT(pCut->GetTableDirectory(0, 0), testing::ExitedWithCode(1), "File corrupt");

    // A page reaching past the map.
    MAPBYTES past = bytes;
    // The table now starts at the last byte of the map, which leaves no room for a directory.
    PutWord(past, MAPH_DATATABLE0, DWORD(past.size()) - 1);
    GEODB* pPast = OpenOne(past, "past.tzq");
    EXPECT_EXIT(pPast->GetTableDirectory(0, 0), testing::ExitedWithCode(1), "File corrupt");
}
