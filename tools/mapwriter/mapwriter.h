#pragma once
// Writes map files in the program's own format, for tests and fixtures: the header and header
// block, the style section as an LZMA block, set files, and broken variants. Built on the
// program's BITWRITER and format header. Never linked into the program.
#include "gpslib/geodb/mapformat.h"
#include "lumora/platform/zqmemory.h"

#include <string>
#include <vector>

typedef std::vector<BYTE> MAPBYTES;

// One data table: the unpacked bytes of each page (made by the Make...Pages helpers below).
struct DATATABLEPLAN {
    std::vector<MAPBYTES> aPages;
    int nCorruptPage = -1; // this page's packed stream is cut in half
};

// What one map holds. Sections that are not written stay empty (equal start and end words).
struct MAPPLAN {
    DWORD nVersion = 100;
    DWORD nMapId = 0x00000400;
    DWORD nDataVersion = 0x00010002;
    int32_t aBox[4] = {0, 1000, 1000, 0};  // bounding box: first corner, second corner
    int32_t aRect[4] = {0, 1000, 1000, 0}; // map rectangle: left, upper, right, lower
    char szCountry[4] = "DEU";
    BYTE nFlags = 0;
    int32_t nStartSettlement = -1;
    std::string sLanguage;       // "" = none
    bool bQuoteLanguage = false; // stored in double quotes
    std::string sStyleText;      // "" = no style section
    DWORD nFillerBytes = 0;      // pattern bytes after the sections (FillerByte)
    // The data tables by number, written after the filler; when none has a page, the map
    // has no data tables (section offsets 0).
    DATATABLEPLAN aTables[4];
};

// Entries of the data tables. Settlements: level and 24-bit parent key; POIs: a street key of
// 15 bits or more (stored with the escape bit and a second word).
struct SETTLEMENTENTRY {
    std::u16string sName;
    int nLevel = 1;
    DWORD nParentKey = 0;
    DWORD nPoiKey = 0;
};
struct POIENTRY {
    DWORD nLocation = 0;
    WORD nStreetType = 0;
    DWORD nStreetKey = 0;
    std::u16string sHouseNumber, sPhone, sThird;
};
const size_t DATATABLE_WRITER_SLOTS = 512;
// Pages of nPerPage entries each (the last partial). bCutLastZero leaves the zero of the
// last text of the last page out.
std::vector<MAPBYTES> MakeTextPages(const std::vector<std::u16string>& aTexts,
                                    size_t nPerPage = DATATABLE_WRITER_SLOTS,
                                    bool bCutLastZero = false);
std::vector<MAPBYTES> MakeSettlementPages(const std::vector<SETTLEMENTENTRY>& aEntries,
                                          size_t nPerPage = DATATABLE_WRITER_SLOTS);
std::vector<MAPBYTES> MakePoiPages(const std::vector<POIENTRY>& aEntries,
                                   size_t nPerPage = DATATABLE_WRITER_SLOTS);
// A data table section: 16-bit directory length, the directory (page count, page lengths
// E(11, 3)), then the packed pages.
MAPBYTES WriteDataTable(const DATATABLEPLAN& table);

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
    DWORD nTmcWordAt = 0;   // the header word that names it (version 101 on)
    DWORD anTables[4] = {}; // section offsets of the data tables, 0 = none
};

MAPBYTES WriteMap(const MAPPLAN& plan, MAPLAYOUT* pLayout = nullptr);
// A set file: the 512-byte set header, then the members back to back.
MAPBYTES WriteMapSet(const std::vector<MAPBYTES>& aMembers, std::vector<DWORD>* pOffsets = nullptr);
// A small drawing style as a map's own style section holds it: a zoom band for every class,
// shape styles for the zones "zone", "water" and "forest", and a label set of road labels
// (no POI entries, so no POI type table is needed to read it).
std::string SampleStyleText();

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
