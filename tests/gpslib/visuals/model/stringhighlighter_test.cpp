// The query-part highlighter over a small character map: which parts of a row's first line
// are marked, and the bounds that keep long typed texts and long rows safe.
#include <gtest/gtest.h>

#include "gpslib/visuals/model/stringhighlighter.h"

#include "gpslib/geodb/indexer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <string>
#include <vector>

namespace highlightertest
{

// Accented vowels fold to plain ones (of the capitals only A and E), "l'" and "d'" are skip
// prefixes, blanks, hyphens and commas separate words.
const INDEXER& Charmap()
{
    static INDEXER* p = nullptr;
    if (!p) {
        p = new INDEXER;
        p->ParseTables(
            u"A=\u00c1\nE=\u00c9\na=\u00e1\u00e0\u00e2\ne=\u00e9\u00e8\nu=\u00fa\u00fc\n&=l' d'\n",
            u" -,", u"");
    }
    return *p;
}

textlistof<char16_t>* Words(const std::vector<std::u16string>& l)
{
    auto* p = new textlistof<char16_t>;
    for (const auto& s : l)
        p->Add(WStrDup(s.c_str()));
    return p;
}

std::u16string Highlighted(const std::vector<std::u16string>& parts, const char16_t* pText)
{
    STRINGHIGHLIGHTER h;
    h.SetIndexer(&Charmap());
    textlistof<char16_t>* pWords = Words(parts);
    h.SetQuery(pWords);
    delete pWords;
    char16_t* p = h.Highlight(pText);
    std::u16string s = p ? p : u"<null>";
    ZQFree(p);
    return s;
}

std::u16string Numbered(const char16_t* pStem, int nFrom, int nTo)
{
    std::u16string s;
    for (int i = nFrom; i <= nTo; i++) {
        if (!s.empty())
            s += u' ';
        s += pStem;
        for (char c : std::to_string(i))
            s += char16_t(c);
    }
    return s;
}

std::vector<std::u16string> NumberedList(const char16_t* pStem, int nFrom, int nTo)
{
    std::vector<std::u16string> l;
    for (int i = nFrom; i <= nTo; i++) {
        std::u16string s = pStem;
        for (char c : std::to_string(i))
            s += char16_t(c);
        l.push_back(s);
    }
    return l;
}

} // namespace highlightertest
using namespace highlightertest;

