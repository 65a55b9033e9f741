/*
 * Turns a small XML page into text and picture widgets of a vector layer. The page comes from a
 * TEXT string or a FILENAME, and Load builds it once: at SHOW, at TEXT on a visible layer, or in a
 * Render that finds it unbuilt. Load parses the page, then LayoutNode walks the elements
 * recursively, takes a style from GetStyle, alters it by attributes and sends words to LayoutRows
 * or LayoutJustified and pictures to AddImage. These share a cursor: nPenX runs along the line,
 * nLayoutY down the page. Paddings, indent, fonts and MOVECONTROLS are read during the build, so
 * they must be set before it.
 */
#include "lumora/modules/zqui/zquilayer_xhtml.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquifonttype.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/xml/xmlnode.h"

#include <algorithm>
#include <cstring>

// FindMember searches this table before the base class, so a name known to both reaches this
// layer's own field. SHOW is absent although Invoke handles its id: the lookup of that name is
// left to the base. The null entry ends the table.
static const CommandTableEntry aXhtmlMembers[] = {
    {"TEXT", ZQUI_TEXT},
    {"FILENAME", ZQUI_FILENAME},
    {"MOVECONTROLS", ZQUI_MOVECONTROLS},
    {"PADDINGLEFT", ZQUI_PADDINGLEFT},
    {"PADDINGRIGHT", ZQUI_PADDINGRIGHT},
    {"INDENT", ZQUI_INDENT},
    {"VIEW_TOP", ZQUI_VIEW_TOP},
    {"VIEW_BOTTOM", ZQUI_VIEW_BOTTOM},
    {nullptr, -1},
};

// Element names GetStyle accepts; another name is an assertion there. "image" is missing because
// LayoutNode hands it to AddImage before a style is asked for.
static const char16_t* const ValidStyleNames[] = {
    u"xhtml", u"header", u"body", u"text", u"br", u"p", u"break", u"title", u"no_pna",
};
// Styles made anew for each element, so attributes of one "p" do not reach the next. The other
// valid names keep one style for the whole build.
static const char16_t* const DiscardableStyleNames[] = {u"text", u"p", u"break"};

// Names are compared and stored up to this length. The longest valid name has six characters, so
// the cut cannot make two of them equal.
static const int STYLE_NAME_CHARS = 10;
static const int32_t SCALE_ONE = 65536;     // 16.16
static const int MAX_PAGE_FONT_SIZE = 1000; // pixels, before doubling

// Factor from page units to pixels, for paddings, indent, view edges and font sizes: a padding of
// 10 is stored as 20 at double resolution.
static int XhtmlScale()
{
    return IsDoubleResolution() ? 2 : 1;
}

static bool InList(const char16_t* pName, const char16_t* const* aNames, size_t nNames)
{
    for (size_t i = 0; i < nNames; i++) {
        if (XmlNameEquals(pName, aNames[i]))
            return true;
    }
    return false;
}

bool CheckStyleName(const char16_t* pName)
{
    return pName &&
           InList(pName, ValidStyleNames, sizeof ValidStyleNames / sizeof *ValidStyleNames);
}

static char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Equal over their first n characters, ignoring case.
static bool SameStart(const char16_t* a, const char16_t* b, int n)
{
    for (int i = 0; i < n; i++) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
        // Both strings end here, since the characters were just found equal; going on would read
        // past their terminators.
        if (!a[i])
            return true;
    }
    return true;
}

// ---- Styles -----------------------------------------------------------------------------------

XHTMLSTYLE::XHTMLSTYLE()
    : szName(), szFont(nullptr), nFontSize(-1), nAlign(ALIGN_JUSTIFIED), bTranslate(0),
      bDiscardable(0)
{
}

// The style owns its font name. Layout code must therefore not keep szFont beyond the style's
// life.
XHTMLSTYLE::~XHTMLSTYLE()
{
    ZQFree(szFont);
}

// Keeps a copy. The old name is freed first, so szNew must not be this style's own szFont.
void XHTMLSTYLE::SetFont(const char* szNew)
{
    ZQFree(szFont);
    szFont = StrDup(szNew);
}

