// What the map view draws over every presented frame and never into its map frames: the map
// cursor, the pins, the route's waypoint flags, the raw GPS mark, in 3D the sky strip and the
// sun, then the haze, the next-turn arrows, the vehicle arrow and the compass.
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appservices.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cmath>

namespace
{
const double OVERLAY_PI = 3.14159265358979323846;
// Ground length of one coordinate unit along a meridian: 40,000 km for the full circle, over 360
// degrees, over 8388608 units a degree, which is about 0.0132 m. A unit of longitude is shorter by
// the cosine of the latitude.
const double OVERLAY_METRES_PER_UNIT = 40000000.0 / 360.0 / 8388608.0;

// Takes a latitude in coordinate units, 8388608 to the degree. At 60 degrees the result is 0.5, so
// a step east needs twice as many units there as a step north of the same ground length.
double OverlayCosLatitude(int32_t nLatitude)
{
    return std::cos(double(nLatitude) / 8388608.0 * OVERLAY_PI / 180.0);
}

// Only finite values in range become integers.
bool OverlayToInt(double v, int32_t* pOut)
{
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0)
        return false;
    *pOut = int32_t(v);
    return true;
}

// Returns null without a database, without an active profile or when the profile has no icon of
// that name; the callers then skip that overlay. The sprite belongs to the profile, so phase, zoom
// and alpha set on it must be set again before a draw that depends on them.
ZQSPRITE* ProfileIcons(const char* szName)
{
    COLORPROFILE* p = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    return p && p->FindIcon(szName) ? p->GetIconList(szName) : nullptr;
}

// Without a database or an active profile the colour is 0, which FillArrow unpacks as black.
ZQPIXEL OverlayColor(const char* szName)
{
    const COLORPROFILE* p = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    return p ? p->GetColor(szName) : 0;
}

int IsNightNow()
{
    return theState ? theState->IsNightMode() : 0;
}
} // namespace

int ZQMAPLAYER::PinPhase(int32_t nId, int nPhases)
{
    // A one-phase picture has no colours to cycle through, and ids from the tick count may
    // read negative: the modulo is taken on the unsigned id.
    if (nPhases <= 1)
        return 0;
    // The last phase is kept for pins without an id. With 8 phases, ids cycle through 0 to 6 (id 9
    // gives 2) and -1 gives 7, so no numbered pin takes that picture.
    if (nId == -1)
        return nPhases - 1;
    return int(uint32_t(nId) % uint32_t(nPhases - 1));
}

// Returns the flag size in 1024ths: full size below scale 50000, half size from 200000 up, and a
// straight line between so that the flags do not jump while zooming. Scale 125000 gives 512 +
// 75000 * 512 / 150000 = 768. The product is taken in 64 bits because it can pass the 32-bit
// range.
int ZQMAPLAYER::FlagZoom(int nScale)
{
    if (nScale < 50000)
        return 1024;
    if (nScale < 200000)
        return 512 + int(int64_t(200000 - nScale) * 512 / 150000);
    return 512;
}

// Fades the arrow in as the turn comes near: 1000 gives 0, 500 gives 128, 0 gives 255. A negative
// distance counts as fully near. DrawTurnArrow turns away distances of 1001 and more, which keeps
// the result from going below 0.
int ZQMAPLAYER::TurnArrowAlpha(int nDistance)
{
    if (nDistance < 0)
        return 255;
    return 255 - nDistance * 255 / 1000;
}

// Tests longitude only, against the two corners of gcViewBox, and matters only while
// smart_2d_active is set. In a wrapped view the corners enclose the part that is not seen, so the
// answer is reversed. A point exactly on a corner's longitude counts as not between.
int ZQMAPLAYER::PassesSpaceViewTest(int32_t x) const
{
    if (!GetDebugOptions()->smart_2d_active)
        return 1;
    const int bBetween = x > gcViewBox[0].x && x < gcViewBox[1].x;
    return bWrapView ? !bBetween : bBetween;
}

void ZQMAPLAYER::BlitAt(ZQPAINTDATA* pPaint, ZQSPRITE* pSprite, int x, int y,
                        const ZQBLITCLIP* pClip)
{
    pSprite->SetPos(x, y, 0);
    BlitSprite(pPaint, pSprite, pClip);
}

