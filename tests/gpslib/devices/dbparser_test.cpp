// The tracks table brought into step with a desktop: the desktop's side is spoken packet by
// packet from a thread of the test while the main loop runs the database steps; the device's
// table is read back with the sqlite3 tool.
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/dbparser.h"
#include "gpslib/geodb/geosqldb.h"
#include "lumora/base/filesys/zqpath.h"
#include "tests/gpslib/devices/devicetesting.h"
#include "tests/tools/mainloop.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/trackwriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's tests are compiled as one unit.
namespace dbsynctest
{

// Procedure of the hidden main window. Steps the device hands to the main thread arrive here as
// messages and are run by SockMainThreadMessage; what it does not take goes to the default
// procedure.
LRESULT MainProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (SockMainThreadMessage(nMessage, wParam, lParam))
        return 1;
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}

struct RECEIVED {
    uint32_t nFlags, nSubflags;
    std::vector<uint8_t> aData;
};

// Copies the four bytes because nAt need not be aligned. nAt + 4 must not exceed the size of the
// vector.
uint32_t Word(const std::vector<uint8_t>& a, size_t nAt)
{
    uint32_t n = 0;
    memcpy(&n, a.data() + nAt, 4);
    return n;
}

// The list as it travels: a count, then 16 bytes per record. The row id goes first here, while the
// braces in the tests give F1, F2, row id, flags: {7, 8, 42, SYNC_SEND} is written as 42, 7, 8,
// flags. An nCount other than ~0u is written in place of the true number, to make lists that
// contradict themselves.
std::vector<uint8_t> List(const std::vector<DBSYNCREC>& l, uint32_t nCount = ~0u)
{
    std::vector<uint8_t> a;
    AppendLittle32(a, nCount == ~0u ? uint32_t(l.size()) : nCount);
    for (const DBSYNCREC& r : l) {
        AppendLittle32(a, uint32_t(r.nRowId));
        AppendLittle32(a, r.nF1);
        AppendLittle32(a, r.nF2);
        AppendLittle32(a, r.nFlags);
    }
    return a;
}

// Only the name and the deleted mark differ between the tests; the other header fields keep the
// defaults of TRACKWRITERHEADER.
std::vector<uint8_t> TrackHeader(const char16_t* pName, int bDeleted = 0)
{
    TRACKWRITERHEADER h;
    h.sName = pName;
    h.bDeleted = bDeleted;
    return TrackHeaderBytes(h);
}

// The transfer form of a row header: row id, F1, F2, three reserved words, length, bytes.
std::vector<uint8_t> HeaderForm(int32_t nRowId, uint32_t nF1, uint32_t nF2,
                                const std::vector<uint8_t>& aHeader, int32_t nLength = -1)
{
    // Seven words, 28 bytes, come before the header bytes.
    std::vector<uint8_t> a;
    for (uint32_t w : {uint32_t(nRowId), nF1, nF2, 0u, 0u, 0u})
        AppendLittle32(a, w);
    // A negative nLength stands for the true size. Another value is written as it is, so 5000
    // claims far more bytes than follow.
    AppendLittle32(a, uint32_t(nLength < 0 ? int32_t(aHeader.size()) : nLength));
    a.insert(a.end(), aHeader.begin(), aHeader.end());
    return a;
}

