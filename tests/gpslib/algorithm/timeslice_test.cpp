// The search's time slice on a fake clock: the step budget per call, the clock read every 111
// steps, the stop at a meeting on the start junction, and the end for lack of memory.
#include "tests/gpslib/algorithm/searchtesting.h"

#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

namespace
{

// Milliseconds per search step of the fake clock.
int nMsPerStep = 0;
uint32_t FakeTicks()
{
    return uint32_t(theFindPathStatistics.nTotalSteps * nMsPerStep) + 0xFFFFF000u;
}

class TIMESLICE : public SEARCHTEST
{
protected:
    void SetUp() override
    {
        SEARCHTEST::SetUp();
        ZQOSSetTickSource(FakeTicks);
    }
    void TearDown() override
    {
        ZQOSSetTickSource(nullptr);
        SEARCHTEST::TearDown();
    }
    // Two grids side by side that no road joins: both directions search all of theirs.
    static ROADGRAPH TwoIslands()
    {
        RANDOMGRAPHPLAN plan;
        plan.nRows = 40;
        plan.nCols = 84;
        plan.nAreaSide = 8;
        plan.nLinkPercent = 100;
        plan.nOneWayPercent = 0;
        plan.nTollPercent = 0;
        plan.nRestrictedPercent = 0;
        plan.nBannedPercent = 0;
        plan.aLevels = {0};
        plan.aSpeeds = {30};
        plan.aFows = {3};
        ROADGRAPH g = RandomRoadGraph(plan);
        int32_t xMid = g.aJunctions[size_t(plan.nCols / 2)].x;
        std::vector<RGSEGMENT> aKept;
        for (const RGSEGMENT& s : g.aSegments) {
            bool bWest = g.aJunctions[size_t(s.nFrom)].x < xMid;
            if (bWest == (g.aJunctions[size_t(s.nTo)].x < xMid))
                aKept.push_back(s);
        }
        g.aSegments = aKept;
        return g;
    }
};

TEST_F(TIMESLICE, CallsKeepTheirBudget)
{
    ROADGRAPH g = TwoIslands();
    OpenGraph(g);
    nMsPerStep = 0;
    FINDPATH* p = Prepare(g, OnSegment(0, 10), OnSegment(int(g.aSegments.size()) - 1, 10));
    int nCall = 0;
    while (p->Step()) {
        nCall++;
        SCOPED_TRACE(nCall);
        EXPECT_EQ(p->nLastStepCount, nCall < 10 ? nCall * 100 : 1000);
        EXPECT_LE(p->nLongestUnclockedRun, 111);
    }
    EXPECT_GE(nCall, 10) << "the graph is too small to reach the full budget";
    EXPECT_NE(p->nIsolationType, 0);
}

TEST_F(TIMESLICE, SlowCallReturnsAfterStep110)
{
    ROADGRAPH g = TwoIslands();
    OpenGraph(g);
    FINDPATH* p = Prepare(g, OnSegment(0, 10), OnSegment(int(g.aSegments.size()) - 1, 10));
    nMsPerStep = 0;
    ASSERT_EQ(p->Step(), 1); // 100 steps
    nMsPerStep = 10;         // the next call: 1,000 ms pass by step 100
    ASSERT_EQ(p->Step(), 1);
    EXPECT_EQ(p->nLastStepCount, 110);
    nMsPerStep = 5; // 1,000 ms only by step 200: read at step 222
    ASSERT_EQ(p->Step(), 1);
    EXPECT_EQ(p->nLastStepCount, 221);
}

TEST_F(TIMESLICE, StartAndTargetOnOneJunctionMeetAtOnce)
{
    ROADGRAPH g;
    int a = g.AddArea(0);
    g.AddJunction(a, 0, 0);
    g.AddJunction(a, 300, 0);
    g.AddJunction(a, 0, 300);
    g.AddSegment(0, 1);
    g.AddSegment(0, 2);
    OpenGraph(g);
    FINDPATH* p = Prepare(g, OnJunction(0), OnJunction(0));
    EXPECT_EQ(p->Step(), 0);
    EXPECT_EQ(p->nBestCost, 0);
    EXPECT_EQ(p->nIsolationType, 0);
    EXPECT_EQ(theFindPathStatistics.nFirstMeetStep, 1);
    ASSERT_EQ(algo.result.lEntries.GetCount(), 1);
    EXPECT_EQ(algo.result.lEntries[0].nJunctionId, int(g.JunctionId(0)));
    EXPECT_EQ(algo.result.lEntries[0].nSegmentId, 0);
}

int NoPurge(size_t)
{
    return 0;
}

TEST_F(TIMESLICE, LowMemoryEndsTheSearch)
{
    for (bool bMeeting : {false, true}) {
        SCOPED_TRACE(bMeeting);
        // Without a meeting: the two islands; with one, a slow road joins their corners: the
        // meeting is found at once, and the search goes on through both islands to prove it.
        ROADGRAPH g = TwoIslands();
        if (bMeeting) {
            RGSEGMENT s;
            s.nFrom = 0;
            s.nTo = int(g.aJunctions.size()) - 1;
            s.nSpeed = 5;
            g.AddSegment(s);
        }
        OpenGraph(g);
        nMsPerStep = 0;
        int nLast = int(g.aSegments.size()) - (bMeeting ? 2 : 1);
        FINDPATH* p = Prepare(g, OnSegment(0, 10), OnSegment(nLast, 10));
        int nCalls = 0;
        while (nCalls < 10 && p->Step())
            nCalls++;
        ASSERT_EQ(nCalls, 10);
        if (bMeeting) {
            ASSERT_NE(p->nBestCost, -1);
        }
        DWORD nLimit, nReserve;
        GmmGetLimits(&nLimit, &nReserve);
        ZQSetMemoryHooks(NoPurge, nullptr);
        // Everything obtainable goes into the reserve: nothing is left for the search.
        GmmSetLimits(nLimit, nReserve + DWORD(GmmGetFreeBytes()));
        EXPECT_LT(GmmGetFreeBytes(), 200 * 1000);
        EXPECT_EQ(p->Step(), 0);
        GmmSetLimits(nLimit, nReserve);
        ZQSetMemoryHooks(nullptr, nullptr);
        if (bMeeting) {
            EXPECT_EQ(p->nIsolationType, 0);
            EXPECT_GT(algo.result.lEntries.GetCount(), 1);
        } else {
            EXPECT_EQ(p->nIsolationType, 3);
            EXPECT_EQ(algo.result.lWaypoints[0]->bStartFailed, 1);
            EXPECT_EQ(algo.result.lWaypoints[0]->bTargetFailed, 1);
            ASSERT_NE(algo.pMessageBoxText, nullptr) << "stored without error reporting";
        }
        pSearch.reset();
        ZQFree(algo.pMessageBoxText);
        algo.pMessageBoxText = nullptr;
        algo.nMessageState = 0;
    }
}

} // namespace
