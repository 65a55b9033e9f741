/*
 * Exercises a family of growable lists: pointer lists that may own their elements, lists of copied
 * values, and sorted forms of both ordered by an integer key. Each test fills a list through Add,
 * changes it and checks order, counts, slot numbers and the array pointer, reading public fields
 * such as nAllocNum and pItems directly. Ownership is observed by counting destructor calls, and
 * lists given static or stack objects have deletion switched off first. The closing tests run
 * calls that must end the program and match the text they print.
 */
#include "lumora/base/libc/listof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Counts its destructions so tests can see what an owning list deletes.
struct TRACKED {
    explicit TRACKED(int* pDeaths) : pDeaths(pDeaths) {}
    ~TRACKED() { ++*pDeaths; }
    // Belongs to the test, which must keep the counter alive longer than every object pointing at
    // it.
    int* pDeaths;
};

struct RECORD {
    int a;
    short b;
    // Both fields must match, which lets the Find test tell {40, -4} from {4, -4}; the padding
    // after the short plays no part.
    bool operator==(const RECORD& o) const { return a == o.a && b == o.b; }
};

std::string SignatureBytes(DWORD dw)
{
    // The fifth byte stays zero and ends the string after the four copied ones. The bytes are
    // taken in memory order, not by numeric value.
    char ach[5] = {};
    memcpy(ach, &dw, 4);
    return ach;
}
} // namespace

// The expected numbers follow n + n/4 + 2 with whole-number division: 0 gives 2, 4 gives 7, 19
// gives 25. The 26th Add outgrows 25 slots and brings the last step, 33. A slot count is recorded
// only when it differs from the one before.
TEST(LISTOF, SlotCountsGrowByAQuarterPlusTwo)
{
    listof<int> l(0);
    valuelistof<int> lv;
    static int aDummy[30];
    std::vector<int> aSeen, aSeenValue;
    for (int i = 0; i < 26; i++) {
        l.Add(&aDummy[i]);
        lv.Add(i);
        if (aSeen.empty() || aSeen.back() != l.nAllocNum)
            aSeen.push_back(l.nAllocNum);
        if (aSeenValue.empty() || aSeenValue.back() != lv.nAllocNum)
            aSeenValue.push_back(lv.nAllocNum);
    }
    std::vector<int> aExpected = {2, 4, 7, 10, 14, 19, 25, 33};
    EXPECT_EQ(aSeen, aExpected);
    EXPECT_EQ(aSeenValue, aExpected);
}

TEST(LISTOF, AddReturnsIndexAndGetReadsBack)
{
    int a = 1, b = 2, c = 3;
    listof<int> l(0);
    EXPECT_EQ(l.Add(&a), 0);
    EXPECT_EQ(l.Add(&b), 1);
    EXPECT_EQ(l.Add(&c), 2);
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.Get(0), &a);
    EXPECT_EQ(l[2], &c);
}

// The signature depends on the constructor used, not on the flag's value: passing 1 gives "LisT"
// just as passing 0 does elsewhere, while bAutoDelete is 1 in both lists here.
TEST(LISTOF, SignatureTellsWhichConstructorBuiltIt)
{
    listof<int> lDefault;
    listof<int> lFlag(1);
    valuelistof<int> lValue;
    sortedlistof<int> lSorted;
    EXPECT_EQ(SignatureBytes(lDefault.dwSignature), "List");
    EXPECT_EQ(SignatureBytes(lFlag.dwSignature), "LisT");
    EXPECT_EQ(SignatureBytes(lValue.dwSignature), "List");
    EXPECT_EQ(SignatureBytes(lSorted.dwSignature), "List");
    EXPECT_EQ(lDefault.bAutoDelete, 1);
    EXPECT_EQ(lFlag.bAutoDelete, 1);
}

TEST(LISTOF, OwningListDeletesWhatItDrops)
{
    int nDeaths = 0;
    {
        listof<TRACKED> l;
        for (int i = 0; i < 5; i++)
            l.Add(new TRACKED(&nDeaths));
        l.Add(nullptr); // null elements are skipped
        l.Remove(0);
        EXPECT_EQ(nDeaths, 1);
        // Replacing an element deletes the old one, hence the second death.
        l.Set(0, new TRACKED(&nDeaths));
        EXPECT_EQ(nDeaths, 2);
        TRACKED* pKept = l.Get(1);
        // Unlike Remove, RemoveItem gives the object back to the caller undeleted, so the count
        // stays at 2 until the explicit delete.
        EXPECT_EQ(l.RemoveItem(pKept), 1);
        EXPECT_EQ(nDeaths, 2);
        delete pKept;
        EXPECT_EQ(nDeaths, 3);
        EXPECT_EQ(l.GetCount(), 4);
    }
    EXPECT_EQ(nDeaths, 6); // the destructor deleted the three left
}

