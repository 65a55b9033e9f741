/*
 * Halves the candidate range of a sorted record array, stepping by byte offsets, until the compare
 * callback answers 0 or no candidate is left.
 */
#include "gpslib/geodb/binarysearch.h"

void* BinarySearch(const void* pArray, const void* pKey, int nCount, int nRecordSize,
                   BINARYSEARCHCOMPARE pfnCompare)
{
    if (!pArray || nCount <= 0 || nRecordSize <= 0)
        return nullptr;
    const BYTE* pBase = static_cast<const BYTE*>(pArray);
    int nLow = 0;           // first candidate
    int nHigh = nCount - 1; // last candidate
    while (nLow <= nHigh) {
        int nMiddle = nLow + (nHigh - nLow) / 2; // no overflow for counts near INT_MAX
        const BYTE* pRecord = pBase + size_t(nMiddle) * size_t(nRecordSize);
        int nOrder = pfnCompare(pKey, pRecord);
        if (nOrder == 0)
            return const_cast<BYTE*>(pRecord);
        // The sign is the reverse of the C library's bsearch: positive means the key lies before
        // the record.
        if (nOrder > 0)
            nHigh = nMiddle - 1;
        else
            nLow = nMiddle + 1;
    }
    return nullptr;
}
