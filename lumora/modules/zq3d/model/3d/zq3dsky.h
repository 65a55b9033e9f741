#pragma once
// ZQ3DSKY: the background object of a 3D view. At the start of every frame it clears the
// camera's viewport (the depth buffer, and the colours when the camera asks for it); in mode 4
// it also draws a fixed field of grey points on a half sphere around the camera. Main thread
// only; nothing here fails.
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3dnode.h"

#include <cstdint>
#include <vector>

class ZQLAYER;
struct ZQPAINTDATA;

// The point (sin e cos a, -cos e, factor sin e sin a) in 16.16, from the engine's sine table
// (angles in 4096ths of a turn).
FXVEC SphereToVector(int nAzimuth, int nElevation, int32_t nFactor);

class ZQ3DSKY : public ZQ3DNODE
{
public:
    enum { MODE_POINTS = 4 };
    explicit ZQ3DSKY(int nFlags);
    ~ZQ3DSKY() override;

    // The camera draws into pFrame: its viewport is cleared, and the points drawn in mode 4.
    void Paint(ZQLAYER* pLayer, ZQPIXEL* pFrame, ZQPAINTDATA* pPaint, ZQ3DCAMERA* pCamera);
    // Places nPoints points (mode 4 only).
    void GeneratePoints();
    void DrawPoints(ZQPAINTDATA* pPaint, ZQ3DCAMERA* pCamera);
    void Clear();

    // ZQ3DNODE overrides
    void Draw(ZQ3DSCENE* pScene, ZQ3DCAMERA* pCamera) override;

    int32_t nMode;
    std::vector<FXVEC> aPoints;
    int32_t nPoints; // set by the owner before GeneratePoints
};
