/*
 * Turns pen, key and timer input into steps of one integer position and draws it as a thumb on a
 * track or as two arrows. Outside arrow mode, OnPenDown, OnKeyDown, OnPenDrag and Tick end in
 * SetPosition, the one place that publishes a change. Script values and the group variable come in
 * through SetFromValue, which maps them to a position first. nPressed links input and time: while
 * it is set, Tick repeats the step. Pictures must be loaded before Layout can size the widget, and
 * Layout must put the sprites in the layer before Render shows them.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorscrollbar.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscript.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// FindMember searches these names before the common ones, so a name listed here wins. The null
// entry closes the table.
static const CommandTableEntry aScrollBarMembers[] = {
    {"MIN", ZQUI_MIN},
    {"MAX", ZQUI_MAX},
    {"VALUE", ZQUI_VALUE},
    {"UNITINCREMENT", ZQUI_UNITINCREMENT},
    {"BLOCKINCREMENT", ZQUI_BLOCKINCREMENT},
    {"ENDSIZE", ZQUI_ENDSIZE},
    {"BMP", ZQUI_BMP},
    {"SPRIND", ZQUI_SPRIND},
    {"VBARMODE", ZQUI_VBARMODE},
    {"ONCHANGE", ZQUI_ONCHANGE},
    {"ONRELEASE", ZQUI_ONRELEASE},
    {"POSSIBLEVALUES", ZQUI_POSSIBLEVALUES},
    {"GROUP", ZQUI_GROUP},
    {nullptr, -1},
};

// Both the wait before the first repeat and the time between repeats, because Tick compares it
// with the one tick that each repeat renews.
constexpr uint32_t REPEAT_MS = 150;
constexpr uint32_t LONG_PRESS_MS = 300;

// The position starts at -1, so no thumb shows until a value or a step sets one. The default
// increments are percentages of the range: 5 for a block and 1 for a unit.
ZQUI_VECTOR_SCROLLBAR::ZQUI_VECTOR_SCROLLBAR(ZQUILAYER_VECTOR* pLayerIn, int bVerticalIn)
    : ZQUI_VECTOR_COMMON(pLayerIn), bVertical(bVerticalIn), pThumb(nullptr), pUpSpr(nullptr),
      pDownSpr(nullptr), pGroupVar(nullptr), nMinValue(0), nMaxValue(1000), pOnRelease(nullptr),
      pOnChange(nullptr), nEndSize(0), nBlockIncrement(5 << 16), nUnitIncrement(1 << 16),
      nDragStart(0), nArrowTick(0), nPenDownTick(0), nPressed(PRESSED_NONE), bArrowMode(0),
      bDecEnabled(1), bIncEnabled(1), nCurrentValue(-1), bSettingGroup(0)
{
}

ZQUI_VECTOR_SCROLLBAR::~ZQUI_VECTOR_SCROLLBAR()
{
    // The listener goes first, while our reference still holds the variable, so that it cannot
    // notify a deleted scroll bar.
    if (pGroupVar) {
        pGroupVar->RemoveListener(this);
        pGroupVar->Release();
    }
    DeleteArrows();
    delete pThumb;
}

const char* ZQUI_VECTOR_SCROLLBAR::GetTypeName()
{
    return "SCROLLBAR";
}

// ---- Position ---------------------------------------------------------------------------------

void ZQUI_VECTOR_SCROLLBAR::SetPosition(int n)
{
    // An unchanged position stops here, so an arrow held at the end of the range does not run
    // ONCHANGE on every repeat.
    if (n == nCurrentValue)
        return;
    nCurrentValue = n;
    if (pGroupVar) {
        // The group gets the position, not the listed value, so reading our own write back would
        // map it twice: with values 10, 20, 50, position 2 would be searched as the value 2 and
        // end at index 0. The flag makes OnVarChanged skip it.
        bSettingGroup = 1;
        pGroupVar->SetInteger(n);
        bSettingGroup = 0;
    }
    StateChanged();
    RunScript(pOnChange);
    if (owner)
        ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
}

void ZQUI_VECTOR_SCROLLBAR::SetFromValue(int v)
{
    // With a list the position is an index. The search stops at the first entry not below v, or at
    // the last index: in 10, 20, 50 the value 25 gives 2, and so does 99. The entries have to be
    // in ascending order for this.
    int nCount = lPossibleValues.GetCount();
    if (nCount > 0) {
        int nLast = std::min(nMaxValue, nCount - 1);
        int i = 0;
        while (i < nLast && lPossibleValues[i] < v)
            i++;
        SetPosition(i);
        return;
    }
    // Without a list a value outside the range is dropped, not clamped, and the old position
    // stays.
    if (nMinValue <= v && v <= nMaxValue)
        SetPosition(v);
}

int ZQUI_VECTOR_SCROLLBAR::GetValueOf()
{
    // The reverse of SetFromValue: an index becomes its listed value. A position outside the list,
    // -1 included, is returned as it is.
    if (nCurrentValue >= 0 && nCurrentValue < lPossibleValues.GetCount())
        return lPossibleValues[nCurrentValue];
    return nCurrentValue;
}

void ZQUI_VECTOR_SCROLLBAR::SetValue(ZQUIVAR* v)
{
    SetFromValue(ZQUIIntegerPayload(v));
}

void ZQUI_VECTOR_SCROLLBAR::GetValue(ZQUIVAR* v)
{
    v->SetInteger(GetValueOf());
}

void ZQUI_VECTOR_SCROLLBAR::OnVarChanged(ZQUIVAR* pVar, int)
{
    if (pVar != pGroupVar || bSettingGroup)
        return;
    ZQASSERT(pGroupVar->isInteger());
    SetFromValue(pGroupVar->nValue);
}

// Converts a 16.16 increment to whole positions. A negative one is a count: -3 in 16.16 gives 3.
// Otherwise it is a percentage of nRange: 5 percent of 1001 is 1001 * 3276 / 65536 = 50. The
// result is cut, so 1 percent of 50 gives 0 and a short range needs a negative increment to move.
static int StepOf(int32_t a, int64_t nRange)
{
    if (a < 0)
        return int(-int64_t(a) / 65536);
    return int(nRange * (a / 100) / 65536);
}

int ZQUI_VECTOR_SCROLLBAR::Decrement(int32_t a)
{
    // In arrow mode the position stays as it is and only the event goes out, so the owner decides
    // what a step does.
    if (!bArrowMode) {
        // The sum is made in 64 bits, so a large step cannot overflow before it is clamped to the
        // range.
        int nStep = StepOf(a, int64_t(nMaxValue) + 1 - nMinValue);
        SetPosition(int(std::max<int64_t>(int64_t(nCurrentValue) - nStep, nMinValue)));
    }
    ZQUICallback(this, owner, ZQUI_EVENT_SCROLLDEC);
    return 1;
}

int ZQUI_VECTOR_SCROLLBAR::Increment(int32_t a)
{
    if (!bArrowMode) {
        int nStep = StepOf(a, int64_t(nMaxValue) - nMinValue);
        SetPosition(int(std::min<int64_t>(int64_t(nCurrentValue) + nStep, nMaxValue)));
    }
    ZQUICallback(this, owner, ZQUI_EVENT_SCROLLINC);
    return 1;
}

// ---- Geometry ---------------------------------------------------------------------------------

int ZQUI_VECTOR_SCROLLBAR::TrackLength() const
{
    if (!pBaseSprite || !pBaseSprite->pBase)
        return 0;
    return bVertical ? pBaseSprite->SizeY : pBaseSprite->SizeX;
}

int ZQUI_VECTOR_SCROLLBAR::ThumbLength() const
{
    if (!pThumb || !pThumb->pBase)
        return 0;
    return bVertical ? pThumb->SizeY : pThumb->SizeX;
}

int ZQUI_VECTOR_SCROLLBAR::FreeLength() const
{
    // A track of 200 with a thumb of 20 and end zones of 16 leaves 200 - 20 - 32 = 148 pixels.
    return TrackLength() - ThumbLength() - 2 * nEndSize;
}

int ZQUI_VECTOR_SCROLLBAR::HasThumb() const
{
    // These tests also guard divisions: ThumbOffset divides by the range and OnPenDrag by the free
    // length, so both are called only after this has returned true.
    return pThumb && pThumb->pBase && !bArrowMode && nMaxValue > nMinValue && FreeLength() > 0 &&
           nCurrentValue >= 0 && nMinValue <= nCurrentValue && nMaxValue >= nCurrentValue;
}

int ZQUI_VECTOR_SCROLLBAR::ThumbOffset() const
{
    // With a free length of 148, end zones of 16 and a range of 0 to 1000, position 500 lies at 16
    // + 500 * 148 / 1000 = 90. The product is 64-bit because a wide range would overflow an int.
    return nEndSize + int(int64_t(nCurrentValue - nMinValue) * FreeLength() /
                          (int64_t(nMaxValue) - nMinValue));
}

// ---- Pen and keys -----------------------------------------------------------------------------

int ZQUI_VECTOR_SCROLLBAR::PressArrow(int nWhich, int32_t nIncrement, int bSound)
{
    // The pressed state and the tick are set before the step, so Tick waits a full REPEAT_MS from
    // here before it repeats.
    nPressed = nWhich;
    nArrowTick = ZQOSGetTickCount();
    StateChanged();
    int nResult = nWhich == PRESSED_DEC ? Decrement(nIncrement) : Increment(nIncrement);
    if (bSound && !bNoSound)
        PlayUISound(1, nullptr);
    return nResult;
}

int ZQUI_VECTOR_SCROLLBAR::JumpTo(int x)
{
    // The inverse of ThumbOffset, with the thumb's middle put under the pen. For a content width
    // of 200 at screen x 0, a thumb of 20, end zones of 16 and a range of 0 to 1000, x = 100 gives
    // (100 - 26) * 1000 / 148 = 500. It uses the width only, so it serves horizontal bars.
    int nThumb = ThumbLength();
    int64_t nSpan = int64_t(nContentW) - 2 * nEndSize - nThumb;
    if (nSpan <= 0)
        return 1;
    int64_t v = nMinValue + (int64_t(x) - (nScreenX + nEndSize + nThumb / 2)) *
                                (int64_t(nMaxValue) - nMinValue) / nSpan;
    SetPosition(int(std::min<int64_t>(std::max<int64_t>(v, nMinValue), nMaxValue)));
    return 1;
}

int ZQUI_VECTOR_SCROLLBAR::OnPenDown(int x, int y)
{
    nPressed = PRESSED_NONE;
    nPenDownTick = ZQOSGetTickCount();
    int X = nScreenX, Y = nScreenY, W = nContentW, H = nContentH;
    // The upper half is one button and the lower half the other; the middle line itself, or a
    // disabled half, does not take the pen.
    if (bVertical && bArrowMode) {
        if (y < Y + H / 2 && bDecEnabled)
            return PressArrow(PRESSED_DEC, nUnitIncrement, 1);
        if (y > Y + H / 2 && bIncEnabled)
            return PressArrow(PRESSED_INC, nUnitIncrement, 1);
        return 0;
    }
    int nPos = bVertical ? y : x;
    int nStart = bVertical ? Y : X;
    int nLen = bVertical ? H : W;
    // The end zones are tested before HasThumb, so they step even when no thumb is shown. A
    // vertical bar goes through PressArrow and so repeats while held; a horizontal one steps once,
    // because nPressed stays PRESSED_NONE.
    if (nPos < nStart + nEndSize) {
        if (!bVertical)
            return Decrement(nUnitIncrement);
        return PressArrow(PRESSED_DEC, nUnitIncrement, 1);
    }
    if (nPos >= nStart + nLen - nEndSize) {
        if (!bVertical)
            return Increment(nUnitIncrement);
        return PressArrow(PRESSED_INC, nUnitIncrement, 1);
    }
    if (!HasThumb())
        return 0;
    int nThumbStart = nStart + ThumbOffset();
    int nThumbEnd = nThumbStart + ThumbLength();
    if (nPos >= nThumbStart && nPos < nThumbEnd) {
        // The drag is measured from this position and the captured pen point. nPressed is still
        // PRESSED_NONE, so Tick does not step during a drag.
        nDragStart = nCurrentValue;
        pVectorLayer->SetMoveCapture(this, x, y);
        if (!bNoSound)
            PlayUISound(1, nullptr);
        return 1;
    }
    int nWhich = nPos < nThumbStart ? PRESSED_DEC : PRESSED_INC;
    // A block increment of zero turns a press on a horizontal track into a jump to the pen.
    if (!bVertical && nBlockIncrement == 0)
        return JumpTo(x);
    if (!bVertical) {
        int nResult =
            nWhich == PRESSED_DEC ? Decrement(nBlockIncrement) : Increment(nBlockIncrement);
        if (!bNoSound)
            PlayUISound(1, nullptr);
        return nResult;
    }
    // Only this first step uses the block increment; the repeats from Tick use the unit increment.
    return PressArrow(nWhich, nBlockIncrement, 1);
}

int ZQUI_VECTOR_SCROLLBAR::OnPenDrag(int x, int y)
{
    if (bArrowMode) {
        int nMid = nScreenY + nContentH / 2;
        if (y == nMid)
            return 0;
        // The tick restarts only when nothing was pressed, so sliding from one arrow to the other
        // keeps the running rhythm.
        if (nPressed == PRESSED_NONE)
            nArrowTick = ZQOSGetTickCount();
        nPressed = y < nMid ? PRESSED_DEC : PRESSED_INC;
        StateChanged();
        return 1;
    }
    if (!pVectorLayer->bMoveCaptured || pVectorLayer->pMoveCapture != this)
        return 0;
    if (!HasThumb())
        return 0; // no usable geometry, or a position outside the range: no drag
    int nFree = FreeLength();
    int nDelta = bVertical ? y - pVectorLayer->nCaptureY : x - pVectorLayer->nCaptureX;
    // Positions per pixel are kept in 1/64: with 1001 positions over 148 free pixels this is 432,
    // and a move of 10 pixels gives 432 * 10 / 64 = 67. Working from nDragStart each time keeps
    // rounding errors from adding up over the drag.
    int64_t nStep = nDelta ? (int64_t(nMaxValue) + 1 - nMinValue) * 64 / nFree * nDelta / 64 : 0;
    int64_t v = std::min<int64_t>(std::max<int64_t>(nDragStart + nStep, nMinValue), nMaxValue);
    SetPosition(int(v));
    return 1;
}

int ZQUI_VECTOR_SCROLLBAR::OnPenLeave(int, int)
{
    // Clearing nPressed is what stops the repeat in Tick.
    nPressed = PRESSED_NONE;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_SCROLLBAR::OnPenUp(int, int)
{
    // The subtraction is unsigned, so it stays right when the tick counter wraps.
    if (!bNoSound && ZQOSGetTickCount() - nPenDownTick > LONG_PRESS_MS)
        PlayUISound(2, nullptr);
    RunScript(pOnRelease);
    nPressed = PRESSED_NONE;
    StateChanged();
    return 1;
}

int ZQUI_VECTOR_SCROLLBAR::OnKeyDown(int nKey, int)
{
    int nDec = bVertical ? ZQUIKEY_UP : ZQUIKEY_LEFT;
    int nInc = bVertical ? ZQUIKEY_DOWN : ZQUIKEY_RIGHT;
    // The step itself is silent; OnKeyUp plays the widget's own sound when there is one.
    if (nKey == nDec)
        return PressArrow(PRESSED_DEC, nUnitIncrement, 0);
    if (nKey == nInc)
        return PressArrow(PRESSED_INC, nUnitIncrement, 0);
    return 0;
}

int ZQUI_VECTOR_SCROLLBAR::OnKeyUp(int nKey, int)
{
    int nDec = bVertical ? ZQUIKEY_UP : ZQUIKEY_LEFT;
    int nInc = bVertical ? ZQUIKEY_DOWN : ZQUIKEY_RIGHT;
    if (nKey != nDec && nKey != nInc)
        return 0;
    if (nPressed != PRESSED_NONE) {
        if (szSound)
            PlayUISound(7, szSound);
        nPressed = PRESSED_NONE;
    }
    return 1;
}

int ZQUI_VECTOR_SCROLLBAR::Tick()
{
    if (nPressed != PRESSED_NONE && ZQOSGetTickCount() - nArrowTick > REPEAT_MS) {
        // The tick is renewed before the step, so the time spent in scripts and callbacks counts
        // towards the next interval.
        nArrowTick = ZQOSGetTickCount();
        if (nPressed == PRESSED_DEC)
            Decrement(nUnitIncrement);
        else
            Increment(nUnitIncrement);
    }
    return ZQUI_VECTOR_COMMON::Tick();
}

// ---- Resources, layout, render ----------------------------------------------------------------

void ZQUI_VECTOR_SCROLLBAR::DeleteArrows()
{
    DeleteLayerSprite(pUpSpr);
    DeleteLayerSprite(pDownSpr);
}

// The picture holds six phases: up normal, pressed, disabled, then down the same.
void ZQUI_VECTOR_SCROLLBAR::MakeArrows()
{
    DeleteArrows();
    if (!pBaseSprite || !pBaseSprite->pBase || !pBaseSprite->pBase->pBmp)
        return;
    ZQSPRITEBASE* b = pBaseSprite->pBase;
    // Fewer than six rows would give a phase height of zero. A picture 120 pixels high gives six
    // phases of 20, and the height is set before the two sprites are made from the picture.
    if (b->pBmp->SizeY < 6)
        return;
    b->Stripes = b->pBmp->SizeY / 6;
    b->DefFlags = 2;
    pUpSpr = new ZQSPRITE(pBaseSprite);
    pDownSpr = new ZQSPRITE(pBaseSprite);
}

void ZQUI_VECTOR_SCROLLBAR::FreeResources()
{
    // Sprites leave the layer, and arrows made from the picture are deleted, before the picture is
    // unloaded.
    if (bArrowMode) {
        DeleteArrows();
        if (pBaseSprite)
            pBaseSprite->Unload();
    } else {
        RemoveLayerSprite(pBaseSprite);
        RemoveLayerSprite(pThumb);
        if (pBaseSprite)
            pBaseSprite->Unload();
        if (pThumb)
            pThumb->Unload();
    }
    ZQUI_VECTOR_COMMON::FreeResources();
}

void ZQUI_VECTOR_SCROLLBAR::LoadResources()
{
    // The picture comes first, because MakeArrows reads its bitmap height and makes nothing
    // without it.
    if (pBaseSprite)
        pBaseSprite->Load();
    if (bArrowMode)
        MakeArrows();
    else if (pThumb)
        pThumb->Load();
    ZQUI_VECTOR_COMMON::LoadResources();
}

void ZQUI_VECTOR_SCROLLBAR::Layout()
{
    if (bArrowMode) {
        if (!pUpSpr || !pDownSpr)
            MakeArrows();
        if (!pUpSpr || !pDownSpr)
            return;
        // Each arrow is one phase high and the two are stacked, so the content is twice that
        // height. The size has to be set before PlaceContent.
        nContentW = pUpSpr->SizeX;
        nContentH = 2 * pUpSpr->SizeY;
        PlaceContent();
        RemoveLayerSprite(pUpSpr);
        RemoveLayerSprite(pDownSpr);
        pVectorLayer->SpriteLayer.AddSprite(pUpSpr, nScreenX, nScreenY, Z + 1, 0, 0, 0);
        pVectorLayer->SpriteLayer.AddSprite(pDownSpr, nScreenX, nScreenY + nContentH / 2, Z + 1, 3,
                                            0, 0);
        return;
    }
    if (!pBaseSprite || !pBaseSprite->pBase)
        return;
    nContentW = pBaseSprite->SizeX;
    nContentH = pBaseSprite->SizeY;
    PlaceContent();
    // These sprites are added only once; Render gives them their real position on each pass.
    if (!pBaseSprite->pLayer)
        AddLayerSprite(pBaseSprite, nScreenX, nScreenY, Z);
    if (pThumb && pThumb->pBase && !pThumb->pLayer)
        AddLayerSprite(pThumb, nScreenX, nScreenY, Z + 1);
}

void ZQUI_VECTOR_SCROLLBAR::Render()
{
    if (!IsVisible()) {
        for (ZQSPRITE* p : {static_cast<ZQSPRITE*>(pUpSpr), static_cast<ZQSPRITE*>(pDownSpr),
                            static_cast<ZQSPRITE*>(pBaseSprite), static_cast<ZQSPRITE*>(pThumb)}) {
            if (p && p->pLayer)
                p->Show(0);
        }
        DeleteLayerSprite(pFocusSprite);
        return;
    }
    if (pFocusSprite) {
        pFocusSprite->SetZoom(DWORD(nZoom));
        if (nRotate)
            pFocusSprite->SetRotate(nRotate);
        pFocusSprite->SetPos(nScreenX, nScreenY, Z + 99);
    }
    if (bArrowMode) {
        if (pUpSpr && pUpSpr->pLayer) {
            // Phases 0 to 2 belong to the up arrow and 3 to 5 to the down arrow. Disabled wins
            // over pressed.
            pUpSpr->SetPhase(!bDecEnabled ? 2 : nPressed == PRESSED_DEC ? 1 : 0);
            pUpSpr->Show(1);
        }
        if (pDownSpr && pDownSpr->pLayer) {
            pDownSpr->SetPhase(!bIncEnabled ? 5 : nPressed == PRESSED_INC ? 4 : 3);
            pDownSpr->Show(1);
        }
        return;
    }
    if (pBaseSprite && pBaseSprite->pLayer) {
        pBaseSprite->SetZoom(DWORD(nZoom));
        pBaseSprite->SetAlpha(nAlpha);
        if (nRotate)
            pBaseSprite->SetRotate(nRotate);
        pBaseSprite->SetPos(nScreenX, nScreenY, Z);
        pBaseSprite->Show(1);
    }
    if (pThumb && pThumb->pLayer) {
        // A position outside a usable range shows no thumb.
        if (!HasThumb()) {
            pThumb->Show(0);
            return;
        }
        int nOffset = ThumbOffset();
        if (bVertical)
            pThumb->SetPos(nScreenX, nScreenY + nOffset, Z + 2);
        else
            pThumb->SetPos(nScreenX + nOffset, nScreenY, Z + 2);
        pThumb->Show(1);
    }
}

// ---- Members ----------------------------------------------------------------------------------

int ZQUI_VECTOR_SCROLLBAR::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aScrollBarMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_COMMON::FindMember(szName);
}

// clang-format off
int ZQUI_VECTOR_SCROLLBAR::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_MIN:
    case ZQUI_MAX:
        // Changing a limit does not move the position; one left outside the new range only hides
        // the thumb, through HasThumb.
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isInteger());
        (nId == ZQUI_MIN ? nMinValue : nMaxValue) = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_VALUE:
        ZQASSERT(args.GetCount()==1);
        // Resetting to none gets past the equality test in SetPosition, so setting the same value
        // again still tells the group and runs ONCHANGE. A value out of range leaves -1, and with
        // it no thumb.
        nCurrentValue = -1;
        SetFromValue(ZQUIIntegerPayload(args[0]));
        StateChanged();
        return ZQUI_OK;
    case ZQUI_UNITINCREMENT:
    case ZQUI_BLOCKINCREMENT: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isInteger() || args[0]->isReal());
        // An integer is shifted up to 16.16, through unsigned so that a negative one is well
        // defined; a real's payload is taken as 16.16 already.
        int32_t n = args[0]->isInteger() ? int32_t(uint32_t(args[0]->nValue) << 16) : args[0]->nValue;
        (nId == ZQUI_UNITINCREMENT ? nUnitIncrement : nBlockIncrement) = n;
        return ZQUI_OK;
    }
    case ZQUI_ENDSIZE:
        ZQASSERT(args[0]->isInteger());
        nEndSize = args[0]->nValue * (IsDoubleResolution() ? 2 : 1);
        return ZQUI_OK;
    case ZQUI_BMP:
        ZQASSERT(args[0]->isString());
        // The arrows were made from the old picture, so they go before it is replaced. While
        // resources are freed, the new ones wait for LoadResources.
        DeleteArrows();
        SetPicture(args[0]->szValue, pBaseSprite);
        if (bArrowMode && !AreResourcesFreed())
            MakeArrows();
        return ZQUI_OK;
    case ZQUI_SPRIND:
        return InvokePicture(args, pThumb);
    case ZQUI_VBARMODE:
        ZQASSERT(args[0]->isInteger());
        bArrowMode = args[0]->nValue != 0;
        if (bArrowMode) {
            RemoveLayerSprite(pBaseSprite);
            RemoveLayerSprite(pThumb);
            if (!AreResourcesFreed())
                MakeArrows();
        } else {
            DeleteArrows();
        }
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_ONCHANGE:
        return AttachScript(pOnChange, args[0], "ONCHANGE");
    case ZQUI_ONRELEASE:
        return AttachScript(pOnRelease, args[0], "ONRELEASE");
    case ZQUI_POSSIBLEVALUES: {
        ZQASSERT(args.GetCount()==1);
        ZQASSERT(args[0]->isString());
        // Commas, spaces and tabs in any number separate the entries: "10, 20,50" gives three
        // values, a range of 0 to 2 and position 0. An empty text leaves the maximum at -1 and so
        // no thumb. The position is set directly, without telling the group or running ONCHANGE.
        lPossibleValues.Clear();
        const char* p = args[0]->szValue;
        while (*p) {
            while (*p == ',' || *p == ' ' || *p == '\t')
                p++;
            if (!*p)
                break;
            const char* pEnd = p;
            while (*pEnd && *pEnd != ',' && *pEnd != ' ' && *pEnd != '\t')
                pEnd++;
            lPossibleValues.Add(atoi(std::string(p, pEnd).c_str()));
            p = pEnd;
        }
        nMinValue = 0;
        nMaxValue = lPossibleValues.GetCount() - 1;
        nCurrentValue = 0;
        StateChanged();
        return ZQUI_OK;
    }
    case ZQUI_GROUP: {
        ZQASSERT(args[0]->isObject());
        ZQUIVAR* pNew = VarObject(args[0]);
        ZQASSERT(pNew);
        // The scroll bar holds one reference and one listener entry for its group, and gives both
        // back when the group changes. The variable's present value is not read here; only its
        // next change moves the position.
        if (pGroupVar) {
            pGroupVar->RemoveListener(this);
            pGroupVar->Release();
        }
        pGroupVar = pNew;
        pGroupVar->AddRef();
        pGroupVar->AddListener(this);
        return ZQUI_OK;
    }
    default:
        return ZQUI_VECTOR_COMMON::Invoke(pCaller, nId, args);
    }
}
// clang-format on
