// The map view's steering: the camera setters with their limits, the follow, browse and
// navigate modes, north lock and overview, the per-tick automatic view (speed smoothing,
// heading follow, automatic tilt and zoom) and the layer's own tick. A change from the user
// ends the automatic mode it contradicts and re-arms the timed return to following; a change
// from the program does not.
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Steers the map camera through setters that limit a value, store it, publish it in a screen
// variable or the program state and ask for a frame through Refresh. The modes are flags in the
// shared MAPVIEWSTATE. User-driven changes alter those flags and then call SetupFollowMode, which
// derives the followed or grabbed state from them and starts or stops the return timer that
// TimerStep reads. UpdateAutoView works from the same flags: it settles the overview first, then
// steps heading, tilt and zoom with program-side calls that leave the automatic modes on.
static const double CONTROL_PI = 3.14159265358979323846;
// About 72.7 degrees, at 8388608 map units to the degree.
static const int32_t CENTER_LATITUDE_LIMIT = 610000000;
static const uint32_t CURSOR_INFO_MS = 8000; // ms the cursor info popup stays after a move
// Kept in 64 bits because a full turn, twice this value, is 3019898880 and does not fit an
// int32_t.
static const int64_t DEGREES_180 = int64_t(180) * MAP_UNITS_PER_DEGREE; // 1509949440
static const int MIN_TILT = 225;
static const uint32_t NORTH_LOCK_DOUBLE_TAP = 3000; // ms
static const int AUTOVIEW_RESTART = 10000;          // ms without a step: jump to the targets
static const int AUTOVIEW_MAX_STEP = 1000;          // ms

// The GPS link's receiving state as the tick saw it last: one for the whole program.
static int bLastReceiving = 0;

// The scale limits are halved at double resolution, where a pixel covers half the ground. Callers
// that hold a scale for normal resolution must halve it too, as SetZoomReal and SetOverview do.
static int ScaleMin()
{
    return IsDoubleResolution() ? 10 : 20;
}

static int ScaleMax()
{
    return IsDoubleResolution() ? 3750000 : 7500000;
}

// The default stands in for a missing variable only. A variable that exists gives its value, even
// when that is 0.
static int StateInt(const char* szName, int nDefault)
{
    ZQUIVAR* pVar = APPSTATE::FindVariable(szName);
    return pVar ? APPSTATE::IntegerOf(pVar) : nDefault;
}

// The heading of the current view record as a rotation.
static uint32_t HeadingRotation()
{
    // A full turn is 4096 units, so a heading of 90 degrees gives 90 * 2048 / 180 = 1024. The cast
    // goes through int first, so that a negative heading wraps instead of being converted straight
    // from a negative double.
    return uint32_t(int(GetViewRecord()->dHeading * 2048 / 180));
}

// Does nothing when the screen lacks the variable or holds it as another type, so the setters work
// on screens that don't show the value.
static void SetIntVar(ZQUIVAR* pVar, int nValue)
{
    if (pVar && pVar->isInteger())
        pVar->SetInteger(nValue);
}

// ---- Camera setters -----------------------------------------------------------------------

void ZQMAPLAYER::SetZoom(int nNewScale, int bFromUser, double dRealScale)
{
    // Limits come before the comparison below, so zooming further at either end is no change and
    // returns without a refresh.
    if (nNewScale < ScaleMin())
        nNewScale = ScaleMin();
    if (nNewScale > ScaleMax())
        nNewScale = ScaleMax();
    // The whole scale may be equal while the real one moved. A slow automatic zoom from 100.0 to
    // 100.4 has to pass here, or its small steps would be lost and the zoom would stand still.
    if (nNewScale == nScale && !(dRealScale > 1 && dRealScale != dScale))
        return;
    // A real scale of 1 or less means that none was given, and the whole number is used instead.
    double dValue = dRealScale > 1 ? dRealScale : double(nNewScale);
    // Zooming about the cursor: the cursor keeps its place on the screen.
    if (bFromUser && bCursorZoomAnchor && nViewMode == MAPVIEW_2D) {
        int cx = 0, cy = 0;
        // The cursor's screen place is taken while the old scale is still in force. If it has no
        // place there, or the smart 2D view is active, the anchor is dropped and the zoom goes
        // about the centre.
        if (GetDebugOptions()->smart_2d_active ||
            !GeoToScreen24(&cx, &cy, gcCursor.x, gcCursor.y)) {
            bCursorZoomAnchor = 0;
        } else {
            // The new scale must be in the camera factors before the same pixel is turned back
            // into map coordinates. The difference between the cursor and the point now under that
            // pixel is how far the centre has to move to bring the cursor back there.
            nScale = nNewScale;
            dScale = dValue;
            nScale256 = int(dValue * 256);
            ComputeCameraFactors();
            ZQPOINT under{0, 0};
            // The screen place is in 1/256 pixel; adding 127 before the shift rounds it to the
            // nearest pixel. 400 is 1.56 pixels and gives 527 >> 8 = 2.
            ScreenPointToGeo((cx + 127) >> 8, (cy + 127) >> 8, &under, nullptr);
            gcCenter.x += gcCursor.x - under.x;
            gcCenter.y += gcCursor.y - under.y;
            UpdateView();
        }
    }
    // The three forms of the scale belong together: whole, real, and real in 1/256. They are set
    // here for the paths that did not zoom about the cursor.
    nScale = nNewScale;
    dScale = dValue;
    nScale256 = int(dValue * 256);
    SetIntVar(FindScreenVar("nZoomLevel"), nScale);
    Refresh(!bFromUser);
    MAPVIEWSTATE& state = GetMapViewState();
    // A zoom by hand ends automatic zoom, but not during the overview, where AutoZoom does nothing
    // and the flag has to survive until the overview is left.
    if (bFromUser && state.bAutoZoomOn && !state.bOverview) {
        state.bAutoZoomOn = 0;
        SetupFollowMode();
    }
    if (nLastUserActionTick)
        nLastUserActionTick = ZQOSGetTickCount();
}

