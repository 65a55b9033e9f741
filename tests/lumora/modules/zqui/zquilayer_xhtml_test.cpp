/*
 * Builds small pages in an XHTML layer and checks the widgets that come out: their texts, places,
 * sizes and alignment. A page is written to a file or handed over as TEXT, Screen() loads and
 * activates a screen around it and renders, and Built() then reads the layer's children into plain
 * records. Expected positions come from measured word widths or from sums of padding, line height
 * and picture size. Tests that load several pages call Deactivate() before the next one, and the
 * reading direction, double mode and device flag are shared settings that each test starts from or
 * sets itself.
 */
#include "lumora/modules/zqui/zquilayer_xhtml.h"

#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/vector_objects/zquivectorsprite.h"
#include "lumora/modules/zqui/vector_objects/zquivectortext.h"
#include "lumora/modules/zqui/zquifont.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquivar.h"
#include "tests/lumora/modules/zqui/zquiwidgettesting.h"
#include "tests/tools/picturewriters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// What a built widget shows and where.
struct BUILT {
    std::string sText; // narrowed; "<img>" for a picture
    // As the widget holds them, so in double mode these are the doubled pixels.
    int X, Y, W, H;
    int nAlign;
    // Stays 0 for anything that is not a TEXT widget.
    int nSize;
    // True when the text widget has a font of its own set, as a header's bold face does, and does
    // not lean on the layer's font.
    bool bOwnFont;
};

// Works per UTF-16 unit: every unit from 128 up becomes one '?'. Different texts can therefore
// narrow to the same string, and a test about encodings has to compare the wide text.
std::string Narrow(const std::u16string& s)
{
    std::string r;
    for (char16_t c : s)
        r += c < 128 ? char(c) : '?';
    return r;
}

// The host callback is a plain function without a context argument, so its answer has to live in a
// global. SetUp() puts it back to 0 for each test.
int g_nPNA = 0;
int PNA()
{
    return g_nPNA;
}

