/*
 * Decodes the tables that a map's area records share and finds where those records end.
 * DECODEHELPER::Read takes the stream strictly in order, head, rule tables, tree offsets, and
 * stops at the first part that fails. Counts are checked against the bits left before storage is
 * sized by them. Later lookups split an index into a block and a slot and fetch that OFFSETBLOCK
 * through pDB, so pDB and nFile must be set before any offset is asked for.
 */
#include "gpslib/geodb/decodehelper.h"

#include "gpslib/geodb/geodb.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

uint64_t BitsLeft(const RAWREADER& reader)
{
    uint64_t nTotal = uint64_t(reader.GetSize()) * 8;
    uint64_t nDone = reader.GetBitPosition();
    // A position past the end gives zero instead of wrapping to a huge number.
    return nDone < nTotal ? nTotal - nDone : 0;
}

bool CountFits(const RAWREADER& reader, uint64_t nCount, int nBitsEach)
{
    // The product is formed in 64 bits. With 100 bytes left, 50 items of 16 bits fit exactly and
    // 51 do not.
    return !reader.IsOverrun() && nCount * uint64_t(nBitsEach) <= BitsLeft(reader);
}

DECODEHELPER::~DECODEHELPER()
{
    // The list holds bare pointers, so the texts are freed here, including those read before a
    // Read that failed midway.
    for (int i = 0; i < lStreetTypes.GetCount(); i++)
        ZQFree(lStreetTypes[i]);
}

bool DECODEHELPER::Read(RAWREADER& reader, const DECODEHELPERINFO& info)
{
    for (int i = 0; i < 3; i++)
        anOffsetBase[i] = info.anOffsetBase[i];
    bool bOk =
        ReadHead(reader) && ReadTables(reader, info) && ReadTreeOffsets(reader, info.nTreeBase);
    // Runs after a failure too, so nSize is set in either case.
    CountBytes();
    return bOk;
}

// Width codes, the name, the level ends and the street type words.
bool DECODEHELPER::ReadHead(RAWREADER& reader)
{
    nWidthA = BYTE(reader.ReadVar(6, 1));
    nWidthB = BYTE(reader.ReadVar(4, 1));
    reader.ReadString(sName, DECODEHELPER_NAME_MAX);
    for (int i = 0; i < TREELEVELS; i++)
        anLevelEnd[i] = WORD(reader.ReadVar(15, 7));
    DWORD nStreetTypes = reader.Read16();
    // Each word is counted with at least 16 bits, which keeps a damaged count from driving the
    // loop below.
    if (!CountFits(reader, nStreetTypes, 16))
        return false;
    for (DWORD i = 0; i < nStreetTypes; i++) {
        char16_t aText[STREETTYPE_MAX];
        reader.ReadWString(aText, STREETTYPE_MAX);
        // aText is reused on each turn, so the list needs its own copy.
        lStreetTypes.Add(WStrDup(aText));
    }
    reader.AlignByte();
    return !reader.IsOverrun();
}

bool DECODEHELPER::ReadTables(RAWREADER& reader, const DECODEHELPERINFO& info)
{
    int bAdjust = SegRuleAdjustFor(info.nOverrideSpeed, info.nVersion);
    // The order in the stream is the index order: table 4 x level + category, so table 9 is level
    // 2, category 1.
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULESETTINGS settings = {SegRuleTableType(t), info.bMph, bAdjust, info.nVersion};
        if (!aSegRuleTables[t].Read(reader, settings))
            return false;
    }
    if (!StreetTypeTable.Read(reader, BYTERULETABLE::CODING_SIGNED, 4, 3) ||
        !ShapeCountTable.Read(reader, BYTERULETABLE::CODING_VAR, 4, 4))
        return false;
    DWORD nCheckWord = reader.Read32();
    // Tested before the check word is compared, so that a cut stream answers false and does not
    // end the program as a wrong map.
    if (reader.IsOverrun())
        return false;
    if (MapCheckWordValue(nCheckWord) != info.nMapId)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"false",
                       "The map's check word names "
                       "another map.",
                       nullptr);
    if (!ShapeCodeTable.Read(reader, BYTERULETABLE::CODING_BITS, 5, 0) ||
        !JuncRuleTable.Read(reader, info.nVersion))
        return false;
    // Uses the last level end, which ReadHead must already have filled.
    nAreaBits = BYTE(BitWidth(DWORD(anLevelEnd[7]) + 1));
    reader.AlignByte();
    return !reader.IsOverrun();
}