// Takes a scale as for normal resolution. At double resolution 150.7 becomes 75.35: nScale is 75,
// and dScale keeps the fraction for the next step.
void ZQMAPLAYER::SetZoomReal(double dRealScale)
{
    if (IsDoubleResolution())
        dRealScale /= 2;
    SetZoom(int(dRealScale), 0, dRealScale);
}

void ZQMAPLAYER::SetRotation(uint32_t nNewRotation, int bFromUser)
{
    MAPVIEWSTATE& state = GetMapViewState();
    // The mode flags are handled before the test for an unchanged angle, so a turn by hand ends
    // north-up or heading-up even if it lands on the present rotation. The align variable of the
    // screen is not written here, so ApplyAlignSetting can bring the user's stored choice back at
    // the next mode change.
    if (bFromUser) {
        if (state.bNorthUp) {
            state.bHeadingUp = 0;
            state.bNorthUp = 0;
            SetupFollowMode();
        }
        if (state.bHeadingUp) {
            state.bHeadingUp = 0;
            state.bNorthUp = 0;
            SetupFollowMode();
        }
        // The tick is renewed only when the timer is already running. Zero means no return is due,
        // and SetupFollowMode decides whether to start one.
        if (nLastUserActionTick)
            nLastUserActionTick = ZQOSGetTickCount();
    }
    if (nNewRotation == nRotation)
        return;
    nRotation = nNewRotation;
    SetIntVar(FindScreenVar("nRotationAngle"), int(nRotation));
    Refresh(1);
}

void ZQMAPLAYER::SetPerspective(int nNewTilt, int bFromUser)
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (bFromUser) {
        // As with rotation, the flag goes before the value is compared, so touching the tilt
        // control is enough to end automatic tilt.
        if (state.bAutoTiltOn) {
            state.bAutoTiltOn = 0;
            SetupFollowMode();
        }
        if (nLastUserActionTick)
            nLastUserActionTick = ZQOSGetTickCount();
    }
    if (nNewTilt < MIN_TILT)
        nNewTilt = MIN_TILT;
    if (nNewTilt == nTilt)
        return;
    // The value is set before the horizon is worked out, and the horizon before the frame is
    // requested, so the frame is not drawn with the old horizon.
    SetTiltValue(nNewTilt);
    SetIntVar(FindScreenVar("nPerspectivAngleModifier"), nTilt);
    UpdateHorizon();
    Refresh(1);
}

void ZQMAPLAYER::SetCenter(int32_t x, int32_t y, int bFromUser)
{
    MAPVIEWSTATE& state = GetMapViewState();
    // Moving the map by hand ends following even if the centre does not change. Program moves
    // leave bFollowGps as it is.
    if (bFromUser && state.bFollowGps) {
        bFollowCenter = 0;
        state.bFollowGps = 0;
        SetupFollowMode();
    }
    if (bFromUser && nLastUserActionTick)
        nLastUserActionTick = ZQOSGetTickCount();
    if (x == gcCenter.x && y == gcCenter.y)
        return;
    // Callers may pass a centre beyond the date line or too near a pole. It is corrected before it
    // is stored and handed to the program state.
    NormaliseCenter(&x, &y);
    gcCenter.Set(x, y);
    if (theState)
        theState->SetMapCentre(gcCenter);
    UpdateView();
    Refresh(1);
}

// Longitude wraps, latitude stops at its limit. An x of 1600000000, about 190.7 degrees, becomes
// 1600000000 - 3019898880 = -1419898880. One turn is enough, because an int32_t reaches no further
// than about 256 degrees.
void ZQMAPLAYER::NormaliseCenter(int32_t* pX, int32_t* pY)
{
    int64_t x = *pX;
    if (x < -DEGREES_180)
        x += 2 * DEGREES_180;
    else if (x > DEGREES_180)
        x -= 2 * DEGREES_180;
    *pX = int32_t(x);
    if (*pY > CENTER_LATITUDE_LIMIT)
        *pY = CENTER_LATITUDE_LIMIT;
    if (*pY < -CENTER_LATITUDE_LIMIT)
        *pY = -CENTER_LATITUDE_LIMIT;
}

