#pragma once
// The scroll bar ("HSCROLLBAR", "VSCROLLBAR"): an integer position between a minimum and a
// maximum, shown as a thumb on a track, or in arrow mode as two arrow buttons cut from one
// picture of six phases. Pen, keys and a 150 ms auto-repeat move it; every change goes to an
// optional group variable, runs ONCHANGE and raises event 10000 to the owner, and each step
// raises 10001 (up) or 10002 (down). A range of one value, or a track too short for the
// thumb and its end zones, shows no thumb and takes no drag. Main thread only.
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

class ZQUI_VECTOR_SCROLLBAR : public ZQUI_VECTOR_COMMON
{
public:
    ZQUI_VECTOR_SCROLLBAR(ZQUILAYER_VECTOR* pLayer, int bVertical);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_SCROLLBAR() override;
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override;
    int Tick() override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    void GetValue(ZQUIVAR* pVar) override;
    int OnPenDown(int x, int y) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnKeyUp(int nKey, int nRawKey) override;
    int OnPenDrag(int x, int y) override;
    int OnPenLeave(int x, int y) override;
    int OnPenUp(int x, int y) override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    virtual void SetFromValue(int v);
    virtual int GetValueOf();

    void SetPosition(int n); // stores, tells the group, runs ONCHANGE, raises 10000
    int Decrement(int32_t nIncrement);
    int Increment(int32_t nIncrement);
    // Length of the track left for the thumb to travel; 0 or less: no usable geometry.
    int FreeLength() const;
    int HasThumb() const; // drawn and hit only with a position inside a usable range

    enum { PRESSED_NONE = 0, PRESSED_DEC = 1, PRESSED_INC = 2 };

    int bVertical;
    ZQUISPRITE* pThumb; // SPRIND; owned
    ZQSPRITE* pUpSpr;   // arrow mode copies of the picture; owned
    ZQSPRITE* pDownSpr;
    ZQUIVAR* pGroupVar; // GROUP; held
    int nMinValue, nMaxValue;
    valuelistof<int> lPossibleValues;
    ZQUISCRIPT* pOnRelease; // the screen's script pool holds them
    ZQUISCRIPT* pOnChange;
    int nEndSize;
    int32_t nBlockIncrement, nUnitIncrement; // 16.16; negative: -steps
    int nDragStart;
    uint32_t nArrowTick, nPenDownTick;
    int nPressed;
    int bArrowMode;
    int bDecEnabled, bIncEnabled;
    int nCurrentValue; // -1 none

private:
    void MakeArrows();
    void DeleteArrows();
    int TrackLength() const;
    int ThumbLength() const;
    int ThumbOffset() const;
    int PressArrow(int nWhich, int32_t nIncrement, int bSound);
    int JumpTo(int x);
    int bSettingGroup; // our own write to the group variable is not read back
};
