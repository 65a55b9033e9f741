/*
 * Draws a strip that shows either the progress of a route search or the route itself with its
 * waypoint flags and the car, and answers script commands that fill widgets with route data.
 * Commands arrive through Invoke and work on one selected waypoint, which SyncViaPoint brings back
 * in line with the planner's list before it is used for route data or painting. Tick collects what
 * the strip depends on and invalidates the sprite layer when it differs from the last state.
 * Painting comes in through the underlay hook set by the constructor, which leads to PaintBar.
 * Distances along the strip are itinerary lengths scaled to its columns.
 */
#include "src/view/routeinfolayer.h"

#include "src/view/programclock.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/itiner.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/gpslibutils/datetime.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"

#include <algorithm>
#include <cstring>

// A broken rule of the skin's scripts: fatal, with the rule in source form.
#define ROUTEINFO_CHECK(e, szText)                                                                 \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, (szText), nullptr, nullptr))

namespace
{

// The entry with a null name ends the table.
const CommandTableEntry aCommands[] = {
    {"GET_ACT_VIAPOINT_NUM", ROUTEINFO_GET_ACT_VIAPOINT_NUM},
    {"SET_ACT_VIAPOINT_NUM", ROUTEINFO_SET_ACT_VIAPOINT_NUM},
    {"GET_ROUTEINFO", ROUTEINFO_GET_ROUTEINFO},
    {"IS_ACT_VIAPOINT_LAST", ROUTEINFO_IS_ACT_VIAPOINT_LAST},
    {"NEXT_VIAPOINT", ROUTEINFO_NEXT_VIAPOINT},
    {"SHOW_ICONS", ROUTEINFO_SHOW_ICONS},
    {"GET_ICON_HINT", ROUTEINFO_GET_ICON_HINT},
    {"COLOR_LIGHT", ROUTEINFO_COLOR_LIGHT},
    {"COLOR_DARK", ROUTEINFO_COLOR_DARK},
    {"COLOR_INACTIVE", ROUTEINFO_COLOR_INACTIVE},
    {"COLOR_PROGRESS1", ROUTEINFO_COLOR_PROGRESS1},
    {"COLOR_PROGRESS2", ROUTEINFO_COLOR_PROGRESS2},
    {"CONTROL", ROUTEINFO_CONTROL},
    {nullptr, -1},
};

// The map colour profile's names of the six road colours, in the table's order.
const char* const aszProfileNames[RI_PROGRESS_FILLED] = {
    "planned_road",          "planned_road_ext",
    "planned_road_future",   "planned_road_future_ext",
    "planned_road_inactive", "planned_road_inactive_ext",
};

const ZQPIXEL PROGRESS_FILLED_START = 0xF800;
const ZQPIXEL PROGRESS_OTHER_START = 0xCE59;

// A plain function for the sprite layer's hook; the context is the layer object the constructor
// stored there.
void PaintUnderlay(void* pContext, ZQPAINTDATA* pPaint)
{
    static_cast<RouteInfoLayer*>(pContext)->PaintBar(pPaint);
}

// Gives null for an object of another type, and SetWidgetText then does nothing, so a script may
// pass a widget that shows no text.
ZQUI_VECTOR_TEXT* TextWidget(ZQUIVAR* pArg)
{
    return dynamic_cast<ZQUI_VECTOR_TEXT*>(pArg->oValue);
}

void SetWidgetText(ZQUIVAR* pArg, const char16_t* pText)
{
    if (ZQUI_VECTOR_TEXT* pText16 = TextWidget(pArg)) {
        pText16->SetTextW(pText);
        pText16->StateChanged();
    }
}

} // namespace

