// The reader: NextToken cuts the text into tokens, ParseElement builds one element's contents
// from them (recursively for child elements), ParseText runs it on a document root.
//
// ParseElement's states: outside a tag (texts, child elements, end tags, clear sections),
// and inside the start tag expecting a name, "=" or a value. It answers CONTINUE when its
// element is complete (an end tag, "/>", or an end tag of an enclosing element, left pending
// for the parents) and STOP at the end of the text or on an error.
#include "lumora/xml/xmlnode.h"

#include "lumora/base/libc/zqunicase.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
enum TOKENKIND {
    TOKEN_TEXT = 0,
    TOKEN_QUOTED = 1,
    TOKEN_OPEN = 2,      // "<"
    TOKEN_END_OPEN = 3,  // "</"
    TOKEN_CLOSE = 4,     // ">"
    TOKEN_EQUALS = 5,    // "="
    TOKEN_DECLARE = 6,   // "<?"
    TOKEN_EMPTY_END = 7, // "/>"
    TOKEN_CLEAR = 8,
    TOKEN_END = 9,
};

enum { CONTINUE = 0, STOP = 1, GO_ON = -1 };

struct CLEARTAG {
    const char16_t* pOpen;
    const char16_t* pClose;
};

const CLEARTAG aClearTags[] = {
    {u"<![CDATA[", u"]]>"}, {u"<PRE>", u"</PRE>"}, {u"<Script>", u"</Script>"},
    {u"<!--", u"-->"},      {u"<!DOCTYPE", u">"},
};

struct TOKEN {
    int nKind;
    int nStart;
    int nLength;
    int nClear; // row of the clear-section table
};

struct XMLPARSESTATE {
    const char16_t* pText;
    int nIndex;
    int nError;
    int nEndTagAt; // the pending end tag's name, -1 for none
    int nEndTagLength;
    int bFirstCall;
    const CLEARTAG* pClearTags;
    int nDepth; // elements open
};

bool IsSpace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

int ParserTextLength(const char16_t* p)
{
    int n = 0;
    while (p[n])
        n++;
    return n;
}

// Whether the text begins with the tag, ignoring case; the text's zero stops the comparison.
bool StartsWithNoCase(const char16_t* pText, const char16_t* pTag)
{
    for (; *pTag; pText++, pTag++) {
        if (ZQCharLowerW(*pText) != ZQCharLowerW(*pTag))
            return false;
    }
    return true;
}

void SkipSpace(XMLPARSESTATE* pState)
{
    while (IsSpace(pState->pText[pState->nIndex]))
        pState->nIndex++;
}

// An ordinary text runs to whitespace (consumed), "<", "=", ">", "/>" or the end.
TOKEN OrdinaryText(XMLPARSESTATE* pState, int nStart)
{
    const char16_t* p = pState->pText;
    int i = nStart;
    while (p[i] && !IsSpace(p[i]) && p[i] != u'<' && p[i] != u'=' && p[i] != u'>' &&
           !(p[i] == u'/' && p[i + 1] == u'>'))
        i++;
    TOKEN token = {TOKEN_TEXT, nStart, i - nStart, -1};
    pState->nIndex = IsSpace(p[i]) ? i + 1 : i;
    return token;
}

