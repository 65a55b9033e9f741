/*
 * Checks the tree that holds POIs by position: how a full leaf splits into four, what a rectangle
 * query returns and which bytes the stored form has. The fixture fills the tree through Add and
 * reads it back through Query, and several tests then look straight into the nodes from tree.pRoot
 * down. The split tests depend on the number of insertions, since 64 POIs fill a leaf and the next
 * one divides it.
 */
#include "gpslib/poimanager/userpoi/wareatree.h"

#include "gpslib/geodb/bitwriter.h"
#include "gpslib/globals/tazzleutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// The suite carries the class's name: ::WAREATREE is the tree.
namespace wareatree_test
{

class WAREATREE : public ::testing::Test
{
protected:
    WPOILABEL* Add(int32_t x, int32_t y)
    {
        aPois.push_back(std::make_unique<WPOILABEL>());
        WPOILABEL* pPoi = aPois.back().get();
        pPoi->nX = x;
        pPoi->nY = y;
        pPoi->AssignName(u"p");
        tree.Insert(pPoi);
        return pPoi;
    }
    // y1 is the northern edge and y2 the southern one, so a box around the origin reads (-10, 10,
    // 10, -10).
    std::vector<WPOILABEL*> Query(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        listof<WPOILABEL> lFound(0);
        tree.GetLabelsInRect(&lFound, x1, y1, x2, y2);
        std::vector<WPOILABEL*> aFound;
        for (int i = 0; i < lFound.GetCount(); i++)
            aFound.push_back(lFound[i]);
        return aFound;
    }

