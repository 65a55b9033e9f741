// The narrow .ini reader: any text parsed, then read back through every getter.
#include "lumora/base/tools/zqiniread.h"
#include "tests/fuzz/fuzzhost.h"

#include <string>

// Asks for a fixed grid of groups, sections and keys whether or not the text holds them, so
// lookups that miss run as well as those that hit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    // The copy adds the closing zero the raw input lacks; Parse gets no length.
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    ZQINIREAD ini;
    ini.RegisterFlag("FLAG_A", 1);
    ini.RegisterFlag("FLAG_B", 2);
    ini.Parse(sText.c_str());
    for (const char* szGroup : {static_cast<const char*>(nullptr), "a", "interface", "main"}) {
        for (const char* szKey : {"a", "key", "width", "Animation"}) {
            for (int nSection = 0; nSection < 3; nSection++) {
                ini.GetInt(0, szKey, szGroup, nSection, 0);
                ini.GetInt(0, szKey, szGroup, nSection, 2);
                ini.GetString("", szKey, szGroup, nSection, 1);
                if (ZQINIKEY* pKey = ini.GetKey(szGroup, nSection, szKey)) {
                    // Indexes 0 to 3 are asked without checking the key's value count, so a
                    // one-value key also gets three requests it cannot fill.
                    for (int v = 0; v < 4; v++) {
                        pKey->GetInt(0, v);
                        pKey->GetString(nullptr, v);
                    }
                }
            }
        }
    }
    return 0;
}
