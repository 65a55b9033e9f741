/*
 * Holds what list-like widgets share: a primary model, a secondary (phase) model, the selected
 * index and the sprites put on the layer for items. SetModel and SetPhaseModel both go through
 * Attach, which keeps each slot and its model's pWidget in step. Scripts come in by name:
 * FindMember turns the name into an id and Invoke acts on it, reading the model through the
 * selected index. That index is stored unchecked, so code that reads an item compares it with the
 * model's count first.
 */
#include "lumora/modules/zqui/vector_objects/zquimodelbased.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquilistmodel.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"

// A new member needs an entry here and a case in Invoke; an id without a case falls through to the
// base class. The null name ends the table.
static const CommandTableEntry aModelMembers[] = {
    {"ICONPADDING", ZQUI_ICONPADDING},
    {"ONDBLCLICK", ZQUI_ONDBLCLICK},
    {"ONITEMSELECTED", ZQUI_ONITEMSELECTED},
    {"ONITEMDESELECTED", ZQUI_ONITEMDESELECTED},
    {"BASELINEINROW", ZQUI_BASELINEINROW},
    {"GETINDEX", ZQUI_GETINDEX},
    {"SELECTION", ZQUI_SELECTION},
    {"GETUID", ZQUI_GETUID},
    {"GETADVUID", ZQUI_GETADVUID},
    {"DROPMODEL", ZQUI_DROPMODEL},
    {"GETCOUNT", ZQUI_GETCOUNT},
    {nullptr, -1},
};

