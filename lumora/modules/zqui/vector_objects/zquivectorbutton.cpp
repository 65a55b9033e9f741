/*
 * Turns pen input into the state of buttons and check boxes and draws that state as a picture, an
 * icon and a text. Scripts set a widget up through FindMember and Invoke; Layout then measures the
 * pictures, renders the text and puts the sprites into the layer, and Render moves, phases and
 * fades the sprites Layout left there. The state is nPhase, which picks both the phase shown and
 * the select script run. In a group with a value, a release writes the shared variable and the
 * state comes back through OnVarChanged. The check box reuses this with its own release, layout
 * and state variable.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"

// The members a SELECTION lists as well.
const CommandTableEntry aButtonMembers[] = {
    {"SPR", ZQUI_SPR},
    {"BMP", ZQUI_BMP},
    {"S", ZQUI_S},
    {"PH", ZQUI_PH},
    {"A", ZQUI_A},
    {"ONCLICK", ZQUI_ONCLICK},
    {"ONRELEASE", ZQUI_ONRELEASE},
    {"ONSELECT", ZQUI_ONSELECT},
    {"ONDESELECT", ZQUI_ONDESELECT},
    {"ONMOUSELEAVE", ZQUI_ONMOUSELEAVE},
    {"GROUP", ZQUI_GROUP},
    {"RAWNEXT", ZQUI_RAWNEXT},
    {"RAWPREV", ZQUI_RAWPREV},
    {"VAR", ZQUI_VAR},
    {"CLICKED_DX", ZQUI_CLICKED_DX},
    {"CLICKED_DY", ZQUI_CLICKED_DY},
    {"VALIGN", ZQUI_VALIGN},
    {"MENUMODE", ZQUI_MENUMODE},
    {"ICONSPR", ZQUI_ICONSPR},
    {"ICONSPRPH", ZQUI_ICONSPRPH},
    {"ICONPHASE", ZQUI_ICONPHASE},
    {"ICONALIGN", ZQUI_ICONALIGN},
    {"ICONVALIGN", ZQUI_ICONVALIGN},
    {"CHECKHIT", ZQUI_CHECKHIT},
    {"SIMULATEHIT", ZQUI_SIMULATEHIT},
    {nullptr, -1},
};

// Kept apart from aButtonMembers because a SELECTION searches that table too and would otherwise
// accept TWOLINEOFFSET from it.
static const CommandTableEntry aButtonOwnMembers[] = {
    {"TWOLINEOFFSET", ZQUI_TWOLINEOFFSET},
    {nullptr, -1},
};

// The check box looks here first. VAR has the same id as the button's VAR, but the check box's
// Invoke catches it and binds the state variable where a button would store its group value.
static const CommandTableEntry aCheckBoxMembers[] = {
    {"BMP2", ZQUI_BMP2},
    {"VAR", ZQUI_VAR},
    {nullptr, -1},
};

// Sound types of the buttons.
enum { SOUND_BUTTON = 0, SOUND_CHECKON = 8, SOUND_CHECKOFF = 9, SOUND_RADIO = 10 };

// Render shows this phase of the picture instead of nPhase while the widget is disabled; the icon
// keeps its own phase and the text is dimmed instead.
static const int DISABLED_PHASE = 2;

// Scripts give offsets in the design resolution, so a CLICKED_DX of 3 becomes 6 pixels in double
// resolution.
static int ButtonScale()
{
    return IsDoubleResolution() ? 2 : 1;
}

static int Max(int a, int b)
{
    return a > b ? a : b;
}

// The phase height and count of a picture: from its sprite base, one phase when it has none.
static void MeasurePicture(const ZQUISPRITE* p, int* pPhaseH, int* pPhases)
{
    *pPhaseH = 0;
    *pPhases = 1;
    // Without a bitmap the result stays at height 0 and one phase, so callers check HasPicture
    // before they rely on the height.
    if (!p || !p->pBase || !p->pBase->pBmp)
        return;
    // Phases lie one above the other: a bitmap 90 pixels high with Stripes 30 has 3 phases. The
    // division rounds down, so a height of 100 gives 3 as well.
    const int nBmpH = p->pBase->pBmp->SizeY;
    *pPhaseH = p->pBase->Stripes;
    if (*pPhaseH > 0) {
        *pPhases = nBmpH / *pPhaseH;
    } else {
        *pPhaseH = nBmpH;
        *pPhases = 1;
    }
}

// Layout and Render both ask this, so a picture that has been named but not loaded is neither
// placed nor drawn.
static bool HasPicture(const ZQUISPRITE* p)
{
    return p && p->IsLoaded() && p->pBase && p->pBase->pBmp;
}

ZQUI_VECTOR_BUTTON::ZQUI_VECTOR_BUTTON(ZQUILAYER_VECTOR* pLayerIn, int bRadioIn, int bPushIn)
    : ZQUI_VECTOR_TEXT(pLayerIn), nTextYOffset(0), nTextXOffset(0), nIconYOffset(0),
      nIconXOffset(0), bRadio(bRadioIn), bPush(bPushIn), nMenuMode(0), pIconSprite(nullptr),
      pButtonText(nullptr), pGroupVar(nullptr), pStateVar(nullptr), szValue(nullptr),
      pOnClick(nullptr), pOnRelease(nullptr), pOnSelect(nullptr), pOnDeselect(nullptr),
      pOnMouseLeave(nullptr), nPicPhaseH(0), nPicPhases(1), nIconPhaseH(0), nIconPhases(1),
      nIconAlign(0), nIconPhaseBase(0), nIconX(0), nIconY(0), nPicY(0), nTextY(0), nPicX(0),
      nTextX(0), nClickedDX(0), nClickedDY(0), nTwoLineOffset(0), bCheckHit(0), bPressed(0)
{
    nPhase = 0;
}

ZQUI_VECTOR_BUTTON::~ZQUI_VECTOR_BUTTON()
{
    // Signing off comes first: the variable outlives the button and would otherwise report its
    // next change to a deleted listener.
    if (pGroupVar)
        pGroupVar->RemoveListener(this);
    ZQFree(szValue);
    // The base destructor deletes pBaseSprite too, so the pointer must be null by then or the
    // picture would be deleted twice.
    delete pBaseSprite;
    pBaseSprite = nullptr;
    delete pIconSprite;
    DeleteLayerSprite(pButtonText);
}

// Replaces bits 8-9 and leaves the vertical bits alone. With n = 2 the mask clears 0x300 and 0x200
// is set; higher bits of n are cut off, so 5 counts as 1.
void ZQUI_VECTOR_BUTTON::SetIconHAlign(int n)
{
    nIconAlign = (nIconAlign & ~(3 << 8)) | ((n & 3) << 8);
}

// The same for bits 10-11: n = 2 clears 0xC00 and sets 0x800, which IconVAlign reads back as 2.
void ZQUI_VECTOR_BUTTON::SetIconVAlign(int n)
{
    nIconAlign = (nIconAlign & ~(3 << 10)) | ((n & 3) << 10);
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_BUTTON::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aButtonMembers, szName);
    if (nId == -1)
        nId = FindMemberInTable(aButtonOwnMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_TEXT::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_BUTTON::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_SPR:
    case ZQUI_BMP:
        return InvokePicture(args, pBaseSprite);
    // S sets the height of one phase, so it needs a picture from SPR or BMP first. Stripes is what
    // MeasurePicture divides the bitmap by. Zero is refused, and since ZQUIIntegerPayload gives 0
    // for a string or an object, those are refused with it.
    case ZQUI_S: {
        ZQASSERT(pBaseSprite);
        int nValue = ZQUIIntegerPayload(args[0]);
        ZQASSERT2(nValue != 0, "args[0]->nValue", nullptr);
        if (pBaseSprite->pBase)
            pBaseSprite->pBase->Stripes = nValue;
        pBaseSprite->SizeY = nValue;
        return ZQUI_OK;
    }
    // A count below zero is taken as one phase, while zero is a fatal assertion.
    case ZQUI_PH: {
        ZQASSERT(pBaseSprite);
        int nValue = ZQUIIntegerPayload(args[0]);
        ZQASSERT2(nValue != 0, "args[0]->nValue", nullptr);
        pBaseSprite->nPhaseCount = nValue < 1 ? 1 : nValue;
        pBaseSprite->ApplyPhases();
        return ZQUI_OK;
    }
    case ZQUI_A:
        ZQASSERT(pBaseSprite);
        // The value is cut to its low byte before it is clamped: 256 becomes 0, and -1 becomes 255
        // and then the opaque limit.
        pBaseSprite->nAlpha = BYTE(ZQUIClampAlpha(ZQUIIntegerPayload(args[0]) & 0xFF));
        pBaseSprite->Flags |= ALPHA_LAYER;
        return ZQUI_OK;
    case ZQUI_ONCLICK:
        return AttachScript(pOnClick, args[0], "ONCLICK");
    case ZQUI_ONRELEASE:
        return AttachScript(pOnRelease, args[0], "ONRELEASE");
    case ZQUI_ONSELECT:
        return AttachScript(pOnSelect, args[0], "ONSELECT");
    case ZQUI_ONDESELECT:
        return AttachScript(pOnDeselect, args[0], "ONDESELECT");
    case ZQUI_ONMOUSELEAVE:
        return AttachScript(pOnMouseLeave, args[0], "ONMOUSELEAVE");
    // VarObject gives null for an object that is no variable, and ListenTo then asserts, so GROUP
    // cannot be used to leave a group.
    case ZQUI_GROUP:
        ZQASSERT(args[0]->isObject());
        ListenTo(pGroupVar, VarObject(args[0]));
        return ZQUI_OK;
    case ZQUI_RAWNEXT:
        nRawNext = ZQUIIntegerPayload(args[0]);
        return ZQUI_OK;
    case ZQUI_RAWPREV:
        nRawPrev = ZQUIIntegerPayload(args[0]);
        return ZQUI_OK;
    // On a button this is the text the group variable must hold for the button to be down. The
    // button owns a copy, and a second VAR frees the first.
    case ZQUI_VAR:
        if (!args[0]->isString())
            ZQASSERT(FALSE);
        ZQFree(szValue);
        szValue = StrDup(args[0]->szValue);
        return ZQUI_OK;
    case ZQUI_CLICKED_DX:
        ZQASSERT(args[0]->isInteger());
        nClickedDX = args[0]->nValue * ButtonScale();
        return ZQUI_OK;
    case ZQUI_CLICKED_DY:
        ZQASSERT(args[0]->isInteger());
        nClickedDY = args[0]->nValue * ButtonScale();
        return ZQUI_OK;
    case ZQUI_VALIGN:
        SetVAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nTextYOffset, !bLeftToRight, 0));
        ContentChanged();
        return ZQUI_OK;
    // ALIGN is handled here and not left to the common handler, because that one drops the offset
    // a button keeps for its text and does not ask for a new layout.
    case ZQUI_ALIGN:
        SetHAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nTextXOffset, bLeftToRight, 1));
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_MENUMODE:
        ZQASSERT(args[0]->isInteger());
        nMenuMode = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_ICONSPR:
        return InvokePicture(args, pIconSprite);
    case ZQUI_ICONSPRPH: {
        ZQASSERT(pIconSprite);
        int nValue = ZQUIIntegerPayload(args[0]);
        ZQASSERT2(nValue != 0, "args[0]->nValue", nullptr);
        pIconSprite->nPhaseCount = nValue < 1 ? 1 : nValue;
        pIconSprite->ApplyPhases();
        return ZQUI_OK;
    }
    // Added to the state when the icon is drawn: with ICONPHASE 4 the icon shows phase 4 when up
    // and 5 when down. The base is 0 until this is called, and an explicit 0 is refused.
    case ZQUI_ICONPHASE: {
        ZQASSERT(pIconSprite);
        int nValue = ZQUIIntegerPayload(args[0]);
        ZQASSERT2(nValue != 0, "args[0]->nValue", nullptr);
        nIconPhaseBase = nValue;
        return ZQUI_OK;
    }
    case ZQUI_ICONALIGN:
        SetIconHAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nIconXOffset, bLeftToRight, 1));
        return ZQUI_OK;
    case ZQUI_ICONVALIGN:
        SetIconVAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nIconYOffset, !bLeftToRight, 0));
        return ZQUI_OK;
    // Without an integer argument the test is switched on; CHECKHIT(0) switches it off.
    case ZQUI_CHECKHIT:
        bCheckHit = args.GetCount() > 0 && args[0]->isInteger() ? args[0]->nValue : 1;
        return ZQUI_OK;
    case ZQUI_SIMULATEHIT:
        // Without a picture there is no point to press at.
        if (pBaseSprite) {
            // The point lies one pixel inside the picture's top left corner and goes through the
            // real pen handlers, so sounds and scripts run as for a user. A disabled or hidden
            // button ignores it, and with CHECKHIT on the point must count as a hit. It is read
            // once, before the scripts can move the picture.
            int x = pBaseSprite->x + 1, y = pBaseSprite->y + 1;
            OnPenDown(x, y);
            OnPenUp(x, y);
        }
        return ZQUI_OK;
    case ZQUI_TWOLINEOFFSET:
        nTwoLineOffset = ZQUIIntegerPayload(args[0]) * ButtonScale();
        ContentChanged();
        return ZQUI_OK;
    default:
        return ZQUI_VECTOR_TEXT::Invoke(pCaller, nId, args);
    }
}
// clang-format on

// ---- State and events --------------------------------------------------------------------------

void ZQUI_VECTOR_BUTTON::RunSelectScript()
{
    // State 1 alone counts as selected; 0, 2 and higher states run ONDESELECT.
    RunScript(nPhase == 1 ? pOnSelect : pOnDeselect);
}

void ZQUI_VECTOR_BUTTON::SetValue(ZQUIVAR* v)
{
    // An integer is a state and anything else goes to the text class. The new state is not
    // compared with the old one, so the select script runs even when nothing changes.
    if (!v->isInteger()) {
        ZQUI_VECTOR_TEXT::SetValue(v);
        return;
    }
    SetState(v->nValue);
    RunSelectScript();
    StateChanged();
}

// clang-format off
void ZQUI_VECTOR_BUTTON::OnVarChanged(ZQUIVAR* pVar, int)
{
    if (!pVar || pVar != pGroupVar)
        return;
    // With a group value the button is down exactly while the variable's text matches it. A
    // variable holding no text puts the button up, and that path runs ONDESELECT without checking
    // whether the button was up already.
    if (szValue) {
        if (!pGroupVar->isString() || !pGroupVar->szValue) {
            SetState(0);
            RunSelectScript();
            StateChanged();
            return;
        }
        int nNew = ZQStrICmpA(pGroupVar->szValue, szValue) == 0 ? 1 : 0;
        if (nNew != nPhase) {
            SetState(nNew);
            RunSelectScript();
            StateChanged();
        }
        return;
    }
    // Without a group value the variable holds the state itself and must be an integer. Comparing
    // first keeps the script from running again for a value the button already shows.
    ZQASSERT(pGroupVar->isInteger());
    if (pGroupVar->nValue != nPhase) {
        SetState(pGroupVar->nValue);
        RunSelectScript();
        StateChanged();
    }
}
// clang-format on

int ZQUI_VECTOR_BUTTON::MissesPicture(int x, int y) const
{
    return !pBaseSprite->IsHit(x, y, 0, 0);
}

int ZQUI_VECTOR_BUTTON::OnPenDown(int x, int y)
{
    if (!IsEnabled() || !IsVisible())
        return 0;
    // The test is skipped while the picture is not loaded, and the press then counts wherever it
    // lands in the widget.
    if (bCheckHit && pBaseSprite && pBaseSprite->IsLoaded() && MissesPicture(x, y))
        return 0;
    // A button with a group value keeps its state until the release writes the variable. A radio
    // button flips while held, so one that is down shows up until OnPenUp sets it to 1 again. A
    // push button waits for the release, and a plain one goes down at once.
    if (!(pGroupVar && szValue)) {
        if (bRadio)
            SetState(1 - nPhase);
        else if (!bPush)
            SetState(1);
    }
    // The owner hears of the press only when there is no ONCLICK script to handle it.
    if (!RunScript(pOnClick))
        ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    bPressed = 1;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_BUTTON::OnPenDrag(int x, int y)
{
    if (!bPressed)
        return 0;
    // A plain button is the one kind whose state follows the pen while it is held; the others must
    // keep theirs when the pen slides off.
    const bool bPlain = !bPush && !pGroupVar && !bRadio;
    // With CHECKHIT a plain button comes up when the pen leaves the visible picture and goes down
    // again when it returns. The result stays 1, so the drag still counts as handled.
    if (bCheckHit && pBaseSprite && pBaseSprite->IsLoaded() && MissesPicture(x, y)) {
        if (nPhase == 1 && bPlain) {
            SetState(0);
            StateChanged();
        }
        return 1;
    }
    if (nPhase != 1 && bPlain) {
        SetState(1);
        StateChanged();
    }
    return 1;
}

int ZQUI_VECTOR_BUTTON::OnPenLeave(int, int)
{
    // ONMOUSELEAVE runs before the state is cleared, so it still finds the button down. bPressed
    // stays set, which lets OnPenDrag press the button again when the pen comes back.
    if (!bPush && !pGroupVar && !bRadio && nPhase == 1) {
        RunScript(pOnMouseLeave);
        SetState(0);
        StateChanged();
    }
    return 1;
}

int ZQUI_VECTOR_BUTTON::OnPenUp(int x, int y)
{
    if (!IsEnabled() || !IsVisible())
        return 0;
    // Unlike OnPenDown, the release loads a missing picture so that the hit can be tested.
    if (bCheckHit && pBaseSprite) {
        if (!pBaseSprite->IsLoaded())
            pBaseSprite->Load();
        if (MissesPicture(x, y))
            return 0;
    }
    int nSound;
    if (pGroupVar) {
        // Every button of the group follows the variable, this one included.
        if (bPush && nPhase == 1)
            pGroupVar->SetObject(nullptr);
        else
            pGroupVar->SetString(szValue);
        nSound = SOUND_RADIO;
    } else if (bPush) {
        // The sound is picked after the flip, so going from 0 to 1 plays the check-on sound.
        SetState(1 - nPhase);
        nSound = nPhase ? SOUND_CHECKON : SOUND_CHECKOFF;
    } else if (bRadio) {
        SetState(1);
        nSound = SOUND_RADIO;
    } else {
        SetState(0);
        nSound = SOUND_BUTTON;
    }
    PlaySound(nSound);
    // The state has to be settled by now, since RunSelectScript reads it. A plain button is back
    // at 0 here, so each completed click runs its ONDESELECT. The owner is told next, and
    // ONRELEASE runs last.
    RunSelectScript();
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    RunScript(pOnRelease);
    bPressed = 0;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_BUTTON::AcceptsFocus()
{
    return 1;
}

const char* ZQUI_VECTOR_BUTTON::GetTypeName()
{
    return "BUTTON";
}

// ---- Resources, layout, render ----------------------------------------------------------------

void ZQUI_VECTOR_BUTTON::FreeResources()
{
    // The pictures are unloaded but their objects stay, so LoadResources can load them again. The
    // text sprite is deleted because Layout renders a new one.
    FreePictures({pBaseSprite, pIconSprite});
    DeleteLayerSprite(pButtonText);
    ZQUI_VECTOR_TEXT::FreeResources();
}

void ZQUI_VECTOR_BUTTON::LoadResources()
{
    LoadPictures({pBaseSprite, pIconSprite});
    ZQUI_VECTOR_TEXT::LoadResources();
}

// Takes the picture out of the layer after measuring; Layout adds it again at its new place. The
// icon is measured in PlaceIcon.
void ZQUI_VECTOR_BUTTON::MeasurePictures()
{
    MeasurePicture(pBaseSprite, &nPicPhaseH, &nPicPhases);
    RemoveLayerSprite(pBaseSprite);
}

// The icon's place over the picture (a check box starts its icon lower and further in).
void ZQUI_VECTOR_BUTTON::PlaceIcon(bool bCheckBox)
{
    if (!HasPicture(pIconSprite))
        return;
    MeasurePicture(pIconSprite, &nIconPhaseH, &nIconPhases);
    RemoveLayerSprite(pIconSprite);
    nIconX = nIconY = 0;
    const int nIconW = pIconSprite->pBase->pBmp->SizeX;
    // The icon is aligned within the larger of picture and icon. The base picture is used
    // unchecked, so callers make sure it exists.
    const int cw = Max(pBaseSprite->SizeX, nIconW);
    const int ch = Max(pBaseSprite->SizeY, nIconPhaseH);
    switch (IconVAlign()) {
    case ALIGN_START:
        nIconY = bCheckBox ? nIconYOffset + nIconPhaseH : nIconYOffset;
        break;
    // With a picture 40 high, an icon phase 20 high and offset 3 this gives (40 - 20) / 2 + 3 =
    // 13; ALIGN_END gives 40 - 3 - 20 = 17. There a positive offset moves the icon up, while in
    // the horizontal case it moves it right.
    case ALIGN_CENTER:
        nIconY = (ch - nIconPhaseH) / 2 + nIconYOffset;
        break;
    case ALIGN_END:
        nIconY = ch - nIconYOffset - nIconPhaseH;
        break;
    default:
        break;
    }
    switch (IconHAlign()) {
    case ALIGN_START:
        nIconX = bCheckBox ? nIconXOffset + 2 : nIconXOffset;
        break;
    case ALIGN_CENTER:
        nIconX = (cw - nIconW) / 2 + nIconXOffset;
        break;
    case ALIGN_END:
        nIconX = cw - nIconW + nIconXOffset + 2;
        break;
    default:
        break;
    }
}

void ZQUI_VECTOR_BUTTON::Layout()
{
    // No picture means no layout at all, so a button with nothing but a text is not shown.
    if (!IsVisible() || !HasPicture(pBaseSprite))
        return;
    MeasurePictures();
    PlaceIcon(false);
    DeleteLayerSprite(pButtonText);
    const int nPicW = pBaseSprite->SizeX, nPicH = pBaseSprite->SizeY;
    nContentW = nPicW;
    nContentH = nPicH;
    nTextX = nTextY = 0;
    bool bTwoLines = false;
    if (GetFont() && pText && pText[0]) {
        // A texture is applied to the pixels of the text sprite afterwards, so the text is then
        // rendered uncompressed.
        const int bTexture = pTexture && pTexture->IsLoaded();
        pButtonText = RenderTextFit(pText, W > 0 ? W : nPicW, nullptr, &nTextY, GetHAlign(),
                                    GetVAlign(), !bTexture);
        bTwoLines = ZQStrChrW(pText, u'\n') != nullptr;
        if (pButtonText && bTexture)
            ZQUIApplyTexture(&pVectorLayer->SpriteLayer, pButtonText, pTexture);
    }
    const int nTextW = pButtonText ? pButtonText->SizeX : 0;
    if (pButtonText) {
        nContentW = Max(nTextW, nPicW);
        nContentH = Max(pButtonText->SizeY, nPicH);
        // RenderTextFit returned the text's vertical anchor in nTextY. With a content height of
        // 40, anchor 12 and no offset, centring gives 20 - 12 = 8; for a text with a line break, a
        // two-line offset of -3 makes it 5.
        const int nAnchor = nTextY;
        switch (GetVAlign()) {
        case ALIGN_START:
            nTextY = nTextYOffset - nAnchor;
            break;
        case ALIGN_CENTER:
            nTextY = nContentH / 2 + nTextYOffset - nAnchor + (bTwoLines ? nTwoLineOffset : 0);
            break;
        case ALIGN_END:
            nTextY = nContentH + nTextYOffset - nAnchor;
            break;
        default:
            break;
        }
    }
    nPicY = (nContentH - nPicH) / 2;
    // The narrower of text and picture is centred in the wider: a text 120 wide over a picture 100
    // wide puts the picture at 10 and the text at 0.
    if (GetHAlign() == ALIGN_CENTER) {
        nPicX = (nContentW - nPicW) / 2;
        if (pButtonText)
            nTextX = (nContentW - nTextW) / 2;
    }
    // Computes nScreenX and nScreenY from the content size, so it must come after the size is
    // known and before the sprites are added.
    PlaceContent();
    switch (GetHAlign()) {
    case ALIGN_START:
        nPicX = 0;
        nTextX = nTextXOffset + 2;
        break;
    case ALIGN_CENTER:
        nTextX += nTextXOffset;
        break;
    // The text ends 2 pixels before the right edge: content 100, text 60 and offset 0 give 100 -
    // 62 = 38.
    case ALIGN_END:
        nPicX = 0;
        nTextX = pButtonText ? nContentW + nTextXOffset - (nTextW + 2) : nTextXOffset;
        break;
    default: // justified: the picture at the left edge
        nPicX = 0;
        break;
    }
    if (nAlpha != SPRITE_ALPHA_OPAQUE)
        pBaseSprite->Flags |= ALPHA_LAYER;
    // Depth keeps the order picture, icon, text; Render repeats the same depths.
    AddLayerSprite(pBaseSprite, nScreenX + nPicX, nScreenY + nPicY, Z);
    if (HasPicture(pIconSprite))
        AddLayerSprite(pIconSprite, nScreenX + nIconX, nScreenY + nIconY, Z + 1);
    AddLayerSprite(pButtonText, nScreenX + nTextX, nScreenY + nTextY, Z + 2);
}

// clang-format off
void ZQUI_VECTOR_BUTTON::Render()
{
    // Hidden sprites stay in the layer, so showing the button again needs no new pictures. Hide
    // has dropped the focus by now, which the assertion relies on.
    if (!IsVisible()) {
        for (ZQSPRITE* p : {static_cast<ZQSPRITE*>(pButtonText), static_cast<ZQSPRITE*>(pBaseSprite),
                            static_cast<ZQSPRITE*>(pIconSprite)}) {
            if (p && p->pBase)
                p->Show(0);
        }
        ZQASSERT(!IsFocused());
        DeleteLayerSprite(pFocusSprite);
        return;
    }
    PlaceFocusSprite();
    // The pressed shift moves icon and text but not the picture, whose own phase shows the press.
    const int dx = nPhase != 0 ? nClickedDX : 0, dy = nPhase != 0 ? nClickedDY : 0;
    if (HasPicture(pBaseSprite) && pBaseSprite->pLayer) {
        pBaseSprite->Show(1);
        pBaseSprite->SetZoom(DWORD(nZoom));
        pBaseSprite->SetPhase(IsEnabled() ? nPhase : DISABLED_PHASE);
        pBaseSprite->SetAlpha(nAlpha);
        pBaseSprite->SetRotate(nRotate);
        pBaseSprite->SetPos(nScreenX + nPicX, nScreenY + nPicY, Z);
    }
    if (HasPicture(pIconSprite) && pIconSprite->pLayer) {
        pIconSprite->Show(1);
        pIconSprite->SetZoom(DWORD(nZoom));
        pIconSprite->SetPhase(nIconPhaseBase + nPhase);
        pIconSprite->SetAlpha(nAlpha);
        pIconSprite->SetRotate(nRotate);
        pIconSprite->SetPos(nScreenX + nIconX + dx, nScreenY + nIconY + dy, Z + 1);
    }
    if (pButtonText) {
        pButtonText->Show(1);
        pButtonText->SetZoom(DWORD(nZoom));
        pButtonText->SetPhase(nPhase);
        pButtonText->AddFlags(ALPHA_LAYER);
        // A disabled button's text is drawn at a quarter of its alpha, so 20 becomes 5.
        pButtonText->SetAlpha(IsEnabled() ? nAlpha : BYTE(nAlpha >> 2));
        pButtonText->SetRotate(nRotate);
        pButtonText->SetPos(nScreenX + nTextX + dx, nScreenY + nTextY + dy, Z + 2);
    }
}
// clang-format on

// ---- Check box ----------------------------------------------------------------------------------

ZQUI_VECTOR_CHECKBOX::ZQUI_VECTOR_CHECKBOX(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_BUTTON(pLayerIn, 0, 1)
{
}

ZQUI_VECTOR_CHECKBOX::~ZQUI_VECTOR_CHECKBOX()
{
    // The button's destructor signs off from the group variable, so this one has just the state
    // variable to leave.
    if (pStateVar)
        pStateVar->RemoveListener(this);
}

int ZQUI_VECTOR_CHECKBOX::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aCheckBoxMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_BUTTON::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_CHECKBOX::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    // BMP2 replaces the picture for a right-to-left dictionary and is ignored otherwise. It has to
    // come after BMP, which would replace it again, and after L2R, which switches it off.
    case ZQUI_BMP2:
        ZQASSERT(args[0]->isString());
        if (theDictionary.bR2L && !bLeftToRight)
            SetPicture(args[0]->szValue, pBaseSprite);
        return ZQUI_OK;
    // The variable may be given by name or as an object. An unknown name gives null, which
    // ListenTo refuses.
    case ZQUI_VAR: {
        ZQUIVAR* pVar = nullptr;
        if (args[0]->isString())
            pVar = Screen() ? Screen()->FindVar(args[0]->szValue) : nullptr;
        else if (args[0]->isObject())
            pVar = VarObject(args[0]);
        else
            ZQASSERT(0);
        ListenTo(pStateVar, pVar);
        return ZQUI_OK;
    }
    default:
        return ZQUI_VECTOR_BUTTON::Invoke(pCaller, nId, args);
    }
}

void ZQUI_VECTOR_CHECKBOX::OnVarChanged(ZQUIVAR* pVar, int nReserved)
{
    if (!pVar || pVar != pStateVar) {
        ZQUI_VECTOR_BUTTON::OnVarChanged(pVar, nReserved);
        return;
    }
    // The check box takes over the variable's state without running ONSELECT or ONDESELECT; those
    // belong to the pen release, SetValue and the group.
    ZQASSERT(pStateVar->isInteger());
    if (pStateVar->nValue != nPhase) {
        SetState(pStateVar->nValue);
        StateChanged();
    }
}
// clang-format on

int ZQUI_VECTOR_CHECKBOX::OnPenUp(int, int)
{
    if (!IsEnabled() || !IsVisible())
        return 0;
    int nSound;
    if (pGroupVar && szValue) {
        pGroupVar->SetString(szValue);
        nSound = SOUND_RADIO;
    } else {
        // The remainder keeps the result at 0 or 1 whatever state a script set before: 2 becomes 1
        // and 3 becomes 0.
        SetState((nPhase + 1) % 2);
        nSound = nPhase == 1 ? SOUND_CHECKON : SOUND_CHECKOFF;
    }
    PlaySound(nSound);
    // The variables are written after nPhase is set. The check box listens to them itself, and its
    // OnVarChanged then finds the same value and does nothing.
    if (pGroupVar && !szValue)
        pGroupVar->SetInteger(nPhase);
    if (pStateVar)
        pStateVar->SetInteger(nPhase);
    RunSelectScript();
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    RunScript(pOnRelease);
    StateChanged();
    return 1;
}

const char* ZQUI_VECTOR_CHECKBOX::GetTypeName()
{
    return "CHECKBOX";
}

void ZQUI_VECTOR_CHECKBOX::Layout()
{
    if (!IsVisible() || !GetFont() || !HasPicture(pBaseSprite))
        return;
    MeasurePictures();
    PlaceIcon(true);
    DeleteLayerSprite(pButtonText);
    const int nPicW = pBaseSprite->SizeX, nPicH = pBaseSprite->SizeY;
    nContentW = nPicW;
    nContentH = nPicH;
    nTextX = nTextY = 0;
    // The text starts after its offset, so the offset comes off the room: W 200 and offset 30
    // leave 170. The content size stays that of the picture, and the text does not widen it.
    if (pText && pText[0])
        pButtonText = RenderTextFit(pText, (W >= 0 ? W : nPicW) - nTextXOffset, nullptr, &nTextY,
                                    GetHAlign(), GetVAlign(), 1);
    const int nTextW = pButtonText ? pButtonText->SizeX : 0;
    const int nAnchor = nTextY;
    nPicY = (nContentH - nPicH) / 2;
    if (pButtonText) {
        switch (GetVAlign()) {
        case ALIGN_START:
            nTextY = nTextYOffset - nAnchor;
            break;
        case ALIGN_END:
            nTextY = nContentH + nTextYOffset - nAnchor;
            break;
        default:
            nTextY = nContentH / 2 + nTextYOffset - nAnchor;
            break;
        }
    }
    nPicX = 0;
    switch (GetHAlign()) {
    case ALIGN_START:
        nTextX = nTextXOffset + 2;
        break;
    case ALIGN_CENTER:
        nTextX = (nContentW - nTextW) / 2 + nTextXOffset;
        break;
    case ALIGN_END:
        nTextX = pButtonText ? nContentW + nTextXOffset - nTextW - 2 : nTextXOffset;
        break;
    default:
        break;
    }
    PlaceContent();
    AddLayerSprite(pBaseSprite, nScreenX + nPicX, nScreenY + nPicY, Z);
    AddLayerSprite(pButtonText, nScreenX + nTextX, nScreenY + nTextY, Z + 10);
    // The icon just has to be in the layer here; Render moves it to its place at Z + 1 and the
    // text to Z + 2.
    if (HasPicture(pIconSprite))
        AddLayerSprite(pIconSprite, 0, 0, 0);
}

void ZQUI_VECTOR_CHECKBOX::Render()
{
    // Reads the variable again at each render, so the box shows its present value even if no
    // change was reported. No script runs for it.
    if (pStateVar && pStateVar->isInteger())
        SetState(pStateVar->nValue);
    ZQUI_VECTOR_BUTTON::Render();
}
