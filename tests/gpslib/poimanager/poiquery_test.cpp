// The POI query manager over writer-built index sets of four leaves: hits keyed by distance
// and kept to a range of POI numbers, leaves read nearest first, the 300 nearest kept and the
// search ended by the 300th distance, the map files around a position, and a search without a
// radius.
#include <gtest/gtest.h>

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/searchindex.h"
#include "gpslib/poimanager/poifilter.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "tests/gpslib/poimanager/poimanagertesting.h"

#include <algorithm>
#include <memory>
#include <set>

namespace
{

class POIQUERY : public POIQUERYTEST
{
protected:
    // Steps the manager to its end; answers how many steps read a leaf.
    static int RunToEnd(QUERYMGR_POI* p)
    {
        int n = 0;
        while (p->Step())
            n++;
        EXPECT_FALSE(p->Step()) << "a complete search stays complete";
        return n;
    }
    static void ExpectNearestFirst(const RECORDLIST* p)
    {
        for (int i = 1; p && i < p->GetCount(); i++)
            EXPECT_LE((*p)[i - 1].nKey, (*p)[i].nKey) << "nearest first";
    }
};

// POIs 10..14 eastwards from the point, 25,600 units (about 340 m here) apart.
TEST_F(POIQUERY, TheFactoryKeysPoisByDistanceWithinTheirRange)
{
    std::vector<PLACEDPOI> aEast;
    for (DWORD i = 0; i < 5; i++)
        aEast.push_back({10 + i, QUAD_WEST + 256 * 100 * int32_t(i), QUAD_NORTH});
    OpenFiles({QuadPoiMap(0x00400400, {aEast})});
    struct CASE {
        DWORD nFilter;
        DWORD nRadius;
        int32_t nFirst, nEnd;
        std::vector<DWORD> aIds;
    } aCases[] = {
        {0, 0, 0, 0, {10, 11, 12, 13, 14}},
        {POI_RECORDLISTFACTORYFILTER_DISTANCE, 0, 0, 0, {10}},
        {POI_RECORDLISTFACTORYFILTER_RANGE, 0, 11, 13, {11, 12}}, // first in, end out
        {POI_RECORDLISTFACTORYFILTER_DISTANCE | POI_RECORDLISTFACTORYFILTER_RANGE, 0, 11, 13, {}},
    };
    DWORD nSecond = 0;
    for (const CASE& c : aCases) {
        POIRECORDLISTFACTORY factory;
        factory.centre = GEOCOORD(QUAD_WEST, QUAD_NORTH);
        factory.nFilterType = c.nFilter;
        factory.nRadius = c.nRadius, factory.nRangeFirst = c.nFirst, factory.nRangeEnd = c.nEnd;
        std::unique_ptr<RECORDLIST> r(QueryIndex(PoiWords({u"bank"}).get(), File(0),
                                                 IndexId(INDEXFAMILY_SET, 0), File(0)->pPoiTable,
                                                 &factory, 1, 0));
        ASSERT_NE(r, nullptr);
        r->Sort();
        EXPECT_EQ(HitIds(r.get()), c.aIds) << c.nFilter;
        if (c.nFilter == 0) {
            EXPECT_EQ((*r)[0].nKey, 0u);
            nSecond = (*r)[1].nKey;
            EXPECT_GT((*r)[2].nKey, nSecond);
        }
    }
    ASSERT_GT(nSecond, 300u);
    // A POI exactly at the radius is kept; a metre less leaves it out.
    for (DWORD nRadius : {nSecond, nSecond - 1}) {
        POIRECORDLISTFACTORY factory;
        factory.centre = GEOCOORD(QUAD_WEST, QUAD_NORTH);
        factory.nFilterType = POI_RECORDLISTFACTORYFILTER_DISTANCE;
        factory.nRadius = nRadius;
        std::unique_ptr<RECORDLIST> r(QueryIndex(PoiWords({u"ba"}).get(), File(0),
                                                 IndexId(INDEXFAMILY_SET, 0), nullptr, &factory, 1,
                                                 0));
        EXPECT_EQ(HitIds(r.get()).size(), nRadius == nSecond ? 2u : 1u) << nRadius;
    }
}

// One POI in each leaf; the centre lies inside the north-west leaf.
TEST_F(POIQUERY, FewerThan300PoisReadEveryLeafNearestLeafFirst)
{
    const int32_t cx = QUAD_WEST + 256 * 10, cy = QUAD_NORTH - 256 * 10;
    OpenFiles({QuadPoiMap(0x00400400, {{{1, cx + 256 * 5, cy}},
                                       {{2, cx, QUAD_MIDY - 256 * 5}},
                                       {{3, QUAD_MIDX + 256 * 5, cy}},
                                       {{4, QUAD_MIDX + 256 * 20, QUAD_MIDY - 256 * 20}}})});
    INDEXSET* pSet = pDB->GetIndexSet(0);
    ASSERT_NE(pSet, nullptr);
    ASSERT_EQ(pSet->GetCount(), 4);
    pDB->ReleaseObject(pSet);
    POIRECORDLISTFACTORY factory;
    factory.centre = GEOCOORD(cx, cy);
    factory.nFilterType = POI_RECORDLISTFACTORYFILTER_DISTANCE;
    factory.nRadius = 100000;
    valuelistof<POIQUERYRANGE> lRanges;
    lRanges.Add({File(0), 0, 0});
    std::unique_ptr<QUERYMGR_POI> p(
        QUERYMGR_POI::Query(PoiWords({u"bank"}).get(), lRanges, factory, 1));
    ASSERT_EQ(p->GetWorkCount(), 4);
    EXPECT_EQ(p->GetWork(0).nBlock, QUAD_NW) << "the leaf holding the centre comes first";
    EXPECT_EQ(p->GetWork(0).nLeast, 0u);
    for (int i = 1; i < p->GetWorkCount(); i++) {
        EXPECT_LE(p->GetWork(i - 1).nLeast, p->GetWork(i).nLeast);
        EXPECT_GT(p->GetWork(i).nLeast, 0u);
    }
    EXPECT_EQ(p->GetResult(), nullptr) << "nothing before the first step";
    EXPECT_EQ(RunToEnd(p.get()), 4);
    std::vector<DWORD> aIds = HitIds(p->GetResult());
    std::sort(aIds.begin(), aIds.end());
    EXPECT_EQ(aIds, (std::vector<DWORD>{1, 2, 3, 4}));
    ExpectNearestFirst(p->GetResult());
    EXPECT_EQ(p->GetLimit(), 0xFFFFFFFFu) << "no limit below 300 hits";
}

// 300 POIs at the centre, which lies on the edge between the two northern leaves: the limit
// becomes 0, the other leaf at distance 0 is still read, and the southern ones end the search.
TEST_F(POIQUERY, The300thDistanceLimitsTheLeavesRead)
{
    const int32_t cx = QUAD_MIDX, cy = QUAD_MIDY + 256 * 20;
    std::vector<PLACEDPOI> aCentre;
    for (DWORD i = 0; i < 300; i++)
        aCentre.push_back({i, cx, cy});
    OpenFiles({QuadPoiMap(0x00400400, {aCentre,
                                       {{2000, QUAD_WEST + 256, QUAD_MIDY - 256}},
                                       {{1000, cx + 256 * 2, cy}},
                                       {{3000, QUAD_MIDX + 256, QUAD_MIDY - 256}}})});
    POIRECORDLISTFACTORY factory;
    factory.centre = GEOCOORD(cx, cy);
    factory.nFilterType = POI_RECORDLISTFACTORYFILTER_DISTANCE;
    factory.nRadius = 100000;
    valuelistof<POIQUERYRANGE> lRanges;
    lRanges.Add({File(0), 0, 0});
    std::unique_ptr<QUERYMGR_POI> p(QUERYMGR_POI::Query(nullptr, lRanges, factory, 1));
    ASSERT_EQ(p->GetWorkCount(), 4);
    EXPECT_EQ(p->GetWork(1).nLeast, 0u);
    EXPECT_GT(p->GetWork(2).nLeast, 0u);
    EXPECT_EQ(RunToEnd(p.get()), 2) << "the leaf at the limit is read, the one beyond is not";
    EXPECT_EQ(p->GetNext(), 2);
    EXPECT_EQ(p->GetLimit(), 0u);
    ASSERT_EQ(p->GetResult()->GetCount(), 300);
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ((*p->GetResult())[i].nKey, 0u);
        EXPECT_LT((*p->GetResult())[i].nId, 300u);
        EXPECT_EQ((*p->GetResult())[i].nFile, 0);
    }
}

