// The stylus on the map: dragging moves the map, a short still tap or a long press puts the
// cursor on the point, the compass steps the north lock and the zoom bar sets the scale by
// the pen's place along it. Pen points arrive in screen pixels.
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

static const uint32_t TAP_TIME = 300;         // ms: a shorter press is a tap
static const int TAP_TRAVEL = 20;             // pixels a tap or a long press may wander
static const uint32_t LONG_PRESS_SPAN = 2700; // ms more for a press that wandered TAP_TRAVEL

static int Pixels(int n)
{
    return IsDoubleResolution() ? 2 * n : n;
}

static int IntSqrt(int64_t n)
{
    int64_t r = int64_t(std::sqrt(double(n)));
    while (r * r > n)
        r--;
    while ((r + 1) * (r + 1) <= n)
        r++;
    return int(r);
}

int ZQMAPLAYER::OnMouse(int nEvent, int x, int y)
{
    if (nLastUserActionTick)
        nLastUserActionTick = ZQOSGetTickCount();
    x -= ZQVECTORLAYER::nX;
    y -= ZQVECTORLAYER::nY;
    if (!ZQVECTORLAYER::IsShown())
        return 0;
    // The zoom bar: a grab, then the scale follows the pen's place along the bar.
    if (nEvent == ZQUI_PEN_DOWN && bZoomControlShow && nZoomControlY <= y &&
        y < nZoomControlY + Pixels(16) && nZoomControlX < x && x < nZoomControlX + Pixels(128)) {
        nZoomDragScale = nScale;
        nZoomDragOffset = x - nZoomControlX;
        return 1;
    }
    if (nEvent == ZQUI_PEN_MOVE && nZoomDragScale) {
        if (nZoomControlY - Pixels(16) < y && y < nZoomControlY + Pixels(32) && nZoomControlX < x &&
            x < nZoomControlX + Pixels(128)) {
            int64_t nNew = int64_t(nZoomDragOffset) * nZoomDragScale / (x - nZoomControlX);
            int nMin = IsDoubleResolution() ? 10 : 20,
                nMax = IsDoubleResolution() ? 3750000 : 7500000;
            SetZoom(int(nNew < nMin ? nMin : nNew > nMax ? nMax : nNew), 1, 0);
        }
        return 1;
    }
    // The compass: a press never starts a drag, a release steps the north lock.
    if (nEvent == ZQUI_PEN_DOWN || nEvent == ZQUI_PEN_UP) {
        int64_t dx = x - nCompassX, dy = y - nCompassY;
        if (IntSqrt(dx * dx + dy * dy) < Pixels(19)) {
            if (nEvent == ZQUI_PEN_UP && !bPenDown)
                ToggleNorthLock();
            // A press ends here either way: one dragged onto the compass must not become a
            // long press after the pen is gone.
            bPenDown = 0;
            if (nEvent == ZQUI_PEN_UP)
                nZoomDragScale = 0;
            return 1;
        }
    }
    if (nEvent == ZQUI_PEN_UP)
        nZoomDragScale = 0;
    switch (nEvent) {
    case ZQUI_PEN_DOWN:
        nPressX = nPenX = x;
        nPressY = nPenY = y;
        bPenDown = 1;
        nPenDownTick = int(ZQOSGetTickCount());
        nPenTravel = 0;
        return 1;
    case ZQUI_PEN_MOVE:
        if (!bPenDown)
            return 0;
        DragTo(x, y);
        return 1;
    case ZQUI_PEN_UP:
        bPenDown = 0;
        if (ZQOSGetTickCount() - uint32_t(nPenDownTick) < TAP_TIME && nPenTravel <= TAP_TRAVEL)
            TapAt(x, y);
        if (nPenDownTick)
            nPenDownTick = int(ZQOSGetTickCount());
        return 1;
    default:
        return 0;
    }
}

