#include "gpslib/devices/sockpacket.h"

#include <cstring>

// RFC 1071: 16-bit words added into 32 bits, the carries folded back twice, the sum inverted.
// The words are little-endian pairs; an odd last byte is a word of its own below 256.
static uint32_t InternetChecksum(const uint8_t* p, size_t nBytes)
{
    uint32_t nSum = 0;
    size_t i = 0;
    for (; i + 1 < nBytes; i += 2)
        nSum += uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8);
    if (i < nBytes)
        nSum += p[i];
    nSum = (nSum >> 16) + (nSum & 0xFFFF);
    nSum = (nSum >> 16) + (nSum & 0xFFFF);
    return ~nSum & 0xFFFF;
}

uint32_t ISockChecksum(const ISOCKPACKET* pPacket, uint32_t nDataSize)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pPacket);
    return InternetChecksum(p + ISOCK_CHECKSUM_FROM,
                            ISOCK_HEADER_SIZE - ISOCK_CHECKSUM_FROM + size_t(nDataSize));
}

void ISockSeal(ISOCKPACKET* pPacket)
{
    memcpy(pPacket->hdr.magic, "QTPX", 4);
    pPacket->hdr.checksum = ISockChecksum(pPacket, pPacket->hdr.datasize);
}

bool ISockChecksumMatches(const ISOCKPACKET* pPacket)
{
    if (pPacket->hdr.datasize > ISOCK_MAX_PACKET)
        return false;
    return pPacket->hdr.checksum == ISockChecksum(pPacket, pPacket->hdr.datasize);
}
