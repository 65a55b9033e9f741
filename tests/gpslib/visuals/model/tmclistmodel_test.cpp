// The traffic list over messages placed by hand on a manager with the tests' event tables:
// nearest first, the messages without a location last with "?", the phrases of all events
// once each, the codes when no event has a phrase, and where distances are measured from.
#include "gpslib/visuals/model/tmclistmodel.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/tmcmanager/tmcmanager.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "tests/gpslib/tmcmanager/tmctesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tmclistmodeltest
{

// Messages go straight into the manager's active list, after the fixture has put the event tables
// and globals in place, and a model built on them is read back row by row. A position of (0, 0)
// counts as no location. The map view state outlives a single test, so it is reset before and
// after each one. This constant is the number of map units in a degree, 2 to the power of 23.
const int32_t DEGREE = 8388608;
const int32_t X0 = 9 * DEGREE, Y0 = 47 * DEGREE;

// Keeps the low byte of each unit, enough for the ASCII texts compared here; null gives an empty
// string.
std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

class TMCLISTMODEL : public TMCTABLESTEST
{
protected:
    void SetUp() override
    {
        TMCTABLESTEST::SetUp();
        PutTables(szWeights, szPhrases, szEvents);
        CreateAppGlobals();
        ResetMapViewState();
        pManager = new TMCMANAGER;
    }
    void TearDown() override
    {
        // The manager goes before the globals and tables it was created under.
        delete pManager;
        ResetMapViewState();
        DestroyAppGlobals();
        TMCTABLESTEST::TearDown();
    }
    // A message at (x, y) map units with event codes.
    void Add(int32_t x, int32_t y, std::vector<uint16_t> aCodes)
    {
        auto* p = new TMCRECORD;
        p->nLongitude = x;
        p->nLatitude = y;
        for (size_t k = 0; k < aCodes.size() && k < TMC_EVENT_SLOTS; k++) {
            // Codes are stored low byte first, two bytes each from offset 118: 401 is 0x191, so
            // slot 0 holds 0x91 and then 0x01. Codes beyond TMC_EVENT_SLOTS are dropped.
            p->aBlock[118 + 2 * k] = uint8_t(aCodes[k]);
            p->aBlock[119 + 2 * k] = uint8_t(aCodes[k] >> 8);
        }
        pManager->lActiveTMCRecords.Add(p);
    }
    std::vector<std::string> Texts(::TMCLISTMODEL& model)
    {
        std::vector<std::string> a;
        for (int i = 0; i < model.GetCount(); i++)
            a.push_back(Narrow(model.GetItemText(i)) + "|" + Narrow(model.GetItemSubText(i)));
        return a;
    }

    TMCMANAGER* pManager = nullptr;
};

TEST_F(TMCLISTMODEL, NearestFirstAndMessagesWithoutALocationLast)
{
    Add(0, 0, {101});
    Add(X0 + 20000, Y0, {401});
    Add(X0 + 2000, Y0, {101, 500}); // the queue's text comes once
    Add(X0, Y0 - 9000, {502});
    ::TMCLISTMODEL model(pManager, GEOCOORD(X0, Y0));
    ASSERT_EQ(model.GetCount(), 4);
    std::vector<std::string> a = Texts(model);
    // Only the part before '|' is compared, as the distance text is not fixed here.
    EXPECT_EQ(a[0].substr(0, a[0].find('|')),
              "Unknown location\ntmc_queue tmc_dist tmc_closed tmc_closed_both");
    EXPECT_EQ(a[1].substr(0, a[1].find('|')), "Unknown location\nunknown data (D7D)");
    EXPECT_EQ(a[2].substr(0, a[2].find('|')), "Unknown location\ntmc_closed tmc_closed_both");
    EXPECT_EQ(a[3], "Unknown location\ntmc_queue|?");
    GEOCOORD at;
    model.GetItemPosition(0, &at);
    EXPECT_EQ(at.gpHorizontal, X0 + 2000);
    model.GetItemPosition(3, &at);
    EXPECT_EQ(at.gpHorizontal, 0);
    model.GetItemPosition(4, &at);
    EXPECT_EQ(at.gpHorizontal, 0);
    EXPECT_EQ(at.gpVertical, 0);
    EXPECT_EQ(model.GetItemId(2), 0);
    EXPECT_EQ(model.GetItemIcon(2), nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_NE(a[size_t(i)].back(), '?') << a[size_t(i)];
}

TEST_F(TMCLISTMODEL, TheVehicleIsTheReferenceOnlyWhileTheMapFollowsAValidFix)
{
    Add(X0 + 1000, Y0, {101});
    Add(X0 - 30000, Y0, {401});
    struct CASE {
        int bFollow, bValid;
        const char* szFirst;
    } aCases[] = {
        {1, 1, "tmc_closed"}, // the vehicle stands by the closure
        {0, 1, "tmc_queue"},  // the cursor by the queue
        {1, 0, "tmc_queue"},
    };
    for (const CASE& c : aCases) {
        GetMapViewState().bFollowGps = c.bFollow;
        GetMapViewState().bGpsPositionValid = c.bValid;
        // The vehicle is 1000 units from the closure and 30000 from the queue; the cursor at X0 is
        // 30000 from the closure and 1000 from the queue, so the first row tells which of them was
        // used. The state is set before the model is built.
        GetMapViewState().gcGpsPosition = ZQPOINT(X0 - 29000, Y0);
        ::TMCLISTMODEL model(pManager, GEOCOORD(X0, Y0));
        ASSERT_EQ(model.GetCount(), 2);
        std::string sFirst = Narrow(model.GetItemText(0));
        // Skips the location line and compares as many characters as szFirst has.
        EXPECT_EQ(sFirst.substr(sFirst.find('\n') + 1, strlen(c.szFirst)), c.szFirst)
            << c.bFollow << c.bValid;
    }
}

TEST_F(TMCLISTMODEL, NoMessagesNoRows)
{
    ::TMCLISTMODEL model(pManager, GEOCOORD(X0, Y0));
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_EQ(model.GetItemText(0), nullptr);
}

} // namespace tmclistmodeltest
