/*
 * Builds a property table in memory: mark, property count, byte size of both arrays, offsets,
 * range values. Swapping is done per value on writing, so the layout is the same in either byte
 * order.
 */
#include "tests/tools/ucfixture.h"

namespace
{

void Put16(std::vector<uint8_t>& v, uint16_t n, bool bSwapped)
{
    if (bSwapped)
        n = uint16_t((n >> 8) | (n << 8));
    v.push_back(uint8_t(n));
    v.push_back(uint8_t(n >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t n, bool bSwapped)
{
    if (bSwapped)
        n = (n >> 24) | ((n >> 8) & 0xFF00) | ((n << 8) & 0xFF0000) | (n << 24);
    for (int i = 0; i < 4; i++)
        v.push_back(uint8_t(n >> (8 * i)));
}

} // namespace

std::vector<uint8_t> ZQTestBuildCtype(int nPropertyCount, const std::vector<ZQTESTUCRANGE>& aRanges,
                                      bool bSwapped)
{
    std::vector<uint16_t> aOffsets;
    std::vector<uint32_t> aValues;
    for (int p = 0; p < nPropertyCount; p++) {
        // Offsets count 32-bit values, not ranges or bytes: two ranges for property 0 make
        // property 1 start at 4.
        uint16_t nStart = uint16_t(aValues.size());
        for (const ZQTESTUCRANGE& r : aRanges) {
            if (r.nProperty != p)
                continue;
            aValues.push_back(r.nFirst);
            aValues.push_back(r.nLast);
        }
        aOffsets.push_back(aValues.size() == nStart ? 0xFFFF : nStart);
    }
    // The extra entry marks the end of the last property. Two properties thus give three entries,
    // and one pad entry keeps the values on a 4-byte boundary.
    aOffsets.push_back(uint16_t(aValues.size()));
    if (aOffsets.size() % 2)
        aOffsets.push_back(0);

    std::vector<uint8_t> v;
    Put16(v, 0xFEFF, bSwapped);
    Put16(v, uint16_t(nPropertyCount), bSwapped);
    Put32(v, uint32_t(aOffsets.size() * 2 + aValues.size() * 4), bSwapped);
    for (uint16_t n : aOffsets)
        Put16(v, n, bSwapped);
    for (uint32_t n : aValues)
        Put32(v, n, bSwapped);
    return v;
}
