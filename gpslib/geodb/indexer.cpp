/*
 * Turns three text tables into lookup arrays and uses them to fold, split, compare and match
 * names. Load reads the files and passes the texts to ParseTables, which empties the object and
 * rebuilds the arrays; the const methods then just read them. Folding rests on MapChar:
 * normalising, prefix-word tests and matching go through it, and a "#" coming out of it means that
 * the character is dropped. Sorting takes a separate path: MapString turns a text into numbers by
 * the collation rules, and CompareCodes compares two such arrays.
 */
#include "gpslib/geodb/indexer.h"

#include "gpslib/geodb/textlines.h"
#include "gpslib/globals/formatting.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>

INDEXER::INDEXER() = default;

INDEXER::~INDEXER()
{
    Clear();
}

void INDEXER::Clear()
{
    // The rule count must go to 0 together with the array, since MapChar relies on nRules alone to
    // know how far it may read. A cleared indexer maps characters to themselves.
    ZQFree(pCharMap);
    pCharMap = nullptr;
    nRules = 0;
    lCollation.Clear();
    lPrefixWords.Clear();
    lPrefixLengths.Clear();
    ZQFree(pSeparators);
    pSeparators = nullptr;
}

// ---- Loading ---------------------------------------------------------------------------------

// The text of a table file without its byte-order mark, as a new zero-ended copy (ZQMalloc):
// the file's own block may end in the middle of a character. Null, with a warning, when the
// file cannot be read.
static char16_t* ReadTableFile(ZQFILESYS* pFs, const char* szName)
{
    BYTE* pData = nullptr;
    int nSize = 0;
    if (pFs->ReadFileA(szName, &pData, &nSize) != ZQFS_OK) {
        ZQSTRING sName;
        // The step through BYTE keeps characters above 127 from being sign-extended: 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        for (const char* p = szName; *p; p++)
            sName += char16_t(BYTE(*p));
        ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"ReadFileA", sName.GetChars());
        return nullptr;
    }
    // The two bytes of the mark are left out and an odd byte at the end is dropped: 7 bytes give
    // (7 - 2) / 2 = 2 characters. A file of fewer than 2 bytes gives an empty text, not null.
    int nUnits = nSize >= 2 ? (nSize - 2) / 2 : 0;
    char16_t* pText = static_cast<char16_t*>(ZQMalloc(size_t(nUnits + 1) * sizeof(char16_t)));
    // The bytes are joined by hand, low byte first, so the result does not depend on the byte
    // order of the machine or the alignment of the block.
    for (int i = 0; i < nUnits; i++)
        pText[i] = char16_t(pData[2 + 2 * i] | (pData[3 + 2 * i] << 8));
    pText[nUnits] = 0;
    delete[] pData;
    return pText;
}

// The tables fail independently: a text that could not be read arrives in ParseTables as null, and
// the other two still load. The texts can be freed right after parsing because the parsers copy
// what they keep.
void INDEXER::Load(const char* szCharmap, const char* szSeparators, const char* szCollation)
{
    ZQFILESYS* pFs = theFileSystem;
    ZQASSERT(pFs);
    char16_t* pCharmap = ReadTableFile(pFs, szCharmap);
    char16_t* pSeps = ReadTableFile(pFs, szSeparators);
    char16_t* pCollation = ReadTableFile(pFs, szCollation);
    ParseTables(pCharmap, pSeps, pCollation);
    ZQFree(pCharmap);
    ZQFree(pSeps);
    ZQFree(pCollation);
}

void INDEXER::ParseTables(const char16_t* pCharmap, const char16_t* pSeps,
                          const char16_t* pCollation)
{
    // Without this a reload would leak the old blocks and start filling the new rule array at the
    // old nRules, leaving unset entries in front.
    Clear();
    pSeparators = WStrDup(pSeps ? pSeps : u""); // the prefix-word line needs them
    ParseCharmap(pCharmap ? pCharmap : u"");
    ParseCollation(pCollation ? pCollation : u"");
}

