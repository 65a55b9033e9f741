// The label pass over a writer-built street grid: the distance functions and extents, the
// order and placement rules of the pass (the 30-label cap, hidden duplicates, collisions, the
// previous pass's bonus), road candidates of the grid's streets, icon thinning, merging and
// the icon cap, traffic icon rows, and the POI model requests of the map view.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/truetype/zqttffont.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/tempdir.h"
#include "tools/mapwriter/gridmap.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace
{

// The frame the layer draws into, in pixels; the positions and rows expected in the tests follow
// from this size.
const int LW = 240, LH = 320;
// The distance functions answer this when their input is too large to square: 46341 squared no
// longer fits in 32 signed bits.
const int32_t SATURATED = 0x7FFFF000;

// Builds the style text stored with the grid map. The label section has to stay last, because the
// AdjustGrid overrides append their "poi" lines to the end of this text and those must fall into
// it.
std::string GridStyle()
{
    const std::string sAll = "\"" + std::string(32, 'A') + "\"";
    const std::string sLabels = "\"" + std::string(32, 'x') + "\"";
    return "[global]\nmaxzoom = 2000000\n"
           "[Z0m-*]\ndraw = WIREFRAME\nshow = 0,1,2,3, \"" +
           std::string(32, 'S') +
           "\"\n"
           "[Label0m-5km]\narea = 0, 1\n"
           "road = 0,1,2,3, " +
           sLabels + ", \"tahoma:12:roadlabel\", \"streetname;roadname;altname\"\n";
}

// Makes a label on the heap without any map geometry. Once added to the renderer's list it is no
// longer the test's to delete; a test that keeps it out of the list deletes it itself.
LABELONSCREEN* Candidate(LABELONSCREEN::eLabelType nType, int x, int y, DWORD nName, DWORD nSecond,
                         int nPriority)
{
    LABELONSCREEN* L = new LABELONSCREEN;
    L->label_type = nType;
    L->x = x, L->y = y;
    L->nFile = 0;
    L->nNameId = nName;
    L->nSecondId = nSecond;
    L->nPriority = nPriority;
    // Sizes are in 1/64 pixel, so this is a 12 pixel text.
    L->nSize = 12 * 64;
    L->nTextFlags = 1;
    // The priority doubles as the first half of the id, so a test can tell from lPreviousLabelIds
    // which of its candidates were placed.
    L->id = LABELID{DWORD(nPriority), nName};
    return L;
}

} // namespace

// A layer over the grid with its label renderer and a frame to draw into.
class LABELTESTBASE : public GEODBTEST
{
protected:
    // The order matters: the plan is adjusted before the grid is built, the grid before it is
    // written, and the file is open before its style is loaded. A POI type table set in AdjustGrid
    // is therefore in force when LoadStyle runs.
    void SetUp() override
    {
        GEODBTEST::SetUp();
        ZQInitMathTables();
        ResetDebugOptions();
        ResetMapViewState();
        GRIDMAPPLAN plan;
        Adjust(&plan);
        grid = BuildGridMap(plan);
        // Set before AdjustGrid, so that an override can add to the text instead of having its
        // lines overwritten.
        grid.map.sStyleText = GridStyle();
        AdjustGrid(grid);
        OpenOne(WriteRoadMap(grid.map, grid.roads));
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = pDB->anLevelEnd[2] = 1;
        pDB->lDBFiles[0]->LoadStyle(nullptr);
        pScreen = new ZQUISCREEN(nullptr, nullptr, "labels");
        pLayer = new ZQMAPLAYER(pScreen, pScreen, nullptr, nullptr, 0);
        // The two sprites are deleted and their pointers nulled, so the layer has neither a
        // picture to draw nor a stale pointer to it.
        delete pLayer->pCircleSprite;
        delete pLayer->pNorthLockSprite;
        pLayer->pCircleSprite = pLayer->pNorthLockSprite = nullptr;
        // Puts the compass far left of the 240 pixel frame, where it cannot cover pixels a test
        // looks at.
        pLayer->nCompassX = -1000;
        pLayer->SetSize(LW, LH);
        pLabels = pLayer->Labels();
        Look(400, Middle());
        Paint(); // the camera moved: a quick frame makes the drawing buffers
    }
    // Takes things down in the reverse of SetUp: the layer goes before the screen it was made on,
    // and the base class comes last.
    void TearDown() override
    {
        pLayer->Release();
        pScreen->Deactivate();
        delete pScreen;
        ResetMapViewState();
        GEODBTEST::TearDown();
    }
    virtual void Adjust(GRIDMAPPLAN*) {}
    virtual void AdjustGrid(GRIDMAP&) {}
    // Moves the camera. Both scale fields must hold the same value, and the camera factors are
    // computed before the view is updated.
    void Look(int nScale, ZQPOINT ptCentre)
    {
        pLayer->gcCenter = ptCentre;
        pLayer->nScale = nScale;
        pLayer->dScale = nScale;
        pLayer->ComputeCameraFactors();
        pLayer->UpdateView();
    }
    ZQPOINT Middle() const
    {
        GEOCOORD nw = grid.Position(0, 0),
                 se = grid.Position(grid.nJunctionRows - 1, grid.nJunctionCols - 1);
        // Each coordinate is halved before the sum, so that adding two large ones cannot leave the
        // range of a single coordinate.
        return ZQPOINT(nw.gpHorizontal / 2 + se.gpHorizontal / 2,
                       nw.gpVertical / 2 + se.gpVertical / 2);
    }
    // Renders one frame into a fresh zeroed buffer and returns it; pixels that nothing drew on
    // stay 0.
    std::vector<ZQPIXEL> Paint()
    {
        std::vector<ZQPIXEL> a(size_t(LW) * size_t(LH), 0);
        // A row is LW * 2 = 480 bytes, at two bytes a pixel.
        ZQPAINTDATA paint = {16, 2, LW * 2, a.data(), {0, 0, LW, LH}};
        pLayer->Render(&paint);
        return a;
    }
    // Finishes a pass of the given candidates (in list order after sorting).
    void Place(const std::vector<LABELONSCREEN*>& aCandidates)
    {
        // Starts from a clean renderer, so labels and ids of an earlier call do not influence the
        // outcome.
        pLabels->Reset();
        pLabels->BeginPass();
        for (LABELONSCREEN* L : aCandidates)
            pLabels->lbLabelOnScreen->Add(L);
        // Counts the FinishStep calls that returned true; the last one, which returns false, is
        // not included.
        nSteps = 0;
        while (pLabels->FinishStep())
            nSteps++;
    }
    // Collects one label entry of the grid's file the way the idle steps do.
    void Collect()
    {
        // Runs the collecting half of a pass in one go. FinishStep is not called, so the
        // candidates are left unplaced in the list for the test to read.
        pLabels->Reset();
        pLabels->BeginPass();
        ACTLAYER entry(RENDERER_LABEL);
        entry.pFile = pDB->lDBFiles[0];
        entry.pObject = entry.pFile->FindLabelSet(pLayer->GetDetailScale());
        // A failing ASSERT leaves just this helper; the calling test goes on.
        ASSERT_NE(entry.pObject, nullptr);
        pLabels->BeginEntry(&entry);
        while (pLabels->Step()) {
        }
        pLabels->EndEntry();
    }
    // Copies the pointers, not the labels: they remain the renderer's, and a test reads them
    // before it collects or resets again.
    std::vector<LABELONSCREEN*> Candidates() const
    {
        std::vector<LABELONSCREEN*> a;
        for (int i = 0; i < pLabels->lbLabelOnScreen->GetCount(); i++)
            a.push_back(pLabels->lbLabelOnScreen->Get(i));
        return a;
    }
    GRIDMAP grid;
    ZQUISCREEN* pScreen = nullptr;
    ZQMAPLAYER* pLayer = nullptr;
    LABELRENDERER* pLabels = nullptr;
    // How many times FinishStep asked for another call in the latest Place.
    int nSteps = 0;
};

class LABELPASS : public LABELTESTBASE
{
};