// Gives each test a temporary program folder with an empty tracks table, a hidden main window, and
// a raw peer connected to the device. The test thread has to keep the main loop running while the
// desktop's side talks, since the device's database steps run there; Talk does both.
class DBPARSERTEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("dbparser");
        // The folder is set before the database is opened, so user.db is created inside it, where
        // Table looks for it.
        ZQSetProgramFolder(sDir.c_str());
        ASSERT_EQ(theUserDB.Open(u"user.db"), 0);
        ASSERT_EQ(theUserDB.CreateTable("TRACKS_V1"), 0);
        hPrevious = ZQGetMainWindow();
        hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"main", MainProc, 0, 0);
        ASSERT_NE(hWnd, nullptr);
        // The window must be in place before the first packet arrives, because the device's steps
        // reach the main thread through its procedure.
        ZQSetMainWindow(hWnd);
        SockMainThreadHere();
        // SetUp runs on the finished object, so an override of ConnectRaw in a derived fixture
        // takes effect.
        if (ConnectRaw()) {
            ASSERT_TRUE(peer.Connect(device));
        }
    }
    virtual bool ConnectRaw() const { return true; }
    void TearDown() override
    {
        // The order matters: the connection ends first, then the loop is pumped while window and
        // database still exist, so that steps already posted still find both.
        device.Disconnect();
        PumpMainLoop([] { return true; });
        ZQOSDestroyWindow(hWnd);
        ZQSetMainWindow(hPrevious);
        EXPECT_EQ(theUserDB.Close(), 0);
        ZQSetProgramFolder("");
        ZQRemoveTree(sDir);
    }
    // The desktop's side on a thread of its own while the main loop runs.
    void Talk(const std::function<void()>& desktop) { EXPECT_TRUE(RunWhilePumping(desktop)); }
    // Sends one packet of the current transfer. The payload must fit into the packet's data.
    bool Send(uint32_t nFlags, const std::vector<uint8_t>& aPayload = {}, uint32_t nSubflags = 0)
    {
        std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
        memset(p.get(), 0, sizeof(ISOCKPACKET));
        p->hdr.parsertype = SOCKPARSER_DATABASE;
        p->hdr.parserid = nId;
        // Numbers run from 0 within a transfer. A test that begins another one on the same
        // connection takes a new nId and sets nSent back to 0.
        p->hdr.packetnum = nSent++;
        p->hdr.flags = nFlags;
        p->hdr.datasize = uint32_t(aPayload.size());
        p->hdr.subflags = nSubflags;
        if (!aPayload.empty())
            memcpy(p->data, aPayload.data(), aPayload.size());
        // Sealing comes last, when header and payload are complete; a later change would not be
        // covered by the seal.
        ISockSeal(p.get());
        return peer.SendRaw(p.get(), int(ISockWireSize(p.get())));
    }
    // False when no packet could be read; pOut is then left as it was.
    bool Read(RECEIVED* pOut)
    {
        std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
        if (!peer.Read(p.get()))
            return false;
        *pOut = {p->hdr.flags, p->hdr.subflags,
                 std::vector<uint8_t>(p->data, p->data + p->hdr.datasize)};
        return true;
    }
    // Packets from the device until its END or CANCEL (included).
    std::vector<RECEIVED> ReadUntilEnd()
    {
        std::vector<RECEIVED> a;
        RECEIVED r;
        // A failed read ends the loop too, so the result may be empty or lack an END. Callers
        // check for that before they use back().
        while (Read(&r)) {
            a.push_back(r);
            if (r.nFlags & (F_PKT_END | F_PKT_CANCEL))
                break;
        }
        return a;
    }
    // The desktop's BEGIN with its list; the device's answer list comes back.
    std::vector<uint8_t> Begin(const std::vector<uint8_t>& aList)
    {
        RECEIVED r = {};
        EXPECT_TRUE(Send(F_PKT_BEGIN, aList));
        EXPECT_TRUE(Read(&r));
        EXPECT_EQ(r.nFlags, uint32_t(F_PKT_BEGIN));
        return r.aData;
    }
    // One row sent the way the device sends its own: the opening F_RECORD packet, one header
    // chunk, one data chunk closing the transfer's rows.
    void SendRow(const std::vector<uint8_t>& aForm, const std::vector<uint8_t>& aData, bool bFirst)
    {
        // Only the first row of a transfer opens with DATA; later ones open with MORE. A failed
        // ASSERT here leaves SendRow only, not the test that called it.
        ASSERT_TRUE(Send(bFirst ? F_PKT_DATA : F_PKT_MORE, {}, F_RECORD));
        ASSERT_TRUE(Send(F_PKT_MORE, aForm, F_HDR_CHUNK | F_HDR_FIRST | F_HDR_BYTES | F_HDR_LAST));
        // F_RECORD on the data chunk closes the row, and LAST says that no more rows follow.
        ASSERT_TRUE(Send(F_PKT_MORE | F_PKT_LAST, aData,
                         F_DATA_CHUNK | F_DATA_FIRST | F_DATA_BYTES | F_DATA_LAST | F_RECORD));
    }
    // Writes a row straight into the device's table and returns its row id, which the tests need
    // to predict the lists and header forms the device sends.
    int Row(int nF1, int nF2, const std::vector<uint8_t>& aHeader,
            const std::vector<uint8_t>& aData)
    {
        return WriteTrackRow(theUserDB.GetConnection(), nF1, nF2, aHeader, &aData);
    }
    // A table through the sqlite3 tool: "F1|F2|hex(HDR)|length(DATA)" per row.
    std::string Table(const char* szFile = "user.db")
    {
        // The order by F1 and F2 makes the text independent of the order of insertion. Error
        // output is joined in, so a failing command shows up in the comparison instead of looking
        // like an empty table.
        std::string sCommand = "sqlite3 '" + sDir + "/" + szFile + "' \"SELECT F1, F2, hex(HDR), " +
                               "length(DATA) FROM TRACKS_V1 ORDER BY F1, F2\" 2>&1";
        std::string sOut;
        FILE* pPipe = popen(sCommand.c_str(), "r");
        if (!pPipe)
            return "no sqlite3";
        char aBuffer[4096];
        size_t n;
        while ((n = fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
            sOut.append(aBuffer, n);
        pclose(pPipe);
        return sOut;
    }
    // Upper case with the high digit first, as the hex() of SQLite writes it: 0x5A becomes "5A".
    static std::string Hex(const std::vector<uint8_t>& a)
    {
        static const char aDigits[] = "0123456789ABCDEF";
        std::string s;
        for (uint8_t b : a) {
            s += aDigits[b >> 4];
            s += aDigits[b & 15];
        }
        return s;
    }

    // Members are destroyed in reverse order, so the device goes before the peer and the box
    // recorder.
    std::string sDir;
    ZQHWND hWnd = nullptr, hPrevious = nullptr;
    BOXRECORDER boxes;
    RAWPEER peer;
    CSOCKETDEVICE device;
    uint32_t nId = 91, nSent = 0;
};

TEST_F(DBPARSERTEST, TwoEmptyTablesExchangeEmptyListsAndNoRows)
{
    std::vector<RECEIVED> aReply;
    // ASSERT inside the lambda leaves only the lambda. aReply then stays empty, and the size check
    // after Talk fails the test.
    Talk([&] {
        // An empty list is not an empty payload: it is the four zero bytes of its count.
        std::vector<uint8_t> aAnswer = Begin(List({}));
        EXPECT_EQ(aAnswer, List({}));
        ASSERT_TRUE(Send(F_PKT_END));
        aReply = ReadUntilEnd();
    });
    ASSERT_EQ(aReply.size(), 1u) << "no data packets in the reply";
    EXPECT_EQ(aReply[0].nFlags, uint32_t(F_PKT_END));
    EXPECT_TRUE(aReply[0].aData.empty());
    EXPECT_EQ(Table(), "");
}

TEST_F(DBPARSERTEST, ADeviceRowTravelsAsRecordHeaderAndDataPackets)
{
    std::vector<uint8_t> aHeader = TrackHeader(u"Morning");
    std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(100, 200, 1, 1, 1000, 1, 3));
    int nRow = Row(5000, 6000, aHeader, aPoints);
    std::vector<RECEIVED> aReply;
    Talk([&] {
        // The device's answer covers just the records the desktop listed, so its own extra row is
        // not named there; the row follows after the desktop's END.
        EXPECT_EQ(Begin(List({})), List({}));
        ASSERT_TRUE(Send(F_PKT_END));
        aReply = ReadUntilEnd();
    });
    // Opening record, header chunk, data chunk and END. One row with a small header and little
    // data needs no further chunks.
    ASSERT_EQ(aReply.size(), 4u);
    EXPECT_EQ(aReply[0].nFlags, uint32_t(F_PKT_DATA));
    EXPECT_EQ(aReply[0].nSubflags, uint32_t(F_RECORD));
    EXPECT_TRUE(aReply[0].aData.empty());
    EXPECT_EQ(aReply[1].nFlags, uint32_t(F_PKT_MORE));
    EXPECT_EQ(aReply[1].nSubflags, uint32_t(F_HDR_CHUNK | F_HDR_FIRST | F_HDR_BYTES | F_HDR_LAST));
    // The form carries the row id of the device's table, not one chosen by the desktop.
    EXPECT_EQ(aReply[1].aData, HeaderForm(nRow, 5000, 6000, aHeader));
    EXPECT_EQ(aReply[2].nFlags, uint32_t(F_PKT_MORE | F_PKT_LAST));
    EXPECT_EQ(aReply[2].nSubflags,
              uint32_t(F_DATA_CHUNK | F_DATA_FIRST | F_DATA_BYTES | F_DATA_LAST | F_RECORD));
    EXPECT_EQ(aReply[2].aData, aPoints);
    EXPECT_EQ(aReply[3].nFlags, uint32_t(F_PKT_END));
}

