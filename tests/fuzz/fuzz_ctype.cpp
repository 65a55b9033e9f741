// The Unicode property file ("ctype.dat"): any image the structure checks accept, then
// every query and the bidi reordering over texts of each kind.
#include "lumora/base/tools/ucdata.h"
#include "lumora/base/tools/ucpgba.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (!UcLoadPropertyTableFromMemory(pData, nSize))
        return 0;
    static const char16_t* const aTexts[] = {
        u"Hello, world 123", u"\u05E9\u05DC\u05D5\u05DD 1,234", u"(\u0643\u062A\u0627\u0628) 12",
        u"\u0661.\u0662 \u05D0-7 %5 $3", u"\u202E\u0001\u0378 ,.;:"};
    char16_t aOut[BIDI_MAX_TEXT + 1];
    for (const char16_t* pText : aTexts)
        ZQBidiToVisual(aOut, pText);
    for (DWORD c = 0; c < 0x700; c += 7) {
        UcRangeContains(c, UC_DECIMAL_DIGIT);
        UcHasProperty(c, 0xFFFFFFFF, 0xFFFFFFFF);
    }
    UcFreePropertyTable();
    return 0;
}
