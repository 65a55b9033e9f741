#include "gpslib/poimanager/userpoi/kmlxml.h"

#include "lumora/platform/zqmemory.h"

#include <cstring>
#include <new>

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

static XMLNODE* FindIn(const listof<XMLNODE>& lNodes, const char* szName)
{
    for (int i = 0; i < lNodes.GetCount(); i++) {
        if (strcmp(lNodes[i]->szName, szName) == 0)
            return lNodes[i];
    }
    return nullptr;
}

XMLNODE* XMLNODE::FindChild(const char* szChildName) const
{
    return FindIn(lChildren, szChildName);
}

XMLNODE* XMLNODE::FindAttribute(const char* szAttributeName) const
{
    return FindIn(lAttributes, szAttributeName);
}

XMLDOC::~XMLDOC()
{
    delete pRootNode;
}

// ---- Parsing ----

namespace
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

// Null when memory cannot be had: a text may be as large as the whole document.
char* CopyRange(const char* pStart, const char* pEnd)
{
    size_t n = size_t(pEnd - pStart);
    char* pCopy = NewKmlText(n + 1);
    if (!pCopy)
        return nullptr;
    memcpy(pCopy, pStart, n);
    pCopy[n] = 0;
    return pCopy;
}

// One element after another in a writable text; the first failure's message is kept.
class XMLPARSER
{
public:
    explicit XMLPARSER(char* pText) : p(pText) {}
    bool ParseElement(XMLNODE* pNode, int nDepth);
    const char* szMessage = nullptr;

private:
    bool Fail(const char* szWhy)
    {
        szMessage = szWhy;
        return false;
    }
    XMLNODE* NewNode()
    {
        if (++nNodes > XMLDOC_MAX_NODES)
            return nullptr;
        return new (std::nothrow) XMLNODE;
    }
    bool OpenTag(char** ppTagEnd);
    bool ReadAttributes(XMLNODE* pNode, char* pRest);
    bool ReadContent(XMLNODE* pNode, int nDepth);
    bool SetValue(XMLNODE* pNode, const char* pStart, const char* pEnd);

    char* p;
    int nNodes = 1; // the root's
};

// Moves to the next tag that opens an element, skipping "<?...?>" tags; its end in *ppTagEnd.
bool XMLPARSER::OpenTag(char** ppTagEnd)
{
    for (;;) {
        p = SkipBlanks(p);
        if (*p != '<')
            return Fail("< missing");
        char* pEnd = strchr(p, '>');
        if (!pEnd)
            return Fail("> missing");
        if (p[1] == '?') {
            p = pEnd + 1;
            continue;
        }
        if (p[1] == '/')
            return Fail("</ unexpected");
        *ppTagEnd = pEnd;
        return true;
    }
}

// Attributes name="value" from the rest of a tag; reading stops at anything else.
bool XMLPARSER::ReadAttributes(XMLNODE* pNode, char* pRest)
{
    for (char* q = pRest;;) {
        q = SkipBlanks(q);
        char* pEquals = strchr(q, '=');
        if (!*q || !pEquals)
            return true;
        *pEquals = 0;
        char* pValue = SkipBlanks(pEquals + 1);
        if (*pValue != '"')
            return true;
        char* pClose = strchr(pValue + 1, '"');
        if (!pClose)
            return true;
        *pClose = 0;
        XMLNODE* pAttribute = NewNode();
        if (!pAttribute)
            return Fail(szTooLarge);
        pAttribute->szName = q;
        pAttribute->szValue = pValue + 1;
        pNode->lAttributes.Add(pAttribute);
        q = pClose + 1;
    }
}

bool XMLPARSER::SetValue(XMLNODE* pNode, const char* pStart, const char* pEnd)
{
    pNode->szValue = CopyRange(pStart, pEnd);
    pNode->bOwnsValue = true;
    return pNode->szValue ? true : Fail(szTooLarge);
}

