#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"

#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/zqsprite.h"

ZQSPRITELAYER::ZQSPRITELAYER() : nLayerAlpha(SPRITE_ALPHA_OPAQUE)
{
    nClassCode = ZQLC_SPRITE;
    nLayerFlags = ZQLF_REPAINT_ON_SHIFT | ZQLF_FOLLOW_SIZE | ZQLF_FOLLOW_SHIFT;
}

ZQSPRITELAYER::~ZQSPRITELAYER()
{
    // The sprites die with the layer; they must not call back into it.
    for (int i = 0; i < lSprites.GetCount(); i++)
        lSprites[i]->pLayer = nullptr;
}

void ZQSPRITELAYER::AddSprite(ZQSPRITE* pSprite, int x, int y, int z, int nPhase, DWORD nSetFlags,
                              DWORD nClearFlags)
{
    ZQASSERT(pSprite);
    pSprite->x = x;
    pSprite->y = y;
    pSprite->z = z;
    if (nPhase != 0)
        pSprite->SetPhase(nPhase);
    pSprite->Flags = (pSprite->Flags | nSetFlags) & ~nClearFlags;
    pSprite->pLayer = this;
    lSprites.Add(pSprite, DWORD(z));
    InvalidateSprite(pSprite);
}

ZQSPRITE* ZQSPRITELAYER::RemoveSprite(ZQSPRITE* pSprite)
{
    ZQASSERT(pSprite);
    ZQASSERT(!pSprite->pLayer || pSprite->pLayer == this);
    InvalidateSprite(pSprite);
    lSprites.RemoveItem(pSprite);
    pSprite->pLayer = nullptr;
    return pSprite;
}

void ZQSPRITELAYER::DeleteSprite(ZQSPRITE* pSprite)
{
    delete RemoveSprite(pSprite);
}

void ZQSPRITELAYER::InvalidateSprite(ZQSPRITE* pSprite)
{
    if (bDirty || !pParent)
        return;
    pParent->Invalidate(pSprite->GetRect(nShiftX - nX, nShiftY - nY));
}

void ZQSPRITELAYER::UpdateDirty()
{
    bool bWholeLayer = bDirty != 0;
    bDirty = 0;
    for (int i = 0; i < lSprites.GetCount(); i++) {
        ZQSPRITE* pSprite = lSprites[i];
        if (pSprite->bDirty && !bWholeLayer && pParent)
            pParent->Invalidate(pSprite->GetRect(nShiftX - nX, nShiftY - nY));
        pSprite->bDirty = 0;
    }
}

void ZQSPRITELAYER::Paint(ZQPAINTDATA* pPaint)
{
    const ZQRECT& rc = pPaint->rcClip;
    ZQBLITCLIP clip;
    clip.nShiftX = nShiftX - nX;
    clip.nShiftY = nShiftY - nY;
    clip.nTop = nY > rc.top ? nY : rc.top;
    clip.nLeft = nX > rc.left ? nX : rc.left;
    clip.nRight = nX + nW < rc.right ? nX + nW : rc.right;
    clip.nBottom = nY + nH < rc.bottom ? nY + nH : rc.bottom;
    for (int i = 0; i < lSprites.GetCount(); i++) {
        ZQSPRITE* pSprite = lSprites[i];
        DWORD nFlags = pSprite->Flags;
        if ((nFlags & INVISIBLE) || ((nFlags & ALPHA_LAYER) && pSprite->nAlpha == 0))
            continue;
        DWORD nTransform = nFlags & RZ_MASK;
        if ((nTransform == RZ_ZOOMED || nTransform == RZ_HQZOOMED) &&
            pSprite->nZoom == SPRITE_ZOOM_ONE) {
            BlitUnscaled(pPaint, pSprite, &clip);
        } else if (nTransform == RZ_ROTOZOOMED && pSprite->nZoom == SPRITE_ZOOM_ONE &&
                   pSprite->nRotate == 0) {
            // Rotated sprites are placed by their centre, also when drawn 1:1.
            pSprite->Flags =
                (nFlags & ~DWORD(GRAB_CENTER | GRAB_BOTTOM | GRAB_RIGHT)) | GRAB_CENTER;
            BlitUnscaled(pPaint, pSprite, &clip);
            pSprite->Flags = nFlags;
        } else if (nTransform == 0) {
            BlitUnscaled(pPaint, pSprite, &clip);
        } else if (nTransform == RZ_ZOOMED) {
            BlitScaled(pPaint, pSprite, &clip);
        } else if (nTransform == RZ_HQZOOMED) {
            BlitScaledSmooth(pPaint, pSprite, &clip);
        } else if (nTransform == RZ_ROTOZOOMED) {
            BlitRotated(pPaint, pSprite, &clip);
        }
    }
}