// Starts with bLast set, so the selection follows the destination until a command picks another
// waypoint.
RouteInfoLayer::RouteInfoLayer(ZQUISCREEN* pParent, ALGORITHM* pPlanner, int bDoubleRes)
    : parent(pParent), pAlgorithm(pPlanner), pCarSprite(new ZQUISPRITE("$smallcar.spr")),
      pFlagSprite(new ZQUISPRITE("$small_flags.spr")), nAnimCounter(0), nSelected(0), bLast(1),
      nIconCount(0), bUseProfile(1), bDouble(bDoubleRes), pRemembered(nullptr), pControl(nullptr)
{
    // The progress colours have no name in the map profile, so they start with values and count as
    // set. The road colours start unset, which makes GetColor ask the profile.
    for (int i = 0; i < RI_COLORS; i++) {
        ZQPIXEL c = i == RI_PROGRESS_FILLED ? PROGRESS_FILLED_START : PROGRESS_OTHER_START;
        aColors[i][0] = aColors[i][1] = i >= RI_PROGRESS_FILLED ? c : ZQPIXEL(0);
        abColorSet[i] = i >= RI_PROGRESS_FILLED;
    }
    SpriteLayer.pfnUnderlay = PaintUnderlay;
    SpriteLayer.pUnderlayContext = this;
}

RouteInfoLayer::~RouteInfoLayer()
{
    // The hook goes first, because painting through it uses the two sprites deleted next.
    SpriteLayer.pfnUnderlay = nullptr;
    delete pCarSprite;
    delete pFlagSprite;
}

RouteInfoLayer* CreateRouteInfoLayer(ZQUISCREEN* pParent, ALGORITHM* pPlanner, int bDouble)
{
    return new RouteInfoLayer(pParent, pPlanner, bDouble);
}

// ---- Resources ------------------------------------------------------------------------------

void RouteInfoLayer::LoadResources()
{
    // PaintRoute may have loaded the pictures already.
    if (!pCarSprite->IsLoaded())
        pCarSprite->Load();
    if (!pFlagSprite->IsLoaded())
        pFlagSprite->Load();
    ZQUILAYER_VECTOR::LoadResources();
}

void RouteInfoLayer::FreeResources()
{
    pCarSprite->Unload();
    pFlagSprite->Unload();
    ZQUILAYER_VECTOR::FreeResources();
}

// ---- The selected via point -----------------------------------------------------------------

int RouteInfoLayer::WaypointCount() const
{
    return pAlgorithm ? pAlgorithm->result.lWaypoints.GetCount() : 0;
}

// Keeps the waypoint's address as its identity, so the selection can be found again after the list
// changed. The pointer is compared and not followed; an index out of range stores null.
void RouteInfoLayer::RememberSelection()
{
    pRemembered = nSelected >= 0 && nSelected < WaypointCount()
                      ? pAlgorithm->result.lWaypoints[nSelected]
                      : nullptr;
}

// Keeps the selection on the same waypoint while the list grows, shrinks or is reordered, and
// falls back to the destination when that waypoint is gone. Code that moves nSelected has to call
// RememberSelection first, or the old waypoint is found again.
int RouteInfoLayer::SyncViaPoint()
{
    int N = WaypointCount();
    if (N <= 1) {
        bLast = 1;
        pRemembered = nullptr;
        nSelected = 0;
        return bLast;
    }
    const listof<WAYPOINT>& l = pAlgorithm->result.lWaypoints;
    bool bKept = false;
    // Index 0, the start, is not accepted as a selection. While bLast is set the index also has to
    // be the last one: with 2 selected of 3 waypoints, a fourth added at the end makes the
    // selection move to 3.
    if (nSelected > 0 && nSelected < N && (!bLast || nSelected == N - 1)) {
        if (l[nSelected] == pRemembered) {
            bKept = true;
        } else {
            // The waypoint has moved, so it is searched for by address; with nothing remembered
            // the loop does not run.
            for (int i = 0; i < N && pRemembered; i++) {
                if (l[i] == pRemembered) {
                    nSelected = i;
                    bKept = true;
                    break;
                }
            }
        }
    }
    if (!bKept) {
        nSelected = N - 1;
        pRemembered = l[N - 1];
    }
    bLast = N < 2 || nSelected == N - 1;
    return bLast;
}

// Returns a one-based itinerary position, with 0 for none. A start record of 5 gives 5, which
// GetViaPointDistance reads as item 4, the length reached before the stretch begins. Start record
// 0 has no item before it and gives 1. A waypoint with just an end record of 9 gives 10, so item 9
// itself.
int RouteInfoLayer::ViaPointEntry(const ALGORITHM* pPlanner, int i)
{
    if (!pPlanner || i < 0 || i >= pPlanner->result.lWaypoints.GetCount())
        return 0;
    const WAYPOINT* w = pPlanner->result.lWaypoints[i];
    if (w->nStartRecord != -1)
        return w->nStartRecord > 0 ? w->nStartRecord : w->nStartRecord + 1;
    if (w->nEndRecord != -1)
        return w->nEndRecord + 1;
    return 0;
}