// Narrows the name by keeping the low byte of each character: U+0141 becomes 0x41, "A". A null
// name leaves the style without a font of its own, so the layer's default applies.
void XHTMLSTYLE::SetFontW(const char16_t* pName)
{
    ZQFree(szFont);
    szFont = nullptr;
    if (!pName)
        return;
    int n = ZQStrLenW(pName);
    szFont = static_cast<char*>(ZQMalloc(size_t(n) + 1));
    for (int i = 0; i < n; i++)
        szFont[i] = char(BYTE(pName[i]));
    szFont[n] = 0;
}

// ---- The layer --------------------------------------------------------------------------------

ZQUILAYER_XHTML::ZQUILAYER_XHTML()
    : szFileName(nullptr), pText(nullptr), bFromFile(0), bLoaded(0), bMoveControls(0), nLayoutY(0),
      nTotalBottom(0), nPenX(0), nViewBottom(0), nViewTop(0), nXPaddingLeft(0), nXPaddingRight(0),
      nIndent(0), bWarnedNoFont(false)
{
}

// The file name and page text are copies made in Invoke. The built widgets are children of the
// layer and are not freed here.
ZQUILAYER_XHTML::~ZQUILAYER_XHTML()
{
    ZQFree(szFileName);
    ZQFree(pText);
    lStyles.clear();
    lRetired.clear();
}

int ZQUILAYER_XHTML::FindMember(const char* szName)
{
    int nId = FindMemberInTable(aXhtmlMembers, szName);
    return nId != -1 ? nId : ZQUILAYER_VECTOR::FindMember(szName);
}

// clang-format off
int ZQUILAYER_XHTML::Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args)
{
    const int k = XhtmlScale();
    switch (nId) {
    case ZQUI_TEXT:
        // A built page is not replaced: a second build would add its widgets to those already
        // there.
        if (bLoaded)
            return ZQUI_OK;
        ZQASSERT(args[0]->isString());
        // The dictionary's text may go with a language change before the page is built.
        ZQFree(pText);
        pText = WStrDup(theDictionary.Translate(args[0]->szValue));
        bFromFile = 0;
        // On a hidden layer the text just waits; SHOW or Render builds it later.
        if (IsVisible())
            Load();
        return ZQUI_OK;
    case ZQUI_FILENAME:
        ZQASSERT(args[0]->isString());
        ZQFree(szFileName);
        szFileName = StrDup(args[0]->szValue);
        // The source set last wins, as TEXT clears this flag again. Nothing is read yet: the file
        // is opened when Load runs.
        bFromFile = 1;
        return ZQUI_OK;
    case ZQUI_MOVECONTROLS:
        ZQASSERT(args[0]->isInteger());
        bMoveControls = args[0]->nValue != 0;
        return ZQUI_OK;
    case ZQUI_PADDINGLEFT:
        ZQASSERT(args[0]->isInteger());
        nXPaddingLeft = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_PADDINGRIGHT:
        ZQASSERT(args[0]->isInteger());
        nXPaddingRight = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_INDENT:
        nIndent = k * ZQUIIntegerPayload(args[0]);
        return ZQUI_OK;
    case ZQUI_VIEW_TOP:
        ZQASSERT(args[0]->isInteger());
        nViewTop = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_VIEW_BOTTOM:
        ZQASSERT(args[0]->isInteger());
        nViewBottom = k * args[0]->nValue;
        return ZQUI_OK;
    case ZQUI_SHOW:
        // The page is built before the base class shows the layer, so its widgets already exist at
        // that point.
        if (!bLoaded)
            Load();
        return ZQUILAYER_VECTOR::Invoke(pCaller, nId, args);
    default:
        return ZQUILAYER_VECTOR::Invoke(pCaller, nId, args);
    }
}
// clang-format on

void ZQUILAYER_XHTML::Render()
{
    ZQUILAYER_VECTOR::Render();
    // Catches a layer that became visible without SHOW. The base Render has already run, so
    // widgets built here wait for the next Render to be brought up to date.
    if (!bLoaded)
        Load();
}

// ---- The build --------------------------------------------------------------------------------

int ZQUILAYER_XHTML::StyleSize(const XHTMLSTYLE* pStyle) const
{
    // -1 marks a style without a size; it is looked up late, so the layer's FONTSIZE at build time
    // counts.
    return pStyle->nFontSize == -1 ? nFontSize : pStyle->nFontSize;
}

