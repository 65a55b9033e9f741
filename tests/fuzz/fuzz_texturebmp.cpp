// The model texture reader: any bytes. A texture that loads is of powers of two and holds
// every texel; reloading the same bytes into it keeps it whole.
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"
#include "tests/fuzz/fuzzhost.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    if (nSize > (1 << 22))
        return 0;
    ZQ3DTEXTURE* pTexture = G3DParseTexture(pData, int(nSize));
    if (!pTexture)
        return 0;
    if (G3DLog2(pTexture->nWidth) < 0 || G3DLog2(pTexture->nHeight) < 0 ||
        pTexture->nSizeExp != G3DLog2(pTexture->nWidth))
        __builtin_trap();
    ZQPIXEL nLast = pTexture->pTexels[size_t(pTexture->nWidth) * pTexture->nHeight - 1];
    BYTE* pCopy = new BYTE[nSize];
    memcpy(pCopy, pData, nSize);
    if (!G3DReloadTexture(pCopy, int(nSize), pTexture) ||
        pTexture->pTexels[size_t(pTexture->nWidth) * pTexture->nHeight - 1] != nLast)
        __builtin_trap();
    delete pTexture;
    return 0;
}