// Centres on the rectangle, turns the map to north and picks the scale at which both sides fit. It
// leaves following, since the view now belongs to the rectangle.
void ZQMAPLAYER::ZoomToRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The centre comes first: the cosine below takes its latitude from gcCenter.
    gcCenter.Set(x1 + (x2 - x1) / 2, y1 + (y2 - y1) / 2);
    UpdateView();
    SetRotation(0, 0);
    // Metres along the centre's latitude and longitude, the projection's own measure.
    double dLat = gcCenter.y * CONTROL_PI / (180.0 * MAP_UNITS_PER_DEGREE);
    double dMetresPerUnit = CAMERA_EARTH_CIRCUMFERENCE / (360.0 * MAP_UNITS_PER_DEGREE);
    // A scale unit is 1/128 metre per pixel, so the side in metres times 128, divided by the
    // pixels, is the scale that just fits. 1000 m over 400 pixels give 128000 / 400 = 320.
    unsigned nEastWest =
        unsigned(std::fabs(double(x2) - x1) * dMetresPerUnit * std::cos(dLat) * 128);
    unsigned nNorthSouth = unsigned(std::fabs(double(y2) - y1) * dMetresPerUnit * 128);
    // A layer that has no size yet counts as one pixel, to avoid a division by zero.
    unsigned w = ZQVECTORLAYER::nW > 0 ? unsigned(ZQVECTORLAYER::nW) : 1u;
    unsigned h = ZQVECTORLAYER::nH > 0 ? unsigned(ZQVECTORLAYER::nH) : 1u;
    // The side that needs the larger scale decides, so the other one fits as well.
    unsigned nLarger = nEastWest / w > nNorthSouth / h ? nEastWest / w : nNorthSouth / h;
    if (nLarger < 20)
        nLarger = 20;
    // With the anchor left on, SetZoom would shift the centre to hold the cursor in place and lose
    // the rectangle's centre.
    bCursorZoomAnchor = 0;
    // A margin of a fifth is added around the rectangle: 320 becomes 384. As a user zoom it also
    // ends automatic zoom.
    SetZoom(int(nLarger * 1.2), 1, 0);
    // SetZoom returns early when the scale is already right, so the follow state and the refresh
    // are seen to here as well.
    GetMapViewState().bFollowGps = 0;
    SetupFollowMode();
    Refresh(0);
}

void ZQMAPLAYER::Refresh(int bAutomatic)
{
    bRefreshPending = 0;
    // While a frame is already requested, its first request keeps deciding whether it counts as
    // automatic.
    if (!bFrameRequested)
        bAutoRefresh = bAutomatic;
    // A change that is not automatic stops the use of the composite; an automatic one leaves that
    // choice alone.
    if (!bAutomatic)
        bUseComposite = 0;
    // The view may have moved under the cursor, so its popup is placed again or hidden before the
    // frame is asked for.
    UpdateCockpitInfo();
    bFrameRequested = 1;
    ZQVECTORLAYER::Invalidate();
    ResetRender();
}

// ---- Follow, modes, north lock, overview --------------------------------------------------

void ZQMAPLAYER::RunFollowScript(const char* szName)
{
    ZQUISCRIPT* scr = pScreen->FindScript(szName);
    ZQASSERT(scr);
    scr->Run(nullptr, 0);
}

// Derives from the mode flags whether the map counts as grabbed, and runs the matching screen
// scripts. Call it after the flags have their final values. Without GPS reception the map does not
// count as grabbed, as there is nothing to return to.
void ZQMAPLAYER::SetupFollowMode()
{
    if (!pScreen)
        return;
    MAPVIEWSTATE& state = GetMapViewState();
    int bReceiving = MapViewGpsIsReceiving();
    int bGrabbed = bReceiving && !state.bFollowGps;
    int bLeftFollow = 0;
    if (bReceiving) {
        if (!bGrabbed)
            bGrabbed = !state.bHeadingUp && !state.bNorthUp && !state.bOverview;
        // Taken before the zoom and tilt tests, so it tells the two causes apart: the map left the
        // position or its orientation, or only the automatic zoom or tilt was overridden.
        bLeftFollow = bGrabbed;
        int bAutoZoomSetting = IsAutoZoomOn();
        // Automatic zoom or tilt that is off counts as an override only while the setting asks for
        // it.
        if (!bGrabbed)
            bGrabbed = !state.bAutoZoomOn && bAutoZoomSetting;
        if (!bGrabbed)
            bGrabbed = !state.bAutoTiltOn && bAutoZoomSetting;
    }
    DebugPrint(u"SetupFollowMode(%d)\n", bGrabbed);
    if (bGrabbed && !bViewSaved) {
        RunFollowScript(nMapMode == MAPMODE_NAVIGATE ? "cb_navigate_mapgrabbed"
                                                     : "cb_browse_mapgrabbed");
        // Each cause has its own setting. After a drag the timer starts if automatic return to
        // following is on; after a mere zoom by hand it starts if restoring the smart zoom is on.
        if (theState && ((theState->GetAutoFollowModeOn() && bLeftFollow) ||
                         (theState->GetRestoreSmartZoomOn() && !bLeftFollow)))
            nLastUserActionTick = ZQOSGetTickCount();
    } else {
        // Following, or a view kept for later: the screen shows the follow state.
        RunFollowScript("cb_browse_mapfollow");
        RunFollowScript("cb_navigate_mapfollow");
        // Zero switches off the timed return in TimerStep.
        nLastUserActionTick = 0;
    }
}

