#pragma once
// INDEXER: how names are searched and sorted without regard to accents. Three tables, read
// from "config/charmap.txt", "config/separators.txt" and "config/collation.txt" (UTF-16LE with
// a byte-order mark): the character map folds special characters onto base characters (a
// target "#" removes the character), its "&=" line lists the prefix words (elided articles
// such as l') that word matching may skip; the separators split names into words; the
// collation rules sort a character as a base character with a secondary weight. theGeoDB owns
// the one shared instance; list models build short-lived ones to sort their own lists. Empty
// until loaded; a table file that cannot be read leaves its table empty, with a warning.
// Main thread only.
#include "lumora/base/libc/textlist.h"
#include "lumora/base/tools/zqbase.h"

const char* const INDEXER_CHARMAP_FILE = "config/charmap.txt";
const char* const INDEXER_SEPARATORS_FILE = "config/separators.txt";
const char* const INDEXER_COLLATION_FILE = "config/collation.txt";

const int INDEXER_MAX_RULES = 511;        // character map rules kept
const int INDEXER_LINE_CHARS = 255;       // characters of a table line kept
const int INDEXER_NORMALISED_CHARS = 255; // characters of a normalised name
const int INDEXER_MAX_QUERY_WORDS = 20;   // query words (and name words) a match looks at
const int INDEXER_ALT_PRIMARY_CHARS = 511;
const int INDEXER_ALT_RESULT_CHARS = 1023;

struct CHARMAPRULE {
    char16_t from;
    char16_t to;
};

struct COLLATIONRULE {
    char16_t key;
    DWORD code; // base character << 16 | secondary weight
};

class INDEXER
{
public:
    INDEXER();
    ~INDEXER();
    INDEXER(const INDEXER&) = delete;
    INDEXER& operator=(const INDEXER&) = delete;

    // Reads the three files through theFileSystem (which must exist) and parses them.
    void Load(const char* szCharmap, const char* szSeparators, const char* szCollation);
    // Parses the three texts (without their byte-order marks; null counts as empty),
    // replacing whatever the tables held.
    void ParseTables(const char16_t* pCharmap, const char16_t* pSeparators,
                     const char16_t* pCollation);

    char16_t MapChar(char16_t ch) const;
    char16_t* MapChars(char16_t* pText, int nCount) const; // in place; returns pText
    char16_t* MapText(char16_t* pText) const;
    // A word as the indexes store it, in place: every character mapped, those mapped to "#"
    // (apostrophes) removed. Returns pWord.
    char16_t* NormaliseWord(char16_t* pWord) const;
    // The words of a typed text as the indexes store them (split at the separators, lower-cased,
    // normalised; words left empty dropped); the caller deletes the list.
    textlistof<char16_t>* MakeQueryWords(const char16_t* pText) const;
    DWORD GetCollationCode(char16_t ch) const;
    // A new array (ZQMalloc) of the collation codes of the text, ended by a 0 code.
    DWORD* MapString(const char16_t* pText) const;

    // The first prefix word the text begins with (ignoring case, and comparing characters as
    // the character map maps them, so that the typographic apostrophe is the plain one), or
    // -1; its length, or -1.
    int FindPrefixWord(const char16_t* pText) const;
    int GetPrefixLength(const char16_t* pText) const;

    // Whether every query word (at most the first 20) begins a distinct word of the
    // normalised text; longer query words claim their word first.
    int MatchQuery(const char16_t* pText, const textlistof<char16_t>* pWords) const;
    // The part of a two-language name ("Primary [Alternative]", groups joined by ", ") that
    // the query matches, as a new text (ZQMalloc). Takes over pText (the result may be
    // pText itself when it holds no "[").
    char16_t* SplitAltName(char16_t* pText, const textlistof<char16_t>* pWords) const;
    // The bit of the first of the text's first 32 words that begins with the query word,
    // prefix words skipped, or that begins with it whole once apostrophes are dropped from
    // both ("dail" and "ail" both find "d'ail"); 0 when none does. *pExact: that word equals
    // the query word.
    DWORD MatchQueryWord(const char16_t* pText, const char16_t* pWord, int* pExact) const;

    const char16_t* GetSeparators() const { return pSeparators ? pSeparators : u""; }
    int GetRuleCount() const { return nRules; }
    int GetCollationCount() const { return lCollation.GetCount(); }
    int GetPrefixWordCount() const { return lPrefixWords.GetCount(); }
    const char16_t* GetPrefixWord(int n) const { return lPrefixWords[n]; }

private:
    void Clear();
    void ParseCharmap(const char16_t* pText);
    void ParseCharmapLine(const char16_t* pLine);
    void ParseCollation(const char16_t* pText);
    // The normalised text (mapped, "#" targets removed), at most 255 characters.
    void Normalise(const char16_t* pText, char16_t* pOut) const;
    bool BeginsWithPrefixWord(const char16_t* pText, int nPrefix) const;

    CHARMAPRULE* pCharMap = nullptr; // nRules rules and a zero pair; owned (ZQMalloc)
    int nRules = 0;
    valuelistof<COLLATIONRULE> lCollation;
    textlistof<char16_t> lPrefixWords; // lower case
    valuelistof<int> lPrefixLengths;
    char16_t* pSeparators = nullptr; // owned (WStrDup)
};

// Lower-cases the first nCount characters in place (the Unicode simple mappings).
void LowerChars(char16_t* pText, int nCount);
// -1, 0 or 1: code arrays compared code by code as unsigned numbers; a prefix sorts first,
// null before everything else.
int CompareCodes(const DWORD* pA, const DWORD* pB);
// The first narrow text of the list equal to szName with ASCII letters folded, or null.
const char* FindStringNoCase(const textlistof<char>* pList, const char* szName);
