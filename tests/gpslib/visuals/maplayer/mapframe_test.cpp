/*
 * Tests how the map layer turns map files and camera state into a draw queue and then into pixels.
 * Queue tests write small maps, open them in a fresh database, set the view by hand and read the
 * linked entries that BuildActiveLayers leaves. Frame tests go through Refresh and then Render,
 * with idle steps where a still frame has to finish, and check flags, buffer pointers and marked
 * pixels. The sky and scale bar fixtures call single renderers or drawing methods on plain 16-bit
 * buffers, with a colour profile of their own. Every fixture works through the same screen, layer
 * and database pointers, so a test that makes several layers releases each one before the next.
 */
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/visuals/renderer/skyrenderer.h"
#include "lumora/platform/zqmemory.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/formatting.h"
#include "lumora/modules/zqui/zquihost.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/roadmap.h"

#include <gtest/gtest.h>

namespace
{

// Replaces the platform tick for the fixtures below. Nothing here changes it, so time stands still
// for code that reads the tick source, and frames do not depend on how fast the machine runs.
uint32_t nFrameTestTick = 10000;

// Counts what reaches it; the tick moves on by nTickPerDraw with every entry drawn.
class SPYRENDERER : public MAPRENDERER
{
public:
    SPYRENDERER(ZQMAPLAYER* pLayer, int nSlot) : MAPRENDERER(pLayer, nullptr), nType(nSlot) {}
    // A null entry stands for the once-per-frame call and is only counted; a real entry is
    // recorded by its type in the order it arrives.
    void Draw(ACTLAYER* pEntry) override
    {
        if (pEntry)
            aDrawn.push_back(pEntry->nType);
        else
            nFrameDraws++;
    }
    int nType;
    int nFrameDraws = 0;
    std::vector<int> aDrawn;
};

// The first field holds the bit width of the count moved up three bits, so its low three bits stay
// zero; the last field holds the count itself.
JUNCRULE Junc(int nConnected)
{
    return JUNCRULE{BYTE(BitWidth(DWORD(nConnected)) << 3), 5, 0, WORD(nConnected)};
}

// One road area and, when nCode >= 0, a tree directory whose level 0 is one leaf of that
// coverage code over the whole map.
MAPBYTES LevelMap(int nCode, const std::string& sStyle)
{
    ROADMAPPLAN roads;
    for (WORD& nEnd : roads.helper.anLevelEnd)
        nEnd = 1;
    roads.helper.aJuncRules = {Junc(1)};
    // Each table gets exactly one rule, and its FOW equals the table index, so the tables can be
    // told apart by their content.
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULE rule = {};
        rule.FOW = BYTE(t);
        roads.helper.aSegRules[t] = {rule};
    }
    AREAPLAN a;
    a.nArea = 1;
    a.nWest = 0, a.nEast = 64000, a.nNorth = 64000, a.nSouth = 0;
    a.aJunctions = {{640, 32000, 0, 0, 0, {}}, {6400, 32000, 0, 0, 0, {}}};
    // The two packed words have 1 in the high half, the same as nArea, and 0 and 1 in the low
    // half, matching the positions of the two junctions above.
    a.aSegments = {{0, 0, DWORD(1) << 16, (DWORD(1) << 16) | 1, 0}};
    roads.aAreas.push_back(a);
    // A negative code skips the directory altogether, which is how a test gets a map without a
    // level-0 tree; code 0 is a real coverage code and does write one.
    if (nCode >= 0) {
        roads.bTreeDirectory = true;
        TREEDIRPLAN& dir = roads.treeDirectory;
        dir.MapNW = GEOCOORD(0, 65536);
        dir.MapSE = GEOCOORD(65536, 0);
        dir.nTotal = 1;
        dir.aZones = {ZONEPLAN()};
        dir.aLevels = {{0, 0, 0}};
        TREENODEPLAN leaf;
        leaf.kind = TREENODEPLAN::NUMBERED;
        leaf.nCode = DWORD(nCode);
        dir.aLevelTrees = {WriteLevelTree(leaf, 0, 3, {0})};
    }
    MAPPLAN map;
    // The same square as MapNW and MapSE above, as x and y of the north-west corner followed by x
    // and y of the south-east one. The cases that place a view at 65536 or 65537 rely on this east
    // edge.
    map.aBox[0] = 0, map.aBox[1] = 65536, map.aBox[2] = 65536, map.aBox[3] = 0;
    map.sStyleText = sStyle;
    return WriteRoadMap(map, roads);
}

// Follows pNext from the head, so the result is in queue order, and a null head gives an empty
// vector that compares equal to an expected {}.
std::vector<int> QueueTypes(const ACTLAYER* p)
{
    std::vector<int> a;
    for (; p; p = p->pNext)
        a.push_back(p->nType);
    return a;
}

} // namespace

