// The traffic tables as the route search asks them, beside their floor, in one run: 500
// active records on the segments of 400 road areas of one map file (a synthetic network of
// 256 segments an area, each record covering a stretch of 24 segments of one area in one or
// both directions, the shipped event tables giving their weights), then for every segment of
// every area in both directions the area's partition (GetPartition) and the segment's weight
// (FindSegment), beside a std::unordered_map lookup of the same keys; and the rebuild of the
// tables from the 500 records. Seven rounds of each alternate; medians.
#include "bench/sidebyside.h"
#include "gpslib/gpslibutils/scrambledtable.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace
{

const uint32_t AREAS = 400, SEGMENTS = 256, RECORDS = 500, STRETCH = 24;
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

} // namespace

int main()
{
    const char* szTmp = getenv("TMPDIR");
    std::string sFolder = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/zq_bench_tmc_XXXXXX";
    if (!mkdtemp(&sFolder[0]))
        return 1;
    mkdir((sFolder + "/config").c_str(), 0755);
    for (const char* sz : {"tmcweight", "tmccode", "tmcevents"})
        PutTable(sFolder, sz);
    ZQSetProgramFolder(sFolder.c_str());
    theFileSystem = new ZQFILESYS();
    int nResult = 0;
    {
        TMCMANAGER manager;
        auto* pFile = new TMCMAPFILE;
        pFile->nFileNumber = 0;
        manager.lMapFiles.Add(pFile);
        // The same placement in a hash map: (segment id with direction) -> weight.
        std::unordered_map<uint32_t, int32_t> floorMap;
        uint32_t nSeed = 12345;
        auto Random = [&nSeed](uint32_t n) {
            nSeed = nSeed * 1103515245u + 12345u;
            return (nSeed >> 8) % n;
        };
        for (uint32_t r = 0; r < RECORDS; r++) {
            auto* pRecord = new TMCRECORD;
            uint16_t nCode = aCodes[r % 5];
            pRecord->aBlock[118] = uint8_t(nCode), pRecord->aBlock[119] = uint8_t(nCode >> 8);
            uint32_t nArea = 1 + Random(AREAS), nFirst = Random(SEGMENTS - STRETCH);
            bool bBoth = r % 3 == 0, bSet = r % 2 == 1;
            for (uint32_t i = nFirst; i < nFirst + STRETCH; i++) {
                uint32_t nId = nArea << 16 | i;
                for (int d = 0; d < (bBoth ? 2 : 1); d++) {
                    uint32_t nEntry = nId | ((d == 1) != bSet ? TMC_ID_DIRECTION : 0);
                    pRecord->lSegments.Add(TMCSEGMENTREF{nEntry, pFile});
                }
            }
            manager.lActiveTMCRecords.Add(pRecord);
        }
        manager.SetDirty();
        manager.Rebuild();
        for (uint32_t a = 1; a <= AREAS; a++)
            for (uint32_t i = 0; i < SEGMENTS; i++)
                for (int d = 0; d < 2; d++) {
                    const TMCPARTITION* p = manager.GetPartition(0, a);
                    int32_t w = p ? p->FindSegment(a << 16 | i, d) : 0;
                    if (w)
                        floorMap[(a << 16 | i) | (d ? 0 : TMC_ID_DIRECTION)] = w;
                }
        const size_t nQueries = size_t(AREAS) * SEGMENTS * 2;
        // One pass of each first: both must find the same weights.
        int64_t nSumOurs = 0, nSumFloor = 0;
        for (uint32_t a = 1; a <= AREAS; a++)
            for (uint32_t i = 0; i < SEGMENTS; i++)
                for (int d = 0; d < 2; d++) {
                    const TMCPARTITION* p = manager.GetPartition(0, a);
                    nSumOurs += p ? p->FindSegment(a << 16 | i, d) : 0;
                    auto it = floorMap.find((a << 16 | i) | (d ? 0 : TMC_ID_DIRECTION));
                    nSumFloor += it == floorMap.end() ? 0 : it->second;
                }
        if (nSumOurs != nSumFloor) {
            fprintf(stderr, "the two lookups disagree\n");
            nResult = 1;
        }
        CompareSideBySide(
            "GetPartition + FindSegment", "unordered_map", "1000 queries", nQueries / 1000,
            [&] {
                return MicrosecondsOf([&] {
                    for (uint32_t a = 1; a <= AREAS; a++) {
                        const TMCPARTITION* p = manager.GetPartition(0, a);
                        for (uint32_t i = 0; i < SEGMENTS; i++)
                            for (int d = 0; d < 2; d++)
                                nSumOurs += p ? p->FindSegment(a << 16 | i, d) : 0;
                    }
                });
            },
            [&] {
                return MicrosecondsOf([&] {
                    for (uint32_t a = 1; a <= AREAS; a++)
                        for (uint32_t i = 0; i < SEGMENTS; i++)
                            for (int d = 0; d < 2; d++) {
                                auto it = floorMap.find((a << 16 | i) | (d ? 0 : TMC_ID_DIRECTION));
                                nSumFloor += it == floorMap.end() ? 0 : it->second;
                            }
                });
            });
        // The rebuild beside copying the records' entries into a fresh hash map.
        CompareSideBySide(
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
    }
    delete theFileSystem;
    theFileSystem = nullptr;
    std::string sCommand = "rm -rf '" + sFolder + "'";
    if (system(sCommand.c_str()) != 0)
        nResult = 1;
    return nResult;
}
