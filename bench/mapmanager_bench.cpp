// The installed-map manager beside its floors. The scan of a maps folder of 200 map files and
// one set file of 127 members, beside listing the same folder and reading the first 512 bytes
// of every member; and the map under 10,000 random points over 20 overlapping maps, beside
// testing only the maps' bounding boxes.
#include "bench/sidebyside.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/installers/mapmanager.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/roadmap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
// Times two jobs of MAPMANAGER, listing a maps folder and finding the map at a point, against
// hand-written floors that do less work for the same input. main sets up a temporary program
// folder and the global state, then CompareScan fills the maps folder with generated files and
// CompareFindMapAt replaces them with its own. Each comparison first checks that its maps were
// really found, then hands two timing lambdas to CompareSideBySide. The timed results are added to
// one sink, which also decides the exit status.
const int PLAIN_MAPS = 200;
const int SET_MEMBERS = 127;
const int COVER_MAPS = 20;
const int POINTS = 10000;
// Volatile, so the compiler must carry out each addition and cannot drop the timed work as unused.
volatile size_t theSink = 0;

[[noreturn]] void Fail(const char* szWhy)
{
    fprintf(stderr, "mapmanager bench: %s\n", szWhy);
    exit(1);
}

void Put(const std::string& sPath, const MAPBYTES& bytes)
{
    if (!WriteBytesToFile(sPath, bytes))
        Fail("cannot write a map");
}

// ---- The scan ------------------------------------------------------------------------------

MAPBYTES SmallMap(DWORD nMapId)
{
    MAPPLAN plan;
    plan.nMapId = nMapId;
    plan.nFillerBytes = 4000;
    return WriteMap(plan);
}

// A set header whose 127 words are all offsets (no room for the end word), then the members.
MAPBYTES FullSet()
{
    // The header's space is reserved first, so bytes.size() is already the file offset at which
    // the next member will start.
    MAPBYTES bytes(MAPSET_HEADER_BYTES, 0);
    PutWord(bytes, 0, MAPSET_MAGIC);
    for (int i = 0; i < SET_MEMBERS; i++) {
        // Word 0 holds the magic, so member i's offset sits at 4 + 4 * i: member 0 at byte 4,
        // member 126 at byte 508. It must be written before the member is appended, while size()
        // still points at its start.
        PutWord(bytes, DWORD(4 + 4 * i), DWORD(bytes.size()));
        // These ids start at 0x40000000, far above the plain maps' highest, 200 << 10 = 204800, so
        // no id occurs twice in the folder.
        MAPBYTES member = SmallMap(DWORD(0x100000 + i) << 10);
        bytes.insert(bytes.end(), member.begin(), member.end());
    }
    return bytes;
}

struct FLOORFILES {
    std::vector<std::string> aNames;
};

// Callback for ZQOSListFolder; pContext must be the FLOORFILES that the caller passed along with
// it.
void CollectName(const char* szName, void* pContext)
{
    static_cast<FLOORFILES*>(pContext)->aNames.push_back(szName);
}

// What any scan must do: list the folder and read each member's header.
size_t ListAndReadHeaders(const std::string& sFolder)
{
    FLOORFILES files;
    ZQOSListFolder(sFolder.c_str(), CollectName, &files);
    size_t nSum = 0;
    BYTE aHeader[MAP_MEMBER_HEADER_BYTES];
    for (const std::string& sName : files.aNames) {
        FILE* f = fopen((sFolder + "/" + sName).c_str(), "rb");
        // A name that cannot be opened as a file adds nothing to the sum.
        if (!f)
            continue;
        size_t nRead = fread(aHeader, 1, sizeof(aHeader), f);
        DWORD aOffsets[MAPSET_MAX_MEMBERS];
        int n = MapSetMemberOffsets(aHeader, nRead, aOffsets, MAPSET_MAX_MEMBERS);
        // The offsets were copied out of aHeader beforehand, because each member read here
        // overwrites that buffer. Offset 0 needs no second read: the start of the file is still in
        // the buffer.
        for (int i = 0; i < n; i++) {
            if (aOffsets[i] != 0 && fseek(f, long(aOffsets[i]), SEEK_SET) == 0)
                nRead = fread(aHeader, 1, sizeof(aHeader), f);
            nSum += nRead + aHeader[MAPH_MAP_ID];
        }
        fclose(f);
    }
    return nSum;
}

