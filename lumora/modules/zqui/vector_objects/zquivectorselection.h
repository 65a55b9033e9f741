#pragma once
// SELECTION: makes a screen usable with hardware keys alone. A SELECTION stands for one
// control of the screen (CONTROL: a button, a sprite table, a list table, a list box or any
// widget) and, while it has its layer's focus, draws a frame over the control, or over the
// control's selected cell or row. The direction keys move the focus along the neighbours
// named by UP, DOWN, LEFT and RIGHT; the keys that belong to the control go to it; the
// SELECTION's raw key (its digit, shown by an optional icon) presses and releases the control
// as a tap would. In double-action mode RETURN first enters the control and then leaves it.
// SELECTIONs may share a group variable that receives the raw key of the one in use. A
// SELECTION whose control does not exist leaves the keys alone and draws no frame over it.
// Held direction keys do not repeat. Main thread only; broken names are fatal assertions.
#include "lumora/base/libc/zqstring.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

class ZQUI_MODELBASED_COMMON;

// HANDLEKEYS: which direction keys move the focus (the others go to the control).
enum { SELKEYS_CONTROL = 0, SELKEYS_VERTICAL = 1, SELKEYS_HORIZONTAL = 2, SELKEYS_ALL = 3 };

class ZQUI_VECTOR_SELECTION : public ZQUI_VECTOR_TEXT
{
public:
    explicit ZQUI_VECTOR_SELECTION(ZQUILAYER_VECTOR* pLayer);

    // The control named by CONTROL, or null.
    ZQUI_VECTOR_COMMON* Control() const;

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_SELECTION() override;
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override;
    int Tick() override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    int OnPenDown(int x, int y) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnKeyUp(int nKey, int nRawKey) override;
    int OnPenLeave(int x, int y) override;
    int OnPenUp(int x, int y) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    int nKeyMode; // SELKEYS_*
    ZQSTRINGA strLeftSelection, strRightSelection, strUpSelection, strDownSelection;
    ZQSTRINGA strSelectedControl;
    int nDY, nDX; // the frame's offset over a control with a picture
    int nIconVAlignOffset, nIconAlignOffset;
    ZQUISPRITE* pIconSprite;   // ICONSPR; owned
    ZQUISPRITE* pActiveSprite; // the frame while the control is entered; owned
    ZQUIVAR* pGroupVar;        // GROUP; listened to, not held
    int nIconPhaseHeight, nIconPhaseCount;
    int nIconAlignFlags; // bits 8-9 horizontal, 10-11 vertical
    int nIconPhase;
    int nIconX, nIconY; // from the frame's position
    BYTE bNoClickNeeded;
    BYTE bPendingRelease; // a press sent on arrival waits for its release
    int nDoubleAction;    // DOUBLEACTIONNEEDED: 0 none, else like SELKEYS_*
    BYTE bEntered;        // RETURN entered the control
    int bActive;          // direction of the last move (1 up, 2 down, 3 left, 4 right)
    int nRepeatDelay;
    uint32_t nRepeatTick;

private:
    int PassesToControl(int nKey) const;
    int EffectiveMode() const;
    // The neighbour a moving key leads to (its name must be set); null for keys that do not
    // move in this mode. bMustExist: a name of no SELECTION is fatal.
    ZQUI_VECTOR_SELECTION* Neighbour(int nKey, int nMode, int bMustExist, int* pDirection);
    int MoveTo(ZQUI_VECTOR_SELECTION* pTarget, int nKey);
    void WriteGroup(int nValue);
    int TableEdge(ZQUI_VECTOR_COMMON* pControl, int nKey);
    int ListCanGo(ZQUI_VECTOR_COMMON* pControl, int nKey);
    void FramePoint(int* px, int* py, int* pz, int* pbHide);
    void ShowSprite(ZQSPRITE* p, int x, int y, int z, int nShowPhase);
};
