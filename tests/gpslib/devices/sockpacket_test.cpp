// The packet format: the checksum's coverage and arithmetic, against a slow reference and the
// independent Python peer, and reading packets off a stream.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockpacket.h"
#include "tests/gpslib/devices/devicetesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace
{

// The Internet checksum written out plainly: 16-bit words from byte pairs, low byte first.
uint32_t ReferenceChecksum(const uint8_t* p, size_t nBytes)
{
    uint64_t nSum = 0;
    for (size_t i = 0; i < nBytes; i += 2) {
        uint32_t nWord = p[i];
        // An odd final byte stands alone as the low half of its word. Bytes 01 02 03 give 0x0201 +
        // 0x0003 = 0x0204, which inverts to 0xFDFB.
        if (i + 1 < nBytes)
            nWord |= uint32_t(p[i + 1]) << 8;
        nSum += nWord;
    }
    // One fold can itself carry, hence the loop: 0x1FFFF folds to 0x10000, and that to 1.
    while (nSum >> 16)
        nSum = (nSum & 0xFFFF) + (nSum >> 16);
    return uint32_t(~nSum & 0xFFFF);
}

// The seed makes the bytes reproducible. The packet comes back unsealed, with magic and checksum
// still zero, so callers that need them must run ISockSeal.
std::unique_ptr<ISOCKPACKET> MakePacket(uint32_t nSize, uint32_t nSeed)
{
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    memset(p.get(), 0, sizeof(ISOCKPACKET));
    std::mt19937 rng(nSeed);
    auto* pBytes = reinterpret_cast<uint8_t*>(p.get());
    for (size_t i = 8; i < ISOCK_HEADER_SIZE + nSize; i++)
        pBytes[i] = uint8_t(rng());
    // Must follow the fill, which also puts random bytes into the size field.
    p->hdr.datasize = nSize;
    return p;
}

} // namespace

TEST(SOCKPACKET, EmptyPacketIsFortyEightBytesAndItsChecksumCoversTheHeaderFromByteEight)
{
    auto p = MakePacket(0, 1);
    ISockSeal(p.get());
    EXPECT_EQ(ISockWireSize(p.get()), 48u);
    EXPECT_EQ(memcmp(p->hdr.magic, "QTPX", 4), 0);
    const auto* pBytes = reinterpret_cast<const uint8_t*>(p.get());
    EXPECT_EQ(p->hdr.checksum, ReferenceChecksum(pBytes + 8, 40));
    EXPECT_EQ(p->hdr.checksum >> 16, 0u);
    p->data[0] ^= 0xFF; // beyond datasize: not covered
    EXPECT_TRUE(ISockChecksumMatches(p.get()));
}

TEST(SOCKPACKET, AnOddPayloadsLastByteEntersTheSumBelowTwoHundredFiftySix)
{
    for (uint32_t nSize : {1u, 3u, 33u, 32719u}) {
        SCOPED_TRACE(nSize);
        auto p = MakePacket(nSize, nSize);
        const auto* pBytes = reinterpret_cast<const uint8_t*>(p.get());
        // The 40 covered header bytes are an even count, so an odd nSize leaves the last payload
        // byte unpaired.
        EXPECT_EQ(ISockChecksum(p.get(), nSize), ReferenceChecksum(pBytes + 8, 40 + nSize));
        // Raising the last byte by one lowers the inverted sum by one, not by 256.
        p->data[nSize - 1] = 0x10;
        uint32_t nBefore = ISockChecksum(p.get(), nSize);
        p->data[nSize - 1] = 0x11;
        uint32_t nAfter = ISockChecksum(p.get(), nSize);
        // The second case is the wrap: a folded sum of 0xFFFF inverts to 0, and adding one folds
        // it to 1, which inverts to 0xFFFE.
        EXPECT_TRUE(nBefore - nAfter == 1 || (nBefore == 0 && nAfter == 0xFFFE))
            << nBefore << " " << nAfter;
    }
}

TEST(SOCKPACKET, BytesZeroToSevenDoNotChangeTheChecksumAndEveryLaterByteDoes)
{
    auto p = MakePacket(21, 7);
    ISockSeal(p.get());
    auto* pBytes = reinterpret_cast<uint8_t*>(p.get());
    for (size_t i = 0; i < ISOCK_HEADER_SIZE + 21; i++) {
        if (i >= 4 && i < 8)
            continue; // the checksum field itself
        SCOPED_TRACE(i);
        pBytes[i] ^= 0x01;
        // With the checksum field skipped, i < 8 holds just for the four magic bytes, so a damaged
        // magic still counts as a match here.
        EXPECT_EQ(ISockChecksumMatches(p.get()), i < 8);
        // Undo the flip so that each round tests one changed byte.
        pBytes[i] ^= 0x01;
    }
}

