#pragma once
// The route-info layer ("routeinfo"): a widget layer of the main screen that draws a bar for
// the planned route under its widgets. While a route search runs the bar shows the search's
// progress and the layer's texts the percentage done; with a route it shows the part up to
// the next waypoint, the part up to the selected via point and the rest, with small flags at
// the waypoints and a small car where the vehicle is. Its commands step through the via
// points, read distance, time and arrival for the selected one, page through the route's
// notice icons and set the bar's colours. Main thread only; wrong arguments are fatal
// assertions.
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquilayer_vector.h"

class ALGORITHM;
class ZQUISCREEN;
class ZQUISPRITE;
struct WAYPOINT;
struct ZQPAINTDATA;

// Member ids of the layer's commands.
enum {
    ROUTEINFO_CONTROL = 101,
    ROUTEINFO_GET_ACT_VIAPOINT_NUM = 62301,
    ROUTEINFO_SET_ACT_VIAPOINT_NUM = 62302,
    ROUTEINFO_GET_ROUTEINFO = 62303,
    ROUTEINFO_IS_ACT_VIAPOINT_LAST = 62304,
    ROUTEINFO_NEXT_VIAPOINT = 62305,
    ROUTEINFO_SHOW_ICONS = 62306,
    ROUTEINFO_GET_ICON_HINT = 62307,
    ROUTEINFO_COLOR_LIGHT = 62308,
    ROUTEINFO_COLOR_DARK = 62309,
    ROUTEINFO_COLOR_INACTIVE = 62310,
    ROUTEINFO_COLOR_PROGRESS1 = 62311,
    ROUTEINFO_COLOR_PROGRESS2 = 62312,
};

// The bar's colours, each a main colour and its edge.
enum {
    RI_PLANNED,
    RI_PLANNED_EDGE,
    RI_FUTURE,
    RI_FUTURE_EDGE,
    RI_INACTIVE,
    RI_INACTIVE_EDGE,
    RI_PROGRESS_FILLED,
    RI_PROGRESS_FILLED_EDGE,
    RI_PROGRESS_EMPTY,
    RI_PROGRESS_EMPTY_EDGE,
    RI_COLORS
};

// The "more" icon of the last notice widget while the notices page.
enum { ROUTEINFO_MORE_ICON = 11 };

class RouteInfoLayer : public ZQUILAYER_VECTOR
{
public:
    // pPlanner: the main screen's route controller (null without a map: no route, ever).
    // bDouble: the double-resolution display.
    RouteInfoLayer(ZQUISCREEN* pParent, ALGORITHM* pPlanner, int bDouble);
    ~RouteInfoLayer() override;

    // Keeps the selection on its waypoint as the list changes; answers the last flag.
    int SyncViaPoint();
    // Where waypoint i lies on the itinerary, as the remaining distance and time take it.
    int GetViaPointEntry(int i) const { return ViaPointEntry(pAlgorithm, i); }
    // The same for the waypoints of a route controller (null: none).
    static int ViaPointEntry(const ALGORITHM* pPlanner, int i);
    // The route distance in metres up to waypoint i (0 at the itinerary's start).
    int GetViaPointDistance(int i) const;
    // The bar, drawn straight into the frame under the widgets.
    void PaintBar(ZQPAINTDATA* pPaint);
    // The colour in use: the night value in night mode; road colours no command set (or all
    // of them while the profile is used) from the map colour profile.
    ZQPIXEL GetColor(int nColor) const;

    // The search's progress in thousandths over all its legs.
    int GetSearchProgress() const;
    // "%S done" of the dictionary with the percentage ("75.0%").
    static ZQSTRING ProgressText(int nOverall);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    // The widgets' progress text, and a repaint of the bar when what it shows changed.
    int Tick() override;

    // ZQUILAYER overrides
    int OnMouse(int, int, int) override { return 0; }
    void FreeResources() override;
    void LoadResources() override;

    ZQUISCREEN* parent;
    ALGORITHM* pAlgorithm; // not owned
    ZQUISPRITE* pCarSprite;
    ZQUISPRITE* pFlagSprite;
    int nAnimCounter;              // advanced by the main screen's periodic update
    int nSelected;                 // index of the selected waypoint
    int bLast;                     // the selection is the destination
    int nIconCount;                // icon widgets of the last SHOW_ICONS
    int bUseProfile;               // the road colours come from the map colour profile
    int bDouble;                   // double resolution
    ZQPIXEL aColors[RI_COLORS][2]; // day, night
    int abColorSet[RI_COLORS];     // a command gave the colour
    const WAYPOINT* pRemembered;   // the selection's waypoint; compared, never read
    ZQUIOBJECT* pControl;          // CONTROL; not held
    // What the bar showed when last painted; a change repaints it.
    struct BARSTATE {
        int bRunning = -1, nProgress = -1, nLength = 0, nRemaining = 0, nPassed = 0;
        int nWaypoints = 0, nSelected = 0, nAnim = 0, bNight = 0;
    } Bar;

    // Where the bar's strip of columns lies, screen pixels: the paint draws it there and the
    // skin must give the layer room for it.
    ZQRECT StripRect() const;

private:
    int WaypointCount() const;
    void RememberSelection();
    void FillRouteInfo(ZQUIARGS& args);
    void ShowIcons(ZQUIARGS& args);
    void GetIconHint(ZQUIARGS& args);
    void SetColors(ZQUIARGS& args, int nFirst, int nCount, int bNightToo);
    void PaintProgress(ZQPAINTDATA* pPaint, int nLength);
    void PaintRoute(ZQPAINTDATA* pPaint, int nLength);
    void PaintColumns(ZQPAINTDATA* pPaint, int nFrom, int nTo, int nColor);
    void PaintSprite(ZQPAINTDATA* pPaint, ZQUISPRITE* pSprite, int x, int y, int nPhase, int bHalf);
};

// The layer's command table, ended by a null name.
const CommandTableEntry* RouteInfoCommandTable();

// The layer the main screen's factory makes for "routeinfo".
RouteInfoLayer* CreateRouteInfoLayer(ZQUISCREEN* pParent, ALGORITHM* pPlanner, int bDouble);
