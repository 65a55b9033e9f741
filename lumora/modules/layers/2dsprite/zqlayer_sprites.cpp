/*
 * Keeps a layer's sprites in a list sorted by z, which painting walks from the front of the list
 * and hit tests from the back, so the sprite drawn last is found first. A sprite enters through
 * InsertSprite, which ties it to the layer by pLayer, and leaves through RemoveSprite or a delete.
 * Changes reach the screen as rectangles marked on the parent window, either at once by
 * InvalidateSprite or later by UpdateDirty for sprites with bDirty set. Groups point at sprites of
 * the layer and move, zoom or fade them together; their entries must be dropped when a sprite is
 * deleted. RenderInto sends the same blitters into a sprite's bitmap instead of the window.
 */
#include "lumora/modules/layers/2dsprite/zqlayer_sprites.h"

#include "lumora/base/core/zqdebugline.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/core/zqscreen.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqsprite.h"

#include <algorithm>
#include <cstdlib>

enum {
    DELETE_ALL_WHOLE_LAYER = 20, // from this many sprites on, DeleteAll marks the layer once
    NEAR_MARGIN = 10,            // pixels around a sprite that HitTestNear considers
    GROUP_NEAR_MARGIN = 20,      // the same for a group
};

// The flags that say which point of a sprite its position names. Paint swaps them for GRAB_CENTER
// during one draw and then puts them back.
constexpr DWORD ANCHOR_BITS = GRAB_CENTER | GRAB_BOTTOM | GRAB_RIGHT;

// ZQSPRITELAYER: construction

ZQSPRITELAYER::ZQSPRITELAYER() : nLayerAlpha(SPRITE_ALPHA_OPAQUE)
{
    nClassCode = ZQLC_SPRITE;
    nLayerFlags = ZQLF_REPAINT_ON_SHIFT | ZQLF_FOLLOW_SIZE | ZQLF_FOLLOW_SHIFT;
}

ZQSPRITELAYER::~ZQSPRITELAYER()
{
    // The sprites die with the layer, marking nothing; they must not call back into it.
    for (int i = 0; i < lSprites.GetCount(); i++)
        lSprites[i]->pLayer = nullptr;
    lSprites.Clear();
    lGroups.Clear();
}

// Uses the same offsets as the clip in Paint, shift minus layer position. The two must stay equal,
// or the marked area would not be the area drawn.
ZQRECT ZQSPRITELAYER::SpriteRect(const ZQSPRITE* pSprite) const
{
    return pSprite->GetRect(nShiftX - nX, nShiftY - nY);
}

// Sprites in and out

// Phase, flags and membership of a sprite whose position is already stored; it joins the
// list behind the sprites of equal z.
void ZQSPRITELAYER::InsertSprite(ZQSPRITE* pSprite, int nPhase, DWORD nSetFlags, DWORD nClearFlags)
{
    // Phase 0 means "leave the phase as it is", so this path cannot set a sprite back to phase 0.
    if (nPhase != 0)
        pSprite->SetPhase(nPhase);
    // A bit given in both sets ends up cleared, because the clearing comes last.
    pSprite->Flags = (pSprite->Flags | nSetFlags) & ~nClearFlags;
    pSprite->pLayer = this;
    lSprites.Add(pSprite, DWORD(pSprite->z));
}

void ZQSPRITELAYER::AddSprite(ZQSPRITE* pSprite, int x, int y, int z, int nPhase, DWORD nSetFlags,
                              DWORD nClearFlags)
{
    ZQASSERT(pSprite);
    // A sprite lives in one list at a time: moving it here takes it out of where it was.
    if (pSprite->pLayer)
        pSprite->pLayer->RemoveSprite(pSprite);
    // The new position is stored only after the removal above, so that the old layer marks the
    // place the sprite is leaving. It must also precede InsertSprite, which takes z as the sort
    // key.
    pSprite->x = x;
    pSprite->y = y;
    pSprite->z = z;
    InsertSprite(pSprite, nPhase, nSetFlags, nClearFlags);
    InvalidateSprite(pSprite);
}

