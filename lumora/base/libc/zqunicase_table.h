#pragma once
// The generated case tables behind zqunicase.h (zqunicase_table.cpp, written by
// tools/unicasegen from the Unicode character database).
struct ZQCASERUN {
    unsigned short nFirst;
    unsigned short nLast;
    unsigned char nStep; // 1, or 2 for alternating upper/lower pairs
    int nDelta;
};

extern const ZQCASERUN aZQLowerRuns[];
extern const int aZQLowerRunsCount;
extern const ZQCASERUN aZQUpperRuns[];
extern const int aZQUpperRunsCount;
