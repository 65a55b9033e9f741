#include "gpslib/globals/coordtext.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct CASE {
    const char16_t* pText;
    int nKind;
    int bValid;
    const char16_t* pAfter; // the text after the check (null: unchanged)
};

const CASE aCases[] = {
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
};

} // namespace

TEST(COORDTEXT, ChecksCoordinatesAsTheyAreTypedAndRewritesTheApostrophe)
{
    for (const CASE& c : aCases) {
        std::u16string sText = c.pText;
        SCOPED_TRACE(std::string(sText.begin(), sText.end()) + " kind " + std::to_string(c.nKind));
        EXPECT_EQ(IsValidCoordinateText(&sText[0], c.nKind), c.bValid);
        EXPECT_EQ(sText, c.pAfter ? c.pAfter : c.pText);
    }
}

TEST(COORDTEXT, ANullTextIsRefused)
{
    EXPECT_EQ(IsValidCoordinateText(nullptr, 1), 0);
}