// The position is stored before InsertSprite because z is the sort key. Nothing is marked here:
// the sprite appears in the window's update once UpdateDirty sees bDirty. Returns null when
// loading fails, and the layer is then unchanged.
ZQSPRITE* ZQSPRITELAYER::CreateSprite(const char16_t* pFileName, int x, int y, int z, int nPhase,
                                      DWORD nSetFlags, DWORD nClearFlags)
{
    ZQSPRITE* pSprite = new ZQSPRITE;
    ZQASSERT2(pSprite, "No memory for a sprite.", nullptr);
    if (!pSprite->Load(pFileName, 1, 0)) {
        delete pSprite; // present but unreadable: no sprite rather than one without picture
        return nullptr;
    }
    pSprite->x = x;
    pSprite->y = y;
    pSprite->z = z;
    pSprite->bDirty = 1; // marked by the next UpdateDirty
    InsertSprite(pSprite, nPhase, nSetFlags, nClearFlags);
    return pSprite;
}

ZQSPRITE* ZQSPRITELAYER::CreateBmpSprite(const char16_t* pFileName, int x, int y, int z)
{
    ZQSPRITE* pSprite = new ZQSPRITE;
    ZQASSERT2(pSprite, "No memory for a sprite.", nullptr);
    if (!pSprite->LoadBmpAt(pFileName, x, y, z, 0, 1, 0)) {
        delete pSprite;
        return nullptr;
    }
    pSprite->bDirty = 1;
    // A bitmap with an alpha plane needs the flag on this sprite and in the default flags of its
    // base. The InsertSprite call below passes no flags, so it leaves this one standing.
    if (pSprite->pBase->pBmp->pAlpha) {
        pSprite->Flags |= ALPHA_PIXEL;
        pSprite->pBase->DefFlags |= ALPHA_PIXEL;
    }
    InsertSprite(pSprite, 0, 0, 0);
    return pSprite;
}

// The copy goes into this layer even if the original belongs to another one or to none, and it is
// not entered in the groups of the original.
ZQSPRITE* ZQSPRITELAYER::CloneSprite(ZQSPRITE* pSprite, int x, int y, int z, int nPhase,
                                     DWORD nSetFlags, DWORD nClearFlags)
{
    ZQASSERT(pSprite);
    ZQSPRITE* pClone = new ZQSPRITE(pSprite);
    ZQASSERT2(pClone, "No memory for a sprite.", nullptr);
    pClone->x = x;
    pClone->y = y;
    pClone->z = z;
    pClone->bDirty = 1;
    InsertSprite(pClone, nPhase, nSetFlags, nClearFlags);
    return pClone;
}

// Hands the sprite back alive, and the caller then owns it. Groups are not touched and still point
// at it, which AddSprite relies on when it moves a group's sprite; before deleting a sprite use
// DeleteSprite, which also clears the groups.
ZQSPRITE* ZQSPRITELAYER::RemoveSprite(ZQSPRITE* pSprite)
{
    ZQASSERT(pSprite);
    ZQASSERT((!pSprite->pLayer || pSprite->pLayer == this));
    InvalidateSprite(pSprite);
    lSprites.RemoveItem(pSprite);
    pSprite->pLayer = nullptr;
    return pSprite;
}

void ZQSPRITELAYER::DeleteSprite(ZQSPRITE* pSprite)
{
    RemoveSprite(pSprite);
    // A group must not keep pointing at a sprite that is gone.
    for (int i = 0; i < lGroups.GetCount(); i++)
        lGroups[i]->RemoveSprite(pSprite);
    delete pSprite;
}

void ZQSPRITELAYER::DeleteAll()
{
    // Marking comes before the list is emptied because the rectangles are read from the sprites.
    // With 19 sprites each rectangle is marked by itself; with 20 one call marks the layer.
    if (lSprites.GetCount() >= DELETE_ALL_WHOLE_LAYER) {
        ZQLAYER::Invalidate();
    } else {
        for (int i = 0; i < lSprites.GetCount(); i++)
            InvalidateSprite(lSprites[i]);
    }
    for (int i = 0; i < lSprites.GetCount(); i++)
        lSprites[i]->pLayer = nullptr;
    lSprites.Clear();
    // The groups themselves stay in the layer, but empty, since their entries would point at
    // deleted sprites.
    for (int i = 0; i < lGroups.GetCount(); i++)
        lGroups[i]->lEntries.Clear();
}

// Changes made through the layer

void ZQSPRITELAYER::ShowSprite(ZQSPRITE* pSprite, int bShow)
{
    bool bVisible = !(pSprite->Flags & INVISIBLE);
    // Only the low byte of bShow counts: 1 shows the sprite, 256 hides it. If the state is already
    // as wanted, nothing is marked.
    bool bWanted = BYTE(bShow) != 0;
    if (bVisible == bWanted)
        return;
    if (bWanted)
        pSprite->Flags &= ~INVISIBLE;
    else
        pSprite->Flags |= INVISIBLE;
    InvalidateSprite(pSprite);
}