// A screen whose state shows the XHTML layer "page" (200 pixels wide, font "tahoma") and
// a plain vector layer "lay"; pages come from files of the program folder or from TEXT.
class ZQUIXHTML : public WIDGETTEST
{
protected:
    void SetUp() override
    {
        WIDGETTEST::SetUp();
        // Adds a bold face to the fonts folder. The base set-up has to come first, since it
        // provides the folder, and copy_file throws if the source is missing or the target is
        // already there.
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                   sFolder + "/fonts/tahomabd.ttf");
        // A copy of the current host with one callback exchanged, so the others set up by the base
        // stay in force.
        ZQUIHOST host = ZQUIGetHost();
        host.pfnIsPNADevice = PNA;
        ZQUISetHost(&host);
        g_nPNA = 0;
        theDictionary.bR2L = 0;
    }
    void TearDown() override
    {
        // The dictionary outlives the test, so a right-to-left setting must not reach the next
        // one.
        theDictionary.bR2L = 0;
        WIDGETTEST::TearDown();
    }
    // Loads the screen; the layer gets sAttrs, and sWidgets are declared inside it.
    void Screen(const std::string& sAttrs, const std::string& sWidgets = "", bool bInState = true)
    {
        // sAttrs comes after W=200, so a test can give its own W there and have it count. With
        // bInState false the layer is declared in the header but not named in the state, and so it
        // starts hidden.
        Load("<Header>\n  <LAYER page TYPE=\"XHTML\" W=200 H=300 " + sAttrs +
             ">\n  <LAYER lay TYPE=\"VECTOR\" FONT=\"tahoma\">\n</Header>\n<State s>\n" +
             (bInState ? "  <LAYER page>\n" + sWidgets + "\n  </LAYER>\n" : "") +
             "  <LAYER lay>\n  </LAYER>\n</State>\n");
        pScreen->Activate(nullptr);
        Render();
    }
    // A page file and a layer showing it.
    void PageFile(const std::string& sPage, const std::string& sAttrs = "FONT=\"tahoma\"",
                  const std::string& sWidgets = "")
    {
        // The file has to be in place before Screen(), which activates and renders the layer that
        // reads it.
        Write("page.xml", sPage);
        Screen("FILENAME=\"page.xml\" " + sAttrs, sWidgets);
        Render();
    }
    ZQUILAYER_XHTML* Page() { return Layer<ZQUILAYER_XHTML>("page"); }
    void Text(const char* szKey)
    {
        // Hands the string to the layer as a TEXT call with one argument. The arguments are
        // cleared before the test drops its own reference to the value.
        ZQUIVAR* v = new ZQUIVAR;
        v->SetString(szKey);
        ZQUIARGS args(0);
        args.Add(v);
        Page()->Invoke(nullptr, ZQUI_TEXT, args);
        args.Clear();
        v->Release();
    }
    // The widgets the build made (after the first nSkip), in order.
    std::vector<BUILT> Built(int nSkip = 0)
    {
        std::vector<BUILT> a;
        ZQUILAYER_XHTML* p = Page();
        // Widgets declared in the screen come before the built ones in lChildren, so nSkip is the
        // number of declared widgets, such as 2 for two buttons.
        for (int i = nSkip; i < p->lChildren.GetCount(); i++) {
            ZQUI_VECTOR_COMMON* w = p->Widget(i);
            BUILT b{"<img>", w->X, w->Y, w->W, w->H, w->GetHAlign(), 0, false};
            // The type name is checked before the cast, because the text, size and font exist on a
            // text widget only. Everything else is recorded as "<img>", a declared button too.
            if (ZQStrICmpA(w->GetTypeName(), "TEXT") == 0) {
                auto* t = static_cast<ZQUI_VECTOR_TEXT*>(w);
                b.sText = Narrow(t->GetText() ? t->GetText() : u"");
                b.nSize = t->GetFontSize();
                b.bOwnFont = t->pFont != nullptr;
            }
            a.push_back(b);
        }
        return a;
    }
    // The texts of the built widgets, empty line widgets as "|".
    std::vector<std::string> Words(int nSkip = 0)
    {
        std::vector<std::string> a;
        // An empty text is not dropped but shown as "|", so the expected lists also pin down where
        // lines end.
        for (const BUILT& b : Built(nSkip))
            a.push_back(b.sText.empty() ? "|" : b.sText);
        return a;
    }
    // Pixel width of a word as the layer measures it.
    static int Measure(const char* szFont, const char16_t* pWord, int nSize)
    {
        // Expected positions are worked out from this width instead of fixed numbers, so they hold
        // for whatever font file is installed. In double mode the caller passes the doubled size.
        ZQUIFONT f;
        f.Load(szFont);
        int w = 0;
        f.Layout(pWord, nSize, 65536, 65536, &w, nullptr, 0, 0, -1, 0);
        return w;
    }
    // Gives the first match or null. The result points into the vector passed in, so the caller
    // has to keep that in a variable; a temporary from Built() would be gone after the statement.
    const BUILT* Find(const std::vector<BUILT>& a, const char* szText)
    {
        for (const BUILT& b : a)
            if (b.sText == szText)
                return &b;
        return nullptr;
    }
};

using WORDS = std::vector<std::string>;

} // namespace

TEST_F(ZQUIXHTML, HeaderCentredInBoldAndBodyJustifiedWordByWord)
{
    for (int bDouble : {0, 1}) {
        SCOPED_TRACE(bDouble);
        // Needs the qualified name, because the loop variable hides the fixture's setting.
        WIDGETTEST::bDouble = bDouble;
        const int k = bDouble ? 2 : 1;
        PageFile("<xhtml><header>Title</header><body>one two three four five six seven eight "
                 "nine ten eleven twelve</body></xhtml>");
        std::vector<BUILT> a = Built();
        ASSERT_GE(a.size(), 4u);
        // The header: one row the width of the layer, centred, 14 pixels in the bold face.
        EXPECT_EQ(a[0].sText, "Title");
        EXPECT_EQ(a[0].nAlign, ALIGN_CENTER);
        EXPECT_EQ(a[0].nSize, 14 * k);
        EXPECT_EQ(a[0].H, 14 * k);
        // A row is one pixel narrower than the layer: 199, or 399 in double mode.
        EXPECT_EQ(a[0].W, 200 * k - 1);
        EXPECT_TRUE(a[0].bOwnFont);
        EXPECT_EQ(a[0].Y, 0);
        // The body: one widget a word, left-aligned inside, lines 1.5 sizes apart.
        const BUILT* pOne = Find(a, "one");
        ASSERT_TRUE(pOne);
        // The header takes 1.5 times its size, 14 to 21, and the body starts right below it.
        EXPECT_EQ(pOne->Y, 21 * k);
        EXPECT_EQ(pOne->X, 0) << "a style with a font starts at the padding";
        EXPECT_EQ(pOne->nAlign, ALIGN_START);
        EXPECT_EQ(pOne->W, Measure("tahoma", u"one", 12 * k));
        // Collects the Y of each new text line. Empty line widgets and the title are left out, and
        // words on the same line add nothing.
        std::vector<int> aLines;
        for (const BUILT& b : a)
            if (!b.sText.empty() && b.sText != "Title" && (aLines.empty() || aLines.back() != b.Y))
                aLines.push_back(b.Y);
        ASSERT_GE(aLines.size(), 2u) << "twelve words do not fit one line";
        for (size_t i = 1; i < aLines.size(); i++)
            EXPECT_EQ(aLines[i] - aLines[i - 1], 18 * k);
        // With two body lines at normal size this is 21 + 2 * 18 = 57. No widgets are declared in
        // the layer, so the total bottom is the same.
        EXPECT_EQ(Page()->GetContentBottom(), 21 * k + int(aLines.size()) * 18 * k);
        EXPECT_EQ(Page()->GetTotalBottom(), Page()->GetContentBottom());
        // Each pass loads a new screen, so the old one is shut down first.
        pScreen->Deactivate();
    }
}

