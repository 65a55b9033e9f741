/*
 * Answers whether a code point has a numbered property by a binary search over sorted (first,
 * last) pairs. A loader checks a file image in either byte order and copies it into one heap
 * block, which the file-level pointers and count describe. Every query reads that state without
 * locking, so loading and freeing must not overlap with queries. The order and bounds checks run
 * once at load time, and the searches rely on them without checking again.
 */
#include "lumora/base/tools/ucdata.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

namespace
{

// Stands in the offset array for a property without ranges. It is odd, so it cannot be mistaken
// for a real start, which is even.
const WORD UC_NO_RANGES = 0xFFFF;
const size_t UC_HEADER_SIZE = 8;

// The table: N, one block holding the padded offset array and then the range array.
WORD nPropertyCount = 0; // 0 = not loaded
WORD* pOffsets = nullptr;
DWORD* pRanges = nullptr; // inside the block of pOffsets

WORD Swap16(WORD n)
{
    return WORD((n >> 8) | (n << 8));
}

DWORD Swap32(DWORD n)
{
    return (n >> 24) | ((n >> 8) & 0xFF00) | ((n << 8) & 0xFF0000) | (n << 24);
}

// Copies bytes because the image may not be aligned for a WORD.
WORD Read16(const BYTE* p, bool bSwap)
{
    WORD n;
    memcpy(&n, p, 2);
    return bSwap ? Swap16(n) : n;
}

DWORD Read32(const BYTE* p, bool bSwap)
{
    DWORD n;
    memcpy(&n, p, 4);
    return bSwap ? Swap32(n) : n;
}

// Room for N + 1 offsets, rounded up to 4 bytes so that the DWORD ranges behind them are aligned.
// For 50 properties, 51 offsets take 102 bytes, padded to 104.
size_t PaddedOffsetBytes(WORD nCount)
{
    return (2 * (size_t(nCount) + 1) + 3) & ~size_t(3);
}

// Offsets must lie inside the range array and start whole (first, last) pairs, in
// ascending order; the binary search reads m + 1 and relies on both.
bool OffsetsAreSound(const WORD* aOffsets, WORD nCount)
{
    WORD nValues = aOffsets[nCount];
    if (nValues % 2 || nValues == UC_NO_RANGES)
        return false;
    WORD nPrevious = 0;
    for (WORD p = 0; p < nCount; p++) {
        WORD n = aOffsets[p];
        if (n == UC_NO_RANGES)
            continue;
        // An offset equal to nValues passes: that property is simply empty.
        if (n % 2 || n > nValues || n < nPrevious)
            return false;
        nPrevious = n;
    }
    return true;
}

// First and last value of a property's ranges; false when it has none.
bool PropertySpan(int nProperty, int* pFirst, int* pLast)
{
    WORD nStart = pOffsets[nProperty];
    if (nStart == UC_NO_RANGES)
        return false;
    WORD nEnd = pOffsets[nPropertyCount];
    for (int q = nProperty + 1; q < nPropertyCount; q++) {
        if (pOffsets[q] != UC_NO_RANGES) {
            nEnd = pOffsets[q];
            break;
        }
    }
    *pFirst = nStart;
    *pLast = int(nEnd) - 1;
    return true;
}

// Each property's pairs must be ordered (first <= last) and ascending, or the binary
// search misses code points.
bool RangesAreSound()
{
    for (int p = 0; p < nPropertyCount; p++) {
        int l, r;
        if (!PropertySpan(p, &l, &r))
            continue;
        for (int i = l; i + 1 <= r; i += 2) {
            if (pRanges[i] > pRanges[i + 1])
                return false;
            if (i > l && pRanges[i] <= pRanges[i - 1])
                return false;
        }
    }
    return true;
}

} // namespace