void ZQSPRITELAYER::SetSpritePhase(ZQSPRITE* pSprite, int nPhase)
{
    if (nPhase == pSprite->nPhase)
        return;
    pSprite->SetPhase(nPhase);
    InvalidateSprite(pSprite);
}

// Marks the rectangle the sprite has now. Code that moves a sprite must therefore call this before
// the change for the old place and after it for the new one, as AddSprite does through
// RemoveSprite.
void ZQSPRITELAYER::InvalidateSprite(ZQSPRITE* pSprite)
{
    if (bDirty || !pParent)
        return; // the whole layer is marked already, or there is no window to mark
    pParent->Invalidate(SpriteRect(pSprite));
}

// Sprites without ALPHA_AUTO keep their own alpha. The value is cut to a byte, not clamped, so 256
// would become 0; callers must pass a value in byte range.
void ZQSPRITELAYER::SetLayerAlpha(int nAlpha)
{
    for (int i = 0; i < lSprites.GetCount(); i++) {
        if (lSprites[i]->Flags & ALPHA_AUTO)
            lSprites[i]->SetAlpha(BYTE(nAlpha));
    }
    nLayerAlpha = BYTE(nAlpha);
}

// Steps each ALPHA_AUTO sprite from its own alpha, so sprites of different opacity are not forced
// to one value as in SetLayerAlpha. The result is nonzero while at least one sprite reports a
// change, which lets a caller repeat a fade until it gets 0; a layer without such sprites gives 0
// at once.
int ZQSPRITELAYER::AddLayerAlpha(int nStep)
{
    nLayerAlpha = std::clamp(nLayerAlpha + nStep, 0, SPRITE_ALPHA_OPAQUE);
    int bChanged = 0;
    for (int i = 0; i < lSprites.GetCount(); i++) {
        if (lSprites[i]->Flags & ALPHA_AUTO)
            bChanged |= lSprites[i]->AddAlpha(nStep);
    }
    return bChanged;
}

void ZQSPRITELAYER::AddAllFlags(DWORD nBits)
{
    for (int i = 0; i < lSprites.GetCount(); i++)
        lSprites[i]->AddFlags(nBits);
}

void ZQSPRITELAYER::RemoveAllFlags(DWORD nBits)
{
    for (int i = 0; i < lSprites.GetCount(); i++)
        lSprites[i]->RemoveFlags(nBits);
}

void ZQSPRITELAYER::SetAllFlags(DWORD nFlags)
{
    for (int i = 0; i < lSprites.GetCount(); i++)
        lSprites[i]->SetFlags(nFlags);
}

// Hit tests

// The diamond around a sprite's position, as wide as the sprite.
static bool InDiamond(const ZQSPRITE* pSprite, int x, int y)
{
    // The distance is the sum of both axes and must stay below SizeX. With SizeX 64, a point 40
    // across and 20 down gives 60 and is inside; 40 and 24 give 64 and is outside.
    return abs(pSprite->x - x) + abs(pSprite->y - y) < pSprite->SizeX;
}

ZQSPRITE* ZQSPRITELAYER::HitTest(int x, int y, ZQSPRITE* pExcluded)
{
    // Walks from the end because Paint draws in list order, so the first match is the topmost
    // sprite. Sprites with neither HIT_RECT nor HIT_DIAMOND cannot be hit.
    for (int i = lSprites.GetCount() - 1; i >= 0; i--) {
        ZQSPRITE* pSprite = lSprites[i];
        if (pSprite == pExcluded || (pSprite->Flags & INVISIBLE))
            continue;
        if ((pSprite->Flags & HIT_RECT) &&
            pSprite->IsInRect(x + nShiftX, y + nShiftY, -nShiftX - nX, -nShiftY - nY))
            return pSprite;
        if ((pSprite->Flags & HIT_DIAMOND) && InDiamond(pSprite, x, y))
            return pSprite;
    }
    return nullptr;
}

