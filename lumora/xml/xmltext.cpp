// Entity references, string copies and the writer back to XML text.
#include "lumora/xml/xmlnode.h"

#include "lumora/base/libc/zqunicase.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

namespace
{
struct ENTITY {
    const char16_t* pName; // after "&", with the ";"
    // Counts the ";" but not the "&", so "lt;" is 3.
    int nLength;
    char16_t c;
};

// Each nLength must equal the length of its name, since EntityAt does not measure it. Names must
// be lower case, because only the input is folded: "&LT;" matches too.
const ENTITY aEntities[] = {
    {u"lt;", 3, u'<'},    {u"gt;", 3, u'>'},   {u"amp;", 4, u'&'},
    {u"apos;", 5, u'\''}, {u"quot;", 5, u'"'},
};

// The entity at p (just after an "&") within n characters, or null.
const ENTITY* EntityAt(const char16_t* p, int n)
{
    for (const ENTITY& e : aEntities) {
        // Checked first so that the comparison never reads past the n characters, for example when
        // the text ends in "&am".
        if (e.nLength > n)
            continue;
        int i = 0;
        while (i < e.nLength && ZQCharLowerW(p[i]) == e.pName[i])
            i++;
        if (i == e.nLength)
            return &e;
    }
    return nullptr;
}

// Null means that the character goes out as itself. The forms are literals, so callers must not
// free them.
const char16_t* EncodedForm(char16_t c)
{
    switch (c) {
    case u'"':
        return u"&quot;";
    case u'&':
        return u"&amp;";
    case u'\'':
        return u"&apos;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    default:
        return nullptr;
    }
}

char16_t* NewText(int nLength)
{
    char16_t* p = static_cast<char16_t*>(ZQMalloc(size_t(nLength + 1) * sizeof(char16_t)));
    ZQASSERT(p);
    p[nLength] = 0;
    return p;
}

int EncodedFormLength(const char16_t* p)
{
    int n = 0;
    while (p[n])
        n++;
    return n;
}
} // namespace

// Counts the decoded characters, allocates, then lets XmlDecodeEntitiesInto fill the text. Both
// loops must step alike, or the count no longer fits what is written.
char16_t* XmlDecodeEntities(const char16_t* pText, int nLength)
{
    if (!pText)
        return nullptr;
    int nOut = 0;
    for (int i = 0; i < nLength; nOut++) {
        const ENTITY* pEntity =
            pText[i] == u'&' ? EntityAt(pText + i + 1, nLength - i - 1) : nullptr;
        // An entity is skipped whole but counts once: in "a&lt;b" i goes 0, 1, 5, 6 and nOut ends
        // at 3.
        i += pEntity ? 1 + pEntity->nLength : 1;
    }
    char16_t* pOut = NewText(nOut);
    XmlDecodeEntitiesInto(pOut, pText, nLength);
    return pOut;
}

// Output never runs ahead of input, so room for nLength + 1 characters is enough. It is a single
// pass: "&amp;lt;" becomes "&lt;" and is not decoded again.
int XmlDecodeEntitiesInto(char16_t* pOut, const char16_t* pText, int nLength)
{
    int o = 0;
    for (int i = 0; i < nLength; o++) {
        const ENTITY* pEntity =
            pText[i] == u'&' ? EntityAt(pText + i + 1, nLength - i - 1) : nullptr;
        // An "&" that starts no known entity is kept as it stands.
        pOut[o] = pEntity ? pEntity->c : pText[i];
        i += pEntity ? 1 + pEntity->nLength : 1;
    }
    pOut[o] = 0;
    return o;
}

int XmlEncodedLength(const char16_t* pText)
{
    int n = 0;
    for (; pText && *pText; pText++) {
        const char16_t* pForm = EncodedForm(*pText);
        n += pForm ? EncodedFormLength(pForm) : 1;
    }
    return n;
}

// pDest needs XmlEncodedLength + 1 characters and must not overlap pText, because one character
// can grow to six. Null text gives an empty string.
char16_t* XmlEncodeEntities(char16_t* pDest, const char16_t* pText)
{
    char16_t* pOut = pDest;
    for (; pText && *pText; pText++) {
        const char16_t* pForm = EncodedForm(*pText);
        if (!pForm) {
            *pOut++ = *pText;
            continue;
        }
        while (*pForm)
            *pOut++ = *pForm++;
    }
    *pOut = 0;
    return pDest;
}

char16_t* XmlEncodeEntitiesDup(const char16_t* pText)
{
    return XmlEncodeEntities(NewText(XmlEncodedLength(pText)), pText);
}

char16_t* XmlEncodeEntities(char16_t** ppBuffer, int* pCapacity, const char16_t* pText)
{
    // Capacity is in characters with the terminator: "a<b" needs 1 + 4 + 1 + 1 = 7. pText must not
    // lie in the buffer, which the reallocation may move.
    int nNeeded = XmlEncodedLength(pText) + 1;
    if (!*ppBuffer || *pCapacity < nNeeded) {
        char16_t* p =
            static_cast<char16_t*>(ZQRealloc(*ppBuffer, size_t(nNeeded) * sizeof(char16_t)));
        ZQASSERT(p);
        *ppBuffer = p;
        *pCapacity = nNeeded;
    }
    return XmlEncodeEntities(*ppBuffer, pText);
}

