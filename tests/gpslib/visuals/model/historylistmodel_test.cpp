// The destination and settlement histories as lists: newest first, the icon of each kind of
// entry, and settlement rows over a writer-built map, including maps that are not open and
// ids of kinds the search never makes.
#include <gtest/gtest.h>

#include "gpslib/visuals/model/historylistmodel.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tools/mapwriter/gridmap.h"

#include <cstring>
#include <memory>
#include <string>

namespace historytest
{

const DWORD HIST_MAP_ID = 0x00400400;

// Oberland (1) with Vaduz (2), postcode 9490 (1).
MAPBYTES SettlementMap()
{
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nMapId = HIST_MAP_ID;
    memcpy(grid.map.szCountry, "LIE", 3);
    std::vector<std::u16string> aNames;
    for (int i = 1; i < 1000 + grid.nJunctionCols; i++)
        aNames.push_back(u"Gasse");
    grid.map.aTables[0].aPages = MakeTextPages(aNames);
    grid.map.aTables[1].aPages = MakeTextPages({u"9490"});
    grid.map.aTables[2].aPages = MakeSettlementPages({{u"Oberland", 0, 0, 0}, {u"Vaduz", 1, 1, 0}});
    return WriteRoadMap(grid.map, grid.roads);
}

class HISTORYMODELS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        MAPBYTES map = SettlementMap();
        pDB.reset();
        pDB.reset(new GEODB);
        pDB->InitCache(16 << 20);
        std::string sPath = WriteMapFile("hist.tzq", map);
        ASSERT_EQ(pDB->AddDBFile(Widen(sPath).c_str(), 0, DWORD(map.size()), 0), 0);
        pDB->anLevelEnd[0] = pDB->anLevelEnd[1] = 0;
        pDB->anLevelEnd[2] = 1;
        if (!theState->pHistory) {
            theState->CreateHistories();
            bOwnHistories = true;
        }
        theState->pHistory->lItems.Clear();
        theState->pCityHistory->RemoveAll();
    }
    void TearDown() override
    {
        theState->pHistory->lItems.Clear();
        theState->pCityHistory->RemoveAll();
        if (bOwnHistories)
            theState->DestroyHistories();
        GEODBTEST::TearDown();
    }
    static void AddCity(DWORD nMapId, DWORD nId)
    {
        CITYHISTORYITEM item(u"stored", int32_t(nMapId), int32_t(nId), 0);
        theState->pCityHistory->Add(&item);
    }
    bool bOwnHistories = false;
};

// The icon of every kind of destination: a file's phase, a profile list's phase, or none.
TEST_F(HISTORYMODELS, DestinationIconsByKind)
{
    struct CASE {
        std::unique_ptr<HISTORYITEM> pItem;
        int nPinPhases;
        const char* szFile;
        const char* szProfile;
        int nPhase;
    };
    const char* H = "$historyicons.spr";
    CASE aCases[] = {
        {std::make_unique<HISTORYITEM_POSITION>(1, 2, HISTORY_NO_PIN, u"p"), 5, H, nullptr, 4},
        // A pin: its number among the phases but the last.
        {std::make_unique<HISTORYITEM_POSITION>(1, 2, 7, u"p"), 5, nullptr, "pins", 3},
        {std::make_unique<HISTORYITEM_POSITION>(1, 2, 2, u"p"), 5, nullptr, "pins", 2},
        // A pin list of one phase (or none) has no pins to show: no icon, no division by 0.
        {std::make_unique<HISTORYITEM_POSITION>(1, 2, 7, u"p"), 1, nullptr, nullptr, -1},
        {std::make_unique<HISTORYITEM_POSITION>(1, 2, 7, u"p"), 0, nullptr, nullptr, -1},
        {std::make_unique<HISTORYITEM_PLACE>(1, 2, 12, u"poi", u"d"), 5, nullptr, "poi2", 12},
        {std::make_unique<HISTORYITEM_PLACE>(1, 2, -1, u"poi", u"d"), 5, nullptr, nullptr, -1},
        {std::unique_ptr<HISTORYITEM>(HISTORYITEM::CreateEmpty(2)), 5, H, nullptr, 2},
        {std::unique_ptr<HISTORYITEM>(HISTORYITEM::CreateEmpty(4)), 5, H, nullptr, 0},
        {std::unique_ptr<HISTORYITEM>(HISTORYITEM::CreateEmpty(5)), 5, H, nullptr, 1},
        {std::unique_ptr<HISTORYITEM>(HISTORYITEM::CreateEmpty(6)), 5, H, nullptr, 3},
        {std::unique_ptr<HISTORYITEM>(HISTORYITEM::CreateEmpty(7)), 5, H, nullptr, 3},
        // Kind 3 comes only from rows another version wrote: listed without an icon.
        {std::unique_ptr<HISTORYITEM>(HISTORYITEM::CreateEmpty(3)), 5, nullptr, nullptr, -1},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(int(&c - aCases));
        ASSERT_NE(c.pItem, nullptr);
        HISTORYICON icon = HISTORYLISTMODEL::IconOf(c.pItem.get(), c.nPinPhases);
        EXPECT_EQ(icon.nPhase, c.nPhase);
        EXPECT_STREQ(icon.szFile ? icon.szFile : "", c.szFile ? c.szFile : "");
        EXPECT_STREQ(icon.szProfile ? icon.szProfile : "", c.szProfile ? c.szProfile : "");
    }
    EXPECT_EQ(HISTORYLISTMODEL::IconOf(nullptr, 5).nPhase, -1);
}