// The 11 pixels of slack go over two gaps, which does not divide evenly. The first gap gets 5 and
// the second the remaining 6, so "bbb" is shifted by 5 and "cc" by 11, and no pixel is lost at the
// right edge.
TEST_F(ZQUIXHTML, JustifiedSlackIsSpreadSoTheLastWordEndsAtTheEdge)
{
    const int s = Measure("tahoma", u" ", 12);
    const int wa = Measure("tahoma", u"aa", 12), wb = Measure("tahoma", u"bbb", 12),
              wc = Measure("tahoma", u"cc", 12);
    const int nLine = wa + s + wb + s + wc;
    const int nWidth = nLine + 11 + 1; // 11 pixels of slack
    // The long last word does not fit on the first line. It is there to force a break, so that "aa
    // bbb cc" is a full line and gets stretched.
    Write("page.xml", "<xhtml><body>aa bbb cc wwwwwwwwwwwwwwww</body></xhtml>");
    Screen("FILENAME=\"page.xml\" FONT=\"tahoma\" W=" + std::to_string(nWidth));
    std::vector<BUILT> a = Built();
    ASSERT_EQ(Words(), (WORDS{"aa", "bbb", "cc", "|", "wwwwwwwwwwwwwwww", "|"}));
    EXPECT_EQ(a[0].X, 0);
    EXPECT_EQ(a[1].X, wa + s + 5);
    EXPECT_EQ(a[2].X, wa + s + wb + s + 11);
    EXPECT_EQ(a[2].X + wc, nWidth - 1);
    EXPECT_EQ(a[4].X, 0) << "the next line starts at the padding";
    EXPECT_EQ(a[4].Y, 18);
}

// Bare text and "p" start at padding plus indent, 4 + 7 = 11, while "body" starts at the padding,
// 4. In double mode the padding becomes 8 and the indent goes from 7 to 14 to 28, so the first
// word stands at 36.
TEST_F(ZQUIXHTML, AJustifiedStyleWithoutAFontStartsOneIndentIn)
{
    struct CASE {
        const char* szPage;
        int bDouble;
        int nFirstX;
    };
    const CASE aCases[] = {
        {"<xhtml>word more</xhtml>", 0, 4 + 7},
        {"<xhtml>word more</xhtml>", 1, 8 + 28}, // the doubled indent doubles again
        {"<xhtml><body>word more</body></xhtml>", 0, 4},
        {"<xhtml><p>word more</p></xhtml>", 0, 4 + 7},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szPage) + (c.bDouble ? " double" : ""));
        WIDGETTEST::bDouble = c.bDouble;
        PageFile(c.szPage, "FONT=\"tahoma\" PADDINGLEFT=4 INDENT=7");
        std::vector<BUILT> a = Built();
        ASSERT_GE(a.size(), 2u);
        EXPECT_EQ(a[0].sText, "word");
        EXPECT_EQ(a[0].X, c.nFirstX);
        pScreen->Deactivate();
    }
}

