#pragma once
// The four data tables of a map: names (0), postcodes (1), settlements (2) and POI address
// records (3). Each is a directory of page lengths followed by LZMA-packed pages of up to 512
// entries; the directory and every page are cached objects, loaded on first use. Callers hold
// 1-based keys (0 = none): key k is slot (k - 1) % 512 of page (k - 1) / 512. Text pointers
// point into the unpacked page and live only as long as the caller holds the page. Main thread.
#include "gpslib/geodb/geodbobj.h"

class GEODBRAW;

const int DATATABLE_COUNT = 4;
const int DATATABLE_SLOT_SHIFT = 9;
const int DATATABLE_PAGE_SLOTS = 1 << DATATABLE_SLOT_SHIFT;

// The header word holding the section offset of a table.
DWORD DataTableHeaderWord(int nTable);
// The page object id of a table page: the table in bits 16-18, the page in bits 0-15.
OBJID MakeTablePageId(int nFile, int nTable, DWORD nPage);

class DATATABLEDIR : public GEODBOBJ
{
public:
    ~DATATABLEDIR() override;
    // Reads the page count and the page lengths from the directory bytes; the first page starts
    // at nFirstPage. 0 when the directory is cut short (or memory ran out).
    int Load(const GEODBRAW* pDirectory, uint64_t nFirstPage);
    // The start of the page and of the next one; the page must exist.
    void GetPageRange(DWORD nPage, uint64_t* pStart, uint64_t* pEnd) const;

    DWORD nPages = 0;
    uint64_t* pStarts = nullptr; // nPages + 1 offsets in the map; owned (ZQFree)
};

// One page: the unpacked bytes, followed by zero bytes so that no text can run past them.
class DATATABLEBLOCK : public GEODBOBJ
{
public:
    ~DATATABLEBLOCK() override;
    // Unpacks the packed page and finds its entries; 0 (and no entries) when it cannot be
    // unpacked.
    virtual int Read(const GEODBRAW* pPacked) = 0;

    int nSlotShift = DATATABLE_SLOT_SHIFT;
    int bUnpacked = 0;     // the page's block could be unpacked
    BYTE* pData = nullptr; // owned (ZQFree)
    DWORD nDataSize = 0;   // the unpacked length U

protected:
    int Unpack(const GEODBRAW* pPacked);
};

// Tables 0 and 1: one text per entry.
class STRINGBLOCK : public DATATABLEBLOCK
{
public:
    int Read(const GEODBRAW* pPacked) override;
    // The text of a slot, or null for an empty slot.
    const char16_t* GetString(int nSlot) const;

    int nCount = 0;
    const char16_t* apSlots[DATATABLE_PAGE_SLOTS] = {};

protected:
    int nRecordUnits = 0; // 16-bit units in front of every text
};

// The settlement record in front of every text of table 2.
struct SETTLEMENTREC {
    DWORD nPoiKey = 0;    // 1-based key into table 3, 0 = none
    DWORD nParentKey = 0; // 1-based key into table 2 (24 bits), 0 = none
    int nLevel = 0;       // as stored (0 to 2 in a sound map)
};

// Table 2: settlement record, then the settlement's name.
class KEYSTRINGBLOCK : public STRINGBLOCK
{
public:
    KEYSTRINGBLOCK() { nRecordUnits = 4; }
    // The record of a slot; 0 for an empty slot.
    int GetRecord(int nSlot, SETTLEMENTREC* pRec) const;
};

struct POIADDRREC {
    const char16_t* pHouseNumber;
    const char16_t* pPhone;
    const char16_t* pThird;
    DWORD nStreetKey; // 1-based key into table 0 (31 bits), 0 = none
    WORD nStreetType; // 1-based into the decode helper's street types, 0 = none
    DWORD nLocation;  // road area in bits 16-31, POI of its graphics record in bits 0-15
};

// Table 3: the address records of the map's POIs.
class POIADDRBLOCK : public DATATABLEBLOCK
{
public:
    ~POIADDRBLOCK() override;
    int Read(const GEODBRAW* pPacked) override;
    const POIADDRREC& GetRecord(int nIndex) const; // an index outside the list is fatal

    int nCount = 0;
    POIADDRREC* pRecords = nullptr; // owned (ZQFree)
};

// The page of a key (1-based) and its slot; false for key 0.
inline bool SplitTableKey(DWORD nKey, DWORD* pPage, int* pSlot)
{
    if (nKey == 0)
        return false;
    *pPage = (nKey - 1) >> DATATABLE_SLOT_SHIFT;
    *pSlot = int((nKey - 1) & (DATATABLE_PAGE_SLOTS - 1));
    return true;
}
