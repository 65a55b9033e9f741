#include "lumora/xml/xmlnode.h"

#include "lumora/base/libc/zqunicase.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// Arrays built item by item start small and double, so a node of n items costs log n moves
// and at most twice its items' room. (The reader sizes its nodes' arrays exactly instead.)
const int XML_FIRST_ITEMS = 4;

enum { ARRAY_CHILDREN, ARRAY_TEXTS, ARRAY_CLEARS, ARRAY_ATTRIBUTES, ARRAY_ORDER };

XMLNODEREC* XmlNewRecord(char16_t* pName, int bDeclaration)
{
    XMLNODEREC* p = static_cast<XMLNODEREC*>(ZQCalloc(1, sizeof(XMLNODEREC)));
    ZQASSERT(p);
    p->pName = pName;
    p->bDeclaration = bDeclaration;
    p->nRefCount = 1;
    return p;
}

void XmlAddRef(XMLNODEREC* pRecord)
{
    if (pRecord)
        pRecord->nRefCount++;
}

void XmlRelease(XMLNODEREC* p)
{
    if (!p || --p->nRefCount > 0)
        return;
    for (int i = 0; i < p->nChildren; i++) {
        p->apChildren[i]->pParent = nullptr;
        XmlRelease(p->apChildren[i]);
    }
    for (int i = 0; i < p->nTexts; i++)
        ZQFree(p->apTexts[i]);
    for (int i = 0; i < p->nClears; i++)
        ZQFree(p->aClears[i].pValue);
    for (int i = 0; i < p->nAttributes; i++) {
        ZQFree(p->aAttributes[i].pName);
        ZQFree(p->aAttributes[i].pValue);
    }
    ZQFree(p->apChildren);
    ZQFree(p->apTexts);
    ZQFree(p->aClears);
    ZQFree(p->aAttributes);
    ZQFree(p->anOrder);
    ZQFree(p->pName);
    ZQFree(p);
}

// Room for one more item: the first item makes room for a few, a full array doubles. Always
// leaves room for the item, also after a trim.
static void* XmlGrowArray(void* pArray, int nCount, int* pCapacity, size_t nItemSize)
{
    if (pArray && nCount < *pCapacity)
        return pArray;
    int nNew = nCount < XML_FIRST_ITEMS ? XML_FIRST_ITEMS : nCount * 2;
    void* p = ZQRealloc(pArray, size_t(nNew) * nItemSize);
    ZQASSERT(p);
    *pCapacity = nNew;
    return p;
}

template <class T> static T* GrowArray(T* pArray, int nCount, int* pCapacity)
{
    return static_cast<T*>(XmlGrowArray(pArray, nCount, pCapacity, sizeof(T)));
}

static void AppendOrder(XMLNODEREC* p, int nIndex, int nKind)
{
    p->anOrder = GrowArray(p->anOrder, p->nOrder, &p->anCapacity[ARRAY_ORDER]);
    p->anOrder[p->nOrder++] = nIndex * 4 + nKind;
}

template <class T> static T* Shrink(T* pArray, int nCount, int* pCapacity)
{
    if (!pArray || nCount == *pCapacity)
        return pArray;
    if (nCount == 0) {
        ZQFree(pArray);
        *pCapacity = 0;
        return nullptr;
    }
    T* p = static_cast<T*>(ZQRealloc(pArray, size_t(nCount) * sizeof(T)));
    if (!p)
        return pArray;
    *pCapacity = nCount;
    return p;
}

void XmlTrimRecord(XMLNODEREC* p)
{
    p->apChildren = Shrink(p->apChildren, p->nChildren, &p->anCapacity[ARRAY_CHILDREN]);
    p->apTexts = Shrink(p->apTexts, p->nTexts, &p->anCapacity[ARRAY_TEXTS]);
    p->aClears = Shrink(p->aClears, p->nClears, &p->anCapacity[ARRAY_CLEARS]);
    p->aAttributes = Shrink(p->aAttributes, p->nAttributes, &p->anCapacity[ARRAY_ATTRIBUTES]);
    p->anOrder = Shrink(p->anOrder, p->nOrder, &p->anCapacity[ARRAY_ORDER]);
}