bool XMLPARSER::ParseElement(XMLNODE* pNode, int nDepth)
{
    if (nDepth > XMLDOC_MAX_DEPTH)
        return Fail("Nodes nested too deep");
    char* pTagEnd = nullptr;
    if (!OpenTag(&pTagEnd))
        return false;
    *pTagEnd = 0;
    pNode->szName = p + 1;
    char* q = pNode->szName;
    while (*q && !IsBlank(*q))
        q++;
    if (*q) {
        *q = 0;
        if (!ReadAttributes(pNode, q + 1))
            return false;
    }
    p = pTagEnd + 1;
    return ReadContent(pNode, nDepth);
}

bool XMLPARSER::ReadContent(XMLNODE* pNode, int nDepth)
{
    static const char szCData[] = "<![CDATA[";
    const size_t nCData = sizeof(szCData) - 1;
    for (;;) {
        p = SkipBlanks(p);
        if (p[0] == '<' && p[1] == '/') {
            char* pEnd = strchr(p, '>');
            if (!pEnd)
                return Fail("> missing");
            *pEnd = 0;
            if (strcmp(p + 2, pNode->szName) != 0)
                return Fail("Node close tag mismatch");
            p = pEnd + 1;
            return true;
        }
        if (strncmp(p, szCData, nCData) == 0) {
            if (pNode->szValue)
                return Fail("Node has duplicated (CDATA) value");
            char* pEnd = strstr(p + nCData, "]]>");
            if (!pEnd)
                return Fail("< missing");
            if (!SetValue(pNode, p + nCData, pEnd))
                return false;
            p = pEnd + 3;
        } else if (*p == '<') {
            XMLNODE* pChild = NewNode();
            if (!pChild)
                return Fail(szTooLarge);
            pNode->lChildren.Add(pChild); // freed with the tree when it fails
            if (!ParseElement(pChild, nDepth + 1))
                return false;
        } else {
            if (pNode->szValue)
                return Fail("Node has duplicated value");
            char* pEnd = strchr(p, '<');
            if (!pEnd)
                return Fail("< missing");
            if (!SetValue(pNode, p, pEnd))
                return false;
            p = pEnd;
        }
    }
}

} // namespace

int XMLDOC::Parse(XMLDOC* pDoc, char* pText)
{
    ZQASSERT(pDoc);
    ZQASSERT(pText);
    delete pDoc->pRootNode;
    pDoc->pRootNode = nullptr;
    pDoc->szMessage = nullptr;
    XMLPARSER parser(pText);
    XMLNODE* pRoot = new (std::nothrow) XMLNODE;
    if (!pRoot) {
        pDoc->szMessage = szTooLarge;
        return 0;
    }
    if (!parser.ParseElement(pRoot, 1)) {
        delete pRoot;
        pDoc->szMessage = parser.szMessage;
        return 0;
    }
    pDoc->pRootNode = pRoot;
    return 1;
}

// ---- Texts ----

// Windows-1252 at 0x80 to 0x9F; the five bytes it leaves unassigned stand for themselves.
static const char16_t aWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

static bool IsContinuation(BYTE b)
{
    return b >= 0x80 && b <= 0xBF;
}

// Byte by byte into pOut (room for one character per byte and the terminator). Three-byte
// sequences keep 16 bits, so four-byte leads are read as three-byte leads; a byte that
// starts no well-formed sequence stands for itself.
static void DecodeUtf8(const BYTE* p, char16_t* pOut)
{
    while (*p) {
        BYTE b = *p;
        if (b >= 0xE0 && IsContinuation(p[1]) && IsContinuation(p[2])) {
            *pOut++ = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else if (b >= 0xC0 && b <= 0xDF && IsContinuation(p[1])) {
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
        pText[0] = b >= 0x80 && b <= 0x9F ? aWindows1252[b - 0x80] : char16_t(b);
        pText[nBytes] = 0;
        return pText;
    }
    DecodeUtf8(reinterpret_cast<const BYTE*>(szText), pText);
    return pText;
}
