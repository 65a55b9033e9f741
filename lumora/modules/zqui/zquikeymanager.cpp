/*
 * Runs the on-screen keyboard of one screen from panels read at construction, each with a string
 * of keys, a layer to show them on and a type mask. The other methods hang on nCurrentPanel:
 * SelectPanel changes it and swaps the layers, while GetKeyText, PressKey and IsR2L read it.
 * Registered buttons are told when a panel is shown. Key presses leave through SendKey to the
 * screen current at that moment, which need not be the manager's own.
 */
#include "lumora/modules/zqui/zquikeymanager.h"

#include "lumora/base/core/zqscreen.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeybutton.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquivar.h"

#include <algorithm>
#include <cstring>

static const char* const KEYBOARD_FILE = "config/keyboard.ini";

// Engine texts are 8-bit: characters beyond that range cannot be part of a layer name.
static std::string KeyNarrow(const char16_t* pText)
{
    // Null gives an empty text, so a missing "layer" or "lang" entry is no error.
    std::string s;
    for (; pText && *pText; pText++)
        s += *pText < 0x100 ? char(*pText) : '?';
    return s;
}

static const ZQUNIVALUE* FirstValue(const ZQUNISECTION* pSection, const char16_t* pKey)
{
    return pSection->GetValue(pKey, 0);
}

static int IntOf(const ZQUNISECTION* pSection, const char16_t* pKey, int nDefault)
{
    const ZQUNIVALUE* v = FirstValue(pSection, pKey);
    return v ? v->GetInt(nDefault) : nDefault;
}

static const char16_t* TextOf(const ZQUNISECTION* pSection, const char16_t* pKey)
{
    const ZQUNIVALUE* v = FirstValue(pSection, pKey);
    return v ? v->GetString(nullptr) : nullptr;
}

ZQUIKEYMANAGER::ZQUIKEYMANAGER(ZQUISCREEN* pScreenIn) : nCurrentPanel(0), pScreen(pScreenIn)
{
    Load();
}

ZQUIKEYMANAGER::~ZQUIKEYMANAGER()
{
    // The buttons belong to their layers and may outlive the manager: they forget it.
    for (ZQUI_VECTOR_KEYBUTTON* pButton : lKeyButtons)
        pButton->pKeyManager = nullptr;
}

void ZQUIKEYMANAGER::Load()
{
    ZQUNIREAD reader;
    if (reader.Load(KEYBOARD_FILE))
        LoadFrom(reader);
}

void ZQUIKEYMANAGER::LoadFrom(const ZQUNIREAD& reader)
{
    const ZQUNIGROUP* pGroup = reader.FindGroup(u"panel");
    if (!pGroup)
        return;
    lPanels.reserve(lPanels.size() + size_t(pGroup->lSections.GetCount()));
    for (int i = 0; i < pGroup->lSections.GetCount(); i++) {
        const ZQUNISECTION* pSection = pGroup->lSections[i];
        const char16_t* vv = TextOf(pSection, u"keys");
        // The "keys" entry is the only required one; the others fall back to 0 or an empty text.
        ZQASSERT(vv);
        ZQUIKEYPANEL panel;
        panel.sKeys = vv;
        // One key per 16-bit unit: "abc" gives the key numbers 0 to 2.
        panel.nKeyCount = int(panel.sKeys.size());
        panel.nType = IntOf(pSection, u"type", 0);
        panel.sLayerName = KeyNarrow(TextOf(pSection, u"layer"));
        panel.sLang = KeyNarrow(TextOf(pSection, u"lang"));
        panel.bHide = IntOf(pSection, u"hide", 0);
        panel.bR2L = IntOf(pSection, u"r2l", 0);
        lPanels.push_back(panel);
    }
}

// ---- Panels ---------------------------------------------------------------------------------

ZQUILAYER* ZQUIKEYMANAGER::PanelLayer(int i) const
{
    if (!IsValidPanel(i) || lPanels[size_t(i)].sLayerName.empty() || !pScreen)
        return nullptr;
    return pScreen->FindLayer(lPanels[size_t(i)].sLayerName.c_str());
}

void ZQUIKEYMANAGER::SelectPanel(int i)
{
    ZQUILAYER* pOld = PanelLayer(nCurrentPanel);
    // Set after the old layer is looked up and before the buttons are updated, so that a button
    // asking GetKeyText for its letter gets the new panel's.
    nCurrentPanel = i;
    ZQUILAYER* pNew = PanelLayer(i);
    if (pNew) {
        pNew->Invoke(nullptr, ZQUI_SHOW, theEmptyArgs);
        ZQUIMarkTargetLayerDirty(pNew);
        UpdateKeyButtons(pNew);
    }
    // Panels may share a layer, and hiding it then would hide the new panel as well. If the new
    // panel has no layer, the old one is still hidden.
    if (pOld && pOld != pNew) {
        pOld->Invoke(nullptr, ZQUI_HIDE, theEmptyArgs);
        ZQUIMarkTargetLayerDirty(pOld);
    }
}

void ZQUIKEYMANAGER::UpdateKeyButtons(ZQUILAYER* pLayer)
{
    // OnPanelShown must not add or remove key buttons: that would change lKeyButtons under this
    // loop.
    for (ZQUI_VECTOR_KEYBUTTON* pButton : lKeyButtons)
        pButton->OnPanelShown(pLayer);
}

static ZQUIVAR* KeyPanelTypeVar(ZQUISCREEN* pScreen, int nMask)
{
    return pScreen ? pScreen->FindVar(ZQFormatA("vPanelType%d", nMask).GetChars()) : nullptr;
}