// A waypoint without a position, or a missing itinerary, counts as distance 0.
int RouteInfoLayer::GetViaPointDistance(int i) const
{
    int P = GetViaPointEntry(i);
    if (P == 0 || !pAlgorithm || !pAlgorithm->itiner)
        return 0;
    const valuelistof<ITINERREC>& l = pAlgorithm->itiner->lList;
    // A position past the itinerary's end (records removed as passed) counts as its end.
    if (P - 1 >= l.GetCount())
        return l.GetCount() > 0 ? l[l.GetCount() - 1].nCumLength : 0;
    return P - 1 >= 0 ? l[P - 1].nCumLength : 0;
}

// ---- Colours --------------------------------------------------------------------------------

ZQPIXEL RouteInfoLayer::GetColor(int nColor) const
{
    // A road colour comes from the map profile until a colour command has run, and after that
    // still for the colours no command has set. The progress colours skip this and use the table
    // below.
    if (nColor < RI_PROGRESS_FILLED && (bUseProfile || !abColorSet[nColor])) {
        const COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
        return ZQPIXEL(pProfile ? pProfile->GetColor(aszProfileNames[nColor]) : 0);
    }
    int bNight = theState && theState->IsNightMode() == 1;
    return aColors[nColor][bNight ? 1 : 0];
}

// Takes the low 16 bits of each argument. With fewer arguments than nCount the remaining colours
// keep their values, and surplus arguments are ignored.
void RouteInfoLayer::SetColors(ZQUIARGS& args, int nFirst, int nCount, int bNightToo)
{
    for (int i = 0; i < nCount && i < args.GetCount(); i++) {
        ZQPIXEL c = ZQPIXEL(args[i]->GetInteger() & 0xFFFF);
        aColors[nFirst + i][0] = c;
        // The night value of a pair the command sets for the day only stays the same colour:
        // a scheme that wants another one for the night says so with its own command.
        if (bNightToo)
            aColors[nFirst + i][1] = c;
        abColorSet[nFirst + i] = 1;
    }
}

// ---- Commands -------------------------------------------------------------------------------

const CommandTableEntry* RouteInfoCommandTable()
{
    return aCommands;
}

// The layer's own names are looked up first, so they win over equal names of the base class.
int RouteInfoLayer::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aCommands, szName);
    return nId >= 0 ? nId : ZQUILAYER_VECTOR::FindMember(szName);
}

