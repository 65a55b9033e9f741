// Search hit lists: sorting by key, merging by id, the intersections that combine the words
// of a query, and the word-count filter.
#include <gtest/gtest.h>

#include "gpslib/search/recordlist.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{

struct HIT {
    DWORD nId, nKey;
    WORD nFlags;
};

std::unique_ptr<RECORDLIST> Make(const std::vector<HIT>& a)
{
    std::unique_ptr<RECORDLIST> p(new RECORDLIST);
    for (const HIT& h : a) {
        RECORDLISTREC rec = {};
        rec.nId = h.nId, rec.nKey = h.nKey, rec.nFlags = h.nFlags, rec.nExtra = h.nKey + 1;
        p->Add(rec);
    }
    return p;
}

std::vector<HIT> Hits(const RECORDLIST* p)
{
    std::vector<HIT> a;
    for (int i = 0; p && i < p->GetCount(); i++)
        a.push_back({(*p)[i].nId, (*p)[i].nKey, (*p)[i].nFlags});
    return a;
}

bool operator==(const HIT& a, const HIT& b)
{
    return a.nId == b.nId && a.nKey == b.nKey && a.nFlags == b.nFlags;
}

std::ostream& operator<<(std::ostream& os, const HIT& h)
{
    return os << "{" << h.nId << "," << h.nKey << "," << h.nFlags << "}";
}

} // namespace

TEST(RECORDLIST, SortAndMergeJoinTheHitsOfOneId)
{
    struct CASE {
        std::vector<HIT> in;
        int nFrom;
        std::vector<HIT> out;
    } aCases[] = {
        {{}, 0, {}},
        {{{5, 9, 1}}, 0, {{5, 9, 1}}},
        {{{5, 9, 1}, {2, 4, 2}, {5, 3, 4}}, 0, {{2, 4, 2}, {5, 3, 5}}},
        {{{7, 1, 1}, {7, 2, 2}, {7, 0xFFFFFFFF, 4}}, 0, {{7, 1, 7}}},
        // From a position: the hits before it stay as they are.
        {{{9, 1, 1}, {3, 1, 1}, {8, 5, 1}, {3, 2, 2}, {8, 4, 2}},
         2,
         {{9, 1, 1}, {3, 1, 1}, {3, 2, 2}, {8, 4, 3}}},
        {{{1, 1, 1}}, 1, {{1, 1, 1}}},
    };
    for (const CASE& c : aCases) {
        auto p = Make(c.in);
        p->SortAndMergeFrom(c.nFrom);
        EXPECT_EQ(Hits(p.get()), c.out);
    }
}

TEST(RECORDLIST, SortIsByUnsignedKeyAndStable)
{
    auto p = Make({{1, 0x80000000, 0}, {2, 5, 0}, {3, 5, 1}, {4, 0, 0}});
    p->Sort();
    EXPECT_EQ(Hits(p.get()),
              (std::vector<HIT>{{4, 0, 0}, {2, 5, 0}, {3, 5, 1}, {1, 0x80000000, 0}}));
    p->Truncate(2);
    EXPECT_EQ(p->GetCount(), 2);
    p->Truncate(5);
    EXPECT_EQ(p->GetCount(), 2);
    auto q = Make({{9, 1, 1}});
    p->Append(q.get());
    p->Append(nullptr);
    EXPECT_EQ(p->GetCount(), 3);
    EXPECT_EQ((*p)[2].nExtra, 2u) << "appended hits are copies with every field";
}

