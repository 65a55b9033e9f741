/*
 * Repaints a screen through coarse 32 by 32 grids of dirty cells. Each window keeps a grid in its
 * own coordinates, and its marks are passed on, shifted by the window's position, to the screen's
 * grid. A frame lets the layers report changes, paints the windows whose grid has a mark, hands
 * the screen's grid to the display and then empties the window grids, so painting has to come
 * before that reset. The screen also keeps named states, with one current at most, and the due
 * times of two tick chains that restart when a state is activated.
 */
#include "lumora/base/core/zqscreen.h"

#include "lumora/base/core/zqdebugline.h"
#include "lumora/base/core/zqlayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// The frame and clock functions assert that this is set; the screen's destructor nulls it only if
// it points to the screen being destroyed.
ZQSCREEN* theScreen = nullptr;

// Every 200th frame presents the whole display and repaints the first window, so that
// nothing stays wrong on the screen for long whatever a layer forgot to mark.
static const DWORD FULL_REPAINT_PERIOD = 200;
static DWORD nFrameCounter = 0; // calls of ZQUpdateScreen in this process

// Rectangles are half-open, so two that merely share an edge do not intersect: the result is 0 and
// a zeroed rectangle. The result is built in a local first, so pOut may be the same object as pA
// or pB.
int IntersectRect(ZQRECT* pOut, const ZQRECT* pA, const ZQRECT* pB)
{
    ZQRECT r;
    r.left = pA->left > pB->left ? pA->left : pB->left;
    r.top = pA->top > pB->top ? pA->top : pB->top;
    r.right = pA->right < pB->right ? pA->right : pB->right;
    r.bottom = pA->bottom < pB->bottom ? pA->bottom : pB->bottom;
    if (r.left >= r.right || r.top >= r.bottom) {
        *pOut = ZQRECT{0, 0, 0, 0};
        return 0;
    }
    *pOut = r;
    return 1;
}

// ---------------------------------------------------------------------------------------
// ZQDIRTYGRID

void ZQDIRTYGRID::Init(const ZQRECT& r)
{
    // Rounded up to an even size so that 32 cells reach at least to r.right; r.left and r.top are
    // ignored. A right edge of 800 gives 2 * (863 / 64) = 26 pixels, and 32 * 26 = 832 covers it.
    nCellWidth = 2 * ((r.right + 63) / 64);
    nCellHeight = 2 * ((r.bottom + 63) / 64);
    // A grid over nothing still needs cells to divide by.
    if (nCellWidth < 2)
        nCellWidth = 2;
    if (nCellHeight < 2)
        nCellHeight = 2;
    // Changing the cell size would give old bits a different meaning, so every Init also drops the
    // marks.
    Clear();
}

void ZQDIRTYGRID::Mark(const ZQRECT& r)
{
    // One pixel short of the full extent, because the edges are divided as inclusive below: with
    // 26-pixel cells the largest edge is 831, and 831 / 26 = 31. An edge of 832 would give column
    // 32, a shift beyond the 32-bit row. Clipping at 0 likewise keeps out negative indices.
    ZQRECT rcGrid{0, 0, 32 * nCellWidth - 1, 32 * nCellHeight - 1};
    ZQRECT rc;
    if (!IntersectRect(&rc, &r, &rcGrid))
        return;
    // The right and bottom edges count as inside: an edge on a cell boundary marks the
    // cell beyond it too.
    int nFirstColumn = rc.left / nCellWidth, nLastColumn = rc.right / nCellWidth;
    int nFirstRow = rc.top / nCellHeight, nLastRow = rc.bottom / nCellHeight;
    // One bit per column, built once and then merged into each row touched. With 26-pixel cells,
    // an x range of 0 to 26 sets bits 0 and 1.
    DWORD nMask = 0;
    for (int c = nFirstColumn; c <= nLastColumn; c++)
        nMask |= DWORD(1) << c;
    for (int i = nFirstRow; i <= nLastRow; i++)
        aRows[i] |= nMask;
}

void ZQDIRTYGRID::Clear()
{
    memset(aRows, 0, sizeof(aRows));
}

void ZQDIRTYGRID::MarkAll()
{
    memset(aRows, 0xFF, sizeof(aRows));
}

