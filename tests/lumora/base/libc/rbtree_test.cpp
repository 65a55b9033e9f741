/*
 * Runs one set of red-black tree cases against two implementations, the heap form and the pool
 * form, through a table of function pointers indexed by the test parameter. The fixture makes an
 * empty tree before each case and destroys it afterwards, while the records stay in vectors owned
 * by the case. Small cases pin down lookups, null handling, walking and deletion. A long random
 * run compares the tree with std::set and inspects its nodes directly for broken invariants. A
 * last test, for the pool form alone, uses up the block pool and checks that the failed insert
 * leaves the tree as it was.
 */
#include "lumora/base/libc/rbtree.h"

#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace
{

// Records are ints; the user value, when set, counts the comparisons.
int CompareInts(const void* pA, const void* pB, const void* pUser)
{
    // The cast drops a const added by the interface; the counter passed in must itself be a
    // non-const int, as nCalls is below.
    if (pUser)
        ++*static_cast<int*>(const_cast<void*>(pUser));
    int a = *static_cast<const int*>(pA), b = *static_cast<const int*>(pB);
    // Compared rather than subtracted, so values far apart cannot overflow.
    return a < b ? -1 : a > b ? 1 : 0;
}

// Answers -1 for no record, so a case that reads results through this must not store -1 as a
// value.
int ValueOf(const void* p)
{
    return p ? *static_cast<const int*>(p) : -1;
}

// Both forms behind one face, so every case runs on both.
struct RBFORMS {
    // Becomes the suffix of the test name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* szName;
    RBTREE* (*pfnInit)(RBCOMPARE, const void*);
    void (*pfnDestroy)(RBTREE*);
    // Finds or inserts: the answer is the stored record, which is the one passed in when no equal
    // one was there, and null when the insert fails.
    void* (*pfnSearch)(void*, RBTREE*);
    void* (*pfnFind)(const void*, RBTREE*);
    // Answers the removed record itself, or null when no equal one is stored.
    void* (*pfnDelete)(const void*, RBTREE*);
    void* (*pfnLookup)(int, const void*, RBTREE*);
    void (*pfnWalk)(RBTREE*, RBACTION, void*);
    RBLIST* (*pfnOpenList)(RBTREE*);
    void* (*pfnReadList)(RBLIST*);
    void (*pfnCloseList)(RBLIST*);
};

// The order matters: the parameters 0 and 1 at the instantiation below are indexes into this
// table, so a new form needs a new value there too.
const RBFORMS aForms[] = {
    {"heap", RbInit, RbDestroy, RbSearch, RbFind, RbDelete, RbLookup, RbWalk, RbOpenList,
     RbReadList, RbCloseList},
    {"pool", RbPoolInit, RbPoolDestroy, RbPoolSearch, RbPoolFind, RbPoolDelete, RbPoolLookup,
     RbPoolWalk, RbPoolOpenList, RbPoolReadList, RbPoolCloseList},
};

class RBTREETEST : public testing::TestWithParam<int>
{
protected:
    const RBFORMS& F() const { return aForms[GetParam()]; }
    void SetUp() override { pTree = F().pfnInit(CompareInts, nullptr); }
    // Vectors local to a test body are already gone at this point, so destroying a tree must not
    // read its records.
    void TearDown() override { F().pfnDestroy(pTree); }
    // The tree keeps the address of each element, so the vector must not grow or be destroyed
    // while the tree is still read. A failed ASSERT leaves this helper but not the calling test.
    void Insert(std::vector<int>& aValues)
    {
        for (int& n : aValues)
            ASSERT_EQ(F().pfnSearch(&n, pTree), &n);
    }
    std::vector<int> List()
    {
        std::vector<int> a;
        RBLIST* pList = F().pfnOpenList(pTree);
        while (void* p = F().pfnReadList(pList))
            a.push_back(ValueOf(p));
        // A finished list must go on answering null instead of starting over.
        EXPECT_EQ(F().pfnReadList(pList), nullptr);
        F().pfnCloseList(pList);
        return a;
    }
    RBTREE* pTree = nullptr;
};

// Checks order, red children, equal black heights and a black root by walking the tree:
// depth and kind of every visit rebuild each node's children.
struct WALKRECORD {
    // nVisit holds one of the RBVISIT_ kinds; nDepth counts from 0 at the root.
    int nValue, nVisit, nDepth;
};

void Record(const void* p, int nVisit, int nDepth, void* pArg)
{
    static_cast<std::vector<WALKRECORD>*>(pArg)->push_back({ValueOf(p), nVisit, nDepth});
}

// The number of levels: depths start at 0, so the deepest visit plus one, and 0 for a tree without
// visits.
int TreeHeight(const RBFORMS& f, RBTREE* pTree)
{
    std::vector<WALKRECORD> aVisits;
    f.pfnWalk(pTree, Record, &aVisits);
    int nHeight = 0;
    for (const WALKRECORD& v : aVisits)
        nHeight = std::max(nHeight, v.nDepth + 1);
    return nHeight;
}

} // namespace

