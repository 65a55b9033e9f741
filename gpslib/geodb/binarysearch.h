#pragma once
// Bisection over a sorted array of fixed-size records, for the map records that keep their keys
// sorted (location codes, index entries, name keys). The caller's compare(key, record) says where
// the key sorts against one record: 0 a match, positive when the key sorts before the record,
// negative when after. Pure function; any thread.
#include "lumora/base/tools/zqbase.h"

typedef int (*BINARYSEARCHCOMPARE)(const void* pKey, const void* pRecord);

// The matching record of the nCount records of nRecordSize bytes at pArray, or null when none
// matches (also for a null array or a count below 1). With equal records any one of them may be
// the result.
void* BinarySearch(const void* pArray, const void* pKey, int nCount, int nRecordSize,
                   BINARYSEARCHCOMPARE pfnCompare);