ZQUI_MODELBASED_COMMON::ZQUI_MODELBASED_COMMON(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_COMMON(pLayerIn), pSelectionSprite(nullptr), nSelectedItem(-1),
      pOnItemSelected(nullptr), pOnItemDeselected(nullptr), pOnDblClick(nullptr), pModel(nullptr),
      pPhaseModel(nullptr), nIconPadding(0), nBaselineInRow(0), nSelectionHeight(0), nLastCount(0)
{
}

ZQUI_MODELBASED_COMMON::~ZQUI_MODELBASED_COMMON()
{
    // Lets go of both models, since SetModel also empties the phase slot; those the widget owns
    // are deleted.
    SetModel(nullptr);
    // Item sprites must be off the list by now; RemoveItemsFromLayer empties it.
    ZQASSERT(lItemsOnLayer.GetCount() == 0);
    ZQSPRITE* pSel = pSelectionSprite;
    // Cleared first, so the member never points at a sprite that is being deleted.
    pSelectionSprite = nullptr;
    DeleteLayerSprite(pSel);
}

// ---- Models -----------------------------------------------------------------------------------

// Lets go of the model in the slot and puts pNew there. A model the widget owns is destroyed
// unless it is the one being attached; a model shown by another widget (or in this widget's
// other slot) is taken from there first, so that no two slots ever hold one model.
void ZQUI_MODELBASED_COMMON::Attach(ZQUILISTMODEL*& pSlot, ZQUILISTMODEL* pNew)
{
    if (pSlot) {
        ZQUILISTMODEL* pOld = pSlot;
        // The slot is emptied before the delete, so nothing reached from there can find the dying
        // model in it.
        pSlot = nullptr;
        // When the same model is attached again it is neither deleted nor detached here. Its
        // pWidget still names this widget, so the ForgetModel call below clears that link, and the
        // last two lines restore it.
        if (pOld != pNew) {
            pOld->pWidget = nullptr;
            if (pOld->bOwnedByWidget)
                delete pOld;
        }
    }
    if (!pNew)
        return;
    if (pNew->pWidget)
        pNew->pWidget->ForgetModel(pNew);
    pSlot = pNew;
    pNew->pWidget = this;
}

// Gives a model up without deleting it, whatever bOwnedByWidget says: the caller is about to put
// it in another slot. Losing the primary model also drops the selection, because the index refers
// to its items.
void ZQUI_MODELBASED_COMMON::ForgetModel(ZQUILISTMODEL* p)
{
    if (pModel == p) {
        pModel = nullptr;
        ClearSelection();
        ContentChanged();
    }
    if (pPhaseModel == p) {
        pPhaseModel = nullptr;
        ContentChanged();
    }
    if (p->pWidget == this)
        p->pWidget = nullptr;
}

void ZQUI_MODELBASED_COMMON::SetModel(ZQUILISTMODEL* pNew)
{
    ClearSelection();
    // The new model may be the secondary one now: it must survive the drop of that slot.
    if (pNew && pNew == pPhaseModel)
        ForgetModel(pNew);
    // A new primary model always drops the secondary one, so SetPhaseModel has to come after
    // SetModel.
    SetPhaseModel(nullptr);
    Attach(pModel, pNew);
    if (pModel) {
        nLastCount = pModel->GetCount();
        // An empty model leaves the selection at -1. Attaching the current model again moves the
        // selection back to item 0.
        if (nLastCount > 0)
            SetSelection(0);
    }
    ContentChanged();
}

void ZQUI_MODELBASED_COMMON::SetPhaseModel(ZQUILISTMODEL* pNew)
{
    // Making the primary model the secondary one leaves the widget without a primary and without a
    // selection.
    if (pNew && pNew == pModel)
        ForgetModel(pNew);
    Attach(pPhaseModel, pNew);
    ContentChanged();
}

int ZQUI_MODELBASED_COMMON::ItemCount() const
{
    return pModel ? pModel->GetCount() : 0;
}

// ---- Selection and item hooks -----------------------------------------------------------------

int ZQUI_MODELBASED_COMMON::GetSelection()
{
    return nSelectedItem;
}

void ZQUI_MODELBASED_COMMON::SetSelection(int nIndex)
{
    // No range check: the index may lie beyond the model, or outlive a shrinking one. -1 means
    // nothing is selected.
    nSelectedItem = nIndex;
}

void ZQUI_MODELBASED_COMMON::ClearSelection()
{
    nSelectedItem = -1;
}

// Empty defaults, as this class lays out no items itself. FreeResources calls ClearItems, which
// makes it the place to take item sprites off the layer.
void ZQUI_MODELBASED_COMMON::DrawItems() {}
void ZQUI_MODELBASED_COMMON::ClearItems() {}
void ZQUI_MODELBASED_COMMON::ShowSelection() {}
void ZQUI_MODELBASED_COMMON::HideSelection() {}

void ZQUI_MODELBASED_COMMON::RemoveItemsFromLayer()
{
    // The sprites only leave the layer and the list; they are not deleted here.
    for (int i = lItemsOnLayer.GetCount() - 1; i >= 0; i--)
        RemoveLayerSprite(lItemsOnLayer[i]);
    lItemsOnLayer.Clear();
}

void ZQUI_MODELBASED_COMMON::AddItemSprite(ZQSPRITE* pSprite, int x, int y, int z)
{
    if (!pSprite)
        return;
    AddLayerSprite(pSprite, x, y, z);
    lItemsOnLayer.Add(pSprite);
}

void ZQUI_MODELBASED_COMMON::ForgetItemSprite(ZQSPRITE* pSprite)
{
    if (!pSprite)
        return;
    int nAt = lItemsOnLayer.Find(pSprite);
    if (nAt >= 0)
        lItemsOnLayer.Remove(nAt);
    // Done even when the sprite was not in the list: the selection sprite also comes through here
    // before its picture is replaced.
    RemoveLayerSprite(pSprite);
}

void ZQUI_MODELBASED_COMMON::FreeResources()
{
    ClearItems();
    if (pSelectionSprite) {
        // Off the layer before its picture is unloaded. The sprite object stays, so LoadResources
        // can load it again.
        RemoveLayerSprite(pSelectionSprite);
        pSelectionSprite->Unload();
    }
    ZQUI_VECTOR_COMMON::FreeResources();
}

void ZQUI_MODELBASED_COMMON::LoadResources()
{
    // If the load fails, nSelectionHeight keeps its earlier value.
    if (pSelectionSprite && pSelectionSprite->Load())
        nSelectionHeight = pSelectionSprite->SizeY;
    ZQUI_VECTOR_COMMON::LoadResources();
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_MODELBASED_COMMON::FindMember(const char* szName)
{
    // The own table is searched first, so a name found in both hides the base class's member.
    int nId = FindMemberInTable(aModelMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_COMMON::FindMember(szName);
}

// clang-format off
ZQUIVAR* ZQUI_MODELBASED_COMMON::QueryVariable(ZQUIARGS& args, int* pStatus)
{
    // Takes one string argument, the name of a variable on the screen. *pStatus is set on both
    // paths; callers return it when the result is null.
    ZQASSERT(args.GetCount()==1);
    ZQASSERT(args[0]->isString());
    ZQUIOBJECT* o = Screen() ? Screen()->FindObject(args[0]->szValue) : nullptr;
    if (!o) {
        *pStatus = ZQUI_ERR_UNKNOWN_OBJECT;
        return nullptr;
    }
    // The cast below is unchecked and relies on this type test.
    ZQASSERT(o->UIObjectType==UI_OBJECT_VAR);
    *pStatus = ZQUI_OK;
    return static_cast<ZQUIVAR*>(o);
}

int ZQUI_MODELBASED_COMMON::WriteText(ZQUIVAR* pArg, const char16_t* pText)
{
    // The target is either a string naming a screen variable or a widget object. A widget takes
    // its value as a ZQUIVAR, so the text travels in a temporary one that is released afterwards.
    if (pArg->isString()) {
        ZQUIOBJECT* o = Screen() ? Screen()->FindObject(pArg->szValue) : nullptr;
        if (!o)
            return ZQUI_ERR_UNKNOWN_OBJECT;
        ZQASSERT(o->UIObjectType == UI_OBJECT_VAR);
        static_cast<ZQUIVAR*>(o)->SetWString(pText);
        return ZQUI_OK;
    }
    ZQASSERT(pArg->isObject());
    ZQUIOBJECT* o = pArg->oValue;
    ZQASSERT(o && o->UIObjectType == UI_OBJECT_WIDGET);
    ZQUIVAR* pTemp = new ZQUIVAR;
    pTemp->SetWString(pText);
    static_cast<ZQUI_VECTOR_COMMON*>(o)->SetValue(pTemp);
    pTemp->Release();
    return ZQUI_OK;
}

void ZQUI_MODELBASED_COMMON::SelectedTextInto(ZQUIVAR* v)
{
    if (nSelectedItem < 0) {
        v->ClearMember();
        return;
    }
    // An index beyond the model leaves v as it was, whereas no selection or an item without text
    // clears it.
    if (!pModel || nSelectedItem >= pModel->GetCount())
        return;
    const char16_t* p = pModel->GetItemText(nSelectedItem);
    if (p)
        v->SetWString(p);
    else
        v->ClearMember();
}

int ZQUI_MODELBASED_COMMON::ItemLabelInto(ZQUIARGS& args)
{
    int nStatus;
    ZQUIVAR* v = QueryVariable(args, &nStatus);
    if (!v)
        return nStatus;
    if (nSelectedItem < 0) {
        v->ClearMember();
    } else if (pModel && nSelectedItem < pModel->GetCount()) {
        // The label is preferred, with the item's text as the fallback.
        const char16_t* p = pModel->GetItemLabel(nSelectedItem);
        if (!p)
            p = pModel->GetItemText(nSelectedItem);
        v->SetWString(p ? p : u"");
    }
    return ZQUI_OK;
}

int ZQUI_MODELBASED_COMMON::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // Scripts give lengths for the single resolution: an ICONPADDING of 3 is stored as 6 when the
    // resolution is doubled.
    int nScale = IsDoubleResolution() ? 2 : 1;
    switch (nId) {
    case ZQUI_ICONPADDING:
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isInteger());
        nIconPadding = args[0]->nValue * nScale;
        StateChanged();
        return ZQUI_OK;
    case ZQUI_ONDBLCLICK:
        return AttachScript(pOnDblClick, args[0], "ONDBLCLICK");
    case ZQUI_ONITEMSELECTED:
        return AttachScript(pOnItemSelected, args[0], "ONITEMSELECTED");
    case ZQUI_ONITEMDESELECTED:
        return AttachScript(pOnItemDeselected, args[0], "ONITEMDESELECTED");
    case ZQUI_BASELINEINROW:
        ZQASSERT(args[0]->isInteger());
        nBaselineInRow = args[0]->nValue * nScale;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_SELECTION:
        ZQASSERT(args[0]->isString());
        // The old sprite must leave the layer and the item list before SetPicture is handed the
        // pointer to it. On first use it is null, which ForgetItemSprite accepts.
        ForgetItemSprite(pSelectionSprite);
        SetPicture(args[0]->szValue, pSelectionSprite);
        // 0 until the picture is loaded; LoadResources then fills in the height.
        nSelectionHeight = pSelectionSprite->IsLoaded() ? pSelectionSprite->SizeY : 0;
        return ZQUI_OK;
    case ZQUI_GETINDEX:
    case ZQUI_GETUID:
    case ZQUI_GETADVUID: {
        int nStatus;
        ZQUIVAR* v = QueryVariable(args, &nStatus);
        if (!v)
            return nStatus;
        // A selection beyond the model (or without one) reads as nothing selected.
        int nCount = ItemCount();
        // Guards the pModel calls below: without a model nCount is 0, so bItem is false. With
        // nothing selected GETINDEX writes -1 and the two id queries write 0.
        int bItem = nSelectedItem >= 0 && nSelectedItem < nCount;
        if (nId == ZQUI_GETINDEX)
            v->SetInteger(nSelectedItem);
        else if (!bItem)
            v->SetInteger(0);
        else if (nId == ZQUI_GETUID)
            v->SetInteger(pModel->GetItemId(nSelectedItem));
        else
            v->SetInteger(pModel->GetItemAdvId(nSelectedItem));
        return ZQUI_OK;
    }
    case ZQUI_DROPMODEL:
        SetModel(nullptr);
        return ZQUI_OK;
    case ZQUI_GETCOUNT:
        ZQASSERT(args.GetCount()==1);
        // The count goes straight into the argument, not into a variable looked up by name as for
        // GETINDEX.
        args[0]->SetInteger(ItemCount());
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_COMMON::Invoke(pCaller, nId, args);
    }
}
// clang-format on
