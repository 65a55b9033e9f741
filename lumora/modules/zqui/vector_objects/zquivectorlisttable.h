#pragma once
// The list table: a sprite table of one column whose rows are the model's texts, each with
// an optional icon at its start (in two-line mode the item's second text where no icon is),
// a page of rows at a time behind copies of the cell picture, the selection picture behind
// the selected row. Rendered rows are cached until the next layout. UP and DOWN step row by
// row and page through the screen's page buttons, repeating while held: first after 450 ms,
// then every 150 ms, timed by the tick count. Right-to-left languages mirror each row. A
// table without a cell picture has no row height: it draws no rows and takes no input.
// Main thread only.
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"

struct LISTTABLE_ROW {
    int nItem;
    int nTextHeight;
    int nIconHeight;
    int nBaseline; // of the text inside its sprite
    ZQSPRITE* pText;
    ZQSPRITE* pIcon; // the model's icon or the rendered second text; owned
};

class ZQUI_VECTOR_LISTTABLE : public ZQUI_VECTOR_SPRITETABLE
{
public:
    explicit ZQUI_VECTOR_LISTTABLE(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_LISTTABLE() override;
    int Tick() override;

    // ZQUI_VECTOR_COMMON overrides
    void GetValue(ZQUIVAR* pVar) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnKeyUp(int nKey, int nRawKey) override;
    int OnPenUp(int x, int y) override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;

    // ZQUI_MODELBASED_COMMON overrides
    void DrawItems() override;
    void ClearItems() override;
    void ShowSelection() override;
    void HideSelection() override;

    LISTTABLE_ROW* GetRow(int nIndex); // cached; null for an item without text
    int Step(int nCode);               // 1 when the step did something
    int HasRows() const { return nRowHeight > 0 && nRows > 0 && nCellW > 0; }

    valuelistof<ZQSPRITE*> lCellCopies; // one per row of the page; owned
    valuelistof<LISTTABLE_ROW> lRows;
    int nRowHeight;
    int nFirstVisible;
    int bTwoLine;
    BYTE bAutoEvents;
    uint32_t nRepeatTick;
    int nRepeatCode; // 0 none; 1 previous item, 2 next item, 3 previous page, 4 next page
    int nRepeatDelay;

private:
    void DeleteCellCopies();
    void StartRepeat(int nCode);
    void ClickSound(int bAgain);
    void RunControl(ZQUI_VECTOR_COMMON* pButton);
    void Dress(ZQSPRITE* p);
};
