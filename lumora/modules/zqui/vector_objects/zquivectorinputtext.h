#pragma once
// INPUTTEXT: the one-line text entry field. It shows a title and the value being typed with a
// blinking cursor after it, or a placeholder while the value is empty. Characters arrive as
// key events, from the device's keys (filtered) and from the on-screen keyboards (raw code
// -1, taken as they come). Besides plain text it takes latitudes and longitudes, checked as
// they are typed. Every change is announced at once (ONCHANGE, else EVENT_STATECHANGED to
// the owner), or with DELAYED once typing has paused; times come from the tick count. The
// text has no fixed limit beyond MAXLENGTH. Main thread only; wrong argument kinds are fatal.
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"

#include <string>

enum { INPUT_PLAIN = 0, INPUT_LATITUDE = 1, INPUT_LONGITUDE = 2 };

class ZQUI_VECTOR_INPUTTEXT : public ZQUI_VECTOR_TEXT
{
public:
    explicit ZQUI_VECTOR_INPUTTEXT(ZQUILAYER_VECTOR* pLayer);

    const std::u16string& GetInputText() const { return sText; }
    // The line the value sprite shows: the text and the cursor, or the placeholder; its
    // colour into *pColor.
    std::u16string ValueLine(ZQPIXEL* pColor) const;

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_INPUTTEXT() override;
    int Tick() override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    void GetValue(ZQUIVAR* pVar) override;
    int OnKeyDown(int nKey, int nRawKey) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    int nSpecChars;         // INPUT_*; other values type as plain text
    std::u16string sText;   // the typed value
    std::u16string sTitle;  // translated
    int nMaxLength;         // MAXLENGTH; 512 until given, never below 0
    ZQUIFONT* pValueFont;   // one use, or null
    ZQSPRITE* pValueSprite; // the value or the placeholder, in the sprite layer
    ZQUISCRIPT* pOnChange;  // the screen's script pool holds it
    std::u16string sEmptyTitle;
    int nValueFontSize;   // pixels
    int nValueX, nValueY; // offsets from the screen position
    int nTitleX, nTitleY;
    int bDelayed;        // DELAYED: announcements wait for a pause
    int bCursorOn;       // blink phase
    uint32_t nChangeDue; // tick count of the pending announcement; 0 none
    uint32_t nLastBlink; // tick count of the last cursor flip

private:
    int IsCoordinateMode() const
    {
        return nSpecChars == INPUT_LATITUDE || nSpecChars == INPUT_LONGITUDE;
    }
    void Announce();
    void RemoveLast(); // the hemisphere letter of a coordinate stays
    int TypeCoordinate(char16_t ch);
    void TypePlain(char16_t ch);
    ZQPIXEL GetEmptyColor() const;
    int LineWidth(const std::u16string& sLine) const;
    std::u16string FitLine(const std::u16string& sLine, int nAvailable) const;
};
