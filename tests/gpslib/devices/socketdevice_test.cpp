// The socket device: starting in each role, the partner look-up, stopping, the reports, and the
// transfer engine (queue, waits, dispatch) against a raw peer and a second device. Every
// socket is on 127.0.0.1; addresses elsewhere only ever reach the refusing connect hook.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/charmessageparser.h"
#include "gpslib/devices/sockparsers/sockparser.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"
#include "tests/gpslib/devices/devicetesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Guards the four lists below: the hooks may be called from a device's own threads while the test
// fills or reads them.
std::mutex mtxNet;
std::vector<std::string> vConnects; // "a.b.c.d:port" of every connect asked for
std::vector<std::string> vResolves; // every name looked up
std::vector<uint32_t> vLocal;       // the machine's addresses
// Names the fake resolver knows, each with its address.
std::vector<std::pair<std::string, uint32_t>> vNames;

std::string Dotted(uint32_t nAddress)
{
    char sz[32];
    ZQOSFormatIPv4(nAddress, sz, sizeof(sz));
    return sz;
}

// Inverse of Dotted for the literals of the tests; both lean on the platform layer, so comparisons
// do not depend on the byte order.
uint32_t Address(const char* szDotted)
{
    uint32_t n = 0;
    ZQOSParseIPv4(szDotted, &n);
    return n;
}

// Only loopback connects for real; everything else is refused before it leaves the machine.
int RecordConnect(uint32_t nAddress, uint16_t nPort)
{
    std::lock_guard<std::mutex> lock(mtxNet);
    vConnects.push_back(Dotted(nAddress) + ":" + std::to_string(nPort));
    // 1 lets the real connect go ahead, 0 refuses it.
    return nAddress == Address("127.0.0.1") ? 1 : 0;
}

// The table answers first; a text that is not in it succeeds only as a dotted address. DESKTOP
// without an entry therefore fails, and no real look-up takes place.
int FakeResolve(const char* szName, uint32_t* pAddress)
{
    std::lock_guard<std::mutex> lock(mtxNet);
    vResolves.push_back(szName);
    for (const auto& name : vNames) {
        if (name.first == szName) {
            *pAddress = name.second;
            return 1;
        }
    }
    return ZQOSParseIPv4(szName, pAddress);
}

// Writes no more than nMax addresses and returns how many it wrote.
int FakeLocal(uint32_t* aAddresses, int nMax)
{
    std::lock_guard<std::mutex> lock(mtxNet);
    int n = 0;
    for (uint32_t a : vLocal) {
        if (n < nMax)
            aAddresses[n++] = a;
    }
    return n;
}

// The network as the tests see it: hooks installed, records cleared.
class FAKENET
{
public:
    // A test with this object starts on a machine that has loopback only and no known names; one
    // that needs more changes the lists afterwards, under the lock.
    FAKENET()
    {
        std::lock_guard<std::mutex> lock(mtxNet);
        vConnects.clear();
        vResolves.clear();
        vLocal = {Address("127.0.0.1")};
        vNames.clear();
        ZQOSSetConnectHook(RecordConnect);
        ZQOSSetResolveHook(FakeResolve);
        ZQOSSetLocalAddressHook(FakeLocal);
    }
    // Null takes the hooks out, so the next test, which may use no FAKENET, reaches the real
    // functions again.
    ~FAKENET()
    {
        ZQOSSetConnectHook(nullptr);
        ZQOSSetResolveHook(nullptr);
        ZQOSSetLocalAddressHook(nullptr);
    }
    std::vector<std::string> Connects()
    {
        // A copy, taken under the lock, so the caller can compare it while devices run on.
        std::lock_guard<std::mutex> lock(mtxNet);
        return vConnects;
    }
};

// Sets the port twice, as text in the configuration and as a number in the device. The role is a
// parameter, and a server test uses this function too.
void ConfigureClient(CSOCKETDEVICE& device, uint16_t nPort, int nRole)
{
    SOCKDEVICE_CFG cfg;
    memset(&cfg, 0, sizeof(cfg));
    ZQOSUtf8ToWide("127.0.0.1", cfg.szAddr, 256);
    ZQOSUtf8ToWide(std::to_string(nPort).c_str(), cfg.szPort, 22);
    cfg.nRole = nRole;
    device.SetConfig(&cfg);
    device.SetPort(nPort);
}

// A server on a port of its own and a client connected to it; both ends up.
void ConnectPair(CSOCKETDEVICE& server, CSOCKETDEVICE& client)
{
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    ASSERT_EQ(server.StartServer(), 1);
    // Connecting earlier could find nobody on the port. The server also takes the client in on its
    // own time, so both ends count as up only after the last wait.
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    ConfigureClient(client, nPort, SOCKDEVICE_ROLE_CLIENT);
    ASSERT_EQ(client.Connect(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsConnected(); }));
}

} // namespace