// Widest line in pixels, one less than the space between the paddings: a layer 400 wide with
// paddings of 10 and 10 gives 379.
int ZQUILAYER_XHTML::MaxWidth() const
{
    return SpriteLayer.nW - 1 - nXPaddingLeft - nXPaddingRight;
}

static std::u16string WidenName(const char* sz)
{
    std::u16string s;
    // The cast to BYTE prevents sign extension: byte 0xE9 must become U+00E9, not U+FFE9.
    for (; *sz; sz++)
        s += char16_t(BYTE(*sz));
    return s;
}

// Returns the page of szFileName, which must not be null. A name that is not confined, no file
// system or a failed read gives a small error page instead, so Load goes on as usual and the user
// sees the message.
std::u16string ZQUILAYER_XHTML::PageText()
{
    BYTE* pData = nullptr;
    int nSize = 0;
    bool bRead = ZQIsConfinedNameA(szFileName) && theFileSystem &&
                 theFileSystem->ReadFileA(szFileName, &pData, &nSize) == ZQFS_OK;
    std::u16string sPage;
    if (!bRead) {
        // The name comes from data: it must not add markup to the page that shows it.
        char16_t* pName = XmlEncodeEntitiesDup(WidenName(szFileName).c_str());
        sPage = u"<xhtml>Error loading file: " + std::u16string(pName) + u"</xhtml>";
        ZQFree(pName);
        return sPage;
    }
    // FF FE marks 16-bit text, low byte first. The bytes FF FE 3C 00 78 give just "<", because an
    // odd last byte is dropped. Without the mark each byte becomes one character of the same
    // value.
    if (nSize >= 2 && pData[0] == 0xFF && pData[1] == 0xFE) {
        for (int i = 2; i + 1 < nSize; i += 2)
            sPage += char16_t(pData[i] | (pData[i + 1] << 8));
    } else {
        sPage.assign(pData, pData + nSize);
    }
    delete[] pData;
    // The parser reads up to the first zero character.
    return sPage.substr(0, sPage.find(char16_t(0)));
}

void ZQUILAYER_XHTML::Load()
{
    // The page's widgets are appended after these, so indexes below nEarlier stay those of the
    // declared widgets until the end of the build.
    const int nEarlier = lChildren.GetCount();
    // The widgets declared for the layer are laid out first: the page goes below them, or
    // they move below the page. (A build at SHOW comes before the layer's first render.)
    int nBelowWidgets = 0;
    for (int i = 0; i < nEarlier; i++) {
        ZQUI_VECTOR_COMMON* w = Widget(i);
        // Layout needs the resources, which may not be loaded yet when the build precedes the
        // first render.
        if (w->AreResourcesFreed())
            w->LoadResources();
        w->Layout();
        nBelowWidgets = std::max(nBelowWidgets, w->nScreenY + w->nContentH);
    }
    // If the declared widgets end at 60, the page starts at 60. With MOVECONTROLS it starts at the
    // unchanged nLayoutY, which is 0 from the constructor, and the widgets move instead.
    if (!bMoveControls)
        nLayoutY = nBelowWidgets;
    std::u16string sPage;
    if (bFromFile) {
        const char* pFileName = szFileName;
        ZQASSERT(pFileName != NULL);
        sPage = PageText();
    } else if (pText) {
        sPage = pText;
    } else {
        // Without a source bLoaded stays 0, so a later SHOW, TEXT or Render tries again.
        return;
    }
    XMLPARSERESULT result = {0, 0, 0};
    XMLNODEREF root = XMLNODEREF::ParseText(sPage.c_str(), u"xhtml", &result);
    // A parse error is reported as a failed assertion with the parser's error number, line and
    // column. For a page given as TEXT alone the file name reads "<null>".
    if (result.nError != 0) {
        ZQSTRINGA sFile = ZQFormatA("Xml file: %s", szFileName ? szFileName : "<null>");
        ZQSTRINGA sError = ZQFormatA("XMLERROR#%d @line %d column %d", result.nError, result.nLine,
                                     result.nColumn);
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"false", sFile.GetChars(), sError.GetChars());
    }
    nPenX = nXPaddingLeft;
    bWarnedNoFont = false;
    if (!sPage.empty() && root.GetName())
        LayoutNode(root, GetStyle(u"xhtml", nullptr));
    // Style pointers are passed around raw during the walk, so both lists may be emptied only
    // after LayoutNode has returned.
    lStyles.clear();
    lRetired.clear();
    bLoaded = 1;
    if (bMoveControls) {
        int b = nLayoutY;
        for (int i = 0; i < nEarlier; i++) {
            ZQUI_VECTOR_COMMON* w = Widget(i);
            // Taken before the move, as nScreenY still holds the position from the Layout above.
            // With a page ending at 200, a widget at 10 of height 30 moves to 210 and ends at 240.
            const int nTop = w->nScreenY, nHeight = w->nContentH;
            w->Y += nLayoutY;
            w->ContentChanged();
            b = std::max(b, nTop + nLayoutY + nHeight);
        }
        nTotalBottom = b;
    } else {
        // The page began below the declared widgets, so its end is also the end of everything.
        nTotalBottom = nLayoutY;
    }
}