ZQSPRITE* ZQSPRITELAYER::HitTestNear(int x, int y, ZQSPRITE* pExcluded)
{
    for (int i = lSprites.GetCount() - 1; i >= 0; i--) {
        ZQSPRITE* pSprite = lSprites[i];
        if (pSprite == pExcluded || (pSprite->Flags & INVISIBLE))
            continue;
        // The margin only preselects by distance from the sprite's position; the test below still
        // decides. With SizeX 30 a point 39 pixels away goes on to it and one 40 away does not.
        // HIT_PIXEL refines HIT_RECT and has no effect without it.
        if ((pSprite->Flags & HIT_RECT) && abs(pSprite->x - x) < pSprite->SizeX + NEAR_MARGIN &&
            abs(pSprite->y - y) < pSprite->SizeY + NEAR_MARGIN) {
            int px = x + nShiftX, py = y + nShiftY, dx = -nShiftX - nX, dy = -nShiftY - nY;
            bool bHit = (pSprite->Flags & HIT_PIXEL) ? pSprite->IsHit(px, py, dx, dy)
                                                     : pSprite->IsInRect(px, py, dx, dy);
            if (bHit)
                return pSprite;
        }
        if ((pSprite->Flags & HIT_DIAMOND) && InDiamond(pSprite, x, y))
            return pSprite;
    }
    return nullptr;
}

// Drawing

void ZQSPRITELAYER::Paint(ZQPAINTDATA* pPaint)
{
    // The underlay runs before the sprites so that they cover it, and it gets the paint data with
    // the unreduced clip.
    if (pfnUnderlay)
        pfnUnderlay(pUnderlayContext, pPaint);
    const ZQRECT& rc = pPaint->rcClip;
    // The clip is the overlap of the layer with the area being repainted. A layer from x 10 with
    // width 100 and a repaint from 50 to 200 gives 50 to 110.
    ZQBLITCLIP clip;
    clip.nShiftX = nShiftX - nX;
    clip.nShiftY = nShiftY - nY;
    clip.nTop = std::max(nY, rc.top);
    clip.nLeft = std::max(nX, rc.left);
    clip.nRight = std::min(nX + nW, rc.right);
    clip.nBottom = std::min(nY + nH, rc.bottom);
    for (int i = 0; i < lSprites.GetCount(); i++) {
        ZQSPRITE* pSprite = lSprites[i];
        DWORD nFlags = pSprite->Flags;
        if ((nFlags & INVISIBLE) || ((nFlags & ALPHA_LAYER) && pSprite->nAlpha == 0))
            continue;
        // The transformed members are used only where they change the picture.
        bool b1To1 = pSprite->nZoom == SPRITE_ZOOM_ONE;
        // At zoom 1:1 the plain blitter is enough for both zoom modes. This tests single bits,
        // while the switch below compares the whole masked value, so a combination of mode bits
        // matches no case there.
        if ((nFlags & (RZ_ZOOMED | RZ_HQZOOMED)) && b1To1) {
            BlitUnscaled(pPaint, pSprite, &clip);
        } else if ((nFlags & RZ_ROTOZOOMED) && b1To1 && pSprite->nRotate == 0) {
            // A turned sprite is placed by its centre, also when drawn 1:1.
            pSprite->Flags = (nFlags & ~ANCHOR_BITS) | GRAB_CENTER;
            BlitUnscaled(pPaint, pSprite, &clip);
            // Restores only the anchor bits from the saved copy; the other bits stay as they are
            // after the draw.
            pSprite->Flags = (pSprite->Flags & ~ANCHOR_BITS) | (nFlags & ANCHOR_BITS);
        } else {
            switch (nFlags & RZ_MASK) {
            case 0:
                BlitUnscaled(pPaint, pSprite, &clip);
                break;
            case RZ_ZOOMED:
                BlitScaled(pPaint, pSprite, &clip);
                break;
            case RZ_HQZOOMED:
                BlitScaledSmooth(pPaint, pSprite, &clip);
                break;
            case RZ_ROTOZOOMED:
                BlitRotated(pPaint, pSprite, &clip);
                break;
            default:
                break; // no member for this combination
            }
        }
    }
}

void ZQSPRITELAYER::UpdateDirty()
{
    // The layer's mark is remembered and cleared first. If it was set, the sprites' rectangles are
    // not marked one by one, but their bDirty is still cleared, as it is when there is no parent,
    // so no mark carries over to the next call.
    bool bWholeLayer = bDirty != 0;
    bDirty = 0;
    for (int i = 0; i < lSprites.GetCount(); i++) {
        ZQSPRITE* pSprite = lSprites[i];
        if (pSprite->bDirty && !bWholeLayer && pParent)
            pParent->Invalidate(SpriteRect(pSprite));
        pSprite->bDirty = 0;
    }
}