TEST(SOCKETDEVICE, StartAsServerNeverConnectsAndListensOnLoopback)
{
    FAKENET net;
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    uint16_t nPort = FreeLoopbackPort();
    ConfigureClient(device, nPort, SOCKDEVICE_ROLE_SERVER);
    EXPECT_EQ(device.StartAs(SOCKDEVICE_ROLE_SERVER), 1);
    EXPECT_TRUE(WaitFor([&] { return device.IsListening(); }));
    EXPECT_TRUE(net.Connects().empty());
    EXPECT_EQ(device.m_nAddr, Address("127.0.0.1"));
    // IsConnected on a listening device: false, and the status stays "listening".
    EXPECT_FALSE(device.IsConnected());
    EXPECT_EQ(device.GetStatus(), SOCKDEVICE_LISTENING);
    EXPECT_EQ(device.StopServer(), 1);
    EXPECT_FALSE(device.IsListening());
    EXPECT_EQ(device.GetStatus(), SOCKDEVICE_IDLE);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(SOCKETDEVICE, AClientThatCannotConnectFallsBackToListening)
{
    FAKENET net;
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    // Nothing listens on this port and the hook lets loopback through, so the one attempt fails
    // for real.
    uint16_t nPort = FreeLoopbackPort();
    ConfigureClient(device, nPort, SOCKDEVICE_ROLE_CLIENT);
    // The role asked for is lost: the device became a server.
    EXPECT_EQ(device.StartAs(SOCKDEVICE_ROLE_CLIENT), 0);
    EXPECT_EQ(device.m_nRole, SOCKDEVICE_ROLE_SERVER);
    EXPECT_EQ(net.Connects(), std::vector<std::string>{"127.0.0.1:" + std::to_string(nPort)});
    EXPECT_TRUE(WaitFor([&] { return device.IsListening(); }));
    EXPECT_EQ(device.Close(), 1);
}

TEST(SOCKETDEVICE, AServerAcceptsOneClientAndBothSeeTheConnectionEnd)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE server, client;
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    ASSERT_EQ(server.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    ConfigureClient(client, nPort, SOCKDEVICE_ROLE_CLIENT);
    ASSERT_EQ(client.Connect(), 1);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetStatus(), SOCKDEVICE_CONNECTED);
    ASSERT_TRUE(WaitFor([&] { return server.IsConnected(); }));
    EXPECT_TRUE(server.IsListening()) << "the next client waits its turn in the backlog";
    EXPECT_EQ(client.Connect(), 0) << "a second connection would orphan the first";
    EXPECT_EQ(client.Disconnect(), 1);
    EXPECT_FALSE(client.IsConnected());
    // The server learns of the client's end on its own time, hence the wait; on the client's side
    // the connection is down as soon as Disconnect returns.
    EXPECT_TRUE(WaitFor([&] { return !server.IsConnected(); }));
    EXPECT_TRUE(server.IsListening()) << "free for the next client";
    // With no client left, Disconnect has nothing to do and still answers 1; Close then ends the
    // listening.
    EXPECT_EQ(server.Disconnect(), 1);
    EXPECT_EQ(server.Close(), 1);
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.GetStatus(), SOCKDEVICE_IDLE);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A link thread holds the device's lock while it waits for a step of the main thread (a
// database step of a synchronisation); the main thread asking whether the link is up must
// not wait for that lock, or neither would go on.
TEST(SOCKETDEVICE, StatusQuestionsAnswerWhileALinkThreadHoldsTheLock)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE server, client;
    // The helper's ASSERTs only leave the helper; this wrapper makes their failure end the test.
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client));
    std::atomic<bool> bHolding{false}, bAnswered{false}, bGaveUp{false};
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(client.Lock());
        bHolding = true;
        // Held until the questions are answered, at most 2 s (the deadlock guard).
        for (int i = 0; i < 2000 && !bAnswered; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // After 2000 sleeps of 1 ms the holder frees the lock anyway, so that a device that waits
        // for it makes the test fail instead of hang.
        bGaveUp = !bAnswered;
    });
    // The questions mean something only once the lock is held by the other thread.
    while (!bHolding)
        std::this_thread::yield();
    EXPECT_FALSE(client.IsListening());
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetStatus(), SOCKDEVICE_CONNECTED);
    // Set after all three questions; if one of them had waited for the lock, this would come too
    // late and bGaveUp would be set.
    bAnswered = true;
    holder.join();
    EXPECT_FALSE(bGaveUp) << "the questions waited for the lock";
    EXPECT_EQ(client.Disconnect(), 1);
    EXPECT_TRUE(WaitFor([&] { return !server.IsConnected(); }));
    EXPECT_EQ(server.Disconnect(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(SOCKETDEVICE, APortInUseIsReportedAndTheDeviceStaysIdle)
{
    BOXRECORDER boxes;
    RAWPEER taken; // listens on the port
    CSOCKETDEVICE device;
    device.SetPort(taken.Port());
    // The answer is not looked at: the failure shows as a box, which may come after the call has
    // returned.
    device.StartServer();
    std::string sText = "Server port:" + std::to_string(taken.Port()) +
                        " is used by another system...!  \n Try use anoter port number";
    EXPECT_TRUE(boxes.WaitFor("Syncronization server", sText.c_str()));
    // Asked again until it answers 1, since the failed start may still be winding up.
    EXPECT_TRUE(WaitFor([&] { return device.StopServer() == 1; }));
    EXPECT_FALSE(device.IsListening());
}

TEST(SOCKETDEVICE, DisconnectAndStopServerOfAnIdleDeviceAnswerOneAtOnce)
{
    CSOCKETDEVICE device;
    EXPECT_EQ(device.Disconnect(), 1);
    EXPECT_EQ(device.StopServer(), 1);
    EXPECT_EQ(device.Close(), 1);
    EXPECT_EQ(device.Open(), 0) << "no role: nothing to open";
    EXPECT_EQ(device.GetStatus(), SOCKDEVICE_IDLE);
}

TEST(SOCKETDEVICE, ConnectToAddressWritesTheAddressFromTheLowestByteUp)
{
    FAKENET net;
    CSOCKETDEVICE device;
    device.SetPort(SOCKDEVICE_PORT);
    uint32_t nAddress = 192u | (168u << 8) | (55u << 16) | (100u << 24);
    EXPECT_EQ(device.ConnectToAddress(nAddress), 0); // refused by the hook
    EXPECT_EQ(net.Connects(), std::vector<std::string>{"192.168.55.100:10001"});
    std::lock_guard<std::mutex> lock(mtxNet);
    EXPECT_EQ(vResolves, std::vector<std::string>{"192.168.55.100"});
}

TEST(SOCKETDEVICE, ConnectToPartnerChoosesByTheMachinesAddresses)
{
    std::string sDir = ZQMakeTempDir("partner");
    // The registry values written below belong to this program path; the switch to another path
    // further down leaves the device without them.
    ZQOSSetProgramPath((sDir + "/zerv").c_str());
    const char16_t* pKey = u"SOFTWARE\\Microsoft\\Windows CE Services\\Partners";
    // PCur picks the subkey: 2 leads to P2, and PName there holds the desktop's name.
    uint32_t nCurrent = 2;
    ASSERT_TRUE(
        ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE, pKey, u"PCur", ZQOS_REG_DWORD, &nCurrent, 4));
    const char16_t szName[] = u"DESKTOP";
    ASSERT_TRUE(ZQOSRegSetValue(ZQOS_HKEY_LOCAL_MACHINE,
                                u"SOFTWARE\\Microsoft\\Windows CE Services\\Partners\\P2", u"PName",
                                ZQOS_REG_SZ, szName, sizeof(szName)));
    struct {
        const char* szWhy;
        std::vector<const char*> aLocal;
        bool bNameResolves;
        std::vector<std::string> aConnects;
    } aCases[] = {
        {"loopback only: no link", {"127.0.0.1"}, true, {}},
        {"network and cable: the partner's name first",
         {"127.0.0.1", "192.168.55.101", "10.1.2.3"},
         true,
         {"10.9.9.9:10001"}},
        {"network and cable, name unknown: the cable's desktop",
         {"192.168.55.101", "10.1.2.3"},
         false,
         {"192.168.55.100:10001"}},
        {"network only, name unknown: nothing", {"10.1.2.3"}, false, {}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        FAKENET net;
        BOXRECORDER boxes;
        {
            std::lock_guard<std::mutex> lock(mtxNet);
            vLocal.clear();
            for (const char* sz : c.aLocal)
                vLocal.push_back(Address(sz));
            if (c.bNameResolves)
                vNames.push_back({"DESKTOP", Address("10.9.9.9")});
        }
        CSOCKETDEVICE device;
        device.SetPort(SOCKDEVICE_PORT);
        EXPECT_EQ(device.ConnectToPartner(), 0);
        EXPECT_EQ(device.ConnectToAddress(0), 0) << "address 0 means the partner";
        // Both calls take the same route, so every expected attempt comes twice, and an empty list
        // stays empty.
        std::vector<std::string> aTwice = c.aConnects;
        aTwice.insert(aTwice.end(), c.aConnects.begin(), c.aConnects.end());
        EXPECT_EQ(net.Connects(), aTwice);
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    // Without the registration: the system's error, and no attempt.
    ZQOSSetProgramPath((sDir + "/other/zerv").c_str());
    {
        FAKENET net;
        BOXRECORDER boxes;
        CSOCKETDEVICE device;
        EXPECT_EQ(device.ConnectToPartner(), 0);
        EXPECT_TRUE(boxes.Has("Socket error!"));
        EXPECT_TRUE(net.Connects().empty());
    }
    // The path is global state; later tests must not find this one's folder in it.
    ZQOSSetProgramPath(nullptr);
    ZQRemoveTree(sDir);
}

TEST(SOCKETDEVICE, SocketErrorsHaveTheirTexts)
{
    // Winsock's 10048 and 10061 have texts of their own, 12345 is shown as its number, and 0 is no
    // error and brings no box.
    struct {
        int nCode;
        const char* szText; // null: no box
    } aCases[] = {
        {0, nullptr},
        {10048, "\nCode Message - The specified address is already in use. \r\n"},
        {10061, "\nCode Message - The attempt to connect was forcefully rejected. \r\n"},
        {12345, "Code Message - Connect error: 12345"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nCode);
        BOXRECORDER boxes;
        CSOCKETDEVICE device;
        device.ShowSocketError(c.nCode);
        if (c.szText)
            EXPECT_TRUE(boxes.Has("SOCKET ERROR", c.szText));
        else
            EXPECT_TRUE(boxes.Boxes().empty());
    }
}

TEST(SOCKETDEVICE, ConfigGoesOutAsItCameIn)
{
    CSOCKETDEVICE device;
    SOCKDEVICE_CFG cfg;
    // The memcmp below covers padding and the tails of the text fields too, so every byte needs a
    // known value.
    memset(&cfg, 0, sizeof(cfg));
    ZQOSUtf8ToWide("10.0.0.7", cfg.szAddr, 256);
    ZQOSUtf8ToWide("4321", cfg.szPort, 22);
    cfg.nRole = 7;
    EXPECT_EQ(device.SetConfig(&cfg), 1);
    // GetConfig hands out a new object that the caller deletes; the cast gives the delete the
    // right type.
    std::unique_ptr<SOCKDEVICE_CFG> pOut(static_cast<SOCKDEVICE_CFG*>(device.GetConfig()));
    ASSERT_TRUE(pOut);
    EXPECT_EQ(memcmp(pOut.get(), &cfg, sizeof(cfg)), 0);
    EXPECT_STREQ(device.m_szName, "SOCKET");
    EXPECT_EQ(device.m_nKind, 5);
}

// ---- The transfer engine ---------------------------------------------------------------------

namespace
{

// A parser that records what reaches it; it answers a reply transfer of one data packet
// when asked to.
class RECORDINGPARSER : public ISOCKPARSER
{
public:
    // pDeleted lets a test see the device delete the parser without touching the freed object; the
    // flag has to outlive the parser.
    explicit RECORDINGPARSER(CSOCKETDEVICE* pDevice, bool* pDeleted = nullptr)
        : ISOCKPARSER("RECORDING PARSER", SOCKPARSER_CHARMESSAGE, pDevice), pDeleted(pDeleted)
    {
    }
    ~RECORDINGPARSER() override
    {
        if (pDeleted)
            *pDeleted = true;
    }
    int OnData(ISOCKPACKET*) override { return Note("data"); }
    int OnMore(ISOCKPACKET*) override { return Note("more"); }
    int OnLast() override { return Note("last"); }
    int OnItem(ISOCKPACKET*) override { return Note("item"); }
    int OnBegin(ISOCKPACKET* p) override
    {
        // Noted before the base class runs, so sCalls keeps the order of arrival whatever the base
        // does.
        Note("begin");
        return ISOCKPARSER::OnBegin(p);
    }
    int OnEnd(ISOCKPACKET* p) override
    {
        Note("end");
        // The base class handles the END first. Then only a responder queues itself for the reply;
        // an initiator would start its own transfer over again.
        ISOCKPARSER::OnEnd(p);
        if (bReply && !m_bInitiator)
            m_pDevice->AddSendParser(this); // turns round: its data, then its END
        return 1;
    }
    int GetFirstPacket(ISOCKPACKET* p) override
    {
        // 0 means that there is no data, and the transfer then goes from BEGIN straight to END.
        if (!bReply)
            return 0;
        FillHeader(p);
        p->hdr.flags = F_PKT_DATA | F_PKT_LAST;
        p->hdr.datasize = 4;
        memcpy(p->data, "abcd", 4);
        return 1;
    }
    int Note(const char* sz)
    {
        // Names joined by spaces, so one string shows both which calls came and in what order,
        // such as "data last".
        sCalls += sCalls.empty() ? sz : std::string(" ") + sz;
        return 1;
    }
    std::string sCalls;
    bool bReply = false;
    bool* pDeleted;
};

std::unique_ptr<ISOCKPACKET> Packet(uint32_t nType, uint32_t nId, uint32_t nNum, uint32_t nFlags)
{
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    // Zeroed, so size and mode are 0 unless the test sets them.
    memset(p.get(), 0, sizeof(ISOCKPACKET));
    p->hdr.parsertype = nType;
    p->hdr.parserid = nId;
    p->hdr.packetnum = nNum;
    p->hdr.flags = nFlags;
    return p;
}

} // namespace

TEST(SOCKETDEVICE, ARequestWhileDisconnectedFailsAtOnceAndItsParserIsDeleted)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    bool bDeleted = false;
    // The device owns the parser from this call on, also when it fails, so the test may not delete
    // it or look at it again.
    EXPECT_EQ(device.SendParser(new RECORDINGPARSER(&device, &bDeleted)), 0);
    EXPECT_TRUE(bDeleted);
    EXPECT_TRUE(boxes.Has("SOCKET INFO", "Disconnected...!"));
    EXPECT_EQ(device.SendTextMessage(u"hello"), 0);
    EXPECT_EQ(device.m_lSendParsers.GetCount(), 0);
    // A kept parser stays with its requester, and waiting for it fails at once.
    RECORDINGPARSER kept(&device);
    // The parser lives on the stack; with auto-delete on, the device would delete it.
    kept.m_bAutoDelete = 0;
    EXPECT_EQ(device.SendParser(&kept), 0);
    EXPECT_EQ(device.WaitDone(&kept), 0);
    EXPECT_EQ(kept.m_bError, 1);
}

TEST(SOCKETDEVICE, DispatchHandsFlagsInOrderAndBeginAlone)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device; // not connected: answers go nowhere
    // Bits are worked off in the fixed order data, more, last, item, however the packet combines
    // them; BEGIN or END shuts the data bits out.
    struct {
        const char* szWhy;
        uint32_t nFlags;
        const char* szCalls;
    } aCases[] = {
        {"BEGIN with data bits is BEGIN only", F_PKT_BEGIN | F_PKT_DATA | F_PKT_LAST, "begin"},
        {"END with data bits is END only", F_PKT_END | F_PKT_DATA, "end"},
        {"DATA and LAST: OnData, then OnLast", F_PKT_DATA | F_PKT_LAST, "data last"},
        {"every data bit in order", F_PKT_ITEM | F_PKT_LAST | F_PKT_MORE | F_PKT_DATA,
         "data more last item"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        auto* pParser = new RECORDINGPARSER(&device);
        pParser->m_bInitiator = 1; // so that END leaves it registered
        device.AddRecvParser(pParser);
        // Sent under the parser's own id, so the dispatcher finds it instead of making a
        // responder.
        auto p = Packet(SOCKPARSER_CHARMESSAGE, uint32_t(pParser->m_nId), 0, c.nFlags);
        EXPECT_EQ(device.ProcessReceivedData(p.get()), 0);
        EXPECT_EQ(pParser->sCalls, c.szCalls);
        // The number moves on by one per packet, not per call: the packet with four data bits also
        // counts once.
        EXPECT_EQ(pParser->m_nExpected, 1);
        // The destructor takes the parser off the device's list; the count after the loop relies
        // on it.
        delete pParser;
    }
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(SOCKETDEVICE, DispatchRefusesWhatNoParserCanTake)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    // Three answers to tell apart: -1 for a later packet without a parser, 1 for a type nobody
    // handles, 0 for a packet that was taken.
    auto pNotFirst = Packet(SOCKPARSER_CHARMESSAGE, 77, 3, F_PKT_DATA);
    EXPECT_EQ(device.ProcessReceivedData(pNotFirst.get()), -1);
    EXPECT_TRUE(boxes.Has("SOCKET ERROR: ProcessReceivedData()",
                          "Received packet!=0, wait parser not found!"));
    auto pUnknown = Packet(9, 78, 0, F_PKT_BEGIN);
    EXPECT_EQ(device.ProcessReceivedData(pUnknown.get()), 1);
    EXPECT_TRUE(boxes.Has("Error", "Unsuppordet parser type, ProcessReceivedData()"));
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
    // Packet 0 of an unknown transfer makes a responder even when it is no BEGIN.
    auto pFirst = Packet(SOCKPARSER_CHARMESSAGE, 79, 0, F_PKT_MORE);
    EXPECT_EQ(device.ProcessReceivedData(pFirst.get()), 0);
    ISOCKPARSER* pResponder = device.FindRecvParser(SOCKPARSER_CHARMESSAGE, 79);
    ASSERT_NE(pResponder, nullptr);
    EXPECT_STREQ(pResponder->m_szName, "CHAR MESSAGE PARSER");
    EXPECT_EQ(pResponder->m_nExpected, 1);
    EXPECT_EQ(pResponder->m_bInitiator, 0);
    // No END will come for this responder, so it is finished by hand; that also removes it from
    // the list.
    device.FinishAllParsers();
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
}

TEST(SOCKETDEVICE, TwoPacketsWithOneNumberGiveTheMismatchAndACancel)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    ASSERT_TRUE(peer.Send(SOCKPARSER_CHARMESSAGE, 500, 0, F_PKT_BEGIN, nullptr, 0, 6));
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
    EXPECT_EQ(p->hdr.parserid, 500u);
    EXPECT_EQ(p->hdr.packetnum, 0u);
    EXPECT_EQ(p->hdr.mode, 6u) << "the responder echoes the mode";
    // Number 0 a second time, while the device waits for 1.
    ASSERT_TRUE(peer.Send(SOCKPARSER_CHARMESSAGE, 500, 0, F_PKT_BEGIN));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_CANCEL));
    // The device numbers its own packets: its BEGIN was 0, so the CANCEL is 1.
    EXPECT_EQ(p->hdr.packetnum, 1u);
    EXPECT_TRUE(boxes.Has("SOCKET ERROR: ProcessReceivedData()",
                          "Received packet num != waiting packet num!"));
    // The expected number stays: packet 1 is still taken.
    ISOCKPARSER* pResponder = device.FindRecvParser(SOCKPARSER_CHARMESSAGE, 500);
    ASSERT_NE(pResponder, nullptr);
    EXPECT_EQ(pResponder->m_nExpected, 1);
    EXPECT_EQ(pResponder->m_bError, 1);
    EXPECT_EQ(device.Disconnect(), 1);
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
}

