#pragma once
// A small reader of XML text into trees of reference-counted nodes, with queries, building
// operations and a writer back to text. The language is loose: elements with quoted, unquoted
// or missing attribute values, texts, the five predefined entity references, "<?" declarations
// and five kinds of verbatim clear sections; end tags missing at the end of the text are no
// error. Text is UTF-16; element and attribute names compare without regard to case.
// XMLNODEREF is a handle that shares its record; a tree lives while a handle refers to its root
// (a handle to an inner node keeps only that node alive). Main thread only: reference counts
// are plain integers. Parse errors come back as a code with line and column and the empty
// node; nothing here ends the process except ParseFileOrExit.
#include "lumora/base/tools/zqbase.h"

struct XMLNODEREC;

enum XMLERROR {
    XMLERR_NONE = 0,
    XMLERR_NO_DATA = 1,
    XMLERR_FIRST_NOT_START_TAG = 2,
    XMLERR_MISSING_START_TAG_NAME = 3,
    XMLERR_MISSING_END_TAG_NAME = 4,
    XMLERR_UNMATCHED_QUOTE = 5,
    XMLERR_UNMATCHED_END_TAG = 6,
    XMLERR_UNEXPECTED_TOKEN = 7,
    XMLERR_INVALID_TAG = 8,
    XMLERR_NO_ELEMENTS = 9,
    XMLERR_FILE_NOT_FOUND = 10,
    XMLERR_FIRST_TAG_NOT_FOUND = 11,
};

// Kinds of content items, in the order list and in XMLENTRY.
enum XMLENTRYKIND {
    XMLENTRY_ELEMENT = 0,
    XMLENTRY_ATTRIBUTE = 1,
    XMLENTRY_TEXT = 2,
    XMLENTRY_CLEAR = 3,
    XMLENTRY_NOTHING = 4,
};

const int XML_MAX_DEPTH = 256; // deeper nesting is refused as an unexpected token

struct XMLATTR {
    char16_t* pName;
    char16_t* pValue; // null for an attribute written without "="
};

struct XMLCLEARSECTION {
    const char16_t* pOpenTag; // the clear-section table's texts, not owned
    char16_t* pValue;         // owned
    const char16_t* pCloseTag;
};

struct XMLPARSERESULT {
    int nError;
    int nLine;   // from 1
    int nColumn; // from 1, in characters
};

class XMLNODEREF;

// One content item; the strings are the node's own and live as long as the node.
struct XMLENTRY;

class XMLNODEREF
{
public:
    XMLNODEREF() = default;
    explicit XMLNODEREF(XMLNODEREC* pRecord); // adds a reference
    XMLNODEREF(const XMLNODEREF& other);
    XMLNODEREF& operator=(const XMLNODEREF& other);
    ~XMLNODEREF();

    // The node found in the text: the root, or with a tag the first matching child of the
    // root (declarations entered), else the last child examined. The empty node on an error.
    static XMLNODEREF ParseText(const char16_t* pText, const char16_t* pTag,
                                XMLPARSERESULT* pResult = nullptr);
    // Reads the file: FF FE is UTF-16LE, EF BB BF or valid UTF-8 is UTF-8, anything else one
    // character per byte.
    static XMLNODEREF ParseFile(const char* szPath, const char16_t* pTag,
                                XMLPARSERESULT* pResult = nullptr);
    // ParseFile; any error is reported on the standard output and ends the process (255).
    static XMLNODEREF ParseFileOrExit(const char* szPath, const char16_t* pTag);
    // The tree as XML text (ZQFree) and its length; null and 0 for the empty node.
    char16_t* ToText(int bFormat, int* pLength) const;

    const char16_t* GetName() const;
    bool IsEmpty() const { return pRec == nullptr; }
    bool IsDeclaration() const;
    int EntryCount() const;
    XMLENTRY GetEntry(int i) const;
    int ChildCount() const;
    int TextCount() const;
    int ClearCount() const;
    int AttributeCount() const;
    XMLNODEREF GetChild(int i) const;
    const char16_t* GetText(int i) const;
    XMLCLEARSECTION GetClear(int i) const;
    XMLATTR GetAttribute(int i) const;
    XMLNODEREF GetChildByName(const char16_t* pName, int k = 0) const;
    int CountChildrenByName(const char16_t* pName) const;
    const char16_t* GetAttributeByName(const char16_t* pName, int k = 0) const;
    bool HasAttribute(const char16_t* pName) const;

    // Each takes over the strings it is given (ZQMalloc'd); a missing name, text or value adds
    // nothing. Building on the empty node is a broken invariant.
    XMLNODEREF AddChild(char16_t* pName, int bDeclaration);
    void AddAttribute(char16_t* pName, char16_t* pValue);
    void AddText(char16_t* pText);
    void AddClear(char16_t* pValue, const char16_t* pOpenTag, const char16_t* pCloseTag);

