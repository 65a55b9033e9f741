/*
 * Keeps XML elements as reference-counted records, each with separate arrays of children,
 * attributes, texts and clear sections and an order array that remembers how they were mixed. A
 * record is either a heap block of its own or lies in an arena, which is freed once its maker and
 * its last record have let go. XMLNODEREF is a counted handle: its reading calls look straight
 * into the arrays, while its building calls first move arena items to the heap and give trimmed
 * arrays their spare room back. A parent holds a reference to each child; the pointer back to the
 * parent is not counted.
 */
#include "lumora/xml/xmlnode.h"

#include "lumora/base/libc/zqunicase.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

const int XML_FIRST_ITEMS = 4;

// The room of an array follows from its count alone: 1 to 4 items get 4, 5 get 8, 9 get 16. No
// record stores a capacity, so every array that is to grow must have exactly this room.
int XmlArrayRoom(int n)
{
    if (n <= 0)
        return 0;
    int nRoom = XML_FIRST_ITEMS;
    while (nRoom < n)
        nRoom *= 2;
    return nRoom;
}

// Makes a heap record whose first reference belongs to the caller. It takes over pName, which
// XmlRelease frees later. The zeroed rest means no items, no flags and, through nArenaOffset 0, no
// arena.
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

// ---- The reader's arena --------------------------------------------------------------------

// Chunks double from a few kilobytes up to a megabyte, so a small file costs one block and a
// large one a few dozen. Records and arrays fill a chunk from its start, texts from its end.
struct XMLARENACHUNK {
    XMLARENACHUNK* pNext;
    // Lets a record find its arena from the chunk it lies in.
    XMLARENA* pArena;
    size_t nUsed; // bytes from the start of the room
    size_t nTop;  // where the texts begin, from the start of the room
};

struct XMLARENA {
    XMLARENACHUNK* pChunks; // the one being filled first
    size_t nNextChunk;      // room of the next chunk
    int nHolds;             // records in it, and the maker until XmlArenaDone
};

const size_t XML_ARENA_FIRST_BYTES = 4096 - sizeof(XMLARENACHUNK) - 64;
const size_t XML_ARENA_MOST_BYTES = 1048576 - sizeof(XMLARENACHUNK) - 64;
// A first block sized to a large document stays within what the engine heap keeps ready
// after a release (a run of 4 MB), so that reading a page again does not go to the system.
const size_t XML_ARENA_MOST_FIRST_BYTES = 4194304 - sizeof(XMLARENACHUNK) - 4096;

// Only notes the size of the first chunk, held between the two limits; the chunk itself is made at
// the first request. The hold of 1 is the maker's, given back by XmlArenaDone.
XMLARENA* XmlArenaNew(size_t nExpected)
{
    XMLARENA* p = static_cast<XMLARENA*>(ZQMalloc(sizeof(XMLARENA)));
    ZQASSERT(p);
    size_t nFirst = nExpected < XML_ARENA_FIRST_BYTES        ? XML_ARENA_FIRST_BYTES
                    : nExpected > XML_ARENA_MOST_FIRST_BYTES ? XML_ARENA_MOST_FIRST_BYTES
                                                             : (nExpected + 7) & ~size_t(7);
    *p = XMLARENA{nullptr, nFirst, 1};
    return p;
}

static BYTE* ChunkRoom(XMLARENACHUNK* pChunk)
{
    return reinterpret_cast<BYTE*>(pChunk + 1);
}

// A chunk with nBytes free at least (null when memory runs out).
static XMLARENACHUNK* ChunkWithRoom(XMLARENA* pArena, size_t nBytes)
{
    XMLARENACHUNK* pChunk = pArena->pChunks;
    // Only the front chunk is tried. What is left in older chunks stays unused.
    if (pChunk && pChunk->nTop - pChunk->nUsed >= nBytes)
        return pChunk;
    // A request larger than the next chunk gets a chunk of its own size.
    size_t nSize = pArena->nNextChunk > nBytes ? pArena->nNextChunk : (nBytes + 7) & ~size_t(7);
    pChunk = static_cast<XMLARENACHUNK*>(ZQMalloc(sizeof(XMLARENACHUNK) + nSize));
    if (!pChunk)
        return nullptr;
    *pChunk = XMLARENACHUNK{pArena->pChunks, pArena, 0, nSize};
    pArena->pChunks = pChunk;
    // Adding the header and 64 bytes keeps whole blocks doubling: a room of 4096 less header and
    // 64 is followed by one of 8192 less header and 64. After a large first chunk the size falls
    // back to the usual limit.
    if (pArena->nNextChunk >= XML_ARENA_MOST_BYTES)
        pArena->nNextChunk = XML_ARENA_MOST_BYTES;
    else
        pArena->nNextChunk = pArena->nNextChunk * 2 + sizeof(XMLARENACHUNK) + 64;
    return pChunk;
}

