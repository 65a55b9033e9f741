// The demo map of Liechtenstein as the program meets it, each beside a floor in one run:
// - the first start: the map database opens the program folder's map list and centres on the
//   start settlement (InitDBFiles), beside reading the whole map file with plain read();
// - typed place search: QueryPlaces for every one- to three-letter prefix of the words of the
//   settlement names, beside a linear scan of the same normalised words held in memory;
// - the nearest road, as every GPS fix off the route asks it, for the same 10,000 random
//   points inside the country's outline, beside a brute-force scan of every segment polyline.
// Only the ratios mean anything on a shared machine.
#include "bench/nearestroads.h"
#include "bench/sidebyside.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/geodb/stables.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/zqmemory.h"
#include "tools/mapwriter/indexwriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

const int STARTS = 20; // first starts (and reads of the map file) in a round

size_t theSink = 0;

[[noreturn]] void Fail(const char* szWhy)
{
    fprintf(stderr, "%s\n", szWhy);
    exit(1);
}

// One first start as the program makes it: a new map database over the scanned map list.
// Returns the microseconds InitDBFiles took.
double FirstStart()
{
    theState->nFirstStart = 1;
    GEODB* pDB = new GEODB;
    int nOpened = 0;
    double fTime = MicrosecondsOf([&] { nOpened = pDB->InitDBFiles(); });
    if (!nOpened || theState->nFirstStart)
        Fail("the first start opened no map or chose no start centre");
    theSink += size_t(pDB->lDBFiles.GetCount());
    delete pDB;
    return fTime;
}

double FirstStarts()
{
    double fTime = 0;
    for (int i = 0; i < STARTS; i++)
        fTime += FirstStart();
    return fTime;
}

// The floor: the whole map file read into memory with open, read and close.
double ReadMapFiles()
{
    static std::vector<char> aBuffer(1 << 20);
    return MicrosecondsOf([] {
        for (int i = 0; i < STARTS; i++) {
            int fd = open(ZQ_DEMO_MAP, O_RDONLY);
            if (fd < 0)
                Fail("no demo map");
            for (ssize_t n; (n = read(fd, aBuffer.data(), aBuffer.size())) > 0;)
                theSink += size_t(n);
            close(fd);
        }
    });
}

std::u16string Take(char16_t* p)
{
    std::u16string s = p ? p : u"";
    ZQFree(p);
    return s;
}

// The normalised words of every settlement name of the map (a part of a settlement by its
// own name, as the place index holds it).
std::vector<std::vector<std::u16string>> SettlementWords(GEODB& db, DBFile* pFile)
{
    std::vector<std::vector<std::u16string>> aWords;
    for (DWORD nKey = 1;; nKey++) {
        std::u16string sName = Take(pFile->pSTables->GetName(nKey));
        if (sName.empty())
            break;
        if (pFile->pSTables->GetLevel(nKey) == 2) {
            DWORD nParent = pFile->pSTables->GetParent(nKey);
            std::u16string sPrefix = Take(pFile->pSTables->GetName(nParent)) + u", ";
            if (nParent && sName.compare(0, sPrefix.size(), sPrefix) == 0)
                sName.erase(0, sPrefix.size());
        }
        aWords.push_back(IndexWords(*db.pIndexer, sName));
    }
    return aWords;
}

void ComparePlaces()
{
    theState->nFirstStart = 1;
    GEODB* pDB = new GEODB;
    pDB->InitDBFiles();
    DBFile* pFile = pDB->lDBFiles.Get(pDB->anLevelEnd[1]);
    std::vector<std::vector<std::u16string>> aWords = SettlementWords(*pDB, pFile);
    std::vector<std::u16string> aPrefixes = WordPrefixes(aWords, 3);
    fprintf(stderr, "%zu settlement names, %zu prefixes\n", aWords.size(), aPrefixes.size());
    CompareSideBySide(
        "QueryPlaces (1-3 letters)", "linear scan", "query", aPrefixes.size(),
        [&] { return MicrosecondsOf([&] { theSink += QueryPlacePrefixes("LIE", aPrefixes); }); },
        [&] { return MicrosecondsOf([&] { theSink += ScanNamePrefixes(aWords, aPrefixes); }); });
    delete pDB;
}

// ---- The nearest road ----------------------------------------------------------------------

NEARESTROADS& World()
{
    static NEARESTROADS* pWorld = nullptr;
    if (pWorld)
        return *pWorld;
    pWorld = new NEARESTROADS;
    FILE* f = fopen(ZQ_DEMO_MAP, "rb");
    if (!f)
        Fail("no demo map at " ZQ_DEMO_MAP);
    fseek(f, 0, SEEK_END);
    DWORD nSize = DWORD(ftell(f));
    fclose(f);
    OpenNearestRoadsMap(pWorld, ZQ_DEMO_MAP, nSize);
    GEODB& db = pWorld->db;
    DBFile* pFile = db.lDBFiles.Get(0);

    SAREADESC* pCountry = db.GetSAreaDesc(0, 0 * 8 + 1);
    std::mt19937 rng(11);
    int32_t x0 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1)),
            y0 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2)),
            y1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
    while (pWorld->aPoints.size() < size_t(NEARESTROADS_POINTS)) {
        GEOCOORD p(x0 + int32_t(rng() % DWORD(x1 - x0)), y1 + int32_t(rng() % DWORD(y0 - y1)));
        bool bInside = false;
        for (int i = 0; pCountry && i < pCountry->nItems && !bInside; i++)
            bInside = pCountry->pItems[i].isPoly &&
                      PointInPolygonSet(p.gpHorizontal, p.gpVertical, pCountry->pItems[i].polys);
        if (bInside)
            pWorld->aPoints.push_back(p);
    }
    db.ReleaseObject(pCountry);

    DECODEHELPER* pHelper = db.GetDecodeHelper(0);
    DWORD nLast = pHelper->anLevelEnd[TREELEVELS - 1];
    db.ReleaseObject(pHelper);
    CollectSegmentPolylines(pWorld, nLast);
    return *pWorld;
}

void BM_FindNearestRoad(benchmark::State& state)
{
    RunFindNearestRoad(state, World());
}
BENCHMARK(BM_FindNearestRoad);

void BM_BruteForceSegmentScan(benchmark::State& state)
{
    RunBruteForceSegmentScan(state, World());
}
BENCHMARK(BM_BruteForceSegmentScan);
} // namespace

int main(int argc, char** argv)
{
    // The program folder the build fills, as the program sees it.
    ZQSetProgramFolder(ZQ_PROGRAM_DIR);
    if (!ZQFileSysStart())
        Fail("no file system");
    ZQInitMathTables();
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    GetMapListService()->ScanMaps();
    if (GetMapListService()->GetMapList()->GetCount() == 0)
        Fail("no map in " ZQ_PROGRAM_DIR "/maps");

    CompareSideBySide("InitDBFiles (first start)", "read() of the map", "start", STARTS,
                      FirstStarts, ReadMapFiles);
    ComparePlaces();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return theSink == 0 ? 1 : 0;
}
