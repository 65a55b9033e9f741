/*
 * Checks three list models through the calls a menu would make: count, text, id, icon and target
 * state by row. One model is filled with AddItem and orders its rows by text, one has a fixed
 * number of blank rows, and one reads its rows from an ALGORITHM's waypoint list. The fixture puts
 * a colour profile in the map database first, because the menu model finds its icon list there by
 * name. Rows outside the list are asked for too and must give empty answers.
 */
#include "gpslib/visuals/model/tripmodels.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "lumora/base/libc/zqstring.h"
#include "tests/gpslib/geodb/geodbtesting.h"
#include "tests/tools/blittesting.h"

#include <gtest/gtest.h>

namespace
{
ZQPIXEL Grey(int, int)
{
    return 0x8410;
}

// A map database whose active colour profile has one icon list, "menuicons".
class TRIPMODELS : public GEODBTEST
{
protected:
    void SetUp() override
    {
        GEODBTEST::SetUp();
        pDB.reset(new GEODB);
        auto* pIcon = new PROFILEICON;
        pIcon->sName = "menuicons";
        // release() gives up the smart pointer's hold, so from here on the raw pointer in the
        // PROFILEICON is what refers to the sprite.
        pIcon->pSprite = MakeSprite(MakeBitmap(4, 12, Grey), 0, 0, 0).release();
        profile.lIcons.Add(pIcon);
        pDB->ColorConfig.pActive = &profile;
    }
    void TearDown() override
    {
        // The profile is a member of the fixture, so the database must let go of it before the
        // base class tears down.
        pDB->ColorConfig.pActive = nullptr;
        GEODBTEST::TearDown();
    }
    static std::u16string Text(ZQUILISTMODEL& m, int n) { return m.GetItemText(n); }

    COLORPROFILE profile;
};

TEST_F(TRIPMODELS, SettingsMenuEntriesSortByTextAndKeepTheirIdsStatesAndIcons)
{
    // The ints only lend their addresses: the test compares the state pointers and never reads
    // through them.
    int aStates[2];
    auto* pFirstState = reinterpret_cast<ZQUISTATE*>(&aStates[0]);
    ADVLISTPARAMSMODEL m("menuicons");
    m.AddItem("Zeta", 7, 2, pFirstState);
    m.AddItem("Alpha", 9, -1, nullptr); // sorts first: becomes row 0
    ASSERT_EQ(m.GetCount(), 2);
    struct ROW {
        std::u16string sText;
        int nId;
        bool bIcon;
        ZQUISTATE* pState;
    } aRows[] = {
        {u"Alpha", 9, false, nullptr}, // phase -1: no icon, though the model has a list
        {u"Zeta", 7, true, pFirstState},
        {u"", 0, false, nullptr}, // past the rows
    };
    for (int r = 0; r < 3; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Text(m, r), aRows[r].sText);
        EXPECT_EQ(m.GetItemId(r), aRows[r].nId);
        EXPECT_EQ(m.GetItemAdvId(r), r);
        EXPECT_EQ(m.GetTargetState(r), aRows[r].pState);
        ZQSPRITE* pIcon = m.GetItemIcon(r);
        EXPECT_EQ(pIcon != nullptr, aRows[r].bIcon);
        if (pIcon) {
            EXPECT_EQ(pIcon->pBase, profile.lIcons[0]->pSprite->pBase) << "a copy of the list";
            pIcon->pBase = nullptr; // no sprite stock counts the shared base here
        }
        delete pIcon;
    }
    EXPECT_EQ(Text(m, -1), u"");
    EXPECT_EQ(m.GetItemId(-1), 0);
    EXPECT_EQ(m.GetTargetState(-1), nullptr);

    ADVLISTPARAMSMODEL plain(nullptr); // no icon list: no icons at all
    plain.AddItem("Beta", 1, 3, nullptr);
    EXPECT_EQ(plain.GetItemIcon(0), nullptr);
    EXPECT_EQ(Text(plain, 0), u"Beta");
}

TEST_F(TRIPMODELS, ASelectionModelOfNineGivesNineEmptyRowsNumberedFromZero)
{
    SELECTIONMODEL m(9);
    ASSERT_EQ(m.GetCount(), 9);
    for (int r = 0; r < 9; r++) {
        EXPECT_EQ(Text(m, r), u"");
        EXPECT_EQ(m.GetItemId(r), r);
        EXPECT_EQ(m.GetItemIcon(r), nullptr);
    }
}

TEST_F(TRIPMODELS, TheTripModelFollowsThePlannersWaypointsAndShowsTheirDescriptions)
{
    // The model gets the planner's address once, yet its count goes 0, 2, 1 as the list changes,
    // with no call to refresh it.
    ALGORITHM algo;
    AdvNavModel m(&algo);
    EXPECT_EQ(m.GetCount(), 0);
    for (const char16_t* p : {u"Vaduz\nStädtle 1", u"Schaan\nLandstrasse 5"}) {
        auto* w = new WAYPOINT;
        w->wName = WStrDup(u"name");
        w->wName2 = WStrDup(p);
        algo.result.lWaypoints.Add(w);
    }
    ASSERT_EQ(m.GetCount(), 2);
    EXPECT_EQ(Text(m, 0), u"Vaduz\nStädtle 1");
    EXPECT_EQ(Text(m, 1), u"Schaan\nLandstrasse 5");
    EXPECT_EQ(m.GetItemId(1), 1);
    EXPECT_EQ(m.GetItemIcon(1), nullptr);
    algo.result.lWaypoints.Remove(0);
    ASSERT_EQ(m.GetCount(), 1);
    // Removing waypoint 0 moves Schaan up to row 0, and row 1 then counts as past the end.
    EXPECT_EQ(Text(m, 0), u"Schaan\nLandstrasse 5");
    EXPECT_EQ(Text(m, 1), u"");
    algo.result.lWaypoints.Clear();
}
} // namespace