// A command handled here ends by marking the layer dirty, the queries too; an unknown id goes to
// the base class, whose result is returned directly.
int RouteInfoLayer::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ROUTEINFO_GET_ACT_VIAPOINT_NUM:
        ZQASSERT(args.GetCount() >= 1);
        args[0]->SetInteger(nSelected);
        break;
    case ROUTEINFO_SET_ACT_VIAPOINT_NUM:
        ZQASSERT(args.GetCount() >= 1);
        ROUTEINFO_CHECK(args[0]->isInteger(), u"args[0]->isInteger()");
        nSelected = args[0]->GetInteger();
        // The order matters: remembering the new waypoint and clearing bLast keep SyncViaPoint
        // from returning to the old selection or to the destination. An index of 0 or out of range
        // ends up on the destination.
        RememberSelection();
        bLast = 0;
        SyncViaPoint();
        break;
    case ROUTEINFO_GET_ROUTEINFO:
        FillRouteInfo(args);
        break;
    case ROUTEINFO_IS_ACT_VIAPOINT_LAST: {
        ZQASSERT(args.GetCount() >= 1);
        SyncViaPoint();
        int N = WaypointCount();
        args[0]->SetInteger(N < 2 || nSelected == N - 1 ? 1 : 0);
        break;
    }
    case ROUTEINFO_NEXT_VIAPOINT: {
        // Syncing first makes the step start from a valid index. Clearing bLast afterwards is
        // needed because the sync would otherwise pull the selection back to the end.
        SyncViaPoint();
        bLast = 0;
        int N = WaypointCount();
        nSelected++;
        // Wraps to 1 and so passes over the start: four waypoints give 1, 2, 3, 1.
        if (nSelected >= N)
            nSelected = 1;
        RememberSelection();
        SyncViaPoint();
        break;
    }
    case ROUTEINFO_SHOW_ICONS:
        ShowIcons(args);
        break;
    case ROUTEINFO_GET_ICON_HINT:
        GetIconHint(args);
        break;
    case ROUTEINFO_COLOR_LIGHT:
        SetColors(args, RI_PLANNED, 2, 1);
        bUseProfile = 0;
        break;
    case ROUTEINFO_COLOR_DARK:
        // The arguments are the day pair followed by the night pair: i & 1 picks the colour of the
        // pair and i >> 1 the day or night column, so argument 2 is the first colour at night.
        for (int i = 0; i < 4 && i < args.GetCount(); i++) {
            ZQPIXEL c = ZQPIXEL(args[i]->GetInteger() & 0xFFFF);
            aColors[RI_FUTURE + (i & 1)][i >> 1] = c;
            abColorSet[RI_FUTURE + (i & 1)] = 1;
        }
        bUseProfile = 0;
        break;
    case ROUTEINFO_COLOR_INACTIVE:
        SetColors(args, RI_INACTIVE, 2, 1);
        bUseProfile = 0;
        break;
    case ROUTEINFO_COLOR_PROGRESS1:
        // bUseProfile is left alone here, since GetColor does not take the progress colours from
        // the profile.
        SetColors(args, RI_PROGRESS_FILLED, 2, 1);
        break;
    case ROUTEINFO_COLOR_PROGRESS2:
        SetColors(args, RI_PROGRESS_EMPTY, 2, 1);
        break;
    case ROUTEINFO_CONTROL:
        ZQASSERT(args.GetCount() >= 1);
        // An argument that is no object clears the control.
        pControl = args[0]->isObject() ? args[0]->oValue : nullptr;
        break;
    default:
        return ZQUILAYER_VECTOR::Invoke(pCaller, nId, args);
    }
    MarkDirty();
    return ZQUI_OK;
}

// Fills five widgets in a fixed order: distance, position among the waypoints, duration, arrival
// time and name. They are written in one of three states: no start and end, a route still missing,
// or a route to report.
void RouteInfoLayer::FillRouteInfo(ZQUIARGS& args)
{
    ROUTEINFO_CHECK(args.GetCount() >= 5, u"args.nCount == 5");
    ROUTEINFO_CHECK(args[0]->isObject(), u"args[0]->isObject()");
    ROUTEINFO_CHECK(args[1]->isObject(), u"args[1]->isObject()");
    ROUTEINFO_CHECK(args[2]->isObject(), u"args[2]->isObject()");
    ROUTEINFO_CHECK(args[3]->isObject(), u"args[3]->isObject()");
    ROUTEINFO_CHECK(args[4]->isObject(), u"args[4]->isObject()");
    SyncViaPoint();
    ZQOSCALENDAR now;
    GetProgramLocalTime(&now);
    int bHasEnds = pAlgorithm && pAlgorithm->HasStartAndEnd();
    int bCalculating = bHasEnds && !pAlgorithm->HasRoute();
    int bNoRoute = !bHasEnds;
    // Without a route there is no position to look up; the itinerary calls below are made only
    // when there is one.
    int P = bNoRoute || bCalculating ? 0 : GetViaPointEntry(nSelected);
    ZQSTRING sNa = theDictionary.Translate("n/a");
    ZQSTRING sCalc = theDictionary.Translate("Calculating..");
    char16_t aText[FORMAT_TEXT_CHARS + 64];
    // 0: the distance to the selection.
    if (bNoRoute) {
        SetWidgetText(args[0], sNa.GetChars());
    } else if (bCalculating) {
        SetWidgetText(args[0], sCalc.GetChars());
    } else {
        FormatDistance(pAlgorithm->itiner->GetRemainingDistance(P), aText, nullptr, 0);
        SetWidgetText(args[0], aText);
    }
    // 1: which via point of how many.
    int N = WaypointCount();
    // The text is left blank while the destination is selected. The start is not counted, so the
    // second waypoint after it out of five in all reads "2 / 4".
    if (bNoRoute || bCalculating || bLast) {
        SetWidgetText(args[1], u"");
    } else {
        ZQSNPrintfW(aText, sizeof aText / sizeof aText[0], u"%d / %d", nSelected, N - 1);
        SetWidgetText(args[1], aText);
    }
    // 2 and 3: the time to it and the arrival clock.
    int nSeconds = bNoRoute || bCalculating ? 0 : pAlgorithm->itiner->GetRemainingTime(P);
    if (bNoRoute) {
        SetWidgetText(args[2], sNa.GetChars());
        SetWidgetText(args[3], sNa.GetChars());
    } else if (bCalculating) {
        SetWidgetText(args[2], sCalc.GetChars());
        SetWidgetText(args[3], sCalc.GetChars());
    } else {
        FormatDuration(nSeconds, aText);
        SetWidgetText(args[2], aText);
        // Seconds since midnight, wrapped at the end of the day: 23:50 is 85800, and 1200 seconds
        // more give 87000 % 86400 = 600, shown as 00:10. A negative remaining time counts as 0.
        int64_t nDay = (int64_t(now.nHour) * 3600 + now.nMinute * 60 + now.nSecond +
                        int64_t(nSeconds < 0 ? 0 : nSeconds)) %
                       86400;
        FormatTime(int(nDay / 3600), int(nDay / 60 % 60), int(nDay % 60), aText,
                   sizeof aText / sizeof aText[0], nullptr, 0);
        SetWidgetText(args[3], aText);
    }
    // 4: the selected waypoint's name.
    const char16_t* pName = nullptr;
    // The name is also shown while the route is still being calculated, since it needs just the
    // waypoint.
    if (bHasEnds && nSelected >= 0 && nSelected < N)
        pName = pAlgorithm->result.lWaypoints[nSelected]->wName;
    SetWidgetText(args[4], pName ? pName : u"");
}

