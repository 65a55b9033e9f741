/*
 * Makes the widgets of a vector layer, keeps the focus among them, routes pen and key events to
 * them and draws those that changed. A press goes to the first widget under the pen that accepts
 * it and is remembered in pPressed and in the shared thePenCapture; later moves and the lift are
 * judged against the pen-down point. A key goes first to a widget that claims its raw key,
 * otherwise to each ready widget with keys enabled. The order of lChildren decides hits and ties,
 * and Focus is an index into it, so changes to the list must keep that index right.
 */
#include "lumora/modules/zqui/zquilayer_vector.h"

#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"
#include "lumora/modules/zqui/vector_objects/zquivectorinputtext.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeybutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorkeytable2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/vector_objects/zquivectormsspritetable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"
#include "lumora/modules/zqui/vector_objects/zquivectorselection.h"
#include "lumora/modules/zqui/vector_objects/zquivectorslider.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorspritetablecolor.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"

// Shared by all vector layers: the layer that took the last press, and the child index one past
// the widget that took it.
ZQUIPENCAPTURE thePenCapture = {nullptr, 0};

static const CommandTableEntry aVectorMembers[] = {
    {"ALIGN", ZQUI_ALIGN},
    {"ALPHA", ZQUI_ALPHA},
    {"FONT", ZQUI_FONT},
    {"FONTSIZE", ZQUI_FONTSIZE},
    {"ORIENTATION", ZQUI_ORIENTATION},
    {"PADDINGTOP", ZQUI_PADDINGTOP},
    {"PADDINGBOTTOM", ZQUI_PADDINGBOTTOM},
    {"PADDINGLEFT", ZQUI_PADDINGLEFT},
    {"PADDINGRIGHT", ZQUI_PADDINGRIGHT},
    {"USEFOCUS", ZQUI_USEFOCUS},
    {nullptr, -1},
};

// Exclusive upper bound of the wrapped search in FocusNext while no widget has the focus.
static const unsigned NO_FOCUS_POSITION = 9999999;

static int VectorLayerScale()
{
    return IsDoubleResolution() ? 2 : 1;
}

// The default font size is scaled as a scripted one is, 12 or 24 pixels, while the default
// paddings are 1 pixel at either resolution. Focus -1 stands for no focused widget.
ZQUILAYER_VECTOR::ZQUILAYER_VECTOR()
    : bMoveCaptured(0), pMoveCapture(nullptr), pPressed(nullptr), nCaptureX(0), nCaptureY(0),
      nPenOriginX(0), nPenOriginY(0), Focus(-1), nAlign(ALIGN_START), bRightToLeft(0),
      nFontSize(12 * VectorLayerScale()), nAlpha(SPRITE_ALPHA_OPAQUE), bUseFocus(0),
      DefFont(nullptr), nPaddingLeft(1), nPaddingTop(1), nPaddingRight(1), nPaddingBottom(1),
      pPendingFocus(nullptr)
{
    pLayer = &SpriteLayer;
}

ZQUILAYER_VECTOR::~ZQUILAYER_VECTOR()
{
    if (DefFont)
        DefFont->Release();
    // Other vector layers compare against this pointer, and a new layer could be created at the
    // same address, so a destroyed layer must not stay in the capture.
    if (thePenCapture.pLayer == this)
        thePenCapture = {nullptr, 0};
}

// The cast is unchecked, so this layer's children have to be ZQUI_VECTOR_COMMON objects, as those
// made by CreateObject are.
ZQUI_VECTOR_COMMON* ZQUILAYER_VECTOR::Widget(int i) const
{
    return static_cast<ZQUI_VECTOR_COMMON*>(lChildren[i]);
}

int ZQUILAYER_VECTOR::IndexOf(const ZQUIOBJECT* pObject) const
{
    for (int i = 0; i < lChildren.GetCount(); i++) {
        if (lChildren[i] == pObject)
            return i;
    }
    return -1;
}

// ---- Widget factory ---------------------------------------------------------------------------

