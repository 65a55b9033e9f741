#pragma once
// The small XML reader of the KML import, and the decoding of its texts.
//
// XMLDOC::Parse reads one element tree from a writable, zero-terminated UTF-8 text and cuts
// it in place: element and attribute names and attribute values point into the text, which
// must outlive the tree; an element's text (its text and CDATA pieces joined) is its own copy.
// It reads what XML 1.0 allows in a document: a byte-order mark, declarations, processing
// instructions, comments, a document type declaration before the root (skipped, never
// applied), empty-element tags, attribute values in either quote, and the predefined entity
// and character references, decoded in texts and attribute values. It checks no more than it
// needs: a reference it cannot decode stays as written. A failed parse leaves a message in
// szMessage. Nesting is limited to XMLDOC_MAX_DEPTH elements, a tree to XMLDOC_MAX_NODES
// elements and attributes (those a reader's hook let go of not counted), and one element to
// XMLDOC_MAX_CHILDREN children and as many attributes (its lists are engine blocks), so that
// no text can take all memory. Any thread, one document each.
#include "lumora/base/libc/listof.h"

#include <cstddef>

enum { XMLDOC_MAX_DEPTH = 255, XMLDOC_MAX_NODES = 393216, XMLDOC_MAX_CHILDREN = 262144 };
// What the reader's hook (XMLDOC::pfnElementRead) makes of an element that has been read.
enum { XMLREAD_KEEP = 0, XMLREAD_DROP_CONTENT = 1, XMLREAD_REMOVE = 2 };

class XMLNODE
{
public:
    XMLNODE() = default;
    ~XMLNODE();
    XMLNODE(const XMLNODE&) = delete;
    XMLNODE& operator=(const XMLNODE&) = delete;

    // The first child element, or attribute, of that exact name; null when none.
    XMLNODE* FindChild(const char* szChildName) const;
    XMLNODE* FindAttribute(const char* szAttributeName) const;

    char* szName = nullptr;    // inside the parsed text
    char* szValue = nullptr;   // an element's own copy (new[]); an attribute's in the text
    bool bOwnsValue = false;   // elements own their value, attributes do not
    void* pUserData = nullptr; // the reader's own record of an element it has taken (below)
    listof<XMLNODE> lChildren; // document order
    listof<XMLNODE> lAttributes;
};

class XMLDOC
{
public:
    XMLDOC() = default;
    ~XMLDOC();
    XMLDOC(const XMLDOC&) = delete;
    XMLDOC& operator=(const XMLDOC&) = delete;

    // Non-zero when the text held an element; on failure the tree is dropped and szMessage
    // says why ("< missing", "> missing", "</ unexpected", "Node close tag mismatch", ...).
    static int Parse(XMLDOC* pDoc, char* pText);

    XMLNODE* pRootNode = nullptr;
    const char* szMessage = nullptr;
    // The most memory the tree may take (0: no bound); a text whose tree would take more
    // fails with szNoMemory before the engine's memory runs out under it.
    size_t nMemoryBudget = 0;
    static const char szNoMemory[];
    // Called for every element below the root once it has been read whole, its parent's
    // children up to it already in the tree, with what becomes of it: kept whole, its content
    // dropped (children, attributes, text; the element stays in its place with its name and
    // pUserData), or taken out of the tree. What goes gives its memory back to the budget, so
    // a reader that takes what it needs of each element as it ends holds only the elements it
    // still wants, not the whole tree.
    int (*pfnElementRead)(void* pContext, XMLNODE* pParent, XMLNODE* pElement) = nullptr;
    void* pElementReadContext = nullptr;
};

// The text as a new wide string (engine memory), null for null. Longer texts are UTF-8 where
// they can be (characters beyond 16 bits as surrogate pairs): a sequence that is not well
// formed gives its lead byte as a Latin-1 character.
// A text of fewer than two bytes is read in Windows-1252. Null too when memory cannot be had.
char16_t* Utf8Dup(const char* szText);

// A text buffer of nBytes (new[]), or null when memory cannot be had. Unlike the engine's
// blocks it may be larger than 4 MB: a KML text and its texts can be.
char* NewKmlText(size_t nBytes);

// The bytes of a KML file (a NewKmlText buffer of *pnBytes bytes) as the UTF-8 text the parser
// reads: UTF-16 in either byte order, known by its byte-order mark or by a declaration that
// opens it, becomes a new zero-terminated UTF-8 buffer and the old one is deleted; anything
// else is taken to be UTF-8 and returned as it is. *pnBytes becomes the length of the text.
// Null, the old buffer deleted, when memory cannot be had.
char* KmlTextAsUtf8(char* pBytes, size_t* pnBytes);
