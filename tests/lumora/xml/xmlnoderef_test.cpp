/*
 * Checks a loose XML parser and its reference-counted node handles: what malformed markup gives,
 * how errors are placed, how records are shared and released, and how trees are built, trimmed,
 * written as text and read back. Parse feeds a UTF-16 literal to the parser, and S turns a result
 * into UTF-8 so that a failed comparison prints readably. Table-driven tests run each case under a
 * trace naming it. Strings given to a node for keeping are made with Dup, while texts returned by
 * ToText are freed here with ZQFree. The file tests at the end go through a temporary folder and
 * the fontconfig files installed on the machine.
 */
#include <gtest/gtest.h>

#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/xml/xmlnode.h"
#include "tests/tools/tempdir.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// UTF-8 for messages; "(null)" for none.
static std::string S(const char16_t* p)
{
    // Null and the empty string must stay apart: a missing name or value compares as "(null)", an
    // empty one as "".
    if (!p)
        return "(null)";
    char sz[4096];
    ZQOSWideToUtf8(p, sz, sizeof(sz));
    return sz;
}

// Without a tag the result is the nameless root above the whole text, so its first element is
// GetChild(0); with a tag it is the element found.
static XMLNODEREF Parse(const char16_t* pText, const char16_t* pTag = nullptr,
                        XMLPARSERESULT* pResult = nullptr)
{
    return XMLNODEREF::ParseText(pText, pTag, pResult);
}