// The cursor is drawn smaller where the whole country is a few dozen pixels across, so that
// it marks a place without hiding the country's outline and main roads.
DWORD ZQMAPLAYER::CursorZoom() const
{
    // The scale is doubled in 64 bits for double resolution, so that the thresholds are compared
    // on one footing and a large scale cannot overflow.
    const int64_t s = IsDoubleResolution() ? int64_t(nScale) * 2 : nScale;
    if (s < CURSOR_HALF_SCALE)
        return SPRITE_ZOOM_ONE;
    if (s < CURSOR_THIRD_SCALE)
        return SPRITE_ZOOM_ONE / 2;
    return SPRITE_ZOOM_ONE / 3;
}

// The order of the steps is the stacking order: a later overlay covers an earlier one, so
// DrawVehicle comes last. Sprites go through pPaint, while the vector shapes in DrawVehicle go
// straight to pTargetPixels. bWholeBuffer changes only the origin of the sun's clip.
void ZQMAPLAYER::DrawOverlays(ZQPAINTDATA* pPaint, int bWholeBuffer)
{
    const MAPVIEWSTATE& state = GetMapViewState();
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    // Cursor: behind the viewer (outside the near, right and left edges at once) it is never
    // projected.
    int x, y;
    const int bCursorCandidate = nViewMode != MAPVIEW_3D || !(MapClip.EdgeTest(gcCursor, 0, 0) &&
                                                              MapClip.EdgeTest(gcCursor, 1, 0) &&
                                                              MapClip.EdgeTest(gcCursor, 3, 0));
    if (pCursorSprite && bCursorCandidate && PassesSpaceViewTest(gcCursor.x) &&
        (nMapMode != MAPMODE_NAVIGATE || bShowCursor) &&
        GeoToScreen(&x, &y, gcCursor.x, gcCursor.y)) {
        const DWORD nZoom = CursorZoom();
        pCursorSprite->SetZoom(nZoom);
        // The old zoom and rotation bits are cleared first, otherwise a cursor once drawn small
        // would keep RZ_ZOOMED when it is back at full size.
        pCursorSprite->SetFlags((pCursorSprite->Flags & ~RZ_MASK) |
                                (nZoom == SPRITE_ZOOM_ONE ? 0 : RZ_ZOOMED));
        BlitAt(pPaint, pCursorSprite, x, y, nullptr);
    }
    // Pins.
    if (ZQSPRITE* pPins = ProfileIcons("pins")) {
        const int n = pPins->GetPhaseCount();
        for (int i = 0; i < lPins.GetCount(); i++) {
            const HISTORYITEM* pItem = lPins.Get(i);
            ZQPOINT pt;
            pItem->GetPosition(&pt);
            if (nViewMode == MAPVIEW_3D && MapClip.PointOutCode(pt, 0))
                continue;
            if (!PassesSpaceViewTest(pt.x) || !GeoToScreen(&x, &y, pt.x, pt.y))
                continue;
            // Only history items of type 0 are positions and carry nPinId, so the cast depends on
            // this test. Other types get -1, which PinPhase maps to the last phase.
            const int32_t nId = pItem->GetType() == 0
                                    ? static_cast<const HISTORYITEM_POSITION*>(pItem)->nPinId
                                    : -1;
            pPins->SetPhase(PinPhase(nId, n));
            // The pin stands on its place: the bottom middle of the picture is put on the
            // projected point.
            BlitAt(pPaint, pPins, x - pPins->SizeX / 2, y - pPins->SizeY, nullptr);
        }
    }
    // Waypoint flags: start, destination, via points; not the one re-planning put at the car.
    FINDPATHRESULTVIEW route;
    if (pAlgorithm && pAlgorithm->GetRouteResult(&route) && route.plWaypoints) {
        for (int i = 0; i < route.plWaypoints->GetCount(); i++) {
            const WAYPOINT* w = route.plWaypoints->Get(i);
            if (w->bCurrentPosition)
                continue;
            // The kinds are 0 for the start, 1 for the destination and 2 for a via point. When
            // both ids name the same waypoint, the start wins.
            const int nKind = i == route.nStartFlagWaypointId ? 0
                              : i == route.nEndFlagWaypointId ? 1
                                                              : 2;
            DrawWaypointFlag(pPaint, nullptr, w->gc_Pos.gpHorizontal, w->gc_Pos.gpVertical, nKind);
        }
    }
    // The raw GPS mark.
    if (state.bGpsPositionValid && !AppIsDeviceModelScreen() &&
        PassesSpaceViewTest(state.gcGpsPosition.x) &&
        GeoToScreen(&x, &y, state.gcGpsPosition.x, state.gcGpsPosition.y) && x >= 0 && x < W &&
        y >= 0 && y < H) {
        if (ZQSPRITE* pMark = ProfileIcons("gpspos")) {
            pMark->SetPhase(0);
            pMark->AddFlags(ALPHA_LAYER);
            pMark->SetAlpha(16);
            BlitAt(pPaint, pMark, x - 2, y - 2, nullptr);
        }
    }
    if (nViewMode == MAPVIEW_3D) {
        // The sky strip scrolls half a pixel per rotation unit.
        if (ZQSPRITE* pSky = ProfileIcons("__bmp_sky")) {
            const int nBmpH = pSky->pBase && pSky->pBase->pBmp ? pSky->pBase->pBmp->SizeY : 0;
            // The bottom edge of the strip rests on the horizon row, whatever the height of the
            // bitmap. Without a bitmap the height counts as 0.
            const int sy = H / 2 + nHorizon - nBmpH;
            // The first copy starts left of the view and further copies follow until the right
            // edge is covered: a rotation of 1024 starts at -512. The width test is needed because
            // a strip of width 0 would never advance and the loop would not end.
            for (int sx = -int(nRotation % 4096) / 2; sx < W && pSky->SizeX > 0; sx += pSky->SizeX)
                BlitAt(pPaint, pSky, sx, sy, nullptr);
        }
        if (!IsNightNow()) {
            if (ZQSPRITE* pSun = ProfileIcons("__bmp_sun")) {
                const ZQRECT& rc = pPaint->rcClip;
                const int nX = bWholeBuffer ? 0 : ZQVECTORLAYER::nX;
                const int nY = bWholeBuffer ? 0 : ZQVECTORLAYER::nY;
                // The clip is the part of the layer's rectangle that also lies in the paint's
                // clip, in buffer coordinates. With bWholeBuffer the layer is taken to start at
                // the buffer's corner.
                ZQBLITCLIP clip = {nShiftX - nX,
                                   nShiftY - nY,
                                   std::max(nY, int(rc.top)),
                                   std::max(nX, int(rc.left)),
                                   std::min(nX + W, int(rc.right)),
                                   std::min(nY + H, int(rc.bottom))};
                // The horizon row cuts the sun off, so that it sinks behind the ground instead of
                // being drawn over it. With a view 400 high, nHorizon -80 and nY 0, nothing is
                // drawn from row 120 down.
                clip.nBottom = std::min(clip.nBottom, H / 2 + nHorizon + nY);
                pSun->SetPos(nSunX, nSunY, 10);
                if (clip.nBottom > clip.nTop)
                    BlitSprite(pPaint, pSun, &clip);
            }
        }
    }
    DrawVehicle(pPaint, nullptr);
}

