/*
 * Puts marks around the parts of a row text that match the words of a search. SetQuery stores its
 * own copies of the words, longest first, with their lengths at the same indexes in aPartLengths.
 * Highlight then finds the word starts of the first line, lets the parts choose words in that
 * order and writes a new text with the marks added. Separators and character folding come from
 * whatever Indexer() returns at that moment, so a change of indexer takes effect with the next
 * text.
 */
#include "gpslib/visuals/model/stringhighlighter.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/libc/zqunicase.h"
#include "lumora/platform/zqmemory.h"

#include <string>

namespace
{

const char16_t MARK = u'^';

struct MATCH {
    int nStart; // -1 while the word is unmatched
    int nLength;
};

} // namespace

void STRINGHIGHLIGHTER::SetQuery(const textlistof<char16_t>* pWords)
{
    lQueryString.Clear();
    int nParts = pWords ? pWords->GetCount() : 0;
    if (nParts > MAX_NUMBER_OF_QUERY_PARTS - 1)
        nParts = MAX_NUMBER_OF_QUERY_PARTS - 1;
    // Longest first, so that "main" takes its word before "ma" can.
    int aOrder[MAX_NUMBER_OF_QUERY_PARTS];
    // An insertion sort of indexes. The strict comparison keeps words of equal length in their
    // given order: "ma", "main", "st" gives 1, 0, 2.
    for (int i = 0; i < nParts; i++) {
        int n = ZQStrLenW(pWords->Get(i)), j = i;
        for (; j > 0 && ZQStrLenW(pWords->Get(aOrder[j - 1])) < n; j--)
            aOrder[j] = aOrder[j - 1];
        aOrder[j] = i;
    }
    for (int i = 0; i < nParts; i++) {
        lQueryString.Add(WStrDup(pWords->Get(aOrder[i])));
        aPartLengths[i] = ZQStrLenW(lQueryString[i]);
    }
}

const INDEXER* STRINGHIGHLIGHTER::Indexer() const
{
    if (pIndexer)
        return pIndexer;
    return theGeoDB ? theGeoDB->pIndexer : nullptr;
}

bool STRINGHIGHLIGHTER::IsSeparator(char16_t c) const
{
    const INDEXER* p = Indexer();
    // Without an indexer, a blank is the one separator.
    const char16_t* pSeparators = p ? p->GetSeparators() : u" ";
    for (; *pSeparators; pSeparators++)
        if (*pSeparators == c)
            return true;
    return false;
}

int STRINGHIGHLIGHTER::FindWordStarts(const char16_t* pText, int nLength, int* pStarts,
                                      int nMax) const
{
    int nWords = 0;
    bool bInWord = false;
    for (int i = 0; i < nLength && pText[i] && pText[i] != u'\n'; i++) {
        if (IsSeparator(pText[i])) {
            bInWord = false;
            continue;
        }
        // Words beyond nMax are passed over without being recorded. "Main St" gives the starts 0
        // and 5.
        if (!bInWord && nWords < nMax)
            pStarts[nWords++] = i;
        bInWord = true;
    }
    // The end mark follows the last start, so pStarts needs room for nMax + 1 entries.
    pStarts[nWords] = -1;
    return nWords;
}

char16_t STRINGHIGHLIGHTER::Fold(char16_t c) const
{
    const INDEXER* p = Indexer();
    return ZQCharLowerW(p ? p->MapChar(c) : c);
}

bool STRINGHIGHLIGHTER::CompareMapped(const char16_t* pText, const char16_t* pPart, int n) const
{
    // Texts that both end before n characters count as equal.
    for (int i = 0; i < n; i++) {
        // A text that ends early differs at its terminating zero.
        if (!pText[i] || !pPart[i])
            return pText[i] == pPart[i];
        if (Fold(pText[i]) != Fold(pPart[i]))
            return false;
    }
    return true;
}

int STRINGHIGHLIGHTER::MatchAt(const char16_t* pText, const char16_t* pPart, int nPartLength) const
{
    if (CompareMapped(pText, pPart, nPartLength))
        return 0;
    const INDEXER* p = Indexer();
    int nPrefix = p ? p->GetPrefixLength(pText) : -1;
    if (nPrefix > 0 && CompareMapped(pText + nPrefix, pPart, nPartLength))
        return nPrefix;
    return -1;
}

