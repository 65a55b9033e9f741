/*
 * Checks the UTF-16 case mapping in two forms, one character at a time and a counted buffer
 * changed in place. Fixed samples come first, then a short text, and last each of the 65536 code
 * units is compared with the system's Unicode database where that is installed.
 */
#include <gtest/gtest.h>

#include "lumora/base/libc/zqunicase.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

TEST(ZQUNICASE, MapsSingleCharacters)
{
    struct CASE {
        char16_t c, lower, upper;
    };
    const CASE aCases[] = {
        {u'A', u'a', u'A'},
        {u'z', u'z', u'Z'},
        {u'0', u'0', u'0'},
        {u'\u00C1', u'\u00E1', u'\u00C1'}, // Á á
        {u'\u00DF', u'\u00DF', u'\u00DF'}, // ß has no one-character upper case
        {u'\u0130', u'i', u'\u0130'},      // İ lowers to i
        {u'\u0178', u'\u00FF', u'\u0178'}, // Ÿ ÿ
        {u'\u0160', u'\u0161', u'\u0160'}, // Š š: alternating pairs
        {u'\u0161', u'\u0161', u'\u0160'},
        {u'\u0391', u'\u03B1', u'\u0391'},                      // Greek Alpha
        {u'\u0416', u'\u0436', u'\u0416'},                      // Cyrillic Zhe
        {u'\uFF21', u'\uFF41', u'\uFF21'},                      // fullwidth A
        {char16_t(0xD801), char16_t(0xD801), char16_t(0xD801)}, // surrogate
        {u'\uFFFF', u'\uFFFF', u'\uFFFF'},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(ZQCharLowerW(c.c), c.lower);
        EXPECT_EQ(ZQCharUpperW(c.c), c.upper);
    }
}

TEST(ZQUNICASE, MapsTextUpToCountOrZero)
{
    char16_t a[] = u"\u00C9COLE Stra\u00DFe";
    // The count of 3 covers É, C and O, so the L and E after them must stay in upper case.
    ZQStrLowerNW(a, 3);
    EXPECT_EQ(std::u16string(a), u"\u00E9coLE Stra\u00DFe");
    ZQStrUpperNW(a, 100); // stops at the zero
    EXPECT_EQ(std::u16string(a), u"\u00C9COLE STRA\u00DFE");
}

// The committed table must agree with the character database the build machine has.
TEST(ZQUNICASE, AgreesWithTheCharacterDatabase)
{
    std::ifstream in("/usr/share/unicode/UnicodeData.txt");
    if (!in)
        GTEST_SKIP() << "unicode-data is not installed";
    std::map<long, long> lower, upper;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        // Field 0 is the code in hex, 12 the simple upper case and 13 the simple lower case. An
        // empty field means there is no mapping.
        std::string f[15];
        for (int i = 0; i < 15 && std::getline(ss, f[i], ';'); i++) {
        }
        long c = std::stol(f[0], nullptr, 16);
        if (c > 0xFFFF)
            continue;
        if (!f[13].empty())
            lower[c] = std::stol(f[13], nullptr, 16);
        if (!f[12].empty())
            upper[c] = std::stol(f[12], nullptr, 16);
    }
    int nWrong = 0;
    for (long c = 0; c <= 0xFFFF; c++) {
        // A character without a mapping, or with one that does not fit in 16 bits, is expected to
        // map to itself.
        long l = lower.count(c) && lower[c] <= 0xFFFF ? lower[c] : c;
        long u = upper.count(c) && upper[c] <= 0xFFFF ? upper[c] : c;
        // Counting keeps a wrong table to one failure message.
        if (ZQCharLowerW(char16_t(c)) != l || ZQCharUpperW(char16_t(c)) != u)
            nWrong++;
    }
    EXPECT_EQ(nWrong, 0);
}
