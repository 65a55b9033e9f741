// The road graph tool: what the reader gives back of a written graph is what the graph
// describes, and the map checker accepts every file written.
#include "tests/gpslib/algorithm/graphtesting.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/mapdirectory.h"

#include <cstdlib>

namespace
{

// Checks that a road graph written to map files reads back unchanged. A test opens a graph with
// OpenGraph, ExpectReadAsDescribed then compares what pDB returns with the description, and
// KeepForCheck copies the written files into aKept. ExpectChecked comes last and hands everything
// collected to the map tool in one run. The hand-made graph covers special cases one by one, the
// random graphs cover breadth, and the last test edits the hand-made graph to see that Plan
// refuses bad descriptions.
class ROADGRAPHTEST : public GRAPHTEST
{
protected:
    // Every junction, connection, banned turn and segment rule as the graph describes it.
    void ExpectReadAsDescribed(const ROADGRAPH& g);
    // Keeps the files of the last graph opened for ExpectChecked.
    void KeepForCheck();
    // zq_maptool check accepts every file kept, written as one map set: the checker walks
    // each member, and one run of it costs less than one per file.
    void ExpectChecked();

    std::vector<MAPBYTES> aKept;
};

// Needs pDB to be open on this same graph. A failing ASSERT leaves only this function; the calling
// test carries on with its next statement.
void ROADGRAPHTEST::ExpectReadAsDescribed(const ROADGRAPH& g)
{
    // The tables Ids builds for the whole graph are compared below with the answers of the single
    // lookups, so the two ways of numbering must agree.
    ROADGRAPHIDS ids = g.Ids();
    for (size_t j = 0; j < g.aJunctions.size(); j++) {
        SCOPED_TRACE("junction " + std::to_string(j));
        const RGJUNCTION& junc = g.aJunctions[j];
        int nFile = g.FileOfJunction(int(j));
        DWORD nId = g.JunctionId(int(j));
        EXPECT_EQ(ids.aJunctionId[j], nId);
        EXPECT_EQ(ids.aJunctionFile[j], nFile);
        EXPECT_EQ(g.JunctionOf(nFile, nId), int(j));
        // The high 16 bits of an id select the area and the low 16 bits the index within it:
        // 0x00020005 is entry 5 of area 2. The index is tested against nJuncNum before GetJunction
        // uses it.
        AREA* pArea = pDB->GetArea(nFile, nId >> 16);
        ASSERT_NE(pArea, nullptr);
        ASSERT_LT(int(nId & 0xFFFF), pArea->nJuncNum);
        const JUNCTION* p = pArea->GetJunction(int(nId & 0xFFFF));
        EXPECT_EQ(p->gc_Pos.gpHorizontal, g.Position(int(j)).gpHorizontal);
        EXPECT_EQ(p->gc_Pos.gpVertical, g.Position(int(j)).gpVertical);
        EXPECT_EQ(p->pRule->HasR2Pair(), junc.nTwin >= 0);
        // A junction without a twin must hold 0 here, as its rule reports no pair.
        EXPECT_EQ(p->R2Pair, junc.nTwin >= 0 ? g.JunctionId(junc.nTwin) : 0u);
        EXPECT_EQ(p->pRule->IsBorderJunction(), junc.nBorderId != 0);
        // The order of this list matters: path description k must belong to the kth connection,
        // and banned turns refer to the same positions. The size is asserted first so that the
        // loop asks for no description beyond the stored ones.
        std::vector<int> aConns = g.Connections(int(j));
        EXPECT_EQ(ids.aConnections[j], aConns);
        ASSERT_EQ(p->pRule->nConnectedSegments, aConns.size());
        for (size_t k = 0; k < aConns.size(); k++) {
            const RGSEGMENT& s = g.aSegments[size_t(aConns[k])];
            const PATHDESC* pd = pArea->GetPathDesc(p, int(k));
            EXPECT_EQ(pd->nSegmentId, g.SegmentId(aConns[k]));
            EXPECT_EQ(pd->GetOtherEnd(), g.JunctionId(s.nFrom == int(j) ? s.nTo : s.nFrom));
            int nOther = s.nFrom == int(j) ? s.nTo : s.nFrom;
            // Direction follows the ids and not the order in which the segment was described: 0
            // towards the higher id, 1 towards the lower. The two ends of one segment therefore
            // expect opposite values.
            EXPECT_EQ(pd->GetDirection(), g.JunctionId(nOther) > nId ? 0 : 1);
        }
        ASSERT_EQ(p->pRule->GetProhibitedCount(), int(junc.aBanned.size()));
        for (size_t b = 0; b < junc.aBanned.size(); b++) {
            // A banned turn is stored as two connection indexes at this junction, whereas the
            // graph names segments, so Connection translates each one before the comparison.
            const PROHIBITEDMANUEVER* pm = pArea->GetProhibitedManuever(p, int(b));
            EXPECT_EQ(pm->nIndexFrom, g.Connection(int(j), junc.aBanned[b].first));
            EXPECT_EQ(pm->nIndexTo, g.Connection(int(j), junc.aBanned[b].second));
        }
        EXPECT_EQ(pArea->bHasTMC, g.aAreas[size_t(junc.nArea)].bTraffic ? 1 : 0);
        pDB->ReleaseObject(pArea);
        // A border id of 0 means the junction is no border. Otherwise the file's id table must
        // lead from the local id to the global id that the joined files share.
        if (junc.nBorderId) {
            BORDERJUNCTIONDESC* pIds = pDB->GetIdTable(nFile);
            ASSERT_NE(pIds, nullptr);
            const BORDERJUNCTION* pRec = pIds->FindByLocalId(nId);
            ASSERT_NE(pRec, nullptr);
            EXPECT_EQ(pRec->nGlobalId, junc.nBorderId);
            pDB->ReleaseObject(pIds);
        }
    }
    for (size_t s = 0; s < g.aSegments.size(); s++) {
        SCOPED_TRACE("segment " + std::to_string(s));
        const RGSEGMENT& seg = g.aSegments[s];
        int nFile = g.FileOfSegment(int(s));
        DWORD nId = g.SegmentId(int(s));
        EXPECT_EQ(ids.aSegmentId[s], nId);
        EXPECT_EQ(ids.aSegmentFile[s], nFile);
        EXPECT_EQ(g.SegmentOf(nFile, nId), int(s));
        AREA* pArea = pDB->GetArea(nFile, nId >> 16);
        ASSERT_NE(pArea, nullptr);
        const SEGMENT* p = pArea->GetSegment(int(nId & 0xFFFF));
        EXPECT_EQ(p->pRule->nSpeedLimitOriginal, seg.nSpeed);
        EXPECT_EQ(p->pRule->FOW, seg.nFow);
        // Only these four flags are compared; other bits in the stored byte do not fail the test.
        BYTE nMask = SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD | SEGFLAG_TOLL | SEGFLAG_UTURN;
        BYTE nFlags = seg.nFlags;
        // A segment stored from its other end has its two open directions swapped. One described
        // as open forward only is expected as open backward only, one open both ways looks the
        // same, and the toll and U-turn flags stay as they are.
        if (g.IsStoredReversed(int(s)))
            nFlags = BYTE((nFlags & ~(SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD)) |
                          (seg.nFlags & SEGFLAG_OPEN_FORWARD ? SEGFLAG_OPEN_BACKWARD : 0) |
                          (seg.nFlags & SEGFLAG_OPEN_BACKWARD ? SEGFLAG_OPEN_FORWARD : 0));
        EXPECT_EQ(p->pRule->nFlags & nMask, nFlags & nMask);
        EXPECT_EQ(p->pRule->nRestrictions & 0x3FF, seg.nRestrictions);
        // The class combines area level and category: category 2 in an area of level 2 gives 4 * 2
        // + 2 = 10.
        EXPECT_EQ(pArea->GetSegmentClass(nId, -1),
                  4 * g.aAreas[size_t(g.HoldingArea(int(s)))].nLevel + seg.nCategory);
        // nRoad counts from 1, with 0 for no road, while the stored id counts from 0 under the
        // segment's area. Road 2 on segment 0x00010003 gives 0x00010001.
        EXPECT_EQ(p->nRoadId, seg.nRoad ? (nId & 0xFFFF0000) | DWORD(seg.nRoad - 1) : 0u);
        // A negative length means the description sets none, so there is nothing to compare. A
        // given length may be stored up to one unit longer: 1200 accepts 1200 or 1201.
        if (seg.nLength >= 0) {
            EXPECT_GE(int32_t(p->nSegmentLen), seg.nLength);
            EXPECT_LE(int32_t(p->nSegmentLen), seg.nLength + 1);
        }
        pDB->ReleaseObject(pArea);
    }
    // This helper belongs to file 0, so the loop skips areas of other files.
    DECODEHELPER* pHelper = pDB->GetDecodeHelper(0);
    for (size_t a = 0; a < g.aAreas.size(); a++) {
        if (g.aAreas[a].nFile == 0) {
            EXPECT_EQ(pHelper->GetAreaClass(g.AreaIndex(int(a))), g.aAreas[a].nLevel);
        }
    }
    pDB->ReleaseObject(pHelper);
}

void ROADGRAPHTEST::KeepForCheck()
{
    for (const std::string& sPath : aGraphPaths) {
        FILE* pFile = fopen(sPath.c_str(), "rb");
        ASSERT_NE(pFile, nullptr);
        MAPBYTES bytes;
        // Kept as int because a byte of 0xFF in a BYTE or char could not be told from EOF.
        int c;
        while ((c = fgetc(pFile)) != EOF)
            bytes.push_back(BYTE(c));
        fclose(pFile);
        aKept.push_back(bytes);
    }
}

void ROADGRAPHTEST::ExpectChecked()
{
    std::string sPath = WriteMapFile("graphs.tzq", WriteMapSet(aKept));
    // The tool's output is discarded, so the exit status alone decides; the path is printed on
    // failure.
    std::string sCommand = std::string(ZQ_MAPTOOL) + " check " + sPath + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(sCommand.c_str()), 0) << sPath;
}