// Needs sDir/maps to exist and leaves its 201 files there.
void CompareScan(const std::string& sDir)
{
    for (int i = 0; i < PLAIN_MAPS; i++) {
        char szName[32];
        snprintf(szName, sizeof(szName), "/maps/map%03d.tzq", i);
        // Counting from i + 1 keeps the ids distinct and above zero: 1024, 2048, up to 204800.
        Put(sDir + szName, SmallMap(DWORD(i + 1) << 10));
    }
    Put(sDir + "/maps/set.tzq", FullSet());
    MAPMANAGER manager;
    manager.ScanMaps();
    if (manager.GetMapList()->GetCount() != PLAIN_MAPS + SET_MEMBERS)
        Fail("the scan did not list every map");
    // Five scans a round, so that one round outlasts the machine's hiccups.
    const int SCANS = 5;
    CompareSideBySide(
        "ScanMaps (200 maps, 127-member set)", "list + read headers", "scan", SCANS,
        [&] {
            return MicrosecondsOf([&] {
                for (int i = 0; i < SCANS; i++) {
                    // Emptying the list makes each timed scan build all 327 entries again, 200
                    // plain maps and 127 members.
                    manager.ClearMapList();
                    manager.ScanMaps();
                    theSink += size_t(manager.GetMapList()->GetCount());
                }
            });
        },
        [&] {
            return MicrosecondsOf([&] {
                for (int i = 0; i < SCANS; i++)
                    theSink += ListAndReadHeaders(sDir + "/maps");
            });
        });
}

// ---- The map under a position --------------------------------------------------------------

// A road map over the fixture network's box whose coverage is a ring of 64 points around
// the centre, shifted east by nShift.
MAPBYTES CoverageMap(DWORD nMapId, int32_t nShift)
{
    MAPPLAN map;
    map.nMapId = nMapId;
    // The box is stored as west, north, east, south, with north the larger y: unshifted, x runs
    // from 64000 to 256000 and y from 0 to 64000.
    map.aBox[0] = map.aRect[0] = 64000 + nShift, map.aBox[1] = map.aRect[1] = 64000;
    map.aBox[2] = map.aRect[2] = 256000 + nShift, map.aBox[3] = map.aRect[3] = 0;
    map.sStyleText = SampleStyleText();
    ROADMAPPLAN roads = FixtureRoadNetwork(false);
    // A reference, so the changes below land in roads, which WriteRoadMap writes out at the end.
    TREEDIRPLAN& dir = roads.treeDirectory;
    SAREADESCPLAN desc;
    desc.x0 = 0, desc.y0 = 128000, desc.nFirstBits = 14;
    SAREAITEMPLAN outline;
    std::vector<GEOCOORD> ring;
    for (int k = 0; k < 64; k++) {
        double a = 6.283185307179586 * k / 64;
        // An ellipse that touches the box's four sides and leaves its corners uncovered, so a
        // point can be in the box yet off the map. Coordinates are cut to multiples of 64; for k =
        // 0 and no shift the point is (256000, 32000).
        ring.push_back(GEOCOORD(int32_t(160000 + nShift + 96000 * cos(a)) / 64 * 64,
                                int32_t(32000 + 32000 * sin(a)) / 64 * 64));
    }
    outline.aRings = {ring};
    desc.aItems = {outline};
    dir.descriptorData = WriteSAreaDesc(desc, 1);
    int nBits = BitWidth(dir.nTotal);
    dir.aLevels = {{0, 0, 0}, {0, 0, 1}};
    // The last tree's two values are the start and end of the descriptor data, so that data must
    // be complete before its size is read here.
    dir.aLevelTrees = {
        WriteLevelTree(TREENODEPLAN(), 0, nBits, {0}),
        WriteLevelTree(TREENODEPLAN(), 1, nBits, {0, DWORD(dir.descriptorData.size())})};
    return WriteRoadMap(map, roads);
}

