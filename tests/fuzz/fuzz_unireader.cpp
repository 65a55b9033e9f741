// The Unicode .ini reader: bytes of any encoding parsed, then read back.
#include "lumora/base/tools/zqunireader.h"
#include "tests/fuzz/fuzzhost.h"

// Gives one input to a fresh reader and queries it whatever Parse made of it; the answers are
// dropped, so a run has no wrong result to report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    ZQUNIREAD reader;
    reader.RegisterFlag(u"FLAG_A", 1);
    reader.Parse(pData, nSize);
    // The null group is asked for besides two named ones.
    for (const char16_t* pGroup : {static_cast<const char16_t*>(nullptr), u"words", u"config"}) {
        for (const char16_t* pKey : {u"a", u"key", u"R2L"}) {
            for (int nSection = 0; nSection < 2; nSection++) {
                reader.GetInt(0, pKey, pGroup, nSection, 0);
                reader.GetString(u"", pKey, pGroup, nSection, 1);
                reader.HasValue(pKey, pGroup, nSection, 2);
            }
        }
    }
    return 0;
}