TEST(RECORDLIST, IntersectKeepsIdsOfTwoConsecutiveHits)
{
    // Each hit whose id the hit before it (by id) has too, as a copy: Intersect with the
    // smaller key and its own flags, IntersectOrFlags with its own key and both flags.
    struct CASE {
        std::vector<HIT> in;
        std::vector<HIT> out, outOrFlags;
    } aCases[] = {
        {{}, {}, {}},
        {{{1, 1, 1}}, {}, {}},
        {{{4, 9, 1}, {2, 5, 1}, {4, 3, 2}, {3, 1, 1}}, {{4, 3, 2}}, {{4, 3, 3}}},
        {{{1, 7, 1}, {1, 2, 2}, {2, 1, 1}, {2, 8, 4}},
         {{1, 2, 2}, {2, 1, 4}},
         {{1, 2, 3}, {2, 8, 5}}},
        // An id three times gives two hits.
        {{{6, 1, 1}, {6, 2, 2}, {6, 3, 4}}, {{6, 1, 2}, {6, 2, 4}}, {{6, 2, 3}, {6, 3, 6}}},
    };
    for (const CASE& c : aCases) {
        for (bool bOrFlags : {false, true}) {
            auto p = Make(c.in);
            p->pNameSource = reinterpret_cast<NAMETABLE*>(p.get());
            std::unique_ptr<RECORDLIST> r(bOrFlags ? p->IntersectOrFlags() : p->Intersect());
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(Hits(r.get()), bOrFlags ? c.outOrFlags : c.out) << bOrFlags;
            if (bOrFlags) {
                for (int i = 0; i < r->GetCount(); i++)
                    EXPECT_EQ((*r)[i].nExtra, (*r)[i].nKey + 1) << "the copied hit's own";
            }
            // The list's table goes with its hits; an empty list answers at once.
            EXPECT_EQ(r->pNameSource, c.in.empty() ? nullptr : p->pNameSource);
        }
    }
}

TEST(RECORDLIST, SetCountMakesRoomForHitsTheCallerFills)
{
    auto p = Make({{1, 1, 1}, {2, 2, 2}});
    p->SetCount(0);
    EXPECT_EQ(p->GetCount(), 2) << "0 changes nothing";
    p->SetCount(4);
    ASSERT_EQ(p->GetCount(), 4);
    (*p)[2] = {3, 3, 3, 0, 0};
    (*p)[3] = {4, 4, 4, 0, 0};
    EXPECT_EQ(Hits(p.get()), (std::vector<HIT>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}));
    EXPECT_DEATH(p->SetCount(3), "nCount <= nNewNum");
}

TEST(RECORDLISTSINK, MakesItsListOnFirstUseAndAppendsEachList)
{
    RECORDLISTSINK sink;
    EXPECT_EQ(sink.Add(nullptr), 1);
    ASSERT_NE(sink.pList, nullptr) << "made on first use, even for no list";
    EXPECT_EQ(sink.pList->GetCount(), 0);
    auto a = Make({{1, 1, 1}}), b = Make({{2, 2, 2}, {1, 0, 4}});
    EXPECT_EQ(sink.Add(a.get()), 1);
    EXPECT_EQ(sink.Add(b.get()), 1);
    EXPECT_EQ(Hits(sink.pList), (std::vector<HIT>{{1, 1, 1}, {2, 2, 2}, {1, 0, 4}}));
    delete sink.pList;
    RECORDLISTSINK named;
    a->pNameSource = reinterpret_cast<NAMETABLE*>(a.get());
    named.Add(a.get());
    EXPECT_EQ(named.pList->pNameSource, a->pNameSource) << "the first list's name table";
    delete named.pList;
}

