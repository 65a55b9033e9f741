// Loading of what a road area holds beside its graph: graphics records, extension records
// with their shared header, and the map's brand table and POI structure. Ranges are checked
// against their tables before anything is read; a record that does not decode makes the map
// corrupt.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/objectread.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/rawreader.h"

// Fetches the graphics and extension records of a road area and three map-wide POI objects through
// the object cache, and builds them when the cache misses. The getters only compose an object id
// and pass it to GetObject; on a miss the Load methods copy the bytes and let ReadObject decode
// them. Loads nest: an extension record needs the area and its graphics record, a graphics record
// needs the area and the brand table, and both need the decode helper. References taken during a
// load are given back before it returns normally.
AREAGFXDESC* GEODB::GetGfxArea(int nFile, DWORD nArea)
{
    return static_cast<AREAGFXDESC*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_GFXAREA, nArea)));
}

// pArea travels as GetObject's extra pointer and matters only on a miss, where it saves
// LoadAreaExt from fetching the area itself. The caller keeps its own reference to it.
AREAEXT* GEODB::GetAreaExt(int nFile, DWORD nArea, AREA* pArea)
{
    return static_cast<AREAEXT*>(GetObject(MakeObjId(DWORD(nFile), GDBKIND_AREAEXT, nArea), pArea));
}

AREAEXTHEADER* GEODB::GetAreaExtHeader(int nFile)
{
    return static_cast<AREAEXTHEADER*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_AREAEXTHEADER)));
}

POIBRANDTABLE* GEODB::GetPoiBrands(int nFile)
{
    return static_cast<POIBRANDTABLE*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_POIBRANDS)));
}

POISTRUCTURE* GEODB::GetPoiStructure(int nFile)
{
    return static_cast<POISTRUCTURE*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_MAP, GDBMAP_POISTRUCTURE)));
}

// The bytes of record n of an offset table: entries n - 1 and n. False when the index names
// no area; a range that runs backward is corrupt.
static bool CopyRecord(GEODB* pDB, DBFile* pFile, const DECODEHELPER& helper, OFFSETTABLE nTable,
                       DWORD n, GEODBRAW* pCopy)
{
    DWORD nStart, nEnd;
    // The index is tested first, so n - 1 is formed only for an index that names an area. Area 1
    // lies between entries 0 and 1; entries of 250 and 400 would give 150 bytes at offset 250.
    if (!helper.IsAreaIndex(n) || !helper.GetRecordOffset(nTable, n - 1, &nStart) ||
        !helper.GetRecordOffset(nTable, n, &nEnd))
        return false;
    if (nStart > nEnd)
        pFile->Corrupt();
    return pDB->ReadSection(pFile, pCopy, nStart, nEnd - nStart) != 0;
}

GEODBOBJ* GEODB::LoadGfxArea(DBFile* pFile, OBJID nId)
{
    DWORD nArea = ObjIdIndex(nId);
    int nFile = pFile->nFileNumber;
    DECODEHELPER* pHelper = GetDecodeHelper(nFile);
    if (!pHelper)
        return nullptr;
    GEODBOBJ* pObj = nullptr;
    GEODBRAW copy;
    if (CopyRecord(this, pFile, *pHelper, OFFSETTABLE_GFXAREA, nArea, &copy)) {
        // The record is decoded against its area, so an area that does not load makes the map
        // corrupt instead of giving null.
        AREA* pArea = GetArea(nFile, nArea);
        if (!pArea)
            pFile->Corrupt();
        GFXREADINFO info;
        info.nNameIdBits1 = pFile->aHeader[MAPH_NAMEID1_WIDTH];
        info.nNameIdBits2 = pFile->aHeader[MAPH_NAMEID2_WIDTH];
        // Brands are optional, unlike the area: without a table info.pBrands is null and decoding
        // still goes ahead.
        POIBRANDTABLE* pBrands = GetPoiBrands(nFile);
        info.pBrands = pBrands;
        pObj = ReadObject<AREAGFXDESC>(pFile, nId, copy, [&](AREAGFXDESC* p, RAWREADER& r) {
            return p->Read(r, *pArea, *pHelper, info);
        });
        if (pBrands)
            ReleaseObject(pBrands);
        ReleaseObject(pArea);
    }
    ReleaseObject(pHelper);
    return pObj;
}

