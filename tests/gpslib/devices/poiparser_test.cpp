// User POI synchronisation with a desktop: the device answers a desktop's groups and POIs,
// merging or replacing them, sends its own newer copies back at once, and replies with its
// container. The container lives on the main thread, which the test runs as the program's
// main loop while the desktop's side talks from a thread of its own.
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/poicontainerparser.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/gpslib/devices/devicetesting.h"
#include "tests/tools/mainloop.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Steps that a link thread hands to the main thread arrive here as messages of the main window.
// They are taken first and answered 1; what is not such a step gets the default handling.
LRESULT MainProc(ZQHWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (SockMainThreadMessage(nMessage, wParam, lParam))
        return 1;
    return ZQOSDefWindowProc(hWnd, nMessage, wParam, lParam);
}

// One packet as read from the device, its payload copied, because the read buffer is used again
// for the next packet.
struct RECEIVED {
    uint32_t nFlags, nMode, nSize;
    std::vector<uint8_t> aData;
};

// Fixture: the main thread owns the database, the container and a hidden main window, while peer
// plays the desktop on another thread. Tests build and check the container outside Talk and
// exchange packets inside it; a device that needs a container step would otherwise wait for a main
// loop that nobody runs.
class POIPARSERTEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZQInitMathTables();
        sDir = ZQMakeTempDir("poiparser");
        ZQSetProgramFolder(sDir.c_str());
        ASSERT_EQ(theUserDB.Open(u"user.db"), 0);
        pContainer = new POICONTAINER;
        // The constructor is expected to set the global pointer itself; nothing in this fixture
        // assigns it.
        ASSERT_EQ(thePOIContainer, pContainer);
        pContainer->Load();
        // Kept so that TearDown can give the program its former main window back.
        hPrevious = ZQGetMainWindow();
        hWnd = ZQOSCreateWindow(ZQOS_WINDOW_HIDDEN, u"main", MainProc, 0, 0);
        ASSERT_NE(hWnd, nullptr);
        ZQSetMainWindow(hWnd);
        // Names the calling thread as the one that runs the steps, so SetUp must be on the thread
        // that later pumps the loop.
        SockMainThreadHere();
    }
    void TearDown() override
    {
        // The order matters: the link ends first, then the main loop gets a turn while the window
        // and the container still exist, and the container goes before the database is closed.
        device.Disconnect();
        PumpMainLoop([] { return true; });
        ZQOSDestroyWindow(hWnd);
        ZQSetMainWindow(hPrevious);
        delete pContainer;
        EXPECT_EQ(theUserDB.Close(), 0);
        ZQSetProgramFolder("");
    }
    // The desktop's side on a thread of its own while the main loop runs.
    void Talk(const std::function<void()>& desktop) { EXPECT_TRUE(RunWhilePumping(desktop)); }
    // nSent numbers the packets of one transfer from 0. A test that opens another transfer changes
    // nId and sets nSent back to 0, or the device would see a number it does not expect.
    bool Send(uint32_t nFlags, uint32_t nMode, const std::vector<uint8_t>& aPayload = {})
    {
        return peer.Send(SOCKPARSER_USERPOI, nId, nSent++, nFlags, aPayload.data(),
                         uint32_t(aPayload.size()), nMode);
    }
    // Packets from the device until its END or CANCEL (included).
    std::vector<RECEIVED> ReadUntilEnd()
    {
        std::vector<RECEIVED> a;
        std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
        // A failed read ends the loop as well, and the list then lacks its END; tests notice by
        // the packet count.
        while (peer.Read(p.get())) {
            a.push_back({p->hdr.flags, p->hdr.mode, p->hdr.datasize,
                         std::vector<uint8_t>(p->data, p->data + p->hdr.datasize)});
            if (p->hdr.flags & (F_PKT_END | F_PKT_CANCEL))
                break;
        }
        return a;
    }
    // BEGIN answered, then the counts.
    void Start(uint32_t nMode, int32_t nGroups, int32_t nLabels)
    {
        std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
        ASSERT_TRUE(Send(F_PKT_BEGIN, nMode));
        ASSERT_TRUE(peer.Read(p.get()));
        ASSERT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
        // Two 32-bit counts, groups first, then POIs. They decide how much comes back: with 0
        // groups the device sends its whole container.
        std::vector<uint8_t> aCounts(8);
        memcpy(aCounts.data(), &nGroups, 4);
        memcpy(aCounts.data() + 4, &nLabels, 4);
        ASSERT_TRUE(Send(F_PKT_DATA, nMode | UPOI_HAS_COUNTS, aCounts));
    }
    static std::vector<uint8_t> Group(DWORD nUid, DWORD nTime, DWORD nFlags, const char16_t* pName)
    {
        WPOIGROUP group;
        group.nUID = nUid;
        group.nTime = nTime;
        group.nFlags = nFlags;
        group.SetName(pName);
        std::vector<uint8_t> a(4096);
        // Serialize returns the bytes it wrote; the scratch buffer is cut to that, since a surplus
        // byte would make the device cancel the transfer.
        a.resize(size_t(group.Serialize(a.data(), int(a.size()))));
        return a;
    }
    static std::vector<uint8_t> Label(DWORD nUid, DWORD nTime, DWORD nFlags, int32_t nGroup,
                                      const char16_t* pName)
    {
        WPOILABEL label;
        label.nUID = nUid;
        label.nTime = nTime;
        label.nFlags = nFlags;
        label.nX = 100;
        label.nY = 200;
        label.AssignName(pName);
        std::vector<uint8_t> a(4096);
        // nGroup goes into the record, but the tests pass 0 and expect the POI in the group that
        // came with it.
        a.resize(size_t(label.Serialize(a.data(), int(a.size()), nGroup)));
        return a;
    }
    static std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        // Group first, then POI: the order in which a packet is read. The first argument is a
        // copy, so callers can use their group bytes again.
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    void ConnectPeer() { ASSERT_TRUE(peer.Connect(device)); }

    std::string sDir;
    POICONTAINER* pContainer = nullptr;
    ZQHWND hWnd = nullptr, hPrevious = nullptr;
    BOXRECORDER boxes;
    RAWPEER peer;
    CSOCKETDEVICE device;
    uint32_t nId = 77, nSent = 0;
};