// Base fixture: owns the screen, the tick source and at most one layer at a time. A test that
// releases its layer must also set pLayer to null, since TearDown releases whatever is still
// there.
class MAPFRAME : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        ZQOSSetTickSource([] { return nFrameTestTick; });
        pScreen = new ZQUISCREEN(nullptr, nullptr, "frametest");
    }
    void TearDown() override
    {
        // The layer goes before the screen, because it was constructed with a pointer to that
        // screen.
        if (pLayer)
            pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ZQOSSetTickSource(nullptr);
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    // Overwrites pLayer without releasing the old one, so loops release it and clear the pointer
    // first. The default 24 x 16 is the size that most frame tests then pass to Paint.
    ZQMAPLAYER* Make(int w = 24, int h = 16)
    {
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        // No program files here: the compass pictures are not loaded.
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        // Cleared because the layer lives on after its sprites are deleted and must not be left
        // with dangling pointers.
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        // The compass needle is drawn over every paint: these frames keep it off the layer.
        pLayer->nCompassX = -1000;
        pLayer->SetSize(w, h);
        return pLayer;
    }
    // Opens the maps, each at its level (0 overview .. 2 detail).
    void OpenMaps(const std::vector<std::pair<MAPBYTES, int>>& aMaps)
    {
        // Starts from an empty database on each call, so file numbers begin at 0 again and case
        // tables can open one map after another.
        pDB.reset(new GEODB);
        pDB->InitCache(8 << 20);
        int anCount[GDB_MAPLEVELS] = {};
        for (size_t i = 0; i < aMaps.size(); i++) {
            std::string sPath = WriteMapFile("m" + std::to_string(i) + ".tzq", aMaps[i].first);
            const int nFile =
                pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(aMaps[i].first.size()), int(i));
            // Tests look files up by their position in aMaps, so the number given must match it. A
            // failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_EQ(nFile, int(i));
            pDB->lDBFiles.Get(nFile)->LoadStyle(nullptr);
            anCount[aMaps[i].second]++;
        }
        // The ends are running totals over file numbers: levels 0, 1, 1 count as 1, 2, 0 and give
        // ends 1, 3, 3, so file 0 is level 0 and files 1 and 2 are level 1. Maps must therefore be
        // passed in rising level order.
        pDB->anLevelEnd[0] = anCount[0];
        pDB->anLevelEnd[1] = anCount[0] + anCount[1];
        pDB->anLevelEnd[2] = anCount[0] + anCount[1] + anCount[2];
    }
    // Runs one Render over a whole window of w x h. The 0x5A5A filling makes pixels that nothing
    // wrote recognisable, and the stride is w * 2 because it counts bytes, two to a pixel.
    std::vector<ZQPIXEL> Paint(int w, int h)
    {
        std::vector<ZQPIXEL> a(size_t(w) * size_t(h), 0x5A5A);
        ZQPAINTDATA paint = {16, 2, w * 2, a.data(), {0, 0, w, h}};
        pLayer->Render(&paint);
        return a;
    }
    // Sets the box directly, for tests that call BuildActiveLayers without a Refresh or a paint.
    // Callers pass the north-west corner first, then the south-east one, with y growing to the
    // north.
    void View(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int nScale)
    {
        pLayer->gcViewBox[0] = ZQPOINT(x1, y1);
        pLayer->gcViewBox[1] = ZQPOINT(x2, y2);
        pLayer->nScale = nScale;
    }
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
};

TEST_F(MAPFRAME, NoMapFileLeavesTheQueueEmpty)
{
    pDB.reset(new GEODB);
    Make();
    View(0, 1000, 1000, 0, 1000);
    pLayer->BuildActiveLayers();
    EXPECT_EQ(pLayer->pActLayer, nullptr);
}

