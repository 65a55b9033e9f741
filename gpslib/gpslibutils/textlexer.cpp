#include "gpslib/gpslibutils/textlexer.h"

#include "lumora/platform/zqmemory.h"

#include <cstring>

FIELDLIST* SplitFields(char* pLine, char cSeparator)
{
    ZQASSERT(pLine);
    FIELDLIST* pFields = new FIELDLIST;
    char* p = pLine;
    bool bQuoted = *p == '"';
    if (bQuoted)
        p++;
    pFields->Add(p);
    for (; *p; p++) {
        if (bQuoted) {
            if (*p == '"') { // the field ends here; the rest up to a separator is dropped
                *p = 0;
                bQuoted = false;
            }
        } else if (*p == cSeparator) {
            *p = 0;
            bQuoted = p[1] == '"';
            if (bQuoted)
                p++;
            pFields->Add(p + 1);
        }
    }
    return pFields;
}

// Removes every blank and tab, moving the rest up in place.
static void StripBlanks(char* pField)
{
    char* pOut = pField;
    for (const char* p = pField; *p; p++) {
        if (*p != ' ' && *p != '\t')
            *pOut++ = *p;
    }
    *pOut = 0;
}

TextLexer::TextLexer(char* pText, int nTextLength)
    : nPos(0), pCur(pText), nLength(nTextLength), nLines(0), bStripBlanks(1)
{
}

TextLexer::~TextLexer()
{
    ZQFree(pTail);
}

FIELDLIST* TextLexer::NextLine()
{
    if (nPos >= nLength || *pCur == 0)
        return nullptr;
    char* pLine = pCur;
    while (nPos < nLength && *pCur != 0 && *pCur != '\r' && *pCur != '\n') {
        pCur++;
        nPos++;
    }
    if (nPos >= nLength) {
        // No line end inside the text: the terminator goes into a copy, not past the text.
        size_t nBytes = size_t(pCur - pLine);
        char* pCopy = static_cast<char*>(ZQMalloc(nBytes + 1));
        ZQASSERT(pCopy);
        memcpy(pCopy, pLine, nBytes);
        pCopy[nBytes] = 0;
        ZQFree(pTail);
        pTail = pCopy;
        pLine = pCopy;
    } else if (*pCur != 0) {
        if (*pCur == '\r' && nPos + 1 < nLength && pCur[1] == '\n') {
            *pCur++ = 0;
            nPos++;
        }
        *pCur++ = 0; // LF, or a CR alone
        nPos++;
    }
    nLines++;
    FIELDLIST* pFields = SplitFields(pLine, ',');
    if (bStripBlanks) {
        for (int i = 0; i < pFields->GetCount(); i++)
            StripBlanks((*pFields)[i]);
    }
    return pFields;
}