TEST(SOCKETDEVICE, AResponderThatNeverAnswersBeginFailsTheWholeQueue)
{
    // Sleeps are counted and pass at once, so six seconds, 600 polls of 10 ms, cost the test no
    // time.
    FASTSLEEPER sleeper;
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    RECORDINGPARSER first(&device), second(&device);
    first.m_bAutoDelete = second.m_bAutoDelete = 0;
    ASSERT_EQ(device.SendParser(&first), 1);
    ASSERT_EQ(device.SendParser(&second), 1);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    // This BEGIN is left unanswered. The second parser, still queued behind it, fails with it.
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
    // 1 means finished, not successful; m_bError holds the outcome.
    EXPECT_EQ(device.WaitDone(&first), 1);
    EXPECT_EQ(device.WaitDone(&second), 1);
    EXPECT_EQ(first.m_bError, 1);
    EXPECT_EQ(second.m_bError, 1);
    EXPECT_GE(sleeper.Count(10), 600) << "six seconds of polls";
    EXPECT_FALSE(device.IsSendParser(&second) || device.IsRecvParser(&first));
    EXPECT_TRUE(device.IsConnected()) << "the connection stays";
}

TEST(SOCKETDEVICE, ThePeerClosingMidTransferWakesTheWaitingRequest)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    RECORDINGPARSER parser(&device);
    parser.m_bAutoDelete = 0;
    ASSERT_EQ(device.SendParser(&parser), 1);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    ASSERT_TRUE(peer.Send(SOCKPARSER_CHARMESSAGE, p->hdr.parserid, 0, F_PKT_BEGIN));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_END)) << "no data: BEGIN, then END";
    peer.Close(); // instead of the acknowledgement
    // The answer is left open; m_bDone and m_bError say how the transfer ended.
    device.WaitDone(&parser);
    EXPECT_EQ(parser.m_bDone, 1);
    EXPECT_EQ(parser.m_bError, 1);
    EXPECT_TRUE(WaitFor([&] { return !device.IsConnected(); }));
    EXPECT_FALSE(boxes.Has("CSOCKETDEVICE::WAIT_ACK")) << "no ten-second wait";
}