// ---- Notice icons ---------------------------------------------------------------------------

void RouteInfoLayer::ShowIcons(ZQUIARGS& args)
{
    int n = args.GetCount();
    // Kept for GetIconHint, which has to work out the same pages from the widget count.
    nIconCount = n;
    ITINER* pItiner = pAlgorithm ? pAlgorithm->itiner : nullptr;
    int nNotices = pItiner ? pItiner->lNotices.GetCount() : 0;
    int nPage = pItiner ? pItiner->nNoticePage : 0;
    // With more notices than widgets the last widget becomes the "more" icon. Four widgets and six
    // notices give three a page: notices 0 to 2, then 3 to 5. A page other than 0 keeps the paging
    // on.
    int bPaging = nPage != 0 || n < nNotices;
    int nPerPage = bPaging ? n - 1 : n;
    for (int i = 0; i < n; i++) {
        ZQUIVAR* pArg = args[i];
        ROUTEINFO_CHECK(pArg->isObject(), u"args[i]->isObject()");
        int nIcon = 0;
        if (bPaging && i == n - 1) {
            nIcon = ROUTEINFO_MORE_ICON;
        } else {
            int k = i + nPerPage * nPage;
            // Places past the last notice keep icon 0.
            if (k < nNotices)
                nIcon = pItiner->lNotices[k]->GetIcon();
        }
        if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(pArg->oValue)) {
            ZQUIVAR* pValue = new ZQUIVAR;
            pValue->SetInteger(nIcon);
            pWidget->SetValue(pValue);
            pValue->Release();
            // Icon 0 is no notice; the notice sheet's first picture is a symbol of its own,
            // so a widget without a notice shows nothing.
            pWidget->SetVisible(nIcon != 0);
            pWidget->StateChanged();
        }
    }
}