TEST(STRINGHIGHLIGHTER, MarksTheMatchedPartsOfTheFirstLine)
{
    struct CASE {
        std::vector<std::u16string> parts;
        const char16_t* pText;
        const char16_t* pWant;
    };
    const CASE cases[] = {
        // The longer part takes its word first; the shorter finds no other word.
        {{u"ma", u"main"}, u"Main Street", u"^Main^ Street"},
        {{u"st", u"ma"}, u"Main Street", u"^Ma^in ^St^reet"},
        // A skip prefix stays unmarked.
        {{u"arc"}, u"Rue de l'Arc", u"Rue de l'^Arc^"},
        {{u"eau"}, u"d'Eau Vive", u"d'^Eau^ Vive"},
        // A match that ends the text is closed after its last character.
        {{u"str"}, u"Main Str", u"Main ^Str^"},
        {{u"vaduz"}, u"Vaduz", u"^Vaduz^"},
        // Only the first line is searched.
        {{u"vad"}, u"Vaduz\nVaduz, Liechtenstein", u"^Vad^uz\nVaduz, Liechtenstein"},
        {{u"lie"}, u"Vaduz\nLiechtenstein", u"Vaduz\nLiechtenstein"},
        // Accents and case fold through the character map and the case tables; the text
        // keeps its own characters.
        {{u"stadt"}, u"St\u00e4dtle", u"St\u00e4dtle"},
        {{u"vadu"}, u"V\u00c1D\u00dbZ", u"V\u00c1D\u00dbZ"},
        {{u"vadu"}, u"V\u00e1d\u00fcz", u"^V\u00e1d\u00fc^z"},
        {{u"\u00e9cole"}, u"\u00c9COLE", u"^\u00c9COLE^"},
        {{u"ecole"}, u"\u00c9cole", u"^\u00c9cole^"},
        // A part marks one word only; a word takes one part.
        {{u"ba"}, u"Bahn Bach", u"^Ba^hn Bach"},
        {{u"ba", u"ba"}, u"Bahn Bach", u"^Ba^hn ^Ba^ch"},
        // Words begin after any separator; a text of separators has none.
        {{u"gasse"}, u"Alte-Gasse,Nord", u"Alte-^Gasse^,Nord"},
        {{u"a"}, u" - , ", u" - , "},
        {{u"x"}, u"", u""},
        // No parts: a copy.
        {{}, u"Main Street", u"Main Street"},
        // A part longer than the word does not match.
        {{u"mains"}, u"Main", u"Main"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Highlighted(c.parts, c.pText), c.pWant);
}

TEST(STRINGHIGHLIGHTER, NullTextGivesNull)
{
    EXPECT_EQ(Highlighted({u"a"}, nullptr), u"<null>");
    EXPECT_EQ(Highlighted({}, nullptr), u"<null>");
}

TEST(STRINGHIGHLIGHTER, WordStartsStopAtTheLineFeed)
{
    STRINGHIGHLIGHTER h;
    h.SetIndexer(&Charmap());
    int a[10];
    const char16_t* pText = u" ab-cd,,e\nfg hi";
    EXPECT_EQ(h.FindWordStarts(pText, ZQStrLenW(pText), a, 9), 3);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 4);
    EXPECT_EQ(a[2], 8);
    EXPECT_EQ(a[3], -1);
    EXPECT_EQ(h.MatchAt(u"l'arc", u"arc", 3), 2);
    EXPECT_EQ(h.MatchAt(u"arc", u"arc", 3), 0);
    EXPECT_EQ(h.MatchAt(u"ar", u"arc", 3), -1);
}

// Typed texts of any length: the parts, the words of a row and the marks are bounded.
TEST(STRINGHIGHLIGHTER, LongQueriesAndRowsStayBounded)
{
    struct CASE {
        int nParts;
        int nKept;
    };
    for (CASE c : {CASE{19, 19}, CASE{20, 19}, CASE{50, 19}}) {
        STRINGHIGHLIGHTER h;
        textlistof<char16_t>* pWords = Words(NumberedList(u"w", 1, c.nParts));
        h.SetQuery(pWords);
        delete pWords;
        EXPECT_EQ(h.GetPartCount(), c.nKept) << c.nParts;
    }
    // Eight parts marked at most, longest first: two words stay plain.
    std::u16string sText = Numbered(u"w", 1, 10);
    std::u16string sWant = u"^w1^ ^w2^ ^w3^ ^w4^ ^w5^ ^w6^ ^w7^ w8 w9 ^w10^"; // w10 is longest
    EXPECT_EQ(Highlighted(NumberedList(u"w", 1, 10), sText.c_str()), sWant);
    // Words after the 49th of a line are not looked at.
    std::u16string sLong = Numbered(u"x", 1, 60);
    EXPECT_EQ(Highlighted({u"x50"}, sLong.c_str()), sLong);
    std::u16string sMarked = Highlighted({u"x49"}, sLong.c_str());
    EXPECT_NE(sMarked.find(u"^x49^"), std::u16string::npos);
    // A query of 50 words on a row of 50 words: no overflow, at most eight marks.
    std::u16string sFifty = Numbered(u"y", 1, 50);
    std::u16string sOut = Highlighted(NumberedList(u"y", 1, 50), sFifty.c_str());
    int nMarks = 0;
    for (char16_t ch : sOut)
        nMarks += ch == u'^';
    EXPECT_EQ(nMarks, 16);
}