// Results are squared pixels. Beside the segment the perpendicular counts, 3 x 3 = 9; beyond an
// end the distance to that end point does, 3 x 3 + 4 x 4 = 25. The two saturated rows show that
// the limit is on the input: in the first the point lies on the segment, and in the second 46001
// squared, 2116092001, would still have fitted.
TEST(LABELDISTANCES, PointAndSegmentDistances)
{
    struct CASE {
        const char* szName;
        ZQPOINT o, p, q;
        int32_t nExpected;
    } aCases[] = {
        {"on the segment", {5, 0}, {0, 0}, {10, 0}, 0},
        {"beside the middle", {5, 3}, {0, 0}, {10, 0}, 9},
        {"before the start", {-3, 4}, {0, 0}, {10, 0}, 25},
        {"past the end", {13, 4}, {0, 0}, {10, 0}, 25},
        {"a point segment", {3, 4}, {0, 0}, {0, 0}, 25},
        {"far cross products in floating point", {20000, 20000}, {0, 0}, {30000, 0}, 400000000},
        {"an extent beyond 32760 pixels", {0, 0}, {0, 0}, {32761, 0}, SATURATED},
        {"a point beyond 46000 pixels", {46001, 0}, {0, 0}, {0, 0}, SATURATED},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(PointSegmentSquaredDistance(c.o, c.p, c.q), c.nExpected) << c.szName;
}

// Segments that cross or touch give 0. In line with a gap, the ends decide: 13 - 10 = 3, squared
// 9. The last pair is just 100 pixels apart, but its length of 40000 is beyond the limit, so the
// answer is saturated and not 10000.
TEST(LABELDISTANCES, SegmentAndSegmentDistances)
{
    struct CASE {
        const char* szName;
        ZQPOINT a1, a2, b1, b2;
        int32_t nExpected;
    } aCases[] = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 0},
        {"parallel", {0, 0}, {10, 0}, {0, 4}, {10, 4}, 16},
        {"touching at an end", {0, 0}, {10, 0}, {10, 0}, {20, 5}, 0},
        {"in line, apart", {0, 0}, {10, 0}, {13, 0}, {20, 0}, 9},
        {"a point against a segment", {5, 5}, {5, 5}, {0, 0}, {10, 0}, 25},
        {"saturated", {0, 0}, {40000, 0}, {0, 100}, {40000, 100}, SATURATED},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(SegmentSegmentSquaredDistance(c.a1, c.a2, c.b1, c.b2), c.nExpected) << c.szName;
}

// A name with brackets is drawn as the part inside them, and a missing closing bracket lets that
// part run to the end of the text. Empty brackets give an empty text, not the whole name.
TEST(LABELDISTANCES, TheDrawnPartOfANameAndTheIdOrder)
{
    struct CASE {
        const char16_t* pText;
        std::u16string sDrawn;
    } aCases[] = {
        {u"Main St [Hauptstr]", u"Hauptstr"},
        {u"Main St [Hauptstr", u"Hauptstr"},
        {u"Main St", u"Main St"},
        {u"[]", u""},
    };
    for (const CASE& c : aCases) {
        int n = 0;
        // The result points into the given text and ends by its length, not by a terminator, so
        // the string is built from both.
        const char16_t* p = LabelDrawnPart(c.pText, &n);
        EXPECT_EQ(std::u16string(p, size_t(n)), c.sDrawn);
    }
    // The first halves decide, so {1, 9} comes before {2, 0}; the second halves matter when the
    // first are equal.
    EXPECT_LT(CompareIdPair({1, 9}, {2, 0}), 0);
    EXPECT_GT(CompareIdPair({2, 1}, {2, 0}), 0);
    EXPECT_EQ(CompareIdPair({2, 1}, {2, 1}), 0);
}

// The width is an estimate from the character count and the size, with no font involved. With flag
// 1 the 22 pixels lie half on each side of x = 100, from 89 to 111; with flag 0 they start at the
// anchor and run to 122.
TEST(LABELDISTANCES, ExtentsOfCentredAndAnchoredTexts)
{
    ZQInitMathTables();
    LABELONSCREEN L;
    L.x = 100, L.y = 50, L.nSize = 10 * 64, L.nCharCount = 4;
    L.nTextFlags = 1;
    ZQPOINT a, b;
    L.GetExtent(&a, &b);
    // w = 4 x (640 x 55 / 100) = 1408 (1/64 px) = 22 px.
    EXPECT_EQ(a.x, 89);
    EXPECT_EQ(b.x, 111);
    EXPECT_EQ(a.y, 50);
    L.nTextFlags = 0;
    L.GetExtent(&a, &b);
    EXPECT_EQ(a.x, 100);
    EXPECT_EQ(b.x, 122);
    EXPECT_EQ(b.y, 50 - 7) << "the height above the baseline";
    EXPECT_EQ(L.Radius(), 13);
}

// Angles are counted 4096 to the full turn, so 1024 is a quarter. A line drawn from east to west
// gets the same angle as one from west to east, which keeps its text upright.
TEST(LABELDISTANCES, RoadTextNeverReadsUpsideDown)
{
    struct CASE {
        const char* szName;
        int xS, yS, xE, yE;
        int nAngle;
    } aCases[] = {
        {"drawn west to east", 0, 0, 100, 0, 0},
        {"drawn east to west reads left to right", 100, 0, 0, 0, 0},
        {"drawn north to south (down the screen)", 0, 0, 0, 100, 3072},
        {"drawn south to north", 0, 100, 0, 0, 1024},
    };
    // The mask brings negative angles into 0 to 4095: a quarter turn the other way, -1024, reads
    // as 3072.
    for (const CASE& c : aCases)
        EXPECT_EQ(RoadLabelAngle(c.xS, c.yS, c.xE, c.yE) & 4095, c.nAngle) << c.szName;
    // Between a quarter turn and a quarter turn plus 0.1 radian nothing turns.
    const double a = 3.14159265358979323846 / 2 + 0.05;
    // 0.05 radian is about 32 units, so the angle lands near 1056: past the quarter turn, but
    // within the margin in which the text is not turned round. The bounds leave room for the end
    // point being cut to whole pixels.
    const int n = RoadLabelAngle(int(1000 * std::cos(a)), int(1000 * std::sin(a)), 0, 0);
    EXPECT_GT(n, 1024);
    EXPECT_LT(n, 1100);
}

TEST_F(LABELPASS, AFrameWithoutLabelEntriesEndsAfterOnePlacementCall)
{
    Place({});
    EXPECT_EQ(nSteps, 1) << "icons and order, then the one placement call";
    EXPECT_FALSE(pLabels->bPassActive);
    // A pass that placed nothing still leaves a list behind, with no entries, and not a null
    // pointer.
    ASSERT_NE(pLabels->lPreviousLabelIds, nullptr);
    EXPECT_EQ(pLabels->lPreviousLabelIds->GetCount(), 0);
}

// Forty one-letter labels stand 60 pixels apart across and 30 down, too far from one another to
// collide. The cap of 30 is thus the one thing that can stop the last ten.
TEST_F(LABELPASS, TheThirtyFirstPlaceableCandidateIsNeverPlaced)
{
    std::vector<LABELONSCREEN*> a;
    for (int i = 0; i < 40; i++) {
        LABELONSCREEN* L =
            Candidate(LABELONSCREEN::eLabelType::userpoi, (i % 4) * 60, (i / 4) * 30, 0, 0, i);
        // A user POI's text comes from this pointer and not from the map's name table; a literal
        // outlives the pass.
        L->pUserPoiName = u"P";
        a.push_back(L);
    }
    Place(a);
    EXPECT_EQ(pLabels->lPreviousLabelIds->GetCount(), 30);
}

// Twins are road labels with the same name and second id. A twin is hidden only by one that was
// really placed, at whatever distance.
TEST_F(LABELPASS, APlacedRoadNameHidesItsLaterTwinsWherever)
{
    // Priority order: a blocker, a twin that collides with it, a twin elsewhere, one more twin.
    LABELONSCREEN* pBlocker = Candidate(LABELONSCREEN::eLabelType::road, 100, 100, 1000, 0, 1);
    LABELONSCREEN* pCollides = Candidate(LABELONSCREEN::eLabelType::road, 100, 100, 1, 1, 2);
    LABELONSCREEN* pPlaced = Candidate(LABELONSCREEN::eLabelType::road, 100, 250, 1, 1, 3);
    LABELONSCREEN* pTwin = Candidate(LABELONSCREEN::eLabelType::road, 20, 20, 1, 1, 4);
    LABELONSCREEN* pOther = Candidate(LABELONSCREEN::eLabelType::road, 200, 20, 2, 1, 5);
    // Handed over in reverse, so the result also depends on the pass sorting by priority.
    Place({pOther, pTwin, pPlaced, pCollides, pBlocker});
    std::set<DWORD> aPlaced;
    for (int i = 0; i < pLabels->lPreviousLabelIds->GetCount(); i++)
        aPlaced.insert((*pLabels->lPreviousLabelIds)[i].nFirst);
    // Priority 2 falls to the blocker at 1 and, not being placed, hides nobody; so 3 still gets
    // its place and then hides 4 on the other side of the frame. 5 has another name and stands.
    EXPECT_EQ(aPlaced, (std::set<DWORD>{1, 3, 5}));
}

