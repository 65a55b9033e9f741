// Loading on a cache miss: where an object's bytes lie, copied out of the cached 8192-byte
// pages of its map, and the object built from them. Every range is checked against the map
// before anything is allocated for it.
#include "gpslib/geodb/geodb.h"

#include "gpslib/geodb/poicsv.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

// Turns an object id into an object built from the bytes of its map. LoadObject picks a loader by
// kind, and LoadMapObject picks again by index for map-wide objects. The loaders take a range from
// header words or a table directory and call ReadSection, which assembles it from cached pages.
// Pages and directories are themselves requested through GetObject, so loads run inside one
// another. Null stands for something absent or a failed read or allocation, while a range that
// contradicts the map goes to Corrupt.
GEODBRAW* GEODB::GetHeaderBlock(int nFile)
{
    return static_cast<GEODBRAW*>(GetObject(MakeObjId(nFile, GDBKIND_MAP, GDBMAP_HEADER)));
}

STYLEBLOCK* GEODB::GetStyleBlock(int nFile)
{
    return static_cast<STYLEBLOCK*>(GetObject(MakeObjId(nFile, GDBKIND_MAP, GDBMAP_STYLE)));
}

GEODBRAW* GEODB::GetRawPage(int nFile, DWORD nPage)
{
    return static_cast<GEODBRAW*>(GetObject(MakeObjId(nFile, GDBKIND_RAWPAGE, nPage)));
}

DATATABLEDIR* GEODB::GetTableDirectory(int nFile, int nTable)
{
    ZQASSERT(nTable >= 0 && nTable < DATATABLE_COUNT);
    return static_cast<DATATABLEDIR*>(
        GetObject(MakeObjId(DWORD(nFile), GDBKIND_TABLEDIR, DWORD(nTable))));
}

// Page numbers travel in 16 bits of the object id: a larger one would wrap onto another page.
GEODBOBJ* GEODB::GetTablePage(int nFile, int nTable, DWORD nPage)
{
    if (nPage > 0xFFFF)
        return nullptr;
    return GetObject(MakeTablePageId(nFile, nTable, nPage));
}

STRINGBLOCK* GEODB::GetTablePage0(int nFile, DWORD nPage)
{
    return static_cast<STRINGBLOCK*>(GetTablePage(nFile, 0, nPage));
}

STRINGBLOCK* GEODB::GetTablePage1(int nFile, DWORD nPage)
{
    return static_cast<STRINGBLOCK*>(GetTablePage(nFile, 1, nPage));
}

KEYSTRINGBLOCK* GEODB::GetTablePage2(int nFile, DWORD nPage)
{
    return static_cast<KEYSTRINGBLOCK*>(GetTablePage(nFile, 2, nPage));
}

POIADDRBLOCK* GEODB::GetTablePage3(int nFile, DWORD nPage)
{
    return static_cast<POIADDRBLOCK*>(GetTablePage(nFile, 3, nPage));
}

POICSV* GEODB::GetPOICSV()
{
    return static_cast<POICSV*>(GetObject(OBJID_POICSV));
}

GEODBOBJ* GEODB::LoadObject(OBJID nId, void* pExtra)
{
    // Ids without a file are answered before lDBFiles is asked, since their file part is not an
    // index into it.
    if (ObjIdFile(nId) == GDB_NOFILE) {
        ZQASSERT2(ObjIdIndex(nId) == ObjIdIndex(OBJID_POICSV), "pRv", nullptr);
        POICSV* pTable = new POICSV;
        pTable->nId = nId;
        // This is the requester's reference: GetObject raises the count only on a hit.
        pTable->nRefCnt = 1;
        pTable->Load();
        return pTable;
    }
    DBFile* pFile = lDBFiles.Get(ObjIdFile(nId));
    switch (ObjIdKind(nId)) {
    case GDBKIND_MAP:
        return LoadMapObject(pFile, nId);
    case GDBKIND_TABLEDIR:
        return LoadTableDirectory(pFile, nId);
    case GDBKIND_TABLEPAGE:
        return LoadTablePage(pFile, nId);
    case GDBKIND_AREATREE:
        return LoadAreaTree(pFile, nId);
    case GDBKIND_AREA:
        return LoadArea(pFile, nId);
    case GDBKIND_SAREADESC:
        return LoadSAreaDesc(pFile, nId);
    case GDBKIND_CODEDBLOCK:
        return LoadCodedBlock(pFile, nId);
    case GDBKIND_GFXAREA:
        return LoadGfxArea(pFile, nId);
    case GDBKIND_AREAEXT:
        // The one kind that uses pExtra, which must then be null or an AREA.
        return LoadAreaExt(pFile, nId, static_cast<AREA*>(pExtra));
    case GDBKIND_TMCDESC:
        return LoadTmcDescBlock(pFile, nId);
    case GDBKIND_INDEXHEADER:
        return LoadIndexHeader(pFile, nId);
    case GDBKIND_INDEXNLET:
    case GDBKIND_INDEXRECLIST:
        return LoadIndexBlock(pFile, nId);
    default:
        return nullptr; // FIXME: the other kinds come with their records
    }
}