bool XmlNameEquals(const char16_t* pA, const char16_t* pB)
{
    if (!pA || !pB)
        return false;
    for (; *pA && *pB; pA++, pB++) {
        if (ZQCharLowerW(*pA) != ZQCharLowerW(*pB))
            return false;
    }
    return *pA == *pB;
}

// ---- XMLNODEREF --------------------------------------------------------------------------

XMLNODEREF::XMLNODEREF(XMLNODEREC* pRecord) : pRec(pRecord)
{
    XmlAddRef(pRec);
}

XMLNODEREF::XMLNODEREF(const XMLNODEREF& other) : pRec(other.pRec)
{
    XmlAddRef(pRec);
}

XMLNODEREF& XMLNODEREF::operator=(const XMLNODEREF& other)
{
    if (other.pRec == pRec)
        return *this;
    XmlAddRef(other.pRec);
    XmlRelease(pRec);
    pRec = other.pRec;
    return *this;
}

XMLNODEREF::~XMLNODEREF()
{
    XmlRelease(pRec);
}

const char16_t* XMLNODEREF::GetName() const
{
    return pRec ? pRec->pName : nullptr;
}

bool XMLNODEREF::IsDeclaration() const
{
    return pRec && pRec->bDeclaration;
}

int XMLNODEREF::EntryCount() const
{
    return pRec ? pRec->nChildren + pRec->nTexts + pRec->nClears + pRec->nAttributes : 0;
}

XMLENTRY XMLNODEREF::GetEntry(int i) const
{
    XMLENTRY entry = {};
    entry.nKind = XMLENTRY_NOTHING;
    if (!pRec || i < 0 || i >= pRec->nOrder)
        return entry;
    int nIndex = pRec->anOrder[i] >> 2;
    entry.nKind = pRec->anOrder[i] & 3;
    switch (entry.nKind) {
    case XMLENTRY_ELEMENT:
        entry.child = XMLNODEREF(pRec->apChildren[nIndex]);
        break;
    case XMLENTRY_ATTRIBUTE:
        entry.pAttrName = pRec->aAttributes[nIndex].pName;
        entry.pAttrValue = pRec->aAttributes[nIndex].pValue;
        break;
    case XMLENTRY_TEXT:
        entry.pText = pRec->apTexts[nIndex];
        break;
    default:
        entry.pClearOpen = pRec->aClears[nIndex].pOpenTag;
        entry.pClearValue = pRec->aClears[nIndex].pValue;
        entry.pClearClose = pRec->aClears[nIndex].pCloseTag;
        break;
    }
    return entry;
}

int XMLNODEREF::ChildCount() const
{
    return pRec ? pRec->nChildren : 0;
}

int XMLNODEREF::TextCount() const
{
    return pRec ? pRec->nTexts : 0;
}

int XMLNODEREF::ClearCount() const
{
    return pRec ? pRec->nClears : 0;
}

int XMLNODEREF::AttributeCount() const
{
    return pRec ? pRec->nAttributes : 0;
}

XMLNODEREF XMLNODEREF::GetChild(int i) const
{
    if (!pRec || i < 0 || i >= pRec->nChildren)
        return XMLNODEREF();
    return XMLNODEREF(pRec->apChildren[i]);
}

const char16_t* XMLNODEREF::GetText(int i) const
{
    if (!pRec || i < 0 || i >= pRec->nTexts)
        return nullptr;
    return pRec->apTexts[i];
}

XMLCLEARSECTION XMLNODEREF::GetClear(int i) const
{
    if (!pRec || i < 0 || i >= pRec->nClears)
        return XMLCLEARSECTION{nullptr, nullptr, nullptr};
    return pRec->aClears[i];
}

