#include "src/view/routeinfolayer.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqstocks_engine.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/tools/programfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A route controller whose search state the test sets: the bar and the texts read no more
// of it than whether start and end exist, whether a search runs and how far it is.
class FAKEPLANNER : public ALGORITHM
{
public:
    int HasStartAndEnd() override { return bEnds; }
    int IsFindPathRunning() override { return bRunning; }
    void GetFindPathProgress(int* pLegs, int* pActive, int* pProgress) override
    {
        *pLegs = nLegs;
        *pActive = nActive;
        *pProgress = nProgress;
    }
    // Waypoints at the given itinerary records (-1: none) and records with these running
    // lengths.
    void SetRoute(const std::vector<int>& aCumLengths,
                  const std::vector<std::pair<int, int>>& aRecords)
    {
        for (int n : aCumLengths) {
            ITINERREC r{};
            r.nCumLength = n;
            itiner->lList.Add(r);
        }
        for (auto [nStart, nEnd] : aRecords) {
            WAYPOINT* w = new WAYPOINT;
            w->nStartRecord = nStart;
            w->nEndRecord = nEnd;
            result.lWaypoints.Add(w);
        }
        bEnds = 1;
    }
    int bEnds = 0, bRunning = 0, nLegs = 0, nActive = -1, nProgress = 0;
};

std::string Utf8(const char16_t* p)
{
    std::string s;
    for (; p && *p; p++)
        s += char(*p < 128 ? *p : '?');
    return s;
}

class ROUTEINFOLAYER : public testing::Test
{
protected:
    void SetUp() override
    {
        ZQLendProgramFolder(ZQ_APP_DIR, "routeinfolayer");
        pEarlierGeoDB = theGeoDB;
        theGeoDB = nullptr; // no colour profile: the bar's colours come from its table
        theFileSystem = new ZQFILESYS;
        ZQStocksCreate();
        SetUiTheme("daylight");
        pLayer = CreateRouteInfoLayer(nullptr, &planner, 0);
    }
    void TearDown() override
    {
        for (ZQUIVAR* p : aVars) // the widgets they hold before their layer
            p->Release();
        pLayer->Release();
        SetUiTheme("");
        ZQStocksDelete();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        theGeoDB = pEarlierGeoDB;
    }
    ZQUIVAR* Var()
    {
        aVars.push_back(new ZQUIVAR);
        return aVars.back();
    }
    ZQUIVAR* Int(int n)
    {
        ZQUIVAR* p = Var();
        p->SetInteger(n);
        return p;
    }
    ZQUIVAR* Object(ZQUIOBJECT* pObject)
    {
        ZQUIVAR* p = Var();
        p->SetObject(pObject);
        pObject->Release(); // the variable holds it
        return p;
    }
    int Run(const char* szName, std::vector<ZQUIVAR*> a = {})
    {
        ZQUIARGS args(0);
        for (ZQUIVAR* p : a)
            args.Add(p);
        return pLayer->Invoke(nullptr, pLayer->FindMember(szName), args);
    }
    int Selected()
    {
        ZQUIVAR* p = Var();
        Run("get_act_viapoint_num", {p});
        return p->GetInteger();
    }
    // Paints the bar into a frame of the layer's size and answers it.
    std::vector<ZQPIXEL> Paint(int w, int h)
    {
        pLayer->SpriteLayer.nX = pLayer->SpriteLayer.nY = 0;
        pLayer->SpriteLayer.nW = w;
        pLayer->SpriteLayer.nH = h;
        std::vector<ZQPIXEL> a(size_t(w) * h, 0x1234);
        ZQPAINTDATA paint{16, 2, 2 * w, a.data(), ZQRECT{0, 0, w, h}};
        pLayer->PaintBar(&paint);
        return a;
    }
    void SetColors()
    {
        Run("COLOR_LIGHT", {Int(0x0101), Int(0x0102)});
        Run("COLOR_DARK", {Int(0x0201), Int(0x0202), Int(0x0203), Int(0x0204)});
        Run("COLOR_INACTIVE", {Int(0x0301), Int(0x0302)});
        Run("COLOR_PROGRESS1", {Int(0x0401), Int(0x0402)});
        Run("COLOR_PROGRESS2", {Int(0x0501), Int(0x0502)});
    }