void INDEXER::ParseCharmap(const char16_t* pText)
{
    // Sized once for the largest table, so ParseCharmapLine can append without growing it. The
    // extra entry holds the zero pair even when 511 rules are kept.
    pCharMap = static_cast<CHARMAPRULE*>(ZQMalloc((INDEXER_MAX_RULES + 1) * sizeof(CHARMAPRULE)));
    char16_t aLine[INDEXER_LINE_CHARS + 1];
    while (ReadTextLine(pText, aLine, INDEXER_LINE_CHARS))
        ParseCharmapLine(aLine);
    pCharMap[nRules].from = 0;
    pCharMap[nRules].to = 0;
}

static bool IsBlank(char16_t c)
{
    return c == ' ' || c == '\t';
}

// K=V: every character of the token V maps to the first character of K. "*" lines are
// comments; the "&" line lists the prefix words (the last one counts).
void INDEXER::ParseCharmapLine(const char16_t* pLine)
{
    const char16_t* pEquals = ZQStrChrW(pLine, '=');
    // A line that starts with "=" is refused as well, so "=", "*" and "&" cannot be the target of
    // a rule.
    if (!pEquals || pEquals == pLine || pLine[0] == '*')
        return;
    if (pLine[0] == '&') {
        textlistof<char16_t>* pWords = SplitQueryWords(pEquals + 1, pSeparators);
        // The two lists run side by side: a word's length is read at the word's own index. The
        // words are copied because deleting pWords takes its texts with it.
        lPrefixWords.Clear();
        lPrefixLengths.Clear();
        for (int i = 0; i < pWords->GetCount(); i++) {
            lPrefixWords.Add(WStrDup(pWords->Get(i)));
            lPrefixLengths.Add(ZQStrLenW(pWords->Get(i)));
        }
        delete pWords;
        return;
    }
    // "e= éèê note" skips the blank, adds é to e, è to e and ê to e, and stops at the next blank,
    // so "note" is ignored. Rules past the 511th are dropped without a warning.
    const char16_t* p = pEquals + 1;
    while (IsBlank(*p))
        p++;
    for (; *p && !IsBlank(*p) && nRules < INDEXER_MAX_RULES; p++)
        pCharMap[nRules++] = CHARMAPRULE{*p, pLine[0]};
}

// K=B+N: K sorts as the base character B with the secondary weight N (0 without "+N").
void INDEXER::ParseCollation(const char16_t* pText)
{
    char16_t aLine[INDEXER_LINE_CHARS + 1];
    while (ReadTextLine(pText, aLine, INDEXER_LINE_CHARS)) {
        const char16_t* pEquals = ZQStrChrW(aLine, '=');
        if (aLine[0] == '#' || !pEquals || pEquals == aLine)
            continue;
        const char16_t* pPlus = ZQStrChrW(pEquals + 1, '+');
        // For "é=e+2" the code is (0x65 << 16) + 2 = 0x00650002. The weight ends at the first
        // character that is no digit and has to stay below 65536, or it would carry into the base
        // character.
        DWORD nWeight = 0;
        if (pPlus) {
            for (const char16_t* p = pPlus + 1; *p >= '0' && *p <= '9'; p++)
                nWeight = nWeight * 10 + DWORD(*p - '0');
        }
        // Without a "+" the base part runs to the end of the line. Should it hold several
        // non-blank characters, each adds a rule for the same key, and GetCollationCode takes the
        // first.
        const char16_t* pEnd = pPlus ? pPlus : pEquals + 1 + ZQStrLenW(pEquals + 1);
        for (const char16_t* p = pEquals + 1; p < pEnd; p++) {
            if (!IsBlank(*p))
                lCollation.Add(COLLATIONRULE{aLine[0], (DWORD(*p) << 16) + nWeight});
        }
    }
}

// ---- Characters and codes ----------------------------------------------------------------

char16_t INDEXER::MapChar(char16_t ch) const
{
    // The first rule for a character wins, and its result is not mapped again: with é to e and e
    // to x, é gives e.
    for (int i = 0; i < nRules; i++) {
        if (pCharMap[i].from == ch)
            return pCharMap[i].to;
    }
    return ch;
}

char16_t* INDEXER::MapChars(char16_t* pText, int nCount) const
{
    for (int i = 0; i < nCount; i++)
        pText[i] = MapChar(pText[i]);
    return pText;
}

