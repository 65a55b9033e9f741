// The idle frame's debug test modes on the demo map: after every finished search "test_recalc"
// re-plans from a random point near the start, unless "TILTDOWN" is held.
#include "src/view/mainview.h"

#include "tests/src/view/demotesting.h"
#include "tests/tools/tempdir.h"
#include "tests/tools/zquiscriptbuilder.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

const GEOCOORD VADUZ = DemoMapAt(DEMO_VADUZ);
const GEOCOORD SCHAAN = DemoMapAt(DEMO_SCHAAN);

class GPSFIXROADTESTMODES : public DEMOFOLDERTEST
{
protected:
    GPSFIXROADTESTMODES() : DEMOFOLDERTEST("testmodes") {}
    void SetUp() override
    {
        DEMOFOLDERTEST::SetUp();
        ZQSetProgramFolder(sFolder.c_str());
        theFileSystem = new ZQFILESYS;
        mapList.Add(ZQ_DEMO_MAP, 3);
        RegisterRoutePlanning();
        pDB.reset(new GEODB);
        ASSERT_EQ(pDB->InitDBFiles(), 1);
        pView = new MainView(nullptr, nullptr, "main");
        pPlanner = pView->GetRoutePlanner();
        ASSERT_NE(pPlanner, nullptr);
    }
    void TearDown() override
    {
        delete pView;
        GeoDBSetAlgorithmMaker(nullptr);
        pDB.reset();
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder("");
        DEMOFOLDERTEST::TearDown();
    }
    // Idle frames until the running search finishes (its callback script runs): whether it did.
    bool FinishOne()
    {
        pFinished->SetInteger(0);
        for (int n = 0; n < 100000 && (pView->bBusy & MainView::BUSY_ROUTESEARCH); n++) {
            pView->OnIdle();
            if (pFinished->GetInteger())
                return true;
        }
        return false;
    }
    void WithCallback()
    {
        pFinished = new ZQUIVAR;
        pFinished->SetName("nFinished");
        pFinished->SetInteger(0);
        pView->RegisterVar(pFinished);
        pFinished->Release();
        ZQUISCRIPT* pDone = BuildScript(pView, "sc_done", {"0 nFinished.SET 1"});
        ZQUIVAR* pCallback = new ZQUIVAR;
        pCallback->SetName("vRouteCalcFinishedCallback");
        pCallback->SetObject(pDone);
        pView->RegisterVar(pCallback);
        pCallback->Release();
    }

    MainView* pView = nullptr;
    ALGORITHM* pPlanner = nullptr;
    ZQUIVAR* pFinished = nullptr;
};

// "test_recalc" 5 counts as 500 m: each finished search starts a re-plan from a point within
// 500 m of the start, as long as "TILTDOWN" is not held.
TEST_F(GPSFIXROADTESTMODES, TestRecalcReplansNearTheStartUntilTiltDownIsHeld)
{
    pView->nTestRecalc = 5;
    pView->nTestFindPath = 0;
    WithCallback();
    ASSERT_GE(pPlanner->AddStartPoint(VADUZ, nullptr, nullptr), 0);
    ASSERT_EQ(pPlanner->AddEndPoint(SCHAAN, nullptr, nullptr), 1);
    pView->bBusy |= MainView::BUSY_ROUTESEARCH;
    GEOPROJ proj;
    proj.SetOrigin(pPlanner->result.lWaypoints[0]->gc_Pos.gpHorizontal,
                   pPlanner->result.lWaypoints[0]->gc_Pos.gpVertical);
    // A re-plan may find nothing to start from (a point off every road): the test ends there.
    int nReplans = 0;
    for (int i = 0; i < 3 && (pView->bBusy & MainView::BUSY_ROUTESEARCH); i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(FinishOne());
        if (!(pView->bBusy & MainView::BUSY_ROUTESEARCH))
            break;
        // The next search is the test's re-plan from a point near the first waypoint.
        nReplans++;
        int32_t dx, dy;
        proj.ToMeters(theState->ptStartPosition.x, theState->ptStartPosition.y, &dx, &dy);
        EXPECT_LE(std::abs(dx), 501); // a metre of rounding
        EXPECT_LE(std::abs(dy), 501);
        EXPECT_TRUE(dx != 0 || dy != 0);
        proj.SetOrigin(pPlanner->result.lWaypoints[0]->gc_Pos.gpHorizontal,
                       pPlanner->result.lWaypoints[0]->gc_Pos.gpVertical);
    }
    EXPECT_GE(nReplans, 2);
    // Held: the search that runs finishes and no other starts.
    if (!(pView->bBusy & MainView::BUSY_ROUTESEARCH)) {
        ASSERT_NE(pPlanner->Recalculate(), 0);
        pView->bBusy |= MainView::BUSY_ROUTESEARCH;
    }
    theState->nTiltDownHeld = 1;
    ASSERT_TRUE(FinishOne());
    EXPECT_EQ(pView->bBusy & MainView::BUSY_ROUTESEARCH, 0);
}

} // namespace