// What one packet of the device's reply holds.
struct PARTS {
    bool bCounts = false;
    int32_t aCounts[2] = {0, 0};
    DWORD nGroupUid = 0, nLabelUid = 0;
    bool bGroup = false, bLabel = false;
};

// Reads the parts in their fixed order, counts, group, POI, each present only if its mode bit is
// set. nAt moves on by what each part used and must end at the payload's size; a packet with only
// counts ends at 8.
PARTS Parts(const RECEIVED& r)
{
    PARTS parts;
    int nAt = 0;
    if (r.nMode & UPOI_HAS_COUNTS) {
        parts.bCounts = true;
        memcpy(parts.aCounts, r.aData.data(), 8);
        nAt = 8;
    }
    if (r.nMode & UPOI_HAS_GROUP) {
        WPOIGROUP group;
        int n = group.Deserialize(r.aData.data() + nAt, int(r.aData.size()) - nAt);
        EXPECT_GT(n, 0);
        nAt += n;
        parts.bGroup = true;
        parts.nGroupUid = group.nUID;
    }
    if (r.nMode & UPOI_HAS_LABEL) {
        WPOILABEL label;
        int n = label.Deserialize(r.aData.data() + nAt, int(r.aData.size()) - nAt);
        EXPECT_GT(n, 0);
        nAt += n;
        parts.bLabel = true;
        parts.nLabelUid = label.nUID;
    }
    EXPECT_EQ(nAt, int(r.aData.size())) << "the parts fill the payload";
    return parts;
}

} // namespace

