/*
 * Draws a frame over another widget, its control, and decides for each key whether the focus moves
 * to a neighbouring selection or the control gets the key. The control and the neighbours are held
 * by name and looked up on the screen at each use. OnKeyDown tries tables first, then neighbours,
 * then the raw key, then the control, and OnKeyUp mirrors that order to finish what the press
 * began. With a double action set, bEntered records whether RETURN has entered the control. Layout
 * chooses which pictures are in the layer, and Render puts them where FramePoint says.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorselection.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectorbutton.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlistbox.h"
#include "lumora/modules/zqui/vector_objects/zquivectorlisttable.h"
#include "lumora/modules/zqui/vector_objects/zquivectorspritetable.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquilayer_vector.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <algorithm>
#include <cstring>

// Its own members; it lists a button's as well (aButtonMembers), taking few of them.
static const CommandTableEntry aSelectionMembers[] = {
    {"SPR2", ZQUI_SPR2},
    {"BMP2", ZQUI_BMP2},
    {"CONTROL", ZQUI_CONTROL},
    {"UP", ZQUI_UP},
    {"DOWN", ZQUI_DOWN},
    {"LEFT", ZQUI_LEFT},
    {"RIGHT", ZQUI_RIGHT},
    {"HANDLEKEYS", ZQUI_HANDLEKEYS},
    {"DX", ZQUI_DX},
    {"DY", ZQUI_DY},
    {"SETDEFAULT", ZQUI_SETDEFAULT},
    {"UPDATE", ZQUI_UPDATE},
    {"NOCLICKNEEDED", ZQUI_NOCLICKNEEDED},
    {"DOUBLEACTIONNEEDED", ZQUI_DOUBLEACTIONNEEDED},
    {"DEACTIVATEDOUBLEACTION", ZQUI_DEACTIVATEDOUBLEACTION},
    {nullptr, -1},
};

static const int KEY_LEAVE = 5;         // leaves an entered table, like RETURN
static const int FRAME_DEPTH = 10;      // the frame lies over its control
static const int ICON_DEPTH = 2;        // the digit icon over the frame
static const int FIRST_REPEAT_MS = 250; // kept with a move; held keys do not repeat
static const int FAST_REPEAT_MS = 50;   // a list box repeating at this rate moves the frame
static const int ICON_MARGIN = 2;       // pixels between a side-aligned icon and the edge
// Neighbour reports one of these, and OnKeyDown stores it in the bActive of the selection that
// receives the focus.
enum { DIR_UP = 1, DIR_DOWN = 2, DIR_LEFT = 3, DIR_RIGHT = 4 };

// Compares the exact type name, so a null widget or a derived type that reports another name does
// not match. The static casts below depend on this test.
static bool IsType(ZQUI_VECTOR_COMMON* p, const char* szType)
{
    return p && strcmp(p->GetTypeName(), szType) == 0;
}

static int SelectionScale()
{
    return IsDoubleResolution() ? 2 : 1;
}

ZQUI_VECTOR_SELECTION::ZQUI_VECTOR_SELECTION(ZQUILAYER_VECTOR* pLayerIn)
    : ZQUI_VECTOR_TEXT(pLayerIn), nKeyMode(SELKEYS_CONTROL), nDY(0), nDX(0), nIconVAlignOffset(0),
      nIconAlignOffset(0), pIconSprite(nullptr), pActiveSprite(nullptr), pGroupVar(nullptr),
      nIconPhaseHeight(0), nIconPhaseCount(0), nIconAlignFlags(0), nIconPhase(0), nIconX(0),
      nIconY(0), bNoClickNeeded(0), bPendingRelease(0), nDoubleAction(0), bEntered(0), bActive(0),
      nRepeatDelay(0), nRepeatTick(0)
{
}

ZQUI_VECTOR_SELECTION::~ZQUI_VECTOR_SELECTION()
{
    if (pGroupVar)
        pGroupVar->RemoveListener(this);
    delete pIconSprite;
    delete pActiveSprite;
}

// The lookup runs on every call, so no pointer to a deleted control is kept. Null when there is no
// screen, no name, or no vector widget of that name; callers have to test it.
ZQUI_VECTOR_COMMON* ZQUI_VECTOR_SELECTION::Control() const
{
    ZQUISCREEN* pScreen = Screen();
    if (!pScreen || strSelectedControl.IsEmpty())
        return nullptr;
    return dynamic_cast<ZQUI_VECTOR_COMMON*>(pScreen->FindWidget(strSelectedControl.GetChars()));
}

// Changes of the group variable are ignored; this widget only writes to it, through WriteGroup.
void ZQUI_VECTOR_SELECTION::OnVarChanged(ZQUIVAR*, int) {}

int ZQUI_VECTOR_SELECTION::OnPenDown(int, int)
{
    return 1;
}
int ZQUI_VECTOR_SELECTION::OnPenLeave(int, int)
{
    return 1;
}
int ZQUI_VECTOR_SELECTION::OnPenUp(int, int)
{
    return 1;
}
int ZQUI_VECTOR_SELECTION::AcceptsFocus()
{
    return 1;
}
const char* ZQUI_VECTOR_SELECTION::GetTypeName()
{
    return "SELECTION";
}

void ZQUI_VECTOR_SELECTION::SetValue(ZQUIVAR* v)
{
    // An integer selects the picture phase of the frame, and Render adds it to the icon's phase
    // too; any other value is handled as text.
    if (!v->isInteger()) {
        ZQUI_VECTOR_TEXT::SetValue(v);
        return;
    }
    nPhase = v->nValue;
    StateChanged();
}

// Without GROUP only the group writes are skipped.
void ZQUI_VECTOR_SELECTION::WriteGroup(int nValue)
{
    if (pGroupVar)
        pGroupVar->SetInteger(nValue);
}

// ---- Keys -----------------------------------------------------------------------------------

int ZQUI_VECTOR_SELECTION::PassesToControl(int nKey) const
{
    // The key mode names the arrows that move the frame, so the other pair goes to the control:
    // with SELKEYS_VERTICAL, LEFT and RIGHT pass. SELKEYS_CONTROL passes every key and SELKEYS_ALL
    // none.
    const bool bVertical = nKey == ZQUIKEY_UP || nKey == ZQUIKEY_DOWN;
    const bool bHorizontal = nKey == ZQUIKEY_LEFT || nKey == ZQUIKEY_RIGHT;
    return (nKeyMode == SELKEYS_HORIZONTAL && bVertical) ||
           (nKeyMode == SELKEYS_VERTICAL && bHorizontal) || nKeyMode == SELKEYS_CONTROL;
}

// While the control is entered, the keys that move are the ones the double action leaves.
int ZQUI_VECTOR_SELECTION::EffectiveMode() const
{
    if (!bEntered)
        return nKeyMode;
    // A double action of SELKEYS_HORIZONTAL gives LEFT and RIGHT to the entered control, which
    // leaves UP and DOWN to move the frame, hence SELKEYS_VERTICAL.
    switch (nDoubleAction) {
    case SELKEYS_HORIZONTAL:
        return SELKEYS_VERTICAL;
    case SELKEYS_VERTICAL:
        return SELKEYS_HORIZONTAL;
    case SELKEYS_ALL:
        return SELKEYS_CONTROL;
    default:
        return nKeyMode;
    }
}

// The selected cell's row of a sprite table on its page: the last row (or the last item)
// going down, the first going up.
int ZQUI_VECTOR_SELECTION::TableEdge(ZQUI_VECTOR_COMMON* pControl, int nKey)
{
    ZQUI_VECTOR_SPRITETABLE* t = dynamic_cast<ZQUI_VECTOR_SPRITETABLE*>(pControl);
    if (!t)
        return 0;
    const int n = t->GetSelection();
    // With 3 rows of 4 on page 1, item 21 is cell 21 - 12 = 9 in row 2, the last one, so DOWN
    // leaves the table. With no selection (-1) on page 0 the unsigned value is huge, so the cell
    // is not mistaken for one in row 0.
    const unsigned p = unsigned(n - t->nRows * t->nCols * t->nPage);
    const unsigned nRow = t->nCols > 0 ? p / unsigned(t->nCols) : 0;
    if (nKey == ZQUIKEY_DOWN)
        return nRow == unsigned(t->nRows - 1) || n == t->ItemCount() - 1;
    if (nKey == ZQUIKEY_UP)
        return nRow == 0;
    // Side keys never count as leaving a sprite table.
    return 0;
}

// Whether a list table keeps the key: a step within its page, or a side key.
int ZQUI_VECTOR_SELECTION::ListCanGo(ZQUI_VECTOR_COMMON* pControl, int nKey)
{
    ZQUI_VECTOR_LISTTABLE* l = dynamic_cast<ZQUI_VECTOR_LISTTABLE*>(pControl);
    if (!l)
        return 0;
    // The page's rows come from pixels: with rows of 30 in a height of 120, page 1 covers rows 4
    // to 7. DOWN on row 7 or on the last item, and UP on row 4, are not kept.
    const int h = l->nRowHeight, H = l->nContentH;
    const int nFirst = h > 0 ? l->nPage * H / h : 0;
    const int nLast = nFirst + (h > 0 ? H / h : 0) - 1;
    const int n = l->GetSelection();
    const bool bDown = n < nLast && n < l->ItemCount() - 1;
    const bool bUp = n > nFirst;
    return (bDown && nKey == ZQUIKEY_DOWN) || (bUp && nKey == ZQUIKEY_UP) || nKey == ZQUIKEY_LEFT ||
           nKey == ZQUIKEY_RIGHT;
}

ZQUI_VECTOR_SELECTION* ZQUI_VECTOR_SELECTION::Neighbour(int nKey, int nMode, int bMustExist,
                                                        int* pDirection)
{
    // Returns null when nMode does not let the key move the frame, and leaves *pDirection alone
    // then. A key that does move needs a name for its side. With bMustExist the named selection
    // has to exist as well; OnKeyUp passes 0 and accepts a missing one.
    const ZQSTRINGA* pName = nullptr;
    const bool bVertical = nMode == SELKEYS_VERTICAL || nMode == SELKEYS_ALL;
    const bool bHorizontal = nMode == SELKEYS_HORIZONTAL || nMode == SELKEYS_ALL;
    if (bVertical && nKey == ZQUIKEY_UP) {
        ZQASSERT(!strUpSelection.IsEmpty());
        pName = &strUpSelection;
        *pDirection = DIR_UP;
    } else if (bVertical && nKey == ZQUIKEY_DOWN) {
        ZQASSERT(!strDownSelection.IsEmpty());
        pName = &strDownSelection;
        *pDirection = DIR_DOWN;
    } else if (bHorizontal && nKey == ZQUIKEY_LEFT) {
        ZQASSERT(!strLeftSelection.IsEmpty());
        pName = &strLeftSelection;
        *pDirection = DIR_LEFT;
    } else if (bHorizontal && nKey == ZQUIKEY_RIGHT) {
        ZQASSERT(!strRightSelection.IsEmpty());
        pName = &strRightSelection;
        *pDirection = DIR_RIGHT;
    } else {
        return nullptr;
    }
    ZQUISCREEN* pScreen = Screen();
    ZQUI_VECTOR_SELECTION* pObj =
        pScreen ? dynamic_cast<ZQUI_VECTOR_SELECTION*>(pScreen->FindWidget(pName->GetChars()))
                : nullptr;
    if (bMustExist)
        ZQASSERT(pObj);
    return pObj;
}

// Hands the focus to the target; a target that presses its control on arrival does so now.
int ZQUI_VECTOR_SELECTION::MoveTo(ZQUI_VECTOR_SELECTION* pTarget, int nKey)
{
    // The target gets the focus first; then a table under it shows its selection again, which
    // OnKeyDown hides when the frame leaves a table.
    pTarget->pVectorLayer->SetFocus(pTarget);
    ZQUI_VECTOR_COMMON* pTargetControl = pTarget->Control();
    const bool bVertical = nKey == ZQUIKEY_UP || nKey == ZQUIKEY_DOWN;
    if (IsType(pTargetControl, "SPRITETABLE") || (bVertical && IsType(pTargetControl, "LISTTABLE")))
        static_cast<ZQUI_MODELBASED_COMMON*>(pTargetControl)->ShowSelection();
    // A neighbour name may lead back to this selection; then it keeps its entered state and its
    // focus.
    if (pTarget != this) {
        bEntered = 0;
        ClearFocused();
        ContentChanged();
    }
    // The press is sent at the control's own corner. bPendingRelease makes the target's OnKeyUp
    // send the matching pen release, so the control does not stay pressed.
    if (pTarget->bNoClickNeeded && pTargetControl) {
        bActive = 0;
        pTarget->bPendingRelease = 1;
        return pTargetControl->OnPenDown(pTargetControl->nScreenX, pTargetControl->nScreenY);
    }
    return 1;
}

int ZQUI_VECTOR_SELECTION::OnKeyDown(int nKey, int nRawKey)
{
    if (!IsEnabled() || !IsVisible() || !IsFocused())
        return 0;
    bActive = 0;
    ZQASSERT(!strSelectedControl.IsEmpty());
    ZQUI_VECTOR_COMMON* pControl = Control();
    if (!pControl)
        return 0;
    const bool bTable = IsType(pControl, "SPRITETABLE"), bList = IsType(pControl, "LISTTABLE");
    bool bLeft = false;
    // Tables come first because their edge decides: without a double action, a key that would
    // leave the page hides the table's selection and goes on to the neighbour search. Otherwise
    // the table takes the key if the mode passes it on, the table is visible and any double action
    // has been entered.
    if (bTable || bList) {
        const bool bLeaves = bTable ? TableEdge(pControl, nKey) : !ListCanGo(pControl, nKey);
        if (nDoubleAction == 0 && bLeaves) {
            static_cast<ZQUI_MODELBASED_COMMON*>(pControl)->HideSelection();
            bLeft = true;
        } else if (PassesToControl(nKey) && (nDoubleAction == 0 || bEntered) &&
                   pControl->IsVisible()) {
            int nResult = pControl->OnKeyDown(nKey, nRawKey);
            StateChanged();
            return nResult;
        }
    }
    // Leaving a table at its edge goes on to the neighbour of that side whenever one is
    // named, also where the key mode keeps UP and DOWN with the control.
    int nMode = EffectiveMode();
    const bool bVertical = nKey == ZQUIKEY_UP || nKey == ZQUIKEY_DOWN;
    // A side without a name falls back to SELKEYS_CONTROL, so Neighbour returns null instead of
    // failing on the empty name.
    if (bLeft && bVertical && nMode != SELKEYS_VERTICAL && nMode != SELKEYS_ALL)
        nMode = (nKey == ZQUIKEY_UP ? strUpSelection : strDownSelection).IsEmpty()
                    ? SELKEYS_CONTROL
                    : SELKEYS_VERTICAL;
    int nDirection = 0;
    if (ZQUI_VECTOR_SELECTION* pTarget = Neighbour(nKey, nMode, 1, &nDirection)) {
        // The direction and the time are stored in the target, not here, because the target has
        // the focus from now on.
        pTarget->bActive = nDirection;
        pTarget->nRepeatTick = ZQOSGetTickCount();
        pTarget->nRepeatDelay = FIRST_REPEAT_MS;
        return MoveTo(pTarget, nKey);
    }
    // The group variable holds this selection's raw key before the owner hears of the event, so a
    // handler can read it.
    WriteGroup(RawKey);
    ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
    pControl = Control(); // the event may have changed the screen
    if (!pControl)
        return 0;
    // The raw key works as a shortcut: it presses the control as a pen would, and OnKeyUp sends
    // the release for the same key.
    if (RawKey != 0 && nRawKey == RawKey)
        return pControl->OnPenDown(pControl->nScreenX, pControl->nScreenY);
    if (nDoubleAction != 0) {
        // RETURN is only taken here; entering and leaving happen on its release in OnKeyUp, so one
        // press cannot do both. Until the control is entered, other keys are refused.
        if (nKey == ZQUIKEY_RETURN)
            return 1;
        return bEntered ? pControl->OnKeyDown(nKey, nRawKey) : 0;
    }
    return pControl->OnKeyDown(nKey, nRawKey);
}

int ZQUI_VECTOR_SELECTION::OnKeyUp(int nKey, int nRawKey)
{
    bActive = 0;
    if (!IsEnabled() || !IsVisible())
        return 0;
    // Without the focus the released key is only reported to the group, and the 0 leaves it
    // unhandled.
    if (!IsFocused()) {
        WriteGroup(nRawKey);
        return 0;
    }
    ZQASSERT(!strSelectedControl.IsEmpty());
    ZQUI_VECTOR_COMMON* pControl = Control();
    if (!pControl)
        return 0;
    const bool bTable = IsType(pControl, "SPRITETABLE"), bList = IsType(pControl, "LISTTABLE");
    if (bTable || bList) {
        const bool bLeaves = bTable ? TableEdge(pControl, nKey) : !ListCanGo(pControl, nKey);
        if (nDoubleAction == 0 && bLeaves)
            return 0;
        if (nDoubleAction == 0 || bEntered) {
            // Tested before the table gets the key: with SELKEYS_CONTROL an entered table takes
            // the release of every other key, RETURN included, so the RETURN test further down is
            // not reached for it.
            if (nDoubleAction != 0 && nKey == KEY_LEAVE) {
                bEntered = 0;
                ContentChanged();
                return 1;
            }
            if (pControl->IsVisible() && PassesToControl(nKey))
                return pControl->OnKeyUp(nKey, nRawKey);
        }
    }
    // Ends the pen press that MoveTo made on arrival. The flag is cleared first, so one press gets
    // one release.
    if (bNoClickNeeded && bPendingRelease) {
        bPendingRelease = 0;
        return pControl->OnPenUp(pControl->nScreenX, pControl->nScreenY);
    }
    int nDirection = 0;
    if (Neighbour(nKey, EffectiveMode(), 0, &nDirection))
        return 1; // the release of a moving key is swallowed
    if (RawKey != 0 && nRawKey == RawKey)
        return pControl->OnPenUp(pControl->nScreenX, pControl->nScreenY);
    if (nDoubleAction == 0)
        return pControl->OnKeyUp(nKey, nRawKey);
    if (!bEntered) {
        // Not entered yet: the release of RETURN enters the control, while any other key only goes
        // to the group.
        if (nKey != ZQUIKEY_RETURN) {
            WriteGroup(nRawKey);
            return 0;
        }
        bEntered = 1;
        // A list table needs at least one item before its selection is shown; a sprite table shows
        // it in any case.
        if (IsType(pControl, "SPRITETABLE") ||
            (IsType(pControl, "LISTTABLE") &&
             static_cast<ZQUI_MODELBASED_COMMON*>(pControl)->ItemCount() >= 1))
            static_cast<ZQUI_MODELBASED_COMMON*>(pControl)->ShowSelection();
        ContentChanged();
        return 1;
    }
    if (nKey == ZQUIKEY_RETURN) {
        bEntered = 0;
        ContentChanged();
        return 1;
    }
    return pControl->OnKeyUp(nKey, nRawKey);
}

// A list box repeating a held key at its fast rate moves its selection every tick: the
// frame follows.
int ZQUI_VECTOR_SELECTION::Tick()
{
    // A direction stored by an arriving move lasts at most until the next tick.
    bActive = 0;
    ZQUI_VECTOR_LISTBOX* pList = dynamic_cast<ZQUI_VECTOR_LISTBOX*>(Control());
    if (pList && pList->nRepeatCode != 0 && pList->nRepeatDelay == FAST_REPEAT_MS)
        ContentChanged();
    return 0;
}

// ---- Members --------------------------------------------------------------------------------

int ZQUI_VECTOR_SELECTION::FindMember(const char* szName)
{
    // Its own names win over a button's, and both over those of the text. Button names have to be
    // found here so that Invoke can deal with them itself.
    int nId = FindMemberInTable(aSelectionMembers, szName);
    if (nId == -1)
        nId = FindMemberInTable(aButtonMembers, szName);
    return nId != -1 ? nId : ZQUI_VECTOR_TEXT::FindMember(szName);
}

// Only the name is stored, so a script may name a selection or control that is created later.
static void SetSelectionName(ZQSTRINGA& s, ZQUIARGS& args)
{
    ZQASSERT(args[0]->isString());
    s = args[0]->szValue;
}

// clang-format off
int ZQUI_VECTOR_SELECTION::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    switch (nId) {
    case ZQUI_SPR:
    case ZQUI_BMP:
        return InvokePicture(args, pBaseSprite);
    case ZQUI_SPR2:
    case ZQUI_BMP2:
        return InvokePicture(args, pActiveSprite);
    case ZQUI_ICONSPR:
        return InvokePicture(args, pIconSprite);
    case ZQUI_S:
        // The picture has to be set before its phase height, and zero is refused. The height goes
        // into the sprite and, once there is a bitmap base, into its stripes as well.
        ZQASSERT(pBaseSprite);
        ZQASSERT(args[0]->nValue);
        if (pBaseSprite->pBase)
            pBaseSprite->pBase->Stripes = args[0]->nValue;
        pBaseSprite->SizeY = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_PH:
        ZQASSERT(pBaseSprite);
        ZQASSERT(args[0]->nValue);
        // The count is kept in the sprite, but the phases are applied now only if the picture is
        // loaded.
        pBaseSprite->nPhaseCount = args[0]->nValue;
        if (pBaseSprite->IsLoaded())
            pBaseSprite->ApplyPhases();
        return ZQUI_OK;
    case ZQUI_A:
        ZQASSERT(pBaseSprite);
        pBaseSprite->nAlpha = BYTE(ZQUIClampAlpha(ZQUIIntegerPayload(args[0])));
        pBaseSprite->Flags |= ALPHA_LAYER;
        return ZQUI_OK;
    case ZQUI_ICONSPRPH:
        ZQASSERT(pIconSprite);
        ZQASSERT(args[0]->nValue);
        pIconSprite->nPhaseCount = args[0]->nValue;
        if (pIconSprite->IsLoaded())
            pIconSprite->ApplyPhases();
        return ZQUI_OK;
    case ZQUI_ICONPHASE:
        ZQASSERT(pIconSprite);
        ZQASSERT(args[0]->nValue);
        nIconPhase = args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_ICONALIGN: {
        int nCode = ZQUILAYER_VECTOR::ParseAlign(args[0], &nIconAlignOffset, bLeftToRight, 1);
        // The horizontal code sits in bits 8 and 9, the vertical one in bits 10 and 11. The old
        // code is cleared first: centre (1) laid over right (2) would otherwise give 3, for which
        // Layout sets no position.
        nIconAlignFlags = (nIconAlignFlags & ~(3 << 8)) | ((nCode & 3) << 8);
        return ZQUI_OK;
    }
    case ZQUI_ICONVALIGN: {
        int nCode = ZQUILAYER_VECTOR::ParseAlign(args[0], &nIconVAlignOffset, 1, 0);
        nIconAlignFlags = (nIconAlignFlags & ~(3 << 10)) | ((nCode & 3) << 10);
        return ZQUI_OK;
    }
    case ZQUI_GROUP: {
        ZQASSERT(args[0]->isObject());
        ZQUIVAR* pVar = VarObject(args[0]);
        ZQASSERT(pVar);
        ListenTo(pGroupVar, pVar);
        return ZQUI_OK;
    }
    case ZQUI_CONTROL:
        SetSelectionName(strSelectedControl, args);
        // The frame stands over the control, so a new name needs a new layout; the neighbour names
        // below matter only at the next key.
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_UP:
        SetSelectionName(strUpSelection, args);
        return ZQUI_OK;
    case ZQUI_DOWN:
        SetSelectionName(strDownSelection, args);
        return ZQUI_OK;
    case ZQUI_LEFT:
        SetSelectionName(strLeftSelection, args);
        return ZQUI_OK;
    case ZQUI_RIGHT:
        SetSelectionName(strRightSelection, args);
        return ZQUI_OK;
    case ZQUI_HANDLEKEYS:
        ZQASSERT(args[0]->isString());
        // The words are compared exactly, in lower case, and any other word means SELKEYS_ALL.
        // Until a script sets this, the mode is SELKEYS_CONTROL.
        nKeyMode = strcmp(args[0]->szValue, "vertical") == 0     ? SELKEYS_VERTICAL
                   : strcmp(args[0]->szValue, "horizontal") == 0 ? SELKEYS_HORIZONTAL
                                                                 : SELKEYS_ALL;
        return ZQUI_OK;
    case ZQUI_DOUBLEACTIONNEEDED:
        ZQASSERT(args[0]->isString());
        // Unlike HANDLEKEYS, an unknown word changes nothing here, so the double action stays as
        // it was.
        if (strcmp(args[0]->szValue, "vertical") == 0)
            nDoubleAction = SELKEYS_VERTICAL;
        else if (strcmp(args[0]->szValue, "horizontal") == 0)
            nDoubleAction = SELKEYS_HORIZONTAL;
        else if (strcmp(args[0]->szValue, "all") == 0)
            nDoubleAction = SELKEYS_ALL;
        return ZQUI_OK;
    case ZQUI_DEACTIVATEDOUBLEACTION:
        // Lets the screen leave the entered control without a key; the frame then returns to the
        // whole control.
        bEntered = 0;
        ContentChanged();
        return ZQUI_OK;
    case ZQUI_NOCLICKNEEDED:
        bNoClickNeeded = 1;
        return ZQUI_OK;
    case ZQUI_DX:
        ZQASSERT(args[0]->isInteger());
        nDX = args[0]->nValue * SelectionScale();
        return ZQUI_OK;
    case ZQUI_DY:
        ZQASSERT(args[0]->isInteger());
        nDY = args[0]->nValue * SelectionScale();
        return ZQUI_OK;
    case ZQUI_SETDEFAULT:
        // Does what an arrival by key does for the group and the owner, but the focus moves first,
        // so the handler finds this selection focused.
        pVectorLayer->SetFocus(this);
        WriteGroup(RawKey);
        ZQUICallback(this, owner, ZQUI_EVENT_STATECHANGED);
        return ZQUI_OK;
    case ZQUI_UPDATE:
        LoadResources();
        Render();
        return ZQUI_OK;
    // These go straight to ZQUIOBJECT, so the text class does not get to handle them.
    case ZQUI_ONCLICK:
    case ZQUI_ONRELEASE:
    case ZQUI_ONSELECT:
    case ZQUI_ONDESELECT:
    case ZQUI_ONMOUSELEAVE:
    case ZQUI_RAWNEXT:
    case ZQUI_RAWPREV:
    case ZQUI_VAR:
    case ZQUI_CLICKED_DX:
    case ZQUI_CLICKED_DY:
    case ZQUI_VALIGN:
    case ZQUI_MENUMODE:
    case ZQUI_CHECKHIT:
    case ZQUI_SIMULATEHIT:
        return ZQUIOBJECT::Invoke(pCaller, nId, args); // listed, taken by nobody
    default:
        return ZQUI_VECTOR_TEXT::Invoke(pCaller, nId, args);
    }
}
// clang-format on

// ---- Resources, layout, render --------------------------------------------------------------

void ZQUI_VECTOR_SELECTION::FreeResources()
{
    FreePictures({pBaseSprite, pActiveSprite, pIconSprite});
    ZQUI_VECTOR_TEXT::FreeResources();
}

void ZQUI_VECTOR_SELECTION::LoadResources()
{
    LoadPictures({pBaseSprite, pActiveSprite, pIconSprite});
    ZQUI_VECTOR_TEXT::LoadResources();
}

static bool InLayer(const ZQSPRITE* p)
{
    return p && p->pLayer;
}

void ZQUI_VECTOR_SELECTION::Layout()
{
    // The frame pictures are taken out of the layer, while the icon is only hidden and keeps its
    // place there.
    if (!IsEnabled() || !IsVisible()) {
        if (pIconSprite)
            pIconSprite->Show(0);
        RemoveLayerSprite(pBaseSprite);
        if (bEntered)
            RemoveLayerSprite(pActiveSprite);
        return;
    }
    // Only one of the two frames is in the layer at a time. The active one needs a loaded picture
    // and an entered control; otherwise the plain frame stays. The zeros are placeholders, since
    // Render sets the real position.
    if (IsFocused() && pBaseSprite && pBaseSprite->IsLoaded()) {
        const bool bActiveFrame = pActiveSprite && pActiveSprite->IsLoaded() && bEntered;
        ZQUISPRITE* pUse = bActiveFrame ? pActiveSprite : pBaseSprite;
        ZQUISPRITE* pOther = bActiveFrame ? pBaseSprite : pActiveSprite;
        if (!InLayer(pUse))
            AddLayerSprite(pUse, 0, 0, 0);
        RemoveLayerSprite(pOther);
    }
    if (!pIconSprite || !pIconSprite->IsLoaded())
        return;
    // Without a frame picture the icon is placed by its own size.
    nIconPhaseHeight = pIconSprite->SizeY > 0 ? int(pIconSprite->SizeY) : 1;
    // The phase height is at least 1, so this cannot divide by zero. A bitmap 200 pixels high with
    // phases of 20 gives 10 phases, and a missing base still counts as one.
    const int nBitmapH = pIconSprite->pBase ? int(pIconSprite->pBase->pBmp->SizeY) : 0;
    nIconPhaseCount = std::max(1, nBitmapH / nIconPhaseHeight);
    RemoveLayerSprite(pIconSprite);
    const bool bFrame = pBaseSprite && pBaseSprite->IsLoaded();
    const int nIconW = pIconSprite->SizeX;
    // The box is as large as the larger of icon and frame, so the centred positions below do not
    // turn negative by themselves.
    nContentW = std::max(nIconW, bFrame ? int(pBaseSprite->SizeX) : 0);
    nContentH = std::max(bFrame ? int(pBaseSprite->SizeY) : 0, nIconPhaseHeight);
    // Offsets are relative to the frame's point. With a content height of 40, an icon of 20 and an
    // offset of 4, top gives 4, centre 10 + 4 = 14 and bottom 40 - 4 - 20 = 16: at the bottom the
    // offset counts inwards.
    switch ((nIconAlignFlags >> 10) & 3) {
    case ALIGN_START:
        nIconY = nIconVAlignOffset;
        break;
    case ALIGN_CENTER:
        nIconY = (nContentH - nIconPhaseHeight) / 2 + nIconVAlignOffset;
        break;
    case ALIGN_END:
        nIconY = nContentH - nIconVAlignOffset - nIconPhaseHeight;
        break;
    default:
        break;
    }
    switch ((nIconAlignFlags >> 8) & 3) {
    case ALIGN_START:
        nIconX = nIconAlignOffset + ICON_MARGIN;
        break;
    case ALIGN_CENTER:
        nIconX = (nContentW - nIconW) / 2 + nIconAlignOffset;
        break;
    case ALIGN_END:
        nIconX = nContentW + nIconAlignOffset - nIconW + ICON_MARGIN;
        break;
    default:
        break;
    }
    AddLayerSprite(pIconSprite, 0, 0, 0);
}

// Where the frame goes: over the control's picture, its selected cell or row, or the whole
// control.
void ZQUI_VECTOR_SELECTION::FramePoint(int* px, int* py, int* pz, int* pbHide)
{
    *px = X;
    *py = Y;
    *pz = Z;
    *pbHide = 0;
    // Without a control the widget's own position, set above, stays.
    ZQUI_VECTOR_COMMON* c = Control();
    if (!c)
        return;
    const bool bInside = nDoubleAction == 0 || bEntered;
    const bool bTable = IsType(c, "SPRITETABLE") || IsType(c, "LISTTABLE") || IsType(c, "LISTBOX");
    // Tables first: a list box keeps its background in the picture slot.
    if (c->pBaseSprite && !bTable) {
        *px = c->X + nDX;
        *py = c->Y + nDY;
        *pz = c->Z + FRAME_DEPTH;
        return;
    }
    *px = c->nScreenX;
    *py = c->nScreenY;
    *pz = c->Z + FRAME_DEPTH;
    // Until the double action is entered, the frame marks the table as a whole, not a cell.
    if (!bInside)
        return; // the double action is not entered: the whole control
    if (IsType(c, "SPRITETABLE")) {
        ZQUI_VECTOR_SPRITETABLE* t = dynamic_cast<ZQUI_VECTOR_SPRITETABLE*>(c);
        if (!t)
            return;
        const int n = t->GetSelection();
        // With 3 rows of 4 columns on page 1, item 21 is cell 9, so the frame goes to column 1 and
        // row 2. A negative cell means the selection lies on an earlier page; then the frame stays
        // on the table's corner.
        const int p = n - t->nRows * t->nCols * t->nPage;
        *pbHide = n < 0;
        if (n < 0 || p < 0 || t->nCols <= 0)
            return; // no cell of this page to stand over
        *px = c->nScreenX + (p % t->nCols) * t->nCellW;
        *py = c->nScreenY + (p / t->nCols) * t->nCellH;
    } else if (IsType(c, "LISTTABLE") || IsType(c, "LISTBOX")) {
        ZQUI_MODELBASED_COMMON* m = dynamic_cast<ZQUI_MODELBASED_COMMON*>(c);
        if (!m)
            return;
        // The frame follows the control's own selection bar, but the maximum keeps it from
        // starting left of or above the control, and from lying lower than FRAME_DEPTH over it.
        if (const ZQSPRITE* s = m->pSelectionSprite) {
            *px = std::max(c->nScreenX, int(s->x));
            *py = std::max(c->nScreenY, int(s->y));
            *pz = std::max(c->Z + FRAME_DEPTH, int(s->z) + FRAME_DEPTH);
        }
        *pbHide = m->GetSelection() < 0;
    }
}

void ZQUI_VECTOR_SELECTION::ShowSprite(ZQSPRITE* p, int x, int y, int z, int nShowPhase)
{
    // A sprite that Layout has not put in the layer is skipped, so Render may pass any picture,
    // null included.
    if (!InLayer(p))
        return;
    p->Show(1);
    p->SetZoom(DWORD(nZoom));
    p->SetPhase(nShowPhase);
    if (nAlpha != SPRITE_ALPHA_OPAQUE)
        p->AddFlags(ALPHA_LAYER);
    p->SetAlpha(nAlpha);
    p->SetRotate(nRotate);
    p->SetPos(x, y, z);
}

static void HideSprite(ZQSPRITE* p)
{
    if (InLayer(p))
        p->Show(0);
}

// The point is worked out anew on every pass, so the frame follows a control whose selection or
// page has changed. At most one of the two frames is shown, and neither without the focus.
void ZQUI_VECTOR_SELECTION::Render()
{
    // A control that does not exist gets no frame and no icon.
    if (!IsEnabled() || !IsVisible() || !Control()) {
        HideSprite(pIconSprite);
        HideSprite(pBaseSprite);
        HideSprite(pActiveSprite);
        return;
    }
    int x, y, z, bHide;
    FramePoint(&x, &y, &z, &bHide);
    if (IsFocused() && pActiveSprite && bEntered) {
        ShowSprite(pActiveSprite, x, y, z, nPhase);
        HideSprite(pBaseSprite);
    } else if (IsFocused()) {
        // Only the plain frame obeys bHide, which FramePoint sets when a table has no selected
        // item.
        if (bHide)
            HideSprite(pBaseSprite);
        else
            ShowSprite(pBaseSprite, x, y, z, nPhase);
        HideSprite(pActiveSprite);
    } else {
        HideSprite(pBaseSprite);
        HideSprite(pActiveSprite);
    }
    // The icon does not depend on the focus and shows wherever Layout has placed it. Its phase
    // comes from the raw key: 51 gives 3, to which the widget's own phase is added.
    if (InLayer(pIconSprite)) {
        // clang-format off
        ZQASSERT(RawKey>48 || RawKey==0);
        // clang-format on
        nIconPhase = RawKey - 48;
        ShowSprite(pIconSprite, x + nIconX, y + nIconY, z + ICON_DEPTH, nIconPhase + nPhase);
    }
}
