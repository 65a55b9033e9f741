// The on-screen keyboard's panels: the input is read as "config/keyboard.ini" by a key
// manager, whose panels are then selected, labelled and cycled. A panel without keys ends
// the program by design: the fatal reporter's hook turns that into an exception that ends the
// input; only crashes, hangs and sanitizer reports are findings.
#include "lumora/modules/zqui/zquikeymanager.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzCatchFatalBegin();
    FuzzPutFile("config/keyboard.ini", pData, nSize);
    try {
        ZQUIKEYMANAGER manager(nullptr);
        for (int nMask : {1, 2, 4, 8, -1})
            manager.LoadPanelType(nMask);
        char16_t aText[2];
        for (int k = -1; k < 8; k++)
            manager.GetKeyText(k, aText);
        for (size_t i = 0; i <= manager.lPanels.size(); i++) {
            manager.PressSpecialKey("keys");
            manager.IsR2L();
            manager.SavePanelType(1);
        }
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    return 0;
}