void ZQMAPLAYER::DrawWaypointFlag(ZQPAINTDATA* pPaint, const ZQBLITCLIP* pClip, int32_t gx,
                                  int32_t gy, int nKind)
{
    ZQSPRITE* pFlags = ProfileIcons("flags");
    int x, y;
    if (!pFlags || !PassesSpaceViewTest(gx) || !GeoToScreen(&x, &y, gx, gy))
        return;
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    // The margins follow from the flag standing above its point: a point above the top edge has
    // its whole flag out of view, while one below the bottom edge may still show the flag's upper
    // part, up to one flag height.
    if (x < -pFlags->SizeX || x >= W + pFlags->SizeX || y < 0 || y >= H + pFlags->SizeY)
        return;
    const int z = FlagZoom(IsDoubleResolution() ? nScale * 2 : nScale);
    // Each kind owns six consecutive phases: 0 to 5, 6 to 11 and 12 to 17. Adding nKind to the
    // tick keeps the kinds out of step: at tick 5 the start shows 5, the destination 6 and a via
    // point 13.
    pFlags->SetPhase((nTickPhase + nKind) % 6 + 6 * nKind);
    pFlags->AddFlags(RZ_ZOOMED);
    pFlags->SetZoom(DWORD(z));
    // The point falls on the flag's bottom edge, a seventh of its width in from the left. Both
    // offsets use the zoomed size, so the foot stays on the place as the flag shrinks.
    BlitAt(pPaint, pFlags, x - (pFlags->SizeX * z / 1024) / 7, y - pFlags->SizeY * z / 1024, pClip);
}