TEST_F(MAPFRAME, BoxScaleAndAreaKindTests)
{
    const std::string sStyle = SampleStyleText();
    struct CASE {
        const char* szName;
        int nCode;     // level-0 coverage code, -1: no level-0 tree
        int32_t nWest; // the view box's west edge; the map ends at 65536
        int nScale;
        // Expected entry types from the head of the queue; {} means that nothing was queued.
        std::vector<int> aQueue;
    } aCases[] = {
        {"no level-0 tree: drawn", -1, 100, 1000, {4, 10, 2}},
        {"touching at the east edge", -1, 65536, 1000, {4, 10, 2}},
        {"past the east edge", -1, 65537, 1000, {}},
        {"kind 0 areas", 0, 100, 1000, {4, 10, 2}},
        {"kind 1 areas", 1, 100, 1000, {4, 10, 2}},
        {"only kind 2 areas", 2, 100, 1000, {}},
        {"kind 2 above the area-check scale", 2, 100, 100000, {4, 10, 1}},
        {"labels below 1 km, the road before its label", -1, 100, 500, {4, 10, 2, 5}},
        {"beyond the largest scale", -1, 100, 3000000, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        OpenMaps({{LevelMap(c.nCode, sStyle), 0}});
        Make();
        // The box is 1000 units wide and spans the map's full height, so only its west edge
        // decides on overlap: at 65536 it shares just the edge with the map and still counts, at
        // 65537 it lies one unit outside.
        View(c.nWest, 65536, c.nWest + 1000, 0, c.nScale);
        pLayer->BuildActiveLayers();
        EXPECT_EQ(QueueTypes(pLayer->pActLayer), c.aQueue);
        pLayer->Release();
        pLayer = nullptr;
    }
}

TEST_F(MAPFRAME, LevelZeroGroundComesFirst)
{
    const std::string sStyle = SampleStyleText();
    OpenMaps({{LevelMap(-1, sStyle), 0}, {LevelMap(-1, sStyle), 1}, {LevelMap(-1, sStyle), 1}});
    Make();
    View(100, 65536, 1100, 0, 1000);
    pLayer->BuildActiveLayers();
    // The first three entries belong to the level-0 file. The two level-1 files follow as one
    // group: both type 4 entries, a single type 10 entry, then both type 2 entries.
    EXPECT_EQ(QueueTypes(pLayer->pActLayer), (std::vector<int>{4, 10, 2, 4, 4, 10, 2, 2}));
    const ACTLAYER* p = pLayer->pActLayer;
    EXPECT_EQ(p->pFile, pDB->lDBFiles.Get(0));
    EXPECT_EQ(p->pNext->pFile, nullptr) << "the 3D road entry has no file";
    // Three steps pass the level-0 entries 4, 10 and 2 and land on the first type 4 entry of the
    // level-1 group.
    p = p->pNext->pNext->pNext;
    EXPECT_EQ(p->pFile, pDB->lDBFiles.Get(2)) << "the last selected file first";
}

TEST_F(MAPFRAME, LabelAndAreaPolygonEntriesNeverReachDraw)
{
    // A band that queues type 7 entries and a label set.
    const std::string sStyle = "[global]\nmaxzoom = 2000000\n[Z0m-2km]\ndraw = 7\n"
                               "show = 0, \"" +
                               std::string(32, 'A') +
                               "\"\n"
                               "[Label0m-1km]\narea = 0, 1\n";
    OpenMaps({{LevelMap(-1, sStyle), 0}});
    Make();
    std::vector<SPYRENDERER*> apSpies;
    // Slot 0 keeps its own renderer, so the spy for slot i sits at apSpies[i - 1]; that is why the
    // checks below subtract one. The old renderer is deleted before its slot is overwritten, since
    // no other pointer to it is kept here.
    for (int i = 1; i < RENDERER_NUM; i++) {
        delete pLayer->apRenderers[i];
        apSpies.push_back(new SPYRENDERER(pLayer, i));
        pLayer->apRenderers[i] = apSpies.back();
    }
    pLayer->nScale = 500;
    pLayer->gcCenter = ZQPOINT(30000, 30000);
    pLayer->Refresh(0);
    Paint(24, 16);
    std::vector<int> aAll;
    for (SPYRENDERER* p : apSpies)
        aAll.insert(aAll.end(), p->aDrawn.begin(), p->aDrawn.end());
    // The spies are gathered slot by slot, not in the order of drawing, so the types are sorted
    // before the comparison. Types 7 and 5 must be missing here although the queue check at the
    // end finds both.
    std::sort(aAll.begin(), aAll.end());
    EXPECT_EQ(aAll, (std::vector<int>{4, 10}));
    EXPECT_EQ(apSpies[RENDERER_ROUTE - 1]->nFrameDraws, 1);
    EXPECT_EQ(apSpies[RENDERER_DEBUG - 1]->nFrameDraws, 1);
    EXPECT_EQ(apSpies[RENDERER_MODEL3D - 1]->nFrameDraws, 1);
    EXPECT_EQ(apSpies[RENDERER_HAZE - 1]->nFrameDraws, 0) << "the overlay pass draws haze";
    pLayer->BuildActiveLayers(); // the same view again: what the queue held
    EXPECT_EQ(QueueTypes(pLayer->pActLayer), (std::vector<int>{4, 10, 7, 5}));
}

// The first request draws a moving frame; the same camera again draws a still one.
static void DrawMovingFrame(ZQMAPLAYER* pLayer)
{
    // Gives a test its starting point: once this frame is drawn, a further Refresh with the camera
    // untouched is a still frame. The buffer takes its size from the layer, so this works after
    // any SetSize, and the pixels are thrown away.
    pLayer->Refresh(0);
    const int w = pLayer->ZQVECTORLAYER::nW, h = pLayer->ZQVECTORLAYER::nH;
    std::vector<ZQPIXEL> aPixels(size_t(w) * size_t(h));
    ZQPAINTDATA paint = {16, 2, w * 2, aPixels.data(), {0, 0, w, h}};
    pLayer->Render(&paint);
    ASSERT_EQ(pLayer->bStillFrame, 0);
}

TEST_F(MAPFRAME, AStillFrameCompletesInIdleStepsByExchangingPixels)
{
    Make();
    DrawMovingFrame(pLayer);
    EXPECT_FALSE(pScreen->bBusy & 1) << "a moving frame keeps nothing to refine";
    EXPECT_EQ(pLayer->pCurrentIdleLayer, nullptr);
    pLayer->Refresh(0);
    Paint(24, 16);
    EXPECT_EQ(pLayer->bStillFrame, 1);
    EXPECT_TRUE(pScreen->bBusy & 1);
    EXPECT_FALSE(pLayer->bFrameComplete);
    // Both pixel pointers are taken before the idle steps, as the frames trade buffers on
    // completion. Afterwards the front must own the old back pointer and the other way round,
    // which a copy would not produce.
    ZQPIXEL* pFront = ZQMAPLAYER::FramePixels(pLayer->pFrontFrame);
    ZQPIXEL* pBack = ZQMAPLAYER::FramePixels(pLayer->pBackFrame);
    // Without label entries the label pass still finishes: one step draws the icons (none) and
    // orders nothing, the next is its one placement call.
    pLayer->IdleFrameStep();
    EXPECT_TRUE(pScreen->bBusy & 1);
    pLayer->IdleFrameStep();
    EXPECT_TRUE(pLayer->bFrameComplete);
    EXPECT_TRUE(pLayer->bShiftable);
    EXPECT_FALSE(pScreen->bBusy & 1);
    EXPECT_EQ(ZQMAPLAYER::FramePixels(pLayer->pFrontFrame), pBack) << "exchanged, not copied";
    EXPECT_EQ(ZQMAPLAYER::FramePixels(pLayer->pBackFrame), pFront);
    EXPECT_FALSE(pLayer->bUseComposite) << "a user frame";
}

TEST_F(MAPFRAME, AnAutomaticRefreshCompletesInsideThePaint)
{
    Make();
    DrawMovingFrame(pLayer);
    // The counter is not reset here, so the test works with the difference from this point.
    const int nSounds = SoundUpdateCount();
    pLayer->Refresh(1);
    // Read after Refresh but before the paint, because the exchange happens inside Render and no
    // idle step is needed for an automatic frame.
    ZQPIXEL* pBack = ZQMAPLAYER::FramePixels(pLayer->pBackFrame);
    Paint(24, 16);
    EXPECT_TRUE(pLayer->bFrameComplete);
    EXPECT_FALSE(pScreen->bBusy & 1);
    EXPECT_EQ(ZQMAPLAYER::FramePixels(pLayer->pFrontFrame), pBack);
    EXPECT_GE(SoundUpdateCount() - nSounds, 4) << "at the start, before, between and after";
}

TEST_F(MAPFRAME, AMovedMapShowsTheLastFrameShiftedUntilTheScaleLimit)
{
    // 499999 is the last scale at which the old frame is shown shifted; from 500000 on, no marked
    // pixel may appear.
    for (int nScale : {1000, 499999, 500000}) {
        SCOPED_TRACE(nScale);
        Make();
        pLayer->nScale = nScale;
        DrawMovingFrame(pLayer);
        pLayer->Refresh(0);
        Paint(24, 16);
        // The bound of 100 steps keeps a frame that never completes from hanging the test; the
        // ASSERT after the loop reports it instead.
        for (int i = 0; i < 100 && (pScreen->bBusy & 1); i++)
            pLayer->IdleFrameStep();
        ASSERT_TRUE(pLayer->bFrameComplete);
        // Mark the completed frame, then move the centre three pixels east.
        ZQPIXEL* pFront = ZQMAPLAYER::FramePixels(pLayer->pFrontFrame);
        std::fill(pFront, pFront + 24 * 16, 0xFFFF);
        ZQPOINT gcOld = pLayer->gcCenter;
        int x0, y0, x1, y1;
        pLayer->GeoToScreen24(&x0, &y0, gcOld.x, gcOld.y);
        int32_t nStep = 1;
        // GeoToScreen24 gives 1/256 pixel, so 3 * 256 is three pixels. The step doubles until it
        // reaches that distance and may overshoot, which is why the real shift is measured again
        // below.
        do {
            nStep *= 2;
            pLayer->GeoToScreen24(&x1, &y1, gcOld.x + nStep, gcOld.y);
        } while (x1 - x0 < 3 * 256);
        pLayer->gcCenter.x += nStep;
        pLayer->Refresh(0);
        std::vector<ZQPIXEL> a = Paint(24, 16);
        EXPECT_EQ(pLayer->bStillFrame, 0);
        pLayer->GeoToScreen24(&x1, &y1, pLayer->gcCenter.x, pLayer->gcCenter.y);
        int nOldX, nOldY;
        pLayer->GeoToScreen24(&nOldX, &nOldY, gcOld.x, gcOld.y);
        // Rounds 1/256 pixels to whole ones, an exact half going down: 768 + 127 = 895 gives 3,
        // 128 + 127 = 255 gives 0, and 129 + 127 = 256 gives 1.
        const int dx = (x1 - nOldX + 127) >> 8;
        ASSERT_GE(dx, 3);
        int nFront = 0;
        for (int x = 0; x < 24; x++) {
            // Moving the centre east slides the picture to the left and uncovers dx columns on the
            // right. With dx = 3, columns 0 to 20 of the middle row keep the marker and 21 to 23
            // do not, so 21 are counted.
            const bool bShifted = nScale < 500000 && x < 24 - dx;
            EXPECT_EQ(a[size_t(8 * 24 + x)] == 0xFFFF, bShifted) << x;
            nFront += a[size_t(8 * 24 + x)] == 0xFFFF;
        }
        EXPECT_EQ(nFront, nScale < 500000 ? 24 - dx : 0);
        pLayer->Release();
        pLayer = nullptr;
    }
}

TEST_F(MAPFRAME, AResizeDropsTheCompletedFrameAndRequestsAUserFrame)
{
    Make();
    DrawMovingFrame(pLayer);
    // An automatic refresh completes within one paint. It also makes the later check on
    // bAutoRefresh meaningful, as the resize has to turn that flag off again.
    pLayer->Refresh(1);
    Paint(24, 16);
    ASSERT_TRUE(pLayer->bFrameComplete);
    pLayer->SetSize(24, 16); // the same size: nothing
    EXPECT_TRUE(pLayer->bFrameComplete);
    pLayer->SetSize(20, 10);
    EXPECT_FALSE(pLayer->bFrameComplete);
    EXPECT_FALSE(pLayer->bShiftable);
    EXPECT_TRUE(pLayer->bFrameRequested);
    EXPECT_FALSE(pLayer->bAutoRefresh);
    EXPECT_NE(ZQMAPLAYER::FramePixels(pLayer->pBackFrame), nullptr);
    std::vector<ZQPIXEL> a = Paint(20, 10);
    EXPECT_EQ(pLayer->nRenderBufWidth, 20) << "the row view follows the size";
}

// ---- Background and haze ------------------------------------------------------------------

static char* DupName(const char* sz)
{
    // A heap copy with one byte more than strlen for the terminator. The callers hand it straight
    // to the colour list and keep no pointer to free.
    char* p = static_cast<char*>(ZQMalloc(strlen(sz) + 1));
    strcpy(p, sz);
    return p;
}

// The background and haze renderers over a plain picture, with a colour profile of our own.
class MAPSKY : public MAPFRAME
{
protected:
    // All four differ from each other and from the fillings 0 and 0x5A5A, so counting one value
    // tells exactly which drawing step wrote a pixel.
    static constexpr ZQPIXEL GROUND = 0x1234, SPACE = 0x0010, STAR = 0xFFFF, HAZE = 0xF81F;
    void SetUp() override
    {
        MAPFRAME::SetUp();
        pDB.reset(new GEODB);
        profile.lColors.Add({'0', 0, nullptr, GROUND});
        profile.lColors.Add({0, 0, DupName("space"), SPACE});
        profile.lColors.Add({0, 0, DupName("stars"), STAR});
        profile.lColors.Add({0, 0, DupName("hazecolor"), HAZE});
        pDB->ColorConfig.pActive = &profile;
    }
    void TearDown() override
    {
        // The database only points at the profile, which belongs to the fixture, so the link is
        // cut before the base class tears down.
        pDB->ColorConfig.pActive = nullptr;
        MAPFRAME::TearDown();
    }
    // w x h pixels and a guard run after them.
    std::vector<ZQPIXEL>& Target(int w, int h, ZQPIXEL nFill)
    {
        // Makes a layer and points its target at aPixels, so that a renderer can be called without
        // a paint. nTargetStride counts pixels, unlike the byte stride in ZQPAINTDATA. The 64
        // guard pixels keep nFill unless something writes past the frame.
        Make(w, h);
        aPixels.assign(size_t(w) * size_t(h) + 64, nFill);
        pLayer->pTargetPixels = aPixels.data();
        pLayer->nTargetStride = w;
        return aPixels;
    }
    void Background() { pLayer->apRenderers[RENDERER_BACKGROUND]->Draw(nullptr); }
    void Haze() { pLayer->apRenderers[RENDERER_HAZE]->Draw(nullptr); }
    int Count(ZQPIXEL c, size_t n) const
    {
        return int(std::count(aPixels.begin(), aPixels.begin() + n, c));
    }
    COLORPROFILE profile;
    std::vector<ZQPIXEL> aPixels;
};

TEST_F(MAPSKY, TheBackgroundCoversEveryPixelAlsoPastTheLastWholeBlock)
{
    struct CASE {
        int w, h;
    } aCases[] = {{24, 16}, {20, 10}, {30, 29}}; // 384 pixels, fewer than a block, 2 + 102
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.w);
        Target(c.w, c.h, 0x5A5A);
        Background();
        EXPECT_EQ(Count(GROUND, size_t(c.w * c.h)), c.w * c.h);
        // Counts over frame and guard together: exactly 64 left means that the guard is whole and
        // that no frame pixel kept the filling. The 30 x 29 case covers the remainder, since 870 =
        // 2 x 384 + 102.
        EXPECT_EQ(Count(0x5A5A, aPixels.size()), 64) << "nothing past the frame";
        pLayer->Release();
        pLayer = nullptr;
    }
}