TEST(XMLNODEREF, ParsesTheLooseLanguage)
{
    // A case with an error number has no check, since a failed parse gives an empty node with
    // nothing to look at.
    struct CASE {
        const char* szWhy;
        const char16_t* pText;
        const char16_t* pTag;
        int nError;
        std::function<void(const XMLNODEREF&)> check;
    } aCases[] = {
        {"a tag finds its element; a text ending at an end tag is decoded",
         u"<xhtml><p>a &amp; b</p></xhtml>", u"xhtml", 0,
         [](const XMLNODEREF& n) {
             EXPECT_EQ(S(n.GetName()), "xhtml");
             EXPECT_EQ(S(n.GetChild(0).GetText(0)), "a & b");
         }},
        {"a text ending at a start tag keeps its reference", u"<p>one&amp;two<br/>three</p>", u"p",
         0,
         [](const XMLNODEREF& n) {
             // Inside a lambda an ASSERT returns from the lambda only, so the loop still runs the
             // cases that follow.
             ASSERT_EQ(n.TextCount(), 2);
             EXPECT_EQ(S(n.GetText(0)), "one&amp;two");
             EXPECT_EQ(S(n.GetText(1)), "three");
             EXPECT_EQ(S(n.GetChild(0).GetName()), "br");
             // The entries are text 0, the br element 1 and text 2, while GetText and GetChild
             // each count within their own kind.
             EXPECT_EQ(n.GetEntry(1).nKind, XMLENTRY_ELEMENT) << "document order";
         }},
        {"quoted, unquoted and bare attributes", u"<image bmp='a.bmp' x=10 hidden/>", u"image", 0,
         [](const XMLNODEREF& n) {
             ASSERT_EQ(n.AttributeCount(), 3);
             EXPECT_EQ(S(n.GetAttributeByName(u"BMP")), "a.bmp");
             EXPECT_EQ(S(n.GetAttributeByName(u"x")), "10");
             EXPECT_TRUE(n.HasAttribute(u"hidden"));
             // A bare attribute has a null value, not an empty one; HasAttribute is what tells it
             // from an attribute that is absent.
             EXPECT_EQ(n.GetAttribute(2).pValue, nullptr);
             EXPECT_EQ(n.EntryCount(), 3) << "nothing but attributes";
         }},
        {"missing end tags at the end; a pending text is dropped", u"<a><b>text", u"a", 0,
         [](const XMLNODEREF& n) {
             // The open b is still kept as a child; only its text is lost, because no tag follows
             // to end it.
             EXPECT_EQ(n.ChildCount(), 1);
             EXPECT_EQ(n.GetChild(0).TextCount(), 0);
         }},
        {"an end tag of another element inside a", u"<a></b></a>", nullptr, 6, nullptr},
        {"an end tag alone at the top", u"</b>", nullptr, 0,
         [](const XMLNODEREF& n) {
             EXPECT_EQ(n.GetName(), nullptr);
             EXPECT_EQ(n.EntryCount(), 0);
         }},
        {"end tags match ignoring case, with a blank", u"<r><p>x</P ><q/></r>", u"r", 0,
         [](const XMLNODEREF& n) {
             // Had "</P >" not closed the p, the q would be inside it and r would have one child.
             ASSERT_EQ(n.ChildCount(), 2);
             EXPECT_EQ(S(n.GetChild(1).GetName()), "q");
         }},
        {"clear sections hold exactly their inner characters",
         u"<!-- note --><![CDATA[x<y]]><!DOCTYPE html>", nullptr, 0,
         [](const XMLNODEREF& n) {
             // Blanks inside a clear section are kept, unlike a text's closing blank in the
             // unpaired quote case below.
             ASSERT_EQ(n.ClearCount(), 3);
             EXPECT_EQ(S(n.GetClear(0).pValue), " note ");
             EXPECT_EQ(S(n.GetClear(0).pOpenTag), "<!--");
             EXPECT_EQ(S(n.GetClear(1).pValue), "x<y");
             EXPECT_EQ(S(n.GetClear(2).pValue), " html");
         }},
        {"a clear section's close tag matches ignoring case", u"<pre>x</pre>", nullptr, 0,
         [](const XMLNODEREF& n) {
             ASSERT_EQ(n.ClearCount(), 1);
             EXPECT_EQ(S(n.GetClear(0).pValue), "x");
             // The close tag comes back in the parser's own spelling, not as written in the
             // source.
             EXPECT_EQ(S(n.GetClear(0).pCloseTag), "</PRE>");
         }},
        {"a clear section without its close tag", u"<!-- open", nullptr, 6, nullptr},
        {"the tag is found inside a declaration", u"<?xml version=\"1.0\"?>\n<xhtml/>", u"xhtml", 0,
         [](const XMLNODEREF& n) {
             EXPECT_EQ(S(n.GetName()), "xhtml");
             EXPECT_FALSE(n.IsDeclaration());
         }},
        {"a declaration's attributes lose the closing question mark",
         u"<?xml version=1.0 standalone?>", u"xml", 0,
         [](const XMLNODEREF& n) {
             // The last attribute is written "standalone?", so the question mark has to be taken
             // off the name or the lookup below fails.
             EXPECT_TRUE(n.IsDeclaration());
             EXPECT_EQ(S(n.GetAttributeByName(u"version")), "1.0");
             EXPECT_TRUE(n.HasAttribute(u"standalone"));
         }},
        {"an unpaired quote starts ordinary text", u"<a>\"quoted <b/></a>", u"a", 0,
         [](const XMLNODEREF& n) { EXPECT_EQ(S(n.GetText(0)), "\"quoted"); }},
        {"an unknown entity stays as written", u"<p v=\"&#65;\">a&nbsp;b &LT;</p>", u"p", 0,
         [](const XMLNODEREF& n) {
             // Known references are decoded ignoring case, so &LT; becomes <; &nbsp; and the
             // numeric &#65; are left untouched.
             EXPECT_EQ(S(n.GetText(0)), "a&nbsp;b <");
             EXPECT_EQ(S(n.GetAttributeByName(u"v")), "&#65;");
         }},
        {"no tag name", u"<>", nullptr, 3, nullptr},
        {"no end tag name", u"<a></>", nullptr, 4, nullptr},
        {"an end tag without its >", u"<a></a", nullptr, 4, nullptr},
        {"no value after =", u"<a b=>", nullptr, 7, nullptr},
        {"> outside a tag", u"<a>></a>", nullptr, 7, nullptr},
        {"a tag not found gives the last child looked at", u"<a/><b/>", u"c", 0,
         [](const XMLNODEREF& n) { EXPECT_EQ(S(n.GetName()), "b"); }},
        {"an empty text is a bare root", u"", nullptr, 0,
         [](const XMLNODEREF& n) {
             // An empty document still has a record, without name or entries; IsEmpty is true only
             // for a handle that has no record, as after an error.
             EXPECT_FALSE(n.IsEmpty());
             EXPECT_EQ(n.EntryCount(), 0);
         }},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Starting from -1 shows that the parser writes nError even when it succeeds.
        XMLPARSERESULT result = {-1, -1, -1};
        XMLNODEREF node = Parse(c.pText, c.pTag, &result);
        EXPECT_EQ(result.nError, c.nError);
        EXPECT_EQ(node.IsEmpty(), c.nError != 0);
        // The second condition keeps a check from running on a parse that failed unexpectedly,
        // which the lines above have already reported.
        if (c.check && !node.IsEmpty())
            c.check(node);
    }
}

