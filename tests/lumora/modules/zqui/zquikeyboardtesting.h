#pragma once
// On-screen keyboards in tests: a screen with a text entry layer ("lay": a plain field and a
// latitude field) and three keyboard layers (kb1, kb2, kb3) of KEYBUTTONs, a
// "config/keyboard.ini" written as UTF-16LE with its mark, the fonts "tahoma" (DejaVu Sans,
// with Hebrew) and "cour" (DejaVu Sans Mono, without), the coordinate check registered, and
// the screen made current so that typed keys reach it.
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"

#include <string>

class ZQUI_VECTOR_INPUTTEXT;
class ZQUI_VECTOR_KEYBUTTON;

// Three panels: "QWERTY" (type 1, kb1), "ABC.DEF" (type 3, kb2) and five Hebrew letters
// (type 4, kb3, right to left).
extern const char16_t* const THREE_PANELS;

class KEYBOARDTEST : public WIDGETTEST
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the keyboard file (null: none) and gives the screen a new key manager reading it.
    void Keyboard(const char16_t* pIni);
    // A file of the program folder as UTF-16LE with its mark.
    void WriteUtf16(const std::string& sName, const char16_t* pText);
    // Loads the keyboard screen; sExtra joins the text entry layer's widgets.
    void LoadKeyboardScreen(const std::string& sExtra = "");
    ZQUI_VECTOR_INPUTTEXT* Field(const char* sz = "field");
    ZQUI_VECTOR_KEYBUTTON* Key(const char* sz);
    // A tap on a key button: pressed, then released over it.
    void Press(const char* sz);
    // Whether the layer's drawing layer is shown.
    bool Shown(const char* szLayer);
};