// Lends the layer's vector drawing code to the presented frame: the render buffer, two renderers
// and the fill mode are swapped, the shapes are drawn, and the map's own are put back. A return
// added between the swap and the restore would leave the map drawing into the frame.
void ZQMAPLAYER::DrawVehicle(ZQPAINTDATA* pPaint, const ZQBLITCLIP* pClip)
{
    const int W = ZQVECTORLAYER::nW, H = ZQVECTORLAYER::nH;
    // The overlay target: the presented frame, at the layer's place in the paint's buffer.
    ZQPIXEL* pFrame = pTargetPixels;
    const int nStride = TargetRowPixels();
    if (!pFrame || W <= 0 || H <= 0)
        return;
    // The buffer and its renderers are built again only when the size changes. Otherwise the
    // buffer is just attached to this paint's frame, whose address may differ from one paint to
    // the next. The row length is doubled because it is given in pixels of two bytes.
    if (!pOverlayBuf || nOverlayWidth != W || nOverlayHeight != H) {
        FreeOverlayTarget();
        pOverlayBuf = new ZQRENDERBUF(pFrame, W, H, nStride * 2);
        pOverlayCover = new ZQSPANRENDERER(pOverlayBuf, ZQSPAN_COVERBLEND);
        pOverlayAlpha = new ZQSPANRENDERER(pOverlayBuf, ZQSPAN_ALPHABLEND);
        nOverlayWidth = W, nOverlayHeight = H;
    } else {
        pOverlayBuf->Attach(pFrame, W, H, nStride * 2);
    }
    ZQRENDERBUF* pSavedBuf = pRenderBuf;
    const int nSavedFillMode = GetFillMode();
    ZQRENDERER* pSavedCover = pRenderers[ZQRENDERER_AA];
    ZQRENDERER* pSavedAlpha = pRenderers[ZQRENDERER_ALPHA];
    pRenderBuf = pOverlayBuf;
    pRenderers[ZQRENDERER_AA] = pOverlayCover;
    pRenderers[ZQRENDERER_ALPHA] = pOverlayAlpha;
    // This must follow the swap, since setting the fill mode points the polygon filler at the
    // current render buffer.
    SetFillMode(ZQFILLMODE_ALPHA);
    colCarInt = OverlayColor("carcolorint");
    colCarExt = OverlayColor("carcolorext");
    colCarGhostInt = OverlayColor("carcolorghostint");
    colCarGhostExt = OverlayColor("carcolorghostext");
    colNextArrow = OverlayColor("nextarrowcolor");
    // The haze goes first, so the arrows and the compass stay clear of it.
    if (nViewMode == MAPVIEW_3D && apRenderers[RENDERER_HAZE])
        apRenderers[RENDERER_HAZE]->Draw(nullptr);
    const MAPVIEWRECORD* pRecord = GetViewRecord();
    DrawTurnArrow(pRecord->aTurns[0]);
    DrawTurnArrow(pRecord->aTurns[1]);
    DrawTurnArrow(GetMapViewState().Turn);
    DrawVehicleArrow();
    DrawCompass(pPaint, pClip);
    pRenderBuf = pSavedBuf;
    pRenderers[ZQRENDERER_AA] = pSavedCover;
    pRenderers[ZQRENDERER_ALPHA] = pSavedAlpha;
    // The fill mode pointed the polygon filler at the presented frame, which belongs to the
    // paint and is gone after it: point it back at the map's own buffer.
    if (pSavedBuf)
        SetFillMode(nSavedFillMode);
    else
        nFillMode = nSavedFillMode;
}

// The renderers were made on the buffer, so they go before it. Nulling the pointers makes a second
// call harmless and has the next DrawVehicle build them all again.
void ZQMAPLAYER::FreeOverlayTarget()
{
    delete pOverlayCover;
    delete pOverlayAlpha;
    delete pOverlayBuf;
    pOverlayCover = pOverlayAlpha = nullptr;
    pOverlayBuf = nullptr;
    nOverlayWidth = nOverlayHeight = 0;
}

// Places one vertex in the arrow's own units: a along the forward axis, b along the sideways axis
// and c upwards, with dHeightUnit as the height of one unit. The vertex is appended at *pCount,
// which the caller sets to 0 before each outline. Once ARROW_VERTICES are stored, further ones are
// dropped.
void ZQMAPLAYER::AddArrowVertex(double a, double b, double c, const ARROWVERTEX& origin,
                                const ZQPOINT& fwd, const ZQPOINT& side, double dHeightUnit,
                                ARROWVERTEX* pList, int* pCount)
{
    if (*pCount >= ARROW_VERTICES)
        return;
    if (IsDoubleResolution())
        a *= 2, b *= 2, c *= 2;
    // Saturated: a vertex beyond the map's range only fails to project.
    auto Saturate = [](double v) {
        return std::isfinite(v) ? int32_t(std::clamp(v, -2147483647.0, 2147483647.0)) : 0;
    };
    ARROWVERTEX& v = pList[(*pCount)++];
    v.x = Saturate(origin.x + fwd.x * a + side.x * b);
    v.y = Saturate(origin.y + fwd.y * a + side.y * b);
    v.z = Saturate(origin.z + dHeightUnit * c);
}

