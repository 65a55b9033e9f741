/*
 * Holds one string and shows it as a rendered sprite, with an optional glow sprite and an optional
 * texture. The setters end in ReplaceText, which owns the buffer and reports the change. Layout
 * then builds the sprites anew from the string, while Render only shows, places and fades what
 * Layout left. The texture must be loaded before Layout runs, or the text is rendered without it.
 */
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

#include <string>

static const CommandTableEntry aTextMembers[] = {
    {"TEXT", ZQUI_TEXT},
    {"REPLACETAGS", ZQUI_REPLACETAGS},
    {"FONTTEXTURE", ZQUI_FONTTEXTURE},
    {"GLOWSIZE", ZQUI_GLOWSIZE},
    {"GLOWALPHA", ZQUI_GLOWALPHA},
    {nullptr, -1},
};

static bool SameText(const char16_t* pA, const char16_t* pB)
{
    return ZQStrCmpW(pA, pB) == 0;
}

ZQUI_VECTOR_TEXT::ZQUI_VECTOR_TEXT(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_COMMON(pLayerIn), pText(WStrDup(u"")), pTextSprite(nullptr), pGlowSprite(nullptr),
      pTexture(nullptr), nBaselineOffset(0), nGlowSize(0), nGlowAlpha(SPRITE_ALPHA_OPAQUE)
{
}

ZQUI_VECTOR_TEXT::~ZQUI_VECTOR_TEXT()
{
    DeleteLayerSprite(pTextSprite);
    DeleteLayerSprite(pGlowSprite);
    delete pTexture;
    ZQFree(pText);
}

// ---- Texts ------------------------------------------------------------------------------------

void ZQUI_VECTOR_TEXT::ReplaceText(char16_t* pNew)
{
    // Takes pNew over. It must be memory that ZQFree can release and must not be the current
    // buffer, which is freed first. Null is allowed and means no text.
    ZQFree(pText);
    pText = pNew;
    ContentChanged();
}

void ZQUI_VECTOR_TEXT::SetText(const char* szKey)
{
    const char16_t* pTranslated = szKey ? theDictionary.Translate(szKey) : nullptr;
    // An equal text returns without ContentChanged, so setting the same text again and again
    // causes no new layout.
    if (pText && szKey && pTranslated && SameText(pTranslated, pText))
        return;
    ReplaceText(pTranslated ? WStrDup(pTranslated) : nullptr);
}

void ZQUI_VECTOR_TEXT::SetTextW(const char16_t* pNew)
{
    // The text is used as it stands; unlike in SetText, the dictionary is not asked.
    if (pText && pNew && SameText(pText, pNew))
        return;
    // The copy is made before ReplaceText frees the old text, so pNew may point into it.
    ReplaceText(pNew ? WStrDup(pNew) : nullptr);
}

void ZQUI_VECTOR_TEXT::SetTextInt(int n)
{
    // The digits serve as a dictionary key like any other: 42 looks up "42". The formatted
    // temporary lives until SetText has returned.
    SetText(ZQFormatA("%d", n).GetChars());
}

// The tags grow the text as far as they need; a release text comes through the dictionary.
void ZQUI_VECTOR_TEXT::ReplaceTags()
{
    if (!pText)
        return;
    const char* szRelease = ZQUIReleaseText();
    const char16_t* pRelease = szRelease && *szRelease ? theDictionary.Translate(szRelease) : u"";
    // When the tags change nothing, SetTextW finds the texts equal and no change is reported.
    std::u16string sCopy = ZQUIReplaceTags(pText, pRelease);
    SetTextW(sCopy.c_str());
}

void ZQUI_VECTOR_TEXT::SetValue(ZQUIVAR* v)
{
    if (v->isWString()) {
        // No comparison here: even an equal wide text replaces the old one and reports a change.
        ReplaceText(WStrDup(v->wValue));
    } else if (v->isString()) {
        SetText(v->szValue);
    } else if (v->isInteger()) {
        SetTextInt(v->nValue);
    } else if (v->isEmpty()) {
        // The text becomes null, which GetValue gives back as an empty string.
        ReplaceText(nullptr);
    } else {
        ZQASSERT(FALSE);
    }
}

void ZQUI_VECTOR_TEXT::GetValue(ZQUIVAR* v)
{
    v->SetWString(pText ? pText : u"");
}

int ZQUI_VECTOR_TEXT::AcceptsFocus()
{
    return 0;
}

const char* ZQUI_VECTOR_TEXT::GetTypeName()
{
    return "TEXT";
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_TEXT::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aTextMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_COMMON::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_TEXT::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_TEXT:
        if (args[0]->isString())
            SetText(args[0]->szValue);
        else if (args[0]->isWString())
            SetTextW(args[0]->wValue);
        else if (args[0]->isInteger())
            SetTextInt(args[0]->nValue);
        else
            ZQASSERT(false);
        // The setters stay silent when the text is equal; this call makes every assignment to TEXT
        // report a change.
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_REPLACETAGS:
        ReplaceTags();
        return ZQUI_OK;
    case ZQUI_FONTTEXTURE:
        return InvokePicture(args, pTexture);
    case ZQUI_GLOWSIZE:
        ZQASSERT(args[0]->isInteger());
        // The size is kept in real pixels: 3 becomes 6 at double resolution. The glow sprite is
        // built in Layout, hence the content change.
        nGlowSize = args[0]->nValue * (IsDoubleResolution() ? 2 : 1);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_GLOWALPHA:
        ZQASSERT(args[0]->isInteger());
        // Just stored, since Render reads it each time and no sprite has to be rebuilt.
        nGlowAlpha = ZQUIClampAlpha(args[0]->nValue);
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_COMMON::Invoke(pCaller, nId, args);
    }
}
// clang-format on

