#pragma once
// The marking sprite table ("MSSPRITETABLE"): a sprite table whose items can also be marked,
// several at a time. The model says which items are marked and reports changes to a
// listener that the table hands it; without a selection picture the cell backgrounds show
// four phases: 0 plain, 1 selected, 2 marked, 3 selected and marked. Item texts are always
// drawn with centred lines (ALIGN and VALIGN still place them in the cell); a selection
// outside the items selects item 0. Everything else works as in the sprite table. A model
// that cannot mark (one attached with SetModel, or SETPHASEMODEL's) answers "not marked".
// Main thread only.
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"
#include "lumora/modules/zqui/zquilistmodel.h"

// Told by a model whenever its marks change.
class ZQUIMARKLISTENER
{
public:
    virtual ~ZQUIMARKLISTENER() = default;
    virtual void OnMarksChanged() = 0;
};

// A list model whose items can be marked. It owns the listener it is given and tells it of
// every change of marks (NotifyMarksChanged).
class ZQUIMARKMODEL : public ZQUILISTMODEL
{
public:
    ZQUIMARKMODEL() : pMarkListener(nullptr) {}
    ~ZQUIMARKMODEL() override;

    virtual int IsItemMarked(int nIndex) = 0;
    // Takes the listener over (the previous one is deleted); null: none.
    virtual void SetMarkListener(ZQUIMARKLISTENER* pListener);

    void NotifyMarksChanged();

    ZQUIMARKLISTENER* pMarkListener; // owned
};

class ZQUI_VECTOR_MSSPRITETABLE;

// The listener a marking table gives its model.
class MSSPRITETABLE_LISTENER : public ZQUIMARKLISTENER
{
public:
    MSSPRITETABLE_LISTENER(ZQUI_VECTOR_MSSPRITETABLE* pTable, ZQUIMARKMODEL* pModel)
        : pTable(pTable), pModel(pModel)
    {
    }
    // Refreshes the table while the model is still the one it shows.
    void OnMarksChanged() override;

    ZQUI_VECTOR_MSSPRITETABLE* pTable; // not held
    ZQUIMARKMODEL* pModel;             // the model that owns this listener
};

class ZQUI_VECTOR_MSSPRITETABLE : public ZQUI_VECTOR_SPRITETABLE
{
public:
    explicit ZQUI_VECTOR_MSSPRITETABLE(ZQUILAYER_VECTOR* pLayer);

    // Hands the model a listener for this table, then attaches it.
    void SetMarkModel(ZQUIMARKMODEL* pModel);
    // Every cached background shows its item's phase again; then a content change.
    void RefreshMarks();
    // The model's mark of an item; 0 when the model cannot mark.
    int IsMarked(int nIndex);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    // ZQUI_VECTOR_COMMON overrides
    const char* GetTypeName() override;

    // ZQUI_MODELBASED_COMMON overrides
    void SetSelection(int nIndex) override;
    void HideSelection() override;

    // ZQUI_VECTOR_SPRITETABLE overrides
    void PlaceSelection(int nColumn, int nRow) override;
    SPRITETABLE_CELL* GetCell(int nIndex) override;

private:
    int Phase(int nItem);
    void PhaseCachedCells();
};