// Answers for the widget at index args[0] through args[1]: the notice's text, 1 when the page was
// turned, or 2 when there is no notice there. The page computation has to match ShowIcons, or a
// hint would belong to another icon.
void RouteInfoLayer::GetIconHint(ZQUIARGS& args)
{
    ROUTEINFO_CHECK(args.GetCount() >= 2, u"args.nCount == 2");
    ROUTEINFO_CHECK(args[0]->isInteger(), u"args[0]->isInteger()");
    int i = args[0]->GetInteger();
    int n = nIconCount;
    ITINER* pItiner = pAlgorithm ? pAlgorithm->itiner : nullptr;
    int nNotices = pItiner ? pItiner->lNotices.GetCount() : 0;
    int nPage = pItiner ? pItiner->nNoticePage : 0;
    int bPaging = nPage != 0 || n < nNotices;
    int nPerPage = bPaging ? n - 1 : n;
    // Turns the page and wraps to the first: with six notices at three a page, page 1 would go to
    // 2, but 3 * 2 reaches 6, so it becomes 0. The icons themselves change at the next ShowIcons.
    if (bPaging && i == n - 1) {
        nPage++;
        if (nPerPage * nPage >= nNotices)
            nPage = 0;
        // pItiner is not null here: without an itinerary the page and notice count are both 0, so
        // bPaging is false.
        pItiner->nNoticePage = nPage;
        args[1]->SetInteger(1);
        return;
    }
    int k = i + nPerPage * nPage;
    // i is tested on its own because on a later page a negative one could still give a valid k: -1
    // on page 1 with three a page would be notice 2.
    if (i >= 0 && k >= 0 && k < nNotices)
        args[1]->SetWString(pItiner->lNotices[k]->GetText());
    else
        args[1]->SetInteger(2);
}

// ---- Drawing --------------------------------------------------------------------------------

ZQRECT RouteInfoLayer::StripRect() const
{
    const ZQLAYER& l = SpriteLayer;
    const int nUnit = bDouble ? 2 : 1;
    // Column c lies at x = layer x + c + 10 on a double-resolution screen, + 5 otherwise; the
    // strip is five rows deep, below the flags.
    const int nLeft = l.nX + 5 * nUnit, nTop = l.nY + 9 * nUnit;
    // The width is nW less 10 units, the same as L in PaintBar; the margins have to change in both
    // places.
    return ZQRECT{nLeft, nTop, l.nX + l.nW - 5 * nUnit, nTop + 5 * nUnit};
}

// Fills columns nFrom up to but not including nTo, so neighbouring parts can share a boundary and
// an empty range paints nothing. nColor is the first of a pair: the middle rows take it and the
// edge rows take the next one.
void RouteInfoLayer::PaintColumns(ZQPAINTDATA* pPaint, int nFrom, int nTo, int nColor)
{
    int nUnit = bDouble ? 2 : 1;
    const ZQRECT rcStrip = StripRect();
    int nLeft = rcStrip.left;
    int nTop = rcStrip.top;
    ZQPIXEL cMain = GetColor(nColor), cEdge = GetColor(nColor + 1);
    const ZQRECT& rc = pPaint->rcClip;
    for (int nRow = 0; nRow < 5 * nUnit; nRow++) {
        int y = nTop + nRow;
        if (y < rc.top || y >= rc.bottom)
            continue;
        // The outermost fifth on both sides is edge: rows 0 and 4 of five, or 0, 1, 8 and 9 of
        // ten.
        bool bEdge = nRow < nUnit || nRow >= 4 * nUnit;
        ZQPIXEL c = bEdge ? cEdge : cMain;
        // The columns are cut to the clip rectangle before the loop, so no pixel outside it is
        // written.
        int xa = std::max(nLeft + nFrom, int(rc.left));
        int xb = std::min(nLeft + nTo, int(rc.right));
        // Both steps are byte distances, hence the arithmetic on a BYTE pointer.
        BYTE* pRow = reinterpret_cast<BYTE*>(pPaint->pPixels) + ptrdiff_t(y) * pPaint->nRowStep;
        for (int x = xa; x < xb; x++)
            *reinterpret_cast<ZQPIXEL*>(pRow + ptrdiff_t(x) * pPaint->nXStep) = c;
    }
}

void RouteInfoLayer::PaintSprite(ZQPAINTDATA* pPaint, ZQUISPRITE* pSprite, int x, int y, int nPhase,
                                 int bHalf)
{
    // A picture that did not load is left out; the check also keeps the modulo below from dividing
    // by zero.
    if (!pSprite->IsLoaded() || pSprite->GetPhaseCount() <= 0)
        return;
    pSprite->SetPhase(nPhase % pSprite->GetPhaseCount());
    pSprite->x = x;
    pSprite->y = y;
    if (bHalf) {
        pSprite->nZoom = SPRITE_ZOOM_ONE / 2;
        pSprite->Flags = (pSprite->Flags & ~RZ_MASK) | RZ_ZOOMED;
    }
    SpriteLayer.BlitSprite(pPaint, pSprite, nullptr);
}