char16_t* INDEXER::MapText(char16_t* pText) const
{
    return MapChars(pText, ZQStrLenW(pText));
}

char16_t* INDEXER::NormaliseWord(char16_t* pWord) const
{
    // Removed characters make pOut fall behind p, and it cannot get ahead, so the word can be
    // rewritten in its own buffer.
    char16_t* pOut = pWord;
    for (const char16_t* p = pWord; p && *p; p++) {
        char16_t c = MapChar(*p);
        if (c != '#')
            *pOut++ = c;
    }
    if (pOut)
        *pOut = 0;
    return pWord;
}

textlistof<char16_t>* INDEXER::MakeQueryWords(const char16_t* pText) const
{
    textlistof<char16_t>* pSplit = SplitQueryWords(pText, GetSeparators());
    textlistof<char16_t>* pWords = new textlistof<char16_t>;
    for (int i = 0; i < pSplit->GetCount(); i++) {
        // The call both rewrites the split word and tells whether something is left of it: a lone
        // apostrophe that maps to "#" ends up empty and is not added.
        if (*NormaliseWord(pSplit->Get(i)))
            pWords->Add(WStrDup(pSplit->Get(i)));
    }
    delete pSplit;
    return pWords;
}

void LowerChars(char16_t* pText, int nCount)
{
    for (int i = 0; i < nCount; i++)
        pText[i] = ZQCharLowerW(pText[i]);
}

DWORD INDEXER::GetCollationCode(char16_t ch) const
{
    for (int i = 0; i < lCollation.GetCount(); i++) {
        const COLLATIONRULE& rule = lCollation[i];
        if (rule.key == ch)
            return rule.code != DWORD(-1) ? rule.code : DWORD(ch) << 16;
    }
    // Without a rule the weight is 0, so e (0x00650000) sorts before an é defined as "e+2"
    // (0x00650002), and both sort before f (0x00660000).
    return DWORD(ch) << 16;
}

DWORD* INDEXER::MapString(const char16_t* pText) const
{
    int nLength = ZQStrLenW(pText);
    DWORD* pCodes = static_cast<DWORD*>(ZQMalloc(size_t(nLength + 1) * sizeof(DWORD)));
    for (int i = 0; i < nLength; i++)
        pCodes[i] = GetCollationCode(pText[i]);
    pCodes[nLength] = 0;
    return pCodes;
}

int CompareCodes(const DWORD* pA, const DWORD* pB)
{
    if (!pA || !pB)
        return pA ? 1 : pB ? -1 : 0;
    // The closing 0 is smaller than a character's code, so "ab" comes before "abc" without a
    // length test. A weight decides at the first difference, not after the whole text: with é as
    // "e+2", "eb" sorts before "éa".
    for (;; pA++, pB++) {
        if (*pA != *pB)
            return *pA < *pB ? -1 : 1;
        if (!*pA)
            return 0;
    }
}

const char* FindStringNoCase(const textlistof<char>* pList, const char* szName)
{
    // Null entries are skipped. The text returned is the list's own, in the spelling stored there,
    // and must not be freed.
    for (int i = 0; pList && szName && i < pList->GetCount(); i++) {
        const char* szText = pList->Get(i);
        if (szText && ZQStrICmpA(szText, szName) == 0)
            return szText;
    }
    return nullptr;
}

// ---- Words -----------------------------------------------------------------------------------

static bool BeginsWith(const char16_t* pText, const char16_t* pPrefix)
{
    for (; *pPrefix; pText++, pPrefix++) {
        if (*pText != *pPrefix)
            return false;
    }
    return true;
}

// Whether the text begins with the prefix word, compared as the character map maps both.
bool INDEXER::BeginsWithPrefixWord(const char16_t* pText, int nPrefix) const
{
    const char16_t* pPrefix = lPrefixWords[nPrefix];
    // Characters are compared one for one and none is dropped, so the prefix length is also the
    // number of text characters to skip. Just the text is lower-cased, as the prefix words are
    // stored in lower case.
    for (int i = 0; i < lPrefixLengths[nPrefix]; i++) {
        if (!pText[i] || MapChar(ZQCharLowerW(pText[i])) != MapChar(pPrefix[i]))
            return false;
    }
    return true;
}