// Browse and navigate keep separate north settings. The pointer is looked up once per mode; a
// failed lookup is tried again on the next call.
ZQUIVAR* ZQMAPLAYER::AlignNorthVar()
{
    if (nMapMode == MAPMODE_BROWSE) {
        if (!pBrowseAlign2NorthVar)
            pBrowseAlign2NorthVar = FindScreenVar("bBrowseMapAlign2North");
        return pBrowseAlign2NorthVar;
    }
    if (!pNavAlign2NorthVar)
        pNavAlign2NorthVar = FindScreenVar("bNavMapAlign2North");
    return pNavAlign2NorthVar;
}

// Brings the view in line with the north setting of the present mode, so nMapMode must be set
// before. A missing or non-integer variable leaves north-up as it was or reads as off,
// respectively.
void ZQMAPLAYER::ApplyAlignSetting()
{
    MAPVIEWSTATE& state = GetMapViewState();
    ZQUIVAR* pAlign = AlignNorthVar();
    if (pAlign)
        SetAlignNorth(pAlign->isInteger() && pAlign->GetInteger());
    // The overview has its own orientation; the setting is noted above and the rotation is left
    // alone.
    if (state.bOverview)
        return;
    if (state.bNorthUp) {
        if (nRotation != 0)
            SetRotation(0, 0);
        state.bHeadingUp = 0;
    } else {
        state.bHeadingUp = 1;
        // The heading is applied at once only while following. Otherwise the rotation stays until
        // the automatic view runs.
        if (state.bFollowGps)
            SetRotation(HeadingRotation(), 0);
    }
}

void ZQMAPLAYER::SetMapMode(int nMode)
{
    if (nMode == nMapMode)
        return;
    MAPVIEWSTATE& state = GetMapViewState();
    nMapMode = nMode;
    // Forgets the last north-lock tap, so that a tap in the old mode does not pair with one in the
    // new mode.
    nNorthLockTick = 0;
    state.bNavigateView = 0;
    if (nMode == MAPMODE_NAVIGATE) {
        state.bNavigateView = 1;
        // The arrow of an itinerary entry shown while browsing does not stay on the drive.
        state.Turn = MAPTURNRECORD();
        MapViewForceRepaint();
        if (theSystemConfig && theSystemConfig->bAutoSet3DOnCockpit) {
            if (state.bOverview) {
                // An overview stays open across the mode change. Only what it returns to is
                // changed: the 3D view, without north-up.
                bOverviewWas2D = 0;
                SetAlignNorth(0);
                Store2D3DSetting(0);
            } else if (nViewMode != MAPVIEW_3D || state.bNorthUp) {
                SetViewMode(MAPVIEW_3D);
                state.bOverview = 0;
                // A tilt of 2000 or more is kept. A flatter value is replaced by 6000 when
                // entering 3D.
                SetPerspective(nTilt >= 2000 ? nTilt : 6000, 0);
                bShiftable = 0;
                Refresh(0);
                Store2D3DSetting(0);
                SetAlignNorth(0);
                if (state.bFollowGps) {
                    state.bAutoZoomNorthUp = theState ? theState->GetAutoZoomNorthOn() : 0;
                    state.bHeadingUp = 1;
                    // The overview decision is made now instead of at the next automatic step. If
                    // it opens the overview, the heading must not turn the map, hence the test
                    // after it.
                    AutoOverview(-1);
                    if (!state.bOverview)
                        SetRotation(HeadingRotation(), 0);
                }
            }
        } else {
            ApplyAlignSetting();
        }
    } else if (nMode == MAPMODE_BROWSE) {
        MapViewForceRepaint();
        if (theSystemConfig && theSystemConfig->bAutoSet2DOnMap) {
            if (state.bOverview) {
                // The browse side of the same rule: the overview stays, and leaving it will lead
                // to the 2D view.
                bOverviewWas2D = 1;
                SetAlignNorth(1);
                Store2D3DSetting(1);
            } else if (nViewMode != MAPVIEW_2D || !state.bNorthUp) {
                SetViewMode(MAPVIEW_2D);
                bShiftable = 0;
                bMoving = 1;
                Refresh(0);
                Store2D3DSetting(1);
                SetRotation(0, 0);
                state.bHeadingUp = 0;
                SetAlignNorth(1);
            }
        } else {
            ApplyAlignSetting();
        }
    } else {
        // Only the two modes exist: a third is a caller's error.
        state.bFollowGps = 0;
        state.bNavigateView = 0;
        ZQASSERT(0);
    }
    // Runs once the branches above have settled the flags, as the grabbed state depends on them.
    SetupFollowMode();
    if (nLastUserActionTick)
        nLastUserActionTick = ZQOSGetTickCount();
}

void ZQMAPLAYER::SetAlignNorth(int bOn)
{
    MAPVIEWSTATE& state = GetMapViewState();
    // Both sides are reduced to yes or no, since the flags are plain ints and 1 and 2 must not
    // count as a change. Within the overview the setting changes without a redraw.
    if (!state.bOverview && (state.bNorthUp != 0) != (bOn != 0))
        Refresh(0);
    state.bNorthUp = bOn;
    if (ZQUIVAR* pAlign = AlignNorthVar())
        pAlign->SetInteger(bOn);
}