TEST_F(ZQUIXHTML, ElementsBreakLinesAndKeepTheirStyles)
{
    struct CASE {
        const char* szPage;
        WORDS aWords;
        std::vector<int> aY;     // of each widget
        std::vector<int> aAlign; // of each widget; empty: not checked
    };
    // A justified line ends with an empty widget at the same Y, shown as "|"; an aligned row has
    // none. "break" adds an empty line of its own, which is why "b" comes at 36 and not at 18. An
    // empty page still builds one line widget.
    const CASE aCases[] = {
        {"<xhtml><p>one<br/>two</p></xhtml>", {"one", "|", "two", "|"}, {0, 0, 18, 18}, {}},
        {"<xhtml><p>a</p><break/><p>b</p></xhtml>",
         {"a", "|", "|", "b", "|"},
         {0, 0, 18, 36, 36},
         {}},
        {"<xhtml><p align='center'>a</p><p align=Right>b</p><p>c</p></xhtml>",
         {"a", "b", "c", "|"},
         {0, 18, 36, 36},
         {ALIGN_CENTER, ALIGN_END, ALIGN_START, ALIGN_START}},
        // "body" keeps one style for the page: the second takes the first's alignment.
        {"<xhtml><body align='left'>a</body><body>b</body></xhtml>",
         {"a", "b"},
         {0, 18},
         {ALIGN_START, ALIGN_START}},
        {"<xhtml><body align='center'>a</body><body>b</body></xhtml>",
         {"a", "b"},
         {0, 18},
         {ALIGN_CENTER, ALIGN_CENTER}},
        // An inner "p" replaces the style; the outer one's later text keeps its own.
        {"<xhtml><p align='right'><p align='center'>in</p>out</p></xhtml>",
         {"in", "out"},
         {0, 18},
         {ALIGN_CENTER, ALIGN_END}},
        {"<xhtml><title>t</title><!-- note --><text>x</text></xhtml>",
         {"t", "|", "x", "|"},
         {0, 0, 18, 18},
         {}},
        {"<xhtml></xhtml>", {"|"}, {0}, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szPage);
        PageFile(c.szPage);
        std::vector<BUILT> a = Built();
        EXPECT_EQ(Words(), c.aWords);
        std::vector<int> aY, aAlign;
        for (const BUILT& b : a) {
            aY.push_back(b.Y);
            aAlign.push_back(b.nAlign);
        }
        EXPECT_EQ(aY, c.aY);
        // Rows without expected alignments are about line breaks alone.
        if (!c.aAlign.empty()) {
            EXPECT_EQ(aAlign, c.aAlign);
        }
        pScreen->Deactivate();
    }
}

TEST_F(ZQUIXHTML, AlignedRowsBreakAtTheWidthAndKeepLongWordsWhole)
{
    // Aligned text is built as one widget a row, unlike justified text with one a word, so "a b"
    // and "one two" stay together. The 500 letters cannot be split and take a row for themselves.
    std::string sLong(500, 'x');
    PageFile("<xhtml><header>" + sLong +
                 " a b</header><text align='left' fontsize='10'>one two</text></xhtml>",
             "FONT=\"tahoma\" PADDINGLEFT=3 PADDINGRIGHT=6");
    std::vector<BUILT> a = Built();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].sText, sLong) << "a word wider than the page stands whole on its row";
    EXPECT_EQ(a[1].sText, "a b");
    EXPECT_EQ(a[0].X, 3);
    // The row is 190 wide: the layer's 200 less one pixel and the two paddings.
    EXPECT_EQ(a[0].W, 200 - 1 - 3 - 6);
    EXPECT_EQ(a[1].Y, 21);
    EXPECT_EQ(a[2].sText, "one two");
    EXPECT_EQ(a[2].nSize, 10) << "a text inside a header takes its size from the attribute";
    EXPECT_EQ(a[2].nAlign, ALIGN_START);
}