TEST(XMLNODEREF, ErrorsGiveLineAndColumnAndNoTextGivesNine)
{
    struct CASE {
        const char16_t* pText;
        int nError, nLine, nColumn;
        const char* szWhy;
    } aCases[] = {
        {u"<a>\n  <b>>", 7, 2, 7, "a line feed starts a line"},
        {u"<a>\r\n<b>>", 7, 2, 5, "a carriage return counts as a column"},
        {u"<a", 0, -1, -1, "no error leaves them alone"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The -1 values matter for the last case: a successful parse sets nError but must not
        // touch line and column.
        XMLPARSERESULT result = {-1, -1, -1};
        Parse(c.pText, nullptr, &result);
        EXPECT_EQ(result.nError, c.nError);
        EXPECT_EQ(result.nLine, c.nLine);
        EXPECT_EQ(result.nColumn, c.nColumn);
    }
    XMLPARSERESULT result = {-1, -1, -1};
    // A null text is an error, unlike the empty text, which parses to a bare root. Here the line
    // is set to 0 and not left at -1.
    EXPECT_TRUE(Parse(nullptr, nullptr, &result).IsEmpty());
    EXPECT_EQ(result.nError, XMLERR_NO_ELEMENTS);
    EXPECT_EQ(result.nLine, 0);
    EXPECT_EQ(S(XmlErrorText(result.nError)), "No elements found");
    EXPECT_EQ(S(XmlErrorText(11)), "First Tag not found");
    // 11 still has a message of its own and 12 has none, so these calls test the upper edge of the
    // message table, and -1 a number below it.
    EXPECT_EQ(S(XmlErrorText(12)), "Unknown");
    EXPECT_EQ(S(XmlErrorText(-1)), "Unknown");
}

TEST(XMLNODEREF, NestingBeyond256ElementsIsRefused)
{
    // The limit itself must pass and one more must fail; 100000 shows that very deep input ends in
    // the same error instead of being followed down.
    for (int nDepth : {XML_MAX_DEPTH, XML_MAX_DEPTH + 1, 100000}) {
        SCOPED_TRACE(nDepth);
        std::u16string s;
        // The end tags can be left out because elements still open at the end are no error, so
        // depth is the only thing that can fail here.
        for (int i = 0; i < nDepth; i++)
            s += u"<a>";
        XMLPARSERESULT result = {};
        Parse(s.c_str(), nullptr, &result);
        EXPECT_EQ(result.nError, nDepth <= XML_MAX_DEPTH ? 0 : XMLERR_UNEXPECTED_TOKEN);
    }
}

// Counts are read straight from the records, so a temporary handle that leaked a reference, or a
// copy that took none, shows up as a wrong number.
TEST(XMLNODEREF, HandlesShareRecordsAndAnInnerNodeOutlivesItsRoot)
{
    XMLNODEREF inner;
    {
        XMLNODEREF root = Parse(u"<a><b x='1'>t</b></a>");
        XMLNODEREF copy = root;
        EXPECT_EQ(copy.pRec, root.pRec);
        EXPECT_EQ(root.pRec->nRefCount, 2);
        // Assigning through a reference keeps the self-assignment from being plain to the
        // compiler, which may warn about it.
        XMLNODEREF& same = copy;
        copy = same; // self-assignment changes nothing
        EXPECT_EQ(root.pRec->nRefCount, 2);
        // The root is the nameless one, so the first GetChild gives a and the second gives b.
        inner = root.GetChild(0).GetChild(0);
        XMLENTRY entry = root.GetChild(0).GetEntry(0);
        EXPECT_EQ(entry.child.pRec, inner.pRec) << "an entry holds its child";
        // The three holders are the parent a, the handle inner and the child handle inside entry.
        EXPECT_EQ(inner.pRec->nRefCount, 3);
    }
    EXPECT_EQ(inner.pRec->nRefCount, 1);
    // The parent link is not an owning one; it has to be cleared when the parent goes, or it would
    // point to a freed record.
    EXPECT_EQ(inner.pRec->pParent, nullptr) << "the released parent let go of it";
    EXPECT_EQ(S(inner.GetText(0)), "t");
    EXPECT_EQ(S(inner.GetAttributeByName(u"x")), "1");
}

TEST(XMLNODEREF, QueriesOutsideTheirRangeAndOnTheEmptyNodeGiveEmptyItems)
{
    XMLNODEREF n = Parse(u"<r><Item n=1/><x/><item n=2/><ITEM n=3/></r>", u"r");
    EXPECT_EQ(n.CountChildrenByName(u"item"), 3);
    // The index counts only children of that name: index 1 is the item with n=2, though it is the
    // third child of r.
    EXPECT_EQ(S(n.GetChildByName(u"item", 1).GetAttributeByName(u"n")), "2");
    // A negative index acts as 0 here, whereas GetEntry(-1) below gives nothing.
    EXPECT_EQ(S(n.GetChildByName(u"item", -5).GetAttributeByName(u"n")), "1");
    EXPECT_TRUE(n.GetChildByName(u"item", 3).IsEmpty());
    EXPECT_TRUE(n.GetChild(4).IsEmpty());
    EXPECT_EQ(n.GetText(0), nullptr);
    EXPECT_EQ(n.GetClear(0).pValue, nullptr);
    EXPECT_EQ(n.GetAttribute(0).pName, nullptr);
    // The four children are entries 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(n.GetEntry(4).nKind, XMLENTRY_NOTHING);
    EXPECT_EQ(n.GetEntry(-1).nKind, XMLENTRY_NOTHING);
    XMLNODEREF empty;
    EXPECT_EQ(empty.EntryCount(), 0);
    EXPECT_EQ(empty.GetEntry(0).nKind, XMLENTRY_NOTHING);
    EXPECT_EQ(empty.GetName(), nullptr);
    EXPECT_FALSE(empty.HasAttribute(u"n"));
    // The length must be set to 0 even though no text is returned, so that a caller never reads a
    // stale value.
    int nLength = -1;
    EXPECT_EQ(empty.ToText(1, &nLength), nullptr);
    EXPECT_EQ(nLength, 0);
}

TEST(XMLNODEREF, ArraysGrowPastTheirBlocksAndKeepDocumentOrder)
{
    std::u16string s = u"<r>";
    // Each round adds an element, a text and a comment, so entry i has kind i % 3. The changing
    // letter lets a text that landed in the wrong place be noticed.
    for (int i = 0; i < 160; i++)
        s += u"<c/>t" + std::u16string(1, char16_t(u'a' + i % 26)) + u"<!--k-->";
    // The joined string is a temporary that dies with this statement; the checks below therefore
    // also need a tree that keeps its own copies.
    XMLNODEREF n = Parse((s + u"</r>").c_str(), u"r");
    ASSERT_EQ(n.ChildCount(), 160);
    EXPECT_EQ(n.TextCount(), 160);
    EXPECT_EQ(n.ClearCount(), 160);
    static const int anKinds[] = {XMLENTRY_ELEMENT, XMLENTRY_TEXT, XMLENTRY_CLEAR};
    for (int i = 0; i < 480; i++)
        ASSERT_EQ(n.GetEntry(i).nKind, anKinds[i % 3]) << i;
    // 159 % 26 is 3, so the last text is "td".
    EXPECT_EQ(S(n.GetText(159)), "t" + std::string(1, char('a' + 159 % 26)));
}

// Makes a string a node can take over: the tests never free one after passing it on. A length of 0
// copies the whole string. The tags of a clear section are passed as literals instead and stay the
// caller's.
static char16_t* Dup(const char16_t* p)
{
    return XmlStringDup(p, 0);
}

// A parsed tree keeps its nodes packed together; building on a parsed node, before and after
// its root is gone, must leave every string of it readable and its own items where they were.
TEST(XMLNODEREF, ParsedNodesTakeBuildingCallsAndOutliveTheirRoot)
{
    XMLNODEREF inner;
    {
        XMLNODEREF root = Parse(u"<a k='v'><b x='1'>t<!--c--></b>u</a>", u"a");
        ASSERT_FALSE(root.IsEmpty());
        root.AddAttribute(Dup(u"k2"), Dup(u"v2"));
        root.AddText(Dup(u"w"));
        inner = root.GetChild(0);
        // The 0 asks for an ordinary element; a declaration is made with 1.
        XMLNODEREF added = root.AddChild(Dup(u"c"), 0);
        added.AddText(Dup(u"in c"));
        EXPECT_EQ(S(root.GetAttributeByName(u"k")), "v");
        EXPECT_EQ(S(root.GetAttributeByName(u"k2")), "v2");
        ASSERT_EQ(root.TextCount(), 2);
        EXPECT_EQ(S(root.GetText(0)), "u");
        EXPECT_EQ(S(root.GetText(1)), "w");
        int nLength = 0;
        char16_t* pText = root.ToText(0, &nLength);
        // New items follow the parsed ones: b and u come from the source, then w and c in the
        // order they were added, with both attributes in the start tag. Values are written in
        // double quotes whatever the source used.
        EXPECT_EQ(S(pText), "<a k=\"v\" k2=\"v2\"><b x=\"1\">t<!--c--></b>uw<c>in c</c></a>");
        ZQFree(pText);
    }
    // The root and its other nodes are gone; the inner node and what it holds stay.
    EXPECT_EQ(S(inner.GetName()), "b");
    EXPECT_EQ(S(inner.GetAttributeByName(u"x")), "1");
    inner.AddClear(Dup(u"d"), u"<!--", u"-->");
    inner.AddText(Dup(u"t2"));
    ASSERT_EQ(inner.ClearCount(), 2);
    EXPECT_EQ(S(inner.GetClear(0).pValue), "c");
    EXPECT_EQ(S(inner.GetClear(1).pValue), "d");
    EXPECT_EQ(S(inner.GetText(0)), "t");
    // The entries of b are now x, t, c, d and t2, at 0 to 4.
    EXPECT_EQ(inner.GetEntry(4).nKind, XMLENTRY_TEXT);
    EXPECT_EQ(S(inner.GetEntry(4).pText), "t2");
}

// Names that repeat through a document are stored once; a node that is built on afterwards, or
// released with its strings, must leave the other nodes' names and values whole. Past the
// first few hundred distinct names each gets a copy of its own.
TEST(XMLNODEREF, RepeatedNamesStayWholeWhenOneNodeIsBuiltOnOrReleased)
{
    std::u16string s = u"<r>";
    for (int i = 0; i < 400; i++) {
        // The pair of i % 26 and i / 26 differs for each i below 400, from "naa" to "njp", so
        // there are 400 distinct names beside the repeated item and Class.
        std::u16string n = u"n" + std::u16string(1, char16_t(u'a' + i % 26)) +
                           std::u16string(1, char16_t(u'a' + i / 26));
        // Each round adds two children: the item at 2 * i and the element with the distinct name
        // at 2 * i + 1.
        s += u"<item " + n + u"='" + n + u"' Class=x/><" + n + u"/>";
    }
    XMLNODEREF root = Parse((s + u"</r>").c_str(), u"r");
    ASSERT_EQ(root.ChildCount(), 800);
    {
        XMLNODEREF first = root.GetChild(0);
        first.AddAttribute(Dup(u"more"), Dup(u"y"));
        XMLNODEREF last = root.GetChild(798);
        // This compares addresses, not characters. Child 2 is used because child 0 has just been
        // built on and may hold its strings differently.
        EXPECT_EQ(last.GetName(), root.GetChild(2).GetName()) << "one stored name";
        first.AddChild(Dup(u"inner"), 0);
        EXPECT_EQ(S(first.GetName()), "item");
        EXPECT_EQ(S(first.GetAttributeByName(u"class")), "x");
        EXPECT_EQ(S(first.GetAttributeByName(u"more")), "y");
    }
    // Every child is read again, child 0 included, so damage to a shared name anywhere in the
    // document is found.
    for (int i = 0; i < 400; i++) {
        std::string n = std::string("n") + char('a' + i % 26) + char('a' + i / 26);
        XMLNODEREF item = root.GetChild(2 * i);
        ASSERT_EQ(S(item.GetName()), "item") << i;
        ASSERT_EQ(S(item.GetAttribute(0).pName), n) << i;
        ASSERT_EQ(S(item.GetAttributeByName(u"CLASS")), "x") << i;
        ASSERT_EQ(S(root.GetChild(2 * i + 1).GetName()), n) << i;
    }
}

// A built node trimmed to its counts grows again from there, every item kept in order.
TEST(XMLNODEREF, TrimmedNodesGrowAgainAndKeepTheirOrder)
{
    XMLNODEREF root = Parse(u"<r/>", u"r");
    for (int i = 0; i < 5; i++) {
        root.AddChild(Dup(u"c"), 0);
        root.AddText(Dup(u"t"));
    }
    // The second call meets a record with nothing left to trim and must leave it as it is.
    XmlTrimRecord(root.pRec);
    XmlTrimRecord(root.pRec);
    for (int i = 0; i < 13; i++) {
        root.AddAttribute(Dup(u"a"), nullptr);
        root.AddChild(Dup(u"d"), 0);
        // Trimming in every round leaves no spare room, so the next round has to grow the arrays
        // again from an exact fit.
        XmlTrimRecord(root.pRec);
    }
    // 5 rounds of two items and 13 rounds of two items make 36 entries, and 5 + 13 = 18 children.
    ASSERT_EQ(root.EntryCount(), 10 + 26);
    EXPECT_EQ(root.ChildCount(), 18);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(root.GetEntry(i).nKind, i % 2 ? XMLENTRY_TEXT : XMLENTRY_ELEMENT) << i;
    // Entries keep the order of adding even for attributes added after children: from 10 on, even
    // indexes are attributes and odd ones elements.
    for (int i = 10; i < 36; i++)
        EXPECT_EQ(root.GetEntry(i).nKind, i % 2 ? XMLENTRY_ELEMENT : XMLENTRY_ATTRIBUTE) << i;
    EXPECT_EQ(S(root.GetChild(17).GetName()), "d");
}

TEST(XMLNODEREF, BuiltTreesAreWrittenWithOrWithoutLayout)
{
    // Parsing an empty text is how a nameless root to build on is obtained.
    XMLNODEREF root = Parse(u"");
    XMLNODEREF decl = root.AddChild(Dup(u"xml"), 1);
    decl.AddAttribute(Dup(u"version"), Dup(u"1.0"));
    // The element is put inside the declaration, yet it is written after the ?> and no end tag for
    // xml appears.
    XMLNODEREF a = decl.AddChild(Dup(u"a"), 0);
    a.AddAttribute(Dup(u"x"), Dup(u"1&2"));
    a.AddAttribute(Dup(u"bare"), nullptr);
    a.AddText(Dup(u"hi<"));
    XMLNODEREF b = a.AddChild(Dup(u"b"), 0);
    a.AddClear(Dup(u"c"), u"<!--", u"-->");
    // A null name, text or clear value adds nothing. The count below stays at five: x, bare, the
    // text, b and the comment.
    EXPECT_TRUE(root.AddChild(nullptr, 0).IsEmpty());
    a.AddText(nullptr);
    a.AddClear(nullptr, u"<!--", u"-->");
    EXPECT_EQ(a.EntryCount(), 5);
    EXPECT_EQ(b.pRec->pParent, a.pRec);

    struct CASE {
        // With layout each entry goes on its own line, one tab deeper per level, and the text ends
        // in a line feed; attributes stay in their tag.
        int bFormat;
        const char16_t* pExpected;
    } aCases[] = {
        {0, u"<?xml version=\"1.0\"?><a x=\"1&amp;2\" bare>hi&lt;<b/><!--c--></a>"},
        {1, u"<?xml version=\"1.0\"?>\n\t<a x=\"1&amp;2\" bare>\n\t\thi&lt;\n\t\t<b/>\n"
            u"\t\t<!--c-->\n\t</a>\n"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.bFormat);
        int nLength = 0;
        char16_t* pText = root.ToText(c.bFormat, &nLength);
        EXPECT_EQ(S(pText), S(c.pExpected));
        // The length counts UTF-16 units without the closing zero.
        EXPECT_EQ(nLength, int(std::u16string(c.pExpected).size()));
        ZQFree(pText);
    }
}

TEST(XMLNODEREF, EntityHelpers)
{
    // The 29 characters cover the whole literal. &x; is unknown and the last & has no name, so
    // both stay as they are.
    char16_t* p = XmlDecodeEntities(u"&lt;&GT;&amp;&Apos;&quot;&x;&", 29);
    EXPECT_EQ(S(p), "<>&'\"&x;&");
    ZQFree(p);
    // Seven characters are the first &amp; and then "&a"; decoding must stop there although the
    // string goes on.
    p = XmlDecodeEntities(u"&amp;&amp;", 7); // the second reference is cut
    EXPECT_EQ(S(p), "&&a");
    ZQFree(p);
    EXPECT_EQ(XmlDecodeEntities(nullptr, 3), nullptr);
    EXPECT_EQ(XmlEncodedLength(u"a<b>&\"'"), 2 + 4 + 4 + 5 + 6 + 6);
    p = XmlEncodeEntitiesDup(u"a<b>&\"'");
    EXPECT_EQ(S(p), "a&lt;b&gt;&amp;&quot;&apos;");
    ZQFree(p);
    char16_t* pBuffer = nullptr;
    int nCapacity = 0;
    XmlEncodeEntities(&pBuffer, &nCapacity, u"x");
    // The capacity includes the closing zero: 1 + 1 for "x", then 3 * 4 + 1 = 13 for three encoded
    // < signs.
    EXPECT_EQ(nCapacity, 2);
    // The second call writes over the first result rather than adding to it, and grows the buffer;
    // only the last pointer is freed.
    XmlEncodeEntities(&pBuffer, &nCapacity, u"<<<");
    EXPECT_EQ(S(pBuffer), "&lt;&lt;&lt;");
    EXPECT_EQ(nCapacity, 13);
    ZQFree(pBuffer);
    p = XmlStringDup(u"abcdef", 3);
    EXPECT_EQ(S(p), "abc");
    ZQFree(p);
}

// ---- Files ---------------------------------------------------------------------------------

static std::string WriteFile(const std::string& sDir, const char* szName, const std::string& s)
{
    std::string sPath = sDir + "/" + szName;
    FILE* f = fopen(sPath.c_str(), "wb");
    // Writing by size and in binary mode keeps the zero bytes of the UTF-16 case, where a string
    // function would stop at the first one.
    fwrite(s.data(), 1, s.size(), f);
    fclose(f);
    return sPath;
}

TEST(XMLNODEREF, FilesAreReadAsUtf16Utf8OrOneCharacterPerByte)
{
    std::string sDir = ZQMakeTempDir("xml");
    struct CASE {
        const char* szWhy;
        // The UTF-16 case gives its length because the literal holds zeros: 2 bytes of mark and 8
        // characters of 2 bytes make 18.
        std::string bytes;
        bool bMark; // the root's first text is the byte-order mark
    } aCases[] = {
        {"UTF-16LE after FF FE", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), true},
        {"UTF-8 after its mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>", true},
        {"valid UTF-8", "<a>\xC3\xA9</a>", false},
        {"one character per byte", "<a>\xE9</a>", false},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        XMLPARSERESULT result = {-1, 0, 0};
        XMLNODEREF root =
            XMLNODEREF::ParseFile(WriteFile(sDir, "f.xml", c.bytes).c_str(), nullptr, &result);
        ASSERT_EQ(result.nError, 0);
        EXPECT_EQ(root.TextCount(), c.bMark ? 1 : 0);
        if (c.bMark) {
            EXPECT_EQ(root.GetText(0)[0], 0xFEFF);
        }
        // All four encodings must end in the same single character, U+00E9. In the last case the
        // lone E9 byte is not valid UTF-8, so bytes are taken as characters.
        const char16_t* pText = root.GetChildByName(u"a").GetText(0);
        ASSERT_NE(pText, nullptr);
        EXPECT_EQ(pText[0], 0xE9);
        EXPECT_EQ(pText[1], 0);
    }
    XMLPARSERESULT result = {};
    EXPECT_TRUE(XMLNODEREF::ParseFile((sDir + "/missing.xml").c_str(), nullptr, &result).IsEmpty());
    EXPECT_EQ(result.nError, XMLERR_FILE_NOT_FOUND);
    std::string sBad = WriteFile(sDir, "bad.xml", "<a>\n<b>>");
    // The exit happens in a child process that GoogleTest starts, so the test goes on afterwards;
    // the empty pattern accepts whatever is printed.
    EXPECT_EXIT(XMLNODEREF::ParseFileOrExit(sBad.c_str(), nullptr), testing::ExitedWithCode(255),
                "");
    std::string sGood = WriteFile(sDir, "good.xml", "<a/>");
    EXPECT_EQ(S(XMLNODEREF::ParseFileOrExit(sGood.c_str(), u"a").GetName()), "a");
}

