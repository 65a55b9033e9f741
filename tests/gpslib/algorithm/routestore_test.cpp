// The stored route "route.dat": its bytes, save and load on writer-built grids, maps that
// went away or changed, damaged files, the rotation of the two files, and the path log.
#include "gpslib/algorithm/findpath.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "tests/gpslib/algorithm/routetesting.h"
#include "tests/tools/tempdir.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace
{

// Values packed as the stored form packs them, least significant bit first.
struct STOREDBITS {
    std::vector<uint8_t> aBytes;
    uint64_t nBits = 0;
    STOREDBITS& Put(uint32_t v, int n)
    {
        for (int i = 0; i < n; i++, nBits++) {
            if (nBits % 8 == 0)
                aBytes.push_back(0);
            aBytes.back() |= uint8_t(((v >> i) & 1) << (nBits % 8));
        }
        return *this;
    }
    STOREDBITS& Word(uint32_t v) { return Put(v, 32); }
    STOREDBITS& Name(const std::u16string& s)
    {
        for (char16_t c : s)
            Put(c, 16);
        return Put(0, 16);
    }
};

std::vector<uint8_t> StoredBytes(const std::string& sPath)
{
    std::ifstream f(sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void PutStoredBytes(const std::string& sPath, const std::vector<uint8_t>& a)
{
    // A new file rather than a truncated one: truncating makes the file system flush.
    remove(sPath.c_str());
    std::ofstream f(sPath, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
}

bool FileExists(const std::string& sPath)
{
    struct stat st;
    return stat(sPath.c_str(), &st) == 0;
}

class ROUTESTORE : public ROUTETEST
{
protected:
    void SetUp() override
    {
        ROUTETEST::SetUp();
        ClearFiles();
    }
    void TearDown() override
    {
        pAlgo.reset();
        ClearFiles();
        delete theSysIni;
        theSysIni = nullptr;
        ROUTETEST::TearDown();
    }
    static void ClearFiles()
    {
        for (const char* sz :
             {"route.dat", "route.dat.1", "route.dat.tmp", "path.log", "path.log.1"})
            ZQRemoveTree(ZQHostPathA(sz));
    }
    static std::string Path(const char* szName) { return ZQHostPathA(szName); }
    // A point 20 m south of the middle of the west-east segment east of (r, c).
    GEOCOORD Near(int r, int c) const
    {
        GEOCOORD a = Position(r, c), b = Position(r, c + 1);
        return Offset(GEOCOORD(a.gpHorizontal / 2 + b.gpHorizontal / 2, a.gpVertical), 0, -20);
    }
    // Plans start to destination with the idle frame's loop; the number of FindPathStep calls
    // that answered 1.
    int Plan(const GEOCOORD& a, const GEOCOORD& b)
    {
        pAlgo->AddStartPoint(a, u"Start", nullptr);
        pAlgo->AddEndPoint(b, u"Goal", u"");
        int n = 0;
        while (pAlgo->FindPathStep())
            n++;
        return n;
    }
    // Two waypoints and two entries made by hand: file 0 then file 1 of the grids.
    void HandRoute()
    {
        FINDPATHRESULT& r = pAlgo->result;
        for (int f = 0; f < 2; f++) {
            WAYPOINT* w = HandWaypoint(f, Near(0, 0));
            w->nJuncId = int(Junction(0, 0));
            w->nJuncId2 = int(Junction(0, 1));
            w->nSegmentId = int(EastSegment(0, 0));
            w->nDistOnSegment = 40 + f;
            w->nSide = f ? 1 : -1;
            w->wName = WStrDup(f ? u"" : u"Ab");
            w->wName2 = WStrDup(u"x");
            r.lWaypoints.Add(w);
        }
        r.nStartFlagWaypointId = 0;
        r.nEndFlagWaypointId = 1;
        r.nResultTarget = 0;
        r.AddEntry(0, int(Junction(0, 1)), int(EastSegment(0, 0)), AddStartNode(&r, 0, 50), 0);
        r.AddEntry(1, int(Junction(0, 2)), int(EastSegment(0, 1)), AddEndNode(&r, 1, 30), 1);
        r.Rebuild();
    }
    std::unique_ptr<ALGORITHM> pAlgo{new ALGORITHM};
};

TEST_F(ROUTESTORE, TheBytesOfASmallRouteAreTheStoredForm)
{
    OpenGrids({{}, {}});
    HandRoute();
    ASSERT_EQ(pAlgo->SaveRoute(), 1);
    const FINDPATHRESULT& r = pAlgo->result;
    DWORD v0 = pDB->lDBFiles[0]->GetVersion(), v1 = pDB->lDBFiles[1]->GetVersion();
    STOREDBITS want;
    want.Word(0x1EAB0F05).Word(1).Word(100).Word(0x7FFFDFFF).Word(0x7FFFDFFF).Word(1).Word(0);
    want.Word(0).Word(0); // fast route, no avoided roads
    want.Word(0).Word(1).Word(DWORD(r.nNextWaypointEntryId)).Word(DWORD(r.nActiveEndEntryId));
    want.Word(0).Word(0);
    // Each file's map id and version once, at its first use.
    want.Word(2);
    want.Word(0).Word(0x400).Word(v0).Word(EastSegment(0, 0)).Word(Junction(0, 1)).Word(0).Word(0);
    want.Word(1).Word(0x800).Word(v1).Word(EastSegment(0, 1)).Word(Junction(0, 2)).Word(1).Word(1);
    want.Word(2).Put(0, 8).Word(50).Word(0).Put(1, 8).Word(30).Word(1);
    want.Word(2);
    for (int f = 0; f < 2; f++) {
        const WAYPOINT* w = r.lWaypoints[f];
        want.Word(DWORD(w->gc_RoadPos.gpHorizontal)).Word(DWORD(w->gc_RoadPos.gpVertical));
        want.Word(DWORD(w->gc_Pos.gpHorizontal)).Word(DWORD(w->gc_Pos.gpVertical));
        want.Word(DWORD(f)); // the code alone now
        want.Word(Junction(0, 0)).Word(Junction(0, 1)).Word(EastSegment(0, 0));
        want.Word(DWORD(f ? 1 : -1)).Word(0).Word(0).Word(DWORD(40 + f)).Word(0);
        want.Word(0).Word(0).Word(0);
        want.Name(f ? u"" : u"Ab").Name(u"x"); // n characters in n + 1 units
    }
    std::vector<uint8_t> got = StoredBytes(Path("route.dat"));
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4),
              (std::vector<uint8_t>{0x05, 0x0F, 0xAB, 0x1E}));
    EXPECT_EQ(got, want.aBytes);
    EXPECT_FALSE(FileExists(Path("route.dat.tmp")));
}

TEST_F(ROUTESTORE, APlannedRouteComesBackWhole)
{
    OpenGrids({{}});
    pAlgo->AddRestriction({int(Junction(1, 1)), int(EastSegment(1, 0)), 0}, 0);
    pAlgo->BuildRestrictionTables();
    pAlgo->nCorrectness = 90;
    pAlgo->nRouteType = ROUTETYPE_SHORT;
    EXPECT_GT(Plan(Near(0, 0), Near(2, 1)), 0);
    const FINDPATHRESULT& a = pAlgo->result;
    ASSERT_GT(a.lEntries.GetCount(), 2);
    ASSERT_TRUE(FileExists(Path("route.dat")));

    ALGORITHM b;
    ASSERT_EQ(b.RestoreRoute(), 1);
    const FINDPATHRESULT& r = b.result;
    EXPECT_EQ(b.nCorrectness, 90);
    EXPECT_EQ(b.nRouteType, ROUTETYPE_SHORT);
    EXPECT_EQ(b.nShortestWeight, 100);
    EXPECT_EQ(b.nFowMask, pAlgo->nFowMask);
    EXPECT_EQ(b.nVehicleMask, pAlgo->nVehicleMask);
    ASSERT_EQ(b.lRestrictions.GetCount(), 1);
    EXPECT_EQ(b.lRestrictions[0].nSegmentId, int(EastSegment(1, 0)));
    EXPECT_TRUE(b.IsSegmentRestricted(0, EastSegment(1, 0)));
    EXPECT_EQ(r.nStartFlagWaypointId, a.nStartFlagWaypointId);
    EXPECT_EQ(r.nEndFlagWaypointId, a.nEndFlagWaypointId);
    EXPECT_EQ(r.nNextWaypointEntryId, a.nNextWaypointEntryId);
    EXPECT_EQ(r.nPassedLength, a.nPassedLength);
    ASSERT_EQ(r.lEntries.GetCount(), a.lEntries.GetCount());
    for (int i = 0; i < a.lEntries.GetCount(); i++) {
        EXPECT_EQ(memcmp(&r.lEntries[i], &a.lEntries[i], sizeof(FINDPATHRESULTENTRY)), 0) << i;
    }
    ASSERT_EQ(r.lNodes.GetCount(), a.lNodes.GetCount());
    for (int i = 0; i < a.lNodes.GetCount(); i++) {
        EXPECT_EQ(r.lNodes[i]->nKind, a.lNodes[i]->nKind);
        EXPECT_EQ(r.lNodes[i]->nOffset, a.lNodes[i]->nOffset);
    }
    ASSERT_EQ(r.lWaypoints.GetCount(), 2);
    for (int i = 0; i < 2; i++) {
        const WAYPOINT* w = r.lWaypoints[i];
        const WAYPOINT* x = a.lWaypoints[i];
        EXPECT_EQ(std::u16string(w->wName), std::u16string(x->wName));
        EXPECT_EQ(std::u16string(w->wName2), std::u16string(x->wName2));
        EXPECT_EQ(w->nSegmentId, x->nSegmentId);
        EXPECT_EQ(w->nDistOnSegment, x->nDistOnSegment);
        EXPECT_EQ(w->gc_RoadPos.gpHorizontal, x->gc_RoadPos.gpHorizontal);
        // Read as -1; the itinerary rebuilt from the loaded route sets them again.
        EXPECT_EQ(w->nStartRecord, x->nStartRecord);
        EXPECT_EQ(w->nEndRecord, x->nEndRecord);
    }
    EXPECT_EQ(std::u16string(r.lWaypoints[0]->wName), u"Start");
    EXPECT_EQ(r.Shape.lPoints.GetCount(), a.Shape.lPoints.GetCount());
    EXPECT_TRUE(b.HasRoute());
}

// A new destination clears the route and plans a leg: the file keeps the last route until the
// run ends and is then written once, so that "route.dat.1" is the route before the query (not
// an empty route written by the clearing, nor a half-planned one).
TEST_F(ROUTESTORE, AQueryWritesTheRouteOnceWhenItsRunEnds)
{
    OpenGrids({{}});
    pAlgo->AddStartPoint(Near(0, 0), u"Start", nullptr);
    // No leg to plan: the query ends at once and the start point is kept.
    ASSERT_TRUE(FileExists(Path("route.dat")));
    while (pAlgo->FindPathStep()) {
    }
    pAlgo->AddEndPoint(Near(2, 1), u"Goal", u"");
    while (pAlgo->FindPathStep()) {
    }
    const std::vector<uint8_t> first = StoredBytes(Path("route.dat"));
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(pAlgo->AddEndPoint(Near(1, 0), u"Other", u""), 1);
    int nSteps = 0;
    for (;;) {
        EXPECT_EQ(StoredBytes(Path("route.dat")), first) << "written before the run ended";
        if (!pAlgo->FindPathStep())
            break;
        nSteps++;
    }
    EXPECT_GT(nSteps, 0);
    EXPECT_EQ(StoredBytes(Path("route.dat.1")), first);
    EXPECT_FALSE(FileExists(Path("route.dat.tmp")));
    ALGORITHM b;
    ASSERT_EQ(b.RestoreRoute(), 1);
    ASSERT_EQ(b.result.lWaypoints.GetCount(), 2);
    EXPECT_EQ(std::u16string(b.result.lWaypoints[1]->wName), u"Other");
    EXPECT_EQ(b.result.lEntries.GetCount(), pAlgo->result.lEntries.GetCount());

    // Clearing without a query writes at once.
    pAlgo->ClearAll();
    ALGORITHM c;
    EXPECT_EQ(c.RestoreRoute(), 1);
    EXPECT_EQ(c.result.lWaypoints.GetCount(), 0);
}

// The main screen's query to a new destination clears the route, adds the start and then the
// destination, one call each: the stored route stays as it was until the run has the new one
// (a program ended in between finds the old route, never an empty or a half-made one).
TEST_F(ROUTESTORE, AHeldQueryKeepsTheStoredRouteUntilItsRunHasTheNewOne)
{
    OpenGrids({{}});
    Plan(Near(0, 0), Near(2, 1));
    const std::vector<uint8_t> first = StoredBytes(Path("route.dat"));
    ASSERT_FALSE(first.empty());

    pAlgo->HoldRouteSave();
    pAlgo->ClearAll();
    EXPECT_EQ(StoredBytes(Path("route.dat")), first) << "the clearing wrote the empty route";
    pAlgo->AddGpsStartPoint(Near(0, 1), nullptr, nullptr);
    EXPECT_EQ(StoredBytes(Path("route.dat")), first) << "the start alone was written";
    ASSERT_EQ(pAlgo->AddEndPoint(Near(1, 0), u"Other", u""), 1);
    pAlgo->ReleaseRouteSave();
    for (;;) {
        ASSERT_EQ(StoredBytes(Path("route.dat")), first) << "written before the run ended";
        if (!pAlgo->FindPathStep())
            break;
    }
    EXPECT_EQ(StoredBytes(Path("route.dat.1")), first);
    ALGORITHM b;
    ASSERT_EQ(b.RestoreRoute(), 1);
    ASSERT_EQ(b.result.lWaypoints.GetCount(), 2);
    EXPECT_EQ(std::u16string(b.result.lWaypoints[1]->wName), u"Other");
    EXPECT_GT(b.result.lEntries.GetCount(), 0);

    // A held query that queues no leg (the destination alone) writes when it is released.
    pAlgo->HoldRouteSave();
    pAlgo->ClearAll();
    pAlgo->AddEndPoint(Near(2, 1), u"Alone", u"");
    const std::vector<uint8_t> second = StoredBytes(Path("route.dat"));
    pAlgo->ReleaseRouteSave();
    EXPECT_NE(StoredBytes(Path("route.dat")), second);
    ALGORITHM c;
    ASSERT_EQ(c.RestoreRoute(), 1);
    ASSERT_EQ(c.result.lWaypoints.GetCount(), 1);
    EXPECT_EQ(std::u16string(c.result.lWaypoints[0]->wName), u"Alone");
}

// A save that ended between its steps: whatever the three names hold, the next start restores
// the old route or the new one and puts it back under "route.dat". A file that cannot be
// restored ends as "route.dat.1" beside an empty route, as an unreadable "route.dat" does.
TEST_F(ROUTESTORE, AMissingRouteFileIsTakenFromTheNewFileWhenWholeElseFromTheOldOne)
{
    OpenGrids({{}});
    Plan(Near(0, 0), Near(2, 1));
    const std::vector<uint8_t> aOld = StoredBytes(Path("route.dat"));
    pAlgo->ClearAll();
    Plan(Near(0, 0), Near(1, 0));
    const std::vector<uint8_t> aNew = StoredBytes(Path("route.dat"));
    ASSERT_NE(aOld, aNew);
    const std::vector<uint8_t> aCut(aNew.begin(), aNew.begin() + long(aNew.size() / 2));
    // Cut in the last waypoint's names: its entries and markers read whole.
    const std::vector<uint8_t> aCutLate(aNew.begin(), aNew.end() - 3);
    std::vector<uint8_t> aDamaged = aOld;
    aDamaged[0] ^= 0x40;
    const std::vector<uint8_t> aEmpty;
    const std::vector<uint8_t>* const pNone = nullptr;
    struct CASE {
        const char* szWhat;
        const std::vector<uint8_t>*pCur, *pTmp, *pOne; // null: no such file
        const std::vector<uint8_t>* pLoaded;           // null: nothing restored
        const std::vector<uint8_t>* pKept;             // "route.dat.1" when nothing is
    } aCases[] = {
        {"only the new file, whole", pNone, &aNew, pNone, &aNew, nullptr},
        {"the old file moved aside, the new one whole", pNone, &aNew, &aOld, &aNew, nullptr},
        {"the old file moved aside, the new one cut short", pNone, &aCut, &aOld, &aOld, nullptr},
        {"the old file moved aside, the new one cut in its waypoints", pNone, &aCutLate, &aOld,
         &aOld, nullptr},
        {"the old file moved aside, the new one not begun", pNone, pNone, &aOld, &aOld, nullptr},
        {"the old file moved aside, the new one empty", pNone, &aEmpty, &aOld, &aOld, nullptr},
        {"the old save order ended before its write", &aEmpty, pNone, &aOld, &aOld, nullptr},
        {"the new file being written", &aOld, &aCut, &aOld, &aOld, nullptr},
        {"the new file whole, not yet renamed", &aOld, &aNew, &aOld, &aOld, nullptr},
        {"nothing but a cut new file", pNone, &aCut, pNone, nullptr, nullptr},
        {"a cut new file and a damaged old one", pNone, &aCut, &aDamaged, nullptr, &aDamaged},
        {"only a damaged old file", pNone, pNone, &aDamaged, nullptr, &aDamaged},
        {"no file at all", pNone, pNone, pNone, nullptr, nullptr},
        {"nothing but an empty file", &aEmpty, pNone, pNone, nullptr, nullptr},
    };
    for (const CASE& c : aCases) {
        ClearFiles();
        const std::pair<const char*, const std::vector<uint8_t>*> aFiles[] = {
            {"route.dat", c.pCur}, {"route.dat.tmp", c.pTmp}, {"route.dat.1", c.pOne}};
        for (const auto& f : aFiles)
            if (f.second)
                PutStoredBytes(Path(f.first), *f.second);
        ALGORITHM b;
        EXPECT_EQ(b.RestoreRoute(), c.pLoaded ? 1 : 0) << c.szWhat;
        if (!c.pLoaded) {
            EXPECT_EQ(b.result.lWaypoints.GetCount(), 0) << c.szWhat;
            EXPECT_EQ(b.result.lEntries.GetCount(), 0) << c.szWhat;
            if (c.pKept) {
                EXPECT_EQ(StoredBytes(Path("route.dat.1")), *c.pKept) << c.szWhat;
            }
            // Whatever was found stays as it was or is stored as an empty route.
            if (!c.pTmp && !c.pOne) {
                EXPECT_EQ(FileExists(Path("route.dat")), c.pCur != nullptr) << c.szWhat;
                continue;
            }
            ALGORITHM empty;
            EXPECT_EQ(empty.LoadRoute(), 1) << c.szWhat;
            EXPECT_EQ(empty.result.lWaypoints.GetCount(), 0) << c.szWhat;
            continue;
        }
        EXPECT_EQ(StoredBytes(Path("route.dat")), *c.pLoaded) << c.szWhat;
        EXPECT_EQ(b.result.lWaypoints.GetCount(), 2) << c.szWhat;
        EXPECT_GT(b.result.lEntries.GetCount(), 0) << c.szWhat;
        // The restored route is stored again as the route of the next save's ".1".
        EXPECT_EQ(b.SaveRoute(), 1);
        EXPECT_EQ(StoredBytes(Path("route.dat.1")), *c.pLoaded) << c.szWhat;
    }
}

TEST_F(ROUTESTORE, ARouteOverAMapThatIsGoneOrChangedLoadsEmpty)
{
    OpenGrids({{}, {}});
    HandRoute();
    ASSERT_EQ(pAlgo->SaveRoute(), 1);
    std::vector<uint8_t> saved = StoredBytes(Path("route.dat"));
    pAlgo.reset(new ALGORITHM);

    // Another version of the first map: its version word follows its first code and map id.
    std::vector<uint8_t> changed = saved;
    changed[18 * 4] ^= 1;
    PutStoredBytes(Path("route.dat"), changed);
    EXPECT_EQ(pAlgo->LoadRoute(), 0);
    EXPECT_EQ(pAlgo->result.lWaypoints.GetCount(), 0);
    EXPECT_EQ(StoredBytes(Path("route.dat.1")), changed);

    // The second map is no longer installed.
    PutStoredBytes(Path("route.dat"), saved);
    OpenGrids({{}});
    pAlgo.reset(new ALGORITHM);
    EXPECT_EQ(pAlgo->LoadRoute(), 0);
    EXPECT_EQ(pAlgo->result.lEntries.GetCount(), 0);
    EXPECT_EQ(pAlgo->result.lWaypoints.GetCount(), 0);
    EXPECT_EQ(pAlgo->result.nStartFlagWaypointId, -1);
    EXPECT_EQ(StoredBytes(Path("route.dat.1")), saved);
    // "route.dat" now holds the empty route.
    ALGORITHM c;
    EXPECT_EQ(c.LoadRoute(), 1);
    EXPECT_EQ(c.result.lWaypoints.GetCount(), 0);
}

TEST_F(ROUTESTORE, PedestrianVehicleBitsLoadTheirProfile)
{
    OpenGrids({{}});
    pAlgo->nVehicleMask = 160;
    ASSERT_EQ(pAlgo->SaveRoute(), 1);
    ALGORITHM b;
    ASSERT_EQ(b.LoadRoute(), 1);
    EXPECT_EQ(b.nVehicleMask, 160);
    for (int nMask : {b.nFowMask, b.nRelaxedFowMask}) {
        EXPECT_EQ(nMask & (1 << FOW_HIGHWAY), 0);
        EXPECT_NE(nMask & (1 << FOW_PEDESTRIAN), 0);
    }
    EXPECT_EQ(b.bUTurn, 1);
    EXPECT_EQ(b.nUTurnPenalty, 0);
}

TEST_F(ROUTESTORE, SavesKeepTheLastTwoFilesAndAFailedWriteKeepsTheRoute)
{
    OpenGrids({{}});
    std::vector<std::vector<uint8_t>> a;
    for (int k = 0; k < 3; k++) {
        pAlgo->nCorrectness = 50 + k;
        ASSERT_EQ(pAlgo->SaveRoute(), 1);
        a.push_back(StoredBytes(Path("route.dat")));
    }
    EXPECT_EQ(StoredBytes(Path("route.dat.1")), a[1]);
    EXPECT_NE(a[1], a[2]);

    // The new file cannot be made: nothing moves.
    ASSERT_EQ(mkdir(Path("route.dat.tmp").c_str(), 0700), 0);
    pAlgo->nCorrectness = 10;
    EXPECT_EQ(pAlgo->SaveRoute(), 0);
    EXPECT_EQ(StoredBytes(Path("route.dat")), a[2]);
    EXPECT_EQ(StoredBytes(Path("route.dat.1")), a[1]);

    // Deleting the route deletes the names it would be restored from.
    pAlgo->DeleteRouteFile();
    EXPECT_FALSE(FileExists(Path("route.dat")));
    EXPECT_FALSE(FileExists(Path("route.dat.1")));
    EXPECT_EQ(pAlgo->LoadRoute(), 0);
}

// A damaged file loads as an empty route and never trips the route code's checks.
TEST_F(ROUTESTORE, DamagedFilesFailTheirLoad)
{
    OpenGrids({{}, {}});
    HandRoute();
    ASSERT_EQ(pAlgo->SaveRoute(), 1);
    const std::vector<uint8_t> saved = StoredBytes(Path("route.dat"));
    auto SetWord = [](std::vector<uint8_t>* p, size_t nWord, uint32_t v) {
        memcpy(p->data() + nWord * 4, &v, 4);
    };
    auto SetWordAt = [](std::vector<uint8_t>* p, size_t nByte, uint32_t v) {
        memcpy(p->data() + nByte, &v, 4);
    };
    // Word 15 counts the entries; the first entry's words are 16 (code) to 22.
    struct CASE {
        const char* szName;
        std::function<void(std::vector<uint8_t>*)> fnDamage;
    } aCases[] = {
        {"empty", [](std::vector<uint8_t>* p) { p->clear(); }},
        {"cut in the waypoints", [](std::vector<uint8_t>* p) { p->resize(p->size() - 3); }},
        {"cut in the entries", [](std::vector<uint8_t>* p) { p->resize(19 * 4); }},
        {"magic", [](std::vector<uint8_t>* p) { (*p)[0] ^= 0x40; }},
        {"route type", [&](std::vector<uint8_t>* p) { SetWord(p, 7, 9); }},
        {"entry count", [&](std::vector<uint8_t>* p) { SetWord(p, 15, 0x7FFFFFFF); }},
        {"file code", [&](std::vector<uint8_t>* p) { SetWord(p, 16, 5); }},
        {"area", [&](std::vector<uint8_t>* p) { SetWord(p, 20, 0x7F0001); }},
        {"junction", [&](std::vector<uint8_t>* p) { SetWord(p, 20, Junction(0, 1) | 0x3E7); }},
        {"segment of another junction",
         [&](std::vector<uint8_t>* p) { SetWord(p, 19, EastSegment(4, 0)); }},
        {"marker index", [&](std::vector<uint8_t>* p) { SetWord(p, 21, 2); }},
        {"marker kind", [&](std::vector<uint8_t>* p) { (*p)[31 * 4] = 7; }},
        {"stored-only marker", [&](std::vector<uint8_t>* p) { (*p)[31 * 4] = 3; }},
        {"marker waypoint", [&](std::vector<uint8_t>* p) { (*p)[32 * 4 + 1] = 9; }},
        // The end marker's offset (bytes 134 to 137, after its kind byte) far below 0.
        {"end offset", [&](std::vector<uint8_t>* p) { SetWordAt(p, 134, 0x80000001); }},
        {"start offset beyond the segment",
         [&](std::vector<uint8_t>* p) { SetWordAt(p, 125, 100000); }},
        {"correctness", [&](std::vector<uint8_t>* p) { SetWord(p, 2, 1000); }},
        {"negative correctness", [&](std::vector<uint8_t>* p) { SetWord(p, 2, 0xFFFFFFFB); }},
        {"toll", [&](std::vector<uint8_t>* p) { SetWord(p, 5, 2); }},
        {"u-turn", [&](std::vector<uint8_t>* p) { SetWord(p, 6, 0x80000000); }},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bad = saved;
        c.fnDamage(&bad);
        PutStoredBytes(Path("route.dat"), bad);
        ALGORITHM b;
        b.AddRestriction({int(Junction(1, 1)), 0, 0}, 0);
        EXPECT_EQ(b.LoadRoute(), 0);
        EXPECT_EQ(b.result.lEntries.GetCount(), 0);
        EXPECT_EQ(b.result.lNodes.GetCount(), 0);
        EXPECT_EQ(b.result.lWaypoints.GetCount(), 0);
        if (!bad.empty()) {
            EXPECT_EQ(StoredBytes(Path("route.dat.1")), bad);
        }
    }
    // The undamaged file still loads.
    PutStoredBytes(Path("route.dat"), saved);
    ALGORITHM b;
    EXPECT_EQ(b.LoadRoute(), 1);
}

// A route of one map whose entries do not follow one another: each entry alone names a
// segment of its junction, but the drive jumps. Restoring it leaves an empty route (and the
// file as "route.dat.1") instead of stopping the program in the itinerary's junction analysis.
TEST_F(ROUTESTORE, EntriesThatDoNotJoinFailTheLoad)
{
    OpenGrids({{}});
    pAlgo->nCorrectness = 90;
    pAlgo->nRouteType = ROUTETYPE_SHORT;
    EXPECT_GT(Plan(Near(0, 0), Near(2, 1)), 0);
    const int nEntries = pAlgo->result.lEntries.GetCount();
    ASSERT_GT(nEntries, 4);
    const std::vector<uint8_t> saved = StoredBytes(Path("route.dat"));
    // Words: 0 to 7 the preferences, 8 no avoided roads, 9 to 14 the counters, 15 the entry
    // count, 16 to 22 the first entry (with its map's id and version), then five words each.
    auto Entry = [](int k) { return size_t(k == 0 ? 16 : 23 + (k - 1) * 5) * 4; };
    auto SetWord = [](std::vector<uint8_t>* p, size_t nByte, uint32_t v) {
        memcpy(p->data() + nByte, &v, 4);
    };
    struct CASE {
        const char* szName;
        std::function<void(std::vector<uint8_t>*)> fnDamage;
    } aCases[] = {
        {"two entries swapped",
         [&](std::vector<uint8_t>* p) {
             std::swap_ranges(p->begin() + long(Entry(2)), p->begin() + long(Entry(3)),
                              p->begin() + long(Entry(3)));
         }},
        {"an entry far away",
         [&](std::vector<uint8_t>* p) {
             SetWord(p, Entry(2) + 4, EastSegment(4, 2));
             SetWord(p, Entry(2) + 8, Junction(4, 3));
         }},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bad = saved;
        c.fnDamage(&bad);
        ASSERT_NE(bad, saved);
        PutStoredBytes(Path("route.dat"), bad);
        ALGORITHM b;
        EXPECT_EQ(b.RestoreRoute(), 0);
        EXPECT_EQ(b.result.lEntries.GetCount(), 0);
        EXPECT_EQ(b.result.lWaypoints.GetCount(), 0);
        EXPECT_EQ(StoredBytes(Path("route.dat.1")), bad);
        ALGORITHM empty;
        EXPECT_EQ(empty.LoadRoute(), 1);
        EXPECT_EQ(empty.result.lWaypoints.GetCount(), 0);
    }
    // As the search made it, the route comes back with its itinerary.
    PutStoredBytes(Path("route.dat"), saved);
    ALGORITHM b;
    ASSERT_EQ(b.RestoreRoute(), 1);
    EXPECT_EQ(b.result.lEntries.GetCount(), nEntries);
    EXPECT_GT(b.itiner->GetRecordCount(), 0);
}

TEST_F(ROUTESTORE, ThePathLogKeepsTheLastTwoRunsWhenSwitchedOn)
{
    OpenGrids({{}});
    theSysIni = new ZQINIREAD;
    ASSERT_EQ(theSysIni->Parse("[debug]\nlogpath = \"off\"\n"), 1);
    Plan(Near(0, 0), Near(2, 2));
    EXPECT_FALSE(FileExists(Path("path.log")));
    EXPECT_FALSE(FileExists(Path("path.log.1")));

    delete theSysIni;
    theSysIni = new ZQINIREAD;
    ASSERT_EQ(theSysIni->Parse("[debug]\nlogpath = \"on\"\n"), 1);
    Plan(Near(0, 0), Near(2, 2));
    EXPECT_EQ(pAlgo->pPathLog, nullptr); // closed when the run ended
    std::string sFirst = ZQReadFileText(Path("path.log"));
    EXPECT_NE(sFirst, "");
    Plan(Near(1, 0), Near(2, 0));
    EXPECT_EQ(ZQReadFileText(Path("path.log.1")), sFirst);
    EXPECT_NE(ZQReadFileText(Path("path.log")), sFirst);
}

} // namespace

namespace
{

// Every prefix and every single-bit flip of a stored route loads whole or fails cleanly.
TEST_F(ROUTESTORE, EveryPrefixAndBitFlipLoadsOrFailsCleanly)
{
    OpenGrids({{}, {}});
    HandRoute();
    ASSERT_EQ(pAlgo->SaveRoute(), 1);
    const std::vector<uint8_t> saved = StoredBytes(Path("route.dat"));
    int nLoaded = 0, nFailed = 0;
    auto Try = [&](const std::vector<uint8_t>& a) {
        PutStoredBytes(Path("route.dat"), a);
        ALGORITHM b;
        // As the main screen restores it: the load, then the route's indexes and itinerary.
        if (b.RestoreRoute()) {
            nLoaded++;
            const FINDPATHRESULT& r = b.result;
            EXPECT_TRUE(r.lWaypoints.GetCount() == 0 || r.nStartFlagWaypointId == 0 ||
                        r.nEndFlagWaypointId == 0);
        } else {
            nFailed++;
            EXPECT_EQ(b.result.lWaypoints.GetCount(), 0);
            EXPECT_EQ(b.result.lEntries.GetCount(), 0);
        }
    };
    for (size_t n = 0; n < saved.size(); n++)
        Try(std::vector<uint8_t>(saved.begin(), saved.begin() + long(n)));
    for (size_t nBit = 0; nBit < saved.size() * 8; nBit++) {
        std::vector<uint8_t> a = saved;
        a[nBit / 8] ^= uint8_t(1 << (nBit % 8));
        Try(a);
    }
    // Flips of coordinates, offsets and names load; flips of ids and counts do not.
    EXPECT_GT(nLoaded, 0);
    EXPECT_GT(nFailed, int(saved.size()));
}

} // namespace