TEST(LISTOF, ListWithOwnershipOffNeverDeletes)
{
    int nDeaths = 0;
    // These live on the stack, so the list must not delete them. The count is checked before they
    // go out of scope, while it can still be 0.
    TRACKED t1(&nDeaths), t2(&nDeaths), t3(&nDeaths);
    {
        listof<TRACKED> l(0);
        EXPECT_EQ(SignatureBytes(l.dwSignature), "LisT");
        l.Add(&t1);
        l.Add(&t2);
        l.Remove(0);
        l.Set(0, &t3);
        l.Clear();
        l.Add(&t1);
    }
    EXPECT_EQ(nDeaths, 0);
}

TEST(LISTOF, RemoveMovesLaterElementsDownAndKeepsSlots)
{
    static int a[5];
    listof<int> l(0);
    for (int& x : a)
        l.Add(&x);
    int nAlloc = l.nAllocNum;
    l.Remove(1);
    ASSERT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l[0], &a[0]);
    EXPECT_EQ(l[1], &a[2]);
    EXPECT_EQ(l[3], &a[4]);
    l.Remove(3); // the last one: nothing to move
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l[2], &a[3]);
    EXPECT_EQ(l.nAllocNum, nAlloc);
}

TEST(LISTOF, RemoveItemTakesOnlyTheFirstMatch)
{
    // All three hold 0, yet &c is not found below: the match is by address, not by the value
    // pointed to.
    int a = 0, b = 0, c = 0;
    listof<int> l(0);
    l.Add(&a);
    l.Add(&b);
    l.Add(&a);
    EXPECT_EQ(l.RemoveItem(&c), 0);
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.RemoveItem(&a), 1);
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l[0], &b);
    EXPECT_EQ(l[1], &a);
}

TEST(LISTOF, ClearFreesTheArraySoTheNextAddStartsAgain)
{
    static int a[5];
    listof<int> l(0);
    for (int& x : a)
        l.Add(&x);
    l.Clear();
    EXPECT_EQ(l.pItems, nullptr);
    EXPECT_EQ(l.nAllocNum, 0);
    l.Add(&a[0]);
    EXPECT_EQ(l.nAllocNum, 2);
}

TEST(LISTOF, SetCountSetAllocAndCompact)
{
    static int a[5];
    listof<int> l(0);
    for (int i = 0; i < 3; i++)
        l.Add(&a[i]);
    // Zero is a special case. Any other number below the current count ends the program, as the
    // death tests show with SetCount(1) on two elements.
    l.SetCount(0); // does nothing
    EXPECT_EQ(l.GetCount(), 3);
    // Three elements sit in 4 slots, so this has to enlarge the array, and it does so to exactly 5
    // without the usual growth step. The two new places are filled before they are read.
    l.SetCount(5);
    EXPECT_EQ(l.GetCount(), 5);
    EXPECT_EQ(l.nAllocNum, 5);
    l.Set(3, &a[3]);
    l.Set(4, &a[4]);
    EXPECT_EQ(l[0], &a[0]);
    l.SetAlloc(9);
    EXPECT_EQ(l.nAllocNum, 9);
    EXPECT_EQ(l[4], &a[4]);
    l.Compact();
    EXPECT_EQ(l.nAllocNum, 5);

    listof<int> lEmpty(0);
    lEmpty.SetAlloc(0); // an empty list with 0 does nothing
    EXPECT_EQ(lEmpty.pItems, nullptr);
    lEmpty.Compact();
    EXPECT_EQ(lEmpty.pItems, nullptr);
}

TEST(VALUELISTOF, HoldsCopiesAndFindsByValue)
{
    valuelistof<RECORD> l;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(l.Add(RECORD{i, short(-i)}), i);
    EXPECT_EQ(l.Get(4)->a, 4);
    l[4].a = 40; // operator[] gives the element itself
    EXPECT_EQ(l.Get(4)->a, 40);
    EXPECT_EQ(l.Find(RECORD{40, -4}), 4);
    EXPECT_EQ(l.Find(RECORD{4, -4}), -1);
    l.Remove(0);
    EXPECT_EQ(l[0].a, 1);
    EXPECT_EQ(l.GetCount(), 9);
}

