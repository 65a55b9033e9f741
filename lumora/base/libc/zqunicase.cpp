/*
 * ASCII letters are mapped by arithmetic and other characters by a binary search over runs, each
 * holding a range, a step and a signed distance. The string functions apply that character mapping
 * in place, which cannot change the length.
 */
#include "lumora/base/libc/zqunicase.h"

#include "lumora/base/libc/zqunicase_table.h"

// The last run that starts at or before c decides: the generator checks that this answers
// every character right.
static char16_t MapByRuns(const ZQCASERUN* pRuns, int nCount, char16_t c)
{
    int lo = 0, hi = nCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (pRuns[mid].nFirst <= c)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo now counts the runs that start at or before c, so zero also covers an empty table.
    if (lo == 0)
        return c;
    const ZQCASERUN& run = pRuns[lo - 1];
    // With nFirst 0x100, nStep 2 and nDelta 1, 0x102 becomes 0x103 but 0x101 stays.
    if (c > run.nLast || (c - run.nFirst) % run.nStep != 0)
        return c;
    return char16_t(int(c) + run.nDelta);
}

char16_t ZQCharLowerW(char16_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    return MapByRuns(aZQLowerRuns, aZQLowerRunsCount, c);
}

char16_t ZQCharUpperW(char16_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
    return MapByRuns(aZQUpperRuns, aZQUpperRunsCount, c);
}

char16_t* ZQStrLowerNW(char16_t* pText, size_t nCount)
{
    for (size_t i = 0; i < nCount && pText[i]; i++)
        pText[i] = ZQCharLowerW(pText[i]);
    return pText;
}

char16_t* ZQStrUpperNW(char16_t* pText, size_t nCount)
{
    for (size_t i = 0; i < nCount && pText[i]; i++)
        pText[i] = ZQCharUpperW(pText[i]);
    return pText;
}
