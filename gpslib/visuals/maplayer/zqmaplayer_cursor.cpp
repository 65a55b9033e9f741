// The map cursor and what it sits on: moving it (or, with the debug tap, putting a GPS fix
// there), snapping onto waypoints and pins near the tap, the pins kept in the user database,
// the items around the cursor, the popup buttons and the cursor info popup beside it.
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/poilayer.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/formatting.h"
#include "gpslib/globals/history.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquistate.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Places the cursor and works out what lies there. SetCursor stores the point, lets
// UpdateCursorHit snap it to a waypoint, pin or camera, then rebuilds the nearby items, the place
// text and the popup. The outcome is shared state: nCursorHit holds one bit per kind (1 waypoint,
// 2 pin, 4 camera) with an index kept beside it, and the popup buttons, ToggleViaPoint and
// TogglePin act on it. The hits must come before the items, because a snap moves gcCursor.
static const char* const PIN_TABLE_NAME = "PIN_V1";
static const int32_t CURSOR_LATITUDE_LIMIT = 754974720; // 90 degrees
// Compared with the sum of the horizontal and vertical pixel distances, not with the straight
// line.
static const int CURSOR_HIT_PIXELS = 20;
// About 132 m of latitude: a cheap first test before the exact distance is worked out.
static const int32_t PIN_NEAR_UNITS = 10000;
static const double PIN_MIN_METRES = 10.0;
static const double CURSOR_PI = 3.14159265358979323846;
// Metres per map unit along a meridian.
static const double METRES_PER_UNIT = 40000000.0 / (360.0 * MAP_UNITS_PER_DEGREE);

// A text cut to the buffer, none as the empty text.
static void CopyText(char16_t* pDest, const char16_t* pSource, size_t nSize)
{
    ZQStrCpyNW(pDest, nSize, pSource ? pSource : u"");
}

// Metres between two map points, the longitude shortened by the latitude.
static double MapDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The latitudes are added as doubles, since two int32_t values could overflow, and their mean
    // sets how much the longitude shrinks. One degree of latitude comes out at about 111 km, one
    // of longitude at 60 degrees at about half that. The longitudes are not wrapped at the date
    // line.
    double dLat = (double(y1) + y2) / 2 / MAP_UNITS_PER_DEGREE * CURSOR_PI / 180;
    double dx = (double(x2) - x1) * METRES_PER_UNIT * std::cos(dLat);
    double dy = (double(y2) - y1) * METRES_PER_UNIT;
    return std::sqrt(dx * dx + dy * dy);
}

// The item owns its two text copies. The user POI in pLabel belongs to the container and is not
// freed here.
CURSORITEM::~CURSORITEM()
{
    ZQFree(pName);
    ZQFree(pText);
}

ZQUIOBJECT* ZQMAPLAYER::FindScreenWidget(const char* szName) const
{
    return pScreen ? pScreen->FindWidget(szName) : nullptr;
}

// A widget that the screen lacks, or one that is not a vector widget, is passed over, so callers
// can name the buttons of both modes without checking.
void ZQMAPLAYER::ShowWidget(const char* szName, int bShow)
{
    if (auto* pWidget = dynamic_cast<ZQUI_VECTOR_COMMON*>(FindScreenWidget(szName)))
        pWidget->SetVisible(bShow);
}

// ---- The cursor ---------------------------------------------------------------------------

void ZQMAPLAYER::SetCursor(int32_t x, int32_t y, int bFromUser)
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (bFromUser && state.bDebugTapKey && theSysIni &&
        theSysIni->GetInt(0, "clickygps", "debug", 0, 0)) {
        // The tap becomes a GPS fix at the point; the cursor stays.
        if (!state.bFollowGps) {
            // Following and heading-up are switched on so that the map goes along with the fix.
            // Automatic zoom, tilt and overview are off, which keeps the view steady for the next
            // tap.
            state.bFollowGps = 1;
            state.bHeadingUp = 1;
            state.bAutoZoomOn = 0;
            state.bAutoTiltOn = 0;
            state.bAutoZoomNorthUp = 0;
        }
        MAPDEBUGFIX fix{};
        fix.nTick = ZQOSGetTickCount();
        fix.dLongitude = double(x) / MAP_UNITS_PER_DEGREE;
        fix.dLatitude = double(y) / MAP_UNITS_PER_DEGREE;
        fix.dSpeed = 20.0;
        fix.dHdop = 25.0;
        // A heading is given only when the last fix is older than this one.
        if (MapViewLastFixTick() < fix.nTick) {
            double dx = double(x) - state.gcGpsPosition.x;
            double dy = double(y) - state.gcGpsPosition.y;
            fix.bHeading = 1;
            // Turns the angle from east, counter-clockwise, into a compass heading: a tap due east
            // of the position gives 90, due north 0 and due south 180. To the north-west it is
            // negative, down to -90.
            fix.dHeading = 90 - std::atan2(dy, dx) * 180 / CURSOR_PI;
        }
        // The vehicle jumps: the matcher must not read the jump as driven.
        bVehiclePlacedByHand = 1;
        MapViewDebugFix(&fix);
        return;
    }
    // Keeps the point on the globe before it is projected or stored.
    if (y > CURSOR_LATITUDE_LIMIT)
        y = CURSOR_LATITUDE_LIMIT;
    if (y < -CURSOR_LATITUDE_LIMIT)
        y = -CURSOR_LATITUDE_LIMIT;
    // In browse mode, or when asked for, a tap in the lowest quarter brings the point to the
    // centre. With a height of 480 that means rows beyond 360.
    if (bFromUser && (nMapMode == MAPMODE_BROWSE || state.bRecenterOnCursor)) {
        int sx = 0, sy = 0;
        GeoToScreen(&sx, &sy, x, y);
        // Negative rows (above the layer) count as far below too.
        if (unsigned(sy) > unsigned(ZQVECTORLAYER::nH * 3 / 4)) {
            // As a user move this also ends following, or the next position would pull the map
            // away from the tapped place.
            SetCenter(x, y, 1);
            Refresh(0);
        }
    }
    // The texts of the former selection go first; UpdateCursorHit fills them again if something is
    // hit.
    szSelectedName[0] = 0;
    szSelectedDescription[0] = 0;
    gcCursor.Set(x, y);
    // May move gcCursor onto the object hit, so the items below are collected around that place.
    // The parameters x and y still hold the requested point.
    UpdateCursorHit(bFromUser);
    RefreshItemsAtCursor();
    char16_t aText[32];
    // The letters are fixed, so south and west appear as negative numbers.
    ZQSNPrintfW(aText, 32, u"%10.6f N", double(y) / MAP_UNITS_PER_DEGREE);
    pCursorLatitudeVar->SetWString(aText);
    ZQSNPrintfW(aText, 32, u"%10.6f E", double(x) / MAP_UNITS_PER_DEGREE);
    pCursorLongitudeVar->SetWString(aText);
    // The place text is owned by the layer; the old one is released before it is replaced. Without
    // map data there is none.
    ZQFree(pCursorPlaceText);
    pCursorPlaceText = theGeoDB ? theGeoDB->GetLocationText(x, y, 3) : nullptr;
    // Lets the next user zoom in 2D go about this cursor; see SetZoom.
    bCursorZoomAnchor = nViewMode == MAPVIEW_2D;
    // The popup says what lies at the new place, for a while (TimerStep closes it).
    bSuppressCursorInfo = 0;
    nCursorInfoTick = ZQOSGetTickCount();
    // RefreshItemsAtCursor has already updated the popup, but before the place text was replaced
    // and the popup allowed again. This call shows the new state.
    UpdateCockpitInfo();
    // An open popup menu has its opening script run again for the new place. The extra 8
    // characters leave room for the prefix.
    if (szPopupMenu[0] && pScreen) {
        char szName[sizeof szPopupMenu + 8];
        snprintf(szName, sizeof szName, "open_%s", szPopupMenu);
        if (ZQUISCRIPT* pScript = pScreen->FindScript(szName))
            pScript->Run(nullptr, 0);
    }
}

