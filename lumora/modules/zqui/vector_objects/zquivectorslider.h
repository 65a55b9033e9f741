#pragma once
// SLIDER: an option chooser over a fixed, cyclic list of options, each a translated label
// with an integer or a text value, that keeps one script variable equal to the value of the
// chosen option. It shows two arrow pictures side by side and the current label; a tap on an
// arrow, LEFT, RIGHT or RETURN steps to the previous or next option, wrapping at both ends.
// A TEXT widget whose own drawing replaces the text's. Main thread only; wrong argument
// kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

#include <string>
#include <vector>

struct SLIDEROPTION {
    std::u16string sLabel; // translated
    int nValue;            // the integer value
    std::string sValue;    // the text value
    int bInteger;          // 1: nValue counts, 0: sValue
};

enum { SLIDER_PRESSED_NONE = 0, SLIDER_PRESSED_PREVIOUS = 1, SLIDER_PRESSED_NEXT = 2 };

class ZQUI_VECTOR_SLIDER : public ZQUI_VECTOR_TEXT
{
public:
    explicit ZQUI_VECTOR_SLIDER(ZQUILAYER_VECTOR* pLayer);

    // The first option whose value the bound variable holds; 0 when none does.
    int CurrentOption() const;
    // Steps to the previous (SLIDER_PRESSED_PREVIOUS) or the next option.
    void Step(int nDirection);
    // "label|value|label|value...": a value starting with a digit is an integer.
    void SetOptions(const char* szValue);

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_SLIDER() override;
    void OnVarChanged(ZQUIVAR* pVar, int nReserved) override;

    // ZQUI_VECTOR_COMMON overrides
    int OnPenDown(int x, int y) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int OnPenDrag(int x, int y) override;
    int OnPenLeave(int x, int y) override;
    int OnPenUp(int x, int y) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    std::vector<SLIDEROPTION> lOptions;
    ZQUISPRITE* pArrow2;    // SPR2, BMP2; owned (the first arrow is pBaseSprite)
    ZQSPRITE* pLabelSprite; // the current label, in the sprite layer
    ZQUISCRIPT* pOnSelect;  // the screen's script pool holds it
    int nArrowsY, nLabelY;  // offsets from the screen position
    int nArrowsX, nLabelX;  //
    int nTwoLineOffset;     // TWOLINEOFFSET, added to the label's y offset
    int nAlignOffset;       // ALIGN's offset
    int nVAlignOffset;      // VALIGN's offset
    ZQUIVAR* pVar;          // VAR; listened to, not held

private:
    int PressedAt(int x, int y) const;
    void WriteOption(int i);
};
