/*
 * Draws a model's items as a single column of rows, one page at a time, and moves a selection
 * through them by pen and keys. Layout takes the row height from the cell picture and makes one
 * copy of it per row; DrawItems then walks the page, gets each row's sprites from the cache behind
 * GetRow and places them. The index nPage * nRows is the first item on screen, and drawing, hit
 * testing and stepping all start from it. Pages turn only through the scripts of the page buttons,
 * so code that asks for another page has to look at nPage afterwards. HasRows guards drawing and
 * input, and OnPenUp needs it because it divides by the row height.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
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
#include <string>

static const CommandTableEntry aListTableMembers[] = {
    {"TWOLINEMODEL", ZQUI_TWOLINEMODEL},
    {"GETITEMLABEL", ZQUI_GETITEMLABEL},
    {"NEEDINITIALAUTOEVENTS", ZQUI_NEEDINITIALAUTOEVENTS},
    {"UPDATE", ZQUI_UPDATE},
    {"GETCOUNT", ZQUI_GETCOUNT},
    {nullptr, -1},
};

constexpr int TABLE_REPEAT_FIRST_MS = 450;
constexpr int TABLE_REPEAT_NEXT_MS = 150;

ZQUI_VECTOR_LISTTABLE::ZQUI_VECTOR_LISTTABLE(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_SPRITETABLE(pLayerIn), nRowHeight(0), nFirstVisible(0), bTwoLine(0),
      bAutoEvents(0), nRepeatTick(0), nRepeatCode(0), nRepeatDelay(0)
{
    // With one column a page holds exactly nRows items, which is what makes nPage * nRows the
    // first item of a page.
    nCols = 1;
}

ZQUI_VECTOR_LISTTABLE::~ZQUI_VECTOR_LISTTABLE()
{
    // The rows have to go here, as the base destructor knows nothing of lRows. Inside a destructor
    // the virtual call reaches this class's ClearItems.
    ClearItems();
    lRows.Clear();
    DeleteCellCopies();
}

const char* ZQUI_VECTOR_LISTTABLE::GetTypeName()
{
    return "LISTTABLE";
}

void ZQUI_VECTOR_LISTTABLE::DeleteCellCopies()
{
    for (int i = 0; i < lCellCopies.GetCount(); i++) {
        ZQSPRITE* p = lCellCopies[i];
        // The item sprite bookkeeping lets go of the copy before the delete, while the pointer is
        // still valid.
        ForgetItemSprite(p);
        DeleteLayerSprite(p);
    }
    lCellCopies.Clear();
}

// ---- Rows -------------------------------------------------------------------------------------

LISTTABLE_ROW* ZQUI_VECTOR_LISTTABLE::GetRow(int nIndex)
{
    // The cache is searched by item number, not by position, since items without text leave no
    // entry. The pointer returned leads into lRows and must not be kept past ClearItems.
    for (int i = 0; i < lRows.GetCount(); i++) {
        LISTTABLE_ROW& r = lRows[i];
        if (r.nItem == nIndex)
            return &r;
    }
    const char16_t* pText = pModel->GetItemText(nIndex);
    if (!pText)
        return nullptr;
    std::u16string sText(pText); // the next call on the model may overwrite it
    LISTTABLE_ROW r{};
    r.nItem = nIndex;
    // The row takes the icon over: ClearItems deletes it just like the rendered text.
    r.pIcon = pModel->GetItemIcon(nIndex);
    int nOutX = 0, nOutY = 0;
    if (!r.pIcon && bTwoLine) {
        const char16_t* pSub = pModel->GetItemSubText(nIndex);
        if (pSub) {
            // The second text at two thirds of the widget's font size.
            DWORD nOldFlags = nFlags;
            // Size and flags are both saved and put back, because the main text below must render
            // at the widget's own size. A font size of 20 gives 13 for the second text, as the
            // division rounds down.
            int nOldSize = nFontSize;
            nFontSize = GetFontSize() * 2 / 3;
            nFlags |= ZQUISET_FONTSIZE;
            r.pIcon = RenderText(pSub, &nOutX, &nOutY, 0);
            nFontSize = nOldSize;
            nFlags = nOldFlags;
            if (r.pIcon)
                r.pIcon->Flags |= 1;
        }
    }
    // Width kept free for the icon. An icon 20 wide with padding 4 reserves 28, so a cell of 200
    // leaves 200 - 28 - 3 = 169 for the text. With nIconW set, every row reserves the same width
    // whether it has an icon or not.
    int nReserved = r.pIcon ? r.pIcon->SizeX + 2 * nIconPadding : 0;
    if (nIconW)
        nReserved = nIconW + nIconPadding;
    int nAlignText = theDictionary.bR2L ? ALIGN_END : ALIGN_START;
    r.pText = RenderTextFit(sText.c_str(), nCellW - nReserved - 3, &nOutX, &r.nBaseline, nAlignText,
                            ALIGN_START, 0);
    // A text that renders to no sprite is still cached and still takes up its row; only an item
    // whose model text is null has no row at all.
    r.nTextHeight = r.pText ? r.pText->SizeY : 0;
    r.nIconHeight = r.pIcon ? r.pIcon->SizeY : 0;
    lRows.Add(r);
    return &lRows[lRows.GetCount() - 1];
}

void ZQUI_VECTOR_LISTTABLE::ClearItems()
{
    // The sprites leave the layer before they are deleted, so the layer is not left holding dead
    // pointers.
    RemoveItemsFromLayer();
    for (int i = 0; i < lRows.GetCount(); i++) {
        DeleteLayerSprite(lRows[i].pText);
        DeleteLayerSprite(lRows[i].pIcon);
    }
    lRows.Clear();
    nFirstVisible = 0;
}

// ---- Layout and drawing -----------------------------------------------------------------------

void ZQUI_VECTOR_LISTTABLE::Layout()
{
    // DrawItems works this out again, since the page or the number of rows may have changed by
    // then.
    nFirstVisible = nPage * nRows;
    if (nSelectedItem == -1 && lRows.GetCount() > 0) {
        nSelectedItem = 0;
        nPage = 0;
        nFirstVisible = 0;
    }
    // Until a cell picture has been laid out, nRowHeight keeps the constructor's 0 and HasRows
    // answers no.
    if (pCellSprite && pCellSprite->pBase) {
        nCellW = pCellSprite->SizeX;
        nCellH = pCellSprite->SizeY;
        nRowHeight = nCellH;
    }
    ZQUI_VECTOR_SPRITETABLE::Layout();
    // The old copies go even when no new ones can be made, so a layout without a cell picture
    // leaves none behind.
    DeleteCellCopies();
    if (!pCellSprite || !pCellSprite->pBase || !HasRows())
        return;
    for (int i = 0; i < nRows; i++) {
        ZQSPRITE* p = new ZQUISPRITE(static_cast<ZQSPRITE*>(pCellSprite));
        lCellCopies.Add(p);
        AddItemSprite(p, nScreenX, nScreenY + nCellH * i, Z);
    }
}

// Gives a sprite the widget's current alpha, rotation and zoom and shows it. It runs at every draw
// because cached sprites outlive a change of these values.
void ZQUI_VECTOR_LISTTABLE::Dress(ZQSPRITE* p)
{
    p->SetAlpha(nAlpha);
    if (nRotate)
        p->SetRotate(nRotate);
    p->SetZoom(DWORD(nZoom));
    if (nZoom != SPRITE_ZOOM_ONE)
        p->Flags = (p->Flags & ~RZ_MASK) | RZ_ZOOMED;
    p->Show(1);
}

void ZQUI_VECTOR_LISTTABLE::DrawItems()
{
    if (!pModel || !HasRows())
        return;
    nFirstVisible = nPage * nRows;
    for (int i = 0; i < lCellCopies.GetCount(); i++) {
        Dress(lCellCopies[i]);
        AddItemSprite(lCellCopies[i], nScreenX, nScreenY + nCellH * i, Z);
    }
    UpdatePageButtons();
    if (nSelectedItem >= 0)
        ShowSelection();
    else
        HideSelection();
    // The script runs at each DrawItems while bAutoEvents is set, not just at the first one.
    if (bAutoEvents)
        RunScript(nSelectedItem >= 0 ? pOnItemSelected : pOnItemDeselected);
    int nCount = pModel->GetCount();
    int nHeight = nCellH * nRows;
    int bR2L = theDictionary.bR2L;
    int y = 0;
    // Only an item that has a row moves y on, so an item without text leaves no gap. With cells 40
    // high and 5 rows the loop ends once y reaches 200, or sooner when the items run out.
    for (int i = nFirstVisible; i < nCount && y < nHeight; i++) {
        LISTTABLE_ROW* r = GetRow(i);
        if (!r)
            continue; // no text: no row
        int nX = nIconPadding;
        if (ZQSPRITE* pIcon = r->pIcon) {
            // In a fixed icon column the icon is centred: a width of 40 and an icon of 24 give an
            // offset of 8. Right-to-left rows instead measure the padding from the right edge of
            // the cell.
            int ix = nIconW ? (nIconW - pIcon->SizeX) / 2 : nIconPadding;
            if (bR2L)
                ix = nCellW - pIcon->SizeX - nIconPadding;
            Dress(pIcon);
            AddItemSprite(pIcon, nScreenX + ix, nScreenY + y + (nRowHeight - pIcon->SizeY) / 2,
                          Z + 2);
            nX += nIconW ? nIconW : pIcon->SizeX + nIconPadding;
        }
        if (ZQSPRITE* pText = r->pText) {
            // Mirroring keeps the same distance from the other edge: with nX 28, a cell of 200 and
            // a text of 100, the text starts at 72 and ends 28 short of the right edge.
            int tx = bR2L ? nCellW - nX - pText->SizeX : nX;
            Dress(pText);
            // Subtracting the text's own baseline puts texts of different heights on one line: a
            // row baseline of 30 and a text baseline of 18 place the sprite 12 pixels down.
            AddItemSprite(pText, nScreenX + tx, nScreenY + y + nBaselineInRow - r->nBaseline,
                          Z + 3);
        }
        y += nRowHeight;
    }
}

void ZQUI_VECTOR_LISTTABLE::ShowSelection()
{
    ZQUISPRITE* s = pSelectionSprite;
    if (!s || !s->pBase || !HasRows())
        return;
    // This position is provisional; SetPos below gives the real one. Z + 1 lies above the cell
    // copies at Z and below icons at Z + 2 and texts at Z + 3.
    if (!s->pLayer)
        AddItemSprite(s, nScreenX, nScreenY, Z + 1);
    int nFirst = nPage * nRows;
    // Page 1 of 5 rows shows items 5 to 9. A selection of -1 lies before every page and so hides
    // the picture too.
    if (nSelectedItem < nFirst || nSelectedItem >= nFirst + nRows) {
        s->Show(0);
        return;
    }
    // The picture is centred on its row in both directions. Item 7 on page 1 of 5 rows, with rows
    // of 40 and a picture 36 high, lands at 2 * 40 + 2 = 82 below the top.
    s->SetPos(nScreenX + (nCellW - s->SizeX) / 2,
              nScreenY + (nSelectedItem - nFirst) * nRowHeight + (nRowHeight - s->SizeY) / 2,
              Z + 1);
    s->Show(1);
}

void ZQUI_VECTOR_LISTTABLE::HideSelection()
{
    if (pSelectionSprite && pSelectionSprite->pBase)
        pSelectionSprite->Show(0);
}

// ---- Pen and keys -----------------------------------------------------------------------------

void ZQUI_VECTOR_LISTTABLE::ClickSound(int bAgain)
{
    if (!bNoSound)
        PlayUISound(15, bAgain && szSound2 ? szSound2 : szSound);
}

int ZQUI_VECTOR_LISTTABLE::OnPenUp(int x, int y)
{
    if (!pModel || !HasRows())
        return 0;
    nPenX = x;
    nPenY = y;
    // Remembers the item selected before this lift, so that a second tap on it can be told from a
    // tap on another item.
    nClickSelection = nSelectedItem;
    // The old selection is dropped, with its script, before the pen position is tested. A lift
    // beyond the last item therefore leaves nothing selected.
    if (nSelectedItem != -1) {
        HideSelection();
        RunScript(pOnItemDeselected);
        nSelectedItem = -1;
    }
    int nFirst = nPage * nRows;
    // Gives an index into the whole model, not into the page. With the top at 100, rows of 40 and
    // first item 5, y 190 gives (190 + 200 - 100) / 40 = 7. Positions above the table are caught
    // first because division rounds towards zero and would turn -5 / 40 into row 0. The 64-bit sum
    // keeps large item numbers from overflowing.
    int64_t nRow = y - nScreenY >= 0
                       ? (int64_t(y) + int64_t(nFirst) * nRowHeight - nScreenY) / nRowHeight
                       : -1;
    if (nRow < 0 || nRow >= pModel->GetCount()) {
        PlayUISound(4, nullptr);
        return 1;
    }
    int nItem = int(nRow);
    nSelectedItem = nItem;
    ClickSound(nItem == nClickSelection);
    ShowSelection();
    RunScript(pOnItemSelected);
    RunScript(pOnClick);
    // While nFirstClickTick is -1 the tap counts as a first one and runs no double-click script,
    // even on the item already selected. The mask keeps the stored tick from being negative and so
    // from looking like -1.
    if (nFirstClickTick == -1) {
        nFirstClickTick = int(ZQOSGetTickCount() & 0x7FFFFFFF);
        nClickSelection = nItem;
        return 1;
    }
    if (nItem == nClickSelection)
        RunScript(pOnDblClick);
    return 1;
}

// A page button's own scripts, as if it had been tapped.
void ZQUI_VECTOR_LISTTABLE::RunControl(ZQUI_VECTOR_COMMON* pButton)
{
    if (!pButton || !Screen())
        return;
    for (const char* szEvent : {"ONCLICK", "ONRELEASE"}) {
        // A button named NEXT runs NEXT_ONCLICK and then NEXT_ONRELEASE.
        std::string sName = std::string(pButton->UIObjectName) + "_" + szEvent;
        RunScript(Screen()->FindScript(sName.c_str()));
    }
}

// Codes 1 to 4 are those of nRepeatCode; 5 selects the last item of the page and serves OnKeyDown
// after paging back. Codes 1 and 2 stay within the page. Codes 3 and 4 report success even when
// the scripts turned no page.
int ZQUI_VECTOR_LISTTABLE::Step(int nCode)
{
    if (!pModel || !HasRows())
        return 0;
    int nFirst = nPage * nRows;
    int nCount = pModel->GetCount();
    int bDone = 0;
    switch (nCode) {
    case 1:
        if (nSelectedItem > nFirst) {
            HideSelection();
            nSelectedItem--;
            ShowSelection();
            bDone = 1;
        }
        break;
    case 2:
        if (nSelectedItem < nFirst + nRows - 1 && nSelectedItem < nCount - 1) {
            HideSelection();
            nSelectedItem++;
            ShowSelection();
            bDone = 1;
        }
        break;
    case 3:
        RunControl(pBtnPrev);
        bDone = 1;
        break;
    case 4:
        RunControl(pBtnNext);
        bDone = 1;
        break;
    case 5:
        if (nCount > 0) {
            HideSelection();
            // The last page may be short: first item 10, 5 rows and 12 items give min(14, 11) =
            // 11.
            nSelectedItem = std::min(nFirst + nRows - 1, nCount - 1);
            ShowSelection();
            bDone = 1;
        }
        break;
    default:
        break;
    }
    if (bDone) {
        RunCounterScript();
        StateChanged();
    }
    return bDone;
}

void ZQUI_VECTOR_LISTTABLE::StartRepeat(int nCode)
{
    nRepeatCode = nCode;
    nRepeatTick = ZQOSGetTickCount();
    nRepeatDelay = TABLE_REPEAT_FIRST_MS;
}

int ZQUI_VECTOR_LISTTABLE::OnKeyDown(int nKey, int)
{
    if (!IsEnabled() || !IsVisible() || !pModel || !HasRows())
        return 0;
    int nCount = pModel->GetCount();
    int nFirst = nPage * nRows;
    // A selection beyond the end, as after the model has shrunk, is treated like none. The test
    // relies on the numeric order of the key codes.
    if (nKey <= ZQUIKEY_DOWN && (nSelectedItem < 0 || nSelectedItem >= nCount)) {
        // Nothing selected: an arrow selects the first item of the page.
        if (nCount <= 0)
            return 0;
        nSelectedItem = std::min(nFirst, nCount - 1);
        ShowSelection();
        RunCounterScript();
        StateChanged();
        return 1;
    }
    switch (nKey) {
    case ZQUIKEY_UP:
        // Tick repeats the plain step only, so a held UP stops at the top of the page; turning the
        // page takes a new press. DOWN behaves likewise at the bottom.
        StartRepeat(1);
        if (nSelectedItem > nFirst)
            return Step(1);
        {
            // Only if the page really turned does the selection jump to the new page's last row.
            // On the first page it stays where it is.
            int nOldPage = nPage;
            Step(3);
            if (nPage != nOldPage)
                Step(5);
        }
        return 1;
    case ZQUIKEY_DOWN:
        StartRepeat(2);
        if (nSelectedItem < nFirst + nRows - 1 && nSelectedItem < nCount - 1)
            return Step(2);
        return Step(4);
    case ZQUIKEY_RIGHT:
        StartRepeat(4);
        return Step(4);
    case ZQUIKEY_LEFT:
        StartRepeat(3);
        return Step(3);
    // RETURN is claimed here but acts on release, in OnKeyUp.
    case ZQUIKEY_RETURN:
        return 1;
    default:
        return 0;
    }
}

int ZQUI_VECTOR_LISTTABLE::OnKeyUp(int nKey, int)
{
    // Releasing any key ends the repeat, not just the one that started it.
    nRepeatCode = 0;
    if (nKey != ZQUIKEY_RETURN)
        return 0;
    if (nSelectedItem < 0 || !pModel || !HasRows())
        return 1;
    int bAgain = nSelectedItem == nClickSelection;
    ClickSound(bAgain);
    ShowSelection();
    RunScript(pOnItemSelected);
    RunScript(pOnClick);
    if (bAgain)
        RunScript(pOnDblClick);
    return 1;
}

int ZQUI_VECTOR_LISTTABLE::Tick()
{
    if (nRepeatCode && ZQOSGetTickCount() - nRepeatTick > uint32_t(nRepeatDelay)) {
        nRepeatDelay = TABLE_REPEAT_NEXT_MS;
        Step(nRepeatCode);
        // The time is taken after the step, so a slow page script delays the next repeat and
        // repeats do not pile up.
        nRepeatTick = ZQOSGetTickCount();
    }
    return ZQUI_VECTOR_SPRITETABLE::Tick();
}

void ZQUI_VECTOR_LISTTABLE::GetValue(ZQUIVAR* v)
{
    SelectedTextInto(v);
}

// ---- Resources --------------------------------------------------------------------------------

void ZQUI_VECTOR_LISTTABLE::FreeResources()
{
    ZQUI_VECTOR_SPRITETABLE::FreeResources();
    DeleteCellCopies();
}

void ZQUI_VECTOR_LISTTABLE::LoadResources()
{
    ZQUI_VECTOR_SPRITETABLE::LoadResources();
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_LISTTABLE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aListTableMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_SPRITETABLE::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_LISTTABLE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_TWOLINEMODEL:
        ZQASSERT(args[0]->isInteger());
        bTwoLine = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_NEEDINITIALAUTOEVENTS:
        bAutoEvents = 1;
        return ZQUI_OK;
    case ZQUI_GETITEMLABEL:
        return ItemLabelInto(args);
    case ZQUI_UPDATE:
        LoadResources();
        Render();
        return ZQUI_OK;
    // GETCOUNT is in the name table above but has no case here; the base class answers it.
    default:
        return ZQUI_VECTOR_SPRITETABLE::Invoke(pCaller, nId, args);
    }
}
// clang-format on