TOKEN NextToken(XMLPARSESTATE* pState)
{
    SkipSpace(pState);
    const char16_t* p = pState->pText;
    int nStart = pState->nIndex;
    char16_t c = p[nStart];
    if (c == 0)
        return TOKEN{TOKEN_END, nStart, 0, -1};
    // Every clear section opens with "<".
    for (int r = 0; c == u'<' && r < int(sizeof(aClearTags) / sizeof(aClearTags[0])); r++) {
        if (StartsWithNoCase(p + nStart, pState->pClearTags[r].pOpen)) {
            int nOpen = ParserTextLength(pState->pClearTags[r].pOpen);
            pState->nIndex += nOpen;
            return TOKEN{TOKEN_CLEAR, nStart, nOpen, r};
        }
    }
    auto single = [&](int nKind, int nLength) {
        pState->nIndex += nLength;
        return TOKEN{nKind, nStart, nLength, -1};
    };
    switch (c) {
    case u'"':
    case u'\'': {
        int i = nStart + 1;
        while (p[i] && p[i] != c && p[i] != u'<')
            i++;
        if (p[i] != c)
            return OrdinaryText(pState, nStart); // no partner before the next tag
        pState->nIndex = i + 1;
        SkipSpace(pState);
        return TOKEN{TOKEN_QUOTED, nStart, i + 1 - nStart, -1};
    }
    case u'/':
        return p[nStart + 1] == u'>' ? single(TOKEN_EMPTY_END, 2) : OrdinaryText(pState, nStart);
    case u'<':
        if (p[nStart + 1] == u'/')
            return single(TOKEN_END_OPEN, 2);
        return p[nStart + 1] == u'?' ? single(TOKEN_DECLARE, 2) : single(TOKEN_OPEN, 1);
    case u'=':
        return single(TOKEN_EQUALS, 1);
    case u'>':
        return single(TOKEN_CLOSE, 1);
    default:
        return OrdinaryText(pState, nStart);
    }
}

// Whether the text at nAt names the element: its name ignoring case, then a separator.
bool CompareTagName(const XMLNODEREC* pNode, const char16_t* pText, int nAt)
{
    if (!pNode->pName)
        return false;
    int n = ParserTextLength(pNode->pName);
    if (!StartsWithNoCase(pText + nAt, pNode->pName))
        return false;
    char16_t c = pText[nAt + n];
    return IsSpace(c) || c == u'/' || c == u'<' || c == u'=' || c == u'>';
}

// Items of the elements still open, innermost last: an element's items are gathered here
// while it is read and move into arrays of their exact size when it ends, so a node holds
// no spare room and a long element costs a few doublings of one shared list.
template <class T> struct PENDINGITEMS {
    T* p = nullptr;
    int n = 0;
    int nCapacity = 0;

    void Push(const T& item)
    {
        if (n == nCapacity) {
            int nNew = nCapacity < 64 ? 64 : nCapacity * 2;
            T* pNew = static_cast<T*>(ZQRealloc(p, size_t(nNew) * sizeof(T)));
            ZQASSERT(pNew);
            p = pNew;
            nCapacity = nNew;
        }
        p[n++] = item;
    }
    // The items from nFrom on, in an exact array of their own in the arena (null for none);
    // they leave the list.
    T* TakeFrom(XMLARENA* pArena, int nFrom, int* pCount)
    {
        *pCount = n - nFrom;
        T* pArray = nullptr;
        if (*pCount > 0) {
            pArray = static_cast<T*>(XmlArenaAlloc(pArena, size_t(*pCount) * sizeof(T)));
            ZQASSERT(pArray);
            memcpy(pArray, p + nFrom, size_t(*pCount) * sizeof(T));
        }
        n = nFrom;
        return pArray;
    }
    void Release()
    {
        ZQFree(p);
        p = nullptr;
        n = nCapacity = 0;
    }
};

// Element and attribute names repeat through a document: the first few hundred distinct ones
// are stored once each and shared by the records that use them (a building call gives a
// record copies of its own). Open addressing; the table takes no more names once it is three
// quarters full, so a search always ends at an empty slot.
const int NAME_SLOTS = 256;
const int NAME_MOST_LENGTH = 40;

struct NAMESLOT {
    const char16_t* p;
    unsigned nHash;
    int nLength;
};

// Where the innermost open element's items start in the pending lists.
struct PENDINGSTART {
    int nChildren, nTexts, nClears, nAttributes, nOrder;
};