TEST_F(POIPARSERTEST, ADesktopWithoutGroupsReceivesTheWholeContainer)
{
    WPOIGROUP* pTrip = pContainer->FindOrCreateGroup(u"Trip", 1, 1000);
    WPOILABEL* pA = WPOILABEL::Create(u"Trip", u"a", nullptr, 10, 10, 0, 1);
    WPOILABEL* pB = WPOILABEL::Create(u"Trip", u"b", nullptr, 20, 20, 0, 1);
    WPOIGROUP* pEmpty = pContainer->FindOrCreateGroup(u"Empty", 2, 1000);
    WPOILABEL* pGone = WPOILABEL::Create(u"Trip", u"gone", nullptr, 30, 30, 0, 1);
    // The deleted POI stays in the container so that it can be reported to the desktop; pGone
    // remains valid and counts as the third POI below.
    pContainer->DeleteLabel(pGone);
    for (WPOILABEL* p : {pA, pB})
        p->nFlags = 0; // already in step: the announced 0 groups sends them all the same
    pTrip->nFlags = pEmpty->nFlags = 0;
    ConnectPeer();
    std::vector<RECEIVED> aReply;
    Talk([&] {
        Start(UPOI_ALL_MERGE, 0, 0);
        // The END is answered by the reply transfer, which ends with the device's END.
        ASSERT_TRUE(Send(F_PKT_END, UPOI_ALL_MERGE));
        aReply = ReadUntilEnd();
    });
    // Six packets: the counts, three POIs each with its group, the empty group, and END.
    ASSERT_EQ(aReply.size(), 6u);
    PARTS counts = Parts(aReply[0]);
    EXPECT_EQ(aReply[0].nFlags, uint32_t(F_PKT_DATA));
    EXPECT_TRUE(counts.bCounts);
    EXPECT_EQ(counts.aCounts[0], 2);
    EXPECT_EQ(counts.aCounts[1], 3);
    DWORD aLabels[] = {pA->nUID, pB->nUID, pGone->nUID};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        PARTS parts = Parts(aReply[size_t(1 + i)]);
        EXPECT_EQ(aReply[size_t(1 + i)].nFlags, uint32_t(F_PKT_MORE));
        EXPECT_TRUE(parts.bGroup) << "the group goes with each of its POIs";
        EXPECT_EQ(parts.nGroupUid, pTrip->nUID);
        EXPECT_EQ(parts.nLabelUid, aLabels[i]);
    }
    PARTS alone = Parts(aReply[4]);
    // LAST rides on the final item; no packet of its own is sent for it.
    EXPECT_EQ(aReply[4].nFlags, uint32_t(F_PKT_MORE | F_PKT_LAST));
    EXPECT_TRUE(alone.bGroup);
    EXPECT_FALSE(alone.bLabel) << "a group without POIs travels alone";
    EXPECT_EQ(alone.nGroupUid, pEmpty->nUID);
    EXPECT_EQ(aReply[5].nFlags, uint32_t(F_PKT_END));
    // The deleted POI has been reported: it goes at the end.
    EXPECT_TRUE(PumpMainLoop([&] { return (pGone->nFlags & UPOI_ERASED) != 0; }));
    // Checked after the pump: END can reach the desktop before the main thread has finished its
    // closing step.
    EXPECT_EQ(pA->nFlags & UPOI_MODIFIED, 0u);
    EXPECT_EQ(pContainer->bSynchronised, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(POIPARSERTEST, AnEmptyContainerSendsItsCountsAndOneEmptyLastPacket)
{
    ConnectPeer();
    std::vector<RECEIVED> aReply;
    Talk([&] {
        Start(UPOI_ALL_MERGE, 0, 0);
        ASSERT_TRUE(Send(F_PKT_END, UPOI_ALL_MERGE));
        aReply = ReadUntilEnd();
    });
    // Even with nothing to send the sequence keeps its shape, counts, LAST, END, so the desktop
    // can wait for the same packets.
    ASSERT_EQ(aReply.size(), 3u);
    EXPECT_EQ(aReply[0].nSize, 8u);
    EXPECT_EQ(aReply[1].nFlags, uint32_t(F_PKT_MORE | F_PKT_LAST));
    EXPECT_EQ(aReply[1].nSize, 0u);
    EXPECT_EQ(aReply[2].nFlags, uint32_t(F_PKT_END));
}

TEST_F(POIPARSERTEST, AnOlderGroupComesBackAtOnceAndAnEqualOneDoesNot)
{
    WPOIGROUP* pTrip = pContainer->FindOrCreateGroup(u"Trip", 1, 1000);
    // A fixed stamp makes both cases exact: 4000 is older and brings the device's copy back, 5000
    // is equal and brings nothing.
    pTrip->nTime = 5000;
    ConnectPeer();
    std::vector<RECEIVED> aAfterOlder, aRest;
    Talk([&] {
        Start(UPOI_ALL_MERGE, 1, 0);
        ASSERT_TRUE(Send(F_PKT_MORE, UPOI_ALL_MERGE | UPOI_HAS_GROUP,
                         Group(pTrip->nUID, 4000, 0, u"Old trip")));
        // Read before anything else is sent: the newer copy must not wait for the END or the
        // reply.
        std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
        ASSERT_TRUE(peer.Read(p.get()));
        aAfterOlder.push_back({p->hdr.flags, p->hdr.mode, p->hdr.datasize,
                               std::vector<uint8_t>(p->data, p->data + p->hdr.datasize)});
        ASSERT_TRUE(Send(F_PKT_MORE, UPOI_ALL_MERGE | UPOI_HAS_GROUP,
                         Group(pTrip->nUID, 5000, 0, u"Same trip")));
        ASSERT_TRUE(Send(F_PKT_END, UPOI_ALL_MERGE));
        aRest = ReadUntilEnd();
    });
    ASSERT_EQ(aAfterOlder.size(), 1u);
    EXPECT_EQ(aAfterOlder[0].nFlags, uint32_t(F_PKT_ITEM));
    // An ITEM carries just the part bit, without the merge mode of the transfer.
    EXPECT_EQ(aAfterOlder[0].nMode, uint32_t(UPOI_HAS_GROUP));
    WPOIGROUP back;
    ASSERT_GT(back.Deserialize(aAfterOlder[0].aData.data(), int(aAfterOlder[0].nSize)), 0);
    EXPECT_EQ(back.nTime, 5000u);
    EXPECT_EQ(std::u16string(back.szName), u"Trip");
    ASSERT_FALSE(aRest.empty());
    EXPECT_EQ(aRest[0].nFlags, uint32_t(F_PKT_DATA))
        << "the same stamp sends nothing back: the reply's counts come next";
    EXPECT_EQ(aRest.back().nFlags, uint32_t(F_PKT_END));
    // Neither copy was taken over: the first is older, and an equal stamp does not replace the
    // name either.
    EXPECT_EQ(std::u16string(pTrip->szName), u"Trip");
}

TEST_F(POIPARSERTEST, ReplacedItemsAreTakenOverAndADeletedPoiIsPurged)
{
    ConnectPeer();
    Talk([&] {
        Start(UPOI_ALL, 1, 2);
        std::vector<uint8_t> aGroup = Group(9001, 100, 0, u"Desk");
        ASSERT_TRUE(Send(F_PKT_MORE, UPOI_ALL | UPOI_HAS_GROUP | UPOI_HAS_LABEL,
                         Join(aGroup, Label(501, 100, 0, 0, u"kept"))));
        ASSERT_TRUE(Send(F_PKT_MORE, UPOI_ALL | UPOI_HAS_GROUP | UPOI_HAS_LABEL,
                         Join(aGroup, Label(502, 100, UPOI_DELETED, 0, u"dropped"))));
        ASSERT_TRUE(Send(F_PKT_END, UPOI_ALL));
        ReadUntilEnd();
    });
    WPOIGROUP* pGroup = pContainer->FindGroupByUID(9001);
    ASSERT_NE(pGroup, nullptr);
    WPOILABEL* pKept = pContainer->FindLabelByUID(501);
    WPOILABEL* pDropped = pContainer->FindLabelByUID(502);
    ASSERT_NE(pKept, nullptr);
    ASSERT_NE(pDropped, nullptr);
    EXPECT_EQ(pKept->idx_group, pGroup->nIndex);
    EXPECT_EQ(pKept->nFlags, 0u);
    // A POI that arrives already deleted is stored and then purged: it is still found by its UID,
    // with UPOI_ERASED alone left of its flags.
    EXPECT_EQ(pDropped->nFlags, DWORD(UPOI_ERASED));
    // The list is the caller's to delete; the purged POI does not count in it.
    std::unique_ptr<listof<WPOILABEL>> pLive(pContainer->GetLabelsOfGroup(pGroup->nIndex, -1));
    EXPECT_EQ(pLive->GetCount(), 1);
}

TEST_F(POIPARSERTEST, PartsThatDoNotAddUpOrAPoiWithoutItsGroupCancel)
{
    std::vector<uint8_t> aGroup = Group(9002, 100, 0, u"Desk");
    std::vector<uint8_t> aLabel = Label(601, 100, 0, 0, u"p");
    // Every byte must belong to a part: one byte too many, or four too few, has to cancel as
    // surely as a missing POI.
    std::vector<uint8_t> aPadded = aGroup;
    aPadded.push_back(0);
    std::vector<uint8_t> aShort(aGroup.begin(), aGroup.end() - 4);
    struct CASE {
        const char* szWhat;
        uint32_t nMode;
        std::vector<uint8_t> aPayload;
    } aCases[] = {
        {"a byte after the group", UPOI_HAS_GROUP, aPadded},
        {"a group cut short", UPOI_HAS_GROUP, aShort},
        {"a POI announced but missing", UPOI_HAS_GROUP | UPOI_HAS_LABEL, aGroup},
        {"a POI before any group", UPOI_HAS_LABEL, aLabel},
        {"bytes without a part", 0, {1, 2, 3, 4}},
    };
    ConnectPeer();
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        // A new transfer per case, so a group sent in an earlier one cannot serve the POI that
        // comes without any.
        nId++;
        nSent = 0;
        std::vector<RECEIVED> aGot;
        Talk([&] {
            Start(UPOI_ALL_MERGE, 1, 1);
            ASSERT_TRUE(Send(F_PKT_MORE, UPOI_ALL_MERGE | c.nMode, c.aPayload));
            aGot = ReadUntilEnd();
            ASSERT_TRUE(Send(F_PKT_END, UPOI_ALL_MERGE));
        });
        ASSERT_EQ(aGot.size(), 1u);
        EXPECT_EQ(aGot[0].nFlags, uint32_t(F_PKT_CANCEL));
    }
    EXPECT_EQ(pContainer->lLabels.GetCount(), 0);
    // The packet with the missing POI holds a complete group 9002. That this group is absent shows
    // that a packet is kept only if all its parts are right.
    EXPECT_EQ(pContainer->FindGroupByUID(9002), nullptr) << "no part of a dropped packet is kept";
}