GEODBOBJ* GEODB::LoadMapObject(DBFile* pFile, OBJID nId)
{
    GEODBOBJ* pObj = nullptr;
    switch (ObjIdIndex(nId)) {
    case GDBMAP_HEADER: {
        GEODBRAW* pBlock = new GEODBRAW;
        if (pBlock && !ReadSection(pFile, pBlock, 0, MAP_HEADER_BLOCK_BYTES)) {
            delete pBlock;
            pBlock = nullptr;
        }
        pObj = pBlock;
        break;
    }
    case GDBMAP_STYLE:
        pObj = LoadStyle(pFile, nId);
        break;
    case GDBMAP_DECODEHELPER:
    case GDBMAP_IDTABLE:
    case GDBMAP_INDEXROOT:
    case GDBMAP_INDEXSET:
    case GDBMAP_TREEDIR:
    case GDBMAP_KEYTABLE:
        pObj = LoadRoadMapObject(pFile, nId);
        break;
    case GDBMAP_POIBRANDS:
    case GDBMAP_POISTRUCTURE:
    case GDBMAP_AREAEXTHEADER:
        pObj = LoadPoiMapObject(pFile, nId);
        break;
    case GDBMAP_TMCHEADER:
        pObj = LoadTmcHeader(pFile, nId);
        break;
    case GDBMAP_INDEXDESC:
        pObj = LoadIndexDesc(pFile, nId);
        break;
    default:
        break; // FIXME: the other sections come with their records
    }
    // Id and first reference are set here for whichever loader built the object. nSize is not, so
    // the loader has to leave it right for Insert.
    if (pObj) {
        pObj->nId = nId;
        pObj->nRefCnt = 1;
    }
    return pObj;
}

// The section [word 24, word 28): none when empty.
GEODBOBJ* GEODB::LoadStyle(DBFile* pFile, OBJID)
{
    DWORD nStart = pFile->GetHeaderWord(MAPH_STYLE);
    DWORD nEnd = pFile->GetHeaderWord(MAPH_DECODEHELPER);
    if (nStart == nEnd)
        return nullptr;
    if (nStart > nEnd)
        pFile->Corrupt();
    GEODBRAW copy;
    if (!ReadSection(pFile, &copy, nStart, nEnd - nStart))
        return nullptr;
    STYLEBLOCK* pStyle = new STYLEBLOCK;
    if (pStyle)
        pStyle->Load(pFile, &copy);
    return pStyle;
}

GEODBRAW* GEODB::LoadRawPage(OBJID nId)
{
    DBFile* pFile = lDBFiles.Get(ObjIdFile(nId));
    GEODBRAW* pPage = new GEODBRAW;
    if (!pPage)
        return nullptr;
    pPage->nId = nId;
    pPage->nSize = MAP_PAGE_BYTES;
    // The offset is formed in 64 bits so that it cannot wrap. Page 3 starts at byte 24576.
    if (!pFile->ReadBlock(pPage, uint64_t(ObjIdIndex(nId)) * MAP_PAGE_BYTES, MAP_PAGE_BYTES)) {
        delete pPage;
        return nullptr;
    }
    return pPage;
}

int GEODB::ReadSection(DBFile* pFile, GEODBRAW* pCopy, uint64_t nOffset, DWORD nCount)
{
    // Checked before the allocation, so a broken length cannot ask for a huge buffer.
    if (!pFile->IsRangeInside(nOffset, nCount))
        pFile->Corrupt();
    BYTE* pData = static_cast<BYTE*>(ZQMalloc(size_t(nCount) + 4));
    if (!pData)
        return 0;
    memset(pData + nCount, 0, 4); // the bit reader may load the word after the last one
    // Attached before the pages are read: the early return below frees nothing and leaves the
    // buffer with pCopy.
    pCopy->AttachData(pData);
    pCopy->nSize = nCount;
    DWORD nDone = 0;
    uint64_t nFirstPage = nOffset / MAP_PAGE_BYTES;
    uint64_t nLastPage = (nOffset + nCount) / MAP_PAGE_BYTES;
    for (uint64_t nPage = nFirstPage; nPage <= nLastPage; nPage++) {
        GEODBRAW* pPage = GetRawPage(pFile->nFileNumber, DWORD(nPage));
        if (!pPage)
            return 0;
        // Only the first page is entered part way. Offset 8000 with count 1000 takes 192 bytes
        // from page 0, then 808 from the start of page 1.
        DWORD nIn = nPage == nFirstPage ? DWORD(nOffset % MAP_PAGE_BYTES) : 0;
        DWORD nAvailable = pPage->nSize > nIn ? pPage->nSize - nIn : 0;
        DWORD nTake = nCount - nDone < nAvailable ? nCount - nDone : nAvailable;
        if (nTake > 0)
            memcpy(pData + nDone, pPage->GetBytes() + nIn, nTake);
        nDone += nTake;
        // Given back at once, so a long section does not keep its pages from being evicted.
        ReleaseObject(pPage);
    }
    return 1;
}

