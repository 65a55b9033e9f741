/*
 * Checks the reordering of mixed left-to-right and right-to-left text from reading order into
 * display order. Characters are classified through the shared property table, so a table must be
 * loaded first: the fixture takes the one generated by the build, and the last test crafts its own
 * and therefore needs no generated file. Some tests compare exact output or run positions; the
 * ones on odd characters check instead that the call returns and loses nothing.
 */
#include "lumora/base/tools/ucpgba.h"

#include "lumora/base/tools/ucdata.h"
#include "tests/tools/ucfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef ZQ_CTYPE_DAT
namespace
{

class BIDI : public testing::Test
{
protected:
    // A failed ASSERT here makes the test body be skipped, so no text is reordered without a
    // table.
    void SetUp() override
    {
        FILE* f = fopen(ZQ_CTYPE_DAT, "rb");
        ASSERT_NE(f, nullptr);
        std::vector<BYTE> v(1 << 20);
        v.resize(fread(v.data(), 1, v.size(), f));
        fclose(f);
        ASSERT_TRUE(UcLoadPropertyTableFromMemory(v.data(), v.size()));
    }
    void TearDown() override { UcFreePropertyTable(); }

    // Leaves room for the terminator after the longest text the call keeps. The '?' filling makes
    // unwritten places visible, and the result is read up to the first zero.
    static std::u16string Visual(const std::u16string& s)
    {
        std::vector<char16_t> aOut(std::min<size_t>(s.size(), BIDI_MAX_TEXT) + 1, u'?');
        ZQBidiToVisual(aOut.data(), s.c_str());
        return std::u16string(aOut.data());
    }
};

// sText is in reading order, sVisual from left to right as drawn.
struct BIDICASE {
    std::u16string sText;
    std::u16string sVisual;
    const char* szWhy;
};

TEST_F(BIDI, ReordersToVisualOrder)
{
    // In the Hebrew text with 1,234 the line runs from right to left, so the number comes out
    // first while its digits keep their order. Parentheses trade places in both scripts; the
    // Arabic ones are also mirrored, so they still enclose the word, whereas the Hebrew ones come
    // out as ")...(".
    const BIDICASE aCases[] = {
        {u"", u"", "empty text"},
        {u"Hello, world 123", u"Hello, world 123", "no right-to-left character"},
        {u" ,.!", u" ,.!", "only neutrals take left-to-right"},
        {u"\u05E9\u05DC\u05D5\u05DD", u"\u05DD\u05D5\u05DC\u05E9", "Hebrew letters reversed"},
        {u"(\u0643\u062A\u0627\u0628)", u"(\u0628\u0627\u062A\u0643)",
         "Arabic: parentheses inside the run, mirrored"},
        {u"(\u05E9\u05DC\u05D5\u05DD)", u")\u05DD\u05D5\u05DC\u05E9(",
         "Hebrew: parentheses are runs of their own, not mirrored"},
        {u"\u05E9\u05DC\u05D5\u05DD 1,234", u"1,234 \u05DD\u05D5\u05DC\u05E9",
         "digits split by one comma stay one number"},
        {u"\u05E9\u05DC\u05D5\u05DD 12", u"12 \u05DD\u05D5\u05DC\u05E9",
         "European digits keep their reading order"},
        {u"\u0631\u0642\u0645 \u0661\u0662\u0663", u"\u0661\u0662\u0663 \u0645\u0642\u0631",
         "Arabic-Indic digits keep their reading order"},
        {u"abc \u05E9\u05DC\u05D5\u05DD def", u"abc \u05DD\u05D5\u05DC\u05E9 def",
         "Hebrew word between Latin words reversed in place"},
        {u"\u0643\u064E\u062A\u0628", u"\u0628\u062A\u064E\u0643",
         "non-spacing mark in Arabic text joins the run"},
    };
    for (const BIDICASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(Visual(c.sText), c.sVisual);
    }
}

// Characters no collection knows (controls, format characters, unassigned code points)
// must neither stall the reordering nor get lost.
TEST_F(BIDI, CharactersOfNoClassAreKeptAndDoNotStall)
{
    const std::u16string aTexts[] = {
        u"\u0001",
        u"a\u0001b",
        u"\u05E9\u200B\u05DC",
        u"\u0001\u05E9\u05DC",
        u"\u0643\u200B\u062A",
        u"\u05E9\u0001",
        u"\u0378\u05E9\u0378",
        u"\u202E\u0643 12",
    };
    for (const std::u16string& s : aTexts) {
        // Prints the code units as numbers, since several of these characters are invisible.
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(s.begin(), s.end())));
        std::u16string sOut = Visual(s);
        ASSERT_EQ(sOut.size(), s.size());
        // Sorting both sides compares the characters regardless of order. What matters here is
        // that none is dropped, doubled or replaced; a stall would show as a hanging test.
        std::u16string sIn = s;
        std::sort(sIn.begin(), sIn.end());
        std::sort(sOut.begin(), sOut.end());
        EXPECT_EQ(sOut, sIn);
    }
}

