#include "gpslib/globals/formatting.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"

static bool IsSeparator(char16_t c, const char16_t* pSeparators)
{
    return pSeparators && ZQStrChrW(pSeparators, c) != nullptr;
}

listof<char16_t>* SplitQueryWords(const char16_t* pText, const char16_t* pSeparators)
{
    listof<char16_t>* pWords = new listof<char16_t>;
    if (!pText)
        return pWords;
    char16_t aWord[QUERY_WORD_CHARS + 1];
    int nLength = 0;
    for (const char16_t* p = pText;; p++) {
        if (*p && !IsSeparator(*p, pSeparators)) {
            if (nLength < QUERY_WORD_CHARS)
                aWord[nLength++] = ZQCharLowerW(*p);
            continue;
        }
        if (nLength > 0) {
            aWord[nLength] = 0;
            pWords->Add(WStrDup(aWord));
            nLength = 0;
        }
        if (!*p)
            return pWords;
    }
}
