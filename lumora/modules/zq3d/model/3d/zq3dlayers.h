#pragma once
// The 3D view's two layers: ZQ3DSCENELAYER paints a scene through its camera, ZQ3DSTARLAYER
// paints the view's background object (ZQ3DSKY). Both are repainted whenever they are asked
// for their dirty parts; neither owns the scene or the camera. Main thread only.
#include "lumora/base/core/zqlayer.h"
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"
#include "lumora/modules/zq3d/model/3d/zq3dsky.h"

class ZQ3DSCENELAYER : public ZQLAYER
{
public:
    ZQ3DSCENELAYER(ZQ3DSCENE* pTheScene, ZQ3DCAMERA* pTheCamera);

    // Stores the size without marking anything dirty.
    virtual void SetSizeQuiet(int w, int h);

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override; // nothing without a camera
    void UpdateDirty() override { Invalidate(); }

    int32_t nUnused;
    ZQ3DSCENE* pScene;   // not owned
    ZQ3DCAMERA* pCamera; // not owned
};

class ZQ3DSTARLAYER : public ZQLAYER
{
public:
    ZQ3DSTARLAYER(ZQ3DSCENE* pTheScene, ZQ3DCAMERA* pTheCamera, int nStarFlags);
    ~ZQ3DSTARLAYER() override;

    virtual void SetSizeQuiet(int w, int h);
    // Marks (0, 0, width, height) of the window dirty.
    virtual void InvalidateAll();

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override;
    void UpdateDirty() override { Invalidate(); }

    ZQ3DSCENE* pScene;   // not owned
    ZQ3DCAMERA* pCamera; // not owned
    ZQ3DSKY* pStars;     // owned
};
