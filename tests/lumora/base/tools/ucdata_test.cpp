/*
 * Checks the Unicode property table, which answers whether a code point belongs to a numbered
 * property. Most tests build a small image in memory, load it and then query it by single property
 * or by bit mask; others damage the image, load it as ctype.dat from the program folder, or check
 * the table generated by the build. The loaded table is state shared by the whole process: queries
 * need a load before them, and each test has to leave no table behind.
 */
#include "lumora/base/tools/ucdata.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/ucfixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Property 1 has no ranges; 2 has three; 39 (the last of 40) ends at entry N.
const std::vector<ZQTESTUCRANGE> aFixture = {
    {0, 0x300, 0x36F}, {2, 0x10, 0x1F},    {2, 0x30, 0x30},
    {2, 0x100, 0x1FF}, {33, 0x660, 0x669}, {39, 0x5D0, 0x5EA},
};

class UCDATA : public testing::Test
{
protected:
    // Callers pass temporaries that die at the end of the statement, while the queries come later,
    // so the table must not depend on this buffer. A failed ASSERT here leaves Load but not the
    // calling test.
    void Load(const std::vector<uint8_t>& v)
    {
        ASSERT_TRUE(UcLoadPropertyTableFromMemory(v.data(), v.size()));
    }
    // Also runs when a test has already freed its table or had its load refused, so freeing with
    // nothing loaded must be harmless.
    void TearDown() override { UcFreePropertyTable(); }
};

// One query and its answer; szWhy goes into the failure trace to name the row.
struct CONTAINSCASE {
    uint32_t nCode;
    int nProperty;
    bool bExpected;
    const char* szWhy;
};

TEST_F(UCDATA, RangeTestFindsEveryRangeEdge)
{
    // Both ends of a range belong to it: 0x10-0x1F holds 0x1F but not 0x20. With 40 properties the
    // valid numbers are 0 to 39.
    static const CONTAINSCASE aCases[] = {
        {0x10, 2, true, "first value of a range"},
        {0x1F, 2, true, "last value of a range"},
        {0x20, 2, false, "between two ranges"},
        {0x30, 2, true, "range of one code point"},
        {0x1FF, 2, true, "last range of the property"},
        {0x200, 2, false, "above every range"},
        {0x0F, 2, false, "below every range"},
        {0x10, 1, false, "empty property never matches"},
        {0x300, 0, true, "property before an empty one"},
        {0x5EA, 39, true, "last property ends at entry N"},
        {0x5EB, 39, false, "just past the last property"},
        {0x5D0, 40, false, "property number beyond N"},
        {0xFFFFFFFF, 2, false, "code points compare unsigned"},
    };
    Load(ZQTestBuildCtype(40, aFixture));
    for (const CONTAINSCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(UcRangeContains(c.nCode, c.nProperty), c.bExpected);
    }
}

TEST_F(UCDATA, ByteSwappedFileGivesTheSameAnswers)
{
    // The third argument writes the image in the opposite byte order, which the loader has to
    // notice from the byte-order mark.
    Load(ZQTestBuildCtype(40, aFixture, true));
    EXPECT_TRUE(UcRangeContains(0x150, 2));
    EXPECT_TRUE(UcRangeContains(0x665, 33));
    EXPECT_FALSE(UcRangeContains(0x20, 2));
    EXPECT_TRUE(UcRangeContains(0x5D5, 39));
}