int INDEXER::FindPrefixWord(const char16_t* pText) const
{
    // Table order decides, not length: a prefix word listed before a longer one that begins with
    // it hides the longer one.
    for (int i = 0; pText && i < lPrefixWords.GetCount(); i++) {
        if (BeginsWithPrefixWord(pText, i))
            return i;
    }
    return -1;
}

int INDEXER::GetPrefixLength(const char16_t* pText) const
{
    int n = FindPrefixWord(pText);
    return n < 0 ? -1 : lPrefixLengths[n];
}

void INDEXER::Normalise(const char16_t* pText, char16_t* pOut) const
{
    int n = 0;
    // The limit counts the characters kept, so removed ones use up no room. pOut needs space for
    // 256 characters with the closing zero.
    for (const char16_t* p = pText; p && *p && n < INDEXER_NORMALISED_CHARS; p++) {
        char16_t c = MapChar(*p);
        if (c != '#')
            pOut[n++] = c;
    }
    pOut[n] = 0;
}

int INDEXER::MatchQuery(const char16_t* pText, const textlistof<char16_t>* pWords) const
{
    char16_t aNormal[INDEXER_NORMALISED_CHARS + 1];
    Normalise(pText, aNormal);
    textlistof<char16_t>* pTextWords = SplitQueryWords(aNormal, GetSeparators());
    int nTextWords = std::min(pTextWords->GetCount(), INDEXER_MAX_QUERY_WORDS);
    // Longer query words first, so that "str" takes "strand" before "st" can.
    int nQuery = pWords ? std::min(pWords->GetCount(), INDEXER_MAX_QUERY_WORDS) : 0;
    int aOrder[INDEXER_MAX_QUERY_WORDS];
    for (int i = 0; i < nQuery; i++)
        aOrder[i] = i;
    // A name word that begins with the longer query word also begins with the shorter one, so the
    // longer has fewer choices. For "st" and "str" against "strand stone", "str" claims "strand"
    // and "st" still finds "stone"; the other way round "str" would find nothing.
    std::stable_sort(aOrder, aOrder + nQuery, [pWords](int a, int b) {
        return ZQStrLenW(pWords->Get(a)) > ZQStrLenW(pWords->Get(b));
    });
    bool abClaimed[INDEXER_MAX_QUERY_WORDS] = {};
    // Starting from true makes an empty or null query match any text.
    bool bAll = true;
    for (int q = 0; q < nQuery && bAll; q++) {
        const char16_t* pWord = pWords->Get(aOrder[q]);
        bAll = false;
        for (int w = 0; w < nTextWords && !bAll; w++) {
            if (!abClaimed[w] && BeginsWith(pTextWords->Get(w), pWord))
                abClaimed[w] = bAll = true;
        }
    }
    delete pTextWords;
    return bAll ? 1 : 0;
}

// Appends at most what fits into the result of nMax characters.
static void AppendCut(char16_t* pOut, int* pLength, int nMax, const char16_t* pText, int nCount)
{
    for (int i = 0; i < nCount && pText[i] && *pLength < nMax; i++)
        pOut[(*pLength)++] = pText[i];
    pOut[*pLength] = 0;
}

