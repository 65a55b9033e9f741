/*
 * Checks a printf-style formatter with narrow and wide entry points. Where its meaning agrees with
 * the C library, a helper formats the same value with snprintf and with both entry points and
 * compares the texts. Where it differs, as in text widths, size prefixes, null texts and unknown
 * conversions, the expected text is written out. The remaining cases cover the bounded forms,
 * which must stay inside their buffer yet return the full length, and the string forms, which end
 * up with a buffer of exactly the needed size.
 */
#include "lumora/base/libc/zqformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <type_traits>

namespace
{
std::u16string Widen(const std::string& s)
{
    std::u16string w;
    // The step through unsigned char stops a byte above 0x7F from being sign-extended: 0xE9 must
    // become 0x00E9, not 0xFFE9.
    for (char c : s)
        w += char16_t(static_cast<unsigned char>(c));
    return w;
}

std::string Narrow(const ZQSTRING& s)
{
    std::string n;
    // Units outside ASCII become '#', so a stray wide character cannot be cut down to a matching
    // byte.
    for (int i = 0; i < s.GetLength(); i++)
        n += s.GetAt(i) < 0x80 ? char(s.GetAt(i)) : '#';
    return n;
}

// Formats one value both ways (ours narrow, ours wide, the C library) and compares.
template <class T> void ExpectLikeSnprintf(const char* szFormat, T value)
{
    // Large enough for the longest case here, 1e300 with %f, which takes 301 digits, a point and 6
    // decimals.
    char szExpected[512];
    snprintf(szExpected, sizeof(szExpected), szFormat, value);
    SCOPED_TRACE(std::string(szFormat) + " -> " + szExpected);
    EXPECT_STREQ(ZQFormatA(szFormat, value).GetChars(), szExpected);
    std::u16string wFormat = Widen(szFormat);
    // This replaces each 's' in the format, so formats passed here with a text must not contain
    // that letter outside a conversion.
    if (std::is_same<T, const char*>::value) {
        for (char16_t& c : wFormat)
            c = c == u's' ? u'S' : c; // a narrow text in a wide format is %S
    }
    EXPECT_EQ(Narrow(ZQFormatW(wFormat.c_str(), value)), szExpected);
}
} // namespace

TEST(ZQFORMAT, IntegersMatchTheCLibrary)
{
    static const char* aszFormats[] = {
        "%d",     "%i",    "%u",    "%x",   "%X",     "%08x",  "%#3d",  "%#x",
        "%#X",    "%#o",   "%o",    "%5d",  "[%-5d]", "%+d",   "% d",   "%.3d",
        "%.0d",   "%5.3d", "%-08d", "%08d", "%+08d",  "%#08x", "%#.0x", "%#.0o",
        "%12.8X", "%hd",   "%hu",   "%hx",  "%hhd",   "%hhu",  "%lld"};
    // With the h formats 70000 has to be cut to 16 bits, giving 4464; INT_MIN is the value whose
    // magnitude does not fit an int.
    static const int aValues[] = {0, 1, -1, 7, 42, -42, 70000, 123456789, INT_MAX, INT_MIN};
    for (const char* szFormat : aszFormats) {
        for (int n : aValues) {
            // The argument must be as wide as the format says, as reading a long long where an int
            // was passed is undefined. The factor also pushes most values past 32 bits.
            if (std::string(szFormat) == "%lld")
                ExpectLikeSnprintf(szFormat, (long long)n * 1000003LL);
            else
                ExpectLikeSnprintf(szFormat, n);
        }
    }
    ExpectLikeSnprintf("%llu", ~0ULL);
    ExpectLikeSnprintf("%llx", 0x123456789ABCDEFULL);
    ExpectLikeSnprintf("%lld", LLONG_MIN);
}

TEST(ZQFORMAT, FloatsMatchTheCLibrary)
{
    static const char* aszFormats[] = {"%f", "%.1f", "%5.2f",   "%-9.3f|", "%+f",  "%e",    "%E",
                                       "%g", "%G",   "%010.2f", "%#.0f",   "%.0f", "%.15g", "%F"};
    static const double aValues[] = {0.0,          -0.5, 1.25,    3.14159265358979,
                                     -1234567.891, 1e-7, 6.02e23, 1e300};
    for (const char* szFormat : aszFormats) {
        for (double x : aValues)
            ExpectLikeSnprintf(szFormat, x);
    }
}