// Rendering into a sprite's bitmap: the target's first phase is the destination, and no
// clip reaches beyond it. pOnly draws one sprite inside the whole target, else every sprite
// of the layer inside rcArea.
void ZQSPRITELAYER::RenderInto(ZQSPRITE* pTarget, const ZQRECT& rcArea, ZQSPRITE* pOnly)
{
    ZQASSERT(pTarget && pTarget->pBase && pTarget->pBase->pBmp);
    ZQBITMAP* pBmp = pTarget->pBase->pBmp;
    if (pBmp->IsRunLength() || !pBmp->pData)
        return; // run-length codes cannot be drawn into
    // The sprite's size and the bitmap's size can differ, and drawing must stay inside both, so
    // the smaller one limits each axis.
    ZQRECT rcTarget = {0, 0, std::min<int>(pTarget->SizeX, pBmp->SizeX),
                       std::min<int>(pTarget->SizeY, pBmp->SizeY)};
    ZQPAINTDATA paint;
    paint.nBitsPerPixel = 16;
    paint.nXStep = 2;
    // Rows are packed without padding, two bytes a pixel: a bitmap 100 wide has rows of 200 bytes.
    paint.nRowStep = 2 * pBmp->SizeX;
    paint.pPixels = pBmp->pData;
    IntersectRect(&paint.rcClip, &rcArea, &rcTarget);
    // With pOnly the blit clip is the whole target and rcArea survives only in paint.rcClip. The
    // clip's shift is zero, so sprite coordinates are taken directly as pixels of the target.
    const ZQRECT& rc = pOnly ? rcTarget : paint.rcClip;
    ZQBLITCLIP clip = {0, 0, rc.top, rc.left, rc.right, rc.bottom};
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    // Unlike Paint, this loop looks only at the mode bits, not at INVISIBLE or a zero alpha.
    for (int i = 0; i < (pOnly ? 1 : lSprites.GetCount()); i++) {
        ZQSPRITE* pSprite = pOnly ? pOnly : lSprites[i];
        switch (pSprite->Flags & RZ_MASK) {
        case 0:
            BlitUnscaled(&paint, pSprite, &clip);
            break;
        case RZ_ZOOMED:
            BlitScaled(&paint, pSprite, &clip);
            break;
        case RZ_ROTOZOOMED:
            BlitRotated(&paint, pSprite, &clip);
            break;
        default:
            break; // smoothed zoom and other values are not rendered into sprites
        }
    }
}

void ZQSPRITELAYER::RenderSprite(ZQSPRITE* pTarget, ZQSPRITE* pSprite)
{
    ZQASSERT(pTarget);
    ZQASSERT(pSprite);
    // The part of the sprite that lies on the target. A sprite at x -10 with SizeX 30 gives 0 to
    // 20.
    ZQRECT rc = {std::max(pSprite->x, 0), std::max(pSprite->y, 0),
                 std::min(pTarget->SizeX, pSprite->x + pSprite->SizeX),
                 std::min(pTarget->SizeY, pSprite->y + pSprite->SizeY)};
    RenderInto(pTarget, rc, pSprite);
}

// The area keeps its coordinates: what lies at (50,50) is drawn at (50,50) of the target, not
// moved to its corner.
void ZQSPRITELAYER::RenderToSprite(ZQSPRITE* pTarget, int x, int y, int w, int h)
{
    RenderInto(pTarget, ZQRECT{x, y, x + w, y + h}, nullptr);
}

// Loading ahead

void ZQSPRITELAYER::PreloadSprite(const char16_t* pFileName)
{
    ZQSPRITE* pSprite = new ZQSPRITE;
    ZQASSERT2(pSprite, "No memory for a sprite.", nullptr);
    pSprite->Load(pFileName, 0, 0);
    delete pSprite; // the base stays cached while the stock keeps unreferenced entries
}

void ZQSPRITELAYER::PreloadBitmap(const char16_t* pFileName)
{
    // Get takes a reference and Release gives it back at once, so the bitmap stays only if the
    // stock is keeping unreferenced entries. Otherwise, or when it is already there, there is
    // nothing to gain.
    if (!theBmpStock || !theBmpStock->IsKeeping() || theBmpStock->Find(pFileName, 0) >= 0)
        return;
    theBmpStock->Release(theBmpStock->Get(pFileName, 0, 0));
}

// Groups