TEST_F(MAPSKY, TheStarFieldOfTheSpaceView)
{
    const int w = 100, h = 60, n = w * h;
    Target(w, h, 0);
    pLayer->gcCenter = ZQPOINT(5 << 20, 1000);
    GetDebugOptions()->smart_2d_active = 0;
    Background();
    EXPECT_EQ(Count(GROUND, n), n) << "no stars with the space view off";
    GetDebugOptions()->smart_2d_active = 1;
    pLayer->nViewMode = MAPVIEW_3D;
    Background();
    EXPECT_EQ(Count(GROUND, n), n) << "the 3D view does not read the switch";
    pLayer->nViewMode = MAPVIEW_2D;
    Background();
    const std::vector<ZQPIXEL> aFirst(aPixels.begin(), aPixels.begin() + n);
    const int nStars = Count(STAR, n);
    // Stars lie 1000 to 1999 pixels apart and the centre of 5 << 20 offsets the pattern by 5
    // pixels. For 6000 pixels that leaves at least 5995 / 2000 = 2 and at most 6000 / 1000 = 6
    // stars.
    EXPECT_GE(nStars, (n - 5) / 2000);
    EXPECT_LE(nStars, n / 1000);
    EXPECT_EQ(Count(SPACE, n), n - nStars);
    EXPECT_EQ(Count(0, aPixels.size()), 64) << "no star past the last pixel";
    // North-south panning keeps the pattern; an eighth of a degree east moves it one pixel.
    pLayer->gcCenter.y = -3000000;
    Background();
    EXPECT_EQ(std::vector<ZQPIXEL>(aPixels.begin(), aPixels.begin() + n), aFirst);
    pLayer->gcCenter.x += 1 << 20;
    Background();
    // The pattern runs through the buffer as one line, so a star in the last column moves to the
    // start of the next row. Pixel 0 is left out because its neighbour lies before the buffer.
    for (int i = 0; i + 1 < n; i++)
        ASSERT_EQ(aPixels[size_t(i + 1)] == STAR, aFirst[size_t(i)] == STAR) << i;
    // West of Greenwich the offset wraps by 1440 pixels.
    pLayer->gcCenter.x = -(1 << 20);
    Background();
    std::vector<ZQPIXEL> aWest(aPixels.begin(), aPixels.begin() + n);
    // One step west is offset -1, and -1 + 1440 = 1439, so both centres must give the same
    // picture.
    pLayer->gcCenter.x = 1439 << 20;
    Background();
    EXPECT_EQ(std::vector<ZQPIXEL>(aPixels.begin(), aPixels.begin() + n), aWest);
    // The generator's steps: 1000..1999, the same for the same seed.
    StarRandomSeed(7);
    std::vector<int> aSteps;
    for (int i = 0; i < 200; i++)
        aSteps.push_back(StarRandom() % 1000 + 1000);
    StarRandomSeed(7);
    for (int nStep : aSteps)
        EXPECT_EQ(StarRandom() % 1000 + 1000, nStep);
    EXPECT_EQ(*std::min_element(aSteps.begin(), aSteps.end()) >= 1000, true);
}

