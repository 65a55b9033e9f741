#pragma once
// The user's avoided roads as the route search consults them: one table per open map file of
// the junctions that carry an avoided road and of the avoided segments, both sorted so that
// the search's per-segment test is a binary search. The controller owns the tables
// (ALGORITHM::pRestrictionTables) from their first build to its end and refills them after
// every batch of avoid requests; the search reads them. Main thread only.

// The avoided roads of one map file.
struct RESTRICTIONTABLE {
    RESTRICTIONTABLE() = default;
    ~RESTRICTIONTABLE() { Free(); }
    RESTRICTIONTABLE(const RESTRICTIONTABLE&) = delete;
    RESTRICTIONTABLE& operator=(const RESTRICTIONTABLE&) = delete;

    // Creates both arrays for the counted sizes; a table that has either is a broken
    // invariant.
    void Allocate();
    // Frees both arrays and zeroes the counts.
    void Free();

    int nRestrictedJunctions = 0;
    int* lpRestrictedJunctions = nullptr; // owned, ascending
    int nRestrictedSegments = 0;
    int* lpRestrictedSegments = nullptr; // owned, ascending
};

// The first of n items sorted by key whose key is not below nKey, when its key is nKey;
// otherwise (and for n 0) -1. keyOf(item) gives an item's key.
template <class ITEM, class KEYOF>
int SortedLowerBound(const ITEM* pItems, int n, int nKey, KEYOF keyOf)
{
    if (n <= 0)
        return -1;
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (nKey > keyOf(pItems[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return keyOf(pItems[lo]) == nKey ? lo : -1;
}

inline int SortedLowerBound(const int* pItems, int n, int nKey)
{
    return SortedLowerBound(pItems, n, nKey, [](int n) { return n; });
}
