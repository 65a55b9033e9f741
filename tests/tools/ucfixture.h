#pragma once
// Writer of small "ctype.dat" images for the Unicode property tests.
#include <cstdint>
#include <vector>

struct ZQTESTUCRANGE {
    int nProperty;
    uint32_t nFirst, nLast;
};

// Ranges must be given per property in ascending order; properties without ranges get the
// empty offset. bSwapped writes every value byte-swapped (a file of the other byte order).
std::vector<uint8_t> ZQTestBuildCtype(int nPropertyCount, const std::vector<ZQTESTUCRANGE>& aRanges,
                                      bool bSwapped = false);