// ---- Resources, layout, render ----------------------------------------------------------------

void ZQUI_VECTOR_TEXT::FreeResources()
{
    // The texture object itself stays, so that LoadResources can load it again.
    if (pTexture)
        pTexture->Unload();
    DeleteLayerSprite(pTextSprite);
    DeleteLayerSprite(pGlowSprite);
    ZQUI_VECTOR_COMMON::FreeResources();
}

void ZQUI_VECTOR_TEXT::LoadResources()
{
    if (pTexture)
        pTexture->Load();
    ZQUI_VECTOR_COMMON::LoadResources();
}

void ZQUI_VECTOR_TEXT::Layout()
{
    // A hidden text keeps the sprites it has; Render hides them.
    if (!IsVisible())
        return;
    DeleteLayerSprite(pTextSprite);
    DeleteLayerSprite(pGlowSprite);
    if (!GetFont() || !pText || !pText[0]) {
        // Without a font or text the content size must go to 0, or the size of the previous text
        // would remain.
        nContentW = nContentH = 0;
        return;
    }
    const int bGlow = nGlowSize > 0;
    const int bTexture = pTexture && pTexture->IsLoaded();
    // A glow or a texture needs the plain alpha plane: such a text is never compressed.
    pTextSprite = RenderTextFit(pText, W, nullptr, &nBaselineOffset, GetHAlign(), GetVAlign(),
                                !bGlow && !bTexture);
    if (!pTextSprite) {
        nContentW = nContentH = 0;
        return;
    }
    // The glow is made before the texture is applied, so it is derived from the plain text sprite.
    if (bGlow)
        pGlowSprite = MakeGlowSprite(pTextSprite, nGlowSize, GetColor2());
    if (bTexture)
        ZQUIApplyTexture(&pVectorLayer->SpriteLayer, pTextSprite, pTexture);
    // The size is stored before PlaceContent, and the sprites are added after it at the screen
    // position. The glow starts nGlowSize further left and up: with size 4 and the text at (100,
    // 50), it goes to (96, 46).
    nContentW = pTextSprite->SizeX;
    nContentH = pTextSprite->SizeY;
    PlaceContent();
    if (pGlowSprite)
        AddLayerSprite(pGlowSprite, nScreenX - nGlowSize, nScreenY - nGlowSize, Z);
    AddLayerSprite(pTextSprite, nScreenX, nScreenY, Z);
}

// clang-format off
void ZQUI_VECTOR_TEXT::Render()
{
    if (!IsVisible()) {
        if (pTextSprite)
            pTextSprite->Show(0);
        if (pGlowSprite)
            pGlowSprite->Show(0);
        // A text must have lost the focus before it is hidden, as its focus picture is deleted
        // here.
        ZQASSERT(!IsFocused());
        DeleteLayerSprite(pFocusSprite);
        return;
    }
    PlaceFocusSprite();
    if (!pTextSprite)
        return;
    pTextSprite->Show(1);
    pTextSprite->SetZoom(DWORD(nZoom));
    pTextSprite->SetPhase(nPhase);
    if (pGlowSprite)
        pGlowSprite->Show(1);
    if (nAlpha != SPRITE_ALPHA_OPAQUE)
        pTextSprite->AddFlags(ALPHA_LAYER);
    if (pGlowSprite && (nGlowAlpha != SPRITE_ALPHA_OPAQUE || nAlpha != SPRITE_ALPHA_OPAQUE))
        pGlowSprite->AddFlags(ALPHA_LAYER);
    pTextSprite->SetAlpha(nAlpha);
    // The glow fades with the text: if both alphas are half of SPRITE_ALPHA_OPAQUE, it gets a
    // quarter. Multiplying first keeps the integer division from dropping the fraction to 0.
    if (pGlowSprite)
        pGlowSprite->SetAlpha(BYTE(nAlpha * nGlowAlpha / SPRITE_ALPHA_OPAQUE));
    pTextSprite->SetRotate(nRotate);
    // With the flag set, the sprite moves up by the baseline offset, so that nScreenY is where the
    // baseline lies. For nScreenY 100 and offset 12 the text's top is at 88, and a glow of size 4
    // starts at 84.
    const int nBaseline = (nFlags & ZQUIW_BASELINE_Y) ? nBaselineOffset : 0;
    pTextSprite->SetPos(nScreenX, nScreenY - nBaseline, Z);
    if (pGlowSprite)
        pGlowSprite->SetPos(nScreenX - nGlowSize, nScreenY - nBaseline - nGlowSize, Z);
}
// clang-format on