TEST(SOCKETDEVICE, AnUnacknowledgedEndIsReportedAndTheTransferFinishedAllTheSame)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    RECORDINGPARSER parser(&device);
    parser.m_bAutoDelete = 0;
    ASSERT_EQ(device.SendParser(&parser), 1);
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    ASSERT_TRUE(peer.Send(SOCKPARSER_CHARMESSAGE, p->hdr.parserid, 0, F_PKT_BEGIN));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_END));
    // Installed only now, so the exchange of BEGIN and END before it runs in real time.
    FASTSLEEPER sleeper; // the ten seconds for the acknowledgement pass at once
    EXPECT_EQ(device.WaitDone(&parser), 1);
    // The missing acknowledgement is reported in a box but does not make the transfer an error.
    EXPECT_EQ(parser.m_bError, 0);
    EXPECT_TRUE(
        boxes.Has("CSOCKETDEVICE::WAIT_ACK", "Parser not received ACK! Communication timeot!"));
    // 10 s at 10 ms are 1000 polls; some may have passed before the sleeper was installed, hence
    // 900.
    EXPECT_GE(sleeper.Count(10), 900) << "ten seconds of polls";
}

TEST(SOCKETDEVICE, AResponderQueuedForAReplySendsItsEndAfterItsData)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(device));
    bool bDeleted = false;
    // On the heap, because the device deletes it when its END has gone out.
    auto* pResponder = new RECORDINGPARSER(&device, &bDeleted);
    pResponder->bReply = true;
    // Set before registering, so that the peer's packets under 321 reach this parser and no new
    // responder.
    pResponder->m_nId = 321;
    device.AddRecvParser(pResponder);
    ASSERT_TRUE(peer.Send(SOCKPARSER_CHARMESSAGE, 321, 0, F_PKT_BEGIN));
    // This END starts the reply: OnEnd queues the parser as a sender.
    ASSERT_TRUE(peer.Send(SOCKPARSER_CHARMESSAGE, 321, 1, F_PKT_END));
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    std::vector<uint32_t> aFlags, aNumbers;
    for (int i = 0; i < 3 && peer.Read(p.get()); i++) {
        aFlags.push_back(p->hdr.flags);
        aNumbers.push_back(p->hdr.packetnum);
    }
    EXPECT_EQ(aFlags, (std::vector<uint32_t>{F_PKT_BEGIN, F_PKT_DATA | F_PKT_LAST, F_PKT_END}));
    // The numbering runs on through the turn: the BEGIN answer is 0, the data 1, the END 2.
    EXPECT_EQ(aNumbers, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(WaitFor([&] { return bDeleted; })) << "finished once its END went out";
}

