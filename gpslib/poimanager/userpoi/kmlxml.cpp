#include "gpslib/poimanager/userpoi/kmlxml.h"

#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

char* NewKmlText(size_t nBytes)
{
    try {
        return new char[nBytes];
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

XMLNODE::~XMLNODE()
{
    if (bOwnsValue)
        delete[] szValue;
}

static XMLNODE* KmlFindNode(const listof<XMLNODE>& lNodes, const char* szName)
{
    for (int i = 0; i < lNodes.GetCount(); i++) {
        if (strcmp(lNodes[i]->szName, szName) == 0)
            return lNodes[i];
    }
    return nullptr;
}

XMLNODE* XMLNODE::FindChild(const char* szChildName) const
{
    return KmlFindNode(lChildren, szChildName);
}

XMLNODE* XMLNODE::FindAttribute(const char* szAttributeName) const
{
    return KmlFindNode(lAttributes, szAttributeName);
}

XMLDOC::~XMLDOC()
{
    delete pRootNode;
}

// ---- Parsing ----
//
// What a mapping program writes is XML 1.0, so the reader takes what that allows around and
// between elements: a byte-order mark, the declaration and processing instructions, comments,
// a document type declaration before the root, empty-element tags, attribute values in either
// quote, character and entity references, and an element's text given in pieces around its
// children, comments and CDATA sections (the pieces are joined). It validates nothing: a
// reference it does not know, or a bare "&", stays as it was written.

namespace kmlxmlparse
{

const char szTooLarge[] = "Document too large";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char* SkipBlanks(char* p)
{
    while (IsBlank(*p))
        p++;
    return p;
}

// Appends code point c as UTF-8; q has room for 4 bytes.
char* PutUtf8(char* q, uint32_t c)
{
    if (c < 0x80) {
        *q++ = char(c);
    } else if (c < 0x800) {
        *q++ = char(0xC0 | c >> 6);
        *q++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *q++ = char(0xE0 | c >> 12);
        *q++ = char(0x80 | (c >> 6 & 0x3F));
        *q++ = char(0x80 | (c & 0x3F));
    } else {
        *q++ = char(0xF0 | c >> 18);
        *q++ = char(0x80 | (c >> 12 & 0x3F));
        *q++ = char(0x80 | (c >> 6 & 0x3F));
        *q++ = char(0x80 | (c & 0x3F));
    }
    return q;
}

// The character a reference "&...;" stands for (p at the "&", pEnd past the ";"), or
// false when it is none that can be decoded without a document type.
bool ReadReference(const char* p, const char* pEnd, uint32_t* pCode)
{
    std::string sName(p + 1, pEnd - 1);
    static const struct {
        const char* szName;
        char c;
    } aEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& e : aEntities) {
        if (sName == e.szName) {
            *pCode = BYTE(e.c);
            return true;
        }
    }
    if (sName.size() < 2 || sName[0] != '#')
        return false;
    bool bHex = sName[1] == 'x';
    size_t nFirst = bHex ? 2 : 1;
    if (nFirst >= sName.size())
        return false;
    uint32_t nCode = 0;
    for (size_t i = nFirst; i < sName.size(); i++) {
        char c = sName[i];
        int nDigit = c >= '0' && c <= '9'           ? c - '0'
                     : bHex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                     : bHex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        if (nDigit < 0)
            return false;
        nCode = nCode * (bHex ? 16 : 10) + uint32_t(nDigit);
        if (nCode > 0x10FFFF)
            return false;
    }
    if (nCode == 0 || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return false;
    *pCode = nCode;
    return true;
}

// Decodes the references of [p, pEnd) into q, which may be p itself: no reference is shorter
// than what it stands for. Answers the end of what was written.
char* DecodeReferences(const char* p, const char* pEnd, char* q)
{
    enum { LONGEST_REFERENCE = 12 }; // "&#x10FFFF;" and a little room
    while (p < pEnd) {
        if (*p == '&') {
            const char* pSemicolon = static_cast<const char*>(
                memchr(p, ';', size_t(std::min<ptrdiff_t>(pEnd - p, LONGEST_REFERENCE))));
            uint32_t nCode = 0;
            if (pSemicolon && ReadReference(p, pSemicolon + 1, &nCode)) {
                q = PutUtf8(q, nCode);
                p = pSemicolon + 1;
                continue;
            }
        }
        *q++ = *p++;
    }
    return q;
}

// One element after another in a writable text; the first failure's message is kept.
class XMLPARSER
{
public:
    XMLPARSER(char* pText, const XMLDOC* pDoc)
        : p(pText), nMemoryBudget(pDoc->nMemoryBudget), pfnElementRead(pDoc->pfnElementRead),
          pElementReadContext(pDoc->pElementReadContext)
    {
    }
    bool ParseDocument(XMLNODE* pRoot);
    const char* szMessage = nullptr;

private:
    bool Fail(const char* szWhy)
    {
        szMessage = szWhy;
        return false;
    }
    XMLNODE* NewNode()
    {
        if (++nNodes > XMLDOC_MAX_NODES || !Spend(NODE_COST))
            return nullptr;
        return new (std::nothrow) XMLNODE;
    }
    // Counts memory the tree takes against the budget; false once it is spent.
    bool Spend(size_t nBytes)
    {
        nSpent += nBytes;
        if (nMemoryBudget == 0 || nSpent <= nMemoryBudget)
            return true;
        bOverBudget = true;
        return false;
    }
    // A node in its size class of the engine's heap, and its place in its parent's list
    // (which doubles as it grows, so two places).
    static constexpr size_t NODE_COST = sizeof(XMLNODE) + 32 + 2 * sizeof(void*);
    static size_t ValueCost(size_t nValue) { return nValue + 1 + 16; }
    // What a node and everything below it was counted at; *pnNodes grows by their number.
    static size_t SubtreeCost(const XMLNODE* pNode, int* pnNodes);
    void DropContent(XMLNODE* pNode);
    bool SkipPast(const char* szEnd, const char* szMissing);
    bool SkipDocumentType();
    bool ParseElement(XMLNODE* pNode, int nDepth);
    bool ReadAttributes(XMLNODE* pNode, bool* pbEmpty);
    bool ReadContent(XMLNODE* pNode, int nDepth);
    bool CloseTag(XMLNODE* pNode);

    char* p;
    int nNodes = 1; // the root's
    size_t nMemoryBudget;
    size_t nSpent = 0;
    int (*pfnElementRead)(void*, XMLNODE*, XMLNODE*);
    void* pElementReadContext;

public:
    bool bOverBudget = false;
};

size_t XMLPARSER::SubtreeCost(const XMLNODE* pNode, int* pnNodes)
{
    (*pnNodes)++;
    size_t nCost = NODE_COST;
    if (pNode->bOwnsValue && pNode->szValue)
        nCost += ValueCost(strlen(pNode->szValue));
    for (int i = 0; i < pNode->lChildren.GetCount(); i++)
        nCost += SubtreeCost(pNode->lChildren[i], pnNodes);
    for (int i = 0; i < pNode->lAttributes.GetCount(); i++)
        nCost += SubtreeCost(pNode->lAttributes[i], pnNodes);
    return nCost;
}

// The element keeps its name and its place; what it held goes, and so does its count.
void XMLPARSER::DropContent(XMLNODE* pNode)
{
    int nDropped = 0;
    size_t nCost = SubtreeCost(pNode, &nDropped) - NODE_COST;
    nSpent -= std::min(nSpent, nCost);
    nNodes -= nDropped - 1;
    pNode->lChildren.Clear();
    pNode->lAttributes.Clear();
    if (pNode->bOwnsValue)
        delete[] pNode->szValue;
    pNode->szValue = nullptr;
    pNode->bOwnsValue = false;
}

// Moves past the next szEnd; the message when the text ends first.
bool XMLPARSER::SkipPast(const char* szEnd, const char* szMissing)
{
    char* pEnd = strstr(p, szEnd);
    if (!pEnd)
        return Fail(szMissing);
    p = pEnd + strlen(szEnd);
    return true;
}

// "<!DOCTYPE ...>", with quoted texts and an internal subset in square brackets.
bool XMLPARSER::SkipDocumentType()
{
    int nBrackets = 0;
    for (p += 2; *p; p++) {
        if (*p == '"' || *p == '\'') {
            char* pClose = strchr(p + 1, *p);
            if (!pClose)
                break;
            p = pClose;
        } else if (*p == '[') {
            nBrackets++;
        } else if (*p == ']') {
            nBrackets--;
        } else if (*p == '>' && nBrackets <= 0) {
            p++;
            return true;
        }
    }
    return Fail("> missing");
}

bool XMLPARSER::ParseDocument(XMLNODE* pRoot)
{
    if (BYTE(p[0]) == 0xEF && BYTE(p[1]) == 0xBB && BYTE(p[2]) == 0xBF)
        p += 3; // the UTF-8 byte-order mark
    for (;;) {
        p = SkipBlanks(p);
        if (*p != '<')
            return Fail("< missing");
        if (p[1] == '?') {
            if (!SkipPast("?>", "> missing"))
                return false;
        } else if (strncmp(p, "<!--", 4) == 0) {
            if (!SkipPast("-->", "> missing"))
                return false;
        } else if (p[1] == '!') {
            if (!SkipDocumentType())
                return false;
        } else if (p[1] == '/') {
            return Fail("</ unexpected");
        } else {
            return ParseElement(pRoot, 1);
        }
    }
}

// Attributes name="value" or name='value' up to the end of the tag, which *pbEmpty says was
// "/>". A value without quotes ends the attributes, and the tag runs to its next ">".
bool XMLPARSER::ReadAttributes(XMLNODE* pNode, bool* pbEmpty)
{
    for (;;) {
        p = SkipBlanks(p);
        if (*p == '>' || (p[0] == '/' && p[1] == '>')) {
            *pbEmpty = *p == '/';
            p += *pbEmpty ? 2 : 1;
            return true;
        }
        if (!*p)
            return Fail("> missing");
        char* pName = p;
        while (*p && *p != '=' && *p != '>' && !IsBlank(*p) && !(p[0] == '/' && p[1] == '>'))
            p++;
        char* pNameEnd = p;
        p = SkipBlanks(p);
        char* pValue = *p == '=' ? SkipBlanks(p + 1) : p;
        if (*p != '=' || (*pValue != '"' && *pValue != '\'')) {
            char* pEnd = strchr(p, '>');
            if (!pEnd)
                return Fail("> missing");
            *pbEmpty = pEnd[-1] == '/';
            p = pEnd + 1;
            return true;
        }
        char* pClose = strchr(pValue + 1, *pValue);
        if (!pClose)
            return Fail("> missing");
        *pNameEnd = 0;
        *DecodeReferences(pValue + 1, pClose, pValue + 1) = 0;
        p = pClose + 1;
        XMLNODE* pAttribute =
            pNode->lAttributes.GetCount() < XMLDOC_MAX_CHILDREN ? NewNode() : nullptr;
        if (!pAttribute)
            return Fail(szTooLarge);
        pAttribute->szName = pName;
        pAttribute->szValue = pValue + 1;
        pNode->lAttributes.Add(pAttribute);
    }
}

bool XMLPARSER::ParseElement(XMLNODE* pNode, int nDepth)
{
    if (nDepth > XMLDOC_MAX_DEPTH)
        return Fail("Nodes nested too deep");
    char* pName = p + 1;
    char* q = pName;
    while (*q && *q != '>' && *q != '/' && !IsBlank(*q))
        q++;
    if (q == pName)
        return Fail(*q ? "Element name missing" : "> missing");
    char cAfter = *q;
    *q = 0;
    pNode->szName = pName;
    bool bEmpty = false;
    if (cAfter == '>') {
        p = q + 1;
    } else if (cAfter == '/') {
        if (q[1] != '>')
            return Fail("> missing");
        bEmpty = true;
        p = q + 2;
    } else {
        p = cAfter ? q + 1 : q;
        if (!ReadAttributes(pNode, &bEmpty))
            return false;
    }
    return bEmpty || ReadContent(pNode, nDepth);
}

// "</name>" at p, which must close this element.
bool XMLPARSER::CloseTag(XMLNODE* pNode)
{
    char* pName = p + 2;
    char* q = pName;
    while (*q && *q != '>' && !IsBlank(*q))
        q++;
    char* pEnd = SkipBlanks(q);
    if (*pEnd != '>')
        return Fail("> missing");
    *q = 0;
    if (strcmp(pName, pNode->szName) != 0)
        return Fail("Node close tag mismatch");
    p = pEnd + 1;
    return true;
}

bool XMLPARSER::ReadContent(XMLNODE* pNode, int nDepth)
{
    static const char szCData[] = "<![CDATA[";
    const size_t nCData = sizeof(szCData) - 1;
    // The pieces of the element's text: the first stays where it is in the text (nothing
    // after it writes into it), so that the usual single piece is copied once.
    const char* pFirstPiece = nullptr;
    const char* pFirstPieceEnd = nullptr;
    std::string sJoined;
    int nPieces = 0;
    auto AddPiece = [&](const char* pStart, const char* pEnd) {
        if (nPieces == 0) {
            pFirstPiece = pStart;
            pFirstPieceEnd = pEnd;
        } else {
            if (nPieces == 1)
                sJoined.assign(pFirstPiece, pFirstPieceEnd);
            sJoined.append(pStart, pEnd);
        }
        nPieces++;
    };
    for (;;) {
        if (!*p)
            return Fail("< missing");
        if (p[0] == '<' && p[1] == '/') {
            if (!CloseTag(pNode))
                return false;
            break;
        }
        if (strncmp(p, szCData, nCData) == 0) {
            char* pEnd = strstr(p + nCData, "]]>");
            if (!pEnd)
                return Fail("< missing");
            AddPiece(p + nCData, pEnd);
            p = pEnd + 3;
        } else if (strncmp(p, "<!--", 4) == 0) {
            if (!SkipPast("-->", "> missing"))
                return false;
        } else if (p[0] == '<' && p[1] == '?') {
            if (!SkipPast("?>", "> missing"))
                return false;
        } else if (p[0] == '<' && p[1] == '!') {
            return Fail("Declaration inside an element");
        } else if (*p == '<') {
            XMLNODE* pChild =
                pNode->lChildren.GetCount() < XMLDOC_MAX_CHILDREN ? NewNode() : nullptr;
            if (!pChild)
                return Fail(szTooLarge);
            pNode->lChildren.Add(pChild); // freed with the tree when it fails
            if (!ParseElement(pChild, nDepth + 1))
                return false;
            int nRead =
                pfnElementRead ? pfnElementRead(pElementReadContext, pNode, pChild) : XMLREAD_KEEP;
            if (nRead != XMLREAD_KEEP)
                DropContent(pChild);
            if (nRead == XMLREAD_REMOVE) {
                nSpent -= std::min(nSpent, NODE_COST);
                nNodes--;
                pNode->lChildren.Remove(pNode->lChildren.GetCount() - 1);
            }
        } else {
            // Text up to the next tag. Blanks between tags are layout, and so are those that
            // open the element's text; the rest is kept as written.
            char* pEnd = strchr(p, '<');
            if (!pEnd)
                return Fail("< missing");
            char* pFirst = SkipBlanks(p);
            if (pFirst < pEnd) {
                char* pStart = nPieces ? p : pFirst;
                AddPiece(pStart, DecodeReferences(pStart, pEnd, pStart));
            }
            p = pEnd;
        }
    }
    if (nPieces == 0)
        return true;
    const char* pValue = nPieces == 1 ? pFirstPiece : sJoined.data();
    size_t nValue = nPieces == 1 ? size_t(pFirstPieceEnd - pFirstPiece) : sJoined.size();
    pNode->szValue = Spend(ValueCost(nValue)) ? NewKmlText(nValue + 1) : nullptr;
    if (!pNode->szValue)
        return Fail(szTooLarge);
    memcpy(pNode->szValue, pValue, nValue);
    pNode->szValue[nValue] = 0;
    pNode->bOwnsValue = true;
    return true;
}

} // namespace kmlxmlparse

const char XMLDOC::szNoMemory[] = "KML file too large for the memory";

int XMLDOC::Parse(XMLDOC* pDoc, char* pText)
{
    ZQASSERT(pDoc);
    ZQASSERT(pText);
    delete pDoc->pRootNode;
    pDoc->pRootNode = nullptr;
    pDoc->szMessage = nullptr;
    kmlxmlparse::XMLPARSER parser(pText, pDoc);
    XMLNODE* pRoot = new (std::nothrow) XMLNODE;
    if (!pRoot) {
        pDoc->szMessage = kmlxmlparse::szTooLarge;
        return 0;
    }
    if (!parser.ParseDocument(pRoot)) {
        delete pRoot;
        pDoc->szMessage = parser.bOverBudget ? szNoMemory : parser.szMessage;
        return 0;
    }
    pDoc->pRootNode = pRoot;
    return 1;
}

// ---- Texts ----

// Windows-1252 at 0x80 to 0x9F; the five bytes it leaves unassigned stand for themselves.
static const char16_t aKmlWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

static bool KmlIsContinuation(BYTE b)
{
    return b >= 0x80 && b <= 0xBF;
}

// Byte by byte into pOut (room for one character per byte and the terminator). Characters
// beyond 16 bits (emoji) become a surrogate pair, two characters from four bytes; a byte that
// starts no well-formed sequence stands for itself.
static void KmlDecodeUtf8(const BYTE* p, char16_t* pOut)
{
    while (*p) {
        BYTE b = *p;
        if (b >= 0xF0 && b <= 0xF4 && KmlIsContinuation(p[1]) && KmlIsContinuation(p[2]) &&
            KmlIsContinuation(p[3])) {
            uint32_t c = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 |
                         uint32_t(p[2] & 0x3F) << 6 | uint32_t(p[3] & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                *pOut++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
                *pOut++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                p += 4;
                continue;
            }
        }
        if (b >= 0xE0 && b < 0xF0 && KmlIsContinuation(p[1]) && KmlIsContinuation(p[2])) {
            *pOut++ = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else if (b >= 0xC0 && b <= 0xDF && KmlIsContinuation(p[1])) {
            *pOut++ = char16_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else {
            *pOut++ = b;
            p++;
        }
    }
    *pOut = 0;
}

char16_t* Utf8Dup(const char* szText)
{
    if (!szText)
        return nullptr;
    size_t nBytes = strlen(szText);
    char16_t* pText = static_cast<char16_t*>(ZQMalloc((nBytes + 1) * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    if (nBytes < 2) {
        BYTE b = BYTE(szText[0]);
        pText[0] = b >= 0x80 && b <= 0x9F ? aKmlWindows1252[b - 0x80] : char16_t(b);
        pText[nBytes] = 0;
        return pText;
    }
    KmlDecodeUtf8(reinterpret_cast<const BYTE*>(szText), pText);
    return pText;
}

// ---- The bytes of a file ----

// The UTF-16 unit at p in the given byte order.
static uint32_t KmlUnit16(const BYTE* p, bool bBigEndian)
{
    return bBigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}

char* KmlTextAsUtf8(char* pBytes, size_t* pnBytes)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(pBytes);
    size_t n = *pnBytes;
    bool bLittle = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    bool bBig = n >= 2 && p[0] == 0xFE && p[1] == 0xFF;
    size_t nStart = bLittle || bBig ? 2 : 0;
    if (!bLittle && !bBig && n >= 4) { // "<?" without a mark says which order
        bLittle = p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0;
        bBig = p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?';
    }
    if (!bLittle && !bBig)
        return pBytes;
    // Three bytes at most for each unit, four for each pair of two.
    char* pOut = NewKmlText((n / 2) * 3 + 1);
    if (!pOut) {
        delete[] pBytes;
        return nullptr;
    }
    char* q = pOut;
    for (size_t i = nStart; i + 1 < n; i += 2) {
        uint32_t c = KmlUnit16(p + i, bBig);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
            uint32_t nLow = KmlUnit16(p + i + 2, bBig);
            if (nLow >= 0xDC00 && nLow <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (nLow - 0xDC00);
                i += 2;
            }
        }
        if (c == 0)
            break; // the text ends at a zero, as a narrow one would
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // half a pair
        q = kmlxmlparse::PutUtf8(q, c);
    }
    *q = 0;
    delete[] pBytes;
    *pnBytes = size_t(q - pOut);
    return pOut;
}
