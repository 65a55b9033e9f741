#pragma once
// The message box's texts: a message cut into at most three lines of about equal length,
// and how those lines fill the box's three text rows and its confirmation text by the
// box's type (0 information, 1 question, others custom).
#include <string>

struct ZQUIMSGBOXLINES {
    int nWidth;              // characters a line holds before it may break at a space
    int nLines;              // 1..3
    std::u16string aLine[3]; // missing lines are empty
};

// Line feeds count as spaces; a line ends at the first space after more than nWidth
// characters (the space is dropped); whatever follows a third line is dropped.
ZQUIMSGBOXLINES ZQUISplitMessage(const char16_t* pText);

struct ZQUIMSGBOXTEXTS {
    std::u16string aRow[3];  // vMSGBOXTXT1..3
    std::u16string sConfirm; // the confirmation text widget's text
};

// szSure is the dictionary's text for "Are you sure?"; pCustom the custom second line of
// other types (null = empty).
ZQUIMSGBOXTEXTS ZQUIMessageBoxTexts(int nType, const ZQUIMSGBOXLINES& lines, const char16_t* pSure,
                                    const char16_t* pCustom);