void RouteInfoLayer::PaintProgress(ZQPAINTDATA* pPaint, int L)
{
    int nLegs = 0, nIndex = 0, nProgress = 0;
    pAlgorithm->GetFindPathProgress(&nLegs, &nIndex, &nProgress);
    // At least one leg, since the count is a divisor below.
    nLegs = std::max(nLegs, 1);
    nIndex = std::max(nIndex, 0);
    nProgress = std::max(nProgress, 0);
    // Progress is in thousandths of a leg: leg index 1 at 500 of two legs on 200 columns gives
    // 1500 * 200 / 1000 / 2 = 150 filled.
    int nFilled = int(int64_t(nIndex * 1000 + nProgress) * L / 1000 / nLegs);
    nFilled = std::max(0, std::min(nFilled, L));
    PaintColumns(pPaint, 0, nFilled, RI_PROGRESS_FILLED);
    PaintColumns(pPaint, nFilled, L, RI_PROGRESS_EMPTY);
}

// Scales the route to the strip in three parts: up to waypoint 1, on to the selected one, and the
// rest. Flags and the car are then drawn over it, the car last so that it lies on top.
void RouteInfoLayer::PaintRoute(ZQPAINTDATA* pPaint, int L)
{
    ITINER* pItiner = pAlgorithm->itiner;
    const valuelistof<ITINERREC>& lList = pItiner->lList;
    int T = lList.GetCount() > 0 ? lList[lList.GetCount() - 1].nCumLength : 0;
    if (T < 0)
        return;
    ROUTEINFO_CHECK(pAlgorithm->result.lWaypoints.GetCount() >= 2,
                    u"parent->pAlgorithm->result.lWaypoints.nCount>=2");
    SyncViaPoint();
    // The two pictures only: the widgets' resources are the framework's to load, not every
    // paint's.
    if (!pCarSprite->IsLoaded())
        pCarSprite->Load();
    if (!pFlagSprite->IsLoaded())
        pFlagSprite->Load();
    // Lengths are counted from the start waypoint. The passed length D is added back, so the strip
    // stands for the whole route: with T 8000, S0 0 and D 2000, T1 is 10000.
    int S0 = GetViaPointDistance(0);
    if (T - S0 <= 0)
        return;
    int D = pAlgorithm->result.nPassedLength;
    int64_t T1 = int64_t(T) - S0 + D;
    if (T1 <= 0)
        return;
    // On 200 columns and a T1 of 10000 with D 2000, a distance of 3000 lands at (3000 + 2000) *
    // 200 / 10000 = 100. The 64-bit product cannot overflow at such scales, and the result is held
    // within the strip.
    auto Column = [&](int64_t nDistance) {
        int64_t c = (nDistance + D - S0) * L / T1;
        return int(std::max<int64_t>(0, std::min<int64_t>(c, L)));
    };
    int nSelectedBoundary = Column(GetViaPointDistance(nSelected));
    int nNextBoundary = Column(GetViaPointDistance(1));
    PaintColumns(pPaint, 0, nNextBoundary, RI_PLANNED);
    // Taking the larger boundary keeps the parts in order; with waypoint 1 selected the middle
    // part is empty.
    PaintColumns(pPaint, nNextBoundary, std::max(nNextBoundary, nSelectedBoundary), RI_FUTURE);
    PaintColumns(pPaint, std::max(nNextBoundary, nSelectedBoundary), L, RI_INACTIVE);
    int nUnit = bDouble ? 2 : 1;
    int N = WaypointCount();
    for (int k = 0; k < N; k++) {
        // Picks the row of flag pictures: 0 for the start, 1 for the destination, 2 for a waypoint
        // between.
        int nKind = k == 0 ? 0 : k == N - 1 ? 1 : 2;
        int64_t x = (int64_t(GetViaPointDistance(k)) + D - S0) * L / T1 + 4 * nUnit;
        // A kind has six phases in a row. Adding k puts neighbouring flags out of step: waypoint 1
        // between the ends at counter 5 shows (1 + 5) % 6 + 12 = 12.
        PaintSprite(pPaint, pFlagSprite, int(x), nUnit, (k + nAnimCounter) % 6 + 6 * nKind, 1);
    }
    int nRemaining = pItiner->GetRemainingDistance(-1);
    // The car stands where the remaining length begins: 8000 left of 10000 on 200 columns gives
    // 40, plus the shift of 4 units the flags have too.
    int64_t xCar = (T1 - nRemaining) * L / T1 + 4 * nUnit;
    PaintSprite(pPaint, pCarSprite, int(xCar), 6 * nUnit, 0, 0);
}

