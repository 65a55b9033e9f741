/*
 * Draws a model's items as rows in a box and lets pen, keys and an embedded scroll bar move
 * through them. Layout sizes the box and empties the row cache; Render shows the background and
 * has DrawItems fetch sprites for the rows in view, cut them at the box's edge and set the bar.
 * Input changes the selection or the first visible row and reports the change for a later render.
 * Key steps, row drags and the counter texts use the item count taken by the last DrawItems, so
 * they follow the model only after a render.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// HBAR and SELECTION have no case in Invoke here: their ids go on to the base. ZQUI_ALIGN is the
// reverse, handled in Invoke but named by the base.
static const CommandTableEntry aListBoxMembers[] = {
    {"HBAR", ZQUI_HBAR},
    {"VBAR", ZQUI_VBAR},
    {"VBARMODE", ZQUI_VBARMODE},
    {"BG", ZQUI_BG},
    {"ROWHEIGHT", ZQUI_ROWHEIGHT},
    {"VENDSIZE", ZQUI_VENDSIZE},
    {"EVENT_SCROLLINC", ZQUI_EVENT_SCROLLINC},
    {"EVENT_SCROLLDEC", ZQUI_EVENT_SCROLLDEC},
    {"SELECTION", ZQUI_SELECTION},
    {"DESELECTABLE", ZQUI_DESELECTABLE},
    {"SPRIND", ZQUI_SPRIND},
    {"GETSELECTIONIDX", ZQUI_GETSELECTIONIDX},
    {"REFRESH", ZQUI_REFRESH},
    {"SIMPLECLICKSELECT", ZQUI_SIMPLECLICKSELECT},
    {"GETITEMLABEL", ZQUI_GETITEMLABEL},
    {"GETNTEXT", ZQUI_GETNTEXT},
    {"SETCOUNTERSCRIPT", ZQUI_SETCOUNTERSCRIPT},
    {"SUBICONALIGN", ZQUI_SUBICONALIGN},
    {"SUBICONVALIGN", ZQUI_SUBICONVALIGN},
    {"SETSELECTION", ZQUI_SETSELECTION},
    {"ONCLICK", ZQUI_ONCLICK},
    {"GETITEMNTEXT", ZQUI_GETITEMNTEXT},
    {"UPDATE", ZQUI_UPDATE},
    {nullptr, -1},
};

// A held key steps again after the first delay, then at the second; Tick measures both from the
// end of the previous step.
constexpr int REPEAT_FIRST_MS = 250;
constexpr int REPEAT_NEXT_MS = 50;
constexpr int SOUND_ROW_TAP = 6;

ZQUI_VECTOR_LISTBOX::ZQUI_VECTOR_LISTBOX(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_MODELBASED_COMMON(pLayerIn), pCounterScript(nullptr), pOnClick(nullptr),
      pScrollBar(nullptr), nFirstVisible(0), nDefRowHeight(IsDoubleResolution() ? 32 : 16),
      bDeselectable(0), bSimpleClickSelect(0), bBarHoldsPen(0), bBarShown(1), nRepeatTick(0),
      nRepeatCode(0), nRepeatDelay(0), nTextAlignOffset(0), nSubIconVOffset(0), nSubIconHOffset(0),
      nSubIconVAlign(-1), nSubIconHAlign(ALIGN_CENTER), nDragY(0), bDragging(0)
{
    nIconPadding = 3;
    nBaselineInRow = IsDoubleResolution() ? 8 : 4;
    nSelectedItem = -1;
    SetHAlign(ALIGN_START);
    // The bar must exist before the InvokeBar calls below, which go straight to it. The list owns
    // it and deletes it in the destructor.
    pScrollBar = new ZQUI_VECTOR_SCROLLBAR(pLayerIn, 1);
    pScrollBar->owner = this;
    InvokeBar(this, ZQUI_ALIGN, "RIGHT", 0);
    for (int nId : {ZQUI_PADDINGTOP, ZQUI_PADDINGBOTTOM, ZQUI_PADDINGLEFT, ZQUI_PADDINGRIGHT})
        InvokeBar(this, nId, nullptr, 0);
}

ZQUI_VECTOR_LISTBOX::~ZQUI_VECTOR_LISTBOX()
{
    ClearItems();
    delete pScrollBar;
    lRows.Clear();
}

const char* ZQUI_VECTOR_LISTBOX::GetTypeName()
{
    return "LISTBOX";
}

int ZQUI_VECTOR_LISTBOX::AcceptsFocus()
{
    return 0;
}

// A member of the embedded scroll bar with one text (or, without one, integer) argument.
void ZQUI_VECTOR_LISTBOX::InvokeBar(ZQUIOBJECT* pCaller, int nId, const char* szText, int nValue)
{
    ZQUIVAR* v = new ZQUIVAR;
    if (szText)
        v->SetString(szText);
    else
        v->SetInteger(nValue);
    ZQUIARGS args(0);
    args.Add(v);
    pScrollBar->Invoke(pCaller, nId, args);
    // The list of arguments lets go of the value before the reference made here is given up.
    args.Clear();
    v->Release();
}

// ---- Rows -------------------------------------------------------------------------------------

int ZQUI_VECTOR_LISTBOX::RowHeight(int nIndex)
{
    // A row takes at least a pixel, so that every walk down the rows ends at the box's edge.
    int h = pModel->GetRowHeight(nIndex);
    return h > 0 ? h : std::max(nDefRowHeight, 1);
}

// Rows the drawing skips (items without text) take no space for the pen and the scrolling
// either, so that a tap always meets the row drawn there.
int ZQUI_VECTOR_LISTBOX::RowSpan(int nIndex)
{
    // A cached row had text when it was made, so only rows outside the cache need the model's
    // text.
    for (int i = 0; i < lRows.GetCount(); i++) {
        if (lRows[i].nItem == nIndex)
            return RowHeight(nIndex);
    }
    return pModel->GetItemText(nIndex) ? RowHeight(nIndex) : 0;
}

// 0 until the bar has a loaded picture, so widths worked out before that leave no room for it.
int ZQUI_VECTOR_LISTBOX::BarWidth() const
{
    ZQUISPRITE* p = pScrollBar->pBaseSprite;
    return p && p->pBase ? p->SizeX : 0;
}

// Undoes ClipToBox. The offset goes back to the start of the sprite's phase: phase 1 of a picture
// with 20 stripes and a bitmap 16 wide starts at 320. The height must be the one noted before any
// cut.
static void RestoreHeight(ZQSPRITE* p, int nHeight)
{
    if (!p)
        return;
    ZQSPRITEBASE* b = p->pBase;
    p->nPhaseOffset = b && b->pBmp ? int32_t(int64_t(p->nPhase) * b->Stripes * b->pBmp->SizeX) : 0;
    p->SizeY = nHeight;
}

// Finds the item's cached row or builds it; null means the item has no text. The cache is in order
// of creation, not of items, hence the search. The pointer leads into lRows, so use it before rows
// are added or removed.
LISTBOX_ROW* ZQUI_VECTOR_LISTBOX::GetRow(int nIndex)
{
    for (int i = 0; i < lRows.GetCount(); i++) {
        LISTBOX_ROW& r = lRows[i];
        if (r.nItem != nIndex)
            continue;
        // A clip of the last render changed the sprites: back to whole.
        RestoreHeight(r.pText, r.nTextHeight);
        RestoreHeight(r.pIcon, r.nIconHeight);
        RestoreHeight(r.pSubIcon, r.nSubIconHeight);
        return &r;
    }
    const char16_t* pText = pModel->GetItemText(nIndex);
    if (!pText)
        return nullptr;
    std::u16string sText(pText); // the next call on the model may overwrite it
    LISTBOX_ROW r{};
    r.nItem = nIndex;
    r.pIcon = pModel->GetItemIcon(nIndex);
    // An icon 16 wide at normal zoom with the padding of 3 takes 22 pixels away from the text.
    int nIconSpace = r.pIcon ? r.pIcon->SizeX * nZoom / SPRITE_ZOOM_ONE + 2 * nIconPadding : 0;
    int nIndent = pModel->GetTextIndent(nIndex);
    // Never -1, which would let the text run on without a limit.
    int nWidth = std::max(nContentW - BarWidth() - nIconSpace - nIndent, 0);
    int nRowSize = pModel->GetFontSize(nIndex) * (IsDoubleResolution() ? 2 : 1);
    DWORD nOldFlags = nFlags;
    int nOldSize = nFontSize;
    // A size of the row's own stands in for the widget's just while the text is rendered.
    // Afterwards only the font size bit is put back, so changes to other flags in between survive.
    if (nRowSize) {
        nFontSize = nRowSize;
        nFlags |= ZQUISET_FONTSIZE;
    }
    int nOutX = 0;
    r.pText =
        RenderTextFit(sText.c_str(), nWidth, &nOutX, &r.nBaseline, GetHAlign(), ALIGN_START, 0);
    nFontSize = nOldSize;
    nFlags = (nFlags & ~ZQUISET_FONTSIZE) | (nOldFlags & ZQUISET_FONTSIZE);
    // The second model may be shorter than the first; rows past its end get no sub icon.
    if (pPhaseModel && nIndex < pPhaseModel->GetCount())
        r.pSubIcon = pPhaseModel->GetItemIcon(nIndex);
    // Noted while the sprites are still whole: ClipToBox shortens them in place, and the next
    // GetRow needs these heights to restore them.
    r.nTextHeight = r.pText ? r.pText->SizeY : 0;
    r.nIconHeight = r.pIcon ? r.pIcon->SizeY : 0;
    r.nSubIconHeight = r.pSubIcon ? r.pSubIcon->SizeY : 0;
    lRows.Add(r);
    return &lRows[lRows.GetCount() - 1];
}

// Each sprite is forgotten as an item before it is deleted, since its pointer means nothing
// afterwards.
void ZQUI_VECTOR_LISTBOX::DropRow(int nAt)
{
    LISTBOX_ROW& r = lRows[nAt];
    for (ZQSPRITE** pp : {&r.pText, &r.pSubIcon, &r.pIcon}) {
        ForgetItemSprite(*pp);
        DeleteLayerSprite(*pp);
    }
    lRows.Remove(nAt);
}

// Both ends belong to the range kept, and a last index below the first drops every row. The walk
// goes backwards because a removal shifts only entries already looked at.
void ZQUI_VECTOR_LISTBOX::DropRowsOutside(int nFirst, int nLast)
{
    for (int i = lRows.GetCount() - 1; i >= 0; i--) {
        if (lRows[i].nItem < nFirst || lRows[i].nItem > nLast)
            DropRow(i);
    }
}

// Also scrolls back to the top, so a caller that wants the selection in view must call
// KeepSelectionVisible afterwards, as Layout does.
void ZQUI_VECTOR_LISTBOX::ClearItems()
{
    RemoveItemsFromLayer();
    for (int i = 0; i < lRows.GetCount(); i++) {
        DeleteLayerSprite(lRows[i].pText);
        DeleteLayerSprite(lRows[i].pSubIcon);
        DeleteLayerSprite(lRows[i].pIcon);
    }
    lRows.Clear();
    nFirstVisible = 0;
}

// ---- Selection --------------------------------------------------------------------------------

int ZQUI_VECTOR_LISTBOX::GetSelection()
{
    // The stored index can lie outside the list, for example after SETSELECTION or when the list
    // has shrunk; such an index is answered as -1.
    return nSelectedItem >= 0 && nSelectedItem < nLastCount ? nSelectedItem : -1;
}

void ZQUI_VECTOR_LISTBOX::SetSelection(int nIndex)
{
    nSelectedItem = nIndex >= 0 && nIndex < nLastCount ? nIndex : -1;
}

// Moves the first visible row so that the selected row shows whole (as far as it can).
void ZQUI_VECTOR_LISTBOX::KeepSelectionVisible()
{
    if (!pModel || nSelectedItem < 0)
        return;
    int nOld = nFirstVisible;
    if (nSelectedItem < nFirstVisible) {
        nFirstVisible = nSelectedItem;
    } else {
        // The lowest first row from which the rows through the selected one fit the height.
        int nSum = 0, j = nSelectedItem;
        for (; j >= nFirstVisible; j--) {
            int h = RowSpan(j);
            if (nSum + h > nContentH)
                break;
            nSum += h;
        }
        // With a height of 100, rows of 16 and row 9 selected from the top, rows 9 to 4 add up to
        // 96 and row 3 would not fit, so row 4 becomes the first. If the selected row alone is too
        // high, the inner limit puts it first; if all fit, nothing moves.
        nFirstVisible = std::max(nFirstVisible, std::min(j + 1, nSelectedItem));
    }
    if (nFirstVisible != nOld)
        StateChanged();
}

void ZQUI_VECTOR_LISTBOX::ShowSelection()
{
    ZQUISPRITE* s = pSelectionSprite;
    if (s && s->pBase) {
        if (!s->pLayer)
            AddItemSprite(s, nScreenX, nScreenY, Z + 1);
        // The last call may have cut the picture to a row or to the box, so it is measured and
        // placed from its full height.
        RestoreHeight(s, nSelectionHeight);
        int nCount = ItemCount();
        int nTop = 0;
        for (int i = nFirstVisible; i < nSelectedItem && nTop < nContentH; i++)
            nTop += RowSpan(i);
        // A hidden list shows no selection, even when its render picks item 0.
        if (IsVisible() && nSelectedItem >= nFirstVisible && nSelectedItem < nCount &&
            nTop < nContentH) {
            int h = RowHeight(nSelectedItem);
            s->SizeY = std::min(h, nSelectionHeight);
            // The arrows lie over the rows, so the selection is centred on the full width; a full
            // bar has its own strip, which is left out.
            int nRight = pScrollBar->bArrowMode ? nContentW : nContentW - BarWidth();
            s->SetPos(nScreenX + (nRight - s->SizeX) / 2, nScreenY + nTop + (h - s->SizeY) / 2,
                      Z + 1);
            ClipToBox(s);
            s->Show(1);
        } else {
            s->Show(0);
        }
    }
    // Runs at every call, with or without a selection picture, so also when DrawItems draws a list
    // with a selected row.
    RunScript(pOnItemSelected);
}

void ZQUI_VECTOR_LISTBOX::HideSelection()
{
    if (pSelectionSprite && pSelectionSprite->pLayer)
        pSelectionSprite->Show(0);
    RunScript(pOnItemDeselected);
}

// ---- Layout and drawing -----------------------------------------------------------------------

void ZQUI_VECTOR_LISTBOX::PlaceBar()
{
    ZQUI_VECTOR_SCROLLBAR* b = pScrollBar;
    // Freed pictures are loaded first because the sizes of the arrows and the bar are read just
    // below.
    if (b->AreResourcesFreed())
        b->LoadResources();
    ZQUISPRITE* pBg = pBaseSprite && pBaseSprite->pBase ? pBaseSprite : nullptr;
    if (b->bArrowMode) {
        // The two arrows are centred as one block: in a box 100 high, arrows of 20 each start 30
        // below its top.
        int nPhaseH = b->pUpSpr ? b->pUpSpr->SizeY : 0;
        b->X = nScreenX + nContentW - BarWidth();
        b->Y = nScreenY + (nContentH - 2 * nPhaseH) / 2;
        b->W = b->H = -1;
    } else {
        b->X = pBg ? X + pBg->SizeX : X;
        // A full bar stands to the right of the background picture, outside it, whereas the arrows
        // above lie inside the box.
        b->Y = Y;
        b->W = pBg ? W - 1 : W;
        b->H = H;
    }
    b->Z = Z + 10;
    if (b->IsVisible())
        b->Layout();
}

void ZQUI_VECTOR_LISTBOX::Layout()
{
    // Comes before the visibility test, so a hidden list gives up its row sprites too.
    ClearItems();
    if (!IsVisible())
        return;
    if (bBarShown)
        pScrollBar->Show();
    int w = W, h = H;
    if (pBaseSprite && pBaseSprite->pBase) {
        w = pBaseSprite->SizeX;
        h = pBaseSprite->SizeY;
        // The box covers picture and bar together: a picture 200 wide and a bar of 12 give 212,
        // and GetRow takes the 12 off again for the text. Arrows lie on the picture and add
        // nothing.
        if (BarWidth() && !pScrollBar->bArrowMode)
            w += BarWidth();
    }
    // Without a picture to give the size, a negative W or H leaves an empty box and nothing is
    // placed.
    if (w < 0 || h < 0) {
        nContentW = nContentH = 0;
        return;
    }
    nContentW = w;
    nContentH = h;
    PlaceContent();
    PlaceBar();
    if (pBaseSprite && pBaseSprite->pBase && !pBaseSprite->pLayer) {
        AddLayerSprite(pBaseSprite, nScreenX, nScreenY, Z);
        pBaseSprite->SetPhase(0);
    }
    if (!pModel)
        return;
    // An empty model turns the selection into -1; a selection past the end moves to the last item.
    nSelectedItem = std::min(nSelectedItem, pModel->GetCount() - 1);
    // ClearItems has scrolled to the top, so the view is brought back to the selected row here.
    // Without a selection picture the selection is dropped, and Render then picks item 0 if there
    // is one.
    if (pSelectionSprite && pSelectionSprite->pBase && nSelectedItem >= 0) {
        KeepSelectionVisible();
        ShowSelection();
    } else {
        nSelectedItem = -1;
        HideSelection();
        nFirstVisible = 0;
    }
}

void ZQUI_VECTOR_LISTBOX::Dress(ZQSPRITE* p)
{
    p->SetAlpha(nAlpha);
    if (nRotate)
        p->SetRotate(nRotate);
    p->Show(1);
}

// Cuts a row sprite to the box: rows above it are dropped from the picture, rows below it
// from the height. Answers 1 when it had to be cut at the bottom.
int ZQUI_VECTOR_LISTBOX::ClipToBox(ZQSPRITE* p)
{
    int nTop = nScreenY, nBottom = nScreenY + nContentH;
    if (p->y < nTop) {
        // Rows above the box are skipped by moving the start in the bitmap: a sprite 5 pixels
        // above the top with a bitmap 64 wide starts 320 further on, is 5 lower and stands at the
        // top edge.
        int nCut = std::min(nTop - p->y, p->SizeY);
        ZQBITMAP* pBmp = p->pBase ? p->pBase->pBmp : nullptr;
        p->nPhaseOffset += pBmp ? nCut * pBmp->SizeX : 0;
        p->SizeY -= nCut;
        p->SetPos(p->x, nTop, p->z);
    }
    // SizeY counts rows of the picture, the box counts screen pixels, so the zoom is applied to
    // compare them; a zoom of 0 counts as none.
    int nZoomed = p->nZoom ? int(p->nZoom) : SPRITE_ZOOM_ONE;
    int nDrawn = int((int64_t(p->SizeY) * nZoomed + SPRITE_ZOOM_ONE / 2) / SPRITE_ZOOM_ONE);
    p->Invalidate();
    if (p->y + nDrawn <= nBottom)
        return 0;
    // Turns the pixels left back into picture rows: at double zoom, 30 pixels leave 15 rows. A
    // sprite that starts below the box would come out negative and gets height 0.
    int64_t n = (int64_t(nBottom - p->y) * SPRITE_ZOOM_ONE + nZoomed / 2) / nZoomed;
    p->SizeY = n < 0 ? 0 : int(n);
    return 1;
}

// Puts one row's sprites at y (from the top of the box); 1 when one of them was cut.
int ZQUI_VECTOR_LISTBOX::DrawRow(LISTBOX_ROW* r, int y, int nBaseline)
{
    int i = r->nItem;
    int nIndent = pModel->GetTextIndent(i);
    int h = RowHeight(i);
    int bCut = 0;
    int nTextX = 0;
    if (ZQSPRITE* p = r->pIcon) {
        // An icon that already has a zoom of its own keeps it; the others take the widget's. The
        // sizes below therefore use the icon's zoom, not nZoom.
        if (p->nZoom == SPRITE_ZOOM_ONE)
            p->SetZoom(DWORD(nZoom));
        Dress(p);
        int nShown = int(int64_t(p->SizeY) * p->nZoom / SPRITE_ZOOM_ONE);
        // Depths from back to front: background Z, selection Z + 1, sub icon Z + 2, icon and text
        // Z + 3, scroll bar Z + 10.
        AddItemSprite(p, nScreenX + nIconPadding + nIndent, nScreenY + y + (h - nShown) / 2, Z + 3);
        bCut |= ClipToBox(p);
        nTextX = nIconPadding + int(int64_t(p->SizeX) * p->nZoom / SPRITE_ZOOM_ONE);
    }
    if (ZQSPRITE* p = r->pSubIcon) {
        if (nZoom != SPRITE_ZOOM_ONE)
            p->Flags = (p->Flags & ~RZ_MASK) | RZ_ZOOMED;
        p->SetZoom(DWORD(nZoom));
        Dress(p);
        int sy = nSubIconVAlign == ALIGN_START    ? nSubIconVOffset
                 : nSubIconVAlign == ALIGN_CENTER ? nSubIconVOffset + h / 2 - p->SizeY / 2
                 : nSubIconVAlign == ALIGN_END    ? nSubIconVOffset + h - p->SizeY
                                                  : 5;
        // The sub icon lives in the indent left of the text: with an indent of 20, one 12 wide
        // starts at 4 when centred and at 8 when aligned to the end, plus the offset.
        int sx = nSubIconHAlign == ALIGN_START ? nSubIconHOffset
                 : nSubIconHAlign == ALIGN_END ? nIndent - p->SizeX + nSubIconHOffset
                                               : (nIndent - p->SizeX) / 2 + nSubIconHOffset;
        AddItemSprite(p, nScreenX + sx, nScreenY + y + sy, Z + 2);
        bCut |= ClipToBox(p);
    }
    if (ZQSPRITE* p = r->pText) {
        p->SetZoom(DWORD(nZoom));
        Dress(p);
        int x = nScreenX + nTextX + nIndent;
        // The parts already in x cancel out, so the text's right edge lands on the box's right
        // edge plus the offset.
        if (GetHAlign() == ALIGN_END)
            x += nContentW - p->SizeX - nTextX - nIndent + nTextAlignOffset;
        // Taking off the text's own baseline puts texts of different font sizes on the same line
        // within a row.
        AddItemSprite(p, x, nScreenY + y + nBaseline - r->nBaseline, Z + 3);
        bCut |= ClipToBox(p);
    }
    return bCut;
}

// Arrow mode hides the bar while every row fits, else enables each arrow that can scroll.
void ZQUI_VECTOR_LISTBOX::UpdateBar(int bCut)
{
    ZQUI_VECTOR_SCROLLBAR* b = pScrollBar;
    if (!bCut && nFirstVisible == 0 && b->bArrowMode) {
        bBarShown = 0;
        b->Hide();
    } else {
        if (b->bArrowMode) {
            b->bDecEnabled = nFirstVisible > 0;
            int nSum = 0;
            // One pixel of overhang is tolerated: in a box 100 high, rows adding up to 101 leave
            // the lower arrow off and 102 turn it on. The sum stops there, as more rows cannot
            // change the answer. ZQUI_EVENT_SCROLLINC uses the same limits and must stay in step.
            for (int i = nFirstVisible; i < nLastCount && nSum < nContentH + 2; i++)
                nSum += RowSpan(i);
            b->bIncEnabled = nSum > nContentH + 1;
        }
        bBarShown = 1;
        b->Show();
    }
    b->Layout();
}

void ZQUI_VECTOR_LISTBOX::DrawItems()
{
    if (!pModel) {
        nLastCount = 0;
        return;
    }
    // Layout empties the row cache, so it must come before the count is taken and rows are
    // fetched; otherwise sprites of the old items would be drawn.
    if (pModel->HasChanged())
        Layout();
    nLastCount = pModel->GetCount();
    if (nSelectedItem >= 0)
        ShowSelection();
    int nBaseline = nBaselineInRow;
    // Until a row is drawn nLast is one below the first, which makes the final DropRowsOutside
    // drop everything.
    int y = 0, bCut = 0, nLast = nFirstVisible - 1;
    // Rows scrolled out go before new ones are built. Those below the last drawn row can go only
    // after the loop, when nLast is known.
    DropRowsOutside(nFirstVisible, nLastCount - 1);
    for (int i = nFirstVisible; i < nLastCount; i++) {
        if (y >= nContentH) {
            bCut = 1; // rows remain below the box
            break;
        }
        LISTBOX_ROW* r = GetRow(i);
        // An item without text leaves y as it is, in line with its RowSpan of 0.
        if (!r)
            continue;
        // A baseline given for one row also serves the rows drawn after it, until the model gives
        // another; 0 gives none.
        if (int b = pModel->GetBaseline(i))
            nBaseline = b * (IsDoubleResolution() ? 2 : 1);
        nLast = i;
        if (DrawRow(r, y, nBaseline)) {
            bCut = 1;
            break;
        }
        y += RowHeight(i);
    }
    UpdateBar(bCut);
    DropRowsOutside(nFirstVisible, nLast);
}

void ZQUI_VECTOR_LISTBOX::Render()
{
    // Takes the rows off the layer before anything else, so a hidden list shows none; DrawRow adds
    // back the ones in view.
    RemoveItemsFromLayer();
    ZQUISPRITE* pBg = pBaseSprite && pBaseSprite->pLayer ? pBaseSprite : nullptr;
    if (IsVisible()) {
        // Rows appear only with a background picture in the layer and a font. Without them
        // DrawItems does not run and nLastCount keeps its old value.
        if (pBg) {
            pBg->SetZoom(DWORD(nZoom));
            pBg->SetAlpha(nAlpha);
            if (nRotate)
                pBg->SetRotate(nRotate);
            pBg->SetPos(nScreenX, nScreenY, Z);
            pBg->Show(1);
            if (GetFont())
                DrawItems();
        }
        if (bBarShown)
            pScrollBar->Show();
        else
            pScrollBar->Hide();
    } else {
        if (pBg)
            pBg->Show(0);
        pScrollBar->Hide();
    }
    // A list with items gets item 0 selected even while hidden; ShowSelection then keeps the
    // picture off but still runs the item script.
    if (ItemCount() > 0 && nSelectedItem < 0) {
        nSelectedItem = 0;
        ShowSelection();
    }
    pScrollBar->Render(); // a hidden bar takes its sprites off the screen
}

// ---- Steps, keys and the pen ------------------------------------------------------------------

int ZQUI_VECTOR_LISTBOX::RowsPerPage()
{
    // Counts whole rows of the default height, whatever heights the model gives: 100 / 16 is 6. It
    // is at least 1, because GetPageText divides by it.
    int h = pBaseSprite && pBaseSprite->pBase ? pBaseSprite->SizeY : nContentH;
    return std::max(1, h / std::max(nDefRowHeight, 1));
}

// Moves the selection and scrolls it into view; answers 1 only if there was somewhere to go.
// Without a valid selection any code selects the first row shown.
int ZQUI_VECTOR_LISTBOX::Step(int nCode)
{
    int n = nLastCount, s = nSelectedItem, p = RowsPerPage();
    int t = -1;
    if (!pModel || n <= 0)
        return 0;
    if (s < 0 || s >= n) {
        t = std::min(nFirstVisible, n - 1); // nothing selected: the first row shown
    } else if (nCode == STEP_PREVIOUS) {
        if (s > 0)
            t = s - 1;
    } else if (nCode == STEP_NEXT) {
        if (s < n - 1)
            t = s + 1;
    } else if (nCode == STEP_PAGEUP) {
        if (s >= p)
            t = std::max(nFirstVisible - p, 0);
    } else if (nCode == STEP_PAGEDOWN) {
        // With 20 items, 6 to a page and the view at the top, the target is min(0 + 11, 13) = 11.
        // KeepSelectionVisible makes it the last row shown, so rows 6 to 11 appear: one page on.
        // From row 13 onwards the key does nothing.
        int nLimit = n - p - 1;
        if (s < nLimit)
            t = std::min(nFirstVisible + 2 * p - 1, nLimit);
    }
    if (t < 0)
        return 0;
    nSelectedItem = t;
    KeepSelectionVisible();
    ShowSelection();
    StateChanged();
    RunScript(pCounterScript);
    return 1;
}

int ZQUI_VECTOR_LISTBOX::OnKeyDown(int nKey, int)
{
    static const int aCodes[] = {STEP_PAGEUP, STEP_PAGEDOWN, STEP_PREVIOUS, STEP_NEXT};
    if (nKey < ZQUIKEY_LEFT || nKey > ZQUIKEY_DOWN)
        return 0;
    // The key's value is the index, so ZQUIKEY_LEFT to ZQUIKEY_DOWN must be 0 to 3, in the order
    // of this table.
    nRepeatCode = aCodes[nKey];
    nRepeatTick = ZQOSGetTickCount();
    nRepeatDelay = REPEAT_FIRST_MS;
    return Step(nRepeatCode);
}

// Letting go of any key ends the repeat.
int ZQUI_VECTOR_LISTBOX::OnKeyUp(int, int)
{
    nRepeatCode = 0;
    return 0;
}

int ZQUI_VECTOR_LISTBOX::Tick()
{
    if (nRepeatCode && ZQOSGetTickCount() - nRepeatTick > uint32_t(nRepeatDelay)) {
        nRepeatDelay = REPEAT_NEXT_MS;
        Step(nRepeatCode);
        // Read again after the step, so the time a slow step takes does not count towards the next
        // repeat.
        nRepeatTick = ZQOSGetTickCount();
    }
    if (pModel && pModel->HasChanged())
        ContentChanged();
    pScrollBar->Tick();
    return ZQUI_MODELBASED_COMMON::Tick();
}

int ZQUI_VECTOR_LISTBOX::BarHit(int x) const
{
    // Looks at x alone: everything from the bar's left edge rightwards belongs to it. A bar with a
    // negative screen position takes no pen.
    return pScrollBar->nScreenX >= 0 && x >= pScrollBar->nScreenX && pScrollBar->IsVisible();
}

int ZQUI_VECTOR_LISTBOX::OnPenDown(int x, int y)
{
    if (!IsVisible() || !IsEnabled())
        return 0;
    if (BarHit(x)) {
        bBarHoldsPen = pScrollBar->OnPenDown(x, y);
        return bBarHoldsPen;
    }
    bBarHoldsPen = 0;
    // A press selects nothing; it notes where a drag would start, and OnPenUp decides whether it
    // was a tap.
    nDragY = y;
    bDragging = 0;
    return 1;
}

void ZQUI_VECTOR_LISTBOX::ReleaseBar()
{
    bBarHoldsPen = 0;
    pScrollBar->OnPenLeave(-1, -1);
    StateChanged();
}

int ZQUI_VECTOR_LISTBOX::OnPenDrag(int x, int y)
{
    // A pen that slides onto the bar is handed to it even if it went down on the rows, and is
    // taken back once it slides off.
    if (BarHit(x)) {
        if (!bBarHoldsPen)
            StateChanged();
        bBarHoldsPen = 1;
        pScrollBar->OnPenDrag(x, y);
    } else if (bBarHoldsPen) {
        ReleaseBar();
    } else if (pModel) {
        // A pen that moves a few pixels over the rows drags them: each row height it moves
        // scrolls one row the other way, as a sheet of paper follows the finger.
        const int nStart = IsDoubleResolution() ? 12 : 6;
        const int dy = nDragY - y;
        if (!bDragging && std::abs(dy) < nStart)
            return 1;
        bDragging = 1;
        const int nRow = std::max(RowHeight(nFirstVisible), 1);
        if (int nRows = dy / nRow) {
            ScrollRows(nRows);
            // Only whole rows are used up: with rows of 16, a move from 100 to 60 scrolls two and
            // leaves nDragY at 68, so the other 8 pixels count next time. It moves on at the ends
            // of the list too, so a pen turning back scrolls without first retracing its way.
            nDragY -= nRows * nRow;
        }
    }
    return 1;
}

void ZQUI_VECTOR_LISTBOX::ScrollRows(int nRows)
{
    // With 20 items and 6 to a page the first row stops at 14. The selection stays where it is and
    // may leave the view.
    const int nLast = std::max(nLastCount - RowsPerPage(), 0);
    const int nFirst = std::min(std::max(nFirstVisible + nRows, 0), nLast);
    if (nFirst == nFirstVisible)
        return;
    nFirstVisible = nFirst;
    StateChanged();
    RunScript(pCounterScript);
}

int ZQUI_VECTOR_LISTBOX::OnPenLeave(int, int)
{
    if (bBarHoldsPen && pScrollBar->IsVisible())
        ReleaseBar();
    return 1;
}

// Walks the spans from the first visible row. A row owns its top pixel but not the one at its
// bottom, so neighbours never share one; above the box or below the last row the answer is -1.
int ZQUI_VECTOR_LISTBOX::ItemAt(int y)
{
    int dy = y - nScreenY, nTop = 0;
    if (dy < 0)
        return -1;
    for (int i = nFirstVisible; i < ItemCount() && nTop < nContentH; i++) {
        int nBottom = nTop + RowSpan(i);
        if (dy >= nTop && dy < nBottom)
            return i;
        nTop = nBottom;
    }
    return -1;
}

// A tap on a row: a deselecting tap, a second tap (the double click) or a new selection;
// ONCLICK follows every tap on a row, after the item scripts.
int ZQUI_VECTOR_LISTBOX::OnPenUp(int x, int y)
{
    if (!IsVisible() || !IsEnabled())
        return 0;
    if (bBarHoldsPen && pScrollBar->IsVisible()) {
        bBarHoldsPen = 0;
        pScrollBar->OnPenUp(x, y);
        StateChanged();
        return 1;
    }
    if (!pModel)
        return 0;
    // A drag ends without sound, selection or scripts.
    if (bDragging) {
        bDragging = 0;
        return 1;
    }
    int i = ItemAt(y);
    if (i < 0)
        return 1;
    PlayUISound(SOUND_ROW_TAP, nullptr);
    if (bDeselectable && i == nSelectedItem) {
        nSelectedItem = -1;
        // A second tap has no time limit: any tap on the row already selected counts as the double
        // click. With SIMPLECLICKSELECT it selects the row afresh and runs the item script again;
        // DESELECTABLE goes before both.
        HideSelection();
    } else if (!bDeselectable && i == nSelectedItem && !bSimpleClickSelect) {
        RunScript(pOnDblClick);
    } else {
        nSelectedItem = i;
        ShowSelection();
    }
    StateChanged();
    RunScript(pOnClick);
    return 1;
}

// ---- Values -----------------------------------------------------------------------------------

void ZQUI_VECTOR_LISTBOX::SetValue(ZQUIVAR* v)
{
    if (!pModel) {
        v->ClearMember();
        nSelectedItem = -1;
        return;
    }
    int i = -1;
    if (v->isWString()) {
        // The item's text is tried before its label. No match, or a value of another kind, clears
        // the selection. The view does not scroll to the row found.
        i = pModel->FindText(v->wValue);
        if (i < 0)
            i = pModel->FindLabel(v->wValue);
    }
    nSelectedItem = i;
    if (i >= 0)
        ShowSelection();
    else
        HideSelection();
    StateChanged();
}

void ZQUI_VECTOR_LISTBOX::GetValue(ZQUIVAR* v)
{
    SelectedTextInto(v);
}

std::string ZQUI_VECTOR_LISTBOX::GetPageText()
{
    if (!pModel)
        return "0/0";
    int p = RowsPerPage();
    // With 20 items, 6 to a page and row 7 first, this gives page 2 of 4; an empty list gives
    // "0/0".
    int nPage = nLastCount > 0 ? nFirstVisible / p + 1 : 0;
    int nPages = int((int64_t(nLastCount) + p - 1) / p);
    return std::to_string(nPage) + "/" + std::to_string(nPages);
}

std::string ZQUI_VECTOR_LISTBOX::GetItemText()
{
    if (!pModel)
        return "0/0";
    // The count starts at 1: item 4 of 20 gives "5/20", and no selection gives "0/20".
    int n = nLastCount > 0 ? std::min(nSelectedItem + 1, nLastCount) : 0;
    return std::to_string(n) + "/" + std::to_string(nLastCount);
}

static std::u16string Wide(const std::string& s)
{
    // Widens byte by byte, which is right only for ASCII; the callers pass digits and a slash.
    return std::u16string(s.begin(), s.end());
}

// ---- Resources --------------------------------------------------------------------------------

void ZQUI_VECTOR_LISTBOX::FreeResources()
{
    FreePictures({pBaseSprite});
    pScrollBar->FreeResources();
    ZQUI_MODELBASED_COMMON::FreeResources();
}

void ZQUI_VECTOR_LISTBOX::LoadResources()
{
    pScrollBar->LoadResources();
    if (pBaseSprite)
        pBaseSprite->Load();
    ZQUI_MODELBASED_COMMON::LoadResources();
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_LISTBOX::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aListBoxMembers, szName);
    return nId != -1 ? nId : ZQUI_MODELBASED_COMMON::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_LISTBOX::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    int nScale = IsDoubleResolution() ? 2 : 1;
    switch (nId) {
    case ZQUI_VBAR:
    case ZQUI_SPRIND:
        ZQASSERT(args[0]->isString());
        // The list's VBAR is the bar's own BMP, while SPRIND keeps its id. Either may change the
        // bar's width and with it the room for the text, so the content is laid out anew.
        pScrollBar->Invoke(pCaller, nId == ZQUI_VBAR ? ZQUI_BMP : ZQUI_SPRIND, args);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_VBARMODE:
        ZQASSERT(args[0]->isInteger());
        pScrollBar->Invoke(pCaller, ZQUI_VBARMODE, args);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_VENDSIZE:
        pScrollBar->Invoke(pCaller, ZQUI_ENDSIZE, args);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_BG:
        return InvokePicture(args, pBaseSprite);
    case ZQUI_ROWHEIGHT:
        ZQASSERT(args[0]->isInteger());
        nDefRowHeight = args[0]->nValue * nScale;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_DESELECTABLE:
        ZQASSERT(args[0]->isInteger());
        bDeselectable = args[0]->nValue != 0;
        return ZQUI_OK;
    case ZQUI_SIMPLECLICKSELECT:
        bSimpleClickSelect = 1;
        return ZQUI_OK;
    case ZQUI_SETSELECTION:
        ZQASSERT(args[0]->isInteger());
        // Stored unchecked and without a redraw; the next Layout of a visible list with a model
        // caps it at the last item.
        nSelectedItem = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_GETSELECTIONIDX:
        ZQASSERT(args[0]->isInteger());
        // The answer replaces the caller's value in place, so the variable must already hold an
        // integer.
        args[0]->nValue = nSelectedItem;
        return ZQUI_OK;
    case ZQUI_REFRESH:
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_SETCOUNTERSCRIPT:
        ZQASSERT(args[0]->isString());
        // The script runs when a key step or a drag moves the list, not when a tap selects a row.
        pCounterScript = Screen() ? Screen()->FindScript(args[0]->szValue) : nullptr;
        return ZQUI_OK;
    case ZQUI_ONCLICK:
        return AttachScript(pOnClick, args[0], "ONCLICK");
    case ZQUI_ALIGN:
        SetHAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nTextAlignOffset, bLeftToRight, 1));
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_SUBICONALIGN:
    case ZQUI_SUBICONVALIGN: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        int bVertical = nId == ZQUI_SUBICONVALIGN;
        int* pOffset = bVertical ? &nSubIconVOffset : &nSubIconHOffset;
        int nMode = bVertical ? ZQUILAYER_VECTOR::ParseAlign(args[0], pOffset, 1, 0)
                              : ZQUILAYER_VECTOR::ParseAlign(args[0], pOffset, bLeftToRight, 1);
        (bVertical ? nSubIconVAlign : nSubIconHAlign) = nMode;
        ContentChanged();
        return ZQUI_OK;
    }
    case ZQUI_GETITEMNTEXT: {
        int nStatus;
        ZQUIVAR* v = QueryVariable(args, &nStatus);
        if (!v)
            return nStatus;
        v->SetWString(Wide(GetItemText()).c_str());
        return ZQUI_OK;
    }
    case ZQUI_GETNTEXT:
        ZQASSERT(args.GetCount()==1);
        return WriteText(args[0], Wide(GetPageText()).c_str());
    case ZQUI_GETITEMLABEL:
        return ItemLabelInto(args);
    case ZQUI_EVENT_SCROLLINC:
        if (pModel) {
            // Only the bar's own event scrolls down; from another caller it just reports a change
            // and goes to the base. Nothing moves once the remaining rows fit, so the last page is
            // not scrolled away.
            if (pCaller == pScrollBar) {
                int nSum = 0, i = nFirstVisible;
                for (; i < ItemCount() && nSum < nContentH + 2; i++)
                    nSum += RowSpan(i);
                if (nSum > nContentH + 1)
                    nFirstVisible = std::min(nFirstVisible + 1, i);
            }
            StateChanged();
        }
        return ZQUI_MODELBASED_COMMON::Invoke(pCaller, nId, args);
    case ZQUI_EVENT_SCROLLDEC:
        if (pModel) {
            // Needs no test of the caller or the heights, since the top is the only limit.
            nFirstVisible = std::max(nFirstVisible - 1, 0);
            StateChanged();
        }
        return ZQUI_MODELBASED_COMMON::Invoke(pCaller, nId, args);
    case ZQUI_UPDATE:
        // Brings the list up to date at once (the layer would at its next render).
        LoadResources();
        Render();
        return ZQUI_OK;
    default:
        return ZQUI_MODELBASED_COMMON::Invoke(pCaller, nId, args);
    }
}
// clang-format on