TEST(SOCKETDEVICE, TwoDevicesExchangeATextAndTwoTransfersOfOneKindRunSideBySide)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE server, client;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client));
    // SendTextMessage answers 0 here as it does without a connection, so only the boxes on the
    // other side prove the delivery.
    EXPECT_EQ(client.SendTextMessage(u"first"), 0);
    EXPECT_EQ(client.SendTextMessage(u"second"), 0);
    EXPECT_TRUE(boxes.WaitFor("Message received!", "second"));
    // No wait here: the transfers go out in order, so the first text has arrived before the
    // second.
    EXPECT_TRUE(boxes.Has("Message received!", "first"));
    EXPECT_TRUE(WaitFor([&] {
        // The server's own threads change this list, so it is counted under the lock.
        std::lock_guard<std::recursive_mutex> lock(server.Lock());
        return server.m_lRecvParsers.GetCount() == 0;
    })) << "each responder is deleted once it answered END";
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(client.Lock());
        return client.m_lRecvParsers.GetCount() == 0 && client.m_lSendParsers.GetCount() == 0;
    }));
    // Interleaved by hand: two transfers of one kind, each with its own id and numbers.
    server.Disconnect();
    client.Disconnect();
    CSOCKETDEVICE device;
    // Feeds packets straight into the dispatcher of a device without a connection, so no thread
    // can change their order.
    auto Feed = [&](uint32_t nId, uint32_t nNum, uint32_t nFlags, const char16_t* pText) {
        auto p = Packet(SOCKPARSER_CHARMESSAGE, nId, nNum, nFlags);
        if (pText) {
            // Characters of 2 bytes with the terminator: "two" makes 2 * 3 + 2 = 8.
            p->hdr.datasize = uint32_t(2 * ZQStrLenW(pText) + 2);
            memcpy(p->data, pText, p->hdr.datasize);
        }
        return device.ProcessReceivedData(p.get());
    };
    // Records from here on, so the two texts sent above do not count.
    BOXRECORDER second;
    EXPECT_EQ(Feed(1, 0, F_PKT_BEGIN, nullptr), 0);
    EXPECT_EQ(Feed(2, 0, F_PKT_BEGIN, nullptr), 0);
    EXPECT_EQ(Feed(2, 1, F_PKT_DATA | F_PKT_LAST, u"two"), 0);
    EXPECT_EQ(Feed(1, 1, F_PKT_DATA | F_PKT_LAST, u"one"), 0);
    EXPECT_EQ(Feed(1, 2, F_PKT_END, nullptr), 0);
    EXPECT_EQ(Feed(2, 2, F_PKT_END, nullptr), 0);
    auto aBoxes = second.Boxes();
    ASSERT_EQ(aBoxes.size(), 2u);
    // The data came as two, one, the ENDs as one, two. The boxes follow the data, so a text is
    // shown when it arrives and not when its transfer ends.
    EXPECT_EQ(aBoxes[0].sText, "two");
    EXPECT_EQ(aBoxes[1].sText, "one");
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
}

