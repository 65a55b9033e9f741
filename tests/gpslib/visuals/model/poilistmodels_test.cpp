// The POI browsing lists over a writer-built map whose POIs are of category 1 (group 0 in
// brands "Shell", "aral" and none, group 2 without brands) and category 3, a POI type table and
// a dictionary of their own: rows, ids and icon phases per level, the translated and sorted
// "Other" brand, the visibility phases by level, and the POIs at the cursor with "New".
#include <gtest/gtest.h>

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/model/poilistmodels.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/localization2/localization2.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

// Each test runs against one map file written afresh in SetUp, with a type table and dictionary
// parsed before the list models are built. The helpers flatten a model's column into a vector by
// walking rows 0 to GetCount() - 1, so one comparison checks count, order and content together.
// The user POI tests also need a live POICONTAINER, and the visibility test sets the browsing
// level in theState before it asks for a row.
std::vector<std::u16string> Texts(ZQUILISTMODEL& m)
{
    std::vector<std::u16string> a;
    // A null text becomes "(null)", because a string cannot be constructed from a null pointer; a
    // missing text then shows as a mismatch instead of a crash.
    for (int i = 0; i < m.GetCount(); i++)
        a.push_back(m.GetItemText(i) ? m.GetItemText(i) : u"(null)");
    return a;
}

std::vector<int> ItemIds(ZQUILISTMODEL& m)
{
    std::vector<int> a;
    for (int i = 0; i < m.GetCount(); i++)
        a.push_back(m.GetItemId(i));
    return a;
}

std::vector<int> Phases(ZQUILISTMODEL& m)
{
    std::vector<int> a;
    for (int i = 0; i < m.GetCount(); i++)
        a.push_back(m.GetItemIconPhase(i));
    return a;
}

class POILISTMODELS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        GRIDMAPPLAN gp;
        gp.nCols = gp.nRows = 1;
        gp.nPoisPerArea = 5;
        GRIDMAP grid = BuildGridMap(gp);
        // Category, group and brand of each POI. The brand counts from 1 into aPairs below, so {1,
        // 0, 2} is "aral", and 0 means no brand. The loop indexes this table by POI, so
        // nPoisPerArea must not exceed its five rows.
        const WORD aKinds[5][3] = {{1, 0, 1}, {1, 0, 2}, {1, 0, 0}, {1, 2, 0}, {3, 1, 0}};
        std::vector<GFXPOIPLAN>& aPois = grid.roads.aAreas[0].gfx.aPois;
        for (size_t i = 0; i < aPois.size(); i++)
            aPois[i].nGroup = aKinds[i][0], aPois[i].nSubGroup = aKinds[i][1],
            aPois[i].nBrand = aKinds[i][2];
        // The brand set belongs to category 1, group 0 alone, which leaves the POI in group 2
        // without a named brand.
        BRANDSETPLAN brands;
        brands.nGroup = 1, brands.nSubGroup = 0;
        brands.aPairs = {{u"Shell", u""}, {u"aral", u""}};
        grid.roads.aBrands = {brands};
        MAPBYTES bytes = WriteRoadMap(grid.map, grid.roads);
        std::string sPath = WriteMapFile("poi.tzq", bytes);
        pDB.reset(new GEODB);
        pDB->InitCache(16 << 20);
        ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(bytes.size()), 0), 0);
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = 1;
        pDB->pIndexer->ParseTables(u"", u" -", u"");
        // The type table, held for the test so that the cache keeps what was parsed into it.
        pTypes = pDB->GetPOICSV();
        // The fifth and sixth columns are the category and group numbers the map's POIs carry, and
        // the fourth is the icon phase. The second column is not the id the models use: "cat_food"
        // has 2 there but is listed under 3.
        pTypes->Parse("\"cat_fuel\",1,\"grp_station\",11,1,0,0\n"
                      "\"cat_fuel\",1,\"grp_wash\",12,1,2,0\n"
                      "\"cat_food\",2,\"grp_bakery\",13,3,1,0\n"
                      "\"cat_unused\",3,\"grp_unused\",14,7,7,0\n");
        std::u16string sWords = u"\uFEFF[words]\n"
                                u"My POI = \"Meine POI\"\n"
                                u"Other = \"Andere\"\n"
                                u"New = \"Neu\"\n"
                                u"cat_fuel = \"Tanken\"\n"
                                u"cat_food = \"Essen\"\n"
                                u"grp_station = \"Tankstelle\"\n"
                                u"grp_wash = \"Waschanlage\"\n"
                                u"grp_bakery = \"Baeckerei\"\n";
        ZQUNIREAD* pReader = new ZQUNIREAD;
        pReader->bCaseSensitive = 1;
        // The length is in bytes, two for each UTF-16 unit, and includes the leading byte order
        // mark.
        pReader->Parse(sWords.data(), int(sWords.size() * 2));
        ASSERT_NE(theDictionary.LoadParsed("german", pReader), 0);
    }
    void TearDown() override
    {
        theDictionary.Clear();
        pDB->ReleaseObject(pTypes);
        GEODBTEST::TearDown();
    }
    POICSV* pTypes = nullptr;
};

