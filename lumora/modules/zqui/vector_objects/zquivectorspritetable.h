#pragma once
// The sprite table: the items of a list model as a grid of equal cells, COL across and ROW
// down, one page at a time. A cell shows a copy of the cell picture, the item's icon, an icon
// of the secondary model and the item's text; cells are built once and cached until the
// geometry or the page changes. The selection is a picture placed over the selected cell,
// or without one the cell picture's phase 1. The pen selects and activates cells, the arrow
// keys move across cells and pages, two buttons of the screen follow the paging, and
// GETNTEXT gives the page counter "page/pages". A table whose rows, columns or cell size is
// 0 lays out nothing and takes neither pen nor keys. Main thread only.
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"

#include <string>

struct SPRITETABLE_CELL {
    int nItem;
    ZQSPRITE* pBack;    // copy of the cell picture, or null
    ZQSPRITE* pIcon;    // the model's icon, or null
    ZQSPRITE* pSubIcon; // the secondary model's icon, or null
    ZQSPRITE* pText;    // the rendered text, or null
    int nTextAnchor;    // from the text sprite's top to the line its alignment places
    int bMultiLine;     // the text holds a line feed
};

class ZQUI_VECTOR_SPRITETABLE : public ZQUI_MODELBASED_COMMON
{
public:
    explicit ZQUI_VECTOR_SPRITETABLE(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_SPRITETABLE() override;

    // ZQUI_VECTOR_COMMON overrides
    void GetValue(ZQUIVAR* pVar) override;
    int OnPenDown(int x, int y) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnKeyUp(int nKey, int nRawKey) override;
    int OnPenUp(int x, int y) override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    // ZQUI_MODELBASED_COMMON overrides
    void SetSelection(int nIndex) override;
    void ClearSelection() override;
    void DrawItems() override;
    void ClearItems() override;
    void ShowSelection() override;
    void HideSelection() override;

    // Operations of sprite tables, in slot order.
    virtual void UpdatePageButtons();
    virtual void PlaceSelection(int nColumn, int nRow);
    virtual void SelectNext();
    virtual void SelectPrevious();
    virtual void SelectByText(const char16_t* pText);
    // The cached cell of an item, made on a miss; null for an item without text.
    virtual SPRITETABLE_CELL* GetCell(int nIndex);
    // What a kind of table draws over a cell at (x, y) after its own sprites; nothing here.
    virtual void DrawCellExtra(const SPRITETABLE_CELL* pCell, int x, int y)
    {
        (void)pCell;
        (void)x;
        (void)y;
    }

    // The one path by which pen, keys, paging and layout change the selection.
    void SelectItem(int nIndex, int bAutomatic);
    std::string GetPageText();
    void NextPage();
    void PrevPage();
    void SetControls(ZQUI_VECTOR_COMMON* pNext, ZQUI_VECTOR_COMMON* pPrev);
    void ReleaseControls();
    void RunCounterScript();
    // Rows, columns and cell size all set: the table can lay out, draw and take input.
    int HasGrid() const { return nRows > 0 && nCols > 0 && nCellW > 0 && nCellH > 0; }
    int PageSize() const { return nRows * nCols; }
    int PageCount(); // 0 without a model or a grid

    valuelistof<SPRITETABLE_CELL> lCells;
    int nCellW, nCellH;
    int nRows, nCols;
    int nPage;
    int bSimpleClickSelect;
    int nTwoLineOffset;
    ZQUISCRIPT* pOnClick; // the screen's script pool holds them
    ZQUISCRIPT* pOnRelease;
    ZQUISCRIPT* pCounterScript;
    int nVAlignOffset, nIconVAlignOffset, nSubIconVAlignOffset;
    int nAlignOffset, nIconAlignOffset, nSubIconAlignOffset;
    int nVAlign, nIconVAlign, nSubIconVAlign; // -1 = not set
    int nAlign, nIconAlign, nSubIconAlign;
    ZQUI_VECTOR_COMMON* pBtnNext; // not held
    ZQUI_VECTOR_COMMON* pBtnPrev;
    ZQUISPRITE* pCellSprite; // CELLBMP, BG; owned
    int nFirstClickTick;     // -1 until the first click
    int nClickSelection;     // the selection before the latest click or RETURN
    int nPenX, nPenY;
    int nIconW;
    BYTE bNeedInitialAutoEvents;

protected:
    SPRITETABLE_CELL* FindCell(int nIndex); // the cached cell, or null
    // A new cell in the cache: its text rendered with these alignments, the line-feed test
    // made when asked.
    SPRITETABLE_CELL* MakeCell(int nIndex, int nTextAlign, int nTextVAlign, int bLineFeedTest);
    // The selected item when it is one of the model's, else -1.
    int SelectedInModel();
    void Activate(); // the click actions after a selection: sound, ONCLICK or the event
    int AlignX(int nMode, int nOffset, int nWidth) const;
    int AlignY(int nMode, int nOffset, int nHeight) const;
};
