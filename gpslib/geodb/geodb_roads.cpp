// Loading of the road network's records: the decode helper and its offset blocks, road areas,
// and the per-map directory records. Each load checks the record's range against its table
// before anything is read; a record that does not decode makes the map corrupt.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/objectread.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/geodb/tmcdesc.h"
#include "gpslib/globals/appglobals.h"

#include <cstring>

// Turns object ids into typed map records. The Get methods pack a file number, a kind and an index
// into an id and cast what GetObject returns; the Load methods take such an id apart, work out the
// byte range, copy it and give ReadObject a lambda that runs the record's own parser. Loads build
// on one another: areas and offset blocks need the decode helper, the index set needs the index
// root, and zone descriptors need the tree directory and a level tree. Objects fetched along the
// way are held while their data is in use, then given back with ReleaseObject.
DECODEHELPER* GEODB::GetDecodeHelper(int nFile)
{
    return static_cast<DECODEHELPER*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_DECODEHELPER)));
}

AREA* GEODB::GetArea(int nFile, DWORD nArea)
{
    return static_cast<AREA*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_AREA, nArea)));
}

// The index carries the table number above bit 15 and the block number in the low 16 bits, so
// table 2, block 5 becomes 0x20005; LoadCodedBlock splits it again. A block number above 0xFFFF is
// cut to its low half and would name another block.
OFFSETBLOCK* GEODB::GetCodedBlock(int nFile, int nTable, DWORD nBlock)
{
    return static_cast<OFFSETBLOCK*>(GetObject(
        MakeObjId(DWORD(nFile), GDBKIND_CODEDBLOCK, (DWORD(nTable) << 16) | (nBlock & 0xFFFF))));
}

OFFSETBLOCK* GEODB::GetCodedBlock0(int nFile, DWORD nBlock)
{
    return GetCodedBlock(nFile, OFFSETTABLE_AREA, nBlock);
}

OFFSETBLOCK* GEODB::GetCodedBlock1(int nFile, DWORD nBlock)
{
    return GetCodedBlock(nFile, OFFSETTABLE_GFXAREA, nBlock);
}

OFFSETBLOCK* GEODB::GetCodedBlock2(int nFile, DWORD nBlock)
{
    return GetCodedBlock(nFile, OFFSETTABLE_AREAEXT, nBlock);
}

BORDERJUNCTIONDESC* GEODB::GetIdTable(int nFile)
{
    return static_cast<BORDERJUNCTIONDESC*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_IDTABLE)));
}

INDEXROOT* GEODB::GetIndexRoot(int nFile)
{
    return static_cast<INDEXROOT*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_INDEXROOT)));
}

INDEXSET* GEODB::GetIndexSet(int nFile)
{
    return static_cast<INDEXSET*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_INDEXSET)));
}

SAREAHEADER* GEODB::GetTreeDirectory(int nFile)
{
    return static_cast<SAREAHEADER*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_TREEDIR)));
}

SETTLEMENTKEYTABLE* GEODB::GetKeyTable(int nFile)
{
    return static_cast<SETTLEMENTKEYTABLE*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_KEYTABLE)));
}

// Dereferences pArea without a test, so the caller must already hold a loaded area; LoadArea
// yields null for an index that names none.
int GEODB::GetSegmentClass(const AREA* pArea, DWORD nSegmentId, int nLevel)
{
    return pArea->GetSegmentClass(nSegmentId, nLevel);
}

// The bytes [nStart, nEnd) of a map into a section copy; a start beyond the end is corrupt.
bool GEODB::CopyRange(DBFile* pFile, GEODBRAW* pCopy, DWORD nStart, DWORD nEnd)
{
    // Must come before the subtraction below: the offsets are unsigned, so a start of 0x120 with
    // an end of 0x100 would give a length of 0xFFFFFFE0.
    if (nStart > nEnd)
        pFile->Corrupt();
    return ReadSection(pFile, pCopy, nStart, nEnd - nStart) != 0;
}