// Takes the name from the pin or history entry that was hit. Without one the selection is left
// empty, so a waypoint or camera hit does not keep the name of something else.
void ZQMAPLAYER::SelectHitPosition(int32_t, int32_t, const HISTORYITEM* pItem)
{
    szSelectedName[0] = 0;
    szSelectedDescription[0] = 0;
    if (!pItem)
        return;
    CopyText(szSelectedName, pItem->GetName(), MAPLAYER_TEXT_CHARS);
}

// The user's speed cameras as a cursor hit (bit 2): from the user the nearest camera within
// reach of the cursor, as for pins; otherwise a camera exactly at the cursor.
static void TestCameraHits(ZQMAPLAYER* pMap, int bFromUser, int cx, int cy, int* pBest)
{
    SPEEDCAMCACHE* pCache = SpeedCamCache();
    if (!pCache)
        return;
    const ZQPOINT at = pMap->gcCursor;
    // Half the side of the search square is 32 pixels on the ground, at 1/128 metre per pixel and
    // scale unit: a scale of 400 gives 100 m. It is at least 1 m, so the square does not vanish.
    const int nHalfMetres = std::max(1, pMap->nScale * 32 / 128);
    const double dCos = std::cos(double(at.y) / MAP_UNITS_PER_DEGREE * CURSOR_PI / 180);
    // The cap of 1e8 keeps the conversion and the corners within int32_t. At a scale of 7500000
    // the half side would be about 141 million units.
    const int32_t nHalfY = int32_t(std::min(1e8, nHalfMetres / METRES_PER_UNIT));
    // A degree of longitude gets shorter towards the poles, so the square is widened in x. Very
    // near a pole, where the cosine is close to zero, it is not.
    const int32_t nHalfX = dCos > 0.01 ? int32_t(std::min(1e8, nHalfY / dCos)) : nHalfY;
    // The corners go in north-west first. The returned list is this function's to delete.
    listof<SPEEDCAMCELL>* pCells =
        pCache->GetCells(at.x - nHalfX, at.y + nHalfY, at.x + nHalfX, at.y - nHalfY);
    for (int c = 0; c < pCells->GetCount(); c++) {
        const SPEEDCAMCELL* pCell = pCells->Get(c);
        for (int i = 0; i < pCell->lPoints.GetCount(); i++) {
            const ZQPOINT& p = pCell->lPoints[i];
            if (bFromUser) {
                // A camera is named by two numbers, its cell and its place in the cell, which
                // TestCursorHit stores in nHitCamera.
                pMap->TestCursorHit(4, c, i, cx, cy, p.x, p.y, pBest);
            } else if (p.x == at.x && p.y == at.y) {
                pMap->nCursorHit |= 4;
                pMap->nHitCamera[0] = c;
                pMap->nHitCamera[1] = i;
            }
        }
    }
    delete pCells;
}

