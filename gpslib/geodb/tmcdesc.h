#pragma once
// The traffic location records of a map (format version 101 on): the TMC header (kind 0
// index 12) lists the location codes the map knows, table by table, and where the descriptor
// blocks lie; each descriptor block (kind 12) gives 64 locations their neighbouring codes and
// the road paths they cover, junction to junction through the road areas. Cached and shared,
// immutable after reading; main thread only. Read answers false for a stream that is cut or
// whose counts its bytes cannot hold and for a path that leaves the road network (the loader
// makes the map corrupt); the designed fatal reports are a global number no table holds and
// a two-way junction whose both connections are the segment a path came in on.
#include "gpslib/geodb/geodbobj.h"
#include "lumora/base/libc/listof.h"

class GEODB;
class RAWREADER;
class TMCDESCBLOCK;

const int TMC_BLOCK_ENTRIES = 64; // locations per descriptor block
const int TMC_PARTS = 6;          // five path sets, then one list of raw values
const int TMC_PATH_PARTS = 5;
const WORD TMC_NO_NEIGHBOUR = 0xFFFF;
const DWORD TMC_STATE_DATA = 2;                // the map has data for the location
const DWORD TMC_STATE_NONE = 0;                // look in the next map
const DWORD TMC_SEGMENT_FORWARD = 0x80000000u; // segment values: the path runs from its start
const DWORD TMC_MAX_PART_VALUES = 0xFFFF;      // a part's size is stored in 16 bits
const DWORD TMC_MAX_BLOCK_VALUES = 1u << 20;   // what one block may hold in all
const DWORD TMC_MAX_BLOCKS = 0x80000;          // block numbers an object id can hold
const BYTE TMC_DEU_COUNTRY = 13;               // German maps answer country code 1 from this table

// One location table: its codes sorted ascending (a code may repeat), numbered globally from
// nFirstGlobal on.
struct TMCLOCTABLE {
    BYTE nCountry;      // TMC country code, 4 bits
    BYTE nTable;        // location table number, 6 bits
    DWORD nExtra;       // a further stored word, kept
    DWORD nFirstGlobal; // global number of the first code
    DWORD nCount;       // codes
    const WORD* pCodes; // into the header's code list
};

class TMCHEADER : public GEODBOBJ
{
public:
    // Reads the header stream; nBlockBase is where block 0 begins (just past the stream) and
    // nMemberLength bounds the blocks.
    bool Read(RAWREADER& reader, DWORD nBlockBase, uint64_t nMemberLength);

    // The first table with the country code and table number; on a German map country code
    // 1 also finds a table of country code 13. Null when none.
    const TMCLOCTABLE* FindTable(int nCountry, int nTable) const;
    // 1 with the block of the location (from the cache; the caller releases it) and the
    // entry inside it; 0 when the table or the code is not there.
    int GetDescBlock(int nCountry, int nTable, WORD nCode, TMCDESCBLOCK** ppBlock,
                     int* pEntry) const;
    // The code of a global number; a number outside every table is a broken invariant.
    WORD GetLocationCode(DWORD nGlobal) const;
    DWORD GetBlockCount() const { return DWORD(lBlockStart.GetCount()) - 1; }
    // Entries of block b: 64, fewer in the last block.
    int GetBlockEntries(DWORD nBlock) const;
    void GetBlockRange(DWORD nBlock, DWORD* pStart, DWORD* pLength) const;

    valuelistof<TMCLOCTABLE> lTables;
    valuelistof<WORD> lCodes;       // every table's codes, by global number
    valuelistof<DWORD> lBlockStart; // block count + 1 offsets in the map
    DWORD nLocations = 0;           // N
    int deu = 0;                    // the map's country code is "_DEU"
    GEODB* pDB = nullptr;           // where the blocks are fetched
    int nFile = 0;

private:
    bool ReadTable(RAWREADER& reader);
    bool ReadBlockLengths(RAWREADER& reader, DWORD nBlockBase, uint64_t nMemberLength);
};

// One location of a block. Part j's values are lElementIDs [anPartStart j, + anPartSize j).
struct TMCLOCDESC {
    DWORD nState;         // TMC_STATE_DATA or TMC_STATE_NONE
    WORD nFirstNeighbour; // codes of the same table; TMC_NO_NEIGHBOUR for none
    WORD nSecondNeighbour;
    DWORD anPartStart[TMC_PARTS];
    WORD anPartSize[TMC_PARTS]; // values; 0 for an empty part
};

// Path sets (parts 0 to 4): the path count, then per path its segment count c, c pairs
// {junction id, segment value}, and the final junction id. A segment value is the segment id,
// with TMC_SEGMENT_FORWARD when the path runs along the segment from its start. Part 5: raw
// values as stored.
class TMCDESCBLOCK : public GEODBOBJ
{
public:
    // Decodes block nBlock; the paths are followed through pDB's areas of map nFile.
    bool Read(RAWREADER& reader, const TMCHEADER& header, DWORD nBlock, GEODB* pDB, int nFile);

    int GetEntryCount() const { return lEntries.GetCount(); }
    const TMCLOCDESC* GetEntry(int nEntry) const { return lEntries.Get(nEntry); }
    DWORD GetElement(int nIndex) const { return lElementIDs[nIndex]; }

    valuelistof<TMCLOCDESC> lEntries;
    valuelistof<DWORD> lElementIDs;

private:
    class PATHWALK;
    bool ReadEntry(RAWREADER& reader, WORD nCode, PATHWALK& walk);
    bool ReadPart(RAWREADER& reader, int nPart, TMCLOCDESC* pEntry, PATHWALK& walk);
    bool ReadPathSet(RAWREADER& reader, PATHWALK& walk);
    bool ReadPath(RAWREADER& reader, PATHWALK& walk);
    bool Store(DWORD nValue);
};