// Finds or makes the style of an element name. The pointer belongs to the layer and holds until
// Load clears the lists. A new "header" or "body" starts from fixed defaults, another name from a
// copy of the enclosing style; "xhtml" without an enclosing one keeps the constructor's values: no
// font, no size, justified.
XHTMLSTYLE* ZQUILAYER_XHTML::GetStyle(const char16_t* pName, const XHTMLSTYLE* pEnclosing)
{
    ZQASSERT(CheckStyleName(pName));
    const bool bDiscardable = InList(pName, DiscardableStyleNames,
                                     sizeof DiscardableStyleNames / sizeof *DiscardableStyleNames);
    int nFound = -1;
    for (size_t i = 0; i < lStyles.size(); i++) {
        if (SameStart(lStyles[i]->szName, pName, STYLE_NAME_CHARS)) {
            nFound = int(i);
            break;
        }
    }
    // A lasting style is shared by all elements of its name: align="left" on one "header" also
    // holds for the next, and pEnclosing is ignored.
    if (nFound >= 0 && !lStyles[size_t(nFound)]->bDiscardable)
        return lStyles[size_t(nFound)].get();

    XHTMLSTYLE* pNewStyle = new XHTMLSTYLE;
    ZQASSERT(pNewStyle != NULL);
    std::unique_ptr<XHTMLSTYLE> pOwned(pNewStyle);
    ZQStrCpyNW(pNewStyle->szName, STYLE_NAME_CHARS + 1, pName);
    pNewStyle->bDiscardable = bDiscardable;
    const int k = XhtmlScale();
    if (XmlNameEquals(pName, u"header")) {
        pNewStyle->SetFont("tahomabd");
        pNewStyle->nFontSize = 14 * k;
        pNewStyle->nAlign = ALIGN_CENTER;
    } else if (XmlNameEquals(pName, u"body")) {
        pNewStyle->SetFont("tahoma");
        pNewStyle->nFontSize = 12 * k;
        pNewStyle->nAlign = ALIGN_JUSTIFIED;
    } else if (pEnclosing) {
        pNewStyle->SetFont(pEnclosing->szFont);
        pNewStyle->nFontSize = pEnclosing->nFontSize;
        pNewStyle->nAlign = pEnclosing->nAlign;
        pNewStyle->bTranslate = pEnclosing->bTranslate;
    }
    if (nFound >= 0) {
        // An outer element of this name may still be laying out with the old style.
        lRetired.push_back(std::move(lStyles[size_t(nFound)]));
        lStyles[size_t(nFound)] = std::move(pOwned);
    } else {
        lStyles.push_back(std::move(pOwned));
    }
    // Ownership has moved into lStyles, so this raw pointer stays valid even if the vector grows:
    // the vector moves the owners, not the styles.
    return pNewStyle;
}