TEST(RECORDLIST, IntersectWithAndTheWordCountFilter)
{
    struct CASE {
        std::vector<HIT> a, b, out;
    } aCases[] = {
        {{}, {}, {}},
        {{{1, 1, 1}}, {}, {}},
        {{}, {{1, 1, 1}}, {}},
        {{{1, 9, 1}, {3, 8, 1}, {5, 7, 1}},
         {{0, 1, 2}, {3, 2, 2}, {4, 1, 2}, {5, 1, 2}},
         {{3, 8, 1}, {5, 7, 1}}},
        {{{2, 1, 1}}, {{2, 0, 0}}, {{2, 1, 1}}},
    };
    for (const CASE& c : aCases) {
        auto a = Make(c.a), b = Make(c.b);
        std::unique_ptr<RECORDLIST> r(a->IntersectWith(b.get()));
        EXPECT_EQ(Hits(r.get()), c.out) << "this list's hits, as they are";
    }
    auto p = Make({{1, 1, 0}, {2, 1, 1}, {3, 1, 3}, {4, 1, 0x8001}, {5, 1, 0xFFFF}});
    struct COUNT {
        int n;
        std::vector<DWORD> aIds;
    } aCounts[] = {{0, {1, 2, 3, 4, 5}}, {1, {2, 3, 4, 5}}, {2, {3, 4, 5}}, {3, {5}}, {17, {}}};
    for (const COUNT& c : aCounts) {
        std::unique_ptr<RECORDLIST> r(p->FilterMinMatches(c.n));
        std::vector<DWORD> aIds;
        for (const HIT& h : Hits(r.get()))
            aIds.push_back(h.nId);
        EXPECT_EQ(aIds, c.aIds) << c.n;
    }
    RECORDLIST empty;
    std::unique_ptr<RECORDLIST> r(empty.FilterMinMatches(1));
    EXPECT_EQ(r->GetCount(), 0);
}

TEST(RECORDLIST, GrowAddsZeroedHitsAndSetFileMarksThemAll)
{
    auto p = Make({{1, 1, 1}});
    int nAt = p->Grow(3);
    EXPECT_EQ(nAt, 1);
    EXPECT_EQ(p->GetCount(), 4);
    EXPECT_EQ((*p)[3].nId, 0u);
    EXPECT_EQ(p->Grow(0), 4);
    p->SetFile(7);
    for (int i = 0; i < p->GetCount(); i++)
        EXPECT_EQ((*p)[i].nFile, 7);
    EXPECT_EQ(ADMIDX_GETTYPE(0x30000005), DWORD(ADMIDXTYPE_UK7ZIP));
    EXPECT_EQ(ADMIDX_GETKEY(0x30000005), 5u);
}

// Sorting and merging against the standard library's stable sort, on lists short and longer
// than the sorts keep on the stack, with keys and ids that share most of their bytes or none,
// already sorted, reversed and at random.
TEST(RECORDLIST, SortAndMergeAgreeWithAStableSortAtEverySize)
{
    std::mt19937 r(46);
    const int anSizes[] = {0, 1, 2, 3, 17, 300, 511, 512, 513, 1500};
    const DWORD anSpread[] = {1, 3, 0x300, 0xFFFFFFFF};
    for (int n : anSizes) {
        for (DWORD nSpread : anSpread) {
            for (int nOrder = 0; nOrder < 3; nOrder++) {
                std::vector<RECORDLISTREC> a(static_cast<size_t>(n));
                for (size_t i = 0; i < a.size(); i++) {
                    a[i] = {};
                    a[i].nId = 0x12000000u + DWORD(r() % (nSpread == 1 ? 2 : nSpread));
                    a[i].nKey = 0x8F000000u + DWORD(r() % nSpread);
                    a[i].nFlags = WORD(1u << (i % 16));
                    a[i].nExtra = DWORD(i);
                }
                auto byKey = [](const RECORDLISTREC& x, const RECORDLISTREC& y) {
                    return x.nKey < y.nKey;
                };
                if (nOrder == 1)
                    std::stable_sort(a.begin(), a.end(), byKey);
                if (nOrder == 2)
                    std::reverse(a.begin(), a.end());
                RECORDLIST list, merged;
                for (const RECORDLISTREC& h : a)
                    list.Add(h), merged.Add(h);
                list.Sort();
                std::vector<RECORDLISTREC> want = a;
                std::stable_sort(want.begin(), want.end(), byKey);
                for (int i = 0; i < n; i++) {
                    ASSERT_EQ(list[i].nKey, want[size_t(i)].nKey) << n << " " << nSpread;
                    ASSERT_EQ(list[i].nExtra, want[size_t(i)].nExtra) << "stable: " << n;
                }
                // Merging: each id once, in ascending order, with its first hit's extra, the
                // smallest key and every flag.
                merged.SortAndMerge();
                std::map<DWORD, RECORDLISTREC> ids;
                for (const RECORDLISTREC& h : a) {
                    auto found = ids.emplace(h.nId, h);
                    if (!found.second) {
                        found.first->second.nKey = std::min(found.first->second.nKey, h.nKey);
                        found.first->second.nFlags |= h.nFlags;
                    }
                }
                ASSERT_EQ(size_t(merged.GetCount()), ids.size());
                int i = 0;
                for (const auto& id : ids) {
                    EXPECT_EQ(merged[i].nId, id.first);
                    EXPECT_EQ(merged[i].nKey, id.second.nKey);
                    EXPECT_EQ(merged[i].nFlags, id.second.nFlags);
                    EXPECT_EQ(merged[i].nExtra, id.second.nExtra);
                    i++;
                }
            }
        }
    }
}

