/*
 * Feeds fixed inputs to the base helpers and compares exact results: key codes, text to 16.16
 * numbers, in-place replacing, narrow and wide copies, paths, cursor, memory reserve and system
 * queries. The conversion tests walk tables whose szWhy text names the failing row through
 * SCOPED_TRACE. The later tests change process-wide state such as the base folder, the cursor and
 * the memory source, so they set the state they need and put it back before they end.
 */
#include "lumora/base/tools/zqtools.h"

#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

TEST(ZQTRANSLATEKEY, FirstEntryWinsAndUnknownCodesPass)
{
    struct KEYCASE {
        int nCode, nKey;
        const char* szWhy;
    };
    static const KEYCASE aCases[] = {
        {37, 0, "left arrow"},
        {40, 3, "down arrow"},
        {13, 6, "return"},
        {8, 15, "backspace, first of its two entries"},
        {197, 7, "fifth application key"},
        {82, 7, "'R'"},
        {193, 8, "application key 1"},
        {52, 11, "'4'"},
        {117, 16, "F6"},
        {219, 17, "'['"},
        {54, 19, "'6'"},
        {65, 65, "'A' has no engine key"},
        {-1, -1, "the end marker is no key"},
    };
    // A code without an entry comes back unchanged, so 65 gives 65. The same rule makes -1 give
    // -1, which shows that the table's end marker is not matched as a key.
    for (const KEYCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQTranslateKey(c.nCode), c.nKey);
    }
}

TEST(ZQSTRTOFIXED, DecimalTextsBecomeSixteenDotSixteen)
{
    struct FIXEDCASE {
        const char* szText;
        int32_t nExpected;
        const char* szWhy;
    };
    // Digits are gathered into one integer, which is scaled by 65536 and then divided by the power
    // of ten that follows the point: "12.3456" is 123456 * 65536 / 10000 = 809081.24, cut to
    // 809081. The saturated row keeps only the low 32 bits of 10^14 * 65536, which are 1073741824.
    static const FIXEDCASE aCases[] = {
        {"1.5", 98304, "one and a half"},
        {"-2", -131072, "negative integer"},
        {"12.3456", 809081, "four decimals truncate"},
        {"0.5", 32768, "half"},
        {"3", 196608, "integer"},
        {"-0.25", -16384, "negative fraction"},
        {"", 0, "empty text"},
        {"5.", 327680, "a point after the last digit divides by nothing"},
        {"1.00000099", 65536, "digits past the sixth decimal are ignored"},
        {"0.000001", 0, "the sixth decimal still counts"},
        {"0.999999", 65535, "six decimals"},
        {"2-", -131072, "a minus anywhere"},
        {" 1 x", 65536, "other characters are skipped"},
        {"1.2.5", 819200, "the last point wins: 125 / 10"},
        {"99999999999999999999999999", int32_t(uint32_t(uint64_t(100000000000000LL) * 65536)),
         "the accumulator saturates instead of overflowing"},
    };
    for (const FIXEDCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ZQStrToFixed(c.szText), c.nExpected);
        // Widening byte by byte is enough because the table holds plain ASCII; both versions must
        // agree on each row.
        std::u16string sWide(c.szText, c.szText + strlen(c.szText));
        EXPECT_EQ(ZQStrToFixedW(sWide.c_str()), c.nExpected);
    }
}

TEST(ZQSTRREPLACEW, ReplacesWithinTheBuffer)
{
    struct REPLACECASE {
        const char16_t* pText;
        size_t nCapacity;
        const char16_t* pPattern;
        const char16_t* pReplacement;
        const char16_t* pExpected;
        int nReplaced;
        const char* szWhy;
    };
    // The capacity counts char16_t units including the terminator. With 5 units, "#abc" would
    // become "xyabc" and need 6, so it is cut to "xyab". A replacement is written whole or not at
    // all: seven characters do not fit after "a" in 6 units, so the text ends there and the count
    // stays 0.
    static const REPLACECASE aCases[] = {
        {u"in #COUNTRY#", 64, u"#COUNTRY#", u"Hungary", u"in Hungary", 1, "placeholder"},
        {u"aaaa", 64, u"aa", u"b", u"bb", 2, "left to right, not overlapping"},
        {u"abc", 64, u"x", u"y", u"abc", 0, "pattern absent"},
        {u"abc", 64, u"", u"y", u"abc", 0, "empty pattern replaces nothing"},
        {u"a#b", 64, u"#", u"", u"ab", 1, "empty replacement removes"},
        {u"a#b", 6, u"#", u"1234567", u"a", 0, "a replacement that does not fit ends the text"},
        {u"ab#", 6, u"#", u"12", u"ab12", 1, "fits exactly with its terminator"},
        {u"#abc", 5, u"#", u"xy", u"xyab", 1, "the result is cut at the capacity"},
        {u"abcdefgh", 4, u"#", u"x", u"abc", 0, "an unterminated text is read only inside its buffer"},
    };
    for (const REPLACECASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::u16string sText = c.pText;
        // The buffer holds the whole text even when the stated capacity is smaller. In the last
        // row 8 characters lie in memory while the function is told of 4, so it meets no
        // terminator within its range.
        std::u16string sBuffer(std::max(c.nCapacity, sText.size()), u'\0');
        std::copy(sText.begin(), sText.end(), sBuffer.begin());
        EXPECT_EQ(ZQStrReplaceW(&sBuffer[0], c.nCapacity, c.pPattern, c.pReplacement), c.nReplaced);
        // Going through c_str() stops at the first terminator; comparing sBuffer itself would
        // include the zero padding behind the text.
        EXPECT_EQ(std::u16string(sBuffer.c_str()), std::u16string(c.pExpected));
    }
}

