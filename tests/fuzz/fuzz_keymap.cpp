// The key map file ("ZQkeymap.txt"): loaded as at each engine start, then asked for keys.
#include "lumora/platform/linux/shell/zqkeymap.h"
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    FuzzPutFile("ZQkeymap.txt", pData, nSize);
    ZQLoadKeyMap();
    for (int nKey : {0, 13, 37, 38, 39, 40, 0x70, 0xC1, 0xFF})
        for (UINT nMessage : {UINT(0x100), UINT(0x101)})
            ZQKeyMapLookup(nMessage, nKey);
    return 0;
}