void* XmlArenaAlloc(XMLARENA* pArena, size_t nBytes)
{
    // Rounding before the room is checked keeps nUsed a multiple of 8, so the next record or array
    // starts aligned as well.
    nBytes = (nBytes + 7) & ~size_t(7);
    XMLARENACHUNK* pChunk = ChunkWithRoom(pArena, nBytes);
    if (!pChunk)
        return nullptr;
    void* p = ChunkRoom(pChunk) + pChunk->nUsed;
    pChunk->nUsed += nBytes;
    return p;
}

// Reserves nLength characters and the closing zero at the end of a chunk but writes neither; the
// caller fills in both. Growing down from the end keeps odd-sized texts from disturbing the
// alignment of the records.
char16_t* XmlArenaText(XMLARENA* pArena, int nLength)
{
    size_t nBytes = (size_t(nLength) + 1) * sizeof(char16_t);
    XMLARENACHUNK* pChunk = ChunkWithRoom(pArena, nBytes);
    if (!pChunk)
        return nullptr;
    pChunk->nTop -= nBytes;
    return reinterpret_cast<char16_t*>(ChunkRoom(pChunk) + pChunk->nTop);
}

static void XmlArenaDrop(XMLARENA* pArena)
{
    if (--pArena->nHolds > 0)
        return;
    for (XMLARENACHUNK* pChunk = pArena->pChunks; pChunk;) {
        // The next pointer lies in the block about to be freed, so it is read first.
        XMLARENACHUNK* pNext = pChunk->pNext;
        ZQFree(pChunk);
        pChunk = pNext;
    }
    ZQFree(pArena);
}

// The arena of a record that lies in one.
static XMLARENA* ArenaOf(XMLNODEREC* p)
{
    return reinterpret_cast<XMLARENACHUNK*>(reinterpret_cast<BYTE*>(p) - p->nArenaOffset)->pArena;
}

// Makes a record in the arena with one reference, adding a hold that keeps the whole arena alive
// until the record is released. The name is not freed with the record, so it should lie in the
// arena too.
XMLNODEREC* XmlArenaNewRecord(XMLARENA* pArena, char16_t* pName, int bDeclaration)
{
    XMLNODEREC* p = static_cast<XMLNODEREC*>(XmlArenaAlloc(pArena, sizeof(XMLNODEREC)));
    ZQASSERT(p);
    memset(static_cast<void*>(p), 0, sizeof(XMLNODEREC));
    p->pName = pName;
    p->bDeclaration = bDeclaration;
    p->nFlags = XMLREC_ARENA_ITEMS;
    p->nRefCount = 1;
    // XmlArenaAlloc has just taken the record from the front chunk, so pChunks is the chunk it
    // lies in; another allocation in between could change that. The chunk's header comes first, so
    // the offset is never 0, the value that marks a heap record.
    p->nArenaOffset =
        unsigned(reinterpret_cast<BYTE*>(p) - reinterpret_cast<BYTE*>(pArena->pChunks));
    pArena->nHolds++;
    return p;
}

// Gives up the maker's hold. With no records left the arena is freed at once, otherwise with the
// last record, so the maker must not use it afterwards.
void XmlArenaDone(XMLARENA* pArena)
{
    XmlArenaDrop(pArena);
}

// A heap array with the room XmlArrayRoom gives its n items (null for none).
template <class T> static T* XmlHeapArray(const T* pItems, int n)
{
    if (n <= 0)
        return nullptr;
    T* p = static_cast<T*>(ZQMalloc(size_t(XmlArrayRoom(n)) * sizeof(T)));
    ZQASSERT(p);
    memcpy(static_cast<void*>(p), pItems, size_t(n) * sizeof(T));
    return p;
}

template <class T> static T* XmlRegrowArray(T* pArray, int n)
{
    if (!pArray)
        return nullptr;
    T* p = static_cast<T*>(ZQRealloc(pArray, size_t(XmlArrayRoom(n)) * sizeof(T)));
    ZQASSERT(p);
    return p;
}

static char16_t* XmlHeapText(const char16_t* p)
{
    return p ? XmlStringDup(p, 0) : nullptr;
}

