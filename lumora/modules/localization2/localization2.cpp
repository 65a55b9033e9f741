/*
 * Builds lookup tables from a parsed language file and answers keys from them, falling back to the
 * key itself. Load fills a reader and LoadParsed turns its sections into entries, unescapes them,
 * packs their strings into two pools and indexes the words by key. Translate then serves from that
 * index, and AddWord extends the word table with separately allocated strings when a key is
 * absent. Replacement pairs have to be registered before a load to affect the file's texts, and
 * Clear has to run before another load. Messages are reached by position through GetMessage and
 * have no key index.
 */
#include "lumora/modules/localization2/localization2.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/base/tools/zqunireader.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

ZQDICTIONARY theDictionary;

namespace
{

const char* const DICTIONARY_FILE = "i18n/dictionary.lang";
const int MAX_UNLOADED_KEY = 511; // the shared answer holds 512 characters
// Pseudo-localisation pads every loaded text so that layouts can be checked with long texts.
const char16_t PSEUDO_BEFORE[] = u"XXXXXXXXXX XXXXXXXXXX XXXXXXXXXX ";
const char16_t PSEUDO_AFTER[] = u" XXXXXXXXXX XXXXXXXXXX XXXXXXXXXX";

// Position of the first occurrence of pSearch in pText at or after nFrom, or -1.
long FindFrom(const char16_t* pText, size_t nTextLength, const char16_t* pSearch,
              size_t nSearchLength, size_t nFrom)
{
    // The bound is written as a sum because both lengths are unsigned: nTextLength - nSearchLength
    // would wrap to a huge value when the search text is the longer one.
    for (size_t i = nFrom; i + nSearchLength <= nTextLength; i++)
        if (memcmp(pText + i, pSearch, nSearchLength * sizeof(char16_t)) == 0)
            return long(i);
    return -1;
}

// "\" followed by "n" stands for a line break; unescaped in place.
template <class CH> void UnescapeLineBreaks(CH* p)
{
    // Writing in place works because pOut never gets ahead of p: each escape shrinks from two
    // characters to one. A backslash before any other character is copied as it stands, and
    // reading p[1] at the last character meets the terminator.
    CH* pOut = p;
    for (; *p; p++) {
        if (p[0] == '\\' && p[1] == 'n') {
            *pOut++ = '\n';
            p++;
        } else {
            *pOut++ = *p;
        }
    }
    *pOut = 0;
}

void Trace(const char16_t* pText)
{
    ZQOSDebugOutput(u"I18N: ");
    ZQOSDebugOutput(pText);
    ZQOSDebugOutput(u"\n");
}

// Copies in engine memory; running out of it while building the dictionary is fatal.
char16_t* WideDup(const char16_t* p)
{
    char16_t* pCopy = WStrDup(p);
    ZQASSERT(pCopy);
    return pCopy;
}

size_t WideLength(const char16_t* p)
{
    return size_t(ZQStrLenW(p));
}

} // namespace

ZQDICTIONARY::ZQDICTIONARY()
{
    aWidenedKey[0] = 0;
}

ZQDICTIONARY::~ZQDICTIONARY()
{
    Clear();
    ClearReplacements();
}

int ZQDICTIONARY::Load(const char* pLanguageKey)
{
    // A reader left by an earlier load, even a failed one, trips this assert, so Clear must come
    // between two loads.
    ZQASSERT(!pLangFile);
    ZQUNIREAD* pReader = new ZQUNIREAD;
    ZQASSERT(pReader);
    pReader->bCaseSensitive = 1;
    if (!pReader->Load(DICTIONARY_FILE)) {
        // The reader stays until Clear, as after a successful load.
        StoreLanguage(pLanguageKey);
        // bNotLoaded is still 1 here, so Translate goes on echoing keys.
        pLangFile = pReader;
        return 0;
    }
    return LoadParsed(pLanguageKey, pReader);
}

void ZQDICTIONARY::StoreLanguage(const char* pLanguageKey)
{
    // A null language is accepted and leaves pLanguage null, which makes Translate echo keys even
    // when the tables are filled.
    SafeFree(pLanguage);
    pLanguage = nullptr;
    if (pLanguageKey) {
        pLanguage = StrDup(pLanguageKey);
        ZQASSERT(pLanguage);
    }
}

