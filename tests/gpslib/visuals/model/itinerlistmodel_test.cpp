// The itinerary list over an itinerary filled by hand: the three levels and their stepping,
// the row ids, the ordinal and distance texts, the detail lines' sizes (doubled on a
// double-resolution screen) and the change flag the itinerary raises.
#include "gpslib/visuals/model/itinerlistmodel.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/formatting.h"
#include "lumora/modules/zqui/zquihost.h"

#include <gtest/gtest.h>

#include <string>

namespace itinerlistmodeltest
{

// Keeps the low byte of each character, which is right for the ASCII texts used here. A null
// pointer gives an empty string, so a null text and an empty one compare alike; null is therefore
// checked on the raw pointer.
std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p);
    return s;
}

ITINERDESC* Desc(int nType, const char16_t* pName, int nLength, int nExit = 0, int nTurnIcon = 3,
                 int nSymbol = -1)
{
    auto* d = new ITINERDESC;
    d->nType = nType;
    d->SetName(pName);
    d->nLength = nLength;
    d->nExit = nExit;
    d->nTurnIcon = nTurnIcon;
    d->nSymbol = nSymbol;
    return d;
}

class ITINERLISTMODEL : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateAppGlobals();
        // The three lists get three, two and one entries, so the row count alone tells which list
        // a level shows.
        itiner.lDesc.Add(Desc(ITINERDESC_MANEUVER, u"Ring", 350, 2, 17, ITINERSYM_ROUNDABOUT));
        itiner.lDesc.Add(Desc(ITINERDESC_NOTICE, u"Toll road", 0, 0, -1, ITINERSYM_TOLL));
        itiner.lDesc.Add(Desc(ITINERDESC_MANEUVER, u"High Street", 1200));
        itiner.lManeuvers.Add(Desc(ITINERDESC_MANEUVER, u"Ring", 350, 2));
        itiner.lManeuvers.Add(Desc(ITINERDESC_MANEUVER, u"High Street", 1200));
        itiner.lStreets.Add(Desc(ITINERDESC_MANEUVER, u"Ring", 1550));
        // The change flag is global and outlives a test, so it is cleared here; otherwise the
        // first HasChanged could report a change left by an earlier test.
        theItinerChanged = 0;
    }
    void TearDown() override
    {
        // The host may be a local variable of the test body, which is gone by now, so the pointer
        // to it is dropped before the globals are destroyed.
        ZQUISetHost(nullptr);
        DestroyAppGlobals();
    }
    // Expected distances go through the program's own formatter, so the tests check where the text
    // stands in a row and not how a distance is written.
    static std::string Distance(int nMetres)
    {
        char16_t a[FORMAT_TEXT_CHARS];
        FormatDistance(nMetres, a, nullptr, 0);
        return Narrow(a);
    }

    // As a fixture member it is built before SetUp creates the globals and destroyed after
    // TearDown has removed them.
    ITINER itiner{nullptr};
};

TEST_F(ITINERLISTMODEL, OrdinalsUpToNineteen)
{
    struct CASE {
        int n;
        const char* szText;
    } aCases[] = {{0, ""},         {1, "(1st) "},   {2, "(2nd) "}, {3, "(3rd) "}, {4, "(4th) "},
                  {11, "(11th) "}, {19, "(19th) "}, {20, ""},      {21, ""},      {-1, ""}};
    for (const CASE& c : aCases)
        EXPECT_EQ(Narrow(::ITINERLISTMODEL::OrdinalText(c.n).GetChars()), c.szText) << c.n;
}

TEST_F(ITINERLISTMODEL, TheDetailedListShowsInstructionsAndTheirDetailLines)
{
    ::ITINERLISTMODEL model(&itiner);
    ASSERT_EQ(model.GetDetail(), 3);
    EXPECT_STREQ(model.GetDetailName(), "Detailed Instructions");
    ASSERT_EQ(model.GetCount(), 3);
    // Exit 2 puts the ordinal before the distance. Row 2 has exit 0, for which OrdinalText gives
    // nothing, so its first line is the distance alone.
    EXPECT_EQ(Narrow(model.GetItemText(0)), "^(2nd) " + Distance(350) + "^\nRing");
    EXPECT_EQ(Narrow(model.GetItemText(1)), "Toll road");
    EXPECT_EQ(Narrow(model.GetItemText(2)), "^" + Distance(1200) + "^\nHigh Street");
    EXPECT_EQ(model.GetItemText(3), nullptr);
    struct CASE {
        int nRow, nHeight, nIndent, nFont, nBaseline;
    } aCases[] = {{0, 40, 0, 15, 20}, {1, 20, 28, 12, 14}, {2, 40, 0, 15, 20}};
    for (const CASE& c : aCases) {
        EXPECT_EQ(model.GetItemId(c.nRow), c.nRow);
        EXPECT_EQ(model.GetRowHeight(c.nRow), c.nHeight);
        EXPECT_EQ(model.GetTextIndent(c.nRow), c.nIndent);
        EXPECT_EQ(model.GetFontSize(c.nRow), c.nFont);
        EXPECT_EQ(model.GetBaseline(c.nRow), c.nBaseline);
        EXPECT_EQ(model.GetItemIconPhase(c.nRow), 0);
    }
    ZQUIHOST host = {};
    host.pfnIsDoubleResolution = [] { return 1; };
    ZQUISetHost(&host);
    // The model was made before the host was set, so the factor is read on each call: 40 becomes
    // 80 and 20 becomes 40.
    EXPECT_EQ(model.GetRowHeight(0), 80);
    EXPECT_EQ(model.GetRowHeight(1), 40);
}

TEST_F(ITINERLISTMODEL, TheLevelsCycleAndEachChangeIsReportedOnce)
{
    ::ITINERLISTMODEL model(&itiner);
    struct STEP {
        int nDetail;
        const char* szName;
        // The upper 16 bits of an id tell the level: 65536 is 1 << 16, 131072 is 2 << 16, and
        // level 3 adds nothing. Level 0 has one row, yet row 1 still gets an id, so GetItemId does
        // not check the count.
        int nCount, nIdOfRow1;
    } aSteps[] = {{2, "Instructions", 2, 65536 + 1},
                  {0, "Simple Itiner", 1, 131072 + 1},
                  {3, "Detailed Instructions", 3, 1}};
    EXPECT_EQ(model.HasChanged(), 0);
    for (const STEP& s : aSteps) {
        model.StepDetail();
        EXPECT_EQ(model.GetDetail(), s.nDetail);
        EXPECT_STREQ(model.GetDetailName(), s.szName);
        EXPECT_EQ(model.GetCount(), s.nCount);
        EXPECT_EQ(model.GetItemId(1), s.nIdOfRow1);
        EXPECT_EQ(model.HasChanged(), 1);
        // Asking clears the flag, so a second call without a new change answers 0.
        EXPECT_EQ(model.HasChanged(), 0);
    }
    ItinerListInvalidate(); // what the itinerary's rebuild calls
    EXPECT_EQ(model.HasChanged(), 1);
    EXPECT_EQ(model.HasChanged(), 0);
}

TEST_F(ITINERLISTMODEL, AMapViewWithoutARouteShowsAnEmptyList)
{
    ::ITINERLISTMODEL model(static_cast<ZQMAPLAYER*>(nullptr));
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_EQ(model.GetItemText(0), nullptr);
    EXPECT_EQ(model.GetModelKind(), 11);
}

} // namespace itinerlistmodeltest