class PARSER
{
public:
    PARSER(XMLPARSESTATE* pParseState, XMLARENA* pTreeArena)
        : pState(pParseState), pArena(pTreeArena)
    {
    }
    ~PARSER()
    {
        children.Release();
        texts.Release();
        clears.Release();
        attributes.Release();
        order.Release();
    }
    int ParseElement(XMLNODEREC* pNode);

private:
    int Fail(int nError)
    {
        pState->nError = nError;
        return STOP;
    }
    int ParseContents(XMLNODEREC* pNode);
    void Settle(XMLNODEREC* pNode, const PENDINGSTART& start);
    void AppendOrder(int nIndex, int nKind) { order.Push(nIndex * 4 + nKind); }
    void AddText(char16_t* pText)
    {
        AppendOrder(texts.n - pStart->nTexts, XMLENTRY_TEXT);
        texts.Push(pText);
    }
    void AddPendingText(int* pTextStart, int nEnd, bool bDecode);
    char16_t* Copy(const char16_t* p, int n);
    char16_t* Name(const char16_t* p, int n);
    char16_t* Decode(const char16_t* p, int n);
    int ParseChild(XMLNODEREC* pNode, bool bDeclaration);
    int ParseEndTag(XMLNODEREC* pNode);
    bool ParseClearSection(const TOKEN& token);
    void AddAttribute(XMLNODEREC* pNode, const TOKEN& name, const TOKEN* pValue, bool bTagEnd);
    int ParseInTag(XMLNODEREC* pNode, const TOKEN& token, int* pStep, TOKEN* pName, bool* pInTag);

    XMLPARSESTATE* pState;
    XMLARENA* pArena;                   // where the tree's records, strings and arrays go
    PENDINGSTART* pStart = nullptr;     // the innermost open element's
    PENDINGITEMS<XMLNODEREC*> children; // each holds the reference its node's array will
    PENDINGITEMS<char16_t*> texts;
    PENDINGITEMS<XMLCLEARSECTION> clears;
    PENDINGITEMS<XMLATTR> attributes;
    PENDINGITEMS<int> order;
    NAMESLOT aNames[NAME_SLOTS] = {};
    int nNames = 0;
};

enum { EXPECT_NAME, EXPECT_EQUALS, EXPECT_VALUE };

// A text pending up to nEnd, its trailing whitespace removed; texts ending at an end tag are
// decoded, the others kept as written.
void PARSER::AddPendingText(int* pTextStart, int nEnd, bool bDecode)
{
    if (*pTextStart < 0)
        return;
    int nStart = *pTextStart;
    *pTextStart = -1;
    while (nEnd > nStart && IsSpace(pState->pText[nEnd - 1]))
        nEnd--;
    if (nEnd <= nStart)
        return;
    const char16_t* p = pState->pText + nStart;
    AddText(bDecode ? Decode(p, nEnd - nStart) : Copy(p, nEnd - nStart));
}

char16_t* PARSER::Copy(const char16_t* p, int n)
{
    char16_t* pText = XmlArenaText(pArena, n);
    ZQASSERT(pText);
    memcpy(pText, p, size_t(n) * sizeof(char16_t));
    pText[n] = 0;
    return pText;
}

char16_t* PARSER::Name(const char16_t* p, int n)
{
    if (n > NAME_MOST_LENGTH)
        return Copy(p, n);
    unsigned nHash = unsigned(n);
    for (int i = 0; i < n; i++)
        nHash = nHash * 31 + p[i];
    for (unsigned i = nHash % NAME_SLOTS;; i = (i + 1) % NAME_SLOTS) {
        NAMESLOT& slot = aNames[i];
        if (!slot.p) {
            char16_t* pName = Copy(p, n);
            if (nNames * 4 < NAME_SLOTS * 3) { // else the name stays a copy of its own
                slot = NAMESLOT{pName, nHash, n};
                nNames++;
            }
            return pName;
        }
        if (slot.nHash == nHash && slot.nLength == n &&
            memcmp(slot.p, p, size_t(n) * sizeof(char16_t)) == 0)
            return const_cast<char16_t*>(slot.p);
    }
}

// Decoding never lengthens a text; the few characters it saves stay unused.
char16_t* PARSER::Decode(const char16_t* p, int n)
{
    char16_t* pText = XmlArenaText(pArena, n);
    ZQASSERT(pText);
    XmlDecodeEntitiesInto(pText, p, n);
    return pText;
}

