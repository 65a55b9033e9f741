/*
 * Fixes how coordinates kept as whole counts are turned into text and back, and which texts are
 * accepted while a user types. The formatters take the notation from the nGeoPosDisplayFormat
 * variable of the global state, so the fixture creates a bare state object and tests set the
 * format before they call. Parsing and checking get no format and go by the marks in the text.
 * Tables of cases carry most of the rules, with guard characters behind the buffers where the
 * length matters.
 */
#include <gtest/gtest.h>

#include "gpslib/globals/coordtext.h"

#include "gpslib/globals/appstate.h"
#include "lumora/platform/zqmemory.h"

#include <clocale>
#include <string>

namespace
{

// Counts in one degree, 2 to the power of 23. 180 degrees are 1509949440 counts and fit in 32
// bits, whose range ends at 256 degrees. Halves, quarters and the like are exact, so the expected
// texts need no rounding.
const int32_t DEGREE = 8388608;

// One text for the check. Kind 1 is a latitude (N or S), kind 2 a longitude (E or W), and for
// other kinds letter and range are not tested.
struct CHECKCASE {
    const char16_t* pText;
    int nKind;
    int bValid;
    const char16_t* pAfter; // the text after the check (null: unchanged)
};

// The rows are states of a text being typed, so an unfinished one such as 47 degrees with a lone
// minute digit 5 is valid, while one that no further key could put right is refused. An apostrophe
// becomes the mark due at its place: the degree sign after the degrees, itself after the minutes,
// the double quote after the seconds.
const CHECKCASE aChecks[] = {
    // The hemisphere letter, and at least one more character.
    {u"", 1, 0, nullptr},
    {u"N", 1, 0, nullptr},
    {u"E9", 1, 0, nullptr},
    {u"N9", 2, 0, nullptr},
    {u"S9", 1, 1, nullptr},
    {u"W9", 2, 1, nullptr},
    {u"N.5", 1, 0, nullptr}, // the first character of a part is a digit
    {u"X9", 3, 1, nullptr},  // another kind checks no letter and no range
    {u"X123", 3, 1, nullptr},
    // Degrees: two digits and 90 at most for latitudes, three and 180 for longitudes.
    {u"N90", 1, 1, nullptr},
    {u"N91", 1, 0, nullptr},
    {u"N89", 1, 1, nullptr},
    {u"N123", 1, 0, nullptr},
    {u"N12.5", 1, 1, nullptr},
    {u"N12.5.", 1, 0, nullptr},
    {u"N90.", 1, 0, nullptr}, // nothing but the degree sign follows 90
    {u"E180", 2, 1, nullptr},
    {u"E181", 2, 0, nullptr},
    {u"E190", 2, 0, nullptr},
    {u"E200", 2, 0, nullptr},
    {u"E095", 2, 0, nullptr},
    {u"E95", 2, 1, nullptr},
    {u"E09", 2, 1, nullptr},
    {u"E1.25", 2, 1, nullptr},
    {u"E1234", 2, 0, nullptr},
    {u"E180.", 2, 0, nullptr},
    {u"N4x", 1, 1, nullptr}, // only the first character of a part is tested for a digit
    // The apostrophe serves for every mark.
    {u"N47'", 1, 1, u"N47\u00B0"},
    {u"N47\u00B030'", 1, 1, nullptr},
    {u"N47\u00B030'15'", 1, 1, u"N47\u00B030'15\""},
    {u"N47\u00B030'15\"", 1, 1, nullptr},
    {u"N47\u00B030'15\"1", 1, 0, nullptr}, // anything after the closing mark
    {u"N90'", 1, 1, u"N90\u00B0"},
    {u"N90\u00B01", 1, 0, nullptr}, // 90 degrees close the text
    {u"E180\u00B0", 2, 1, nullptr},
    {u"E180\u00B05", 2, 0, nullptr},
    {u"N12.5\u00B0", 1, 1, nullptr},
    {u"N12.5\u00B03", 1, 0, nullptr}, // a decimal degree closes the text
    // Minutes and seconds below 60, one point each.
    {u"N47\u00B059", 1, 1, nullptr},
    {u"N47\u00B061", 1, 0, nullptr},
    {u"N47\u00B060", 1, 0, nullptr},
    {u"N47\u00B05", 1, 1, nullptr},
    {u"N47\u00B0123", 1, 0, nullptr},
    {u"N47\u00B012.5", 1, 1, nullptr},
    {u"N47\u00B012.5.", 1, 0, nullptr},
    {u"N47\u00B012.5'", 1, 1, nullptr},
    {u"N47\u00B012.5'1", 1, 0, nullptr}, // decimal minutes close the text
    {u"N47\u00B030'59", 1, 1, nullptr},
    {u"N47\u00B030'61", 1, 0, nullptr},
    {u"N47\u00B030'123", 1, 0, nullptr},
    {u"N47\u00B030'1.5", 1, 1, nullptr},
    {u"N47\u00B030'1.5.", 1, 0, nullptr},
    {u"N47\u00B030'.5", 1, 0, nullptr},
    // More of the same, from the keyboard's use.
    {u"N47\u00B030'75", 1, 0, nullptr},
    {u"N47\u00B030'15.25\"", 1, 1, nullptr},
    {u"N47\u00B030'15\"\"", 1, 0, nullptr},
    {u"N47\u00B0x", 1, 0, nullptr},
    {u"Nx", 1, 0, nullptr},
    {u"E1800", 2, 0, nullptr},
    {u"X9999", 0, 1, nullptr},
};

// Coordinate texts with an application state whose coordinate format the test sets.
class COORDTEXT : public testing::Test
{
protected:
    void SetUp() override { theState = new APPSTATE; }
    void TearDown() override
    {
        // The format variable outlives the state object, so it goes back to its default here, or
        // the next test would start with this one's format. The reset needs the object and comes
        // before the delete.
        theState->ResetAllToDefaults();
        delete theState;
        theState = nullptr;
    }
    static void SetFormat(int n) { APPSTATE::FindVariable("nGeoPosDisplayFormat")->SetInteger(n); }