namespace
{
struct WIDGETTYPE {
    const char* szName;
    ZQUI_VECTOR_COMMON* (*pfnMake)(ZQUILAYER_VECTOR* pLayer);
};
// Several names share a class and differ only in the flags passed: BUTTON (0, 0), PUSHBUTTON (0,
// 1) and RADIO (1, 0), and the two scroll bars with 0 and 1. The lambdas capture nothing, which
// lets them be stored as plain function pointers.
const WIDGETTYPE aWidgetTypes[] = {
    {"BUTTON",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_BUTTON(p, 0, 0); }},
    {"CHECKBOX",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_CHECKBOX(p); }},
    {"COLORSPRITETABLE",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* {
         return new ZQUI_VECTOR_SPRITETABLE_COLOR(p);
     }},
    {"HSCROLLBAR",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_SCROLLBAR(p, 0); }},
    {"INPUTTEXT",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_INPUTTEXT(p); }},
    {"KEYBUTTON",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_KEYBUTTON(p); }},
    {"KEYTABLE",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_KEYTABLE(p); }},
    {"KEYTABLE2",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_KEYTABLE2(p); }},
    {"LISTBOX",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_LISTBOX(p); }},
    {"LISTTABLE",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_LISTTABLE(p); }},
    {"MSSPRITETABLE",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_MSSPRITETABLE(p); }},
    {"PUSHBUTTON",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_BUTTON(p, 0, 1); }},
    {"RADIO",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_BUTTON(p, 1, 0); }},
    {"SELECTION",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_SELECTION(p); }},
    {"SLIDER",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_SLIDER(p); }},
    {"SPRITE",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_SPRITE(p); }},
    {"SPRITETABLE",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_SPRITETABLE(p); }},
    {"TEXT", [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_TEXT(p); }},
    {"VSCROLLBAR",
     [](ZQUILAYER_VECTOR* p) -> ZQUI_VECTOR_COMMON* { return new ZQUI_VECTOR_SCROLLBAR(p, 1); }},
};
} // namespace

ZQUIOBJECT* ZQUILAYER_VECTOR::CreateObject(const char* szType)
{
    // A null type matches no row and, like an unknown name, ends in the base's null.
    for (const WIDGETTYPE& t : aWidgetTypes) {
        if (szType && ZQStrICmpA(t.szName, szType) == 0)
            return t.pfnMake(this);
    }
    return ZQUILAYER::CreateObject(szType);
}

// ---- Members ------------------------------------------------------------------------------------

int ZQUILAYER_VECTOR::ParseAlign(const ZQUIVAR* pValue, int* pOffset, int bNoMirror,
                                 int bMirrorOffset)
{
    // A value that is not a string is passed on as null, so ZQUIParseAlign alone decides the
    // default.
    const char* szValue = pValue && pValue->isString() ? pValue->szValue : nullptr;
    return ZQUIParseAlign(szValue, pOffset, bNoMirror, bMirrorOffset);
}

int ZQUILAYER_VECTOR::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aVectorMembers, szName);
    return nId != -1 ? nId : ZQUILAYER::FindMember(szName);
}

// clang-format off
int ZQUILAYER_VECTOR::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    const int k = VectorLayerScale();
    switch (nId) {
    case ZQUI_ALIGN:
        nAlign = ParseAlign(args[0], nullptr, 0, 0);
        return ZQUI_OK;
    case ZQUI_ALPHA:
        ZQASSERT(args[0]->isInteger());
        nAlpha = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_FONT: {
        ZQASSERT(args[0]->isString());
        ZQUIFONT* pNew = new ZQUIFONT;
        pNew->Load(args[0]->szValue);
        // The layer holds one reference to its font: the old one is given up here, the last one in
        // the destructor.
        if (DefFont)
            DefFont->Release();
        DefFont = pNew;
        return ZQUI_OK;
    }
    case ZQUI_FONTSIZE:
        ZQASSERT(args[0]->isInteger());
        // Clamped before scaling, so that a huge argument cannot overflow the product, and again
        // afterwards, so that the doubled size keeps to the same limits.
        nFontSize = ZQUIClampFontSize(k * ZQUIClampFontSize(args[0]->nValue));
        return ZQUI_OK;
    case ZQUI_ORIENTATION:
        if (!args[0]->isString())
            ZQASSERT(FALSE);
        // Any string other than R2L selects left to right.
        bRightToLeft = ZQStrICmpA(args[0]->szValue, "R2L") == 0;
        return ZQUI_OK;
    case ZQUI_PADDINGTOP:
        ZQASSERT(args[0]->isInteger());
        nPaddingTop = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_PADDINGBOTTOM:
        ZQASSERT(args[0]->isInteger());
        nPaddingBottom = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_PADDINGLEFT:
        ZQASSERT(args[0]->isInteger());
        nPaddingLeft = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_PADDINGRIGHT:
        ZQASSERT(args[0]->isInteger());
        nPaddingRight = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_USEFOCUS:
        // The argument is not looked at: naming the member turns the option on, whatever the
        // value.
        bUseFocus = 1;
        return ZQUI_OK;
    case ZQUI_HIDE:
        // A widget held by the pen is let go first, at the layer's own position.
        ReleaseMoveCapture();
        if (ZQUI_VECTOR_COMMON* pHeld = pPressed) {
            // Cleared before OnPenUp: if the release runs a script that hides this layer again,
            // the nested HIDE finds nothing held and does not release twice.
            pPressed = nullptr;
            // That was the press's release: the pen's later lifting must not click again.
            if (thePenCapture.pLayer == this)
                thePenCapture = {nullptr, 0};
            pHeld->OnPenUp(SpriteLayer.nX, SpriteLayer.nY);
        }
        return ZQUILAYER::Invoke(pCaller, nId, args);
    default:
        return ZQUILAYER::Invoke(pCaller, nId, args);
    }
}
// clang-format on