int PARSER::ParseChild(XMLNODEREC* pNode, bool bDeclaration)
{
    TOKEN name = NextToken(pState);
    if (name.nKind != TOKEN_TEXT)
        return Fail(XMLERR_MISSING_START_TAG_NAME);
    if (pState->nDepth >= XML_MAX_DEPTH)
        return Fail(XMLERR_UNEXPECTED_TOKEN);
    XMLNODEREC* pChild =
        XmlArenaNewRecord(pArena, Name(pState->pText + name.nStart, name.nLength), bDeclaration);
    pChild->pParent = pNode;
    AppendOrder(children.n - pStart->nChildren, XMLENTRY_ELEMENT);
    children.Push(pChild);
    pState->nDepth++;
    int nResult = ParseElement(pChild);
    pState->nDepth--;
    if (nResult == STOP)
        return STOP;
    if (pState->nEndTagAt < 0)
        return GO_ON;
    if (!pNode->pName)
        return Fail(XMLERR_UNMATCHED_END_TAG);
    if (CompareTagName(pNode, pState->pText, pState->nEndTagAt))
        pState->nEndTagAt = -1;
    return CONTINUE; // the end tag closes this element as well
}

int PARSER::ParseEndTag(XMLNODEREC* pNode)
{
    TOKEN name = NextToken(pState);
    if (name.nKind != TOKEN_TEXT || NextToken(pState).nKind != TOKEN_CLOSE)
        return Fail(XMLERR_MISSING_END_TAG_NAME);
    if (!CompareTagName(pNode, pState->pText, name.nStart)) {
        pState->nEndTagAt = name.nStart;
        pState->nEndTagLength = name.nLength;
    }
    return CONTINUE;
}

// The value runs to the row's close tag, which is matched ignoring case like the open tag.
bool PARSER::ParseClearSection(const TOKEN& token)
{
    const CLEARTAG& tags = pState->pClearTags[token.nClear];
    const char16_t* p = pState->pText;
    int i = pState->nIndex;
    while (p[i] && !StartsWithNoCase(p + i, tags.pClose))
        i++;
    if (!p[i]) {
        pState->nError = XMLERR_UNMATCHED_END_TAG;
        return false;
    }
    char16_t* pValue = Copy(p + pState->nIndex, i - pState->nIndex);
    pState->nIndex = i + ParserTextLength(tags.pClose);
    AppendOrder(clears.n - pStart->nClears, XMLENTRY_CLEAR);
    clears.Push(XMLCLEARSECTION{tags.pOpen, pValue, tags.pClose});
    return true;
}

// In a declaration a final "?" of a value, or of a bare name at the tag's end, belongs to the
// closing "?>".
void PARSER::AddAttribute(XMLNODEREC* pNode, const TOKEN& name, const TOKEN* pValue, bool bTagEnd)
{
    const char16_t* p = pState->pText;
    int nNameLength = name.nLength;
    if (pNode->bDeclaration && bTagEnd && nNameLength > 0 &&
        p[name.nStart + nNameLength - 1] == u'?')
        nNameLength--;
    if (nNameLength <= 0)
        return;
    char16_t* pText = nullptr;
    if (pValue) {
        int nStart = pValue->nStart, nLength = pValue->nLength;
        if (pNode->bDeclaration && nLength > 0 && p[nStart + nLength - 1] == u'?')
            nLength--;
        if (pValue->nKind == TOKEN_QUOTED && nLength >= 2)
            nStart++, nLength -= 2;
        pText = Decode(p + nStart, nLength);
    }
    AppendOrder(attributes.n - pStart->nAttributes, XMLENTRY_ATTRIBUTE);
    attributes.Push(XMLATTR{Name(p + name.nStart, nNameLength), pText});
}