TEST(ZQSTRREPLACEW, LongTextsNeedNoFixedWorkingBuffer)
{
    std::u16string sBuffer(2000, u'\0');
    std::u16string sText(600, u'a');
    std::copy(sText.begin(), sText.end(), sBuffer.begin());
    // Each of the 600 letters doubles, so the result needs 1200 units and a terminator, well
    // inside the 2000 available.
    EXPECT_EQ(ZQStrReplaceW(&sBuffer[0], sBuffer.size(), u"a", u"bb"), 600);
    EXPECT_EQ(std::u16string(sBuffer.c_str()), std::u16string(1200, u'b'));
}

TEST(ZQCONVERSIONS, NarrowAndWide)
{
    EXPECT_EQ(ZQWideToNarrowDup(nullptr), nullptr);
    char* sz = ZQWideToNarrowDup(u"A\u0141z"); // U+0141 keeps only its low byte 0x41
    ASSERT_NE(sz, nullptr);
    EXPECT_STREQ(sz, "AAz");
    ZQFree(sz);
    char16_t aWide[8];
    // The count includes the terminator: three characters give 4. Bytes above 0x7F must widen
    // without their sign, or 0xE9 would turn into 0xFFE9.
    EXPECT_EQ(ZQNarrowToWide(aWide, "\xE9t\xE9"), 4);
    EXPECT_EQ(std::u16string(aWide), u"\u00E9t\u00E9");
    char16_t* pWide = ZQNarrowToWideDup("key");
    ASSERT_NE(pWide, nullptr);
    EXPECT_EQ(std::u16string(pWide), u"key");
    ZQFree(pWide);
}

TEST(ZQPATHS, MakePathAndBaseFolder)
{
    char16_t aOut[16];
    EXPECT_EQ(std::u16string(ZQMakePath(u"a.txt", u"dir", aOut, 16)), u"dir\\a.txt");
    EXPECT_EQ(std::u16string(ZQMakePath(u"a.txt", nullptr, aOut, 16)), u"a.txt");
    // The 16 units hold "dir\", 11 characters of the name and the terminator, so the name is cut
    // and not refused.
    EXPECT_EQ(std::u16string(ZQMakePath(u"averylongname.txt", u"dir", aOut, 16)),
              u"dir\\averylongna");
    EXPECT_EQ(std::u16string(ZQGetBaseFolder()), u".\\");
    ZQSetBaseFolder(u"data");
    EXPECT_EQ(std::u16string(ZQGetBaseFolder()), u"data\\");
    ZQSetBaseFolder(u"data\\");
    EXPECT_EQ(std::u16string(ZQGetBaseFolder()), u"data\\");
    std::u16string sLong(400, u'x');
    ZQSetBaseFolder(sLong.c_str());
    // Only the last character is checked: however much of the 400 is kept, the separator must
    // still end the folder.
    EXPECT_EQ(std::u16string(ZQGetBaseFolder()).back(), u'\\');
    ZQSetBaseFolder(u".\\");
}

TEST(ZQBUSYCURSOR, OnTwiceOffOnceRestoresTheArrow)
{
    ZQSetBusyCursor(1);
    EXPECT_EQ(ZQOSGetCursor(), ZQOS_CURSOR_WAIT);
    ZQSetBusyCursor(1);
    // The busy state is a switch and not a counter, so one call with 0 undoes both calls with 1.
    ZQSetBusyCursor(0);
    EXPECT_EQ(ZQOSGetCursor(), ZQOS_CURSOR_ARROW);
}

TEST(ZQRESERVE, ReleaseAndRestore)
{
    // Starts from a held reserve whatever ran before, so that the release below has something to
    // give up.
    ZQRestoreReserve();
    EXPECT_TRUE(ZQIsReserveHeld());
    ZQReleaseReserve();
    EXPECT_FALSE(ZQIsReserveHeld());
    EXPECT_EQ(bMemoryLow, 1);
    // The check takes the reserve again and clears the low-memory flag that the release had set.
    ZQCheckReserve();
    EXPECT_EQ(bMemoryLow, 0);
    EXPECT_TRUE(ZQIsReserveHeld());
    ZQSetBusyCursor(0);
}

TEST(ZQQUERIES, MemoryAndBattery)
{
    // 6 << 20 is 6291456 bytes, which must be reported as 6 MB.
    ZQOSSetMemorySource([]() -> uint32_t { return 6u << 20; });
    EXPECT_EQ(ZQGetFreeMemMB(), 6);
    // Without the fake source the figure depends on the machine, so it can only be tested for
    // being positive.
    ZQOSSetMemorySource(nullptr);
    EXPECT_GT(ZQGetFreeMemMB(), 0);
    EXPECT_EQ(ZQGetBatteryLevel(), 100);
}
