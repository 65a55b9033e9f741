// File transfers: the packets of a file on the wire, both devices of a connection, the
// commands, moves and requests, and names from the peer that would leave the program folder.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/fileparser.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/gpslib/devices/devicetesting.h"
#include "tests/tools/programfolder.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Each test gets a fresh program folder and two idle devices. Members go in reverse order, so both
// devices are destroyed before the box recorder, and a box shown while they shut down still meets
// the hook.
class FILEPARSERTEST : public ::testing::Test
{
protected:
    // The program folder lies directly inside sDir. The tests rely on this: a name such as ../x
    // from the program folder means sDir + "/x".
    void SetUp() override { sRoot = ZQMakeProgramFolder("fileparser", &sDir); }
    void TearDown() override { ZQSetProgramFolder(""); }
    // The byte pattern repeats after 2048 bytes. A chunk of 32720 bytes is 15 such periods and
    // 2000 bytes more, so chunks written in the wrong order show up in a comparison.
    void Write(const std::string& sName, size_t nBytes)
    {
        std::ofstream out(sRoot + "/" + sName, std::ios::binary);
        for (size_t i = 0; i < nBytes; i++)
            out.put(char((i * 7919) >> 3));
    }
    bool SameFiles(const std::string& a, const std::string& b)
    {
        // cmp gives 0 only for equal contents; a missing file gives another status and so counts
        // as different. The names stand in single quotes and must not contain one.
        std::string sCommand = "cmp -s '" + sRoot + "/" + a + "' '" + sRoot + "/" + b + "'";
        return system(sCommand.c_str()) == 0;
    }
    // Two devices of one connection: the server answers what the client asks.
    void Connect()
    {
        uint16_t nPort = FreeLoopbackPort();
        server.SetPort(nPort);
        ASSERT_EQ(server.StartServer(), 1);
        // The client may call only once the port is open, so the test waits for the listening
        // state instead of relying on the result of StartServer.
        ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
        client.SetPort(nPort);
        ASSERT_EQ(client.ConnectToHost("127.0.0.1"), 1);
        // The client's success tells nothing about the server's own state, which is waited for
        // separately.
        ASSERT_TRUE(WaitFor([&] { return server.IsConnected(); }));
    }
    std::string sDir, sRoot;
    BOXRECORDER boxes;
    CSOCKETDEVICE server, client;
};

// The parts of a chunk's header that the tests compare; the equality operator lets a whole list be
// checked in one expectation.
struct WIREPACKET {
    uint32_t nFlags, nSubflags, nSize;
    bool operator==(const WIREPACKET& o) const
    {
        return nFlags == o.nFlags && nSubflags == o.nSubflags && nSize == o.nSize;
    }
};

// Reads a name field of 512 bytes as 256 little-endian units and stops at the first zero. A field
// without a terminator yields all 256 characters and never runs into the next field.
std::u16string NameAt(const ISOCKPACKET* p, size_t nOffset)
{
    std::u16string s;
    for (size_t i = nOffset; i + 1 < nOffset + 512; i += 2) {
        char16_t c = char16_t(p->data[i] | (p->data[i + 1] << 8));
        if (!c)
            break;
        s += c;
    }
    return s;
}

// Builds the payload that opens a transfer: the sender's name at 0, the receiver's name at 512 and
// the file size at 1024, the rest zero. Shorter names are ended by the zero fill. A name of 256
// characters takes all 512 bytes and leaves no terminator, which one of the refusal cases needs.
std::vector<uint8_t> FirstPacket(const std::u16string& sLocal, const std::u16string& sRemote,
                                 uint32_t nSize)
{
    std::vector<uint8_t> a(FILEPARSER_FIRST_SIZE, 0);
    memcpy(a.data(), sLocal.data(), std::min<size_t>(2 * sLocal.size(), 512));
    memcpy(a.data() + 512, sRemote.data(), std::min<size_t>(2 * sRemote.size(), 512));
    memcpy(a.data() + 1024, &nSize, 4);
    return a;
}

} // namespace