GEODBOBJ* GEODB::LoadAreaExt(DBFile* pFile, OBJID nId, AREA* pGiven)
{
    DWORD nArea = ObjIdIndex(nId);
    int nFile = pFile->nFileNumber;
    DECODEHELPER* pHelper = GetDecodeHelper(nFile);
    if (!pHelper)
        return nullptr;
    GEODBOBJ* pObj = nullptr;
    // Class 3 still reads its range; class 4 and above stop here with an empty object instead of
    // null. An index that names no area skips this branch, is refused by CopyRecord and ends as
    // null.
    if (pHelper->IsAreaIndex(nArea) && pHelper->GetAreaClass(nArea) > 3) {
        // Areas of the upper classes carry nothing here, whatever their range holds.
        AREAEXT* pExt = new AREAEXT;
        if (pExt) {
            // ReadObject is bypassed here, so id and size are set by hand: Insert files the object
            // by nId and adds nSize to the used bytes.
            pExt->nId = nId;
            pExt->nSize = sizeof(AREAEXT);
        }
        ReleaseObject(pHelper);
        return pExt;
    }
    GEODBRAW copy;
    // A missing header is no error by itself. It becomes one only when this area turns out to have
    // a record.
    AREAEXTHEADER* pHeader = GetAreaExtHeader(nFile);
    if (CopyRecord(this, pFile, *pHelper, OFFSETTABLE_AREAEXT, nArea, &copy)) {
        if (!pHeader)
            pFile->Corrupt(); // records that no header decodes
        // A given area is borrowed, so no reference is taken here and none is released below. The
        // two tests of pGiven belong together.
        AREA* pArea = pGiven ? pGiven : GetArea(nFile, nArea);
        AREAGFXDESC* pGfx = GetGfxArea(nFile, nArea);
        if (!pArea || !pGfx)
            pFile->Corrupt();
        AREAEXTREADINFO info;
        info.nVersion = pFile->GetFormatVersion();
        info.nMapId = pFile->GetMapId();
        info.nNameIdBits1 = pFile->aHeader[MAPH_NAMEID1_WIDTH];
        info.nNameIdBits2 = pFile->aHeader[MAPH_NAMEID2_WIDTH];
        info.nPoiNumberBits = pFile->aHeader[MAPH_POINUM_WIDTH];
        info.pGfx = pGfx;
        pObj = ReadObject<AREAEXT>(pFile, nId, copy, [&](AREAEXT* p, RAWREADER& r) {
            return p->Read(r, *pArea, *pHelper, *pHeader, info);
        });
        ReleaseObject(pGfx);
        if (!pGiven)
            ReleaseObject(pArea);
    }
    if (pHeader)
        ReleaseObject(pHeader);
    ReleaseObject(pHelper);
    return pObj;
}

// Kind 0 sections 4, 5 and 6, each between its header word and the next: none when empty.
GEODBOBJ* GEODB::LoadPoiMapObject(DBFile* pFile, OBJID nId)
{
    DWORD nStartWord, nEndWord;
    switch (ObjIdIndex(nId)) {
    case GDBMAP_POIBRANDS:
        nStartWord = MAPH_POIBRANDS, nEndWord = MAPH_POISTRUCTURE;
        break;
    case GDBMAP_POISTRUCTURE:
        nStartWord = MAPH_POISTRUCTURE, nEndWord = MAPH_DATATABLE0;
        break;
    default:
        // This case serves GDBMAP_AREAEXTHEADER, the one other index LoadMapObject sends here. A
        // further index routed here without its own case would be read as the extension header.
        nStartWord = MAPH_AREAEXTHEADER, nEndWord = MAPH_OFFSETS2;
        break;
    }
    DWORD nStart = pFile->GetHeaderWord(nStartWord), nEnd = pFile->GetHeaderWord(nEndWord);
    // Words 5000 and 5000 mean an absent section, 5000 and 5200 give 200 bytes, and 5200 before
    // 5000 is corrupt.
    if (nStart == nEnd)
        return nullptr;
    if (nStart > nEnd)
        pFile->Corrupt();
    GEODBRAW copy;
    if (!ReadSection(pFile, &copy, nStart, nEnd - nStart))
        return nullptr;
    switch (ObjIdIndex(nId)) {
    case GDBMAP_POIBRANDS:
        return ReadObject<POIBRANDTABLE>(pFile, nId, copy,
                                         [](POIBRANDTABLE* p, RAWREADER& r) { return p->Read(r); });
    case GDBMAP_POISTRUCTURE:
        return ReadObject<POISTRUCTURE>(pFile, nId, copy,
                                        [](POISTRUCTURE* p, RAWREADER& r) { return p->Read(r); });
    default:
        return ReadObject<AREAEXTHEADER>(pFile, nId, copy,
                                         [](AREAEXTHEADER* p, RAWREADER& r) { return p->Read(r); });
    }
}