void ZQMAPLAYER::DragTo(int x, int y)
{
    MAPVIEWSTATE& state = GetMapViewState();
    bCursorZoomAnchor = 0;
    if (nPenDownTick)
        nPenDownTick = int(ZQOSGetTickCount());
    if (state.bFollowGps) {
        state.bFollowGps = 0;
        SetupFollowMode();
    }
    int nStep = std::abs(x - nPenX) + std::abs(y - nPenY);
    ZQPOINT gcNew{0, 0};
    if (nViewMode == MAPVIEW_3D) {
        // Near the horizon one pixel spans kilometres, and above it lies the sky: the pen's
        // rows count from an eighth of the view below the horizon, so that a drag that ends
        // there moves the map no further than the ground the user sees.
        const int nGround = ZQVECTORLAYER::nH / 2 + nHorizon + ZQVECTORLAYER::nH / 8;
        const int yFrom = std::max(nPenY, nGround), yTo = std::max(y, nGround);
        ZQPOINT a{0, 0}, b{0, 0};
        int bSkyA = 0, bSkyB = 0;
        ScreenToGeo(&a, nPenX - ptScreenCenter.x, yFrom - ptScreenCenter.y, gcLookAt.x, gcLookAt.y,
                    &bSkyA);
        ScreenToGeo(&b, x - ptScreenCenter.x, yTo - ptScreenCenter.y, gcLookAt.x, gcLookAt.y,
                    &bSkyB);
        nPenTravel += nStep;
        if (bSkyA || bSkyB || (a.x == b.x && a.y == b.y))
            return;
        gcNew.Set(int32_t(int64_t(gcCenter.x) + a.x - b.x),
                  int32_t(int64_t(gcCenter.y) + a.y - b.y));
    } else {
        ScreenToGeo(&gcNew, nPenX - x, nPenY - y, gcCenter.x, gcCenter.y, nullptr);
        nPenTravel += nStep;
    }
    // A drag (no tap) moves the map to see it: the cursor's popup gives it back.
    if (nPenTravel > TAP_TRAVEL && !bSuppressCursorInfo)
        CloseCursorInfo();
    // Repeated drags must not run the centre past a pole or out of the longitude range: the
    // dragged centre is normalised as every other centre is.
    NormaliseCenter(&gcNew.x, &gcNew.y);
    if (gcNew.x == gcCenter.x && gcNew.y == gcCenter.y)
        return;
    if (theState)
        theState->SetMapCentre(nViewMode == MAPVIEW_3D ? gcNew : gcCenter);
    gcCenter = gcNew;
    nPenX = x;
    nPenY = y;
    Refresh(0);
}

void ZQMAPLAYER::TapAt(int x, int y)
{
    int nOff = 0;
    ZQPOINT p{0, 0};
    if (nViewMode == MAPVIEW_3D)
        ScreenToGeo(&p, x - ptScreenCenter.x, y - ptScreenCenter.y, gcLookAt.x, gcLookAt.y, &nOff);
    else if (GetDebugOptions()->smart_2d_active)
        ScreenToGeoRef(&p, x - ptScreenCenter.x, y - ptScreenCenter.y, gcCenter.x, gcCenter.y,
                       &nOff);
    else
        ScreenToGeo(&p, x - ptScreenCenter.x, y - ptScreenCenter.y, gcCenter.x, gcCenter.y, &nOff);
    if (nOff) {
        PlayUISound(18, nullptr);
        return;
    }
    PlayUISound(17, nullptr);
    SetCursor(p.x, p.y, 1);
    // The selection names the place unless the cursor snapped onto a named pin or waypoint.
    if (!szSelectedName[0] && pCursorPlaceText) {
        int i = 0;
        for (; pCursorPlaceText[i] && pCursorPlaceText[i] != u'\n' && i < MAPLAYER_TEXT_CHARS - 1;
             i++)
            szSelectedName[i] = pCursorPlaceText[i];
        szSelectedName[i] = 0;
        const char16_t* pRest = pCursorPlaceText;
        while (*pRest && *pRest != u'\n')
            pRest++;
        ZQStrCpyNW(szSelectedDescription, MAPLAYER_TEXT_CHARS, *pRest ? pRest + 1 : u"");
    }
}

void ZQMAPLAYER::CheckLongPress()
{
    if (!bPenDown || nPenTravel > TAP_TRAVEL)
        return;
    uint32_t nHold = TAP_TIME + uint32_t(nPenTravel) * LONG_PRESS_SPAN / TAP_TRAVEL;
    if (ZQOSGetTickCount() - uint32_t(nPenDownTick) <= nHold)
        return;
    bPenDown = 0;
    int cx = 0, cy = 0;
    GeoToScreen(&cx, &cy, gcCursor.x, gcCursor.y);
    if (std::abs(cx - nPressX) + std::abs(cy - nPressY) > TAP_TRAVEL)
        TapAt(nPressX, nPressY);
    bPopupOpen = 1;
}