void ZQUIKEYMANAGER::LoadPanelType(int nMask)
{
    // The remembered panel is used only if its number is in range and its type shares a bit with
    // the mask; type 3 serves masks 1 and 2. Otherwise the first panel of the type is taken, and
    // with none the current one stays.
    ZQUIVAR* pVar = KeyPanelTypeVar(pScreen, nMask);
    if (pVar && pVar->isInteger() && IsValidPanel(pVar->nValue) &&
        (lPanels[size_t(pVar->nValue)].nType & nMask)) {
        SelectPanel(pVar->nValue);
        return;
    }
    for (size_t i = 0; i < lPanels.size(); i++) {
        if (lPanels[i].nType & nMask) {
            SelectPanel(int(i));
            return;
        }
    }
}

void ZQUIKEYMANAGER::SavePanelType(int nMask)
{
    if (!IsValidPanel(nCurrentPanel))
        return;
    const ZQUIKEYPANEL& panel = lPanels[size_t(nCurrentPanel)];
    // A hidden panel or one of another type is not remembered, so the earlier choice for this mask
    // stays.
    if (panel.bHide || !(panel.nType & nMask))
        return;
    if (ZQUIVAR* pVar = KeyPanelTypeVar(pScreen, nMask))
        pVar->SetInteger(nCurrentPanel);
}

void ZQUIKEYMANAGER::FilterPanels(ZQUIFONT* pFont)
{
    for (ZQUIKEYPANEL& panel : lPanels) {
        if (panel.bHide)
            continue;
        // One missing glyph hides the whole panel. The flag is not cleared here, so filtering with
        // two fonts leaves the panels both can draw.
        for (char16_t c : panel.sKeys) {
            if (!pFont->HasGlyph(c)) {
                panel.bHide = 1;
                break;
            }
        }
    }
}

int ZQUIKEYMANAGER::IsR2L() const
{
    return IsValidPanel(nCurrentPanel) ? lPanels[size_t(nCurrentPanel)].bR2L : 0;
}

// ---- Buttons and keys -----------------------------------------------------------------------

void ZQUIKEYMANAGER::AddKeyButton(ZQUI_VECTOR_KEYBUTTON* pButton)
{
    lKeyButtons.push_back(pButton);
}

void ZQUIKEYMANAGER::RemoveKeyButton(ZQUI_VECTOR_KEYBUTTON* pButton)
{
    auto it = std::find(lKeyButtons.begin(), lKeyButtons.end(), pButton);
    if (it != lKeyButtons.end())
        lKeyButtons.erase(it);
}

void ZQUIKEYMANAGER::GetKeyText(int k, char16_t aText[2]) const
{
    // Zeroing both places first ends the text and makes an invalid panel or key number an empty
    // text, which PressKey ignores.
    aText[0] = aText[1] = 0;
    if (IsValidPanel(nCurrentPanel) && k >= 0 && k < lPanels[size_t(nCurrentPanel)].nKeyCount)
        aText[0] = lPanels[size_t(nCurrentPanel)].sKeys[size_t(k)];
}

void ZQUIKEYMANAGER::SendKey(int nKey, int nRawKey)
{
    for (int nEvent = 1; nEvent <= 2; nEvent++) {
        // A key may switch screens: each half goes to the screen current at that moment.
        if (!theScreen)
            return;
        theScreen->SetKeyState(nEvent, nKey, nRawKey);
        theScreen->OnKey(nEvent, nKey, nRawKey);
    }
}

void ZQUIKEYMANAGER::PressKey(int k)
{
    char16_t aText[2];
    GetKeyText(k, aText);
    if (aText[0])
        SendKey(aText[0], -1);
}

void ZQUIKEYMANAGER::PressSpecialKey(const char* szWord)
{
    if (strcmp(szWord, "del") == 0) {
        SendKey(8, 8);
    } else if (strcmp(szWord, "space") == 0) {
        SendKey(' ', ' ');
    } else if (szWord[0] == '!' && szWord[1] && !szWord[2]) {
        // The tests run left to right, so a lone "!" stops before reading past its end. Without
        // the cast a byte such as 0xE9 could arrive as -23 instead of 233.
        SendKey((unsigned char)szWord[1], (unsigned char)szWord[1]);
    } else if (strcmp(szWord, "done") == 0) {
        ZQUIVAR* pVar = pScreen ? pScreen->FindVar("vKeyTableDone") : nullptr;
        // Only a script can be run: any other object is the same mistake as none.
        if (!pVar || !pVar->isObject() || !pVar->oValue ||
            pVar->oValue->UIObjectType != UI_OBJECT_SCRIPT)
            ZQASSERT(false);
        // The cast is valid only because the check above has settled the object's type.
        static_cast<ZQUISCRIPT*>(pVar->oValue)->Run(nullptr, 0);
    } else if (strcmp(szWord, "keys") == 0) {
        // The next panel that is not hidden, the current one last; none visible: nothing.
        const int n = int(lPanels.size());
        // With three panels and panel 2 current, the tries are 0, 1 and 2. A negative current
        // panel counts as -1, so the search begins at 0. An empty list skips the loop and with it
        // the division by n.
        for (int j = 1; j <= n; j++) {
            int i = ((nCurrentPanel < 0 ? -1 : nCurrentPanel) + j) % n;
            if (i >= 0 && !lPanels[size_t(i)].bHide) {
                SelectPanel(i);
                return;
            }
        }
    } else {
        ZQASSERT(0);
    }
}