// One button steps through three states: heading-up, north-up, overview, and back to heading-up.
void ZQMAPLAYER::ToggleNorthLock()
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (state.bOverview) {
        // The overview is closed first, because it restores the view and scale that the heading is
        // then applied to.
        SetOverview(0, 1);
        SetRotation(HeadingRotation(), 0);
        state.bHeadingUp = 1;
        state.bHeadingRestore = 1;
        SetAlignNorth(0);
        state.bOverview = 0;
    } else if (state.bNorthUp) {
        // A second tap soon after the first goes on to the overview without north-up.
        if (ZQOSGetTickCount() - nNorthLockTick < NORTH_LOCK_DOUBLE_TAP)
            SetAlignNorth(0);
        // The call with refresh also clears bAutoZoomNorthUp. Otherwise AutoOverview could close,
        // at the next step, an overview the user has just opened.
        SetOverview(1, 1);
        SetRotation(0, 0);
        state.bHeadingUp = 0;
        state.bOverview = 1;
    } else {
        SetRotation(0, 0);
        state.bHeadingUp = 0;
        SetAlignNorth(1);
        // Starts the double-tap window. A next tap 2000 ms later falls within 3000 and drops
        // north-up on the way to the overview; one after 4000 ms keeps it.
        nNorthLockTick = ZQOSGetTickCount();
    }
    PlayUISound(16, nullptr);
    SetupFollowMode();
}

// Opens or closes the north-up overview, remembering the view and scale it was opened from. A call
// that asks for the present state leaves the view alone and only does the bRefresh part.
void ZQMAPLAYER::SetOverview(int bOn, int bRefresh)
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (bOn && !state.bOverview) {
        bOverviewWas2D = nViewMode == MAPVIEW_2D;
        nOverviewSavedScale = nScale;
        int nOverviewScale = StateInt("vNorthUpAutoZoomValue", 4000);
        if (IsDoubleResolution())
            nOverviewScale /= 2;
        // The overview only zooms out. A map already at a larger scale stays where it is.
        if (nScale < nOverviewScale)
            SetZoom(nOverviewScale, 0, 0);
        SetViewMode(MAPVIEW_2D);
        // Set before the setting is stored, so Store2D3DSetting leaves the mode's own 2D or 3D
        // choice untouched while the overview shows 2D.
        state.bOverview = 1;
        Store2D3DSetting(1);
    } else if (!bOn && state.bOverview) {
        SetViewMode(bOverviewWas2D ? MAPVIEW_2D : MAPVIEW_3D);
        // Cleared before the setting is stored, so the mode's own variable gets the restored view.
        state.bOverview = 0;
        Store2D3DSetting(bOverviewWas2D);
        // Restores the saved scale only when that zooms in. Saved at 150, the overview goes back
        // from 4000 to 150; if the user zoomed to 100 meanwhile, 100 stays.
        if (nOverviewSavedScale < nScale)
            SetZoom(nOverviewSavedScale, 0, 0);
    }
    if (bRefresh) {
        state.bAutoZoomNorthUp = 0;
        Refresh(0);
    }
}

void ZQMAPLAYER::SaveView()
{
    // The first saved view stands until RestoreView takes it back, so nested calls cannot
    // overwrite it with a temporary one.
    if (bViewSaved)
        return;
    MAPVIEWSTATE& state = GetMapViewState();
    SavedView.nViewMode = nViewMode;
    SavedView.gcCenter = gcCenter;
    SavedView.nRotation = nRotation;
    SavedView.nScale = nScale;
    SavedView.nTilt = nTilt;
    SavedView.bFollowGps = state.bFollowGps;
    SavedView.bOverview = state.bOverview;
    SavedView.bOverviewWas2D = bOverviewWas2D;
    SavedView.nOverviewSavedScale = nOverviewSavedScale;
    bViewSaved = 1;
}

void ZQMAPLAYER::RestoreView()
{
    MAPVIEWSTATE& state = GetMapViewState();
    // Cleared first: while a view is saved, SetupFollowMode shows the follow state even for a
    // grabbed map, and the call at the end has to judge the restored flags.
    bViewSaved = 0;
    SetViewMode(SavedView.nViewMode);
    state.bOverview = SavedView.bOverview;
    nRotation = SavedView.nRotation;
    nScale = SavedView.nScale;
    SetCenter(SavedView.gcCenter.x, SavedView.gcCenter.y, 0);
    SetPerspective(SavedView.nTilt, 0);
    // The flag comes back after SetCenter, which was called as a program move and therefore did
    // not end following itself.
    state.bFollowGps = SavedView.bFollowGps;
    bOverviewWas2D = SavedView.bOverviewWas2D;
    nOverviewSavedScale = SavedView.nOverviewSavedScale;
    SetupFollowMode();
}

