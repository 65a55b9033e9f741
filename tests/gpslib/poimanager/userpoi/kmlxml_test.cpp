/*
 * Checks the tree the KML parser builds, its failure messages, its size limits and the text
 * conversions around it. Many cases go through PARSED, which copies the text, terminates it and
 * parses it in the constructor, so tree, message and result code can be read straight after.
 * Tables pair an input with its expected outcome, while the limit tests build one text at a limit
 * and one just past it. The tests for the reader hook, for parsing twice and for UTF-16 handle
 * their own buffers, since there the order of calls or the ownership of memory is what counts.
 */
#include "gpslib/poimanager/userpoi/kmlxml.h"

#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kmlxml_test
{

// A parse over a writable copy that stays alive as long as the tree.
struct PARSED {
    explicit PARSED(const std::string& sText) : aText(sText.begin(), sText.end())
    {
        // The range copy brings over the characters without a terminator, and Parse gets no
        // length, so the zero has to be in place before the call.
        aText.push_back(0);
        nResult = XMLDOC::Parse(&doc, aText.data());
    }
    // Declared before doc on purpose to be kept so: members are destroyed in reverse order, and
    // the tree in doc must go before the characters it was parsed from.
    std::vector<char> aText;
    XMLDOC doc;
    int nResult;
};

TEST(XMLDOC, ReadsElementsAttributesTextAndCData)
{
    // The line breaks and indents between the children, and the words after the end tag of the
    // root, are part of the test: they must neither become nodes or values nor make the parse
    // fail.
    PARSED p("<?xml version=\"1.0\"?>\n<?pi?>\n<kml a=\"1\" b = \"x y\" Id=\"3\">\n"
             "  <name>Hello </name>\n  <d><![CDATA[<b>&amp;</b>]]></d>\n"
             "  <name>second</name>\n  <e>  lead</e>\n</kml>trailing text");
    ASSERT_NE(p.nResult, 0) << p.doc.szMessage;
    XMLNODE* pRoot = p.doc.pRootNode;
    EXPECT_STREQ(pRoot->szName, "kml");
    // The only text directly inside kml is blanks between its children, which gives a null value
    // and not an empty string.
    EXPECT_EQ(pRoot->szValue, nullptr);
    ASSERT_EQ(pRoot->lAttributes.GetCount(), 3);
    EXPECT_STREQ(pRoot->FindAttribute("a")->szValue, "1");
    EXPECT_STREQ(pRoot->lAttributes[1]->szName, "b"); // blanks around "=" are layout
    EXPECT_STREQ(pRoot->lAttributes[1]->szValue, "x y");
    EXPECT_EQ(pRoot->FindAttribute("id"), nullptr);               // names are compared exactly
    EXPECT_STREQ(pRoot->FindChild("name")->szValue, "Hello ");    // the first of that name
    EXPECT_STREQ(pRoot->FindChild("d")->szValue, "<b>&amp;</b>"); // no entity decoding
    // Blanks in front of a text are dropped, while the one behind "Hello " above is kept.
    EXPECT_STREQ(pRoot->FindChild("e")->szValue, "lead");
    EXPECT_EQ(pRoot->FindChild("Name"), nullptr);
    // name, d, name and e: a repeated name makes a second child instead of replacing the first.
    EXPECT_EQ(pRoot->lChildren.GetCount(), 4);
}

TEST(XMLDOC, AttributeReadingStopsAtAValueWithoutQuotes)
{
    // y=2 ends the reading of attributes for this tag, so z is lost although it is quoted. The
    // parse itself goes on behind the ">", and the child b has its attribute read as usual.
    PARSED p("<a x=\"1\" y=2 z=\"3\"><b k=\"v\"></b></a>");
    ASSERT_NE(p.nResult, 0);
    EXPECT_EQ(p.doc.pRootNode->lAttributes.GetCount(), 1);
    EXPECT_STREQ(p.doc.pRootNode->FindChild("b")->FindAttribute("k")->szValue, "v");
}

TEST(XMLDOC, FailuresAndTheirMessages)
{
    // An empty szMessage marks a text that must parse. Those two rows sit among the failures
    // because they differ from a failing text by little, such as a blank before the ">" of an end
    // tag.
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
        {"<a><![CDATA[never closed]></a>", "< missing"},
        {"<a>unterminated text", "< missing"},
        {"<a>", "< missing"},
        {"<a><!-- never closed </a>", "> missing"},
        {"<!-- never closed <a></a>", "> missing"},
        {"<!DOCTYPE kml [ <a></a>", "> missing"},
        {"<a><!DOCTYPE b></a>", "Declaration inside an element"},
        {"<a b=\"never closed></a>", "> missing"},
        {"<a></a >", ""},            // not a failure: the end tag may have blanks before its ">"
        {"<a>\xEF\xBB\xBF</a>", ""}, // nor a mark inside the text
        {"< a></a>", "Element name missing"},
        {"<a><b></a></b>", "Node close tag mismatch"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        PARSED p(c.szText);
        // The result is compared exactly: 1 for a tree, 0 for a failure.
        EXPECT_EQ(p.nResult, *c.szMessage ? 0 : 1);
        // A failure leaves no partial tree behind, even when it comes after elements that were
        // read, as in "<a><b></a></b>".
        EXPECT_EQ(p.doc.pRootNode == nullptr, *c.szMessage != 0);
        EXPECT_STREQ(p.doc.szMessage ? p.doc.szMessage : "", c.szMessage);
    }
}

// What XML 1.0 allows in a document, each case with the root's value, its children's names
// and values, and its attributes.
TEST(XMLDOC, WellFormedXmlIsRead)
{
    // The children and attributes are written as flat strings so that one comparison covers names,
    // values, order and count. For "text in pieces" the pieces x, y and <z> join into the value
    // "xy<z>", although the child b stands between the first two, and the children read "b=1;".
    struct CASE {
        const char* szWhat;
        std::string sText;
        const char* szValue;   // null for none
        std::string sChildren; // name=value;... (value "-" for none)
        std::string sAttributes;
    } aCases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a>x</a>", "x", "", ""},
        {"comments everywhere", "<!-- c --><a><!-- c -->x<!-- c --><b/><!--c--></a><!-- c -->", "x",
         "b=-;", ""},
        {"a comment with markup", "<a><!-- <b>not</b> & --><c>1</c></a>", nullptr, "c=1;", ""},
        {"processing instructions", "<?xml version=\"1.0\"?><?pi x?><a><?pi?>text</a>", "text", "",
         ""},
        {"a document type", "<!DOCTYPE kml [ <!ENTITY e \"v\"> ]><a>x</a>", "x", "", ""},
        {"a document type with a quoted \">\"", "<!DOCTYPE kml SYSTEM \"a>b\"><a>x</a>", "x", "",
         ""},
        {"empty-element tags", "<a><b/><c k=\"v\"/><d /></a>", nullptr, "b=-;c=-;d=-;", ""},
        {"an empty root", "<a/>", nullptr, "", ""},
        {"single quotes", "<a k='v \"q\"' j = \"w\"></a>", nullptr, "", "k=v \"q\";j=w;"},
        {"a \">\" in a value", "<a k=\"x>y\"><b/></a>", nullptr, "b=-;", "k=x>y;"},
        {"references in texts", "<a>Fish &amp; Chips &lt;&gt;&quot;&apos; caf&#233; &#x1F600;</a>",
         "Fish & Chips <>\"' caf\xC3\xA9 \xF0\x9F\x98\x80", "", ""},
        {"references in values", "<a k=\"&amp;&#65;&#x42;\"></a>", nullptr, "", "k=&AB;"},
        {"references left as written", "<a>AT&T &nbsp; &#0; &#xD800; &#99999999; &;</a>",
         "AT&T &nbsp; &#0; &#xD800; &#99999999; &;", "", ""},
        {"text in pieces", "<a>x<b>1</b>y<![CDATA[<z>]]></a>", "xy<z>", "b=1;", ""},
        {"a CDATA section kept as written", "<a><![CDATA[&amp;]]></a>", "&amp;", "", ""},
        {"an empty CDATA section", "<a><![CDATA[]]></a>", "", "", ""},
        {"blank pieces are layout", "<a>\n  <b>1</b>\n  </a>", nullptr, "b=1;", ""},
        {"an attribute without a value", "<a k=\"v\" flag><b/></a>", nullptr, "b=-;", "k=v;"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        PARSED p(c.sText);
        ASSERT_NE(p.nResult, 0) << p.doc.szMessage;
        const XMLNODE* pRoot = p.doc.pRootNode;
        EXPECT_STREQ(pRoot->szName, "a");
        // Null and empty are different results: "<a/>" has no value, while an empty CDATA section
        // gives "". The placeholder keeps the two apart in the comparison.
        EXPECT_STREQ(pRoot->szValue ? pRoot->szValue : "(none)", c.szValue ? c.szValue : "(none)");
        std::string sChildren, sAttributes;
        for (int i = 0; i < pRoot->lChildren.GetCount(); i++) {
            const XMLNODE* pChild = pRoot->lChildren[i];
            sChildren +=
                std::string(pChild->szName) + "=" + (pChild->szValue ? pChild->szValue : "-") + ";";
        }
        for (int i = 0; i < pRoot->lAttributes.GetCount(); i++) {
            const XMLNODE* pAttribute = pRoot->lAttributes[i];
            // The value is appended without a null test, so an attribute in the list must have
            // one. The bare flag in the last case therefore has to be missing from the list, which
            // leaves "k=v;".
            sAttributes += std::string(pAttribute->szName) + "=" + pAttribute->szValue + ";";
        }
        EXPECT_EQ(sChildren, c.sChildren);
        EXPECT_EQ(sAttributes, c.sAttributes);
    }
}

// UTF-16 files become the UTF-8 text the parser reads; anything else is left as it is.
TEST(XMLDOC, Utf16TextsBecomeUtf8)
{
    // Writes out the bytes by hand, so the result does not depend on the byte order of the machine
    // running the test. U+00E9 becomes E9 00 in little-endian order and 00 E9 in big-endian order.
    // Characters beyond U+FFFF are already two units in the source string and need no care here.
    auto Utf16 = [](const std::u16string& s, bool bBig, bool bMark) {
        std::string sBytes;
        if (bMark)
            sBytes += bBig ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : s) {
            char aPair[2] = {char(c & 0xFF), char(c >> 8)};
            sBytes += bBig ? std::string{aPair[1], aPair[0]} : std::string{aPair[0], aPair[1]};
        }
        return sBytes;
    };
    const std::u16string sText =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf\u00E9 \U0001F600</a>";
    // The declaration still says UTF-16 after the conversion: the characters are converted, but
    // their wording is not adapted.
    const std::string sUtf8 =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf\xC3\xA9 \xF0\x9F\x98\x80</a>";
    // Damaged input is repaired rather than refused: half a surrogate pair turns into U+FFFD, the
    // bytes EF BF BD, and a last byte without its partner is dropped, so "<a/>" comes out with a
    // length of 4.
    struct CASE {
        const char* szWhat;
        std::string sBytes;
        std::string sExpected;
    } aCases[] = {
        {"little-endian with its mark", Utf16(sText, false, true), sUtf8},
        {"big-endian with its mark", Utf16(sText, true, true), sUtf8},
        {"little-endian without a mark", Utf16(sText, false, false), sUtf8},
        {"big-endian without a mark", Utf16(sText, true, false), sUtf8},
        {"half a pair", Utf16(u"<a>\xD800x</a>", false, true), "<a>\xEF\xBF\xBDx</a>"},
        {"an odd last byte", Utf16(u"<a/>", false, true) + "x", "<a/>"},
        {"UTF-8 stays", sUtf8, sUtf8},
        {"a UTF-8 mark stays", "\xEF\xBB\xBF<a/>", "\xEF\xBB\xBF<a/>"},
        {"one byte", "<", "<"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        size_t nBytes = c.sBytes.size();
        // One byte more than the text for the terminator, which nBytes does not count, neither on
        // the way in nor on the way out.
        char* pBytes = NewKmlText(nBytes + 1);
        memcpy(pBytes, c.sBytes.data(), nBytes);
        pBytes[nBytes] = 0;
        // The buffer is handed over with this call. Afterwards the test uses and frees just the
        // returned pointer, which may or may not be the same one, and nBytes holds the new length.
        char* pText = KmlTextAsUtf8(pBytes, &nBytes);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(std::string(pText), c.sExpected);
        EXPECT_EQ(nBytes, c.sExpected.size());
        delete[] pText;
    }
}

TEST(XMLDOC, NestingIsLimited)
{
    // The last depth is far past the limit, to show that a deep text ends in an ordinary failure
    // as well.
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
    // Elements and attributes count alike: the root and its attribute, 256 groups, then
    // the elements of the groups.
    for (int nNodes : {int(XMLDOC_MAX_NODES), XMLDOC_MAX_NODES + 1}) {
        std::string sText = "<r k=\"v\">";
        // Takes off the root, its attribute and the 256 groups, so the whole tree comes to exactly
        // nNodes.
        int nLeaves = nNodes - 2 - 256;
        for (int g = 0; g < 256; g++) {
            sText += "<g>";
            // Deals the leaves out in turn: with 600 of them, groups 0 to 87 would get three and
            // the others two. Spreading them keeps each group's child list short. The limit on
            // children reports the same message, so one long list could fail for the wrong reason
            // unnoticed.
            for (int i = g; i < nLeaves; i += 256)
                sText += "<a/>";
            sText += "</g>";
        }
        sText += "</r>";
        PARSED p(sText);
        EXPECT_EQ(p.nResult != 0, nNodes <= XMLDOC_MAX_NODES) << nNodes;
        EXPECT_STREQ(p.nResult ? "" : p.doc.szMessage, p.nResult ? "" : "Document too large");
    }
}

TEST(XMLDOC, ElementsAreLimitedInChildrenAndAttributes)
{
    // The same limit holds for children and for attributes, each tested in a text of its own. The
    // attributes all share the name a, so repeated names are counted and not refused.
    for (int nChildren : {int(XMLDOC_MAX_CHILDREN), XMLDOC_MAX_CHILDREN + 1}) {
        std::string sElements = "<r>", sAttributes = "<r";
        for (int i = 0; i < nChildren; i++) {
            sElements += "<a/>";
            sAttributes += " a=''";
        }
        for (const std::string& sText : {sElements + "</r>", sAttributes + "/>"}) {
            PARSED p(sText);
            EXPECT_EQ(p.nResult != 0, nChildren <= XMLDOC_MAX_CHILDREN) << nChildren;
            EXPECT_STREQ(p.nResult ? "" : p.doc.szMessage, p.nResult ? "" : "Document too large");
        }
    }
}

// A reader that takes each element as it ends keeps only what it leaves: a text whose whole
// tree is over the node limit and the memory budget is read, every element is seen once in
// document order with its content and its parent, a dropped element stays in its place with
// its name and the reader's record but nothing else, and a removed one is gone.
struct TAKER {
    std::vector<std::string> aNames;
    // Every thousandth kept whole, of the others the even ones emptied, the odd ones removed.
    static int What(size_t i)
    {
        // The test for the thousandth comes first because those indexes are odd: 999 is kept,
        // while 1 is removed and 0 is emptied.
        return (i + 1) % 1000 == 0 ? XMLREAD_KEEP : i % 2 ? XMLREAD_REMOVE : XMLREAD_DROP_CONTENT;
    }
    static int Read(void* pContext, XMLNODE* pParent, XMLNODE* pElement)
    {
        TAKER* pTaker = static_cast<TAKER*>(pContext);
        // Elements with other names are kept, so the n inside a p is still there when the p itself
        // ends. Testing the name first also means the parent is looked at just for a p.
        if (strcmp(pElement->szName, "p") != 0)
            return XMLREAD_KEEP;
        // When the reader is called, the element must already be the last child of its parent.
        if (strcmp(pParent->szName, "r") != 0 ||
            pParent->lChildren[pParent->lChildren.GetCount() - 1] != pElement)
            return XMLREAD_KEEP; // seen wrong: the counts below fail
        const XMLNODE* pName = pElement->FindChild("n");
        // This record must survive the dropping of the content, which the test checks on the
        // elements left in the tree.
        pElement->pUserData = pTaker;
        pTaker->aNames.push_back(pName && pName->szValue ? pName->szValue : "");
        // The name was just added, so size() - 1 is the index of this element.
        return What(pTaker->aNames.size() - 1);
    }
};

TEST(XMLDOC, ElementsTakenAsTheyEndLeaveTheirMemory)
{
    const int nElements = XMLDOC_MAX_NODES / 3 + 10000; // three nodes each: past the limit
    std::string sText = "<r>";
    for (int i = 0; i < nElements; i++)
        sText +=
            "<p id=\"" + std::to_string(i) + "\"><n>P" + std::to_string(i) + "</n><c>1,2</c></p>";
    sText += "<q><n>kept</n></q></r>";
    // The first round, without a reader, proves that the text is too big to be read whole. Without
    // that, the second round would show nothing.
    for (bool bTaken : {false, true}) {
        SCOPED_TRACE(bTaken);
        std::vector<char> aText(sText.begin(), sText.end());
        aText.push_back(0);
        XMLDOC doc;
        // Budget, reader and context are set before Parse, since the reader is called while the
        // parse runs.
        doc.nMemoryBudget = 32 << 20;
        TAKER taker;
        if (bTaken) {
            doc.pfnElementRead = TAKER::Read;
            doc.pElementReadContext = &taker;
        }
        int nResult = XMLDOC::Parse(&doc, aText.data());
        if (!bTaken) {
            EXPECT_EQ(nResult, 0) << "the whole tree fits: the case shows nothing";
            continue;
        }
        ASSERT_NE(nResult, 0) << doc.szMessage;
        // Ends the test on a mismatch, because front() and back() need a vector that is not empty.
        ASSERT_EQ(taker.aNames.size(), size_t(nElements));
        EXPECT_EQ(taker.aNames.front(), "P0");
        EXPECT_EQ(taker.aNames.back(), "P" + std::to_string(nElements - 1));
        // The elements left in the tree, in order, and what each holds.
        std::vector<int> aLeft;
        // Works out the survivors from the same rule the reader used: of the first 1000 elements,
        // 501 stay, namely the 500 even ones and number 999.
        for (int i = 0; i < nElements; i++)
            if (TAKER::What(size_t(i)) != XMLREAD_REMOVE)
                aLeft.push_back(i);
        const XMLNODE* pRoot = doc.pRootNode;
        // The one extra child is q, which follows the last p.
        ASSERT_EQ(pRoot->lChildren.GetCount(), int(aLeft.size()) + 1);
        for (size_t k = 0; k < aLeft.size(); k++) {
            const XMLNODE* p = pRoot->lChildren[int(k)];
            bool bKept = TAKER::What(size_t(aLeft[k])) == XMLREAD_KEEP;
            ASSERT_STREQ(p->szName, "p");
            ASSERT_EQ(p->pUserData, &taker);
            // A kept p has its n and c and its id, a dropped one has lost them all.
            ASSERT_EQ(p->lChildren.GetCount(), bKept ? 2 : 0) << aLeft[k];
            ASSERT_EQ(p->lAttributes.GetCount(), bKept ? 1 : 0) << aLeft[k];
            if (bKept) {
                ASSERT_EQ(p->FindAttribute("id")->szValue, std::to_string(aLeft[k]));
            }
        }
        EXPECT_STREQ(pRoot->lChildren[int(aLeft.size())]->FindChild("n")->szValue, "kept");
    }
}

TEST(XMLDOC, ParsingAgainDropsTheOldTree)
{
    // Arrays and not literals, as Parse takes writable text. They are declared before doc and so
    // outlive it.
    char aFirst[] = "<a><b></b></a>", aSecond[] = "<c>";
    XMLDOC doc;
    ASSERT_NE(XMLDOC::Parse(&doc, aFirst), 0);
    // The second text fails for want of an end tag, and the tree of the first must be gone all the
    // same.
    EXPECT_EQ(XMLDOC::Parse(&doc, aSecond), 0);
    EXPECT_EQ(doc.pRootNode, nullptr);
}

TEST(XMLDOC, Utf8DupDecodesAndFallsBack)
{
    // Windows-1252 shows up just for the text of one byte. In the longer texts, a byte that does
    // not decode becomes the unit of its own value: 9F gives U+009F, not the U+0178 of that code
    // page. F4 90 80 80 would decode to 0x110000, one past the last character, so its four bytes
    // are taken singly.
    struct CASE {
        const char* szText;
        std::u16string sExpected;
    } aCases[] = {
        {"", u""},
        {"A", u"A"},
        {"\x80", u"\u20AC"}, // one byte: Windows-1252
        {"\x81", u"\u0081"}, // unassigned there: itself
        {"\xE9", u"\u00E9"},
        {"h\xC3\xA9", u"h\u00E9"},                         // two-byte sequence
        {"\xE2\x82\xAC!", u"\u20AC!"},                     // three-byte sequence
        {"\xA9x", u"\u00A9x"},                             // a stray continuation byte
        {"\xC3x", u"\u00C3x"},                             // a lead without its follower
        {"\xE2\x82", u"\u00E2\u0082"},                     // a sequence cut by the end
        {"\xF0\x9F\x98\x80", u"\U0001F600"},               // four bytes: a surrogate pair
        {"\xF0\x9F\x98x", u"\u00F0\u009F\u0098x"},         // cut short: each byte itself
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"}, // beyond the last character
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szText);
        char16_t* pText = Utf8Dup(c.szText);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(std::u16string(pText), c.sExpected);
        // The result is a new block that the caller frees, even for the empty text, which gives an
        // empty string and not null.
        ZQFree(pText);
    }
    EXPECT_EQ(Utf8Dup(nullptr), nullptr);
}

} // namespace kmlxml_test
