// The speed-camera cell cache over test providers: hits without a provider call, keys per
// provider, the least recently used cell evicted but never one of the same answer, a
// provider's count clamped to its buffer, and the commands that empty the cache.
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Drives the speed-camera cache with a provider whose answers each test sets by hand and a clock
// that moves only when a test sets nCamTick. A test adds the provider, fills its keys and calls
// Cells, which makes the cache ask for the keys of a fixed box and load the cells it does not
// hold. What is checked afterwards is the returned cells, the provider's record of loads and
// commands, the cache's slots, and the generation number that tells holders of older answers that
// their cells may be gone. The clock must be installed before the cache is used, since cells are
// stamped with its ticks.
uint32_t nCamTick = 1000;

// Reports the keys it is given; counts its loads and commands.
class TESTPROVIDER : public SPEEDCAMPROVIDER
{
public:
    // The capacity counts keys of two words each, low then high, so the buffer holds twice as many
    // words. No more than nCapacity keys are written, but the returned count can be larger, either
    // from nReport or from a longer key list.
    int GetCells(int32_t, int32_t, int32_t, int32_t, DWORD* pKeys, int nCapacity) override
    {
        nCapacityGiven = nCapacity;
        const int n = int(aKeys.size());
        for (int i = 0; i < n && i < nCapacity; i++) {
            pKeys[2 * i] = aKeys[size_t(i)].first;
            pKeys[2 * i + 1] = aKeys[size_t(i)].second;
        }
        return nReport >= 0 ? nReport : n;
    }
    // Each call makes a new cell, so a repeated load shows up both in aLoaded and as a different
    // pointer. The cell's key is not set here; the tests that read it back rely on the cache to
    // fill it in.
    SPEEDCAMCELL* LoadCell(DWORD nLow, DWORD nHigh) override
    {
        aLoaded.push_back({nLow, nHigh});
        SPEEDCAMCELL* p = new SPEEDCAMCELL;
        p->lPoints.Add(ZQPOINT(int32_t(nLow), int32_t(nHigh)));
        return p;
    }
    void AddCamera(int32_t, int32_t, int, int, int, int) override { nCommands++; }
    void UpdateCamera(int32_t, int32_t, int, int, int, int) override { nCommands++; }
    void DeleteCamera(int32_t, int32_t) override { nCommands++; }
    void CommitChanges() override { nCommits++; }
    std::vector<std::pair<DWORD, DWORD>> aKeys;
    std::vector<std::pair<DWORD, DWORD>> aLoaded;
    int nReport = -1; // a count to report instead of the keys'
    int nCapacityGiven = 0, nCommands = 0, nCommits = 0;
};

// The test's clock for as long as it lives.
struct CAMCLOCK {
    CAMCLOCK()
    {
        nCamTick = 1000;
        // The lambda captures nothing and reads the namespace variable, so a later assignment to
        // nCamTick takes effect at the next tick read.
        ZQOSSetTickSource([] { return nCamTick; });
    }
    // The tests declare the clock before the cache, so it is destroyed after it and the test's
    // ticks last for the cache's whole life.
    ~CAMCLOCK() { ZQOSSetTickSource(nullptr); }
};

std::vector<SPEEDCAMCELL*> Cells(SPEEDCAMCACHE& cache)
{
    listof<SPEEDCAMCELL>* p = cache.GetCells(0, 100, 100, 0);
    std::vector<SPEEDCAMCELL*> a;
    for (int i = 0; i < p->GetCount(); i++)
        a.push_back(p->Get(i));
    // Deleting the list leaves its cells alive: they stay in the cache, and the tests go on
    // reading them through the copied pointers. A pointer is good only until its cell is evicted
    // or the cache emptied.
    delete p;
    return a;
}

} // namespace

TEST(SPEEDCAMCACHE, ACachedCellComesBackWithoutALoadAndItsUseRefreshed)
{
    CAMCLOCK clock;
    SPEEDCAMCACHE cache;
    TESTPROVIDER* p = new TESTPROVIDER;
    cache.AddProvider(p);
    p->aKeys = {{7, 8}};
    std::vector<SPEEDCAMCELL*> a = Cells(cache);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->nLastUse, 1000u);
    EXPECT_EQ(p->nCapacityGiven, SPEEDCAMCACHE::PROVIDER_CAPACITY);
    // A time other than 1000, so that a refreshed stamp can be told from the one set at loading.
    nCamTick = 2500;
    std::vector<SPEEDCAMCELL*> b = Cells(cache);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], a[0]) << "the cached cell itself";
    EXPECT_EQ(b[0]->nLastUse, 2500u);
    EXPECT_EQ(p->aLoaded.size(), 1u) << "no second load";
}

TEST(SPEEDCAMCACHE, TwoProvidersWithTheSameWordsGetTwoKeys)
{
    CAMCLOCK clock;
    SPEEDCAMCACHE cache;
    TESTPROVIDER* p0 = new TESTPROVIDER;
    TESTPROVIDER* p1 = new TESTPROVIDER;
    cache.AddProvider(p0);
    cache.AddProvider(p1);
    EXPECT_EQ(p0->nIndex, 0);
    EXPECT_EQ(p1->nIndex, 1);
    // The cache adds the provider's index to the high word: 9 + 0 = 9 for the first and 9 + 1 = 10
    // for the second, so equal words do not share a slot.
    p0->aKeys = p1->aKeys = {{5, 9}};
    std::vector<SPEEDCAMCELL*> a = Cells(cache);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NE(a[0], a[1]);
    EXPECT_EQ(a[0]->nKeyHigh, 9u);
    EXPECT_EQ(a[1]->nKeyHigh, 10u) << "the provider's index added";
    ASSERT_EQ(p1->aLoaded.size(), 1u);
    EXPECT_EQ(p1->aLoaded[0].second, 10u);
}