// Two files: main roads with an R2 level over them, a minor area reached across areas, a
// banned turn, a one-way, a toll road, a residents-only road, and a border junction.
ROADGRAPH HandMadeGraph()
{
    ROADGRAPH g;
    // The order of the additions in this function is relied on by BrokenDescriptionsThrow, which
    // uses bare indexes: area 2 is R, junctions 7 and 8 are f and h, and segment 6 joins them.
    int M = g.AddArea(0), N = g.AddArea(2), R = g.AddArea(4), F = g.AddArea(0, 1);
    int a = g.AddJunction(M, 0, 0), b = g.AddJunction(M, 1000, 0), c = g.AddJunction(M, 2000, 0);
    int d = g.AddJunction(N, 1000, -800), e = g.AddJunction(N, 2000, -800);
    int a2 = g.AddJunction(R, 0, 0), c2 = g.AddJunction(R, 2000, 0);
    int f = g.AddJunction(F, 2000, 0), h = g.AddJunction(F, 3000, 100);
    RGSEGMENT s;
    s.nFrom = a, s.nTo = b, s.nSpeed = 90, s.nFow = 1, s.nRoad = 2;
    int s0 = g.AddSegment(s);
    // Speed 90 and nFow 1 carry over from the segment before, as s is not reset until after this
    // one. The length of 1200 is more than the 1000 between the ends, which a bending road may
    // have.
    s.nFrom = b, s.nTo = c, s.nLength = 1200, s.nRoad = 1;
    g.AddSegment(s);
    s = RGSEGMENT();
    // The ends lie in different areas, so nArea says which of the two holds the segment.
    s.nFrom = b, s.nTo = d, s.nArea = N, s.nSpeed = 30, s.nFlags = SEGFLAG_OPEN_FORWARD;
    s.nRestrictions = 1 << 4, s.nCategory = 1;
    int s2 = g.AddSegment(s);
    s = RGSEGMENT();
    s.nFrom = d, s.nTo = e, s.nCategory = 2, s.nFlags |= SEGFLAG_TOLL | SEGFLAG_UTURN;
    g.AddSegment(s);
    s = RGSEGMENT();
    s.nFrom = e, s.nTo = c, s.nSpeed = 0, s.nFow = 6;
    g.AddSegment(s);
    s = RGSEGMENT();
    s.nFrom = a2, s.nTo = c2, s.nLength = 2200, s.nSpeed = 90, s.nFow = 1;
    g.AddSegment(s);
    g.AddSegment(f, h);
    g.Twin(a, a2);
    g.Twin(c, c2);
    g.Ban(b, s0, s2);
    // Both junctions lie at (2000, 0), each in its own file; the shared number 77 is what joins
    // them.
    g.Border(c, f, 77);
    // A third file meets the first two at the same border junction; its area has traffic.
    int T = g.AddArea(0, 2);
    g.aAreas[size_t(T)].bTraffic = true;
    int t = g.AddJunction(T, 2000, 0), u = g.AddJunction(T, 2000, 900);
    g.AddSegment(t, u);
    g.Border(c, t, 77);
    return g;
}

