#pragma once
// The TEXT widget: one text (a dictionary key, a wide text or a number) rendered once per
// content change into a sprite with the widget's effective style, cut with "..." when it is
// wider than the box, optionally with a glow around the letters, letters filled from a
// picture (a texture) and release tags filled in. The base of the buttons and check boxes.
// Main thread only; wrong argument kinds are fatal assertions.
#include "lumora/modules/zqui/vector_objects/zquivectorcommon.h"

class ZQUI_VECTOR_TEXT : public ZQUI_VECTOR_COMMON
{
public:
    explicit ZQUI_VECTOR_TEXT(ZQUILAYER_VECTOR* pLayer);

    // The text setters: a dictionary key, a wide text, a number (through the dictionary as a
    // key). A text equal to the current one changes nothing.
    void SetText(const char* szKey);
    void SetTextW(const char16_t* pText);
    void SetTextInt(int n);
    const char16_t* GetText() const { return pText; }

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUI_VECTOR_TEXT() override;

    // ZQUI_VECTOR_COMMON overrides
    void SetValue(ZQUIVAR* pVar) override;
    void GetValue(ZQUIVAR* pVar) override;
    int AcceptsFocus() override;
    const char* GetTypeName() override;
    void FreeResources() override;
    void LoadResources() override;
    void Layout() override;
    void Render() override;

    char16_t* pText;       // owned (engine memory); may be null
    ZQSPRITE* pTextSprite; // the rendered text, in the sprite layer
    ZQSPRITE* pGlowSprite; // the glow under it, in the sprite layer
    ZQUISPRITE* pTexture;  // FONTTEXTURE; owned, never in a layer
    int nBaselineOffset;   // the text's anchor row, for BY
    int nGlowSize;         // GLOWSIZE, pixels; 0 = none
    int nGlowAlpha;        // GLOWALPHA, 0..32, relative to the text's alpha

protected:
    void ReplaceText(char16_t* pNew); // takes the copy over and reports the change
    void ReplaceTags();
};
