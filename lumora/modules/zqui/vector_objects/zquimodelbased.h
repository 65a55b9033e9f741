#pragma once
// The base of the widgets that show a list model (sprite tables, list table, list box): the
// model and a secondary model whose icons a table draws as each cell's second icon, the
// selected item (-1 none), the three item scripts, the selection picture and the script
// members all of them share. Attaching a model lets go of the previous one (destroying it
// when the widget owns it) and selects item 0 when there is one. The widget keeps the
// sprites it put into its layer during a render in lItemsOnLayer and takes them out again
// before the next. Main thread only; wrong argument kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

class ZQUILISTMODEL;

class ZQUI_MODELBASED_COMMON : public ZQUI_VECTOR_COMMON
{
public:
    explicit ZQUI_MODELBASED_COMMON(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_MODELBASED_COMMON() override;

    // ZQUI_VECTOR_COMMON overrides
    void FreeResources() override;
    void LoadResources() override;

    // Operations of model-based widgets, in slot order.
    virtual int GetSelection();
    virtual void SetSelection(int nIndex); // no drawing, no script
    virtual void ClearSelection();
    virtual void DrawItems();     // puts the visible items' sprites into the layer
    virtual void ClearItems();    // deletes the item sprites and caches
    virtual void ShowSelection(); // marks the selected item when it is visible
    virtual void HideSelection(); // unmarks it and runs ONITEMDESELECTED

    // Lets go of both models (destroying the owned ones), then attaches pNew (null: none).
    void SetModel(ZQUILISTMODEL* pNew);
    void SetPhaseModel(ZQUILISTMODEL* pNew);
    ZQUILISTMODEL* GetModel() const { return pModel; }
    // Forgets a model that is being destroyed elsewhere, without touching it.
    void ForgetModel(ZQUILISTMODEL* p);
    // Takes the recorded sprites out of the layer (not deleted), last first.
    void RemoveItemsFromLayer();
    // Puts a sprite into the layer and records it.
    void AddItemSprite(ZQSPRITE* pSprite, int x, int y, int z);
    // Takes one sprite out of the layer and out of the record (before it is deleted).
    void ForgetItemSprite(ZQSPRITE* pSprite);
    // The model's count, 0 without one.
    int ItemCount() const;

    ZQUISPRITE* pSelectionSprite; // SELECTION; owned
    int nSelectedItem;            // -1 = none
    ZQUISCRIPT* pOnItemSelected;  // the screen's script pool holds them
    ZQUISCRIPT* pOnItemDeselected;
    ZQUISCRIPT* pOnDblClick;
    ZQUILISTMODEL* pModel;
    ZQUILISTMODEL* pPhaseModel;
    valuelistof<ZQSPRITE*> lItemsOnLayer; // in the layer during this render; not owned
    int nIconPadding;                     // ICONPADDING, pixels
    int nBaselineInRow;                   // BASELINEINROW, pixels
    int nSelectionHeight;
    int nLastCount; // item count when the model was attached

protected:
    // The variable named by the only argument, for the query members; null with *pStatus
    // set when there is none.
    ZQUIVAR* QueryVariable(ZQUIARGS& args, int* pStatus);
    // Writes a text to the variable a string names, or hands it to a widget's SetValue.
    int WriteText(ZQUIVAR* pArg, const char16_t* pText);
    // The selected item's text into the variable; cleared when nothing is selected.
    void SelectedTextInto(ZQUIVAR* v);
    // GETITEMLABEL: the selected item's label (its text without one) into the named variable.
    int ItemLabelInto(ZQUIARGS& args);

private:
    void Attach(ZQUILISTMODEL*& pSlot, ZQUILISTMODEL* pNew);
};