// The id's index picks the record. The decode helper, id table and key table store no length here:
// each ends where the header says the next section starts. The index root, index set and tree
// directory are counted sections, which carry their own length. An unknown index gives null.
GEODBOBJ* GEODB::LoadRoadMapObject(DBFile* pFile, OBJID nId)
{
    GEODBRAW copy;
    DWORD nVersion = pFile->GetFormatVersion();
    switch (ObjIdIndex(nId)) {
    case GDBMAP_DECODEHELPER: {
        DWORD nStart = pFile->GetHeaderWord(MAPH_DECODEHELPER);
        DWORD nEnd = pFile->GetHeaderWord(MAPH_IDTABLE);
        // An empty section means the map has no decode helper, and then its areas, offset blocks
        // and area-tree blocks load as null too.
        if (nStart == nEnd || !CopyRange(pFile, &copy, nStart, nEnd))
            return nullptr;
        DECODEHELPERINFO info;
        info.nVersion = nVersion;
        info.nMapId = pFile->GetMapId();
        info.bMph = !pFile->IsMetric();
        info.nOverrideSpeed = GetDebugOptions()->override_speed;
        info.nTreeBase = pFile->GetHeaderWord(MAPH_AREATREES);
        info.anOffsetBase[0] = pFile->GetHeaderWord(MAPH_OFFSETS0_BASE);
        info.anOffsetBase[1] = pFile->GetHeaderWord(MAPH_OFFSETS1_BASE);
        info.anOffsetBase[2] = pFile->GetHeaderWord(MAPH_OFFSETS2_BASE);
        int nFile = pFile->nFileNumber;
        return ReadObject<DECODEHELPER>(pFile, nId, copy, [&](DECODEHELPER* p, RAWREADER& r) {
            // The owner and file number are set before Read, so they are already valid while the
            // record is being parsed.
            p->pDB = this;
            p->nFile = nFile;
            return p->Read(r, info);
        });
    }
    case GDBMAP_IDTABLE:
        // Equal offsets are not refused here, unlike for the decode helper. The size test in the
        // lambda short-circuits, so Read does not run on an empty section and the object stays as
        // constructed.
        if (!CopyRange(pFile, &copy, pFile->GetHeaderWord(MAPH_IDTABLE),
                       pFile->GetHeaderWord(MAPH_KEYTABLE)))
            return nullptr;
        // A map without border junctions may leave the section empty: an empty table.
        return ReadObject<BORDERJUNCTIONDESC>(
            pFile, nId, copy,
            [](BORDERJUNCTIONDESC* p, RAWREADER& r) { return r.GetSize() == 0 || p->Read(r); });
    case GDBMAP_KEYTABLE: {
        DWORD nStart = pFile->GetHeaderWord(MAPH_KEYTABLE);
        DWORD nEnd = pFile->GetHeaderWord(MAPH_AREATREES);
        if (nStart == nEnd || !CopyRange(pFile, &copy, nStart, nEnd))
            return nullptr;
        return ReadObject<SETTLEMENTKEYTABLE>(
            pFile, nId, copy, [](SETTLEMENTKEYTABLE* p, RAWREADER& r) { return p->Read(r); });
    }
    case GDBMAP_INDEXROOT: {
        // The file header lies at offset 0: a map without search indexes.
        DWORD nStart = pFile->GetHeaderWord(MAPH_INDEXROOT);
        // The last argument is the width in bytes of the length stored ahead of the data: 2 here,
        // 4 for the index set and tree directory. copy.nSize is the length without that prefix.
        if (nStart == 0 || !ReadCountedSection(pFile, &copy, nStart, 2))
            return nullptr;
        DWORD nLength = copy.nSize;
        return ReadObject<INDEXROOT>(pFile, nId, copy, [&](INDEXROOT* p, RAWREADER& r) {
            return p->Read(r, nVersion, nStart, nLength);
        });
    }
    case GDBMAP_INDEXSET: {
        // The set's offset is known only from the index root, so the root is loaded first. It
        // stays held until the set is parsed, because Read also takes it by reference.
        INDEXROOT* pRoot = GetIndexRoot(pFile->nFileNumber);
        if (!pRoot)
            return nullptr;
        DWORD nStart = pRoot->IndexSetOffset;
        GEODBOBJ* pObj = nullptr;
        if (ReadCountedSection(pFile, &copy, nStart, 4)) {
            DWORD nLength = copy.nSize;
            // Header words are unsigned while coordinates are signed; the cast turns 0xFFFFFFFF
            // into -1.
            GEOCOORD nw(int32_t(pFile->GetHeaderWord(MAPH_RECT_X1)),
                        int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1)));
            GEOCOORD se(int32_t(pFile->GetHeaderWord(MAPH_RECT_X2)),
                        int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2)));
            pObj = ReadObject<INDEXSET>(pFile, nId, copy, [&](INDEXSET* p, RAWREADER& r) {
                return p->Read(r, nStart, nLength, *pRoot, nw, se);
            });
        }
        ReleaseObject(pRoot);
        return pObj;
    }
    case GDBMAP_TREEDIR: {
        DWORD nStart = pFile->GetHeaderWord(MAPH_TREEDIR);
        if (nStart == 0 || !ReadCountedSection(pFile, &copy, nStart, 4))
            return nullptr;
        GEODBOBJ* pObj = ReadObject<SAREAHEADER>(
            pFile, nId, copy, [&](SAREAHEADER* p, RAWREADER& r) { return p->Read(r, nStart); });
        // Loading the directory also changes the file object: nSAreaBase is set from it, and stays
        // untouched when the load gives null. Zone styles are resolved after Read, which is not
        // given the file's style.
        if (pObj) {
            SAREAHEADER* pDir = static_cast<SAREAHEADER*>(pObj);
            pFile->nSAreaBase = pDir->GetDescBase();
            pDir->ResolveZoneStyles(pFile->pStyle);
        }
        return pObj;
    }
    default:
        return nullptr;
    }
}