TEST_F(POILISTMODELS, CategoriesListMyPoiAndTheMapsCategories)
{
    // Category 7 has a type row but no POI in the map, so it gets no row here. A category shows
    // the icon of its first type row: 11 for fuel, not the 12 of the wash group.
    POICATEGORYLISTMODEL m(nullptr, 1);
    EXPECT_EQ(m.GetCount(), 3) << "\"My POI\" and two categories";
    EXPECT_EQ(Texts(m), (std::vector<std::u16string>{u"Meine POI", u"Tanken", u"Essen"}));
    EXPECT_EQ(ItemIds(m), (std::vector<int>{100, 1, 3}));
    EXPECT_EQ(Phases(m), (std::vector<int>{0, 11, 13}));
    EXPECT_EQ(std::u16string(m.GetItemLabel(2)), u"Essen");
    EXPECT_EQ(m.GetItemText(3), nullptr);
}

TEST_F(POILISTMODELS, GroupsOfACategoryNearTheCursorOrEveryTypeRowWhenEditing)
{
    POIGROUPLISTMODEL near(nullptr, 1, 0);
    EXPECT_EQ(Texts(near), (std::vector<std::u16string>{u"Tankstelle", u"Waschanlage"}));
    EXPECT_EQ(ItemIds(near), (std::vector<int>{0, 2}));
    EXPECT_EQ(Phases(near), (std::vector<int>{11, 12}));
    POIGROUPLISTMODEL none(nullptr, 2, 0);
    EXPECT_EQ(none.GetCount(), 0) << "the maps have no category 2";
    // The last argument turns editing on: the rows then come from the type table, so category 7 is
    // found although no POI has it.
    POIGROUPLISTMODEL editing(nullptr, 7, 1);
    EXPECT_EQ(ItemIds(editing), (std::vector<int>{7})) << "every type row of the category";
}

TEST_F(POILISTMODELS, UserGroupsLeaveTheContactsGroupOutWhenEditing)
{
    // The models are never handed this container, so it must exist before they are built and
    // outlive them.
    POICONTAINER container;
    WPOIGROUP* pMine = new WPOIGROUP;
    pMine->SetName(u"Mine");
    pMine->nIcon = 4;
    container.lGroups.Add(pMine);
    WPOIGROUP* pContacts = new WPOIGROUP;
    pContacts->SetName(u"Contacts");
    pContacts->bContacts = 1;
    container.lGroups.Add(pContacts);
    // Category 100, the id of the "My POI" row, selects the user's groups instead of the type
    // table.
    POIGROUPLISTMODEL all(nullptr, 100, 0);
    EXPECT_EQ(Texts(all), (std::vector<std::u16string>{u"Mine", u"Contacts"}));
    EXPECT_EQ(all.GetItemId(1), 0) << "the contacts group's id";
    EXPECT_EQ(all.GetItemIconPhase(0), 4);
    POIGROUPLISTMODEL editing(nullptr, 100, 1);
    EXPECT_EQ(Texts(editing), (std::vector<std::u16string>{u"Mine"}));
}

TEST_F(POILISTMODELS, BrandsAreSortedByTheirShownNamesAndOtherIsTranslated)
{
    POIBRANDLISTMODEL m(nullptr, 1, 0);
    ASSERT_EQ(m.GetCount(), 3);
    std::vector<std::u16string> aShown = Texts(m);
    std::vector<DWORD*> aCodes;
    for (const std::u16string& s : aShown)
        aCodes.push_back(pDB->pIndexer->MapString(s.c_str()));
    for (size_t i = 1; i < aCodes.size(); i++)
        EXPECT_LE(CompareCodes(aCodes[i - 1], aCodes[i]), 0) << "sorted by the shown names";
    for (DWORD* p : aCodes)
        ZQFree(p);
    for (int i = 0; i < m.GetCount(); i++) {
        // GetBrandName keeps the stored name while the row text is translated: the row shown as
        // "Andere" still answers "Other".
        const std::u16string sStored = m.GetBrandName(i);
        EXPECT_EQ(aShown[i], sStored == u"Other" ? u"Andere" : sStored);
        EXPECT_EQ(m.GetItemIconPhase(i), 11) << "the group's icon on every row";
        EXPECT_EQ(m.GetItemId(i), i);
    }
    EXPECT_EQ(m.GetBrandName(3), nullptr);
    EXPECT_EQ(m.GetBrandName(-1), nullptr);
    POIBRANDLISTMODEL unbranded(nullptr, 1, 2);
    EXPECT_EQ(unbranded.GetCount(), 0) << "a group whose only brand is \"Other\"";
    // No rows for user POIs (100), for no category (-1) or for no group (-1).
    for (auto c : {std::pair<int, int>{100, 0}, {-1, 0}, {1, -1}}) {
        POIBRANDLISTMODEL empty(nullptr, c.first, c.second);
        EXPECT_EQ(empty.GetCount(), 0) << c.first << " " << c.second;
    }
}

