#include "gpslib/geodb/bitwriter.h"

#include "lumora/platform/zqmemory.h"

#include <cstdint>
#include <cstring>

static const DWORD nGrowthBytes = 4096; // one step always holds one value of 32 bits

BITWRITER::BITWRITER(void* pBuffer, DWORD nCapacity)
    : pBuffer(static_cast<BYTE*>(pBuffer)), nCapacity(nCapacity), fGrowAuto(0)
{
}

BITWRITER::~BITWRITER()
{
    if (fGrowAuto)
        ZQFree(pBuffer);
}

BYTE* BITWRITER::DetachBuffer()
{
    BYTE* p = pBuffer;
    pBuffer = nullptr;
    nCapacity = 0;
    nBitCount = 0;
    return p;
}

BITWRITER& BITWRITER::WriteBits(DWORD nValue, int nBitCnt)
{
    ZQASSERT(nBitCnt >= 1 && nBitCnt <= 32);
    // Reaching the last byte already counts as full.
    if (((nBitCount + DWORD(nBitCnt)) >> 3) >= nCapacity) {
        ZQASSERT(fGrowAuto);
        BYTE* pGrown = static_cast<BYTE*>(ZQRealloc(pBuffer, nCapacity + nGrowthBytes));
        ZQASSERT2(pGrown, "Memory full!", nullptr);
        memset(pGrown + nCapacity, 0, nGrowthBytes); // skipped bits stay reproducible
        pBuffer = pGrown;
        nCapacity += nGrowthBytes;
    }
    // Least significant bit first, a byte's worth at a time; the bits of the buffer beyond
    // the value keep what they hold.
    BYTE* pByte = pBuffer + (nBitCount >> 3);
    int nBit = int(nBitCount & 7);
    uint64_t nRest = nValue & ((uint64_t(1) << nBitCnt) - 1);
    for (int nLeft = nBitCnt; nLeft > 0; pByte++) {
        int n = 8 - nBit < nLeft ? 8 - nBit : nLeft;
        BYTE nMask = BYTE(((1u << n) - 1) << nBit);
        *pByte = BYTE((*pByte & ~nMask) | ((unsigned(nRest) << nBit) & nMask));
        nRest >>= n;
        nLeft -= n;
        nBit = 0;
    }
    nBitCount += DWORD(nBitCnt);
    return *this;
}

BITWRITER& BITWRITER::WriteString(const char* szText)
{
    for (const char* p = szText; p && *p; p++)
        WriteByte(BYTE(*p));
    return WriteByte(0);
}

BITWRITER& BITWRITER::WriteWString(const char16_t* pText)
{
    for (const char16_t* p = pText; p && *p; p++)
        WriteWord(*p);
    return WriteWord(0);
}