TEST_F(DBPARSERTEST, ADesktopRowIsStoredWithItsKeysAtTheClosingRecord)
{
    std::vector<uint8_t> aHeader = TrackHeader(u"Desk");
    std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(5, 6, 1, 1, 2000, 1, 2));
    std::vector<RECEIVED> aReply;
    Talk([&] {
        std::vector<uint8_t> aAnswer = Begin(List({{7, 8, 42, SYNC_SEND}}));
        EXPECT_EQ(aAnswer, List({{7, 8, 42, SYNC_SEND}})) << "no partner: the row is to be sent";
        // The form's 7 and 8 are the keys the row is stored under; 42 is the desktop's own row id,
        // and the table check does not ask for it.
        SendRow(HeaderForm(42, 7, 8, aHeader), aPoints, true);
        ASSERT_TRUE(Send(F_PKT_END));
        aReply = ReadUntilEnd();
    });
    ASSERT_EQ(aReply.size(), 1u) << "the stored row is not sent back";
    EXPECT_EQ(aReply[0].nFlags, uint32_t(F_PKT_END));
    EXPECT_EQ(Table(), "7|8|" + Hex(aHeader) + "|" + std::to_string(aPoints.size()) + "\n");
}

// One F1 on both sides: the older copy goes, the newer travels; equal versions move nothing.
TEST_F(DBPARSERTEST, TheNewerCopyOfARowWins)
{
    // F2 serves as the version of a row. The desktop's record comes back as SYNC_SEND when its
    // copy is wanted, as SYNC_INSTEP when it is not, with SYNC_DELETE added when the desktop's
    // copy is the older one.
    struct CASE {
        uint32_t nDeviceF2, nDesktopF2;
        uint32_t nAnswerFlags; // for the desktop's record
        bool bDeviceSends, bDesktopSends;
    } aCases[] = {
        {10, 10, SYNC_INSTEP, false, false},
        {10, 20, SYNC_SEND, false, true},
        {20, 10, SYNC_INSTEP | SYNC_DELETE, true, false},
        {0x80000000u, 5, SYNC_INSTEP | SYNC_DELETE, true, false}, // compared unsigned
    };
    std::vector<uint8_t> aDevice = TrackHeader(u"Device"), aDesk = TrackHeader(u"Desktop");
    std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(5, 6, 1, 1, 2000, 1, 2));
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nDeviceF2) + " " + std::to_string(c.nDesktopF2));
        // Each case starts from a table with the device's row alone, and as a transfer of its own
        // with a new id.
        ASSERT_EQ(theUserDB.DeleteAll("TRACKS_V1"), 0);
        Row(300, int(c.nDeviceF2), aDevice, aPoints);
        nId++;
        nSent = 0;
        std::vector<RECEIVED> aReply;
        Talk([&] {
            std::vector<uint8_t> aAnswer = Begin(List({{300, c.nDesktopF2, 1, SYNC_SEND}}));
            EXPECT_EQ(aAnswer, List({{300, c.nDesktopF2, 1, c.nAnswerFlags}}));
            if (c.bDesktopSends)
                SendRow(HeaderForm(1, 300, c.nDesktopF2, aDesk), aPoints, true);
            ASSERT_TRUE(Send(F_PKT_END));
            aReply = ReadUntilEnd();
        });
        // Four packets when the device's row travels, the END alone otherwise.
        EXPECT_EQ(aReply.size(), c.bDeviceSends ? 4u : 1u);
        std::string sKeep = c.bDesktopSends ? Hex(aDesk) : Hex(aDevice);
        uint32_t nF2 = c.bDesktopSends ? c.nDesktopF2 : c.nDeviceF2;
        // SQLite holds F2 as the signed value Row was given, so 0x80000000 is read back as
        // -2147483648. A signed comparison would have put it below 5. 24 is the size of aPoints.
        EXPECT_EQ(Table(), "300|" + std::to_string(int32_t(nF2)) + "|" + sKeep + "|24\n");
    }
}