TEST_F(POIPARSERTEST, ThePythonPeerSynchronisesWithTheDevice)
{
    WPOIGROUP* pTrip = pContainer->FindOrCreateGroup(u"Trip", 1, 1000);
    WPOILABEL* pA = WPOILABEL::Create(u"Trip", u"a", nullptr, 10, 10, 0, 1);
    uint16_t nPort = FreeLoopbackPort();
    device.SetPort(nPort);
    ASSERT_EQ(device.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return device.IsListening(); }));
    PEERRUN run;
    // The script runs on the side thread because it waits for replies that need the main loop. run
    // is read once Talk has returned.
    Talk([&] { run = RunPythonPeer("sync-pois " + std::to_string(nPort)); });
    EXPECT_EQ(run.nStatus, 0) << run.sOutput;
    EXPECT_NE(run.sOutput.find("REPLY GROUP " + std::to_string(pTrip->nUID) + " Trip\n"),
              std::string::npos)
        << run.sOutput;
    EXPECT_NE(run.sOutput.find("REPLY POI " + std::to_string(pA->nUID) + " a\n"), std::string::npos)
        << run.sOutput;
    EXPECT_EQ(run.sOutput.find("REPLY POI 7001"), std::string::npos)
        << "the desktop's own POI is in step and stays home";
    // No ITEM line: nothing the desktop sent was older than the device's copy.
    EXPECT_EQ(run.sOutput.find("ITEM"), std::string::npos);
    WPOIGROUP* pDesk = pContainer->FindGroupByUID(7000);
    ASSERT_NE(pDesk, nullptr);
    WPOILABEL* pPen = pContainer->FindLabelByUID(7001);
    ASSERT_NE(pPen, nullptr);
    EXPECT_EQ(pPen->idx_group, pDesk->nIndex);
    EXPECT_EQ(std::u16string(pPen->szName), u"Pen");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(POIPARSERTEST, TheDeviceStartsASynchronisationAndMergesTheItemsThatComeBack)
{
    WPOIGROUP* pTrip = pContainer->FindOrCreateGroup(u"Trip", 1, 1000);
    // Older than the 200 that the desktop sends back later, so the merge has to take that copy.
    pTrip->nTime = 100;
    WPOILABEL* pA = WPOILABEL::Create(u"Trip", u"a", nullptr, 10, 10, 0, 1);
    pA->nFlags = 0; // the initiator sends every live POI all the same
    WPOILABEL* pGone = WPOILABEL::Create(u"Trip", u"gone", nullptr, 20, 20, 0, 1);
    pContainer->DeleteLabel(pGone);
    ConnectPeer();
    auto* pParser = new POICONTAINERPARSER(&device);
    // The test reads the parser's result after the transfer, so the device must not delete it; the
    // delete below is the test's.
    pParser->m_bAutoDelete = 0;
    pParser->SetSendRequest(UPOI_ALL_MERGE, nullptr, nullptr);
    ASSERT_EQ(device.SendParser(pParser), 1);
    std::vector<RECEIVED> aSent;
    Talk([&] {
        std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
        ASSERT_TRUE(peer.Read(p.get()));
        ASSERT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
        // The device chose this id; the desktop's packets have to carry it, or they would belong
        // to another transfer.
        nId = p->hdr.parserid;
        // The device sends its data only after this answer.
        ASSERT_TRUE(Send(F_PKT_BEGIN, UPOI_ALL_MERGE));
        aSent = ReadUntilEnd();
        // A newer copy of the group at once, then the reply: no groups of its own.
        ASSERT_TRUE(Send(F_PKT_ITEM, UPOI_HAS_GROUP, Group(pTrip->nUID, 200, 0, u"Renamed")));
        std::vector<uint8_t> aCounts(8, 0);
        // Counts of zero announce an empty reply; the packet after it carries LAST and no payload,
        // as the device's own empty reply does.
        ASSERT_TRUE(Send(F_PKT_DATA, UPOI_ALL | UPOI_HAS_COUNTS, aCounts));
        ASSERT_TRUE(Send(F_PKT_MORE | F_PKT_LAST, UPOI_ALL));
        ASSERT_TRUE(Send(F_PKT_END, UPOI_ALL));
    });
    // The link's threads hold the lock while they wait for the main loop: never block on it.
    EXPECT_TRUE(PumpMainLoop([&] {
        // A failed try returns false and lets the loop run on; m_bDone is read only with the lock
        // in hand.
        std::unique_lock<std::recursive_mutex> lock(device.Lock(), std::try_to_lock);
        return lock.owns_lock() && pParser->m_bDone != 0;
    }));
    EXPECT_EQ(pParser->m_bError, 0);
    delete pParser;
    ASSERT_EQ(aSent.size(), 4u);
    EXPECT_EQ(aSent[0].nMode, uint32_t(UPOI_ALL_MERGE | UPOI_HAS_COUNTS));
    EXPECT_EQ(Parts(aSent[1]).nLabelUid, pA->nUID);
    EXPECT_EQ(Parts(aSent[2]).nLabelUid, pGone->nUID) << "a deletion is reported";
    EXPECT_EQ(aSent[2].nFlags, uint32_t(F_PKT_MORE | F_PKT_LAST));
    EXPECT_EQ(aSent[3].nFlags, uint32_t(F_PKT_END));
    EXPECT_EQ(std::u16string(pTrip->szName), u"Renamed");
    EXPECT_EQ(pTrip->nTime, 200u);
    EXPECT_NE(pGone->nFlags & UPOI_ERASED, 0u) << "reported, then dropped";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(POIPARSERTEST, AStepRunsOnTheMainThreadOrNotAtAll)
{
    uint32_t nMain = ZQOSGetCurrentThreadId();
    struct CASE {
        const char* szWhat;
        bool bMainWindow;
        int nAnswer;
        bool bOnMain;
    } aCases[] = {{"posted to the main loop", true, 1, true}, {"no main window", false, 0, false}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        ZQSetMainWindow(c.bMainWindow ? hWnd : nullptr);
        // -1 means not answered yet; SockRunOnMain gives 1 when the step ran and 0 when it did
        // not.
        std::atomic<int> nAnswer{-1};
        uint32_t nRanOn = 0;
        // Asked from another thread, so the step has to travel through the window to this loop.
        std::thread asker(
            [&] { nAnswer = SockRunOnMain([&] { nRanOn = ZQOSGetCurrentThreadId(); }); });
        EXPECT_TRUE(PumpMainLoop([&] { return nAnswer.load() != -1; }));
        asker.join();
        EXPECT_EQ(nAnswer.load(), c.nAnswer);
        EXPECT_EQ(nRanOn == nMain, c.bOnMain);
    }
    ZQSetMainWindow(hWnd);
    // Called from the main thread itself, the step must run at once: no loop runs here to fetch a
    // posted one.
    uint32_t nRanOn = 0;
    EXPECT_EQ(SockRunOnMain([&] { nRanOn = ZQOSGetCurrentThreadId(); }), 1)
        << "at once on the main thread";
    EXPECT_EQ(nRanOn, nMain);
}
