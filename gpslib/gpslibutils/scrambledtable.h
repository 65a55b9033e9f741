#pragma once
// The program's own tables (guidance, traffic) are edited as comma-separated ".csv" text and
// shipped as ".dat" files in a scrambled form: a chained exclusive-or, so that the shipped
// file is not plain text, not a protection (the key is a format constant). Main thread only;
// the file system (theFileSystem) must exist.
#include <cstdint>

// Both work in place and return the length; unscrambling a scrambled buffer gives it back.
int ScrambleBytes(uint8_t* pBuffer, int nLength);
int UnscrambleBytes(uint8_t* pBuffer, int nLength);

// Refreshes the ".dat" from its ".csv" when the ".csv" can be read and its scrambled form
// differs from the ".dat": the new ".dat" is written whole to a temporary file and renamed
// over the old one. Returns 0, or the file system's status of the ".csv" read, in which case
// the ".dat" is left as it is. A ".dat" that cannot be written is fatal.
int ConvertCsvToDat(const char* szCsvName, const char* szDatName);