TEST(ZQFORMAT, StringsAndCharactersMatchTheCLibraryInNarrowFormats)
{
    static const char* aszFormats[] = {"%s", "%.2s", "%10s", "[%-10s]", "%.0s", "%3s"};
    for (const char* szFormat : aszFormats) {
        ExpectLikeSnprintf(szFormat, "abcdef");
        ExpectLikeSnprintf(szFormat, "");
    }
    EXPECT_STREQ(ZQFormatA("%c|%3c|%-3c|", 'a', 'b', 'c').GetChars(), "a|  b|c  |");
    // Each star takes an int ahead of the value it belongs to: 5 and 42, 4 and 7, 2 and 3.14159,
    // then width 6 and precision 2 for "abc".
    EXPECT_STREQ(ZQFormatA("%*d|%-*d|%.*f|%*.*s", 5, 42, 4, 7, 2, 3.14159, 6, 2, "abc").GetChars(),
                 "   42|7   |3.14|    ab");
    EXPECT_STREQ(ZQFormatA("%*d|", -4, 1).GetChars(), "1   |"); // negative width: left
    EXPECT_STREQ(ZQFormatA("%.*d|", -1, 5).GetChars(), "5|");   // negative precision: none
    EXPECT_STREQ(ZQFormatA("100%% %s", "sure").GetChars(), "100% sure");
}