    FAKEPLANNER planner;
    RouteInfoLayer* pLayer = nullptr;
    GEODB* pEarlierGeoDB = nullptr;
    std::vector<ZQUIVAR*> aVars;
};

using ROUTEINFOLAYERDeathTest = ROUTEINFOLAYER;

// Start, one via point, destination: records of 0, 1,000, 2,000 and 4,000 m running length;
// the via point ends record 1, the destination record 3.
void ThreeWaypoints(FAKEPLANNER& p)
{
    p.SetRoute({0, 1000, 2000, 4000}, {{0, -1}, {-1, 1}, {-1, 3}});
}

} // namespace

TEST_F(ROUTEINFOLAYER, TheSelectionStartsOnTheDestinationAndNextWrapsToTheFirstViaPoint)
{
    ThreeWaypoints(planner);
    EXPECT_EQ(pLayer->SyncViaPoint(), 1);
    EXPECT_EQ(Selected(), 2);
    ZQUIVAR* pLast = Var();
    Run("NEXT_VIAPOINT");
    EXPECT_EQ(Selected(), 1) << "from the destination to the via point";
    Run("IS_ACT_VIAPOINT_LAST", {pLast});
    EXPECT_EQ(pLast->GetInteger(), 0);
    Run("NEXT_VIAPOINT");
    EXPECT_EQ(Selected(), 2);
    Run("IS_ACT_VIAPOINT_LAST", {pLast});
    EXPECT_EQ(pLast->GetInteger(), 1);
    // A selection beyond the list falls back to the destination.
    Run("SET_ACT_VIAPOINT_NUM", {Int(7)});
    EXPECT_EQ(Selected(), 2);
}

TEST_F(ROUTEINFOLAYER, TheSelectionFollowsItsWaypointWhenPassedOnesAreRemoved)
{
    ThreeWaypoints(planner);
    pLayer->SyncViaPoint(); // the destination
    // The vehicle passes the via point: it leaves the list.
    planner.result.lWaypoints.Remove(1); // the list owns and deletes it
    pLayer->SyncViaPoint();
    EXPECT_EQ(Selected(), 1) << "still the destination, now at index 1";
    EXPECT_EQ(pLayer->bLast, 1);
    // With one waypoint left there is nothing to select.
    planner.result.lWaypoints.Remove(0);
    EXPECT_EQ(pLayer->SyncViaPoint(), 1);
    EXPECT_EQ(Selected(), 0);
}

TEST_F(ROUTEINFOLAYER, WaypointsLieOnTheItineraryByTheirRecords)
{
    ThreeWaypoints(planner);
    struct {
        int nStart, nEnd, nEntry, nDistance;
    } aCases[] = {
        {0, -1, 1, 0},     // record 0 counts as entry 1
        {-1, 1, 2, 1000},  // the end record, plus one
        {2, 1, 2, 1000},   // the start record first, as it is
        {-1, -1, 0, 0},    // on no record
        {-1, 9, 10, 4000}, // past the end (records removed): the route's end
    };
    for (auto& c : aCases) {
        planner.result.lWaypoints[1]->nStartRecord = c.nStart;
        planner.result.lWaypoints[1]->nEndRecord = c.nEnd;
        EXPECT_EQ(pLayer->GetViaPointEntry(1), c.nEntry) << c.nStart << " " << c.nEnd;
        EXPECT_EQ(pLayer->GetViaPointDistance(1), c.nDistance) << c.nStart << " " << c.nEnd;
    }
    EXPECT_EQ(pLayer->GetViaPointEntry(3), 0) << "no such waypoint";
}

TEST_F(ROUTEINFOLAYER, RouteInfoTextsWithoutARouteWhileCalculatingAndWithOne)
{
    auto Texts = [&] {
        std::vector<ZQUIVAR*> a;
        std::vector<ZQUI_VECTOR_TEXT*> w;
        for (int i = 0; i < 5; i++) {
            w.push_back(new ZQUI_VECTOR_TEXT(pLayer));
            a.push_back(Object(w.back()));
        }
        EXPECT_EQ(Run("GET_ROUTEINFO", a), ZQUI_OK);
        std::vector<std::string> s;
        for (auto* p : w)
            s.push_back(Utf8(p->GetText()));
        return s;
    };
    CreateAppGlobals(); // the distance and time texts read the unit settings
    EXPECT_EQ(Texts(), (std::vector<std::string>{"n/a", "", "n/a", "n/a", ""}));
    ThreeWaypoints(planner);
    planner.result.lWaypoints[2]->wName = WStrDup(u"Vaduz");
    planner.bRunning = 1;
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Calculating..", "", "Calculating..",
                                                 "Calculating..", "Vaduz"}));
    planner.bRunning = 0;
    std::vector<std::string> s = Texts();
    EXPECT_NE(s[0].find("4"), std::string::npos) << s[0]; // 4 km to the destination
    EXPECT_EQ(s[1], "") << "the destination is the last waypoint";
    EXPECT_EQ(s[4], "Vaduz");
    Run("NEXT_VIAPOINT");
    s = Texts();
    EXPECT_EQ(s[1], "1 / 2");
    EXPECT_EQ(s[4], "");
    DestroyAppGlobals();
}

