// The language dictionary: a dictionary file loaded as the program loads it, then texts
// translated, added at run time and replaced.
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/zqmemory.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutFile("i18n/dictionary.lang", pData, nSize);
    ZQDICTIONARY d;
    d.AddReplacement(u"a", u"b");
    d.Load("eng");
    for (const char* szKey : {"km", "Map", "Turn left", "", "%s"})
        d.Translate(szKey);
    d.TranslateW(u"Kilometer");
    for (int i = 0; i < d.GetMessageCount() && i < 16; i++)
        d.GetMessage(i);
    ZQFree(d.ReplaceAll(u"a long text with a few a's"));
    d.Clear();
    return 0;
}
