// The text normaliser's three table files: the input is UTF-16LE text, cut at its first two
// zero characters into the character map, the separators and the collation rules. The tables
// are then used on a few names, including the input itself as a name and as query words, and
// each name's own typed words.
#include "gpslib/geodb/indexer.h"
#include "gpslib/globals/formatting.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 16))
        return 0;
    std::u16string sAll;
    for (size_t i = 0; i + 1 < nSize; i += 2)
        sAll += char16_t(pData[i] | (pData[i + 1] << 8));
    std::u16string aParts[3];
    int nPart = 0;
    for (char16_t c : sAll) {
        if (c == 0 && nPart < 2)
            nPart++;
        else if (c != 0)
            aParts[nPart] += c;
    }
    INDEXER indexer;
    indexer.ParseTables(aParts[0].c_str(), aParts[1].c_str(), aParts[2].c_str());
    textlistof<char16_t>* pWords = SplitQueryWords(aParts[2].c_str(), indexer.GetSeparators());
    const char16_t* apNames[] = {u"Main St [Hauptstr], Ixelles [Elsene]", u"l'\u00C9glise",
                                 aParts[0].c_str(), aParts[2].c_str()};
    for (const char16_t* pName : apNames) {
        indexer.MatchQuery(pName, pWords);
        ZQFree(indexer.SplitAltName(WStrDup(pName), pWords));
        int bExact = 0;
        for (int i = 0; i < pWords->GetCount(); i++)
            indexer.MatchQueryWord(pName, pWords->Get(i), &bExact);
        ZQFree(indexer.MapString(pName));
        indexer.GetPrefixLength(pName);
        // Typed words made as the search screens make them, matched the same way.
        textlistof<char16_t>* pTyped = indexer.MakeQueryWords(pName);
        for (int i = 0; i < pTyped->GetCount(); i++)
            indexer.MatchQueryWord(pName, pTyped->Get(i), &bExact);
        delete pTyped;
    }
    delete pWords;
    return 0;
}
