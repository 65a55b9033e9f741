// Traffic messages placed on the traffic fixture map: the input is a run of 165-byte steps,
// an operation byte and a 164-byte message block whose location code, table, country,
// direction and extent are whatever the bytes say. Each step adds (near the map or far from
// it, which drops the map file), updates or removes a message; then the tables are queried.
// Whatever the messages, no record refers to a map file the manager no longer has, and every
// table answers.
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/fuzzmap.h"
#include "tools/mapwriter/roadmap.h"

#include <cstdlib>
#include <string>

namespace
{

void PutTable(const char* szName, std::string sText)
{
    ScrambleBytes(reinterpret_cast<uint8_t*>(&sText[0]), int(sText.size()));
    FuzzPutFile(szName, sText.data(), sText.size());
}

TMCMANAGER* Manager()
{
    static TMCMANAGER* pManager = nullptr;
    if (pManager)
        return pManager;
    FuzzStartMapState();
    MAPPLAN map = TmcNetworkMap();
    ROADMAPPLAN roads = TmcNetworkRoads();
    roads.tmc = TmcNetworkLocations();
    roads.bTmc = true;
    MAPBYTES bytes = WriteRoadMap(map, roads);
    theGeoDB = FuzzOpenMap("tmc.tzq", bytes.data(), bytes.size());
    theGeoDB->anLevelEnd[0] = theGeoDB->anLevelEnd[1] = 0;
    theGeoDB->anLevelEnd[2] = theGeoDB->lDBFiles.GetCount();
    PutTable("config/tmcweight.dat", "name,weight,dist,distmax\nclosed,-1,0,0\nslow,50,0,0\n");
    PutTable("config/tmccode.dat", "key,link,weight,icon,text\nA1,,slow,1,q\nB1,,closed,2,c\n");
    PutTable("config/tmcevents.dat", "name,code,phrases\nq,101,A1\nc,401,B1.A1\n");
    pManager = new TMCMANAGER;
    return pManager;
}

bool Known(const TMCMANAGER& m, const TMCMAPFILE* pFile)
{
    for (int f = 0; f < m.lMapFiles.nCount; f++)
        if (m.lMapFiles[f] == pFile)
            return true;
    return false;
}

void Check(TMCMANAGER& m)
{
    for (int r = 0; r < m.GetActiveRecordCount(); r++) {
        const TMCRECORD* p = m.GetActiveRecord(r);
        for (int i = 0; i < p->lSegments.nCount; i++)
            if (!Known(m, p->lSegments[i].pFile))
                __builtin_trap();
        for (int i = 0; i < p->lJunctions.nCount; i++)
            if (!Known(m, p->lJunctions[i].pFile))
                __builtin_trap();
    }
    for (DWORD nArea = 0; nArea < 4; nArea++) {
        const TMCPARTITION* pPartition = m.GetPartition(0, nArea);
        for (DWORD n = 0; n < 8; n++) {
            DWORD nSegment = nArea << 16 | n;
            m.GetSegmentState(0, nSegment);
            if (pPartition)
                pPartition->FindSegment(nSegment, int(n & 1));
            valuelistof<int> l;
            m.GetSegmentEvents(0, nSegment, int(n & 1), &l);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TMCMANAGER& m = *Manager();
    const size_t nStep = 1 + TMC_BLOCK_BYTES;
    for (size_t at = 0; at + nStep <= nSize; at += nStep) {
        uint8_t nOp = pData[at];
        const uint8_t* pBlock = pData + at + 1;
        uint16_t nLocation = uint16_t(pBlock[116] | pBlock[117] << 8);
        switch (nOp % 4) {
        case 0:
            m.AddMessage(100000, 30000, pBlock[158], nLocation, pBlock);
            break;
        case 1:
            m.AddMessage(100000 + 10000000, 30000, pBlock[158], nLocation, pBlock);
            break;
        case 2:
            m.UpdateMessage(pBlock[158], nLocation, pBlock);
            break;
        default:
            m.RemoveMessage(uint32_t(pBlock[0] | pBlock[1] << 8 | pBlock[2] << 16) |
                            uint32_t(pBlock[3]) << 24);
            break;
        }
        Check(m);
    }
    // The next input starts without records.
    while (m.GetActiveRecordCount() > 0)
        m.lActiveTMCRecords.Remove(0);
    m.SetDirty();
    return 0;
}