// Before a building call: the name, strings and arrays of a parsed record move to the heap,
// and trimmed arrays get back the room of their counts, so that they can grow and go one by
// one like those of a built record.
static void XmlMakeGrowable(XMLNODEREC* p)
{
    // Trimmed arrays have no spare room, but GrowArray works out the room from the count and would
    // take it for granted. They are enlarged to that room before anything is added.
    if (p->nFlags & XMLREC_EXACT) {
        p->apChildren = XmlRegrowArray(p->apChildren, p->nChildren);
        p->apTexts = XmlRegrowArray(p->apTexts, p->nTexts);
        p->aClears = XmlRegrowArray(p->aClears, p->nClears);
        p->aAttributes = XmlRegrowArray(p->aAttributes, p->nAttributes);
        p->anOrder = XmlRegrowArray(p->anOrder, XmlOrderCount(p));
        p->nFlags &= ~XMLREC_EXACT;
    }
    if (!(p->nFlags & XMLREC_ARENA_ITEMS))
        return;
    // The strings are replaced inside the arena's arrays first, so the heap copies of the arrays
    // made below already hold the new pointers.
    p->pName = XmlHeapText(p->pName);
    for (int i = 0; i < p->nTexts; i++)
        p->apTexts[i] = XmlHeapText(p->apTexts[i]);
    // Only the value is copied. The open and close tags are neither copied nor freed with the
    // record, so they must outlive it.
    for (int i = 0; i < p->nClears; i++)
        p->aClears[i].pValue = XmlHeapText(p->aClears[i].pValue);
    for (int i = 0; i < p->nAttributes; i++) {
        p->aAttributes[i].pName = XmlHeapText(p->aAttributes[i].pName);
        p->aAttributes[i].pValue = XmlHeapText(p->aAttributes[i].pValue);
    }
    p->apChildren = XmlHeapArray(p->apChildren, p->nChildren);
    p->apTexts = XmlHeapArray(p->apTexts, p->nTexts);
    p->aClears = XmlHeapArray(p->aClears, p->nClears);
    p->aAttributes = XmlHeapArray(p->aAttributes, p->nAttributes);
    p->anOrder = XmlHeapArray(p->anOrder, XmlOrderCount(p));
    // From here on XmlRelease frees the items one by one. The record itself stays in the arena and
    // keeps its hold.
    p->nFlags &= ~XMLREC_ARENA_ITEMS;
}

// ---- Records -------------------------------------------------------------------------------

void XmlRelease(XMLNODEREC* p)
{
    if (!p || --p->nRefCount > 0)
        return;
    for (int i = 0; i < p->nChildren; i++) {
        // A child may outlive its parent through another handle, so its pointer back is cleared
        // before the parent's reference is given up. The release recurses, one level for each
        // level of nesting.
        p->apChildren[i]->pParent = nullptr;
        XmlRelease(p->apChildren[i]);
    }
    if (!(p->nFlags & XMLREC_ARENA_ITEMS)) {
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
    }
    // This comes last because dropping the hold may free the memory the record lies in. It is
    // tested apart from the items, since a record made growable has heap items but still lies in
    // its arena.
    if (p->nArenaOffset)
        XmlArenaDrop(ArenaOf(p));
    else
        ZQFree(p);
}

// Room for one more item than nCount: a full array (the room of its count is the count)
// doubles, the first item makes room for a few.
template <class T> static T* GrowArray(T* pArray, int nCount)
{
    // With 5 items the room is 8 and the array is returned as it is; with 4 the room is 4, so it
    // is enlarged to the 8 that 5 items get.
    if (pArray && XmlArrayRoom(nCount) > nCount)
        return pArray;
    T* p = static_cast<T*>(ZQRealloc(pArray, size_t(XmlArrayRoom(nCount + 1)) * sizeof(T)));
    ZQASSERT(p);
    return p;
}

// Appends the order entry of an item about to be added (its count not yet raised).
static void AppendOrder(XMLNODEREC* p, int nIndex, int nKind)
{
    int nOrder = XmlOrderCount(p);
    p->anOrder = GrowArray(p->anOrder, nOrder);
    // The two low bits hold the kind and the rest the index in that kind's array: index 5 with
    // kind 1 is stored as 21, and GetEntry gets 5 back from 21 >> 2 and 1 from 21 & 3.
    p->anOrder[nOrder] = nIndex * 4 + nKind;
}

template <class T> static T* Shrink(T* pArray, int nCount)
{
    if (!pArray)
        return pArray;
    if (nCount == 0) {
        ZQFree(pArray);
        return nullptr;
    }
    T* p = static_cast<T*>(ZQRealloc(pArray, size_t(nCount) * sizeof(T)));
    // When the reallocation fails the old block is still valid, only larger than needed, so it is
    // kept.
    return p ? p : pArray;
}

