/*
 * Keeps the last message text in a member buffer, so GetText can still return it after Display has
 * answered.
 */
#include "gpslib/globals/messagesink.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"

MESSAGESINK::MESSAGESINK()
{
    ZQStrCpyNW(aText, MESSAGESINK_TEXT_CHARS, u"Info");
}

int MESSAGESINK::ShowMessage(int nStyle, const char* szKey, const char* szScript)
{
    // The fallback goes in first and stays when the key or its translation is null.
    ZQStrCpyNW(aText, MESSAGESINK_TEXT_CHARS, u"Internal program error.");
    if (szKey) {
        const char16_t* pText = theDictionary.Translate(szKey);
        if (pText)
            ZQStrCpyNW(aText, MESSAGESINK_TEXT_CHARS, pText);
    }
    return Display(nStyle & 0xFFFF, aText, 0, szScript);
}
