#pragma once
// A layer that fills its part of the window with one colour, black, or a picture.
#include "lumora/base/core/zqlayer.h"

struct ZQBITMAP;

// The background of screens. Shows, by priority, its bitmap (anchored at the window's
// origin, not repeated), its colour, or black. Owned by its window; holds one reference of
// its bitmap. Main thread only.
class ZQSOLIDLAYER : public ZQLAYER
{
public:
    ZQSOLIDLAYER();
    ~ZQSOLIDLAYER() override;

    void SetColor(ZQPIXEL nNewColor);
    void SetBitmap(ZQBITMAP* pNewBitmap); // takes the caller's reference

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override;
    void Dump() override;

    ZQPIXEL nColor;    // RGB565; 0 = black
    ZQBITMAP* pBitmap; // one reference held, or null

private:
    void PaintBitmap(ZQPAINTDATA* pPaint);
    void PaintColor(ZQPAINTDATA* pPaint, ZQPIXEL nFill);
};