int ZQUILAYER_VECTOR::Tick()
{
    ZQUILAYER::Tick();
    // Hidden and disabled widgets tick as well. The count is read again on each round, so the loop
    // stays in range if a tick changes the list.
    for (int i = 0; i < lChildren.GetCount(); i++)
        lChildren[i]->Tick();
    return 0;
}

// ---- Children and focus -------------------------------------------------------------------------

#define VOBJ(i) Widget(i)

// clang-format off
ZQUIOBJECT* ZQUILAYER_VECTOR::RemoveChild(ZQUIOBJECT* obj)
{
    // The focused widget may not be removed; the focus has to move elsewhere first.
    ZQASSERT(Focus<0 || Focus>=lChildren.GetCount() || VOBJ(Focus)!=obj);
    // Looked up before the base takes the object out of the list, after which its index is lost.
    int nAt = IndexOf(obj);
    // The children after the removed one move down by one. With the focus on 4, removing child 2
    // makes it 3, which is still the same widget.
    if (Focus >= 0 && nAt >= 0 && nAt < Focus)
        Focus--;
    return ZQUILAYER::RemoveChild(obj);
}
// clang-format on

void ZQUILAYER_VECTOR::OnAttach()
{
    if (pPendingFocus)
        SetFocus(pPendingFocus);
}

void ZQUILAYER_VECTOR::SetFocus(ZQUI_VECTOR_COMMON* pWidget)
{
    // An index means little before the layer is attached, so the widget itself is kept and
    // OnAttach calls again with it.
    if (!bAttached) {
        pPendingFocus = pWidget;
        return;
    }
    // Cleared even if the widget turns out not to be in the list; such a request is dropped, not
    // retried.
    pPendingFocus = nullptr;
    int i = IndexOf(pWidget);
    if (i >= 0)
        SetFocusIndex(i);
}

void ZQUILAYER_VECTOR::SetFocusIndex(int i)
{
    if (i < 0 || i >= lChildren.GetCount())
        return;
    // The old widget is cleared before the new one is set, so focusing the widget that already has
    // the focus leaves it focused.
    if (Focus >= 0 && Focus < lChildren.GetCount())
        Widget(Focus)->ClearFocused();
    Focus = i;
    Widget(i)->SetFocused();
    ZQUITrace("Focus moved to %s\n", Widget(i)->UIObjectName);
}

void ZQUILAYER_VECTOR::ResetFocus()
{
    // No widget is told of the loss here. On a layer that is not attached, the pending widget
    // simply stays pending.
    Focus = -1;
    if (pPendingFocus)
        SetFocus(pPendingFocus);
}

namespace
{
// A widget that a focus move may reach.
bool IsFocusCandidate(ZQUI_VECTOR_COMMON* w)
{
    // Focus position 0 keeps a widget out of the focus order.
    return w->IsVisible() && w->IsEnabled() && w->nFocusPos != 0 && w->AcceptsFocus();
}
} // namespace

