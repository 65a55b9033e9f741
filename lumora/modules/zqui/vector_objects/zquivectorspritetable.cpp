/*
 * Shows one page of a model's items as a grid of cells, each holding a text and optional
 * background, icon and sub icon sprites. Layout drops the old cells, corrects page and selection
 * and places the grid; Render then has DrawItems make the cells on demand and add their sprites at
 * computed positions. nSelectedItem counts through the whole model, and nPage is derived from it
 * whenever the selection moves. Taps, arrow keys and paging all go through SelectItem, which
 * unmarks the old item, marks the new one and decides whether the selection script runs. Changes
 * to the cell geometry clear the cells, so the next drawing builds them afresh.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>

static const CommandTableEntry aSpriteTableMembers[] = {
    {"ALIGN", ZQUI_ALIGN},
    {"ICONALIGN", ZQUI_ICONALIGN},
    {"SUBICONALIGN", ZQUI_SUBICONALIGN},
    {"VALIGN", ZQUI_VALIGN},
    {"ICONVALIGN", ZQUI_ICONVALIGN},
    {"SUBICONVALIGN", ZQUI_SUBICONVALIGN},
    {"SETSELECTION", ZQUI_SETSELECTION},
    {"ICONW", ZQUI_ICONW},
    {"ONCLICK", ZQUI_ONCLICK},
    {"ONRELEASE", ZQUI_ONRELEASE},
    {"TWOLINEOFFSET", ZQUI_TWOLINEOFFSET},
    {"BG", ZQUI_BG},
    {"COL", ZQUI_COL},
    {"ROW", ZQUI_ROW},
    {"CELLW", ZQUI_CELLW},
    {"CELLH", ZQUI_CELLH},
    {"SETNEXTPAGE", ZQUI_SETNEXTPAGE},
    {"SETPREVIOUSPAGE", ZQUI_SETPREVIOUSPAGE},
    {"SETCONTROLS", ZQUI_SETCONTROLS},
    {"RELEASECONTROLS", ZQUI_RELEASECONTROLS},
    {"ZOOM", ZQUI_ZOOM},
    {"GETSELECTEDTEXT", ZQUI_GETSELECTEDTEXT},
    {"SELECTION", ZQUI_SELECTION},
    {"SELECTNEXT", ZQUI_SELECTNEXT},
    {"SELECTPREVIOUS", ZQUI_SELECTPREVIOUS},
    {"GETNTEXT", ZQUI_GETNTEXT},
    {"GETSELECTEDITEMTEXT", ZQUI_GETSELECTEDITEMTEXT},
    {"SETPHASEMODEL", ZQUI_SETPHASEMODEL},
    {"CELLBMP", ZQUI_CELLBMP},
    {"SIMPLECLICKSELECT", ZQUI_SIMPLECLICKSELECT},
    {"SETCOUNTERSCRIPT", ZQUI_SETCOUNTERSCRIPT},
    {"GETSELECTIONIDX", ZQUI_GETSELECTIONIDX},
    {"NEEDINITIALAUTOEVENTS", ZQUI_NEEDINITIALAUTOEVENTS},
    {nullptr, -1},
};

// An nFirstClickTick of -1 means that no item has been tapped yet; OnPenUp tests for it.
ZQUI_VECTOR_SPRITETABLE::ZQUI_VECTOR_SPRITETABLE(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_MODELBASED_COMMON(pLayerIn), nCellW(0), nCellH(0), nRows(0), nCols(0), nPage(0),
      bSimpleClickSelect(0), nTwoLineOffset(0), pOnClick(nullptr), pOnRelease(nullptr),
      pCounterScript(nullptr), nVAlignOffset(0), nIconVAlignOffset(0), nSubIconVAlignOffset(0),
      nAlignOffset(0), nIconAlignOffset(0), nSubIconAlignOffset(0), nVAlign(-1), nIconVAlign(-1),
      nSubIconVAlign(-1), nAlign(ALIGN_CENTER), nIconAlign(ALIGN_CENTER),
      nSubIconAlign(ALIGN_CENTER), pBtnNext(nullptr), pBtnPrev(nullptr), pCellSprite(nullptr),
      nFirstClickTick(-1), nClickSelection(-1), nPenX(-1), nPenY(-1), nIconW(0),
      bNeedInitialAutoEvents(0)
{
    for (int& n : aPadding)
        n = 0;
    nZoom = SPRITE_ZOOM_ONE;
    nSelectedItem = 0; // the first layout corrects it
}

ZQUI_VECTOR_SPRITETABLE::~ZQUI_VECTOR_SPRITETABLE()
{
    ClearItems();
    delete pCellSprite; // out of its layer with it
    // The member is null before the sprite is deleted, so the base destructor, which runs later,
    // finds no stale pointer.
    ZQSPRITE* pSel = pSelectionSprite;
    pSelectionSprite = nullptr;
    DeleteLayerSprite(pSel);
    lCells.Clear();
}

const char* ZQUI_VECTOR_SPRITETABLE::GetTypeName()
{
    return "SPRITETABLE";
}

// Rounds up: 10 items on pages of 4 give (10 + 3) / 4 = 3 pages. HasGrid is asked first because
// PageSize is the divisor.
int ZQUI_VECTOR_SPRITETABLE::PageCount()
{
    int n = ItemCount();
    if (!HasGrid() || n <= 0)
        return 0;
    return int((unsigned(n) + unsigned(PageSize()) - 1) / unsigned(PageSize()));
}

// The selection can lie beyond a model that has shrunk. Callers use pModel untested when the
// result is not -1, so this relies on ItemCount being 0 without a model.
int ZQUI_VECTOR_SPRITETABLE::SelectedInModel()
{
    return nSelectedItem >= 0 && nSelectedItem < ItemCount() ? nSelectedItem : -1;
}

// ---- Selection --------------------------------------------------------------------------------

void ZQUI_VECTOR_SPRITETABLE::SelectItem(int nIndex, int bAutomatic)
{
    if (nIndex != nSelectedItem) {
        // Has to run before nSelectedItem changes, because HideSelection finds the old cell
        // through it.
        if (nSelectedItem != -1)
            HideSelection();
        nSelectedItem = nIndex;
        // Clearing the selection goes back to the first page and leaves before the selection
        // script.
        if (nIndex == -1) {
            nPage = 0;
            return;
        }
        // Set before ShowSelection, which marks the item only if it lies on nPage. With pages of
        // 4, item 7 is on page 1.
        nPage = HasGrid() ? int(unsigned(nIndex) / unsigned(PageSize())) : 0;
        ShowSelection();
    }
    // Also reached when the item was already selected, so tapping it again runs the script again.
    // Automatic moves stay silent unless NEEDINITIALAUTOEVENTS is on.
    if (!bAutomatic || bNeedInitialAutoEvents)
        RunScript(pOnItemSelected);
}

void ZQUI_VECTOR_SPRITETABLE::SetSelection(int nIndex)
{
    // Changes only the two fields: no script runs and no sprite is touched here, unlike in
    // SelectItem. An index outside the model, or no model, clears the selection.
    if (pModel && nIndex >= 0 && nIndex < pModel->GetCount()) {
        nSelectedItem = nIndex;
        nPage = HasGrid() ? nIndex / PageSize() : 0;
    } else {
        nSelectedItem = -1;
        nPage = 0;
    }
}

void ZQUI_VECTOR_SPRITETABLE::ClearSelection()
{
    nSelectedItem = -1;
    nPage = 0;
}

void ZQUI_VECTOR_SPRITETABLE::SelectByText(const char16_t* pText)
{
    int i = -1;
    if (pModel && pText) {
        // The item texts are searched first and the labels only if that fails; a negative index
        // means not found, and then the selection is cleared.
        i = pModel->FindText(pText);
        if (i < 0)
            i = pModel->FindLabel(pText);
    }
    if (i >= 0)
        SetSelection(i);
    else
        ClearSelection();
}

void ZQUI_VECTOR_SPRITETABLE::SelectNext()
{
    ZQASSERT(FALSE);
}

void ZQUI_VECTOR_SPRITETABLE::SelectPrevious()
{
    ZQASSERT(FALSE);
}

// ---- Cells ------------------------------------------------------------------------------------

SPRITETABLE_CELL* ZQUI_VECTOR_SPRITETABLE::FindCell(int nIndex)
{
    // Only cells made since the last ClearItems are found. The result points into lCells, so don't
    // keep it across MakeCell, which adds to that list.
    for (int i = 0; i < lCells.GetCount(); i++) {
        if (lCells[i].nItem == nIndex)
            return &lCells[i];
    }
    return nullptr;
}

SPRITETABLE_CELL* ZQUI_VECTOR_SPRITETABLE::GetCell(int nIndex)
{
    // Cells are made on first use and then reused by later drawings. Null means that the item has
    // no text.
    SPRITETABLE_CELL* c = FindCell(nIndex);
    return c ? c : MakeCell(nIndex, nAlign, nVAlign, 1);
}

SPRITETABLE_CELL* ZQUI_VECTOR_SPRITETABLE::MakeCell(int nIndex, int nTextAlign, int nTextVAlign,
                                                    int bLineFeedTest)
{
    // Needs a model and an index inside it. An item without text is turned away before any sprite
    // exists, so nothing has to be freed.
    const char16_t* pText = pModel->GetItemText(nIndex);
    if (!pText)
        return nullptr;
    SPRITETABLE_CELL c{};
    c.nItem = nIndex;
    // Centred and justified text may fill the whole cell, other text loses its offset: a cell of
    // 200 with offset 20 leaves 180.
    int nWidth =
        nAlign == ALIGN_CENTER || nAlign == ALIGN_JUSTIFIED ? nCellW : nCellW - nAlignOffset;
    // Character 10 is the line feed. The flag lets DrawItems add nTwoLineOffset to vertically
    // centred text.
    for (const char16_t* p = pText; bLineFeedTest && *p; p++)
        c.bMultiLine |= *p == 10;
    int nOutX = 0;
    c.pText = RenderTextFit(pText, nWidth, &nOutX, &c.nTextAnchor, nTextAlign, nTextVAlign, 0);
    // ClearItems deletes this sprite with the cell, so the cell owns what the model returns here.
    c.pIcon = pModel->GetItemIcon(nIndex);
    // The phase model may be shorter than the item model; items past its end get no sub icon.
    c.pSubIcon = pPhaseModel && nIndex < pPhaseModel->GetCount() ? pPhaseModel->GetItemIcon(nIndex)
                                                                 : nullptr;
    c.pBack = pCellSprite && pCellSprite->pBase ? new ZQSPRITE(pCellSprite) : nullptr;
    lCells.Add(c);
    return &lCells[lCells.GetCount() - 1];
}

void ZQUI_VECTOR_SPRITETABLE::ClearItems()
{
    // All item sprites leave the layer before they are deleted. Cells often lack an icon or a
    // background, so DeleteLayerSprite has to accept null.
    RemoveItemsFromLayer();
    for (int i = 0; i < lCells.GetCount(); i++) {
        SPRITETABLE_CELL& c = lCells[i];
        DeleteLayerSprite(c.pBack);
        DeleteLayerSprite(c.pIcon);
        DeleteLayerSprite(c.pSubIcon);
        DeleteLayerSprite(c.pText);
    }
    lCells.Clear();
}

// ---- Layout and drawing -----------------------------------------------------------------------

void ZQUI_VECTOR_SPRITETABLE::Layout()
{
    ClearItems();
    int nTarget = -1;
    if (pModel) {
        int n = pModel->GetCount();
        // Keeps the page inside a model that has shrunk: page 4 becomes 1 when only 2 pages are
        // left.
        if (n > 0)
            nPage = std::min(nPage, std::max(PageCount() - 1, 0));
        // An empty model gives -1. With items but no selection the first item is chosen, except
        // after SIMPLECLICKSELECT, which leaves nothing selected until the user picks an item.
        nTarget = std::min(nSelectedItem, n - 1);
        if (nTarget == -1 && n > 0 && !bSimpleClickSelect)
            nTarget = 0;
        // Brings the field to the same value as nTarget, so SelectItem sees no change and runs no
        // deselection script. A selection of 9 in a model cut to 4 items becomes 3.
        if (nSelectedItem >= n)
            nSelectedItem = n - 1;
    } else {
        nPage = 0;
    }
    if (IsVisible() && pModel && HasGrid()) {
        nContentW = nCellW * nCols;
        nContentH = nCellH * nRows;
        PlaceContent();
    } else {
        nContentW = 0;
        nContentH = 0;
    }
    // Comes last because marking the item needs the position PlaceContent has just worked out. It
    // counts as an automatic move.
    SelectItem(nTarget, 1);
}

void ZQUI_VECTOR_SPRITETABLE::Render()
{
    // Only the layer is emptied; the cells stay, so DrawItems can add the same sprites again. An
    // invisible table simply stays out.
    RemoveItemsFromLayer();
    if (IsVisible())
        DrawItems();
}

// The offset is added in every mode, so a negative one moves end-aligned content inwards. In a
// cell of 100, content 40 wide starts at 60 for ALIGN_END and at 30 when centred; modes not tested
// here are centred too.
int ZQUI_VECTOR_SPRITETABLE::AlignX(int nMode, int nOffset, int nWidth) const
{
    if (nMode == ALIGN_START)
        return nOffset;
    if (nMode == ALIGN_END)
        return nCellW - nWidth + nOffset;
    return (nCellW - nWidth) / 2 + nOffset;
}

int ZQUI_VECTOR_SPRITETABLE::AlignY(int nMode, int nOffset, int nHeight) const
{
    if (nMode == ALIGN_START)
        return nOffset;
    if (nMode == ALIGN_CENTER)
        return nOffset + nCellH / 2 - nHeight / 2;
    if (nMode == ALIGN_END)
        return nOffset + nCellH - nHeight;
    // Any other mode puts the content 5 pixels below the top of the cell and ignores the offset.
    return 5;
}

// bZoom is 0 for the text sprites, which keep their own size while the pictures of the cell are
// zoomed.
static void Dress(ZQSPRITE* p, int nAlpha, int nRotate, int nZoom, int bZoom)
{
    p->SetAlpha(BYTE(nAlpha));
    if (nRotate)
        p->SetRotate(nRotate);
    if (bZoom) {
        p->SetZoom(DWORD(nZoom));
        if (nZoom != SPRITE_ZOOM_ONE)
            p->Flags = (p->Flags & ~RZ_MASK) | RZ_ZOOMED;
    }
    p->Show(1);
}

void ZQUI_VECTOR_SPRITETABLE::DrawItems()
{
    int nPages = PageCount();
    // An empty model has 0 pages, so it is caught by the page test as well.
    if (!pModel || !HasGrid() || nPage >= nPages)
        return;
    int n = pModel->GetCount();
    // On page 2 with 4 cells a page and 10 items, this runs from item 8 up to, but not including,
    // min(12, 10) = 10.
    int nFirst = nPage * PageSize();
    int nEnd = std::min(nFirst + PageSize(), n);
    UpdatePageButtons();
    int i = nFirst;
    for (int nRow = 0; nRow < nRows && i < nEnd; nRow++) {
        for (int nCol = 0; nCol < nCols && i < nEnd; nCol++) {
            SPRITETABLE_CELL* c = GetCell(i);
            if (!c)
                continue; // an item without text: the position stays empty
            i++;
            int x = nScreenX + nCellW * nCol;
            int y = nScreenY + nCellH * nRow;
            // Within a cell the depths are Z + 1 for the background, Z + 2 for the sub icon, Z + 3
            // for the icon and Z + 7 for the text; the selection sprite gets Z + 10.
            if (c->pBack) {
                Dress(c->pBack, nAlpha, nRotate, nZoom, 1);
                AddItemSprite(c->pBack, x, y, Z + 1);
            }
            if (c->pIcon) {
                Dress(c->pIcon, nAlpha, nRotate, nZoom, 1);
                AddItemSprite(c->pIcon, x + AlignX(nIconAlign, nIconAlignOffset, c->pIcon->SizeX),
                              y + AlignY(nIconVAlign, nIconVAlignOffset, c->pIcon->SizeY), Z + 3);
            }
            // Height of the sub icon, or 0 without one; text with no vertical mode is centred in
            // the space below it. In a cell of 100 with a sub icon of 40 and text of 20, ty is
            // (100 - 40 - 20) / 2 + 40 = 60.
            int s = 0;
            if (c->pSubIcon) {
                s = c->pSubIcon->SizeY;
                Dress(c->pSubIcon, nAlpha, nRotate, nZoom, 1);
                AddItemSprite(
                    c->pSubIcon, x + AlignX(nSubIconAlign, nSubIconAlignOffset, c->pSubIcon->SizeX),
                    y + AlignY(nSubIconVAlign, nSubIconVAlignOffset, c->pSubIcon->SizeY), Z + 2);
            }
            if (c->pText) {
                int ty;
                // The first three modes line up the text's anchor, not its top edge, so the anchor
                // is subtracted.
                if (nVAlign == ALIGN_START)
                    ty = nVAlignOffset - c->nTextAnchor;
                else if (nVAlign == ALIGN_CENTER)
                    ty = nVAlignOffset + nCellH / 2 - c->nTextAnchor +
                         (c->bMultiLine ? nTwoLineOffset : 0);
                else if (nVAlign == ALIGN_END)
                    ty = nVAlignOffset + nCellH - c->nTextAnchor;
                else
                    ty = (nCellH - s - c->pText->SizeY) / 2 + s;
                Dress(c->pText, nAlpha, nRotate, nZoom, 0);
                AddItemSprite(c->pText, x + AlignX(nAlign, nAlignOffset, c->pText->SizeX), y + ty,
                              Z + 7);
            }
            DrawCellExtra(c, x, y);
        }
    }
    // Done after the loop, because without a selection sprite the mark is a phase of the cell's
    // background, and that cell must exist by now. With nFirst 8 and 2 columns, item 11 is in
    // column 1, row 1.
    if (nSelectedItem >= nFirst && nSelectedItem < nEnd)
        PlaceSelection((nSelectedItem - nFirst) % nCols, (nSelectedItem - nFirst) / nCols);
}

void ZQUI_VECTOR_SPRITETABLE::PlaceSelection(int nColumn, int nRow)
{
    if (!HasGrid())
        return;
    if (pSelectionSprite && pSelectionSprite->pBase) {
        // Added to the layer only if it isn't there yet; the position 0, 0 is provisional, as
        // SetPos below sets the real one.
        if (!pSelectionSprite->pLayer) {
            if (nZoom != SPRITE_ZOOM_ONE)
                pSelectionSprite->Flags = (pSelectionSprite->Flags & ~RZ_MASK) | RZ_ZOOMED;
            pSelectionSprite->SetZoom(DWORD(2 * nZoom));
            AddItemSprite(pSelectionSprite, 0, 0, Z + 10);
        }
        int x = nScreenX + nColumn * nCellW +
                int(int64_t(nCellW - pSelectionSprite->SizeX) * nZoom / SPRITE_ZOOM_ONE);
        pSelectionSprite->SetPos(x, nScreenY + nRow * nCellH, Z + 10);
        pSelectionSprite->Show(1);
        return;
    }
    // Without a selection sprite the background shows phase 1 instead, so an item without a
    // background gets no mark. HideSelection puts phase 0 back.
    for (int i = 0; i < lCells.GetCount(); i++) {
        if (lCells[i].nItem == nSelectedItem && lCells[i].pBack)
            lCells[i].pBack->SetPhase(1);
    }
}

void ZQUI_VECTOR_SPRITETABLE::ShowSelection()
{
    // Marks nothing if the selection is on another page. The test for -1 comes first because its
    // remainder would be negative. With pages of 4 and 2 columns, item 7 is 3 within its page:
    // column 1, row 1.
    if (HasGrid() && nSelectedItem >= 0 && nSelectedItem / PageSize() == nPage)
        PlaceSelection(nSelectedItem % PageSize() % nCols, nSelectedItem % PageSize() / nCols);
}

void ZQUI_VECTOR_SPRITETABLE::HideSelection()
{
    if (pSelectionSprite && pSelectionSprite->pBase) {
        pSelectionSprite->Show(0);
    } else {
        for (int i = 0; i < lCells.GetCount(); i++) {
            if (lCells[i].nItem == nSelectedItem && lCells[i].pBack)
                lCells[i].pBack->SetPhase(0);
        }
    }
    RunScript(pOnItemDeselected);
}

// ---- Paging -----------------------------------------------------------------------------------

static void DisableButton(ZQUI_VECTOR_COMMON* b)
{
    // The button is drawn in phase 0 before it is disabled, so it doesn't stay in a pressed look.
    b->nPhase = 0;
    b->Render();
    b->Disable();
}

void ZQUI_VECTOR_SPRITETABLE::UpdatePageButtons()
{
    // Paging buttons work only as a pair; with one of them missing neither is touched.
    if (!pBtnNext || !pBtnPrev)
        return;
    if (nPage > 0)
        pBtnPrev->Enable();
    else
        DisableButton(pBtnPrev);
    // On page 2 of 3 the test is 3 < 3, so the next button is disabled; with no pages at all both
    // are.
    if (nPage + 1 < PageCount())
        pBtnNext->Enable();
    else
        DisableButton(pBtnNext);
    pBtnPrev->StateChanged();
    pBtnNext->StateChanged();
}

void ZQUI_VECTOR_SPRITETABLE::NextPage()
{
    // This also covers a missing grid, for which PageCount is 0. PrevPage doesn't ask PageCount
    // and so tests HasGrid itself.
    if (!pModel || nPage + 1 >= PageCount())
        return;
    HideSelection();
    ClearItems();
    // Moves to the first item of the new page and lets SelectItem set nPage: from page 0 with 6
    // cells a page, item 6 leads to page 1.
    SelectItem((nPage + 1) * PageSize(), 1);
    StateChanged();
}

void ZQUI_VECTOR_SPRITETABLE::PrevPage()
{
    if (!pModel || nPage <= 0 || !HasGrid())
        return;
    HideSelection();
    ClearItems();
    SelectItem((nPage - 1) * PageSize(), 1);
    StateChanged();
}

std::string ZQUI_VECTOR_SPRITETABLE::GetPageText()
{
    if (!pModel)
        return "0/0";
    int nPages = PageCount();
    // Pages are shown counting from 1, so page 0 of 3 reads "1/3"; a model without pages reads
    // "0/0".
    return std::to_string(nPages > 0 ? nPage + 1 : 0) + "/" + std::to_string(nPages);
}

void ZQUI_VECTOR_SPRITETABLE::SetControls(ZQUI_VECTOR_COMMON* pNext, ZQUI_VECTOR_COMMON* pPrev)
{
    pBtnNext = pNext;
    pBtnPrev = pPrev;
    UpdatePageButtons();
}

void ZQUI_VECTOR_SPRITETABLE::ReleaseControls()
{
    // The buttons are shown again and let go, not deleted. With the pointers null,
    // UpdatePageButtons leaves them alone from then on.
    for (ZQUI_VECTOR_COMMON** pp : {&pBtnNext, &pBtnPrev}) {
        if (*pp) {
            (*pp)->Show();
            (*pp)->StateChanged();
            *pp = nullptr;
        }
    }
}

void ZQUI_VECTOR_SPRITETABLE::RunCounterScript()
{
    RunScript(pCounterScript);
}

// ---- Pen and keys -----------------------------------------------------------------------------

int ZQUI_VECTOR_SPRITETABLE::OnPenDown(int, int)
{
    // Only takes the press; the item is chosen when the pen goes up.
    return HasGrid() ? 1 : 0;
}

void ZQUI_VECTOR_SPRITETABLE::Activate()
{
    // OnPenUp stores the selection in nClickSelection before it selects the tapped item, so
    // equality means that the item was already selected. The second sound is then used if there is
    // one.
    int bAgain = nClickSelection == nSelectedItem;
    if (!bNoSound)
        PlayUISound(15, bAgain && szSound2 ? szSound2 : szSound);
}

int ZQUI_VECTOR_SPRITETABLE::OnPenUp(int x, int y)
{
    nPenX = x;
    nPenY = y;
    nClickSelection = nSelectedItem;
    if (!pModel || !HasGrid())
        return 0;
    // A pen left of or above the grid gives a negative difference, which as unsigned is huge: -5
    // with cells of 100 gives column 42949672, so one upper-bound test rejects both sides.
    unsigned nCol = unsigned(x - nScreenX) / unsigned(nCellW);
    unsigned nRow = unsigned(y - nScreenY) / unsigned(nCellH);
    // Beside or below the grid (or left of or above it) is no item.
    int64_t nItem = (int64_t(nPage) * nRows + nRow) * nCols + nCol;
    // The item test is needed for the last page, whose grid can have empty positions. With 2 rows
    // and 3 columns, page 1, row 1, column 2 is item (1 * 2 + 1) * 3 + 2 = 11.
    if (nCol >= unsigned(nCols) || nRow >= unsigned(nRows) || nItem >= pModel->GetCount()) {
        PlayUISound(4, nullptr);
        return 0;
    }
    SelectItem(int(nItem), 0);
    Activate();
    // The owner gets the event only if no ONCLICK script ran.
    int bEvent = !RunScript(pOnClick);
    if (bEvent)
        ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    if (nFirstClickTick == -1) {
        // The mask keeps the tick from being negative, so it can never equal the -1 that stands
        // for no tap.
        nFirstClickTick = int(ZQOSGetTickCount() & 0x7FFFFFFF);
        nClickSelection = nSelectedItem;
        return 0;
    }
    // nClickSelection still holds the selection from before this tap, so a match means the
    // selected item was tapped again.
    if (nClickSelection == nSelectedItem) {
        RunScript(pOnDblClick);
        return 1;
    }
    return bEvent ? 1 : 0;
}

int ZQUI_VECTOR_SPRITETABLE::OnKeyDown(int nKey, int)
{
    if (!HasGrid() || !pModel)
        return 0;
    int c = nCols, r = nRows;
    int n = pModel->GetCount();
    if (n <= 0)
        return 0;
    int s = nSelectedItem;
    int t = -1;
    // The comparison relies on the arrow key codes being no greater than ZQUIKEY_DOWN. RETURN is
    // taken even now, since OnKeyUp acts on it.
    if (s < 0 || s >= n) {
        // Nothing selected: an arrow selects the first item of the page.
        if (nKey > ZQUIKEY_DOWN)
            return nKey == ZQUIKEY_RETURN ? 1 : 0;
        t = std::min(nPage * c * r, n - 1);
    } else {
        switch (nKey) {
        // From the first column it goes to the last column of the same row on the page before:
        // with 3 columns and 2 rows, item 6 leads to 6 - 6 + 3 - 1 = 2.
        case ZQUIKEY_LEFT:
            if (s % c != 0)
                t = s - 1;
            else if (nPage > 0)
                t = s - c * r + c - 1;
            break;
        // The mirror of LEFT: with 3 columns, 2 rows and 8 items, item 2 leads to 2 + 6 - 2 = 6,
        // while item 5 would reach 9 and is cut to 7.
        case ZQUIKEY_RIGHT:
            if (s % c < c - 1 && s < n - 1)
                t = s + 1;
            else if ((nPage + 1) * c * r < n)
                t = std::min(s + c * r - (c - 1), n - 1);
            break;
        // Items are numbered on across pages, so the top row of one page leads to the bottom row
        // of the page before without a special case.
        case ZQUIKEY_UP:
            if (s >= c)
                t = s - c;
            break;
        // With 8 items in 3 columns, item 5 leads to min(8, 7) = 7, while 6 and 7, in the partly
        // filled last row, don't move.
        case ZQUIKEY_DOWN:
            if (s < n - n % c)
                t = std::min(s + c, n - 1);
            break;
        case ZQUIKEY_RETURN:
            return 1;
        default:
            return 0;
        }
        // No target in that direction: the key is reported as not handled and the selection stays.
        if (t < 0)
            return 0;
    }
    // Counts as automatic, so moving with the arrows doesn't normally run the selection script;
    // OnKeyUp runs it when RETURN is released.
    SelectItem(t, 1);
    RunCounterScript();
    ContentChanged();
    return 1;
}

int ZQUI_VECTOR_SPRITETABLE::OnKeyUp(int nKey, int)
{
    if (nKey != ZQUIKEY_RETURN || !HasGrid())
        return 0;
    // RETURN acts as a click and a double click in one: the selection, click and double click
    // scripts run in this order. Setting nClickSelection first makes Activate choose the second
    // sound if there is one.
    nClickSelection = nSelectedItem;
    RunScript(pOnItemSelected);
    Activate();
    if (!RunScript(pOnClick))
        ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    RunScript(pOnDblClick);
    return 1;
}

// The variable gets the model's id of the item, not its index, and is cleared when nothing valid
// is selected.
void ZQUI_VECTOR_SPRITETABLE::GetValue(ZQUIVAR* v)
{
    int i = SelectedInModel();
    if (i >= 0)
        v->SetInteger(pModel->GetItemId(i));
    else
        v->ClearMember();
}

// ---- Resources --------------------------------------------------------------------------------

void ZQUI_VECTOR_SPRITETABLE::FreeResources()
{
    // The cell backgrounds were made from pCellSprite, so they go before it is unloaded. DrawItems
    // makes the cells again when needed.
    ClearItems();
    if (pCellSprite)
        pCellSprite->Unload();
    ZQUI_MODELBASED_COMMON::FreeResources();
}

void ZQUI_VECTOR_SPRITETABLE::LoadResources()
{
    if (pCellSprite)
        pCellSprite->Load();
    ZQUI_MODELBASED_COMMON::LoadResources();
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_SPRITETABLE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aSpriteTableMembers, szName);
    return nId != -1 ? nId : ZQUI_MODELBASED_COMMON::FindMember(szName);
}

// Widens byte by byte, which is right for ASCII only; the page text passed in is digits and a
// slash.
static std::u16string TableWide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// clang-format off
int ZQUI_VECTOR_SPRITETABLE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // Scripts give pixel sizes for single resolution, so they are doubled here when needed; column
    // and row counts and the zoom are not.
    int nScale = IsDoubleResolution() ? 2 : 1;
    switch (nId) {
    case ZQUI_ALIGN:
    case ZQUI_ICONALIGN:
    case ZQUI_SUBICONALIGN: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        // ParseAlign fills the mode and the offset of the same part, so both pointers must be
        // chosen by the same id. Only the horizontal members pass the reading direction.
        int* pMode = nId == ZQUI_ALIGN ? &nAlign : nId == ZQUI_ICONALIGN ? &nIconAlign : &nSubIconAlign;
        int* pOffset = nId == ZQUI_ALIGN ? &nAlignOffset
                       : nId == ZQUI_ICONALIGN ? &nIconAlignOffset : &nSubIconAlignOffset;
        *pMode = ZQUILAYER_VECTOR::ParseAlign(args[0], pOffset, bLeftToRight, 1);
        ContentChanged();
        return ZQUI_OK;
    }
    case ZQUI_VALIGN:
    case ZQUI_ICONVALIGN:
    case ZQUI_SUBICONVALIGN: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        int* pMode = nId == ZQUI_VALIGN ? &nVAlign : nId == ZQUI_ICONVALIGN ? &nIconVAlign : &nSubIconVAlign;
        int* pOffset = nId == ZQUI_VALIGN ? &nVAlignOffset
                       : nId == ZQUI_ICONVALIGN ? &nIconVAlignOffset : &nSubIconVAlignOffset;
        *pMode = ZQUILAYER_VECTOR::ParseAlign(args[0], pOffset, 1, 0);
        ContentChanged();
        return ZQUI_OK;
    }
    case ZQUI_SETSELECTION:
        ZQASSERT(args.GetCount()==1);
        // An integer is an index and wide text is searched as it is, but a narrow string is
        // translated first, because the model is searched by the text in the current language.
        if (args[0]->isInteger())
            SetSelection(args[0]->nValue);
        else if (args[0]->isWString())
            SelectByText(args[0]->wValue);
        else if (args[0]->isString())
            SelectByText(theDictionary.Translate(args[0]->szValue));
        else
            ZQASSERT(FALSE);
        return ZQUI_OK;
    case ZQUI_ICONW:
        ZQASSERT(args[0]->isInteger());
        nIconW = args[0]->nValue * nScale;
        return ZQUI_OK;
    case ZQUI_ONCLICK:
        return AttachScript(pOnClick, args[0], "ONCLICK");
    case ZQUI_ONRELEASE:
        return AttachScript(pOnRelease, args[0], "ONRELEASE");
    case ZQUI_TWOLINEOFFSET:
        ZQASSERT(args[0]->isInteger());
        nTwoLineOffset = args[0]->nValue * nScale;
        return ZQUI_OK;
    case ZQUI_BG:
    case ZQUI_CELLBMP:
        ZQASSERT(args[0]->isString());
        // The existing backgrounds come from the old picture, so the cells must go before it is
        // replaced.
        ClearItems();
        SetPicture(args[0]->szValue, pCellSprite);
        return ZQUI_OK;
    case ZQUI_COL:
    case ZQUI_ROW:
    case ZQUI_CELLW:
    case ZQUI_CELLH:
    case ZQUI_ZOOM: {
        ZQASSERT(args[0]->isInteger());
        // Existing cells hold text fitted to the old cell width, so they are dropped before any of
        // these values changes.
        ClearItems();
        int n = args[0]->nValue;
        switch (nId) {
        case ZQUI_COL: nCols = n; break;
        case ZQUI_ROW: nRows = n; break;
        case ZQUI_CELLW: nCellW = n * nScale; break;
        case ZQUI_CELLH: nCellH = n * nScale; break;
        default: nZoom = n; break;
        }
        ContentChanged();
        return ZQUI_OK;
    }
    case ZQUI_SETNEXTPAGE:
        NextPage();
        return ZQUI_OK;
    case ZQUI_SETPREVIOUSPAGE:
        PrevPage();
        return ZQUI_OK;
    case ZQUI_SETCONTROLS: {
        ZQASSERT(args[0]->isString());
        ZQASSERT(args[1]->isString());
        // The cast isn't checked at run time, so both names must belong to ZQUI_VECTOR_COMMON
        // widgets; the assertions only catch names that aren't found.
        ZQUI_VECTOR_COMMON* _pBtnNext = static_cast<ZQUI_VECTOR_COMMON*>(Screen()->FindWidget(args[0]->szValue));
        ZQUI_VECTOR_COMMON* _pBtnPrev = static_cast<ZQUI_VECTOR_COMMON*>(Screen()->FindWidget(args[1]->szValue));
        ZQASSERT(_pBtnNext);
        ZQASSERT(_pBtnPrev);
        SetControls(_pBtnNext, _pBtnPrev);
        return ZQUI_OK;
    }
    case ZQUI_RELEASECONTROLS:
        ReleaseControls();
        return ZQUI_OK;
    case ZQUI_GETSELECTEDTEXT: {
        ZQASSERT(args.GetCount()==1);
        // Here a selection is required, while GETSELECTEDITEMTEXT gives empty text without one.
        ZQASSERT(nSelectedItem>=0);
        int i = SelectedInModel();
        const char16_t* p = i >= 0 ? pModel->GetItemText(i) : nullptr;
        return WriteText(args[0], p ? p : u"");
    }
    case ZQUI_GETSELECTEDITEMTEXT: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        int i = SelectedInModel();
        const char16_t* p = i >= 0 ? pModel->GetItemText(i) : nullptr;
        return WriteText(args[0], p ? p : u"");
    }
    case ZQUI_SELECTION:
        ZQASSERT(args[0]->isString());
        // The old sprite is dropped from the item sprites before SetPicture works on the pointer.
        ForgetItemSprite(pSelectionSprite);
        SetPicture(args[0]->szValue, pSelectionSprite);
        pSelectionSprite->Flags = (pSelectionSprite->Flags & ~RZ_MASK) | RZ_ZOOMED;
        pSelectionSprite->SetZoom(DWORD(nZoom));
        nSelectionHeight = pSelectionSprite->IsLoaded() ? pSelectionSprite->SizeY : 0;
        return ZQUI_OK;
    case ZQUI_SELECTNEXT:
        SelectNext();
        return ZQUI_OK;
    case ZQUI_SELECTPREVIOUS:
        SelectPrevious();
        return ZQUI_OK;
    case ZQUI_GETNTEXT:
        ZQASSERT(args.GetCount()==1);
        if (!args[0]->isString() && !args[0]->isObject())
            ZQASSERT(FALSE);
        return WriteText(args[0], TableWide(GetPageText()).c_str());
    case ZQUI_SETPHASEMODEL: {
        ZQASSERT(args[0]->isString());
        ZQUISPRITE* pSprite = new ZQUISPRITE(args[0]->szValue);
        pSprite->Load();
        SetModel(new ZQUIPHASEMODEL(pSprite));
        return ZQUI_OK;
    }
    case ZQUI_SIMPLECLICKSELECT:
        bSimpleClickSelect = 1;
        return ZQUI_OK;
    case ZQUI_SETCOUNTERSCRIPT:
        ZQASSERT(args[0]->isString());
        pCounterScript = Screen()->FindScript(args[0]->szValue);
        return ZQUI_OK;
    case ZQUI_GETSELECTIONIDX:
        ZQASSERT(args[0]->isInteger());
        // The argument is the output and is overwritten in place; -1 means no selection.
        args[0]->nValue = nSelectedItem;
        return ZQUI_OK;
    case ZQUI_NEEDINITIALAUTOEVENTS:
        // Without an argument this turns the events on; only an explicit 0 turns them off.
        bNeedInitialAutoEvents = BYTE(args.GetCount() == 0 || args[0]->nValue != 0);
        return ZQUI_OK;
    default:
        return ZQUI_MODELBASED_COMMON::Invoke(pCaller, nId, args);
    }
}
// clang-format on
