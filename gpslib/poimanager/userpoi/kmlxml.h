#pragma once
// The small XML reader of the KML import, and the decoding of its texts.
//
// XMLDOC::Parse reads one element tree from a writable, zero-terminated text and cuts it in
// place: element and attribute names and attribute values point into the text, which must
// outlive the tree; an element's text or CDATA content is its own copy. It knows elements,
// attributes in double quotes, text, CDATA sections and leading "<?...?>" tags; entities are
// not decoded, and comments, document type declarations and empty-element tags ("<a/>") are
// outside what it reads, so they fail the parse. A failed parse leaves a message in
// szMessage. Nesting is limited to XMLDOC_MAX_DEPTH elements and a tree to XMLDOC_MAX_NODES
// elements and attributes, so that no text can take all memory. Any thread, one document each.
#include "lumora/base/libc/listof.h"

#include <cstddef>

enum { XMLDOC_MAX_DEPTH = 255, XMLDOC_MAX_NODES = 262144 };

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
};

// The text as a new wide string (engine memory), null for null. Longer texts are UTF-8 where
// they can be: a sequence that is not well formed gives its lead byte as a Latin-1 character.
// A text of fewer than two bytes is read in Windows-1252. Null too when memory cannot be had.
char16_t* Utf8Dup(const char* szText);

// A text buffer of nBytes (new[]), or null when memory cannot be had. Unlike the engine's
// blocks it may be larger than 4 MB: a KML text and its texts can be.
char* NewKmlText(size_t nBytes);
