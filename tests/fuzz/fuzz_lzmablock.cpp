// The LZMA-packed blocks of a map file: properties, the unpacked size, then the stream.
// Whatever the bytes, unpacking answers a status and never writes past the U + 4 bytes it
// allocated.
#include "gpslib/geodb/lzmablock.h"
#include "lumora/platform/zqmemory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 20))
        return 0;
    BYTE* pOut = nullptr;
    DWORD nOut = 0;
    LzmaUnpackBlock(pData, DWORD(nSize), &pOut, &nOut);
    ZQFree(pOut);
    return 0;
}