TEST_F(POIQUERY, AQueryManagerWithoutTheDistanceFilterIsABug)
{
    OpenFiles({QuadPoiMap(0x00400400, {{{1, QUAD_WEST, QUAD_NORTH}}})});
    POIRECORDLISTFACTORY factory;
    valuelistof<POIQUERYRANGE> lRanges;
    lRanges.Add({File(0), 0, 0});
    EXPECT_DEATH(delete QUERYMGR_POI::Query(nullptr, lRanges, factory, 1),
                 "POI_RECORDLISTFACTORYFILTER_DISTANCE");
}

// A radius of 0 or -1 (the city search has none) searches without a limit; a POI 136 km away
// is found then and left out within 100 km.
TEST_F(POIQUERY, ASearchWithoutRadiusHasNoDistanceLimit)
{
    const int32_t cx = QUAD_WEST + 256 * 10, cy = QUAD_NORTH - 256 * 10;
    OpenFiles({QuadPoiMap(
        0x00400400,
        {{{1, cx, cy}, {9, cx + 256 * 40000, cy}}, {}, {{3, QUAD_MIDX + 256, cy}}, {}})});
    struct CASE {
        int32_t nRadius;
        std::vector<DWORD> aIds;
    } aCases[] = {{0, {1, 3, 9}}, {-1, {1, 3, 9}}, {100000, {1, 3}}, {1, {1}}};
    for (const CASE& c : aCases) {
        std::unique_ptr<POIRESULTSET> pSet(
            POIMANAGER::SearchMapPois(0x1C, nullptr, -1, -1, nullptr, cx, cy, c.nRadius, nullptr));
        ASSERT_NE(pSet->pQueryMgr, nullptr) << c.nRadius;
        RunToEnd(pSet->pQueryMgr);
        EXPECT_EQ(HitIds(pSet->pQueryMgr->GetResult()), c.aIds) << c.nRadius;
        ExpectNearestFirst(pSet->pQueryMgr->GetResult());
    }
}