TEST_F(FILEPARSERTEST, AFileOfTwoHundredThousandBytesTravelsAsAFirstPacketAndSevenChunks)
{
    Write("source.bin", 200000);
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(client));
    int nResult = -1;
    // SendFile returns only after the peer's closing answer, so it runs on a thread of its own
    // while this one plays the desktop. nResult is read after the join.
    std::thread request([&] { nResult = client.SendFile(u"source.bin", u"maps\\copy.bin"); });
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
    EXPECT_EQ(p->hdr.mode, uint32_t(FILE_SEND));
    uint32_t nId = p->hdr.parserid;
    // The answer must carry the id that the device chose, since that ties it to the waiting
    // transfer. The peer numbers its own packets: this is 0, its closing packet 1.
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 0, F_PKT_BEGIN, nullptr, 0, FILE_SEND));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_DATA));
    EXPECT_EQ(p->hdr.datasize, 1036u);
    EXPECT_EQ(NameAt(p.get(), 0), u"source.bin");
    EXPECT_EQ(NameAt(p.get(), 512), u"maps\\copy.bin") << "the names swap sides at the receiver";
    uint32_t aWords[3];
    // The words are copied out because the payload is a byte array. The first is the file size.
    memcpy(aWords, p->data + 1024, 12);
    EXPECT_EQ(aWords[0], 200000u);
    EXPECT_EQ(aWords[1], 1u);
    EXPECT_EQ(aWords[2], 0u);
    std::vector<WIREPACKET> aChunks;
    // Collects chunks until the end packet, which is not stored, so the list holds file data only.
    for (;;) {
        ASSERT_TRUE(peer.Read(p.get()));
        if (p->hdr.flags & F_PKT_END)
            break;
        aChunks.push_back({p->hdr.flags, p->hdr.subflags, p->hdr.datasize});
    }
    const uint32_t M = F_PKT_MORE, B = F_BLOCK_BEGIN, D = F_BLOCK_DATA, E = F_BLOCK_END;
    // Four chunks make a block: 4 * 32720 = 130880 bytes. The second block takes the other 69120
    // as 32720 + 32720 + 3680, which adds up to 200000. Its short last chunk ends the block and
    // the file at once and alone carries F_PKT_LAST.
    EXPECT_EQ(aChunks, (std::vector<WIREPACKET>{{M, B | D, 32720},
                                                {M, D, 32720},
                                                {M, D, 32720},
                                                {M, D | E, 32720},
                                                {M, B | D, 32720},
                                                {M, D, 32720},
                                                {M | F_PKT_LAST, D | E | F_FILE_END, 3680}}));
    // This acknowledgement lets SendFile return, so it has to go out before the join.
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 1, F_PKT_END, nullptr, 0, FILE_SEND));
    request.join();
    EXPECT_EQ(nResult, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FILEPARSERTEST, DevicesSendRequestMoveAndDeleteFilesBetweenThem)
{
    // Both devices live in this process and share one program folder, so source and copy need
    // different names.
    Connect();
    // 300001 bytes are nine full chunks and one of 5521, so the transfer crosses two block ends
    // and finishes inside a third block.
    Write("big.bin", 300001);
    Write("empty.bin", 0);
    Write("moved.bin", 5000);
    Write("victim.bin", 10);
    mkdir((sRoot + "/maps").c_str(), 0755);
    EXPECT_EQ(client.SendFile(u"big.bin", u"maps/big_copy.bin"), 1);
    EXPECT_TRUE(SameFiles("big.bin", "maps/big_copy.bin"));
    EXPECT_EQ(client.SendFile(u"empty.bin", u"empty_copy.bin"), 1);
    // ZQFileSize gives -1 for a missing file, so 0 proves that the empty file was really created.
    EXPECT_EQ(ZQFileSize(sRoot + "/empty_copy.bin"), 0) << "an empty file arrives empty";
    // Success is 0 here and for DeleteFile, but 1 for SendFile.
    EXPECT_EQ(client.GetFile(u"maps/big_copy.bin", u"fetched.bin"), 0);
    EXPECT_TRUE(SameFiles("big.bin", "fetched.bin"));
    EXPECT_EQ(client.DeleteFile(u"victim.bin"), 0);
    EXPECT_EQ(ZQFileSize(sRoot + "/victim.bin"), -1);
    // A move: the sender's file goes once the acknowledgement came, the copy stays.
    auto* pMove = new FILEPARSER(&client);
    // The transfer is put together by hand to add FILE_MOVE to the mode. The opened source file is
    // handed to the parser and not deleted here.
    pMove->SetTransfer(FILE_SEND | FILE_MOVE, u"moved.bin", u"arrived.bin",
                       new file_basictype(u"moved.bin", file_basictype::MODE_READ));
    // Must be set before the parser is sent: the test still reads m_bError after the transfer and
    // deletes the parser itself.
    pMove->m_bAutoDelete = 0;
    ASSERT_EQ(client.SendParser(pMove), 1);
    EXPECT_EQ(client.WaitDone(pMove), 1);
    EXPECT_EQ(pMove->m_bError, 0);
    delete pMove;
    EXPECT_EQ(ZQFileSize(sRoot + "/moved.bin"), -1);
    EXPECT_EQ(ZQFileSize(sRoot + "/arrived.bin"), 5000);
    EXPECT_TRUE(boxes.Boxes().empty());
    // The server may still be finishing its side when the client's call returns, so its lists are
    // polled, under its lock because other threads change them.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::recursive_mutex> lock(server.Lock());
        return server.m_lRecvParsers.GetCount() == 0 && server.m_lSendParsers.GetCount() == 0;
    }));
}