// Merging hits that are sorted by key next: whatever order they come in, the list sorted by key
// afterwards is the one that merging by id gives, for lists in key order with distinct ids
// (left as they are), with an id twice (near or far apart, also past the table's size), with
// equal keys out of id order, and for hits from a later position only.
TEST(RECORDLIST, MergeFromGivesWhatMergingByIdGivesOnceSortedByKey)
{
    std::mt19937 r(4646);
    const int anSizes[] = {0, 1, 2, 3, 300, 512, 513, 900};
    for (int n : anSizes) {
        for (int nShape = 0; nShape < 5; nShape++) {
            std::vector<RECORDLISTREC> a(static_cast<size_t>(n));
            for (size_t i = 0; i < a.size(); i++) {
                a[i] = {};
                // In key order with distinct ids; ids that collide in a small table's slots.
                a[i].nKey = 0xFFC00000u + DWORD(i) * 3;
                a[i].nId = 0x10000000u + DWORD(i) * 1024;
                a[i].nFlags = WORD(1u << (i % 16));
                a[i].nExtra = DWORD(i);
            }
            if (nShape == 1 && n > 1)
                a[size_t(n) - 1].nId = a[0].nId; // an id twice, far apart
            if (nShape == 2 && n > 2)
                a[2].nId = a[1].nId; // twice, side by side
            if (nShape == 3 && n > 1) {
                a[1].nKey = a[0].nKey; // equal keys, ids descending
                std::swap(a[0].nId, a[1].nId);
            }
            if (nShape == 4)
                std::shuffle(a.begin(), a.end(), r);
            for (int nFrom : {0, 1}) {
                RECORDLIST want, got;
                RECORDLISTREC lead = {};
                lead.nId = 1, lead.nKey = 7;
                want.Add(lead), got.Add(lead);
                for (const RECORDLISTREC& h : a)
                    want.Add(h), got.Add(h);
                want.SortAndMergeFrom(nFrom);
                want.Sort();
                got.MergeFrom(nFrom);
                got.Sort();
                ASSERT_EQ(got.GetCount(), want.GetCount()) << n << " " << nShape;
                for (int i = 0; i < want.GetCount(); i++) {
                    ASSERT_EQ(got[i].nId, want[i].nId) << n << " " << nShape << " " << i;
                    ASSERT_EQ(got[i].nKey, want[i].nKey) << n << " " << nShape << " " << i;
                    ASSERT_EQ(got[i].nFlags, want[i].nFlags) << n << " " << nShape << " " << i;
                    ASSERT_EQ(got[i].nExtra, want[i].nExtra) << n << " " << nShape << " " << i;
                }
            }
        }
    }
}