// Finds out what the cursor is on and sets the hit bits and indices. Waypoints already reached are
// left out. From the user the search goes by screen distance and may move the cursor; otherwise
// the coordinates must be equal.
void ZQMAPLAYER::UpdateCursorHit(int bFromUser)
{
    nCursorHit = 0;
    FINDPATHRESULTVIEW route;
    listof<WAYPOINT>* plWaypoints = nullptr;
    // The waypoints belong to the route result and are only read. With no route the pointer stays
    // null and the loops below do not run.
    if (pAlgorithm && pAlgorithm->GetRouteResult(&route))
        plWaypoints = route.plWaypoints;
    if (bFromUser) {
        int cx = 0, cy = 0;
        // The tap's screen place is taken once, before anything snaps. Measuring from the moving
        // cursor would let it wander from one object to the next.
        GeoToScreen(&cx, &cy, gcCursor.x, gcCursor.y);
        // The smallest distance so far, shared by the three kinds; -1 means that nothing has been
        // hit yet.
        int nBest = -1;
        for (int i = 0; plWaypoints && i < plWaypoints->GetCount(); i++) {
            const WAYPOINT* w = plWaypoints->Get(i);
            if (!w->bReached)
                TestCursorHit(1, i, 0, cx, cy, w->gc_Pos.gpHorizontal, w->gc_Pos.gpVertical,
                              &nBest);
        }
        for (int i = 0; i < lPins.GetCount(); i++)
            TestCursorHit(2, i, 0, cx, cy, lPins[i]->x, lPins[i]->y, &nBest);
        TestCameraHits(this, 1, cx, cy, &nBest);
    } else {
        for (int i = 0; plWaypoints && i < plWaypoints->GetCount(); i++) {
            const WAYPOINT* w = plWaypoints->Get(i);
            // Exact comparison is enough here: GotoNextPin passes a pin's own coordinates, and
            // ToggleViaPoint asks again for the point it has just added.
            if (!w->bReached && w->gc_Pos.gpHorizontal == gcCursor.x &&
                w->gc_Pos.gpVertical == gcCursor.y) {
                nCursorHit |= 1;
                nHitWaypoint = i;
                CopyText(szSelectedName, w->wName ? w->wName : u"", MAPLAYER_TEXT_CHARS);
                CopyText(szSelectedDescription, w->wName2 ? w->wName2 : u"", MAPLAYER_TEXT_CHARS);
                break;
            }
        }
        for (int i = 0; i < lPins.GetCount(); i++) {
            if (lPins[i]->x == gcCursor.x && lPins[i]->y == gcCursor.y) {
                nCursorHit |= 2;
                nHitPin = i;
                // When a waypoint and a pin share the place both bits are set, and the pin's name
                // replaces the waypoint's.
                SelectHitPosition(gcCursor.x, gcCursor.y, lPins[i]);
                break;
            }
        }
        // The last argument is used only for a user's tap, so none is passed.
        TestCameraHits(this, 0, 0, 0, nullptr);
    }
    UpdatePopupButtons(0);
}

// Tests one candidate against the tap and makes it the hit if it is near enough and no farther
// than the best so far. Hits of 12 + 7 = 19 pixels count, 12 + 9 = 21 do not.
void ZQMAPLAYER::TestCursorHit(int nKind, int nIndex, int nExtra, int nCursorX, int nCursorY,
                               int32_t x, int32_t y, int* pBest)
{
    int sx = 0, sy = 0;
    GeoToScreen(&sx, &sy, x, y);
    int d = std::abs(sx - nCursorX) + std::abs(sy - nCursorY);
    // An equal distance passes, so a pin lying exactly on a waypoint adds its bit to the
    // waypoint's.
    if (d >= CURSOR_HIT_PIXELS || (*pBest >= 0 && d > *pBest))
        return;
    *pBest = d;
    // The cursor snaps to the object's own coordinates, which a later exact comparison depends on.
    gcCursor.Set(x, y);
    nCursorHit |= nKind;
    if (nKind == 2) {
        nHitPin = nIndex;
        SelectHitPosition(x, y, lPins[nIndex]);
    } else if (nKind == 1) {
        nHitWaypoint = nIndex;
        SelectHitPosition(x, y, nullptr);
    } else if (nKind == 4) {
        nHitCamera[0] = nIndex;
        nHitCamera[1] = nExtra;
        SelectHitPosition(x, y, nullptr);
    } else {
        ZQASSERT(false);
    }
}

void ZQMAPLAYER::UpdatePopupButtons(int bForce)
{
    // The buttons depend on nCursorHit alone, so an unchanged value needs no work. bForce sets
    // them anyway, for instance when the widgets no longer match the remembered value.
    if (nCursorHit == nShownCursorHit && !bForce)
        return;
    int bPin = (nCursorHit & 2) != 0;
    // Pin and unpin are separate widgets and exactly one of them is shown, while the via button
    // stays and changes its text.
    ShowWidget("btn_navigate_popup_pin", !bPin);
    ShowWidget("btn_browse_popup_pin", !bPin);
    ShowWidget("btn_navigate_popup_unpin", bPin);
    ShowWidget("btn_browse_popup_unpin", bPin);
    const char16_t* pVia = theDictionary.Translate(nCursorHit & 1 ? "Remove\nVia" : "Add\nVia");
    for (const char* szName : {"btn_navigate_popup_via", "btn_browse_popup_via"})
        if (auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(FindScreenWidget(szName)))
            pText->SetTextW(pVia);
    // Remembered so that the next call can tell whether anything changed.
    nShownCursorHit = nCursorHit;
    int bCamera = (nCursorHit & 4) != 0;
    ShowWidget("btn_browse_popup_cam", !bCamera);
    ShowWidget("btn_navigate_popup_cam", !bCamera);
    ShowWidget("btn_browse_popup_edcam", bCamera);
    ShowWidget("btn_navigate_popup_edcam", bCamera);
}