// Unlike road names, a POI name is compared with the last placed one alone. The names run 3, 3, 4,
// 3: the second is skipped, but the fourth is placed again, because 4 came between.
TEST_F(LABELPASS, TheSameNameAsTheLastPlacedIsSkippedWithoutATest)
{
    LABELONSCREEN* p1 = Candidate(LABELONSCREEN::eLabelType::poi, 20, 20, 3, 0, 1);
    LABELONSCREEN* p2 = Candidate(LABELONSCREEN::eLabelType::poi, 200, 300, 3, 0, 2);
    LABELONSCREEN* p3 = Candidate(LABELONSCREEN::eLabelType::poi, 200, 200, 4, 0, 3);
    LABELONSCREEN* p4 = Candidate(LABELONSCREEN::eLabelType::poi, 20, 300, 3, 0, 4);
    Place({p1, p2, p3, p4});
    EXPECT_EQ(pLabels->lPreviousLabelIds->GetCount(), 3) << "the second of a row is skipped";
}

// The table tries the limit from both sides: 12 pixels below the first label is within the radius
// of 15, 16 pixels is outside it.
TEST_F(LABELPASS, CollisionsDropCandidatesAndDroppedOnesBlockNothing)
{
    // Size 12: the radius is 15 pixels; the texts here are four characters wide (about 26).
    struct CASE {
        const char* szName;
        int x, y;
        bool bPlaced;
    } aCases[] = {
        {"anchor inside the placed label", 105, 100, false},
        {"extent within the smaller radius", 100, 112, false},
        {"just beyond the radius", 100, 116, true},
        {"far away", 100, 250, true},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        LABELONSCREEN* pFirst = Candidate(LABELONSCREEN::eLabelType::road, 100, 100, 1, 1, 1);
        LABELONSCREEN* pSecond = Candidate(LABELONSCREEN::eLabelType::road, c.x, c.y, 2, 1, 2);
        Place({pFirst, pSecond});
        // The first label has the better priority and is placed in each case, so the count tells
        // the fate of the second.
        EXPECT_EQ(pLabels->lPreviousLabelIds->GetCount(), c.bPlaced ? 2 : 1);
    }
    // B is dropped by A; C lies within B's radius but beyond A's, and is placed.
    LABELONSCREEN* pA = Candidate(LABELONSCREEN::eLabelType::road, 100, 100, 1, 1, 1);
    LABELONSCREEN* pB = Candidate(LABELONSCREEN::eLabelType::road, 100, 112, 2, 1, 2);
    LABELONSCREEN* pC = Candidate(LABELONSCREEN::eLabelType::road, 100, 124, 3, 1, 3);
    Place({pA, pB, pC});
    ASSERT_EQ(pLabels->lPreviousLabelIds->GetCount(), 2);
    // A and C are 24 pixels apart, which is enough. Had the dropped B still blocked, its 12 pixels
    // to C would have left A alone.
    EXPECT_EQ((*pLabels->lPreviousLabelIds)[1].nFirst, 3u);
}

// Both labels share one anchor, so the second could not be placed if the empty one took up room.
// The count of 2 shows that the empty one still uses up an entry of the pass.
TEST_F(LABELPASS, AnEmptyTextIsCountedButBlocksNothing)
{
    LABELONSCREEN* pEmpty = Candidate(LABELONSCREEN::eLabelType::userpoi, 100, 100, 0, 0, 1);
    pEmpty->pUserPoiName = u"";
    LABELONSCREEN* pOver = Candidate(LABELONSCREEN::eLabelType::road, 100, 100, 1, 0, 2);
    Place({pEmpty, pOver});
    EXPECT_EQ(pLabels->lPreviousLabelIds->GetCount(), 2);
}

// Checks the changes that sorting makes to the priorities, where lower comes first. SortLabels is
// called directly, so nothing is placed in the second pass.
TEST_F(LABELPASS, ALabelOfTheLastPassMovesFortyAheadAndTheRouteSixty)
{
    Place({Candidate(LABELONSCREEN::eLabelType::road, 100, 100, 1, 0, 100)});
    // BeginPass without the Reset that Place starts with: the bonus depends on the ids of the pass
    // just finished.
    pLabels->BeginPass();
    // Has the id {100, 1} of the label placed before but another position, so the match is made by
    // id and not by place.
    LABELONSCREEN* pAgain = Candidate(LABELONSCREEN::eLabelType::road, 50, 50, 1, 0, 100);
    LABELONSCREEN* pNew = Candidate(LABELONSCREEN::eLabelType::road, 50, 50, 2, 0, 101);
    LABELONSCREEN* pRoute = Candidate(LABELONSCREEN::eLabelType::road, 50, 50, 3, 0, 102);
    pRoute->road_sel = 1;
    pLabels->lbLabelOnScreen->Add(pNew);
    pLabels->lbLabelOnScreen->Add(pRoute);
    pLabels->lbLabelOnScreen->Add(pAgain);
    pLabels->SortLabels();
    // 100 - 40 = 60 for the label seen before and 102 - 60 = 42 for the route; the new label keeps
    // 101. The route, last by its given priority, thus comes first.
    EXPECT_EQ(pAgain->nPriority, 60);
    EXPECT_EQ(pRoute->nPriority, 42);
    EXPECT_EQ(pRoute->road_sel, 2);
    EXPECT_EQ(pNew->nPriority, 101);
    EXPECT_EQ(pLabels->lbLabelOnScreen->Get(0), pRoute);
    EXPECT_EQ(pLabels->lbLabelOnScreen->Get(1), pAgain);
}

// The three labels are far apart, so a missing one was not lost to a collision. One has a name id
// the map does not have, one a second id it does not have; both are passed over without ending the
// pass for the third.
TEST_F(LABELPASS, NamesAndRoadNumbersBeyondTheMapsTablesAreSkipped)
{
    LABELONSCREEN* pBadName = Candidate(LABELONSCREEN::eLabelType::road, 20, 20, 900000, 0, 1);
    LABELONSCREEN* pBadNumber = Candidate(LABELONSCREEN::eLabelType::road, 20, 200, 1, 77, 2);
    LABELONSCREEN* pGood = Candidate(LABELONSCREEN::eLabelType::road, 200, 20, 1, 1, 3);
    Place({pBadName, pBadNumber, pGood});
    ASSERT_EQ(pLabels->lPreviousLabelIds->GetCount(), 1);
    EXPECT_EQ((*pLabels->lPreviousLabelIds)[0].nFirst, 3u);
}

TEST_F(LABELPASS, AStillFrameOfTheGridPlacesItsStreetNamesInIdleSteps)
{
    pLayer->Refresh(0);
    Paint();
    ASSERT_TRUE(pScreen->bBusy & 1);
    int n = 0;
    // Bit 0 of bBusy stays set while idle work is left. The bound of 1000 turns a pass that never
    // ends into a failed check instead of a hang.
    while ((pScreen->bBusy & 1) && n < 1000) {
        pLayer->IdleFrameStep();
        n++;
    }
    EXPECT_TRUE(pLayer->bFrameComplete);
    ASSERT_NE(pLabels->lPreviousLabelIds, nullptr);
    const int nPlaced = pLabels->lPreviousLabelIds->GetCount();
    EXPECT_GT(nPlaced, 2);
    EXPECT_LE(nPlaced, 30);
    // The next pass keeps the same labels.
    std::vector<std::pair<DWORD, DWORD>> aFirst;
    for (int i = 0; i < nPlaced; i++)
        aFirst.push_back(
            {(*pLabels->lPreviousLabelIds)[i].nFirst, (*pLabels->lPreviousLabelIds)[i].nSecond});
    pLayer->Refresh(0);
    Paint();
    while (pScreen->bBusy & 1)
        pLayer->IdleFrameStep();
    std::vector<std::pair<DWORD, DWORD>> aSecond;
    for (int i = 0; i < pLabels->lPreviousLabelIds->GetCount(); i++)
        aSecond.push_back(
            {(*pLabels->lPreviousLabelIds)[i].nFirst, (*pLabels->lPreviousLabelIds)[i].nSecond});
    // The vectors are compared in order, so the second pass must place the same labels in the same
    // sequence, not merely the same set.
    EXPECT_EQ(aSecond, aFirst);
}

// ---- Road candidates ----------------------------------------------------------------------------