void ZQSPRITELAYER::AddGroup(ZQSPRITEGROUP* pGroup)
{
    ZQASSERT(pGroup);
    lGroups.Add(pGroup);
    for (int i = 0; i < pGroup->lEntries.GetCount(); i++)
        AddSprite(pGroup->lEntries[i].pSprite, 0, 0, 0, 0, 0, 0);
}

void ZQSPRITELAYER::DeleteGroup(ZQSPRITEGROUP* pGroup)
{
    ZQASSERT(pGroup);
    // The group leaves the list first, so that DeleteSprite, called from Clear, does not search
    // the group being emptied. Its sprites are deleted with it and must belong to this layer or to
    // none.
    lGroups.RemoveItem(pGroup);
    pGroup->Clear(this);
    delete pGroup;
}

void ZQSPRITELAYER::SetGroupPos(ZQSPRITEGROUP* pGroup, int x, int y, int z)
{
    ZQASSERT(pGroup);
    pGroup->x = x;
    pGroup->y = y;
    pGroup->z = z;
    // Entry offsets are 16.16; the group's zoom scales them (y rounded, x truncated).
    int64_t nScale = pGroup->nZoom / 4;
    // Offsets count from the group's origin, which is 16.16 as well; z is in whole units and is
    // not zoomed. The sums are 64-bit so that large offsets do not overflow.
    for (int i = 0; i < pGroup->lEntries.GetCount(); i++) {
        const ZQSPRITEGROUPENTRY e = pGroup->lEntries[i];
        int64_t nZ = int64_t(e.z) - pGroup->nOriginZ + z;
        // A group zoom of 1024 gives nScale 256 and leaves distances as they are; 2048 doubles
        // them: 655360 (10 pixels) / 256 * 512 / 65536 = 20. At zoom 1024 an offset of 98304 (1.5
        // pixels) becomes 2 in y and 1 in x.
        int64_t nY = y + ((int64_t(e.y) - pGroup->nOriginY) / 256 * nScale + 0x8000) / 65536;
        int64_t nX = x + ((int64_t(e.x) - pGroup->nOriginX) / 256 * nScale) / 65536;
        e.pSprite->SetPos(int(nX), int(nY), int(nZ));
    }
}

void ZQSPRITELAYER::SetGroupZoom(ZQSPRITEGROUP* pGroup, DWORD nZoom)
{
    ZQASSERT(pGroup);
    pGroup->nZoom = nZoom;
    for (int i = 0; i < pGroup->lEntries.GetCount(); i++) {
        const ZQSPRITEGROUPENTRY& e = pGroup->lEntries[i];
        // Each sprite's zoom is the group's times its entry's, with 1024 as one: 2048 and 512 give
        // 1024. The entry keeps its own zoom, so repeated calls do not build up.
        e.pSprite->nZoom = DWORD((uint64_t(nZoom) * e.nZoom) >> 10);
    }
    // The distances between the sprites depend on the zoom too, so they are placed again, which
    // needs the new nZoom stored above.
    SetGroupPos(pGroup, pGroup->x, pGroup->y, pGroup->z);
}

// Sets every sprite of the group whether or not it has ALPHA_AUTO, and keeps the value in the
// group. The field is written directly, hence the explicit marking.
void ZQSPRITELAYER::SetGroupAlpha(ZQSPRITEGROUP* pGroup, BYTE nAlpha)
{
    ZQASSERT(pGroup);
    pGroup->nAlpha = nAlpha;
    for (int i = 0; i < pGroup->lEntries.GetCount(); i++) {
        ZQSPRITE* pSprite = pGroup->lEntries[i].pSprite;
        pSprite->nAlpha = nAlpha;
        InvalidateSprite(pSprite);
    }
}

void ZQSPRITELAYER::Dump()
{
    ZQDebugLine("Sprite Layer: Pos(%d,%d,%d), Size(%d,%d), Shift(%d,%d)", nX, nY, nZ, nW, nH,
                nShiftX, nShiftY);
    for (int i = 0; i < lSprites.GetCount(); i++) {
        const ZQSPRITE* p = lSprites[i];
        ZQDebugLine("(%3d,%3d,%3d)(%3d,%3d) [%08x] (%s)", p->x, p->y, p->z, p->SizeX, p->SizeY,
                    p->Flags, p->pName ? p->pName : "...");
    }
}

// ZQSPRITEGROUP

ZQSPRITEGROUP::ZQSPRITEGROUP()
    : nOriginX(0), nOriginY(0), nOriginZ(0), x(0), y(0), z(0), nAlpha(SPRITE_ALPHA_OPAQUE),
      nZoom(SPRITE_ZOOM_ONE)
{
}