int ZQDIRTYGRID::IsEmpty() const
{
    for (DWORD nRow : aRows) {
        if (nRow)
            return 0;
    }
    return 1;
}

// Turns the marks into few rectangles: consecutive identical rows form a band, and each run of set
// bits in a band gives one rectangle. If rows 3, 4 and 5 all have bits 2 and 3 set, the result is
// a single rectangle of two columns by three rows. Rectangles are appended; the list is not
// emptied first.
void ZQDIRTYGRID::GetRects(valuelistof<ZQRECT>& lRects, const ZQRECT& rcBound) const
{
    int nBandStart = -1; // first row of the band of equal rows being collected
    for (int i = 0; i < 32; i++) {
        // The test for 31 comes first, so the last row never reads past the array and always
        // closes its band.
        if (i < 31 && aRows[i] == aRows[i + 1]) {
            if (nBandStart < 0)
                nBandStart = i;
            continue;
        }
        int nTop = nBandStart < 0 ? i : nBandStart;
        DWORD nRow = aRows[i];
        int c = 0;
        while (c < 32) {
            if (!(nRow & (DWORD(1) << c))) {
                c++;
                continue;
            }
            // c ends one past the last set bit, which makes the right edge exclusive, just as i +
            // 1 does for the bottom.
            int nRunStart = c;
            while (c < 32 && (nRow & (DWORD(1) << c)))
                c++;
            ZQRECT rcRun{nRunStart * nCellWidth, nTop * nCellHeight, c * nCellWidth,
                         (i + 1) * nCellHeight};
            ZQRECT rc;
            IntersectRect(&rc, &rcRun, &rcBound);
            lRects.Add(rc);
        }
        nBandStart = -1;
    }
}

// Counts whole cells, so the figure can exceed the area of the rectangles that were marked.
int ZQDIRTYGRID::Area() const
{
    int nCells = 0;
    for (DWORD nRow : aRows)
        nCells += __builtin_popcount(nRow);
    return nCells * nCellWidth * nCellHeight;
}

// ---------------------------------------------------------------------------------------
// ZQSCREENSTATE

ZQSCREENSTATE::ZQSCREENSTATE() : pName(nullptr), pScreen(nullptr) {}

ZQSCREENSTATE::~ZQSCREENSTATE()
{
    ZQFree(pName);
}

void ZQSCREENSTATE::Activate(void*) {}

void ZQSCREENSTATE::Deactivate() {}

void ZQSCREENSTATE::Hook1() {}

void ZQSCREENSTATE::Hook2() {}

void ZQSCREENSTATE::TickA() {}

void ZQSCREENSTATE::TickB() {}

int ZQSCREENSTATE::OnMouse(int, int, int)
{
    return 0;
}

int ZQSCREENSTATE::OnKey(int, int, int)
{
    return 0;
}

void ZQSCREENSTATE::Hook3() {}

// ---------------------------------------------------------------------------------------
// ZQWINDOW

ZQWINDOW::ZQWINDOW() : nX(0), nY(0), nW(0), nH(0), nShiftX(0), nShiftY(0), pScreen(nullptr)
{
    gDirty.Init(ZQRECT{0, 0, 0, 0});
}

ZQWINDOW::~ZQWINDOW()
{
    // Detached first, so that the layers' destructors do not call back into this window.
    for (int i = 0; i < lLayers.GetCount(); i++)
        lLayers[i]->pParent = nullptr;
    lLayers.Clear();
}

// w and h matter only to a layer with ZQLF_FOLLOW_SIZE; others keep their own size. Unlike
// AddLayerFull, this leaves the layer's nZ alone and uses nDepth only as the list key.
void ZQWINDOW::AddLayer(ZQLAYER* pLayer, int x, int y, int w, int h, int nDepth)
{
    pLayer->pParent = this;
    lLayers.Add(pLayer, DWORD(nDepth));
    pLayer->SetPos(x, y);
    if (pLayer->nLayerFlags & ZQLF_FOLLOW_SIZE)
        pLayer->SetSize(w, h);
    if (pLayer->nLayerFlags & ZQLF_FOLLOW_SHIFT)
        pLayer->SetShift(nShiftX, nShiftY);
}

