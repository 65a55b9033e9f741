#pragma once
// The base of everything drawn on a window of a screen, and the paint record every layer's
// Paint receives.
#include "lumora/base/tools/zqbase.h"

class ZQWINDOW;
class ZQSPRITE;
struct ZQBLITCLIP;

// Layer flags (ZQLAYER::nLayerFlags).
enum {
    ZQLF_REPAINT_ON_SHIFT = 0x08, // a change of the shift repaints the layer
    ZQLF_FILLS = 0x10,            // set by the solid and fade layers; not tested here
    ZQLF_FOLLOW_SIZE = 0x20,      // the layer takes the size of its window
    ZQLF_FOLLOW_SHIFT = 0x40,     // the layer takes the shift of its window
};

// Class codes (ZQLAYER::nClassCode); nothing in the graphics core tests them.
enum {
    ZQLC_BASE = 0,
    ZQLC_VECTOR = 8,
    ZQLC_SPRITE = 14, // sprite, solid and fade layers
};

// Where and what a layer paints in one call of ZQLAYER::Paint. Built once per frame from
// the display back buffer and adjusted per window and per layer by ZQWINDOW::Paint. The
// pixel of window point (px, py) is at (BYTE*)pPixels + py * nRowStep + px * nXStep.
struct ZQPAINTDATA {
    int nBitsPerPixel; // 16
    int nXStep;        // bytes from one pixel to the next in a row (2)
    int nRowStep;      // bytes from one row to the next
    ZQPIXEL* pPixels;  // RGB565 pixel (0, 0) of the window being painted
    ZQRECT rcClip;     // window pixels to repaint now; always inside the layer's rectangle
};

// A rectangle inside a window with a depth, a content shift and a shown flag. A change
// never draws: it marks the layer's rectangle dirty in its window, and the window calls
// Paint when the screen is repainted. Owned by the window that lists it (by default);
// a layer deleted first detaches itself. Main thread only; broken invariants are fatal.
class ZQLAYER
{
public:
    ZQLAYER();
    virtual ~ZQLAYER();

    int IsShown() const { return nState & 1; }
    void Show(int bShow);

    // Virtual operations in slot order (after the destructor).
    virtual void SetPos(int x, int y);
    virtual void SetSize(int w, int h);
    virtual void SetShift(int x, int y);
    virtual void Paint(ZQPAINTDATA* pPaint) = 0; // writes only inside pPaint->rcClip
    virtual void UpdateDirty();                  // hand changed parts to the window
    virtual void Invalidate();                   // mark the whole layer rectangle dirty
    virtual void Dump();                         // one line to the debug output

    // Sprite blitters (zqlayer_blitters.cpp): draw the current phase of a sprite into the
    // paint data's pixels inside the clip record. BlitSprite builds the clip record from the
    // layer and the repaint rectangle when none is given and picks the member by the
    // sprite's transform bits; the members require the clip record.
    void BlitSprite(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);
    void BlitUnscaled(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);
    void BlitScaled(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);
    void BlitScaledSmooth(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);
    void BlitRotated(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);
    void BlitRle(ZQPAINTDATA* pPaintData, ZQSPRITE* pSpr, const ZQBLITCLIP* pClip);

    DWORD nClassCode;  // ZQLC_*
    DWORD nLayerFlags; // ZQLF_*
    ZQWINDOW* pParent; // the window holding the layer, or null
    int bDirty;        // 1 while the whole rectangle is marked and not yet collected
    DWORD nState;      // bit 0: shown
    int nX, nY;        // top-left corner in window pixels
    int nZ;            // depth given to ZQWINDOW::AddLayerFull
    int nW, nH;        // size in pixels, not negative
    int nShiftX;       // content point (cx, cy) shows at (nX + cx - nShiftX,
    int nShiftY;       //                                    nY + cy - nShiftY)
};