    // Returns the longitude first, then the latitude, in the order of the arguments.
    static std::pair<std::u16string, std::u16string> Coordinates(int32_t nLon, int32_t nLat)
    {
        char16_t aLon[COORD_TEXT_CHARS], aLat[COORD_TEXT_CHARS];
        FormatCoordinates(nLon, nLat, aLon, aLat);
        return {aLon, aLat};
    }
};

// Format 0 gives degrees with 7 decimals, 1 gives minutes with 5, and 2 gives seconds with 3. An
// eighth of a degree in format 1, for example, is 0.125 * 60 = 7.5 minutes. The sign appears only
// as the letter, and 0 counts as E and N.
TEST_F(COORDTEXT, FormatCoordinatesInEachFormat)
{
    struct CASE {
        int nFormat;
        int32_t nLon, nLat;
        const char16_t* pLon;
        const char16_t* pLat;
    };
    const int32_t nHalf = DEGREE / 2, nQuarter = DEGREE / 4;
    const CASE aCases[] = {
        // A whole degree has no decimals in the decimal format.
        {0, 19 * DEGREE, 47 * DEGREE, u"E19\u00B0", u"N47\u00B0"},
        {0, -(19 * DEGREE + nHalf), -(47 * DEGREE + nQuarter), u"W19.5000000\u00B0",
         u"S47.2500000\u00B0"},
        {0, 0, 0, u"E0\u00B0", u"N0\u00B0"},
        {1, 19 * DEGREE + nHalf, 47 * DEGREE + nQuarter, u"E19\u00B030.00000'",
         u"N47\u00B015.00000'"},
        {1, -DEGREE, DEGREE / 8, u"W1\u00B00.00000'", u"N0\u00B07.50000'"},
        // 47.515625 degrees: 30.9375 minutes, 56.25 seconds.
        {2, 19 * DEGREE + nHalf, 47 * DEGREE + nHalf + DEGREE / 64, u"E19\u00B030'0.000\"",
         u"N47\u00B030'56.250\""},
        {2, -180 * DEGREE, -90 * DEGREE, u"W180\u00B00'0.000\"", u"S90\u00B00'0.000\""},
    };
    for (const CASE& c : aCases) {
        SetFormat(c.nFormat);
        auto texts = Coordinates(c.nLon, c.nLat);
        EXPECT_EQ(texts.first, c.pLon) << "format " << c.nFormat;
        EXPECT_EQ(texts.second, c.pLat) << "format " << c.nFormat;
    }
}

// INT32_MIN is -256 degrees, and its positive value does not fit in 32 bits, so taking the sign
// off needs care. The character behind each buffer shows that even such counts, far outside the
// real range, stay within COORD_TEXT_CHARS.
TEST_F(COORDTEXT, FormatCoordinatesOfTheLargestCountsStaysInItsBuffer)
{
    SetFormat(2);
    char16_t aLon[COORD_TEXT_CHARS + 1], aLat[COORD_TEXT_CHARS + 1];
    aLon[COORD_TEXT_CHARS] = aLat[COORD_TEXT_CHARS] = u'#';
    FormatCoordinates(INT32_MIN, INT32_MAX, aLon, aLat);
    EXPECT_EQ(aLon[COORD_TEXT_CHARS], u'#');
    EXPECT_EQ(aLat[COORD_TEXT_CHARS], u'#');
    EXPECT_EQ(aLon[0], u'W');
    EXPECT_EQ(aLat[0], u'N');
}

// The result is the index where the last component begins: 5 for the minutes and 8 for the seconds
// in the texts below. In decimal degrees it is the index of the point, 4.
TEST_F(COORDTEXT, FormatPositionMarksTheLastComponent)
{
    struct CASE {
        int nFormat;
        int nWhich;
        const char16_t* pText;
        int nResult;
    };
    // Longitude 19.5 E, latitude 47.25 S.
    const GEOCOORD pos(19 * DEGREE + DEGREE / 2, -(47 * DEGREE + DEGREE / 4));
    const CASE aCases[] = {
        {0, 1, u"E 19.50000\u00B0", 4},
        {0, 2, u"S 47.25000\u00B0", 4},
        {1, 1, u"E 19\u00B030.000'", 5},
        {2, 2, u"S 47\u00B015'0.0\"", 8},
        // Both: the latitude first, no result index.
        {0, 3, u"[S 47.25000\u00B0 x E 19.50000\u00B0]", 0},
        {2, 3, u"[S 47\u00B015'0.0\" x E 19\u00B030'0.0\"]", 0},
    };
    for (const CASE& c : aCases) {
        SetFormat(c.nFormat);
        char16_t aOut[COORD_POSITION_CHARS];
        EXPECT_EQ(FormatPosition(pos, aOut, c.nWhich), c.nResult);
        EXPECT_EQ(std::u16string(aOut), c.pText);
    }
}

// The size counts the closing zero: 8 leaves 7 characters and 3 leaves 2. The point of the uncut
// longitude text would be at index 3, but the result stops at 2, the length of what was written,
// so it never points behind the text.
TEST_F(COORDTEXT, FormatPositionIsCutToItsOutput)
{
    SetFormat(0);
    char16_t aOut[9];
    aOut[8] = u'#';
    EXPECT_EQ(FormatPosition(GEOCOORD(DEGREE, DEGREE), aOut, 3, 8), 0);
    EXPECT_EQ(std::u16string(aOut), u"[N 1.00");
    EXPECT_EQ(aOut[8], u'#');
    EXPECT_EQ(FormatPosition(GEOCOORD(DEGREE, DEGREE), aOut, 1, 3), 2);
    EXPECT_EQ(std::u16string(aOut), u"E ");
}

// The known formats are 0 to 2. Another value ends the process and does not yield a wrong text.
// The empty pattern accepts whatever message is printed.
TEST_F(COORDTEXT, UnknownFormatIsFatal)
{
    SetFormat(3);
    char16_t aLon[COORD_TEXT_CHARS], aLat[COORD_TEXT_CHARS];
    EXPECT_DEATH(FormatCoordinates(0, 0, aLon, aLat), "");
}

// Degrees, minutes and seconds are summed before scaling: 47 degrees 30 minutes is 47.5 * 8388608
// = 398458880. 36 seconds are a hundredth of a degree, 83886 counts with the fraction dropped. Too
// large a value stops at INT32_MAX or its negative, so INT32_MIN does not come out.
TEST_F(COORDTEXT, ParseCoordinateText)
{
    struct CASE {
        const char16_t* pText;
        int32_t nCount;
    };
    const CASE aCases[] = {
        {u"S47\u00B030'00\"", -398458880},
        {u"N47\u00B030'00\"", 398458880},
        {u"E19.5\u00B0", 19 * DEGREE + DEGREE / 2},
        {u"W19.5", -(19 * DEGREE + DEGREE / 2)},
        {u"N47\u00B015.0'", 47 * DEGREE + DEGREE / 4},
        {u"N0\u00B00'36\"", DEGREE / 100},
        // Seconds typed without their closing mark keep their last digit.
        {u"N0\u00B00'36", DEGREE / 100},
        {u"N", 0},
        {u"", 0},
        // More than a count holds stops at the range's end.
        {u"N1e300", INT32_MAX},
        {u"S99999999999", -INT32_MAX},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(ParseCoordinateText(c.pText), c.nCount)
            << std::string(c.pText, c.pText + std::char_traits<char16_t>::length(c.pText));
}

TEST_F(COORDTEXT, ParseIgnoresTheProcessLocale)
{
    const char* szOld = setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that the pointer
    // refers to.
    std::string sOld = szOld ? szOld : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    int32_t n = ParseCoordinateText(u"N12.5");
    // Restored before the check, so that a failure does not leave the comma locale to later tests.
    // A parser that followed the locale would stop at the point and return 12 degrees.
    setlocale(LC_NUMERIC, sOld.c_str());
    EXPECT_EQ(n, 12 * DEGREE + DEGREE / 2);
}

// Gives the mark that comes next: degree sign, apostrophe, then double quote. After a decimal part
// it stays with the mark already there, since nothing finer can follow. The text returned belongs
// to the caller, who releases it with ZQFree.
TEST_F(COORDTEXT, NextMark)
{
    struct CASE {
        const char16_t* pText;
        const char16_t* pMark;
    };
    const CASE aCases[] = {
        {u"", u"\u00B0"},
        {u"N47", u"\u00B0"},
        {u"N47\u00B030", u"'"},
        {u"N47.5\u00B0", u"\u00B0"},
        {u"N47\u00B030.5'", u"'"},
        {u"N47\u00B030'15", u"\""},
        {u"N47\u00B030'15\"", u"\""},
        {u"N47'", u"\""},
    };
    for (const CASE& c : aCases) {
        char16_t* pMark = GetNextCoordinateMark(c.pText);
        ASSERT_NE(pMark, nullptr);
        EXPECT_EQ(std::u16string(pMark), c.pMark);
        ZQFree(pMark);
    }
}

TEST_F(COORDTEXT, ChecksCoordinatesAsTheyAreTypedAndRewritesTheApostrophe)
{
    for (const CHECKCASE& c : aChecks) {
        // The check rewrites the apostrophe in place, so it works on a copy of the constant text,
        // and the copy is compared afterwards. Where pAfter is null the text must come back
        // unchanged, also when it was refused.
        std::u16string sText = c.pText;
        SCOPED_TRACE(std::string(sText.begin(), sText.end()) + " kind " + std::to_string(c.nKind));
        EXPECT_EQ(IsValidCoordinateText(&sText[0], c.nKind), c.bValid);
        EXPECT_EQ(sText, c.pAfter ? c.pAfter : c.pText);
    }
}

// Null gives 0 like any other bad text, so a caller needs no test of its own.
TEST_F(COORDTEXT, ANullTextIsRefused)
{
    EXPECT_EQ(IsValidCoordinateText(nullptr, 1), 0);
}

} // namespace
