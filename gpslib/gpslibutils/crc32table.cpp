/*
 * Precomputes the effect of eight bit steps for each byte value, so Update needs one lookup per
 * byte and can take long data in pieces.
 */
#include "gpslib/gpslibutils/crc32table.h"

static const DWORD CRC32_POLYNOMIAL = 0xEDB88320u; // IEEE 802.3, bit-reversed

CRC32TABLE::CRC32TABLE()
{
    for (DWORD i = 0; i < 256; i++) {
        DWORD nEntry = i;
        for (int nBit = 0; nBit < 8; nBit++)
            nEntry = (nEntry & 1) ? (nEntry >> 1) ^ CRC32_POLYNOMIAL : nEntry >> 1;
        aTable[i] = nEntry;
    }
}

int CRC32TABLE::Update(const void* pData, size_t nLength, DWORD* pCrc) const
{
    // Null is refused even when nLength is 0.
    if (!pData)
        return 0;
    const BYTE* pByte = static_cast<const BYTE*>(pData);
    DWORD nCrc = *pCrc;
    for (size_t i = 0; i < nLength; i++)
        nCrc = (nCrc >> 8) ^ aTable[(nCrc ^ pByte[i]) & 255];
    *pCrc = nCrc;
    return 1;
}