// Equal trees: names, declaration flags, attributes (a value written empty reads back as
// none), texts and clear sections, in document order.
static void ExpectSameTree(const XMLNODEREF& a, const XMLNODEREF& b, const std::string& sWhere)
{
    SCOPED_TRACE(sWhere);
    ASSERT_EQ(S(a.GetName()), S(b.GetName()));
    ASSERT_EQ(a.IsDeclaration(), b.IsDeclaration());
    // Equal counts are required first, so that one index is valid in both trees in the loop below.
    ASSERT_EQ(a.EntryCount(), b.EntryCount());
    for (int i = 0; i < a.EntryCount(); i++) {
        XMLENTRY ea = a.GetEntry(i), eb = b.GetEntry(i);
        ASSERT_EQ(ea.nKind, eb.nKind) << i;
        // S alone would give "(null)" for one tree and "" for the other when an empty value has
        // turned into none.
        auto value = [](const char16_t* p) { return p && *p ? S(p) : std::string(); };
        switch (ea.nKind) {
        case XMLENTRY_ELEMENT:
            // The path grows with the depth, for example "format 1/a/b", and shows where the trees
            // part. A failed ASSERT ends only the call for that element; its parent goes on with
            // the next entry.
            ExpectSameTree(ea.child, eb.child, sWhere + "/" + S(ea.child.GetName()));
            break;
        case XMLENTRY_ATTRIBUTE:
            EXPECT_EQ(S(ea.pAttrName), S(eb.pAttrName));
            EXPECT_EQ(value(ea.pAttrValue), value(eb.pAttrValue));
            break;
        case XMLENTRY_TEXT:
            EXPECT_EQ(S(ea.pText), S(eb.pText));
            break;
        default:
            EXPECT_EQ(S(ea.pClearOpen), S(eb.pClearOpen));
            EXPECT_EQ(S(ea.pClearValue), S(eb.pClearValue));
            break;
        }
    }
}