TEST_F(ROUTEINFOLAYER, NoticeIconsPageWhenThereAreMoreThanWidgets)
{
    ThreeWaypoints(planner);
    for (int i = 0; i < 3; i++)
        planner.itiner->lNotices.Add(new ROUTENOTICE_FIXED(i == 1 ? u"Toll" : u"Ferry", 3 + i, i));
    ZQUI_VECTOR_SPRITE* a[2] = {new ZQUI_VECTOR_SPRITE(pLayer), new ZQUI_VECTOR_SPRITE(pLayer)};
    std::vector<ZQUIVAR*> aArgs = {Object(a[0]), Object(a[1])};
    Run("SHOW_ICONS", aArgs);
    EXPECT_EQ(a[0]->nPhase, 3);
    EXPECT_EQ(a[1]->nPhase, ROUTEINFO_MORE_ICON);
    ZQUIVAR* pHint = Var();
    Run("GET_ICON_HINT", {Int(0), pHint});
    ASSERT_TRUE(pHint->isWString());
    EXPECT_EQ(Utf8(pHint->wValue), "Ferry");
    Run("GET_ICON_HINT", {Int(1), pHint});
    EXPECT_EQ(pHint->GetInteger(), 1) << "the next page";
    Run("SHOW_ICONS", aArgs);
    EXPECT_EQ(a[0]->nPhase, 4) << "notice 1 on page 1";
    Run("GET_ICON_HINT", {Int(0), pHint});
    EXPECT_EQ(Utf8(pHint->wValue), "Toll");
    Run("GET_ICON_HINT", {Int(1), pHint}); // page 2 shows notice 2
    Run("GET_ICON_HINT", {Int(1), pHint}); // and back to page 0
    Run("SHOW_ICONS", aArgs);
    EXPECT_EQ(a[0]->nPhase, 3);
    // Enough widgets: no paging, and a widget without a notice answers 2.
    ZQUI_VECTOR_SPRITE* b[4];
    std::vector<ZQUIVAR*> aMore;
    for (auto*& p : b) {
        p = new ZQUI_VECTOR_SPRITE(pLayer);
        aMore.push_back(Object(p));
    }
    Run("SHOW_ICONS", aMore);
    EXPECT_EQ(b[2]->nPhase, 5);
    EXPECT_EQ(b[3]->nPhase, 0);
    Run("GET_ICON_HINT", {Int(3), pHint});
    EXPECT_EQ(pHint->GetInteger(), 2);
}

