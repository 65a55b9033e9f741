#pragma once
// Unicode character properties: general categories and bidi classes, each a sorted list of
// code-point ranges from "ctype.dat". One table per process, loaded by the engine start and
// freed by the engine stop; main thread only. Before loading every test answers false.
// A missing or malformed "ctype.dat" ends the program through the fatal file report.
#include "lumora/base/tools/zqbase.h"

// Property numbers the engine relies on; queries name them by bit in two 32-bit masks
// (bit p of the first mask for p < 32, bit p - 32 of the second mask above).
enum UCPROPERTY {
    UC_NONSPACING_MARK = 0,
    UC_DECIMAL_DIGIT = 3,
    UC_UPPER_CASE = 14,
    UC_LOWER_CASE = 15,
    UC_TITLE_CASE = 16,
    UC_CLOSE_PUNCTUATION = 22,
    UC_STRONG_LTR = 28,
    UC_STRONG_RTL = 29,
    UC_EURO_NUMBER = 30,
    UC_EURO_NUMBER_SEPARATOR = 31,
    UC_EURO_NUMBER_TERMINATOR = 32,
    UC_ARABIC_NUMBER = 33,
    UC_COMMON_SEPARATOR = 34,
    UC_PARAGRAPH_SEPARATOR = 35,
    UC_SEGMENT_SEPARATOR = 36,
    UC_WHITESPACE = 37,
    UC_OTHER_NEUTRAL = 38,
    UC_ARABIC_LETTER = 49,
};

// Table bits of UcFreeTables.
enum { UC_TABLE_PROPERTIES = 0x2 };

// Reads "ctype.dat" through theFileSystem; a missing or malformed file is fatal.
void UcLoadPropertyTable();
// Builds the table from a file image (copied); FALSE leaves the table unloaded when the
// image is not a well-formed property file (bad mark, header, offsets or ranges).
BOOL UcLoadPropertyTableFromMemory(const BYTE* pData, size_t nSize);
void UcFreePropertyTable();
void UcFreeTables(DWORD nMask);

bool UcRangeContains(DWORD nCode, int nProperty);
bool UcHasProperty(DWORD nCode, DWORD nMask1, DWORD nMask2);
bool UcMatchProperties(DWORD nCode, DWORD nMask1, DWORD nMask2, DWORD* pMatch1, DWORD* pMatch2);
