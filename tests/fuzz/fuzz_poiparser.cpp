// User POI synchronisations from a desktop peer (counts, groups, POIs, item replies, in merge
// and replace mode), all dispatched to user POI parsers over a container of a fresh user
// database: whatever arrives, each part is read within its packet, and afterwards the
// container sends itself in a bounded number of packets whose parts fill them exactly.
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/sockparsers/poicontainerparser.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/sockfuzz.h"

#include <cstdio>
#include <memory>

// The container's own sending: every packet's parts read back whole, and the last one comes.
static void SendContainer(CSOCKETDEVICE& device, uint32_t nRequest)
{
    std::unique_ptr<POICONTAINERPARSER> pParser(new POICONTAINERPARSER(&device));
    pParser->m_nType = 0; // a type of its own: the reader below is a second parser
    pParser->SetSendRequest(nRequest, nullptr, nullptr);
    std::unique_ptr<POICONTAINERPARSER> pReader(new POICONTAINERPARSER(&device));
    pReader->SetContainer(nullptr);
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    int nPackets = 0;
    uint32_t nLastFlags = 0;
    for (int r = pParser->GetFirstPacket(pPacket.get()); r;
         r = pParser->GetNextPacket(pPacket.get())) {
        SockFuzzCheck(++nPackets < 100000);
        nLastFlags = pPacket->hdr.flags;
        WPOIGROUP* pGroup;
        WPOILABEL* pLabel;
        int32_t nGroup;
        SockFuzzCheck(pReader->ParseItem(pPacket.get(), &pGroup, &pLabel, &nGroup) == 1);
        delete pGroup;
        delete pLabel;
    }
    SockFuzzCheck(nLastFlags & F_PKT_LAST);
    pParser->OnDataSent();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    SockMainThreadHere(); // the container's steps run here, at once
    std::string sDb = FuzzFolder() + "fuzzpoi.db";
    remove(sDb.c_str());
    if (theUserDB.Open(u"fuzzpoi.db") != 0)
        return 0;
    {
        std::unique_ptr<POICONTAINER> pContainer(new POICONTAINER);
        pContainer->Load();
        WPOILABEL::Create(u"Mine", u"p", nullptr, 10, 10, 0, 1);
        static CSOCKETDEVICE device; // unconnected, then connected to a loopback peer
        SockFuzzStreamAndConnection(device, pData, nSize, SOCKPARSER_USERPOI);
        SendContainer(device, UPOI_ALL);
        SendContainer(device, UPOI_ONE);
    }
    theUserDB.Close();
    remove(sDb.c_str());
    return 0;
}