// Shows start or continue, depending on whether the route has both a start and an end. The route
// scripts belong to the browse screen and are run only there.
void ZQMAPLAYER::UpdateRouteButtons()
{
    int bNoRoute = !pAlgorithm || !pAlgorithm->HasStartAndEnd();
    ShowWidget("btn_browse_popup_start", bNoRoute);
    ShowWidget("btn_browse_popup_continue", !bNoRoute);
    if (nMapMode == MAPMODE_BROWSE && pScreen)
        if (ZQUISCRIPT* pScript =
                pScreen->FindScript(bNoRoute ? "browse_hide_route" : "browse_show_route"))
            pScript->Run(nullptr, 0);
    ShowWidget("btn_navigate_popup_empty", bNoRoute);
    ShowWidget("btn_navigate_popup_continue", !bNoRoute);
}

// Removes the waypoint under the cursor, or adds the cursor as a new one with the selected texts.
// It returns the route algorithm's result, or 0 when there is no algorithm.
int ZQMAPLAYER::ToggleViaPoint()
{
    int nResult = 0;
    if (pAlgorithm) {
        if (nCursorHit & 1) {
            nResult = pAlgorithm->DeleteWaypoint(nHitWaypoint, 1);
            if (nResult == 0)
                Refresh(0);
        } else {
            nResult = pAlgorithm->AddPoint(gcCursor.x, gcCursor.y, 4, szSelectedName,
                                           szSelectedDescription);
        }
    }
    // The waypoint list has changed, and old indices may now mean other waypoints. The exact
    // search finds a via just added at the cursor, so the button turns to removing it.
    UpdateCursorHit(0);
    return nResult;
}

// ---- Pins ---------------------------------------------------------------------------------

HISTORYITEM_POSITION* ZQMAPLAYER::MakePin(int32_t x, int32_t y)
{
    char16_t* pPlace = theGeoDB ? theGeoDB->GetLocationText(x, y, 1) : nullptr;
    // The place name serves as the pin's name, and a translated word does where the map knows
    // none.
    const char16_t* pName = pPlace && pPlace[0] ? pPlace : theDictionary.Translate("unnamed");
    auto* pPin = new HISTORYITEM_POSITION(x, y, nNextPinId++, pName);
    // The name may point into pPlace, so that text is released only after the pin has been made
    // from it.
    ZQFree(pPlace);
    lPins.Add(pPin);
    // A pin whose row cannot be written stays on the map until the program ends; the user is
    // told that it will not come back.
    int nResult = theUserDB.IsOpen() ? 0 : -1;
    // The table is created with the first pin. Each later step runs only while nResult is 0, so
    // one failure skips the rest and leads to the warning.
    if (nResult == 0 && !theUserDB.TableExists(PIN_TABLE_NAME))
        nResult = theUserDB.CreateTable(PIN_TABLE_NAME);
    BYTE* pData = nullptr;
    // Serialize hands over a buffer that is freed below. If the step was skipped the pointer is
    // still null. An empty result counts as a failure.
    int nLength = nResult == 0 ? pPin->Serialize(&pData) : 0;
    if (nResult == 0)
        nResult = nLength > 0 ? theUserDB.Insert(PIN_TABLE_NAME, pPin->nPinId, pPin->GetType(),
                                                 nullptr, 0, pData, nLength, nullptr)
                              : -1;
    ZQFree(pData);
    if (nResult != 0)
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"pin row written",
                  u"The pin could not be stored and is kept until the program ends.");
    return pPin;
}

// Records the pin in the history and saves at once, so the entry does not depend on an orderly end
// of the program. Without a history it does nothing.
static void AddPinToHistory(const HISTORYITEM_POSITION* pPin)
{
    if (!theState || !theState->pHistory)
        return;
    theState->pHistory->Add(pPin);
    theState->SaveHistory();
}

// Removes the pin that was hit, or sets a new one at the cursor. Removing takes the pin off the
// map and out of the table; its history entry is not touched.
void ZQMAPLAYER::TogglePin()
{
    if (nCursorHit & 2) {
        // The index is checked because the list may have become shorter since the hit was found.
        if (nHitPin >= 0 && nHitPin < lPins.GetCount()) {
            HISTORYITEM* pPin = lPins[nHitPin];
            auto* pPosition = static_cast<HISTORYITEM_POSITION*>(pPin);
            listof<SQLRECORD> lRows;
            // The row is looked up by pin id and type, and its row id is what Delete needs. A pin
            // that was never stored has no row and is only taken off the list.
            if (theUserDB.IsOpen() &&
                theUserDB.SelectHeaders(PIN_TABLE_NAME, lRows, SQLOP_EQUAL, pPosition->nPinId, 0,
                                        SQLOP_EQUAL, pPin->GetType(), 0) == 0 &&
                lRows.GetCount() > 0)
                theUserDB.Delete(PIN_TABLE_NAME, lRows[0]->nRowId);
            // Comes after the lookup, which still reads the id and type from the pin.
            lPins.Remove(nHitPin);
        }
        // Only the pin bit goes, so a waypoint or camera at the same place remains the hit.
        nCursorHit &= ~2;
        UpdatePopupButtons(0);
        ZQVECTORLAYER::Invalidate();
        return;
    }
    HISTORYITEM_POSITION* pPin = MakePin(gcCursor.x, gcCursor.y);
    nCursorHit = 2;
    // MakePin appends, so the new pin is the last one. With the hit set here, a second press
    // removes it again.
    nHitPin = lPins.GetCount() - 1;
    UpdatePopupButtons(0);
    ZQVECTORLAYER::Invalidate();
    AddPinToHistory(pPin);
}