// Among the candidates (not the focused one) whose focus position lies strictly between
// nLow and nHigh: the one with the smallest position (bSmallest) or the largest; the first
// in list order on a tie. -1 when there is none.
int ZQUILAYER_VECTOR::PickFocus(unsigned nLow, unsigned nHigh, bool bSmallest) const
{
    int nBest = -1;
    unsigned nBestPos = 0;
    for (int i = 0; i < lChildren.GetCount(); i++) {
        // As unsigned, a negative position counts as very large: -2 comes after every positive
        // one, and -1 equals UINT32_MAX, which the strict upper bound leaves out.
        unsigned nPos = unsigned(Widget(i)->nFocusPos);
        if (i == Focus || !IsFocusCandidate(Widget(i)) || nPos <= nLow || nPos >= nHigh)
            continue;
        if (nBest < 0 || (bSmallest ? nPos < nBestPos : nPos > nBestPos)) {
            nBest = i;
            nBestPos = nPos;
        }
    }
    return nBest;
}

void ZQUILAYER_VECTOR::FocusNext()
{
    const bool bHasFocus = Focus >= 0 && Focus < lChildren.GetCount();
    const unsigned a = bHasFocus ? unsigned(Widget(Focus)->nFocusPos) : 0;
    // With positions 10, 20 and 30 and the focus on 30, nothing lies above 30, so the second
    // search, between 0 and 30, takes 10. Without a focus the lower bound is 0 and this first
    // search already takes 10.
    int nBest = PickFocus(a, UINT32_MAX, true);
    if (nBest < 0) // none after it: the focus wraps to the start
        nBest = PickFocus(0, bHasFocus ? a : NO_FOCUS_POSITION, true);
    if (nBest >= 0)
        SetFocusIndex(nBest);
}

void ZQUILAYER_VECTOR::FocusPrevious()
{
    const bool bHasFocus = Focus >= 0 && Focus < lChildren.GetCount();
    const unsigned a = bHasFocus ? unsigned(Widget(Focus)->nFocusPos) : 0;
    // With the focus on 10 of 10, 20 and 30, nothing lies between 0 and 10, so the second search
    // takes the largest above 10, which is 30. Without a focus the range here is empty and the
    // second search also gives 30.
    int nBest = PickFocus(0, a, false);
    if (nBest < 0) // none before it: the focus wraps to the end
        nBest = PickFocus(a, UINT32_MAX, false);
    if (nBest >= 0)
        SetFocusIndex(nBest);
}

// ---- Pen ----------------------------------------------------------------------------------------

ZQUI_VECTOR_COMMON* ZQUILAYER_VECTOR::FindWidgetAt(int* pIndex, int x, int y) const
{
    // pIndex is both start and result: it comes back one past the widget found, so a caller can go
    // on to the next widget under the same point, or as the child count after a miss. A negative
    // start counts as 0.
    int i = *pIndex < 0 ? 0 : *pIndex;
    for (; i < lChildren.GetCount(); i++) {
        ZQUI_VECTOR_COMMON* w = Widget(i);
        if (!w->IsVisible())
            continue;
        // The point is relative to the layer, and the right and bottom edges are outside: a widget
        // at 10 with width 5 covers 10 to 14, so neighbours that touch never both match.
        if (x >= w->nScreenX && x < w->nScreenX + w->nContentW && y >= w->nScreenY &&
            y < w->nScreenY + w->nContentH) {
            *pIndex = i + 1;
            return w;
        }
    }
    *pIndex = i;
    return nullptr;
}

// From here on OnMouse sends moves straight to pWidget, wherever the pen is, until
// ReleaseMoveCapture. With a null widget the moves reach nobody.
void ZQUILAYER_VECTOR::SetMoveCapture(ZQUI_VECTOR_COMMON* pWidget, int x, int y)
{
    pMoveCapture = pWidget;
    nCaptureX = x;
    nCaptureY = y;
    bMoveCaptured = 1;
}

void ZQUILAYER_VECTOR::ReleaseMoveCapture()
{
    bMoveCaptured = 0;
    pMoveCapture = nullptr;
}