void ZQWINDOW::AddLayerFull(ZQLAYER* pLayer, int nDepth)
{
    pLayer->pParent = this;
    pLayer->nZ = nDepth;
    lLayers.Add(pLayer, DWORD(nDepth));
    pLayer->SetPos(0, 0);
    if (pLayer->nLayerFlags & ZQLF_FOLLOW_SIZE)
        pLayer->SetSize(nW, nH);
    if (pLayer->nLayerFlags & ZQLF_FOLLOW_SHIFT)
        pLayer->SetShift(nShiftX, nShiftY);
}

// Gives the layer back to the caller undeleted. A layer that is not in this window is left
// untouched and yields 0.
int ZQWINDOW::RemoveLayer(ZQLAYER* pLayer)
{
    if (!lLayers.RemoveItem(pLayer))
        return 0;
    pLayer->pParent = nullptr;
    return 1;
}

int ZQWINDOW::DeleteLayer(ZQLAYER* pLayer)
{
    if (!RemoveLayer(pLayer))
        return 0;
    delete pLayer;
    // Without this the removed layer's pixels would stay, since no remaining layer need have
    // changed.
    InvalidateAll();
    return 1;
}

void ZQWINDOW::SetPos(int x, int y)
{
    nX = x;
    nY = y;
    ResetDirty();
}

void ZQWINDOW::SetSize(int w, int h)
{
    nW = w;
    nH = h;
    // The grid is rebuilt before the layers are resized, so whatever they mark in response is
    // kept.
    ResetDirty();
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQLAYER* pLayer = lLayers[i];
        if (pLayer->nLayerFlags & ZQLF_FOLLOW_SIZE)
            pLayer->SetSize(w, h);
    }
}

void ZQWINDOW::SetShift(int x, int y)
{
    nShiftX = x;
    nShiftY = y;
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQLAYER* pLayer = lLayers[i];
        if (pLayer->nLayerFlags & ZQLF_FOLLOW_SHIFT)
            pLayer->SetShift(x, y);
    }
}

// r is in window coordinates. A window without a screen marks only its own grid.
void ZQWINDOW::Invalidate(const ZQRECT& r)
{
    gDirty.Mark(r);
    if (pScreen)
        pScreen->Invalidate(ZQRECT{r.left + nX, r.top + nY, r.right + nX, r.bottom + nY});
}

void ZQWINDOW::InvalidateAll()
{
    Invalidate(ZQRECT{0, 0, nW, nH});
}

// Serves both to fit the grid to a new position or size and to empty it after a frame; either way
// pending marks are lost.
void ZQWINDOW::ResetDirty()
{
    gDirty.Init(ZQRECT{0, 0, nX + nW, nY + nH});
}

// The layers must report first, because the grid decides whether this window is painted at all.
// Layers are then painted in list order, so later ones land on top.
void ZQWINDOW::Paint(ZQPAINTDATA* pPaint)
{
    for (int i = 0; i < lLayers.GetCount(); i++) {
        if (lLayers[i]->IsShown())
            lLayers[i]->UpdateDirty();
    }
    valuelistof<ZQRECT> lRects;
    ZQRECT rcWindow{0, 0, nW, nH};
    gDirty.GetRects(lRects, rcWindow);
    if (lRects.GetCount() == 0)
        return;

    // One dirty cell repaints the whole window, and the whole window is presented.
    InvalidateAll();
    ZQPIXEL* pOrigin = pPaint->pPixels;
    // Both steps are in bytes, hence the cast before the offset is added. Layers thus paint with
    // (0, 0) at the window's corner, and the clip rectangle is in the same coordinates.
    ZQPIXEL* pWindowPixels = reinterpret_cast<ZQPIXEL*>(
        reinterpret_cast<BYTE*>(pOrigin) + nX * pPaint->nXStep + nY * pPaint->nRowStep);
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQLAYER* pLayer = lLayers[i];
        if (!pLayer->IsShown())
            continue;
        ZQRECT rcLayer{pLayer->nX, pLayer->nY, pLayer->nX + pLayer->nW, pLayer->nY + pLayer->nH};
        ZQRECT rcClip;
        if (!IntersectRect(&rcClip, &rcLayer, &rcWindow))
            continue;
        // Set again for every layer, so one that moves the pointer while painting does not
        // displace the next.
        pPaint->pPixels = pWindowPixels;
        pPaint->rcClip = rcClip;
        pLayer->Paint(pPaint);
    }
    // The same paint data goes on to the next window, which adds its own offset to the display's
    // origin.
    pPaint->pPixels = pOrigin;
}

