// The start parameters: the command line's split, the three forms of a destination given there
// (and what does not count as one), the contacts file turned into user POIs, once a run.
#include "src/view/startparams.h"
#include "tests/src/view/routeviewtesting.h"

#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "lumora/modules/zqui/zquistate.h"

namespace
{

TEST(STARTPARAMS, SplitCommandLine)
{
    struct CASE {
        const char16_t* pLine;
        std::vector<std::u16string> aArgs;
    } aCases[] = {
        {u"", {}},
        {u" \t ", {}},
        {u"zerv go pos 9.5 47.1", {u"zerv", u"go", u"pos", u"9.5", u"47.1"}},
        {u"  zerv\t\"go\"  pos ", {u"zerv", u"go", u"pos"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        // A quote inside an argument is an ordinary character.
        {u"ab\"c d", {u"ab\"c", u"d"}},
        // A backslash keeps the next character ordinary, and stays.
        {u"a\\ b c", {u"a\\ b", u"c"}},
        {u"\"a\\\"b\" c", {u"a\\\"b", u"c"}},
        {u"a\\", {u"a\\"}},
        // A closing quote followed by letters: they begin the next argument.
        {u"\"go\"pos x", {u"go", u"pos", u"x"}},
        // A quote that never closes: the rest is dropped.
        {u"zerv \"go pos", {u"zerv"}},
        {u"\"\" x", {u"", u"x"}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.pLine, c.pLine + std::char_traits<char16_t>::length(c.pLine)));
        std::vector<std::u16string> args;
        EXPECT_EQ(SplitCommandLine(c.pLine, args), int(c.aArgs.size()));
        EXPECT_EQ(args, c.aArgs);
    }
}

TEST(STARTPARAMS, DigitsAndPhoneNumbers)
{
    EXPECT_TRUE(IsAllDigits(u"0123"));
    EXPECT_FALSE(IsAllDigits(u""));
    EXPECT_FALSE(IsAllDigits(u"12a"));
    EXPECT_FALSE(IsAllDigits(u"-1"));
    EXPECT_TRUE(LooksLikePhoneNumber(u"+423 123"));
    EXPECT_TRUE(LooksLikePhoneNumber(u"0791"));
    EXPECT_TRUE(LooksLikePhoneNumber(u"(0)79"));
    EXPECT_FALSE(LooksLikePhoneNumber(u"(x)"));
    EXPECT_FALSE(LooksLikePhoneNumber(u"mobile"));
    EXPECT_FALSE(LooksLikePhoneNumber(u""));
}

// One contacts record: 39 fields, each ended by a 0 byte.
std::string ContactBytes(const std::vector<std::pair<int, std::string>>& aFields)
{
    std::vector<std::string> f(CONTACT_FIELDS);
    for (const auto& p : aFields)
        f[size_t(p.first)] = p.second;
    std::string s;
    for (const std::string& t : f) {
        s += t;
        s += '\0';
    }
    return s;
}

class STARTPARAMSVIEW : public ROUTEVIEWTEST
{
protected:
    void Start(std::vector<const char*> aArgs)
    {
        aArgs.insert(aArgs.begin(), "zerv");
        aStore = aArgs;
        pView->SetStartupArguments(int(aStore.size()), aStore.data());
        pView->ExecStartupParams();
    }
    GEOCOORD End()
    {
        EXPECT_TRUE(pPlanner->HasEnd());
        return pPlanner->HasEnd()
                   ? pPlanner->result.lWaypoints[pPlanner->result.nEndFlagWaypointId]->gc_Pos
                   : GEOCOORD(0, 0);
    }
    std::vector<std::u16string> ContactPois()
    {
        std::vector<std::u16string> a;
        for (int i = 0; i < thePOIContainer->lLabels.GetCount(); i++) {
            WPOILABEL* p = thePOIContainer->lLabels[i];
            if (p->idx_group == thePOIContainer->nContactsGroup && p->szName)
                a.push_back(p->szName);
        }
        return a;
    }
    std::vector<const char*> aStore;
};

TEST_F(STARTPARAMSVIEW, GoPosPlansFromTheVehicleOnce)
{
    theState->ptGpsPosition = ZQPOINT(RouteDemoAt(9.510312, 47.1663397).gpHorizontal,
                                      RouteDemoAt(9.510312, 47.1663397).gpVertical);
    Start({"go", "pos", "9.52", "47.14"});
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(pMap->gcCursor.x, int32_t(9.52 * 8388608));
    EXPECT_EQ(pMap->gcCursor.y, int32_t(47.14 * 8388608));
    EXPECT_EQ(HistoryCount(), 1) << "the destination is kept";
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
    // A second call in the same run does nothing.
    pPlanner->ClearAll();
    Start({"go", "pos", "9.53", "47.15"});
    EXPECT_FALSE(pPlanner->HasStart());
    EXPECT_FALSE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
}

// Started with a destination before any fix (no receiver yet): the route is planned from the
// last known position, where the map started.
TEST_F(STARTPARAMSVIEW, GoPosWithoutAFixPlansFromTheLastKnownPosition)
{
    const GEOCOORD start = RouteDemoAt(9.510312, 47.1663397);
    theState->ptGpsPosition = ZQPOINT(0, 0);
    theState->bGpsFixSeen = 0;
    theState->ptStartPosition = ZQPOINT(start.gpHorizontal, start.gpVertical);
    Start({"go", "pos", "9.52", "47.14"});
    ASSERT_TRUE(pPlanner->HasStart());
    const GEOCOORD from =
        pPlanner->result.lWaypoints[pPlanner->result.nStartFlagWaypointId]->gc_Pos;
    EXPECT_LT(std::abs(from.gpHorizontal - start.gpHorizontal), 8388608 / 100);
    EXPECT_LT(std::abs(from.gpVertical - start.gpVertical), 8388608 / 100);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pPlanner->HasRoute());
}

// Only whole numbers within the globe count; other words and too few arguments do nothing.
TEST_F(STARTPARAMSVIEW, WhatIsNoDestination)
{
    const std::vector<std::vector<const char*>> aCases = {
        {"go", "pos", "200", "47.14"},
        {"go", "pos", "9.52", "-91"},
        {"go", "pos", "9.52x", "47.1"},
        {"go", "pos", "", "47.1"},
        {"go", "pos", "nan", "47.1"},
        {"go", "pos", "9.52"},
        {"Go", "pos", "9.52", "47.14"},
        {"go", "POS", "9.52", "47.14"},
        {"go", "address", "Liechtenstein", "9490", "Vaduz"},
        {"go", "elsewhere", "a", "b", "c"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.size() > 2 ? c[2] : "");
        pView->bStartupParamsDone = 0;
        Start(c);
        EXPECT_FALSE(pPlanner->HasEnd());
        EXPECT_EQ(HistoryCount(), 0);
    }
}

TEST_F(STARTPARAMSVIEW, GoAddressWithFourOrFiveTexts)
{
    Start({"go", "address", "Liechtenstein", "9490", "Vaduz", "Städtle"});
    ASSERT_TRUE(pPlanner->HasEnd());
    GEOCOORD street = End();
    pPlanner->ClearAll();
    pView->bStartupParamsDone = 0;
    Start({"go", "address", "Liechtenstein", "9490", "Vaduz", "Städtle", "5"});
    ASSERT_TRUE(pPlanner->HasEnd());
    // The same street, near where it was found without the number.
    GEOCOORD house = End();
    EXPECT_LT(std::abs(house.gpHorizontal - street.gpHorizontal), 8388608 / 100);
    EXPECT_LT(std::abs(house.gpVertical - street.gpVertical), 8388608 / 100);
}

// Contacts become user POIs of the contacts group: one per address, the second named with the
// addition; an older import's "@" group goes; the contact the command line names is the
// destination.
TEST_F(STARTPARAMSVIEW, ContactsBecomeUserPoisAndOneTheDestination)
{
    new WPOIGROUP(u"@old contacts", 0, 10, 1, 0);
    new WPOIGROUP(u"Friends", 0, 10, 1, 0);
    ASSERT_EQ(thePOIContainer->FindLiveGroup(u"@old contacts") >= 0, true);
    std::string sLong(600, 'x');
    std::string sFile = ContactBytes({{1, "Anna"},
                                      {2, "St\xe4"
                                          "dtle"},
                                      {3, "Vaduz"},
                                      {5, "9490"},
                                      {6, "Liechtenstein"},
                                      {8, "mobile"},
                                      {35, "+423 555"}}) +
                        ContactBytes({{1, "Bert"},
                                      {2, "St\xe4"
                                          "dtle"},
                                      {3, "Vaduz"},
                                      {6, "Liechtenstein"},
                                      {27, "Office"},
                                      {30, "St\xe4"
                                           "dtle"},
                                      {31, "Vaduz"},
                                      {34, "Liechtenstein"},
                                      {7, sLong}}) +
                        ContactBytes({{1, "Nobody"}}) + std::string("cut short\0", 10);
    mkdir((sFolder + "/pim").c_str(), 0755);
    WriteFile("pim/contacts.pcd", sFile);
    theState->ptGpsPosition = ZQPOINT(RouteDemoAt(9.510312, 47.1663397).gpHorizontal,
                                      RouteDemoAt(9.510312, 47.1663397).gpVertical);
    Start({"1", "1"});
    EXPECT_LT(thePOIContainer->FindLiveGroup(u"@old contacts"), 0);
    EXPECT_GE(thePOIContainer->FindLiveGroup(u"Friends"), 0);
    ASSERT_GE(thePOIContainer->nContactsGroup, 0);
    EXPECT_EQ(ContactPois(), (std::vector<std::u16string>{u"Anna", u"Bert", u"Bert (Office)"}));
    // The phone text: field 35 when 8 is no number; a long field 7 that is none is left out.
    for (int i = 0; i < thePOIContainer->lLabels.GetCount(); i++) {
        WPOILABEL* p = thePOIContainer->lLabels[i];
        if (p->szName && std::u16string(p->szName) == u"Anna") {
            EXPECT_EQ(std::u16string(p->szText ? p->szText : u""), u"+423 555");
        }
    }
    EXPECT_EQ(theState->nCurPoiCat.GetInteger(), 100);
    EXPECT_EQ(theState->nCurPoiGroup.GetInteger(), int(CONTACTS_GROUP_ID));
    // Contact 1's second address is the destination.
    EXPECT_TRUE(pPlanner->HasEnd());
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
}

TEST(STARTPARAMS, ContactRecordReadsLatin1FieldsCutAt511)
{
    std::string sDir = ZQMakeTempDir("contacts");
    std::string sPath = sDir + "/c.pcd";
    std::string sLong(600, 'y');
    std::string sFile = ContactBytes({{1, "Ren\xe9"}, {7, sLong}, {8, "x"}, {35, "(0)1"}}) +
                        std::string("half\0", 5);
    FILE* f = fopen(sPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(sFile.data(), 1, sFile.size(), f);
    fclose(f);
    ContactRecord r(sPath.c_str());
    ASSERT_TRUE(r.Rewind());
    ASSERT_TRUE(r.ReadRecord());
    EXPECT_EQ(std::u16string(r.GetField(1)), u"Ren\u00e9");
    EXPECT_EQ(std::u16string(r.GetField(7)).size(), 511u);
    EXPECT_EQ(std::u16string(r.GetPhone()), u"(0)1");
    EXPECT_EQ(std::u16string(r.GetField(39)), u"");
    EXPECT_FALSE(r.ReadRecord()) << "a record cut short";
    ASSERT_TRUE(r.Rewind());
    EXPECT_TRUE(r.ReadRecord());
    ContactRecord none((sDir + "/missing.pcd").c_str());
    EXPECT_FALSE(none.Rewind());
    EXPECT_FALSE(none.ReadRecord());
    ZQRemoveTree(sDir);
}

} // namespace

namespace
{

// A destination that comes while the terms of use wait is planned, but the cockpit is entered
// only once they were accepted.
TEST_F(STARTPARAMSVIEW, TheCockpitNeverComesBeforeTheTermsAreAccepted)
{
    for (const char* szName : {"ST_XML_LEGAL_SCREEN", "ST_NAVIGATE"}) {
        auto* pState = new ZQUISTATE(pView);
        pState->SetName(szName);
        pView->RegisterState(pState);
    }
    pView->SetState(pView->FindState("ST_XML_LEGAL_SCREEN"));
    ZQUIVAR* pAccepted = IntVar("vEULAAccepted", 0);
    theState->ptGpsPosition = ZQPOINT(RouteDemoAt(9.510312, 47.1663397).gpHorizontal,
                                      RouteDemoAt(9.510312, 47.1663397).gpVertical);
    const int nQueued = pView->lStateQueue.GetCount();
    Start({"go", "pos", "9.52", "47.14"});
    EXPECT_TRUE(pView->bBusy & MainView::BUSY_ROUTESEARCH);
    EXPECT_EQ(pView->lStateQueue.GetCount(), nQueued);
    pAccepted->SetInteger(1);
    pView->NavigateTo(RouteDemoAt(9.52, 47.14).gpHorizontal, RouteDemoAt(9.52, 47.14).gpVertical);
    EXPECT_EQ(pView->lStateQueue.GetCount(), nQueued + 1);
}

} // namespace