int PARSER::ParseInTag(XMLNODEREC* pNode, const TOKEN& token, int* pStep, TOKEN* pName,
                       bool* pInTag)
{
    switch (*pStep) {
    case EXPECT_NAME:
        if (token.nKind == TOKEN_TEXT) {
            *pName = token;
            *pStep = EXPECT_EQUALS;
            return GO_ON;
        }
        if (token.nKind == TOKEN_CLOSE) {
            *pInTag = false;
            return GO_ON;
        }
        return token.nKind == TOKEN_EMPTY_END ? CONTINUE : Fail(XMLERR_UNEXPECTED_TOKEN);
    case EXPECT_EQUALS:
        if (token.nKind == TOKEN_TEXT) {
            AddAttribute(pNode, *pName, nullptr, false);
            *pName = token;
            return GO_ON;
        }
        if (token.nKind == TOKEN_CLOSE || token.nKind == TOKEN_EMPTY_END) {
            AddAttribute(pNode, *pName, nullptr, true);
            *pStep = EXPECT_NAME;
            *pInTag = false;
            return token.nKind == TOKEN_EMPTY_END ? CONTINUE : GO_ON;
        }
        if (token.nKind == TOKEN_EQUALS) {
            *pStep = EXPECT_VALUE;
            return GO_ON;
        }
        return Fail(XMLERR_UNEXPECTED_TOKEN);
    default:
        if (token.nKind != TOKEN_TEXT && token.nKind != TOKEN_QUOTED)
            return Fail(XMLERR_UNEXPECTED_TOKEN);
        AddAttribute(pNode, *pName, &token, false);
        *pStep = EXPECT_NAME;
        return GO_ON;
    }
}

// The element's items move into its arrays whether it ends, stops or fails: a tree given
// up is released whole.
int PARSER::ParseElement(XMLNODEREC* pNode)
{
    PENDINGSTART start = {children.n, texts.n, clears.n, attributes.n, order.n};
    PENDINGSTART* pOuter = pStart;
    pStart = &start;
    int nResult = ParseContents(pNode);
    Settle(pNode, start);
    pStart = pOuter;
    return nResult;
}

// Every node the reader makes is new and in the arena: its arrays are still empty.
void PARSER::Settle(XMLNODEREC* p, const PENDINGSTART& start)
{
    p->apChildren = children.TakeFrom(pArena, start.nChildren, &p->nChildren);
    p->apTexts = texts.TakeFrom(pArena, start.nTexts, &p->nTexts);
    p->aClears = clears.TakeFrom(pArena, start.nClears, &p->nClears);
    p->aAttributes = attributes.TakeFrom(pArena, start.nAttributes, &p->nAttributes);
    int nOrder = 0;
    p->anOrder = order.TakeFrom(pArena, start.nOrder, &nOrder);
}

int PARSER::ParseContents(XMLNODEREC* pNode)
{
    bool bInTag = !pState->bFirstCall;
    pState->bFirstCall = 0;
    int nStep = EXPECT_NAME;
    TOKEN name = {};
    int nTextStart = -1; // the pending text
    for (;;) {
        TOKEN token = NextToken(pState);
        if (token.nKind == TOKEN_END)
            return STOP; // open elements close silently; a pending text is dropped
        int nResult = GO_ON;
        if (bInTag) {
            nResult = ParseInTag(pNode, token, &nStep, &name, &bInTag);
        } else {
            switch (token.nKind) {
            case TOKEN_TEXT:
            case TOKEN_QUOTED:
            case TOKEN_EQUALS:
                if (nTextStart < 0)
                    nTextStart = token.nStart;
                break;
            case TOKEN_OPEN:
            case TOKEN_DECLARE:
                AddPendingText(&nTextStart, token.nStart, false);
                nResult = ParseChild(pNode, token.nKind == TOKEN_DECLARE);
                break;
            case TOKEN_END_OPEN:
                AddPendingText(&nTextStart, token.nStart, true);
                nResult = ParseEndTag(pNode);
                break;
            case TOKEN_CLEAR:
                AddPendingText(&nTextStart, token.nStart, false);
                if (!ParseClearSection(token))
                    nResult = STOP;
                break;
            default: // ">" or "/>" outside a tag
                nResult = Fail(XMLERR_UNEXPECTED_TOKEN);
                break;
            }
        }
        if (nResult != GO_ON)
            return nResult;
    }
}