TEST(SOCKETDEVICE, AHostileDesktopCannotBringTheDeviceDown)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE device;
    uint16_t nPort = FreeLoopbackPort();
    device.SetPort(nPort);
    ASSERT_EQ(device.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return device.IsListening(); }));
    PEERRUN run = RunPythonPeer("hostile " + std::to_string(nPort));
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    // The oversized header ended the connection; what came before was handled or refused.
    EXPECT_TRUE(
        WaitFor([&] { return device.GetStatus() == SOCKDEVICE_IDLE && !device.IsConnected(); }));
    // Each box stands for one thing the script sent: a number out of turn, an unknown type, and a
    // text that was taken.
    EXPECT_TRUE(boxes.Has("SOCKET ERROR: ProcessReceivedData()",
                          "Received packet num != waiting packet num!"));
    EXPECT_TRUE(boxes.Has("Error", "Unsuppordet parser type, ProcessReceivedData()"));
    EXPECT_TRUE(boxes.Has("Message received!"));
    // The end of the connection also finishes the responders that were still open.
    EXPECT_EQ(device.m_lRecvParsers.GetCount(), 0);
}

TEST(SOCKETDEVICE, SettingsNameTheListeningAddressPortAndDesktopHost)
{
    CSOCKETDEVICE device;
    char16_t szAddress[256], szPort[16];
    device.GetLocalAddress(szAddress, szPort);
    EXPECT_EQ(std::u16string(szAddress), u"127.0.0.1") << "loopback unless a setting says else";
    EXPECT_EQ(std::u16string(szPort), u"10001");
    // Each key falls back by itself. In the last case "anywhere" is no address and 70000 is above
    // 65535, the highest port, so both defaults stay.
    struct {
        const char* szWhy;
        const char* szIni;
        const char16_t* pAddress;
        const char16_t* pPort;
        const char* szHost;
    } aCases[] = {
        {"no section: the defaults", "[interface]\nwidth = 240\n", u"127.0.0.1", u"10001",
         "zerv-desktop"},
        {"every key", "[desktoplink]\nlisten = \"10.0.0.5\"\nport = 10444\nhost = \"office\"\n",
         u"10.0.0.5", u"10444", "office"},
        {"no address, no port: kept", "[desktoplink]\nlisten = \"anywhere\"\nport = 70000\n",
         u"127.0.0.1", u"10001", "zerv-desktop"},
    };
    EXPECT_EQ(device.GetIdleTimeout(), 30000u) << "an accepted client may stay silent 30 s";
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // LoadSettings reads this global object, so every case installs its own and sets the
        // pointer back to null for the cases and tests that follow.
        theSysIni = new ZQINIREAD;
        ASSERT_TRUE(theSysIni->Parse(c.szIni));
        CSOCKETDEVICE configured;
        configured.LoadSettings();
        configured.GetLocalAddress(szAddress, szPort);
        EXPECT_EQ(std::u16string(szAddress), c.pAddress);
        EXPECT_EQ(std::u16string(szPort), c.pPort);
        EXPECT_STREQ(configured.GetDesktopHost(), c.szHost);
        EXPECT_EQ(configured.GetIdleTimeout(), 30000u);
        delete theSysIni;
        theSysIni = nullptr;
    }
    // The setting is in seconds and the device counts in milliseconds: 5 becomes 5000. Zero and
    // negative values keep the default of 30000.
    for (auto [szIni, nExpected] : {std::pair<const char*, uint32_t>{"timeout = 5", 5000},
                                    {"timeout = 0", 30000},
                                    {"timeout = -3", 30000}}) {
        SCOPED_TRACE(szIni);
        theSysIni = new ZQINIREAD;
        ASSERT_TRUE(theSysIni->Parse((std::string("[desktoplink]\n") + szIni + "\n").c_str()));
        CSOCKETDEVICE configured;
        configured.LoadSettings();
        EXPECT_EQ(configured.GetIdleTimeout(), nExpected);
        delete theSysIni;
        theSysIni = nullptr;
    }
}

