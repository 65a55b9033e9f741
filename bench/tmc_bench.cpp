// The traffic tables as the route search asks them, beside their floor, in one run. A
// writer-built street grid of 100 areas (8 x 8 junctions each) carries a traffic location
// table: two locations a row of junctions in every area, each along three segments. 500
// messages on 500 of those locations (the shipped event tables giving their weights, a third
// of them in both directions) are placed by the manager on the map as the receiver's messages
// are. Then, for every connection of every junction of the map, read from the map as a route
// search expands it, the area's partition (GetPartition) and the segment's weight in the
// direction of travel (FindSegment), beside a std::unordered_map lookup of the same keys (the
// floor); and the rebuild of the tables from the 500 records beside filling a hash map with
// their segments. Seven rounds of each alternate; medians, and the spread of the round ratios.
#include "bench/sidebyside.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/gridmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace
{

const int COLS = 10, ROWS = 10, K = 8, RECORDS = 500, STRETCH = 3;
const int PASSES = 20; // passes over the connections in a round of the lookups
const BYTE COUNTRY = 13, TABLE = 5;
const uint16_t aCodes[] = {101, 108, 401, 701, 702};

std::string ReadText(const std::string& sPath)
{
    std::string s;
    if (FILE* f = fopen(sPath.c_str(), "rb")) {
        char a[4096];
        for (size_t n; (n = fread(a, 1, sizeof(a), f)) > 0;)
            s.append(a, n);
        fclose(f);
    }
    return s;
}

void PutTable(const std::string& sFolder, const char* szName)
{
    std::string s = ReadText(std::string(ZQ_SOURCE_DIR "/tools/tablegen/tmc/") + szName + ".csv");
    ScrambleBytes(reinterpret_cast<uint8_t*>(&s[0]), int(s.size()));
    if (FILE* f = fopen((sFolder + "/config/" + szName + ".dat").c_str(), "wb")) {
        fwrite(s.data(), 1, s.size(), f);
        fclose(f);
    }
}

// Two locations a row of junctions in every area, codes from 1 in that order: the first runs
// from the row's first junction, the second from its fifth, each along three segments, east
// in the part the positive direction takes and back west in the part of the negative one.
TMCPLAN GridLocations()
{
    TMCPLAN tmc;
    TMCTABLEPLAN table;
    table.nCountry = COUNTRY, table.nTable = TABLE;
    for (DWORD nArea = 1; nArea <= DWORD(COLS * ROWS); nArea++)
        for (int r = 0; r < K; r++)
            for (int nStart : {0, K / 2}) {
                TMCLOCPLAN loc;
                TMCPATHPLAN east, west;
                east.nStart = nArea << 16 | DWORD(r * K + nStart);
                west.nStart = nArea << 16 | DWORD(r * K + nStart + STRETCH);
                for (int c = nStart; c < nStart + STRETCH; c++)
                    east.aSegments.push_back(nArea << 16 | DWORD(r * (K - 1) + c));
                west.aSegments.assign(east.aSegments.rbegin(), east.aSegments.rend());
                loc.aPathSets[0].bPresent = loc.aPathSets[1].bPresent = true;
                loc.aPathSets[0].aPaths = {east};
                loc.aPathSets[1].aPaths = {west};
                tmc.aLocations.push_back(loc);
                table.aCodes.push_back(WORD(tmc.aLocations.size()));
            }
    tmc.aTables = {table};
    return tmc;
}

// A message block: id, both directions, location, event, direction, country, extent 0, table.
std::vector<uint8_t> Block(uint32_t nId, uint16_t nLocation, uint16_t nEvent, bool bBoth,
                           int nDirection)
{
    std::vector<uint8_t> a(TMC_BLOCK_BYTES, 0);
    for (int i = 0; i < 4; i++)
        a[size_t(i)] = uint8_t(nId >> (8 * i));
    a[16] = bBoth ? 1 : 0;
    a[116] = uint8_t(nLocation), a[117] = uint8_t(nLocation >> 8);
    a[118] = uint8_t(nEvent), a[119] = uint8_t(nEvent >> 8);
    a[152] = uint8_t(nDirection);
    a[154] = COUNTRY;
    a[158] = TABLE;
    return a;
}

// A connection as the route search expands it: the area holding the segment, the segment,
// the direction it is travelled in from the junction.
struct CONNECTION {
    DWORD nArea, nSegment;
    int nDirection;
};

std::vector<CONNECTION> Connections(GEODB& db)
{
    std::vector<CONNECTION> a;
    for (DWORD n = 1; n <= DWORD(COLS * ROWS); n++) {
        AREA* pArea = db.GetArea(0, n);
        for (int j = 0; j < pArea->nJuncNum; j++) {
            const JUNCTION* pJunc = pArea->GetJunction(j);
            for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
                const PATHDESC* pd = pArea->GetPathDesc(pJunc, k);
                a.push_back({pd->nSegmentId >> 16, pd->nSegmentId, pd->GetDirection()});
            }
        }
        db.ReleaseObject(pArea);
    }
    return a;
}

