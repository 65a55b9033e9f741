#pragma once
// What the guided drives over the demo map share: planning through the main screen's idle
// frames, the planned route's road path, and a street that leaves it.
#include "tests/tools/fixwriter.h"

#include "gpslib/gpscomm/gpsdata.h"

#include "lumora/base/tools/zqbase.h"

#include <set>
#include <utility>
#include <vector>

class MainView;
class FINDPATHRESULT;

// The main screen's idle frames until no search runs.
void RunPlanning(MainView* pView);
// A route from the first point over the others, each leg planned in idle frames.
void PlanRoute(MainView* pView, const std::vector<LONLAT>& aPoints);
// The route's segments as (map file, segment) pairs.
std::set<std::pair<int, int>> RouteSegments(const FINDPATHRESULT& r);
// The road path of the route's segments, about every 5 m; *pJunctionAt gets, per route entry,
// the index of its junction in the path. A leg that starts where the last one ended, on the
// same segment, drives on: that segment is in the path once.
std::vector<LONLAT> RouteRoadPath(const FINDPATHRESULT& r, std::vector<int>* pJunctionAt);
// About 300 m along streets off the route (route: RouteSegments) from junction nAt: the first
// street there that the route does not take, followed on at each end; empty when that reaches
// less than 250 m.
std::vector<LONLAT> StreetOffRoute(int nFile, DWORD nAt,
                                   const std::set<std::pair<int, int>>& route);

// A live 3D fix at a written route fix: its position, speed and heading.
GPSDATA LiveFixOf(const ROUTEFIX& f);
// The cockpit's text widgets that the directions layer writes.
extern const std::vector<const char*> aCockpitTextNames;
class MainView;
class ZQUILAYER_VECTOR;
class ZQUI_VECTOR_TEXT;
// A text widget of each of those names on a vector layer of its own (returned), registered with
// the main screen; each is held for the caller (appended to *pTexts), who releases them and the
// layer once the screen has gone.
ZQUILAYER_VECTOR* RegisterCockpitTexts(MainView* pView, std::vector<ZQUI_VECTOR_TEXT*>* pTexts);