// Line and column of a text position, both from 1: a line feed starts a new line.
void Position(const char16_t* pText, int nIndex, XMLPARSERESULT* pResult)
{
    pResult->nLine = 1;
    pResult->nColumn = 1;
    for (int i = 0; i < nIndex && pText[i]; i++) {
        if (pText[i] == u'\n') {
            pResult->nLine++;
            pResult->nColumn = 1;
        } else {
            pResult->nColumn++;
        }
    }
}

// The child named by the tag; declarations are entered; else the last child looked at.
XMLNODEREF FindTag(XMLNODEREC* pRoot, const char16_t* pTag)
{
    XMLNODEREC* pParent = pRoot;
    XMLNODEREC* pLast = nullptr;
    for (int i = 0; i < pParent->nChildren; i++) {
        XMLNODEREC* pChild = pParent->apChildren[i];
        pLast = pChild;
        if (XmlNameEquals(pChild->pName, pTag))
            return XMLNODEREF(pChild);
        if (pChild->bDeclaration) {
            pParent = pChild;
            i = -1;
        }
    }
    return XMLNODEREF(pLast);
}
} // namespace

XMLNODEREF XMLNODEREF::ParseText(const char16_t* pText, const char16_t* pTag,
                                 XMLPARSERESULT* pResult)
{
    if (!pText) {
        if (pResult)
            *pResult = XMLPARSERESULT{XMLERR_NO_ELEMENTS, 0, 0};
        return XMLNODEREF();
    }
    // A tree takes a few times its text's room (records, arrays and the texts themselves): a
    // first block of twice the text's size holds a small document whole and most of a large
    // one, where blocks grown from a few kilobytes would be many.
    XMLARENA* pArena = XmlArenaNew(size_t(ParserTextLength(pText)) * 2 * sizeof(char16_t));
    XMLNODEREC* pRoot = XmlArenaNewRecord(pArena, nullptr, 0);
    XMLPARSESTATE state = {pText, 0, XMLERR_NONE, -1, 0, 1, aClearTags, 0};
    PARSER(&state, pArena).ParseElement(pRoot);
    XMLNODEREF found;
    if (state.nError == XMLERR_NONE)
        found = pTag && *pTag ? FindTag(pRoot, pTag) : XMLNODEREF(pRoot);
    XmlRelease(pRoot);
    XmlArenaDone(pArena); // the tree found keeps it
    if (pResult) {
        pResult->nError = state.nError;
        if (state.nError != XMLERR_NONE)
            Position(pText, state.nIndex, pResult);
    }
    return found;
}

const char16_t* XmlErrorText(int nError)
{
    static const char16_t* const apNames[] = {
        u"No error",
        u"No XML data",
        u"First token not start tag",
        u"Missing start tag name",
        u"Missing end tag name",
        u"Unmatched quote",
        u"Unmatched end tag",
        u"Unexpected token found",
        u"Invalid tag found",
        u"No elements found",
        u"File not found",
        u"First Tag not found",
    };
    if (nError < 0 || nError >= int(sizeof(apNames) / sizeof(apNames[0])))
        return u"Unknown";
    return apNames[nError];
}

// ---- Files -------------------------------------------------------------------------------

namespace
{
// The length of a valid UTF-8 sequence at p (1 to 4), or 0.
int Utf8SequenceLength(const BYTE* p, const BYTE* pEnd, DWORD* pCode)
{
    BYTE c = p[0];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || pEnd - p < n)
        return 0;
    DWORD nCode = n == 1 ? c : DWORD(c & (0x7F >> n));
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        nCode = (nCode << 6) | (p[i] & 0x3F);
    }
    static const DWORD anMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (nCode < anMin[n] || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return 0;
    *pCode = nCode;
    return n;
}

