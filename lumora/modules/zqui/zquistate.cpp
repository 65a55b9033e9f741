#include "lumora/modules/zqui/zquistate.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

static const CommandTableEntry aStateMembers[] = {
    {"GET", ZQUI_GET},
    {nullptr, -1},
};

ZQUISTATE::ZQUISTATE(ZQUISCREEN* pScreenIn)
    : ZQUIOBJECT(UI_OBJECT_STATE), pUiScreen(pScreenIn), lLayers(0)
{
}

ZQUISTATE::~ZQUISTATE()
{
    ZQUITrace("Deleting State %s (%p)\n", UIObjectName, static_cast<void*>(this));
    lLayers.Clear();
}

int ZQUISTATE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aStateMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

int ZQUISTATE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    if (nId == ZQUI_GET)
        return Get(args);
    return ZQUIOBJECT::Invoke(pCaller, nId, args);
}

// GET: a variable named by a text, or a widget, receives the state's name.
// clang-format off
int ZQUISTATE::Get(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount()==1);
    if (args[0]->isString()) {
        ZQUIOBJECT* o = pUiScreen->FindObject(args[0]->szValue);
        if (!o)
            return ZQUI_ERR_UNKNOWN_OBJECT;
        ZQASSERT(o->UIObjectType==UI_OBJECT_VAR);
        static_cast<ZQUIVAR*>(o)->SetString(UIObjectName);
        return ZQUI_OK;
    }
    if (args[0]->isObject()) {
        // Only a widget can show a value; a layer or a variable held in the value has no such
        // operation and is refused.
        if (!args[0]->oValue || args[0]->oValue->UIObjectType != UI_OBJECT_WIDGET)
            return ZQUI_ERR_ATTRIBUTE_TYPE;
        ZQUIVAR* pName = new ZQUIVAR;
        pName->SetString(UIObjectName);
        static_cast<ZQUI_VECTOR_COMMON*>(args[0]->oValue)->SetValue(pName);
        pName->Release();
        return ZQUI_OK;
    }
    ZQASSERT(FALSE);
    return ZQUI_OK;
}
// clang-format on

void ZQUISTATE::Activate(void*)
{
    ZQUITrace("Activate state: %s\n", UIObjectName);
    HideShownLayers();
    ShowOwnLayers();
    RunScript("_INIT");
}

// Every shown layer is hidden; those this state lists too are shown again right after.
void ZQUISTATE::HideShownLayers()
{
    for (int i = 0; i < pUiScreen->lLayers.GetCount(); i++) {
        ZQUILAYER* pLayer = pUiScreen->lLayers[i];
        if (!pLayer->bAttached || !pLayer->pLayer || !pLayer->pLayer->IsShown())
            continue;
        pLayer->Invoke(pUiScreen, ZQUI_HIDE, theEmptyArgs);
        ZQUIMarkTargetLayerDirty(pLayer);
    }
}

// Only a state that attaches a layer becomes the owner of its widgets: their events end here.
void ZQUISTATE::ShowOwnLayers()
{
    for (int i = 0; i < lLayers.GetCount(); i++) {
        ZQUILAYER* pLayer = lLayers[i];
        if (!pLayer->bAttached)
            pLayer->Attach(this);
        if (pUiScreen->pWindow)
            pUiScreen->pWindow->InvalidateAll();
        pLayer->Invoke(pUiScreen, ZQUI_SHOW, theEmptyArgs);
        pLayer->MarkDirty();
    }
}

void ZQUISTATE::RunScript(const char* szSuffix)
{
    char szName[ZQUI_NAME_SIZE + 8];
    ZQSNPrintfA(szName, sizeof(szName), "%s%s", UIObjectName, szSuffix);
    if (ZQUISCRIPT* pScript = pUiScreen->FindScript(szName))
        pScript->Run(nullptr, 0);
}

// The exit script runs first; then an entry script that still runs (waiting for a blend,
// looping with GOTO) is stopped, so that it does not go on in the next state.
void ZQUISTATE::Deactivate()
{
    RunScript("_DONE");
    char szName[ZQUI_NAME_SIZE + 8];
    ZQSNPrintfA(szName, sizeof(szName), "%s_INIT", UIObjectName);
    ZQUISCRIPT* pInit = pUiScreen->FindScript(szName);
    if (!pInit || pInit->bTerminated)
        return;
    for (int i = 0; i < pUiScreen->lRunning.GetCount(); i++) {
        if (ZQStrICmpA(pUiScreen->lRunning[i]->UIObjectName, szName) == 0)
            pUiScreen->lRunning[i]->Stop();
    }
}
