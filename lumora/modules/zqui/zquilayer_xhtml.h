#pragma once
// The XHTML layer ("XHTML"): a vector layer whose content is a small XHTML page, a file
// (FILENAME) or a dictionary text (TEXT). The first SHOW or Render parses the page and turns
// it, once, into ordinary widgets of the layer: a TEXT widget per line of aligned text or per
// word of justified text, a SPRITE widget per picture, and empty TEXT widgets that end lines.
// Element names pick text styles (font, size, alignment, translation); lines break at the
// layer's width less its own paddings and advance by one and a half font sizes. Screens read
// the content height through the accessors to scroll a long page. Main thread only; unknown
// elements and attributes in a page are fatal reports, as are wrong argument kinds.
#include "lumora/modules/zqui/zquilayer_vector.h"

#include <memory>
#include <string>
#include <vector>

class ZQUIFONT;
class XMLNODEREF;
struct XMLATTR;

// The text style of one element name while a page is built.
struct XHTMLSTYLE {
    XHTMLSTYLE();
    ~XHTMLSTYLE();
    XHTMLSTYLE(const XHTMLSTYLE&) = delete;
    XHTMLSTYLE& operator=(const XHTMLSTYLE&) = delete;
    // The font name becomes the low bytes of the wide name (null: none).
    void SetFontW(const char16_t* pName);
    void SetFont(const char* szName);

    char16_t szName[11]; // the element name, cut to 10 characters
    char* szFont;        // owned; null: the layer's FONT
    int nFontSize;       // pixels; -1: the layer's FONTSIZE
    int nAlign;          // ALIGN_*
    BYTE bTranslate;     // texts are dictionary keys
    BYTE bDiscardable;   // "text", "p", "break": each element starts afresh
};

class ZQUILAYER_XHTML : public ZQUILAYER_VECTOR
{
public:
    ZQUILAYER_XHTML();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;
    ~ZQUILAYER_XHTML() override;

    // ZQUILAYER overrides
    void Render() override;

    // For the application's screens.
    int GetContentBottom() const { return nLayoutY; }
    int GetTotalBottom() const { return nTotalBottom; }
    int AddToTotalBottom(int n) { return nTotalBottom += n; }
    int GetViewTop() const { return nViewTop; }
    int GetViewBottom() const { return nViewBottom; }
    int GetViewHeight() const { return nViewBottom - nViewTop; }
    int IsLoaded() const { return bLoaded; }

    std::vector<std::unique_ptr<XHTMLSTYLE>> lStyles; // during a build only
    char* szFileName;                                 // owned copy of FILENAME, or null
    char16_t* pText;                                  // owned copy of the TEXT page, or null
    BYTE bFromFile;
    BYTE bLoaded; // never cleared
    BYTE bMoveControls;
    int nLayoutY; // the next line's y while building; then the content's bottom
    int nTotalBottom;
    int nPenX;
    int nViewBottom;
    int nViewTop;
    int nXPaddingLeft;
    int nXPaddingRight;
    int nIndent;

    // The build; does nothing without a page.
    void Load();

private:
    XHTMLSTYLE* GetStyle(const char16_t* pName, const XHTMLSTYLE* pEnclosing);
    void LayoutNode(const XMLNODEREF& element, XHTMLSTYLE* pEnclosing);
    void ApplyAttribute(const XMLATTR& attr, XHTMLSTYLE* pStyle);
    void LayoutText(const char16_t* pText, XHTMLSTYLE* pStyle);
    void LayoutRows(const std::vector<std::u16string>& aWords, XHTMLSTYLE* pStyle);
    void LayoutJustified(const std::vector<std::u16string>& aWords, XHTMLSTYLE* pStyle);
    void AddTextWidget(const char16_t* pText, const XHTMLSTYLE* pStyle, int nWidth, int bNewLine);
    void AddImage(const XMLNODEREF& element, int nAlign);
    std::u16string PageText();
    int StyleSize(const XHTMLSTYLE* pStyle) const;
    int MaxWidth() const;
    void RegisterBuilt(ZQUI_VECTOR_COMMON* pWidget);
    // A font to measure with: the layer's, else the style's (loaded into *ppOwn); null with
    // a warning when there is neither.
    ZQUIFONT* MeasuringFont(const XHTMLSTYLE* pStyle, bool bStyleFirst, ZQUIFONT** ppOwn);

    // Styles replaced while an outer element of the same name still uses them; freed when
    // the build ends.
    std::vector<std::unique_ptr<XHTMLSTYLE>> lRetired;
    bool bWarnedNoFont;
};

// Whether an element name may appear in a page ("image" aside), ignoring case.
bool CheckStyleName(const char16_t* pName);