// W1 under the current point and W2 under the pen-down point, both searched from the
// widget that took the press.
void ZQUILAYER_VECTOR::PenWidgets(int x, int y, ZQUI_VECTOR_COMMON** pW1,
                                  ZQUI_VECTOR_COMMON** pW2) const
{
    // nNext is one past the widget that took the press, so this starts at that widget and passes
    // over earlier ones that lie under the same point but refused it.
    int nStart = thePenCapture.nNext - 1;
    int px = -1, py = -1;
    ZQUIGetPenDownPoint(&px, &py);
    int i = nStart;
    *pW1 = FindWidgetAt(&i, x, y);
    // The first search moved i, so the second needs the start again. The pen-down point is in
    // screen pixels and still has to lose the layer's origin; x and y already have.
    i = nStart;
    *pW2 = FindWidgetAt(&i, px - nPenOriginX, py - nPenOriginY);
}

int ZQUILAYER_VECTOR::OnMouse(int nEvent, int x, int y)
{
    if (lChildren.GetCount() == 0)
        return 0;
    if (nEvent == ZQUI_PEN_DOWN) {
        // The origin is taken once per press and used until the next, so a layer that moves under
        // the pen does not shift the coordinates. With the layer at 100 and the pen at 130, x
        // stays 30 even after the layer has moved to 120.
        nPenOriginX = SpriteLayer.nX;
        nPenOriginY = SpriteLayer.nY;
    }
    x -= nPenOriginX;
    y -= nPenOriginY;
    if (nEvent == ZQUI_PEN_DOWN) {
        int i = 0;
        // Overlapping widgets are tried from the lowest index up; one that refuses the press lets
        // it through to the next.
        while (ZQUI_VECTOR_COMMON* w = FindWidgetAt(&i, x, y)) {
            if (!w->IsEnabled())
                return 1; // a disabled widget swallows the press
            if (!w->OnPenDown(x, y))
                continue;
            pPressed = w;
            // FindWidgetAt has already moved i one past w, hence i here and i - 1 for the focus.
            thePenCapture = {this, i};
            // A press whose script hid its own widget leaves the focus where it is: a hidden
            // widget never holds it.
            if (w->AcceptsFocus() && w->nFocusPos != 0 && Focus != i - 1 && w->IsVisible())
                SetFocusIndex(i - 1);
            return 1;
        }
        return 0;
    }
    if (nEvent == ZQUI_PEN_MOVE) {
        // A move capture comes before any hit test, so a captured widget is dragged even when the
        // pen is far outside it.
        if (bMoveCaptured) {
            if (pMoveCapture)
                pMoveCapture->OnPenDrag(x, y);
            return 0;
        }
        if (thePenCapture.pLayer != this)
            return 0;
        ZQUI_VECTOR_COMMON *w1, *w2;
        PenWidgets(x, y, &w1, &w2);
        // The pen counts as being on the pressed widget when the current point and the pen-down
        // point find the same one. Otherwise the widget under the pen-down point gets OnPenLeave,
        // again with each further move outside.
        if (w1 && w1 == w2)
            w1->OnPenDrag(x, y);
        else if (w2)
            w2->OnPenLeave(x, y);
        return pPressed ? 1 : 0;
    }
    if (nEvent == ZQUI_PEN_UP) {
        // Done before the capture test, so a lift ends the move capture even if another layer took
        // the press.
        ReleaseMoveCapture();
        if (thePenCapture.pLayer != this)
            return 0;
        ZQUI_VECTOR_COMMON *w1, *w2;
        PenWidgets(x, y, &w1, &w2);
        if (w1 && w1 == w2) {
            // Cleared first for the same reason as in HIDE: a script run by OnPenUp may hide this
            // layer. A lift away from the pressed widget drops the press without calling OnPenUp.
            pPressed = nullptr;
            w1->OnPenUp(x, y);
        }
        pPressed = nullptr;
        return w2 ? 1 : 0;
    }
    return 0;
}

// ---- Keys ---------------------------------------------------------------------------------------

int ZQUILAYER_VECTOR::KeyToWidget(int nEvent, int, int nTarget)
{
    // The focus follows the key, and the widget gets RETURN whichever raw key came in.
    // SetFocusIndex ignores an index out of range, so callers must pass one from 0 to the child
    // count less one.
    SetFocusIndex(nTarget);
    ZQUI_VECTOR_COMMON* w = Widget(Focus);
    if (nEvent == 1)
        w->OnKeyDown(ZQUIKEY_RETURN, ZQUI_RAW_RETURN);
    else
        w->OnKeyUp(ZQUIKEY_RETURN, ZQUI_RAW_RETURN);
    return 1;
}