char16_t* STRINGHIGHLIGHTER::Highlight(const char16_t* pText) const
{
    if (!pText)
        return nullptr;
    int nParts = lQueryString.GetCount();
    if (nParts == 0)
        return WStrDup(pText);
    int nLength = ZQStrLenW(pText);
    int aWordStarts[MAX_WORDS + 1];
    MATCH aMatches[MAX_WORDS];
    int nWords = FindWordStarts(pText, nLength, aWordStarts, MAX_WORDS);
    for (int w = 0; w < nWords; w++)
        aMatches[w] = MATCH{-1, -1};
    // The first line and the parts mapped and lower-cased once, so that trying every part on
    // every word compares plain characters (MatchAt, done ahead).
    int nLine = 0;
    while (nLine < nLength && pText[nLine] != u'\n')
        nLine++;
    // Folding replaces one character by one, so positions and lengths found in sLine also hold for
    // pText.
    std::u16string sLine(pText, size_t(nLine));
    for (char16_t& c : sLine)
        c = Fold(c);
    std::u16string asParts[MAX_NUMBER_OF_QUERY_PARTS];
    for (int i = 0; i < nParts; i++) {
        asParts[i] = lQueryString[i];
        for (char16_t& c : asParts[i])
            c = Fold(c);
    }
    // The indexer is asked at most once per word, and not before some part has failed at the
    // word's start.
    int aPrefix[MAX_WORDS]; // skip prefix length of each word; -2 until asked
    for (int w = 0; w < nWords; w++)
        aPrefix[w] = -2;
    const INDEXER* pMap = Indexer();
    auto matchesAt = [&](int nAt, int nPart) {
        // Near the line's end compare takes fewer characters, which then differ from the part. A
        // start beyond the end would throw, hence the check against nLine before a prefix is
        // skipped.
        return sLine.compare(size_t(nAt), size_t(aPartLengths[nPart]), asParts[nPart]) == 0;
    };
    int nMatched = 0;
    for (int i = 0; i < nParts && nMatched < MAX_MARKED; i++) {
        for (int w = 0; w < nWords; w++) {
            if (aMatches[w].nStart >= 0)
                continue;
            int nAt = -1;
            if (matchesAt(aWordStarts[w], i)) {
                nAt = 0;
            } else {
                if (aPrefix[w] == -2)
                    aPrefix[w] = pMap ? pMap->GetPrefixLength(pText + aWordStarts[w]) : -1;
                if (aPrefix[w] > 0 && aWordStarts[w] + aPrefix[w] <= nLine &&
                    matchesAt(aWordStarts[w] + aPrefix[w], i))
                    nAt = aPrefix[w];
            }
            if (nAt < 0)
                continue;
            // The part is used up and the word is taken. In "Main Mall", "main" takes the first
            // word and "ma" the second, giving "^Main^ ^Ma^ll".
            aMatches[w] = MATCH{aWordStarts[w] + nAt, aPartLengths[i]};
            nMatched++;
            break;
        }
    }
    // Room for two marks per match and the terminating zero, at two bytes a character.
    char16_t* pOut = static_cast<char16_t*>(ZQMalloc((nLength + 2 * nMatched + 1) * 2));
    int nOut = 0, nOpen = 0, nWord = -1;
    for (int i = 0; i < nLength; i++) {
        // The closing mark comes before anything that opens at the same position.
        if (nOpen > 0 && --nOpen == 0)
            pOut[nOut++] = MARK;
        if (nWord + 1 < nWords && aWordStarts[nWord + 1] == i)
            nWord++;
        // An empty part opens nothing, so every mark written has its pair.
        if (nWord >= 0 && aMatches[nWord].nStart == i && aMatches[nWord].nLength > 0) {
            pOut[nOut++] = MARK;
            nOpen = aMatches[nWord].nLength;
        }
        pOut[nOut++] = pText[i];
    }
    // A match reaching the end of the text has no following character to close it in the loop.
    if (nOpen > 0)
        pOut[nOut++] = MARK;
    pOut[nOut] = 0;
    return pOut;
}