bool DECODEHELPER::ReadTreeOffsets(RAWREADER& reader, DWORD nTreeBase)
{
    DWORD n = reader.ReadVar(10, 6);
    nTreeIndexBits = BYTE(BitWidth(n));
    int nDeltaWidth = int(reader.ReadVar(4, 4));
    int nDeltaStep = int(reader.ReadVar(4, 4));
    if (!CountFits(reader, n))
        return false;
    lTreeOffsets.SetAlloc(int(n) + 1);
    // Running sum from the base: base 1000 with steps 40 and 60 gives 1000, 1040, 1100, which is
    // one entry more than there are steps.
    DWORD nOffset = nTreeBase;
    lTreeOffsets.Add(nOffset);
    for (DWORD i = 0; i < n; i++) {
        nOffset += reader.ReadVar(nDeltaWidth, nDeltaStep);
        lTreeOffsets.Add(nOffset);
    }
    return !reader.IsOverrun();
}

void DECODEHELPER::CountBytes()
{
    DWORD nBytes = sizeof(*this) + DWORD(strlen(sName)) + 1;
    // Adds the texts behind the pointers with their terminators: a word of three letters counts 8
    // bytes.
    for (int i = 0; i < lStreetTypes.GetCount(); i++)
        nBytes += (DWORD(ZQStrLenW(lStreetTypes[i])) + 1) * sizeof(char16_t);
    for (const SEGRULETABLE& table : aSegRuleTables)
        nBytes += table.GetBytes();
    nBytes += JuncRuleTable.GetBytes() + ShapeCountTable.GetBytes() + ShapeCodeTable.GetBytes() +
              StreetTypeTable.GetBytes();
    nBytes += DWORD(lTreeOffsets.GetCount()) * sizeof(DWORD);
    nSize = nBytes;
}

int DECODEHELPER::SplitAreaIndex(DWORD* pArea) const
{
    int nClass = GetAreaClass(*pArea);
    // With level ends 10 and 25, area 12 lies in level 1 and becomes 2, so indices inside a level
    // also start at 1. Level 0 has nothing to subtract.
    if (nClass > 0)
        *pArea -= anLevelEnd[nClass - 1];
    return nClass;
}

int DECODEHELPER::GetBlockEntries(DWORD nBlock) const
{
    if (nBlock > GetLastBlock())
        return 0;
    // For a last index of 600, blocks 0 and 1 are full and block 2 holds 88 + 1 = 89 entries,
    // because entry 0 counts as well.
    return nBlock == GetLastBlock() ? (anLevelEnd[7] & 255) + 1 : OFFSETBLOCK_ENTRIES;
}

bool DECODEHELPER::GetRecordOffset(OFFSETTABLE nTable, DWORD i, DWORD* pOffset) const
{
    if (i > GetLastIndex() || !pDB)
        return false;
    // The table number sits above the block number in the key, so the three tables cannot share a
    // cached block. Index 600 asks for block 2 and then reads slot 88.
    OBJID nId = MakeObjId(DWORD(nFile), GDBKIND_CODEDBLOCK, (DWORD(nTable) << 16) | (i >> 8));
    OFFSETBLOCK* pBlock = static_cast<OFFSETBLOCK*>(pDB->GetObject(nId));
    if (!pBlock)
        return false;
    bool bOk = int(i & 255) < pBlock->lOffsets.GetCount();
    // Stored values are relative to their table's base. The sum is taken before the block is
    // released, as the block must not be used afterwards.
    if (bOk)
        *pOffset = pBlock->lOffsets[int(i & 255)] + anOffsetBase[nTable];
    pDB->ReleaseObject(pBlock);
    return bOk;
}

bool DECODEHELPER::GetAreaOffset(DWORD i, DWORD* pOffset) const
{
    return GetRecordOffset(OFFSETTABLE_AREA, i, pOffset);
}

bool DECODEHELPER::GetGfxAreaOffset(DWORD i, DWORD* pOffset) const
{
    return GetRecordOffset(OFFSETTABLE_GFXAREA, i, pOffset);
}

bool DECODEHELPER::GetAreaExtOffset(DWORD i, DWORD* pOffset) const
{
    return GetRecordOffset(OFFSETTABLE_AREAEXT, i, pOffset);
}

bool OFFSETBLOCK::Read(RAWREADER& reader, int nEntries)
{
    // The first test also keeps nEntries - 1 from wrapping. The 32-bit start value is not part of
    // this count; the overrun test at the end covers it.
    if (nEntries <= 0 || !CountFits(reader, DWORD(nEntries) - 1, 16))
        return false;
    lOffsets.SetAlloc(nEntries);
    DWORD nOffset = reader.Read32();
    lOffsets.Add(nOffset);
    for (int i = 1; i < nEntries; i++) {
        nOffset += reader.Read16();
        lOffsets.Add(nOffset);
    }
    nSize = sizeof(*this) + DWORD(nEntries) * sizeof(DWORD);
    return !reader.IsOverrun();
}

DWORD OffsetBlockStart(DWORD nTableStart, DWORD nBlock)
{
    return nTableStart + OFFSETBLOCK_STRIDE * nBlock;
}

DWORD OffsetBlockBytes(int nEntries)
{
    // A full block of 256 entries gives 516, the stride between blocks; only a last block can be
    // shorter.
    return 4 + 2 * DWORD(nEntries);
}