// Area n runs from entry n - 1 to entry n of the area offsets. An index of 0 or beyond the
// last level names no area.
GEODBOBJ* GEODB::LoadArea(DBFile* pFile, OBJID nId)
{
    DWORD nArea = ObjIdIndex(nId);
    DECODEHELPER* pHelper = GetDecodeHelper(pFile->nFileNumber);
    if (!pHelper)
        return nullptr;
    AREA* pArea = nullptr;
    DWORD nStart, nEnd;
    GEODBRAW copy;
    // The order of these tests matters. IsAreaIndex goes first because nArea - 1 would wrap for
    // index 0, and CopyRange goes last because nStart and nEnd have no value until both lookups
    // succeed. Area 1 uses entries 0 and 1.
    if (pHelper->IsAreaIndex(nArea) && pHelper->GetAreaOffset(nArea - 1, &nStart) &&
        pHelper->GetAreaOffset(nArea, &nEnd) && CopyRange(pFile, &copy, nStart, nEnd)) {
        AREADECODEINFO info;
        info.nVersion = pFile->GetFormatVersion();
        info.nSegIndexBits = pFile->aHeader[MAPH_SEGMENT_WIDTH];
        pArea = static_cast<AREA*>(ReadObject<AREA>(pFile, nId, copy, [&](AREA* p, RAWREADER& r) {
            return p->Decode(r, nArea, pHelper, this, info);
        }));
    }
    // Released only after decoding, since Decode works with the helper; this also covers an index
    // that names no area.
    ReleaseObject(pHelper);
    return pArea;
}