TEST_F(ZQUIXHTML, TextBuildsWhenShownAndOnlyOnce)
{
    // The page layer is left out of the state, so TEXT arrives while it is hidden and must be kept
    // until SHOW.
    Screen("FONT=\"tahoma\"", "", false);
    Text("<xhtml>first page</xhtml>");
    EXPECT_FALSE(Page()->IsLoaded()) << "the layer is hidden";
    // The dictionary's answer for a key is shared; the layer keeps its own copy.
    theDictionary.Translate("another key");
    Command("0 page.SHOW");
    EXPECT_TRUE(Page()->IsLoaded());
    EXPECT_EQ(Words(), (WORDS{"first", "page", "|"}));
    // The layer is loaded by now, so a second TEXT changes nothing.
    Text("<xhtml>second</xhtml>");
    EXPECT_EQ(Words(), (WORDS{"first", "page", "|"}));
    // A shown layer builds at once when TEXT comes.
    pScreen->Deactivate();
    Screen("FONT=\"tahoma\"");
    EXPECT_FALSE(Page()->IsLoaded()) << "no page: nothing to build";
    Text("<xhtml>now</xhtml>");
    EXPECT_TRUE(Page()->IsLoaded());
    EXPECT_EQ(Words(), (WORDS{"now", "|"}));
}

TEST_F(ZQUIXHTML, FilesAreUtf16AfterAMarkAndOtherwiseByteByByte)
{
    struct CASE {
        std::string sBytes;
        WORDS aWords;
    };
    // The byte order mark for little-endian UTF-16; the loop then writes the low byte of each unit
    // before the high one. The string is built by appending because it contains zero bytes, at
    // which a C string would end.
    std::string sUtf16 = "\xFF\xFE";
    for (char16_t c : std::u16string(u"<xhtml>\u00e9\u20ac</xhtml>")) {
        sUtf16 += char(c & 0xFF);
        sUtf16 += char(c >> 8);
    }
    const CASE aCases[] = {
        {sUtf16, {"??", "|"}},
        {"<xhtml>\xC3\xA9</xhtml>", {"??", "|"}},
    };
    for (const CASE& c : aCases) {
        PageFile(c.sBytes);
        EXPECT_EQ(Words(), c.aWords);
        std::vector<std::u16string> aTexts;
        auto* t = static_cast<ZQUI_VECTOR_TEXT*>(Page()->Widget(0));
        aTexts.push_back(t->GetText());
        if (c.sBytes[0] == '\xFF')
            EXPECT_EQ(aTexts[0], u"\u00e9\u20ac");
        else
            EXPECT_EQ(aTexts[0], u"\u00c3\u00a9");
        pScreen->Deactivate();
    }
}

TEST_F(ZQUIXHTML, AFileThatCannotBeReadShowsItsNameEscaped)
{
    struct CASE {
        const char* szName;
        WORDS aWords;
    };
    // The file name becomes part of a page that is itself parsed, so "<", ">" and "&" have to be
    // escaped on the way in and come out unchanged in the last word. The error page is justified,
    // hence one widget a word and the "|" at the end.
    const CASE aCases[] = {
        {"missing.xml", {"Error", "loading", "file:", "missing.xml", "|"}},
        {"a<b>&.xml", {"Error", "loading", "file:", "a<b>&.xml", "|"}},
        {"../page.xml", {"Error", "loading", "file:", "../page.xml", "|"}},
    };
    // page.xml itself can be read, so the last case fails because of the "../" in its name.
    Write("page.xml", "<xhtml>secret</xhtml>");
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szName);
        Screen(std::string("FILENAME=\"") + c.szName + "\" FONT=\"tahoma\"");
        EXPECT_EQ(Words(), c.aWords);
        EXPECT_EQ(Built()[0].nAlign, ALIGN_START) << "justified";
        pScreen->Deactivate();
    }
}

TEST_F(ZQUIXHTML, MoveControlsPutsTheDeclaredWidgetsBelowThePage)
{
    Picture("ui/btn.bmp", 50, 20, [](int, int) -> uint32_t { return 0x0000FF; });
    const std::string sButtons = "    <BUTTON b1 X=0 Y=0 BMP=\"btn.bmp\" TEXT=\"A\">\n"
                                 "    <BUTTON b2 X=0 Y=40 BMP=\"btn.bmp\" TEXT=\"B\">";
    // With MOVECONTROLS the page is built from the top and the buttons are pushed down by its
    // height. The header is 21 high, so Y 0 becomes 21 and Y 40 becomes 61. The lower button is 20
    // high, which puts the total bottom at 81 while the content bottom stays 21.
    PageFile("<xhtml><header>Title</header></xhtml>", "FONT=\"tahoma\" MOVECONTROLS=1", sButtons);
    ZQUI_VECTOR_COMMON* b1 = W("b1");
    ZQUI_VECTOR_COMMON* b2 = W("b2");
    EXPECT_EQ(Built(2)[0].Y, 0) << "the page starts at the top";
    EXPECT_EQ(b1->Y, 21);
    EXPECT_EQ(b2->Y, 61);
    EXPECT_EQ(Page()->GetContentBottom(), 21);
    EXPECT_EQ(b2->nScreenY, 61) << "laid out again where it moved";
    EXPECT_EQ(Page()->GetTotalBottom(), 61 + 20);
    EXPECT_EQ(Page()->AddToTotalBottom(5), 61 + 20 + 5);
    pScreen->Deactivate();
    // Without the flag the page starts below them and they stay.
    PageFile("<xhtml><header>Title</header></xhtml>", "FONT=\"tahoma\"", sButtons);
    EXPECT_EQ(W("b2")->Y, 40);
    // The page begins under the lowest button, which ends at 40 + 20 = 60.
    EXPECT_EQ(Built(2)[0].Y, 40 + 20);
}