// Lays out one element and its children, depth first. Entries are taken in page order, and an
// attribute changes the style in place, so it affects the texts and children handled after it.
void ZQUILAYER_XHTML::LayoutNode(const XMLNODEREF& element, XHTMLSTYLE* pEnclosing)
{
    XHTMLSTYLE* pStyle = GetStyle(element.GetName(), pEnclosing);
    for (int i = 0; i < element.EntryCount(); i++) {
        XMLENTRY entry = element.GetEntry(i);
        switch (entry.nKind) {
        case XMLENTRY_ATTRIBUTE:
            ApplyAttribute(XMLATTR{const_cast<char16_t*>(entry.pAttrName),
                                   const_cast<char16_t*>(entry.pAttrValue)},
                           pStyle);
            break;
        case XMLENTRY_TEXT:
            LayoutText(entry.pText, pStyle);
            break;
        case XMLENTRY_ELEMENT: {
            const char16_t* pName = entry.child.GetName();
            // Images take just the alignment, no style of their own. A "no_pna" element is skipped
            // with its whole content when IsPNADevice() is true.
            if (XmlNameEquals(pName, u"image"))
                AddImage(entry.child, pStyle->nAlign);
            else if (!XmlNameEquals(pName, u"no_pna") || !IsPNADevice())
                LayoutNode(entry.child, pStyle);
            break;
        }
        default:
            break; // clear sections are comments and the like
        }
    }
    // Every text ends its own line: an empty "br" adds none.
    if (element.TextCount() == 0 && element.ChildCount() == 0 &&
        !XmlNameEquals(element.GetName(), u"br"))
        AddTextWidget(u"", pStyle, 0, 1);
}

// A null value matches nothing, so "align" or "i18n" without a value ends in the assertion of
// ApplyAttribute.
static bool IsOneOf(const char16_t* pValue, std::initializer_list<const char16_t*> aNames)
{
    for (const char16_t* p : aNames) {
        if (pValue && XmlNameEquals(pValue, p))
            return true;
    }
    return false;
}

// A decimal integer as the page writes it: an optional sign and digits; anything after them
// is ignored.
static int DecimalValue(const char16_t* p)
{
    if (!p)
        return 0;
    while (*p == u' ' || *p == u'\t')
        p++;
    bool bNegative = *p == u'-';
    if (*p == u'-' || *p == u'+')
        p++;
    int64_t n = 0;
    // Clamped at each digit, so a long row of digits stays at INT32_MAX and the 64-bit product
    // cannot overflow. "12px" gives 12, "abc" gives 0.
    for (; *p >= u'0' && *p <= u'9'; p++)
        n = std::min<int64_t>(n * 10 + (*p - u'0'), INT32_MAX);
    return int(bNegative ? -n : n);
}

// Writes one attribute into the style; unknown names and unknown align or i18n values are
// assertions. Font sizes are limited before scaling: fontsize="5000" becomes 1000, then 2000 at
// double resolution.
void ZQUILAYER_XHTML::ApplyAttribute(const XMLATTR& attr, XHTMLSTYLE* pStyle)
{
    const char16_t* pValue = attr.pValue;
    if (XmlNameEquals(attr.pName, u"align")) {
        if (IsOneOf(pValue, {u"center"}))
            pStyle->nAlign = ALIGN_CENTER;
        else if (IsOneOf(pValue, {u"left"}))
            pStyle->nAlign = ALIGN_START;
        else if (IsOneOf(pValue, {u"right"}))
            pStyle->nAlign = ALIGN_END;
        else if (IsOneOf(pValue, {u"justified", u"justify"}))
            pStyle->nAlign = ALIGN_JUSTIFIED;
        else
            ZQASSERT(false);
    } else if (XmlNameEquals(attr.pName, u"font")) {
        pStyle->SetFontW(pValue);
    } else if (XmlNameEquals(attr.pName, u"fontsize")) {
        // Pages come from outside: a size beyond any screen would overflow the layout.
        pStyle->nFontSize =
            XhtmlScale() *
            std::max(-MAX_PAGE_FONT_SIZE, std::min(DecimalValue(pValue), MAX_PAGE_FONT_SIZE));
    } else if (XmlNameEquals(attr.pName, u"i18n")) {
        if (IsOneOf(pValue, {u"on", u"true", u"1"}))
            pStyle->bTranslate = 1;
        else if (IsOneOf(pValue, {u"off", u"false", u"0"}))
            pStyle->bTranslate = 0;
        else
            ZQASSERT(false);
    } else {
        ZQASSERT(false);
    }
}