// Block k of offset table s: 256 entries, the last block (the high byte of the last area
// index) (last & 255) + 1. Blocks past the last name nothing.
GEODBOBJ* GEODB::LoadCodedBlock(DBFile* pFile, OBJID nId)
{
    // Undoes the packing of GetCodedBlock: 0x20005 gives table 2, block 5. Three bits let through
    // 3 to 7, which are refused below because anWord has only three entries.
    DWORD nTable = (ObjIdIndex(nId) >> 16) & 7;
    DWORD nBlock = ObjIdIndex(nId) & 0xFFFF;
    static const DWORD anWord[3] = {MAPH_OFFSETS0, MAPH_OFFSETS1, MAPH_OFFSETS2};
    if (nTable > 2)
        return nullptr;
    DECODEHELPER* pHelper = GetDecodeHelper(pFile->nFileNumber);
    if (!pHelper)
        return nullptr;
    // With a last area index of 600 (0x258), blocks 0 and 1 have 256 entries, block 2 has 88 + 1 =
    // 89, and block 3 gives 0. Only the count is needed, so the helper is released at once.
    int nEntries = pHelper->GetBlockEntries(nBlock);
    ReleaseObject(pHelper);
    if (nEntries == 0)
        return nullptr;
    // Computed in 64 bits so that a large block number cannot wrap round to a low offset; a start
    // beyond 32 bits is refused below.
    uint64_t nStart =
        uint64_t(pFile->GetHeaderWord(anWord[nTable])) + uint64_t(OFFSETBLOCK_STRIDE) * nBlock;
    GEODBRAW copy;
    if (nStart > 0xFFFFFFFFu || !ReadSection(pFile, &copy, nStart, OffsetBlockBytes(nEntries)))
        return nullptr;
    return ReadObject<OFFSETBLOCK>(pFile, nId, copy, [nEntries](OFFSETBLOCK* p, RAWREADER& r) {
        return p->Read(r, nEntries);
    });
}

// nIndex must already be packed as descriptor number times 8 plus level, the form LoadSAreaDesc
// takes apart.
SAREADESC* GEODB::GetSAreaDesc(int nFile, DWORD nIndex)
{
    return static_cast<SAREADESC*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_SAREADESC, nIndex)));
}

// Sub-kind 0: area-tree block b between the decode helper's tree offsets b and b + 1.
// Sub-kind 1: the level tree of a level between the tree directory's level offsets.
GEODBOBJ* GEODB::LoadAreaTree(DBFile* pFile, OBJID nId)
{
    DWORD nIndex = ObjIdIndex(nId);
    DWORD i = nIndex & 0xFFFF;
    GEODBRAW copy;
    if ((nIndex >> 16) == 0) {
        DECODEHELPER* pHelper = GetDecodeHelper(pFile->nFileNumber);
        if (!pHelper)
            return nullptr;
        GEODBOBJ* pObj = nullptr;
        // N offsets bound N - 1 blocks: four offsets give blocks 0 to 2. An empty list gives none,
        // and i + 1 cannot overflow because i has 16 bits.
        if (i + 1 < DWORD(pHelper->lTreeOffsets.GetCount()) &&
            CopyRange(pFile, &copy, pHelper->lTreeOffsets[int(i)],
                      pHelper->lTreeOffsets[int(i) + 1]))
            pObj = ReadObject<AREATREE>(pFile, nId, copy, [&](AREATREE* p, RAWREADER& r) {
                return p->Load(pFile, r, *pHelper);
            });
        ReleaseObject(pHelper);
        return pObj;
    }
    if ((nIndex >> 16) != 1)
        return nullptr;
    SAREAHEADER* pDir = GetTreeDirectory(pFile->nFileNumber);
    if (!pDir)
        return nullptr;
    GEODBOBJ* pObj = nullptr;
    // The last level reads entry nLevels, so the directory must hold one more offset than it has
    // levels.
    if (int(i) < pDir->nLevels &&
        CopyRange(pFile, &copy, pDir->lLevelOffsets[int(i)], pDir->lLevelOffsets[int(i) + 1]))
        pObj = ReadObject<SAREATREE>(pFile, nId, copy, [&](SAREATREE* p, RAWREADER& r) {
            return p->Load(pFile, r, *pDir, int(i));
        });
    ReleaseObject(pDir);
    return pObj;
}