void ZQMAPLAYER::Store2D3DSetting(int b2D)
{
    const char* szValue = b2D ? "2D" : "3D";
    // In the overview only the general variable changes; the one belonging to browse or navigate
    // keeps the view to return to.
    if (!GetMapViewState().bOverview) {
        ZQUIVAR* pVar =
            FindScreenVar(nMapMode == MAPMODE_BROWSE ? "bBrowseMapView2d3d" : "bNavMapView2d3d");
        if (pVar)
            pVar->SetString(szValue);
    }
    if (ZQUIVAR* pVar = FindScreenVar("vMapSettings2d3d"))
        pVar->SetString(szValue);
}

// ---- The automatic view -------------------------------------------------------------------

void ZQMAPLAYER::UpdateAutoView()
{
    // No step is taken until the last frame is complete, so the view does not run ahead of the
    // drawing.
    if (!bFrameComplete)
        return;
    MAPVIEWSTATE& state = GetMapViewState();
    uint32_t nNow = ZQOSGetTickCount();
    // The step length ends up as -1 for a jump to the targets, or 0 to 1000 ms. A gap of 12000 ms
    // gives -1, one of 4000 ms counts as 1000. The steps below rely on this range for their
    // factors.
    int dt = int(nNow - nAutoViewTick);
    if (dt > AUTOVIEW_RESTART)
        dt = -1;
    else if (dt < 0 || dt > AUTOVIEW_MAX_STEP)
        dt = AUTOVIEW_MAX_STEP;
    nAutoViewTick = nNow;
    MAPVIEWRECORD* pRecord = GetViewRecord();
    if (dt == -1) {
        pRecord->dSmoothedSpeed = pRecord->dSpeed;
    } else if (dSmoothedSpeed != pRecord->dSpeed) {
        // The smoothed speed closes 40 percent of the gap per second. With 500 ms, e is 0.2, and
        // going from 50 towards 60 gives 52.
        double e = dt * 0.4 / 1000;
        pRecord->dSmoothedSpeed = e * pRecord->dSpeed + (1 - e) * dSmoothedSpeed;
    }
    dSmoothedSpeed = pRecord->dSmoothedSpeed;
    // Goes first, because heading, tilt and zoom all check whether the overview is open.
    AutoOverview(dt);
    if (state.bHeadingUp)
        FollowHeading(dt);
    if (state.bAutoTiltOn)
        AutoTilt(dt);
    if (state.bAutoZoomOn)
        AutoZoom(dt);
}

// Opens the overview when the next manoeuvre is far and closes it when it is near or there is
// none.
void ZQMAPLAYER::AutoOverview(int)
{
    MAPVIEWSTATE& state = GetMapViewState();
    const MAPVIEWRECORD* pRecord = GetViewRecord();
    int D = StateInt("vNorthUpAutoZoomDistance", 3000);
    // The margin of a tenth, at most 1000, keeps the view from flipping near the limit. With D =
    // 3000 the overview opens above 3300 and closes below 3000.
    int m = int(D * 0.1);
    if (m > 1000)
        m = 1000;
    int bFar = 0, bNear = 1;
    if (pRecord->bNextManeuver) {
        bFar = pRecord->nNextManeuverDistance > D + m;
        bNear = pRecord->nNextManeuverDistance < D;
    }
    // After a manual overview change the automatic one is off. It arms itself again only once the
    // view the user chose agrees with the distance, and acts from the next call on.
    if (!state.bAutoZoomNorthUp) {
        if (StateInt("vMapNorthUpOnAutoZoom", 0) &&
            ((bFar && state.bOverview) || (bNear && !state.bOverview)))
            state.bAutoZoomNorthUp = 1;
        return;
    }
    if (bFar && !state.bOverview) {
        SetOverview(1, 0);
        Refresh(1);
    } else if (bNear && state.bOverview) {
        SetOverview(0, 0);
        if (state.bAutoZoomOn) {
            int nMax = StateInt("vMaxAutoZoomValue", 150);
            // The zoom for the near view is set at once: 150 in 3D, or 1.8 times that, 270, in 2D,
            // with the default maximum.
            SetZoom(nViewMode == MAPVIEW_3D ? nMax : int(1.8 * nMax), 0, 0);
        }
        Refresh(1);
    }
}

void ZQMAPLAYER::FollowHeading(int)
{
    if (GetMapViewState().bOverview) {
        nRotation = 0;
        return;
    }
    int nTarget = int(2048 * GetViewRecord()->dHeading / 180);
    // Rotations that differ by whole turns are the same view: 4096 against a target of 0 leaves d
    // = 0, and no frame is requested.
    int d = (int(nRotation) - nTarget) % 4096;
    if (d > 2048)
        d -= 4096;
    else if (d < -2048)
        d += 4096;
    if (d == 0)
        return;
    // The map takes the new heading in one step, whatever the difference; the step length is not
    // used.
    nRotation = uint32_t(nTarget);
    Refresh(1);
}