// Two maps with the same id: around a position each map id counts once, whatever the radius;
// given maps are taken as they are.
TEST_F(POIQUERY, TheFilterChoosesTheDetailMapsAroundTheCentre)
{
    MAPBYTES map = QuadPoiMap(0x00400400, {{{1, QUAD_WEST, QUAD_NORTH}}});
    OpenFiles({map, map, QuadPoiMap(0x00400401, {{{1, QUAD_WEST, QUAD_NORTH}}})});
    struct CASE {
        int32_t x, nRadius;
        std::vector<int> aFiles;
    } aCases[] = {
        {QUAD_MIDX, 0, {0, 2}},
        {QUAD_MIDX, -1, {0, 2}},
        {QUAD_MIDX, 10, {0, 2}},
        {QUAD_WEST - 256 * 100, 100, {}}, // about 340 m west of the maps
        {QUAD_WEST - 256 * 100, 1000, {0, 2}},
    };
    for (const CASE& c : aCases) {
        POIFILTER filter(c.x, QUAD_MIDY, c.nRadius);
        std::vector<int> aFiles;
        for (int i = 0; i < filter.GetFiles()->GetCount(); i++)
            aFiles.push_back(filter.GetFiles()->Get(i)->nFileNumber);
        EXPECT_EQ(aFiles, c.aFiles) << c.x << " " << c.nRadius;
        EXPECT_EQ(filter.nFlags, DWORD(POIFILTER_AROUND));
    }
    listof<DBFile> lGiven(0);
    lGiven.Add(File(1));
    POIFILTER given(&lGiven);
    EXPECT_EQ(given.nFlags, DWORD(POIFILTER_FILES));
    ASSERT_EQ(given.GetFiles()->GetCount(), 1);
    EXPECT_EQ(given.GetFiles()->Get(0), File(1));
    EXPECT_EQ(given.nRadius, POIFILTER_DEFAULT_RADIUS);
}

// The user POIs join a search of every category or of category 100; other categories never
// look at them, and a group id the container does not know finds none of them.
TEST_F(POIQUERY, UserPoisJoinTheSearchesThatAskForThem)
{
    OpenFiles({QuadPoiMap(0x00400400, {{{1, QUAD_WEST, QUAD_NORTH}}})});
    POICONTAINER container;
    container.SetIndexer(pDB->pIndexer);
    WPOIGROUP* pGroup = new WPOIGROUP;
    pGroup->nIndex = 0;
    container.lGroups.Add(pGroup);
    for (const char16_t* pName : {u"Bank Nord", u"Bank Sued", u"Cafe"}) {
        WPOILABEL* p = new WPOILABEL;
        p->AssignName(pName);
        p->idx_group = 0, p->nX = QUAD_WEST, p->nY = QUAD_NORTH;
        container.lLabels.Add(p);
    }
    struct CASE {
        int nCategory;
        intptr_t nGroup;
        bool bQuery;
        std::vector<DWORD> aUser; // none: no user hits at all
        bool bUser;
    } aCases[] = {
        {-1, -1, true, {0, 1}, true},
        {100, -1, false, {0, 1}, true},
        {100, 12345, false, {}, true}, // an unknown group
        {1, -1, false, {}, false},     // a category the map has not: nothing at all
    };
    for (const CASE& c : aCases) {
        std::unique_ptr<POIRESULTSET> pSet(
            POIMANAGER::Search(0x1A, PoiWords({u"bank"}).get(), c.nCategory, int(c.nGroup), nullptr,
                               QUAD_WEST, QUAD_NORTH, 1000, nullptr));
        EXPECT_EQ(pSet->pQueryMgr != nullptr, c.bQuery) << c.nCategory;
        EXPECT_EQ(pSet->pResult, nullptr) << "the model makes the result";
        ASSERT_EQ(pSet->pUserHits != nullptr, c.bUser) << c.nCategory;
        if (c.bUser) {
            EXPECT_EQ(HitIds(pSet->pUserHits), c.aUser) << c.nCategory << " " << c.nGroup;
            for (int i = 0; i < pSet->pUserHits->GetCount(); i++)
                EXPECT_EQ((*pSet->pUserHits)[i].nFile, POISEARCH_USERPOIFILE);
        }
    }
}

} // namespace
