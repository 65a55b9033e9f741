#pragma once
// Writes map files in the program's own format, for tests and fixtures: the header and header
// block, the style section as an LZMA block, set files, and broken variants. Built on the
// program's BITWRITER and format header. Never linked into the program.
#include "gpslib/geodb/mapformat.h"

#include <string>
#include <vector>

typedef std::vector<BYTE> MAPBYTES;

// What one map holds. Sections that are not written stay empty (equal start and end words).
struct MAPSPEC {
    DWORD nVersion = 100;
    DWORD nMapId = 0x00000400;
    DWORD nDataVersion = 0x00010002;
    int32_t aBox[4] = {0, 1000, 1000, 0};     // bounding box: first corner, second corner
    int32_t aRect[4] = {0, 1000, 1000, 0};    // map rectangle: left, upper, right, lower
    char szCountry[4] = "DEU";
    BYTE nFlags = 0;
    int32_t nStartSettlement = -1;
    std::string sLanguage;       // "" = none
    bool bQuoteLanguage = false; // stored in double quotes
    std::string sStyleText;      // "" = no style section
    DWORD nFillerBytes = 0;      // pattern bytes after the sections (FillerByte)
};

// The byte that filler holds at a map offset.
inline BYTE FillerByte(uint64_t nOffset)
{
    return BYTE(nOffset * 7 + 3);
}

// Where the writer put things, for tests and broken variants.
struct MAPLAYOUT {
    DWORD nStyleStart = 0, nStyleEnd = 0;
    DWORD nFillerStart = 0, nFillerEnd = 0;
    DWORD nTmcHeader = 0;
};

MAPBYTES WriteMap(const MAPSPEC& spec, MAPLAYOUT* pLayout = nullptr);
// A set file: the 512-byte set header, then the members back to back.
MAPBYTES WriteMapSet(const std::vector<MAPBYTES>& aMembers, std::vector<DWORD>* pOffsets = nullptr);
// An LZMA block (LZMA1, props 0x5D, no end marker, dictionary a power of two >= 4096).
MAPBYTES LzmaPackBlock(const void* pData, size_t nSize);

// Header word access for variants.
void PutWord(MAPBYTES& bytes, DWORD nOffset, DWORD nValue);
DWORD GetWord(const MAPBYTES& bytes, DWORD nOffset);

struct MAPFIXTURE {
    std::string sName;
    MAPBYTES bytes;
    bool bGood; // the program's reader accepts it
};
// The fixture maps and their broken variants.
std::vector<MAPFIXTURE> BuildMapFixtures();
// Writes a whole file; false on any error.
bool WriteBytesToFile(const std::string& sPath, const MAPBYTES& bytes);