TEST(SOCKETDEVICE, TransfersQueuedWhileTheSendThreadEndsAreAllSent)
{
    BOXRECORDER boxes;
    CSOCKETDEVICE server, client;
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    ASSERT_EQ(server.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    ConfigureClient(client, nPort, SOCKDEVICE_ROLE_CLIENT);
    ASSERT_EQ(client.Connect(), 1);
    // Queued at every moment of the send thread's life, from two threads.
    std::thread other([&] {
        for (int i = 0; i < 10; i++) {
            client.SendTextMessage(u"other");
            // Pauses of 0, 1 and 2 ms here and 0 to 3 ms below let the two threads drift, so a
            // text can meet the send thread while it starts, works or ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        }
    });
    for (int i = 0; i < 10; i++) {
        client.SendTextMessage(u"main");
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
    }
    other.join();
    // Ten texts from each thread, one box for each: a transfer lost while the thread ended would
    // leave fewer than 20.
    EXPECT_TRUE(WaitFor([&] { return boxes.Boxes().size() == 20; })) << boxes.Boxes().size();
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(client.Lock());
        return client.m_lSendParsers.GetCount() == 0 && client.m_lRecvParsers.GetCount() == 0;
    }));
}

TEST(SOCKETDEVICE, GetLocalIPv4PassesOverLoopbackAndFallsBackToTheCableDesktop)
{
    struct {
        std::vector<const char*> aLocal;
        const char* szExpected;
    } aCases[] = {
        {{"127.0.0.1", "10.1.2.3", "10.4.5.6"}, "10.1.2.3"},
        {{"127.0.0.1"}, "192.168.55.100"},
        {{}, "192.168.55.100"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szExpected);
        FAKENET net;
        {
            std::lock_guard<std::mutex> lock(mtxNet);
            vLocal.clear();
            for (const char* sz : c.aLocal)
                vLocal.push_back(Address(sz));
        }
        CSOCKETDEVICE device;
        EXPECT_EQ(Dotted(device.GetLocalIPv4()), c.szExpected);
    }
}