TEST(SPEEDCAMCACHE, TheLeastRecentlyUsedCellMakesRoom)
{
    CAMCLOCK clock;
    SPEEDCAMCACHE cache;
    TESTPROVIDER* p = new TESTPROVIDER;
    cache.AddProvider(p);
    // Sixteen cells, one for each slot, stamped 100 to 115. Cell 3 is then stamped 500, which
    // leaves cell 0 with the smallest stamp when key 99 needs a slot.
    for (DWORD k = 0; k < 16; k++) {
        nCamTick = 100 + k;
        p->aKeys = {{k, 0}};
        Cells(cache);
    }
    // Cell 3 is used again; cell 0 is now the oldest.
    nCamTick = 500;
    p->aKeys = {{3, 0}};
    Cells(cache);
    nCamTick = 600;
    p->aKeys = {{99, 0}};
    uint32_t nGeneration = SpeedCamGeneration();
    Cells(cache);
    EXPECT_NE(SpeedCamGeneration(), nGeneration)
        << "an answer held elsewhere (the label pass's) may hold the evicted cell: it is dead";
    nGeneration = SpeedCamGeneration();
    Cells(cache);
    EXPECT_EQ(SpeedCamGeneration(), nGeneration) << "a cached cell evicts nothing";
    int nFound0 = 0, nFound3 = 0;
    for (int i = 0; i < cache.nSlots; i++) {
        ASSERT_NE(cache.apSlots[i], nullptr);
        nFound0 += cache.apSlots[i]->nKeyLow == 0;
        nFound3 += cache.apSlots[i]->nKeyLow == 3;
    }
    EXPECT_EQ(nFound0, 0);
    EXPECT_EQ(nFound3, 1);
}

TEST(SPEEDCAMCACHE, OneAnswerNeverEvictsItsOwnCells)
{
    CAMCLOCK clock;
    SPEEDCAMCACHE cache;
    TESTPROVIDER* p = new TESTPROVIDER;
    cache.AddProvider(p);
    // Four keys more than there are slots. Cells already in the answer may not be evicted, so keys
    // 16 to 19 are left out.
    for (DWORD k = 0; k < 20; k++)
        p->aKeys.push_back({k, 0});
    std::vector<SPEEDCAMCELL*> a = Cells(cache);
    ASSERT_EQ(a.size(), 16u) << "stops when every slot holds a cell of the answer";
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_EQ(a[i]->nKeyLow, DWORD(i)) << "each still alive and itself";
}

TEST(SPEEDCAMCACHE, AProviderReportingMoreThanItsBufferIsClamped)
{
    CAMCLOCK clock;
    SPEEDCAMCACHE cache;
    TESTPROVIDER* p = new TESTPROVIDER;
    cache.AddProvider(p);
    p->aKeys = {{1, 1}, {2, 2}};
    // Only two keys are written, yet the count claims far more. Cut to the buffer's capacity, it
    // still covers unwritten zero words, which all read as key (0, 0) and collapse into one cell:
    // 2 + 1 = 3.
    p->nReport = 100000;
    std::vector<SPEEDCAMCELL*> a = Cells(cache);
    EXPECT_EQ(a.size(), 3u) << "its two cells and the empty key of the words it left";
    p->nReport = -1;
    p->aKeys = {{1, 1}, {1, 1}};
    EXPECT_EQ(Cells(cache).size(), 1u) << "a key reported twice comes once";
}

TEST(SPEEDCAMCACHE, CameraCommandsEmptyTheCache)
{
    CAMCLOCK clock;
    struct CASE {
        const char* szName;
        void (*pfnCommand)(SPEEDCAMCACHE&);
    } aCases[] = {
        {"add", [](SPEEDCAMCACHE& c) { c.AddCamera(1, 2, 0, 50, 90, 0); }},
        {"update", [](SPEEDCAMCACHE& c) { c.UpdateCamera(1, 2, 1, 60, 90, 1); }},
        {"delete", [](SPEEDCAMCACHE& c) { c.DeleteCamera(1, 2); }},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        SPEEDCAMCACHE cache;
        TESTPROVIDER* p = new TESTPROVIDER;
        cache.AddProvider(p);
        p->aKeys = {{4, 4}};
        Cells(cache);
        const uint32_t nGeneration = SpeedCamGeneration();
        c.pfnCommand(cache);
        EXPECT_EQ(p->nCommands, 1);
        EXPECT_EQ(p->nCommits, 1);
        EXPECT_NE(SpeedCamGeneration(), nGeneration) << "lists handed out are dead";
        // The slots are emptied by the command itself, before anyone asks for cells again. The
        // next request therefore loads key (4, 4) a second time, making two loads in all.
        for (int i = 0; i < cache.nSlots; i++)
            EXPECT_EQ(cache.apSlots[i], nullptr);
        Cells(cache);
        EXPECT_EQ(p->aLoaded.size(), 2u) << "read again";
    }
}

TEST(SPEEDCAMCACHE, WithoutAProviderNothingHappens)
{
    CAMCLOCK clock;
    SPEEDCAMCACHE cache;
    // Even without a provider GetCells must return a list, because Cells reads its count and
    // deletes it.
    EXPECT_TRUE(Cells(cache).empty());
    EXPECT_EQ(cache.GetWarning(nullptr), nullptr);
    EXPECT_EQ(cache.GetCameraParams(0, 0), nullptr);
    // These two calls have no result to compare; the test passes if they return.
    cache.AddCamera(0, 0, 0, 0, 0, 0);
    cache.EndWarningSection();
}
