/*
 * Keeps a layer's rectangle, content shift and shown bit, and reports changes to the parent window
 * as dirty rectangles instead of drawing. Setters return early when nothing changes. Without a
 * parent the values are stored but nothing is marked.
 */
#include "lumora/base/core/zqlayer.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/core/zqdebugline.h"

ZQLAYER::ZQLAYER()
    : nClassCode(ZQLC_BASE), nLayerFlags(0), pParent(nullptr), bDirty(1), nState(1), nX(0), nY(0),
      nZ(0), nW(0), nH(0), nShiftX(0), nShiftY(0)
{
}

ZQLAYER::~ZQLAYER()
{
    if (pParent)
        pParent->RemoveLayer(this);
    // RemoveLayer must have cleared pParent by now.
    ZQASSERT(!pParent);
}

void ZQLAYER::Show(int bShow)
{
    if (IsShown() == (bShow ? 1 : 0))
        return;
    // Marked before the bit changes, so the area is repainted without the layer.
    Invalidate();
    if (bShow)
        nState |= 1;
    else
        nState &= ~DWORD(1);
}

void ZQLAYER::SetPos(int x, int y)
{
    if (x == nX && y == nY)
        return;
    // Marks the old rectangle while the fields still hold it; the second call marks the new one.
    // Moving nX from 10 to 30 thus repaints both places.
    Invalidate();
    nX = x;
    nY = y;
    Invalidate();
}

void ZQLAYER::SetSize(int w, int h)
{
    if (w == nW && h == nH)
        return;
    Invalidate();
    nW = w;
    nH = h;
    Invalidate();
}

void ZQLAYER::SetShift(int x, int y)
{
    if (x == nShiftX && y == nShiftY)
        return;
    nShiftX = x;
    nShiftY = y;
    if (nLayerFlags & ZQLF_REPAINT_ON_SHIFT)
        Invalidate();
}

void ZQLAYER::UpdateDirty() {}

void ZQLAYER::Invalidate()
{
    if (!pParent)
        return;
    pParent->Invalidate(ZQRECT{nX, nY, nX + nW, nY + nH});
    bDirty = 1;
}

void ZQLAYER::Dump()
{
    ZQDebugLine("Unknown Layer: Pos(%d,%d,%d), Size(%d,%d), Shift(%d,%d)", nX, nY, nZ, nW, nH,
                nShiftX, nShiftY);
}