class ROADLABELS : public LABELTESTBASE
{
protected:
    // One more piece of the first west-east street joins the first two areas: it is held by the
    // west area and reaches the east one's first junction.
    void AdjustGrid(GRIDMAP& g) override
    {
        // k is the number of junctions along an area's side, so columns k - 1 and k of row 0 are
        // the facing ends of two neighbouring areas.
        const int k = g.plan.k;
        const DWORD nFrom = g.JunctionId(0, k - 1), nTo = g.JunctionId(0, k);
        // An id holds the area number in its upper 16 bits and the index within the area in the
        // lower 16.
        nWestArea = nFrom >> 16, nEastArea = nTo >> 16;
        // The west area is handled in a loop of its own, because the east one needs nCrossing,
        // whichever of them comes first in the list.
        for (AREAPLAN& a : g.roads.aAreas) {
            if (a.nArea == nWestArea) {
                a.aJunctions[nFrom & 0xFFFF].nRule++;
                AREASEGPLAN seg;
                seg.nFrom = nFrom, seg.nTo = nTo;
                seg.nRoadId = nWestArea << 16;
                seg.nLength = 120; // a segment leaving its area stores its length
                // Taken before the push, when the old size is the index the new segment is about
                // to get.
                nCrossing = (nWestArea << 16) | DWORD(a.aSegments.size());
                a.aSegments.push_back(seg);
                // Shapes and house sides run parallel to the segments, so the new segment needs an
                // entry in each, even an empty one.
                a.gfx.aShapes.push_back({});
                a.ext.aSides.push_back({HOUSESIDEPLAN(), HOUSESIDEPLAN()});
            }
        }
        for (AREAPLAN& a : g.roads.aAreas) {
            if (a.nArea == nEastArea) {
                a.aJunctions[nTo & 0xFFFF].nRule++;
                // The east area does not hold the segment itself; it records its own junction, the
                // segment's id and the junction at the far end.
                a.aForeign.push_back({int(nTo & 0xFFFF), nCrossing, nFrom});
            }
        }
    }
    // Filled in by AdjustGrid during SetUp, so they are valid in each test body.
    DWORD nWestArea = 0, nEastArea = 0, nCrossing = 0;
    // Counts the road candidates of one segment. The low four bits of id.nFirst are the slot, and
    // pSlots, if given, receives the slots seen as a bit mask: slots 0 and 1 give 3.
    int CountFor(DWORD nSegmentId, int* pSlots = nullptr)
    {
        int n = 0, nSlots = 0;
        for (LABELONSCREEN* L : Candidates())
            if (L->label_type == LABELONSCREEN::eLabelType::road && L->id.nSecond == nSegmentId) {
                n++;
                nSlots |= 1 << (L->id.nFirst & 15);
            }
        if (pSlots)
            *pSlots = nSlots;
        return n;
    }
};

TEST_F(ROADLABELS, TheGridsStreetsBecomeCandidatesWithTheirNames)
{
    Collect();
    std::vector<LABELONSCREEN*> a = Candidates();
    ASSERT_FALSE(a.empty());
    for (LABELONSCREEN* L : a) {
        EXPECT_EQ(L->label_type, LABELONSCREEN::eLabelType::road);
        EXPECT_EQ(L->nTextFlags, 1);
        EXPECT_GE(L->nPriority, 100);
        EXPECT_LT(L->nPriority, 104);
        EXPECT_TRUE(L->x >= 0 && L->x < LW && L->y >= 0 && L->y < LH);
        // In slot 0 a name id below 1000 goes with second id 1 and a higher one with 2. The other
        // slots are exempt from this check.
        EXPECT_TRUE(L->nNameId < 1000 ? L->nSecondId == 1 || (L->id.nFirst & 15) != 0
                                      : L->nSecondId == 2 || (L->id.nFirst & 15) != 0);
    }
}

TEST_F(ROADLABELS, ASegmentOf49MetresNeverGetsALabelOneOf50May)
{
    // The grid's lengths come from its geometry: the cached areas are given other ones, and
    // held while the pass reads them.
    for (DWORD nLength : {49u, 50u}) {
        SCOPED_TRACE(nLength);
        std::vector<AREA*> aHeld;
        for (DWORD n = 1; n <= DWORD(grid.roads.aAreas.size()); n++) {
            // Each GetArea here is paired with a ReleaseObject after the pass. Area numbers start
            // at 1.
            AREA* pArea = pDB->GetArea(0, n);
            ASSERT_NE(pArea, nullptr);
            for (int i = 0; i < pArea->GetSegNum(); i++)
                pArea->pSegments[i].nSegmentLen = nLength;
            aHeld.push_back(pArea);
        }
        Collect();
        // The limit is inclusive: with 49 throughout there is no candidate at all, with 50 there
        // is at least one.
        EXPECT_EQ(Candidates().empty(), nLength < 50);
        for (AREA* p : aHeld)
            pDB->ReleaseObject(p);
    }
}

TEST_F(ROADLABELS, WithoutAlternativeNamesOnlyTwoSlots)
{
    Collect();
    int nSlots = 0;
    for (LABELONSCREEN* L : Candidates())
        nSlots |= 1 << (L->id.nFirst & 15);
    // Slots 0 and 1 make up the mask 3, so a bit left after clearing those two means that some
    // other slot was used.
    EXPECT_EQ(nSlots & ~3, 0) << "no slot 2 without \"bAlternativeRoadNames\"";
}

TEST_F(ROADLABELS, TheVehiclesStreetHasNoLabelWhileNavigating)
{
    Collect();
    ASSERT_FALSE(Candidates().empty());
    // Taken from a candidate of a first collection, so this segment is known to get a label when
    // nothing suppresses it.
    const DWORD nSegment = Candidates()[0]->id.nSecond;
    // The record is shared state outside the layer, which is why the fixture resets it both before
    // and after a test.
    MAPVIEWRECORD* pRecord = GetViewRecord();
    pRecord->nFileId = 0;
    pRecord->nRoadSegments = 1;
    pRecord->anRoadSegments[0] = nSegment;
    for (int nMode : {MAPMODE_BROWSE, MAPMODE_NAVIGATE}) {
        SCOPED_TRACE(nMode);
        pLayer->nMapMode = nMode;
        Collect();
        EXPECT_EQ(CountFor(nSegment) > 0, nMode == MAPMODE_BROWSE);
    }
}

TEST_F(ROADLABELS, ASegmentIntoAnAreaLeftOutOfTheListIsSkippedOnScreen)
{
    // Collects once and returns the segment ids that got a label. The area list exists once
    // BeginEntry has run and must be changed before the first Step reads it.
    auto Segments = [&](bool bLeaveOut) {
        pLabels->Reset();
        pLabels->BeginPass();
        ACTLAYER entry(RENDERER_LABEL);
        entry.pFile = pDB->lDBFiles[0];
        entry.pObject = entry.pFile->FindLabelSet(pLayer->GetDetailScale());
        pLabels->BeginEntry(&entry);
        AREALIST* pList = pLabels->pAreaList;
        bool bListed = false;
        for (int i = 0; i < pList->lItems.GetCount(); i++)
            if (pList->lItems[i].index == nEastArea) {
                bListed = true;
                if (bLeaveOut)
                    pList->lItems.Remove(i);
                // The search stops at the match, so the loop never goes on with indices that the
                // removal has shifted.
                break;
            }
        EXPECT_TRUE(bListed) << "the east area is in view";
        while (pLabels->Step()) {
        }
        pLabels->EndEntry();
        std::set<DWORD> a;
        for (LABELONSCREEN* L : Candidates())
            a.insert(L->id.nSecond);
        return a;
    };
    const std::set<DWORD> aAll = Segments(false);
    EXPECT_EQ(aAll.count(nCrossing), 1u) << "the joining piece is labelled with both areas listed";
    const std::set<DWORD> aLess = Segments(true);
    // The joining piece belongs to the west area, which is still listed; it goes because its other
    // end lies in the area left out.
    EXPECT_EQ(aLess.count(nCrossing), 0u);
    EXPECT_FALSE(aLess.empty());
    for (DWORD S : aLess)
        EXPECT_NE(S >> 16, nEastArea);
}

TEST_F(ROADLABELS, In3DNoRoadLabelStandsAboveTheLimitRow)
{
    pLayer->SetViewMode(MAPVIEW_3D);
    Look(700, Middle());
    Collect();
    // For the 320 pixel frame this is 60 times the cosine, plus 160, plus the horizon offset. At a
    // tilt of 60 degrees the cosine is 0.5, so the limit is row 190 plus nHorizon.
    const int nLimit = int(std::cos(pLayer->dTiltRad) * LH * 3 / 16 + LH / 2 + pLayer->nHorizon);
    std::vector<LABELONSCREEN*> a = Candidates();
    ASSERT_FALSE(a.empty());
    for (LABELONSCREEN* L : a)
        EXPECT_GT(L->y, nLimit);
}