static bool IsBreak(char16_t c)
{
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

// A font of that name; nothing is left behind when a missing font ends the program.
static ZQUIFONT* LoadFont(const char* szName)
{
    std::unique_ptr<ZQUIFONT> pFont(new ZQUIFONT);
    pFont->Load(szName);
    return pFont.release();
}

// Width of one word in pixels at the given size; LayoutRows and LayoutJustified add these widths
// up to decide where lines break.
static int MeasureWord(ZQUIFONT* pFont, const char16_t* pWord, int nSize)
{
    int w = 0;
    pFont->Layout(pWord, nSize, SCALE_ONE, SCALE_ONE, &w, nullptr, 0, 0, -1, 0);
    return w;
}

// Chooses the font to measure with: DefFont normally, but with bStyleFirst the style's own font if
// it names one. DefFont is borrowed, while a font loaded here is also put in *ppOwn and the caller
// must release it. Null means no font, and the caller then drops the text; the warning comes once
// per build.
ZQUIFONT* ZQUILAYER_XHTML::MeasuringFont(const XHTMLSTYLE* pStyle, bool bStyleFirst,
                                         ZQUIFONT** ppOwn)
{
    *ppOwn = nullptr;
    if (DefFont && !(bStyleFirst && pStyle->szFont))
        return DefFont;
    if (pStyle->szFont) {
        *ppOwn = LoadFont(pStyle->szFont);
        return *ppOwn;
    }
    if (!bWarnedNoFont) {
        bWarnedNoFont = true;
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"DefFont != NULL",
                  u"An XHTML layer without FONT lays out no text without a font of its own");
    }
    return nullptr;
}

void ZQUILAYER_XHTML::LayoutText(const char16_t* pRaw, XHTMLSTYLE* pStyle)
{
    char16_t* pReplaced = nullptr;
    const char16_t* pSource = pRaw;
    // ReplaceAll returns a buffer that must be freed below, or null when the raw text is to be
    // used. The TranslateW result belongs to the dictionary.
    if (pStyle->bTranslate) {
        pSource = theDictionary.TranslateW(pRaw);
    } else {
        pReplaced = theDictionary.ReplaceAll(pRaw);
        if (pReplaced)
            pSource = pReplaced;
    }
    // Words are cut from a copy: the dictionary's own text is never changed.
    std::vector<std::u16string> aWords;
    std::u16string sWord;
    // Runs of blanks and line breaks count as one separator, so the page's own line breaks have no
    // effect on the layout.
    for (const char16_t* p = pSource; p && *p; p++) {
        if (IsBreak(*p)) {
            if (!sWord.empty())
                aWords.push_back(std::move(sWord));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // word.
            sWord.clear();
        } else {
            sWord += *p;
        }
    }
    if (!sWord.empty())
        aWords.push_back(std::move(sWord));
    ZQFree(pReplaced);
    if (pStyle->nAlign == ALIGN_JUSTIFIED)
        LayoutJustified(aWords, pStyle);
    else
        LayoutRows(aWords, pStyle);
}

// Makes one widget per row, as wide as the whole line, so that the widget's own alignment can
// centre the row or push it to an edge.
void ZQUILAYER_XHTML::LayoutRows(const std::vector<std::u16string>& aWords, XHTMLSTYLE* pStyle)
{
    ZQUIFONT* pOwn = nullptr;
    ZQUIFONT* pFont = MeasuringFont(pStyle, false, &pOwn);
    if (!pFont)
        return;
    const int nSize = StyleSize(pStyle);
    const int nMaxW = MaxWidth();
    const int nSpace = MeasureWord(pFont, u" ", nSize);
    nPenX = nXPaddingLeft;
    // A row grows as it must: a single word wider than any limit is laid out whole.
    std::u16string sRow;
    int w = 0;
    for (const std::u16string& sWord : aWords) {
        const int ww = MeasureWord(pFont, sWord.c_str(), nSize);
        // One extra space is counted. With a limit of 100, spaces of 5 and words of 40, 40 and 30,
        // the row stands at 85 after two words; 85 + 30 + 5 is too wide, so the third starts a new
        // row. An empty row is not flushed, or an overlong word would leave a blank line before
        // it.
        if (w + ww + nSpace > nMaxW && !sRow.empty()) {
            AddTextWidget(sRow.c_str(), pStyle, nMaxW, 1);
            sRow.clear();
            w = 0;
        }
        if (!sRow.empty()) {
            sRow += u' ';
            w += nSpace;
        }
        sRow += sWord;
        w += ww;
    }
    // Adds the last row. A text without words still takes one empty line here.
    AddTextWidget(sRow.c_str(), pStyle, nMaxW, 1);
    if (pOwn)
        pOwn->Release();
}