// Puts a pin at the GPS position and returns 1. It returns 0 without a valid position, or when a
// pin already lies within 10 m, so repeated presses on the spot do not pile up pins.
int ZQMAPLAYER::PutPinAtGps()
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (!state.bGpsPositionValid)
        return 0;
    const ZQPOINT& gps = state.gcGpsPosition;
    for (int i = 0; i < lPins.GetCount(); i++) {
        const HISTORYITEM* p = lPins[i];
        // In 64 bits: a pin and a position on either side of the date line are far apart.
        if (std::abs(int64_t(p->x) - gps.x) < PIN_NEAR_UNITS &&
            std::abs(int64_t(p->y) - gps.y) < PIN_NEAR_UNITS &&
            MapDistance(p->x, p->y, gps.x, gps.y) < PIN_MIN_METRES)
            return 0;
    }
    // The cursor stays where it is, so nCursorHit is not changed, unlike in TogglePin.
    HISTORYITEM_POSITION* pPin = MakePin(gps.x, gps.y);
    UpdatePopupButtons(0);
    ZQVECTORLAYER::Invalidate();
    AddPinToHistory(pPin);
    return 1;
}

void ZQMAPLAYER::GotoNextPin()
{
    if (!theState || !theState->pHistory)
        return;
    // The count of pins walked is handed over by address, so each call can go on from where the
    // last one stopped.
    HISTORYITEM* pEntry = theState->pHistory->NextPin(&nPinsWalked, lPins);
    if (!pEntry)
        return;
    // Following would bring the map straight back to the vehicle. SetupFollowMode may start the
    // timed return.
    GetMapViewState().bFollowGps = 0;
    SetupFollowMode();
    UpdateView();
    gcCenter.Set(pEntry->x, pEntry->y);
    // Passed as a program move: the exact comparison then finds the pin, and its name becomes the
    // selection.
    SetCursor(pEntry->x, pEntry->y, 0);
    Refresh(0);
}

// ---- Items at the cursor ------------------------------------------------------------------

void ZQMAPLAYER::RefreshItemsAtCursor()
{
    // The square around the cursor, half a side of nScale / 4 metres.
    // At world scale near the poles or the date line the square reaches past the world: its
    // corners are formed wide and kept inside it.
    double dHalfMetres = double(nScale) * 32 / 128;
    // A scale of 400 gives a half side of 100 m, about 7550 map units in y. In x it is divided by
    // the cosine, doubling at 60 degrees.
    double dLat = double(gcCursor.y) / MAP_UNITS_PER_DEGREE * CURSOR_PI / 180;
    double dCos = std::cos(dLat);
    double dHalfY = std::floor(dHalfMetres / METRES_PER_UNIT);
    double dHalfX = dCos > 0.01 ? std::floor(dHalfMetres / METRES_PER_UNIT / dCos) : dHalfY;
    // Works in double until the value is inside the limits, since converting one beyond int32_t is
    // undefined.
    auto Corner = [](double d, double dLimit) {
        return int32_t(std::max(-dLimit, std::min(dLimit, d)));
    };
    const double dMaxX = 180.0 * MAP_UNITS_PER_DEGREE, dMaxY = CURSOR_LATITUDE_LIMIT;
    int32_t x1 = Corner(double(gcCursor.x) - dHalfX, dMaxX);
    int32_t x2 = Corner(double(gcCursor.x) + dHalfX, dMaxX);
    int32_t y1 = Corner(double(gcCursor.y) - dHalfY, dMaxY);
    int32_t y2 = Corner(double(gcCursor.y) + dHalfY, dMaxY);
    // The old items go before the new ones are added. Pointers to them must not be kept across a
    // cursor move.
    lItemsAtCursor.Clear();
    AddMapPoisAtCursor(GEOCOORD(x1, y2), GEOCOORD(x2, y1));
    // User POIs whose group is shown at this scale.
    if (thePOIContainer) {
        // The area tree takes the north-west corner first.
        listof<WPOILABEL>* pLabels = thePOIContainer->GetLabelsInRect(x1, y2, x2, y1);
        for (int i = 0; pLabels && i < pLabels->GetCount(); i++) {
            WPOILABEL* pLabel = pLabels->Get(i);
            // A group with a zoom of 1000 is left out once the map scale is above 1000, as its
            // POIs are not shown there either.
            if (pLabel->GetGroupZoom() < nScale)
                continue;
            auto* pItem = new CURSORITEM;
            pItem->nKind = 2;
            // The texts are copied because the item frees them in its destructor. Null becomes an
            // empty text.
            pItem->pName = WStrDup(pLabel->szName ? pLabel->szName : u"");
            pItem->pText = WStrDup(pLabel->szText ? pLabel->szText : u"");
            // Borrowed from the container, for opening the POI page later.
            pItem->pLabel = pLabel;
            pLabel->GetPosition(&pItem->gcPos.x, &pItem->gcPos.y);
            pItem->dDistance = MapDistance(gcCursor.x, gcCursor.y, pItem->gcPos.x, pItem->gcPos.y);
            lItemsAtCursor.Add(pItem);
        }
        delete pLabels; // the list holds the POIs without owning them
    }
    // Nearest first; equal distances keep their order.
    for (int i = 1; i < lItemsAtCursor.GetCount(); i++)
        for (int j = i; j > 0 && lItemsAtCursor[j]->dDistance < lItemsAtCursor[j - 1]->dDistance;
             j--) {
            // Exchanges the pointers in the list's own array, so no item is copied or freed. The
            // lists are short, and moving neighbours keeps equal distances in order.
            CURSORITEM* pSwap = lItemsAtCursor[j];
            lItemsAtCursor.pItems[j] = lItemsAtCursor[j - 1];
            lItemsAtCursor.pItems[j - 1] = pSwap;
        }
    // With nothing nearby the button offers a new POI, otherwise the list of those found.
    int bEmpty = lItemsAtCursor.GetCount() == 0;
    ShowWidget("btn_navigate_popup_poinew", bEmpty);
    ShowWidget("btn_browse_popup_poinew", bEmpty);
    ShowWidget("btn_navigate_popup_poi", !bEmpty);
    ShowWidget("btn_browse_popup_poi", !bEmpty);
    UpdateCockpitInfo();
}