TEST_F(DBPARSERTEST, ATrackMarkedDeletedIsDeletedAndNotSent)
{
    std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(5, 6, 1, 1, 2000, 1, 2));
    // The second argument marks the track as deleted in its header; the row itself is still in the
    // table when the transfer begins.
    Row(1, 1, TrackHeader(u"Gone", 1), aPoints);
    Row(2, 2, TrackHeader(u"Kept"), aPoints);
    std::vector<RECEIVED> aReply;
    Talk([&] {
        Begin(List({}));
        ASSERT_TRUE(Send(F_PKT_END));
        aReply = ReadUntilEnd();
    });
    ASSERT_EQ(aReply.size(), 4u) << "one row travels";
    // Offset 4 skips the row id and reads F1, so 2 means that the row "Kept" travelled.
    EXPECT_EQ(Word(aReply[1].aData, 4), 2u);
    EXPECT_EQ(Table(), "2|2|" + Hex(TrackHeader(u"Kept")) + "|24\n");
}

// Rows whose header is not a track header, or says it is longer than it is, are skipped; the
// transfer goes on and the good row after them is stored.
TEST_F(DBPARSERTEST, BadRowsAreSkippedAndTheTransferGoesOn)
{
    std::vector<uint8_t> aGood = TrackHeader(u"Good");
    std::vector<uint8_t> aBadVersion = aGood;
    // The first byte is changed so that the bytes no longer pass as a track header.
    aBadVersion[0] = 0x55;
    TRACKWRITERHEADER longName;
    longName.sName = u"ab";
    // The header claims 1000 characters of name but holds two.
    longName.nNameLength = 1000;
    std::vector<std::vector<uint8_t>> aForms = {
        HeaderForm(1, 11, 1, aBadVersion),
        HeaderForm(2, 12, 1, TrackHeaderBytes(longName)),
        HeaderForm(3, 13, 1, aGood, 5000), // length beyond the form
        {1, 2, 3},                         // shorter than the form's words
    };
    std::vector<RECEIVED> aReply;
    Talk([&] {
        Begin(List({}));
        // The rows share one transfer, so only the first opening packet is DATA. The bad rows get
        // a header and no data chunk; the next F_RECORD opens the row after them.
        bool bFirst = true;
        for (const auto& aForm : aForms) {
            ASSERT_TRUE(Send(bFirst ? F_PKT_DATA : F_PKT_MORE, {}, F_RECORD));
            ASSERT_TRUE(
                Send(F_PKT_MORE, aForm, F_HDR_CHUNK | F_HDR_FIRST | F_HDR_BYTES | F_HDR_LAST));
            bFirst = false;
        }
        // bFirst is false because the transfer has begun already. The 12 data bytes reappear as
        // the length in the table.
        SendRow(HeaderForm(4, 14, 1, aGood), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false);
        ASSERT_TRUE(Send(F_PKT_END));
        aReply = ReadUntilEnd();
    });
    ASSERT_FALSE(aReply.empty());
    // An END and not a CANCEL: the bad rows did not stop the transfer.
    EXPECT_EQ(aReply.back().nFlags, uint32_t(F_PKT_END));
    EXPECT_EQ(Table(), "14|1|" + Hex(aGood) + "|12\n");
}