TEST_F(FILEPARSERTEST, DeleteFileSendsOneCommandPacket)
{
    RAWPEER peer;
    ASSERT_TRUE(peer.Connect(client));
    // DeleteFile also waits for the peer's answers, hence the thread.
    std::thread request([&] { client.DeleteFile(u"old.tzq"); });
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    uint32_t nId = p->hdr.parserid;
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 0, F_PKT_BEGIN, nullptr, 0, FILE_DELETE));
    ASSERT_TRUE(peer.Read(p.get()));
    // A command has no chunks after it, so its only data packet is first and last at once. It
    // keeps the 1036 byte layout of a file's first packet, with the name to delete in the second
    // field, the receiver's.
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_DATA | F_PKT_LAST | F_PKT_COMMAND));
    EXPECT_EQ(p->hdr.datasize, 1036u);
    EXPECT_EQ(NameAt(p.get(), 512), u"old.tzq");
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_END));
    // Releases the waiting DeleteFile; without it the join would have to outlast the device's own
    // waiting.
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 1, F_PKT_END, nullptr, 0, FILE_DELETE));
    request.join();
}

TEST_F(FILEPARSERTEST, NamesFromThePeerThatLeaveTheProgramFolderAreRefusedWithACancel)
{
    mkdir((sDir + "/outside").c_str(), 0755);
    {
        std::ofstream out(sDir + "/outside/keep.txt");
        out << "keep";
    }
    ASSERT_EQ(symlink((sDir + "/outside").c_str(), (sRoot + "/link").c_str()), 0);
    Write("inside.bin", 100);
    // 256 characters fill the 512 byte field to its end.
    std::u16string sUnterminated(256, u'n');
    // Each case gives a mode and the name the device is asked to use. In a/../../b the first step
    // up returns to the program folder and the second leaves it, so the file would land at sDir +
    // "/b". The empty name would make the folder itself the target of a delete.
    struct {
        const char* szWhy;
        uint32_t nMode;
        std::u16string sName; // the name the device would use (the peer's remote name)
    } aCases[] = {
        {"a parent folder", FILE_SEND, u"../x"},
        {"an absolute path", FILE_SEND, u"/etc/passwd_copy"},
        {"a drive", FILE_SEND, u"C:\\x"},
        {"down and up again", FILE_SEND, u"a/../../b"},
        {"no terminator in the field", FILE_SEND, sUnterminated},
        {"through a link out of the folder", FILE_SEND, u"link/new.txt"},
        {"deleting outside", FILE_DELETE, u"../outside/keep.txt"},
        {"deleting through a link", FILE_DELETE, u"link/keep.txt"},
        {"deleting nothing", FILE_DELETE, u""},
        {"requesting outside", FILE_REQUEST, u"link/keep.txt"},
    };
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    uint32_t nId = 100;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        RAWPEER peer;
        // A new peer and device for each case keep a refused transfer from affecting the next one.
        CSOCKETDEVICE device;
        ASSERT_TRUE(peer.Connect(device));
        nId++;
        ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 0, F_PKT_BEGIN, nullptr, 0, c.nMode));
        ASSERT_TRUE(peer.Read(p.get()));
        // The opening packet carries only the mode, so the device accepts it; the refusal can come
        // only after the packet with the names.
        EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
        auto aFirst = FirstPacket(u"peer.bin", c.sName, 10);
        // Modes in FILE_COMMANDS are complete in one packet and need the last and command flags; a
        // plain send announces more to come.
        uint32_t nFlags = F_PKT_DATA | ((c.nMode & FILE_COMMANDS) ? F_PKT_LAST | F_PKT_COMMAND : 0);
        ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 1, nFlags, aFirst.data(),
                              uint32_t(aFirst.size()), c.nMode));
        ASSERT_TRUE(peer.Read(p.get()));
        EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_CANCEL));
        // The rest of the transfer goes nowhere; the responder ends without an answer.
        ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, nId, 2, F_PKT_END, nullptr, 0, c.nMode));
        // The refused transfer must also leave the device's list, or it would stay there as long
        // as the connection lives.
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::recursive_mutex> lock(device.Lock());
            return device.m_lRecvParsers.GetCount() == 0;
        }));
    }
    // The cancels alone do not prove that the disk was left alone, so the places the names pointed
    // to are checked as well: the kept file still has its text and no new file appeared.
    EXPECT_EQ(ZQReadFileText(sDir + "/outside/keep.txt"), "keep");
    EXPECT_EQ(ZQFileSize(sDir + "/outside/new.txt"), -1);
    EXPECT_EQ(ZQFileSize(sDir + "/x"), -1);
    EXPECT_EQ(ZQFileSize(sDir + "/b"), -1);

    // A second first packet cancels the transfer too.
    RAWPEER peer;
    // The same valid first packet goes out twice under one id. The first copy draws no answer, so
    // the next packet read is the cancel caused by the second.
    CSOCKETDEVICE device;
    ASSERT_TRUE(peer.Connect(device));
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, 7, 0, F_PKT_BEGIN, nullptr, 0, FILE_SEND));
    ASSERT_TRUE(peer.Read(p.get()));
    auto aFirst = FirstPacket(u"peer.bin", u"twice.bin", 10);
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, 7, 1, F_PKT_DATA, aFirst.data(), 1036, FILE_SEND));
    ASSERT_TRUE(peer.Send(SOCKPARSER_FILE, 7, 2, F_PKT_DATA, aFirst.data(), 1036, FILE_SEND));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_CANCEL));
}

