#pragma once
// Timing an operation beside its floor in one run: rounds of the two alternate, so both see
// the same machine, and each figure is the median round divided by the operations of a
// round. Only the ratios mean anything on a shared machine. Also the floor of the typed
// searches: a linear scan of normalised name words for prefixes.
#include <chrono>
#include <string>
#include <vector>

typedef std::chrono::steady_clock BENCHCLOCK;

// Microseconds since t0.
double MicrosecondsSince(BENCHCLOCK::time_point t0);
// Microseconds that f() took.
template <class F> double MicrosecondsOf(F f)
{
    BENCHCLOCK::time_point t0 = BENCHCLOCK::now();
    f();
    return MicrosecondsSince(t0);
}

// Runs the operation's round once to warm caches, then seven rounds of each, alternating;
// each round returns its own microseconds (so that it can leave its set-up out). Prints
// "<name> <t> us/<unit>   <floor name> <t> us/<unit>   ratio <r>" and returns the ratio.
template <class OP, class FLOOR>
double CompareSideBySide(const char* szName, const char* szFloor, const char* szUnit, size_t nOps,
                         OP op, FLOOR floor);

// Every prefix of one to nMaxLength characters of the words, each once, in order.
std::vector<std::u16string> WordPrefixes(const std::vector<std::vector<std::u16string>>& aWords,
                                         size_t nMaxLength);
// The floor of a typed search: for each prefix, every name (its normalised words) that has a
// word beginning with it, keyed by exactness and word position as the indexes key their hits,
// sorted and cut to 300. Returns the hits found, summed over the prefixes.
size_t ScanNamePrefixes(const std::vector<std::vector<std::u16string>>& aWords,
                        const std::vector<std::u16string>& aPrefixes);
// The place query of the country's maps (theGeoDB) for each prefix typed as one word.
// Returns the hits found, summed over the prefixes.
size_t QueryPlacePrefixes(const char* szCountry, const std::vector<std::u16string>& aPrefixes);

// ---- Implementation of the template ------------------------------------------------------

void PrintSideBySide(const char* szName, const char* szFloor, const char* szUnit, double fOp,
                     double fFloor);
double MedianOf(std::vector<double> a);

template <class OP, class FLOOR>
double CompareSideBySide(const char* szName, const char* szFloor, const char* szUnit, size_t nOps,
                         OP op, FLOOR floor)
{
    std::vector<double> aOp, aFloor;
    op();
    for (int r = 0; r < 7; r++) {
        aOp.push_back(op());
        aFloor.push_back(floor());
    }
    double fOp = MedianOf(aOp) / double(nOps), fFloor = MedianOf(aFloor) / double(nOps);
    PrintSideBySide(szName, szFloor, szUnit, fOp, fFloor);
    return fOp / fFloor;
}