TEST_F(MAPSKY, TheHazeBand)
{
    const int w = 5, h = 20;
    struct CASE {
        const char* szName;
        int nHorizon;  // rows from the middle
        double dTilt;  // radians
        int nFirstRow; // first row touched, -1 none
        int nLastRow;  // last row touched
    } aCases[] = {
        {"a tilt of 90 degrees: no band", 0, 3.14159265358979 / 2, -1, 0},
        {"a horizon below the bottom", 11, 0.0, -1, 0},
        {"at the bottom edge", 10, 0.0, -1, 0},
        {"in the middle, to the bottom", 0, 0.0, 10, 19},
        {"above the top", -60, 1.2, 0, 12}, // y1 = -50 + 72.47 = 22 -> 20; rows 0..19
    };
    // The band starts at row 10 + nHorizon, 10 being half the height, and is cos(tilt) x 200 rows
    // long before it is cut to the frame. Horizon 10 gives row 20, just past the last row 19, and
    // a tilt of 90 degrees gives no length at all.
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Target(w, h, 0);
        pLayer->nHorizon = c.nHorizon;
        pLayer->dTiltRad = c.dTilt;
        Haze();
        for (int y = 0; y < h; y++) {
            const bool bTouched = c.nFirstRow >= 0 && y >= c.nFirstRow;
            if (c.nFirstRow >= 0 && y == c.nFirstRow) {
                // Red and blue are 0xF8 x 255 / 256 = 247 each, whose top five bits are 30, hence
                // 0xF000 and 0x1E. The case above the top expects the same in row 0, so the
                // weights run from the cut band's first row, not from the horizon.
                EXPECT_EQ(aPixels[size_t(y * w)], 0xF01E) << "full weight: 255/256 of the haze";
            }
            if (!bTouched) {
                EXPECT_EQ(aPixels[size_t(y * w + w - 1)], 0) << y;
            }
        }
        EXPECT_EQ(Count(0, aPixels.size()) - Count(0, size_t(w * h)), 64) << "guard kept";
        pLayer->Release();
        pLayer = nullptr;
    }
    // One band worked by hand: horizon at row 10, cos(0) x 200 -> rows 10..19 over a grey
    // ground; row 15: a = 5 x 255 / 10 = 127, b = 128.
    Target(w, h, 0x8410);
    pLayer->nHorizon = 0;
    pLayer->dTiltRad = 0;
    Haze();
    // R: (0x80 x 128 + 0xF8 x 127) / 256 = 187 -> 0xB8; G: (0x80 x 128 + 0) / 256 = 64;
    // B: (0x80 x 128 + 0xF8 x 127) / 256 -> 0xB8.
    EXPECT_EQ(aPixels[size_t(15 * w + 2)], ZQPIXEL((0xB8 << 8) | (64 << 3) | (0xB8 >> 3)));
    EXPECT_EQ(aPixels[size_t(9 * w)], 0x8410) << "above the horizon";
}