TEST_F(UCDATA, MaskQueries)
{
    Load(ZQTestBuildCtype(40, aFixture));
    EXPECT_FALSE(UcHasProperty(0x10, 0, 0));
    // Bit p of the first mask stands for property p, and bit p of the second for property 32 + p.
    // So 0x4 asks for property 2, while 0x2 and 0x80 in the second mask ask for 33 and 39.
    EXPECT_TRUE(UcHasProperty(0x10, 0x4, 0));
    EXPECT_TRUE(UcHasProperty(0x665, 0, 0x2));
    EXPECT_TRUE(UcHasProperty(0x5D0, 0, 0x80));
    // With 40 properties, property 40 and above are never tested.
    EXPECT_FALSE(UcHasProperty(0x5D0, 0, 0xFFFFFF00));

    // Start values that no answer would produce here: with both masks empty the outputs stay
    // untouched.
    DWORD n1 = 7, n2 = 9;
    EXPECT_FALSE(UcMatchProperties(0x10, 0, 0, &n1, &n2));
    EXPECT_EQ(n1, 7u);
    EXPECT_EQ(n2, 9u);
    // 0x310 lies in property 0 alone, so of all the requested bits just bit 0 of the first word
    // comes back.
    EXPECT_TRUE(UcMatchProperties(0x310, 0xFFFFFFFF, 0xFFFFFFFF, &n1, &n2));
    EXPECT_EQ(n1, 0x1u);
    EXPECT_EQ(n2, 0u);
    // With a mask given, the outputs are written even when nothing matches, which clears the
    // earlier 0x1.
    EXPECT_FALSE(UcMatchProperties(0x20, 0x5, 0x2, &n1, &n2));
    EXPECT_EQ(n1, 0u);
    EXPECT_EQ(n2, 0u);
}