TEST(ZQFORMAT, TextWidthFollowsTheDesktopMeaning)
{
    struct CASE {
        const char16_t* pFormat;
        const char16_t* pExpected;
        const char* szWhy;
    };
    // Arguments for every row: narrow "na", wide "wi", narrow 'n', wide 'w'.
    static const CASE aCases[] = {
        {u"%s", u"wi", "wide format: %s is wide"}, {u"%S", u"na", "wide format: %S is narrow"},
        {u"%hs", u"na", "h forces narrow"},        {u"%ls", u"wi", "l forces wide"},
        {u"%ws", u"wi", "w forces wide"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The argument has to match the width the conversion will read, so the format's second
        // character picks it: S and h take the narrow text, the others the wide one.
        bool bNarrow = c.pFormat[1] == 'S' || c.pFormat[1] == 'h';
        ZQSTRING s = bNarrow ? ZQFormatW(c.pFormat, "na") : ZQFormatW(c.pFormat, u"wi");
        EXPECT_EQ(ZQStrCmpW(s.GetChars(), c.pExpected), 0);
    }
    // In a narrow format the plain letters swap meaning: %s is narrow and %S is wide. The h, l and
    // w prefixes mean the same in both.
    EXPECT_STREQ(ZQFormatA("%s/%S", "na", u"wi").GetChars(), "na/wi");
    EXPECT_STREQ(ZQFormatA("%hs/%ls/%ws", "na", u"wi", u"ws").GetChars(), "na/wi/ws");
    EXPECT_STREQ(ZQFormatA("%c%C%hc%lc", 'n', u'w', 'h', u'l').GetChars(), "nwhl");
    ZQSTRING w = ZQFormatW(u"%c%C%hc%lc", u'\u4e2d', 'n', 'h', u'l');
    EXPECT_EQ(ZQStrCmpW(w.GetChars(), u"\u4e2dnhl"), 0);
}

TEST(ZQFORMAT, TextCrossingWidthsIsConvertedPerUnit)
{
    // Narrow bytes widen as Latin-1; wide units above 0xFF show as '?' in narrow text.
    ZQSTRING w = ZQFormatW(u"%S", "caf\xE9");
    EXPECT_EQ(ZQStrCmpW(w.GetChars(), u"caf\u00e9"), 0);
    EXPECT_STREQ(ZQFormatA("%S", u"caf\u00e9\u4e2d").GetChars(), "caf\xE9?");
    // Precision and width count characters after conversion: two units of "abc" remain, and "xy"
    // is padded to five.
    EXPECT_STREQ(ZQFormatA("%.2S|%5S", u"abc", u"xy").GetChars(), "ab|   xy");
}

TEST(ZQFORMAT, NullTextsAndOddConversions)
{
    EXPECT_STREQ(ZQFormatA("%s|%S", (const char*)nullptr, (const char16_t*)nullptr).GetChars(),
                 "(null)|(null)");
    // Precision cuts the replacement text as it would cut a real one.
    EXPECT_STREQ(ZQFormatA("%.3s", (const char*)nullptr).GetChars(), "(nu");
    EXPECT_STREQ(ZQFormatA("a%yb").GetChars(), "a%yb"); // unknown: copied as text
    EXPECT_STREQ(ZQFormatA("ab%").GetChars(), "ab%");   // a lone % at the end
    int nWritten = 1234;
    // The address of a real variable is passed so that a store through it would show in the next
    // check.
    EXPECT_STREQ(ZQFormatA("x%ny", &nWritten).GetChars(), "xy"); // %n writes nothing
    EXPECT_EQ(nWritten, 1234);
    EXPECT_STREQ(ZQFormatA(nullptr).GetChars(), "");
}

TEST(ZQFORMAT, SizePrefixesOfTheDesktop)
{
    // The l prefix reads 32 bits here, so int arguments are right. Where the C library has a
    // 64-bit long the same call would be wrong, which is why these texts are written out instead
    // of compared with snprintf.
    EXPECT_STREQ(ZQFormatA("%ld|%lu|%lx", -5, 4000000000u, 0xBEEFu).GetChars(),
                 "-5|4000000000|beef");
    // 1 << 40 has its only set bit above the low 32, so reading just 32 bits would print 0.
    EXPECT_STREQ(ZQFormatA("%I64d|%I64X", 1LL << 40, 0xABCDEF0123ULL).GetChars(),
                 "1099511627776|ABCDEF0123");
    EXPECT_STREQ(ZQFormatA("%I32d|%Id", -7, (intptr_t)-8).GetChars(), "-7|-8");
    EXPECT_STREQ(ZQFormatA("%zu", sizeof(int)).GetChars(), "4");
    // Pointers print as 16 digits with leading zeros and no 0x.
    EXPECT_STREQ(ZQFormatA("%p", (void*)0x1234).GetChars(), "0000000000001234");
    EXPECT_STREQ(ZQFormatA("%Lf", 1.5L).GetChars(), "1.500000");
}

// Every format, written into buffers of every size up to its length: never a character past
// the buffer, always terminated, and the full length returned.
TEST(ZQFORMAT, BoundedFormsNeverOverrun)
{
    const char* szFormat = "%ld|%hd|%I64d|%E|%s|%S|%c|%#3d|%08x|%%|%f";
    char szFull[256];
    // Mixes 32-bit, 64-bit, floating and pointer arguments, so a conversion that took the wrong
    // size would upset the ones after it.
    int nLength = ZQSNPrintfA(szFull, sizeof(szFull), szFormat, 123456, 70000, 1LL << 40, 1e300,
                              "text", u"wide", 'c', 7, 0xAB, 2.5);
    ASSERT_GT(nLength, 0);
    // Keeps the highest index used below, nLength + 2, well inside the 256 bytes of ach.
    ASSERT_LT(nLength, 200);
    EXPECT_EQ(int(strlen(szFull)), nLength);
    for (int nSize = 0; nSize <= nLength + 1; nSize++) {
        SCOPED_TRACE(nSize);
        char ach[256];
        memset(ach, 'Z', sizeof(ach));
        // The output starts at ach[1], leaving a 'Z' on each side of the nSize bytes to reveal a
        // write outside them. With size 0 both guards must survive, so not even a terminator may
        // be written.
        int n = ZQSNPrintfA(ach + 1, size_t(nSize), szFormat, 123456, 70000, 1LL << 40, 1e300,
                            "text", u"wide", 'c', 7, 0xAB, 2.5);
        EXPECT_EQ(n, nLength);
        EXPECT_EQ(ach[0], 'Z');
        EXPECT_EQ(ach[nSize + 1], 'Z');
        if (nSize > 0) {
            // nSize never exceeds nLength + 1, so the text fills the buffer each time and the
            // terminator belongs in its last byte, after nSize - 1 characters.
            EXPECT_EQ(ach[nSize], 0);
            EXPECT_EQ(std::string(ach + 1), std::string(szFull, size_t(nSize - 1)));
        }
    }
    char16_t aw[8];
    for (char16_t& c : aw)
        c = u'Z';
    // The size counts units, not bytes: 4 units hold "abc" and the terminator, while the answer is
    // 9, the length of "abcdef-12".
    int nWide = ZQSNPrintfW(aw, 4, u"%S-%d", "abcdef", 12);
    EXPECT_EQ(nWide, 9);
    EXPECT_EQ(ZQStrCmpW(aw, u"abc"), 0);
    EXPECT_EQ(aw[4], u'Z');
    EXPECT_EQ(ZQSNPrintfA(nullptr, 0, "%d", 12345), 5); // measuring only
}

TEST(ZQFORMAT, StringsAreSizedByMeasuring)
{
    struct CASE {
        const char* szFormat;
        const char* szExpected;
    };
    static const CASE aCases[] = {
        {"%ld", "-123456789"},
        {"%hd", "4464"},
        {"%I64d", "1099511627776"},
        {"%E", "1.000000E+300"},
    };
    ZQSTRINGA s = ZQFormatA(aCases[0].szFormat, -123456789);
    EXPECT_STREQ(s.GetChars(), aCases[0].szExpected);
    s.Format(aCases[1].szFormat, 70000);
    EXPECT_STREQ(s.GetChars(), aCases[1].szExpected);
    s.Format(aCases[2].szFormat, 1LL << 40);
    EXPECT_STREQ(s.GetChars(), aCases[2].szExpected);
    s.Format(aCases[3].szFormat, 1e300);
    EXPECT_STREQ(s.GetChars(), aCases[3].szExpected);
    // The string has held texts of 10, 4 and 13 characters by now, and its buffer must still have
    // no room to spare.
    EXPECT_EQ(s.GetHeader()->nCapacity, s.GetLength());

    ZQSTRING w;
    w.Format(u"%-10s|%.2s|%#x|%5.2f", u"abc", u"abcdef", 0x1F, 3.14159);
    EXPECT_EQ(Narrow(w), "abc       |ab|0x1f| 3.14");
    EXPECT_EQ(w.GetHeader()->nCapacity, w.GetLength());

    ZQSTRINGA big;
    big.Format("%300d|%.280f", 1, 1.0);
    // 300 characters of padded number, the bar, then "1." and 280 decimals: 583 in all, far more
    // than a small fixed buffer would hold.
    EXPECT_EQ(big.GetLength(), 300 + 1 + 282);
}

TEST(ZQFORMAT, AZeroCharacterEndsTheStringThere)
{
    ZQSTRINGA s = ZQFormatA("ab%ccd", 0);
    // The string measures up to the first zero and so has length 2, while the bounded form below
    // counts and writes all 5 characters, the zero among them.
    EXPECT_EQ(s.GetLength(), 2);
    char ach[8];
    EXPECT_EQ(ZQSNPrintfA(ach, sizeof(ach), "ab%ccd", 0), 5);
    EXPECT_EQ(ach[3], 'c');
}

// Objects through C varargs arrive as garbage: the checked entry points refuse them.
static_assert(ZQFormatArgsArePlain<>(), "no arguments");
// Checked while compiling: a type wrongly accepted or refused stops the build and not a test run.
static_assert(
    ZQFormatArgsArePlain<int, long long, double, const char*, const char16_t*, char16_t>(),
    "numbers and pointers pass");
static_assert(!ZQFormatArgsArePlain<int, ZQSTRING>(), "a string object is refused");
static_assert(!ZQFormatArgsArePlain<ZQSTRINGA>(), "a narrow string object is refused");