// ---- Scale bar, progress bar and frame copies ---------------------------------------------

namespace
{
// A route search that is always running, with the progress it is given.
class FAKESEARCH : public ALGORITHMSERVICE
{
public:
    // Fixed at 1, so whether the progress bar appears depends only on the legs, active leg and
    // progress that a test sets.
    int IsFindPathRunning() override { return 1; }
    void GetFindPathProgress(int* pLegs, int* pActive, int* pProgress) override
    {
        *pLegs = nLegs;
        *pActive = nActive;
        *pProgress = nProgress;
    }
    int nLegs = 1, nActive = 0, nProgress = 0;
};
} // namespace

class SCALEBAR : public MAPFRAME
{
protected:
    static constexpr ZQPIXEL C1 = 0xF800, C2 = 0x07E0;
    void SetUp() override
    {
        MAPFRAME::SetUp();
        pDB.reset(new GEODB);
        profile.lColors.Add({0, 0, DupName("zoomcolor1"), C1});
        profile.lColors.Add({0, 0, DupName("zoomcolor2"), C2});
        pDB->ColorConfig.pActive = &profile;
    }
    void TearDown() override
    {
        pDB->ColorConfig.pActive = nullptr;
        MAPFRAME::TearDown();
    }
    // Differs from Make in that the layer receives the fake search and the compass stays where it
    // is, so tests here call single drawing methods instead of painting whole frames.
    void MakeWith(int w, int h)
    {
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, &search, 0);
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        pLayer->SetSize(w, h);
    }
    // The bar over a white window of w x h, the paint limited to rc.
    std::vector<ZQPIXEL> Bar(int w, int h, ZQRECT rc)
    {
        // White is neither bar colour, so an untouched pixel stands out, and a half-transparent
        // one can be worked out by hand.
        std::vector<ZQPIXEL> a(size_t(w) * size_t(h), 0xFFFF);
        ZQPAINTDATA paint = {16, 2, w * 2, a.data(), rc};
        pLayer->DrawScaleBar(&paint);
        return a;
    }
    COLORPROFILE profile;
    FAKESEARCH search;
};

