#pragma once
// The growable output of every stored blob: values of 1 to 32 bits appended least significant
// bit first, bytes filled from bit 0 upward, so RAWREADER reads them back in the same order.
// The default writer owns its buffer (engine heap) and grows it in 4096-byte steps; a writer
// over a caller's buffer never grows or frees it, and overfilling it is a broken invariant.
// One thread at a time.
#include "lumora/base/tools/zqbase.h"

class BITWRITER
{
public:
    BITWRITER() = default;
    BITWRITER(void* pBuffer, DWORD nCapacity);
    ~BITWRITER();
    BITWRITER(const BITWRITER&) = delete;
    BITWRITER& operator=(const BITWRITER&) = delete;

    BITWRITER& WriteBits(DWORD nValue, int nBitCnt);
    BITWRITER& WriteByte(DWORD nValue) { return WriteBits(nValue & 0xFF, 8); }
    BITWRITER& WriteWord(DWORD nValue) { return WriteBits(nValue & 0xFFFF, 16); }
    BITWRITER& WriteInt(DWORD nValue) { return WriteBits(nValue, 32); }
    BITWRITER& WriteString(const char* szText);
    BITWRITER& WriteWString(const char16_t* pText);
    void AlignToByte() { nBitCount = (nBitCount + 7) & ~7u; }

    DWORD GetByteCount() const { return (nBitCount + 7) >> 3; }
    const BYTE* GetBuffer() const { return pBuffer; }
    DWORD GetCapacity() const { return nCapacity; }
    // Hands the buffer to the caller (who frees it with ZQFree); the writer is empty then.
    BYTE* DetachBuffer();

private:
    BYTE* pBuffer = nullptr;
    DWORD nCapacity = 0; // bytes
    DWORD nBitCount = 0;
    BYTE fGrowAuto = 1;
};
