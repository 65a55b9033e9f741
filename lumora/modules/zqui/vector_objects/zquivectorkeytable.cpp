/*
 * Shows an on-screen keyboard as one picture and finds its keys by colour. LoadPanels reads
 * numbered groups of the language file into panels, each with a picture, a mask and a string of
 * key codes. OnPenDown looks the mask's pixel up in the palette and uses the position found there
 * as the index into that string; PressKey then sends the code or switches panels. SelectPanel
 * changes nCurrentPanel and resets nShowState, after which Layout makes the picture's sprite and
 * Render chooses between it and the panel's own layer.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquikeymanager.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"

#include <cstdlib>
#include <memory>
#include <cstring>

static const CommandTableEntry aKeyTableMembers[] = {
    {"ONDONE", ZQUI_ONDONE},
    {"PANEL", ZQUI_PANEL},
    {"LOADPANELTYPE", ZQUI_LOADPANELTYPE},
    {"SAVEPANELTYPE", ZQUI_SAVEPANELTYPE},
    {nullptr, -1},
};

static const char* const PALETTE_FILE = "i18n/palette.bmp";
static const DWORD PANEL_SPRITE_FLAGS = 2;
// Panel n has the code KEYCODE_PANEL1 + n - 1, so the highest number allowed gives KEYCODE_ENTER -
// 1.
static const int MAX_PANEL_NUMBER = KEYCODE_ENTER - KEYCODE_PANEL1; // codes stay below ENTER
static const int KEY_BACKSPACE = 8;

int ZQUIPanelNumber(const char* szText)
{
    // "panel3" gives 3, while "panel0", "panel03", "panel3x" and "Panel3" give 0, which callers
    // read as "no panel".
    if (!szText || strncmp(szText, "panel", 5) != 0)
        return 0;
    const char* p = szText + 5;
    // strtol would accept blanks, a sign or leading zeros; asking for a digit from 1 to 9 first
    // shuts them out.
    if (*p < '1' || *p > '9')
        return 0;
    char* pEnd = nullptr;
    long n = strtol(p, &pEnd, 10);
    // A number too large for long comes back as LONG_MAX and fails the upper limit.
    return *pEnd == 0 && n >= 1 && n <= MAX_PANEL_NUMBER ? int(n) : 0;
}

static std::string Narrow(const char16_t* pText)
{
    std::string s;
    // A null pointer gives an empty string, and a character of 0x100 or above becomes '?'.
    for (; pText && *pText; pText++)
        s += *pText < 0x100 ? char(*pText) : '?';
    return s;
}

// A picture of the panel, or null when it cannot be had.
static ZQSPRITE* LoadPanelPicture(const std::string& sName)
{
    // The caller owns the sprite returned.
    ZQSPRITE* pSprite = new ZQSPRITE;
    if (pSprite->LoadBmpAtA(sName.c_str(), 0, 0, 0, PANEL_SPRITE_FLAGS, 0, 0))
        return pSprite;
    delete pSprite;
    return nullptr;
}

// The key code of a special word.
static char16_t SpecialCode(const char16_t* pWord)
{
    std::string sWord = Narrow(pWord);
    // "panel2" becomes KEYCODE_PANEL1 + 1, which PressKey turns back into panel index 1.
    if (int n = ZQUIPanelNumber(sWord.c_str()))
        return char16_t(KEYCODE_PANEL1 + n - 1);
    if (ZQStrICmpA(sWord.c_str(), "DEL") == 0)
        return KEYCODE_DEL;
    if (ZQStrICmpA(sWord.c_str(), "DONE") == 0)
        return KEYCODE_DONE;
    if (ZQStrICmpA(sWord.c_str(), "ENTER") == 0)
        return KEYCODE_ENTER;
    // A word that is none of these is a fatal mistake in the language file.
    ZQASSERT(FALSE);
    return 0;
}

ZQUI_VECTOR_KEYTABLE::ZQUI_VECTOR_KEYTABLE(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_COMMON(pLayerIn), nCurrentPanel(0), pShownSprite(nullptr), pOnDone(nullptr),
      nShowState(0)
{
    for (int& n : aPadding)
        n = 0;
    // The palette is read once here and outlives FreeResources, unlike the panels.
    LoadPalette();
}

ZQUI_VECTOR_KEYTABLE::~ZQUI_VECTOR_KEYTABLE()
{
    // The shown sprite is built from a panel's base picture, so it goes before the panels do.
    DeleteLayerSprite(pShownSprite);
    FreePanels();
}

int ZQUI_VECTOR_KEYTABLE::AcceptsFocus()
{
    return 0;
}

const char* ZQUI_VECTOR_KEYTABLE::GetTypeName()
{
    return "KEYTABLE";
}

// ---- Panels ---------------------------------------------------------------------------------

// A missing palette leaves none: the keyboard then types nothing.
void ZQUI_VECTOR_KEYTABLE::LoadPalette()
{
    aPalette.clear();
    ZQSPRITE* ptr = new ZQSPRITE;
    if (ptr->LoadBmpA(PALETTE_FILE, 0, 0)) {
        // clang-format off
        ZQASSERT(ptr->pBase->pBmp->SizeY==1);
        // clang-format on
        const ZQBITMAP* pBmp = ptr->pBase->pBmp;
        // Pixel x is the mask colour of key x, so the order of the pixels must match the order of
        // the key strings.
        for (int x = 0; x < pBmp->SizeX; x++)
            aPalette.push_back(pBmp->GetPixel(x, 0));
    }
    delete ptr;
}

void ZQUI_VECTOR_KEYTABLE::FreePanels()
{
    for (ZQUIKEYTABLEPANEL& panel : lKeyTablePanels) {
        delete panel.pBaseSprite;
        delete panel.pMaskSprite;
    }
    lKeyTablePanels.clear();
}

void ZQUI_VECTOR_KEYTABLE::LoadPanels()
{
    DeleteLayerSprite(pShownSprite);
    FreePanels();
    const ZQUNIREAD* pReader = theDictionary.GetReader();
    if (!pReader)
        return;
    // Numbering starts at 1 and the first gap ends it: with groups 1, 2 and 4, the last is not
    // read.
    for (int n = 1;; n++) {
        std::u16string sGroup;
        for (char c : std::string(ZQFormatA("keytable_panel%d", n).GetChars()))
            sGroup += char16_t(c);
        const ZQUNIGROUP* pGroup = pReader->FindGroup(sGroup.c_str());
        if (!pGroup)
            return;
        ReadPanel(pGroup);
    }
}

// The language file names the pictures: a name that could leave the UI folders, or
// pictures that cannot be had, skip the panel.
void ZQUI_VECTOR_KEYTABLE::ReadPanel(const ZQUNIGROUP* pGroup)
{
    const ZQUNISECTION* pFirst = pGroup->GetSection(0);
    if (!pFirst)
        return;
    const ZQUNIVALUE* pFile = pFirst->GetValue(u"file", 0);
    const std::string sFile = Narrow(pFile ? pFile->GetString(nullptr) : nullptr);
    if (!ZQIsConfinedNameA(sFile.c_str()))
        return;
    const ZQUNIVALUE* pKeys = pFirst->GetValue(u"keys", 0);
    const char16_t* vv = pKeys ? pKeys->GetString(nullptr) : nullptr;
    // The key string is required once a panel has an acceptable file name; its absence is fatal,
    // whereas a missing type or layer name has a default.
    ZQASSERT(vv);
    ZQUIKEYTABLEPANEL panel;
    const ZQUNIVALUE* pType = pFirst->GetValue(u"type", 0);
    // A type of 0 shares no bit with any mask, so LOADPANELTYPE does not pick such a panel, though
    // PANEL still can.
    panel.nType = pType ? pType->GetInt(0) : 0;
    panel.sKeys = vv;
    panel.nKeyCount = int(panel.sKeys.size());
    // The language file names a panel's special keys (index and word) under the key "spec".
    for (int s = 0;; s++) {
        // Section 0, which also gave the file name and keys, is searched too. The first section
        // without "spec" ends the search, so the special keys must stand in unbroken sequence.
        const ZQUNISECTION* pSection = pGroup->GetSection(s);
        const ZQUNIKEY* pSpecial = pSection ? pSection->GetKey(u"spec") : nullptr;
        if (!pSpecial)
            break;
        // With the keys "abc", index 2 replaces the 'c', while 3 or -1 is ignored.
        int i = pSpecial->GetInt(-1, 0);
        const char16_t* pWord = pSpecial->GetString(nullptr, 1);
        if (i >= 0 && i < panel.nKeyCount)
            panel.sKeys[size_t(i)] = SpecialCode(pWord);
    }
    const ZQUNIVALUE* pLayerName = pFirst->GetValue(u"layer", 0);
    // An empty name means the panel has no layer of its own, and PanelLayer then returns null.
    panel.sLayerName = Narrow(pLayerName ? pLayerName->GetString(nullptr) : nullptr);
    // The pictures last, each owned here until the panel takes them.
    const char* szPrefix = IsDoubleResolution() ? "vga/" : "";
    // The file name "abc" leads to "kbd_abc.bmp" and "kbd_abc_mask.bmp" in the theme folder, under
    // "vga/" at double resolution.
    const std::string sBase = std::string(szPrefix) + GetUiThemeFolder() + "kbd_" + sFile;
    std::unique_ptr<ZQSPRITE> pBase(LoadPanelPicture(sBase + ".bmp"));
    std::unique_ptr<ZQSPRITE> pMask(LoadPanelPicture(sBase + "_mask.bmp"));
    if (!pBase || !pMask)
        return;
    panel.pBaseSprite = pBase.get();
    panel.pMaskSprite = pMask.get();
    // clang-format off
    ZQASSERT(panel.pBaseSprite->SizeX==panel.pMaskSprite->SizeX);
    // Pen positions on the picture are used unchanged on the mask, so both must have one size.
    ZQASSERT(panel.pBaseSprite->SizeY==panel.pMaskSprite->SizeY);
    // clang-format on
    pBase.release();
    // Until here a return deletes both pictures; from now on FreePanels does, through the pointers
    // in the list.
    pMask.release();
    lKeyTablePanels.push_back(panel);
}

ZQUILAYER* ZQUI_VECTOR_KEYTABLE::PanelLayer() const
{
    // The layer is looked up by name at each call, so no pointer to it is kept that could go
    // stale.
    if (!IsValidPanel(nCurrentPanel) || lKeyTablePanels[size_t(nCurrentPanel)].sLayerName.empty())
        return nullptr;
    ZQUISCREEN* pScreen = Screen();
    return pScreen ? pScreen->FindLayer(lKeyTablePanels[size_t(nCurrentPanel)].sLayerName.c_str())
                   : nullptr;
}

void ZQUI_VECTOR_KEYTABLE::SelectPanel(int i)
{
    // PanelLayer goes by nCurrentPanel, so the old panel's layer has to be hidden before the index
    // changes. Callers pass only an index they have checked or taken from the list.
    ZQUILAYER* pLayer = PanelLayer();
    if (pLayer && pLayer->pLayer)
        pLayer->pLayer->Show(0);
    nCurrentPanel = i;
    // Makes the next visible Render decide again between layer and picture.
    nShowState = 0;
}

// ---- Keys -----------------------------------------------------------------------------------

void ZQUI_VECTOR_KEYTABLE::PressKey(char16_t k)
{
    switch (k) {
    case KEYCODE_ENTER:
        ZQUIKEYMANAGER::SendKey(ZQUIKEY_RETURN, KEYCODE_ENTER);
        return;
    case KEYCODE_DEL:
        // The raw code 8 is what the text field recognises as a backspace.
        ZQUIKEYMANAGER::SendKey(KEYCODE_DEL, KEY_BACKSPACE);
        return;
    case KEYCODE_DONE:
        RunScript(pOnDone);
        ZQUIKEYMANAGER::SendKey(KEYCODE_DONE, KEYCODE_DONE);
        return;
    default:
        break;
    }
    // Compared with the panels really loaded: with three of them, KEYCODE_PANEL1 + 2 selects index
    // 2. Such a key changes the keyboard and sends nothing.
    if (k >= KEYCODE_PANEL1 && k < KEYCODE_PANEL1 + int(lKeyTablePanels.size())) {
        SelectPanel(k - KEYCODE_PANEL1);
        ContentChanged();
        return;
    }
    // The raw code -1 tells a text field that the character comes from an on-screen key and is not
    // to be filtered.
    ZQUIKEYMANAGER::SendKey(k, -1);
}

// The key under the pen is typed at once; a point of no key leaves the pen to others.
int ZQUI_VECTOR_KEYTABLE::OnPenDown(int x, int y)
{
    if (!pShownSprite || !IsValidPanel(nCurrentPanel))
        return 0;
    const ZQUIKEYTABLEPANEL& panel = lKeyTablePanels[size_t(nCurrentPanel)];
    const int lx = x - nScreenX, ly = y - nScreenY;
    const ZQBITMAP* pMask = panel.pMaskSprite->pBase->pBmp;
    // The bounds are tested before GetPixel, since the pen may be outside the picture.
    if (lx < 0 || ly < 0 || lx >= pMask->SizeX || ly >= pMask->SizeY)
        return 0;
    const ZQPIXEL c = pMask->GetPixel(lx, ly);
    // A pixel equal to aPalette[4] types sKeys[4]. The search stops at the shorter of the two
    // lists, so a colour beyond the panel's keys counts as no key, and of equal palette colours
    // the first wins.
    for (size_t i = 0; i < aPalette.size() && int(i) < panel.nKeyCount; i++) {
        if (aPalette[i] == c) {
            PressKey(panel.sKeys[i]);
            return 1;
        }
    }
    return 0;
}

// ---- Members --------------------------------------------------------------------------------

int ZQUI_VECTOR_KEYTABLE::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aKeyTableMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_COMMON::FindMember(szName);
}

static ZQUIVAR* PanelTypeVar(ZQUISCREEN* pScreen, int nMask)
{
    // Each type mask has a screen variable of its own: mask 2 uses "vPanelType2".
    return pScreen ? pScreen->FindVar(ZQFormatA("vPanelType%d", nMask).GetChars()) : nullptr;
}

int ZQUI_VECTOR_KEYTABLE::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_ONDONE:
        return AttachScript(pOnDone, args[0], "ONDONE");
    case ZQUI_PANEL: {
        ZQASSERT(args[0]->isString());
        int n = ZQUIPanelNumber(args[0]->szValue);
        // Words count from 1 and indexes from 0, so "panel2" selects index 1. An unknown panel
        // leaves the current one in place.
        if (n && IsValidPanel(n - 1)) {
            SelectPanel(n - 1);
            ContentChanged();
        }
        return ZQUI_OK;
    }
    case ZQUI_LOADPANELTYPE: {
        ZQASSERT(args[0]->isInteger());
        const int m = args[0]->nValue;
        ZQUIVAR* pVar = PanelTypeVar(Screen(), m);
        ZQASSERT(pVar);
        // The remembered panel is used only if it still exists and has the type; otherwise the
        // first panel of that type is. With mask 2, panel types 1, 2, 2 and a stored 3, index 3 is
        // out of range and index 1 is chosen.
        int nFound = -1;
        if (pVar->isInteger() && IsValidPanel(pVar->nValue) &&
            (lKeyTablePanels[size_t(pVar->nValue)].nType & m))
            nFound = pVar->nValue;
        for (size_t i = 0; nFound < 0 && i < lKeyTablePanels.size(); i++) {
            if (lKeyTablePanels[i].nType & m)
                nFound = int(i);
        }
        // When no panel has the type, the current one stays.
        if (nFound >= 0)
            SelectPanel(nFound);
        ContentChanged();
        return ZQUI_OK;
    }
    case ZQUI_SAVEPANELTYPE: {
        ZQASSERT(args[0]->isInteger());
        const int m = args[0]->nValue;
        // The index is stored only if the current panel has the type, so a panel of another type
        // does not overwrite the remembered choice.
        if (IsValidPanel(nCurrentPanel) && (lKeyTablePanels[size_t(nCurrentPanel)].nType & m)) {
            ZQUIVAR* pVar = PanelTypeVar(Screen(), m);
            ZQASSERT(pVar);
            pVar->SetInteger(nCurrentPanel);
        }
        return ZQUI_OK;
    }
    default:
        return ZQUI_VECTOR_COMMON::Invoke(pCaller, nId, args);
    }
}

// ---- Resources, layout, render --------------------------------------------------------------

void ZQUI_VECTOR_KEYTABLE::FreeResources()
{
    DeleteLayerSprite(pShownSprite);
    FreePanels();
    ZQUI_VECTOR_COMMON::FreeResources();
}

void ZQUI_VECTOR_KEYTABLE::LoadResources()
{
    LoadPanels();
    ZQUI_VECTOR_COMMON::LoadResources();
}

void ZQUI_VECTOR_KEYTABLE::Layout()
{
    // Without a valid panel no sprite is left, which makes Render and OnPenDown return at once.
    DeleteLayerSprite(pShownSprite);
    if (!IsValidPanel(nCurrentPanel))
        return;
    // The sprite in the layer is a separate object, so deleting it leaves the panel's own picture
    // for the next Layout.
    pShownSprite = new ZQSPRITE(lKeyTablePanels[size_t(nCurrentPanel)].pBaseSprite);
    nContentW = pShownSprite->SizeX;
    nContentH = pShownSprite->SizeY;
    PlaceContent();
    AddLayerSprite(pShownSprite, nScreenX, nScreenY, Z);
}

// A panel with a layer of its own shows that layer in place of its picture; its keys are
// still found through the mask.
void ZQUI_VECTOR_KEYTABLE::Render()
{
    if (!pShownSprite)
        return;
    // nShowState is 0 while undecided, 1 when the panel's layer is shown and 2 when its picture
    // is. The choice waits until the widget is visible and then holds until SelectPanel resets it.
    if (IsVisible() && nShowState == 0) {
        nShowState = 2;
        ZQUILAYER* pLayer = PanelLayer();
        if (pLayer && pLayer->pLayer) {
            pLayer->pLayer->Show(1);
            nShowState = 1;
        }
    }
    if (IsVisible() && nShowState != 1) {
        pShownSprite->Show(1);
        pShownSprite->SetZoom(DWORD(nZoom));
        pShownSprite->SetAlpha(nAlpha);
        pShownSprite->SetPos(nScreenX, nScreenY, Z);
    } else {
        // The picture is hidden, not deleted, because OnPenDown needs pShownSprite to find keys
        // while the layer is showing.
        pShownSprite->Show(0);
    }
}