void ZQWINDOW::Dump()
{
    ZQDebugLine("--Window (%d,%d)-(%d,%d):", nX, nY, nW, nH);
    for (int i = 0; i < lLayers.GetCount(); i++)
        lLayers[i]->Dump();
}

// ---------------------------------------------------------------------------------------
// ZQSCREEN

ZQSCREEN::ZQSCREEN(ZQDISPLAY* pDisplayIn, const char* szName)
    : nTickPeriodA(100), nTickPeriodB(100), nKeyMask(0), nDueTimeA(0), nDueTimeB(0),
      pName(StrDup(szName)), bBusy(0), pApplication(nullptr), pDisplay(pDisplayIn),
      pCurrentState(nullptr)
{
    gDirty.Init(pDisplay ? ZQRECT{0, 0, pDisplay->nWidth, pDisplay->nHeight} : ZQRECT{0, 0, 0, 0});
    // Everything starts dirty, so the first frame presents the whole display.
    gDirty.MarkAll();
}

ZQSCREEN::~ZQSCREEN()
{
    // The current state is dropped without a Deactivate call.
    pCurrentState = nullptr;
    lStates.Clear();
    lWindows.Clear();
    ZQFree(pName);
    // A screen deleted while current must not be ticked or painted afterwards.
    if (theScreen == this)
        theScreen = nullptr;
}

// Windows may touch but not overlap: one ending at x = 400 and another starting there pass the
// check. The screen pointer is set last, so sizing and placing the new window marks nothing on the
// screen.
ZQWINDOW* ZQSCREEN::CreateWindow(int x, int y, int w, int h, DWORD nKey)
{
    ZQRECT r1;
    ZQRECT r3{x, y, x + w, y + h};
    for (int i = 0; i < lWindows.GetCount(); i++) {
        ZQWINDOW* pOther = lWindows[i];
        ZQRECT r2{pOther->nX, pOther->nY, pOther->nX + pOther->nW, pOther->nY + pOther->nH};
        // clang-format off
        ZQASSERT2(IntersectRect(&r1,&r2,&r3)==false, "Overlapped ZQWINDOWs are not supported.",
                  "Software error!");
        // clang-format on
    }
    ZQWINDOW* pWindow = new ZQWINDOW;
    ZQASSERT(pWindow);
    pWindow->SetSize(w, h);
    pWindow->SetPos(x, y);
    pWindow->SetShift(0, 0);
    pWindow->pScreen = this;
    lWindows.Add(pWindow, nKey);
    return pWindow;
}

ZQWINDOW* ZQSCREEN::CreateFullWindow()
{
    ZQWINDOW* pWindow = new ZQWINDOW;
    ZQASSERT(pWindow);
    pWindow->SetSize(pDisplay ? pDisplay->nWidth : 0, pDisplay ? pDisplay->nHeight : 0);
    pWindow->SetPos(0, 0);
    pWindow->SetShift(0, 0);
    pWindow->pScreen = this;
    lWindows.Add(pWindow, 0);
    return pWindow;
}

// Takes the window as it is: no overlap check, and its size, position and shift stay unchanged.
void ZQSCREEN::AttachWindow(ZQWINDOW* pWindow)
{
    pWindow->pScreen = this;
    lWindows.Add(pWindow, 0);
}

// Deletes the window even if it was not in the list, and returns 1 regardless.
int ZQSCREEN::DeleteWindow(ZQWINDOW* pWindow)
{
    lWindows.RemoveItem(pWindow);
    delete pWindow;
    return 1;
}

void ZQSCREEN::Invalidate(const ZQRECT& r)
{
    gDirty.Mark(r);
}

void ZQSCREEN::PaintWindows(ZQPAINTDATA* pPaint)
{
    for (int i = 0; i < lWindows.GetCount(); i++)
        lWindows[i]->Paint(pPaint);
}

void ZQSCREEN::ResetWindowGrids()
{
    for (int i = 0; i < lWindows.GetCount(); i++)
        lWindows[i]->ResetDirty();
}

