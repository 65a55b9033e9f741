/*
 * Holds what vector widgets share: flags, position, text style, focus, scripts, sounds, pictures
 * and blends. Invoke changes a field and marks the layer dirty through ContentChanged or
 * StateChanged, and the layer's next pass brings the widget up to date. Text style is looked up at
 * each use, from the widget's own setting, then its font type, then a default. Sprites come and go
 * through the helpers here, which cope with a null sprite and with one outside a layer. A blend is
 * started by InvokeBlend and stepped by CallbackBlend until nothing is left to step.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquiblend.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

#include <string>

static const CommandTableEntry aCommonMembers[] = {
    {"SHOW", ZQUI_SHOW},
    {"HIDE", ZQUI_HIDE},
    {"ENABLE", ZQUI_ENABLE},
    {"DISABLE", ZQUI_DISABLE},
    {"SELECT", ZQUI_SELECT},
    {"DESELECT", ZQUI_DESELECT},
    {"X", ZQUI_X},
    {"Y", ZQUI_Y},
    {"Z", ZQUI_Z},
    {"W", ZQUI_W},
    {"H", ZQUI_H},
    {"PHASE", ZQUI_PHASE},
    {"ALPHA", ZQUI_ALPHA},
    {"BLENDPOS", ZQUI_BLENDPOS},
    {"BLENDALPHA", ZQUI_BLENDALPHA},
    {"BLENDPHASE", ZQUI_BLENDPHASE},
    {"BLENDROTATE", ZQUI_BLENDROTATE},
    {"BLENDZOOM", ZQUI_BLENDZOOM},
    {"CALLBACK_BLEND", ZQUI_CALLBACK_BLEND},
    {"PADDINGTOP", ZQUI_PADDINGTOP},
    {"PADDINGBOTTOM", ZQUI_PADDINGBOTTOM},
    {"PADDINGLEFT", ZQUI_PADDINGLEFT},
    {"PADDINGRIGHT", ZQUI_PADDINGRIGHT},
    {"ALIGN", ZQUI_ALIGN},
    {"FP", ZQUI_FP},
    {"GET", ZQUI_GET},
    {"SET", ZQUI_SET},
    {"SHOWFOCUS", ZQUI_SHOWFOCUS},
    {"DONTSHOWFOCUS", ZQUI_DONTSHOWFOCUS},
    {"SETFOCUS", ZQUI_SETFOCUS},
    {"BX", ZQUI_BX},
    {"BY", ZQUI_BY},
    {"FONT", ZQUI_FONT},
    {"FONTSIZE", ZQUI_FONTSIZE},
    {"FONTSCALEX", ZQUI_FONTSCALEX},
    {"FONTSCALEY", ZQUI_FONTSCALEY},
    {"FONTTYPE", ZQUI_FONTTYPE},
    {"TWOLINESMALL", ZQUI_TWOLINESMALL},
    {"ENABLEKEYS", ZQUI_ENABLEKEYS},
    {"SOUND", ZQUI_SOUND},
    {"SOUND2", ZQUI_SOUND2},
    {"L2R", ZQUI_L2R},
    {"RAWKEY", ZQUI_RAWKEY},
    {"REDRAW", ZQUI_REDRAW},
    {"NOSOUND", ZQUI_NOSOUND},
    {nullptr, -1},
};

// 1.0 in 16.16 fixed point, the format of the font scales.
static const int32_t COMMON_SCALE_ONE = 65536;
static const ZQPIXEL FOCUS_COLOR = 0xFFE0;
static const BYTE FOCUS_ALPHA = 8;
static const int FOCUS_DEPTH = 99; // the highlight lies over the widget's own sprites

// Brings values from scripts and blends into range before they are stored in a byte, where 256
// would otherwise wrap to 0.
int ZQUIClampAlpha(int nAlpha)
{
    return nAlpha < 0 ? 0 : nAlpha > SPRITE_ALPHA_OPAQUE ? SPRITE_ALPHA_OPAQUE : nAlpha;
}

// Positions and sizes of scripts are in the design resolution.
static int CommonScale()
{
    return IsDoubleResolution() ? 2 : 1;
}

// Padding, alpha and alignment are copied from the layer now, so later changes to the layer do not
// reach this widget. Font, size and colours are not copied; their getters ask the layer each time.
ZQUI_VECTOR_COMMON::ZQUI_VECTOR_COMMON(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUIOBJECT(UI_OBJECT_WIDGET), RawKey(0), nRawNext(0), nRawPrev(0), nFlags(0), aPadding(),
      nFocusPos(0), nScreenX(-1), nScreenY(-1), nContentW(0), nContentH(0), Z(10), X(0), Y(0),
      W(-1), H(-1), nZoom(SPRITE_ZOOM_ONE), nAlpha(SPRITE_ALPHA_OPAQUE), nPhase(0), nRotate(0),
      pFocusSprite(nullptr), szSound(nullptr), szSound2(nullptr), bNoSound(0), pBaseSprite(nullptr),
      pBlends(nullptr), bKeysEnabled(1), bLeftToRight(0), pVectorLayer(pLayerIn), nColor(0),
      nColor2(0), nColor3(0x8410), nScaleX(COMMON_SCALE_ONE), nScaleY(COMMON_SCALE_ONE),
      pFont(nullptr), nFontSize(0), nTwoLineFlags(0), pStyle(nullptr)
{
    ZQASSERT(pVectorLayer);
    // The order is left, top, right, bottom, the same as in the PADDING members.
    aPadding[0] = pVectorLayer->nPaddingLeft;
    aPadding[1] = pVectorLayer->nPaddingTop;
    aPadding[2] = pVectorLayer->nPaddingRight;
    aPadding[3] = pVectorLayer->nPaddingBottom;
    nAlpha = BYTE(ZQUIClampAlpha(pVectorLayer->nAlpha));
    Enable();
    Show();
    nFlags &= ~ZQUIW_SELECTED;
    nFlags &= ~ZQUIW_FOCUSED;
    Refresh();
    SetHAlign(pVectorLayer->nAlign);
    SetVAlign(ALIGN_CENTER);
    nFlags |= ZQUIW_NOFOCUSMARK;
    nFlags &= ~(ZQUIW_BASELINE_X | ZQUIW_BASELINE_Y);
    // The first render pass of the layer loads the widget's resources and builds it.
    nFlags |= ZQUIW_FREED;
    ContentChanged();
}

ZQUI_VECTOR_COMMON::~ZQUI_VECTOR_COMMON()
{
    // Focus goes first, while the layer still counts the widget among its children, since
    // FocusNext works on the layer.
    DropFocus();
    DeleteLayerSprite(pFocusSprite);
    if (pFont)
        pFont->Release();
    delete[] pBlends;
    ZQFree(szSound);
    ZQFree(szSound2);
    // A derived class that deletes the picture itself must set the pointer to null.
    delete pBaseSprite;
    // The layer keeps plain pointers to the widget for capture, press and pending focus. Each is
    // cleared here, or the next pen or focus event would reach a deleted widget.
    if (pVectorLayer->pMoveCapture == this)
        pVectorLayer->ReleaseMoveCapture();
    if (pVectorLayer->pPressed == this)
        pVectorLayer->pPressed = nullptr;
    if (pVectorLayer->pPendingFocus == this)
        pVectorLayer->pPendingFocus = nullptr;
    pVectorLayer->RemoveChild(this);
}

ZQUISCREEN* ZQUI_VECTOR_COMMON::Screen() const
{
    return pVectorLayer->pScreen;
}

// ---- Change reports, visibility, focus --------------------------------------------------------

void ZQUI_VECTOR_COMMON::ContentChanged()
{
    // For changes that can alter the size, place or sprites, such as a font or a width.
    nFlags |= ZQUIW_CONTENT_CHANGED;
    pVectorLayer->MarkDirty();
}

void ZQUI_VECTOR_COMMON::StateChanged()
{
    // For changes that existing sprites can show, such as phase or alpha, without building them
    // again.
    nFlags |= ZQUIW_STATE_CHANGED;
    pVectorLayer->MarkDirty();
}

void ZQUI_VECTOR_COMMON::Show()
{
    nFlags |= ZQUIW_VISIBLE;
    Refresh();
}

void ZQUI_VECTOR_COMMON::Hide()
{
    // The focus must go with the visibility: a hidden button asserts in Render that it is not
    // focused.
    nFlags &= ~ZQUIW_VISIBLE;
    DropFocus();
    Refresh();
}

void ZQUI_VECTOR_COMMON::SetVisible(int bVisible)
{
    // Just the low byte counts, so 256 hides the widget although it is not zero.
    if (bVisible & 0xFF)
        Show();
    else
        Hide();
}

void ZQUI_VECTOR_COMMON::SetFocused()
{
    nFlags |= ZQUIW_FOCUSED;
    Refresh();
}

void ZQUI_VECTOR_COMMON::ClearFocused()
{
    nFlags &= ~ZQUIW_FOCUSED;
    Refresh();
}

void ZQUI_VECTOR_COMMON::DropFocus()
{
    if (!IsFocused())
        return;
    // The layer is first asked to pass the focus on. If the widget still has it afterwards, nobody
    // else took it, and the layer is left with no focus at all (-1).
    pVectorLayer->FocusNext();
    if (IsFocused()) {
        pVectorLayer->Focus = -1;
        ClearFocused();
    }
}

// Sets the position the layout starts from. The screen position changes when PlaceContent runs
// next, and the caller has to report the change.
void ZQUI_VECTOR_COMMON::SetPos(int x, int y, int z)
{
    X = x;
    Y = y;
    Z = z;
}

void ZQUI_VECTOR_COMMON::MoveTo(int x, int y, int z)
{
    // X and Y move by the same distance as the screen position, so the alignment shift between
    // them is kept. With X 100 shown at 120, a move to 150 makes X 130. The differences must be
    // taken before nScreenX and nScreenY are overwritten.
    X += x - nScreenX;
    Y += y - nScreenY;
    nScreenX = x;
    nScreenY = y;
    Z = z;
}

void ZQUI_VECTOR_COMMON::SetHAlign(int n)
{
    // Clears the two-bit field before writing it, and cuts n to two bits so that a larger value
    // cannot spill into other flags.
    nFlags = (nFlags & ~(3u << ZQUIW_HALIGN_SHIFT)) | (DWORD(n & 3) << ZQUIW_HALIGN_SHIFT);
}

void ZQUI_VECTOR_COMMON::SetVAlign(int n)
{
    nFlags = (nFlags & ~(3u << ZQUIW_VALIGN_SHIFT)) | (DWORD(n & 3) << ZQUIW_VALIGN_SHIFT);
}

// ---- Virtual operations of the base ------------------------------------------------------------

void ZQUI_VECTOR_COMMON::SetValue(ZQUIVAR*) {}
// Leaves the variable as it was, so GET on a widget without a value of its own changes nothing.
void ZQUI_VECTOR_COMMON::GetValue(ZQUIVAR*) {}
// This and the handlers below answer 0, meaning the event was not taken; widgets that react
// override them.
int ZQUI_VECTOR_COMMON::OnPenDown(int, int)
{
    return 0;
}
int ZQUI_VECTOR_COMMON::OnKeyDown(int, int)
{
    return 0;
}
int ZQUI_VECTOR_COMMON::OnKeyUp(int, int)
{
    return 0;
}
int ZQUI_VECTOR_COMMON::OnPenDrag(int, int)
{
    return 0;
}
int ZQUI_VECTOR_COMMON::OnPenLeave(int, int)
{
    return 0;
}
int ZQUI_VECTOR_COMMON::OnPenUp(int, int)
{
    return 0;
}
// Widgets take the focus unless they override this.
int ZQUI_VECTOR_COMMON::AcceptsFocus()
{
    return 1;
}
const char* ZQUI_VECTOR_COMMON::GetTypeName()
{
    return "COMMON";
}

void ZQUI_VECTOR_COMMON::FreeResources()
{
    // Marks the layer dirty as well, so a later pass finds the flag and loads the resources again.
    nFlags |= ZQUIW_FREED;
    ContentChanged();
}

void ZQUI_VECTOR_COMMON::LoadResources()
{
    nFlags &= ~ZQUIW_FREED;
}

void ZQUI_VECTOR_COMMON::Refresh()
{
    ContentChanged();
}

// ---- Effective text style
// -------------------------------------------------------------------------

ZQUIFONT* ZQUI_VECTOR_COMMON::GetFont() const
{
    // The widget's own setting wins, then the font type's, then the layer's default. The same
    // ZQUISET_ bits are used in nFlags and in the style's nSetMask, and nFlags also holds the
    // ZQUIW_ bits, so the two sets must not overlap.
    if (nFlags & ZQUISET_FONT)
        return pFont;
    if (pStyle && (pStyle->nSetMask & ZQUISET_FONT))
        return pStyle->pFont;
    return pVectorLayer->DefFont;
}

int ZQUI_VECTOR_COMMON::GetFontSize() const
{
    if (nFlags & ZQUISET_FONTSIZE)
        return nFontSize;
    if (pStyle && (pStyle->nSetMask & ZQUISET_FONTSIZE))
        return pStyle->nFontSize;
    return pVectorLayer->nFontSize;
}

int32_t ZQUI_VECTOR_COMMON::GetFontScaleX() const
{
    if (nFlags & ZQUISET_FONTSCALEX)
        return nScaleX;
    if (pStyle && (pStyle->nSetMask & ZQUISET_FONTSCALEX))
        return pStyle->nScaleX;
    // The layer has no scale to fall back on, so the last choice is 1.0.
    return COMMON_SCALE_ONE;
}

int32_t ZQUI_VECTOR_COMMON::GetFontScaleY() const
{
    if (nFlags & ZQUISET_FONTSCALEY)
        return nScaleY;
    if (pStyle && (pStyle->nSetMask & ZQUISET_FONTSCALEY))
        return pStyle->nScaleY;
    return COMMON_SCALE_ONE;
}

ZQPIXEL ZQUI_VECTOR_COMMON::GetColor() const
{
    if (nFlags & ZQUISET_COLOR)
        return nColor;
    if (pStyle && (pStyle->nSetMask & ZQUISET_COLOR))
        return pStyle->nColor;
    return pVectorLayer->nColor;
}

ZQPIXEL ZQUI_VECTOR_COMMON::GetColor2() const
{
    // The second and third colours share one bit, so setting either takes both from the widget.
    if (nFlags & ZQUISET_COLOR23)
        return nColor2;
    if (pStyle && (pStyle->nSetMask & ZQUISET_COLOR23))
        return pStyle->nColor2;
    return pVectorLayer->nColor2;
}

// ---- Placing and rendering
// ------------------------------------------------------------------------

void ZQUI_VECTOR_COMMON::PlaceContent()
{
    ZQUIPlaceContent(GetHAlign(), X, Y, W, H, aPadding, nContentW, nContentH, &nScreenX, &nScreenY);
    // The old mark is dropped before the conditions are tested, so a widget that has lost the
    // focus or shrunk to nothing is left without one.
    DeleteLayerSprite(pFocusSprite);
    if ((nFlags & ZQUIW_NOFOCUSMARK) || !IsFocused() || nContentW <= 0 || nContentH <= 0)
        return;
    ZQSPRITE* pMark = new ZQSPRITE;
    // A mark that cannot be created is left out; the widget works without it.
    if (!pMark->Create(nContentW, nContentH)) {
        delete pMark;
        return;
    }
    ZQBITMAP* pBmp = pMark->pBase->pBmp;
    for (int i = 0; i < nContentW * nContentH; i++)
        pBmp->pData[i] = FOCUS_COLOR;
    pMark->Flags |= ALPHA_LAYER;
    pMark->nAlpha = FOCUS_ALPHA;
    pFocusSprite = pMark;
    AddLayerSprite(pMark, nScreenX, nScreenY, Z + FOCUS_DEPTH);
}

// Counts char16_t units and not characters, because the result is compared with the count the font
// layout returns. The text must not be null.
static int TextLength(const char16_t* pText)
{
    int n = 0;
    while (pText[n])
        n++;
    return n;
}

// Renders a text cut to nMaxWidth. The caller owns the sprite returned; it is null without a text
// or a font.
ZQSPRITE* ZQUI_VECTOR_COMMON::RenderTextFit(const char16_t* pText, int nMaxWidth, int* pOutX,
                                            int* pOutY, int nHAlign, int nVAlign, int bCompress)
{
    ZQUIFONT* pUseFont = GetFont();
    if (!pText || !pUseFont)
        return nullptr;
    const int nSize = GetFontSize();
    const int32_t nSX = GetFontScaleX(), nSY = GetFontScaleY();
    // The layout returns how many units fit. If 12 of 20 do, the text is shortened by ZQUIFitText
    // and laid out again, because Render draws the layout made last.
    int nFit =
        pUseFont->Layout(pText, nSize, nSX, nSY, nullptr, nullptr, 0, 0, nMaxWidth, nTwoLineFlags);
    if (nFit < TextLength(pText)) {
        std::u16string sShown = ZQUIFitText(pText, nFit);
        // The shortened text is laid out with no width limit (-1) and no two-line flags, so it is
        // not cut a second time.
        pUseFont->Layout(sShown.c_str(), nSize, nSX, nSY, nullptr, nullptr, 0, 0, -1, 0);
    }
    return pUseFont->Render(GetColor(), GetColor2(), nHAlign, nVAlign, pOutX, pOutY, bCompress);
}

ZQSPRITE* ZQUI_VECTOR_COMMON::RenderText(const char16_t* pText, int* pOutX, int* pOutY,
                                         int bCompress)
{
    ZQUIFONT* pUseFont = GetFont();
    if (!pText || !pUseFont)
        return nullptr;
    // No width limit here: the text keeps its full length, whatever W is.
    pUseFont->Layout(pText, GetFontSize(), GetFontScaleX(), GetFontScaleY(), nullptr, nullptr, 0, 0,
                     -1, nTwoLineFlags);
    ZQSPRITE* pSprite = pUseFont->Render(GetColor(), GetColor2(), GetHAlign(), GetVAlign(), pOutX,
                                         pOutY, bCompress);
    if (pSprite)
        pSprite->Flags |= ALPHA_LAYER;
    return pSprite;
}

// ---- Scripts, pictures, sprites, sounds
// -------------------------------------------------------------

// clang-format off
int ZQUI_VECTOR_COMMON::AttachScript(ZQUISCRIPT*& pSlot, ZQUIVAR* v, const char* szEvent)
{
    ZQASSERT(v->isObject() && v->oValue->UIObjectType==UI_OBJECT_SCRIPT);
    ZQUISCREEN* pScreen = Screen();
    ZQASSERT(pScreen);
    // The screen lets go of the old script before the slot is overwritten, since the slot is the
    // way to find it.
    if (pSlot)
        pScreen->RemoveScriptObject(pSlot);
    pSlot = static_cast<ZQUISCRIPT*>(v->oValue);
    char szName[ZQUI_NAME_SIZE * 2];
    // The name joins widget and event, so ONCLICK on a widget called OK becomes OK_ONCLICK.
    ZQSNPrintfA(szName, sizeof(szName), "%s_%s", UIObjectName, szEvent);
    pSlot->SetName(szName);
    pScreen->RegisterScript(pSlot);
    return ZQUI_OK;
}
// clang-format on

int ZQUI_VECTOR_COMMON::RunScript(ZQUISCRIPT* pScript)
{
    // The result tells whether there was a script; OnPenDown of a button uses it to decide whether
    // to inform the owner instead.
    if (!pScript)
        return 0;
    pScript->Run(nullptr, 0);
    return 1;
}

void ZQUI_VECTOR_COMMON::SetPicture(const char* szName, ZQUISPRITE*& pSlot)
{
    delete pSlot; // out of the sprite layer with it
    // The slot owns the new picture. While the resources are freed it holds a picture that is
    // named but not loaded.
    pSlot = new ZQUISPRITE(szName);
    if (AreResourcesFreed())
        return; // LoadResources loads it
    pSlot->Load();
    ContentChanged();
}

int ZQUI_VECTOR_COMMON::InvokePicture(ZQUIARGS& args, ZQUISPRITE*& pSlot)
{
    ZQASSERT(args[0]->isString());
    SetPicture(args[0]->szValue, pSlot);
    return ZQUI_OK;
}

void ZQUI_VECTOR_COMMON::FreePictures(std::initializer_list<ZQUISPRITE*> lPictures)
{
    for (ZQUISPRITE* p : lPictures) {
        if (p) {
            // The sprite leaves the layer before its bitmap is unloaded, so the layer is not left
            // with a sprite that has nothing to draw.
            RemoveLayerSprite(p);
            p->Unload();
        }
    }
}

void ZQUI_VECTOR_COMMON::LoadPictures(std::initializer_list<ZQUISPRITE*> lPictures)
{
    for (ZQUISPRITE* p : lPictures) {
        if (p)
            p->Load();
    }
}

// Null stands for an empty object or one of another type. oValue is read without a check, so
// callers make sure the argument is an object.
ZQUIVAR* ZQUI_VECTOR_COMMON::VarObject(const ZQUIVAR* pArg)
{
    ZQUIOBJECT* o = pArg->oValue;
    return o && o->UIObjectType == UI_OBJECT_VAR ? static_cast<ZQUIVAR*>(o) : nullptr;
}

void ZQUI_VECTOR_COMMON::ListenTo(ZQUIVAR*& pSlot, ZQUIVAR* pVar)
{
    // Leaving the old variable first also covers binding the same one again, which stays
    // registered once. A null variable is a fatal assertion, so a binding can be changed here but
    // not removed.
    if (pSlot)
        pSlot->RemoveListener(this);
    pSlot = pVar;
    ZQASSERT(pSlot);
    pSlot->AddListener(this);
}

// Called at each render so that the focus mark follows a widget that is being moved, turned or
// zoomed by a blend.
void ZQUI_VECTOR_COMMON::PlaceFocusSprite()
{
    if (!pFocusSprite)
        return;
    pFocusSprite->SetZoom(DWORD(nZoom));
    pFocusSprite->SetRotate(nRotate);
    pFocusSprite->SetPos(nScreenX, nScreenY, Z + FOCUS_DEPTH);
}

// A sprite in a layer has to be deleted by that layer, which still lists it; a loose one is
// deleted directly. The slot is cleared, so a second call does nothing.
void ZQUI_VECTOR_COMMON::DeleteLayerSprite(ZQSPRITE*& pSlot)
{
    if (!pSlot)
        return;
    if (pSlot->pLayer)
        pSlot->pLayer->DeleteSprite(pSlot);
    else
        delete pSlot;
    pSlot = nullptr;
}

// Takes the sprite out but keeps it alive, for pictures that are placed again later.
void ZQUI_VECTOR_COMMON::RemoveLayerSprite(ZQSPRITE* pSprite)
{
    if (pSprite && pSprite->pLayer)
        pSprite->pLayer->RemoveSprite(pSprite);
}

void ZQUI_VECTOR_COMMON::AddLayerSprite(ZQSPRITE* pSprite, int x, int y, int z)
{
    if (pSprite)
        pVectorLayer->SpriteLayer.AddSprite(pSprite, x, y, z, 0, 0, 0);
}

void ZQUI_VECTOR_COMMON::PlaySound(int nType)
{
    if (!bNoSound)
        PlayUISound(nType, szSound);
}

// Blends are created on first use, so a widget that is not animated carries just a null pointer.
ZQBLEND* ZQUI_VECTOR_COMMON::GetBlends()
{
    if (!pBlends)
        pBlends = new ZQBLEND[BLEND_COUNT];
    return pBlends;
}

// ---- Members
// ----------------------------------------------------------------------------------------

int ZQUI_VECTOR_COMMON::FindMember(const char* szName)
{
    // Own members come first, then the colours, then those of the base object; -1 means that a
    // table does not know the name.
    int nId = FindMemberInTable(aCommonMembers, szName);
    if (nId == -1)
        nId = FindMemberInTable(aColorMembers, szName);
    return nId != -1 ? nId : ZQUIOBJECT::FindMember(szName);
}

// An integer argument that scripts give in the design resolution.
static int ScaledInteger(ZQUIARGS& args)
{
    ZQASSERT(args[0]->isInteger());
    return args[0]->nValue * CommonScale();
}

// Gives 0 for strings, objects and other kinds, and callers that refuse 0 reject those along with
// it. For a real it returns nValue as stored, without converting fValue.
int ZQUIIntegerPayload(const ZQUIVAR* v)
{
    return v->isInteger() || v->isReal() || v->isArgument() ? v->nValue : 0;
}

static char* SoundName(ZQUIARGS& args)
{
    // No argument gives null, so SOUND() without a name removes the widget's own sound.
    if (args.GetCount() == 0)
        return nullptr;
    ZQASSERT(args[0]->isString());
    return StrDup(args[0]->szValue);
}

// clang-format off
int ZQUI_VECTOR_COMMON::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    // Colour members are tried first. The result holds the ZQUISET_ bits of the colours set, and 0
    // means the id is no colour and goes on to the switch.
    if (DWORD nSet = ZQUISetColorMember(nId, args, nColor, nColor2, nColor3)) {
        nFlags |= nSet;
        ContentChanged();
        return ZQUI_OK;
    }
    switch (nId) {
    case ZQUI_SHOW:
        Show();
        StateChanged();
        return ZQUI_OK;
    case ZQUI_HIDE:
        Hide();
        StateChanged();
        return ZQUI_OK;
    case ZQUI_ENABLE:
        // ENABLE(0) disables; no argument or another value enables.
        if (args.GetCount() == 1 && args[0]->isInteger() && args[0]->nValue == 0)
            Disable();
        else
            Enable();
        StateChanged();
        return ZQUI_OK;
    case ZQUI_DISABLE:
        Disable();
        StateChanged();
        return ZQUI_OK;
    case ZQUI_SELECT:
        nFlags |= ZQUIW_SELECTED;
        StateChanged();
        return ZQUI_OK;
    case ZQUI_DESELECT:
        nFlags &= ~ZQUIW_SELECTED;
        StateChanged();
        return ZQUI_OK;
    // X and BX share one field, and the flag records which of them was called last.
    case ZQUI_X:
    case ZQUI_BX:
        X = ScaledInteger(args);
        nFlags = nId == ZQUI_BX ? nFlags | ZQUIW_BASELINE_X : nFlags & ~ZQUIW_BASELINE_X;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_Y:
    case ZQUI_BY:
        Y = ScaledInteger(args);
        nFlags = nId == ZQUI_BY ? nFlags | ZQUIW_BASELINE_Y : nFlags & ~ZQUIW_BASELINE_Y;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_Z:
        ZQASSERT(args[0]->isInteger());
        Z = args[0]->nValue;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_W:
        W = ScaledInteger(args);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_H:
        H = ScaledInteger(args);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_PHASE: {
        // A name turns the call round: the variable of that name receives the current phase
        // instead of setting it.
        if (args[0]->isString()) {
            ZQUIVAR* sc = Screen() ? Screen()->FindVar(args[0]->szValue) : nullptr;
            ZQASSERT(sc);
            sc->SetInteger(nPhase);
            return ZQUI_OK;
        }
        ZQASSERT(args[0]->isInteger());
        nPhase = args[0]->nValue;
        StateChanged();
        return ZQUI_OK;
    }
    case ZQUI_ALPHA:
        ZQASSERT(args[0]->isInteger());
        nAlpha = BYTE(ZQUIClampAlpha(args[0]->nValue));
        StateChanged();
        return ZQUI_OK;
    case ZQUI_BLENDPOS:
    case ZQUI_BLENDALPHA:
    case ZQUI_BLENDPHASE:
    case ZQUI_BLENDROTATE:
    case ZQUI_BLENDZOOM:
        return InvokeBlend(pCaller, nId, args);
    case ZQUI_CALLBACK_BLEND:
        return CallbackBlend(pCaller);
    // Paddings are used when PlaceContent runs next; setting one does not ask for a new layout.
    case ZQUI_PADDINGLEFT:
        aPadding[0] = ScaledInteger(args);
        return ZQUI_OK;
    case ZQUI_PADDINGTOP:
        aPadding[1] = ScaledInteger(args);
        return ZQUI_OK;
    case ZQUI_PADDINGRIGHT:
        aPadding[2] = ScaledInteger(args);
        return ZQUI_OK;
    case ZQUI_PADDINGBOTTOM:
        aPadding[3] = ScaledInteger(args);
        return ZQUI_OK;
    case ZQUI_ALIGN:
        SetHAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], nullptr, bLeftToRight, 1));
        return ZQUI_OK;
    case ZQUI_FP:
        ZQASSERT(args[0]->isInteger());
        nFocusPos = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_GET:
        return Get(args);
    case ZQUI_SET:
        SetValue(args[0]);
        return ZQUI_OK;
    case ZQUI_SHOWFOCUS:
        nFlags &= ~ZQUIW_NOFOCUSMARK;
        StateChanged();
        return ZQUI_OK;
    case ZQUI_DONTSHOWFOCUS:
        nFlags |= ZQUIW_NOFOCUSMARK;
        StateChanged();
        return ZQUI_OK;
    case ZQUI_SETFOCUS:
        pVectorLayer->SetFocus(this);
        return ZQUI_OK;
    case ZQUI_FONT: {
        ZQASSERT(args[0]->isString());
        if (pFont)
            pFont->Release();
        // The widget holds its own font object from here on, and the flag makes GetFont prefer it
        // to the style and the layer.
        pFont = new ZQUIFONT;
        pFont->Load(args[0]->szValue);
        nFlags |= ZQUISET_FONT;
        ContentChanged();
        return ZQUI_OK;
    }
    case ZQUI_FONTSIZE:
        ZQASSERT(args[0]->isInteger());
        nFontSize = ZQUIFontSizeFromScript(args[0]->nValue);
        nFlags |= ZQUISET_FONTSIZE;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_FONTSCALEX:
        ZQASSERT(args[0]->isReal());
        nScaleX = args[0]->fValue;
        nFlags |= ZQUISET_FONTSCALEX;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_FONTSCALEY:
        ZQASSERT(args[0]->isReal());
        nScaleY = args[0]->fValue;
        nFlags |= ZQUISET_FONTSCALEY;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_FONTTYPE:
        ZQASSERT(args[0]->isObject() && args[0]->oValue->UIObjectType==UI_OBJECT_FONTTYPE);
        // The widget keeps a bare pointer and its destructor does not release it, so the font type
        // must outlive the widget.
        pStyle = static_cast<ZQUIFONTTYPE*>(args[0]->oValue);
        return ZQUI_OK;
    case ZQUI_TWOLINESMALL:
        ZQASSERT(args[0]->isInteger());
        // 1 and 2 each add their flag and leave the other, so 1 followed by 2 sets both; another
        // number clears both.
        if (args[0]->nValue == 1)
            nTwoLineFlags |= ZQUIFONT_SECOND_SMALL;
        else if (args[0]->nValue == 2)
            nTwoLineFlags |= ZQUIFONT_FIRST_SMALL;
        else
            nTwoLineFlags &= ~(ZQUIFONT_SECOND_SMALL | ZQUIFONT_FIRST_SMALL);
        return ZQUI_OK;
    case ZQUI_ENABLEKEYS:
        ZQASSERT(args[0]->isInteger());
        bKeysEnabled = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_SOUND:
        ZQFree(szSound);
        szSound = nullptr;
        szSound = SoundName(args);
        return ZQUI_OK;
    case ZQUI_SOUND2:
        ZQFree(szSound2);
        szSound2 = nullptr;
        szSound2 = SoundName(args);
        return ZQUI_OK;
    case ZQUI_L2R:
        // ParseAlign is given this value at the time of the call, so L2R must come before the
        // alignment members it is meant to affect.
        ZQASSERT(args[0]->isInteger());
        bLeftToRight = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_RAWKEY:
        RawKey = args[0]->isString() ? RawKeyFromName(args[0]->szValue) : ZQUIIntegerPayload(args[0]);
        return ZQUI_OK;
    case ZQUI_REDRAW:
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_NOSOUND:
        bNoSound = 1;
        return ZQUI_OK;
    default:
        return ZQUIOBJECT::Invoke(pCaller, nId, args);
    }
}

// GET: a variable named by a text receives the widget's value; a widget given as an object
// is handed it through its SetValue.
int ZQUI_VECTOR_COMMON::Get(ZQUIARGS& args)
{
    ZQASSERT(args.GetCount()==1);
    if (args[0]->isString()) {
        ZQUIOBJECT* o = Screen() ? Screen()->FindObject(args[0]->szValue) : nullptr;
        // An unknown name is reported as an error, while a name that belongs to something other
        // than a variable is a fatal assertion.
        if (!o)
            return ZQUI_ERR_UNKNOWN_OBJECT;
        ZQASSERT(o->UIObjectType==UI_OBJECT_VAR);
        GetValue(static_cast<ZQUIVAR*>(o));
        return ZQUI_OK;
    }
    if (args[0]->isObject()) {
        // Only a widget can take a value; anything else held in the value is refused.
        ZQUIOBJECT* o = args[0]->oValue;
        if (!o || o->UIObjectType != UI_OBJECT_WIDGET)
            return ZQUI_ERR_ATTRIBUTE_TYPE;
        // The value travels in a temporary variable that is released right after SetValue. The
        // cast relies on each object of type UI_OBJECT_WIDGET being derived from this class.
        ZQUIVAR* pTemp = new ZQUIVAR;
        GetValue(pTemp);
        static_cast<ZQUI_VECTOR_COMMON*>(o)->SetValue(pTemp);
        pTemp->Release();
        return ZQUI_OK;
    }
    ZQASSERT(FALSE);
    return ZQUI_OK;
}

// The blends count in steps of the calling script, which polls CALLBACK_BLEND until the
// widget has nothing left to step.
int ZQUI_VECTOR_COMMON::InvokeBlend(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    ZQUISCRIPT* sc = ZQUICallingScript(pCaller);
    ZQBLEND* b = GetBlends();
    const int k = CommonScale();
    switch (nId) {
    case ZQUI_BLENDPOS:
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        ZQASSERT(args[2]->isInteger());
        ZQASSERT(args[3]->isInteger());
        // The blend starts from the place on screen and not from X and Y, so its targets are
        // screen positions too. In double resolution a target x of 100 means pixel 200.
        b[BLEND_X].Init(nScreenX);
        b[BLEND_Y].Init(nScreenY);
        b[BLEND_Z].Init(Z);
        b[BLEND_X].Start(k * args[0]->nValue, args[3]->nValue);
        b[BLEND_Y].Start(k * args[1]->nValue, args[3]->nValue);
        b[BLEND_Z].Start(k * args[2]->nValue, args[3]->nValue);
        break;
    case ZQUI_BLENDZOOM:
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        b[BLEND_ZOOM].Init(nZoom);
        b[BLEND_ZOOM].Start(args[0]->nValue, args[1]->nValue);
        break;
    case ZQUI_BLENDALPHA:
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        // Three arguments are start, target and steps, and the start value takes effect at once.
        // Two are target and steps, beginning at the present alpha.
        if (args.GetCount() >= 3) {
            ZQASSERT(args[2]->isInteger());
            nAlpha = BYTE(ZQUIClampAlpha(args[0]->nValue));
            b[BLEND_ALPHA].Init(nAlpha);
            b[BLEND_ALPHA].Start(ZQUIClampAlpha(args[1]->nValue), args[2]->nValue);
            StateChanged();
        } else {
            b[BLEND_ALPHA].Init(nAlpha);
            b[BLEND_ALPHA].Start(ZQUIClampAlpha(args[0]->nValue), args[1]->nValue);
        }
        break;
    case ZQUI_BLENDROTATE:
        ZQASSERT(args[0]->isReal());
        ZQASSERT(args[1]->isInteger());
        // Angles go in raw, as fixed-point values, so CallbackBlend reads nValue and not Get.
        b[BLEND_ROTATE].Set(nRotate);
        b[BLEND_ROTATE].StartRaw(args[0]->fValue, args[1]->nValue);
        break;
    case ZQUI_BLENDPHASE: {
        ZQASSERT(args[0]->isInteger());
        ZQASSERT(args[1]->isInteger());
        b[BLEND_PHASE].Init(nPhase);
        // The integer part arrives at the target, each phase shown for about as long.
        int64_t nRaw = int64_t(args[0]->nValue) * 65536 + 65535;
        // The sum is made in 64 bits because it can pass the 32-bit range: phase 3 gives 262143,
        // whose integer part is 3, and 32767 just reaches INT32_MAX, but 40000 would give
        // 2621505535 and is cut.
        nRaw = nRaw > INT32_MAX ? INT32_MAX : nRaw < INT32_MIN ? INT32_MIN : nRaw;
        b[BLEND_PHASE].StartRaw(int32_t(nRaw), args[1]->nValue);
        break;
    }
    default:
        break;
    }
    Registersubprocess(sc, this, ZQUI_CALLBACK_BLEND);
    return ZQUI_OK;
}
// clang-format on

int ZQUI_VECTOR_COMMON::CallbackBlend(ZQUIOBJECT* pCaller)
{
    ZQBLEND* b = GetBlends();
    int bStepped = 0;
    // X, Y and Z were started with the same number of steps, so the answer for X stands for the
    // three. Y and Z still have to be stepped each time to keep pace.
    int bMoved = b[BLEND_X].Step();
    b[BLEND_Y].Step();
    b[BLEND_Z].Step();
    if (bMoved) {
        MoveTo(b[BLEND_X].Get(), b[BLEND_Y].Get(), b[BLEND_Z].Get());
        bStepped = 1;
    }
    if (b[BLEND_ZOOM].Step()) {
        nZoom = b[BLEND_ZOOM].Get();
        bStepped = 1;
    }
    if (b[BLEND_ALPHA].Step()) {
        nAlpha = BYTE(ZQUIClampAlpha(b[BLEND_ALPHA].Get()));
        bStepped = 1;
    }
    if (b[BLEND_ROTATE].Step()) {
        nRotate = b[BLEND_ROTATE].nValue;
        bStepped = 1;
    }
    if (b[BLEND_PHASE].Step()) {
        nPhase = b[BLEND_PHASE].Get();
        bStepped = 1;
    }
    // One blend that still moves keeps the widget registered, so a short zoom does not end a
    // longer fade. The first call in which nothing steps signs the widget off from the calling
    // script.
    if (bStepped)
        StateChanged();
    else
        Unregistersubprocess(ZQUICallingScript(pCaller), this, ZQUI_CALLBACK_BLEND);
    return ZQUI_OK;
}
