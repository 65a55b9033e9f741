// Map queries: each code's answer from the installed-map manager, its size on the wire, the
// deletion of a listed map only, and the map list's records as they travel.
#include "gpslib/devices/socketdevice.h"
#include "gpslib/devices/sockparsers/mapsparser.h"
#include "gpslib/installers/mapmanager.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqregistry.h"
#include "tests/gpslib/devices/devicetesting.h"
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace
{

// Fixture: SetUp builds a program folder with a maps directory and a manager that lists two maps,
// and installs that manager as the service behind the answers. The devices stay apart until a test
// calls Connect, so raw-peer tests can use a device of their own instead.
class MAPSPARSERTEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sDir = ZQMakeTempDir("mapsparser");
        ZQSetProgramFolder(sDir.c_str());
        ZQOSSetProgramPath((sDir + "/zerv").c_str());
        mkdir((sDir + "/maps").c_str(), 0755);
        // Installed by pointer, so TearDown has to put null back before the member manager is
        // destroyed.
        SetMapListService(&manager);
        // The low ten bits are not part of the map's block: 0x12345401 is block 0x12345400 plus 1.
        // The two sizes add up to 5700.
        Add(0x12345401, 5000, u"maps\\a.tzq");
        Add(0x2222A802, 700, u"maps\\b.tzq");
    }
    void TearDown() override
    {
        SetMapListService(nullptr);
        ZQOSSetProgramPath(nullptr);
        ZQSetProgramFolder("");
    }
    void Add(uint32_t nId, int32_t nSize, const char16_t* pName)
    {
        MAPRECORD rec;
        memset(&rec, 0, sizeof(rec));
        rec.nMapId = nId;
        rec.nSize = nSize;
        // Marks that are not zero, so that a test can see the map-list query clear them.
        rec.nFlags = 0x7;
        ZQStrCpyNW(rec.szFileName, MAPRECORD_NAME_LENGTH, pName);
        manager.GetMapList()->Add(rec);
    }
    void Connect()
    {
        uint16_t nPort = FreeLoopbackPort();
        server.SetPort(nPort);
        ASSERT_EQ(server.StartServer(), 1);
        // The server may not listen yet when StartServer returns, and a client that came earlier
        // would be refused.
        ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
        client.SetPort(nPort);
        ASSERT_EQ(client.ConnectToHost("127.0.0.1"), 1);
        ASSERT_TRUE(WaitFor([&] { return server.IsConnected(); }));
    }
    bool Exists(const std::string& s)
    {
        struct stat st;
        return stat((sDir + "/" + s).c_str(), &st) == 0;
    }
    std::string sDir;
    MAPMANAGER manager;
    BOXRECORDER boxes;
    // Declared last and therefore destroyed first, while the manager and the box recorder they may
    // still use exist.
    CSOCKETDEVICE server, client;
};

} // namespace