// The map POIs in the square whose types the POI layer of their file shows at this scale.
void ZQMAPLAYER::AddMapPoisAtCursor(const GEOCOORD& nw, const GEOCOORD& se)
{
    if (!theGeoDB)
        return;
    valuelistof<MAPPOIHIT> lHits;
    for (int f = 0; f < theGeoDB->lDBFiles.GetCount(); f++) {
        DBFile* pFile = theGeoDB->lDBFiles[f];
        // The file's bounding box lets files elsewhere be skipped before their POIs are read.
        const GEOCOORD box1(int32_t(pFile->GetHeaderWord(MAPH_BOX_X1)),
                            int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1)));
        const GEOCOORD box2(int32_t(pFile->GetHeaderWord(MAPH_BOX_X2)),
                            int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2)));
        POILAYER layer;
        // Also skips files without a POI table and those with no POI layer at this scale.
        if (!pFile->pPoiTable || !RectsIntersect(box1, box2, nw, se) ||
            !pFile->GetPoiLayer(nScale, &layer))
            continue;
        // A reference is valid only within its own file's table, so the hits are collected and
        // used up file by file.
        lHits.Clear();
        CollectMapPois(pFile, layer, nw, se, &lHits);
        auto* pTable = static_cast<POITABLE*>(pFile->pPoiTable);
        for (int i = 0; i < lHits.GetCount(); i++) {
            const MAPPOIHIT& hit = lHits[i];
            POIRECORD* pRecord = pTable->GetPoi(pTable->GetPoiId(hit.nRef));
            // The record is needed just long enough to make the place, which then supplies the
            // name and text for copying.
            HISTORYITEM_PLACE* pPlace = HISTORYITEM_PLACE::FromPoiRecord(pRecord);
            delete pRecord;
            auto* pItem = new CURSORITEM;
            pItem->nKind = 1;
            pItem->pName = WStrDup(pPlace->GetName() ? pPlace->GetName() : u"");
            pItem->pText = WStrDup(pPlace->GetText() ? pPlace->GetText() : u"");
            delete pPlace;
            // File index and reference together are enough for GetPoiOfItem to load the record
            // again, so the item does not hold it.
            pItem->nFileId = f;
            pItem->nId = hit.nRef;
            pItem->gcPos = ZQPOINT(hit.poi.x, hit.poi.y);
            pItem->dDistance = MapDistance(gcCursor.x, gcCursor.y, hit.poi.x, hit.poi.y);
            lItemsAtCursor.Add(pItem);
        }
    }
}

// Loads the map POI behind an item, or gives null for another kind, a file index out of range or a
// file without a table. The caller deletes the record.
POIRECORD* ZQMAPLAYER::GetPoiOfItem(const CURSORITEM* pItem)
{
    if (!theGeoDB || pItem->nKind != 1 || pItem->nFileId < 0 ||
        pItem->nFileId >= theGeoDB->lDBFiles.GetCount())
        return nullptr;
    auto* pTable = static_cast<POITABLE*>(theGeoDB->lDBFiles[pItem->nFileId]->pPoiTable);
    // POI number 0 is the map's first POI, not a missing one.
    return pTable ? pTable->GetPoi(pTable->GetPoiId(pItem->nId)) : nullptr;
}

// Opens the page for the chosen row of the item list: a form for a new POI on the last row,
// otherwise the page that shows the POI.
int ZQMAPLAYER::EditOrViewSelectedPoi(ZQUIOBJECT* pListWidget, int bUserPoi)
{
    auto* pList = dynamic_cast<ZQUI_MODELBASED_COMMON*>(pListWidget);
    if (!pList)
        return ZQUI_OK;
    int nSelectedItem = pList->nSelectedItem;
    // The selection is used up by reading it, so pressing twice does not open two pages.
    pList->nSelectedItem = -1;
    // A second press finds the selection already cleared: nothing to open. The list is the
    // items, then "New" (add the cursor as a user POI).
    if (nSelectedItem < 0 || nSelectedItem > lItemsAtCursor.GetCount())
        return ZQUI_OK;
    // With 3 items, rows 0 to 2 are the items, row 3 is the new entry and anything higher was
    // refused above.
    const bool bNewRow = nSelectedItem == lItemsAtCursor.GetCount();
    const CURSORITEM* pItem = bNewRow ? nullptr : lItemsAtCursor[nSelectedItem];
    // bUserPoi sends an item row to the user POI branch whatever its own kind. pItem is not read
    // for the new row, where it is null.
    int nKind = bNewRow ? 0 : bUserPoi ? 2 : pItem->nKind;
    ZQUISTATE* state = nullptr;
    POISEARCHSTATE& s = GetPoiSearchState();
    switch (nKind) {
    case 0:
        state = pScreen ? pScreen->FindState("st_addptaspoi") : nullptr;
        break;
    case 1:
        // The page shows the map POI of the row, which becomes the selection.
        if (POIRECORD* pPoi = GetPoiOfItem(pItem)) {
            // Page and selection are filled from the record before it is deleted.
            FillPoi(pPoi);
            MapSelect(1, pPoi->x, pPoi->y, pPoi->pName, pPoi->pSettlement);
            delete pPoi;
        }
        // Both kinds use the same page state, so a user POI left from an earlier visit must not
        // stay current.
        s.pCurrentUserPOI = nullptr;
        state = pScreen ? pScreen->FindState("st_viewpoi") : nullptr;
        break;
    case 2:
        if (pItem->pLabel) {
            s.pCurrentUserPOI = pItem->pLabel;
            FillUserPoi(pItem->pLabel);
            MapSelect(2, pItem->gcPos.x, pItem->gcPos.y, pItem->pName, pItem->pText);
        }
        state = pScreen ? pScreen->FindState("st_viewpoi") : nullptr;
        break;
    default:
        ZQASSERT(0);
    }
    ZQASSERT(state);
    pScreen->PushState(state);
    return ZQUI_OK;
}

