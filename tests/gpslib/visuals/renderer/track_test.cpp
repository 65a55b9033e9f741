// The track renderer and the track queue: tracks made of point blocks by hand, drawn into a
// frame of the test's own; the frame's queue over a writer-built grid.
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/maptracks.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/trackrenderer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <gtest/gtest.h>

namespace
{
// Both colours differ from 0, the value Draw clears the frame to, and from each other, so counting
// pixels tells line, outline and background apart.
const ZQPIXEL LINE = 0x07E0, EDGE = 0x001F;
// Nine degrees east and 47 north at 8388608 units per degree. Two metres there are 151 units
// north-south and 151 / cos 47, about 221, east-west, which gives the pixel steps below.
const int32_t LON = 9 * 8388608, LAT = 47 * 8388608;
// Map units per pixel at scale 256 (2 m) and 47 N, about: east-west and north-south.
const int32_t PX = 221, PY = 151;

// A track of blocks given as point lists, with bounds around each block.
struct TRACKFIXTURE {
    explicit TRACKFIXTURE(const std::vector<std::vector<ZQPOINT>>& aBlocks)
    {
        for (const auto& a : aBlocks) {
            std::vector<MAPTRACKPOINT> pts;
            // The bounds start as the first point and grow from there, so a block must have at
            // least one point.
            GRECT rc(a[0].x, a[0].y, a[0].x, a[0].y);
            for (const ZQPOINT& p : a) {
                pts.push_back(MAPTRACKPOINT{1000, p.x, p.y});
                rc.left = std::min(rc.left, p.x), rc.right = std::max(rc.right, p.x);
                // Latitude grows northwards, so top is the largest y and bottom the smallest.
                rc.bottom = std::min(rc.bottom, p.y), rc.top = std::max(rc.top, p.y);
            }
            aPoints.push_back(pts);
            aRects.push_back(rc);
        }
        // The blocks point into aPoints, not into the loop's local pts, which is gone by now. They
        // are made in a loop of their own once all the points are stored.
        for (size_t i = 0; i < aPoints.size(); i++)
            aBlocks2.push_back(MAPTRACKBLOCK{int(aPoints[i].size()), aRects[i], aPoints[i].data()});
        // The address of the blocks is taken after the last push_back, since a growing vector
        // moves its elements.
        track = MAPTRACK{-1, 1, 1, 0, 0, int(aBlocks2.size()), aBlocks2.data()};
        for (const auto& p : aPoints)
            track.nPointCount += int(p.size());
    }
    // The track points into these vectors, so they must live as long as it is drawn. A copied
    // fixture would have a track that still points into the original's blocks.
    std::vector<std::vector<MAPTRACKPOINT>> aPoints;
    std::vector<GRECT> aRects;
    std::vector<MAPTRACKBLOCK> aBlocks2;
    MAPTRACK track;
};

// MAPTRACKLIST takes plain functions without a context argument, so the list they read has to be
// global. TearDown empties it, as its tracks are locals of a test.
std::vector<const MAPTRACK*> theListedTracks;
int ListedCount()
{
    return int(theListedTracks.size());
}
const MAPTRACK* ListedTrack(int n)
{
    return theListedTracks[size_t(n)];
}
} // namespace

class TRACKRENDER : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        pDB.reset(new GEODB);
        // The profile gets a single track colour, so 0 is the only colour index with an entry.
        profile.lTrackColors.Add(PROFILETRACKCOLOR{LINE, EDGE, 0, 255, 0});
        pDB->ColorConfig.pActive = &profile;
        pScreen = new ZQUISCREEN(nullptr, nullptr, "tracks");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        pLayer->SetSize(W, H);
        // The layer draws through a bare pointer into this vector, which must therefore keep its
        // size from here on; Draw refills it in place.
        aFrame.assign(size_t(W * H), 0);
        pLayer->pTargetPixels = aFrame.data();
        pLayer->nTargetStride = W;
        pLayer->gcCenter = ZQPOINT(LON, LAT);
        pLayer->nScale = 256;
        pLayer->dScale = 256;
        // The camera factors and the view follow from the centre and the scale, so both calls come
        // after these are set and are repeated whenever a test changes them.
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
        pRenderer = pLayer->apRenderers[RENDERER_TRACK];
    }
    void TearDown() override
    {
        MapViewSetTrackList(nullptr);
        theListedTracks.clear();
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        // The database only borrows the fixture's profile, so the pointer is taken back before the
        // base class tears down.
        pDB->ColorConfig.pActive = nullptr;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    void Draw(const MAPTRACK& t)
    {
        // Clearing first makes each count and pixel check speak of this one track alone.
        std::fill(aFrame.begin(), aFrame.end(), 0);
        ACTLAYER entry(RENDERER_TRACK);
        entry.pObject = &t;
        pRenderer->Draw(&entry);
    }
    // A point dx, dy pixels from the centre.
    static ZQPOINT At(int dx, int dy) { return ZQPOINT(LON + dx * PX, LAT - dy * PY); }
    ZQPIXEL PixelAt(ZQPOINT p) const
    {
        int x, y;
        pLayer->GeoToScreen(&x, &y, p.x, p.y);
        // Outside the frame the answer is a value that is neither background, line nor outline, so
        // a point that misses the frame fails a comparison with any of them.
        return x < 0 || y < 0 || x >= W || y >= H ? 0xDEAD : aFrame[size_t(y * W + x)];
    }
    int Count(ZQPIXEL c) const { return int(std::count(aFrame.begin(), aFrame.end(), c)); }

    static constexpr int W = 64, H = 64;
    COLORPROFILE profile;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    MAPRENDERER* pRenderer = nullptr;
    std::vector<ZQPIXEL> aFrame;
};

