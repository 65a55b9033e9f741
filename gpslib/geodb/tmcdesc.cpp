#include "gpslib/geodb/tmcdesc.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/binarysearch.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/rawreader.h"

// Least bits of the stored items, against which counts are checked before anything is
// allocated for them.
static const int TABLE_HEAD_BITS = 4 + 6 + 16 + 32;
static const int ENTRY_MIN_BITS = 2 * 4 + TMC_PARTS; // two short neighbour links, part bits
static const int PATH_MIN_BITS = 4 + 32;             // segment count and start junction

// ---- TMCHEADER -----------------------------------------------------------------------------

bool TMCHEADER::Read(RAWREADER& reader, DWORD nBlockBase, uint64_t nMemberLength)
{
    DWORD nTables = reader.ReadVar(4, 4);
    if (!CountFits(reader, nTables, TABLE_HEAD_BITS))
        return false;
    lTables.SetAlloc(int(nTables));
    for (DWORD t = 0; t < nTables; t++) {
        if (!ReadTable(reader))
            return false;
    }
    // The code list no longer moves: point every table at its codes.
    for (int t = 0; t < lTables.GetCount(); t++)
        lTables[t].pCodes = lCodes.pItems ? lCodes.pItems + lTables[t].nFirstGlobal : nullptr;
    nLocations = DWORD(lCodes.GetCount());
    if (!ReadBlockLengths(reader, nBlockBase, nMemberLength))
        return false;
    nSize = DWORD(sizeof(*this) + lTables.GetCount() * sizeof(TMCLOCTABLE) +
                  lCodes.GetCount() * sizeof(WORD) + lBlockStart.GetCount() * sizeof(DWORD));
    return !reader.IsOverrun();
}

// Codes run up from 0: a 1 bit is the previous code + 1; a 0 bit is followed by a, giving the
// previous code + a + 1, or the previous code again when a is 0 (16-bit arithmetic).
bool TMCHEADER::ReadTable(RAWREADER& reader)
{
    TMCLOCTABLE table = {};
    table.nCountry = BYTE(reader.ReadBits(4));
    table.nTable = BYTE(reader.ReadBits(6));
    table.nCount = reader.ReadBits(16);
    table.nExtra = reader.ReadBits(32);
    table.nFirstGlobal = DWORD(lCodes.GetCount());
    if (!CountFits(reader, table.nCount))
        return false;
    lCodes.SetAlloc(lCodes.GetCount() + int(table.nCount));
    WORD nCode = 0;
    for (DWORD i = 0; i < table.nCount; i++) {
        if (reader.ReadBits(1)) {
            nCode = WORD(nCode + 1);
        } else {
            DWORD a = reader.ReadVar(4, 12);
            if (a != 0)
                nCode = WORD(nCode + a + 1);
        }
        lCodes.Add(nCode);
    }
    lTables.Add(table);
    return !reader.IsOverrun();
}

// One byte length per 64 locations; the blocks lie back to back from nBlockBase and must end
// inside the map.
bool TMCHEADER::ReadBlockLengths(RAWREADER& reader, DWORD nBlockBase, uint64_t nMemberLength)
{
    DWORD nBlocks = (nLocations + TMC_BLOCK_ENTRIES - 1) / TMC_BLOCK_ENTRIES;
    if (nBlocks > TMC_MAX_BLOCKS || !CountFits(reader, nBlocks, 8))
        return false;
    lBlockStart.SetAlloc(int(nBlocks) + 1);
    uint64_t nAt = nBlockBase;
    lBlockStart.Add(nBlockBase);
    for (DWORD b = 0; b < nBlocks; b++) {
        nAt += reader.ReadVar(8, 8);
        if (nAt > nMemberLength)
            return false;
        lBlockStart.Add(DWORD(nAt));
    }
    return true;
}

const TMCLOCTABLE* TMCHEADER::FindTable(int nCountry, int nTable) const
{
    for (int t = 0; t < lTables.GetCount(); t++) {
        const TMCLOCTABLE& table = lTables[t];
        if (table.nTable != nTable)
            continue;
        if (table.nCountry == nCountry ||
            (deu && nCountry == 1 && table.nCountry == TMC_DEU_COUNTRY))
            return &table;
    }
    return nullptr;
}

// Positive when the key sorts before the record.
static int CompareCode(const void* pKey, const void* pRecord)
{
    return int(*static_cast<const WORD*>(pRecord)) - int(*static_cast<const WORD*>(pKey));
}

