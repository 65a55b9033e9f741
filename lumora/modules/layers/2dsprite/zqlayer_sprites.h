#pragma once
// The sprite layer: a layer that shows a depth-ordered set of sprites and keeps their dirty
// rectangles; and sprite groups, which move, zoom and fade sprites of a layer together.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/libc/listof.h"

class ZQSPRITE;
class ZQSPRITELAYER;

// One sprite of a group with its place relative to the group's origin.
struct ZQSPRITEGROUPENTRY {
    ZQSPRITE* pSprite; // not owned: the layer's sprite list owns it
    int32_t x, y;      // 16.16, relative to the group's origin
    int32_t z;
    DWORD nZoom; // 1024 = 1:1
};

// Sprites that move, zoom and fade together. Owned by the sprite layer it was added to; its
// sprites are owned by that layer's sprite list. Main thread only.
class ZQSPRITEGROUP
{
public:
    ZQSPRITEGROUP();

    void AddEntry(ZQSPRITE* pSprite, int x, int y, int z, DWORD nZoom);
    void RemoveSprite(ZQSPRITE* pSprite); // the sprite stays in its layer
    void SetEntry(ZQSPRITE* pSprite, int x, int y, int z);
    void GetEntry(ZQSPRITE* pSprite, int* px, int* py, int* pz) const; // outputs may be null
    void SetOrigin(int x, int y, int z);
    void ApplyEntries();               // entry positions into the sprites, nothing marked
    void StoreEntries();               // sprite positions into the entries
    void Clear(ZQSPRITELAYER* pLayer); // deletes the sprites from the layer (none when null)
    ZQSPRITE* HitTest(int x, int y, ZQSPRITE* pExcluded) const;
    ZQSPRITE* HitTestNear(int x, int y, ZQSPRITE* pExcluded) const;

    // The sprite setters, applied to every sprite in entry order.
    void SetPhase(int nPhase);
    void SetFlags(DWORD nFlags);
    void AddFlags(DWORD nBits);
    void RemoveFlags(DWORD nBits);
    void SetRotate(int nAngle);
    void SetZoom(DWORD nZoom);
    void SetAlpha(BYTE nAlpha);
    int AddAlpha(int nStep); // 1 when any sprite changed
    void Show(int bShow);

    valuelistof<ZQSPRITEGROUPENTRY> lEntries;
    int32_t nOriginX, nOriginY; // 16.16: the reference point of the entries
    int32_t nOriginZ;
    int32_t x, y, z; // where the origin is placed, layer content pixels
    BYTE nAlpha;     // 0..32
    DWORD nZoom;     // 1024 = 1:1

private:
    int FindEntry(const ZQSPRITE* pSprite) const; // index or -1
};

// Shows its sprites in ascending z (unsigned, so a negative z lies on top; equal z in the
// order of adding) and owns them. A sprite about to change hands its old rectangle to
// InvalidateSprite; UpdateDirty hands the new ones to the window before it paints. Owned by
// its window. Main thread only; misuse is fatal, a missing sprite file is fatal.
class ZQSPRITELAYER : public ZQLAYER
{
public:
    ZQSPRITELAYER();
    ~ZQSPRITELAYER() override;

    // Sprites in and out. The Create forms return the new sprite, already in the layer.
    void AddSprite(ZQSPRITE* pSprite, int x, int y, int z, int nPhase, DWORD nSetFlags,
                   DWORD nClearFlags);
    ZQSPRITE* CreateSprite(const char16_t* pFileName, int x, int y, int z, int nPhase,
                           DWORD nSetFlags, DWORD nClearFlags);
    ZQSPRITE* CreateBmpSprite(const char16_t* pFileName, int x, int y, int z);
    ZQSPRITE* CloneSprite(ZQSPRITE* pSprite, int x, int y, int z, int nPhase, DWORD nSetFlags,
                          DWORD nClearFlags);
    ZQSPRITE* RemoveSprite(ZQSPRITE* pSprite); // out, not deleted
    void DeleteSprite(ZQSPRITE* pSprite);
    void DeleteAll();

    // Changes made through the layer, each marking what it changes.
    void ShowSprite(ZQSPRITE* pSprite, int bShow);
    void SetSpritePhase(ZQSPRITE* pSprite, int nPhase);
    void InvalidateSprite(ZQSPRITE* pSprite); // the sprite's current rectangle
    void SetLayerAlpha(int nAlpha);
    int AddLayerAlpha(int nStep); // 1 when any sprite changed
    void AddAllFlags(DWORD nBits);
    void RemoveAllFlags(DWORD nBits);
    void SetAllFlags(DWORD nFlags);

    // The top-most sprite under a window point, or null.
    ZQSPRITE* HitTest(int x, int y, ZQSPRITE* pExcluded);
    ZQSPRITE* HitTestNear(int x, int y, ZQSPRITE* pExcluded);

    // Drawing into another sprite's bitmap.
    void RenderSprite(ZQSPRITE* pTarget, ZQSPRITE* pSprite);
    void RenderToSprite(ZQSPRITE* pTarget, int x, int y, int w, int h);

    // Loading ahead into the stocks.
    void PreloadSprite(const char16_t* pFileName);
    void PreloadBitmap(const char16_t* pFileName);

    // Groups: the layer owns a group once added.
    void AddGroup(ZQSPRITEGROUP* pGroup);
    void DeleteGroup(ZQSPRITEGROUP* pGroup);
    void SetGroupPos(ZQSPRITEGROUP* pGroup, int x, int y, int z);
    void SetGroupZoom(ZQSPRITEGROUP* pGroup, DWORD nZoom);
    void SetGroupAlpha(ZQSPRITEGROUP* pGroup, BYTE nAlpha);

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override;
    void UpdateDirty() override;
    void Dump() override;

    sortedlistof<ZQSPRITE> lSprites; // owned; keyed by z, paint order
    listof<ZQSPRITEGROUP> lGroups;   // owned
    int nLayerAlpha;                 // 0..32
    // Drawn first by Paint, beneath the sprites: a layer that draws something of its own
    // under its widgets (a progress bar) sets it; null draws nothing.
    void (*pfnUnderlay)(void* pContext, ZQPAINTDATA* pPaint) = nullptr;
    void* pUnderlayContext = nullptr;

private:
    ZQRECT SpriteRect(const ZQSPRITE* pSprite) const; // window pixels
    void InsertSprite(ZQSPRITE* pSprite, int nPhase, DWORD nSetFlags, DWORD nClearFlags);
    void RenderInto(ZQSPRITE* pTarget, const ZQRECT& rcClip, ZQSPRITE* pOnly);
};