// Draws one closed outline, all or nothing: if a vertex of the body does not project, the body is
// not filled. nAlpha applies to the body, and the shadow takes two fifths of it, so 255 gives 102.
void ZQMAPLAYER::FillArrow(const ARROWVERTEX* pList, int n, ZQPIXEL nColor, int bOutline,
                           ZQPIXEL nOutline, int nAlpha, int bShadow)
{
    if (n < 3 || !pRenderBuf)
        return;
    int ax[ARROW_VERTICES], ay[ARROW_VERTICES];
    auto FillPathOf = [&](int r, int g, int b, int a) {
        NewPath();
        MoveToSub(ax[0], ay[0]);
        for (int i = 1; i < n; i++)
            LineToSub(ax[i], ay[i]);
        LineToSub(ax[0], ay[0]);
        Fill(r, g, b, a, ZQTEXTURE_NONE);
    };
    if (bShadow) {
        bool bAll = true;
        // The shadow is the same outline projected without its heights, so it lies on the ground
        // under the raised arrow. It is filled first to stay beneath the body, and if it does not
        // project the arrow is left out too.
        for (int i = 0; i < n && bAll; i++)
            bAll = GeoToScreen24(&ax[i], &ay[i], pList[i].x, pList[i].y) != 0;
        if (!bAll)
            return;
        FillPathOf(0, 0, 0, nAlpha * 2 / 5);
    }
    for (int i = 0; i < n; i++)
        if (!GeoToScreen24H(&ax[i], &ay[i], pList[i].x, pList[i].y, pList[i].z))
            return;
    // Unpacks a 16-bit colour of 5, 6 and 5 bits into the high bits of each channel; 0xFFFF
    // becomes 248, 252, 248.
    FillPathOf((nColor >> 8) & 0xF8, (nColor >> 3) & 0xFC, (nColor << 3) & 0xF8, nAlpha);
    if (bOutline) {
        SetPen(this, nOutline, 1, IsDoubleResolution() ? 1 : 0);
        PenMoveTo(this, ax[0], ay[0]);
        // Runs to n inclusive, and the modulo brings the last stroke back to the first vertex to
        // close the outline.
        for (int i = 1; i <= n; i++)
            PenLineTo(this, ax[i % n], ay[i % n]);
        EndPen(this);
    }
}

// The arrow's size at the map's scale: constant on the screen beyond the reference scale.
static ZQPOINT ScaledForward(ZQPOINT f, double c, int nScale, int bVGA, int b3D, double dTilt,
                             bool bScaleCorrection, bool* pOk)
{
    *pOk = false;
    // The x part is shrunk by the cosine of the latitude so that both parts measure ground length.
    const double dLen = std::sqrt(double(f.x) * c * double(f.x) * c + double(f.y) * f.y);
    double d = dLen * OVERLAY_METRES_PER_UNIT / 256;
    if (!bScaleCorrection && d < 0.005)
        return f;
    // Traced for a northward axis (0, 16384): d comes to 0.848 and is cut to 0.35, 16384 / 0.35
    // gives 46811, three eighths of that is 17554, and the shift by 8 leaves 68 units, about 0.9 m
    // on the ground.
    d = std::min(d, 0.35);
    int32_t fx, fy;
    if (!OverlayToInt(f.x / d, &fx) || !OverlayToInt(f.y / d, &fy))
        return f;
    fx = fx * 3 / 8 >> 8;
    fy = fy * 3 / 8 >> 8;
    if (bScaleCorrection) {
        double H = bVGA ? 25 : 18;
        if (b3D)
            H = H / std::cos(0.8 * dTilt);
        const double s = nScale;
        // The reference scale H grows smoothly from its base at scale 300 to base / 0.6 at 1000,
        // so 18 becomes 30 and the arrow shrinks on the screen without a jump.
        if (s > 1000)
            H = H / 0.6;
        else if (s > 300)
            H = H / (1 - 0.4 * (s - 300) / 700);
        // Above H the ground length grows with the scale, which holds the screen size. Below it
        // the factor falls more slowly, towards 0.3, so the arrow looks larger when zoomed in.
        // Both branches give 1 at s = H; with H 18, scale 9 gives 0.65.
        const double k = s > H ? s / H : 0.7 * s / H + 0.3;
        if (!OverlayToInt(fx * k, &fx) || !OverlayToInt(fy * k, &fy))
            return f;
    }
    *pOk = true;
    return ZQPOINT(fx, fy);
}