TEST_F(MAPSPARSERTEST, QueriesAreAnsweredFromTheInstalledMaps)
{
    Connect();
    // Clearing the low ten bits takes both 0x12345400 and 0x123457FF to 0x12345400, the block of
    // the first map; 0x12345800 is already the next block.
    EXPECT_EQ(client.QueryMapSize(0x12345400), 5000) << "the top 22 bits name the map";
    EXPECT_EQ(client.QueryMapSize(0x123457FF), 5000);
    EXPECT_EQ(client.QueryMapSize(0x12345800), 0) << "a foreign map";
    // The answer is the stored id with its low bits, 0x12345401, not the id asked with.
    EXPECT_EQ(client.QueryMapId(0x12345400), 0x12345401u);
    EXPECT_EQ(client.QueryMapId(0x99999999), 0u);
    EXPECT_EQ(client.QueryMapsTotalSize(), 5700);
    uint64_t nFree = client.QueryFreeSpace();
    EXPECT_GT(nFree, 0u);
    // Free space can change between the two readings, hence 64 MiB of play.
    EXPECT_NEAR(double(nFree), double(manager.GetFreeSpace()), 64.0 * 1024 * 1024);
    // The partner that the map manager asks is the program's own device.
    EXPECT_EQ(GetMapPartner()->IsConnected(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MAPSPARSERTEST, DeletingTakesOnlyAListedMapsOwnFile)
{
    ASSERT_EQ(ZQRegSetStringA(u"MapDir", (sDir + "/maps").c_str()), 1);
    std::ofstream(sDir + "/maps/a.tzq") << "map";
    std::ofstream(sDir + "/maps/keep.txt") << "keep";
    Connect();
    // A refusal and a deletion both answer 0, as the call for a.tzq below shows, so only the files
    // on disk tell what happened.
    EXPECT_EQ(client.QueryDeleteMap(u"maps\\keep.txt"), 0);
    EXPECT_EQ(client.QueryDeleteMap(u"maps\\..\\zerv"), 0);
    EXPECT_TRUE(Exists("maps/keep.txt"));
    EXPECT_TRUE(Exists("maps/a.tzq"));
    EXPECT_EQ(client.QueryDeleteMap(u"maps\\a.tzq"), 0);
    EXPECT_FALSE(Exists("maps/a.tzq"));
    EXPECT_TRUE(Exists("maps/keep.txt"));
}

TEST_F(MAPSPARSERTEST, AnswersHaveTheirSizesAndUnknownCodesGetAnEmptyEnd)
{
    // Codes are matched whole: 77 is 64 + 8 + 4 + 1 and contains the bits of codes that answer 4
    // bytes, yet its END is empty.
    struct {
        uint32_t nCode;
        uint32_t nAnswerSize;
    } aCases[] = {{1, 4}, {2, 8}, {4, 4}, {8, 4}, {16, 4}, {32, 0}, {256, 0}, {77, 0}};
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    RAWPEER peer;
    CSOCKETDEVICE device;
    ASSERT_TRUE(peer.Connect(device));
    uint32_t nId = 40;
    const char16_t szName[] = u"maps\\none.tzq";
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.nCode);
        // A new id makes each case a transfer of its own, whose packet numbers start at 0 again.
        nId++;
        ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 0, F_PKT_BEGIN, nullptr, 0, c.nCode));
        ASSERT_TRUE(peer.Read(p.get()));
        EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_BEGIN));
        // Every code gets the name, needed or not. It is 13 characters and the terminator, 28
        // bytes, and names no listed map, so nothing is deleted.
        ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 1, F_PKT_DATA | F_PKT_LAST, szName,
                              sizeof(szName), c.nCode));
        ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 2, F_PKT_END, nullptr, 0, c.nCode));
        ASSERT_TRUE(peer.Read(p.get()));
        EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_END));
        EXPECT_EQ(p->hdr.datasize, c.nAnswerSize);
        EXPECT_EQ(p->hdr.mode, c.nCode);
    }
    for (int i = 0; i < manager.GetMapList()->GetCount(); i++)
        EXPECT_EQ(manager.GetMapList()->Get(i)->nFlags, 0u) << "the map-list query cleared marks";
    EXPECT_EQ(manager.GetMapList()->GetCount(), 2) << "code 32 changed nothing";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MAPSPARSERTEST, TheMapListHandsOverTheRecordsThatArrived)
{
    RAWPEER peer;
    CSOCKETDEVICE device;
    ASSERT_TRUE(peer.Connect(device));
    valuelistof<MAPRECORD>* pList = nullptr;
    // QueryMapList blocks until the peer ends the transfer, so it needs a thread while this one
    // plays the peer; pList may be read only after the join.
    std::thread request([&] { pList = device.QueryMapList(); });
    std::unique_ptr<ISOCKPACKET> p(new ISOCKPACKET);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.mode, 256u);
    uint32_t nId = p->hdr.parserid;
    ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 0, F_PKT_BEGIN, nullptr, 0, 256));
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_DATA | F_PKT_LAST));
    EXPECT_EQ(p->hdr.datasize, 0u);
    ASSERT_TRUE(peer.Read(p.get()));
    EXPECT_EQ(p->hdr.flags, uint32_t(F_PKT_END));
    // A copy, so the changed points never reach the manager's own record. The negative x shows
    // that the sign survives packing.
    MAPRECORD rec = *manager.GetMapList()->Get(0);
    rec.ptFirst.x = -5;
    rec.ptSecond.y = 77;
    uint8_t aRecord[MAPSPARSER_RECORD_SIZE];
    MapsParserPackRecord(rec, aRecord);
    // 72 bytes make one record. The 71-byte packet is dropped without ending the transfer: the END
    // is still taken and the list holds one record.
    ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 1, F_PKT_MORE, aRecord, 72, 256));
    ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 2, F_PKT_MORE, aRecord, 71, 256)); // not one
    ASSERT_TRUE(peer.Send(SOCKPARSER_MAPS, nId, 3, F_PKT_END, nullptr, 0, 256));
    request.join();
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(pList->GetCount(), 1);
    EXPECT_EQ(pList->Get(0)->nMapId, rec.nMapId);
    EXPECT_EQ(pList->Get(0)->nSize, 5000);
    EXPECT_EQ(pList->Get(0)->ptFirst.x, -5);
    EXPECT_EQ(pList->Get(0)->ptSecond.y, 77);
    EXPECT_EQ(pList->Get(0)->szFileName[0], 0) << "the texts do not travel";
    // The list belongs to whoever asked for it.
    delete pList;
}

TEST_F(MAPSPARSERTEST, WithoutAConnectionQueriesAnswerZeroAtOnce)
{
    CSOCKETDEVICE device;
    EXPECT_EQ(device.QueryMapSize(0x12345400), 0);
    EXPECT_EQ(device.QueryFreeSpace(), 0u);
    EXPECT_EQ(device.QueryMapList(), nullptr);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MAPSPARSERTEST, ThePythonPeerAsksTheSizeOfAMap)
{
    uint16_t nPort = FreeLoopbackPort();
    server.SetPort(nPort);
    ASSERT_EQ(server.StartServer(), 1);
    ASSERT_TRUE(WaitFor([&] { return server.IsListening(); }));
    // 4 is the query code here and 0x123457ff an id in the first map's block; 5000 is 0x1388,
    // which goes out as 88 13 00 00.
    PEERRUN run = RunPythonPeer("query-maps " + std::to_string(nPort) + " 4 0x123457ff");
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.sOutput, "ANSWER 88130000\n") << "5000, little-endian";
}