void ZQSCREEN::SetKeyState(int nEvent, int nKey, int)
{
    // Keys outside 0 to 19 get an empty bit, so they leave the mask unchanged. An event other than
    // 1 counts as a release.
    DWORD nBit = (nKey >= 0 && nKey < 20) ? DWORD(1) << nKey : 0;
    if (nEvent == 1)
        nKeyMask |= nBit;
    else
        nKeyMask &= ~nBit;
}

void ZQSCREEN::AddState(const char* szName, ZQSCREENSTATE* pState)
{
    // The state owns a copy of its name, so the old copy is released before the new one replaces
    // it.
    ZQFree(pState->pName);
    pState->pName = StrDup(szName);
    pState->pScreen = this;
    lStates.Add(pState);
}

// With duplicate names the state added first wins.
ZQSCREENSTATE* ZQSCREEN::FindState(const char* szName)
{
    for (int i = 0; i < lStates.GetCount(); i++) {
        ZQSCREENSTATE* pState = lStates[i];
        if (pState->pName && strcmp(pState->pName, szName) == 0)
            return pState;
    }
    return nullptr;
}

// A null name only leaves the current state; an unknown one fails the assertion after the old
// state has already been deactivated. The clock restarts after Activate, so time spent there does
// not count as overdue ticks.
void ZQSCREEN::SetState(const char* szName, void* pArgument)
{
    if (pCurrentState) {
        pCurrentState->Deactivate();
        pCurrentState = nullptr;
    }
    if (!szName)
        return;
    pCurrentState = FindState(szName);
    ZQASSERT(pCurrentState);
    pCurrentState->Activate(pArgument);
    // The tick chains count from now; with no current screen there is no chain to restart.
    if (theScreen)
        ZQResetClock();
}

// Declared with the base tools; the tick chains are the screen's.
void ZQResetClock()
{
    ZQASSERT(theScreen);
    // Read once, so that both chains start from the same instant.
    DWORD nNow = ZQOSGetTickCount();
    theScreen->nDueTimeA = nNow;
    theScreen->nDueTimeB = nNow;
}

void ZQSCREEN::Dump()
{
    ZQDebugLine("Screen: %s", pName ? pName : "(null)");
    for (int i = 0; i < lWindows.GetCount(); i++)
        lWindows[i]->Dump();
}

void ZQSCREEN::Activate(const char*) {}

void ZQSCREEN::Deactivate() {}

void ZQSCREEN::Load() {}

void ZQSCREEN::Hook() {}

void ZQSCREEN::BeforePaint() {}

void ZQSCREEN::AfterPaint() {}

void ZQSCREEN::TickA() {}

void ZQSCREEN::TickB() {}

void ZQSCREEN::IdleFrame() {}

int ZQSCREEN::OnMouse(int, int, int)
{
    return 0;
}

int ZQSCREEN::OnKey(int, int, int)
{
    return 0;
}

// ---------------------------------------------------------------------------------------
// One frame

void ZQUpdateScreen()
{
    ZQASSERT(theScreen);
    ZQDISPLAY* pDisplay = theScreen->pDisplay;
    ZQASSERT(pDisplay);
    nFrameCounter++;
    theScreen->BeforePaint();

    ZQPAINTDATA paint;
    paint.nBitsPerPixel = pDisplay->nBitsPerPixel;
    paint.nXStep = pDisplay->nPixelStep;
    paint.nRowStep = pDisplay->nRowStep;
    paint.pPixels = pDisplay->GetFirstPixel();
    paint.rcClip = ZQRECT{0, 0, 0, 0};

    // The counter was already raised, so this happens on frames 200, 400 and so on. Marking the
    // screen's grid only widens what is presented; the first window needs its own marks to be
    // repainted.
    if (nFrameCounter % FULL_REPAINT_PERIOD == 0) {
        theScreen->gDirty.MarkAll();
        if (theScreen->lWindows.GetCount() > 0)
            theScreen->lWindows[0]->InvalidateAll();
    }
    theScreen->PaintWindows(&paint);
    pDisplay->Present(&theScreen->gDirty, ZQGetMainWindow());
    // Comes before AfterPaint, so marks made in that hook survive until the next frame, while
    // marks from BeforePaint are used in this one.
    theScreen->ResetWindowGrids();
    theScreen->AfterPaint();
}
