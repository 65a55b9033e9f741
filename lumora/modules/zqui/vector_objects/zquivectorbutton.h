#pragma once
// Buttons and check boxes: a picture with one phase per state (up, down, disabled), an
// optional icon and an optional text, reacting to the pen with sounds, event scripts and
// EVENT_STATECHANGED to their owner. One class serves "BUTTON" (down while held),
// "PUSHBUTTON" (toggles) and "RADIO" (goes down and stays); buttons sharing a GROUP variable
// form a radio group. A CHECKBOX is a push button whose state can follow and write an
// integer variable. Main thread only; wrong argument kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

// The members of a button that a SELECTION lists too (it takes few of them).
extern const CommandTableEntry aButtonMembers[];

class ZQUI_VECTOR_BUTTON : public ZQUI_VECTOR_TEXT
{
public:
    ZQUI_VECTOR_BUTTON(ZQUILAYER_VECTOR* pLayer, int bRadio, int bPush);

    int GetState() const { return nPhase; }
    void SetIconHAlign(int n);
    void SetIconVAlign(int n);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_BUTTON() override;
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    int OnPenDown(int x, int y) override;
    int OnPenDrag(int x, int y) override;
    int OnPenLeave(int x, int y) override;
    int OnPenUp(int x, int y) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    int nTextYOffset;        // VALIGN offset
    int nTextXOffset;        // ALIGN offset
    int nIconYOffset;        // ICONVALIGN offset
    int nIconXOffset;        // ICONALIGN offset
    int bRadio;              // made as "RADIO"
    int bPush;               // made as "PUSHBUTTON" or "CHECKBOX"
    int nMenuMode;           // MENUMODE; kept for the application
    ZQUISPRITE* pIconSprite; // ICONSPR; owned
    ZQSPRITE* pButtonText;   // the rendered text, in the sprite layer
    ZQUIVAR* pGroupVar;      // GROUP; listened to, not held
    ZQUIVAR* pStateVar;      // a check box's VAR; listened to, not held
    char* szValue;           // VAR of a button: the group value selecting it; owned
    ZQUISCRIPT* pOnClick;    // event scripts; the screen's script pool holds them
    ZQUISCRIPT* pOnRelease;
    ZQUISCRIPT* pOnSelect;
    ZQUISCRIPT* pOnDeselect;
    ZQUISCRIPT* pOnMouseLeave;
    int nPicPhaseH, nPicPhases;   // measured by Layout
    int nIconPhaseH, nIconPhases; //
    int nIconAlign;               // bits 8-9 horizontal, 10-11 vertical
    int nIconPhaseBase;           // ICONPHASE: the icon shows base + state
    int nIconX, nIconY;           // relative to the screen position
    int nPicY, nTextY, nPicX, nTextX;
    int nClickedDX, nClickedDY; // icon and text shift while the state is not 0
    int nTwoLineOffset;         // TWOLINEOFFSET
    int bCheckHit;              // CHECKHIT: hits count on visible pixels only
    int bPressed;               // the pen went down here and has not come up on it

protected:
    int IconHAlign() const { return (nIconAlign >> 8) & 3; }
    int IconVAlign() const { return (nIconAlign >> 10) & 3; }
    // The picture's phase height and count, and the icon's, from their sprite bases.
    void MeasurePictures();
    void PlaceIcon(bool bCheckBox);
    int MissesPicture(int x, int y) const;
    void RunSelectScript();
    void SetState(int n) { nPhase = n; }
};

class ZQUI_VECTOR_CHECKBOX : public ZQUI_VECTOR_BUTTON
{
public:
    explicit ZQUI_VECTOR_CHECKBOX(ZQUILAYER_VECTOR* pLayer);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_CHECKBOX() override;
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override;

    // ZQUI_VECTOR_COMMON overrides
    int OnPenUp(int x, int y) override;
    const char* GetTypeName() override;
    void Layout() override;
    void Render() override;
};