int TMCHEADER::GetDescBlock(int nCountry, int nTable, WORD nCode, TMCDESCBLOCK** ppBlock,
                            int* pEntry) const
{
    const TMCLOCTABLE* pTable = FindTable(nCountry, nTable);
    if (!pTable)
        return 0;
    const WORD* pFound = static_cast<const WORD*>(
        BinarySearch(pTable->pCodes, &nCode, int(pTable->nCount), sizeof(WORD), CompareCode));
    if (!pFound)
        return 0;
    DWORD nGlobal = pTable->nFirstGlobal + DWORD(pFound - pTable->pCodes);
    TMCDESCBLOCK* pBlock = pDB->GetTmcDescBlock(nFile, nGlobal / TMC_BLOCK_ENTRIES);
    if (!pBlock)
        return 0;
    *ppBlock = pBlock;
    *pEntry = int(nGlobal % TMC_BLOCK_ENTRIES);
    return 1;
}

WORD TMCHEADER::GetLocationCode(DWORD nGlobal) const
{
    for (int t = 0; t < lTables.GetCount(); t++) {
        const TMCLOCTABLE& table = lTables[t];
        if (nGlobal >= table.nFirstGlobal && nGlobal - table.nFirstGlobal < table.nCount)
            return table.pCodes[nGlobal - table.nFirstGlobal];
    }
    ZQASSERT(false);
    return 0;
}

int TMCHEADER::GetBlockEntries(DWORD nBlock) const
{
    if (nBlock >= GetBlockCount())
        return 0;
    DWORD nLeft = nLocations - nBlock * TMC_BLOCK_ENTRIES;
    return nLeft < DWORD(TMC_BLOCK_ENTRIES) ? int(nLeft) : TMC_BLOCK_ENTRIES;
}

void TMCHEADER::GetBlockRange(DWORD nBlock, DWORD* pStart, DWORD* pLength) const
{
    *pStart = lBlockStart[int(nBlock)];
    *pLength = lBlockStart[int(nBlock) + 1] - *pStart;
}

// ---- TMCDESCBLOCK --------------------------------------------------------------------------

// Follows paths through the road areas, holding the area of the last junction until a
// junction of another area comes; the caller releases it at the end.
class TMCDESCBLOCK::PATHWALK
{
public:
    PATHWALK(GEODB* pDatabase, int nFileNumber) : pDB(pDatabase), nFile(nFileNumber) {}
    ~PATHWALK() { Release(); }
    PATHWALK(const PATHWALK&) = delete;
    PATHWALK& operator=(const PATHWALK&) = delete;

    // The connection a path takes from junction nJunction; false when the junction is not in
    // the network or the stored connection number is not one of its connections.
    bool Step(RAWREADER& reader, DWORD nJunction, bool bFirst, DWORD nLastSegment,
              const PATHDESC** ppPathDesc);
    void Release();

private:
    GEODB* pDB;
    int nFile;
    AREA* pArea = nullptr;
};

void TMCDESCBLOCK::PATHWALK::Release()
{
    if (pArea)
        pDB->ReleaseObject(pArea);
    pArea = nullptr;
}

// After the first step a junction of two connections reads nothing: the path goes on along
// the connection it did not come in on.
bool TMCDESCBLOCK::PATHWALK::Step(RAWREADER& reader, DWORD nJunction, bool bFirst,
                                  DWORD nLastSegment, const PATHDESC** ppPathDesc)
{
    DWORD nArea = nJunction >> 16;
    if (!pArea || pArea->nAreaIndex != nArea) {
        Release();
        pArea = nArea ? pDB->GetArea(nFile, nArea) : nullptr;
        if (!pArea)
            return false;
    }
    int nIndex = int(nJunction & 0xFFFF);
    if (nIndex >= pArea->nJuncNum)
        return false;
    const JUNCTION* pJunc = pArea->GetJunction(nIndex);
    DWORD nConnections = pJunc->pRule->nConnectedSegments;
    if (!bFirst && nConnections == 2) {
        const PATHDESC* pPathDesc = pArea->GetPathDesc(pJunc, 0);
        if (pPathDesc->nSegmentId == nLastSegment) {
            pPathDesc = pArea->GetPathDesc(pJunc, 1);
            if (pPathDesc->nSegmentId == nLastSegment)
                ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__,
                               u"pPathDesc->nSegmentIndex != nLastSegment", nullptr, nullptr);
        }
        *ppPathDesc = pPathDesc;
        return true;
    }
    DWORD nSlot = reader.ReadBits(pJunc->pRule->GetSlotWidth());
    if (reader.IsOverrun() || nSlot >= nConnections)
        return false;
    *ppPathDesc = pArea->GetPathDesc(pJunc, int(nSlot));
    return true;
}

bool TMCDESCBLOCK::Read(RAWREADER& reader, const TMCHEADER& header, DWORD nBlock, GEODB* pDB,
                        int nFile)
{
    int nEntries = header.GetBlockEntries(nBlock);
    if (!CountFits(reader, DWORD(nEntries), ENTRY_MIN_BITS))
        return false;
    lEntries.SetAlloc(nEntries);
    PATHWALK walk(pDB, nFile);
    bool bOk = true;
    for (int i = 0; i < nEntries && bOk; i++)
        bOk =
            ReadEntry(reader, header.GetLocationCode(nBlock * TMC_BLOCK_ENTRIES + DWORD(i)), walk);
    walk.Release();
    lElementIDs.Compact();
    nSize = DWORD(sizeof(*this) + lEntries.GetCount() * sizeof(TMCLOCDESC) +
                  lElementIDs.GetCount() * sizeof(DWORD));
    return bOk && !reader.IsOverrun();
}