void XmlTrimRecord(XMLNODEREC* p)
{
    if (p->nFlags & (XMLREC_ARENA_ITEMS | XMLREC_EXACT))
        return; // already exact
    p->apChildren = Shrink(p->apChildren, p->nChildren);
    p->apTexts = Shrink(p->apTexts, p->nTexts);
    p->aClears = Shrink(p->aClears, p->nClears);
    p->aAttributes = Shrink(p->aAttributes, p->nAttributes);
    p->anOrder = Shrink(p->anOrder, XmlOrderCount(p));
    // Without this flag the next building call would trust the room of the count: 5 items trimmed
    // to 5 would pass for an array of 8, and the sixth would be written past its end.
    p->nFlags |= XMLREC_EXACT;
}

// Compares without regard to case. A null name equals nothing, not even another null.
bool XmlNameEquals(const char16_t* pA, const char16_t* pB)
{
    if (!pA || !pB)
        return false;
    for (; *pA && *pB; pA++, pB++) {
        if (ZQCharLowerW(*pA) != ZQCharLowerW(*pB))
            return false;
    }
    // Equal only if both ended together: "ab" against "abc" stops at the zero of the first and
    // differs.
    return *pA == *pB;
}

// ---- XMLNODEREF --------------------------------------------------------------------------

XMLNODEREF::XMLNODEREF(XMLNODEREC* pRecord) : pRec(pRecord)
{
    // The handle adds a reference of its own and does not take over the caller's, so whoever made
    // the record still has to release theirs.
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
    // The new record is counted before the old one is let go, so a child being assigned stays
    // alive even if this release frees its parent.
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

// Answers the i-th item in the order the items were added, whatever its kind. An empty handle or
// an index out of range gives XMLENTRY_NOTHING. A child comes as a counted handle; the strings
// still belong to the record.
XMLENTRY XMLNODEREF::GetEntry(int i) const
{
    XMLENTRY entry = {};
    entry.nKind = XMLENTRY_NOTHING;
    if (!pRec || i < 0 || i >= XmlOrderCount(pRec))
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

// An index out of range gives an empty handle, which the reading calls accept, so
// GetChild(0).GetChild(1) needs no check in between.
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
        // k goes down only on a matching name, so 0 finds the first match and 1 the second; a
        // negative k also finds the first.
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

// Null can mean that there is no such attribute or that its value is null; HasAttribute tells the
// two apart.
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
    XmlMakeGrowable(pRec);
    if (!pName)
        return XMLNODEREF();
    // The child takes over pName, which must therefore be a heap string that ZQFree can release.
    // The same holds for the strings given to the other building calls, except the tags of a clear
    // section.
    XMLNODEREC* pChild = XmlNewRecord(pName, bDeclaration);
    pChild->pParent = pRec;
    pRec->apChildren = GrowArray(pRec->apChildren, pRec->nChildren);
    pRec->apChildren[pRec->nChildren] = pChild; // the array's reference
    // The order entry goes in before the count is raised, because AppendOrder finds its place from
    // the counts as they were.
    AppendOrder(pRec, pRec->nChildren, XMLENTRY_ELEMENT);
    pRec->nChildren++;
    // The record's first reference stays with the array and the returned handle adds a second, so
    // the child lives on in the tree when the caller drops the handle.
    return XMLNODEREF(pChild);
}

void XMLNODEREF::AddAttribute(char16_t* pName, char16_t* pValue)
{
    ZQASSERT(pRec);
    XmlMakeGrowable(pRec);
    if (!pName) {
        // The value was handed over with the call, so it is freed even though nothing is added.
        ZQFree(pValue);
        return;
    }
    pRec->aAttributes = GrowArray(pRec->aAttributes, pRec->nAttributes);
    pRec->aAttributes[pRec->nAttributes] = XMLATTR{pName, pValue};
    AppendOrder(pRec, pRec->nAttributes, XMLENTRY_ATTRIBUTE);
    pRec->nAttributes++;
}

void XMLNODEREF::AddText(char16_t* pText)
{
    ZQASSERT(pRec);
    XmlMakeGrowable(pRec);
    if (!pText)
        return;
    pRec->apTexts = GrowArray(pRec->apTexts, pRec->nTexts);
    pRec->apTexts[pRec->nTexts] = pText;
    AppendOrder(pRec, pRec->nTexts, XMLENTRY_TEXT);
    pRec->nTexts++;
}

void XMLNODEREF::AddClear(char16_t* pValue, const char16_t* pOpenTag, const char16_t* pCloseTag)
{
    ZQASSERT(pRec);
    XmlMakeGrowable(pRec);
    if (!pValue)
        return;
    pRec->aClears = GrowArray(pRec->aClears, pRec->nClears);
    // The record takes over pValue only; the tag pointers are stored as given.
    pRec->aClears[pRec->nClears] = XMLCLEARSECTION{pOpenTag, pValue, pCloseTag};
    AppendOrder(pRec, pRec->nClears, XMLENTRY_CLEAR);
    pRec->nClears++;
}