int ZQDICTIONARY::LoadParsed(const char* pLanguageKey, ZQUNIREAD* pReader)
{
    ZQASSERT(!pLangFile);
    ZQASSERT(pReader);
    StoreLanguage(pLanguageKey);
    pLangFile = pReader;
    bR2L = pLangFile->GetInt(0, u"R2L", u"config", 0, 0);
    LoadSection(u"words", &pWords, &nWords);
    LoadSection(u"messages", &pMessages, &nMessages);
    // The order of these steps matters. Unescaping shortens strings, so it precedes the measuring
    // in PoolStrings; pooling frees the separate copies, so the index, whose keys are views of the
    // strings, is built after it.
    UnescapeAll();
    PoolStrings();
    // The keys stay where the pool holds them until Clear; a key the file has twice is found
    // at its first entry, as a search from the top finds it.
    mWordIndex.clear();
    mWordIndex.reserve(size_t(nWords));
    for (int i = 0; i < nWords; i++)
        mWordIndex.emplace(pWords[i].pKey, i);
    // This marks the ownership border: entries below it point into the pools, entries from it on
    // own their strings.
    nFirstAddedWord = nWords;
    bNotLoaded = 0;
    return 1;
}

// Replacement pairs and bPseudoLocalize survive, so they apply again to the next load.
void ZQDICTIONARY::Clear()
{
    // Pooled strings go with their pools, so only run-time words are freed one by one. This needs
    // the table and both counts, hence it comes before they are reset.
    for (int i = nFirstAddedWord; i < nWords; i++) {
        ZQFree(pWords[i].pKey);
        ZQFree(pWords[i].pText);
    }
    mWordIndex.clear();
    SafeFree(pWords);
    SafeFree(pMessages);
    pWords = pMessages = nullptr;
    nWords = nMessages = nFirstAddedWord = 0;
    delete[] pTextPool;
    delete[] pKeyPool;
    pTextPool = nullptr;
    pKeyPool = nullptr;
    SafeFree(pLanguage);
    pLanguage = nullptr;
    delete pLangFile;
    pLangFile = nullptr;
    bR2L = 0;
    bNotLoaded = 1;
}

// Every group of sections with that name, in file order, each key an entry.
void ZQDICTIONARY::LoadSection(const char16_t* pSection, ZQDICTENTRY** ppTable, int* pCount)
{
    *pCount = 0;
    ZQUNIGROUP* pGroup = pLangFile->FindGroup(pSection);
    if (!pGroup)
        return;
    for (int s = 0; s < pGroup->lSections.GetCount(); s++) {
        ZQUNISECTION* pSec = pGroup->lSections[s];
        int nKeys = pSec->lKeys.GetCount();
        // The table grows once per section, by that section's key count. The extra slot keeps the
        // requested size above zero even when the first section has no keys.
        ZQDICTENTRY* pGrown = static_cast<ZQDICTENTRY*>(
            ZQRealloc(*ppTable, sizeof(ZQDICTENTRY) * size_t(*pCount + nKeys + 1)));
        ZQASSERT(pGrown);
        *ppTable = pGrown;
        for (int k = 0; k < nKeys; k++) {
            ZQUNIKEY* pKey = pSec->lKeys[k];
            ZQDICTENTRY* pEntry = *ppTable + *pCount;
            pEntry->nIndex = *pCount;
            pEntry->pKey = ZQWideToNarrowDup(pKey->pName);
            ZQASSERT(pEntry->pKey);
            pEntry->pText = nullptr;
            SetEntryText(pEntry, pKey->GetString(u"", 0));
            // The new entry is not counted yet, so it is compared with earlier ones only.
            // Duplicates stay in the table, and each earlier match warns: a third copy of a key
            // warns twice.
            for (int i = 0; i < *pCount; i++) {
                if (strcmp((*ppTable)[i].pKey, pEntry->pKey) == 0)
                    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__,
                              u"Duplicate string found in language file", pKey->pName);
            }
            (*pCount)++;
        }
    }
}

