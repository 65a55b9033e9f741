#include "gpslib/poimanager/userpoi/kmlxml.h"

#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kmlxml_test
{

// A parse over a writable copy that stays alive as long as the tree.
struct PARSED {
    explicit PARSED(const std::string& sText) : aText(sText.begin(), sText.end())
    {
        aText.push_back(0);
        nResult = XMLDOC::Parse(&doc, aText.data());
    }
    std::vector<char> aText;
    XMLDOC doc;
    int nResult;
};

TEST(XMLDOC, ReadsElementsAttributesTextAndCData)
{
    PARSED p("<?xml version=\"1.0\"?>\n<?pi?>\n<kml a=\"1\" b = \"x y\" Id=\"3\">\n"
             "  <name>Hello </name>\n  <d><![CDATA[<b>&amp;</b>]]></d>\n"
             "  <name>second</name>\n  <e>  lead</e>\n</kml>trailing text");
    ASSERT_NE(p.nResult, 0) << p.doc.szMessage;
    XMLNODE* pRoot = p.doc.pRootNode;
    EXPECT_STREQ(pRoot->szName, "kml");
    EXPECT_EQ(pRoot->szValue, nullptr);
    ASSERT_EQ(pRoot->lAttributes.GetCount(), 3);
    EXPECT_STREQ(pRoot->FindAttribute("a")->szValue, "1");
    EXPECT_STREQ(pRoot->lAttributes[1]->szName, "b "); // a name runs to the equals sign
    EXPECT_STREQ(pRoot->lAttributes[1]->szValue, "x y");
    EXPECT_EQ(pRoot->FindAttribute("id"), nullptr);               // names are compared exactly
    EXPECT_STREQ(pRoot->FindChild("name")->szValue, "Hello ");    // the first of that name
    EXPECT_STREQ(pRoot->FindChild("d")->szValue, "<b>&amp;</b>"); // no entity decoding
    EXPECT_STREQ(pRoot->FindChild("e")->szValue, "lead");
    EXPECT_EQ(pRoot->FindChild("Name"), nullptr);
    EXPECT_EQ(pRoot->lChildren.GetCount(), 4);
}

TEST(XMLDOC, AttributeReadingStopsAtAValueWithoutQuotes)
{
    PARSED p("<a x=\"1\" y=2 z=\"3\"><b k=\"v\"></b></a>");
    ASSERT_NE(p.nResult, 0);
    EXPECT_EQ(p.doc.pRootNode->lAttributes.GetCount(), 1);
    EXPECT_STREQ(p.doc.pRootNode->FindChild("b")->FindAttribute("k")->szValue, "v");
}

TEST(XMLDOC, FailuresAndTheirMessages)
{
    struct CASE {
        const char* szText;
        const char* szMessage;
    } aCases[] = {
        {"", "< missing"},
        {"  text", "< missing"},
        {"<a", "> missing"},
        {"<?xml?", "> missing"},
        {"</a>", "</ unexpected"},
        {"<a></b>", "Node close tag mismatch"},
        {"<a></a", "> missing"},
        {"<a>x<b></b>y</a>", "Node has duplicated value"},
        {"<a>x<![CDATA[y]]></a>", "Node has duplicated (CDATA) value"},
        {"<a><![CDATA[never closed]></a>", "< missing"},
        {"<a>unterminated text", "< missing"},
        {"<a>", "< missing"},
        {"<a><!-- a comment --></a>", "Node close tag mismatch"},
        {"<a><b/></a>", "Node close tag mismatch"},
        {"<!DOCTYPE kml><kml></kml>", "< missing"}, // the declaration never closes
        {"<a><?pi?>text</a>", "< missing"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        PARSED p(c.szText);
        EXPECT_EQ(p.nResult, 0);
        EXPECT_EQ(p.doc.pRootNode, nullptr);
        EXPECT_STREQ(p.doc.szMessage ? p.doc.szMessage : "", c.szMessage);
    }
}

TEST(XMLDOC, NestingIsLimited)
{
    for (int nDepth : {int(XMLDOC_MAX_DEPTH), XMLDOC_MAX_DEPTH + 1, 100000}) {
        std::string sText;
        for (int i = 0; i < nDepth; i++)
            sText += "<a>";
        for (int i = 0; i < nDepth; i++)
            sText += "</a>";
        PARSED p(sText);
        EXPECT_EQ(p.nResult != 0, nDepth <= XMLDOC_MAX_DEPTH) << nDepth;
    }
}

TEST(XMLDOC, TreesAreLimitedInNodes)
{
    // Elements and attributes count alike: the root and its attribute, then elements.
    for (int nNodes : {int(XMLDOC_MAX_NODES), XMLDOC_MAX_NODES + 1}) {
        std::string sText = "<r k=\"v\">";
        for (int i = 2; i < nNodes; i++)
            sText += "<a></a>";
        sText += "</r>";
        PARSED p(sText);
        EXPECT_EQ(p.nResult != 0, nNodes <= XMLDOC_MAX_NODES) << nNodes;
        EXPECT_STREQ(p.nResult ? "" : p.doc.szMessage, p.nResult ? "" : "Document too large");
    }
}

TEST(XMLDOC, ParsingAgainDropsTheOldTree)
{
    char aFirst[] = "<a><b></b></a>", aSecond[] = "<c>";
    XMLDOC doc;
    ASSERT_NE(XMLDOC::Parse(&doc, aFirst), 0);
    EXPECT_EQ(XMLDOC::Parse(&doc, aSecond), 0);
    EXPECT_EQ(doc.pRootNode, nullptr);
}

TEST(XMLDOC, Utf8DupDecodesAndFallsBack)
{
    struct CASE {
        const char* szText;
        std::u16string sExpected;
    } aCases[] = {
        {"", u""},
        {"A", u"A"},
        {"\x80", u"\u20AC"}, // one byte: Windows-1252
        {"\x81", u"\u0081"}, // unassigned there: itself
        {"\xE9", u"\u00E9"},
        {"h\xC3\xA9", u"h\u00E9"},             // two-byte sequence
        {"\xE2\x82\xAC!", u"\u20AC!"},         // three-byte sequence
        {"\xA9x", u"\u00A9x"},                 // a stray continuation byte
        {"\xC3x", u"\u00C3x"},                 // a lead without its follower
        {"\xE2\x82", u"\u00E2\u0082"},         // a sequence cut by the end
        {"\xF0\x9F\x98\x80", u"\u07D8\u0080"}, // four-byte leads read as three-byte
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        char16_t* pText = Utf8Dup(c.szText);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(std::u16string(pText), c.sExpected);
        ZQFree(pText);
    }
    EXPECT_EQ(Utf8Dup(nullptr), nullptr);
}

} // namespace kmlxml_test
