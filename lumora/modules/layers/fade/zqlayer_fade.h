#pragma once
// A layer that changes what the layers below it drew: blends toward a colour or divides
// the colour channels.
#include "lumora/base/core/zqlayer.h"

enum {
    ZQFADE_BLEND = 0,    // blend toward nColor by nAlpha / 32
    ZQFADE_COLORDIV = 1, // divide each channel by its divisor
};

// Fades to and from a colour. A change repaints the whole window, since the result depends
// on everything below the layer. Owned by its window. Main thread only.
class ZQFADELAYER : public ZQLAYER
{
public:
    ZQFADELAYER();

    void SetColor(ZQPIXEL nNewColor);
    void SetValue(int nNewAlpha);
    int AddValue(int nStep); // 1 when the alpha changed
    void SetColorDiv(int nRed, int nGreen, int nBlue);

    // ZQLAYER overrides
    void Paint(ZQPAINTDATA* pPaint) override;
    void Dump() override;

    ZQPIXEL nColor; // RGB565 blended in; 0 = black
    int nAlpha;     // 0 (unchanged) .. 32 (the colour)
    int nDivRed;    // at least 1
    int nDivGreen;
    int nDivBlue;
    int nMode; // ZQFADE_*; any other value paints nothing

private:
    void RepaintWindow();
    void Blend(ZQPAINTDATA* pPaint);
    void DivideColors(ZQPAINTDATA* pPaint);
};

// One row of the fade's two modes, as Paint applies them to contiguous rows. bFast takes
// the loop Paint uses (SSE2 where the machine has it), otherwise the scalar loop, the
// reference it must match bit for bit. nAlpha is clamped to 0..32; divisors are at least 1.
void ZQFadeBlendRow(ZQPIXEL* pRow, int nPixels, ZQPIXEL nColor, int nAlpha, bool bFast);
void ZQFadeDivideRow(ZQPIXEL* pRow, int nPixels, int nRed, int nGreen, int nBlue, bool bFast);