// Returns the first match or -1. AddEntry does not look for duplicates, so enter a sprite once
// only: the methods that search here would never reach a second entry.
int ZQSPRITEGROUP::FindEntry(const ZQSPRITE* pSprite) const
{
    for (int i = 0; i < lEntries.GetCount(); i++) {
        if (lEntries[i].pSprite == pSprite)
            return i;
    }
    return -1;
}

// Only records the sprite. If the group is already in a layer, the sprite has to be put there
// separately, because AddGroup adds just the entries it finds at that time.
void ZQSPRITEGROUP::AddEntry(ZQSPRITE* pSprite, int nX, int nY, int nZ, DWORD nEntryZoom)
{
    ZQASSERT(pSprite);
    lEntries.Add(ZQSPRITEGROUPENTRY{pSprite, nX, nY, nZ, nEntryZoom});
}

void ZQSPRITEGROUP::RemoveSprite(ZQSPRITE* pSprite)
{
    int n = FindEntry(pSprite);
    if (n >= 0)
        lEntries.Remove(n);
}

void ZQSPRITEGROUP::SetEntry(ZQSPRITE* pSprite, int nX, int nY, int nZ)
{
    int n = FindEntry(pSprite);
    if (n < 0)
        return;
    lEntries[n].x = nX;
    lEntries[n].y = nY;
    lEntries[n].z = nZ;
}

// When the sprite is not in the group the outputs keep their old values, so set them beforehand.
// Null pointers are allowed for values that are not wanted.
void ZQSPRITEGROUP::GetEntry(ZQSPRITE* pSprite, int* px, int* py, int* pz) const
{
    int n = FindEntry(pSprite);
    if (n < 0)
        return;
    if (px)
        *px = lEntries[n].x;
    if (py)
        *py = lEntries[n].y;
    if (pz)
        *pz = lEntries[n].z;
}

// Moves nothing by itself; the origin is used at the next SetGroupPos.
void ZQSPRITEGROUP::SetOrigin(int nX, int nY, int nZ)
{
    nOriginX = nX;
    nOriginY = nY;
    nOriginZ = nZ;
}

// Copies the entry values straight into the sprites, without origin, zoom or the 16.16 conversion
// of SetGroupPos: an entry of 10 means pixel 10 here. Nothing is marked, and the layer's list is
// not sorted again for a new z.
void ZQSPRITEGROUP::ApplyEntries()
{
    for (int i = 0; i < lEntries.GetCount(); i++) {
        const ZQSPRITEGROUPENTRY& e = lEntries[i];
        e.pSprite->x = e.x;
        e.pSprite->y = e.y;
        e.pSprite->z = e.z;
    }
}

// The reverse of ApplyEntries, in the same whole units; the entry's zoom is kept.
void ZQSPRITEGROUP::StoreEntries()
{
    for (int i = 0; i < lEntries.GetCount(); i++) {
        ZQSPRITEGROUPENTRY& e = lEntries[i];
        e.x = e.pSprite->x;
        e.y = e.pSprite->y;
        e.z = e.pSprite->z;
    }
}

void ZQSPRITEGROUP::Clear(ZQSPRITELAYER* pLayer)
{
    // From the last entry to the first; the layer also forgets the sprite in its groups.
    while (lEntries.GetCount() > 0) {
        // The pointer is taken and the entry removed before the deletion, so the group never holds
        // a deleted sprite. Without a layer the sprites are only forgotten, not deleted.
        ZQSPRITE* pSprite = lEntries[lEntries.GetCount() - 1].pSprite;
        lEntries.Remove(lEntries.GetCount() - 1);
        if (pLayer)
            pLayer->DeleteSprite(pSprite);
    }
}

// The layer whose shift and position turn window points into the sprite's coordinates.
static void LayerOffsets(const ZQSPRITE* pSprite, int x, int y, int* pPx, int* pPy, int* pDx,
                         int* pDy)
{
    // A sprite in no layer is tested with zero shift and position, so a group can be hit-tested
    // before it is added.
    const ZQLAYER* pLayer = pSprite->pLayer;
    int nShiftX = pLayer ? pLayer->nShiftX : 0, nShiftY = pLayer ? pLayer->nShiftY : 0;
    int nLayerX = pLayer ? pLayer->nX : 0, nLayerY = pLayer ? pLayer->nY : 0;
    *pPx = x + nShiftX;
    *pPy = y + nShiftY;
    *pDx = -nShiftX - nLayerX;
    *pDy = -nShiftY - nLayerY;
}

