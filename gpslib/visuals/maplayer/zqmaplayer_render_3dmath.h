#pragma once
// The camera of the map view: turns map positions into screen positions and back in the 2D top
// view (with the space view of very small scales) and in the 3D perspective view, and keeps
// what every renderer derives from it: the three 2 x 2 matrices, the latitude and tilt factors,
// the horizon, the view corners and boxes, and the sun's place in the sky. Per-point
// conversions are integer (64-bit products over the table sine); doubles appear only when the
// camera changes. The map view layer is a camera; main thread only. Recompute with
// ComputeCameraFactors and UpdateView after changing any input.
#include "gpslib/visuals/maplayer/zqmaplayer_3d.h"
#include "lumora/base/tools/zqfixed.h"

#include <cstdint>

// Map units per degree, and the Earth's circumference in metres as the camera uses it.
constexpr int32_t MAP_UNITS_PER_DEGREE = 8388608;
constexpr double CAMERA_EARTH_CIRCUMFERENCE = 40032058.5476333;

enum {
    MAPVIEW_2D = 1,
    MAPVIEW_3D = 2,
};

enum {
    MAPMODE_UNSET = -1,
    MAPMODE_NAVIGATE = 0,
    MAPMODE_BROWSE = 1,
};

// The sun's low-precision solar coordinates (degrees) at a place and a UTC time: azimuth from
// north clockwise, elevation above the horizon.
void SunPosition(int nLongitude, int nLatitude, int nYear, int nMonth, int nDay, int nHour,
                 int nMinute, double* pAzimuth, double* pElevation);

class ZQMAPCAMERA
{
public:
    ZQMAPCAMERA();
    virtual ~ZQMAPCAMERA() = default;

    int GetViewMode() const { return nViewMode; }
    void SetViewMode(int nMode);
    // The tilt in memory: 224 or less becomes 225 and beyond a quarter turn becomes 9000, so
    // that the 3D view never divides by a sine of 0 or less.
    void SetTiltValue(int nNewTilt);
    void SyncScaleReal();
    void ComputeCameraFactors();
    void UpdateView();
    void UpdateHorizon();
    void UpdateCamera();
    void Update2DCamera();
    void UpdateSunPosition();

    int GeoToScreen24(int* pX, int* pY, int32_t x, int32_t y) const;
    int GeoToScreen(int* pX, int* pY, int32_t x, int32_t y) const;
    int GeoToScreen24H(int* pX, int* pY, int32_t x, int32_t y, int nHeight) const;
    int GeoToScreenH(int* pX, int* pY, int32_t x, int32_t y, int nHeight) const;
    void GeoToCamera(double* pX, double* pY, double* pZ, int32_t x, int32_t y, int nHeight) const;
    void ScreenToGeo(ZQPOINT* pOut, int dx, int dy, int32_t nRefX, int32_t nRefY,
                     int* pOverHorizon) const;
    void ScreenPointToGeo(int x, int y, ZQPOINT* pOut, int* pOverHorizon) const;
    void ScreenToGeoRef(ZQPOINT* pOut, int dx, int dy, int32_t nRefX, int32_t nRefY,
                        int* pOverHorizon) const;
    void Project3D(double a, double b, double* pX, double* pY, int* pOverHorizon) const;
    void SetViewCorners(int a, int b);
    void SetRowBandCorners(int a, int b, int bUse3D);
    int RowForDistance(int nDistance) const;
    // The start of a requested frame: whether the camera moved since the last one, then the
    // camera anew and the centre stored where the program keeps it.
    void AnalyseViewChange();

    const int32_t* GetViewMatrix() const { return mView; }
    const int32_t* GetPanMatrixA() const { return mBack; }
    const int32_t* GetPanMatrixB() const { return mQuarter; }

    // Inputs.
    ZQPOINT gcCenter{0, 0};
    int nScale = 4096;      // one pixel spans nScale / 128 metres
    double dScale = 4096.0; //
    int nScale256 = 4096 * 256;
    uint32_t nRotation = 0; // 4096 per turn; the low 12 bits count
    int nTilt = 6000;       // 1/100 degree
    double dTiltRad = 0.0;
    double dEyeHeight = 256.0;
    int nViewMode = MAPVIEW_2D;
    int nPrevViewMode = MAPVIEW_2D;
    int nMapMode = MAPMODE_UNSET;
    int nLayerWidth = 0; // the layer's size in pixels
    int nLayerHeight = 0;
    // The vehicle snapshot of a frame that a new position interrupted.
    int bNewPosition = 0;
    double dSnapshotHeading = 0.0;
    ZQPOINT gcCenterShown{0, 0}; // the centre of the frame on screen

    // Derived.
    ZQPOINT ptScreenCenter{0, 0}; // pixel of gcCenter (2D) or gcLookAt (3D)
    int nViewLeft = 0, nViewRight = 0, nViewTop = 0, nViewBottom = 0; // around the screen centre
    ZQPOINT gcLookAt{0, 0};
    ZQPOINT gcLastLookAt{0, 0};
    int32_t mView[4] = {0, 0, 0, 0};
    int32_t mBack[4] = {0, 0, 0, 0};
    int32_t mQuarter[4] = {0, 0, 0, 0};
    int32_t nCosLat = 65536, nInvCosLat = 65536, nInvCos2Lat = 65536; // 16.16
    int32_t nCosTilt = 0, nSinTilt = 0;                               // 16.16, 3D only
    ZQPOINT gcCorners[4] = {};   // bottom-left, bottom-right, top-right, top-left
    ZQPOINT gcViewBox[2] = {};   // north-west, south-east
    ZQPOINT gcView3DBox[2] = {}; //
    int nHorizon = 0;            // row offset from the screen centre
    ZQPOINT gcRotationPivot{0, 0};
    int16_t nGridPhaseX = 0, nGridPhaseY = 0;
    int bWrapView = 0;  // the space view's corners enclose the hidden hemisphere
    int bLookAhead = 1; // the follow look-ahead was active in the last update
    double dLookAheadAngle = 0.0;
    // The frame's camera-change test.
    int bMoving = 1;
    int bShiftable = 0;
    ZQPOINT gcLastCenter{0, 0};
    uint32_t nLastRotation = 0;
    int nLastScale = 0;
    int nLastTilt = 0;
    // The sun.
    ZQPOINT gcSunReference{0, 0};
    uint32_t nSunTick = 0;
    int bSunComputed = 0;
    double dSunAzimuth = 0.0, dSunElevation = 0.0;
    int nSunElevation = -2; // whole degrees; before the first computation: switches nothing
    int nSunX = -500, nSunY = -500;

    ZQMAPCLIP MapClip;

protected:
    // The renderers' hooks of the frame's camera step; empty until their owners land.
    virtual void ResetRouteLine() {}
    virtual void OnCenterStored() {}

private:
    void ComputeMatrix(int32_t* m, int nAngle, double dLx, double dLy) const;
    int Project2D(int* pX, int* pY, int32_t x, int32_t y, int nShift) const;
    int ProjectSpace(int* pX, int* pY, int32_t x, int32_t y) const;
    int Project3DPoint(int* pX, int* pY, int64_t u, int64_t v, int64_t h) const;
    double LookAheadAngle(bool bUseRestoreRule);
    void SpaceCorners();
    static void StoreGeo(ZQPOINT* pOut, int64_t X, int64_t Y, int32_t nRefX, int32_t nRefY);
    int IsVGA() const;
};