TEST_F(ZQUIXHTML, ImagesAreCentredOrPlacedAndAdvanceTheLine)
{
    Picture("ui/pic.bmp", 40, 10, [](int, int) -> uint32_t { return 0x00FF00; });
    struct CASE {
        const char* szPage;
        int bDouble;
        int nX, nY, nBottom;
    };
    // The picture is 40 by 10 and stands 5 pixels below the current line. Centred it is at (200 -
    // 40) / 2 = 80, at the right at 200 - 40 = 160. Double mode doubles layer and picture but
    // neither the 5 pixels nor a given x, so the bottom is 5 + 20 = 25. After a header of 21 the
    // picture stands at 26 and ends at 36.
    const CASE aCases[] = {
        {"<xhtml><header><image bmp='pic.bmp'/></header></xhtml>", 0, 80, 5, 15},
        {"<xhtml><header><image bmp='pic.bmp'/></header></xhtml>", 1, 160, 5, 25},
        {"<xhtml><header><image bmp='pic.bmp' x=10 /></header></xhtml>", 0, 10, 5, 15},
        {"<xhtml><header><image bmp='pic.bmp' x=10 /></header></xhtml>", 1, 10, 5, 25},
        {"<xhtml><p align='right'><image BMP='pic.bmp'/></p></xhtml>", 0, 160, 5, 15},
        {"<xhtml><p align='left'><image bmp='pic.bmp'/></p></xhtml>", 0, 0, 5, 15},
        {"<xhtml><header>T</header><image bmp='pic.bmp'/></xhtml>", 0, 80, 26, 36},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.szPage) + (c.bDouble ? " double" : ""));
        WIDGETTEST::bDouble = c.bDouble;
        PageFile(c.szPage);
        const std::vector<BUILT> aBuilt = Built(); // Find points into it
        const BUILT* p = Find(aBuilt, "<img>");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->X, c.nX);
        EXPECT_EQ(p->Y, c.nY);
        EXPECT_EQ(Page()->GetContentBottom(), c.nBottom);
        pScreen->Deactivate();
    }
}

TEST_F(ZQUIXHTML, PictureNamesMustStayInsideTheUiFolders)
{
    // Counted before the page is loaded, because the list may already hold earlier boxes.
    size_t nBoxes = TRACECAPTURE::aBoxes.size();
    PageFile("<xhtml><header><image bmp='/etc/passwd'/>after</header></xhtml>");
    // The picture is left out, but the build goes on and the text after it still appears.
    EXPECT_EQ(Words(), (WORDS{"after"}));
    EXPECT_GT(TRACECAPTURE::aBoxes.size(), nBoxes) << "a warning";
}

TEST_F(ZQUIXHTML, NoPnaTextShowsOnlyOffDedicatedDevices)
{
    // The flag is set before the page is loaded, since the build asks the host. On such a device
    // the whole "no_pna" part is missing, including the header inside it.
    for (int nPNA : {0, 1}) {
        g_nPNA = nPNA;
        PageFile("<xhtml><header>a</header><no_pna><header>b</header></no_pna></xhtml>");
        EXPECT_EQ(Words(), (nPNA ? WORDS{"a"} : WORDS{"a", "b"}));
        pScreen->Deactivate();
    }
}

