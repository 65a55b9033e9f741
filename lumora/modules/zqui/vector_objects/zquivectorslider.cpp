/*
 * Lets the user pick one of a list of label and value pairs with two arrow pictures, and keeps the
 * choice in a bound script variable. No index of the choice is stored: CurrentOption looks it up
 * from the variable each time, so a write from outside and a step by pen or key end in the same
 * state. Pen and key handlers go through Step, which writes the neighbouring value, then runs the
 * ONSELECT script and notifies the owner. Layout builds the label sprite and measures the box, and
 * Render positions what Layout put on the layer.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"

#include <algorithm>
#include <climits>

// RAWKEY has no case of its own in Invoke and goes on to the text class through the default
// branch. The null entry ends the table.
static const CommandTableEntry aSliderMembers[] = {
    {"SPR", ZQUI_SPR},
    {"BMP", ZQUI_BMP},
    {"SPR2", ZQUI_SPR2},
    {"BMP2", ZQUI_BMP2},
    {"VAR", ZQUI_VAR},
    {"VALUE", ZQUI_VALUE},
    {"ONCLICK", ZQUI_ONCLICK},
    {"ONRELEASE", ZQUI_ONRELEASE},
    {"ONSELECT", ZQUI_ONSELECT},
    {"VALIGN", ZQUI_VALIGN},
    {"ALIGN", ZQUI_ALIGN},
    {"RAWKEY", ZQUI_RAWKEY},
    {"TWOLINEOFFSET", ZQUI_TWOLINEOFFSET},
    {nullptr, -1},
};

static const size_t FIELD_CHARS = 127; // labels and values are cut to this many characters
static const int SLIDER_SOUND = 0;
static const int LABEL_MARGIN = 2; // pixels between a side-aligned label and the box's edge

// The leading decimal digits, held at INT_MAX when they run beyond it.
static int DecimalValue(const std::string& s)
{
    // Clamping after each digit keeps n at INT_MAX or below, so the next multiplication by ten
    // cannot overflow the long long.
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        n = std::min<long long>(n * 10 + (c - '0'), INT_MAX);
    }
    return int(n);
}

ZQUI_VECTOR_SLIDER::ZQUI_VECTOR_SLIDER(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_TEXT(pLayerIn), pArrow2(nullptr), pLabelSprite(nullptr), pOnSelect(nullptr),
      nArrowsY(0), nLabelY(0), nArrowsX(0), nLabelX(0), nTwoLineOffset(0), nAlignOffset(0),
      nVAlignOffset(0), pVar(nullptr)
{
}

ZQUI_VECTOR_SLIDER::~ZQUI_VECTOR_SLIDER()
{
    // The variable can outlive this control, so the listener has to go before the object does.
    if (pVar)
        pVar->RemoveListener(this);
    delete pArrow2;
    DeleteLayerSprite(pLabelSprite);
}

int ZQUI_VECTOR_SLIDER::AcceptsFocus()
{
    return 1;
}

const char* ZQUI_VECTOR_SLIDER::GetTypeName()
{
    return "SLIDER";
}

// ---- Options and the bound variable ---------------------------------------------------------

void ZQUI_VECTOR_SLIDER::SetOptions(const char* szValue)
{
    lOptions.clear();
    std::string sLabel, sField;
    bool bLabel = true;
    // The terminating zero closes a field just as a bar does, so the last value needs no bar after
    // it. "On|1|Off|0" gives two options. A label left without a value, as B in "A|1|B", makes no
    // option, and an empty string leaves the list empty.
    for (const char* p = szValue;; p++) {
        if (*p && *p != '|') {
            // Extra characters are dropped silently, in values too, so a variable holding a longer
            // string matches no option.
            if (sField.size() < FIELD_CHARS)
                sField += *p;
            continue;
        }
        if (bLabel) {
            sLabel = sField;
        } else {
            SLIDEROPTION o;
            const char16_t* pLabel = theDictionary.Translate(sLabel.c_str());
            o.sLabel = pLabel ? pLabel : u"";
            // The first character alone decides the type: "12ab" becomes the integer 12, while
            // "-5" and an empty value stay strings.
            o.bInteger = !sField.empty() && sField[0] >= '0' && sField[0] <= '9';
            o.nValue = o.bInteger ? DecimalValue(sField) : 0;
            o.sValue = sField;
            lOptions.push_back(o);
        }
        bLabel = !bLabel;
        sField.clear();
        if (!*p)
            break;
    }
}

int ZQUI_VECTOR_SLIDER::CurrentOption() const
{
    // Index 0 also stands for no variable and no match, so it does not prove that an option
    // exists. Callers that index lOptions check for an empty list first.
    if (!pVar)
        return 0;
    for (size_t i = 0; i < lOptions.size(); i++) {
        const SLIDEROPTION& o = lOptions[i];
        // Types must agree as well as values: a variable holding the string "1" does not match the
        // integer option 1. When two options share a value, the first one wins.
        if (pVar->isString() && !o.bInteger && o.sValue == pVar->szValue)
            return int(i);
        if (pVar->isInteger() && o.bInteger && o.nValue == pVar->nValue)
            return int(i);
    }
    return 0;
}

void ZQUI_VECTOR_SLIDER::WriteOption(int i)
{
    // The range check also covers an empty list, for which CurrentOption still returns 0.
    if (!pVar || i < 0 || i >= int(lOptions.size()))
        return;
    ZQUIVAR* pTemp = new ZQUIVAR;
    if (lOptions[size_t(i)].bInteger)
        pTemp->SetInteger(lOptions[size_t(i)].nValue);
    else
        pTemp->SetString(lOptions[size_t(i)].sValue.c_str());
    pVar->Assign(pTemp);
    pTemp->Release();
}

void ZQUI_VECTOR_SLIDER::OnVarChanged(ZQUIVAR*, int)
{
    if (lOptions.empty())
        return;
    SetTextW(lOptions[size_t(CurrentOption())].sLabel.c_str());
    StateChanged();
}

// Nothing to step through without options.
void ZQUI_VECTOR_SLIDER::Step(int nDirection)
{
    const int n = int(lOptions.size());
    if (n == 0)
        return;
    PlayUISound(SLIDER_SOUND, nullptr);
    const int c = CurrentOption();
    // Both directions wrap round. With three options, previous from 0 gives (0 + 3 - 1) % 3 = 2,
    // and next from 2 gives 0. Adding n keeps the left operand from going negative.
    WriteOption(nDirection == SLIDER_PRESSED_PREVIOUS ? (c + n - 1) % n : (c + 1) % n);
    nPhase = SLIDER_PRESSED_NONE;
    StateChanged();
    // The script and the owner are told after the write, so they find the new value in the
    // variable.
    RunScript(pOnSelect);
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
}

// ---- Members --------------------------------------------------------------------------------

int ZQUI_VECTOR_SLIDER::FindMember(const char* szName)
{
    // The slider's own names are looked up first and hide equal names of the text class.
    int nId = FindMemberInTable(aSliderMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_TEXT::FindMember(szName);
}

int ZQUI_VECTOR_SLIDER::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_SPR:
    case ZQUI_BMP:
        return InvokePicture(args, pBaseSprite);
    case ZQUI_SPR2:
    case ZQUI_BMP2:
        return InvokePicture(args, pArrow2);
    case ZQUI_VALUE:
        ZQASSERT(args[0]->isString());
        SetOptions(args[0]->szValue);
        // Writing back the current option pulls the variable onto the list: a value that matches
        // none is replaced by the first option's. The same call under VAR does this when the
        // variable is bound, so VALUE and VAR may come in either order.
        WriteOption(CurrentOption());
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_VAR: {
        ZQASSERT(args[0]->isObject());
        ZQUIVAR* pGroupVar = VarObject(args[0]);
        ZQASSERT(pGroupVar);
        // Binding comes first because WriteOption writes to pVar.
        ListenTo(pVar, pGroupVar);
        WriteOption(CurrentOption());
        return ZQUI_OK;
    }
    case ZQUI_ONSELECT:
        return AttachScript(pOnSelect, args[0], "ONSELECT");
    case ZQUI_ALIGN:
        ZQASSERT(args[0]->isString());
        SetHAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nAlignOffset, bLeftToRight, 1));
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_VALIGN:
        ZQASSERT(args[0]->isString());
        SetVAlign(ZQUILAYER_VECTOR::ParseAlign(args[0], &nVAlignOffset, 1, 0));
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_TWOLINEOFFSET:
        ZQASSERT(args[0]->isInteger());
        nTwoLineOffset = args[0]->nValue * (IsDoubleResolution() ? 2 : 1);
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_ONCLICK:
    case ZQUI_ONRELEASE:
        return ZQUIOBJECT::Invoke(pCaller, nId, args); // listed, not taken
    default:
        return ZQUI_VECTOR_TEXT::Invoke(pCaller, nId, args);
    }
}

// ---- Pen and keys ---------------------------------------------------------------------------

int ZQUI_VECTOR_SLIDER::PressedAt(int x, int y) const
{
    // Where the two pictures overlap, the first one takes the pen.
    if (pBaseSprite && pBaseSprite->IsInRect(x, y, 0, 0))
        return SLIDER_PRESSED_PREVIOUS;
    if (pArrow2 && pArrow2->IsInRect(x, y, 0, 0))
        return SLIDER_PRESSED_NEXT;
    return SLIDER_PRESSED_NONE;
}

int ZQUI_VECTOR_SLIDER::OnPenDown(int x, int y)
{
    if (!IsEnabled() || !IsVisible())
        return 0;
    int nPressed = PressedAt(x, y);
    if (nPressed == SLIDER_PRESSED_NONE)
        return 0;
    nPhase = nPressed;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_SLIDER::OnPenDrag(int x, int y)
{
    if (!IsEnabled() || !IsVisible())
        return 0;
    int nPressed = PressedAt(x, y);
    // Off both arrows the last pressed one stays pressed, so lifting the pen there still steps.
    // Sliding onto the other arrow switches the direction, and OnPenLeave cancels the press.
    if (nPressed != SLIDER_PRESSED_NONE)
        nPhase = nPressed;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_SLIDER::OnPenLeave(int, int)
{
    nPhase = SLIDER_PRESSED_NONE;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_SLIDER::OnPenUp(int, int)
{
    if (!IsEnabled() || !IsVisible() || nPhase == SLIDER_PRESSED_NONE)
        return 0;
    Step(nPhase);
    // Step returns early without options and leaves nPhase set, so the press is cleared here as
    // well.
    nPhase = SLIDER_PRESSED_NONE;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_SLIDER::OnKeyDown(int nKey, int)
{
    if (nKey == ZQUIKEY_LEFT)
        Step(SLIDER_PRESSED_PREVIOUS);
    else if (nKey == ZQUIKEY_RIGHT || nKey == ZQUIKEY_RETURN)
        Step(SLIDER_PRESSED_NEXT);
    else
        return 0;
    return 1;
}

// ---- Resources, layout, render --------------------------------------------------------------

void ZQUI_VECTOR_SLIDER::FreeResources()
{
    FreePictures({pBaseSprite, pArrow2});
    // The label is deleted because Layout renders it anew from the text, whereas the arrow objects
    // stay and LoadResources fills them again.
    DeleteLayerSprite(pLabelSprite);
    ZQUI_VECTOR_TEXT::FreeResources();
}

void ZQUI_VECTOR_SLIDER::LoadResources()
{
    LoadPictures({pBaseSprite, pArrow2});
    ZQUI_VECTOR_TEXT::LoadResources();
}

// The arrows side by side and the label over them, in a box as large as the larger of both.
void ZQUI_VECTOR_SLIDER::Layout()
{
    // An empty list must stop here, as the option is indexed right below. Returning early leaves
    // the previous sprites and positions as they were.
    if (!IsVisible() || !GetFont() || !pBaseSprite || !pBaseSprite->IsLoaded() || lOptions.empty())
        return;
    const std::u16string& sLabel = lOptions[size_t(CurrentOption())].sLabel;
    SetTextW(sLabel.c_str());
    RemoveLayerSprite(pBaseSprite);
    RemoveLayerSprite(pArrow2);
    DeleteLayerSprite(pLabelSprite);
    const int nArrowsW = pBaseSprite->SizeX + (pArrow2 ? int(pArrow2->SizeX) : 0);
    nContentW = nArrowsW;
    nContentH = pBaseSprite->SizeY;
    nLabelX = nLabelY = 0;
    nArrowsX = nArrowsY = 0;
    int nReference = 0;
    // Without a set width the label has to fit the width of the arrows.
    pLabelSprite = RenderTextFit(sLabel.c_str(), W > 0 ? W : nContentW, nullptr, &nReference,
                                 GetHAlign(), GetVAlign(), 1);
    const int nLabelW = pLabelSprite ? int(pLabelSprite->SizeX) : 0;
    if (pLabelSprite) {
        nContentW = std::max(nContentW, nLabelW);
        nContentH = std::max(nContentH, int(pLabelSprite->SizeY));
        nLabelY = nReference;
        // Subtracting nReference aligns the label's reference line rather than its top edge. In a
        // box 30 high with reference 8 and no offsets, centring gives 15 - 8 = 7.
        switch (GetVAlign()) {
        case ALIGN_START:
            nLabelY = nVAlignOffset - nReference;
            break;
        case ALIGN_END:
            nLabelY = nContentH + nVAlignOffset - nReference;
            break;
        case ALIGN_CENTER:
            nLabelY = nContentH / 2 - nReference + nVAlignOffset;
            break;
        default:
            break;
        }
        nLabelY += nTwoLineOffset;
    }
    // A label taller than the arrows makes the box grow, and the arrows are centred in it: 50
    // against 30 puts them 10 down.
    nArrowsY = (nContentH - int(pBaseSprite->SizeY)) / 2;
    if (GetHAlign() == ALIGN_CENTER) {
        nArrowsX = (nContentW - nArrowsW) / 2;
        nLabelX = (nContentW - nLabelW) / 2;
    }
    PlaceContent();
    // The ALIGN offset moves the label only; the arrows keep their place in the box. With
    // ALIGN_END, a box of 80, a label of 30 and no offset, the label starts at 80 - 30 - 2 = 48.
    switch (GetHAlign()) {
    case ALIGN_START:
        nArrowsX = 0;
        nLabelX = nAlignOffset + LABEL_MARGIN;
        break;
    case ALIGN_CENTER:
        nLabelX += nAlignOffset;
        break;
    case ALIGN_END:
        nArrowsX = 0;
        nLabelX = pLabelSprite ? nContentW - nLabelW - LABEL_MARGIN + nAlignOffset : nAlignOffset;
        break;
    default:
        break;
    }
    // The zero positions are provisional, as Render sets the real ones. The label goes one level
    // higher so that the arrows do not cover it.
    AddLayerSprite(pBaseSprite, 0, 0, Z);
    if (pArrow2)
        AddLayerSprite(pArrow2, 0, 0, Z);
    AddLayerSprite(pLabelSprite, 0, 0, Z + 1);
}

void ZQUI_VECTOR_SLIDER::Render()
{
    if (!IsVisible()) {
        for (ZQSPRITE* p :
             {static_cast<ZQSPRITE*>(pBaseSprite), static_cast<ZQSPRITE*>(pArrow2), pLabelSprite}) {
            if (p)
                p->Show(0);
        }
        DeleteLayerSprite(pFocusSprite);
        return;
    }
    PlaceFocusSprite();
    int x = nScreenX + nArrowsX;
    const int y = nScreenY + nArrowsY;
    ZQUISPRITE* aArrows[2] = {pBaseSprite, pArrow2};
    for (int i = 0; i < 2; i++) {
        ZQUISPRITE* p = aArrows[i];
        // An arrow that is not on a layer is skipped and takes up no width.
        if (!p || !p->pLayer)
            continue;
        p->Show(1);
        p->SetZoom(DWORD(nZoom));
        p->SetAlpha(nAlpha);
        p->SetRotate(nRotate);
        // PressedAt's codes double as arrow numbers here, so previous has to be 1 and next 2 for
        // the pressed arrow to show its second phase. A disabled slider shows neither arrow as
        // pressed.
        p->SetPhase(IsEnabled() && nPhase == i + 1 ? 1 : 0);
        p->SetPos(x, y, Z);
        x += p->SizeX;
    }
    if (pLabelSprite) {
        pLabelSprite->Show(1);
        pLabelSprite->SetPhase(0);
        pLabelSprite->SetPos(nScreenX + nLabelX, nScreenY + nLabelY, Z + 1);
    }
}