TEST_P(RBTREETEST, LookupModesOverThreeRecords)
{
    std::vector<int> aValues = {20, 10, 30};
    Insert(aValues);
    // NEXT and PREV differ from ABOVE and BELOW in needing the probe itself to be stored: for 15,
    // ABOVE answers 20 while NEXT answers nothing.
    struct LOOKUPCASE {
        int nMode, nProbe, nExpected; // -1 = nothing
        const char* szWhy;
    };
    static const LOOKUPCASE aCases[] = {
        {RBLOOKUP_EQUAL, 20, 20, "equal found"},
        {RBLOOKUP_EQUAL, 15, -1, "equal absent"},
        {RBLOOKUP_ATLEAST, 15, 20, "at least, between"},
        {RBLOOKUP_ATLEAST, 20, 20, "at least, found"},
        {RBLOOKUP_ATLEAST, 35, -1, "at least, above all"},
        {RBLOOKUP_ATMOST, 15, 10, "at most, between"},
        {RBLOOKUP_ATMOST, 5, -1, "at most, below all"},
        {RBLOOKUP_BELOW, 20, 10, "below a stored record"},
        {RBLOOKUP_BELOW, 15, 10, "below an absent probe"},
        {RBLOOKUP_BELOW, 10, -1, "below the smallest"},
        {RBLOOKUP_ABOVE, 20, 30, "above a stored record"},
        {RBLOOKUP_ABOVE, 15, 20, "above an absent probe"},
        {RBLOOKUP_ABOVE, 30, -1, "above the largest"},
        {RBLOOKUP_NEXT, 10, 20, "next of a stored record"},
        {RBLOOKUP_NEXT, 30, -1, "next of the largest"},
        {RBLOOKUP_NEXT, 15, -1, "next of an absent probe"},
        {RBLOOKUP_PREV, 30, 20, "previous of a stored record"},
        {RBLOOKUP_PREV, 10, -1, "previous of the smallest"},
        {RBLOOKUP_FIRST, 99, 10, "first ignores the probe"},
        {RBLOOKUP_LAST, 0, 30, "last ignores the probe"},
        {9, 20, -1, "unknown mode"},
        {-1, 20, -1, "negative mode"},
    };
    for (const LOOKUPCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(ValueOf(F().pfnLookup(c.nMode, &c.nProbe, pTree)), c.nExpected);
    }
}

TEST_P(RBTREETEST, EmptyAndNullTreesGiveNothing)
{
    int nProbe = 5;
    // 9 is included because the lookup table above treats it as an unknown mode, which must also
    // give nothing.
    for (int nMode = 0; nMode <= 9; ++nMode) {
        EXPECT_EQ(F().pfnLookup(nMode, &nProbe, pTree), nullptr) << nMode;
        EXPECT_EQ(F().pfnLookup(nMode, &nProbe, nullptr), nullptr) << nMode;
    }
    EXPECT_EQ(F().pfnFind(&nProbe, pTree), nullptr);
    EXPECT_EQ(F().pfnDelete(&nProbe, pTree), nullptr);
    EXPECT_EQ(F().pfnSearch(&nProbe, nullptr), nullptr);
    EXPECT_EQ(F().pfnFind(&nProbe, nullptr), nullptr);
    EXPECT_EQ(F().pfnDelete(&nProbe, nullptr), nullptr);
    EXPECT_EQ(F().pfnOpenList(nullptr), nullptr);
    EXPECT_EQ(F().pfnReadList(nullptr), nullptr);
    // These three calls have no result to compare; returning at all is the check. Record would
    // write through its null argument if the walk called it even once.
    F().pfnCloseList(nullptr);
    F().pfnWalk(nullptr, Record, nullptr);
    F().pfnDestroy(nullptr);
    EXPECT_TRUE(List().empty());
}

TEST_P(RBTREETEST, SearchOfAnEqualRecordAnswersTheStoredOne)
{
    std::vector<int> aValues = {7};
    Insert(aValues);
    int nTwin = 7;
    // The addresses are compared, since the values are equal either way: nTwin must not replace
    // the stored record.
    EXPECT_EQ(F().pfnSearch(&nTwin, pTree), &aValues[0]);
    EXPECT_EQ(F().pfnFind(&nTwin, pTree), &aValues[0]);
    EXPECT_EQ(List(), std::vector<int>({7}));
}