    ::WAREATREE tree{nullptr};
    // Owns the POIs. The unique_ptr keeps each address fixed while the vector grows, which matters
    // because the tree's nodes and the tests hold raw pointers to them.
    std::vector<std::unique_ptr<WPOILABEL>> aPois;
};

TEST_F(WAREATREE, FreshTreeAnswersEmpty)
{
    EXPECT_TRUE(
        Query(UPOI_WORLD_WEST, UPOI_WORLD_NORTH, UPOI_WORLD_EAST, UPOI_WORLD_SOUTH).empty());
    ASSERT_NE(tree.pRoot, nullptr);
    EXPECT_TRUE(tree.pRoot->isLeaf());
    tree.Clear();
    EXPECT_EQ(tree.pRoot, nullptr);
    EXPECT_TRUE(Query(-10, 10, 10, -10).empty()); // a cleared tree gets its root back
    EXPECT_NE(tree.pRoot, nullptr);
}

TEST_F(WAREATREE, SixtyFifthPoiAtOnePointSplitsIntoFourLeavesOfSixteen)
{
    // With every POI at one point no line can separate them, so the split has to go by count, not
    // by position, to make the leaves smaller.
    const int32_t x = 1000, y = -2000;
    for (int i = 0; i < WAREATREE_LEAF_LABELS; i++)
        Add(x, y);
    ASSERT_TRUE(tree.pRoot->isLeaf());
    EXPECT_EQ(tree.pRoot->IdxTable.nCount, 64);

    WPOILABEL* pLast = Add(x, y);
    ASSERT_FALSE(tree.pRoot->isLeaf());
    EXPECT_EQ(tree.pRoot->IdxTable.nCount, 0);
    // The 64 POIs already held are halved to 32 and again to 16. The 65th then joins child 0
    // behind its sixteen, at index 16.
    const int aCounts[4] = {17, 16, 16, 16};
    for (int c = 0; c < 4; c++) {
        SCOPED_TRACE(c);
        const WAREATREENODE* pChild = tree.pRoot->lpNodes[c];
        ASSERT_TRUE(pChild->isLeaf());
        EXPECT_EQ(pChild->IdxTable.nCount, aCounts[c]);
    }
    EXPECT_EQ(tree.pRoot->lpNodes[0]->IdxTable.data[16], pLast);
    struct RECT {
        int32_t x1, y1, x2, y2;
    };
    const RECT aRects[4] = {
        {UPOI_WORLD_WEST, UPOI_WORLD_NORTH, x, y}, // north-west
        {UPOI_WORLD_WEST, y, x, UPOI_WORLD_SOUTH}, // south-west
        {x, UPOI_WORLD_NORTH, UPOI_WORLD_EAST, y}, // north-east
        {x, y, UPOI_WORLD_EAST, UPOI_WORLD_SOUTH}, // south-east
    };
    for (int c = 0; c < 4; c++) {
        SCOPED_TRACE(c);
        const WAREATREENODE* pChild = tree.pRoot->lpNodes[c];
        EXPECT_EQ(pChild->x1, aRects[c].x1);
        EXPECT_EQ(pChild->y1, aRects[c].y1);
        EXPECT_EQ(pChild->x2, aRects[c].x2);
        EXPECT_EQ(pChild->y2, aRects[c].y2);
    }
    // All four children touch this corner, so a query for the single point must visit each of
    // them: 17 + 16 + 16 + 16 = 65.
    EXPECT_EQ(Query(x, y, x, y).size(), 65u);
}

TEST_F(WAREATREE, SplitFollowsTheMedians)
{
    // 64 POIs on a grid of 8 x 8: the west half is x 0..3, split at the fourth column.
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            Add(i * 100, j * 100);
    Add(50, 50);
    ASSERT_FALSE(tree.pRoot->isLeaf());
    // Columns 0, 100, 200 and 300 hold the first 32 POIs by x, and the 32nd gives the line at 300.
    EXPECT_EQ(tree.pRoot->lpNodes[0]->x2, 300);
    EXPECT_EQ(tree.pRoot->lpNodes[2]->x1, 300);
    // Each latitude occurs four times in the west half, so the 16th counted from the south has y =
    // 300.
    EXPECT_EQ(tree.pRoot->lpNodes[0]->y2, 300); // the 16th of 32 by latitude
    EXPECT_EQ(tree.pRoot->lpNodes[3]->y1, 300);
    // The new POI at (50, 50) lies in the south-west part.
    EXPECT_EQ(tree.pRoot->lpNodes[1]->IdxTable.nCount, 17);
    EXPECT_EQ(Query(-1000, 1000, 1000, -1000).size(), 65u);
}

TEST_F(WAREATREE, PoiOnASplitLineIsFoundFromEitherSide)
{
    // 32 POIs stand at x = -100 and 32 at x = 100, so the 32nd by x puts the split line at -100.
    for (int i = 0; i < 64; i++)
        Add(i < 32 ? -100 : 100, i % 2 ? 50 : -50);
    WPOILABEL* pOnLine = Add(-100, 0); // the west half ends at x = -100
    ASSERT_FALSE(tree.pRoot->isLeaf());
    ASSERT_EQ(tree.pRoot->lpNodes[0]->x2, -100);
    auto contains = [&](const std::vector<WPOILABEL*>& a) {
        return std::find(a.begin(), a.end(), pOnLine) != a.end();
    };
    EXPECT_TRUE(contains(Query(-150, 10, -100, -10))); // from the west
    EXPECT_TRUE(contains(Query(-100, 10, -50, -10)));  // from the east, touching the line
    // Starts one unit east of the line, so the touching edge no longer helps.
    EXPECT_FALSE(contains(Query(-99, 10, 0, -10)));
}

TEST_F(WAREATREE, QueryGivenSouthernCornerFirstFindsNothing)
{
    Add(0, 0);
    Add(10, 10);
    EXPECT_EQ(Query(-100, 100, 100, -100).size(), 2u);
    // y1 = -100 is now taken as the northern edge and y2 = 100 as the southern, and no latitude
    // lies at or below -100 and also at or above 100.
    EXPECT_TRUE(Query(-100, -100, 100, 100).empty());
}

TEST_F(WAREATREE, HiddenAndDeletedPoisAreNeverReturned)
{
    WPOILABEL* pShown = Add(0, 0);
    // These three are changed after their insertion, so it is the query that has to leave them
    // out; the tree took them in as ordinary POIs.
    Add(0, 0)->bVisible = 0;
    Add(0, 0)->nFlags |= UPOI_DELETED;
    Add(0, 0)->nFlags |= UPOI_ERASED;
    std::vector<WPOILABEL*> aFound = Query(-1, 1, 1, -1);
    ASSERT_EQ(aFound.size(), 1u);
    EXPECT_EQ(aFound[0], pShown);
    EXPECT_EQ(tree.pRoot->IdxTable.nCount, 4); // all stay in the tree
}

TEST_F(WAREATREE, PositionOutsideTheWorldIsClampedIntoIt)
{
    // Insert writes the clamped position back into the POI itself, so the caller's object changes
    // too.
    WPOILABEL* pPoi = Add(INT32_MIN, INT32_MAX);
    EXPECT_EQ(pPoi->nX, UPOI_WORLD_WEST);
    EXPECT_EQ(pPoi->nY, UPOI_WORLD_NORTH);
    EXPECT_EQ(Query(UPOI_WORLD_WEST, UPOI_WORLD_NORTH, UPOI_WORLD_WEST, UPOI_WORLD_NORTH).size(),
              1u);
}

TEST_F(WAREATREE, StoredFormMatchesTheTable)
{
    WPOILABEL* pKept = Add(5, 5);
    pKept->idx_group = 2;
    pKept->nIndexInGroup = 3;
    WPOILABEL* pErased = Add(6, 6);
    pErased->nFlags |= UPOI_ERASED;
    BITWRITER writer;
    EXPECT_EQ(tree.Serialize(&writer), 1);
    const std::vector<BYTE> aWorld = {0x00, 0x00, 0x00, 0xA6, 0x00, 0x00, 0x00, 0x2D,
                                      0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00, 0xD3};
    // The world rectangle follows these eight bytes and comes again after the leaf's type byte,
    // because the root covers the whole world. The erased POI is still in the tree but is neither
    // counted nor written.
    std::vector<BYTE> aExpected = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    aExpected.insert(aExpected.end(), aWorld.begin(), aWorld.end());
    aExpected.push_back(0x06); // a leaf
    aExpected.insert(aExpected.end(), aWorld.begin(), aWorld.end());
    aExpected.push_back(0x01);                                   // one POI kept
    aExpected.insert(aExpected.end(), {0x03, 0x00, 0x02, 0x00}); // group 2, third
    std::vector<BYTE> aWritten(writer.GetBuffer(), writer.GetBuffer() + writer.GetByteCount());
    EXPECT_EQ(aWritten, aExpected);
}

TEST_F(WAREATREE, StoredFormOfASplitTreeListsChildrenInOrder)
{
    for (int i = 0; i < 65; i++)
        Add(0, 0);
    BITWRITER writer;
    tree.Serialize(&writer);
    // Header 24, inner node 17, four leaves of 17 + 1 + 4 keys each.
    EXPECT_EQ(writer.GetByteCount(), DWORD(24 + 17 + 4 * 18 + 65 * 4));
    EXPECT_EQ(writer.GetBuffer()[24], WAREATREE_INNER);
    EXPECT_EQ(writer.GetBuffer()[41], WAREATREE_LEAF);
    // The first leaf starts at 24 + 17 = 41. Its type byte and rectangle take 17 bytes, so its POI
    // count stands at offset 58.
    EXPECT_EQ(writer.GetBuffer()[41 + 17], 17); // child 0 holds the 65th
}

TEST(WAREATREERECTS, PointAndRectangleTests)
{
    // Corners are (horizontal, vertical): this box spans 0 to 10 both ways, and its edges and
    // corners count as inside.
    const GEOCOORD nw(0, 10), se(10, 0);
    struct CASE {
        GEOCOORD pt;
        bool bInside;
    } aCases[] = {
        {{0, 0}, true}, {{10, 10}, true}, {{5, 5}, true}, {{-1, 5}, false}, {{5, 11}, false},
    };
    for (const CASE& c : aCases)
        EXPECT_EQ(PointInRect(c.pt, nw, se), c.bInside)
            << c.pt.gpHorizontal << "," << c.pt.gpVertical;
    EXPECT_FALSE(PointInRect(GEOCOORD(5, 5), se, nw)); // southern corner first
    // The tree's rectangle test is the map's box-meet test: touching edges meet.
    EXPECT_TRUE(RectsIntersect(nw, se, GEOCOORD(10, 20), GEOCOORD(20, 10)));
    EXPECT_FALSE(RectsIntersect(nw, se, GEOCOORD(11, 20), GEOCOORD(20, 10)));
    // Both boxes give their southern corner first and are still found to meet, whereas PointInRect
    // above turns down swapped corners.
    EXPECT_TRUE(RectsIntersect(GEOCOORD(0, 0), GEOCOORD(10, 10), GEOCOORD(5, 5), GEOCOORD(6, 6)));
}

} // namespace wareatree_test