// ---- The cursor info popup ----------------------------------------------------------------

void ZQMAPLAYER::UpdateCockpitInfo()
{
    ZQUIVAR* pPopupInfo = FindScreenVar("bPopupInfo");
    if (!pPopupInfo)
        pPopupInfo = APPSTATE::FindVariable("bPopupInfo");
    if (pPopupInfo && pPopupInfo->isInteger() && pPopupInfo->GetInteger() == 1 &&
        !bSuppressCursorInfo) {
        ShowCursorInfo();
        return;
    }
    ZQUILAYER* pPopup = pScreen ? pScreen->FindLayer("ui_cockpit_info") : nullptr;
    if (pPopup && pPopup->pLayer) {
        // Hidden means a height of zero. The width stays, because ShowCursorInfo reads it to place
        // the popup.
        pPopup->pLayer->SetSize(pPopup->pLayer->nW, 0);
        pPopup->pLayer->Invalidate();
    }
}

// Hides the popup until SetCursor clears the flag; refreshes in between do not bring it back.
void ZQMAPLAYER::CloseCursorInfo()
{
    bSuppressCursorInfo = 1;
    UpdateCockpitInfo();
}

// Writes one more line and counts it. With 1 line in use the text goes to txt_cck_2. The screen
// has to provide a widget for each line that can occur.
void ZQMAPLAYER::SetCockpitLine(const char16_t* pLineText, int* pLine)
{
    char16_t aText[64];
    // Works on a copy, so shortening does not touch the item's own name.
    CopyText(aText, pLineText, 64);
    EllipsizeText(aText, 20);
    char szName[32];
    snprintf(szName, sizeof szName, "txt_cck_%d", *pLine + 1);
    auto* pText = dynamic_cast<ZQUI_VECTOR_TEXT*>(FindScreenWidget(szName));
    ZQASSERT(pText);
    pText->SetTextW(aText);
    (*pLine)++;
}