TEST_F(ROADGRAPHTEST, HandMadeGraphReadsBackAsDescribed)
{
    ROADGRAPH g = HandMadeGraph();
    ASSERT_EQ(g.GetFileCount(), 3);
    OpenGraph(g);
    ExpectReadAsDescribed(g);
    KeepForCheck();
    // The border junction links the three files.
    for (int f = 0; f < 3; f++)
        EXPECT_EQ(pDB->lDBFiles[f]->lNeighbourFiles.GetCount(), 2) << f;
    ExpectChecked();
}

TEST_F(ROADGRAPHTEST, RandomGraphsReadBackAsDescribed)
{
    for (unsigned nSeed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        RANDOMGRAPHPLAN plan;
        plan.nSeed = nSeed;
        plan.aLevels = {0, 1, 2, 3};
        ROADGRAPH g = RandomRoadGraph(plan);
        OpenGraph(g);
        ExpectReadAsDescribed(g);
        // Called inside the loop because it copies the files of the graph opened last; aKept grows
        // with each seed and is checked once at the end.
        KeepForCheck();
    }
    ExpectChecked();
}

TEST_F(ROADGRAPHTEST, BrokenDescriptionsThrow)
{
    struct CASE {
        const char* szName;
        void (*pfnBreak)(ROADGRAPH&);
    } aCases[] = {
        {"segment held by a third area", [](ROADGRAPH& g) { g.aSegments[0].nArea = 2; }},
        {"segment across files", [](ROADGRAPH& g) { g.AddSegment(0, 7); }},
        {"twin in another file", [](ROADGRAPH& g) { g.Twin(1, 8); }},
        {"banned turn of a segment elsewhere", [](ROADGRAPH& g) { g.Ban(0, 0, 6); }},
        {"shorter than the ends lie apart", [](ROADGRAPH& g) { g.aSegments[0].nLength = 10; }},
        {"empty area", [](ROADGRAPH& g) { g.AddArea(3); }},
    };
    for (const CASE& c : aCases) {
        // Each case starts from a fresh graph, so one case's damage cannot make another throw. The
        // edit runs outside EXPECT_THROW, so the edit itself must succeed and the refusal must
        // come from Plan.
        ROADGRAPH g = HandMadeGraph();
        c.pfnBreak(g);
        EXPECT_THROW(g.Plan(), std::runtime_error) << c.szName;
    }
}

} // namespace