// Descriptor n of level L (index n x 8 + L): the level tree's offsets n and n + 1 from the
// descriptor data start; none when they are equal.
GEODBOBJ* GEODB::LoadSAreaDesc(DBFile* pFile, OBJID nId)
{
    DWORD nIndex = ObjIdIndex(nId);
    // Index 83 is 10 x 8 + 3: level 3, descriptor 10.
    int nLevel = int(nIndex & 7);
    DWORD n = (nIndex >> 3) & 0xFFFF;
    SAREAHEADER* pDir = GetTreeDirectory(pFile->nFileNumber);
    if (!pDir)
        return nullptr;
    GEODBOBJ* pObj = nullptr;
    DWORD nFirst = 0, nSecond = 0;
    bool bRange = false;
    // A level the directory lacks, a missing tree or an unknown descriptor leaves bRange false,
    // and the result is null.
    if (nLevel < pDir->nLevels) {
        SAREATREE* pTree = GetSAreaTree(pFile->nFileNumber, nLevel);
        if (pTree) {
            bRange = pTree->GetDescRange(n, &nFirst, &nSecond);
            ReleaseObject(pTree);
        }
    }
    GEODBRAW copy;
    uint64_t nBase = pDir->GetDescBase();
    if (bRange && nFirst != nSecond) {
        // Once the offsets are in order, testing the end covers both casts below. With a base of
        // 0x1000 and offsets 0x20 and 0x50, the bytes are 0x1020 up to 0x1050.
        if (nFirst > nSecond || nBase + nSecond > 0xFFFFFFFFu)
            pFile->Corrupt();
        if (CopyRange(pFile, &copy, DWORD(nBase + nFirst), DWORD(nBase + nSecond)))
            pObj = ReadObject<SAREADESC>(
                pFile, nId, copy, [&](SAREADESC* p, RAWREADER& r) { return p->Read(r, *pDir); });
    }
    ReleaseObject(pDir);
    return pObj;
}

TMCHEADER* GEODB::GetTmcHeader(int nFile)
{
    return static_cast<TMCHEADER*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_TMCHEADER)));
}

TMCDESCBLOCK* GEODB::GetTmcDescBlock(int nFile, DWORD nBlock)
{
    // A fixed upper limit, tested before an id is made; LoadTmcDescBlock then tests against the
    // map's actual block count.
    if (nBlock >= TMC_MAX_BLOCKS)
        return nullptr;
    return static_cast<TMCDESCBLOCK*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_TMCDESC, nBlock)));
}

// At the header word after the language name: a 32-bit length and the header stream; the
// descriptor blocks follow it back to back.
GEODBOBJ* GEODB::LoadTmcHeader(DBFile* pFile, OBJID nId)
{
    // Older maps stop here, before nTmcHeaderOffset is used.
    if (pFile->GetFormatVersion() < MAP_VERSION_TMC)
        return nullptr;
    DWORD nStart = pFile->nTmcHeaderOffset;
    GEODBRAW copy;
    if (!ReadCountedSection(pFile, &copy, nStart, 4))
        return nullptr;
    // A header at 0x1000 with 0x30 bytes of stream puts the first block at 0x1034.
    DWORD nBlockBase = nStart + 4 + copy.nSize; // inside the map: the section was read
    // Room for a four-character code such as "_DEU" and its terminator.
    char szCountry[5];
    bool bGerman = strcmp(pFile->GetCountryCode(szCountry), "_DEU") == 0;
    int nFile = pFile->nFileNumber;
    return ReadObject<TMCHEADER>(pFile, nId, copy, [&](TMCHEADER* p, RAWREADER& r) {
        p->pDB = this;
        p->nFile = nFile;
        p->deu = bGerman;
        return p->Read(r, nBlockBase, pFile->nMemberLength);
    });
}

GEODBOBJ* GEODB::LoadTmcDescBlock(DBFile* pFile, OBJID nId)
{
    DWORD nBlock = ObjIdIndex(nId);
    TMCHEADER* pHeader = GetTmcHeader(pFile->nFileNumber);
    if (!pHeader)
        return nullptr;
    GEODBOBJ* pObj = nullptr;
    GEODBRAW copy;
    // GetBlockRange is asked only about blocks the header counts. The header stays held through
    // Read, which uses it to parse the block.
    if (nBlock < pHeader->GetBlockCount()) {
        DWORD nStart, nLength;
        pHeader->GetBlockRange(nBlock, &nStart, &nLength);
        if (ReadSection(pFile, &copy, nStart, nLength)) {
            int nFile = pFile->nFileNumber;
            pObj = ReadObject<TMCDESCBLOCK>(pFile, nId, copy, [&](TMCDESCBLOCK* p, RAWREADER& r) {
                return p->Read(r, *pHeader, nBlock, this, nFile);
            });
        }
    }
    ReleaseObject(pHeader);
    return pObj;
}
