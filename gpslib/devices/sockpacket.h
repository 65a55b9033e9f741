#pragma once
// The packets of the desktop link: a 48-byte header, little-endian, followed by at most
// ISOCK_MAX_PACKET payload bytes; nothing separates packets on the stream. The checksum is the
// Internet checksum (RFC 1071) of header bytes 8 to 47 and the payload, with bytes paired in
// little-endian order. Plain records: any thread may use its own packets.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "packets are read into and sent from their records as they lie in memory");

enum : uint32_t {
    ISOCK_MAX_PACKET = 32720,  // payload bytes a packet may carry
    ISOCK_PACKET_SIZE = 32768, // header and payload area in memory
    ISOCK_HEADER_SIZE = 48,
    ISOCK_CHECKSUM_FROM = 8, // bytes before this offset are not covered
};

// Packet flags.
enum : uint32_t {
    F_PKT_DATA = 0x1,
    F_PKT_MORE = 0x2,
    F_PKT_LAST = 0x4,
    F_PKT_ITEM = 0x20,
    F_PKT_COMMAND = 0x40,
    F_PKT_BEGIN = 0x100,
    F_PKT_END = 0x200,
    F_PKT_CANCEL = 0x400,
};

// Kinds of transfer (parsertype).
enum : uint32_t {
    SOCKPARSER_FILE = 1,
    SOCKPARSER_USERPOI = 2,
    SOCKPARSER_CHARMESSAGE = 3,
    SOCKPARSER_MAPS = 4,
    SOCKPARSER_DATABASE = 6,
};

struct ISOCKPACKETHEADER {
    char magic[4];        // "QTPX"; set by the sender, not checked
    uint32_t checksum;    // the 16-bit checksum in the low half
    uint32_t reserved[2]; // zero
    uint32_t parsertype;  // SOCKPARSER_*
    uint32_t parserid;    // the transfer, chosen by the initiator
    uint32_t packetnum;   // among the packets its sender sent in this transfer, from 0
    uint32_t flags;       // F_PKT_*
    uint32_t datasize;    // payload bytes that follow, 0 to ISOCK_MAX_PACKET
    uint32_t mode;        // the transfer's mode word, by parser type
    uint32_t subflags;    // chunk flags of the parser type
    uint32_t reserved2;   // zero
};
static_assert(sizeof(ISOCKPACKETHEADER) == ISOCK_HEADER_SIZE, "the header is 48 bytes on the wire");

struct ISOCKPACKET {
    ISOCKPACKETHEADER hdr;
    uint8_t data[ISOCK_MAX_PACKET];
};
static_assert(sizeof(ISOCKPACKET) == ISOCK_PACKET_SIZE, "one packet buffer is 32 KB");

// The checksum of header bytes 8 to 47 and nDataSize payload bytes (which the caller has
// checked against ISOCK_MAX_PACKET), as it goes into the header's checksum field.
uint32_t ISockChecksum(const ISOCKPACKET* pPacket, uint32_t nDataSize);
// Writes the magic and the checksum of the packet's own datasize.
void ISockSeal(ISOCKPACKET* pPacket);
// Whether the header's checksum field matches the packet (datasize within its limit).
bool ISockChecksumMatches(const ISOCKPACKET* pPacket);
// The bytes a packet takes on the wire.
inline size_t ISockWireSize(const ISOCKPACKET* pPacket)
{
    return ISOCK_HEADER_SIZE + pPacket->hdr.datasize;
}