TEST_F(TRACKRENDER, RectanglesMeetWithTheirEdges)
{
    const GRECT r(0, 100, 100, 0); // top-left, bottom-right
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 0);
    // Touching counts as meeting: a left edge at 100 meets r's right edge at 100, one at 101 does
    // not. Each pair is asked both ways round, as the answer must not depend on the order.
    struct CASE {
        GRECT o;
        bool bMeets;
    } aCases[] = {
        {GRECT(100, 50, 200, 40), true},  {GRECT(101, 50, 200, 40), false},
        {GRECT(-50, 0, -1, -10), false},  {GRECT(-50, 0, 0, -10), true},
        {GRECT(10, 90, 20, 80), true},    {GRECT(-10, 110, 110, -10), true},
        {GRECT(40, 300, 60, 101), false}, {GRECT(40, 300, 60, 100), true},
    };
    for (const CASE& c : aCases) {
        EXPECT_EQ(r.Intersects(c.o), c.bMeets) << c.o.left << " " << c.o.top;
        EXPECT_EQ(c.o.Intersects(r), c.bMeets);
    }
}

TEST_F(TRACKRENDER, HiddenOrUncolouredTracksDrawNothing)
{
    TRACKFIXTURE f({{At(-10, 0), At(10, 0)}});
    struct CASE {
        // Only a non-zero color_id with an index that has a profile entry draws. The last three
        // cases break one condition each: a color_id of 0, index 1 in a profile of one colour, and
        // index -1.
        int color_id, nIndex;
        bool bDrawn;
    } aCases[] = {{1, 0, true}, {0, 0, false}, {2, 1, false}, {1, -1, false}};
    for (const CASE& c : aCases) {
        f.track.color_id = c.color_id;
        f.track.nColorIndex = c.nIndex;
        Draw(f.track);
        EXPECT_EQ(Count(LINE) > 0, c.bDrawn) << c.color_id << " " << c.nIndex;
    }
}

TEST_F(TRACKRENDER, TheFirstPieceIsADotAndBlocksJoinAcrossHiddenOnes)
{
    // One point: the first piece starts and ends there, a dot.
    TRACKFIXTURE one({{At(0, 0)}});
    Draw(one.track);
    EXPECT_EQ(PixelAt(At(0, 0)), LINE);
    EXPECT_GT(Count(EDGE), 0);
    // Block 1 lies far outside: not drawn, yet block 2 starts at its last point, so the piece
    // from there into the view is drawn.
    TRACKFIXTURE three(
        {{At(-20, 10), At(-10, 10)}, {At(-10, 2000), At(20, 2000)}, {At(20, 20), At(0, 20)}});
    Draw(three.track);
    EXPECT_EQ(PixelAt(At(-15, 10)), LINE);
    // The piece runs straight down column 20 from row 2000 to row 20. Row 25 is inside the 64
    // pixel frame, while block 2's own piece stays on row 20.
    EXPECT_EQ(PixelAt(At(20, 25)), LINE) << "the piece from block 1's last point";
    EXPECT_EQ(PixelAt(At(0, 10)), 0) << "nothing from block 0 to block 2 directly";
}

TEST_F(TRACKRENDER, TheFrameQueuesShownTracksLast)
{
    const GRIDMAP grid = BuildGridMap(GRIDMAPPLAN());
    OpenOne(WriteRoadMap(grid.map, grid.roads));
    // Set again after the map is opened, so that the test's colours are the active ones when the
    // queue is built.
    pDB->ColorConfig.pActive = &profile;
    pDB->lDBFiles.Get(0)->LoadStyle(nullptr);
    pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = pDB->anLevelEnd[2] = 1;
    const GEOCOORD mid = grid.Position(1, 1);
    pLayer->gcCenter = ZQPOINT(mid.gpHorizontal, mid.gpVertical);
    pLayer->nScale = 1000;
    pLayer->ComputeCameraFactors();
    pLayer->UpdateView();
    TRACKFIXTURE recording({{At(0, 0)}}), shown({{At(0, 0)}}), hidden({{At(0, 0)}}),
        empty({{At(0, 0)}});
    shown.track.nRowId = 7;
    hidden.track.nRowId = 8;
    hidden.track.bVisible = 0;
    empty.track.nPointCount = 0;
    // Two of the four may not be queued: one has bVisible 0, the other no points. The other two
    // come out in reverse, the list's first track last.
    theListedTracks = {&recording.track, &shown.track, &hidden.track, &empty.track};
    const MAPTRACKLIST list = {ListedCount, ListedTrack};
    MapViewSetTrackList(&list);
    pLayer->BuildActiveLayers();
    std::vector<const void*> aTracks;
    int nAfterTracks = 0;
    // Entries of other kinds are counted once a track has been seen, so a count of 0 means that
    // the tracks form the end of the queue.
    for (const ACTLAYER* p = pLayer->pActLayer; p; p = p->pNext) {
        if (p->nType == RENDERER_TRACK)
            aTracks.push_back(p->pObject);
        else if (!aTracks.empty())
            nAfterTracks++;
    }
    EXPECT_EQ(aTracks, (std::vector<const void*>{&shown.track, &recording.track}));
    EXPECT_EQ(nAfterTracks, 0);
    // The list is a local of this test, so it is taken away while it still exists.
    MapViewSetTrackList(nullptr);
    EXPECT_EQ(MapViewGetTrackCount(), 0);
}
