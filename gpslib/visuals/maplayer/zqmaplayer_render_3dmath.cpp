// The camera's maths: matrices from the latitude and the scale, the 2D, space and 3D
// projections, the way back from the screen to the map, and the camera updates of the 2D and 3D
// views with the follow look-ahead.
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/modules/zqui/zquihost.h"

#include <cmath>
#include <limits>

// The unit is fixed by the longitude limit of 1509949440 for 180 degrees: 8388608 units make one
// degree, and 360 / 4096 of that gives 737280. A full turn is 3019898880 units, more than a signed
// 32-bit integer holds, so differences of two longitudes are formed in 64 bits throughout.
static const double CAMERA_PI = 3.14159265358979323846;
static const int64_t MAP_LAT_PER_TABLE_ANGLE = 737280; // map units in a 4096th of a turn

// A double as a 32-bit integer, truncated: only finite values in range become integers (a
// factor of 1 / cos(latitude) at the pole is not one); beyond the range it saturates.
static int32_t TruncToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Beyond 9.2e18 the result is half the 64-bit limit, so two such results can be added without
// overflow. NaN becomes 0, as in TruncToInt32.
static int64_t TruncToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max() / 2;
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min() / 2;
    return int64_t(v);
}

static int32_t Saturate32(__int128 v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

ZQMAPCAMERA::ZQMAPCAMERA()
{
    dTiltRad = nTilt * CAMERA_PI / 18000;
}

int ZQMAPCAMERA::IsVGA() const
{
    return IsDoubleResolution();
}

// Setting the mode that is already active makes both fields equal, so the mode before it is
// forgotten.
void ZQMAPCAMERA::SetViewMode(int nMode)
{
    nPrevViewMode = nViewMode;
    nViewMode = nMode;
}

// The tilt is in hundredths of a degree: 0 would look straight down and 9000 is level. The lower
// bound of 2.25 degrees keeps the sine above 0, which Project3D and UpdateHorizon divide by. nTilt
// and dTiltRad must change together, since the view test reads the first and the projections the
// second.
void ZQMAPCAMERA::SetTiltValue(int nNewTilt)
{
    if (nNewTilt <= 224)
        nNewTilt = 225;
    if (nNewTilt > 9000)
        nNewTilt = 9000; // beyond the vertical the ground would lie behind the eye
    nTilt = nNewTilt;
    dTiltRad = nTilt * CAMERA_PI / 18000;
}

// With nScale 1000, a dScale of 1000.6 stays and gives an nScale256 of 256153, while a dScale of
// 1200 is reset to 1000 and gives 256000. It has to run before anything that divides by dScale or
// reads nScale256.
void ZQMAPCAMERA::SyncScaleReal()
{
    // A real scale within one of the whole one is the automatic zoom's and stays; anything
    // further off was left behind by a whole-scale change. The 24.8 scale follows the real one.
    if (std::fabs(dScale - double(nScale)) > 1)
        dScale = double(nScale);
    nScale256 = int(dScale * 256);
}

// ---- Factors and matrices -----------------------------------------------------------------

void ZQMAPCAMERA::ComputeMatrix(int32_t* m, int nAngle, double dLx, double dLy) const
{
    double s = double(ZQSin(nAngle));
    double co = double(ZQCos(nAngle));
    m[0] = TruncToInt32(co * dLx / dScale / 1048576);
    m[1] = TruncToInt32(-s * dLy / dScale / 1048576);
    m[2] = TruncToInt32(s * dLx / dScale / 1048576);
    m[3] = TruncToInt32(co * dLy / dScale / 1048576);
}

// Must run before any map-to-screen call once the centre, scale, rotation or tilt has changed,
// because those read the stored matrices and tilt factors. The tilt factors are refreshed in 3D
// mode alone and keep their old values in 2D.
void ZQMAPCAMERA::ComputeCameraFactors()
{
    SyncScaleReal();
    if (nViewMode == MAPVIEW_3D) {
        nCosTilt = TruncToInt32(std::cos(dTiltRad) * 65536);
        nSinTilt = TruncToInt32(std::sin(dTiltRad) * 65536);
    }
    double c = std::cos(double(gcCenter.y) / MAP_UNITS_PER_DEGREE * CAMERA_PI / 180);
    nCosLat = TruncToInt32(c * 65536);
    // At a pole the cosine is almost 0 and these quotients go far past 32 bits, so they rely on
    // the saturation in TruncToInt32.
    nInvCosLat = TruncToInt32(65536 / c);
    nInvCos2Lat = TruncToInt32(65536 / (c * c));
    // Scales are in 1/128 metre per pixel, hence the factor 128: a scale of 128 is one metre per
    // pixel. A degree of longitude shrinks with the cosine of the centre's latitude, and that one
    // cosine serves the whole view.
    double dLx = c * CAMERA_EARTH_CIRCUMFERENCE / 360 * 128;
    double dLy = CAMERA_EARTH_CIRCUMFERENCE / 360 * 128;
    int nRot = int(nRotation & 4095);
    ComputeMatrix(mView, nRot, dLx, dLy);
    // The angles are masked to 0..4095 because 4096 - 0 would otherwise leave the table's single
    // turn.
    ComputeMatrix(mBack, (4096 - nRot) & 4095, dLx, dLy);
    ComputeMatrix(mQuarter, (1024 - nRot) & 4095, dLx, dLy);
}

// ---- Map to screen ------------------------------------------------------------------------

// The matrix applied to a map offset, each product formed in 64 bits and shifted on its own.
static void TransformOffset(const int32_t* m, int64_t dx, int64_t dy, int nShift, int64_t* pX,
                            int64_t* pY)
{
    *pX = ((dx * m[0]) >> nShift) + ((dy * m[1]) >> nShift);
    *pY = ((dx * m[2]) >> nShift) + ((dy * m[3]) >> nShift);
}

// nShift is 33 for whole pixels or 25 for 1/256 pixel, and ptScreenCenter is scaled to match. The
// map's y grows northwards and the screen's downwards, so ty is subtracted. The result is 1 even
// for points far outside the layer, so callers can't use it as a clipping test.
int ZQMAPCAMERA::Project2D(int* pX, int* pY, int32_t x, int32_t y, int nShift) const
{
    int64_t dLon = int64_t(x >> 8) - (gcCenter.x >> 8);
    int64_t tx, ty;
    // 5898240 is 180 degrees after the shift by 8. Offsets that have already lost 8 bits reach
    // whole pixels with a shift of 25 instead of 33; the factor 256 then restores the unit, but
    // this path has no fraction of a pixel.
    if (dLon > 5898240 || dLon < -5898240) {
        // Beyond 180 degrees the full difference would not fit in 32 bits.
        TransformOffset(mView, dLon, (int64_t(y) - gcCenter.y) >> 8, 25, &tx, &ty);
        int64_t sx = (ptScreenCenter.x + tx) * 256;
        int64_t sy = (ptScreenCenter.y - ty) * 256;
        *pX = Saturate32(sx >> (nShift - 25));
        *pY = Saturate32(sy >> (nShift - 25));
        return 1;
    }
    TransformOffset(mView, int64_t(x) - gcCenter.x, int64_t(y) - gcCenter.y, nShift, &tx, &ty);
    int nUnit = nShift == 25 ? 256 : 1;
    *pX = Saturate32(int64_t(ptScreenCenter.x) * nUnit + tx);
    *pY = Saturate32(int64_t(ptScreenCenter.y) * nUnit - ty);
    return 1;
}

// Blends the flat map into a globe seen from afar. Each coordinate is the flat value times 1 - f
// plus the globe value times f, and from nFull upwards the globe value stands alone. The result is
// in 1/256 pixel and goes through the same mView matrix as the flat map.
int ZQMAPCAMERA::ProjectSpace(int* pX, int* pY, int32_t x, int32_t y) const
{
    const __int128 K = 9595049034LL; // 2^39 pi / 180
    const int64_t ONE = int64_t(1) << 32;
    int vga = IsVGA();
    int64_t nFull = vga ? 450000 : 900000;
    int64_t nFrom = vga ? 300000 : 600000;
    bool bBlend = nScale < nFull;
    // f is a fraction scaled by 2^32: at normal resolution a scale of 750000 lies halfway between
    // 600000 and 900000 and gives 0.5. UpdateView turns this projection on just above nFrom, where
    // f is still close to 0, so the picture doesn't jump.
    int64_t f = bBlend ? (int64_t(nScale) - nFrom) * ONE / (nFull - nFrom) : 0;
    int64_t cosC = ZQCos(int(gcCenter.y / MAP_LAT_PER_TABLE_ANGLE));
    int nLatAngle = int(y / MAP_LAT_PER_TABLE_ANGLE);
    int64_t cosP = ZQCos(nLatAngle);
    int64_t sinP = ZQSin(nLatAngle);
    // Dividing a 2^30 sine times 2^32 by K yields the sine times one radian in map units, which
    // puts the globe term in the same unit as the latitude it is blended with.
    __int128 yy = bBlend ? ((__int128(y) * (ONE - f)) >> 32) + __int128(sinP) * f / K
                         : (__int128(sinP) << 32) / K;
    // Halved longitudes make 754974720 stand for 180 degrees here, and the difference is brought
    // to the shorter way round. From a centre at 170 east to a point at 170 west, -340 degrees
    // becomes 20.
    int64_t dx = int64_t(x >> 1) - (gcCenter.x >> 1);
    if (dx < -754974720)
        dx += 1509949440;
    else if (dx > 754974720)
        dx -= 1509949440;
    dx *= 2;
    // After the doubling the same number means 90 degrees, the rim of the globe. Points on the far
    // side are pinned to the rim, and the table angle below stays within a quarter turn, -1024 to
    // 1024.
    if (dx > 754974720)
        dx = 754974720;
    else if (dx < -754974720)
        dx = -754974720;
    int64_t sinX = ZQSin(int(dx / MAP_LAT_PER_TABLE_ANGLE));
    // At a pole the centre's cosine is 0: the globe term then has no finite width.
    __int128 globe = __int128(sinX) * cosP / (cosC != 0 ? cosC : 1);
    __int128 xx = bBlend ? ((__int128(dx) * (ONE - f)) >> 32) + globe * f / K : (globe << 32) / K;
    int64_t tx, ty;
    TransformOffset(mView, Saturate32(xx), int64_t(Saturate32(yy)) - gcCenter.y, 25, &tx, &ty);
    *pX = Saturate32(int64_t(ptScreenCenter.x) * 256 + tx);
    *pY = Saturate32(int64_t(ptScreenCenter.y) * 256 - ty);
    return 1;
}

// (u, v) in 1/256 pixel with v forward, h the height term in the same unit.
int ZQMAPCAMERA::Project3DPoint(int* pX, int* pY, int64_t u, int64_t v, int64_t h) const
{
    const int64_t FAST = int64_t(1) << 26;
    if (u > -FAST && u < FAST && v > -FAST && v < FAST && h > -FAST && h < FAST) {
        // Near points, the common case: every product fits in 64 bits, same results.
        int64_t Y = v * nCosTilt - h * nSinTilt;
        int64_t Z = v * nSinTilt + h * nCosTilt + int64_t(dEyeHeight * 256) * 65536;
        // This test must come before the division: it rules out a zero or negative depth and keeps
        // k below 2^20, so that u * 65536 * k, with u below 2^26, still fits in 64 bits. Raising
        // FAST or lowering the 20 pixel limit breaks that bound.
        if (Z < int64_t(5120) * 65536) {
            *pX = 0;
            *pY = 0;
            return 0;
        }
        int64_t k = (int64_t(1) << 48) / Z;
        int32_t sx = Saturate32(int64_t(ptScreenCenter.x) * 256 + ((u * 65536 * k) >> 32));
        int32_t sy = Saturate32(int64_t(ptScreenCenter.y) * 256 - ((Y * k) >> 32));
        *pX = sx;
        *pY = sy;
        int px = sx >> 8, py = sy >> 8;
        return px >= -80 && px < nLayerWidth + 80 && py >= -80 && py < nLayerHeight + 80;
    }
    __int128 Y = __int128(v) * nCosTilt - __int128(h) * nSinTilt;
    __int128 Z = __int128(v) * nSinTilt + __int128(h) * nCosTilt +
                 __int128(TruncToInt64(dEyeHeight * 256)) * 65536;
    if (Z < __int128(5120) * 65536) {
        // Nearer than 20 pixels to the eye: not projected.
        *pX = 0;
        *pY = 0;
        return 0;
    }
    __int128 k = (__int128(1) << 48) / Z;
    __int128 x = (__int128(u) * 65536 * k) >> 32;
    __int128 y = (Y * k) >> 32;
    int32_t sx = Saturate32(__int128(ptScreenCenter.x) * 256 + x);
    int32_t sy = Saturate32(__int128(ptScreenCenter.y) * 256 - y);
    *pX = sx;
    *pY = sy;
    int px = sx >> 8, py = sy >> 8;
    return px >= -80 && px < nLayerWidth + 80 && py >= -80 && py < nLayerHeight + 80;
}

// Results are in 1/256 pixel. In 3D the offsets count from gcLookAt, which UpdateCamera sets, and
// in 2D from gcCenter.
int ZQMAPCAMERA::GeoToScreen24(int* pX, int* pY, int32_t x, int32_t y) const
{
    if (nViewMode == MAPVIEW_3D) {
        int64_t u, v;
        TransformOffset(mView, int64_t(x) - gcLookAt.x, int64_t(y) - gcLookAt.y, 25, &u, &v);
        return Project3DPoint(pX, pY, u, v, 0);
    }
    if (GetDebugOptions()->smart_2d_active)
        return ProjectSpace(pX, pY, x, y);
    return Project2D(pX, pY, x, y, 25);
}

// The plain 2D view asks for whole pixels directly, which spares the detour through 1/256 pixel.
// The other views shift afterwards, and that rounds towards minus infinity, so -1/256 becomes
// pixel -1.
int ZQMAPCAMERA::GeoToScreen(int* pX, int* pY, int32_t x, int32_t y) const
{
    if (nViewMode == MAPVIEW_2D && !GetDebugOptions()->smart_2d_active)
        return Project2D(pX, pY, x, y, 33);
    int bVisible = GeoToScreen24(pX, pY, x, y);
    *pX >>= 8;
    *pY >>= 8;
    return bVisible;
}

int ZQMAPCAMERA::GeoToScreen24H(int* pX, int* pY, int32_t x, int32_t y, int nHeight) const
{
    if (nViewMode != MAPVIEW_3D)
        return GeoToScreen24(pX, pY, x, y);
    int64_t u, v;
    TransformOffset(mView, int64_t(x) - gcLookAt.x, int64_t(y) - gcLookAt.y, 25, &u, &v);
    double h = double(nHeight) * 360 / 40000000 * MAP_UNITS_PER_DEGREE * 32768 / nScale256;
    return Project3DPoint(pX, pY, u, v, TruncToInt64(h));
}

int ZQMAPCAMERA::GeoToScreenH(int* pX, int* pY, int32_t x, int32_t y, int nHeight) const
{
    if (nViewMode != MAPVIEW_3D)
        return GeoToScreen(pX, pY, x, y);
    int bVisible = GeoToScreen24H(pX, pY, x, y, nHeight);
    *pX >>= 8;
    *pY >>= 8;
    return bVisible;
}

// The eye-frame position in pixels before the perspective division, by the same formulas as
// Project3DPoint but in floating point. There is no near limit, so pZ may be 0 or negative for
// points beside or behind the eye, and a caller has to test it before dividing.
void ZQMAPCAMERA::GeoToCamera(double* pX, double* pY, double* pZ, int32_t x, int32_t y,
                              int nHeight) const
{
    int64_t u, v;
    TransformOffset(mView, int64_t(x) - gcLookAt.x, int64_t(y) - gcLookAt.y, 25, &u, &v);
    double w = double(v) / 256;
    double h = double(nHeight) * 360 / 40000000 * MAP_UNITS_PER_DEGREE * 128 / dScale / 256;
    *pX = double(u) / 256;
    *pY = std::cos(dTiltRad) * w - std::sin(dTiltRad) * h;
    *pZ = std::sin(dTiltRad) * w + std::cos(dTiltRad) * h + dEyeHeight;
}

// ---- Screen to map ------------------------------------------------------------------------

void ZQMAPCAMERA::Project3D(double a, double b, double* pX, double* pY, int* pOverHorizon) const
{
    double H = dEyeHeight, t = dTiltRad;
    double h = b * std::sin(t) + H * std::cos(t);
    // With an eye height of 256 and a tilt of 45 degrees the horizon is at b = -256. A b of -250
    // gives an h of about 4.2, so it is replaced by -246 and yields a distant but finite ground
    // point.
    if (h <= 5) {
        // At or above the horizon: the ground 10 pixels below the horizon line.
        *pOverHorizon = 1;
        b = -H * std::cos(t) / std::sin(t) + 10;
        h = b * std::sin(t) + H * std::cos(t);
    } else {
        *pOverHorizon = 0;
    }
    double l = H * std::cos(t) / h;
    if (!(l > 0))
        ZQASSERT(0);
    *pX = a * l;
    *pY = std::cos(t) * (l * b) - std::sin(t) * (H * l - H);
}

// Turns a screen offset, dy downwards, into a map position around the reference. The offset
// becomes 1/128 metres by way of the scale, is turned by the map rotation, and is then divided by
// the length of the parallel or meridian. At the equator, unrotated, with a scale of 128, 100
// pixels are 12800 units and about 7543 map units. pOverHorizon may be null.
void ZQMAPCAMERA::ScreenToGeo(ZQPOINT* pOut, int dx, int dy, int32_t nRefX, int32_t nRefY,
                              int* pOverHorizon) const
{
    int64_t u, v;
    if (nViewMode == MAPVIEW_3D) {
        int bLocal = 0;
        double x, y;
        Project3D(dx, dy, &x, &y, pOverHorizon ? pOverHorizon : &bLocal);
        u = TruncToInt64(x * dScale + 0.5);
        v = TruncToInt64(y * dScale + 0.5);
    } else {
        u = (int64_t(dx) * nScale256) >> 8;
        v = (int64_t(dy) * nScale256) >> 8;
        if (pOverHorizon)
            *pOverHorizon = 0;
    }
    // The parallel is taken at the centre's latitude even when the reference is another point,
    // matching the cosine built into the view matrices.
    int k = int(gcCenter.y / MAP_LAT_PER_TABLE_ANGLE);
    int64_t w = (int64_t(ZQCos(k)) * 40032058) >> 30; // the length of that parallel in metres
    int64_t co64 = ZQCos(int(nRotation & 4095)) >> 7;
    int64_t s64 = ZQSin(int(nRotation & 4095)) >> 7;
    const int64_t FAST = int64_t(1) << 30;
    if (u > -FAST && u < FAST && v > -FAST && v < FAST) {
        // Offsets of a screen at street to country scales: 64 bits hold every product.
        int64_t U = u * 512, V = v * 512;
        int64_t X = ((U * co64) >> 30) - ((V * s64) >> 30);
        int64_t Y = ((U * s64) >> 30) + ((V * co64) >> 30);
        X = w != 0 ? X * 360 * 16384 / w : X * 360 * 16384;
        Y = Y * 360 * 16384 / 40032058;
        StoreGeo(pOut, X, Y, nRefX, nRefY);
        return;
    }
    __int128 U = __int128(u) * 512, V = __int128(v) * 512;
    __int128 X = ((U * co64) >> 30) - ((V * s64) >> 30);
    __int128 Y = ((U * s64) >> 30) + ((V * co64) >> 30);
    if (w != 0)
        X = X * 360 * 16384 / w; // at a pole the parallel has no length: no division
    else
        X = X * 360 * 16384;
    Y = Y * 360 * 16384 / 40032058;
    StoreGeo(pOut, Saturate32(X), Saturate32(Y), nRefX, nRefY);
}

// The offset (X east, Y south in map units) around the reference, longitudes limited to 180
// degrees.
void ZQMAPCAMERA::StoreGeo(ZQPOINT* pOut, int64_t X, int64_t Y, int32_t nRefX, int32_t nRefY)
{
    int64_t x = Saturate32(X), y = -int64_t(Saturate32(Y));
    // Compared in steps of 65536, where 23040 is 180 degrees. The longitude is held at the limit
    // and not wrapped, so a view across the 180 degree meridian ends there. The latitude is merely
    // kept within 32 bits and may pass 90 degrees.
    if ((x >> 16) + (nRefX >> 16) > 23040)
        pOut->x = 1509949440;
    else if ((x >> 16) + (nRefX >> 16) < -23040)
        pOut->x = -1509949440;
    else
        pOut->x = int32_t(nRefX + x);
    pOut->y = Saturate32(__int128(nRefY) + y);
}

void ZQMAPCAMERA::ScreenPointToGeo(int x, int y, ZQPOINT* pOut, int* pOverHorizon) const
{
    ScreenToGeo(pOut, x - nLayerWidth / 2, y - nLayerHeight / 2, gcCenter.x, gcCenter.y,
                pOverHorizon);
}

void ZQMAPCAMERA::ScreenToGeoRef(ZQPOINT* pOut, int dx, int dy, int32_t nRefX, int32_t nRefY,
                                 int* pOverHorizon) const
{
    ScreenToGeo(pOut, dx, dy, nRefX, nRefY, pOverHorizon);
}

// ---- Horizon, corners, rows ---------------------------------------------------------------

void ZQMAPCAMERA::UpdateHorizon()
{
    double s = std::sin(dTiltRad);
    if (!(s > 0)) {
        nHorizon = -nLayerHeight; // never reached: the tilt is kept above 2.25 degrees
        return;
    }
    // Measured from the screen centre, negative upwards, and 5 pixels above the computed line. An
    // eye height of 256 and a tilt of 81 degrees give -45.
    nHorizon = TruncToInt32(-dEyeHeight * std::cos(dTiltRad) / s + 5 - 10);
}

// The corners run bottom left, bottom right, top right, top left for an area a wide and b high. In
// 3D, top corners above the horizon are drawn back to the ground just below it by Project3D, so
// the polygon stays finite.
void ZQMAPCAMERA::SetViewCorners(int a, int b)
{
    ZQPOINT ref = nViewMode == MAPVIEW_3D ? gcLookAt : gcCenter;
    ScreenToGeo(&gcCorners[0], -a / 2, b / 2, ref.x, ref.y, nullptr);
    ScreenToGeo(&gcCorners[1], a / 2, b / 2, ref.x, ref.y, nullptr);
    ScreenToGeo(&gcCorners[2], a / 2, -b / 2, ref.x, ref.y, nullptr);
    ScreenToGeo(&gcCorners[3], -a / 2, -b / 2, ref.x, ref.y, nullptr);
    ZQPOINT* pBox = nViewMode == MAPVIEW_3D ? gcView3DBox : gcViewBox;
    MapClip.SetViewPolygon(gcCorners, &pBox[0], &pBox[1]);
}

// a and b are the top and bottom rows of the band, counted from the screen centre. gcCorners and
// gcView3DBox are overwritten either way, but the clip region changes just when bUse3D is set in
// 3D mode.
void ZQMAPCAMERA::SetRowBandCorners(int a, int b, int bUse3D)
{
    int w2 = nLayerWidth / 2;
    ScreenToGeo(&gcCorners[0], -w2, b, gcLookAt.x, gcLookAt.y, nullptr);
    ScreenToGeo(&gcCorners[1], w2, b, gcLookAt.x, gcLookAt.y, nullptr);
    ScreenToGeo(&gcCorners[2], w2, a, gcLookAt.x, gcLookAt.y, nullptr);
    ScreenToGeo(&gcCorners[3], -w2, a, gcLookAt.x, gcLookAt.y, nullptr);
    if (bUse3D && nViewMode == MAPVIEW_3D)
        MapClip.SetViewPolygon(gcCorners, &gcView3DBox[0], &gcView3DBox[1]);
    else
        ZQMAPCLIP::GetBoundingBox(&gcView3DBox[0], &gcView3DBox[1], gcCorners);
}

// The screen row at which ground at a given distance appears, limited to the layer. The angle a is
// measured from the view axis in 4096ths of a turn, and the row lies 256 times its tangent above
// the middle. In a layer 800 high, a = 0 gives row 400 and a = 512, or 45 degrees, gives 400 - 256
// = 144.
int ZQMAPCAMERA::RowForDistance(int nDistance) const
{
    int64_t s = IsVGA() ? int64_t(nScale) * 2 : nScale;
    int64_t t = TruncToInt64(2.0 * nDistance * 1.5617376188860606 * 65536);
    int64_t g = TruncToInt64(dTiltRad * 2048 / CAMERA_PI);
    int64_t q = ZQSin(int(TruncToInt64(double(g) - 584.1372927534638) & 4095));
    int64_t r = (q * s) >> 14;
    // The quotient is a whole-number division in 1/65536 steps, so nScale must not be 0 here.
    int64_t a = TruncToInt64(std::atan(double((r + t) / s) / 65536) * 2048 / CAMERA_PI) - g;
    int64_t c = ZQCos(int(a & 4095));
    int64_t tanTerm = c != 0 ? int64_t(ZQSin(int(a & 4095))) * (int64_t(1) << 24) / c : 0;
    int64_t row = ((int64_t(nLayerHeight) * 65536) / 2 - tanTerm) >> 16;
    if (row < 0)
        row = 0;
    if (row > nLayerHeight)
        row = nLayerHeight;
    return int(row);
}

// ---- Camera updates -----------------------------------------------------------------------

void ZQMAPCAMERA::UpdateView()
{
    SyncScaleReal();
    DebugOptions* pOptions = GetDebugOptions();
    if (nViewMode == MAPVIEW_3D) {
        UpdateCamera();
        pOptions->smart_2d_active = 0;
        return;
    }
    // The flag has to be settled before Update2DCamera, which picks its corners by it and projects
    // the rotation pivot with it.
    if (pOptions->smart_2d)
        pOptions->smart_2d_active = nScale > (IsVGA() ? 300000 : 600000);
    Update2DCamera();
}

// The follow look-ahead's angle in degrees: the map rotation less the vehicle heading.
double ZQMAPCAMERA::LookAheadAngle(bool bUseRestoreRule)
{
    MAPVIEWSTATE& state = GetMapViewState();
    int nRotDeg = int(((nRotation & 4095) * 360) >> 12);
    double dHeading = bNewPosition ? dSnapshotHeading : GetViewRecord()->dHeading;
    int nHeading = int(dHeading) % 360;
    if (nHeading < 0)
        nHeading += 360;
    double dAngle = nRotDeg - nHeading;
    if (bUseRestoreRule && !state.bHeadingRestore)
        dAngle = state.bHeadingUp ? 0 : dLookAheadAngle;
    while (dAngle > 180)
        dAngle -= 360;
    while (dAngle < -180)
        dAngle += 360;
    if (bUseRestoreRule)
        dLookAheadAngle = dAngle;
    return dAngle * CAMERA_PI / 180;
}

// Places gcLookAt, the ground point at the middle of the 3D screen, so that gcCenter appears lower
// down by the look-ahead. The corners, the boxes and the horizon then follow from it.
void ZQMAPCAMERA::UpdateCamera()
{
    MAPVIEWSTATE& state = GetMapViewState();
    int w = nLayerWidth, h = nLayerHeight;
    ptScreenCenter.Set(w / 2, h / 2);
    double k = dTiltRad / 1.413716694115407; // the tilt relative to 81 degrees
    bWrapView = 0;
    int n;
    if (nMapMode == MAPMODE_NAVIGATE)
        n = state.bLandscape ? 5 : 7;
    else
        n = state.bLandscape ? 4 : 5;
    // The offset is n twentieths of the height at 81 degrees and shrinks in proportion to the
    // tilt: 480 rows with n = 7 give 168 at 81 degrees and 84 at 40.5.
    int nForward = TruncToInt32(double(h * n / 20) * k);
    int ox, oy;
    // This return leaves the look-at point, corners and horizon as the previous update set them.
    // Clearing bLookAhead first lets the next call take the full path.
    if (nMapMode == MAPMODE_NAVIGATE && bLookAhead && !state.bFollowGps) {
        // Follow ended: the centre moves to the point the look-ahead showed.
        bLookAhead = 0;
        ScreenToGeo(&gcCenter, 0, nForward, gcLastLookAt.x, gcLastLookAt.y, nullptr);
        gcLastLookAt = gcLookAt;
        return;
    }
    if (nMapMode == MAPMODE_NAVIGATE && state.bFollowGps) {
        double dAngle = LookAheadAngle(true);
        double m = double(h * n / 20) * k;
        double o = double(h * 8 / 20);
        double sx = std::sin(dAngle) * o;
        // At 81 degrees, with 480 rows and n = 7, the vertical offset runs from 168 at angle 0 to
        // 0 at 180 degrees, while sideways it reaches 192.
        double sy = std::cos(dAngle) * (o * (1 - k) + k * m / 2);
        ox = TruncToInt32(sx);
        oy = TruncToInt32(m / 2 + sy);
    } else {
        ox = 0;
        oy = nForward;
    }
    bLookAhead = state.bFollowGps;
    ZQPOINT p;
    ScreenToGeo(&p, ox, oy, gcCenter.x, gcCenter.y, nullptr);
    // p lies as far from the centre as screen offset (ox, oy) lies from the look-at point.
    // Mirroring it through the centre gives the look-at point that puts gcCenter exactly at that
    // offset.
    gcLookAt.Set(int32_t(int64_t(gcCenter.x) * 2 - p.x), int32_t(int64_t(gcCenter.y) * 2 - p.y));
    gcLastLookAt = gcLookAt;
    ScreenToGeo(&gcCorners[0], -w / 2, h / 2, gcLookAt.x, gcLookAt.y, nullptr);
    ScreenToGeo(&gcCorners[1], w / 2, h / 2, gcLookAt.x, gcLookAt.y, nullptr);
    ScreenToGeo(&gcCorners[2], w / 2, -h / 2, gcLookAt.x, gcLookAt.y, nullptr);
    ScreenToGeo(&gcCorners[3], -w / 2, -h / 2, gcLookAt.x, gcLookAt.y, nullptr);
    MapClip.SetViewPolygon(gcCorners, &gcViewBox[0], &gcViewBox[1]);
    gcView3DBox[0] = gcViewBox[0];
    gcView3DBox[1] = gcViewBox[1];
    UpdateHorizon();
    UpdateSunPosition();
    nGridPhaseX = 0;
    nGridPhaseY = 0;
}

// Corners for the globe view: the centre's longitude plus and minus 90 degrees, from pole to pole.
// This also changes gcCenter itself when it has run past 180 degrees.
void ZQMAPCAMERA::SpaceCorners()
{
    // Wrap the centre into +-180 degrees first.
    if (gcCenter.x > 1509949440)
        gcCenter.x = int32_t(int64_t(gcCenter.x) - 3019898880LL);
    else if (gcCenter.x < -1509949440)
        gcCenter.x = int32_t(int64_t(gcCenter.x) + 3019898880LL);
    const int64_t q = 754974720;
    int64_t c = gcCenter.x;
    int64_t lo, hi;
    // When the visible half crosses the 180 degree meridian, the corners enclose the hidden half
    // and bWrapView says so. A centre at -120 gives -30 to 150, while the visible part is 150 to
    // 180 and -180 to -30.
    if (c < -q) {
        lo = c + q;
        hi = c + 3 * q;
        bWrapView = 1;
    } else if (c > q) {
        lo = c - 3 * q;
        hi = c - q;
        bWrapView = 1;
    } else {
        lo = c - q;
        hi = c + q;
    }
    // 32-bit arithmetic, which wraps, as the longitudes do.
    int32_t nLo = int32_t(uint32_t(lo)), nHi = int32_t(uint32_t(hi));
    gcCorners[0].Set(nLo, int32_t(-q));
    gcCorners[1].Set(nHi, int32_t(-q));
    gcCorners[2].Set(nHi, int32_t(q));
    gcCorners[3].Set(nLo, int32_t(q));
}

void ZQMAPCAMERA::Update2DCamera()
{
    MAPVIEWSTATE& state = GetMapViewState();
    int w = nLayerWidth, h = nLayerHeight;
    bool bActive = state.bFollowGps && state.bValidFix && !state.bOverview;
    UpdateSunPosition();
    // When following ends, the centre moves to the ground shown in the middle of the layer, so the
    // map stays put as ptScreenCenter returns there. It needs the edges of the previous update and
    // therefore runs before they are overwritten.
    if (nMapMode == MAPMODE_NAVIGATE && bLookAhead && !bActive &&
        (nViewRight != 0 || nViewBottom != 0)) {
        ScreenToGeo(&gcCenter, nViewRight - w / 2, nViewBottom - h / 2, gcCenterShown.x,
                    gcCenterShown.y, nullptr);
        gcCenterShown = gcCenter;
    }
    bLookAhead = bActive;
    bWrapView = 0;
    int l, r, t, b;
    if (nMapMode != MAPMODE_NAVIGATE || !bActive) {
        ptScreenCenter.Set(w / 2, h / 2);
        l = -w / 2, r = w / 2, t = -h / 2, b = h / 2;
    } else {
        // The vehicle's point moves away from the middle by 3/8 of the height, and the edges,
        // counted from that point, move the other way. With 480 rows and angle 0 it sits at row
        // 420, the top edge is -420 and the bottom edge 60.
        double dAngle = LookAheadAngle(false);
        double o = double((h * 3) >> 3);
        double sx = std::sin(dAngle) * o, sy = std::cos(dAngle) * o;
        l = TruncToInt32(-w / 2 - sx);
        r = TruncToInt32(w / 2 - sx);
        t = TruncToInt32(-h / 2 - sy);
        b = TruncToInt32(h / 2 - sy);
        ptScreenCenter.Set(TruncToInt32(w / 2 + sx), TruncToInt32(h / 2 + sy));
    }
    nViewLeft = l, nViewRight = r, nViewTop = t, nViewBottom = b;
    if (GetDebugOptions()->smart_2d_active) {
        SpaceCorners();
    } else {
        ScreenToGeo(&gcCorners[0], l, b, gcCenter.x, gcCenter.y, nullptr);
        ScreenToGeo(&gcCorners[1], r, b, gcCenter.x, gcCenter.y, nullptr);
        ScreenToGeo(&gcCorners[2], r, t, gcCenter.x, gcCenter.y, nullptr);
        ScreenToGeo(&gcCorners[3], l, t, gcCenter.x, gcCenter.y, nullptr);
    }
    // The region for the point tests, and the box (in the space view too).
    MapClip.SetViewPolygon(gcCorners, &gcViewBox[0], &gcViewBox[1]);
    ZQMAPCLIP::GetBoundingBox(&gcViewBox[0], &gcViewBox[1], gcCorners);
    int px, py;
    // Needs the new ptScreenCenter, the space-view flag and the current matrices. The mask keeps
    // the phase in 0..63 for negative offsets too: -1 becomes 63.
    GeoToScreen(&px, &py, gcRotationPivot.x, gcRotationPivot.y);
    nGridPhaseX = int16_t((px - w / 2) & 63);
    nGridPhaseY = int16_t((py - h / 2) & 63);
}

// ---- The frame's camera step --------------------------------------------------------------

void ZQMAPCAMERA::AnalyseViewChange()
{
    MAPVIEWSTATE& state = GetMapViewState();
    SyncScaleReal();
    ResetRouteLine();
    bool bCenter =
        (gcCenter.x == gcLastCenter.x && gcCenter.y == gcLastCenter.y) || state.bFollowGps;
    bool bRotation = nRotation == nLastRotation || (state.bFollowGps && state.bHeadingUp);
    bool bScale = nScale == nLastScale || (state.bFollowGps && state.bAutoZoomOn);
    bool bTilt = nTilt == nLastTilt || (state.bFollowGps && state.bAutoTiltOn);
    bool bSameRotScale = nRotation == nLastRotation && nScale == nLastScale;
    if (bCenter && bRotation && bScale && bTilt) {
        bMoving = 0;
        // bShiftable can be cleared here but not set. Any difference in rotation or scale clears
        // it, including one that following caused.
        bShiftable = bShiftable && bSameRotScale;
    } else {
        bShiftable = bShiftable && bSameRotScale;
        // The pivot must be chosen before nLastRotation is overwritten, or the change would go
        // unnoticed.
        if (nRotation != nLastRotation)
            gcRotationPivot = gcCenter;
        gcLastCenter = gcCenter;
        nLastRotation = nRotation;
        nLastScale = nScale;
        nLastTilt = nTilt;
        bMoving = 1;
    }
    // The matrices come first because the 2D update projects the rotation pivot through them. The
    // position is stored last because UpdateView may itself move gcCenter, when following ends or
    // a longitude wraps.
    ComputeCameraFactors();
    UpdateView();
    state.gcLastMapPosition = gcCenter;
    OnCenterStored();
}
