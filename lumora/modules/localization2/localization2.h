#pragma once
// The language dictionary: every text the program shows is asked for by its English
// source text and answered in the current language, from "i18n/dictionary.lang". One
// program-wide object, theDictionary, used on the main thread only. Texts handed out stay
// valid until the next Clear (the unloaded answer only until the next unloaded answer).
// A missing file leaves the dictionary unloaded (keys answer themselves); duplicates in the
// file warn; keys the file lacks are added at run time and traced once.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <string_view>
#include <unordered_map>

class ZQUNIREAD;

struct ZQDICTENTRY {
    int nIndex;      // position in its table
    char* pKey;      // into the key pool, or owned when added at run time
    char16_t* pText; // into the text pool, or owned when added at run time
};

class ZQDICTIONARY
{
public:
    ZQDICTIONARY();
    ~ZQDICTIONARY();
    ZQDICTIONARY(const ZQDICTIONARY&) = delete;
    ZQDICTIONARY& operator=(const ZQDICTIONARY&) = delete;

    // Loads "i18n/dictionary.lang" through theFileSystem; 0 when it cannot be read.
    int Load(const char* pLanguage);
    // Builds the tables from a reader already filled with a dictionary file (the reader is
    // taken over); the second half of Load.
    int LoadParsed(const char* pLanguage, ZQUNIREAD* pReader);
    void Clear();

    const char16_t* Translate(const char* pKey, int* pIndex = nullptr);
    const char16_t* TranslateW(const char16_t* pKey, int* pIndex = nullptr);
    // A new text (engine malloc; the caller frees it) with every replacement pair applied,
    // or null when nothing was replaced.
    char16_t* ReplaceAll(const char16_t* pText) const;

    // Replacement pairs, filled by the language configuration before a load.
    void AddReplacement(const char16_t* pSearch, const char16_t* pReplacement);
    void ClearReplacements();

    int IsLoaded() const { return !bNotLoaded; }
    int GetWordCount() const { return nWords; }
    int GetMessageCount() const { return nMessages; }
    const ZQDICTENTRY* GetMessage(int n) const;
    ZQUNIREAD* GetReader() const { return pLangFile; }

    int bR2L = 0;            // "R2L" of section "config": 1 for right-to-left languages
    int bPseudoLocalize = 0; // 1: every loaded text is padded with runs of X

private:
    void LoadSection(const char16_t* pSection, ZQDICTENTRY** ppTable, int* pCount);
    void SetEntryText(ZQDICTENTRY* pEntry, const char16_t* pText);
    void StoreLanguage(const char* pLanguageKey);
    void UnescapeAll();
    void PoolStrings();
    const char16_t* AddWord(const char* pKey);
    const char16_t* WidenKey(const char* pKey);

    int nMessages = 0;
    int nFirstAddedWord = 0; // words from this index on were added at run time
    int nWords = 0;
    ZQDICTENTRY* pWords = nullptr; // engine malloc
    // Each key's first entry in pWords: a start asks for hundreds of texts, and a table of
    // thousands searched from its top each time cost more than the rest of the lookups.
    std::unordered_map<std::string_view, int> mWordIndex;
    ZQDICTENTRY* pMessages = nullptr; // engine malloc
    int bNotLoaded = 1;
    char16_t* pTextPool = nullptr;   // every loaded text, back to back
    char* pKeyPool = nullptr;        // every loaded key, back to back
    char16_t aWidenedKey[512];       // the shared unloaded answer
    ZQUNIREAD* pLangFile = nullptr;  // owned; kept for other sections of the file
    char* pLanguage = nullptr;       // owned
    valuelistof<char16_t*> lSearch;  // owned texts
    valuelistof<char16_t*> lReplace; // owned texts; same length as lSearch
};

extern ZQDICTIONARY theDictionary;
