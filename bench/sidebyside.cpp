/*
 * Does the arithmetic and printing behind the paired timings, and supplies two workloads for them.
 * ScanNamePrefixes walks word lists held in memory, while QueryPlacePrefixes sends each prefix
 * through QueryPlaces. Both return a hit total, so a caller has a result that depends on the work
 * done.
 */
#include "bench/sidebyside.h"

#include "gpslib/geodb/indexquery.h"
#include "lumora/base/libc/zqstring.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

double MicrosecondsSince(BENCHCLOCK::time_point t0)
{
    return std::chrono::duration<double, std::micro>(BENCHCLOCK::now() - t0).count();
}

// Sorts its own copy, so the caller's round order survives. The list must not be empty; an even
// count gives the upper middle value.
double MedianOf(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

void PrintSideBySide(const char* szName, const char* szFloor, const char* szUnit, double fOp,
                     double fFloor)
{
    printf("%-28s %9.1f us/%s   %s %9.1f us/%s   ratio %.2f\n", szName, fOp, szUnit, szFloor,
           fFloor, szUnit, fOp / fFloor);
}

std::vector<std::u16string> WordPrefixes(const std::vector<std::vector<std::u16string>>& aWords,
                                         size_t nMaxLength)
{
    std::set<std::u16string> prefixes;
    for (const std::vector<std::u16string>& a : aWords)
        for (const std::u16string& w : a)
            for (size_t n = 1; n <= nMaxLength && n <= w.size(); n++)
                prefixes.insert(w.substr(0, n));
    return std::vector<std::u16string>(prefixes.begin(), prefixes.end());
}

size_t ScanNamePrefixes(const std::vector<std::vector<std::u16string>>& aWords,
                        const std::vector<std::u16string>& aPrefixes)
{
    size_t nTotal = 0;
    std::vector<std::pair<DWORD, DWORD>> aHits;
    for (const std::u16string& s : aPrefixes) {
        aHits.clear();
        for (size_t i = 0; i < aWords.size(); i++) {
            for (size_t k = 0; k < aWords[i].size(); k++) {
                const std::u16string& word = aWords[i][k];
                if (word.compare(0, s.size(), s) == 0) {
                    // Exact words rank by position, ahead of longer ones: a match at k = 1 gives 2
                    // << 22, a mere prefix 1023 << 22. The low 22 bits hold the name's number, so
                    // i must stay below 4,194,304.
                    DWORD nKey = (word.size() == s.size() ? DWORD(1) << k : 1023u) << 22;
                    aHits.push_back({nKey | DWORD(i), DWORD(i)});
                    // One hit per name, from its first matching word.
                    break;
                }
            }
        }
        std::sort(aHits.begin(), aHits.end());
        if (aHits.size() > 300)
            aHits.resize(300);
        nTotal += aHits.size();
    }
    return nTotal;
}

size_t QueryPlacePrefixes(const char* szCountry, const std::vector<std::u16string>& aPrefixes)
{
    size_t nTotal = 0;
    for (const std::u16string& s : aPrefixes) {
        textlistof<char16_t> words;
        words.Add(WStrDup(s.c_str()));
        // Null at the start, so the deletes below are harmless for a list the query leaves unset.
        RECORDLIST *pTop = nullptr, *pAll = nullptr;
        int bFolded;
        QueryPlaces(szCountry, &words, &pTop, &pAll, &bFolded);
        nTotal += pAll ? size_t(pAll->GetCount()) : 0;
        delete pTop;
        delete pAll;
    }
    return nTotal;
}