// The UTF-8 text as UTF-16, or null when it is not valid UTF-8.
char16_t* FromUtf8(const BYTE* p, size_t nSize)
{
    char16_t* pOut = static_cast<char16_t*>(ZQMalloc((nSize + 1) * sizeof(char16_t)));
    ZQASSERT(pOut);
    size_t nOut = 0;
    for (const BYTE* pEnd = p + nSize; p < pEnd;) {
        DWORD nCode = 0;
        int n = Utf8SequenceLength(p, pEnd, &nCode);
        if (n == 0) {
            ZQFree(pOut);
            return nullptr;
        }
        p += n;
        if (nCode >= 0x10000) {
            pOut[nOut++] = char16_t(0xD800 + ((nCode - 0x10000) >> 10));
            pOut[nOut++] = char16_t(0xDC00 + ((nCode - 0x10000) & 0x3FF));
        } else {
            pOut[nOut++] = char16_t(nCode);
        }
    }
    pOut[nOut] = 0;
    return pOut;
}

// FF FE: UTF-16LE (the mark stays the first character); EF BB BF or valid UTF-8: UTF-8;
// anything else one character per byte.
char16_t* WidenFile(const BYTE* p, size_t nSize)
{
    if (nSize >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        size_t n = nSize / 2;
        char16_t* pOut = static_cast<char16_t*>(ZQMalloc((n + 1) * sizeof(char16_t)));
        ZQASSERT(pOut);
        for (size_t i = 0; i < n; i++)
            pOut[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        pOut[n] = 0;
        return pOut;
    }
    if (char16_t* pUtf8 = FromUtf8(p, nSize))
        return pUtf8;
    char16_t* pOut = static_cast<char16_t*>(ZQMalloc((nSize + 1) * sizeof(char16_t)));
    ZQASSERT(pOut);
    for (size_t i = 0; i < nSize; i++)
        pOut[i] = p[i];
    pOut[nSize] = 0;
    return pOut;
}
} // namespace

XMLNODEREF XMLNODEREF::ParseFile(const char* szPath, const char16_t* pTag, XMLPARSERESULT* pResult)
{
    FILE* pFile = fopen(szPath, "rb");
    if (!pFile) {
        if (pResult)
            *pResult = XMLPARSERESULT{XMLERR_FILE_NOT_FOUND, 0, 0};
        return XMLNODEREF();
    }
    // Room for the whole file and one byte more, which tells that the end was read; a file
    // that grows meanwhile doubles the room.
    size_t nCapacity = 4096, nSize = 0;
    if (fseek(pFile, 0, SEEK_END) == 0) {
        long nFileSize = ftell(pFile);
        if (nFileSize > 0)
            nCapacity = size_t(nFileSize) + 1;
        rewind(pFile);
    }
    BYTE* pBytes = static_cast<BYTE*>(ZQMalloc(nCapacity));
    ZQASSERT(pBytes);
    for (;;) {
        nSize += fread(pBytes + nSize, 1, nCapacity - nSize, pFile);
        if (nSize < nCapacity)
            break;
        nCapacity *= 2;
        pBytes = static_cast<BYTE*>(ZQRealloc(pBytes, nCapacity));
        ZQASSERT(pBytes);
    }
    fclose(pFile);
    char16_t* pText = WidenFile(pBytes, nSize);
    ZQFree(pBytes);
    XMLNODEREF node = ParseText(pText, pTag, pResult);
    ZQFree(pText);
    return node;
}

XMLNODEREF XMLNODEREF::ParseFileOrExit(const char* szPath, const char16_t* pTag)
{
    XMLPARSERESULT result = {};
    XMLNODEREF node = ParseFile(szPath, pTag, &result);
    if (result.nError == XMLERR_NONE)
        return node;
    char szError[64];
    const char16_t* pError = XmlErrorText(result.nError);
    size_t n = 0;
    for (; pError[n] && n + 1 < sizeof(szError); n++)
        szError[n] = char(pError[n]);
    szError[n] = 0;
    printf("XML Parsing error inside file '%s'.\nError: %s\nAt line %i, column %i.\n", szPath,
           szError, result.nLine, result.nColumn);
    fflush(stdout);
    exit(255);
}
