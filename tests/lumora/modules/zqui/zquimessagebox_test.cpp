/*
 * Checks the two steps that prepare the text of a message box. ZQUISplitMessage breaks a message
 * into one to three lines and picks a width, and ZQUIMessageBoxTexts spreads such lines over three
 * rows and places the question that goes with the box type.
 */
#include "lumora/modules/zqui/zquimessagebox.h"

#include <gtest/gtest.h>

// Widens byte by byte, which is right for the plain ASCII texts used here.
static std::u16string U(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

TEST(ZQUIMESSAGEBOX, SplitsIntoThreeLinesAtSpaces)
{
    struct CASE {
        std::string sText;
        int nWidth;
        std::vector<std::string> aLines;
        const char* szWhy;
    };
    // 70 characters: 14 words of four letters and a space, the last without its space.
    std::string s70;
    for (int i = 0; i < 14; i++)
        s70 += std::string(4, char('a' + i)) + (i < 13 ? " " : "");
    // The loop gives 14 * 4 + 13 = 69 characters, so a single z is added and the last word becomes
    // "nnnnz".
    s70 += std::string(70 - s70.size(), 'z');
    ASSERT_EQ(s70.size(), 70u);
    // The widths agree with a third of the length, rounded down, but at least 20: 70 characters
    // give 23, 79 give 26 and 39 stay at 20. The width is no upper bound for a line, since a break
    // waits for the first space after it is exceeded. "first line is long" has 18 characters, so
    // "enough" still joins it.
    const CASE aCases[] = {
        {"", 20, {""}, "empty text: one empty line"},
        {"Short message", 20, {"Short message"}, "fits one line"},
        {std::string(30, 'x'), 20, {std::string(30, 'x')}, "one long word stays one line"},
        // The line grows until it holds more than 20 characters, then breaks at a space.
        {"aaaaaaaaaaaaaaaaaaaa bbb", 20, {"aaaaaaaaaaaaaaaaaaaa bbb"}, "20 then space: no break"},
        {"aaaaaaaaaaaaaaaaaaaaa bbb", 20, {"aaaaaaaaaaaaaaaaaaaaa", "bbb"}, "21 then space: break"},
        {"first line is long\nenough to break here",
         20,
         {"first line is long enough", "to break here"},
         "line feeds count as spaces"},
        {s70,
         23,
         {"aaaa bbbb cccc dddd eeee", "ffff gggg hhhh iiii jjjj", "kkkk llll mmmm nnnnz"},
         "70 characters: width 23, each line breaks at the first space after 23"},
        {std::string(24, 'a') + " " + std::string(24, 'b') + " " + std::string(24, 'c') + " more",
         26,
         {std::string(24, 'a') + " " + std::string(24, 'b'), std::string(24, 'c') + " more"},
         "79 characters: width 26, the third part joins the second line"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        std::u16string sText = U(c.sText);
        ZQUIMSGBOXLINES r = ZQUISplitMessage(sText.c_str());
        EXPECT_EQ(r.nWidth, c.nWidth);
        ASSERT_EQ(r.nLines, int(c.aLines.size()));
        // Runs over all three entries, because those past nLines must be empty too.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(r.aLine[i], i < r.nLines ? U(c.aLines[i]) : u"") << "line " << i;
    }
}

TEST(ZQUIMESSAGEBOX, LinesFillTheRowsByType)
{
    ZQUIMSGBOXLINES one{20, 1, {u"L1", u"", u""}};
    ZQUIMSGBOXLINES two{20, 2, {u"L1", u"L2", u""}};
    ZQUIMSGBOXLINES three{20, 3, {u"L1", u"L2", u"L3"}};
    struct CASE {
        int nType;
        const ZQUIMSGBOXLINES* pLines;
        const char16_t* aRow[3];
        const char16_t* szConfirm;
    };
    // Type 0 has no question, and its lines sit low: one goes to the middle row, two to the lower
    // rows. With the other types a single line leaves room for the question in the third row,
    // while two or three lines start at the top and the question moves to sConfirm. Type 1 takes
    // the first question passed in, types 2 and 5 the second.
    const CASE aCases[] = {
        {0, &one, {u"", u"L1", u""}, u""},
        {0, &two, {u"", u"L1", u"L2"}, u""},
        {0, &three, {u"L1", u"L2", u"L3"}, u""},
        // One line of a question asks in the user's language too.
        {1, &one, {u"", u"L1", u"Sicher?"}, u""},
        {1, &two, {u"L1", u"L2", u""}, u"Sicher?"},
        {1, &three, {u"L1", u"L2", u"L3"}, u"Sicher?"},
        {2, &one, {u"", u"L1", u"custom"}, u""},
        {5, &two, {u"L1", u"L2", u""}, u"custom"},
        {2, &three, {u"L1", u"L2", u"L3"}, u"custom"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.nType << ", lines " << c.pLines->nLines);
        ZQUIMSGBOXTEXTS t = ZQUIMessageBoxTexts(c.nType, *c.pLines, u"Sicher?", u"custom");
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(t.aRow[i], c.aRow[i]) << "row " << i + 1;
        EXPECT_EQ(t.sConfirm, c.szConfirm);
    }
}