// A grid reaching far north, seen from its south end: its far streets lie between the
// horizon and the row limit, where they still show but get no name.
class ROADLABELSFAR : public LABELTESTBASE
{
protected:
    void Adjust(GRIDMAPPLAN* pPlan) override { pPlan->nCols = 2, pPlan->nRows = 12; }
};

// Works out where each street piece stands on screen and compares that with the labels collected.
// This separates pieces cut by the row limit from pieces that are simply out of view.
TEST_F(ROADLABELSFAR, In3DTheRowLimitDropsTheFarStreetsThatStillShow)
{
    pLayer->SetViewMode(MAPVIEW_3D);
    const GEOCOORD sw = grid.Position(grid.nJunctionRows - 1, 0);
    const GEOCOORD ne = grid.Position(0, grid.nJunctionCols - 1);
    const ZQPOINT eye(sw.gpHorizontal / 2 + ne.gpHorizontal / 2, sw.gpVertical + 64 * 600);
    // Two tilts move both the horizon and the limit, so the rule is not tied to one fixed row.
    for (int nTilt : {6000, 7000}) {
        SCOPED_TRACE(nTilt);
        pLayer->SetTiltValue(nTilt);
        Look(200, eye);
        Collect();
        const int nLimit =
            int(std::cos(pLayer->dTiltRad) * LH * 3 / 16 + LH / 2 + pLayer->nHorizon);
        const int nHorizonRow = LH / 2 + pLayer->nHorizon;
        std::set<DWORD> aLabelled;
        for (LABELONSCREEN* L : Candidates()) {
            EXPECT_GT(L->y, nLimit);
            aLabelled.insert(L->id.nSecond);
        }
        // Every west-east street piece of one area by the row of its middle on screen: such a
        // piece is short at this scale, so its label would stand at that middle.
        const int k = grid.plan.k;
        // Starts at LH, one past the bottom row, which stands for no named street found yet.
        int nAbove = 0, nFirstLabelledRow = LH;
        for (int r = 0; r < grid.nJunctionRows; r++)
            for (int c = 0; c + 1 < grid.nJunctionCols; c++) {
                if (c % k == k - 1)
                    continue; // the piece joins two areas
                const GEOCOORD a = grid.Position(r, c), b = grid.Position(r, c + 1);
                int xa, ya, xb, yb;
                // A piece with an end that cannot be projected has no usable middle and is left
                // out of the comparison.
                if (!pLayer->GeoToScreen24(&xa, &ya, a.gpHorizontal, a.gpVertical) ||
                    !pLayer->GeoToScreen24(&xb, &yb, b.gpHorizontal, b.gpVertical))
                    continue;
                // The projected values carry 8 fraction bits, so shifting the sum by 9 halves it
                // and drops the fraction: 100 and 120 pixels are 25600 and 30720, and 56320 >> 9
                // is 110.
                const int x = (xa + xb) >> 9, y = (ya + yb) >> 9;
                if (x < 0 || x >= LW || y <= nHorizonRow || y >= LH)
                    continue;
                // An area numbers its west-east pieces first, k - 1 to a row of k junctions. With
                // k = 4, row 5 and column 2 give index 1 * 3 + 2 = 5 within the area.
                const DWORD nSegment = (grid.AreaOf(r, c) << 16) | DWORD(r % k * (k - 1) + c % k);
                const bool bLabelled = aLabelled.count(nSegment) != 0;
                if (y <= nLimit) {
                    nAbove++;
                    EXPECT_FALSE(bLabelled) << r << ", " << c << " at row " << y;
                } else if (bLabelled) {
                    nFirstLabelledRow = std::min(nFirstLabelledRow, y);
                }
            }
        // Guards the check inside the loop, which would pass without testing anything if no street
        // lay in that band.
        EXPECT_GT(nAbove, 0) << "streets show between the horizon and the limit";
        // Just below the limit the same far areas' streets are named: the limit alone cuts.
        EXPECT_LE(nFirstLabelledRow, nLimit + 4);
    }
}

// ---- POI icons
// -----------------------------------------------------------------------------------

class POILABELSBASE : public LABELTESTBASE
{
protected:
    // Puts a hand-made icon into the renderer's list, which keeps it. The label is merely linked,
    // so that icon drawing can hide it; it is not added to the candidates.
    MAPICON* Icon(int x, int y, int nKind, int nId, LABELONSCREEN* pLabel = nullptr)
    {
        MAPICON* p = new MAPICON;
        p->x = x, p->y = y, p->nKind = nKind, p->nId = nId, p->pLabel = pLabel;
        pLabels->lMapIcons->Add(p);
        return p;
    }
};

// The grid with named POIs of groups 1 to 3 and a POI style for group 1, whose icon 3 may be
// a model type.
class POILABELS : public POILABELSBASE
{
protected:
    void Adjust(GRIDMAPPLAN* pPlan) override { pPlan->nPoisPerArea = 6; }
    void AdjustGrid(GRIDMAP& g) override
    {
        // Each POI gets a name key, since the tests count on a text beside each icon.
        for (AREAPLAN& a : g.roads.aAreas)
            for (GFXPOIPLAN& poi : a.gfx.aPois)
                poi.nNameKey = 1;
        g.map.sStyleText +=
            "poi = \"G1.*\", \"tahoma\", \"poilabel\", 10, \"poi\", 3, \"poi2\", 3\n";
        // Static, because the table is handed over by address and read later, when the base SetUp
        // loads the style.
        static const POITYPEMATCH match = {
            [](const char* szGroup, const char*, int32_t* pGroup, int32_t* pSubgroup) {
                *pGroup = 1, *pSubgroup = -1;
                return strcmp(szGroup, "G1") == 0 ? 1 : 0;
            }};
        VisualConfigSetPoiTypes(&match);
    }
    void SetUp() override
    {
        LABELTESTBASE::SetUp();
        // The style has been loaded by now, so the type table is withdrawn and does not reach
        // later tests.
        VisualConfigSetPoiTypes(nullptr);
        sheet.Create(8, 32);
        // Gives the loaded styles the test's own font and sheet in place of resources from a
        // colour profile.
        for (int i = 0; i < pDB->lDBFiles[0]->pStyle->lPoiLabelStyles.GetCount(); i++) {
            POILABELSTYLE* p = pDB->lDBFiles[0]->pStyle->lPoiLabelStyles[i];
            p->pFont = &face;
            p->pIcons = p->pIcons2 = &sheet;
        }
    }
    int CountPoiLabels() const
    {
        int n = 0;
        for (LABELONSCREEN* L : Candidates())
            n += L->label_type == LABELONSCREEN::eLabelType::poi;
        return n;
    }
    ZQTTFFONT face; // no face loaded: nothing is drawn
    ZQSPRITE sheet;
};

TEST_F(POILABELS, AModelTypeIsRequestedInsteadOfItsIconButKeepsItsText)
{
    Collect();
    const int nIcons = pLabels->lMapIcons->GetCount();
    const int nTexts = CountPoiLabels();
    ASSERT_GT(nIcons, 0);
    EXPECT_EQ(nTexts, nIcons) << "one text beside each icon";
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), 0);
    // 3 is the icon number in the style line for group 1, so this turns all the POIs collected
    // here into model types.
    pLayer->abPoiModelType[3] = 1;
    Collect();
    EXPECT_EQ(pLabels->lMapIcons->GetCount(), 0);
    EXPECT_EQ(CountPoiLabels(), nTexts);
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), nIcons) << "one per position";
    Collect();
    // Collect resets the renderer's labels and icons but not the layer's requests. The second
    // round therefore meets the positions already asked for.
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), nIcons) << "not twice";
}

// The scale of 100 brings the 3D view into its near range, which the ASSERT confirms before
// anything is counted.
TEST_F(POILABELS, TheNear3DViewShowsIconsWithoutTexts)
{
    pLayer->SetViewMode(MAPVIEW_3D);
    Look(100, Middle());
    ASSERT_TRUE(pLayer->IsNear3DView());
    Collect();
    EXPECT_GT(pLabels->lMapIcons->GetCount(), 0);
    EXPECT_EQ(CountPoiLabels(), 0);
    for (int i = 0; i < pLabels->lMapIcons->GetCount(); i++)
        EXPECT_EQ(pLabels->lMapIcons->Get(i)->bNear3D, 1);
}