char16_t* XmlStringDup(const char16_t* pText, int n)
{
    if (!pText)
        return nullptr;
    // A count of zero or less means the whole text up to its terminator.
    if (n <= 0)
        n = EncodedFormLength(pText);
    char16_t* p = NewText(n);
    memcpy(p, pText, size_t(n) * sizeof(char16_t));
    return p;
}

// ---- Writing -----------------------------------------------------------------------------

namespace
{
// Measures (no destination) or writes.
class XMLWRITER
{
public:
    XMLWRITER(char16_t* pDestination, int bFormatted) : pOut(pDestination), bFormat(bFormatted) {}
    void Element(const XMLNODEREC* p, int nDepth);
    // Counts the characters put so far and is also the next write position, so the measuring and
    // writing passes must make the same calls.
    int nLength = 0;

private:
    void Put(char16_t c)
    {
        if (pOut)
            pOut[nLength] = c;
        nLength++;
    }
    void Put(const char16_t* p)
    {
        while (p && *p)
            Put(*p++);
    }
    void PutEncoded(const char16_t* p)
    {
        for (; p && *p; p++) {
            const char16_t* pForm = EncodedForm(*p);
            if (pForm)
                Put(pForm);
            else
                Put(*p);
        }
    }
    void Tabs(int n)
    {
        for (int i = 0; bFormat && i < n; i++)
            Put(u'\t');
    }
    void LineEnd()
    {
        if (bFormat)
            Put(u'\n');
    }
    void Open(const XMLNODEREC* p, int nDepth, bool bContents);
    void Contents(const XMLNODEREC* p, int nDepth);

    char16_t* pOut;
    int bFormat;
};

void XMLWRITER::Open(const XMLNODEREC* p, int nDepth, bool bContents)
{
    Tabs(nDepth);
    Put(u'<');
    if (p->bDeclaration)
        Put(u'?');
    Put(p->pName);
    Put(u' ');
    for (int i = 0; i < p->nAttributes; i++) {
        const XMLATTR& a = p->aAttributes[i];
        if (!a.pName || !*a.pName)
            continue;
        Put(a.pName);
        // An attribute with an empty or null value is written as its name alone.
        if (XmlEncodedLength(a.pValue) > 0) {
            Put(u"=\"");
            PutEncoded(a.pValue);
            Put(u'"');
        }
        Put(u' ');
    }
    // Steps back over the blank after the name or last attribute; the ">", "?>" or "/>" that
    // follows overwrites it, giving "<a/>" rather than "<a />".
    nLength--; // the last blank
    if (p->bDeclaration) {
        Put(u"?>");
        LineEnd();
    } else if (bContents) {
        Put(u'>');
        LineEnd();
    }
}

void XMLWRITER::Contents(const XMLNODEREC* p, int nDepth)
{
    // A nameless node writes no tag, so its child elements stay at its own depth.
    int nChildDepth = p->pName ? nDepth + 1 : nDepth;
    for (int i = 0, n = XmlOrderCount(p); i < n; i++) {
        // An entry packs an index above a two-bit kind: 9 is index 2, kind 1.
        int nIndex = p->anOrder[i] >> 2;
        switch (p->anOrder[i] & 3) {
        case XMLENTRY_ELEMENT:
            Element(p->apChildren[nIndex], nChildDepth);
            break;
        case XMLENTRY_TEXT:
            Tabs(nDepth + 1);
            PutEncoded(p->apTexts[nIndex]);
            LineEnd();
            break;
        case XMLENTRY_CLEAR:
            Tabs(nDepth + 1);
            // These three parts go out unencoded, unlike the texts.
            Put(p->aClears[nIndex].pOpenTag);
            Put(p->aClears[nIndex].pValue);
            Put(p->aClears[nIndex].pCloseTag);
            LineEnd();
            break;
        default:
            break; // attributes are written with the start tag
        }
    }
}

void XMLWRITER::Element(const XMLNODEREC* p, int nDepth)
{
    bool bContents = p->nChildren + p->nTexts + p->nClears > 0;
    if (p->pName)
        Open(p, nDepth, bContents);
    Contents(p, nDepth);
    // Neither a nameless node nor a declaration gets an end tag; Open has already closed the
    // declaration with "?>".
    if (!p->pName || p->bDeclaration)
        return;
    // Open left the start tag unclosed for this case.
    if (!bContents) {
        Put(u"/>");
    } else {
        if (nDepth != 0)
            Tabs(nDepth);
        Put(u"</");
        Put(p->pName);
        Put(u'>');
    }
    LineEnd();
}
} // namespace

char16_t* XMLNODEREF::ToText(int bFormat, int* pLength) const
{
    if (pLength)
        *pLength = 0;
    if (!pRec)
        return nullptr;
    // The first pass has no destination and only measures; the second repeats it into a buffer of
    // that length, whose terminator NewText has set.
    XMLWRITER measure(nullptr, bFormat);
    measure.Element(pRec, 0);
    char16_t* pText = NewText(measure.nLength);
    XMLWRITER write(pText, bFormat);
    write.Element(pRec, 0);
    if (pLength)
        *pLength = write.nLength;
    return pText;
}