// The entry's own copy of its text: padded when pseudo-localising, then replaced.
void ZQDICTIONARY::SetEntryText(ZQDICTENTRY* pEntry, const char16_t* pText)
{
    char16_t* pOwn;
    if (bPseudoLocalize) {
        // Each pad is 33 characters, so a text of 5 needs 33 + 5 + 33 + 1 = 72 units. The last
        // memcpy brings the terminator along.
        size_t nBefore = WideLength(PSEUDO_BEFORE), nText = WideLength(pText);
        size_t nAfter = WideLength(PSEUDO_AFTER);
        pOwn = static_cast<char16_t*>(ZQMalloc((nBefore + nText + nAfter + 1) * sizeof(char16_t)));
        ZQASSERT(pOwn);
        memcpy(pOwn, PSEUDO_BEFORE, nBefore * sizeof(char16_t));
        memcpy(pOwn + nBefore, pText, nText * sizeof(char16_t));
        memcpy(pOwn + nBefore + nText, PSEUDO_AFTER, (nAfter + 1) * sizeof(char16_t));
    } else {
        pOwn = WideDup(pText);
    }
    // Replacement sees the padding too, and runs before UnescapeAll, so a line break is still a
    // backslash and an "n" to the search texts.
    char16_t* pReplaced = ReplaceAll(pOwn);
    if (pReplaced) {
        ZQFree(pOwn);
        pOwn = pReplaced;
    }
    pEntry->pText = pOwn;
}

void ZQDICTIONARY::UnescapeAll()
{
    for (int i = 0; i < nWords; i++) {
        UnescapeLineBreaks(pWords[i].pKey);
        UnescapeLineBreaks(pWords[i].pText);
    }
    for (int i = 0; i < nMessages; i++) {
        UnescapeLineBreaks(pMessages[i].pKey);
        UnescapeLineBreaks(pMessages[i].pText);
    }
}

// Moves every key and text into two pools, words first, then messages.
void ZQDICTIONARY::PoolStrings()
{
    // The first pass measures and the second copies, both counting terminators: the keys "Yes" and
    // "No" take 4 + 3 = 7 bytes.
    size_t nKeyChars = 0, nTextChars = 0;
    ZQDICTENTRY* aTables[2] = {pWords, pMessages};
    int aCounts[2] = {nWords, nMessages};
    for (int t = 0; t < 2; t++) {
        for (int i = 0; i < aCounts[t]; i++) {
            nKeyChars += strlen(aTables[t][i].pKey) + 1;
            nTextChars += WideLength(aTables[t][i].pText) + 1;
        }
    }
    pKeyPool = new char[nKeyChars + 1];
    pTextPool = new char16_t[nTextChars + 1];
    ZQASSERT(pKeyPool && pTextPool);
    char* pKeyAt = pKeyPool;
    char16_t* pTextAt = pTextPool;
    for (int t = 0; t < 2; t++) {
        for (int i = 0; i < aCounts[t]; i++) {
            ZQDICTENTRY& e = aTables[t][i];
            size_t nKey = strlen(e.pKey) + 1, nText = WideLength(e.pText) + 1;
            memcpy(pKeyAt, e.pKey, nKey);
            memcpy(pTextAt, e.pText, nText * sizeof(char16_t));
            ZQFree(e.pKey);
            ZQFree(e.pText);
            // From here the entry no longer owns its strings and they must not be freed singly.
            e.pKey = pKeyAt;
            e.pText = pTextAt;
            pKeyAt += nKey;
            pTextAt += nText;
        }
    }
}

const char16_t* ZQDICTIONARY::WidenKey(const char* pKey)
{
    int n = 0;
    // A null key gives an empty text and a long one is cut at 511 characters. The BYTE cast
    // prevents sign extension where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; pKey && pKey[n] && n < MAX_UNLOADED_KEY; n++)
        aWidenedKey[n] = BYTE(pKey[n]);
    aWidenedKey[n] = 0;
    return aWidenedKey;
}

const char16_t* ZQDICTIONARY::Translate(const char* pKey, int* pIndex)
{
    // pIndex is written only when the key is found in the index; on the other paths, including the
    // first request for an absent key, the caller's value stays.
    if (bNotLoaded || !pLanguage)
        return WidenKey(pKey);
    // Answering here keeps an empty key from being added as a word.
    if (!pKey || !*pKey)
        return u"";
    auto found = mWordIndex.find(pKey);
    if (found != mWordIndex.end()) {
        if (pIndex)
            *pIndex = found->second;
        return pWords[found->second].pText;
    }
    return AddWord(pKey);
}