// Two icons 5 pixels apart are drawn at two scales. At 300 one of them is dropped with its label;
// at 150 they become a single icon of weight 2 and both labels stay.
TEST_F(POILABELS, NearIconsOfOneKindAreThinnedFarAndMergedNear)
{
    for (int nScale : {300, 150}) {
        SCOPED_TRACE(nScale);
        Look(nScale, Middle());
        pLabels->Reset();
        pLabels->BeginPass();
        // These labels are never added to the candidate list, so the test deletes them itself.
        LABELONSCREEN* pLabelA = Candidate(LABELONSCREEN::eLabelType::poi, 0, 0, 1, 0, 120);
        LABELONSCREEN* pLabelB = Candidate(LABELONSCREEN::eLabelType::poi, 0, 0, 2, 0, 120);
        MAPICON* a = Icon(100, 100, MAPICON::KIND_MAPPOI, 7, pLabelA);
        MAPICON* b = Icon(105, 100, MAPICON::KIND_MAPPOI, 9, pLabelB);
        pLabels->DrawIcons();
        if (nScale == 300) {
            EXPECT_EQ(a->nWeight, 1);
            EXPECT_EQ(b->nWeight, 0) << "the later in icon order";
            EXPECT_EQ(pLabelB->label_type, LABELONSCREEN::eLabelType::hidden);
            EXPECT_EQ(pLabelA->label_type, LABELONSCREEN::eLabelType::poi);
        } else {
            EXPECT_EQ(a->nWeight, 0);
            EXPECT_EQ(b->nWeight, 2);
            // (100 + 105) / 2 = 102, cut to whole pixels.
            EXPECT_EQ(b->x, 102) << "halfway";
            EXPECT_EQ(pLabelA->label_type, LABELONSCREEN::eLabelType::poi);
            EXPECT_EQ(pLabelB->label_type, LABELONSCREEN::eLabelType::poi);
        }
        delete pLabelA;
        delete pLabelB;
    }
}

// Thirty-two user POIs use up the 31 counted places before the group-0 icon has its turn. The icon
// of another group is there to show that the cap does not touch it.
TEST_F(POILABELS, AtMostThirtyOneCountedIconsAreDrawn)
{
    Look(300, Middle());
    pLabels->Reset();
    pLabels->BeginPass();
    std::vector<MAPICON*> aUser;
    for (int i = 0; i < 32; i++)
        aUser.push_back(Icon(i * 7 % LW, i * 9 % LH + (i / 30) * 40, MAPICON::KIND_USERPOI, 0));
    LABELONSCREEN* pGroup0Label = Candidate(LABELONSCREEN::eLabelType::poi, 0, 0, 1, 0, -10);
    MAPICON* pGroup0 = Icon(200, 300, 1, 5, pGroup0Label);
    LABELONSCREEN* pOtherLabel = Candidate(LABELONSCREEN::eLabelType::poi, 0, 0, 2, 0, 120);
    Icon(10, 300, MAPICON::KIND_MAPPOI, 5, pOtherLabel);
    pLabels->DrawIcons();
    // Its weight is still 1, so it was not thinned out by a neighbour: the count is what took its
    // label.
    EXPECT_EQ(pGroup0->nWeight, 1);
    EXPECT_EQ(pGroup0Label->label_type, LABELONSCREEN::eLabelType::hidden)
        << "a group-0 POI beyond the 31st loses its label";
    EXPECT_EQ(pOtherLabel->label_type, LABELONSCREEN::eLabelType::poi)
        << "other groups never count";
    delete pGroup0Label;
    delete pOtherLabel;
}

namespace
{
// One traffic record at a position with one event of three icons.
class TRAFFICROW : public TRAFFICLOOKUP
{
public:
    int GetActiveRecordCount() override { return 1; }
    bool GetActiveRecord(int, int32_t* pX, int32_t* pY, int* pCodes) override
    {
        *pX = pos.x, *pY = pos.y;
        // Two codes are reported, but GetEventIcons has icons for 5 alone, so the record gives
        // three icons and not six.
        pCodes[0] = 0, pCodes[1] = 5;
        return true;
    }
    void GetEventIcons(int nCode, valuelistof<int>* pOut) override
    {
        if (nCode == 5)
            for (int n : {3, 4, 6})
                pOut->Add(n);
    }
    ZQPOINT pos{0, 0};
};
} // namespace

TEST_F(POILABELS, ThreeTrafficIconsOfOneEventRowUpRightOfAndBelowIt)
{
    TRAFFICROW traffic;
    traffic.pos = Middle();
    // The lookup is global and the object is local, so it is withdrawn as soon as the icons are
    // collected.
    GeoDBSetTrafficLookup(&traffic);
    pLabels->Reset();
    pLabels->BeginPass();
    pLabels->CollectTrafficIcons();
    GeoDBSetTrafficLookup(nullptr);
    int x, y;
    ASSERT_TRUE(pLayer->GeoToScreen(&x, &y, traffic.pos.x, traffic.pos.y));
    ASSERT_EQ(pLabels->lMapIcons->GetCount(), 3);
    // Icon centres are 16 pixels apart, the first 8 to the left of the point, and the whole row
    // lies 16 below it.
    const int anDx[3] = {-8, 8, 24};
    const int anPhase[3] = {3, 4, 6};
    for (int j = 0; j < 3; j++) {
        const MAPICON* p = pLabels->lMapIcons->Get(j);
        EXPECT_EQ(p->x - x, anDx[j]);
        EXPECT_EQ(p->y - y, 16);
        EXPECT_EQ(p->nKind, MAPICON::KIND_TRAFFIC);
        EXPECT_EQ(p->nPhase, anPhase[j]);
    }
}

namespace
{
// One cell with one camera wherever the view is.
class ONECELL : public SPEEDCAMPROVIDER
{
public:
    // Writes one cell's key as a pair of numbers and returns the number of cells. The counter
    // shows how often the cache came to ask.
    int GetCells(int32_t, int32_t, int32_t, int32_t, DWORD* pKeys, int) override
    {
        nAsked++;
        pKeys[0] = 1, pKeys[1] = 2;
        return 1;
    }
    SPEEDCAMCELL* LoadCell(DWORD, DWORD) override { return new SPEEDCAMCELL; }
    int nAsked = 0;
};
} // namespace

TEST_F(LABELPASS, SpeedCameraCellsAreFetchedBelowScale2500AndDroppedWithTheEntry)
{
    SPEEDCAMCACHE* pCache = new SPEEDCAMCACHE;
    ONECELL* pProvider = new ONECELL;
    pCache->AddProvider(pProvider);
    // The database's old cache is deleted before the new one takes its place. From then on the
    // database holds the cache and the cache holds the provider, so the test deletes neither.
    delete pDB->pOverlayCache;
    pDB->pOverlayCache = pCache;
    for (int nScale : {2499, 2500}) {
        SCOPED_TRACE(nScale);
        Look(nScale, Middle());
        pLabels->Reset();
        pLabels->BeginPass();
        ACTLAYER entry(RENDERER_LABEL);
        entry.pFile = pDB->lDBFiles[0];
        // The label set is looked up for a fixed scale of 2000, so both rounds have an entry to
        // work on and differ in the layer's scale alone.
        entry.pObject = entry.pFile->FindLabelSet(2000);
        pLabels->BeginEntry(&entry);
        EXPECT_EQ(pLabels->lSpeedCams != nullptr, nScale < 2500);
        pLabels->EndEntry();
        EXPECT_EQ(pLabels->lSpeedCams, nullptr);
    }
    // Two rounds but one request: at 2500 the provider is not even asked.
    EXPECT_EQ(pProvider->nAsked, 1);
}

