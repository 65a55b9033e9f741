// The itinerary's records: kinds, lists and entry ids, and the route-wide notices.
#include "tests/gpslib/algorithm/guidancetesting.h"
#include "tests/gpslib/algorithm/itinertesting.h"

namespace
{

class ITINERRECORDS : public ITINERTEST
{
};

// Only kind 1 depends on the class here: it stays 1 in class 0 and becomes 2 in classes 5 and 16,
// while 3 and 4 pass through unchanged.
TEST_F(ITINERRECORDS, AdjustKindTurnsMotorwaysOffTheTopClassIntoRoads)
{
    struct CASE {
        int fow, nClass, nKind;
    };
    const CASE aCases[] = {{1, 0, 1}, {1, 5, 2}, {4, 5, 4}, {3, 0, 3}, {1, 16, 2}};
    for (const CASE& c : aCases)
        EXPECT_EQ(ITINER::AdjustKind(c.fow, c.nClass), c.nKind) << c.fow << " " << c.nClass;
}

TEST_F(ITINERRECORDS, EntryIdsNameTheirList)
{
    // An entry id holds the list number in its high 16 bits and the index within that list in the
    // low 16, so 1 << 16 is the first record of list 1.
    for (int nList = 0; nList < 3; nList++) {
        auto* d = new ITINERDESC;
        d->nLength = 100 + nList;
        it.GetList(nList)->Add(d);
    }
    EXPECT_EQ(it.GetEntry(0)->nLength, 100);
    EXPECT_EQ(it.GetEntry(1 << 16)->nLength, 101);
    EXPECT_EQ(it.GetEntry(2 << 16)->nLength, 102);
    ReportFatalsOnStderr();
    // There is no list 3, which ends in the bare "0" report. Id 1 picks a valid list but its
    // second record, and the list holds just one, so the range check fails instead.
    EXPECT_DEATH(it.GetEntry(3 << 16), FatalPattern("0"));
    EXPECT_DEATH(it.GetEntry(1), FatalPattern("nEntry>=0 && nEntry < list->nCount"));
}

TEST_F(ITINERRECORDS, CountNoticesTakeTheSingularOrThePluralText)
{
    ROUTENOTICE_COUNT n("You have to board ferry", "You have to board ferry %d times", 1, 1);
    struct CASE {
        int nCount;
        const char* szText;
    };
    const CASE aCases[] = {{1, "You have to board ferry"},
                           {3, "You have to board ferry 3 times"},
                           {12, "You have to board ferry 12 times"}};
    // One notice object serves all the cases, so the text has to be put together from nCount at
    // each GetText call.
    for (const CASE& c : aCases) {
        n.nCount = c.nCount;
        EXPECT_EQ(ItinerText(n.GetText()), c.szText);
    }
    EXPECT_EQ(n.GetId(), 1);
    EXPECT_EQ(n.GetIcon(), 1);
}

// A chain of segments west to east, one per form of way and flags given.
ROADGRAPH Chain(const std::vector<std::pair<int, BYTE>>& aSegments, int nLength = 400)
{
    ROADGRAPH g;
    int a = g.AddArea(2);
    // n segments need n + 1 junctions, hence the <=; junction k lies at k * nLength, and segment k
    // joins junctions k and k + 1.
    for (size_t k = 0; k <= aSegments.size(); k++)
        g.AddJunction(a, int32_t(k) * nLength, 0);
    for (size_t k = 0; k < aSegments.size(); k++) {
        RGSEGMENT s;
        s.nFrom = int(k);
        s.nTo = int(k) + 1;
        s.nFow = aSegments[k].first;
        s.nFlags = BYTE(SEGFLAG_OPEN_FORWARD | SEGFLAG_OPEN_BACKWARD | aSegments[k].second);
        s.nRoad = 1;
        g.AddSegment(s);
    }
    return g;
}

std::vector<int> Path(size_t n)
{
    std::vector<int> a;
    for (size_t k = 0; k < n; k++)
        a.push_back(int(k));
    return a;
}

TEST_F(ITINERRECORDS, ANoticeIsMadeOnceAndFerriesCountBoardings)
{
    // Two ferry segments in a row are one boarding; a road, then a ferry again, the second.
    ROADGRAPH g = Chain({{3, SEGFLAG_TOLL}, {25, 0}, {25, 0}, {3, SEGFLAG_TOLL}, {25, 0}, {3, 0}});
    Open(g);
    // Six segments make seven junctions, 0 to 6.
    LayRoute(g, Path(7));
    it.Build();
    int nTolls = 0, nFerries = 0;
    for (int k = 0; k < it.lNotices.GetCount(); k++) {
        nTolls += it.lNotices[k]->GetId() == ROUTENOTICE_TOLL;
        nFerries += it.lNotices[k]->GetId() == ROUTENOTICE_FERRY;
    }
    // The two toll stretches are apart, yet they share one notice. The ferries also share one, and
    // their second boarding shows in its nCount.
    EXPECT_EQ(nTolls, 1);
    ASSERT_EQ(nFerries, 1);
    auto* pFerry = static_cast<ROUTENOTICE_COUNT*>(it.FindNotice(ROUTENOTICE_FERRY));
    EXPECT_EQ(pFerry->nCount, 2);
    EXPECT_EQ(ItinerText(pFerry->GetText()), "You have to board ferry 2 times");
}

} // namespace
