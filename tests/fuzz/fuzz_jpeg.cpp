// The JPEG loader, plain and doubled.
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/bitmap/zqjpeg.h"
#include "tests/fuzz/fuzzhost.h"

// Decodes the same bytes once per flag set, accepting a null bitmap as an answer for input that
// does not load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize > 1u << 20)
        return 0;
    for (DWORD nFlags : {DWORD(LOAD_RGB565), DWORD(LOAD_RGB565 | LOAD_DOUBLE)}) {
        ZQBITMAP* pBmp = ZQLoadJpeg(pData, int(nSize), nFlags);
        if (pBmp) {
            // The far corner is read because a pixel buffer shorter than SizeX by SizeY would lack
            // it.
            pBmp->GetPixel(pBmp->SizeX - 1, pBmp->SizeY - 1);
            delete pBmp;
        }
    }
    return 0;
}
