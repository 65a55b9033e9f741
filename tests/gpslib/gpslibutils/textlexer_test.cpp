#include "gpslib/gpslibutils/textlexer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

typedef std::vector<std::vector<std::string>> LINES;

// Every line the lexer hands out over a writable copy of the text, as field texts.
static LINES Lex(const std::string& sText, bool bStrip = true)
{
    std::vector<char> aText(sText.begin(), sText.end());
    aText.push_back(0);
    TextLexer lexer(aText.data(), int(sText.size()));
    lexer.bStripBlanks = bStrip ? 1 : 0;
    LINES lines;
    while (FIELDLIST* pFields = lexer.NextLine()) {
        std::vector<std::string> fields;
        for (int i = 0; i < pFields->GetCount(); i++)
            fields.push_back((*pFields)[i]);
        delete pFields;
        lines.push_back(fields);
        EXPECT_EQ(lexer.nLines, int(lines.size()));
    }
    EXPECT_EQ(lexer.NextLine(), nullptr); // stays at the end
    return lines;
}

static std::vector<std::string> Split(std::string sLine, char cSeparator)
{
    std::unique_ptr<FIELDLIST> pFields(SplitFields(&sLine[0], cSeparator));
    std::vector<std::string> fields;
    for (int i = 0; i < pFields->GetCount(); i++)
        fields.push_back((*pFields)[i]);
    return fields;
}

TEST(TEXTLEXER, FieldsOfOneLine)
{
    struct CASE {
        const char* szLine;
        char cSeparator;
        std::vector<std::string> expected;
    } aCases[] = {
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {"", ',', {""}},
        {"\"x, y\",z", ',', {"x, y", "z"}},
        {"\"ab\"\"cd\",x", ',', {"ab", "x"}}, // the second quote is past the field's end
        {"\"ab\" tail,x", ',', {"ab", "x"}},  // what follows the closing quote is dropped
        {"a\"b,c", ',', {"a\"b", "c"}},       // a quote inside an unquoted field is text
        {"a,\"b,c", ',', {"a", "b,c"}},       // an unclosed quote runs to the end
        {"a,\"", ',', {"a", ""}},
        {"1.2.3", '.', {"1", "2", "3"}},
        {"go left now", ' ', {"go", "left", "now"}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szLine);
        EXPECT_EQ(Split(c.szLine, c.cSeparator), c.expected);
    }
}

TEST(TEXTLEXER, LinesAndTheirEnds)
{
    struct CASE {
        const char* szWhat;
        std::string sText;
        bool bStrip;
        LINES expected;
    } aCases[] = {
        {"LF ends", "a,b\nc\n", true, {{"a", "b"}, {"c"}}},
        {"no final line end", "a\nb,c", true, {{"a"}, {"b", "c"}}},
        {"CR then CR LF: a line, then an empty line", "a\r\r\nb", true, {{"a"}, {""}, {"b"}}},
        {"CR LF is one end", "a\r\nb\r\n", true, {{"a"}, {"b"}}},
        {"an empty line gives one empty field", "\n\nx", true, {{""}, {""}, {"x"}}},
        {"a zero byte ends the text", std::string("a\n\0b\n", 5), true, {{"a"}}},
        {"blanks stripped everywhere", " a\tb ,\"x, y\"", true, {{"ab", "x,y"}}},
        {"a quote after a blank opens no quoted field", "a, \"x, y\"", true, {{"a", "\"x", "y\""}}},
        {"blanks kept", " a b ,\"x, y\"", false, {{" a b ", "x, y"}}},
        {"empty text", "", true, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(Lex(c.sText, c.bStrip), c.expected);
    }
}

TEST(TEXTLEXER, NeverTouchesABytePastTheLength)
{
    // The text is the first bytes of a buffer whose next bytes must stay as they are: no
    // terminator is written there and none is looked for.
    struct CASE {
        const char* szBuffer;
        int nLength;
        LINES expected;
    } aCases[] = {
        {"a,b|c", 3, {{"a", "b"}}},
        {"ab\r|\n", 3, {{"ab"}}}, // a CR at the end is not paired with what follows
        {"ab\n|x", 3, {{"ab"}}},
        {"|zzz", 0, {}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szBuffer);
        std::string sBuffer = c.szBuffer;
        std::string sAfter = sBuffer.substr(size_t(c.nLength));
        std::unique_ptr<char[]> pText(new char[size_t(c.nLength) + 1]);
        memcpy(pText.get(), sBuffer.data(), size_t(c.nLength));
        pText[size_t(c.nLength)] = 'Z'; // must never be read as the text's end
        TextLexer lexer(pText.get(), c.nLength);
        LINES lines;
        while (FIELDLIST* pFields = lexer.NextLine()) {
            std::vector<std::string> fields;
            for (int i = 0; i < pFields->GetCount(); i++)
                fields.push_back((*pFields)[i]);
            delete pFields;
            lines.push_back(fields);
        }
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(pText[size_t(c.nLength)], 'Z');
        EXPECT_EQ(lexer.nPos, c.nLength);
    }
}

TEST(TEXTLEXER, FieldsPointIntoTheCallersText)
{
    char aText[] = "k,v\nx";
    TextLexer lexer(aText, int(sizeof(aText) - 1));
    EXPECT_EQ(lexer.bStripBlanks, 1u);
    FIELDLIST* pFields = lexer.NextLine();
    ASSERT_EQ(pFields->GetCount(), 2);
    EXPECT_EQ((*pFields)[0], aText);
    EXPECT_EQ((*pFields)[1], aText + 2);
    EXPECT_EQ(aText[1], 0); // cut in place
    EXPECT_EQ(aText[3], 0);
    delete pFields;
}