TEST(SOCKPACKET, ChecksumsOfThePythonPeerAndOfTheDeviceAgreeOnRandomPackets)
{
    std::string sDir = ZQMakeTempDir("sockpacket");
    std::string sFile = sDir + "/packets.bin";
    PEERRUN run = RunPythonPeer("checksums " + sFile + " 60 75");
    ASSERT_EQ(run.nStatus, 0) << run.sOutput;
    std::string sBytes = ZQReadFileText(sFile);
    ASSERT_FALSE(sBytes.empty());
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    size_t nAt = 0;
    int nPackets = 0;
    while (nAt + ISOCK_HEADER_SIZE <= sBytes.size()) {
        memcpy(&p->hdr, sBytes.data() + nAt, ISOCK_HEADER_SIZE);
        // The size comes from the file, so it is held against the limit and the bytes left before
        // it drives the payload copy.
        ASSERT_LE(p->hdr.datasize, ISOCK_MAX_PACKET);
        ASSERT_LE(nAt + ISockWireSize(p.get()), sBytes.size());
        memcpy(p->data, sBytes.data() + nAt + ISOCK_HEADER_SIZE, p->hdr.datasize);
        EXPECT_TRUE(ISockChecksumMatches(p.get())) << "packet " << nPackets;
        // Keep the peer's value, since sealing overwrites the field.
        uint32_t nPeer = p->hdr.checksum;
        ISockSeal(p.get());
        EXPECT_EQ(p->hdr.checksum, nPeer);
        nAt += ISockWireSize(p.get());
        nPackets++;
    }
    EXPECT_EQ(nPackets, 60);
    // The loop stops quietly at a tail shorter than a header; this catches such leftovers.
    EXPECT_EQ(nAt, sBytes.size());
    ZQRemoveTree(sDir);
}

namespace
{

// Returns just the bytes that go on the wire. nId is both seed and parserid, letting a reader tell
// packets apart.
std::string Sealed(uint32_t nId, uint32_t nSize, bool bGood)
{
    auto p = MakePacket(nSize, nId);
    p->hdr.parserid = nId;
    ISockSeal(p.get());
    // Done after sealing, so the checksum is the only thing wrong with the packet.
    if (!bGood)
        p->hdr.checksum ^= 1;
    return std::string(reinterpret_cast<const char*>(p.get()), ISockWireSize(p.get()));
}

} // namespace

TEST(SOCKPACKET, ReadPacketDropsBadChecksumsAndEndsOnClosureOrAnImpossibleSize)
{
    std::string sOversize = Sealed(9, 0, true);
    uint32_t nHuge = ISOCK_MAX_PACKET + 1;
    // Overwrites datasize in the sealed bytes. The checksum is now stale too, yet the expected
    // answer is -1 and not a skip, so the size has to be judged first.
    memcpy(&sOversize[32], &nHuge, 4);
    // The cut-off cases: 20 bytes fall short of the 48-byte header, and 100 bytes hold a header
    // plus 52 of the 100 payload bytes.
    struct {
        const char* szWhy;
        std::string sStream;
        std::vector<uint32_t> aIds; // the packets read, then the end
        int nEnd;                   // the answer at the end
    } aCases[] = {
        {"two packets, then closed", Sealed(1, 0, true) + Sealed(2, 5, true), {1, 2}, 0},
        {"a bad checksum is skipped", Sealed(1, 3, false) + Sealed(2, 0, true), {2}, 0},
        {"closed inside a header", Sealed(1, 0, true) + std::string(20, 'x'), {1}, 0},
        {"closed inside a payload", Sealed(1, 100, true).substr(0, 100), {}, 0},
        {"a size beyond the limit ends the stream", sOversize + Sealed(2, 0, true), {}, -1},
    };
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQOSSOCKET hWrite, hRead;
        ASSERT_TRUE(ZQOSCreateSocketPair(&hWrite, &hRead));
        // The whole stream is sent before anything reads, on one thread, so a case must stay small
        // enough for the socket's buffer. The longest here is 101 bytes.
        ASSERT_EQ(ZQOSSendSocket(hWrite, c.sStream.data(), int(c.sStream.size())),
                  int(c.sStream.size()));
        // Closing the writing end first lets the reader meet the end of the stream instead of
        // waiting for more.
        ZQOSCloseSocket(hWrite);
        for (uint32_t nId : c.aIds) {
            // A dropped packet gets no answer of its own: in the bad checksum case the first call
            // already delivers id 2.
            EXPECT_GT(CSOCKETDEVICE::ReadPacket(hRead, p.get()), 0);
            EXPECT_EQ(p->hdr.parserid, nId);
        }
        EXPECT_EQ(CSOCKETDEVICE::ReadPacket(hRead, p.get()), c.nEnd);
        ZQOSCloseSocket(hRead);
    }
}