TEST_F(POILISTMODELS, TheRowsAtTheCursorEndWithNewWhoseIdIs0)
{
    listof<CURSORITEM> lItems;
    for (int nKind : {1, 2}) {
        CURSORITEM* p = new CURSORITEM;
        p->pName = WStrDup(nKind == 1 ? u"Tankstelle Nord" : u"Zuhause");
        p->nKind = nKind;
        lItems.Add(p);
    }
    POILISTONMAPMODEL m(&lItems);
    EXPECT_EQ(Texts(m), (std::vector<std::u16string>{u"Tankstelle Nord", u"Zuhause", u"Neu"}));
    EXPECT_EQ(m.GetSelectedId(0), 1);
    EXPECT_EQ(m.GetSelectedId(1), 2);
    EXPECT_EQ(m.GetSelectedId(2), 0) << "the \"New\" row";
    EXPECT_EQ(m.GetRow(1), lItems[1]);
    // No CURSORITEM stands behind the "New" row, so GetRow stops on an assertion naming nSelected.
    EXPECT_DEATH(m.GetRow(2), "nSelected");
}

TEST_F(POILISTMODELS, VisibilityRowsFollowTheBrowsingLevel)
{
    POICONTAINER container;
    WPOIGROUP* pMine = new WPOIGROUP;
    pMine->SetName(u"Mine");
    container.lGroups.Add(pMine);
    POICATEGORYLISTMODEL categories(nullptr, 1);
    POIGROUPLISTMODEL groups(nullptr, 1, 0);
    // The visibility models are given pointers to the other models' rows, so categories and groups
    // must outlive them.
    POIVISIBILITYMODEL level1(nullptr, &categories.GetRows(), 0);
    POIVISIBILITYMODEL level2(nullptr, &groups.GetRows(), 0);
    POIVISIBILITYMODEL level3(nullptr, nullptr, 0);
    // The two asked values are compared only when bPair is true. A group of -1 stands for the
    // whole category: level 1, row 2 gives (3, -1), while level 2, row 1 in category 1 gives (1,
    // 2).
    struct CASE {
        POIVISIBILITYMODEL* pModel;
        int nLevel, nCategory, nGroup, nRow;
        bool bPair;
        int nCategoryAsked;
        intptr_t nGroupAsked;
    } aCases[] = {
        {&level1, 1, -1, -1, 0, true, 100, -1}, // "My POI": every user POI
        {&level1, 1, -1, -1, 2, true, 3, -1},
        {&level1, 1, -1, -1, 3, false, 0, 0},
        {&level2, 2, 1, -1, 1, true, 1, 2},
        {&level2, 2, 100, -1, 0, true, 100, pMine->GetID()},
        {&level2, 2, 100, -1, 1, false, 0, 0},
        {&level3, 3, 1, 2, 0, true, 1, 2}, // every row the current group
        {&level3, 3, 1, 2, 7, true, 1, 2},
        {&level3, 4, 1, 2, 0, false, 0, 0},
    };
    for (const CASE& c : aCases) {
        // PairOf takes the level and current selection from theState and not from its arguments,
        // so these must be set first for each case.
        theState->nActPOILevel.SetInteger(c.nLevel);
        theState->nCurPoiCat.SetInteger(c.nCategory);
        theState->nCurPoiGroup.SetInteger(c.nGroup);
        int nCategory = 0;
        intptr_t nGroup = 0;
        ASSERT_EQ(c.pModel->PairOf(c.nRow, &nCategory, &nGroup), c.bPair)
            << c.nLevel << " " << c.nRow;
        if (c.bPair) {
            EXPECT_EQ(nCategory, c.nCategoryAsked) << c.nLevel << " " << c.nRow;
            EXPECT_EQ(nGroup, c.nGroupAsked) << c.nLevel << " " << c.nRow;
        }
    }
    theState->nActPOILevel.SetInteger(1);
    EXPECT_EQ(level1.GetCount(), 3) << "the category rows";
    theState->nActPOILevel.SetInteger(2);
    // groups was built for category 1 and has two rows, yet with category 100 current the count
    // comes from the container's single group.
    theState->nCurPoiCat.SetInteger(100);
    EXPECT_EQ(level2.GetCount(), 1) << "the user groups";
    EXPECT_DEATH(level1.GetItemText(0), "FALSE");
}

} // namespace
