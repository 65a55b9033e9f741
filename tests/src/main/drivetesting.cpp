/*
 * Plans routes over the demo map and turns the planned result into point lists that a test can
 * drive along. PlanRoute hands the planner its points and calls RunPlanning after each leg.
 * RouteSegments and RouteRoadPath read the finished result, and StreetOffRoute takes the set from
 * RouteSegments to find a way that avoids the route. Throughout, a segment number of zero means
 * that there is no segment.
 */
#include "tests/src/main/drivetesting.h"

#include "tests/tools/roadpoints.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "src/view/mainview.h"
#include "tests/src/view/demotesting.h"

#include <gtest/gtest.h>

void RunPlanning(MainView* pView)
{
    pView->TickA();
    // The cap of 100000 idle calls makes a search that never clears BUSY_PLANNING fail the check
    // below instead of hanging the test run.
    for (int n = 0; n < 100000 && (pView->bBusy & MainView::BUSY_PLANNING); n++)
        pView->OnIdle();
    EXPECT_EQ(pView->bBusy & MainView::BUSY_PLANNING, 0);
}

// The first two points are read unchecked, so aPoints needs at least two. A failed ASSERT leaves
// only this function, and the caller runs on unless it looks for the failure itself.
void PlanRoute(MainView* pView, const std::vector<LONLAT>& aPoints)
{
    ALGORITHM* pPlanner = pView->GetRoutePlanner();
    ASSERT_GE(pPlanner->AddStartPoint(DemoMapAt(aPoints[0]), nullptr, nullptr), 0);
    ASSERT_EQ(pPlanner->AddEndPoint(DemoMapAt(aPoints[1]), nullptr, nullptr), 1);
    RunPlanning(pView);
    for (size_t i = 2; i < aPoints.size(); i++) {
        ASSERT_EQ(pPlanner->AddNextEndPoint(DemoMapAt(aPoints[i]), nullptr, nullptr), 1);
        RunPlanning(pView);
    }
    ASSERT_TRUE(pPlanner->HasRoute());
}

std::set<std::pair<int, int>> RouteSegments(const FINDPATHRESULT& r)
{
    std::set<std::pair<int, int>> s;
    for (int i = 0; i < r.lEntries.GetCount(); i++)
        if (r.lEntries[i].nSegmentId)
            s.insert({r.lEntries[i].nFileId, r.lEntries[i].nSegmentId});
    return s;
}

std::vector<LONLAT> RouteRoadPath(const FINDPATHRESULT& r, std::vector<int>* pJunctionAt)
{
    std::vector<LONLAT> aPath;
    pJunctionAt->clear();
    int nLastFile = -1, nLastSegment = 0, nLastJunction = 0;
    for (int i = 0; i < r.lEntries.GetCount(); i++) {
        const FINDPATHRESULTENTRY& e = r.lEntries[i];
        bool bSame = e.nFileId == nLastFile && e.nSegmentId == nLastSegment &&
                     e.nJunctionId == nLastJunction;
        if (e.nSegmentId != 0 && !bSame) {
            nLastFile = e.nFileId;
            nLastSegment = e.nSegmentId;
            nLastJunction = e.nJunctionId;
            DWORD nFar = SegmentOtherEnd(e.nFileId, DWORD(e.nJunctionId), DWORD(e.nSegmentId));
            EXPECT_NE(nFar, 0u) << "entry " << i;
            // The points are appended from the segment's far end towards the entry's junction, so
            // the newest point in the path is that junction.
            AppendSegmentPoints(e.nFileId, nFar, DWORD(e.nSegmentId), &aPath);
        }
        // An entry that adds no points repeats the previous index, and one before the first
        // segment gets -1. If the first segment adds 4 points, its entry gets 3.
        pJunctionAt->push_back(int(aPath.size()) - 1);
    }
    return aPath;
}

