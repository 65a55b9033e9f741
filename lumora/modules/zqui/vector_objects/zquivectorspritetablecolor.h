#pragma once
// The colour sprite table ("COLORSPRITETABLE"): a sprite table that draws over every cell a
// picture of coloured stripes. For each item a second model, the colour model, lists
// segments of a range (start, length, colour), and the table paints them as half-transparent
// red, green or blue bars across the cell, each region with a transparent seam along its
// right and bottom edges. The pen can drag across it: every move runs ONMOUSEMOVE and a
// release more than 20 pixels from the press runs ONENDDRAG; a shorter one is a click.
// Stripe pictures are made once per item and kept until the cells are cleared. Main thread
// only; wrong argument kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"
#include "lumora/modules/zqui/zquilistmodel.h"

#include <memory>
#include <vector>

class ZQUI_VECTOR_SPRITETABLE_COLOR;

// A segment of an entry's range, drawn in colour nColorIndex mod 3 (red, green, blue).
struct COLORSTRIPE {
    int nStart;
    int nColorIndex;
    int nLength;
};

struct COLORMODEL_ENTRY {
    int nTotal = 0; // the length of the whole range the stripes divide
    std::vector<std::unique_ptr<COLORSTRIPE>> lStripes;
};

// The stripes of each item of a colour table. Its list-model answers are the base's (no
// items): it is never a table's main model. Destroying it while attached detaches it.
class ZQUICOLORMODEL : public ZQUILISTMODEL
{
public:
    explicit ZQUICOLORMODEL(int nEntries);
    ~ZQUICOLORMODEL() override;

    // Entries outside the model are ignored (or answer 0 and null).
    virtual void SetTotal(int nEntry, int nValue);
    virtual int GetTotal(int nEntry);
    virtual void AddStripe(int nEntry, COLORSTRIPE* pStripe); // takes the stripe over
    virtual void ClearStripes(int nEntry);
    virtual int GetStripeCount(int nEntry);
    virtual COLORSTRIPE* GetStripe(int nEntry, int k);

    std::vector<COLORMODEL_ENTRY> lEntries;
    ZQUI_VECTOR_SPRITETABLE_COLOR* pColorTable; // the table showing it, or null
};

// The RGB565 colour of a stripe's colour index.
ZQPIXEL ZQUIStripeColor(int nColorIndex);

class ZQUI_VECTOR_SPRITETABLE_COLOR : public ZQUI_VECTOR_SPRITETABLE
{
public:
    explicit ZQUI_VECTOR_SPRITETABLE_COLOR(ZQUILAYER_VECTOR* pLayer);

    // Lets go of the colour model (destroying an owned one), attaches pNew (null: none),
    // and reports a content change.
    void SetColorModel(ZQUICOLORMODEL* pNew);
    // Forgets a colour model that is being destroyed, without touching it.
    void ForgetColorModel(ZQUICOLORMODEL* p);
    // The cached stripe picture of an item, made on a miss (null without a colour model).
    ZQSPRITE* GetStripeSprite(int nItem, int nWidth, int nHeight);
    // A new w x h picture of the entry's stripes.
    ZQSPRITE* MakeStripes(ZQUICOLORMODEL* pModel, int nItem, int w, int h);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_SPRITETABLE_COLOR() override;

    // ZQUI_VECTOR_COMMON overrides
    int OnPenDown(int x, int y) override;
    int OnPenDrag(int x, int y) override;
    int OnPenLeave(int x, int y) override;
    int OnPenUp(int x, int y) override;

    // ZQUI_MODELBASED_COMMON overrides
    void ClearItems() override;

    // ZQUI_VECTOR_SPRITETABLE overrides
    void DrawCellExtra(const SPRITETABLE_CELL* pCell, int x, int y) override;

    // Operations of colour tables.
    virtual int GetDragDX() { return nDragX - nDragStartX; }
    virtual int GetDragDY() { return nDragY - nDragStartY; }

    struct STRIPESPRITE {
        int nItem;
        ZQSPRITE* pSprite; // owned, or null
    };

    int bHorizontal; // STRIPE_ORIENTATION: 1 bands across x, 0 down y
    int nStripeSize; // band thickness; 0: the whole cell, set by the first picture
    int nStripeOffsetX, nStripeOffsetY;
    int nStripeAlpha; // 0..32
    int nDragStartX, nDragStartY;
    int nDragX, nDragY;
    int bDragging;
    ZQUISCRIPT* pOnMouseMove; // the screen's script pool holds them
    ZQUISCRIPT* pOnEndDrag;
    std::vector<STRIPESPRITE> lStripeSprites;
    ZQUICOLORMODEL* pColorModel;

private:
    void DeleteStripeSprites();
};