int GEODB::ReadCountedSection(DBFile* pFile, GEODBRAW* pCopy, uint64_t nOffset, int nWidth)
{
    ZQASSERT(nWidth == 1 || nWidth == 2 || nWidth == 4);
    GEODBRAW prefix;
    // The length stands little-endian in front of the data and does not count itself. With width 2
    // the bytes 2C 01 mean 300 bytes, starting at nOffset + 2.
    if (!ReadSection(pFile, &prefix, nOffset, DWORD(nWidth)))
        return 0;
    const BYTE* p = prefix.GetBytes();
    DWORD nLength = nWidth == 1 ? p[0] : nWidth == 2 ? ReadLE16(p) : ReadLE32(p);
    // The second call checks the range again, now with the length just read, so a length that
    // leads out of the map is corrupt.
    return ReadSection(pFile, pCopy, nOffset + DWORD(nWidth), nLength);
}

// A section offset of 0 means the map has no such table: a directory without pages.
GEODBOBJ* GEODB::LoadTableDirectory(DBFile* pFile, OBJID nId)
{
    DWORD nTable = ObjIdIndex(nId);
    ZQASSERT2(nTable < DWORD(DATATABLE_COUNT), "0", nullptr);
    DATATABLEDIR* pDir = new DATATABLEDIR;
    if (!pDir)
        return nullptr;
    pDir->nId = nId;
    pDir->nRefCnt = 1;
    pDir->nSize = 40;
    DWORD nOffset = pFile->GetHeaderWord(DataTableHeaderWord(int(nTable)));
    if (nOffset == 0)
        return pDir;
    GEODBRAW directory;
    if (!ReadCountedSection(pFile, &directory, nOffset, 2)) {
        delete pDir;
        return nullptr;
    }
    // The second argument is the first byte behind the directory: a directory of 300 bytes counted
    // at offset 1000 ends at 1302.
    if (!pDir->Load(&directory, uint64_t(nOffset) + 2 + directory.nSize))
        pFile->Corrupt();
    return pDir;
}

GEODBOBJ* GEODB::LoadTablePage(DBFile* pFile, OBJID nId)
{
    // The table lies in bits 16 to 18 and the page in the low 16: index 0x20005 is page 5 of table
    // 2.
    int nTable = int((ObjIdIndex(nId) >> 16) & 7);
    DWORD nPage = ObjIdIndex(nId) & 0xFFFF;
    if (nTable >= DATATABLE_COUNT)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"0", nullptr, nullptr);
    DATATABLEDIR* pDir = GetTableDirectory(pFile->nFileNumber, nTable);
    if (!pDir)
        return nullptr;
    // A page past the directory gives null and does not make the map corrupt.
    if (nPage >= pDir->nPages) {
        ReleaseObject(pDir);
        return nullptr;
    }
    uint64_t nStart = 0, nEnd = 0;
    // The range is copied out before the directory is released, because a released object may be
    // evicted.
    pDir->GetPageRange(nPage, &nStart, &nEnd);
    ReleaseObject(pDir);
    // A backward range is caught here as well: the unsigned difference wraps to a huge value.
    if (nEnd - nStart > 0xFFFFFFFFu)
        pFile->Corrupt();
    GEODBRAW packed;
    if (!ReadSection(pFile, &packed, nStart, DWORD(nEnd - nStart)))
        return nullptr;
    DATATABLEBLOCK* pPage = nullptr;
    // These types must match the casts in GetTablePage0 to GetTablePage3: tables 0 and 1 share
    // STRINGBLOCK.
    if (nTable == 3)
        pPage = new POIADDRBLOCK;
    else if (nTable == 2)
        pPage = new KEYSTRINGBLOCK;
    else
        pPage = new STRINGBLOCK;
    if (!pPage)
        return nullptr;
    pPage->nId = nId;
    pPage->nRefCnt = 1;
    pPage->Read(&packed); // a page that cannot be unpacked holds no entries
    return pPage;
}