// The arrow's sideways axis, at right angles to the forward axis f on the ground, and the
// metres one arrow unit spans.
static bool ArrowAxes(const ZQPOINT& f, double c, ZQPOINT* pG, double* pU)
{
    int32_t gx, gy;
    // Measured on the ground, the two axes have the same length and a zero dot product: f.x * c *
    // f.y - f.y * f.x * c. For an arrow heading north the sideways axis points east, so positive
    // sideways values lie on its right.
    if (!OverlayToInt(f.y / c, &gx) || !OverlayToInt(-f.x * c, &gy))
        return false;
    *pG = ZQPOINT(gx, gy);
    *pU = std::sqrt(double(f.x) * f.x + double(f.y) * f.y) * OVERLAY_METRES_PER_UNIT / c / c;
    return true;
}

void ZQMAPLAYER::DrawVehicleArrow()
{
    const MAPVIEWRECORD* pRecord = GetViewRecord();
    const MAPVIEWSTATE& state = GetMapViewState();
    ZQPOINT pos;
    double dHeading;
    ZQPIXEL cInner, cOuter;
    int nAlpha;
    if (pRecord->bPositionValid) {
        pos = bNewPosition ? gcSnapshotPosition : pRecord->gcPosition;
        dHeading = bNewPosition ? dSnapshotHeading : pRecord->dHeading;
        if (MapViewGpsIsReceiving()) {
            if (pGPSHeadingVar)
                pGPSHeadingVar->SetInteger(int(pRecord->dHeading * 1000));
            // Kept for the ghost arrow, and updated only while the receiver delivers, so the ghost
            // does not turn to a heading from a time without reception.
            dLastHeading = pRecord->dHeading;
        }
        cInner = colCarInt, cOuter = colCarExt, nAlpha = 255;
    } else if (state.bGpsPositionKnown) {
        // The ghost arrow: the last position with the last valid heading.
        pos = pRecord->gcPosition;
        dHeading = dLastHeading;
        cInner = colCarGhostInt, cOuter = colCarGhostExt, nAlpha = 150;
    } else {
        return;
    }
    if (!PassesSpaceViewTest(pos.x))
        return;
    int32_t h;
    const double c = OverlayCosLatitude(pos.y);
    // At the pole there is no east: nothing is drawn rather than divided by zero.
    if (!(c > 1e-9) || !OverlayToInt(dHeading * 2048 / 180, &h))
        return;
    int32_t fx;
    // The sine is scaled to 2^30, and the shift leaves 16384 for a full one. Dividing by the
    // cosine stretches x to make up for shorter longitude units: heading east at 60 degrees
    // latitude gives 32768.
    if (!OverlayToInt((ZQSin(h) >> 16) / c, &fx))
        return;
    ZQPOINT f(fx, ZQCos(h) >> 16);
    int px, py;
    if (!GeoToScreen(&px, &py, pos.x, pos.y))
        return;
    bool bOk;
    f = ScaledForward(f, c, nScale, IsDoubleResolution(), nViewMode == MAPVIEW_3D, dTiltRad, true,
                      &bOk);
    if (!bOk)
        return;
    ZQPOINT g;
    double u;
    if (!ArrowAxes(f, c, &g, &u))
        return;
    // Beside the centre line on a road open both ways, on the driving side.
    if (pRecord->bPositionValid && pRecord->nFileId != -1 && !pRecord->bNotBothWays && nScale > 0) {
        // Dividing by the scale cancels the growth ScaledForward gave the axis, so at larger
        // scales the shift stays about the same on the ground. At the equator, heading north at
        // scale 1000 with H 30, g.x is 2266 and the shift 108 units, about 1.4 m.
        const ZQPOINT o(int32_t(int64_t(g.x * 3 / 8) * 128 / nScale),
                        int32_t(int64_t(g.y * 3 / 8) * 128 / nScale));
        // Side 1 shifts to the right of the heading and any other value to the left, which is also
        // the outcome when the file id is not in the database's list.
        int nSide = 0;
        if (theGeoDB && pRecord->nFileId >= 0 && pRecord->nFileId < theGeoDB->lDBFiles.GetCount())
            nSide = theGeoDB->lDBFiles.Get(pRecord->nFileId)->GetDrivingSide();
        if (nSide == 1)
            pos = ZQPOINT(pos.x + o.x, pos.y + o.y);
        else
            pos = ZQPOINT(pos.x - o.x, pos.y - o.y);
    }
    const ARROWVERTEX origin = {pos.x, pos.y, 0};
    ARROWVERTEX a[ARROW_VERTICES];
    int n = 0;
    // The outer shape is the inner one enlarged by 1.15, so a rim shows around it. All vertices
    // sit 2 units up, which sets the arrow off from its shadow. Only the outer shape casts one, as
    // a second shadow would darken the rim.
    AddArrowVertex(-2.3, 2.3, 2, origin, f, g, u, a, &n);
    AddArrowVertex(-1.725, 0, 2, origin, f, g, u, a, &n);
    AddArrowVertex(-2.3, -2.3, 2, origin, f, g, u, a, &n);
    AddArrowVertex(4.6, 0, 2, origin, f, g, u, a, &n);
    FillArrow(a, n, cOuter, 0, 0, nAlpha, 1);
    n = 0;
    AddArrowVertex(-2, 2, 2, origin, f, g, u, a, &n);
    AddArrowVertex(-1.5, 0, 2, origin, f, g, u, a, &n);
    AddArrowVertex(-2, -2, 2, origin, f, g, u, a, &n);
    AddArrowVertex(4, 0, 2, origin, f, g, u, a, &n);
    FillArrow(a, n, cInner, 0, 0, nAlpha, 0);
}

