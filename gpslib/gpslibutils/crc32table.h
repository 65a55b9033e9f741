#pragma once
// The table-driven CRC-32 of IEEE 802.3 and zip (reflected, polynomial 0xEDB88320). The
// caller picks the start value and whether to invert the result: the state variables'
// hashes start from 0 and keep the raw value, the common checksum starts from 0xFFFFFFFF
// and inverts. Any thread may use a table once it is constructed; it never changes.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>

class CRC32TABLE
{
public:
    CRC32TABLE();

    // Runs the bytes through the CRC held in *pCrc, updating it. 0 when pData is null
    // (*pCrc unchanged), else 1.
    int Update(const void* pData, size_t nLength, DWORD* pCrc) const;
    DWORD GetEntry(int n) const { return aTable[n & 255]; }

private:
    DWORD aTable[256]; // entry i: i shifted right eight times through the polynomial
};