namespace
{
// One cell with the given cameras.
class CAMERAS : public SPEEDCAMPROVIDER
{
public:
    // Gives the same single key whatever the rectangle, so the cameras are found wherever the view
    // is.
    int GetCells(int32_t, int32_t, int32_t, int32_t, DWORD* pKeys, int) override
    {
        pKeys[0] = 7, pKeys[1] = 0;
        return 1;
    }
    // Each load builds a new cell from aPoints, so the points have to be set before the first
    // frame asks for them.
    SPEEDCAMCELL* LoadCell(DWORD, DWORD) override
    {
        SPEEDCAMCELL* p = new SPEEDCAMCELL;
        for (const ZQPOINT& pt : aPoints)
            p->lPoints.Add(pt);
        return p;
    }
    std::vector<ZQPOINT> aPoints;
};

// Packs 5, 6 and 5 bits by dropping the low bits of each channel. (220, 30, 30) becomes 27, 7 and
// 3, which makes 0xD8E3.
ZQPIXEL Rgb565(int r, int g, int b)
{
    return ZQPIXEL(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
} // namespace

// The label pass over the program folder's own sheets: its files, read through the file system
// and the picture stocks, as the program reads them.
class SHIPPEDSHEETS : public LABELTESTBASE
{
protected:
    // The program folder, the file system and the stocks must be in place before the base SetUp,
    // because the layer made there gets its pictures through them.
    void SetUp() override
    {
        sOldFolder = ZQGetProgramFolderPath();
        ZQLendProgramFolder(ZQ_APP_DIR, "labels");
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        LABELTESTBASE::SetUp();
    }
    // Runs the setup backwards: the layer goes while the stocks and the file system still exist,
    // and the old program folder is restored last.
    void TearDown() override
    {
        LABELTESTBASE::TearDown();
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
    }
    // A still frame drawn to completion through its idle steps.
    std::vector<ZQPIXEL> StillFrame()
    {
        // The first Paint starts the still frame, the idle steps finish it, and the second Paint
        // delivers the finished picture. The buffer of the first one is thrown away.
        pLayer->Refresh(0);
        Paint();
        for (int n = 0; (pScreen->bBusy & 1) && n < 1000; n++)
            pLayer->IdleFrameStep();
        return Paint();
    }
    std::string sOldFolder;
};

// A still frame with a provider's camera in view carries the shipped camera picture there.
TEST_F(SHIPPEDSHEETS, AStillFrameDrawsTheCameraIconAtEachCamera)
{
    SPEEDCAMCACHE* pCache = new SPEEDCAMCACHE;
    CAMERAS* pProvider = new CAMERAS;
    pProvider->aPoints.push_back(Middle());
    pCache->AddProvider(pProvider);
    delete pDB->pOverlayCache;
    pDB->pOverlayCache = pCache;
    std::vector<ZQPIXEL> a = StillFrame();
    int x, y;
    ASSERT_TRUE(pLayer->GeoToScreen(&x, &y, Middle().x, Middle().y));
    // The 16 x 16 picture must lie wholly in the frame, or the reads below would fall outside the
    // buffer or wrap into another row.
    ASSERT_TRUE(x >= 0 && x + 16 <= LW && y >= 0 && y + 16 <= LH);
    // Offsets are taken from the projected point itself: the camera picture has its top left
    // corner there and is not centred.
    auto At = [&](int dx, int dy) { return a[size_t(y + dy) * LW + size_t(x + dx)]; };
    // The picture: a red rim, a white disc, a dark camera body with a grey lens.
    EXPECT_EQ(At(8, 1), Rgb565(220, 30, 30));
    EXPECT_EQ(At(3, 4), Rgb565(255, 255, 255));
    EXPECT_EQ(At(5, 9), Rgb565(30, 30, 30));
    EXPECT_EQ(At(7, 8), Rgb565(200, 200, 200));
}

// A still frame with a traffic record in view carries the icons of its event, each the phase of
// the sheet its icon number names, centred on its place in the row.
TEST_F(SHIPPEDSHEETS, AStillFrameDrawsTheTrafficIconsOfARecord)
{
    TRAFFICROW traffic;
    traffic.pos = Middle();
    GeoDBSetTrafficLookup(&traffic);
    std::vector<ZQPIXEL> a = StillFrame();
    GeoDBSetTrafficLookup(nullptr);
    int x, y;
    ASSERT_TRUE(pLayer->GeoToScreen(&x, &y, traffic.pos.x, traffic.pos.y));
    const int anDx[3] = {-8, 8, 24};
    const ZQPIXEL anMark[3] = {Rgb565(40, 240, 90), Rgb565(40, 240, 240),
                               Rgb565(140, 40, 240)}; // the hues of icons 3, 4 and 6
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        const int x0 = x + anDx[j] - 8, y0 = y + 16 - 8; // the icon's top left
        ASSERT_TRUE(x0 >= 0 && x0 + 16 <= LW && y0 >= 0 && y0 + 16 <= LH);
        auto At = [&](int dx, int dy) { return a[size_t(y0 + dy) * LW + size_t(x0 + dx)]; };
        EXPECT_EQ(At(8, 13), Rgb565(220, 30, 30)) << "the triangle's base";
        // The three hues differ and the icon numbers skip 5, so drawing the phases by simply
        // counting up would not pass.
        EXPECT_EQ(At(8, 9), anMark[j]);
    }
}

// ---- User POIs ---------------------------------------------------------------------------------

// The grid with a user database of its own, thePOIContainer over it, and a colour profile whose
// POI sheets are one white square and whose user-POI face draws nothing.
class USERPOILABELS : public POILABELSBASE
{
protected:
    // Group-0 POIs at the junctions, with a style line that the test's type table gives to
    // group 0 only when asked: otherwise they are not collected.
    void Adjust(GRIDMAPPLAN* pPlan) override { pPlan->nPoisPerArea = 4; }
    void AdjustGrid(GRIDMAP& g) override
    {
        for (AREAPLAN& a : g.roads.aAreas)
            for (GFXPOIPLAN& poi : a.gfx.aPois)
                poi.nGroup = 0, poi.nNameKey = 1;
        g.map.sStyleText +=
            "poi = \"G0.*\", \"tahoma\", \"poilabel\", 10, \"poi\", 0, \"poi2\", 0\n";
        // The flag is static and would otherwise keep the value an earlier test left. It is set
        // before the base SetUp loads the style, so each test starts unstyled.
        bGroup0Styled = false;
        VisualConfigSetPoiTypes(&group0Types);
    }
    // Static because the lambda in the type table captures nothing and so cannot reach a member of
    // the fixture.
    static inline bool bGroup0Styled = false;
    static constexpr POITYPEMATCH group0Types = {
        [](const char* szGroup, const char*, int32_t* pGroup, int32_t* pSubgroup) {
            // Unstyled, the line names a group the map has no POI of.
            *pGroup = bGroup0Styled ? 0 : 9, *pSubgroup = -1;
            return strcmp(szGroup, "G0") == 0 ? 1 : 0;
        }};
    // Reloads the map's style with or without the group-0 POI style.
    void StyleGroup0(bool bOn)
    {
        bGroup0Styled = bOn;
        // The table is in force just for the reload, since that is when group names are turned
        // into numbers.
        VisualConfigSetPoiTypes(&group0Types);
        pDB->lDBFiles[0]->LoadStyle(nullptr);
        VisualConfigSetPoiTypes(nullptr);
        // Reloading builds the style entries anew, so the font and the sheet have to be put in
        // again.
        for (int i = 0; i < pDB->lDBFiles[0]->pStyle->lPoiLabelStyles.GetCount(); i++) {
            POILABELSTYLE* p = pDB->lDBFiles[0]->pStyle->lPoiLabelStyles[i];
            p->pFont = &face;
            p->pIcons = p->pIcons2 = &sheet;
        }
    }
    int CountMapPoiLabels() const
    {
        int n = 0;
        for (LABELONSCREEN* L : Candidates())
            n += L->label_type == LABELONSCREEN::eLabelType::poi;
        return n;
    }
    // Runs icon drawing alone on a black frame. The layer borrows the buffer as its target and
    // must give it up before the vector is returned.
    std::vector<ZQPIXEL> DrawnIcons()
    {
        std::vector<ZQPIXEL> aFrame(size_t(LW) * LH, 0);
        pLayer->pTargetPixels = aFrame.data();
        // The stride is counted in pixels here, not in bytes as in Paint.
        pLayer->nTargetStride = LW;
        pLabels->DrawIcons();
        pLayer->pTargetPixels = nullptr;
        return aFrame;
    }
    void SetUp() override
    {
        sOldFolder = ZQGetProgramFolderPath();
        // The folder is changed before the user database is opened, so that the test's database is
        // created in a temporary folder.
        ZQSetProgramFolder(ZQMakeTempDir("userpoilabels").c_str());
        ASSERT_EQ(theUserDB.Open(u"user.db"), 0);
        pContainer = new POICONTAINER;
        pContainer->Load();
        LABELTESTBASE::SetUp();
        VisualConfigSetPoiTypes(nullptr);
        sheet.Create(8, 8);
        // White differs from the zeroed frame, so a single pixel tells whether an icon was drawn
        // there.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                sheet.pBase->pBmp->SetPixel(x, y, WHITE);
        // The names match those in the style line, and both lead to the same sheet.
        for (const char* szName : {"poi", "poi2"}) {
            PROFILEICON* pIcon = new PROFILEICON;
            pIcon->sName = szName;
            pIcon->pSprite = &sheet;
            profile.lIcons.Add(pIcon);
        }
        PROFILEFONT* pFont = new PROFILEFONT;
        // The font entry takes the name the profile itself gives for user POIs, so a lookup by
        // that name finds the test's face.
        pFont->sName = profile.sUserPoiFont;
        pFont->pFont = &face;
        profile.lFonts.Add(pFont);
        pDB->ColorConfig.pActive = &profile;
    }
    void TearDown() override
    {
        pDB->ColorConfig.pActive = nullptr;
        // Sheet and face are members of the fixture, so the profile's entries must forget them
        // before they are destroyed.
        for (int i = 0; i < profile.lIcons.GetCount(); i++)
            profile.lIcons[i]->pSprite = nullptr; // the test's own
        profile.lFonts[0]->pFont = nullptr;
        LABELTESTBASE::TearDown();
        delete pContainer;
        EXPECT_EQ(theUserDB.Close(), 0);
        ZQSetProgramFolder(sOldFolder.c_str());
    }
    // A user POI of the group at (dx, dy) pixels from the middle of the view.
    void AddPoi(const char16_t* szGroup, int n, int dx, int dy)
    {
        ZQPOINT m = Middle();
        int x0, y0, x1, y1;
        ASSERT_TRUE(pLayer->GeoToScreen(&x0, &y0, m.x, m.y));
        ASSERT_TRUE(pLayer->GeoToScreen(&x1, &y1, m.x + 100000, m.y + 100000));
        std::u16string sName = u"P";
        for (char c : std::to_string(n))
            sName += char16_t(c);
        // The product is formed in 64 bits, so a large pixel offset cannot overflow before the
        // division.
        const int32_t x = m.x + int32_t(int64_t(dx) * 100000 / (x1 - x0));
        const int32_t y = m.y + int32_t(int64_t(dy) * 100000 / (y1 - y0));
        ASSERT_NE(WPOILABEL::Create(szGroup, sName.c_str(), nullptr, x, y, 0, 1), nullptr);
    }
    int CountUserPoiLabels() const
    {
        int n = 0;
        for (LABELONSCREEN* L : Candidates())
            n += L->label_type == LABELONSCREEN::eLabelType::userpoi;
        return n;
    }
    static constexpr ZQPIXEL WHITE = 0xFFFF;
    std::string sOldFolder;
    POICONTAINER* pContainer = nullptr;
    COLORPROFILE profile;
    ZQSPRITE sheet;
    ZQTTFFONT face; // no face loaded: nothing is drawn
};

// Thirty-two user POIs in view: thirty-one icons are drawn, the last in icon order is not, and
// every one keeps its text.
TEST_F(USERPOILABELS, TheThirtySecondIconIsNotDrawnButItsLabelStays)
{
    Look(300, Middle());
    pContainer->FindOrCreateGroup(u"Trip", 0, 100000);
    // Eight columns and four rows, 20 pixels apart, so the 8 pixel icons do not overlap and each
    // one's corner pixel is its own.
    for (int i = 0; i < 32; i++)
        AddPoi(u"Trip", i, (i % 8 - 4) * 20, (i / 8 - 2) * 20);
    Collect();
    ASSERT_EQ(pLabels->lMapIcons->GetCount(), 32);
    EXPECT_EQ(CountUserPoiLabels(), 32);
    std::vector<ZQPIXEL> aFrame(size_t(LW) * LH, 0);
    pLayer->pTargetPixels = aFrame.data();
    pLayer->nTargetStride = LW;
    pLabels->DrawIcons();
    pLayer->pTargetPixels = nullptr;
    int nDrawn = 0;
    for (int i = 0; i < pLabels->lMapIcons->GetCount(); i++) {
        const MAPICON* p = pLabels->lMapIcons->Get(i);
        EXPECT_EQ(p->nKind, MAPICON::KIND_USERPOI);
        // An icon's position is its top left pixel; white there means that this very icon was
        // drawn.
        const bool bDrawn = aFrame[size_t(p->y) * LW + size_t(p->x)] == WHITE;
        // The list is in icon order after drawing, so index 31 is the thirty-second icon and the
        // one left out.
        EXPECT_EQ(bDrawn, i < 31) << i;
        nDrawn += bDrawn;
    }
    EXPECT_EQ(nDrawn, 31);
    EXPECT_EQ(CountUserPoiLabels(), 32) << "no text is hidden with its icon";
}

// Group-0 map POIs count with the user POIs: once thirty-one user POIs come first, every
// group-0 POI loses its icon and its text, unlike a user POI beyond the 31st.
TEST_F(USERPOILABELS, AGroup0PoiBeyondTheThirtyFirstLosesIconAndLabel)
{
    Look(300, Middle());
    StyleGroup0(true);
    // First round without any user POI, to show that the group-0 icons are drawn and keep their
    // texts while the count is low.
    Collect();
    int nGroup0 = 0;
    for (int i = 0; i < pLabels->lMapIcons->GetCount(); i++)
        nGroup0 += pLabels->lMapIcons->Get(i)->nKind >= 1;
    ASSERT_GT(nGroup0, 0) << "group-0 POIs in view";
    const std::vector<ZQPIXEL> aAlone = DrawnIcons();
    int nDrawn = 0;
    for (int i = 0; i < pLabels->lMapIcons->GetCount(); i++) {
        const MAPICON* p = pLabels->lMapIcons->Get(i);
        // An icon of weight 0 was merged or thinned away and is not counted, even if another one
        // covers its pixel.
        nDrawn += p->nWeight && aAlone[size_t(p->y) * LW + size_t(p->x)] == WHITE;
    }
    EXPECT_GT(nDrawn, 0) << "below the cap group-0 icons are drawn";
    EXPECT_EQ(CountMapPoiLabels(), nGroup0) << "below the cap each keeps its text";

    pContainer->FindOrCreateGroup(u"Trip", 0, 100000);
    // Exactly 31 user POIs, which fill the cap and leave no place for group 0.
    for (int i = 0; i < 31; i++)
        AddPoi(u"Trip", i, (i % 8 - 4) * 20, (i / 8 - 2) * 20);
    Collect();
    const std::vector<ZQPIXEL> aWith = DrawnIcons();
    EXPECT_EQ(CountMapPoiLabels(), 0) << "no group-0 text beyond the 31st icon";
    EXPECT_EQ(CountUserPoiLabels(), 31);

    StyleGroup0(false);
    Collect();
    ASSERT_EQ(pLabels->lMapIcons->GetCount(), 31);
    // Collected without the group-0 style, the frame holds the 31 user icons alone. Being equal
    // pixel for pixel to the frame with both, it shows that group 0 added nothing.
    EXPECT_TRUE(aWith == DrawnIcons()) << "the group-0 icons draw nothing";
}

// A user POI of a group whose limit is 1000 shows up to label scale 1000, and not above it.
TEST_F(USERPOILABELS, AGroupsScaleLimitHidesItsPoisAboveIt)
{
    pContainer->FindOrCreateGroup(u"Near", 0, 1000);
    AddPoi(u"Near", 1, 10, 10);
    // 1000 and 1001 lie on the two sides of the limit, which is itself still shown.
    for (int nScale : {400, 1000, 1001, 2000}) {
        SCOPED_TRACE(nScale);
        Look(nScale, Middle());
        // The limit is tested against the detail scale, so this makes sure it equals the scale the
        // test sets.
        ASSERT_EQ(pLayer->GetDetailScale(), nScale);
        Collect();
        const int nShown = nScale <= 1000 ? 1 : 0;
        EXPECT_EQ(pLabels->lMapIcons->GetCount(), nShown);
        EXPECT_EQ(CountUserPoiLabels(), nShown);
    }
}

// ---- POI model requests ----------------------------------------------------------------------

class POIMODELREQUESTS : public LABELTESTBASE
{
};

TEST_F(POIMODELREQUESTS, OnePerPositionOnlyForModelTypesAndAgainOnceDropped)
{
    pLayer->abPoiModelType[7] = 1;
    pLayer->abPoiModelType[8] = 1;
    pLayer->RequestPoiModel(10, 20, 0, 7);
    // A marked type as well, so it is turned away for its position, which type 7 already holds.
    pLayer->RequestPoiModel(10, 20, 0, 8);
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), 1) << "the first request for a place wins";
    EXPECT_EQ(pLayer->lPoiModelRequests[0]->nType, 7);
    // None of these four is marked as a model type; -1 is not even a possible index. The position
    // is new, so it cannot be the reason for the refusal.
    for (int nType : {-1, 3, 100, 1000})
        pLayer->RequestPoiModel(30, 40, 0, nType);
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), 1) << "a type without a model";
    pLayer->DropPoiModelRequest(pLayer->lPoiModelRequests[0]);
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), 0);
    // Dropping the request freed the position, so type 8, refused there before, is now accepted.
    pLayer->RequestPoiModel(10, 20, 0, 8);
    EXPECT_EQ(pLayer->lPoiModelRequests.GetCount(), 1) << "made anew";
    EXPECT_FALSE(pLayer->AddSceneNode(nullptr)) << "no model renderer";
}