TEST_F(ROUTEINFOLAYER, SearchProgressFillsTheBarAndTheTexts)
{
    SetColors();
    ThreeWaypoints(planner);
    planner.bRunning = 1;
    planner.nLegs = 2;
    planner.nActive = 1;
    planner.nProgress = 500;
    EXPECT_EQ(pLayer->GetSearchProgress(), 750);
    EXPECT_EQ(Utf8(RouteInfoLayer::ProgressText(750).GetChars()), "75.0% done");
    EXPECT_EQ(Utf8(RouteInfoLayer::ProgressText(5).GetChars()), "0.5% done");
    // A layer 110 + 10 pixels wide: columns 5..87 filled (three quarters of 110), the rest
    // empty; edge rows 9 and 13 around main rows 10..12.
    std::vector<ZQPIXEL> a = Paint(120, 20);
    auto At = [&](int x, int y) { return a[size_t(y) * 120 + x]; };
    EXPECT_EQ(At(5, 11), 0x0401);
    EXPECT_EQ(At(5, 9), 0x0402);
    EXPECT_EQ(At(5, 13), 0x0402);
    EXPECT_EQ(At(5 + 81, 11), 0x0401);
    EXPECT_EQ(At(5 + 82, 11), 0x0501);
    EXPECT_EQ(At(5 + 109, 12), 0x0501);
    EXPECT_EQ(At(5 + 110, 12), 0x1234) << "the bar ends";
    EXPECT_EQ(At(4, 12), 0x1234);
    EXPECT_EQ(At(50, 8), 0x1234);
    EXPECT_EQ(At(50, 14), 0x1234);
    // The layer's widgets show the percentage while the search runs, and hide after it.
    auto* pText = new ZQUI_VECTOR_TEXT(pLayer);
    ZQUIVAR* pHolder = Object(pText);
    pLayer->AddChild(pText);
    pLayer->Tick();
    EXPECT_TRUE(pText->IsVisible());
    EXPECT_EQ(Utf8(pText->GetText()), "75.0% done");
    planner.bRunning = 0;
    pLayer->Tick();
    EXPECT_FALSE(pText->IsVisible());
    pLayer->RemoveChild(pText);
    (void)pHolder;
    planner.bRunning = 1;
    // Negative progress counts as nothing done.
    planner.nActive = 0;
    planner.nProgress = -5;
    EXPECT_EQ(pLayer->GetSearchProgress(), 0);
}

TEST_F(ROUTEINFOLAYER, TheRouteBarShowsThePartsUpToTheNextAndTheSelectedWaypoint)
{
    SetColors();
    ThreeWaypoints(planner);
    // Destination selected: planned up to the via point (1,000 of 4,000 m: column 27), the
    // rest future.
    std::vector<ZQPIXEL> a = Paint(120, 20);
    auto At = [&](int x, int y) { return a[size_t(y) * 120 + x]; };
    EXPECT_EQ(At(5 + 24, 11), 0x0101);
    EXPECT_EQ(At(5 + 24, 13), 0x0102);
    EXPECT_EQ(At(5 + 60, 11), 0x0201);
    EXPECT_EQ(At(5 + 60, 9), 0x0202);
    EXPECT_TRUE(pLayer->pFlagSprite->IsLoaded());
    EXPECT_EQ(pLayer->pFlagSprite->GetPhaseCount(), 18);
    // The via point selected: beyond it the inactive colours.
    Run("NEXT_VIAPOINT");
    a = Paint(120, 20);
    EXPECT_EQ(At(5 + 60, 11), 0x0301);
    EXPECT_EQ(At(5 + 60, 13), 0x0302);
    // Night mode is not on: no command's night value shows. Without a route nothing at all.
    planner.bEnds = 0;
    a = Paint(120, 20);
    EXPECT_EQ(At(5 + 60, 11), 0x1234);
}

TEST_F(ROUTEINFOLAYER, ColoursNoCommandSetComeFromTheColourProfile)
{
    // Without a profile they are 0; once a command sets them, the table's values.
    EXPECT_EQ(pLayer->GetColor(RI_PLANNED), 0);
    EXPECT_EQ(pLayer->GetColor(RI_PROGRESS_FILLED), 0xF800);
    EXPECT_EQ(pLayer->GetColor(RI_PROGRESS_EMPTY_EDGE), 0xCE59);
    Run("COLOR_LIGHT", {Int(0x12345), Int(0x0102)});
    EXPECT_EQ(pLayer->GetColor(RI_PLANNED), 0x2345) << "the low 16 bits";
    EXPECT_EQ(pLayer->GetColor(RI_FUTURE), 0) << "not set: the profile's";
    EXPECT_EQ(pLayer->bUseProfile, 0);
}

TEST_F(ROUTEINFOLAYERDeathTest, BrokenArgumentsAreFatal)
{
    EXPECT_DEATH(Run("SET_ACT_VIAPOINT_NUM", {Var()}), "args\\[0\\]->isInteger\\(\\)");
    std::vector<ZQUIVAR*> a = {Int(1), Int(2), Int(3), Int(4), Int(5)};
    EXPECT_DEATH(Run("GET_ROUTEINFO", a), "args\\[0\\]->isObject\\(\\)");
    // A route of one waypoint cannot be drawn.
    planner.SetRoute({0, 1000}, {{0, 1}});
    EXPECT_DEATH(Paint(120, 20), "lWaypoints.nCount>=2");
}
