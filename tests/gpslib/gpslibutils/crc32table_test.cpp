/*
 * Checks a running CRC-32 against known values, in one go, in pieces and with null data. The
 * caller owns the running value: Update changes it in place and complements nothing, so the start
 * value and the final inversion are chosen by the caller.
 */
#include "gpslib/gpslibutils/crc32table.h"

#include <gtest/gtest.h>

#include <cstring>

struct CRCCASE {
    const char* szText;
    DWORD nStart;
    bool bInvert;
    DWORD nExpected;
    const char* szWhy;
};

TEST(CRC32TABLE, RawAndStandardForms)
{
    static const CRCCASE aCases[] = {
        {"", 0, false, 0, "nothing leaves the start value"},
        {"a", 0, false, 0x3AB551CE, "one byte is its table entry"},
        {"abc", 0, false, 0xCA6598D0, "the raw form the variable hashes use"},
        {"abc", 0xFFFFFFFF, true, 0x352441C2, "the common checksum of the same bytes"},
        {"123456789", 0xFFFFFFFF, true, 0xCBF43926, "the standard check value"},
    };
    CRC32TABLE table;
    for (const CRCCASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        DWORD nCrc = c.nStart;
        EXPECT_EQ(table.Update(c.szText, strlen(c.szText), &nCrc), 1);
        // Started from 0xFFFFFFFF, "abc" leaves 0xCADBBE3D, and its complement is the expected
        // 0x352441C2.
        EXPECT_EQ(c.bInvert ? ~nCrc : nCrc, c.nExpected);
    }
    EXPECT_EQ(table.GetEntry(0x61), 0x3AB551CEu);
}

TEST(CRC32TABLE, RunsInPiecesLikeInOneGo)
{
    CRC32TABLE table;
    DWORD nWhole = 0xFFFFFFFF, nPieces = 0xFFFFFFFF;
    table.Update("123456789", 9, &nWhole);
    // The value left by the first four bytes is the start for the next five, with no complement in
    // between.
    table.Update("1234", 4, &nPieces);
    table.Update("56789", 5, &nPieces);
    EXPECT_EQ(nPieces, nWhole);
}

TEST(CRC32TABLE, NullDataChangesNothing)
{
    CRC32TABLE table;
    DWORD nCrc = 0x12345678;
    EXPECT_EQ(table.Update(nullptr, 5, &nCrc), 0);
    EXPECT_EQ(nCrc, 0x12345678u);
}
