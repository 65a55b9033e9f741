// The hardware keys' bindings file: any text read as "config/keybind.txt" on two devices, then
// every key pressed and released. Names outside the key and feature tables are fatal by design
// (the file is installed data), so such files stop before the binding.
#include "lumora/base/tools/zqiniread.h"
#include "src/view/hwkeyhandler.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstdlib>
#include <string>

// Every line's key is a non-zero number or a key name, and its feature a known name.
static bool NamesAreKnown(const ZQINIREAD& file)
{
    for (int g = 0; g < file.lGroups.GetCount(); g++) {
        const ZQINIGROUP* pGroup = file.lGroups[g];
        for (int s = 0; s < pGroup->lSections.GetCount(); s++) {
            const ZQINISECTION* pSection = pGroup->lSections[s];
            for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
                const ZQINIKEY* pKey = pSection->lKeys[k];
                if (atoi(pKey->szName) == 0 && HwKeyHandler::KeyByName(pKey->szName) < 0)
                    return false;
                if (HwKeyHandler::FeatureOfValue(pKey->lValues.GetCount() ? pKey->lValues.Get(0)
                                                                          : nullptr) < 0)
                    return false;
            }
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    for (const char* szDevice : {"PC_EMU", "HP IPAQ HX2400"}) {
        ZQINIREAD file;
        HwKeyHandler::UseFeatureNames(&file);
        file.Parse(sText.c_str());
        if (!NamesAreKnown(file))
            return 0;
        HwKeyHandler keys;
        keys.Bind(file, szDevice);
        for (int k = -1; k <= HWKEY_CODES; k++) {
            keys.GetFeature(1, 0, k);
            keys.GetFeature(1, 0, k);
        }
        for (int k = -1; k <= HWKEY_CODES; k++)
            keys.GetFeature(2, 0, k);
        for (int f = -1; f <= HWKEY_FEATURES; f++)
            if (keys.GetHeldCount(f) != 0)
                abort();
    }
    return 0;
}