// Lists and rows past their bounds give the transfer up with a CANCEL; nothing is stored.
TEST_F(DBPARSERTEST, OversizedListsAndRowsCancelTheTransfer)
{
    // The first three cases fail by the list alone: a count of 2045 with no records, a count of 2
    // with one record, and two bytes where the count needs four. The other two send a valid empty
    // list and then more chunks than a header or a row's data may fill.
    struct CASE {
        const char* szName;
        std::vector<uint8_t> aList;
        uint32_t nChunkFlags;
        size_t nChunks; // chunks of ISOCK_MAX_PACKET bytes after the list
    } aCases[] = {
        {"count over 2044", List({}, 2045), 0, 0},
        {"count beyond the payload", List({{1, 1, 1, SYNC_SEND}}, 2), 0, 0},
        {"no count", {1, 0}, 0, 0},
        {"header over 64 KiB", List({}), F_HDR_CHUNK | F_HDR_BYTES, 3},
        {"data over 600,000 bytes", List({}), F_DATA_CHUNK | F_DATA_BYTES, 19},
    };
    std::vector<uint8_t> aChunk(ISOCK_MAX_PACKET, 0x5A);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        nId++;
        nSent = 0;
        std::vector<RECEIVED> aReply;
        Talk([&] {
            // Begin is not used here, since it expects a BEGIN in answer and a bad list is
            // answered otherwise.
            ASSERT_TRUE(Send(F_PKT_BEGIN, c.aList));
            for (size_t i = 0; i < c.nChunks; i++)
                ASSERT_TRUE(Send(i ? F_PKT_MORE : F_PKT_DATA, aChunk, c.nChunkFlags));
            aReply = ReadUntilEnd();
        });
        ASSERT_FALSE(aReply.empty());
        // Only the last packet is checked: in the chunk cases the device's BEGIN is read into
        // aReply before the CANCEL.
        EXPECT_EQ(aReply.back().nFlags, uint32_t(F_PKT_CANCEL));
    }
    EXPECT_EQ(Table(), "");
}

