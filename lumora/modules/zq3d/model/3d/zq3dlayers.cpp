/*
 * Each layer forwards the Paint call it receives to a renderer it points to, the scene's Draw or
 * the star layer's own ZQ3DSKY, and passes its camera along.
 */
#include "lumora/modules/zq3d/model/3d/zq3dlayers.h"

#include "lumora/base/core/zqscreen.h"

ZQ3DSCENELAYER::ZQ3DSCENELAYER(ZQ3DSCENE* pTheScene, ZQ3DCAMERA* pTheCamera)
    : nUnused(1), pScene(pTheScene), pCamera(pTheCamera)
{
    nClassCode = ZQLC_VECTOR;
    nLayerFlags = ZQLF_REPAINT_ON_SHIFT;
    bDirty = 1;
}

void ZQ3DSCENELAYER::SetSizeQuiet(int w, int h)
{
    nW = w;
    nH = h;
}

void ZQ3DSCENELAYER::Paint(ZQPAINTDATA* pPaint)
{
    if (pCamera && pScene)
        pScene->Draw(pPaint, pCamera);
}

ZQ3DSTARLAYER::ZQ3DSTARLAYER(ZQ3DSCENE* pTheScene, ZQ3DCAMERA* pTheCamera, int nStarFlags)
    : pScene(pTheScene), pCamera(pTheCamera), pStars(new ZQ3DSKY(nStarFlags))
{
    nClassCode = ZQLC_VECTOR;
    nLayerFlags = ZQLF_REPAINT_ON_SHIFT | ZQLF_FILLS | ZQLF_FOLLOW_SIZE | ZQLF_FOLLOW_SHIFT;
    bDirty = 1;
}

ZQ3DSTARLAYER::~ZQ3DSTARLAYER()
{
    delete pStars;
}

void ZQ3DSTARLAYER::SetSizeQuiet(int w, int h)
{
    nW = w;
    nH = h;
}

void ZQ3DSTARLAYER::InvalidateAll()
{
    // A layer without a parent has nothing to mark.
    if (pParent)
        pParent->Invalidate(ZQRECT{0, 0, nW, nH});
}

void ZQ3DSTARLAYER::Paint(ZQPAINTDATA* pPaint)
{
    // The test comes first because pPixels is read out of pPaint before the call is made.
    if (pPaint)
        pStars->Paint(this, pPaint->pPixels, pPaint, pCamera);
}
