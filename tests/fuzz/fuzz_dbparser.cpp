// Tracks table synchronisations from a desktop peer (lists, row headers and blobs in chunks,
// record boundaries), all dispatched to database parsers over a fresh user database holding
// two tracks: whatever arrives, lists and chunks are read within their bounds, and afterwards
// every row left in the table travels in a bounded number of packets that a second parser
// takes back whole.
#include "gpslib/devices/mainthreadcall.h"
#include "gpslib/devices/sockparsers/dbparser.h"
#include "gpslib/geodb/geosqldb.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/sockfuzz.h"
#include "tests/tools/trackwriter.h"

#include <cstdio>
#include <memory>

// This side's rows sent to a reader: the last packet comes, and no row is refused.
static void SendTable(CSOCKETDEVICE& device)
{
    std::unique_ptr<DBPARSER> pParser(new DBPARSER(&device));
    pParser->m_nType = 0; // a type of its own: the reader below is a second parser
    SockFuzzCheck(pParser->BuildLocalList() == 1);
    std::unique_ptr<DBPARSER> pReader(new DBPARSER(&device));
    pReader->m_nType = 0;
    int nRows = 0;
    for (const DBSYNCREC& rec : pParser->m_loc_list)
        nRows += (rec.nFlags & SYNC_DELETE) ? 0 : 1;
    std::unique_ptr<ISOCKPACKET> pPacket(new ISOCKPACKET);
    int nPackets = 0;
    uint32_t nLastFlags = 0;
    for (int r = pParser->GetFirstPacket(pPacket.get()); r;
         r = pParser->GetNextPacket(pPacket.get())) {
        SockFuzzCheck(++nPackets < 100000 && pPacket->hdr.datasize <= ISOCK_MAX_PACKET);
        nLastFlags = pPacket->hdr.flags;
        pReader->OnData(pPacket.get());
    }
    SockFuzzCheck(nRows == 0 || (nLastFlags & F_PKT_LAST));
    SockFuzzCheck(pReader->m_nStored == nRows && pReader->m_nSkipped == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzStartEngine();
    SockMainThreadHere(); // the database steps run here, at once
    std::string sDb = FuzzFolder() + "fuzzdb.db";
    remove(sDb.c_str());
    if (theUserDB.Open(u"fuzzdb.db") != 0)
        return 0;
    {
        TRACKWRITERHEADER kept, gone;
        kept.sName = u"Kept";
        gone.sName = u"Gone";
        gone.bDeleted = 1;
        std::vector<uint8_t> aPoints = TrackPointBytes(TrackRun(5, 6, 1, 1, 1000, 1, 3));
        WriteTrackRow(theUserDB.GetConnection(), 300, 20, TrackHeaderBytes(kept), &aPoints);
        WriteTrackRow(theUserDB.GetConnection(), 2, 2, TrackHeaderBytes(gone), nullptr);
        static CSOCKETDEVICE device; // unconnected, then connected to a loopback peer
        SockFuzzStreamAndConnection(device, pData, nSize, SOCKPARSER_DATABASE);
        SendTable(device);
    }
    theUserDB.Close();
    remove(sDb.c_str());
    return 0;
}