TEST_F(SCALEBAR, TheBarsQuartersTicksAndTheBlendedRest)
{
    MakeWith(240, 40);
    pLayer->nScale = 1500;
    int D = 0;
    char16_t a1[FORMAT_TEXT_CHARS], a2[FORMAT_TEXT_CHARS];
    FormatScaleBar(1500 / 2, &D, a1, a2, 2000);
    // L is the number of the 128 bar columns that the distance D takes up; the product is formed
    // in 64 bits. If D were 1000, L would be 128000 / 1500 = 85.
    const int L = int(int64_t(D) * 128 / 1500);
    ASSERT_GT(L, 4);
    ASSERT_LT(L, 127) << "part of the bar lies beyond the distance";
    std::vector<ZQPIXEL> a = Bar(240, 40, {0, 0, 240, 40});
    // Coordinates relative to the bar, whose corner is at column 87, row 8 of the window.
    auto At = [&](int i, int j) { return a[size_t((8 + j) * 240 + 87 + i)]; };
    EXPECT_EQ(At(0, 0), C1) << "column 0 is a tick";
    EXPECT_EQ(At(1, 0), 0xFFFF) << "other columns start at row 3";
    EXPECT_EQ(At(1, 3), C1);
    EXPECT_EQ(At(1, 5), C1) << "the first quarter is solid";
    // Division by four rounded up: with L = 85 it gives 22, the first column for which i * 4 / L
    // reaches 1, as 88 / 85 does and 84 / 85 does not.
    const int nSecond = (L + 3) / 4; // the first column of the second quarter
    EXPECT_EQ(At(nSecond, 0), C1) << "its tick";
    EXPECT_EQ(At(nSecond + 1, 5), C2) << "the odd quarters are hollow";
    EXPECT_EQ(At(nSecond + 1, 3), C1);
    EXPECT_EQ(At(nSecond + 1, 7), C1);
    // Past the distance the bar is averaged with the white below it: red stays 0xF8, while green
    // and blue halve from 0xF8 to 0x7C.
    EXPECT_EQ(At(L + 2, 3), ZQPIXEL((0xF8 << 8) | (0x7C << 3) | (0x7C >> 3))) << "half the map";
    EXPECT_EQ(At(0, 8), 0xFFFF) << "eight rows";
    // A position change alone rebuilds the labels; a repaint does not.
    const int nBuilds = pLayer->nScaleBarBuilds;
    Bar(240, 40, {0, 0, 240, 40});
    EXPECT_EQ(pLayer->nScaleBarBuilds, nBuilds);
    pLayer->nZoomControlX = 90;
    Bar(240, 40, {0, 0, 240, 40});
    EXPECT_EQ(pLayer->nScaleBarBuilds, nBuilds + 1);
    // Only the paint rectangle is written, on any screen.
    ZQUIHOST host = {};
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    pLayer->nZoomControlX = 87;
    // The bar covers rows 8 to 15, and this rectangle ends before row 14, so its last two rows
    // must stay white. The host is a local variable and is taken out again right after the call.
    a = Bar(240, 40, {0, 0, 240, 14});
    ZQUISetHost(nullptr);
    for (size_t i = 14 * 240; i < a.size(); i++)
        ASSERT_EQ(a[i], 0xFFFF) << i;
    EXPECT_EQ(a[size_t(8 * 240 + 87)], C1);
}