// Fills the popup with the place and the items at the cursor, then sizes and places it within the
// layer. If the cursor is not on the visible map the popup is closed instead.
void ZQMAPLAYER::ShowCursorInfo()
{
    ZQUILAYER* pPopup = pScreen ? pScreen->FindLayer("ui_cockpit_info") : nullptr;
    if (!pPopup || !pPopup->pLayer)
        return;
    ZQLAYER* pPopupLayer = pPopup->pLayer;
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    // 1. Is the cursor on the map?
    int x = 0, y = 0;
    bool bVisible = true;
    if (nViewMode == MAPVIEW_2D) {
        if (GetDebugOptions()->smart_2d_active) {
            bool bInside = gcCursor.x > gcViewBox[1].x && gcCursor.x < gcViewBox[0].x;
            // A wrapped view reaches across the date line, where the visible longitudes lie
            // outside the two edges instead of between them.
            bVisible = bWrapView ? !bInside : bInside;
        }
        bVisible = bVisible && GeoToScreen24(&x, &y, gcCursor.x, gcCursor.y);
    } else {
        // In 3D the point is tested against the clip region first, and only a point inside it is
        // projected.
        bVisible =
            MapClip.PointOutCode(gcCursor, 0) == 0 && GeoToScreen24(&x, &y, gcCursor.x, gcCursor.y);
    }
    int col = (x + 127) >> 8, row = (y + 127) >> 8;
    bVisible = bVisible && col >= 0 && col <= W && row >= 0 && row <= H;
    if (!bVisible) {
        // Nothing to redraw if the popup is already closed.
        if (pPopupLayer->nH != 0) {
            pPopupLayer->SetSize(pPopupLayer->nW, 0);
            pPopupLayer->Invalidate();
        }
        return;
    }
    // 3. The place in two lines.
    char16_t aFirst[MAPLAYER_TEXT_CHARS] = {}, aRest[MAPLAYER_TEXT_CHARS] = {};
    if (pCursorPlaceText) {
        const char16_t* pBreak = pCursorPlaceText;
        // The place text is split at its first line break. Without a break it fills the first line
        // and the second stays empty.
        while (*pBreak && *pBreak != u'\n')
            pBreak++;
        size_t nFirst = size_t(pBreak - pCursorPlaceText);
        // One element is left free, and as the array starts out zeroed this ends the text.
        if (nFirst >= MAPLAYER_TEXT_CHARS)
            nFirst = MAPLAYER_TEXT_CHARS - 1;
        for (size_t i = 0; i < nFirst; i++)
            aFirst[i] = pCursorPlaceText[i];
        if (*pBreak)
            CopyText(aRest, pBreak + 1, MAPLAYER_TEXT_CHARS);
    }
    EllipsizeText(aFirst, 25);
    EllipsizeText(aRest, 25);
    // Both widgets are written even when empty, so no text from the former place remains.
    for (int i = 0; i < 2; i++) {
        auto* pText =
            dynamic_cast<ZQUI_VECTOR_TEXT*>(FindScreenWidget(i ? "txt_cck_1b" : "txt_cck_1"));
        ZQASSERT(pText);
        pText->SetTextW(i ? aRest : aFirst);
    }
    int nLine = 1;
    // 4. Up to four items, each name once: four car parks in reach read "Parking" once, and
    // leave the lines to other places.
    std::vector<std::u16string> aShown;
    for (int i = 0; i < lItemsAtCursor.GetCount() && aShown.size() < 4; i++) {
        const CURSORITEM* pItem = lItemsAtCursor[i];
        const char16_t* pName = pItem->pName;
        // Declared inside the loop but outside the block below, because pName may point at it
        // until the line is written.
        char16_t aPoiName[MAPLAYER_TEXT_CHARS];
        if ((!pName || !pName[0]) && pItem->nKind == 1) {
            // An unnamed map POI: its record's own name, else the name of its type.
            if (POIRECORD* pPoi = GetPoiOfItem(pItem)) {
                POICSV* pTypes = theGeoDB ? theGeoDB->GetPOICSV() : nullptr;
                const POICSVREC* pRow =
                    pTypes ? pTypes->Find(pPoi->nGroupId, pPoi->nSubGroup) : nullptr;
                aPoiName[0] = 0;
                if (pPoi->pName && pPoi->pName[0])
                    CopyText(aPoiName, pPoi->pName, MAPLAYER_TEXT_CHARS);
                else if (pRow && pRow->szSubgroupName)
                    CopyText(aPoiName, theDictionary.Translate(pRow->szSubgroupName),
                             MAPLAYER_TEXT_CHARS);
                delete pPoi;
                pName = aPoiName;
            }
        }
        if ((!pName || !pName[0]) && pItem->nKind == 2 && pItem->pLabel && thePOIContainer) {
            listof<WPOIGROUP>* pGroups = thePOIContainer->GetGroups(0);
            int g = pItem->pLabel->idx_group;
            pName =
                pGroups && g >= 0 && g < pGroups->GetCount() ? pGroups->Get(g)->szName : nullptr;
            delete pGroups;
        }
        const std::u16string sName = pName ? pName : u"";
        // A repeated name is passed over without using one of the four lines, and the search goes
        // on to items farther away.
        if (std::find(aShown.begin(), aShown.end(), sName) != aShown.end())
            continue;
        aShown.push_back(sName);
        SetCockpitLine(pName, &nLine);
    }
    // 5. The height. The place counts as the first line when there is one: where the map
    // names no place and nothing lies at the cursor (far out, beyond the maps) there is no
    // line, and no empty panel covers the map.
    const bool bNoPlace = aFirst[0] == 0 && aRest[0] == 0;
    // Zero lines give a height of zero, which hides the popup by the same rule as
    // UpdateCockpitInfo.
    int nLines = bNoPlace && nLine == 1 ? 0 : nLine;
    int bVGA = IsDoubleResolution();
    int nHeight = 0;
    char szName[32];
    // The sprite numbered after the last line gives the height: with 3 lines used it is spr_cck_4.
    // Without that sprite the height is worked out as 19 * 3 + 16 = 73, or 146 at double
    // resolution.
    snprintf(szName, sizeof szName, "spr_cck_%d", nLine + 1);
    auto* pSprite = dynamic_cast<ZQUI_VECTOR_COMMON*>(FindScreenWidget(szName));
    if (nLines == 0)
        nHeight = 0;
    else if (pSprite)
        nHeight = (pSprite->H >= 0 ? pSprite->H : pSprite->nContentH) + (bVGA ? 2 : 1);
    else if (nLines > 0)
        nHeight = bVGA ? 38 * nLines + 32 : 19 * nLines + 16;
    // 6. The top limit.
    int nTop = 0;
    MAPVIEWSTATE& state = GetMapViewState();
    // While navigating, the visible top panel limits how high the popup may go. Its screen
    // position is turned into layer coordinates, and the popup may overlap it by 5 pixels.
    if (nMapMode == MAPMODE_NAVIGATE && !state.bRecenterOnCursor) {
        auto* pTop = dynamic_cast<ZQUI_VECTOR_COMMON*>(FindScreenWidget("nav_spr_top1"));
        if (pTop && pTop->IsVisible())
            nTop = pTop->nScreenY + pTop->nContentH - ZQVECTORLAYER::nY - 5;
    }
    // 7. Above or below the cursor, then inside the layer.
    int nPopupW = pPopupLayer->nW;
    // A cursor in the lower part gets the popup above it, one higher up below it.
    int py = row > H / 2 + nTop ? row - nHeight - 5 : row + 5;
    int px = col - 60;
    // Pushed back from the right edge: with W = 800, a width of 200 and the cursor in column 700,
    // 640 becomes 600.
    if (px + nPopupW > W)
        px = W - nPopupW;
    if (py + nHeight > H)
        py = H - nHeight;
    // 8. The mini-status widgets (second, then first) stay uncovered: the popup moves left.
    for (int i : {1, 0}) {
        auto* pStatus = dynamic_cast<ZQUI_VECTOR_COMMON*>(apMiniStatus[i]);
        if (!pStatus || !pStatus->IsVisible())
            continue;
        const int nLeft = pStatus->nScreenX - ZQVECTORLAYER::nX;
        const int nTopEdge = pStatus->nScreenY - ZQVECTORLAYER::nY;
        // The 3 pixels are the gap kept to the left of the widget, so a popup just touching it
        // moves as well.
        const bool bAcross = px < nLeft + pStatus->nContentW && px + nPopupW + 3 > nLeft;
        const bool bBeside = py < nTopEdge + pStatus->nContentH && py + nHeight > nTopEdge;
        if (bAcross && bBeside)
            px = nLeft - nPopupW - 3;
    }
    // 9.
    if (px < 0)
        px = 0;
    if (py < nTop)
        py = nTop;
    pPopupLayer->SetSize(nPopupW, nHeight);
    // The position was worked out relative to the map layer; the popup layer is placed in screen
    // coordinates.
    pPopupLayer->SetPos(px + ZQVECTORLAYER::nX, py + ZQVECTORLAYER::nY);
    pPopupLayer->Invalidate();
}