void ZQMAPLAYER::DrawTurnArrow(const MAPTURNRECORD& turn)
{
    if (GetDebugOptions()->smart_2d_active || turn.nState != 1 || turn.nDistance >= 1001 ||
        !theGeoDB)
        return;
    if (turn.nFile < 0 || turn.nFile >= theGeoDB->lDBFiles.GetCount())
        return;
    // The turn's references are its junction and the road that arrives there: that road's
    // leg leaving the junction points back the way the vehicle comes, so the way in is that
    // direction turned by half a turn. The arrow points along the way in, towards the turn.
    double dBack = 0;
    theGeoDB->GetTurnGeometry(turn.nFile, turn.nJunction, turn.nSegment, &dBack, nullptr, nullptr);
    const double dIn = dBack + OVERLAY_PI;
    int32_t h, fx;
    const double cView = OverlayCosLatitude(gcCenter.y);
    // Turns an angle counted from east towards north into a heading counted from north towards
    // east. With dBack 0 the way in is half a turn, h is -1024 and the arrow points west.
    if (!(cView > 1e-9) || !OverlayToInt(-(dIn - OVERLAY_PI / 2) / OVERLAY_PI * 2048, &h) ||
        !OverlayToInt((ZQSin(h) >> 16) / cView, &fx))
        return;
    ZQPOINT f(fx, ZQCos(h) >> 16);
    int px, py;
    if (!GeoToScreen(&px, &py, turn.gcPosition.x, turn.gcPosition.y))
        return;
    const double c = OverlayCosLatitude(turn.gcPosition.y);
    if (!(c > 1e-9))
        return;
    bool bOk;
    // Without scale correction the arrow keeps a fixed ground size, so it grows on the screen as
    // the user zooms in.
    f = ScaledForward(f, c, nScale, IsDoubleResolution(), 0, 0, false, &bOk);
    if (!bOk)
        return;
    ZQPOINT g;
    double u;
    if (!ArrowAxes(f, c, &g, &u))
        return;
    // It slides back and forth along its axis, two cycles in 3.6 s.
    const double p = double(ZQOSGetTickCount() % 3600) / 5 * OVERLAY_PI / 180;
    // The slide reaches two arrow units either way: 450 ms into the period the angle is 90 degrees
    // and the arrow is furthest forward. The period ends on whole cycles, so its restart does not
    // show. The origin lies 4 height units above the ground.
    const ARROWVERTEX origin = {int32_t(turn.gcPosition.x + std::sin(p) * 2 * f.x),
                                int32_t(turn.gcPosition.y + std::sin(p) * 2 * f.y), int32_t(4 * u)};
    const int nAlpha = TurnArrowAlpha(turn.nDistance);
    double r = 0;
    if (nViewMode == MAPVIEW_3D) {
        // Rolled about its axis to face the viewer.
        ARROWVERTEX e[2];
        int n = 0;
        AddArrowVertex(-4, 0, 0, origin, f, g, u, e, &n);
        AddArrowVertex(5, 0, 0, origin, f, g, u, e, &n);
        double x1, y1, z1, x2, y2, z2;
        GeoToCamera(&x1, &y1, &z1, e[0].x, e[0].y, e[0].z);
        GeoToCamera(&x2, &y2, &z2, e[1].x, e[1].y, e[1].z);
        const double ex = x2 - x1, ey = y2 - y1, ez = z2 - z1;
        double nx = y1 * ez - z1 * ey, ny = x1 * ez - z1 * ex, nz = x1 * ey - y1 * ex;
        const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A near-zero length means the axis points almost straight at the viewer, where no roll
        // angle is defined, so the arrow is left out rather than divided by almost nothing.
        if (nl < 0.001)
            return;
        nx = -nx / nl, ny = -ny / nl, nz = -nz / nl;
        const double k = ny * std::sin(dTiltRad) + nz * std::cos(dTiltRad);
        if (k < -1 || k > 1)
            return;
        r = std::acos(k) + OVERLAY_PI / 2;
    }
    // The outline in order, as pairs of forward and sideways units: a shaft 2 wide from -4 to 2,
    // then a head 6 wide with barbs swept back to 0 and its tip at 5. ARROW_VERTICES must be at
    // least nine, or AddArrowVertex drops the rest.
    static const double aShape[9][2] = {{-4, 1}, {-4, -1}, {2, -1}, {0, -3}, {2, -3},
                                        {5, 0},  {2, 3},   {0, 3},  {2, 1}};
    ARROWVERTEX a[ARROW_VERTICES];
    int n = 0;
    for (const auto& v : aShape)
        AddArrowVertex(v[0], v[1] * std::cos(r), v[1] * std::sin(r), origin, f, g, u, a, &n);
    FillArrow(a, n, colNextArrow, 0, 0, nAlpha, 1);
}