// Makes one widget per word, so that a full line can be stretched by moving its words. A line is
// closed by an empty widget that moves the cursor down.
void ZQUILAYER_XHTML::LayoutJustified(const std::vector<std::u16string>& aWords, XHTMLSTYLE* pStyle)
{
    ZQUIFONT* pOwn = nullptr;
    ZQUIFONT* pFont = MeasuringFont(pStyle, true, &pOwn);
    if (!pFont)
        return;
    const int nSize = StyleSize(pStyle);
    const int nMaxW = MaxWidth();
    const int nSpace = MeasureWord(pFont, u" ", nSize);
    int w = 0;
    nPenX = nXPaddingLeft;
    // The indent applies to the first line of a text whose style has no font of its own; w
    // includes it so that the line breaks earlier.
    if (!pStyle->szFont) {
        // The indent is stored doubled already; it is doubled again here.
        const int nFirst = nIndent * XhtmlScale();
        w += nFirst;
        nPenX += nFirst;
    }
    const bool bR2L = theDictionary.bR2L != 0;
    int nFirstWidget = lChildren.GetCount();
    int k = 0;
    for (const std::u16string& sWord : aWords) {
        const int ww = MeasureWord(pFont, sWord.c_str(), nSize);
        // With k at 0 the word is alone on its line and is placed however wide it is.
        if (w + ww + nSpace > nMaxW && k != 0) {
            // The slack is spread evenly: the last word ends at the right edge.
            int nTotal = 0;
            const int nCount = lChildren.GetCount();
            for (int j = nFirstWidget + 1; j < nCount; j++) {
                // Dividing what is left by the gaps still to fill absorbs rounding. For words of
                // 20, 30 and 25 with spaces of 5, w is 85 of 100: the second word moves by 7, the
                // third by 7 + 8 = 15 and ends at 100. A single word has no gap and stays put.
                const int nGap = (nMaxW - w) / (nCount - j);
                nTotal += nGap;
                ZQUI_VECTOR_COMMON* pWord = Widget(j);
                pWord->X += bR2L ? -nTotal : nTotal;
                pWord->ContentChanged();
                w += nGap;
            }
            AddTextWidget(u"", pStyle, 0, 1);
            // Counted after the empty closing widget, so the next line's stretching starts at its
            // own first word.
            nFirstWidget = lChildren.GetCount();
            k = 0;
            w = 0;
        }
        if (k != 0) {
            w += nSpace;
            nPenX += nSpace;
        }
        AddTextWidget(sWord.c_str(), pStyle, ww, 0);
        k++;
        w += ww;
    }
    // The last line is not stretched.
    AddTextWidget(u"", pStyle, 0, 1);
    if (pOwn)
        pOwn->Release();
}

// Gives the widget a name from its address, which no other living widget can share, then adds it
// to the layer and registers it with the screen.
void ZQUILAYER_XHTML::RegisterBuilt(ZQUI_VECTOR_COMMON* pWidget)
{
    char szName[ZQUI_NAME_SIZE];
    snprintf(szName, sizeof szName, "xhtml-%p", static_cast<void*>(pWidget));
    pWidget->SetName(szName);
    AddChild(pWidget);
    ZQASSERT(pScreen); // the screen's layer factory sets it
    pScreen->RegisterWidget(pWidget);
}

