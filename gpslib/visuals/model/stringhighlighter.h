#pragma once
// Marks the parts of a row text that the words of a search matched: each matched part is put
// between two "^" marks, which the text layout removes while switching to the highlight colour.
// Only the first line is searched; a part marks at most one word and a word takes at most one
// part, longer parts choosing first. Characters are compared as the map database's character
// map and the Unicode case tables fold them, so accents and case never stop a match while the
// text keeps its own characters. Each search model embeds one. Main thread only.
#include "lumora/base/libc/textlist.h"

class INDEXER;

class STRINGHIGHLIGHTER
{
public:
    // Parts beyond these are dropped: a typed text of any length keeps the program alive.
    static const int MAX_NUMBER_OF_QUERY_PARTS = 20; // at most 19 parts are kept
    static const int MAX_WORDS = 49;                 // words of a first line looked at
    static const int MAX_MARKED = 8; // the text layout switches colour at most 16 times

    STRINGHIGHLIGHTER() = default;
    STRINGHIGHLIGHTER(const STRINGHIGHLIGHTER&) = delete;
    STRINGHIGHLIGHTER& operator=(const STRINGHIGHLIGHTER&) = delete;

    // Copies of the first 19 words (null: none), longest first.
    void SetQuery(const textlistof<char16_t>* pWords);
    // The character map and separators to use; null (the default) means the open map
    // database's. Not owned.
    void SetIndexer(const INDEXER* p) { pIndexer = p; }
    // A new text (ZQFree) with the matched parts marked; null for a null text, an unchanged
    // copy without parts.
    char16_t* Highlight(const char16_t* pText) const;

    // The start of every word of the text's first line (at most nMax), then -1; the number of
    // words.
    int FindWordStarts(const char16_t* pText, int nLength, int* pStarts, int nMax) const;
    // Where in the word at pText the part matches: 0 at its start, the length of a skip
    // prefix the word begins with, or -1.
    int MatchAt(const char16_t* pText, const char16_t* pPart, int nPartLength) const;
    // Whether the first n characters agree once mapped and lower-cased.
    bool CompareMapped(const char16_t* pText, const char16_t* pPart, int n) const;

    int GetPartCount() const { return lQueryString.GetCount(); }

private:
    const INDEXER* Indexer() const;
    bool IsSeparator(char16_t c) const;
    char16_t Fold(char16_t c) const; // mapped, then lower-cased

    textlistof<char16_t> lQueryString; // longest first
    int aPartLengths[MAX_NUMBER_OF_QUERY_PARTS] = {};
    const INDEXER* pIndexer = nullptr;
};