TEST_P(RBTREETEST, AscendingInsertsStayBalanced)
{
    std::vector<int> aValues = {1, 2, 3, 4, 5, 6, 7};
    Insert(aValues);
    EXPECT_EQ(List(), aValues);
    // Seven records inserted without balancing would form a chain 7 levels high, which this limit
    // of 6 rejects.
    EXPECT_LE(TreeHeight(F(), pTree), 6); // 2 log2(8)
}

TEST_P(RBTREETEST, DeleteOfANodeWithTwoChildrenAnswersItsRecord)
{
    std::vector<int> aValues = {1, 2, 3, 4, 5, 6, 7};
    Insert(aValues);
    int nRoot = 4, nAbsent = 9;
    // Deleting a node with two children may unlink a neighbour's node instead, so the address
    // checks that the answer is still the record holding 4.
    EXPECT_EQ(F().pfnDelete(&nRoot, pTree), &aValues[3]);
    EXPECT_EQ(F().pfnDelete(&nAbsent, pTree), nullptr);
    EXPECT_EQ(List(), std::vector<int>({1, 2, 3, 5, 6, 7}));
}

TEST_P(RBTREETEST, WalkVisitsEachNodeByKindAndDepth)
{
    std::vector<int> aValues = {2};
    Insert(aValues);
    std::vector<WALKRECORD> aVisits;
    F().pfnWalk(pTree, Record, &aVisits);
    ASSERT_EQ(aVisits.size(), 1u);
    EXPECT_EQ(aVisits[0].nVisit, RBVISIT_LEAF);
    EXPECT_EQ(aVisits[0].nDepth, 0);

    // A second vector, because growing aValues could move the record the tree already points to.
    std::vector<int> aMore = {1, 3};
    Insert(aMore);
    aVisits.clear();
    F().pfnWalk(pTree, Record, &aVisits);
    // Rows are value, kind and depth. A node with children is visited three times, before, between
    // and after its subtrees, and a leaf once.
    std::vector<std::vector<int>> aExpected = {
        {2, RBVISIT_BEFORE, 0}, {1, RBVISIT_LEAF, 1},  {2, RBVISIT_BETWEEN, 0},
        {3, RBVISIT_LEAF, 1},   {2, RBVISIT_AFTER, 0},
    };
    ASSERT_EQ(aVisits.size(), aExpected.size());
    for (size_t i = 0; i < aVisits.size(); ++i) {
        EXPECT_EQ(aVisits[i].nValue, aExpected[i][0]) << i;
        EXPECT_EQ(aVisits[i].nVisit, aExpected[i][1]) << i;
        EXPECT_EQ(aVisits[i].nDepth, aExpected[i][2]) << i;
    }
}

TEST_P(RBTREETEST, ComparisonGetsTheUserValue)
{
    int nCalls = 0;
    // The fixture's own tree was made with a null user value, so counting needs a separate tree,
    // destroyed by hand below.
    RBTREE* pCounted = F().pfnInit(CompareInts, &nCalls);
    std::vector<int> aValues = {5, 3};
    F().pfnSearch(&aValues[0], pCounted);
    EXPECT_EQ(nCalls, 0);
    F().pfnSearch(&aValues[1], pCounted);
    EXPECT_EQ(nCalls, 2) << "one per level, one more to link the new node";
    F().pfnDestroy(pCounted);
}

namespace
{
// The tree handle as it lies in memory: comparison, user value, root.
struct RBTREEVIEW {
    RBCOMPARE pfnCompare;
    const void* pUser;
    RBNODE* pRoot;
};

// A marker stands where a child is absent: it holds no record and its left link points to itself.
// Because of it the checks below can read a child's colour without testing for null.
bool IsMarker(const RBNODE* p)
{
    return p->pLeft == p && p->pRecord == nullptr;
}

// Black height of the subtree, or -1 when an invariant is broken below p.
int CheckNode(const RBNODE* p, const RBNODE* pParent, int nLow, int nHigh)
{
    if (IsMarker(p))
        return p->nColour == 0 ? 1 : -1;
    int n = ValueOf(p->pRecord);
    if (p->pParent != pParent || n <= nLow || n >= nHigh)
        return -1;
    // Colour 1 is red and 0 is black; a red node may not have a red child.
    if (p->nColour == 1 && (p->pLeft->nColour != 0 || p->pRight->nColour != 0))
        return -1;
    int nLeft = CheckNode(p->pLeft, p, nLow, n), nRight = CheckNode(p->pRight, p, n, nHigh);
    // A failure on the right alone is caught too, since -1 then differs from the left height.
    if (nLeft < 0 || nLeft != nRight)
        return -1;
    return nLeft + (p->nColour == 0 ? 1 : 0);
}

bool IsValidRedBlackTree(RBTREE* pTree)
{
    const RBNODE* pRoot = reinterpret_cast<RBTREEVIEW*>(pTree)->pRoot;
    if (pRoot->nColour != 0)
        return false;
    // The root is given its own parent link as the expected one, so that link goes unchecked. The
    // limits are exclusive, so a record equal to INT32_MIN or INT32_MAX would be rejected.
    return CheckNode(pRoot, IsMarker(pRoot) ? pRoot : pRoot->pParent, INT32_MIN, INT32_MAX) > 0;
}

struct SHAPE {
    std::vector<int> aInorder;
    std::vector<int> aDepths;
};
void CollectInorder(const void* p, int nVisit, int nDepth, void* pArg)
{
    SHAPE* pShape = static_cast<SHAPE*>(pArg);
    // An inner node has one BETWEEN visit and a leaf one LEAF visit, so taking these two kinds
    // lists each record once and in order.
    if (nVisit == RBVISIT_BETWEEN || nVisit == RBVISIT_LEAF) {
        pShape->aInorder.push_back(ValueOf(p));
        pShape->aDepths.push_back(nDepth);
    }
}
} // namespace