TEST_F(BIDI, LongTextIsCutTo499Characters)
{
    std::u16string s(600, u'\u05D0');
    std::vector<char16_t> aOut(600, u'?');
    ZQBidiToVisual(aOut.data(), s.c_str());
    EXPECT_EQ(std::u16string(aOut.data()).size(), 499u);
    // The 499 characters fill places 0 to 498 and the terminator takes 499. The '?' at 500 shows
    // that the call stopped there.
    EXPECT_EQ(aOut[499], 0);
    EXPECT_EQ(aOut[500], u'?');
}

TEST_F(BIDI, RunsKeepTheirSourcePositions)
{
    const std::u16string s = u"ab \u05D0\u05D1 cd";
    // BidiCreate takes one DWORD per character. Plain widening is enough because this text has no
    // surrogate pairs.
    std::vector<DWORD> aSource(s.begin(), s.end());
    BIDISTRING* p = BidiCreate(aSource.data(), 0, int(aSource.size()), BIDI_LTR, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nDirection, BIDI_LTR);
    std::vector<int> aPositions;
    // Walks the runs in display order; pPositions gives, for each place in a run, the index in the
    // source text.
    for (BIDIRUN* r = p->pVisualFirst; r; r = r->pVisualNext)
        for (int k = 0; k < r->nEnd - r->nStart; k++)
            aPositions.push_back(int(r->pPositions[k]));
    // The Hebrew letters sit at 3 and 4 and come out as 4, 3; the Latin text and spaces around
    // them keep their order.
    EXPECT_EQ(aPositions, (std::vector<int>{0, 1, 2, 4, 3, 5, 6, 7}));
    // The cursor starts at the first run in reading order, not in display order.
    EXPECT_EQ(p->pCursor, p->pLogicalFirst);
    EXPECT_EQ(p->pCursor->nCursor, 0);
    BidiFree(p);
}

// Needs no property table, hence no fixture. A character without a partner comes back unchanged.
TEST(BIDIMIRROR, PairsMirrorBothWays)
{
    EXPECT_EQ(BidiMirror('('), DWORD(')'));
    EXPECT_EQ(BidiMirror(')'), DWORD('('));
    EXPECT_EQ(BidiMirror(0x2215), DWORD(0x29F5));
    EXPECT_EQ(BidiMirror(0xFF63), DWORD(0xFF62));
    EXPECT_EQ(BidiMirror('a'), DWORD('a'));
}

} // namespace
#endif

// A property file that passes the structure checks but makes '7' both a digit and a common
// separator: the reordering must still move on and keep every character.
TEST(BIDICRAFTED, DigitThatIsAlsoASeparatorDoesNotStall)
{
    // The image is well formed because ranges are ordered within each property; the same '7' under
    // two properties breaks no structure rule. The 50 has to lie above the property numbers used.
    std::vector<uint8_t> aImage = ZQTestBuildCtype(50, {{UC_DECIMAL_DIGIT, '7', '7'},
                                                        {UC_STRONG_RTL, 0x5D0, 0x5D1},
                                                        {UC_COMMON_SEPARATOR, '7', '7'}});
    ASSERT_TRUE(UcLoadPropertyTableFromMemory(aImage.data(), aImage.size()));
    // Covers the '7' at the end, doubled between letters, after spaces and before a Latin letter.
    // Space, 'a' and 'b' have no property in this table.
    const std::u16string aTexts[] = {u"\u05D07", u"\u05D077\u05D1", u"\u05D0 7 7", u"a\u05D07b"};
    for (const std::u16string& s : aTexts) {
        std::vector<char16_t> aOut(s.size() + 1, u'?');
        ZQBidiToVisual(aOut.data(), s.c_str());
        std::u16string sOut(aOut.data()), sIn = s;
        std::sort(sIn.begin(), sIn.end());
        std::sort(sOut.begin(), sOut.end());
        EXPECT_EQ(sOut, sIn);
    }
    // No fixture does this here, and the crafted table must not reach later tests.
    UcFreePropertyTable();
}
