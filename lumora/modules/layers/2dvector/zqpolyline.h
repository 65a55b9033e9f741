#pragma once
// The point list of the vector layer's polyline mode and the scanline span filler that fills
// it: a polygon of whole-pixel vertices, filled row by row with the even-odd rule through
// one of four RGB565 span routines. The list is owned by its vector layer; the crossing
// array and the texture state are program-wide. Main thread only. A list that cannot grow
// keeps the points it has; a crossing array that cannot grow skips the fill.
#include "lumora/base/tools/zqbase.h"

// One span routine: fills between the 16.16 columns a <= b of row y at pRow.
typedef void (*ZQSPANROUTINE)(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int y);

void ZQSpanSolid(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int y);
void ZQSpanSolidAA(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int y);
void ZQSpanPattern(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int y);
void ZQSpanPatternAA(ZQPIXEL* pRow, int a, int b, ZQPIXEL nColor, int y);

enum ZQSPANINDEX {
    ZQSPANFILL_SOLID = 0,
    ZQSPANFILL_SOLID_AA = 1,
    ZQSPANFILL_PATTERN = 2,
    ZQSPANFILL_PATTERN_AA = 3,
};

// The 32 x 32 texture of the pattern routines (2,048 bytes, row after row) and the pixel
// where its texel (0, 0) lies. Null draws nothing.
void ZQSetSpanTexture(const ZQPIXEL* pTexels);
void ZQSetSpanTextureOrigin(int x, int y);
// Frees the program-wide crossing array.
void ZQSpanFillerShutdown();

class ZQPOLYLINE
{
public:
    ZQPOLYLINE();
    ~ZQPOLYLINE();
    ZQPOLYLINE(const ZQPOLYLINE&) = delete;
    ZQPOLYLINE& operator=(const ZQPOLYLINE&) = delete;

    int GetCount() const { return nCount; }
    int GetX(int n) const
    {
        ZQASSERT(n >= 0 && n < nCount);
        return pX[n];
    }
    int GetY(int n) const
    {
        ZQASSERT(n >= 0 && n < nCount);
        return pY[n];
    }

    // Rows of exactly nWidth pixels.
    void SetTarget(ZQPIXEL* pPixels, int nWidth, int nHeight);
    // A 24.8 point; kept as whole pixels clamped to the target.
    void Add(int x, int y);
    void Clear() { nCount = 0; }
    // -1 when there are fewer than 3 vertices, else 0. The list stays as it is (closed).
    int Fill(ZQPIXEL nColor, int nRoutine);
    int Scan(ZQPIXEL nColor, ZQSPANROUTINE pfnRoutine);

    static constexpr int GROW_STEP = 128;

private:
    bool Append(int x, int y);

    ZQPIXEL* pPixels; // target, owner's
    int nWidth;       // pixels
    int nHeight;      // pixels
    int16_t* pX;      // owned; vertex columns
    int16_t* pY;      // owned; vertex rows
    int nCount;       // vertices in use
    int nCapacity;    // vertices allocated
};