// The device as initiator: the desktop's decisions delete the device's older row, the device
// sends the row the desktop lacks, and the desktop's reply row is stored; an answer that does
// not match the list sent fails the synchronisation and deletes nothing.
TEST_F(DBPARSERTEST, TheDeviceStartsASynchronisationAndTakesTheRowsThatComeBack)
{
    std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(5, 6, 1, 1, 2000, 1, 2));
    std::vector<uint8_t> aOld = TrackHeader(u"Old"), aMine = TrackHeader(u"Mine");
    std::vector<uint8_t> aDesk = TrackHeader(u"Desk");
    int nOld = Row(1, 1, aOld, aPoints);
    int nMine = Row(2, 2, aMine, aPoints);
    // The short answer goes first because it must leave the table unchanged; the good answer then
    // starts from the same two rows.
    struct CASE {
        bool bGoodAnswer;
    } aCases[] = {{false}, {true}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.bGoodAnswer ? "good answer" : "short answer");
        // -1 tells a call that has not returned from the results 0 and 1.
        std::atomic<int> nResult{-1};
        std::vector<RECEIVED> aRows;
        std::atomic<bool> bRequestDone{false};
        // SyncTable comes back only with the outcome, and its database steps need the main loop.
        // It therefore gets a thread of its own, while the test thread pumps.
        std::thread requester([&] {
            nResult = device.SyncTable("TRACKS_V1");
            bRequestDone = true;
        });
        Talk([&] {
            std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
            ASSERT_TRUE(peer.Read(p.get()));
            ASSERT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
            EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->hdr.datasize),
                      List({{1, 1, nOld, SYNC_SEND}, {2, 2, nMine, SYNC_SEND}}));
            // The device began this transfer and chose its id, so the desktop's packets must carry
            // that id, numbered from 0.
            nId = p->hdr.parserid;
            nSent = 0;
            if (!c.bGoodAnswer) {
                // One record in answer to a list of two. Its delete flag must have no effect, as
                // the whole answer is refused.
                ASSERT_TRUE(Send(F_PKT_BEGIN, List({{1, 1, nOld, SYNC_INSTEP | SYNC_DELETE}})));
                std::vector<RECEIVED> a = ReadUntilEnd();
                ASSERT_FALSE(a.empty());
                EXPECT_EQ(a.back().nFlags, uint32_t(F_PKT_CANCEL));
                return;
            }
            // Row 1 is to be deleted on the device, and row 2 is to be sent to the desktop.
            ASSERT_TRUE(Send(F_PKT_BEGIN, List({{1, 1, nOld, SYNC_INSTEP | SYNC_DELETE},
                                                {2, 2, nMine, SYNC_SEND}})));
            // The device sends its rows and its END first; only then does the desktop send its own
            // row.
            aRows = ReadUntilEnd();
            SendRow(HeaderForm(9, 3, 3, aDesk), aPoints, true);
            ASSERT_TRUE(Send(F_PKT_END));
        });
        // The device stores the desktop's rows in main-thread steps after the desktop is done.
        EXPECT_TRUE(PumpMainLoop([&] { return bRequestDone.load(); }));
        // The thread uses locals of this loop pass by reference, so it is joined before they go
        // out of scope.
        requester.join();
        if (!c.bGoodAnswer) {
            EXPECT_EQ(nResult.load(), 0);
            // Both rows are still there, the one marked for deletion included.
            EXPECT_EQ(Table(), "1|1|" + Hex(aOld) + "|24\n2|2|" + Hex(aMine) + "|24\n");
            continue;
        }
        EXPECT_EQ(nResult.load(), 1);
        ASSERT_EQ(aRows.size(), 4u);
        EXPECT_EQ(aRows[1].aData, HeaderForm(nMine, 2, 2, aMine));
        EXPECT_EQ(aRows[3].nFlags, uint32_t(F_PKT_END));
        // Row 1 was deleted, row 2 kept and sent, and row 3 came from the desktop.
        EXPECT_EQ(Table(), "2|2|" + Hex(aMine) + "|24\n3|3|" + Hex(aDesk) + "|24\n");
    }
}

