/*
 * Ties a button to one key of the screen's on-screen keyboard. The constructor registers it with
 * the screen's key manager and the destructor takes it out again. Script members supply two key
 * indexes or a special word; OnPanelShown turns the current index into the label and OnPenUp sends
 * the same index, so label and typed key agree.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorkeybutton.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

static const CommandTableEntry aKeyButtonMembers[] = {
    {"KEYBOARDELEMENT", ZQUI_KEYBOARDELEMENT},
    {"KEYBOARDELEMENTR2L", ZQUI_KEYBOARDELEMENTR2L},
    {"KEYBOARDSPECELEMENT", ZQUI_KEYBOARDSPECELEMENT},
    {nullptr, -1},
};

ZQUI_VECTOR_KEYBUTTON::ZQUI_VECTOR_KEYBUTTON(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_BUTTON(pLayerIn, 0, 0), nKeyIndex(-1), nKeyIndexR2L(-1), pSpecialWord(nullptr),
      pKeyManager(nullptr)
{
    ZQUISCREEN* pScreen = Screen();
    // Without a screen or a manager the button stays unregistered, and the later uses of
    // pKeyManager test it for null.
    if (pScreen && pScreen->pKeyManager) {
        pKeyManager = pScreen->pKeyManager;
        pKeyManager->AddKeyButton(this);
    }
}

ZQUI_VECTOR_KEYBUTTON::~ZQUI_VECTOR_KEYBUTTON()
{
    if (pKeyManager)
        pKeyManager->RemoveKeyButton(this);
    ZQFree(pSpecialWord);
}

int ZQUI_VECTOR_KEYBUTTON::GetKeyIndex() const
{
    // With no manager the left-to-right index applies.
    return pKeyManager && pKeyManager->IsR2L() ? nKeyIndexR2L : nKeyIndex;
}

void ZQUI_VECTOR_KEYBUTTON::OnPanelShown(ZQUILAYER* pLayer)
{
    if (pLayer != pVectorLayer || !pKeyManager)
        return;
    int k = GetKeyIndex();
    if (k == -1)
        return; // special keys keep the text their description gave them
    char16_t aText[2];
    pKeyManager->GetKeyText(k, aText);
    SetTextW(aText);
}

const char* ZQUI_VECTOR_KEYBUTTON::GetTypeName()
{
    return "KEYBUTTON";
}

int ZQUI_VECTOR_KEYBUTTON::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aKeyButtonMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_BUTTON::FindMember(szName);
}

int ZQUI_VECTOR_KEYBUTTON::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_KEYBOARDELEMENT:
        ZQASSERT(args[0]->isInteger());
        nKeyIndex = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_KEYBOARDELEMENTR2L:
        ZQASSERT(args[0]->isInteger());
        nKeyIndexR2L = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_KEYBOARDSPECELEMENT:
        ZQASSERT(args[0]->isString());
        // The old copy goes first, so giving the member twice does not leak; the destructor frees
        // the last one.
        ZQFree(pSpecialWord);
        pSpecialWord = StrDup(args[0]->szValue);
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_BUTTON::Invoke(pCaller, nId, args);
    }
}

// The key is typed at the release, with the button's sound even under NOSOUND; the
// button's check-box and radio behaviour does not apply.
int ZQUI_VECTOR_KEYBUTTON::OnPenUp(int x, int y)
{
    if (!IsEnabled() || !IsVisible())
        return 0;
    // The picture can only be tested once it is loaded; until then the release counts as a hit.
    if (bCheckHit && pBaseSprite && pBaseSprite->IsLoaded() && MissesPicture(x, y))
        return 0;
    SetState(0);
    PlayUISound(0, szSound);
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    RunScript(pOnRelease);
    bPressed = 0;
    StateChanged();
    if (!pKeyManager)
        return 1;
    // The index is read after the release script has run. It goes before the special word, which
    // is used only when the index for the current direction is -1.
    int k = GetKeyIndex();
    if (k != -1)
        pKeyManager->PressKey(k);
    else if (pSpecialWord)
        pKeyManager->PressSpecialKey(pSpecialWord);
    return 1;
}