int ZQUILAYER_VECTOR::OnKey(int nEvent, int nKey, int nRawKey)
{
    const int n = lChildren.GetCount();
    if (n == 0)
        return 0;
    const bool bHasFocus = Focus >= 0 && Focus < n;
    for (int j = 0; j < n; j++) {
        // The search starts at the focused widget and wraps: with 5 children and the focus on 3 it
        // runs 3, 4, 0, 1, 2. If two widgets claim the same raw key, the focused one wins.
        const int b = bHasFocus ? (j + Focus) % n : j;
        ZQUI_VECTOR_COMMON* w = Widget(b);
        // A widget without a raw key holds 0 there and never matches.
        if (w->RawKey != 0 && nRawKey == w->RawKey) {
            const bool bReady = w->IsVisible() && w->IsEnabled();
            // A key up ends the search at the first match, even on a widget that is hidden or
            // disabled. A key down on such a widget goes on, so that another one with the same raw
            // key can take it.
            if (nEvent != 1) {
                if (bReady)
                    KeyToWidget(nEvent, b, b);
                return 1;
            }
            if (bReady)
                return KeyToWidget(nEvent, b, b);
        }
        // Adding n keeps the remainder from going negative: with 5 children, the one before child
        // 0 is (0 + 5 - 1) % 5 = 4.
        if (w->nRawPrev != 0 && nRawKey == w->nRawPrev)
            return KeyToWidget(nEvent, b, (b + n - 1) % n);
        if (w->nRawNext != 0 && nRawKey == w->nRawNext)
            return KeyToWidget(nEvent, b, (b + 1) % n);
    }
    int nResult = 0;
    // No widget claimed the raw key, so each ready widget with keys enabled gets the key; one that
    // handles it does not stop the others.
    for (int i = 0; i < lChildren.GetCount(); i++) {
        ZQUI_VECTOR_COMMON* w = Widget(i);
        if (!w->bKeysEnabled || !w->IsEnabled() || !w->IsVisible())
            continue;
        int r = nEvent == 1 ? w->OnKeyDown(nKey, nRawKey) : w->OnKeyUp(nKey, nRawKey);
        if (r)
            nResult = 1;
    }
    return nResult;
}

// ---- Resources and rendering
// ----------------------------------------------------------------------

void ZQUILAYER_VECTOR::FreeResources()
{
    for (int i = 0; i < lChildren.GetCount(); i++) {
        // Widgets already freed are skipped. Render asks the same question to decide whether a
        // widget must load again before it is laid out.
        if (!Widget(i)->AreResourcesFreed())
            Widget(i)->FreeResources();
    }
    // What is left belongs to the widgets: unlinked, not deleted.
    while (SpriteLayer.lSprites.GetCount() > 0)
        SpriteLayer.RemoveSprite(SpriteLayer.lSprites[0]);
    ZQUILAYER::FreeResources();
}

void ZQUILAYER_VECTOR::Render()
{
    // A widget can lose its focused state without Focus changing, so the index is checked against
    // the widget before anything is drawn.
    if (Focus < 0 || Focus >= lChildren.GetCount() || !Widget(Focus)->IsFocused())
        ResetFocus();
    const bool bShown = SpriteLayer.IsShown();
    for (int i = 0; i < lChildren.GetCount(); i++) {
        ZQUI_VECTOR_COMMON* w = Widget(i);
        // Changed content needs a new layout as well as drawing, and its resources have to be
        // loaded before either. A changed state only needs drawing, unless the resources were
        // freed, in which case the layout is redone too.
        if (w->IsContentChanged()) {
            if (bShown) {
                if (w->AreResourcesFreed())
                    w->LoadResources();
                w->Layout();
                w->Render();
            }
            // Drawing the content covers the state too, so both flags are cleared and the next
            // pass does not draw the widget twice.
            w->ClearContentChanged();
            w->ClearStateChanged();
        } else if (bRefreshAll || w->IsStateChanged()) {
            if (bShown) {
                if (w->AreResourcesFreed()) {
                    w->LoadResources();
                    w->Layout();
                }
                w->Render();
            }
            w->ClearStateChanged();
        }
    }
    ZQUILAYER::Render();
    // Cleared only after the loop, as each widget has to see it; SHOW sets it again.
    bRefreshAll = 0;
}