TEST_F(UCDATA, EveryTestIsFalseWhenNotLoaded)
{
    UcFreePropertyTable();
    DWORD n1 = 0, n2 = 0;
    EXPECT_FALSE(UcRangeContains(0x10, 2));
    EXPECT_FALSE(UcHasProperty(0x10, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_FALSE(UcMatchProperties(0x10, 0xFFFFFFFF, 0xFFFFFFFF, &n1, &n2));
    Load(ZQTestBuildCtype(40, aFixture));
    // The general call with the property flag must drop the same table as UcFreePropertyTable.
    UcFreeTables(UC_TABLE_PROPERTIES);
    EXPECT_FALSE(UcRangeContains(0x10, 2));
}

// A damaged file is refused whole; nothing is read beyond the image.
TEST_F(UCDATA, MalformedFilesAreRefused)
{
    const std::vector<uint8_t> vGood = ZQTestBuildCtype(40, aFixture);
    struct DAMAGE {
        size_t nOffset;
        std::vector<uint8_t> aBytes; // written at nOffset; empty = cut the file there
        const char* szWhy;
    };
    // The header takes 8 bytes: mark, property count (2 each) and size (4). Then come 40 + 1
    // offsets of 2 bytes, 82 in all, padded to 84 so that the 4-byte range values start aligned at
    // 92. Offsets count values, not pairs: property 2 starts at value 2, and entry 40 holds the
    // total, 6 * 2 = 12.
    const size_t nOffsetArray = 8, nRanges = 8 + 84;
    // Value 2 is 0x10, the start of 0x10-0x1F, so writing 0x40 there turns the range around. Value
    // 4 starts the next range, and 0x05 puts it before its predecessor.
    static const DAMAGE aCases[] = {
        {0, {}, "empty file"},
        {5, {}, "cut inside the header"},
        {0, {0x12, 0x34}, "unknown byte-order mark"},
        {2, {0, 0}, "no properties"},
        {2, {0xFF, 0x7F}, "count beyond the file"},
        {4, {4, 0, 0, 0}, "size field smaller than the arrays"},
        {nOffsetArray + 40 * 2, {0xFE, 0xFF}, "range count beyond the file"},
        {nOffsetArray + 40 * 2, {13, 0}, "odd range count"},
        {nOffsetArray + 2 * 2, {0x40, 0}, "offset beyond the range array"},
        {nOffsetArray + 2 * 2, {3, 0}, "offset inside a pair"},
        {nOffsetArray + 0 * 2, {4, 0}, "offsets out of order"},
        {nRanges + 2 * 4, {0x40, 0, 0, 0}, "range with first above last"},
        {nRanges + 4 * 4, {0x05, 0, 0, 0}, "ranges out of order"},
        {nRanges + 8, {}, "cut inside the range array"},
    };
    for (const DAMAGE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Starts from the good image again, so that each refusal comes from a single fault.
        std::vector<uint8_t> v = vGood;
        if (c.aBytes.empty())
            v.resize(c.nOffset);
        else
            memcpy(v.data() + c.nOffset, c.aBytes.data(), c.aBytes.size());
        // A copy of exactly the file's size, so the sanitizer sees every overrun.
        std::vector<uint8_t> vExact(v.begin(), v.end());
        EXPECT_FALSE(UcLoadPropertyTableFromMemory(vExact.data(), vExact.size()));
        // True in the undamaged image, so false shows that no part of the refused one stayed
        // loaded.
        EXPECT_FALSE(UcRangeContains(0x10, 2));
    }
}

// Works without the fixture, so it restores the program folder, the file system and the table
// itself.
TEST(UCDATALOAD, MissingOrDamagedFileIsTheFatalFileReport)
{
    std::string sOld = ZQGetProgramFolderPath();
    std::string sFolder = ZQMakeTempDir("ctype");
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    EXPECT_EXIT(UcLoadPropertyTable(), testing::ExitedWithCode(1), "Failed to open file");
    FILE* f = fopen((sFolder + "/ctype.dat").c_str(), "wb");
    // A header that promises 5 properties and a huge size, with nothing after it. The length is
    // passed explicitly because the text contains a zero byte.
    fwrite("\xFF\xFE\x05\x00\xFF\xFF\xFF\xFF", 1, 8, f);
    fclose(f);
    EXPECT_EXIT(UcLoadPropertyTable(), testing::ExitedWithCode(1), "ctype.dat");
    std::vector<uint8_t> v = ZQTestBuildCtype(40, aFixture);
    f = fopen((sFolder + "/ctype.dat").c_str(), "wb");
    fwrite(v.data(), 1, v.size(), f);
    fclose(f);
    // The fatal loads above ended in child processes; this one loads into the test's own process.
    UcLoadPropertyTable();
    EXPECT_TRUE(UcRangeContains(0x5D0, 39));
    UcFreePropertyTable();
    delete theFileSystem;
    // Later code must not find a pointer to the deleted object.
    theFileSystem = nullptr;
    ZQSetProgramFolder(sOld.c_str());
}

#ifdef ZQ_CTYPE_DAT
// The table generated at build time holds each property under the number the engine asks.
TEST_F(UCDATA, GeneratedTableHoldsTheFixedNumbers)
{
    FILE* f = fopen(ZQ_CTYPE_DAT, "rb");
    ASSERT_NE(f, nullptr);
    // Room for 1 MiB, then cut to the bytes actually read, since the loader is told the image's
    // exact size.
    std::vector<uint8_t> v(1 << 20);
    v.resize(fread(v.data(), 1, v.size(), f));
    fclose(f);
    Load(v);
    // Well-known characters pin the constants to the generated numbering. The last row keeps R and
    // AL apart: a caller that wants both kinds of right-to-left letter has to ask for both.
    static const CONTAINSCASE aCases[] = {
        {0x0301, UC_NONSPACING_MARK, true, "combining acute accent"},
        {'7', UC_DECIMAL_DIGIT, true, "ASCII digit"},
        {'A', UC_UPPER_CASE, true, "upper case"},
        {'a', UC_LOWER_CASE, true, "lower case"},
        {0x01C5, UC_TITLE_CASE, true, "title case Dz"},
        {')', UC_CLOSE_PUNCTUATION, true, "closing parenthesis"},
        {'a', UC_STRONG_LTR, true, "Latin is L"},
        {0x05D0, UC_STRONG_RTL, true, "Hebrew alef is R"},
        {'5', UC_EURO_NUMBER, true, "digit is EN"},
        {'+', UC_EURO_NUMBER_SEPARATOR, true, "plus is ES"},
        {'%', UC_EURO_NUMBER_TERMINATOR, true, "percent is ET"},
        {0x0663, UC_ARABIC_NUMBER, true, "Arabic-Indic digit is AN"},
        {',', UC_COMMON_SEPARATOR, true, "comma is CS"},
        {0x2029, UC_PARAGRAPH_SEPARATOR, true, "paragraph separator is B"},
        {'\t', UC_SEGMENT_SEPARATOR, true, "tab is S"},
        {' ', UC_WHITESPACE, true, "space is WS"},
        {'(', UC_OTHER_NEUTRAL, true, "parenthesis is ON"},
        {0x0628, UC_ARABIC_LETTER, true, "Arabic beh is AL"},
        {0x0628, UC_STRONG_RTL, false, "Arabic letters are not R"},
    };
    for (const CONTAINSCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(UcRangeContains(c.nCode, c.nProperty), c.bExpected);
    }
}
#endif

} // namespace
