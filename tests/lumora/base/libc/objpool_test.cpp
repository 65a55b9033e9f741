// The paged record pool: records keep their addresses while pages are added, come zero-filled
// and in order, pages hold 2^shift records, and emptying lets the pool start again.
#include "lumora/base/libc/objpool.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct REC {
    int a;
    REC* pOther;
};
} // namespace

TEST(OBJPOOL, RecordsStayPutAcrossPagesAndComeZeroFilled)
{
    struct CASE {
        // A shift of 7 gives 128 records a page, so 128 records fill one page and the 129th opens
        // a second; a shift of 3 puts 17 records on pages of 8, 8 and 1.
        int nShift, nRecords, nPages;
    } aCases[] = {{7, 0, 0}, {7, 1, 1}, {7, 128, 1}, {7, 129, 2}, {0, 5, 5}, {3, 17, 3}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nShift << " " << c.nRecords);
        objpool<REC> pool(c.nShift);
        std::vector<REC*> a;
        for (int i = 0; i < c.nRecords; i++) {
            REC* p = pool.Alloc();
            EXPECT_EQ(p->a, 0);
            EXPECT_EQ(p->pOther, nullptr);
            p->a = i + 1;
            // Both fields get new values, so a record handed out twice or overlapping an earlier
            // one would fail the zero checks above.
            p->pOther = a.empty() ? nullptr : a.back();
            a.push_back(p);
        }
        EXPECT_EQ(pool.GetCount(), c.nRecords);
        EXPECT_EQ(pool.GetPageCount(), c.nPages);
        // Read back after the last page was added, so moved or overwritten records show here.
        for (int i = 0; i < c.nRecords; i++) {
            EXPECT_EQ(pool.Get(i), a[size_t(i)]);
            EXPECT_EQ(pool.Get(i)->a, i + 1);
        }
        EXPECT_EQ(std::set<REC*>(a.begin(), a.end()).size(), a.size());
    }
}

TEST(OBJPOOL, EmptyingStartsAgainWithZeroFilledRecords)
{
    objpool<REC> pool(2);
    for (int i = 0; i < 9; i++)
        pool.Alloc()->a = 7;
    pool.Reset(1);
    EXPECT_EQ(pool.GetCount(), 0);
    EXPECT_EQ(pool.GetPageCount(), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pool.Alloc()->a, 0);
    // Three records on two pages show that Reset took 1 as the new shift, two records a page; the
    // old shift of 2 would need one page.
    EXPECT_EQ(pool.GetPageCount(), 2);
}

TEST(OBJPOOLDEATH, AnIndexOutsideTheRecordsIsABug)
{
    objpool<REC> pool(7);
    pool.Alloc();
    EXPECT_DEATH(pool.Get(1), "Id >= 0 && Id < nCount");
    EXPECT_DEATH(pool.Get(-1), "Id >= 0 && Id < nCount");
}