// Places one piece of text at the cursor and moves the cursor on by nWidth. With bNewLine the pen
// returns to the left padding and the page grows by one and a half times the font size, 18 for
// size 12.
void ZQUILAYER_XHTML::AddTextWidget(const char16_t* pWords, const XHTMLSTYLE* pStyle, int nWidth,
                                    int bNewLine)
{
    ZQUIFONT* pFont = pStyle->szFont ? LoadFont(pStyle->szFont) : nullptr;
    ZQUI_VECTOR_TEXT* pWidget = new ZQUI_VECTOR_TEXT(this);
    if (pScreen)
        pWidget->pStyle = static_cast<ZQUIFONTTYPE*>(pScreen->FindFontType("buttonlabel1"));
    const int nSize = StyleSize(pStyle);
    pWidget->H = nSize;
    pWidget->W = nWidth;
    pWidget->Y = nLayoutY;
    // Right to left, the pen counts from the right edge. In a layer 400 wide, with the pen at 10
    // and a width of 50, the pen goes to 60 and X is 340, so the word covers 340 to 390.
    if (theDictionary.bR2L) {
        nPenX += nWidth;
        pWidget->X = SpriteLayer.nW - nPenX;
    } else {
        pWidget->X = nPenX;
        nPenX += nWidth;
    }
    if (bNewLine) {
        nLayoutY += nSize * 3 / 2;
        nPenX = nXPaddingLeft;
    }
    pWidget->SetTextW(pWords);
    pWidget->SetHAlign(pStyle->nAlign == ALIGN_JUSTIFIED ? ALIGN_START : pStyle->nAlign);
    if (pFont) {
        // The use gained from LoadFont goes with the widget, so it is not released here.
        pWidget->pFont = pFont;
        pWidget->nFlags |= ZQUISET_FONT;
    }
    pWidget->nFontSize = ZQUIFontSizeFromScript(-nSize);
    pWidget->nFlags |= ZQUISET_FONTSIZE;
    pWidget->ContentChanged();
    RegisterBuilt(pWidget);
}

// Adds one picture on a line of its own. Attributes other than "bmp" and "x" are assertions; the
// enclosing style's alignment decides the place when "x" is missing.
void ZQUILAYER_XHTML::AddImage(const XMLNODEREF& element, int nAlign)
{
    std::string sBmp;
    bool bHasBmp = false, bHasX = false;
    int x = -1;
    for (int i = 0; i < element.AttributeCount(); i++) {
        XMLATTR attr = element.GetAttribute(i);
        if (XmlNameEquals(attr.pName, u"bmp")) {
            sBmp.clear();
            for (const char16_t* p = attr.pValue; p && *p; p++)
                sBmp += char(BYTE(*p));
            bHasBmp = true;
        } else if (XmlNameEquals(attr.pName, u"x")) {
            x = DecimalValue(attr.pValue);
            // A separate flag is needed because any number, even -1, is a valid written position.
            bHasX = true;
        } else {
            ZQASSERT(false);
        }
    }
    // Picture names come from the page: they must stay inside the UI folders.
    if (!bHasBmp || !ZQIsConfinedNameA(sBmp.c_str())) {
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"ZQIsConfinedNameA(bmp)",
                  u"An image of an XHTML page names no picture inside the UI folders");
        return;
    }
    ZQUI_VECTOR_SPRITE* pWidget = new ZQUI_VECTOR_SPRITE(this);
    pWidget->X = x;
    pWidget->Y = nLayoutY + 5;
    ZQUIVAR* pName = new ZQUIVAR;
    pName->SetString(sBmp.c_str());
    ZQUIARGS args(0);
    args.Add(pName);
    pWidget->Invoke(this, ZQUI_BMP, args);
    args.Clear();
    pName->Release();
    // Held by the screen before the picture loads: a missing one ends the program.
    RegisterBuilt(pWidget);
    ZQUISPRITE* pPicture = pWidget->pPicture;
    pPicture->Load();
    const int nW = pPicture->IsLoaded() ? int(pPicture->SizeX) : 0;
    const int nH = pPicture->IsLoaded() ? int(pPicture->SizeY) : 0;
    // The size is known only after Load. Justified text centres its pictures: one 100 wide in a
    // layer of 400 gets X = 150. The paddings play no part here.
    if (!bHasX) {
        if (nAlign == ALIGN_CENTER || nAlign == ALIGN_JUSTIFIED)
            pWidget->X = (SpriteLayer.nW - nW) / 2;
        else if (nAlign == ALIGN_END)
            pWidget->X = SpriteLayer.nW - nW;
        else
            pWidget->X = 0;
    }
    // Covers the gap of 5 above the picture as well: at 100 with a height of 40, the picture sits
    // at 105 and the next line starts at 145, directly below it.
    nLayoutY += nH + 5;
    pWidget->ContentChanged();
}