// Tilts the 3D view towards a target set by the distance to the next manoeuvre and the smoothed
// speed. The overview, 2D and a negative distance leave the tilt alone.
void ZQMAPLAYER::AutoTilt(int dt)
{
    const MAPVIEWRECORD* pRecord = GetViewRecord();
    // With no manoeuvre ahead the distance counts as 2 km, which selects the far tilt.
    int nDistance = pRecord->bNextManeuver ? pRecord->nNextManeuverDistanceCm : 200000;
    if (GetMapViewState().bOverview || nDistance < 0 || nViewMode == MAPVIEW_2D)
        return;
    if (nTilt < MIN_TILT) {
        SetTiltValue(MIN_TILT);
        UpdateHorizon();
    }
    double k = IsDoubleResolution() ? 5100.0 / 6900 : 1.0;
    // From 200 m on the target is 6900. Nearer, it is 3000 above a speed of 10 and 4500 at or
    // below it. Double resolution scales these by about 0.74.
    int nTarget = nDistance >= 20000             ? int(k * 6900)
                  : pRecord->dSmoothedSpeed > 10 ? int(k * 3000)
                                                 : int(k * 4500);
    if (nTarget == nTilt)
        return;
    if (dt == -1) {
        SetPerspective(nTarget, 0);
        return;
    }
    // Close to the target the tilt moves in whole steps of dt / 10 and stops on it. The
    // proportional step below would stick there: from 6850 towards 6900 with 20 ms it gives
    // 6850.5, cut back to 6850.
    if (std::abs(nTarget - nTilt) < 100) {
        int nStep = dt / 10;
        int nNew = nTarget > nTilt ? (nTilt + nStep < nTarget ? nTilt + nStep : nTarget)
                                   : (nTilt - nStep > nTarget ? nTilt - nStep : nTarget);
        SetPerspective(nNew, 0);
        return;
    }
    // Half the gap per second: from 3000 towards 6900 a 200 ms step has coeff 0.1 and reaches
    // about 3390. The step limit in UpdateAutoView keeps coeff at 0.5 or below.
    double coeff = dt * 0.5 / 1000;
    ZQASSERT(coeff >= 0 && coeff <= 1);
    SetPerspective(int(nTilt * (1 - coeff) + coeff * nTarget), 0);
}

// A real scale as the traces print it: whole part and thousandths.
#define SCALE_PARTS(x) int(x), int(std::trunc((x)*1000)) % 1000

// Picks a target scale from the time to the next manoeuvre, or from speed alone when there is
// none, and moves towards it by a limited ratio per step.
void ZQMAPLAYER::AutoZoom(int dt)
{
    MAPVIEWSTATE& state = GetMapViewState();
    if (state.bOverview)
        return;
    const MAPVIEWRECORD* pRecord = GetViewRecord();
    double v = pRecord->dSmoothedSpeed;
    int nDistance = pRecord->bNextManeuver ? pRecord->nNextManeuverDistanceCm : 200000;
    if (nDistance < 0)
        return;
    double vc = v < 30 ? 30 : v > 200 ? 200 : v;
    // Time to the manoeuvre in seconds, for centimetres and km/h: 100000 cm at 60 gives 60. The
    // speed is held within 30 to 200, so standing still does not divide by zero.
    double t = nDistance * 36.0 / vc / 1000;
    double zmin = StateInt("vMinAutoZoomValue", 30);
    double zmax = StateInt("vMaxAutoZoomValue", 150);
    double dist = nDistance < 5000 ? 5000 : nDistance;
    // The settings are in normal-resolution scale, so the current scale is doubled to match.
    // SetZoomReal halves it again.
    double cur = IsDoubleResolution() ? dScale * 2 : dScale;
    double z;
    // Under 30 s the scale shrinks with the distance, but not below 50. From 30 to 60 s the
    // present scale is a lower bound, so the map does not zoom in yet. Beyond that it grows with
    // speed: at 60 and a maximum of 150 it is 90.
    if (t < 30)
        z = dist / 100;
    else if (t < 60)
        z = cur > dist * 30 / t / 100 ? cur : dist * 30 / t / 100;
    else
        z = zmax * vc / 100;
    if (!pRecord->bNextManeuver) {
        double vs = v < 10 ? 10 : v > 100 ? 100 : v;
        // Without a manoeuvre the scale runs between the two limits with speed: at 50 and the
        // defaults, 120 * 0.5 + 30 = 90.
        z = (zmax - zmin) * vs / 100 + zmin;
    }
    if (z < zmin)
        z = zmin;
    if (z > zmax)
        z = zmax;
    // A scale above the maximum goes straight to it, and the gradual steps start from there.
    if (cur > zmax) {
        SetZoomReal(zmax);
        cur = zmax;
    }
    DebugPrint(u"AutoZoom: current %d.%03d new %d.%03d\n", SCALE_PARTS(cur), SCALE_PARTS(z));
    if (z == cur)
        return;
    if (dt == -1) {
        SetZoomReal(z);
    } else {
        // The ratio for one step. With 200 ms it is 1.1 when both quality flags are set and 1.04
        // otherwise, so 100 grows to 110 or 104. Zooming in divides by the same ratio, which makes
        // both directions look equally fast.
        double f = state.abGpsQuality[0] && state.abGpsQuality[1] ? 1 + dt * 0.5 / 1000
                                                                  : 1 + dt * 0.2 / 1000;
        double dNew;
        if (cur < z) {
            // The step stops at the target instead of passing it, which would make the scale swing
            // around it.
            dNew = cur * f < z ? cur * f : z;
            if (dNew > zmax)
                dNew = zmax;
        } else {
            dNew = cur / f;
            DebugPrint(u"  Trying %d.%03d\n", SCALE_PARTS(dNew));
            if (dNew < z)
                dNew = z;
            if (dNew < zmin)
                dNew = zmin;
        }
        SetZoomReal(dNew);
    }
    DebugPrint(u"  Set to %d.%03d\n", SCALE_PARTS(dScale));
}

