/*
 * Checks how a map database copies byte ranges out of a map file through its page cache, and how
 * it unpacks the style section into an object. The fixture writes maps whose filler bytes can be
 * computed from their file offset, so a copied range is compared with FillerByte at that offset.
 * Sections go into a GEODBRAW of the test, while pages and style blocks belong to the cache and
 * are given back with ReleaseObject. A corrupt range ends the process, so those cases run as death
 * tests.
 */
#include <gtest/gtest.h>

#include "tests/gpslib/geodb/geodbtesting.h"

class OBJECTLOADER : public GEODBTEST
{
protected:
    // One map with filler from nFillerStart over three pages.
    GEODB* OpenFiller(DWORD nFiller = 3 * MAP_PAGE_BYTES)
    {
        MAPPLAN plan;
        plan.nFillerBytes = nFiller;
        MAPBYTES bytes = WriteMap(plan, &layout);
        nLength = DWORD(bytes.size());
        return OpenOne(bytes);
    }
    // nOffset is the file offset that was passed to ReadSection. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    void ExpectFiller(const GEODBRAW& copy, uint64_t nOffset, DWORD nCount)
    {
        ASSERT_EQ(copy.nSize, nCount);
        for (DWORD i = 0; i < nCount; i++)
            ASSERT_EQ(copy.GetBytes()[i], FillerByte(nOffset + i)) << i;
        // The buffer must reach four zero bytes past nSize: a 30-byte section also has readable
        // bytes 30 to 33.
        for (DWORD i = 0; i < 4; i++)
            EXPECT_EQ(copy.GetBytes()[nCount + i], 0) << "spare bytes for the bit reader";
    }
    MAPLAYOUT layout;
    DWORD nLength = 0;
};