TEST(XMLNODEREF, RealConfigurationFilesParseAndSurviveTheirOwnText)
{
    // Error output is dropped, so a machine without dpkg or without the package simply gives an
    // empty list and the test is skipped.
    FILE* pList = popen("dpkg -L fontconfig-config 2>/dev/null", "r");
    ASSERT_NE(pList, nullptr);
    std::vector<std::string> aFiles;
    char szLine[4096];
    while (fgets(szLine, sizeof(szLine), pList)) {
        std::string s = szLine;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // The size test also keeps s.size() - 5 from wrapping around for a short line.
        if (s.size() > 5 && s.compare(s.size() - 5, 5, ".conf") == 0)
            aFiles.push_back(s);
    }
    pclose(pList);
    if (aFiles.empty())
        GTEST_SKIP() << "fontconfig-config is not installed (make deps installs it)";
    for (const std::string& sFile : aFiles) {
        SCOPED_TRACE(sFile);
        XMLPARSERESULT result = {-1, 0, 0};
        XMLNODEREF root = XMLNODEREF::ParseFile(sFile.c_str(), nullptr, &result);
        ASSERT_EQ(result.nError, 0) << result.nLine << ":" << result.nColumn;
        // With layout on, the added line feeds and tabs must not come back as texts, or the entry
        // counts would differ.
        for (int bFormat : {0, 1}) {
            int nLength = 0;
            char16_t* pText = root.ToText(bFormat, &nLength);
            XMLNODEREF again = Parse(pText, nullptr, &result);
            // The text is freed before the comparison, so the new tree may not point into the text
            // it was parsed from.
            ZQFree(pText);
            ASSERT_EQ(result.nError, 0);
            ExpectSameTree(root, again, "format " + std::to_string(bFormat));
        }
    }
}
