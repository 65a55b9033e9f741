/*
 * Checks BinarySearch, which looks up a key in a sorted array of fixed-size records through a
 * callback. CompareWord and CompareNameKey supply the order for 16-bit codes and for wider
 * records, and IndexOf turns the returned pointer into an index so that results can be listed in a
 * table. Fixed cases cover ends, gaps, repeats and bad arguments, and the last test compares the
 * search with a linear scan.
 */
#include <gtest/gtest.h>

#include "gpslib/geodb/binarysearch.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// Positive when the key sorts before the record.
static int CompareWord(const void* pKey, const void* pRecord)
{
    return int(*static_cast<const uint16_t*>(pRecord)) - int(*static_cast<const uint16_t*>(pKey));
}

// The pointer must point into aCodes, because the index is the distance from its first element.
// Null becomes -1, the table's mark for no match.
static int IndexOf(const std::vector<uint16_t>& aCodes, const void* pFound)
{
    return pFound ? int(static_cast<const uint16_t*>(pFound) - aCodes.data()) : -1;
}

TEST(BinarySearch, FindsEachCodeAndRefusesTheGaps)
{
    struct CASE {
        std::vector<uint16_t> aCodes;
        uint16_t nKey;
        int nExpected; // index, -1 for none
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {{}, 5, -1, "an empty array finds nothing"},
        {{5}, 5, 0, "a single record"},
        {{5}, 4, -1, "a key before the only record"},
        {{5}, 6, -1, "a key after the only record"},
        {{1, 3, 5, 7, 9}, 1, 0, "the first record"},
        {{1, 3, 5, 7, 9}, 9, 4, "the last record"},
        {{1, 3, 5, 7, 9}, 7, 3, "a record right of the middle"},
        {{1, 3, 5, 7, 9}, 0, -1, "below every record"},
        {{1, 3, 5, 7, 9}, 4, -1, "between two records"},
        {{1, 3, 5, 7, 9}, 10, -1, "above every record"},
        {{1, 2, 6, 65535}, 65535, 3, "the largest 16-bit code"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // The record count and the record size are separate arguments: five codes are passed as 5
        // and 2, not as 10 bytes.
        const void* pFound = BinarySearch(c.aCodes.data(), &c.nKey, int(c.aCodes.size()),
                                          sizeof(uint16_t), CompareWord);
        EXPECT_EQ(IndexOf(c.aCodes, pFound), c.nExpected);
    }
}

// With equal records the search may stop at any of them, so the test accepts indices 1 to 3 and
// does not ask for the first.
TEST(BinarySearch, ARepeatedCodeIsFoundAsOneOfItsCopies)
{
    std::vector<uint16_t> aCodes = {1, 2, 2, 2, 6};
    uint16_t nKey = 2;
    int nIndex = IndexOf(aCodes, BinarySearch(aCodes.data(), &nKey, 5, 2, CompareWord));
    EXPECT_GE(nIndex, 1);
    EXPECT_LE(nIndex, 3);
}

TEST(BinarySearch, ABadArrayOrCountFindsNothingWithoutCallingCompare)
{
    // Static because a lambda that captures nothing is needed to convert to a plain function
    // pointer. It keeps its value between runs of the test, hence the reset.
    static int nCalls;
    nCalls = 0;
    // Counts the call and then answers 0, a match, so a search that did call it would also return
    // a record instead of null.
    auto pfnCounting = [](const void*, const void*) { return ++nCalls, 0; };
    uint16_t aCodes[2] = {1, 2};
    uint16_t nKey = 1;
    // In turn: no array, no records, a negative count and a record size of zero.
    EXPECT_EQ(BinarySearch(nullptr, &nKey, 2, 2, pfnCounting), nullptr);
    EXPECT_EQ(BinarySearch(aCodes, &nKey, 0, 2, pfnCounting), nullptr);
    EXPECT_EQ(BinarySearch(aCodes, &nKey, -3, 2, pfnCounting), nullptr);
    EXPECT_EQ(BinarySearch(aCodes, &nKey, 2, 0, pfnCounting), nullptr);
    EXPECT_EQ(nCalls, 0);
}

// Records wider than their key: the callback sees whole records and the sign of its answer
// steers the search (positive: the key lies before the record).
struct NAMEKEY {
    // The search hands the callback the start of a record, and CompareNameKey picks nKey out of
    // it. The name makes each record 16 bytes wide, so stepping by the key's 4 bytes would land
    // inside a record.
    uint32_t nKey;
    char szName[12];
};

static int CompareNameKey(const void* pKey, const void* pRecord)
{
    uint32_t nKey = *static_cast<const uint32_t*>(pKey);
    uint32_t nRecord = static_cast<const NAMEKEY*>(pRecord)->nKey;
    // Compares instead of subtracting, because a 32-bit unsigned difference does not fit an int:
    // 0xFFFFFFFF less 1 would turn negative and steer the wrong way.
    return nKey < nRecord ? 1 : nKey > nRecord ? -1 : 0;
}

TEST(BinarySearch, StepsOverWholeRecordsAndComparesUnsignedKeys)
{
    // Sorted as unsigned numbers. Read as signed, the last two would be negative and belong before
    // 1, so a signed comparison would miss records.
    static const NAMEKEY aRecords[] = {
        {1, "one"}, {0x7FFFFFFF, "max"}, {0x80000000u, "high"}, {0xFFFFFFFFu, "top"}};
    for (const NAMEKEY& r : aRecords) {
        SCOPED_TRACE(r.szName);
        const void* pFound = BinarySearch(aRecords, &r.nKey, 4, sizeof(NAMEKEY), CompareNameKey);
        EXPECT_EQ(pFound, &r);
    }
    uint32_t nMissing = 0x80000001u;
    EXPECT_EQ(BinarySearch(aRecords, &nMissing, 4, sizeof(NAMEKEY), CompareNameKey), nullptr);
}

TEST(BinarySearch, AgreesWithALinearScanOnRandomArrays)
{
    // A fixed seed gives the same arrays on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int nRound = 0; nRound < 200; nRound++) {
        std::vector<uint16_t> aCodes(rng() % 70);
        uint16_t nCode = 0;
        // Each code is 0 to 3 above the one before, which keeps the array sorted. With at most 69
        // codes the largest is 207, so the 16-bit sum cannot wrap.
        for (uint16_t& n : aCodes)
            n = nCode = uint16_t(nCode + rng() % 4); // gaps and repeats
        // Runs one past the last code, to try a key above the array as well. An empty array still
        // gets keys 0 and 1.
        for (int nKey = 0; nKey <= nCode + 1; nKey++) {
            uint16_t nKey16 = uint16_t(nKey);
            const uint16_t* pFound = static_cast<const uint16_t*>(
                BinarySearch(aCodes.data(), &nKey16, int(aCodes.size()), 2, CompareWord));
            bool bPresent = std::find(aCodes.begin(), aCodes.end(), nKey16) != aCodes.end();
            ASSERT_EQ(pFound != nullptr, bPresent) << "key " << nKey;
            if (pFound) {
                // Compares the value and not the position, since a repeated code has several
                // correct positions.
                ASSERT_EQ(*pFound, nKey16);
            }
        }
    }
}