TEST_F(SCALEBAR, TheSearchProgressBar)
{
    MakeWith(120, 20);
    std::vector<ZQPIXEL> aFrame(120 * 20, 0xFFFF);
    pLayer->pTargetPixels = aFrame.data();
    pLayer->nTargetStride = 120;
    struct CASE {
        int nLegs, nActive, nProgress;
        bool bBar;
    } aCases[] = {{1, -1, 500, false}, {0, 0, 500, false}, {-2, 0, 500, false}, {2, 1, 0, true}};
    // No bar is expected for a negative active leg or for a leg count of zero or less; progress 0
    // in a valid search still shows one. The last case must stay last, because the checks after
    // the loop read the frame it leaves.
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nLegs);
        std::fill(aFrame.begin(), aFrame.end(), 0xFFFF);
        search.nLegs = c.nLegs, search.nActive = c.nActive, search.nProgress = c.nProgress;
        pLayer->DrawSearchProgress();
        EXPECT_EQ(std::count(aFrame.begin(), aFrame.end(), 0xFFFF) < 120 * 20, c.bBar);
    }
    // Half done: columns 10..59 of the bar (left edge 10, top row 6) turn red inside.
    for (int i = 0; i < 100; i++) {
        // One finished leg of two with no progress in the second is half of 100 columns. Tick
        // columns are 8 rows high; the others start at row 3 and so cover 5.
        int nCovered = 0;
        for (int j = 0; j < 8; j++)
            nCovered += aFrame[size_t((6 + j) * 120 + 10 + i)] != 0xFFFF;
        const bool bTick = i == 0 || i == 24 || i == 49 || i == 74 || i == 99;
        EXPECT_EQ(nCovered, bTick ? 8 : 5) << i;
    }
    const ZQPIXEL nDark = ZQPIXEL((0x7C & 0xF8) << 8 | (0x7C << 3) | (0x7C >> 3));
    // Red over white is (0xF8 + 255) / 2 = 251, cut to 0xF8, while green and blue halve to 0x7C.
    // The dark colour has all three halved.
    const ZQPIXEL nRed = ZQPIXEL(((0xF8 + 255) / 2 & 0xF8) << 8 | (0x7C << 3) | (0x7C >> 3));
    EXPECT_EQ(aFrame[size_t(11 * 120 + 10 + 30)], nRed);
    EXPECT_EQ(aFrame[size_t(11 * 120 + 10 + 70)], nDark);
    EXPECT_EQ(aFrame[size_t(9 * 120 + 10 + 30)], nDark) << "the border row";
}

TEST_F(SCALEBAR, ABandRepaintCopiesOnlyThatBand)
{
    MakeWith(16, 12);
    ZQPIXEL* pFront = ZQMAPLAYER::FramePixels(pLayer->pFrontFrame);
    std::fill(pFront, pFront + 16 * 12, 0x1234);
    std::vector<ZQPIXEL> a(16 * 12, 0);
    // The bottom edge is exclusive, so rows 5 to 8 are copied. 32 bytes are 16 pixels, the same
    // row length as the frame.
    ZQPAINTDATA paint = {16, 2, 32, a.data(), {0, 5, 16, 9}};
    pLayer->BlitFrame(&paint, pLayer->pFrontFrame);
    for (int y = 0; y < 12; y++)
        EXPECT_EQ(a[size_t(y * 16 + 3)], y >= 5 && y < 9 ? 0x1234 : 0) << y;
    // Rows of another stride go through the blitter, held to the paint rectangle as well.
    std::vector<ZQPIXEL> b(20 * 12, 0);
    ZQPAINTDATA wide = {16, 2, 40, b.data(), {0, 2, 20, 4}};
    pLayer->BlitFrame(&wide, pLayer->pFrontFrame);
    // The target is 20 pixels wide but the frame only 16, so rows 2 and 3 receive 16 pixels each
    // and the four columns to the right keep 0.
    EXPECT_EQ(std::count(b.begin(), b.end(), 0x1234), 2 * 16);
}

TEST_F(SCALEBAR, NearThreeDView)
{
    // Three conditions must hold together: the 3D mode, a scale below 150 and a horizon above -20.
    // Each is broken in turn while the others hold, with 149 and -19 as the last values that pass.
    MakeWith(20, 20);
    pLayer->nViewMode = MAPVIEW_3D;
    pLayer->nScale = 149;
    pLayer->nHorizon = -19;
    EXPECT_TRUE(pLayer->IsNear3DView());
    pLayer->nHorizon = -20;
    EXPECT_FALSE(pLayer->IsNear3DView());
    pLayer->nHorizon = 0;
    pLayer->nScale = 150;
    EXPECT_FALSE(pLayer->IsNear3DView());
    pLayer->nScale = 100;
    pLayer->nViewMode = MAPVIEW_2D;
    EXPECT_FALSE(pLayer->IsNear3DView());
}
