// The text message: its packets, its limits, and texts both ways with the Python peer.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/charmessageparser.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/devices/devicetesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

// Builds a packet by hand, as a sender would. datasize counts bytes, two per UTF-16 unit plus two
// for the terminator: "Hello, " gives 2 * 7 + 2 = 16. An empty text without terminator gives 0,
// which suits BEGIN and END.
std::unique_ptr<ISOCKPACKET> TextPacket(uint32_t nId, uint32_t nNum, uint32_t nFlags,
                                        const std::u16string& sText, bool bTerminate = true)
{
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    memset(p.get(), 0, sizeof(ISOCKPACKET));
    p->hdr.parsertype = SOCKPARSER_CHARMESSAGE;
    p->hdr.parserid = nId;
    p->hdr.packetnum = nNum;
    p->hdr.flags = nFlags;
    p->hdr.datasize = uint32_t(2 * sText.size() + (bTerminate ? 2 : 0));
    // The terminator needs no copying, since the memset has left zeros behind the text. The text
    // must fit into the packet's data.
    memcpy(p->data, sText.data(), 2 * sText.size());
    return p;
}

} // namespace

TEST(CHARMESSAGE, ATextOfTenTwentyThreeCharactersIsOnePacketOfTwoKilobytes)
{
    CSOCKETDEVICE device;
    CHARMESSAGEPARSER parser(&device);
    // The longest text that is kept whole: 1023 * 2 bytes plus a 2-byte terminator make 2048.
    std::u16string sText(1023, u'\x263A');
    parser.SetMessage(sText.c_str());
    EXPECT_EQ(parser.m_nTextBytes, 2048);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    memset(p.get(), 0, sizeof(ISOCKPACKET));
    ASSERT_EQ(parser.GetFirstPacket(p.get()), 1);
    EXPECT_EQ(p->hdr.datasize, 2048u);
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_DATA | F_PKT_LAST));
    EXPECT_EQ(p->hdr.parsertype, 3u);
    EXPECT_EQ(p->hdr.parserid, uint32_t(parser.m_nId));
    // The first 2046 bytes are the text, the last two its terminator.
    EXPECT_EQ(memcmp(p->data, sText.data(), 2046), 0);
    EXPECT_EQ(p->data[2046] | p->data[2047], 0);
    // The one packet already carried LAST, so there is nothing more to fetch, and OnDataSent puts
    // the sent count back to 0.
    EXPECT_EQ(parser.GetNextPacket(p.get()), 0);
    EXPECT_EQ(parser.OnDataSent(), 1);
    EXPECT_EQ(parser.m_nSentBytes, 0);
}

TEST(CHARMESSAGE, TextsAreCutAtTenTwentyThreeCharacters)
{
    CSOCKETDEVICE device;
    CHARMESSAGEPARSER parser(&device);
    std::u16string sLong(5000, u'x');
    parser.SetMessage(sLong.c_str());
    EXPECT_EQ(ZQStrLenW(parser.GetMessage()), 1023);
    EXPECT_EQ(parser.m_nTextBytes, 2048);
    // A null text clears the message: the size becomes 0, not the 2 bytes of a lone terminator.
    parser.SetMessage(nullptr);
    EXPECT_EQ(parser.m_nTextBytes, 0);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    EXPECT_EQ(parser.GetFirstPacket(p.get()), 0) << "no text, no data packet";

    // Received: within datasize, terminated or not, and appended only up to the limit.
    struct {
        const char* szWhy;
        std::u16string sFirst;
        bool bTerminate;
        std::u16string sMore;
        size_t nExpected;
    } aCases[] = {
        {"terminated", u"abc", true, u"", 3},
        {"unterminated: datasize ends it", u"abcd", false, u"", 4},
        {"a long first packet", std::u16string(3000, u'y'), true, u"", 1023},
        {"more appends", u"ab", true, u"cd", 4},
        {"more stops at the limit", std::u16string(1020, u'z'), true, u"123456", 1023},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // A new receiver per case, so that no text is left over from the case before.
        CHARMESSAGEPARSER receiver(&device);
        receiver.OnData(TextPacket(1, 0, F_PKT_DATA, c.sFirst, c.bTerminate).get());
        if (!c.sMore.empty())
            receiver.OnMore(TextPacket(1, 1, F_PKT_MORE, c.sMore).get());
        std::u16string sGot = receiver.GetMessage();
        EXPECT_EQ(sGot.size(), c.nExpected);
        // The expected text is both parts joined and then cut. In the last case 1020 + 6
        // characters are cut to 1023, so only "123" of the second part stays.
        EXPECT_EQ(sGot, (c.sFirst + c.sMore).substr(0, c.nExpected));
    }
}