int RouteInfoLayer::GetSearchProgress() const
{
    int nLegs = 0, nIndex = 0, nProgress = 0;
    pAlgorithm->GetFindPathProgress(&nLegs, &nIndex, &nProgress);
    // Overall progress in tenths of a percent: leg index 1 at 500 of two legs gives 750.
    return (std::max(nIndex, 0) * 1000 + std::max(nProgress, 0)) / std::max(nLegs, 1);
}

ZQSTRING RouteInfoLayer::ProgressText(int nOverall)
{
    char16_t aNumber[32];
    // The last digit is the tenth: 755 becomes "75.5%".
    ZQSNPrintfW(aNumber, 32, u"%d.%01d%%", nOverall / 10, nOverall % 10);
    // "%S" of the dictionary's text is replaced by hand: a translation is a text to show,
    // never a format to run.
    ZQSTRING sFormat = theDictionary.Translate("%S done");
    const char16_t* p = sFormat.GetChars();
    // Reading q[1] stays within the text, because q[0] is not the terminator and q[1] is at worst
    // that.
    for (const char16_t* q = p; q[0]; q++) {
        if (q[0] == u'%' && q[1] == u'S') {
            ZQSTRING sText(p, int(q - p));
            sText += aNumber;
            sText += q + 2;
            return sText;
        }
    }
    // A translation without the marker is shown unchanged, without a number.
    return sFormat;
}

// Builds the state the strip would be painted from and compares it with the stored one, so an
// unchanged strip causes no repaint. A new value that PaintBar depends on has to be added to this
// state too.
int RouteInfoLayer::Tick()
{
    int nResult = ZQUILAYER_VECTOR::Tick();
    BARSTATE now;
    if (pAlgorithm && pAlgorithm->itiner) {
        now.bRunning = pAlgorithm->IsFindPathRunning();
        if (now.bRunning) {
            now.nProgress = GetSearchProgress();
        } else if (pAlgorithm->HasRoute()) {
            const valuelistof<ITINERREC>& l = pAlgorithm->itiner->lList;
            now.nLength = l.GetCount() > 0 ? l[l.GetCount() - 1].nCumLength : 0;
            now.nRemaining = pAlgorithm->itiner->GetRemainingDistance(-1);
            now.nPassed = pAlgorithm->result.nPassedLength;
            now.nWaypoints = WaypointCount();
            now.nSelected = nSelected;
            now.nAnim = nAnimCounter;
        }
        now.bNight = theState && theState->IsNightMode() == 1;
    }
    // The widgets show the search's progress while it runs and nothing otherwise.
    if (now.bRunning != Bar.bRunning || now.nProgress != Bar.nProgress) {
        ZQSTRING sText = ProgressText(now.nProgress);
        for (int i = 0; i < lChildren.GetCount(); i++) {
            auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(lChildren[i]);
            if (!pWidget)
                continue;
            // Once no search is running the widgets are hidden and their text is left alone.
            if (!now.bRunning) {
                pWidget->Hide();
                continue;
            }
            // Other widgets have no text to set but are shown along with it.
            if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(pWidget))
                pText->SetTextW(sText.GetChars());
            pWidget->Show();
        }
        MarkDirty();
    }
    if (memcmp(&now, &Bar, sizeof now) != 0) {
        Bar = now;
        SpriteLayer.Invalidate();
    }
    return nResult;
}

// A running search takes precedence over an existing route. With neither, nothing is painted.
void RouteInfoLayer::PaintBar(ZQPAINTDATA* pPaint)
{
    if (!pAlgorithm || !pAlgorithm->itiner)
        return;
    int L = SpriteLayer.nW - (bDouble ? 20 : 10);
    if (L <= 0)
        return;
    if (pAlgorithm->IsFindPathRunning()) {
        PaintProgress(pPaint, L);
        return;
    }
    if (pAlgorithm->HasRoute())
        PaintRoute(pPaint, L);
}