    XMLNODEREC* pRec = nullptr;
};

struct XMLENTRY {
    int nKind; // XMLENTRYKIND
    XMLNODEREF child;
    const char16_t* pAttrName;
    const char16_t* pAttrValue;
    const char16_t* pText;
    const char16_t* pClearOpen;
    const char16_t* pClearValue;
    const char16_t* pClearClose;
};

// Where the reader keeps a parsed tree: its records, names, texts and arrays, packed in a few
// large blocks that go together when the last record in them is released (a handle to an inner
// node keeps them all).
struct XMLARENA;

// The record behind a handle. A parsed tree holds one per element, so it is kept small: the
// order list's length is the sum of the four counts, and the room of a built record's arrays
// follows from their counts (see XmlArrayRoom).
struct XMLNODEREC {
    char16_t* pName; // owned; null for the document root
    int nChildren;
    int nTexts;
    int nClears;
    int nAttributes;
    int bDeclaration;        // opened with "<?"
    int nFlags;              // XMLRECFLAGS
    XMLNODEREC* pParent;     // no reference held; null for the root
    XMLNODEREC** apChildren; // each holds a reference
    char16_t** apTexts;
    XMLCLEARSECTION* aClears;
    XMLATTR* aAttributes;
    int* anOrder; // index in its array x 4 + XMLENTRYKIND, in document order
    int nRefCount;
    // Bytes from the start of the arena block that holds the record; 0 for a record of the heap.
    unsigned nArenaOffset;
};

enum XMLRECFLAGS {
    // Its name, strings and arrays lie in the arena, arrays of their exact sizes (until a
    // building call moves them to the heap).
    XMLREC_ARENA_ITEMS = 1,
    // Its heap arrays were trimmed to their counts (until a building call).
    XMLREC_EXACT = 2,
};

// The room of a built record's array of n items: none for none, then 4, 8, 16 and so on, so
// that an array built item by item costs log n moves and at most twice its items' room.
int XmlArrayRoom(int n);

XMLNODEREC* XmlNewRecord(char16_t* pName, int bDeclaration);
void XmlAddRef(XMLNODEREC* pRecord);
void XmlRelease(XMLNODEREC* pRecord);
// The number of entries of its order list.
inline int XmlOrderCount(const XMLNODEREC* p)
{
    return p->nChildren + p->nTexts + p->nClears + p->nAttributes;
}
// Shrinks the record's arrays to their counts.
void XmlTrimRecord(XMLNODEREC* pRecord);

// The reader's arena: a new one holds no record, and its first block has room for about
// nExpected bytes (the rest grow with their number); XmlArenaAlloc gives 8-byte aligned room that
// lives as long as the arena (null only when memory runs out); XmlArenaNewRecord makes a record
// in it (its strings and arrays to be taken from it as well), which the arena counts until
// the record is released; XmlArenaText gives room for a text of n characters and its end (2-byte
// aligned, so texts pack closely); XmlArenaDone gives up the maker's hold, and the arena goes
// with its last record.
XMLARENA* XmlArenaNew(size_t nExpected);
void* XmlArenaAlloc(XMLARENA* pArena, size_t nBytes);
char16_t* XmlArenaText(XMLARENA* pArena, int nLength);
XMLNODEREC* XmlArenaNewRecord(XMLARENA* pArena, char16_t* pName, int bDeclaration);
void XmlArenaDone(XMLARENA* pArena);

// ---- Text helpers ------------------------------------------------------------------------

// A new text of the first nLength characters with the five entity references replaced (an
// unknown reference stays as written); null for null.
char16_t* XmlDecodeEntities(const char16_t* pText, int nLength);
// The same into pOut, which holds nLength + 1 characters (decoding never lengthens a text);
// returns the decoded length.
int XmlDecodeEntitiesInto(char16_t* pOut, const char16_t* pText, int nLength);
// Writes the text with the five special characters as references; returns pDest.
char16_t* XmlEncodeEntities(char16_t* pDest, const char16_t* pText);
char16_t* XmlEncodeEntitiesDup(const char16_t* pText); // a new text (ZQFree)
// Into a buffer the caller owns, grown (ZQRealloc) to the needed size.
char16_t* XmlEncodeEntities(char16_t** ppBuffer, int* pCapacity, const char16_t* pText);
int XmlEncodedLength(const char16_t* pText);
// A new copy of the first n characters (n of 0: all); null for null.
char16_t* XmlStringDup(const char16_t* pText, int n);
const char16_t* XmlErrorText(int nError);
// Names compare ignoring case.
bool XmlNameEquals(const char16_t* pA, const char16_t* pB);