// A key the file lacks answers itself, kept in the table until the next Clear.
const char16_t* ZQDICTIONARY::AddWord(const char* pKey)
{
    // Growing may move the table, so entry pointers do not survive this call. Texts already handed
    // out do, being allocated apart from the table, and the index stores positions for the same
    // reason.
    ZQDICTENTRY* pGrown =
        static_cast<ZQDICTENTRY*>(ZQRealloc(pWords, sizeof(ZQDICTENTRY) * size_t(nWords + 1)));
    ZQASSERT(pGrown);
    pWords = pGrown;
    ZQDICTENTRY& e = pWords[nWords];
    e.nIndex = nWords;
    e.pKey = StrDup(pKey);
    e.pText = ZQNarrowToWideDup(pKey);
    ZQASSERT(e.pKey && e.pText);
    char16_t* pReplaced = ReplaceAll(e.pText);
    if (pReplaced) {
        ZQFree(e.pText);
        e.pText = pReplaced;
    }
    // The view must refer to the entry's own key copy: TranslateW frees the string it passed in as
    // soon as Translate returns.
    mWordIndex.emplace(e.pKey, nWords);
    nWords++;
    Trace(e.pText);
    return e.pText;
}

const char16_t* ZQDICTIONARY::TranslateW(const char16_t* pKey, int* pIndex)
{
    if (!pKey)
        return Translate(nullptr, pIndex);
    char* pNarrow = ZQWideToNarrowDup(pKey);
    ZQASSERT(pNarrow);
    const char16_t* pText = Translate(pNarrow, pIndex);
    // The answer lies in a pool, an entry, a literal or aWidenedKey, never in the narrowed key, so
    // freeing that leaves it valid.
    ZQFree(pNarrow);
    return pText;
}

char16_t* ZQDICTIONARY::ReplaceAll(const char16_t* pText) const
{
    char16_t* pResult = nullptr;
    // Pairs run in the order they were added, each on the previous one's result: with "a" to "b"
    // and then "b" to "c", "a" ends as "c".
    for (int i = 0; i < lSearch.GetCount(); i++) {
        const char16_t* pSearch = lSearch[i];
        const char16_t* pReplace = lReplace[i];
        size_t nSearch = WideLength(pSearch), nReplace = WideLength(pReplace);
        if (nSearch == 0)
            continue; // an empty search text would match everywhere, forever
        size_t nFrom = 0;
        for (;;) {
            const char16_t* pCurrent = pResult ? pResult : pText;
            size_t nLength = WideLength(pCurrent);
            long nAt = FindFrom(pCurrent, nLength, pSearch, nSearch, nFrom);
            if (nAt < 0)
                break;
            // A text of 10 with a match of 3 replaced by 5 becomes 10 - 3 + 5 = 12 characters; the
            // tail copy below includes the terminator.
            size_t nNew = nLength - nSearch + nReplace;
            char16_t* pNew = static_cast<char16_t*>(ZQMalloc((nNew + 1) * sizeof(char16_t)));
            ZQASSERT(pNew);
            memcpy(pNew, pCurrent, size_t(nAt) * sizeof(char16_t));
            memcpy(pNew + nAt, pReplace, nReplace * sizeof(char16_t));
            memcpy(pNew + nAt + nReplace, pCurrent + nAt + nSearch,
                   (nLength - size_t(nAt) - nSearch + 1) * sizeof(char16_t));
            SafeFree(pResult);
            pResult = pNew;
            // The search resumes after the inserted text, so a replacement containing its own
            // search text still ends. Replacing "a" with "aa" in "ba" gives "baa" and resumes at 1
            // + 2 = 3, the end.
            nFrom = size_t(nAt) + nReplace;
        }
    }
    return pResult;
}

void ZQDICTIONARY::AddReplacement(const char16_t* pSearch, const char16_t* pReplacement)
{
    // Both lists grow together because a pair is matched by index. A pair added after a load
    // reaches only words added later, until the next load.
    lSearch.Add(WideDup(pSearch));
    lReplace.Add(WideDup(pReplacement));
}

void ZQDICTIONARY::ClearReplacements()
{
    for (int i = 0; i < lSearch.GetCount(); i++) {
        ZQFree(lSearch[i]);
        ZQFree(lReplace[i]);
    }
    lSearch.Clear();
    lReplace.Clear();
}

const ZQDICTENTRY* ZQDICTIONARY::GetMessage(int n) const
{
    // The message table does not grow after a load, so the returned entry stays valid until Clear.
    ZQASSERT(n >= 0 && n < nMessages);
    return &pMessages[n];
}