// The needle is filled through the renderers DrawVehicle has swapped in, so this must be called
// before they are put back; the sprites go through pPaint.
void ZQMAPLAYER::DrawCompass(ZQPAINTDATA* pPaint, const ZQBLITCLIP* pClip)
{
    if (ZQUILAYER::nZ >= 20000)
        return;
    const int bVGA = IsDoubleResolution();
    const int cx = nCompassX, cy = nCompassY;
    const int nHalf = bVGA ? 30 : 15;
    if (pCircleSprite) {
        pCircleSprite->AddFlags(ALPHA_LAYER);
        pCircleSprite->SetAlpha(20);
        BlitAt(pPaint, pCircleSprite, cx - nHalf, cy - nHalf, pClip);
    }
    const MAPVIEWSTATE& state = GetMapViewState();
    // With the map held north up or in overview a needle would tell nothing, so the lock picture
    // takes its place. Overview wins when both are set.
    if (state.bOverview || state.bNorthUp) {
        if (pNorthLockSprite) {
            pNorthLockSprite->SetPhase(state.bOverview ? 1 : 0);
            BlitAt(pPaint, pNorthLockSprite, cx - nHalf, cy - nHalf, pClip);
        }
        return;
    }
    // A needle whose tip points north.
    const double k = bVGA ? 1.2 : 0.6;
    // The needle turns against the map. A rotation of 1024 gives 3072, sine -1 and cosine 0, and
    // the tip (0, -20) lands 12 pixels left of the centre at normal resolution. The outer mask
    // turns 4096 back into 0.
    const int t = int((4096 - (nRotation & 4095)) & 4095);
    const double ct = ZQCos(t) / 1073741824.0, st = ZQSin(t) / 1073741824.0;
    static const int aNeedle[5][2] = {{0, -20}, {15, 20}, {0, 10}, {-15, 20}, {0, -20}};
    NewPath();
    for (int i = 0; i < 5; i++) {
        const int px = aNeedle[i][0], py = aNeedle[i][1];
        const int x = int(cx + k * (px * ct - py * st));
        const int y = int(cy + k * (px * st + py * ct));
        if (i == 0)
            ZQVECTORLAYER::MoveTo(x, y);
        else
            ZQVECTORLAYER::LineTo(x, y);
    }
    const ZQPIXEL c = wCompassColor[IsNightNow() ? 1 : 0];
    Fill((c >> 8) & 0xF8, (c >> 3) & 0xFC, (c << 3) & 0xF8, 255, ZQTEXTURE_NONE);
}
