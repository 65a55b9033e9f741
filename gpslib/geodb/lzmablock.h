#pragma once
// The LZMA-packed blocks of the map files: 5 property bytes (lc/lp/pb, 32-bit dictionary size),
// the unpacked size U in 24 bits, then an LZMA1 stream. Unpacked through liblzma's raw decoder.
// Any thread; nothing is shared.
#include "lumora/base/tools/zqbase.h"

class GEODBRAW;

enum {
    LZMA_UNPACK_OK = 0,
    LZMA_UNPACK_BAD_HEADER = 1, // under 8 bytes, or properties liblzma cannot decode
    LZMA_UNPACK_NO_MEMORY = 2,
    LZMA_UNPACK_CORRUPT = 3, // the stream is broken or yields fewer than U bytes
};

// Unpacks the block into a new buffer (ZQFree) of U bytes plus 4 zero bytes for the bit
// reader; *pOutCount gets the bytes produced. The caller owns *ppOut also after a failure
// (it may be null). Returns LZMA_UNPACK_OK or the failure.
int LzmaUnpackBlock(const BYTE* pBytes, DWORD nCount, BYTE** ppOut, DWORD* pOutCount);

// A new raw buffer holding the unpacked bytes of the block in pRaw, or null when unpacking
// fails.
GEODBRAW* UnpackRawBlock(const GEODBRAW* pRaw);