TEST_F(ZQUIXHTML, RightToLeftLinesStartAtTheRightEdge)
{
    theDictionary.bR2L = 1;
    PageFile("<xhtml><body>first second third fourth fifth sixth seventh eighth</body></xhtml>");
    std::vector<BUILT> a = Built();
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a[0].X + a[0].W, 200) << "the first word at the right edge";
    EXPECT_LT(a[1].X, a[0].X) << "words run leftwards";
    // Looks for the first word whose Y differs from the first line's. The line's own empty end
    // widget is passed over.
    int nSecondLine = -1;
    for (size_t i = 1; i < a.size(); i++)
        if (!a[i].sText.empty() && a[i].Y != a[0].Y) {
            nSecondLine = int(i);
            break;
        }
    ASSERT_GT(nSecondLine, 0);
    EXPECT_EQ(a[size_t(nSecondLine)].X + a[size_t(nSecondLine)].W, 200);
    // The widget just before the second line is the empty one that ends the first, so the last
    // word is two back. Mirrored, the spare pixel is at the left, so the word stops at 1 and not
    // at 0.
    EXPECT_EQ(a[size_t(nSecondLine - 2)].X, 1) << "a stretched line ends at the left edge";
}

TEST_F(ZQUIXHTML, ALayerWithoutFontUsesTheStyleFontOrWarns)
{
    size_t nBoxes = TRACECAPTURE::aBoxes.size();
    // The header's style brings its own bold font and can be built. The bare text has neither a
    // style font nor a layer font, so it gets no widget and causes the warning.
    PageFile("<xhtml><header>bold</header>plain</xhtml>", "");
    EXPECT_EQ(Words(), (WORDS{"bold"}));
    EXPECT_EQ(TRACECAPTURE::aBoxes.size(), nBoxes + 1) << "one warning for the build";
}

TEST_F(ZQUIXHTML, TranslatedAndReplacedTexts)
{
    theDictionary.AddReplacement(u"$name$", u"Zerv");
    // The replacement is made with i18n off as well: "$name$ on" becomes "Zerv on".
    PageFile("<xhtml><header i18n='on'>Key</header><header i18n='off'>$name$ on</header>"
             "</xhtml>");
    // The replacements belong to the shared dictionary and are cleared before the check. The built
    // widgets already hold the replaced text.
    theDictionary.ClearReplacements();
    EXPECT_EQ(Words(), (WORDS{"Key", "Zerv on"}));
}

using ZQUIXHTMLDeathTest = ZQUIXHTML;

// The alias gives the same fixture a name ending in DeathTest, which makes googletest run this
// suite before the others.
TEST_F(ZQUIXHTMLDeathTest, UnknownElementsAttributesAndBadPagesAreFatal)
{
    struct CASE {
        const char* szPage;
        const char* szReport;
    };
    const CASE aCases[] = {
        {"<xhtml><b>x</b></xhtml>", "CheckStyleName\\(pName\\)"},
        {"<xhtml><p align='middle'>x</p></xhtml>", "false"},
        {"<xhtml><p colour='red'>x</p></xhtml>", "false"},
        {"<xhtml><p i18n='maybe'>x</p></xhtml>", "false"},
        {"<xhtml><image bmp='pic.bmp' y=3/></xhtml>", "false"},
        {"<xhtml><p></q></p></xhtml>", "XMLERROR#6 @line 1 column"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szPage);
        Write("page.xml", c.szPage);
        // Screen() runs in a child process that is expected to die, so nothing is loaded here and
        // no Deactivate() is needed. The report is a regular expression, hence the escaped
        // brackets in the first case.
        EXPECT_DEATH(Screen("FILENAME=\"page.xml\" FONT=\"tahoma\""), c.szReport);
    }
}

TEST_F(ZQUIXHTML, PageFontSizesAreBounded)
{
    struct CASE {
        const char* szSize;
        int nSize;
    };
    // Sizes are held between -1000 and 1000. The first value is too large for a 32-bit integer and
    // must still end at 1000 instead of wrapping round; 40 lies inside the range and passes
    // unchanged.
    const CASE aCases[] = {{"99999999999", 1000}, {"1001", 1000}, {"-5000", -1000}, {"40", 40}};
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szSize);
        PageFile(std::string("<xhtml><text align=left fontsize='") + c.szSize +
                 "'>a</text></xhtml>");
        ASSERT_EQ(Built().size(), 1u);
        // The height of an aligned row equals its font size, so a negative size shows up here as a
        // negative height.
        EXPECT_EQ(Built()[0].H, c.nSize);
        pScreen->Deactivate();
    }
}