XMLATTR XMLNODEREF::GetAttribute(int i) const
{
    if (!pRec || i < 0 || i >= pRec->nAttributes)
        return XMLATTR{nullptr, nullptr};
    return pRec->aAttributes[i];
}

XMLNODEREF XMLNODEREF::GetChildByName(const char16_t* pName, int k) const
{
    for (int i = 0; pRec && i < pRec->nChildren; i++) {
        if (XmlNameEquals(pRec->apChildren[i]->pName, pName) && k-- <= 0)
            return XMLNODEREF(pRec->apChildren[i]);
    }
    return XMLNODEREF();
}

int XMLNODEREF::CountChildrenByName(const char16_t* pName) const
{
    int n = 0;
    for (int i = 0; pRec && i < pRec->nChildren; i++)
        n += XmlNameEquals(pRec->apChildren[i]->pName, pName);
    return n;
}

const char16_t* XMLNODEREF::GetAttributeByName(const char16_t* pName, int k) const
{
    for (int i = 0; pRec && i < pRec->nAttributes; i++) {
        if (XmlNameEquals(pRec->aAttributes[i].pName, pName) && k-- <= 0)
            return pRec->aAttributes[i].pValue;
    }
    return nullptr;
}

bool XMLNODEREF::HasAttribute(const char16_t* pName) const
{
    for (int i = 0; pRec && i < pRec->nAttributes; i++) {
        if (XmlNameEquals(pRec->aAttributes[i].pName, pName))
            return true;
    }
    return false;
}

// ---- Building ----------------------------------------------------------------------------

XMLNODEREF XMLNODEREF::AddChild(char16_t* pName, int bDeclaration)
{
    ZQASSERT(pRec);
    if (!pName)
        return XMLNODEREF();
    XMLNODEREC* pChild = XmlNewRecord(pName, bDeclaration);
    pChild->pParent = pRec;
    pRec->apChildren =
        GrowArray(pRec->apChildren, pRec->nChildren, &pRec->anCapacity[ARRAY_CHILDREN]);
    pRec->apChildren[pRec->nChildren] = pChild; // the array's reference
    AppendOrder(pRec, pRec->nChildren++, XMLENTRY_ELEMENT);
    return XMLNODEREF(pChild);
}

void XMLNODEREF::AddAttribute(char16_t* pName, char16_t* pValue)
{
    ZQASSERT(pRec);
    if (!pName) {
        ZQFree(pValue);
        return;
    }
    pRec->aAttributes =
        GrowArray(pRec->aAttributes, pRec->nAttributes, &pRec->anCapacity[ARRAY_ATTRIBUTES]);
    pRec->aAttributes[pRec->nAttributes] = XMLATTR{pName, pValue};
    AppendOrder(pRec, pRec->nAttributes++, XMLENTRY_ATTRIBUTE);
}

void XMLNODEREF::AddText(char16_t* pText)
{
    ZQASSERT(pRec);
    if (!pText)
        return;
    pRec->apTexts = GrowArray(pRec->apTexts, pRec->nTexts, &pRec->anCapacity[ARRAY_TEXTS]);
    pRec->apTexts[pRec->nTexts] = pText;
    AppendOrder(pRec, pRec->nTexts++, XMLENTRY_TEXT);
}

void XMLNODEREF::AddClear(char16_t* pValue, const char16_t* pOpenTag, const char16_t* pCloseTag)
{
    ZQASSERT(pRec);
    if (!pValue)
        return;
    pRec->aClears = GrowArray(pRec->aClears, pRec->nClears, &pRec->anCapacity[ARRAY_CLEARS]);
    pRec->aClears[pRec->nClears] = XMLCLEARSECTION{pOpenTag, pValue, pCloseTag};
    AppendOrder(pRec, pRec->nClears++, XMLENTRY_CLEAR);
}