TEST_P(RBTREETEST, RandomRunMatchesStdSetAndKeepsItsHeight)
{
    // The fixed seed makes a failure repeatable; adding the parameter gives each form its own
    // sequence.
    std::mt19937 rng(1234 + GetParam());
    // One permanent address for each value, so inserting a value that is already stored must still
    // answer &aStore[n].
    std::vector<int> aStore(2000);
    for (int i = 0; i < 2000; ++i)
        aStore[i] = i;
    std::set<int> reference;
    for (int nStep = 0; nStep < 20000; ++nStep) {
        int n = int(rng() % 2000);
        if (rng() % 3 == 0) {
            void* p = F().pfnDelete(&aStore[n], pTree);
            EXPECT_EQ(p != nullptr, reference.erase(n) == 1);
        } else {
            BlockPoolGrow(); // as the pool's users top it up after inserting
            EXPECT_EQ(F().pfnSearch(&aStore[n], pTree), &aStore[n]);
            reference.insert(n);
        }
        if (nStep % 1000 == 0) {
            SHAPE shape;
            F().pfnWalk(pTree, CollectInorder, &shape);
            ASSERT_EQ(shape.aInorder, std::vector<int>(reference.begin(), reference.end()));
            int nMaxDepth = 0;
            for (int d : shape.aDepths)
                nMaxDepth = std::max(nMaxDepth, d + 1);
            // A red-black tree of n records has at most 2 log2(n + 1) levels. The logarithm is cut
            // to a whole number before doubling, and the added 1 makes up for that: 1000 records
            // give 19.93, and 2 * 9 + 1 is 19.
            EXPECT_LE(nMaxDepth, 2 * int(std::log2(reference.size() + 1)) + 1);
            ASSERT_TRUE(IsValidRedBlackTree(pTree)) << "step " << nStep;
        }
        // Probes run from -50 to 2049, past both ends of the stored values, so the lookup also
        // meets probes below the smallest and above the largest record.
        int nProbe = int(rng() % 2100) - 50;
        auto it = reference.lower_bound(nProbe);
        EXPECT_EQ(ValueOf(F().pfnLookup(RBLOOKUP_ATLEAST, &nProbe, pTree)),
                  it == reference.end() ? -1 : *it);
    }
    EXPECT_EQ(List(), std::vector<int>(reference.begin(), reference.end()));
}

INSTANTIATE_TEST_SUITE_P(FORMS, RBTREETEST, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(aForms[info.param].szName);
                         });

TEST(RBPOOLTREE, ExhaustedPoolFailsTheInsertAndLeavesTheTree)
{
    RBTREE* pTree = RbPoolInit(CompareInts, nullptr);
    BlockPoolGrow();
    // One record more than there are free blocks. The count is taken after the tree is made, so
    // anything the handle took is already left out.
    std::vector<int> aValues(BlockPoolGetFreeCount() + 1);
    for (size_t i = 0; i + 1 < aValues.size(); ++i) {
        aValues[i] = int(i);
        ASSERT_EQ(RbPoolSearch(&aValues[i], pTree), &aValues[i]);
    }
    // Smaller than the other records, so it would come first if any part of the failed insert had
    // stayed; the FIRST lookup below must still answer 0.
    aValues.back() = -5;
    EXPECT_EQ(RbPoolSearch(&aValues.back(), pTree), nullptr);
    EXPECT_EQ(RbPoolFind(&aValues.back(), pTree), nullptr);
    int nFirst = 0;
    EXPECT_EQ(RbPoolLookup(RBLOOKUP_FIRST, &nFirst, pTree), &aValues[0]);
    RbPoolDestroy(pTree);
    // Destroying the tree must give the node blocks back to the pool.
    EXPECT_GE(BlockPoolGetFreeCount(), aValues.size() - 1);
}