BOOL UcLoadPropertyTableFromMemory(const BYTE* pData, size_t nSize)
{
    // The old table goes first, so a rejected image leaves no table at all, not the previous one.
    UcFreePropertyTable();
    if (!pData || nSize < UC_HEADER_SIZE)
        return FALSE;
    // Read unswapped: 0xFFFE means the image has the opposite byte order to this machine.
    WORD nMark = Read16(pData, false);
    if (nMark != 0xFEFF && nMark != 0xFFFE)
        return FALSE;
    bool bSwap = nMark == 0xFFFE;
    WORD nCount = Read16(pData + 2, bSwap);
    DWORD nBlockSize = Read32(pData + 4, bSwap);
    size_t nOffsetBytes = PaddedOffsetBytes(nCount);
    if (nCount == 0 || nSize - UC_HEADER_SIZE < nOffsetBytes)
        return FALSE;

    // The extra offset after the last property is the total number of range values.
    WORD nValues = Read16(pData + UC_HEADER_SIZE + 2 * nCount, bSwap);
    size_t nNeeded = nOffsetBytes + 4 * size_t(nValues);
    if (nBlockSize < nNeeded || nSize - UC_HEADER_SIZE < nNeeded)
        return FALSE;

    BYTE* pBlock = static_cast<BYTE*>(ZQMalloc(nNeeded));
    if (!pBlock)
        return FALSE;
    WORD* aOffsets = reinterpret_cast<WORD*>(pBlock);
    for (size_t i = 0; i <= nCount; i++)
        aOffsets[i] = Read16(pData + UC_HEADER_SIZE + 2 * i, bSwap);
    DWORD* aRanges = reinterpret_cast<DWORD*>(pBlock + nOffsetBytes);
    for (size_t i = 0; i < nValues; i++)
        aRanges[i] = Read32(pData + UC_HEADER_SIZE + nOffsetBytes + 4 * i, bSwap);

    // Published before the checks because RangesAreSound reads these variables. The offsets are
    // checked first, since the range check indexes with them.
    pOffsets = aOffsets;
    pRanges = aRanges;
    nPropertyCount = nCount;
    if (!OffsetsAreSound(aOffsets, nCount) || !RangesAreSound()) {
        UcFreePropertyTable();
        return FALSE;
    }
    return TRUE;
}

void UcLoadPropertyTable()
{
    BYTE* pData = nullptr;
    int nSize = 0;
    if (!theFileSystem || theFileSystem->ReadFileA("ctype.dat", &pData, &nSize) != ZQFS_OK)
        ZQFatalFileError(u"ctype.dat");
    BOOL bLoaded = UcLoadPropertyTableFromMemory(pData, size_t(nSize));
    delete[] pData;
    // A damaged table is as unusable as a missing one.
    if (!bLoaded)
        ZQFatalFileError(u"ctype.dat");
}

void UcFreePropertyTable()
{
    ZQFree(pOffsets);
    pOffsets = nullptr;
    pRanges = nullptr;
    // With the count at 0, UcRangeContains rejects every property number before touching the null
    // pointers.
    nPropertyCount = 0;
}

void UcFreeTables(DWORD nMask)
{
    // Only the property table exists in this program; the other bits name tables that
    // nothing loads.
    if (nMask & UC_TABLE_PROPERTIES)
        UcFreePropertyTable();
}

bool UcRangeContains(DWORD nCode, int nProperty)
{
    if (nProperty < 0 || nProperty >= nPropertyCount)
        return false;
    int l, r;
    if (!PropertySpan(nProperty, &l, &r))
        return false;
    while (l <= r) {
        // Clearing the low bit lands on the first half of a pair. For l = 0 and r = 5, m is 2, and
        // the pair is entries 2 and 3.
        int m = ((l + r) / 2) & ~1;
        if (nCode > pRanges[m + 1])
            l = m + 2;
        else if (nCode < pRanges[m])
            r = m - 2;
        else
            return true;
    }
    return false;
}

bool UcHasProperty(DWORD nCode, DWORD nMask1, DWORD nMask2)
{
    if (!nMask1 && !nMask2)
        return false;
    // Needs no count check: UcRangeContains refuses numbers beyond the table. Property 49 is bit
    // 17 of the second mask.
    for (int p = 0; p < 32; p++)
        if ((nMask1 >> p) & 1 && UcRangeContains(nCode, p))
            return true;
    for (int p = 32; p < nPropertyCount && p < 64; p++)
        if ((nMask2 >> (p - 32)) & 1 && UcRangeContains(nCode, p))
            return true;
    return false;
}

bool UcMatchProperties(DWORD nCode, DWORD nMask1, DWORD nMask2, DWORD* pMatch1, DWORD* pMatch2)
{
    // With both masks empty the outputs stay unwritten, so callers set them beforehand.
    if (!nMask1 && !nMask2)
        return false;
    DWORD nFound1 = 0, nFound2 = 0;
    for (int p = 0; p < 32; p++)
        if ((nMask1 >> p) & 1 && UcRangeContains(nCode, p))
            nFound1 |= DWORD(1) << p;
    for (int p = 32; p < nPropertyCount && p < 64; p++)
        if ((nMask2 >> (p - 32)) & 1 && UcRangeContains(nCode, p))
            nFound2 |= DWORD(1) << (p - 32);
    *pMatch1 = nFound1;
    *pMatch2 = nFound2;
    return nFound1 || nFound2;
}