// ---- The layer's tick ---------------------------------------------------------------------

// The slow work, every sixth tick of the main screen: night colours by the sun (the sun's
// position is worked out anew each time); elevations from -3 to -1 degrees change nothing.
void ZQMAPLAYER::SlowTick()
{
    ZQUIVAR* pAutoNight = FindScreenVar("bAutoNightMode");
    if (pAutoNight && pAutoNight->isInteger() && pAutoNight->GetInteger() && theState) {
        UpdateSunPosition();
        int e = nSunElevation;
        // Elevations of 179 or more either way are left out of both tests and switch nothing.
        if (-179 < e && e < -3 && !theState->IsNightMode()) {
            theState->SetNightMode(1);
            Refresh(0);
        } else if (-1 < e && e < 179 && theState->IsNightMode()) {
            theState->SetNightMode(0);
            Refresh(0);
        }
    }
}

void ZQMAPLAYER::TimerStep()
{
    // 1. The night colours are the slow tick's (SlowTick). 2.
    LoadResources();
    // 3.
    int bReceiving = MapViewGpsIsReceiving() ? 1 : 0;
    // Gaining or losing reception changes whether the map can count as grabbed, though no mode
    // flag has changed.
    if (bReceiving != bLastReceiving) {
        SetupFollowMode();
        bLastReceiving = bReceiving;
    }
    // 4. A pending refresh, and a shown track that grew since the last tick.
    if (bRefreshPending)
        Refresh(1);
    // The flag is cleared before the refresh, so one growth of the track asks for one frame.
    if (bTrackChanged) {
        bTrackChanged = 0;
        Refresh(1);
    }
    // 5.
    nFrameTicks++;
    if (pCursorSprite)
        pCursorSprite->Animate();
    // The cursor info popup has said what lies at the cursor: a while after the cursor moved
    // it gives the map back, which it would otherwise cover for good.
    if (!bSuppressCursorInfo && ZQOSGetTickCount() - nCursorInfoTick > CURSOR_INFO_MS)
        CloseCursorInfo();
    // 6.
    CheckLongPress();
    // 7.
    if (++nTickPhase >= 107)
        nTickPhase = 0;
    // 8. The timed return to following.
    MAPVIEWSTATE& state = GetMapViewState();
    // Applies in navigate mode only, and only while the tick is non-zero. The restore time is in
    // seconds, so a value of 15 waits 15000 ms after the last user action.
    if (theState && (theState->GetAutoFollowModeOn() || theState->GetRestoreSmartZoomOn()) &&
        nLastUserActionTick && nMapMode == MAPMODE_NAVIGATE &&
        ZQOSGetTickCount() - nLastUserActionTick >
            uint32_t(theState->GetAutoFollowRestoreTime()) * 1000) {
        // Rebuilds the flags as following wants them. North-up is respected, and zoom and tilt
        // return only if the automatic zoom setting is on.
        state.bFollowGps = 1;
        state.bHeadingUp = !state.bNorthUp;
        state.bAutoZoomOn = state.bAutoTiltOn = IsAutoZoomOn();
        state.bAutoZoomNorthUp = theState->GetAutoZoomNorthOn();
        SetupFollowMode();
        nLastUserActionTick = 0;
    }
    // 9.
    UpdateProgressText();
}

void ZQMAPLAYER::UpdateProgressText()
{
    if (!pProgressWidget)
        return;
    int nLegs = 0, nActive = -1, nPart = 0;
    int bShow = 0;
    if (pAlgorithm && pAlgorithm->IsFindPathRunning()) {
        pAlgorithm->GetFindPathProgress(&nLegs, &nActive, &nPart);
        // No legs give no figure: the text stays hidden rather than divide by nothing.
        if (nLegs > 0) {
            // Finished legs plus the thousandths of the active one, over the number of legs. With
            // 4 legs, 1 done and 500 in the next, 1500 / 4 = 375 reads 37.5%.
            int nPerMille = (nActive * 1000 + nPart) / nLegs;
            char aNumber[32];
            snprintf(aNumber, sizeof aNumber, "%d.%01d%%", nPerMille / 10, nPerMille % 10);
            char16_t aText[128];
            ZQSNPrintfW(aText, 128, theDictionary.Translate("%S done"), aNumber);
            pProgressWidget->SetTextW(aText);
            bShow = 1;
        }
    }
    pProgressWidget->SetVisible(bShow);
    // Layout and drawing are skipped on ticks where the text and visibility stayed the same.
    if (pProgressWidget->IsContentChanged()) {
        pProgressWidget->Layout();
        pProgressWidget->Render();
        pProgressWidget->Refresh();
        pProgressWidget->ClearContentChanged();
    }
}
