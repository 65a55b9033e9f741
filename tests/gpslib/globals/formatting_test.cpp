/*
 * Checks the text that users see for distances, speeds, durations, addresses and search words,
 * mostly by running tables of inputs against exact expected strings. Some of the formatters read
 * the unit setting from the global application state, which the fixture rebuilds around the tests
 * and SetUnits changes; others take the setting as an argument. Address formatting and shortening
 * are linked by the character U+7FAA, which FormatAddress puts before the house number and
 * EllipsizeText uses to find the part worth keeping. Results go into a caller's buffer or, when a
 * null buffer is passed, into memory the caller frees.
 */
#include <gtest/gtest.h>

#include "gpslib/globals/formatting.h"

#include "gpslib/globals/appstate.h"
#include "lumora/platform/zqmemory.h"

#include <string>
#include <vector>

namespace
{

// Formats with an application state (metric by default) and the dictionary unloaded (every
// key is its own text).
class FORMATTING : public testing::Test
{
protected:
    void SetUp() override { theState = new APPSTATE; }
    void TearDown() override
    {
        // The reset needs the object alive, so it comes before the delete; a unit setting changed
        // by one test must not reach the next.
        theState->ResetAllToDefaults();
        delete theState;
        theState = nullptr;
    }
    // Works without an object because the variable is looked up through the class. The value is
    // not checked here, so tests can also set numbers that stand for no known unit system.
    static void SetUnits(int n) { APPSTATE::FindVariable("bUnitType")->SetInteger(n); }
};

std::vector<std::u16string> Words(const char16_t* pText, const char16_t* pSeparators)
{
    // The list belongs to the caller. Its words are copied into strings before the delete, so the
    // result does not point into freed memory.
    textlistof<char16_t>* pWords = SplitQueryWords(pText, pSeparators);
    std::vector<std::u16string> a;
    for (int i = 0; i < pWords->GetCount(); i++)
        a.push_back(pWords->Get(i));
    delete pWords;
    return a;
}

TEST_F(FORMATTING, SplitQueryWordsLowerCasesRunsBetweenSeparators)
{
    struct CASE {
        const char16_t* pText;
        const char16_t* pSeparators;
        std::vector<std::u16string> aWords;
    };
    // Runs of separators, also at either end, give no empty words. A null text counts as an empty
    // one, and null or empty separators leave the text as one word. The capital É shows that
    // lower-casing reaches beyond ASCII.
    const CASE aCases[] = {
        {u"Rue  de la PAIX", u" -", {u"rue", u"de", u"la", u"paix"}},
        {u"--Saint-\u00C9tienne- ", u" -", {u"saint", u"\u00E9tienne"}},
        {u"   ", u" ", {}},
        {u"", u" ", {}},
        {nullptr, u" ", {}},
        {u"One Word", u"", {u"one word"}},
        {u"a,b", nullptr, {u"a,b"}},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(Words(c.pText, c.pSeparators), c.aWords);
    // A word longer than 255 characters keeps its first 255.
    std::u16string sLong(300, u'X');
    // The 45 characters cut from the long word are dropped and do not become a word of their own:
    // the second word is still b.
    std::vector<std::u16string> aLong = Words((sLong + u" b").c_str(), u" ");
    ASSERT_EQ(aLong.size(), 2u);
    EXPECT_EQ(aLong[0], std::u16string(255, u'x'));
    EXPECT_EQ(aLong[1], u"b");
}

// Turns a buffer into a string so that EXPECT_EQ compares characters and not addresses. The
// pointer must not be null.
std::u16string Text(const char16_t* p)
{
    return p;
}

TEST_F(FORMATTING, RoundDistance)
{
    // Values below 100 stay exact, from 100 the step is 10 and from 1000 it is 50, with halves
    // going up: 105 gives 110, and 1025, midway between 1000 and 1050, gives 1050.
    const int aCases[][2] = {{0, 0},     {99, 99},    {100, 100},   {104, 100},   {105, 110},
                             {994, 990}, {995, 1000}, {1024, 1000}, {1025, 1050}, {1999, 2000}};
    for (const auto& c : aCases)
        EXPECT_EQ(RoundDistance(c[0]), c[1]) << c[0];
}

TEST_F(FORMATTING, ConvertUnits)
{
    struct CASE {
        DWORD nValue;
        int nCode;
        DWORD nResult;
    };
    // Results are cut, not rounded: 1000 m is 1093.6 yd and gives 1093, and 1093 yd is 999.4 m and
    // gives 999, so a round trip can lose one. A result too large for a DWORD stops at the highest
    // value instead of wrapping: 4000000000 m would be about 4374000000 yd.
    const CASE aCases[] = {
        {1000, CONVERT_M_TO_YD, 1093},
        {1093, CONVERT_YD_TO_M, 999},
        {1000, CONVERT_M_TO_FT, 3280},
        {3280, CONVERT_FT_TO_M, 999},
        {100, CONVERT_KMH_TO_MPH, 62},
        {62, CONVERT_MPH_TO_KMH, 99},
        {5, CONVERT_NONE, 5},
        {4000000000u, CONVERT_M_TO_YD, 0xFFFFFFFFu},
        {4000000000u, CONVERT_MPH_TO_KMH, 0xFFFFFFFFu},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(ConvertUnits(c.nValue, c.nCode), c.nResult) << c.nValue << " " << c.nCode;
    // EXPECT_DEATH runs the call in a child process and looks for the assertion text in its error
    // output, so the test itself goes on. Code 0 is refused like 8, which means a zeroed code is
    // not the same as CONVERT_NONE.
    EXPECT_DEATH(ConvertUnits(1, 8), "FALSE");
    EXPECT_DEATH(ConvertUnits(1, 0), "FALSE");
}

TEST_F(FORMATTING, UnitLabels)
{
    struct CASE {
        int nSetting;
        const char* szKey;
        const char* szLabel;
    };
    // Both spellings of the speed key turn into mph, a key that is no distance or speed comes back
    // unchanged, and the unknown setting 7 falls back to the metric label.
    const CASE aCases[] = {
        {UNITS_METRIC, "km", "km"},   {UNITS_METRIC, "m", "m"},   {UNITS_YARDS, "km", "mi"},
        {UNITS_YARDS, "m", "yd"},     {UNITS_FEET, "m", "ft"},    {UNITS_FEET, "kmh", "mph"},
        {UNITS_YARDS, "km/h", "mph"}, {UNITS_FEET, "sec", "sec"}, {7, "km", "km"},
    };
    for (const CASE& c : aCases) {
        SetUnits(c.nSetting);
        EXPECT_STREQ(GetUnitLabel(c.szKey), c.szLabel) << c.nSetting << " " << c.szKey;
    }
}

TEST_F(FORMATTING, Distances)
{
    struct CASE {
        int nSetting;
        int nMetres;
        const char16_t* pText;
        const char16_t* pRounded;
        const char* szWhy;
    };
    // The unit is chosen from the converted value before rounding. 1999 m is below the 2000 m
    // limit, so it stays in metres although it then rounds to 2000; 1600 m is 1749 yd and stays in
    // yards, while 1601 m reaches 1750 yd and switches to miles. In feet the switch comes above
    // 1000. The two text columns differ just in the rows where FormatDistance shows one decimal:
    // 4000 m is 2.5mi there and 2mi rounded.
    const CASE aCases[] = {
        {UNITS_METRIC, 0, u"0m", u"0m", "nothing"},
        {UNITS_METRIC, 1999, u"2000m", u"2000m", "rounded, still metres"},
        {UNITS_METRIC, 2000, u"2.0km", u"2km", "one decimal from 2 km"},
        {UNITS_METRIC, 19949, u"19.9km", u"20km", ""},
        {UNITS_METRIC, 19950, u"20.0km", u"20km", ""},
        {UNITS_METRIC, 20000, u"20km", u"20km", "no decimal from 20 km"},
        {UNITS_YARDS, 1600, u"1750yd", u"1750yd", "1749 yards"},
        {UNITS_YARDS, 1601, u"1.00mi", u"1.00mi", "1750 yards"},
        {UNITS_YARDS, 1700, u"1.06mi", u"1.06mi", "1859 yards"},
        {UNITS_YARDS, 3220, u"2.0mi", u"2mi", "3521 yards"},
        {UNITS_YARDS, 40000, u"25mi", u"25mi", "43744 yards"},
        {UNITS_FEET, 305, u"1000ft", u"1000ft", "1000 feet"},
        {UNITS_FEET, 306, u"0.19mi", u"0.19mi", "1003 feet"},
        {UNITS_FEET, 3200, u"1.99mi", u"1.99mi", "10498 feet"},
        {UNITS_FEET, 4000, u"2.5mi", u"2mi", "13123 feet"},
        {UNITS_FEET, 40000, u"25mi", u"25mi", "131233 feet"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSetting << " " << c.nMetres << " " << c.szWhy);
        SetUnits(c.nSetting);
        char16_t aText[FORMAT_TEXT_CHARS], aUnit[FORMAT_TEXT_CHARS];
        // With the unit written into the text, the separate unit buffer may be null.
        FormatDistance(c.nMetres, aText, nullptr, DISTANCE_WITH_UNIT);
        EXPECT_EQ(Text(aText), c.pText);
        FormatDistanceRounded(c.nMetres, aText, aUnit, DISTANCE_WITH_UNIT);
        EXPECT_EQ(Text(aText), c.pRounded);
    }
    SetUnits(UNITS_METRIC);
    char16_t aText[FORMAT_TEXT_CHARS], aUnit[FORMAT_TEXT_CHARS];
    // Without the unit in the text, the caller gets it through the second buffer and can draw it
    // apart from the number.
    FormatDistance(1500, aText, aUnit, DISTANCE_NUMBER_ONLY);
    EXPECT_EQ(Text(aText), u"1500");
    EXPECT_EQ(Text(aUnit), u"m");
    // An unknown setting is an assertion failure here, unlike in GetUnitLabel, which falls back to
    // metric.
    SetUnits(3);
    EXPECT_DEATH(FormatDistance(1500, aText, aUnit, 0), "FALSE");
}

TEST_F(FORMATTING, LongDistancesAndSpeeds)
{
    struct CASE {
        int nSetting;
        int nMetres;
        const char16_t* pText;
    };
    // The long form keeps the exact remainder: 2000 m is 2187 yd, which is 1760 + 427, and 6561
    // ft, which is 5280 + 1281. In metric the split starts at 1999 m, not at 2000, and small
    // values get two decimals padded to a fixed width, hence the blank before 5.00. The unknown
    // setting 9 gives an empty text, not a null pointer.
    const CASE aCases[] = {
        {UNITS_METRIC, 2500, u"2 km 500 m"}, {UNITS_METRIC, 1999, u"1 km 999 m"},
        {UNITS_METRIC, 1998, u"1998 m"},     {UNITS_METRIC, 100, u"100.00 m"},
        {UNITS_METRIC, 5, u" 5.00 m"},       {UNITS_YARDS, 1000, u"1093 yd"},
        {UNITS_YARDS, 2000, u"1 mi 427 yd"}, {UNITS_FEET, 100, u"328 ft"},
        {UNITS_FEET, 2000, u"1 mi 1281 ft"}, {9, 2000, u""},
    };
    for (const CASE& c : aCases) {
        // A null buffer makes the function allocate the text, which must go back through ZQFree,
        // even when it is empty.
        char16_t* p = FormatDistanceLong(c.nSetting, c.nMetres, nullptr);
        EXPECT_EQ(Text(p), c.pText) << c.nSetting << " " << c.nMetres;
        ZQFree(p);
    }
    char16_t aText[FORMAT_TEXT_CHARS];
    SetUnits(UNITS_FEET);
    DISTANCEVALUE d;
    // The fraction is dropped before the conversion: 2000.9 m counts as 2000 m and gives 1281 ft,
    // where the full value would give 1284.
    d.dMetres = 2000.9;
    EXPECT_EQ(Text(d.Format(aText)), u"1 mi 1281 ft");

    EXPECT_EQ(Text(FormatSpeedValue(UNITS_METRIC, 100, aText)), u"100");
    EXPECT_EQ(Text(FormatSpeedValue(UNITS_YARDS, 100, aText)), u"62");
    // FormatSpeed takes hundredths of a km/h, FormatSpeedValue whole km/h. The conversion cuts:
    // 1234 becomes 766 hundredths of a mile per hour, shown as 7.66.
    EXPECT_EQ(Text(FormatSpeed(UNITS_METRIC, 1234, aText)), u"12.34 km/h");
    EXPECT_EQ(Text(FormatSpeed(UNITS_YARDS, 1234, aText)), u"7.66 mph");
    EXPECT_EQ(Text(FormatSpeed(UNITS_FEET, 5, aText)), u"0.03 mph");
    char16_t* p = FormatSpeed(UNITS_METRIC, 9, nullptr);
    EXPECT_EQ(Text(p), u"0.09 km/h");
    ZQFree(p);
    EXPECT_DEATH(FormatSpeed(4, 1, aText), "FALSE");
    EXPECT_EQ(SPEEDVALUE::FromKmh(12.34).nValue, 1234);
    // 1000 m in 100 s is 10 m/s or 36 km/h, stored as 3600 hundredths.
    EXPECT_EQ(SPEEDVALUE::FromDistance(1000, 100).nValue, 3600);
    // Format takes no setting and follows the application state, which still says feet at this
    // point.
    SetUnits(UNITS_METRIC);
    EXPECT_EQ(Text(SPEEDVALUE::FromKmh(50).Format(aText)), u"50.00 km/h");
}

TEST_F(FORMATTING, ScaleBar)
{
    struct CASE {
        int nSetting, nMetres, nLimit;
        const char16_t* pLabel;
        const char16_t* pDouble;
        int nLength;
    };
    // The length is cut down to a round number in the display unit, and the bar spans twice that:
    // 100 m is 328 ft, labelled 250ft and 500ft, and the returned length is 500 ft in whole
    // metres, 152. The limit decides between small and large units: 2500 m reads 2500m under a
    // limit of 5000 and 2.5km under 2000.
    const CASE aCases[] = {
        {UNITS_METRIC, 2600, 5000, u"2500m", u"5000m", 5000},
        {UNITS_METRIC, 3000, 2000, u"2.5km", u"5km", 5000},
        {UNITS_METRIC, 30000, 2000, u"25km", u"50km", 50000},
        {UNITS_METRIC, 1, 2000, u"1m", u"2m", 2},
        {UNITS_YARDS, 100, 1000, u"100yd", u"200yd", 182},
        {UNITS_YARDS, 5000, 1000, u"2mi", u"4mi", 6437},
        {UNITS_FEET, 100, 1000, u"250ft", u"500ft", 152},
        {UNITS_FEET, 5000, 1000, u"2mi", u"4mi", 6437},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nSetting << " " << c.nMetres);
        SetUnits(c.nSetting);
        char16_t aLabel[FORMAT_TEXT_CHARS], aDouble[FORMAT_TEXT_CHARS];
        int nLength = 0;
        FormatScaleBar(c.nMetres, &nLength, aLabel, aDouble, c.nLimit);
        EXPECT_EQ(Text(aLabel), c.pLabel);
        EXPECT_EQ(Text(aDouble), c.pDouble);
        EXPECT_EQ(nLength, c.nLength);
    }
}

TEST_F(FORMATTING, DurationsAndTimeSpans)
{
    struct CASE {
        int nSeconds;
        const char16_t* pDuration;
        const char16_t* pSpan;
    };
    // The span shows the exact seconds. The duration does so below an hour and from there rounds
    // to the nearest minute: 7170 s is 119.5 minutes and becomes 2:00hr.
    const CASE aCases[] = {
        {0, u"0sec", u"0:00:00"},      {59, u"59sec", u"0:00:59"},
        {60, u"1:00min", u"0:01:00"},  {3599, u"59:59min", u"0:59:59"},
        {3600, u"1:00hr", u"1:00:00"}, {5399, u"1:30hr", u"1:29:59"},
        {7170, u"2:00hr", u"1:59:30"},
    };
    for (const CASE& c : aCases) {
        char16_t aText[FORMAT_TEXT_CHARS];
        FormatTimeSpan(c.nSeconds, aText);
        EXPECT_EQ(Text(aText), c.pSpan) << c.nSeconds;
        FormatDuration(c.nSeconds, aText);
        EXPECT_EQ(Text(aText), c.pDuration) << c.nSeconds;
    }
}

TEST_F(FORMATTING, FormatAddress)
{
    struct CASE {
        const char16_t *pCity, *pZip, *pStreet, *pType, *pHouse;
        int nTemplate;
        const char16_t* pResult;
        const char* szWhy;
    };
    // The mark U+7FAA stays in the result even when there is no house number, but the comma after
    // the number goes. A mark inside an input part is removed, so that the result holds a single
    // one, as EllipsizeText requires.
    const CASE aCases[] = {
        {u"Springfield", u"1234", u"Main", u"St", u"12", ADDRESS_ONE_LINE,
         u"Main St \u7FAA12, Springfield 1234", "everything"},
        {u"Springfield", u"1234", u"Main", u"St", nullptr, ADDRESS_ONE_LINE,
         u"Main St \u7FAASpringfield 1234", "no house number"},
        {u"Springfield", u"1234", u"Main", u"St", u"", ADDRESS_ONE_LINE,
         u"Main St \u7FAASpringfield 1234", "an empty house number"},
        {u"Springfield", u"1234", nullptr, nullptr, nullptr, ADDRESS_TWO_LINES, u"Springfield 1234",
         "a place alone: no line break"},
        {u"Springfield", nullptr, u"Main", nullptr, u"7", ADDRESS_TWO_LINES_NO_ZIP,
         u"Main \u7FAA7\nSpringfield", "no street type"},
        {u"Springfield", u"1234", u"Main", u"St", u"Elm", ADDRESS_CROSSING_ONE_LINE,
         u"Main St X Elm, Springfield 1234", "a crossing"},
        {nullptr, u"1234", nullptr, nullptr, nullptr, ADDRESS_CROSSING_TWO_LINES, u"1234",
         "a postcode alone: X, commas and line breaks go"},
        {u"$zip$", u"1234", u"$e$ Road", u"St", u"1\u7FAA", ADDRESS_ONE_LINE,
         u"$e$ Road St \u7FAA1, $zip$ 1234", "parts are never read as a template"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        char16_t aOut[128];
        FormatAddress(c.pCity, c.pZip, c.pStreet, c.pType, c.pHouse, aOut, 128, c.nTemplate);
        EXPECT_EQ(Text(aOut), c.pResult);
    }
    // With a template number that is not known, the text already in the output buffer serves as
    // the template. The house number is left out because this template does not mention it.
    char16_t aOut[128] = u"$zip$-$city$";
    FormatAddress(u"Springfield", u"1234", nullptr, nullptr, u"1", aOut, 128, 99);
    EXPECT_EQ(Text(aOut), u"1234-Springfield");
    // Ten characters hold nine of text, the mark being the ninth, and the terminator.
    char16_t aShort[10];
    FormatAddress(u"Springfield", u"1234", u"Main", u"St", u"12", aShort, 10, ADDRESS_ONE_LINE);
    EXPECT_EQ(Text(aShort), u"Main St \u7FAA");
    std::u16string sHuge(5000, u'x');
    FormatAddress(sHuge.c_str(), sHuge.c_str(), sHuge.c_str(), nullptr, nullptr, aOut, 128, 1);
    EXPECT_EQ(Text(aOut).size(), 127u);
}

TEST_F(FORMATTING, EllipsizeText)
{
    struct CASE {
        std::u16string sText;
        int n;
        std::u16string sResult;
        int nReturned;
        const char* szWhy;
    };
    const std::u16string s30 = u"abcdefghijklmnopqrstuvwxyz0123";
    // The limit covers the dots and the part after the mark: with 26 characters and a two-digit
    // number, 26 - 3 - 2 leaves 21 for the street. When a marked text fits, the return value is
    // the position of the mark, 8 in the third row, and not the length.
    const CASE aCases[] = {
        {s30, 26, s30.substr(0, 23) + u"...", 26, "cut with dots"},
        {s30, 30, s30, 30, "fits"},
        {u"Main St \u7FAA12", 26, u"Main St  12", 8, "fits: the mark becomes a blank"},
        {u"A very long street name here \u7FAA12", 26, u"A very long street na...12", 26,
         "the house number stays"},
        {u"Street \u7FAA" + std::u16string(14, u'9'), 20, u"Str..." + std::u16string(14, u'9'), 20,
         "a long house number"},
        {u"St \u7FAA" + std::u16string(30, u'7'), 10, u"..." + std::u16string(7, u'7'), 10,
         "the end does not fit"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The text is shortened in place, so each case works on a copy.
        std::u16string s = c.sText;
        EXPECT_EQ(EllipsizeText(&s[0], c.n), c.nReturned);
        // The string object keeps its old size after the cut; going through c_str() ends the
        // comparison at the new terminator.
        EXPECT_EQ(std::u16string(s.c_str()), c.sResult);
    }
    std::u16string s = s30;
    EXPECT_DEATH(EllipsizeText(&s[0], 4), "nLen > 4");
    // Two marks are refused although these five characters would fit into ten.
    std::u16string sTwo = u"a\u7FAAb\u7FAAc";
    EXPECT_DEATH(EllipsizeText(&sTwo[0], 10), "ellipse_at == -1");
}

} // namespace