// The floor: the last map whose box holds the point.
int LastBoxAt(const GEODB& db, int32_t x, int32_t y)
{
    // Runs from the end so that the highest index wins where boxes overlap; -1 means that no box
    // holds the point.
    for (int i = db.lDBFiles.GetCount() - 1; i >= 0; i--) {
        const DBFile* pFile = db.lDBFiles.Get(i);
        int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X1));
        int32_t y1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1));
        int32_t x2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X2));
        int32_t y2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2));
        if (x1 <= x && x <= x2 && y2 <= y && y <= y1)
            return i;
    }
    return -1;
}

// Builds 20 maps, each 6400 units east of the one before, so that a point may lie in many boxes at
// once.
void CompareFindMapAt(const std::string& sDir)
{
    // CompareScan's files must go first, or the check for exactly COVER_MAPS open files would
    // fail.
    std::filesystem::remove_all(sDir + "/maps");
    std::filesystem::create_directories(sDir + "/maps");
    for (int i = 0; i < COVER_MAPS; i++) {
        char szName[32];
        snprintf(szName, sizeof(szName), "/maps/cover%02d.tzq", i);
        Put(sDir + szName, CoverageMap(DWORD(i + 1) << 10, 6400 * i));
    }
    MAPMANAGER manager;
    // The manager is a local object, so the service pointer is reset at the end of the function,
    // before it is destroyed.
    SetMapListService(&manager);
    manager.ScanMaps();
    GEODB* pDB = new GEODB;
    if (!pDB->InitDBFiles() || pDB->lDBFiles.GetCount() != COVER_MAPS)
        Fail("the coverage maps did not open");
    std::mt19937 rng(5);
    std::vector<GEOCOORD> aPoints;
    // x falls in 64000 to 383999 and y in 0 to 63999. The last map ends at x = 185600 + 192000 =
    // 377600, so a strip in the east misses every box.
    for (int i = 0; i < POINTS; i++)
        aPoints.push_back(GEOCOORD(64000 + int32_t(rng() % (192000 + 6400 * COVER_MAPS)),
                                   int32_t(rng() % 64000)));
    // An untimed pass over the points; its count shows how many lookups end on a map and how many
    // find none.
    size_t nHits = 0;
    for (const GEOCOORD& p : aPoints)
        nHits += manager.FindMapAt(p.gpHorizontal, p.gpVertical, pDB) >= 0;
    printf("%zu of %d points lie on a map\n", nHits, POINTS);
    CompareSideBySide(
        "FindMapAt (20 overlapping maps)", "bounding boxes only", "point", aPoints.size(),
        [&] {
            return MicrosecondsOf([&] {
                // Adding 1 turns the "no map" result of -1 into 0, so the unsigned sum does not
                // wrap. The floor does the same.
                for (const GEOCOORD& p : aPoints)
                    theSink += size_t(manager.FindMapAt(p.gpHorizontal, p.gpVertical, pDB) + 1);
            });
        },
        [&] {
            return MicrosecondsOf([&] {
                for (const GEOCOORD& p : aPoints)
                    theSink += size_t(LastBoxAt(*pDB, p.gpHorizontal, p.gpVertical) + 1);
            });
        });
    // The database is deleted while the map list service is still registered.
    delete pDB;
    SetMapListService(nullptr);
}
} // namespace

int main()
{
    std::string sDir = ZQMakeTempDir("bench_mapmanager");
    ZQSetProgramFolder(sDir.c_str());
    ZQOSSetProgramPath((sDir + "/zerv").c_str());
    std::filesystem::create_directories(sDir + "/maps");
    ZQInitMathTables();
    DBFileSetRetryPause(0);
    theLanguageCfg = new LANGUAGECFG;
    theState = new APPSTATE;
    CompareScan(sDir);
    CompareFindMapAt(sDir);
    // A sink still at zero means that the timed code produced nothing, which is reported as
    // failure.
    return theSink == 0 ? 1 : 0;
}
