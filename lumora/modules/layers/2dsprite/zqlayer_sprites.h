#pragma once
// The sprite layer: a layer that shows a depth-ordered set of sprites and keeps their dirty
// rectangles.
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/libc/listof.h"

class ZQSPRITE;

// Shows its sprites in ascending z (unsigned, so a negative z lies on top) and owns them.
// A sprite about to change hands its old rectangle to InvalidateSprite; UpdateDirty hands
// the new ones to the window before it paints. Main thread only; misuse is fatal.
// FIXME: groups, hit tests, layer alpha and rendering into sprites come with the rest of
// the sprite layer.
class ZQSPRITELAYER : public ZQLAYER
{
public:
    ZQSPRITELAYER();
    ~ZQSPRITELAYER() override;

    // Puts an existing sprite in (the layer owns it from then on) and marks its rectangle.
    void AddSprite(ZQSPRITE* pSprite, int x, int y, int z, int nPhase, DWORD nSetFlags,
                   DWORD nClearFlags);
    // Takes a sprite out without deleting it, or out and deleted.
    ZQSPRITE* RemoveSprite(ZQSPRITE* pSprite);
    void DeleteSprite(ZQSPRITE* pSprite);
    // Marks a sprite's current rectangle dirty in the window.
    void InvalidateSprite(ZQSPRITE* pSprite);

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override;
    void UpdateDirty() override;

    sortedlistof<ZQSPRITE> lSprites; // owned; keyed by z, paint order
    int nLayerAlpha;                 // 0..32
};
