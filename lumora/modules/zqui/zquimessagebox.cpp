/*
 * Cuts a message into lines, then lets their number and the box type decide which rows they fill
 * and whether the confirmation shares those rows.
 */
#include "lumora/modules/zqui/zquimessagebox.h"

ZQUIMSGBOXLINES ZQUISplitMessage(const char16_t* pText)
{
    ZQUIMSGBOXLINES r;
    std::u16string sText = pText ? pText : u"";
    r.nWidth = sText.size() > 60 ? int(sText.size() / 3) : 20;
    r.nLines = 1;
    int nCount = 0;
    for (char16_t c : sText) {
        if (c == u'\n')
            c = u' ';
        // A 90-character message gets width 30, so a line breaks at the first space after 31 or
        // more characters; a word is not cut, however long.
        if (c == u' ' && nCount > r.nWidth) {
            if (r.nLines == 3)
                break;
            r.nLines++;
            nCount = 0;
            continue;
        }
        r.aLine[r.nLines - 1] += c;
        nCount++;
    }
    return r;
}

ZQUIMSGBOXTEXTS ZQUIMessageBoxTexts(int nType, const ZQUIMSGBOXLINES& lines, const char16_t* pSure,
                                    const char16_t* pCustom)
{
    ZQUIMSGBOXTEXTS t;
    const std::u16string sSure = pSure ? pSure : u"";
    const std::u16string sCustom = pCustom ? pCustom : u"";
    if (lines.nLines <= 1) {
        t.aRow[1] = lines.aLine[0];
        if (nType == 1)
            t.aRow[2] = sSure;
        else if (nType != 0)
            t.aRow[2] = sCustom;
        return t;
    }
    // Two lines of information take the lower rows; a two-line question goes on to fill rows 0 and
    // 1 and sConfirm.
    if (nType == 0 && lines.nLines == 2) {
        t.aRow[1] = lines.aLine[0];
        t.aRow[2] = lines.aLine[1];
        return t;
    }
    for (int i = 0; i < 3; i++)
        t.aRow[i] = lines.aLine[i];
    if (nType == 1)
        t.sConfirm = sSure;
    else if (nType != 0)
        t.sConfirm = sCustom;
    return t;
}
