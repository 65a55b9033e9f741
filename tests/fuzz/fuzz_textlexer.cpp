// A comma-separated table as the lexer gets it: the first byte picks blank stripping and a
// separator for a second pass over each line's first field; the rest is the text, held in a
// block of exactly its size, so any read past the length is caught by the sanitizers.
#include "gpslib/gpslibutils/textlexer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 20))
        return 0;
    size_t nText = nSize - 1;
    std::unique_ptr<char[]> pText(new char[nText ? nText : 1]);
    memcpy(pText.get(), pData + 1, nText);
    TextLexer lexer(pText.get(), int(nText));
    lexer.bStripBlanks = pData[0] & 1;
    const char cSeparator = char(pData[0] >> 1);
    int nLines = 0;
    while (FIELDLIST* pFields = lexer.NextLine()) {
        if (pFields->GetCount() < 1 || lexer.nPos > lexer.nLength)
            abort();
        size_t nFieldBytes = 0; // the fields lie inside the text (or the lexer's copy of it)
        for (int i = 0; i < pFields->GetCount(); i++)
            nFieldBytes += strlen((*pFields)[i]);
        if (nFieldBytes > nText)
            abort();
        delete SplitFields((*pFields)[0], cSeparator);
        delete pFields;
        if (++nLines > int(nText) + 1)
            abort();
    }
    return 0;
}