TEST_F(OBJECTLOADER, SectionsAreCopiedFromTheirPages)
{
    GEODB* pDb = OpenFiller();
    DBFile* pFile = pDb->lDBFiles.Get(0);
    struct CASE {
        uint64_t nOffset;
        DWORD nCount;
        const char* szWhy;
    };
    // The first case takes 10 bytes from page 0 and 20 from page 1; the second stops at the last
    // byte of page 0.
    const CASE aCases[] = {
        {MAP_PAGE_BYTES - 10, 30, "spans a page boundary"},
        {MAP_PAGE_BYTES - 10, 10, "ends exactly on a page boundary"},
        {layout.nFillerStart, 2 * MAP_PAGE_BYTES + 100, "spans three pages"},
        {MAP_PAGE_BYTES + 5, 0, "an empty section"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        GEODBRAW copy;
        ASSERT_EQ(pDb->ReadSection(pFile, &copy, c.nOffset, c.nCount), 1);
        ExpectFiller(copy, c.nOffset, c.nCount);
    }
    // Pages read once are shared by every later section.
    DWORD nMisses = pDb->nMisses;
    // This range was the first case above, so both of its pages are cached and a new destination
    // must cause no load.
    GEODBRAW again;
    pDb->ReadSection(pFile, &again, MAP_PAGE_BYTES - 10, 30);
    EXPECT_EQ(pDb->nMisses, nMisses);
}

TEST_F(OBJECTLOADER, APageStartingAtTheMemberEndHoldsNothing)
{
    GEODB* pDb = OpenFiller(3 * MAP_PAGE_BYTES - 512); // the map ends on a page boundary
    // Guards the set-up: on any other length, the page asked for below would still hold data.
    ASSERT_EQ(nLength % MAP_PAGE_BYTES, 0u);
    DBFile* pFile = pDb->lDBFiles.Get(0);
    GEODBRAW copy;
    ASSERT_EQ(pDb->ReadSection(pFile, &copy, nLength - 8, 8), 1);
    ExpectFiller(copy, nLength - 8, 8);
    GEODBRAW* pPage = pDb->GetRawPage(0, nLength / MAP_PAGE_BYTES);
    ASSERT_NE(pPage, nullptr);
    EXPECT_EQ(pPage->nSize, 0u);
    pDb->ReleaseObject(pPage);
}

TEST_F(OBJECTLOADER, RangesOutsideTheMapAreCorrupt)
{
    GEODB* pDb = OpenFiller();
    DBFile* pFile = pDb->lDBFiles.Get(0);
    GEODBRAW copy;
    EXPECT_EXIT(pDb->ReadSection(pFile, &copy, nLength - 4, 5), testing::ExitedWithCode(1),
                "File corrupt");
    // A count of 0 does not excuse a start beyond the end, whereas a range that ends exactly at
    // nLength is accepted.
    EXPECT_EXIT(pDb->ReadSection(pFile, &copy, uint64_t(nLength) + 1, 0),
                testing::ExitedWithCode(1), "File corrupt");
}

TEST_F(OBJECTLOADER, CountedSectionsCheckTheirLengthBeforeReading)
{
    GEODB* pDb = OpenFiller();
    DBFile* pFile = pDb->lDBFiles.Get(0);
    // The filler at the start of its second page holds a 16-bit length that fits, and a
    // 32-bit length that does not.
    uint64_t nAt = layout.nFillerStart;
    DWORD nLength16 = FillerByte(nAt) | (DWORD(FillerByte(nAt + 1)) << 8);
    GEODBRAW copy;
    // The last argument is the width of the length prefix in bytes; the copied data starts behind
    // it, here at nAt + 2.
    ASSERT_EQ(pDb->ReadCountedSection(pFile, &copy, nAt, 2), 1);
    ExpectFiller(copy, nAt + 2, nLength16);
    GEODBRAW big;
    EXPECT_EXIT(pDb->ReadCountedSection(pFile, &big, nAt, 4), testing::ExitedWithCode(1),
                "File corrupt");
    GEODBRAW one;
    ASSERT_EQ(pDb->ReadCountedSection(pFile, &one, nAt, 1), 1);
    EXPECT_EQ(one.nSize, DWORD(FillerByte(nAt)));
}

TEST_F(OBJECTLOADER, TheStyleSectionUnpacksOrHoldsNoText)
{
    MAPPLAN plan;
    plan.sStyleText = "[style]\nzoom=1\n";
    GEODB* pDb = OpenOne(WriteMap(plan));
    STYLEBLOCK* pStyle = pDb->GetStyleBlock(0);
    ASSERT_NE(pStyle, nullptr);
    EXPECT_EQ(std::string(pStyle->pText, pStyle->nTextLength), plan.sStyleText);
    // The object's size includes its text, here 15 characters on top of the structure.
    EXPECT_EQ(pStyle->nSize, sizeof(STYLEBLOCK) + plan.sStyleText.size());
    pDb->ReleaseObject(pStyle);

    for (const MAPFIXTURE& f : BuildMapFixtures()) {
        if (f.sName.compare(0, 5, "lzma_") != 0)
            continue;
        SCOPED_TRACE(f.sName);
        GEODB* pBroken = OpenOne(f.bytes, "broken.tzq");
        STYLEBLOCK* pNone = pBroken->GetStyleBlock(0);
        ASSERT_NE(pNone, nullptr);
        // A section that cannot be unpacked still gives an object, with null text; a map without
        // the section gives no object.
        EXPECT_EQ(pNone->pText, nullptr);
        pBroken->ReleaseObject(pNone);
    }
    GEODB* pEmpty = OpenOne(WriteMap(MAPPLAN()), "empty.tzq");
    EXPECT_EQ(pEmpty->GetStyleBlock(0), nullptr) << "no style section, no object";
}

TEST_F(OBJECTLOADER, IdsOfNoMapAndUnbuiltKinds)
{
    GEODB* pDb = OpenFiller();
    EXPECT_EQ(pDb->GetObject(MakeObjId(0, 14, 0)), nullptr);
    EXPECT_DEATH(pDb->GetObject(MakeObjId(GDB_NOFILE, 0, 2)), "pRv");
    // One map is open, so file index 5 is out of range and trips the list's own check.
    EXPECT_DEATH(pDb->GetObject(MakeObjId(5, GDBKIND_AREA, 1)), "Id >= 0 && Id < nCount");
}