TEST_F(FILEPARSERTEST, ThePythonPeerSendsAndFetchesFilesByteForByte)
{
    // 140000 bytes make the device send a full block of 130880 and 9120 bytes of a second one.
    Write("device.bin", 140000);
    {
        std::ofstream out(sDir + "/desktop.bin", std::ios::binary);
        // A period of 251 shares no factor with power-of-two buffer sizes, so data shifted by such
        // a size does not match.
        for (int i = 0; i < 70000; i++)
            out.put(char(i % 251));
    }
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    ASSERT_EQ(server.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    std::string sPort = std::to_string(nPort);
    PEERRUN run =
        RunPythonPeer("send-file " + sPort + " " + sDir + "/desktop.bin from_desktop.bin");
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    // Compared inside EXPECT_TRUE so that a failure does not print both files.
    EXPECT_TRUE(ZQReadFileText(sRoot + "/from_desktop.bin") ==
                ZQReadFileText(sDir + "/desktop.bin"));
    // The peer process can be gone before the server notices the lost connection, so the restart
    // waits for that.
    ASSERT_TRUE(WaitFor([&] { return !server.IsConnected(); }));
    ASSERT_EQ(server.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    run = RunPythonPeer("get-file " + sPort + " device.bin " + sDir + "/fetched.bin");
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    EXPECT_TRUE(ZQReadFileText(sDir + "/fetched.bin") == ZQReadFileText(sRoot + "/device.bin"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A suite of its own: its desktop peers run one after the other.
class FILEREPLACETEST : public FILEPARSERTEST
{
};

// A file from the desktop takes its target's place only whole: a transfer that breaks off, is
// refused or does not add up leaves the old file as it was and nothing beside it, not even
// the parts that a crash during earlier transfers left.
TEST_F(FILEREPLACETEST, AFileReplacesItsTargetOnlyWhenItArrivedWhole)
{
    // Static because a lambda turned into a plain function pointer cannot capture; each case sets
    // the free space the device will see through it.
    static uint64_t nFree = 0;
    FILEPARSER::s_pfnFreeSpace = [](const char*, uint64_t* p) {
        *p = nFree;
        return 1;
    };
    mkdir((sRoot + "/maps").c_str(), 0755);
    const std::string sOld = "the installed map, before the transfer";
    {
        std::ofstream out(sRoot + "/maps/x.tzq", std::ios::binary);
        out << sOld;
    }
    {
        std::ofstream out(sDir + "/new.tzq", std::ios::binary);
        for (int i = 0; i < 150000; i++)
            out.put(char(i % 253));
    }
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    ASSERT_EQ(server.StartServer(), 1);
    // The common part of each command; a case appends its option, and the last run uses it bare.
    std::string sSend = "send-file " + std::to_string(nPort) + " " + sDir + "/new.tzq maps/x.tzq";
    // The file has 150000 bytes. It fails for space with 100000 free, and 4294967295 declared
    // exceeds the 1073741824 free. Declaring 100000 or 200000 passes the space check and fails on
    // the count of bytes. In the cut case the peer breaks off by itself and exits with 0.
    struct {
        const char* szWhy;
        const char* szOption;
        uint64_t nFree;
        int nStatus; // the peer's: 3 when the device cancelled
    } aCases[] = {
        {"the connection breaks half-way", "cut", 1u << 30, 0},
        {"the declared size does not fit on the disk", "", 100000, 3},
        {"four gigabytes declared", "declare=4294967295", 1u << 30, 3},
        {"more bytes than declared", "declare=100000", 1u << 30, 3},
        {"fewer bytes than declared", "declare=200000", 1u << 30, 3},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        nFree = c.nFree;
        // What transfers cut by a crash left beside the file: one alone, and one of several
        // that overlapped.
        for (const char* szPart : {"/maps/x.tzq.part", "/maps/x.tzq.part3"}) {
            std::ofstream out(sRoot + szPart, std::ios::binary);
            out << "the part of a transfer before a crash";
        }
        // The server is started once; after each connection it has to be back at listening before
        // the next peer calls.
        ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
        PEERRUN run = RunPythonPeer(sSend + " " + c.szOption);
        EXPECT_EQ(WEXITSTATUS(run.nStatus), c.nStatus) << run.sOutput;
        // The peer can exit before the server has finished cleaning up, so the files are examined
        // only when its receivers are gone.
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::recursive_mutex> lock(server.Lock());
            return server.m_lRecvParsers.GetCount() == 0;
        }));
        EXPECT_EQ(ZQReadFileText(sRoot + "/maps/x.tzq"), sOld);
        EXPECT_EQ(ZQFileSize(sRoot + "/maps/x.tzq.part"), -1) << "nothing left beside it";
        EXPECT_EQ(ZQFileSize(sRoot + "/maps/x.tzq.part3"), -1);
    }
    // Enough space and no option: the control case, showing that the refusals above come from
    // their faults and not from the setup.
    nFree = 1u << 30;
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    PEERRUN run = RunPythonPeer(sSend);
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    EXPECT_TRUE(SameFiles("maps/x.tzq", "../new.tzq")) << "a whole transfer replaces the file";
    EXPECT_EQ(ZQFileSize(sRoot + "/maps/x.tzq.part"), -1);
    // The hook is static and outlives the test, so the real function is put back for later
    // transfers.
    FILEPARSER::s_pfnFreeSpace = ZQOSGetFreeSpace;
}

// A desktop that connects and says nothing holds the link only for the idle time-out: the
// next desktop, which called meanwhile and waits in the backlog, is served then and its file
// arrives, without calling again.
TEST_F(FILEREPLACETEST, ASilentDesktopIsDroppedAndTheOneWaitingSendsItsFile)
{
    {
        std::ofstream out(sDir + "/desktop.bin", std::ios::binary);
        for (int i = 0; i < 140000; i++)
            out.put(char(i % 241));
    }
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    // Set before the server starts, so that it already applies to the first connection.
    server.SetIdleTimeout(2000);
    ASSERT_EQ(server.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    ZQOSSOCKET hSilent = ZQOSCreateSocket();
    // The address is loopback with its first octet in the low byte: 7F 00 00 01 in memory on a
    // little-endian machine.
    ASSERT_TRUE(ZQOSConnectSocket(hSilent, 0x0100007F, nPort));
    // The silent connection must hold the link before the second desktop calls, otherwise that one
    // could be served first and nothing would be tested.
    ASSERT_TRUE(WaitFor([&] { return server.IsConnected(); }));
    uint32_t nConnected = ZQOSGetTickCount();
    PEERRUN run = RunPythonPeer("send-file " + std::to_string(nPort) + " " + sDir +
                                "/desktop.bin from_desktop.bin");
    uint32_t nDone = ZQOSGetTickCount();
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    // The clock starts when the test sees the connection, a little after the device does, so the
    // bound is 1500 ms and not the full 2000. The unsigned difference stays right when the tick
    // count wraps.
    EXPECT_GE(nDone - nConnected, 1500u) << "the second desktop was served before the drop";
    char c;
    // A result of 0 is the orderly end of the stream; an error or a byte received would give
    // another value.
    EXPECT_EQ(ZQOSRecvSocket(hSilent, &c, 1), 0) << "the device closed the silent connection";
    ZQOSCloseSocket(hSilent);
    EXPECT_TRUE(ZQReadFileText(sRoot + "/from_desktop.bin") ==
                ZQReadFileText(sDir + "/desktop.bin"));
    EXPECT_TRUE(server.IsListening()) << "and the link waits for the next one";
    EXPECT_TRUE(boxes.Boxes().empty());
}
