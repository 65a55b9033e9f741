/*
 * Adds marked items to the sprite table and shows them through the phases of the cell backgrounds.
 * A model reports a change through NotifyMarksChanged; its listener checks that model and table
 * still belong together and calls RefreshMarks, which sets the phase of each cached background.
 * Without a selection picture the same phase also shows the selection, so placing and hiding the
 * selection take a different path in that case.
 */
#include "lumora/modules/zqui/vector_objects/zquivectormsspritetable.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquisprite.h"

// ---- The marking model ------------------------------------------------------------------------

ZQUIMARKMODEL::~ZQUIMARKMODEL()
{
    delete pMarkListener;
}

void ZQUIMARKMODEL::SetMarkListener(ZQUIMARKLISTENER* pListener)
{
    // Without this test, handing in the current listener again would delete it and then store the
    // dead pointer.
    if (pListener == pMarkListener)
        return;
    delete pMarkListener;
    pMarkListener = pListener;
}

void ZQUIMARKMODEL::NotifyMarksChanged()
{
    if (pMarkListener)
        pMarkListener->OnMarksChanged();
}

// The order of the tests matters: pModel is alive because it owns this listener, while pTable may
// be gone and is touched only once the model still names it as its widget.
void MSSPRITETABLE_LISTENER::OnMarksChanged()
{
    // The table may have let go of the model (or be gone) while the model kept this listener.
    if (pModel->pWidget == pTable && pTable->GetModel() == pModel)
        pTable->RefreshMarks();
}

// ---- The table --------------------------------------------------------------------------------

ZQUI_VECTOR_MSSPRITETABLE::ZQUI_VECTOR_MSSPRITETABLE(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_SPRITETABLE(pLayerIn)
{
}

const char* ZQUI_VECTOR_MSSPRITETABLE::GetTypeName()
{
    return "MSSPRITETABLE";
}

int ZQUI_VECTOR_MSSPRITETABLE::FindMember(const char* szName)
{
    // The two-line offset does not apply to centred lines.
    if (szName && ZQStrICmpA(szName, "TWOLINEOFFSET") == 0)
        return ZQUI_MODELBASED_COMMON::FindMember(szName);
    return ZQUI_VECTOR_SPRITETABLE::FindMember(szName);
}

int ZQUI_VECTOR_MSSPRITETABLE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    if (nId == ZQUI_NEEDINITIALAUTOEVENTS) {
        bNeedInitialAutoEvents = 1;
        return ZQUI_OK;
    }
    // Matches FindMember: both skip the sprite table for this member and go to the common base.
    if (nId == ZQUI_TWOLINEOFFSET)
        return ZQUI_MODELBASED_COMMON::Invoke(pCaller, nId, args);
    return ZQUI_VECTOR_SPRITETABLE::Invoke(pCaller, nId, args);
}

void ZQUI_VECTOR_MSSPRITETABLE::SetMarkModel(ZQUIMARKMODEL* pNew)
{
    // Each call makes a new listener, and the model deletes the one it had. Changes reported
    // before the model is attached are dropped by the listener's own check.
    if (pNew)
        pNew->SetMarkListener(new MSSPRITETABLE_LISTENER(this, pNew));
    SetModel(pNew);
}

int ZQUI_VECTOR_MSSPRITETABLE::IsMarked(int nIndex)
{
    // Checked against the model attached now: a plain list model marks nothing.
    ZQUIMARKMODEL* pMarks = dynamic_cast<ZQUIMARKMODEL*>(pModel);
    // The range test comes first, so the model is not asked about -1 or an index past its end.
    return pMarks && nIndex >= 0 && nIndex < pMarks->GetCount() && pMarks->IsItemMarked(nIndex);
}

int ZQUI_VECTOR_MSSPRITETABLE::Phase(int nItem)
{
    const int bMarked = IsMarked(nItem);
    // Being selected adds 1 and being marked adds 2.
    if (nItem == nSelectedItem)
        return bMarked ? 3 : 1;
    return bMarked ? 2 : 0;
}

void ZQUI_VECTOR_MSSPRITETABLE::PhaseCachedCells()
{
    for (int i = 0; i < lCells.GetCount(); i++) {
        if (lCells[i].pBack)
            lCells[i].pBack->SetPhase(Phase(lCells[i].nItem));
    }
}

void ZQUI_VECTOR_MSSPRITETABLE::RefreshMarks()
{
    PhaseCachedCells();
    ContentChanged();
}

SPRITETABLE_CELL* ZQUI_VECTOR_MSSPRITETABLE::GetCell(int nIndex)
{
    if (SPRITETABLE_CELL* c = FindCell(nIndex))
        return c;
    SPRITETABLE_CELL* c = MakeCell(nIndex, ALIGN_CENTER, ALIGN_CENTER, 0);
    // Only the mark is applied to a new cell. Without a selection picture, the selected phase
    // comes from PlaceSelection, which goes over all cached cells again.
    if (c && c->pBack && IsMarked(nIndex))
        c->pBack->SetPhase(2);
    return c;
}

void ZQUI_VECTOR_MSSPRITETABLE::PlaceSelection(int nColumn, int nRow)
{
    if (!HasGrid())
        return;
    if (pSelectionSprite && pSelectionSprite->pBase)
        ZQUI_VECTOR_SPRITETABLE::PlaceSelection(nColumn, nRow);
    else
        RefreshMarks();
}

void ZQUI_VECTOR_MSSPRITETABLE::HideSelection()
{
    if (pSelectionSprite && pSelectionSprite->pBase) {
        ZQUI_VECTOR_SPRITETABLE::HideSelection();
        return;
    }
    for (int i = 0; i < lCells.GetCount(); i++) {
        // Phase() cannot be used here: nSelectedItem still names this item, so it would answer 1
        // or 3 and the cell would go on looking selected.
        if (lCells[i].nItem == nSelectedItem && lCells[i].pBack)
            lCells[i].pBack->SetPhase(IsMarked(nSelectedItem) ? 2 : 0);
    }
    RunScript(pOnItemDeselected);
}

void ZQUI_VECTOR_MSSPRITETABLE::SetSelection(int nIndex)
{
    if (pModel && nIndex >= 0 && nIndex < pModel->GetCount()) {
        ZQUI_VECTOR_SPRITETABLE::SetSelection(nIndex);
        return;
    }
    // Also the path without a model. The fields are set directly, bypassing the base method.
    nSelectedItem = 0;
    nPage = 0;
}
