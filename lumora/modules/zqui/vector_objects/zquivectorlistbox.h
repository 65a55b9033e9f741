#pragma once
// The list box ("LISTBOX"): the items of a list model as rows of varying height over a
// background picture, scrolled one row at a time, with an embedded vertical scroll bar at its
// right edge used either as two arrow buttons or as a bar. Each row takes its height, indent,
// font size and baseline from the model, shows the model's icon, a second icon of the
// secondary model and the text cut to fit; rows are rendered once into a cache that holds
// the rows on screen, and are clipped to the box (the last row may show cut). The pen picks
// rows, the arrow keys step by row and page with a repeat (first after 250 ms, then every
// 50 ms) timed by the tick count; a drag over the rows scrolls them, row by row. The list never
// takes the focus. Main thread only; wrong
// argument kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"

#include <string>

class ZQUI_VECTOR_SCROLLBAR;

struct LISTBOX_ROW {
    int nItem;
    int nTextHeight; // the sprites' own heights, put back after a clip
    int nSubIconHeight;
    int nIconHeight;
    int nBaseline;      // of the text inside its sprite
    ZQSPRITE* pText;    // owned
    ZQSPRITE* pSubIcon; // the secondary model's icon; owned
    ZQSPRITE* pIcon;    // the model's icon; owned
};

class ZQUI_VECTOR_LISTBOX : public ZQUI_MODELBASED_COMMON
{
public:
    explicit ZQUI_VECTOR_LISTBOX(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_LISTBOX() override;
    int Tick() override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    void GetValue(ZQUIVAR* pVar) override;
    int OnPenDown(int x, int y) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnKeyUp(int nKey, int nRawKey) override;
    int OnPenDrag(int x, int y) override;
    int OnPenLeave(int x, int y) override;
    int OnPenUp(int x, int y) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    // ZQUI_MODELBASED_COMMON overrides
    int GetSelection() override;
    void SetSelection(int nIndex) override;
    void DrawItems() override;
    void ClearItems() override;
    void ShowSelection() override;
    void HideSelection() override;

    LISTBOX_ROW* GetRow(int nIndex); // cached; null for an item without text
    int RowHeight(int nIndex);       // the model's, else the default
    int Step(int nCode);             // 1 when the step did something
    int RowsPerPage();               // at least 1
    std::string GetPageText();       // "page/pages" of the first visible row
    std::string GetItemText();       // "selected/count"
    void KeepSelectionVisible();
    // Cuts a row sprite to the box; 1 when it had to be cut at the bottom.
    int ClipToBox(ZQSPRITE* p);

    enum { STEP_PREVIOUS = 1, STEP_NEXT, STEP_PAGEUP, STEP_PAGEDOWN };

    ZQUISCRIPT* pCounterScript; // the screen's script pool holds them
    ZQUISCRIPT* pOnClick;
    ZQUI_VECTOR_SCROLLBAR* pScrollBar; // owned; its owner is the list
    valuelistof<LISTBOX_ROW> lRows;    // the rows from the first visible to the last drawn
    int nFirstVisible;
    int nDefRowHeight; // ROWHEIGHT, pixels
    int bDeselectable;
    int bSimpleClickSelect;
    int bBarHoldsPen;
    int bBarShown;
    uint32_t nRepeatTick;
    int nRepeatCode; // STEP_*, 0 none
    int nRepeatDelay;
    int nTextAlignOffset;
    int nSubIconVOffset, nSubIconHOffset;
    int nSubIconVAlign, nSubIconHAlign; // ALIGN_*; -1: a fixed 5 pixels down
    int nDragY;    // where the pen pressed the rows, moved on by each row it scrolled
    int bDragging; // the pen moves the rows: its lift chooses none

private:
    int RowSpan(int nIndex); // the space a row takes: none for an item without text
    int BarWidth() const;    // of the scroll bar's picture, 0 without one
    int BarHit(int x) const;
    void PlaceBar();
    void UpdateBar(int bCut);
    void Dress(ZQSPRITE* p);
    int DrawRow(LISTBOX_ROW* r, int y, int nBaseline);
    void DropRow(int nAt);
    void DropRowsOutside(int nFirst, int nLast);
    int ItemAt(int y); // -1: no row there
    void ScrollRows(int nRows);
    void ReleaseBar();
    void InvokeBar(ZQUIOBJECT* pCaller, int nId, const char* szText, int nValue);
};
