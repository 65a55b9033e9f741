// The parser base: identity, the control packets and their flags, and leaving the device's
// lists when deleted.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/sockparser.h"
#include "tests/gpslib/devices/devicetesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

namespace
{

// Checks the state that a bare parser shares with its device, without any transfer data.
// PLAINPARSER adds nothing but a name and the type number 3, so whatever the tests see comes from
// ISOCKPARSER. The tests call the senders and handlers directly and then compare the parser's
// flags and counters with the packet header, which one test reads back through a connected peer.
// The device is declared before its parsers because a parser's destructor still reaches into the
// device's lists.
class PLAINPARSER : public ISOCKPARSER
{
public:
    explicit PLAINPARSER(CSOCKETDEVICE* pDevice) : ISOCKPARSER("PLAIN PARSER", 3, pDevice) {}
};

} // namespace

TEST(SOCKPARSER, StartsAutoDeletingWithAFreshIdAndNothingCounted)
{
    CSOCKETDEVICE device;
    std::set<int32_t> ids;
    for (int i = 0; i < 50; i++) {
        PLAINPARSER parser(&device);
        EXPECT_GE(parser.m_nId, 0);
        EXPECT_LE(parser.m_nId, 32767);
        ids.insert(parser.m_nId);
        EXPECT_EQ(parser.m_bAutoDelete, 1);
        // One sum covers six flags: as long as each is 0 or 1, a total of 0 means that none is
        // set.
        EXPECT_EQ(parser.m_bInitiator + parser.m_bError + parser.m_bAck + parser.m_bDone +
                      parser.m_bStarted + parser.m_bKeep,
                  0);
        EXPECT_EQ(parser.m_nSent + parser.m_nExpected + parser.m_nMode, 0);
        EXPECT_EQ(parser.m_pDevice, &device);
    }
    // Ids may repeat. Among 50 draws from 32768 values about 0.04 equal pairs are expected (50 x
    // 49 / 2 / 32768), so a limit of 40 does not fail by chance.
    EXPECT_GT(ids.size(), 40u) << "ids are drawn at random";
    PLAINPARSER onTheProgramsDevice(nullptr);
    EXPECT_EQ(onTheProgramsDevice.m_pDevice, &theSocketDevice);
    EXPECT_STREQ(onTheProgramsDevice.m_szName, "PLAIN PARSER");
}

TEST(SOCKPARSER, PreparePacketClearsEverythingAndFillsTheTransfersFields)
{
    CSOCKETDEVICE device;
    PLAINPARSER parser(&device);
    parser.m_nId = 1234;
    parser.m_nMode = 77;
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    // The filler makes a field that PreparePacket forgets visible; the last data byte is checked
    // below to show that the whole buffer is cleared, not just the header.
    memset(p.get(), 0xAB, sizeof(ISOCKPACKET));
    parser.PreparePacket(p.get());
    EXPECT_EQ(p->hdr.parsertype, 3u);
    EXPECT_EQ(p->hdr.parserid, 1234u);
    EXPECT_EQ(p->hdr.mode, 77u);
    EXPECT_EQ(p->hdr.flags + p->hdr.datasize + p->hdr.packetnum + p->hdr.subflags, 0u);
    EXPECT_EQ(p->data[ISOCK_MAX_PACKET - 1], 0);
    // FillHeader leaves the other fields as they are.
    p->hdr.flags = F_PKT_MORE;
    parser.m_nMode = 5;
    parser.FillHeader(p.get());
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_MORE));
    EXPECT_EQ(p->hdr.mode, 5u);
}

TEST(SOCKPARSER, SendBeginClearsAPreviousTransfersFlagsAndSendsTheMode)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    PLAINPARSER parser(&device);
    parser.m_bAck = parser.m_bDone = parser.m_bError = 1;
    parser.m_nMode = 42;
    EXPECT_EQ(parser.SendBegin(), 1);
    EXPECT_EQ(parser.m_bAck + parser.m_bDone + parser.m_bError, 0);
    // The counter moves after the packet takes its number, so the first packet carries 0 while
    // m_nSent is already 1.
    EXPECT_EQ(parser.m_nSent, 1);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
    EXPECT_EQ(p->hdr.mode, 42u);
    EXPECT_EQ(p->hdr.parserid, uint32_t(parser.m_nId));
    EXPECT_EQ(p->hdr.packetnum, 0u);
    EXPECT_EQ(memcmp(p->hdr.magic, "QTPX", 4), 0);
    // A cancel marks the transfer failed and acknowledged, and is numbered on.
    EXPECT_EQ(parser.SendCancel(), 1);
    EXPECT_EQ(parser.m_bError + parser.m_bAck, 2);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_CANCEL));
    EXPECT_EQ(p->hdr.packetnum, 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(SOCKPARSER, TheControlHandlersSetTheirFlags)
{
    CSOCKETDEVICE device;
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    memset(p.get(), 0, sizeof(ISOCKPACKET));
    PLAINPARSER initiator(&device);
    initiator.m_bInitiator = 1;
    initiator.m_nMode = 1;
    // Set beforehand so that the check after OnBegin proves the handler clears it and does not
    // merely leave it alone.
    initiator.m_bError = 1;
    p->hdr.parserid = uint32_t(initiator.m_nId);
    p->hdr.mode = 9;
    EXPECT_EQ(initiator.OnBegin(p.get()), 1);
    EXPECT_EQ(initiator.m_nMode, 9) << "the initiator takes the mode the responder echoes";
    EXPECT_EQ(initiator.m_bStarted, 1);
    EXPECT_EQ(initiator.m_bError, 0);
    p->hdr.mode = 11;
    EXPECT_EQ(initiator.OnEnd(p.get()), 1);
    EXPECT_EQ(initiator.m_nMode, 11);
    EXPECT_EQ(initiator.m_bAck, 1);
    EXPECT_EQ(initiator.m_bError, 0);
    EXPECT_EQ(initiator.OnCancel(p.get()), 1);
    EXPECT_EQ(initiator.m_bError, 1);
    // Without a connection a control packet does not go out, but is counted all the same.
    PLAINPARSER lonely(&device);
    // The result 0 tells the caller that nothing went out; m_nSent therefore counts attempts, not
    // deliveries.
    EXPECT_EQ(lonely.SendEnd(), 0);
    EXPECT_EQ(lonely.m_nSent, 1);
}

TEST(SOCKPARSER, AParserDeletedWhileQueuedOrRegisteredIsInNeitherList)
{
    CSOCKETDEVICE device; // not connected: nothing is sent and no thread starts
    auto* pQueued = new PLAINPARSER(&device);
    auto* pBoth = new PLAINPARSER(&device);
    auto* pRegistered = new PLAINPARSER(&device);
    device.AddSendParser(pQueued);
    device.AddSendParser(pBoth);
    device.AddRecvParser(pBoth);
    device.AddRecvParser(pRegistered);
    device.AddRecvParser(pRegistered); // once only
    // Three AddRecvParser calls leave two entries, as a parser already in the list is not added
    // again.
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 2);
    delete pQueued;
    delete pBoth;
    EXPECT_EQ(device.m_lSendParsers.GetCount(), 0);
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 1);
    // The lookup needs both the type, 3 from PLAINPARSER's constructor, and the id; the survivor
    // must still be found after its neighbour has gone.
    EXPECT_EQ(device.FindRecvParser(3, uint32_t(pRegistered->m_nId)), pRegistered);
    delete pRegistered;
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
}