static WORD NeighbourCode(WORD nCode, int32_t nDelta)
{
    return nDelta == 0 ? TMC_NO_NEIGHBOUR : WORD(nCode + nDelta);
}

bool TMCDESCBLOCK::ReadEntry(RAWREADER& reader, WORD nCode, PATHWALK& walk)
{
    TMCLOCDESC entry = {};
    int32_t nFirst = reader.ReadVarSigned(3, 8);
    int32_t nSecond = reader.ReadVarSigned(3, 8);
    entry.nFirstNeighbour = NeighbourCode(nCode, nFirst);
    entry.nSecondNeighbour = NeighbourCode(nCode, nSecond);
    entry.nState = TMC_STATE_DATA;
    if (nFirst == 0 && nSecond == 0 && reader.ReadBits(1) == 0)
        entry.nState = TMC_STATE_NONE;
    for (int j = 0; j < TMC_PARTS; j++) {
        if (!ReadPart(reader, j, &entry, walk))
            return false;
    }
    lEntries.Add(entry);
    return !reader.IsOverrun();
}

// The part's values are counted from the stream as well as stored, and the two must agree.
bool TMCDESCBLOCK::ReadPart(RAWREADER& reader, int nPart, TMCLOCDESC* pEntry, PATHWALK& walk)
{
    DWORD nActIdx = DWORD(lElementIDs.GetCount());
    pEntry->anPartStart[nPart] = nActIdx;
    pEntry->anPartSize[nPart] = 0;
    if (reader.ReadBits(1) == 0)
        return !reader.IsOverrun();
    uint64_t nDataSize = 0;
    if (nPart == TMC_PATH_PARTS) {
        DWORD n = reader.ReadVar(4, 4) + 1;
        if (n == 0 || !CountFits(reader, n, 32))
            return false;
        for (DWORD i = 0; i < n; i++) {
            if (!Store(reader.ReadBits(32)))
                return false;
        }
        nDataSize = n;
    } else {
        if (!ReadPathSet(reader, walk))
            return false;
        nDataSize = DWORD(lElementIDs.GetCount()) - nActIdx;
    }
    if (nDataSize > TMC_MAX_PART_VALUES)
        return false;
    if (nActIdx + nDataSize != DWORD(lElementIDs.GetCount()))
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"nActIdx+nDataSize == lElementIDs.nCount",
                       nullptr, nullptr);
    pEntry->anPartSize[nPart] = WORD(nDataSize);
    return !reader.IsOverrun();
}

bool TMCDESCBLOCK::ReadPathSet(RAWREADER& reader, PATHWALK& walk)
{
    DWORD nPathCount = reader.ReadVar(2, 2);
    if (!CountFits(reader, nPathCount, PATH_MIN_BITS) || !Store(nPathCount))
        return false;
    for (DWORD p = 0; p < nPathCount; p++) {
        if (!ReadPath(reader, walk))
            return false;
    }
    return true;
}

// c steps, each storing its junction and segment value, then the final junction.
bool TMCDESCBLOCK::ReadPath(RAWREADER& reader, PATHWALK& walk)
{
    DWORD nSteps = reader.ReadVar(4, 4);
    DWORD nJunction = reader.ReadBits(32) & 0x7FFFFFFF;
    // A part holds at most 0xFFFF values, two a step: longer paths cannot be stored.
    if (reader.IsOverrun() || nSteps > TMC_MAX_PART_VALUES / 2 || !Store(nSteps))
        return false;
    DWORD nLastSegment = 0;
    for (DWORD k = 0; k < nSteps; k++) {
        const PATHDESC* pPathDesc = nullptr;
        if (!walk.Step(reader, nJunction, k == 0, nLastSegment, &pPathDesc))
            return false;
        DWORD nValue = pPathDesc->nSegmentId;
        if (pPathDesc->GetDirection() == 0)
            nValue |= TMC_SEGMENT_FORWARD;
        if (!Store(nJunction) || !Store(nValue))
            return false;
        nLastSegment = pPathDesc->nSegmentId;
        nJunction = pPathDesc->GetOtherEnd();
    }
    return Store(nJunction);
}

bool TMCDESCBLOCK::Store(DWORD nValue)
{
    if (DWORD(lElementIDs.GetCount()) >= TMC_MAX_BLOCK_VALUES)
        return false;
    lElementIDs.Add(nValue);
    return true;
}