char16_t* INDEXER::SplitAltName(char16_t* pText, const textlistof<char16_t>* pWords) const
{
    // Nothing is copied or freed on this path, so the caller gets its own pointer back, null
    // included.
    if (!pText || !ZQStrChrW(pText, '['))
        return pText;
    char16_t aResult[INDEXER_ALT_RESULT_CHARS + 1] = {};
    int nResult = 0;
    // Group by group ("Primary [Alternative], Primary [Alternative], ..."), the rest as it is.
    for (const char16_t* p = pText; *p;) {
        const char16_t* pOpen = ZQStrChrW(p, '[');
        if (!pOpen) {
            AppendCut(aResult, &nResult, INDEXER_ALT_RESULT_CHARS, p, ZQStrLenW(p));
            break;
        }
        char16_t aPrimary[INDEXER_ALT_PRIMARY_CHARS + 1] = {};
        int nPrimary = 0;
        // The character before the bracket is left out: in "Munich [München]" the bracket is at 7,
        // so 6 characters are taken. A group that starts with "[" has an empty primary.
        AppendCut(aPrimary, &nPrimary, INDEXER_ALT_PRIMARY_CHARS, p,
                  pOpen > p ? int(pOpen - p - 1) : 0);
        const char16_t* pClose = ZQStrChrW(pOpen + 1, ']');
        const char16_t* pAltEnd = pClose ? pClose : pOpen + ZQStrLenW(pOpen);
        // For "Bruxelles [Brussel], Liège [Luik]" and the query "brus", the first group gives
        // "Brussel"; in the second neither name matches, so the primary stays: "Brussel, Liège".
        // An empty query keeps the primaries.
        if (MatchQuery(aPrimary, pWords) || !MatchQuery(pOpen + 1, pWords))
            AppendCut(aResult, &nResult, INDEXER_ALT_RESULT_CHARS, aPrimary, nPrimary);
        else
            AppendCut(aResult, &nResult, INDEXER_ALT_RESULT_CHARS, pOpen + 1,
                      int(pAltEnd - pOpen - 1));
        // An unclosed bracket has already taken the text up to its end, and a closed one at the
        // end needs no ", " after it.
        if (!pClose || !pClose[1])
            break;
        AppendCut(aResult, &nResult, INDEXER_ALT_RESULT_CHARS, u", ", 2);
        p = pClose + 1;
        for (int i = 0; i < 2 && *p; i++) // the ", " behind the group
            p++;
    }
    // Freed no earlier than here, because the loop's pointers run through pText.
    ZQFree(pText);
    return WStrDup(aResult);
}

// How far a text word begins with a query word once the characters mapped to "#" are dropped
// from both: -1 when it does not, else the text characters left over.
static int IndexerBeginsWithout(const INDEXER& indexer, const char16_t* pText,
                                const char16_t* pWord)
{
    for (;;) {
        // Both sides skip before the end of the query word is tested, so an apostrophe at its end
        // does not count against it. For "d'ail" and "dail" the apostrophe is passed over and 0
        // characters are left, an exact match.
        while (*pText && indexer.MapChar(*pText) == '#')
            pText++;
        while (*pWord && indexer.MapChar(*pWord) == '#')
            pWord++;
        if (!*pWord) {
            int nLeft = 0;
            for (; *pText; pText++)
                nLeft += indexer.MapChar(*pText) == '#' ? 0 : 1;
            return nLeft;
        }
        // The characters themselves are compared, not their mapped forms. A text that ends first
        // shows its zero here and fails too.
        if (*pText != *pWord)
            return -1;
        pText++, pWord++;
    }
}

DWORD INDEXER::MatchQueryWord(const char16_t* pText, const char16_t* pWord, int* pExact) const
{
    *pExact = 0;
    if (!pWord)
        return 0;
    textlistof<char16_t>* pTextWords = SplitQueryWords(pText, GetSeparators());
    DWORD nMask = 0;
    for (int i = 0; i < pTextWords->GetCount() && i < 32 && !nMask; i++) {
        const char16_t* pTextRest = pTextWords->Get(i);
        const char16_t* pWordRest = pWord;
        int nPrefix = FindPrefixWord(pTextRest);
        // With the prefix "d'", the text word "d'ail" is cut to "ail". The query "ail" matches
        // that, "d'ail" is cut in the same way first, and "dail" fails here but passes the second
        // test, which takes both words uncut.
        if (nPrefix >= 0) {
            pTextRest += lPrefixLengths[nPrefix];
            if (BeginsWithPrefixWord(pWord, nPrefix))
                pWordRest += lPrefixLengths[nPrefix];
        }
        int nLeft = -1;
        if (BeginsWith(pTextRest, pWordRest))
            nLeft = ZQStrLenW(pTextRest) - ZQStrLenW(pWordRest);
        else
            nLeft = IndexerBeginsWithout(*this, pTextWords->Get(i), pWord);
        if (nLeft >= 0) {
            // A match in the third word gives 1 << 2 = 4. The loop ends at this first match, even
            // if a later word would be an exact one.
            nMask = DWORD(1) << i;
            *pExact = nLeft == 0 ? 1 : 0;
        }
    }
    delete pTextWords;
    return nMask;
}
