/*
 * Checks how ::INDEXER turns names and typed words into a common form and compares them. Three
 * text tables steer this: character rules with prefix words, separators, and collation codes. The
 * fixture loads the shipped ones through theFileSystem, while the parser tests feed small tables
 * straight into ParseTables. On top of the tables come word matching, the choice between a name
 * and its bracketed alternative, and sorting by code arrays. Message boxes are caught by a hook,
 * so a warning during loading becomes something a test can count.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gpslib/geodb/indexer.h"
#include "gpslib/globals/formatting.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "tests/tools/tempdir.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The hook is a plain function without a fixture pointer, so the texts go into a variable of the
// file. SetUp empties it before each test.
std::vector<std::u16string> aBoxes;
int RecordBox(const char16_t* pText, const char16_t*, UINT)
{
    aBoxes.push_back(pText);
    return 1;
}

// An owning word list as SplitQueryWords makes it.
struct WORDS {
    explicit WORDS(std::initializer_list<const char16_t*> a)
    {
        // The list owns its strings, so the literals are copied first.
        for (const char16_t* p : a)
            list.Add(WStrDup(p));
    }
    textlistof<char16_t> list;
};

// Takes over an allocated string and frees it. A null pointer turns into a visible text, so a
// mismatch prints something readable.
std::u16string Take(char16_t* p)
{
    std::u16string s = p ? p : u"<null>";
    ZQFree(p);
    return s;
}

// The shipped tables, read through the engine file system from the source tree's data.
class INDEXER : public testing::Test
{
protected:
    // The hook has to be in place before Load, or a warning about a table would go uncounted. Load
    // also needs theFileSystem, which is created after the program folder points at the data.
    void SetUp() override
    {
        aBoxes.clear();
        ZQOSSetMessageBoxHook(RecordBox);
        sOldFolder = ZQGetProgramFolderPath();
        ZQSetProgramFolder(ZQ_SOURCE_DIR "/data");
        theFileSystem = new ZQFILESYS();
        indexer.Load(INDEXER_CHARMAP_FILE, INDEXER_SEPARATORS_FILE, INDEXER_COLLATION_FILE);
    }
    void TearDown() override
    {
        delete theFileSystem;
        theFileSystem = nullptr;
        ZQSetProgramFolder(sOldFolder.c_str());
        ZQOSSetMessageBoxHook(nullptr);
    }
    bool Match(const char16_t* pName, std::initializer_list<const char16_t*> aWords)
    {
        WORDS words(aWords);
        return indexer.MatchQuery(pName, &words.list) != 0;
    }
    ::INDEXER indexer;
    std::string sOldFolder;
};

TEST_F(INDEXER, ShippedTablesLoadWithoutWarnings)
{
    EXPECT_TRUE(aBoxes.empty());
    EXPECT_GT(indexer.GetRuleCount(), 100);
    EXPECT_GT(indexer.GetCollationCount(), 100);
    ASSERT_EQ(indexer.GetPrefixWordCount(), 2);
    EXPECT_EQ(std::u16string(indexer.GetPrefixWord(0)), u"l'");
    EXPECT_EQ(std::u16string(indexer.GetPrefixWord(1)), u"d'");
    EXPECT_EQ(std::u16string(indexer.GetSeparators()), u" \t-,./()&\r\n");
    struct CASE {
        char16_t c, to;
    };
    // The apostrophe maps to # and so stays recognisable inside a mapped word. A character without
    // a rule, like x, maps to itself.
    const CASE aCases[] = {{u'\u00C1', u'A'}, {u'\u00E9', u'e'}, {u'\u0141', u'L'},
                           {u'\u017E', u'z'}, {u'\'', u'#'},     {u'x', u'x'}};
    for (const CASE& c : aCases)
        EXPECT_EQ(indexer.MapChar(c.c), c.to) << int(c.c);
}

TEST_F(INDEXER, MatchesQueriesWordByWord)
{
    struct CASE {
        const char16_t* pName;
        std::initializer_list<const char16_t*> aWords;
        bool bMatch;
        const char* szWhy;
    };
    // One name word can serve only one query word. If "st" took Strand first, "str" would be left
    // with St, which does not begin with it, and the match would fail. Taking longer query words
    // first avoids that.
    const CASE aCases[] = {
        {u"\u00C1lvaro", {u"alvaro"}, true, "accents fold to the base letter"},
        {u"\u00C1lvaro", {u"alv"}, true, "a query word is a word's beginning"},
        {u"O'Neil", {u"oneil"}, true, "the apostrophe disappears"},
        {u"Strand St", {u"st", u"str"}, true, "the longer query word claims strand first"},
        {u"Strand St", {u"str", u"st"}, true, "whatever order it was typed in"},
        {u"Strand St", {u"st", u"st"}, true, "two words begin with st"},
        {u"Strand Road", {u"st", u"st"}, false, "a word given twice needs two words"},
        {u"Strand Road", {u"road", u"x"}, false, "every query word must match"},
        {u"Rue de la Paix", {u"paix", u"rue"}, true, "words in any order"},
        {u"Saint-Denis", {u"denis"}, true, "the hyphen separates"},
        {u"Main", {}, true, "an empty query matches"},
        {u"Main", {u"mains"}, false, "a query word longer than the name word"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(Match(c.pName, c.aWords), c.bMatch);
    }
}

TEST_F(INDEXER, LongQueriesAndNamesAreCutAtTwentyWords)
{
    // The name and the query both hold the 25 words wa to wy.
    std::u16string sName;
    WORDS words({});
    for (int i = 0; i < 25; i++) {
        sName += u"w" + std::u16string(1, char16_t(u'a' + i)) + u" ";
        words.list.Add(WStrDup((u"w" + std::u16string(1, char16_t(u'a' + i))).c_str()));
    }
    // The first 20 query words are matched; the rest (which the name holds only after its
    // 20th word) are left out instead of failing the match.
    EXPECT_EQ(indexer.MatchQuery(sName.c_str(), &words.list), 1);
    EXPECT_FALSE(Match(sName.c_str(), {u"wy"})); // the 25th word of the name takes no part
}

TEST_F(INDEXER, SortsAccentedLettersAfterTheirBaseLetter)
{
    std::vector<std::u16string> aNames = {u"Bonn",   u"\u00C1lvaro", u"Azur",
                                          u"Aachen", u"Alvaro",      u"Zell"};
    std::sort(aNames.begin(), aNames.end(),
              [this](const std::u16string& a, const std::u16string& b) {
                  DWORD* pA = indexer.MapString(a.c_str());
                  DWORD* pB = indexer.MapString(b.c_str());
                  int n = CompareCodes(pA, pB);
                  ZQFree(pA);
                  ZQFree(pB);
                  return n < 0;
              });
    const std::vector<std::u16string> aSorted = {u"Aachen",      u"Alvaro", u"Azur",
                                                 u"\u00C1lvaro", u"Bonn",   u"Zell"};
    EXPECT_EQ(aNames, aSorted);
}

TEST_F(INDEXER, CompareCodesOrdersArrays)
{
    // Arrays end with a zero, which makes a shorter array smaller than a longer one with the same
    // beginning. The value 0x80000000 must count as large, so the comparison has to be unsigned. A
    // null pointer sorts before an array and equals another null.
    const DWORD a[] = {0x410000, 0x420000, 0};
    const DWORD ab[] = {0x410000, 0x420000, 0x430000, 0};
    const DWORD high[] = {0x80000000, 0};
    struct CASE {
        const DWORD* pA;
        const DWORD* pB;
        int n;
    };
    const CASE aCases[] = {{a, a, 0},        {a, ab, -1},     {ab, a, 1},           {a, high, -1},
                           {nullptr, a, -1}, {a, nullptr, 1}, {nullptr, nullptr, 0}};
    for (const CASE& c : aCases)
        EXPECT_EQ(CompareCodes(c.pA, c.pB), c.n);
}

TEST_F(INDEXER, SplitAltNameGivesThePartTheQueryMatched)
{
    struct CASE {
        const char16_t* pName;
        std::initializer_list<const char16_t*> aWords;
        const char16_t* pResult;
    };
    // Each part before a comma is decided separately. For "elsene", Brussel does not match, so the
    // first part keeps Bruxelles, while the second part takes Elsene from its brackets. When
    // nothing matches, the main names stay.
    const CASE aCases[] = {
        {u"Main St [Hauptstr]", {u"haupt"}, u"Hauptstr"},
        {u"Main St [Hauptstr]", {u"main"}, u"Main St"},
        {u"Main St [Hauptstr]", {u"nothing"}, u"Main St"},
        {u"Plain Name", {u"x"}, u"Plain Name"},
        {u"Bruxelles [Brussel], Ixelles [Elsene]", {u"elsene"}, u"Bruxelles, Elsene"},
        {u"Open [Unclosed", {u"unclosed"}, u"Unclosed"},
        {u"[Alt]", {u"alt"}, u"Alt"},
        {u"A [B]x", {u"b"}, u"B, "},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.pName, c.pName + ZQStrLenW(c.pName)));
        WORDS words(c.aWords);
        // The copy is handed over to SplitAltName, and the test frees only the result.
        EXPECT_EQ(Take(indexer.SplitAltName(WStrDup(c.pName), &words.list)), c.pResult);
    }
    WORDS words({u"x"});
    EXPECT_EQ(indexer.SplitAltName(nullptr, &words.list), nullptr);
    // Many groups: the result is cut at 1023 characters, not written past its buffer.
    std::u16string sLong;
    // Even with the brackets gone, 400 parts of "Name, " make about 2400 characters, well over the
    // limit.
    for (int i = 0; i < 400; i++)
        sLong += u"Name [Alt], ";
    EXPECT_EQ(Take(indexer.SplitAltName(WStrDup(sLong.c_str()), &words.list)).size(), 1023u);
}

TEST_F(INDEXER, MatchQueryWordSkipsPrefixWords)
{
    struct CASE {
        const char16_t* pText;
        const char16_t* pWord;
        DWORD nMask;
        int bExact;
    };
    // The mask has one bit per word of the text, the lowest for the first. In "Place de l'eglise"
    // the third word matches, giving 4. The word may be met with its prefix or after it, and the
    // exact flag is set only if the query word reaches the end of the word.
    const CASE aCases[] = {
        {u"l'eglise", u"eglise", 1, 1},
        {u"l'eglise", u"l'egl", 1, 0},
        {u"L'Eglise", u"l'eglise", 1, 1},
        {u"Place de l'eglise", u"egl", 4, 0},
        {u"Rue d'Alsace", u"alsace", 2, 1},
        {u"Rue d'Alsace", u"rue", 1, 1},
        {u"Rue d'Alsace", u"paris", 0, 0},
        // The whole word with its apostrophe dropped, as typed words are normalised; the
        // typographic apostrophe, and the apostrophe already mapped as inline indexes keep it.
        {u"l'eglise", u"leglise", 1, 1},
        {u"l'eglise", u"legl", 1, 0},
        {u"cap-d'ail", u"dail", 2, 1},
        {u"cap-d\u2019ail", u"ail", 2, 1},
        {u"cap-d\u2019ail", u"dail", 2, 1},
        {u"cap-d#ail", u"ail", 2, 1},
        {u"cap-d#ail", u"dai", 2, 0},
        {u"cap-d#ail", u"da", 2, 0},
    };
    for (const CASE& c : aCases) {
        // The start value is neither 0 nor 1, so the flag must be written even when nothing
        // matches.
        int bExact = -1;
        EXPECT_EQ(indexer.MatchQueryWord(c.pText, c.pWord, &bExact), c.nMask);
        EXPECT_EQ(bExact, c.bExact);
    }
    std::u16string sMany; // x00 x01 ... x39
    for (int i = 0; i < 40; i++)
        sMany += u"x" + std::u16string(1, char16_t(u'0' + i / 10)) +
                 std::u16string(1, char16_t(u'0' + i % 10)) + u" ";
    int bExact = 0;
    EXPECT_EQ(indexer.MatchQueryWord(sMany.c_str(), u"x00", &bExact), 1u);
    // Word 32 uses bit 31, the last one in the mask. Word 33 has no bit left, so it gives 0 even
    // though the text contains it.
    EXPECT_EQ(indexer.MatchQueryWord(sMany.c_str(), u"x31", &bExact), 0x80000000u); // 32nd
    EXPECT_EQ(indexer.MatchQueryWord(sMany.c_str(), u"x32", &bExact), 0u);          // 33rd
}

TEST_F(INDEXER, MakeQueryWordsNormalisesAsTheIndexesStore)
{
    struct CASE {
        const char16_t* pTyped;
        std::vector<std::u16string> aWords;
    } aCases[] = {
        {u"Cap d\u2019Ail", {u"cap", u"dail"}},
        {u"Cap-d'Ail", {u"cap", u"dail"}},
        {u"\u00C8ze  \u00C9GLISE", {u"eze", u"eglise"}},
        {u"' \u2019 x", {u"x"}}, // words left empty are dropped
        {u"", {}},
    };
    for (const CASE& c : aCases) {
        // The word list belongs to the caller.
        std::unique_ptr<textlistof<char16_t>> p(indexer.MakeQueryWords(c.pTyped));
        std::vector<std::u16string> a;
        for (int i = 0; i < p->GetCount(); i++)
            a.push_back(p->Get(i));
        EXPECT_EQ(a, c.aWords);
    }
}

TEST_F(INDEXER, ParsesRuleLines)
{
    ::INDEXER x;
    x.ParseTables(u"* comment=ignored\r\n\r\nA=\u00C0\u00C1 rest\nnoequals\n=X\n&=first\n"
                  u"&=Le,La\nA=\u00C0Q\n",
                  u" ,", u"# comment\r\n\u00C1 = A +7\n\u00C0=A\nQ=ZY+3\n=B+1\n");
    EXPECT_EQ(x.MapChar(u'\u00C0'), u'A');
    EXPECT_EQ(x.MapChar(u'\u00C1'), u'A');
    EXPECT_EQ(x.MapChar(u'r'), u'r'); // only the first token counts
    EXPECT_EQ(x.MapChar(u'Q'), u'A');
    EXPECT_EQ(x.GetRuleCount(), 4);       // the repeated À is kept but never used
    ASSERT_EQ(x.GetPrefixWordCount(), 2); // the last prefix line counts, lower-cased
    EXPECT_EQ(std::u16string(x.GetPrefixWord(0)), u"le");
    // Prefix words are compared without regard to case: "LAvoir" begins with "la", the second
    // prefix. A single L is too short for either.
    EXPECT_EQ(x.FindPrefixWord(u"LAvoir"), 1);
    EXPECT_EQ(x.GetPrefixLength(u"Lenormand"), 2);
    EXPECT_EQ(x.FindPrefixWord(u"L"), -1);
    // A code holds the base letter in the upper 16 bits and the weight below. For A, 0x41, with
    // weight 7 that is 0x410007.
    EXPECT_EQ(x.GetCollationCode(u'\u00C1'), (DWORD(u'A') << 16) + 7);
    EXPECT_EQ(x.GetCollationCode(u'\u00C0'), DWORD(u'A') << 16); // no "+N": weight 0
    EXPECT_EQ(x.GetCollationCode(u'Q'), DWORD(u'Z') << 16 | 3);  // the first base counts
    // The letter b has no line in the table, so its code is its own value with weight 0.
    EXPECT_EQ(x.GetCollationCode(u'b'), DWORD(u'b') << 16);
}

TEST_F(INDEXER, RuleAndLineLimits)
{
    std::u16string sMap;
    for (int i = 0; i < 600; i++)
        sMap += u"x=" + std::u16string(1, char16_t(0x4E00 + i)) + u"\n";
    sMap += u"A=" + std::u16string(300, u'\u00C0') + u"\u00C1\n"; // cut at 255 characters
    ::INDEXER x;
    x.ParseTables(sMap.c_str(), u"", u"");
    EXPECT_EQ(x.GetRuleCount(), INDEXER_MAX_RULES);
    // Rules are taken in order until the table is full. Number 510, counting from 0, is still in
    // and 511 is not, so the limit is 511 rules.
    EXPECT_EQ(x.MapChar(char16_t(0x4E00 + 510)), u'x');
    EXPECT_EQ(x.MapChar(char16_t(0x4E00 + 511)), char16_t(0x4E00 + 511));
    ::INDEXER y;
    y.ParseTables((u"A=" + std::u16string(300, u'\u00C0') + u"\u00C1\n").c_str(), nullptr, nullptr);
    EXPECT_EQ(y.MapChar(u'\u00C1'), u'\u00C1');
    std::u16string sPrefix = u"&=" + std::u16string(300, u'p');
    y.ParseTables(sPrefix.c_str(), u" ", nullptr);
    ASSERT_EQ(y.GetPrefixWordCount(), 1);
    EXPECT_EQ(ZQStrLenW(y.GetPrefixWord(0)), 253); // the line keeps 255 characters
}

TEST_F(INDEXER, MissingFilesLeaveEmptyTablesWithAWarning)
{
    aBoxes.clear();
    std::string sDir = ZQMakeTempDir("indexer");
    {
        std::ofstream f(sDir + "/seps.txt", std::ios::binary);
        // The length is given because the text contains zero bytes. After the two-byte mark come a
        // space and a hyphen in UTF-16, then one stray byte.
        f.write("\xFF\xFE \x00-\x00x", 7); // odd length: the half character is dropped
    }
    delete theFileSystem;
    ZQSetProgramFolder(sDir.c_str());
    theFileSystem = new ZQFILESYS();
    ::INDEXER x;
    x.Load("nomap.txt", "seps.txt", "nocollation.txt");
    // One box for each of the two missing tables. The separators load in spite of their
    // neighbours.
    EXPECT_EQ(aBoxes.size(), 2u);
    EXPECT_EQ(x.GetRuleCount(), 0);
    EXPECT_EQ(std::u16string(x.GetSeparators()), u" -");
    EXPECT_EQ(x.MapChar(u'\u00C1'), u'\u00C1');
}

TEST_F(INDEXER, LoadWithoutFileSystemIsFatal)
{
    // The pointer is kept aside and put back at the end, so that TearDown deletes the file system
    // the fixture created.
    ZQFILESYS* pFs = theFileSystem;
    theFileSystem = nullptr;
    ::INDEXER x;
    ZQOSSetMessageBoxHook(nullptr); // the report goes to the error stream
    // The report is also written into the program folder: a folder of its own, never the
    // shipped data the fixture reads.
    std::string sReports = ZQMakeTempDir("indexer_fatal");
    ZQSetProgramFolder(sReports.c_str());
    EXPECT_DEATH(x.Load("a", "b", "c"), "pFs");
    ZQSetProgramFolder(ZQ_SOURCE_DIR "/data");
    theFileSystem = pFs;
}

TEST_F(INDEXER, LowerCharsAndFindStringNoCase)
{
    char16_t a[] = u"\u00C9COLE";
    // The count limits the change to the first two characters, so OLE stays in capitals. The
    // accented letter is lowered too.
    LowerChars(a, 2);
    EXPECT_EQ(std::u16string(a), u"\u00E9cOLE");
    textlistof<char> l;
    l.Add(StrDup("Restaurant"));
    l.Add(StrDup("Hotel"));
    l.Add(StrDup("HOTEL"));
    // This compares pointers: the result is the list's own string, not a copy, and the first of
    // the two equal entries. The whole string has to match, so "Hotels" finds nothing.
    EXPECT_EQ(FindStringNoCase(&l, "hotel"), l.Get(1));
    EXPECT_EQ(FindStringNoCase(&l, "Hotels"), nullptr);
    EXPECT_EQ(FindStringNoCase(&l, nullptr), nullptr);
}

} // namespace