uint32_t FloorKey(const CONNECTION& c)
{
    return c.nSegment | (c.nDirection ? 0 : TMC_ID_DIRECTION);
}

// Seven alternating rounds of each, after one of each to warm; prints the medians per unit
// and the median ratio with the lowest and highest round ratio.
template <class OP, class FLOOR>
void Compare(const char* szName, const char* szFloor, const char* szUnit, double nUnits, OP op,
             FLOOR floor)
{
    op();
    floor();
    std::vector<double> aOp, aFloor, aRatios;
    for (int r = 0; r < 7; r++) {
        aOp.push_back(op());
        aFloor.push_back(floor());
        aRatios.push_back(aOp.back() / aFloor.back());
    }
    std::sort(aRatios.begin(), aRatios.end());
    double fOp = MedianOf(aOp) / nUnits, fFloor = MedianOf(aFloor) / nUnits;
    printf("%-28s %8.3f us/%s   %s %8.3f us/%s   ratio %.2f (rounds %.2f to %.2f)\n", szName, fOp,
           szUnit, szFloor, fFloor, szUnit, fOp / fFloor, aRatios.front(), aRatios.back());
}

} // namespace

int main()
{
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    std::string sFolder = ZQMakeTempDir("bench_tmc");
    mkdir((sFolder + "/config").c_str(), 0755);
    for (const char* sz : {"tmcweight", "tmccode", "tmcevents"})
        PutTable(sFolder, sz);
    // The map database's text tables, which it reads when it opens a map.
    for (const char* sz : {"charmap.txt", "separators.txt", "collation.txt"}) {
        std::string s = ReadText(std::string(ZQ_SOURCE_DIR "/data/config/") + sz);
        if (FILE* f = fopen((sFolder + "/config/" + sz).c_str(), "wb")) {
            fwrite(s.data(), 1, s.size(), f);
            fclose(f);
        }
    }
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();

    GRIDMAPPLAN plan;
    plan.nCols = COLS, plan.nRows = ROWS, plan.k = K;
    GRIDMAP grid = BuildGridMap(plan);
    grid.map.nVersion = 101;
    memcpy(grid.map.szCountry, "DEU", 4);
    grid.roads.bTmc = true;
    grid.roads.tmc = GridLocations();
    MAPBYTES bytes = WriteRoadMap(grid.map, grid.roads);
    std::string sMap = sFolder + "/grid.tzq";
    if (FILE* f = fopen(sMap.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    int nResult = 0;
    {
        GEODB db;
        db.InitCache(32 << 20);
        std::u16string sWide(sMap.begin(), sMap.end());
        if (db.AddDBFile(sWide.c_str(), 0, DWORD(bytes.size()), 0) != 0) {
            fprintf(stderr, "cannot open the map\n");
            return 1;
        }
        // A map of the top level, where the traffic looks for the files near the vehicle.
        db.anLevelEnd[0] = db.anLevelEnd[1] = 0;
        db.anLevelEnd[2] = db.lDBFiles.GetCount();
        theGeoDB = &db;
        std::vector<CONNECTION> aConnections = Connections(db);

        TMCMANAGER manager;
        const int32_t x = (grid.map.aBox[0] + grid.map.aBox[2]) / 2;
        const int32_t y = (grid.map.aBox[1] + grid.map.aBox[3]) / 2;
        const int nLocations = int(grid.roads.tmc.aLocations.size());
        for (int r = 0; r < RECORDS; r++) {
            // Every third location of the table and then on, so that records spread over the
            // map; distinct locations.
            uint16_t nLocation = uint16_t(1 + (r * 3) % nLocations);
            std::vector<uint8_t> a =
                Block(uint32_t(r + 1), nLocation, aCodes[r % 5], r % 3 == 0, r % 2);
            manager.AddMessage(x, y, TABLE, nLocation, a.data());
        }
        manager.Rebuild();
        int nPlaced = 0;
        for (int r = 0; r < manager.GetActiveRecordCount(); r++)
            nPlaced += manager.GetActiveRecord(r)->lSegments.nCount > 0;
        // The same placement in a hash map: (segment id with direction bit) -> weight.
        std::unordered_map<uint32_t, int32_t> floorMap;
        size_t nWeighted = 0;
        for (const CONNECTION& c : aConnections) {
            const TMCPARTITION* p = manager.GetPartition(0, c.nArea);
            int32_t w = p ? p->FindSegment(c.nSegment, c.nDirection) : 0;
            if (w) {
                floorMap[FloorKey(c)] = w;
                nWeighted++;
            }
        }
        printf("%zu connections, %d of %d records placed, %zu connections weighted\n",
               aConnections.size(), nPlaced, manager.GetActiveRecordCount(), nWeighted);
        if (nPlaced != RECORDS || nWeighted == 0) {
            fprintf(stderr, "the messages were not placed on the map\n");
            nResult = 1;
        }
        int64_t nSumOurs = 0, nSumFloor = 0;
        for (const CONNECTION& c : aConnections) {
            const TMCPARTITION* p = manager.GetPartition(0, c.nArea);
            nSumOurs += p ? p->FindSegment(c.nSegment, c.nDirection) : 0;
            auto it = floorMap.find(FloorKey(c));
            nSumFloor += it == floorMap.end() ? 0 : it->second;
        }
        if (nSumOurs != nSumFloor) {
            fprintf(stderr, "the two lookups disagree\n");
            nResult = 1;
        }
        Compare(
            "GetPartition + FindSegment", "unordered_map", "1000 connections",
            double(PASSES) * double(aConnections.size()) / 1000,
            [&] {
                return MicrosecondsOf([&] {
                    for (int n = 0; n < PASSES; n++)
                        for (const CONNECTION& c : aConnections) {
                            const TMCPARTITION* p = manager.GetPartition(0, c.nArea);
                            nSumOurs += p ? p->FindSegment(c.nSegment, c.nDirection) : 0;
                        }
                });
            },
            [&] {
                return MicrosecondsOf([&] {
                    for (int n = 0; n < PASSES; n++)
                        for (const CONNECTION& c : aConnections) {
                            auto it = floorMap.find(FloorKey(c));
                            nSumFloor += it == floorMap.end() ? 0 : it->second;
                        }
                });
            });
        // The rebuild beside copying the records' entries into a fresh hash map.
        Compare(
            "Rebuild of 500 records", "unordered_map fill", "record", RECORDS,
            [&] {
                manager.SetDirty();
                return MicrosecondsOf([&] { manager.Rebuild(); });
            },
            [&] {
                return MicrosecondsOf([&] {
                    std::unordered_map<uint32_t, int32_t> m;
                    for (int r = 0; r < manager.lActiveTMCRecords.nCount; r++) {
                        const TMCRECORD* p = manager.lActiveTMCRecords[r];
                        for (int i = 0; i < p->lSegments.nCount; i++)
                            m[p->lSegments[i].nId] = 1;
                    }
                    nSumFloor += int64_t(m.size());
                });
            });
        printf("(sinks %lld %lld)\n", static_cast<long long>(nSumOurs),
               static_cast<long long>(nSumFloor));
        theGeoDB = nullptr;
    }
    delete theFileSystem;
    theFileSystem = nullptr;
    ZQSetProgramFolder("");
    return nResult;
}