TEST(VALUELISTOF, AddOfOwnElementSurvivesGrowth)
{
    valuelistof<RECORD> l;
    l.Add(RECORD{7, 7});
    l.Add(RECORD{8, 8});
    // Both slots must be in use here, or the next Add would not need to grow and the case would go
    // untested.
    ASSERT_EQ(l.nAllocNum, 2);
    l.Add(l[0]); // the array moves while the source lies inside it
    EXPECT_EQ(l[2].a, 7);
}

TEST(VALUELISTOF, PopReturnsTheLastAndKeepsTheArray)
{
    valuelistof<int> l;
    l.Add(42);
    EXPECT_EQ(l.Pop(), 42);
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_NE(l.pItems, nullptr);
    EXPECT_EQ(l.nAllocNum, 2);
}

TEST(VALUELISTOF, SetAllocAllowsTheCountAndCompactOfEmptyFrees)
{
    valuelistof<int> l;
    for (int i = 0; i < 3; i++)
        l.Add(i);
    // A value list may be cut to exactly its count, here from 4 slots to 3. The pointer list
    // demands one slot more than its count.
    l.SetAlloc(3);
    EXPECT_EQ(l.nAllocNum, 3);
    EXPECT_EQ(l[2], 2);
    l.SetCount(6);
    EXPECT_EQ(l.GetCount(), 6);
    while (l.GetCount())
        l.Pop();
    l.Compact();
    EXPECT_EQ(l.pItems, nullptr);
    EXPECT_EQ(l.nAllocNum, 0);
    l.SetAlloc(0);
    EXPECT_EQ(l.pItems, nullptr);
}

TEST(SORTEDLISTOF, EqualKeysStayInOrderOfAdding)
{
    char a = 'a', b = 'b', c = 'c', d = 'd';
    sortedlistof<char> l;
    // A sorted list owns its elements by default, and these are stack variables.
    l.bAutoDelete = 0;
    EXPECT_EQ(l.Add(&a, 5), 0);
    EXPECT_EQ(l.Add(&b, 3), 1);
    EXPECT_EQ(l.Add(&c, 5), 2);
    // Add returns the count before the insertion, not the position: d gets 3 although key 1 puts
    // it first. The order goes a, then ba, bac and dbac, with c behind a because equal keys go
    // after those already there.
    EXPECT_EQ(l.Add(&d, 1), 3);
    std::string s;
    for (int i = 0; i < l.GetCount(); i++)
        s += *l[i];
    EXPECT_EQ(s, "dbac");
}

// Inserts the keys in order and returns the items read back in list order.
template <class LIST, class KEY> std::vector<int> SortedOrder(const std::vector<KEY>& aKeys)
{
    // Only the addresses matter. Subtracting the array start from a stored pointer gives back the
    // index of its key, so at most 64 keys may be passed.
    static int aItems[64];
    LIST l;
    l.bAutoDelete = 0;
    for (size_t i = 0; i < aKeys.size(); i++)
        l.Add(&aItems[i], aKeys[i]);
    std::vector<int> aOrder;
    for (int i = 0; i < l.GetCount(); i++)
        aOrder.push_back(int(l.Get(i) - aItems));
    return aOrder;
}

TEST(SORTEDLISTOF, KeysCompareUnsignedOrSigned)
{
    // As an unsigned key 0xFFFFFFFF is the largest and goes last; the same bits as a signed -1 go
    // first in the list below.
    std::vector<int> aUnsigned = SortedOrder<sortedlistof<int>, DWORD>({0xFFFFFFFFu, 1u, 0u});
    EXPECT_EQ(aUnsigned, (std::vector<int>{2, 1, 0}));
    std::vector<int> aSigned = SortedOrder<intsortedlistof<int>, LONG>({1, -1, 0});
    EXPECT_EQ(aSigned, (std::vector<int>{1, 2, 0}));
}

TEST(SORTEDLISTOF, MatchesAStableSortOnManyKeys)
{
    // Small key range so that runs of equal keys are common.
    std::vector<DWORD> aKeys;
    // A fixed seed and wrapping unsigned arithmetic give the same keys on every run. Sixty keys
    // with values 0 to 6 are bound to repeat.
    unsigned nSeed = 12345;
    for (int i = 0; i < 60; i++) {
        nSeed = nSeed * 1103515245u + 12345u;
        aKeys.push_back((nSeed >> 16) % 7);
    }
    std::vector<int> aOrder = SortedOrder<sortedlistof<int>, DWORD>(aKeys);
    std::vector<int> aExpected(aKeys.size());
    for (size_t i = 0; i < aKeys.size(); i++)
        aExpected[i] = int(i);
    // Compares keys only, so indices with equal keys keep their rising order, which is the order
    // of adding.
    std::stable_sort(aExpected.begin(), aExpected.end(),
                     [&](int x, int y) { return aKeys[x] < aKeys[y]; });
    EXPECT_EQ(aOrder, aExpected);
}