// Leaves the raw peer unconnected, so that the Python peer can be the device's only partner.
class DBPARSERPEERTEST : public DBPARSERTEST
{
protected:
    bool ConnectRaw() const override { return false; }
};

// The independent Python desktop over a SQLite table of its own: afterwards both tables hold
// the same rows.
TEST_F(DBPARSERPEERTEST, ThePythonPeerAndTheDeviceEndWithTheSameRows)
{
    std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(5, 6, 1, 1, 2000, 1, 2));
    // The device holds rows 1 and 2, the desktop a newer row 2 (F2 of 9 against 5) and row 3. So
    // rows 2 and 3 go to the device and row 1 to the desktop.
    Row(1, 1, TrackHeader(u"A"), aPoints);
    Row(2, 5, TrackHeader(u"B"), aPoints);
    sqlite3* pDesk = nullptr;
    ASSERT_EQ(sqlite3_open((sDir + "/desk.db").c_str(), &pDesk), SQLITE_OK);
    WriteTrackRow(pDesk, 2, 9, TrackHeader(u"B newer"), &aPoints);
    WriteTrackRow(pDesk, 3, 3, TrackHeader(u"C"), &aPoints);
    // Closed before the peer's process opens the same file.
    sqlite3_close(pDesk);
    uint16_t nPort = FreeLoopbackPort();
    device.SetPort(nPort);
    ASSERT_EQ(device.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return device.IsListening(); }));
    PEERRUN run;
    // RunPythonPeer waits for the process to end, and the process waits for the device's answers,
    // which need the main loop; hence the separate thread.
    Talk([&] {
        run = RunPythonPeer("sync-tracks " + std::to_string(nPort) + " " + sDir + "/desk.db");
    });
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    // Counted from the desktop's side: it sends rows 2 and 3 and receives row 1.
    EXPECT_EQ(run.sOutput, "SENT 2 RECEIVED 1\n");
    std::string sExpected = "1|1|" + Hex(TrackHeader(u"A")) + "|24\n2|9|" +
                            Hex(TrackHeader(u"B newer")) + "|24\n3|3|" + Hex(TrackHeader(u"C")) +
                            "|24\n";
    EXPECT_EQ(Table(), sExpected);
    EXPECT_EQ(Table("desk.db"), sExpected);
}

} // namespace dbsynctest