// Searches from the last entry, so the order is that of AddEntry and not of z. Sprites with
// HIT_DIAMOND are tested by their rectangle here too; HitTestNear is the finer test.
ZQSPRITE* ZQSPRITEGROUP::HitTest(int x, int y, ZQSPRITE* pExcluded) const
{
    for (int i = lEntries.GetCount() - 1; i >= 0; i--) {
        ZQSPRITE* pSprite = lEntries[i].pSprite;
        if (pSprite == pExcluded || (pSprite->Flags & INVISIBLE) ||
            !(pSprite->Flags & (HIT_RECT | HIT_DIAMOND)))
            continue;
        int px, py, dx, dy;
        LayerOffsets(pSprite, x, y, &px, &py, &dx, &dy);
        if (pSprite->IsInRect(px, py, dx, dy))
            return pSprite;
    }
    return nullptr;
}

ZQSPRITE* ZQSPRITEGROUP::HitTestNear(int x, int y, ZQSPRITE* pExcluded) const
{
    for (int i = lEntries.GetCount() - 1; i >= 0; i--) {
        ZQSPRITE* pSprite = lEntries[i].pSprite;
        if (pSprite == pExcluded || (pSprite->Flags & INVISIBLE) ||
            !(pSprite->Flags & (HIT_RECT | HIT_DIAMOND)))
            continue;
        if (abs(pSprite->x - x) >= pSprite->SizeX + GROUP_NEAR_MARGIN ||
            abs(pSprite->y - y) >= pSprite->SizeY + GROUP_NEAR_MARGIN)
            continue;
        bool bHit;
        if (pSprite->Flags & HIT_DIAMOND) {
            int nHalfX = pSprite->SizeX / 2, nHalfY = pSprite->SizeY / 2;
            // The diamond is centred on the middle of the sprite and reaches half its width,
            // unlike InDiamond. A sprite of 64 by 32 at (100,100) has its centre at (132,116); the
            // point (150,120) gives 18 + 4 = 22, below 32, and hits. HIT_DIAMOND takes precedence
            // over HIT_RECT and HIT_PIXEL.
            bHit = abs(nHalfX + pSprite->x - x) + abs(nHalfY + pSprite->y - y) < nHalfX;
        } else {
            int px, py, dx, dy;
            LayerOffsets(pSprite, x, y, &px, &py, &dx, &dy);
            bHit = (pSprite->Flags & HIT_PIXEL) ? pSprite->IsHit(px, py, dx, dy)
                                                : pSprite->IsInRect(px, py, dx, dy);
        }
        if (bHit)
            return pSprite;
    }
    return nullptr;
}

void ZQSPRITEGROUP::SetPhase(int nPhase)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->SetPhase(nPhase);
}

void ZQSPRITEGROUP::SetFlags(DWORD nFlags)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->SetFlags(nFlags);
}

void ZQSPRITEGROUP::AddFlags(DWORD nBits)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->AddFlags(nBits);
}

void ZQSPRITEGROUP::RemoveFlags(DWORD nBits)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->RemoveFlags(nBits);
}

void ZQSPRITEGROUP::SetRotate(int nAngle)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->SetRotate(nAngle);
}

// Gives every sprite the same zoom, ignoring the entries' zooms and leaving the group's nZoom and
// the distances alone. The next SetGroupZoom overwrites it.
void ZQSPRITEGROUP::SetZoom(DWORD nNewZoom)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->SetZoom(nNewZoom);
}

// Does not store the value in the group's nAlpha, which SetGroupAlpha of the layer does.
void ZQSPRITEGROUP::SetAlpha(BYTE nNewAlpha)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->SetAlpha(nNewAlpha);
}

int ZQSPRITEGROUP::AddAlpha(int nStep)
{
    int bChanged = 0;
    // Each sprite is stepped even after an earlier one has reported a change; the result is
    // nonzero if at least one did, and 0 for an empty group.
    for (int i = 0; i < lEntries.GetCount(); i++)
        bChanged |= lEntries[i].pSprite->AddAlpha(nStep);
    return bChanged;
}

void ZQSPRITEGROUP::Show(int bShow)
{
    for (int i = 0; i < lEntries.GetCount(); i++)
        lEntries[i].pSprite->Show(bShow);
}