TEST(SORTEDLISTOF, ClearDeletesButKeepsTheArray)
{
    int nDeaths = 0;
    sortedlistof<TRACKED> l;
    for (int i = 0; i < 5; i++)
        l.Add(new TRACKED(&nDeaths), DWORD(i));
    l.Add(nullptr, 2);
    int nAlloc = l.nAllocNum;
    TRACKED* pTaken = l.Get(0);
    EXPECT_EQ(l.RemoveItem(pTaken), 1);
    delete pTaken;
    l.Clear();
    // One death comes from the explicit delete and four from Clear; the null element adds none.
    EXPECT_EQ(nDeaths, 5);
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.nAllocNum, nAlloc);
    EXPECT_NE(l.pItems, nullptr);
}

TEST(SORTEDVALUELISTOF, InsertsCopiesByKey)
{
    sortedvaluelistof<RECORD> l;
    EXPECT_EQ(l.Add(RECORD{1, 0}, 5), 0);
    EXPECT_EQ(l.Add(RECORD{2, 0}, 3), 1);
    EXPECT_EQ(l.Add(RECORD{3, 0}, 5), 2);
    // Unsigned comparison puts this key last. Compared as signed it would be -1 and come first.
    EXPECT_EQ(l.Add(RECORD{4, 0}, 0xFFFFFFFFu), 3);
    EXPECT_EQ(l.Add(RECORD{5, 0}, 1), 4);
    std::vector<int> aOrder;
    for (int i = 0; i < l.GetCount(); i++)
        aOrder.push_back(l[i].a);
    EXPECT_EQ(aOrder, (std::vector<int>{5, 2, 1, 3, 4}));
    int nAlloc = l.nAllocNum;
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.nAllocNum, nAlloc);
}

// Each statement runs in a child process, so the lists here stay unchanged from one check to the
// next. The expected text is a regular expression, hence the escaped plus sign. Id or n in it
// tells a failed Get, Set or Remove from a failed operator[].
TEST(LISTOFDeathTest, IndexChecksEndTheProgramWithTheirText)
{
    static int a[2];
    listof<int> l(0);
    l.Add(&a[0]);
    l.Add(&a[1]);
    valuelistof<int> lv;
    lv.Add(1);
    sortedlistof<int> ls;
    ls.bAutoDelete = 0;
    ls.Add(&a[0], 1);
    intsortedlistof<int> li;
    li.bAutoDelete = 0;
    li.Add(&a[0], -1);
    sortedvaluelistof<int> lsv;

    EXPECT_DEATH(l.Get(-1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(l.Get(2), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(l.Set(2, nullptr), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(l.Remove(-1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(l[2], "n >= 0 && n < nCount");
    EXPECT_DEATH(l.SetCount(1), "nCount <= nNewNum");
    EXPECT_DEATH(l.SetAlloc(2), "nCount \\+ 1 <= nNewAllocNum");
    EXPECT_DEATH(lv.Get(1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(lv.Remove(1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(lv[-1], "n >= 0 && n < nCount");
    EXPECT_DEATH(lv.SetAlloc(0), "nCount <= nNewAllocNum");
    EXPECT_DEATH(lv.SetCount(-1), "nCount <= nNewNum");
    EXPECT_DEATH(ls.Get(1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(ls[1], "n >= 0 && n < nCount");
    EXPECT_DEATH(li.Get(1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(lsv[0], "n >= 0 && n < nCount");
}

TEST(LISTOFDeathTest, PopFromAnEmptyListIsFatal)
{
    valuelistof<int> l;
    // Requires a normal exit with code 1, which is stricter than EXPECT_DEATH, where any nonzero
    // exit or a signal will do.
    EXPECT_EXIT(l.Pop(), testing::ExitedWithCode(1), "Pop from an empty list");
}

// An array that cannot grow stops the program instead of storing null and losing every
// element. (The C heap of sanitizer builds reports such a request itself.)
TEST(LISTOFDeathTest, FailedGrowthIsFatal)
{
#if defined(ZQ_SYSTEM_HEAP)
    GTEST_SKIP() << "the sanitizer's heap refuses the request with its own report";
#else
    struct MEGABYTE {
        char ach[1 << 20];
    };
    valuelistof<MEGABYTE> l;
    // 2^30 elements of 2^20 bytes ask for 2^50 bytes. Either message is accepted, since the
    // request may be stopped at more than one place.
    EXPECT_DEATH(l.SetAlloc(1 << 30), "Out of memory|nContinousPageCount");
#endif
}
