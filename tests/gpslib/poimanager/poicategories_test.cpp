// The category tree over two maps' POI structures and brand tables: ranges joined per category,
// group and brand, brands without names under "Other", groups without brands, brand names that
// differ in case, and the ranges a filter's category, group and brand select.
#include <gtest/gtest.h>

#include "gpslib/geodb/poidata.h"
#include "gpslib/poimanager/poicategorytree.h"
#include "gpslib/poimanager/poifilter.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/poimanager/poimanagertesting.h"

#include <memory>
#include <set>
#include <utility>

namespace
{

struct GROUPPLAN {
    BYTE nId;
    DWORD nFirst, nCount;
    std::vector<std::pair<DWORD, DWORD>> aBrandRanges;
};
struct CATEGORYPLAN {
    BYTE nId;
    DWORD nFirst, nCount;
    std::vector<GROUPPLAN> aGroups;
};

POISTRUCTURE* Structure(const std::vector<CATEGORYPLAN>& aCategories)
{
    POISTRUCTURE* p = new POISTRUCTURE;
    for (const CATEGORYPLAN& c : aCategories) {
        POIGROUP* pCat = new POIGROUP;
        pCat->nGroupID = c.nId, pCat->nFirst = c.nFirst, pCat->nCount = c.nCount;
        for (const GROUPPLAN& g : c.aGroups) {
            POISUBGROUP* pGroup = new POISUBGROUP;
            pGroup->nSubGroupID = g.nId, pGroup->nFirst = g.nFirst, pGroup->nCount = g.nCount;
            for (const auto& r : g.aBrandRanges)
                pGroup->lBrandRanges.Add({r.first, r.second});
            pCat->lSubGroups.Add(pGroup);
        }
        p->lGroups.Add(pCat);
    }
    return p;
}

// Brand names of (category, group); a null entry is a pair without a name.
POIBRANDTABLE* Brands(WORD nCategory, WORD nGroup, const std::vector<const char16_t*>& aNames)
{
    POIBRANDTABLE* p = new POIBRANDTABLE;
    POIBRANDSET* pSet = new POIBRANDSET;
    pSet->nGroup = nCategory, pSet->nSubGroup = nGroup;
    for (const char16_t* pName : aNames)
        pSet->lPairs.Add({pName ? WStrDup(pName) : nullptr, nullptr});
    p->lSets.Add(pSet);
    return p;
}

typedef std::vector<std::vector<int32_t>> RANGES; // {file, first, count} each

RANGES Ranges(const valuelistof<POITREERANGE>& l)
{
    RANGES a;
    for (int i = 0; i < l.GetCount(); i++)
        a.push_back({l[i].nFile, l[i].nFirst, l[i].nCount});
    return a;
}

std::vector<std::u16string> BrandNames(const listof<POIBRAND>* pl)
{
    std::vector<std::u16string> a;
    for (int i = 0; pl && i < pl->GetCount(); i++)
        a.push_back(pl->Get(i)->pName);
    return a;
}

// Map 0: category 1 (POIs 0..9) with group 0 in three brand ranges (the first without a name,
// then "Shell" and "SHELL") and group 2 without brands; category 3 with group 1. Map 1:
// category 1 (POIs 0..4) with group 0 without brands and group 2 in two brand ranges of which
// only the first has a name; category 4.
void BuildTwoMaps(POICATEGORYTREE* pTree)
{
    std::unique_ptr<POISTRUCTURE> a(
        Structure({{1, 0, 10, {{0, 0, 6, {{0, 2}, {2, 3}, {5, 1}}}, {2, 6, 4, {}}}},
                   {3, 10, 2, {{1, 10, 2, {}}}}}));
    std::unique_ptr<POIBRANDTABLE> aBrands(Brands(1, 0, {u"", u"Shell", u"SHELL"}));
    std::unique_ptr<POISTRUCTURE> b(Structure(
        {{1, 0, 5, {{0, 0, 3, {}}, {2, 3, 2, {{3, 1}, {4, 1}}}}}, {4, 5, 1, {{7, 5, 1, {}}}}}));
    std::unique_ptr<POIBRANDTABLE> bBrands(Brands(1, 2, {u"Aral"}));
    pTree->AddFile(a.get(), aBrands.get(), 0);
    pTree->AddFile(b.get(), bBrands.get(), 1);
    pTree->Finish();
}

TEST(POICATEGORIES, TwoMapsJoinTheirRangesPerCategoryGroupAndBrand)
{
    POICATEGORYTREE tree;
    BuildTwoMaps(&tree);
    ASSERT_EQ(tree.lNodes.GetCount(), 3);
    EXPECT_EQ(tree.lNodes[0]->nCategory, 1);
    EXPECT_EQ(tree.lNodes[1]->nCategory, 3);
    EXPECT_EQ(tree.lNodes[2]->nCategory, 4);
    EXPECT_EQ(Ranges(tree.lNodes[0]->lRanges), (RANGES{{0, 0, 10}, {1, 0, 5}}));
    const POICATEGORYNODE* pFirst = tree.FindCategory(1);
    ASSERT_EQ(pFirst->lGroups.GetCount(), 2);
    const POIGROUPNODE* pGroup0 = pFirst->FindGroup(0);
    EXPECT_EQ(pGroup0->nCategory, 1);
    EXPECT_EQ(Ranges(pGroup0->lRanges), (RANGES{{0, 0, 6}, {1, 0, 3}}));
    // The nameless brand and map 1's unbranded group join "Other"; case makes two brands.
    EXPECT_EQ(BrandNames(tree.FindBrands(1, 0)),
              (std::vector<std::u16string>{u"Other", u"Shell", u"SHELL"}));
    EXPECT_EQ(Ranges(pGroup0->FindBrand(u"Other")->lRanges), (RANGES{{0, 0, 2}, {1, 0, 3}}));
    EXPECT_EQ(Ranges(pGroup0->FindBrand(u"Shell")->lRanges), (RANGES{{0, 2, 3}}));
    EXPECT_EQ(Ranges(pGroup0->FindBrand(u"SHELL")->lRanges), (RANGES{{0, 5, 1}}));
    // Map 0's unbranded group 2, then map 1's brand without a name: both "Other".
    EXPECT_EQ(BrandNames(tree.FindBrands(1, 2)), (std::vector<std::u16string>{u"Other", u"Aral"}));
    EXPECT_EQ(Ranges(pFirst->FindGroup(2)->FindBrand(u"Other")->lRanges),
              (RANGES{{0, 6, 4}, {1, 4, 1}}));
    // A group whose only brand would be "Other" keeps none.
    ASSERT_NE(tree.FindBrands(3, 1), nullptr);
    EXPECT_EQ(tree.FindBrands(3, 1)->GetCount(), 0);
    EXPECT_EQ(tree.FindBrands(4, 7)->GetCount(), 0);
    EXPECT_EQ(tree.FindBrands(1, 9), nullptr);
    EXPECT_EQ(tree.FindBrands(9, 0), nullptr);
}

TEST(POICATEGORIES, AMapWithoutStructureOrBrandTableAddsNothingOrNoNames)
{
    POICATEGORYTREE tree;
    tree.AddFile(nullptr, nullptr, 0);
    EXPECT_EQ(tree.lNodes.GetCount(), 0);
    std::unique_ptr<POISTRUCTURE> a(Structure({{2, 0, 3, {{5, 0, 3, {{0, 1}, {1, 2}}}}}}));
    tree.AddFile(a.get(), nullptr, 0);
    tree.Finish();
    EXPECT_EQ(tree.FindBrands(2, 5)->GetCount(), 0) << "every brand nameless: only \"Other\"";
}

// Two maps of POIs 0..11 in a row west to east in the north-west leaf, queried through the tree
// of BuildTwoMaps (map 1 holds the same POIs, of which its structure names 0..5).
class POICATEGORYQUERY : public POIQUERYTEST
{
protected:
    void SetUp() override
    {
        POIQUERYTEST::SetUp();
        std::vector<PLACEDPOI> aRow;
        for (DWORD i = 0; i < 12; i++)
            aRow.push_back({i, QUAD_WEST + 256 * int32_t(i), QUAD_NORTH - 256});
        OpenFiles({QuadPoiMap(0x00400400, {aRow}), QuadPoiMap(0x00400401, {aRow})});
        pTree.reset(new POICATEGORYTREE(pDB.get()));
        BuildTwoMaps(pTree.get());
    }
    // (map, POI) of every hit of the query, or {{-1, -1}} without a query manager.
    std::set<std::pair<int, DWORD>> Query(int nCategory, int nGroup, const char16_t* pBrand)
    {
        listof<DBFile> lFiles(0);
        lFiles.Add(File(0));
        lFiles.Add(File(1));
        POIFILTER filter(&lFiles);
        filter.centre = GEOCOORD(QUAD_WEST, QUAD_NORTH);
        filter.nFlags = POI_RECORDLISTFACTORYFILTER_DISTANCE | POI_RECORDLISTFACTORYFILTER_RANGE;
        filter.nCategory = nCategory, filter.nGroup = nGroup, filter.pBrand = pBrand;
        std::unique_ptr<POIRESULTSET> pSet(pTree->Query(filter));
        std::set<std::pair<int, DWORD>> hits;
        if (!pSet->pQueryMgr)
            return {{-1, -1}};
        while (pSet->pQueryMgr->Step()) {
        }
        const RECORDLIST* p = pSet->pQueryMgr->GetResult();
        for (int i = 0; p && i < p->GetCount(); i++)
            hits.insert({(*p)[i].nFile, (*p)[i].nId});
        return hits;
    }
    static std::set<std::pair<int, DWORD>> Span(int nFile, DWORD nFirst, DWORD nEnd)
    {
        std::set<std::pair<int, DWORD>> s;
        for (DWORD i = nFirst; i < nEnd; i++)
            s.insert({nFile, i});
        return s;
    }
    static std::set<std::pair<int, DWORD>> Join(std::set<std::pair<int, DWORD>> a,
                                                const std::set<std::pair<int, DWORD>>& b)
    {
        a.insert(b.begin(), b.end());
        return a;
    }
    std::unique_ptr<POICATEGORYTREE> pTree;
};

TEST_F(POICATEGORYQUERY, TheFilterSelectsTheRangesOfItsCategoryGroupAndBrand)
{
    const std::set<std::pair<int, DWORD>> NONE = {{-1, -1}};
    EXPECT_EQ(Query(-1, 2, u"Shell"), Join(Span(0, 0, 12), Span(1, 0, 12)))
        << "category -1 ignores group and brand";
    EXPECT_EQ(Query(1, -1, nullptr), Join(Span(0, 0, 10), Span(1, 0, 5)));
    EXPECT_EQ(Query(1, -1, u"Shell"), Join(Span(0, 0, 10), Span(1, 0, 5)))
        << "a brand without a group searches the whole category";
    EXPECT_EQ(Query(1, 0, nullptr), Join(Span(0, 0, 6), Span(1, 0, 3)));
    EXPECT_EQ(Query(1, 0, u""), Join(Span(0, 0, 6), Span(1, 0, 3)));
    EXPECT_EQ(Query(1, 0, u"Shell"), Span(0, 2, 5));
    EXPECT_EQ(Query(1, 0, u"SHELL"), Span(0, 5, 6));
    EXPECT_EQ(Query(1, 0, u"Other"), Join(Span(0, 0, 2), Span(1, 0, 3)));
    EXPECT_EQ(Query(1, 2, u"Other"), Join(Span(0, 6, 10), Span(1, 4, 5)));
    EXPECT_EQ(Query(1, 0, u"shell"), NONE) << "brand names compare with case";
    EXPECT_EQ(Query(1, 9, nullptr), NONE);
    EXPECT_EQ(Query(9, -1, nullptr), NONE);
    EXPECT_EQ(Query(3, 1, u"Other"), NONE) << "the group keeps no brands";
}

} // namespace