std::vector<LONLAT> StreetOffRoute(int nFile, DWORD nAt, const std::set<std::pair<int, int>>& route)
{
    // A junction number packs the area into the high 16 bits and the junction within that area
    // into the low 16: 0x00030005 is junction 5 of area 3.
    HELD<AREA> area(theGeoDB, theGeoDB->GetArea(nFile, nAt >> 16));
    const JUNCTION* pJ = area->GetJunction(int(nAt & 0xFFFF));
    for (int k = 0; k < pJ->pRule->nConnectedSegments; k++) {
        DWORD nFrom = nAt, nVia = area->GetPathDesc(pJ, k)->nSegmentId;
        if (route.count({nFile, int(nVia)}))
            continue;
        // Along the street and on at each end, 300 m in all.
        std::vector<LONLAT> aWay;
        for (int nHops = 0; nHops < 10 && nVia; nHops++) {
            AppendSegmentPoints(nFile, nFrom, nVia, &aWay);
            // The distance is the straight line between the two ends of the way, so a winding
            // street runs on for longer than 300 m. Ten hops bound a street that circles back.
            if (FIXWRITER::Metres(aWay.front(), aWay.back()) >= 300)
                break;
            DWORD nNext = SegmentOtherEnd(nFile, nFrom, nVia);
            HELD<AREA> next(theGeoDB, theGeoDB->GetArea(nFile, nNext >> 16));
            const JUNCTION* pN = next->GetJunction(int(nNext & 0xFFFF));
            DWORD nOn = 0;
            for (int m = 0; m < pN->pRule->nConnectedSegments && !nOn; m++) {
                DWORD s = next->GetPathDesc(pN, m)->nSegmentId;
                // The first segment that is neither the one just followed nor on the route carries
                // on. If there is none, nOn stays 0 and ends the walk.
                if (s != nVia && !route.count({nFile, int(s)}))
                    nOn = s;
            }
            nFrom = nNext;
            nVia = nOn;
        }
        if (FIXWRITER::Metres(aWay.front(), aWay.back()) >= 250)
            return aWay;
    }
    return {};
}

GPSDATA LiveFixOf(const ROUTEFIX& f)
{
    GPSDATA fix{};
    fix.nFixMode = GPSFIXMODE_3D;
    fix.nFixStatus = GPSFIXSTATUS_FIX;
    fix.Position.dLongitude = f.dLongitude;
    fix.Position.dLatitude = f.dLatitude;
    fix.dSpeed = f.dSpeed;
    fix.dHeading = f.dHeading;
    return fix;
}

const std::vector<const char*> aCockpitTextNames = {
    "txt_navmain_info_timeleft",        "txt_navmain_info_destdist",
    "txt_navmain_info_destdist_metric", "txt_ETA_to_dest",
    "txt_ETA_to_dest_metric",           "txt_dist_to_near_wp",
    "txt_dist_to_near_wp_metric",       "txt_ETA_to_near_wp",
    "txt_ETA_to_near_wp_metric",        "txt_time_to_near_wp",
    "txt_navmain_info_speedlimit",      "txt_navmain_info_speedlimit_metric",
    "txt_navmain_info_speed_red",       "txt_navmain_info_speed",
    "txt_navmain_info_speedmetric",     "txt_direction_distance",
    "txt_time_to_near_maneuver",        "txt_direction_targetstreet",
    "txt_direction_actualstreet"};

ZQUILAYER_VECTOR* RegisterCockpitTexts(MainView* pView, std::vector<ZQUI_VECTOR_TEXT*>* pTexts)
{
    auto* pHolder = new ZQUILAYER_VECTOR;
    for (const char* sz : aCockpitTextNames) {
        auto* pText = new ZQUI_VECTOR_TEXT(pHolder);
        pText->SetName(sz);
        pText->AddRef();
        pView->RegisterWidget(pText);
        pTexts->push_back(pText);
    }
    return pHolder;
}