TEST_F(HISTORYMODELS, DestinationsNewestFirst)
{
    HISTORYLISTMODEL model;
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_EQ(model.GetItemText(0), nullptr);
    for (const char16_t* pName : {u"First", u"Second", u"Third"}) {
        HISTORYITEM_PLACE item(1, 2, 3, pName, u"");
        theState->pHistory->Add(&item);
    }
    ASSERT_EQ(model.GetCount(), 3);
    const char16_t* apWant[] = {u"Third", u"Second", u"First"};
    for (int i = 0; i < 3; i++) {
        std::u16string s = model.GetItemText(i);
        EXPECT_EQ(s.substr(0, ZQStrLenW(apWant[i])), apWant[i]) << i;
        EXPECT_EQ(model.GetItemId(i), 2 - i);
    }
}

// Newest first; each text looked up by the key without the kind bits; a map that is not open
// or a kind the search never makes reads "NA" and keeps its ids.
TEST_F(HISTORYMODELS, SettlementsNewestFirstWithNAForWhatIsGone)
{
    const DWORD S = 1u << 28;
    CITYHISTORYLISTMODEL model;
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_EQ(std::u16string(model.GetItemText(0)), u"NA");
    EXPECT_EQ(model.GetItemAdvId(0), 0);
    EXPECT_EQ(model.GetItemIcon(0), nullptr);
    AddCity(HIST_MAP_ID, 0xA0000002); // a kind the search never makes
    AddCity(0x7777, S | 2);           // a map that is not installed
    AddCity(HIST_MAP_ID, 1);          // the postcode
    AddCity(HIST_MAP_ID, S | 2);      // Vaduz, chosen last
    struct CASE {
        DWORD nId;
        DWORD nMapId;
        const char16_t* pText;
        int nPhase;
    } aCases[] = {
        {S | 2, HIST_MAP_ID, u"Vaduz\nOberland, _LIE", 2},
        {1, HIST_MAP_ID, u"9490\n_LIE", 0},
        {S | 2, 0x7777, u"NA", 2},
        {0xA0000002, HIST_MAP_ID, u"NA", -1},
    };
    ASSERT_EQ(model.GetCount(), 4);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DWORD(model.GetItemId(i)), aCases[i].nId);
        EXPECT_EQ(DWORD(model.GetItemAdvId(i)), aCases[i].nMapId);
        EXPECT_EQ(std::u16string(model.GetItemText(i)), aCases[i].pText);
        EXPECT_EQ(CITYHISTORYLISTMODEL::IconPhase(aCases[i].nId), aCases[i].nPhase);
    }
    EXPECT_EQ(CITYHISTORYLISTMODEL::IconPhase(2u << 28), 1);
    EXPECT_EQ(CITYHISTORYLISTMODEL::IconPhase(3u << 28), 1);
    EXPECT_EQ(model.GetItemIcon(3), nullptr) << "no icon for an unknown kind";
}

} // namespace historytest