TEST(CHARMESSAGE, DataWithoutLastFillsTheTextAndTheBoxComesWithLast)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    EXPECT_EQ(device.ProcessReceivedData(TextPacket(5, 0, F_PKT_BEGIN, u"", false).get()), 0);
    // Without LAST the text can already be read from the parser, but no box is shown.
    EXPECT_EQ(device.ProcessReceivedData(TextPacket(5, 1, F_PKT_DATA, u"Hello, ").get()), 0);
    // 3 is the parser type of text messages and 5 the id used in the packets. The pointer is good
    // only until END, when the device deletes the parser.
    auto* pParser = static_cast<CHARMESSAGEPARSER*>(device.FindRecvParser(3, 5));
    ASSERT_NE(pParser, nullptr);
    EXPECT_EQ(std::u16string(pParser->GetMessage()), u"Hello, ");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(device.ProcessReceivedData(TextPacket(5, 2, F_PKT_MORE | F_PKT_LAST, u"world").get()),
              0);
    // The terminator that ended the first packet does not end up between the two parts.
    EXPECT_TRUE(boxes.Has("Message received!", "Hello, world"));
    EXPECT_EQ(device.ProcessReceivedData(TextPacket(5, 3, F_PKT_END, u"", false).get()), 0);
    EXPECT_EQ(device.FindRecvParser(3, 5), nullptr) << "deleted once it answered END";
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(CHARMESSAGE, AnEmptyTextSendsBeginAndEndOnlyAndShowsNothing)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    EXPECT_EQ(device.SendTextMessage(u""), 0);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
    uint32_t nId = p->hdr.parserid;
    // The test plays the other side: it answers BEGIN with a BEGIN of the same id, and the device
    // goes on from there.
    ASSERT_TRUE(peer.Send(3, nId, 0, F_PKT_BEGIN));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_END));
    // Number 1 directly after the BEGIN shows that no data packet came between.
    EXPECT_EQ(p->hdr.packetnum, 1u);
    ASSERT_TRUE(peer.Send(3, nId, 1, F_PKT_END));
    // The parsers go away some time after the END is sent, so the lists are polled, under the
    // device's lock.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(device.Lock());
        return device.m_lRecvParsers.GetCount() == 0 && device.m_lSendParsers.GetCount() == 0;
    }));
    // The receiving side of an empty text: BEGIN and END, no box.
    EXPECT_EQ(device.ProcessReceivedData(TextPacket(8, 0, F_PKT_BEGIN, u"", false).get()), 0);
    EXPECT_EQ(device.ProcessReceivedData(TextPacket(8, 1, F_PKT_END, u"", false).get()), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(CHARMESSAGE, ThePythonPeerSendsATextAndTheDeviceShowsIt)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    uint16_t nPort = FreeLoopbackPort();
    device.SetPort(nPort);
    ASSERT_EQ(device.StartServer(), 1);
    // The peer is started only once the device listens, or its connection could be refused.
    ASSERT_TRUE(WaitFor([&] { return device.IsListening(); }));
    // The quotes keep the text one argument for the shell in spite of its blanks.
    PEERRUN run = RunPythonPeer("send-text " + std::to_string(nPort) + " 'Grüße vom Desktop'");
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    // The box may come up after the peer has exited, hence the wait.
    EXPECT_TRUE(boxes.WaitFor("Message received!", "Grüße vom Desktop"));
    EXPECT_EQ(device.Close(), 1);
}

TEST(CHARMESSAGE, TheDeviceSendsATextAndThePythonPeerPrintsIt)
{
    BOXRECORDER boxes;
    uint16_t nPort = FreeLoopbackPort();
    std::string sCommand = "python3 " + PythonPeerPath() + " recv-text " + std::to_string(nPort);
    FILE* pPipe = popen(sCommand.c_str(), "r");
    ASSERT_NE(pPipe, nullptr);
    char szLine[4096] = "";
    // The peer prints READY first; reading that line holds the test back until then, before it
    // connects.
    ASSERT_TRUE(fgets(szLine, sizeof(szLine), pPipe));
    EXPECT_STREQ(szLine, "READY\n");
    CSOCKETDEVICE device;
    device.SetPort(nPort);
    ASSERT_EQ(device.ConnectToHost("127.0.0.1"), 1);
    EXPECT_EQ(device.SendTextMessage(u"Route \x2192 Vaduz"), 0);
    std::string sOutput;
    // Reads until the peer closes its output, after which pclose collects its exit status.
    while (fgets(szLine, sizeof(szLine), pPipe))
        sOutput += szLine;
    EXPECT_EQ(pclose(pPipe), 0);
    // The arrow U+2192 went out as one UTF-16 unit and is printed as the three UTF-8 bytes E2 86
    // 92.
    EXPECT_EQ(sOutput, "TEXT Route \xE2\x86\x92 Vaduz\n");
    EXPECT_TRUE(WaitFor([&] { return !device.IsConnected(); }));
    // Sending shows no box; only a received text does.
    EXPECT_TRUE(boxes.Boxes().empty());
}
