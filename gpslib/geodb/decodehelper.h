#pragma once
// What the readers of one map's area records share (kind 0 index 2): how area indices divide
// into the eight tree levels, the coded junction and segment rule tables, the byte tables of
// the graphics areas, the street type words, and the offsets of the area-tree blocks. Beside
// it, the offset blocks (kind 9) give where every area, graphics area and extension record
// ends. Cached, shared and immutable after reading; main thread only. Read answers false on a
// stream that is cut or holds counts it cannot; a check word that does not name the map is
// fatal.
#include "gpslib/geodb/geodbobj.h"
#include "gpslib/geodb/huffmanrules.h"

class GEODB;

const int TREELEVELS = 8;
const int SEGRULE_TABLES = 4 * TREELEVELS; // 4 x tree level + segment category
const int OFFSETBLOCK_ENTRIES = 256;
const int OFFSETBLOCK_STRIDE = 516; // bytes from one block to the next in the file
const int DECODEHELPER_NAME_MAX = 256;
const int STREETTYPE_MAX = 128;

enum OFFSETTABLE {
    OFFSETTABLE_AREA = 0,    // road-network areas (kind 2)
    OFFSETTABLE_GFXAREA = 1, // graphics areas (kind 3)
    OFFSETTABLE_AREAEXT = 2, // area extensions (kind 8)
};

// The map-level facts the decode helper's stream depends on.
struct DECODEHELPERINFO {
    DWORD nVersion = 100;       // map format version
    DWORD nMapId = 0;           // what the check word must name
    int bMph = 0;               // speeds in miles per hour
    int nOverrideSpeed = 0;     // the debug switch "override_speed"
    DWORD nTreeBase = 0;        // header word 76: where the area-tree blocks begin
    DWORD anOffsetBase[3] = {}; // header words 88, 92, 116
};

class DECODEHELPER : public GEODBOBJ
{
public:
    ~DECODEHELPER() override;
    bool Read(RAWREADER& reader, const DECODEHELPERINFO& info);

    // The tree level of an area: the first level whose last index is at or above it. An index
    // beyond the last level is a broken invariant of the caller.
    int GetAreaClass(DWORD nArea) const
    {
        int nClass = 0;
        while (nClass < TREELEVELS && anLevelEnd[nClass] < nArea)
            nClass++;
        ZQASSERT(nClass < TREELEVELS);
        return nClass;
    }
    // The level, with the index turned into the index inside its level.
    int SplitAreaIndex(DWORD* pArea) const;
    // Whether an area index names a record: 1 up to the last level's end.
    bool IsAreaIndex(DWORD nArea) const { return nArea >= 1 && nArea <= DWORD(anLevelEnd[7]); }
    DWORD GetLastIndex() const { return anLevelEnd[7]; }
    // Offset-block numbers and entry counts: the last block holds (last index & 255) + 1.
    DWORD GetLastBlock() const { return DWORD(anLevelEnd[7]) >> 8; }
    int GetBlockEntries(DWORD nBlock) const;

    // The file offset where record i of a kind ends (entry i of its offset table), through
    // the cached offset blocks; false when i lies beyond the table.
    bool GetAreaOffset(DWORD i, DWORD* pOffset) const;
    bool GetGfxAreaOffset(DWORD i, DWORD* pOffset) const;
    bool GetAreaExtOffset(DWORD i, DWORD* pOffset) const;
    bool GetRecordOffset(OFFSETTABLE nTable, DWORD i, DWORD* pOffset) const;

    char sName[DECODEHELPER_NAME_MAX] = {};
    valuelistof<char16_t*> lStreetTypes; // owned texts (ZQFree), at most 127 characters
    valuelistof<DWORD> lTreeOffsets;     // n + 1 file offsets of the area-tree blocks
    WORD anLevelEnd[TREELEVELS] = {};    // last area index of each tree level
    BYTE nAreaBits = 1;                  // width of an area index in other records
    BYTE nWidthA = 0, nWidthB = 0;       // escape code of a road's name keys
    BYTE nTreeIndexBits = 1;             // width of an external tree block index
    SEGRULETABLE aSegRuleTables[SEGRULE_TABLES];
    JUNCRULETABLE JuncRuleTable;
    BYTERULETABLE ShapeCountTable, ShapeCodeTable, StreetTypeTable;

    GEODB* pDB = nullptr; // where the offset blocks are fetched
    int nFile = 0;        // file number of the map
    DWORD anOffsetBase[3] = {};

private:
    bool ReadHead(RAWREADER& reader);
    bool ReadTables(RAWREADER& reader, const DECODEHELPERINFO& info);
    bool ReadTreeOffsets(RAWREADER& reader, DWORD nTreeBase);
    void CountBytes();
};

// Up to 256 offsets of records 256k .. 256k + 255 (kind 9).
class OFFSETBLOCK : public GEODBOBJ
{
public:
    // The first value as 32 bits, each further one as the one before plus 16 bits. False
    // when the bytes do not hold nEntries values.
    bool Read(RAWREADER& reader, int nEntries);

    valuelistof<DWORD> lOffsets;
};

// Where kind-9 block k of a sub-table lies: its start word plus 516 k, 4 + 2 x count bytes.
DWORD OffsetBlockStart(DWORD nTableStart, DWORD nBlock);
DWORD OffsetBlockBytes(int nEntries);

// Bits left to read in a stream: what a count of one-bit items must not exceed.
uint64_t BitsLeft(const RAWREADER& reader);
// Whether nCount items of at least nBitsEach bits can still be in the stream.
bool CountFits(const RAWREADER& reader, uint64_t nCount, int nBitsEach = 1);
