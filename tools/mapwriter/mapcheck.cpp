// The reader's walk over a written map: every record kind the program knows, read as the
// program reads it.
#include "tools/mapwriter/mapcheck.h"

#include "tools/mapwriter/mapwriter.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/poitable.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/maplist.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/geodb/searchindex.h"
#include "gpslib/geodb/tmcdesc.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "lumora/base/filesys/zqfilesys_engine.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

MAPCHECKENGINE::MAPCHECKENGINE(const std::string& sProgramFolder)
{
    GmmInit();
    // A tool: the page budget the engine keeps for a device does not bind it.
    GmmSetLimits(0, 0);
    ZQSetProgramFolder(sProgramFolder.c_str());
    ZQFileSysStart();
    theState = new APPSTATE;
    theLanguageCfg = new LANGUAGECFG;
}

MAPCHECKENGINE::~MAPCHECKENGINE()
{
    delete theLanguageCfg;
    theLanguageCfg = nullptr;
    delete theState;
    theState = nullptr;
    ZQFileSysStop();
}

static bool MapCheckIsArea(const DECODEHELPER* pHelper, DWORD nId)
{
    return pHelper->IsAreaIndex(nId >> 16);
}

// The number of POI records of the map's data table 3.
static DWORD MapCheckCountPoiRecords(GEODB& db, int nFile)
{
    DATATABLEDIR* pDir = db.GetTableDirectory(nFile, 3);
    DWORD nPages = pDir ? pDir->nPages : 0;
    if (pDir)
        db.ReleaseObject(pDir);
    DWORD nCount = 0;
    for (DWORD p = 0; p < nPages; p++) {
        POIADDRBLOCK* pPage = db.GetTablePage3(nFile, p);
        if (pPage) {
            nCount += DWORD(pPage->nCount);
            db.ReleaseObject(pPage);
        }
    }
    return nCount;
}

// Reads the graphics and extension records of an area and checks that every POI link names
// a record of data table 3.
static int MapCheckWalkAreaContent(GEODB& db, int nFile, DWORD n)
{
    AREAGFXDESC* pGfx = db.GetGfxArea(nFile, n);
    AREAEXT* pExt = db.GetAreaExt(nFile, n);
    DWORD nPois = MapCheckCountPoiRecords(db, nFile);
    int nBad = 0;
    for (int i = 0; pExt && i < pExt->lPoiLinks.GetCount(); i++)
        nBad += pExt->lPoiLinks[i].nPoiNumber >= nPois;
    if (pExt)
        db.ReleaseObject(pExt);
    if (pGfx)
        db.ReleaseObject(pGfx);
    if (nBad) {
        fprintf(stderr, "area %u links POIs beyond data table 3\n", n);
        return 1;
    }
    return 0;
}

// Joins every POI of data table 3 from its records and checks that its area links it back.
static int MapCheckJoinPois(GEODB& db, int nFile)
{
    POITABLE* pTable = static_cast<POITABLE*>(db.lDBFiles.Get(nFile)->pPoiTable);
    DWORD nPois = MapCheckCountPoiRecords(db, nFile);
    for (DWORD n = 0; n < nPois; n++) {
        POIRECORD* pPoi = pTable->GetPoi(n);
        bool bLinked = pTable->GetPoiId(pPoi->nLocation) == n;
        delete pPoi;
        if (!bLinked) {
            fprintf(stderr, "POI %u is not linked back from its area\n", n);
            return 1;
        }
    }
    return 0;
}

// Decodes every road area and checks that each reference names an area of the map.
static int MapCheckWalkAreas(GEODB& db, int nFile, DECODEHELPER* pHelper)
{
    for (DWORD n = 1; n <= pHelper->GetLastIndex(); n++) {
        AREA* pArea = db.GetArea(nFile, n);
        if (!pArea)
            continue;
        int nBad = 0;
        for (int i = 0; i < pArea->lPathDesc.GetCount(); i++) {
            const PATHDESC& p = pArea->lPathDesc[i];
            nBad +=
                !MapCheckIsArea(pHelper, p.nSegmentId) || !MapCheckIsArea(pHelper, p.GetOtherEnd());
        }
        for (int i = 0; i < pArea->nJuncNum; i++) {
            DWORD nTwin = pArea->GetJunction(i)->R2Pair;
            nBad += nTwin && !MapCheckIsArea(pHelper, nTwin);
        }
        db.ReleaseObject(pArea);
        if (nBad) {
            fprintf(stderr, "area %u names areas the map does not have\n", n);
            return 1;
        }
        if (MapCheckWalkAreaContent(db, nFile, n) != 0)
            return 1;
    }
    return 0;
}

// Walks the eight area trees and every level tree with its descriptors.
static int MapCheckWalkTrees(GEODB& db, int nFile, DECODEHELPER* pHelper)
{
    DBFile* pFile = db.lDBFiles.Get(nFile);
    GEOCOORD nw(INT32_MIN, INT32_MAX), se(INT32_MAX, INT32_MIN);
    int nTrees = pHelper->lTreeOffsets.GetCount() - 1;
    for (int b = 0; b < TREELEVELS && b < nTrees; b++) {
        LISTHOLDER list;
        db.EnumLevelAreas(pFile, nw, se, DWORD(b), &list);
        for (int i = 0; i < list.lAreas.GetCount(); i++) {
            if (!pHelper->IsAreaIndex(list.lAreas[i].nIndex)) {
                fprintf(stderr, "area tree %d names area %u\n", b, list.lAreas[i].nIndex);
                return 1;
            }
        }
    }
    SAREAHEADER* pDir = db.GetTreeDirectory(nFile);
    if (!pDir)
        return 0;
    for (int nLevel = 0; nLevel < pDir->nLevels; nLevel++) {
        SAREATREE* pTree = db.GetSAreaTree(nFile, nLevel);
        int nLeaves = pTree ? pTree->nAreaCounter : 0;
        if (pTree)
            db.ReleaseObject(pTree);
        for (int n = 0; n < nLeaves; n++) {
            SAREADESC* pDesc = db.GetSAreaDesc(nFile, DWORD(n) * 8 + DWORD(nLevel));
            if (pDesc)
                db.ReleaseObject(pDesc);
        }
    }
    db.ReleaseObject(pDir);
    return 0;
}

// Reads the road network and the directory records, when the map has a decode helper.
static int MapCheckWalkRoads(GEODB& db, int nFile)
{
    DECODEHELPER* pHelper = db.GetDecodeHelper(nFile);
    if (!pHelper)
        return 0;
    int nRv = MapCheckWalkAreas(db, nFile, pHelper) || MapCheckWalkTrees(db, nFile, pHelper) ||
              MapCheckJoinPois(db, nFile);
    db.ReleaseObject(pHelper);
    GEODBOBJ* apRecords[] = {db.GetIdTable(nFile), db.GetKeyTable(nFile), db.GetIndexSet(nFile),
                             db.GetPoiBrands(nFile), db.GetPoiStructure(nFile)};
    for (GEODBOBJ* p : apRecords)
        if (p)
            db.ReleaseObject(p);
    return nRv;
}

// Reads every traffic location block and checks that each entry's parts lie in its values.
static int MapCheckWalkTmc(GEODB& db, int nFile, DWORD* pLocations)
{
    *pLocations = 0;
    TMCHEADER* pHeader = db.GetTmcHeader(nFile);
    if (!pHeader)
        return 0;
    *pLocations = pHeader->nLocations;
    int nRv = 0;
    for (DWORD b = 0; b < pHeader->GetBlockCount() && nRv == 0; b++) {
        TMCDESCBLOCK* pBlock = db.GetTmcDescBlock(nFile, b);
        if (!pBlock || pBlock->GetEntryCount() != pHeader->GetBlockEntries(b)) {
            fprintf(stderr, "traffic location block %u is missing entries\n", b);
            nRv = 1;
        }
        for (int i = 0; pBlock && i < pBlock->GetEntryCount(); i++) {
            const TMCLOCDESC* pEntry = pBlock->GetEntry(i);
            for (int j = 0; j < TMC_PARTS; j++) {
                if (pEntry->anPartStart[j] + pEntry->anPartSize[j] >
                    DWORD(pBlock->lElementIDs.GetCount()))
                    nRv = 1;
            }
        }
        if (pBlock)
            db.ReleaseObject(pBlock);
    }
    db.ReleaseObject(pHeader);
    return nRv;
}

// Reads one search index whole: its inline list, or every NLET block and every record its
// first block covers. Counts its records.
static int MapCheckWalkIndex(GEODB& db, int nFile, DWORD nIndex, DWORD* pRecords)
{
    ONEINDEXHEADER* pHeader = db.GetIndexHeader(nFile, nIndex);
    if (!pHeader)
        return 0;
    int nRv = 0;
    if (pHeader->IsInline()) {
        *pRecords += DWORD(pHeader->pInline->lRecords.GetCount());
        db.ReleaseObject(pHeader);
        return 0;
    }
    DWORD nEnd = 0;
    for (int b = 0; b < pHeader->GetNLETCount() && nRv == 0; b++) {
        NLETBLOCK* pBlock = db.GetIndexNLET(nFile, pHeader->nNLETIDBase + DWORD(b));
        if (!pBlock) {
            fprintf(stderr, "index %05X: NLET block %d is missing\n", nIndex, b);
            nRv = 1;
            break;
        }
        if (b == 0)
            nEnd = pBlock->End;
        db.ReleaseObject(pBlock);
    }
    if (nRv == 0 && nEnd > DWORD(pHeader->GetRecBlockCount()) * INDEX_RECORDS_PER_BLOCK) {
        fprintf(stderr, "index %05X: %u records in %d blocks\n", nIndex, nEnd,
                pHeader->GetRecBlockCount());
        nRv = 1;
    }
    for (DWORD r = 0; nRv == 0 && r < nEnd; r += INDEX_RECORDS_PER_BLOCK) {
        INDEXRECLIST* pList = db.GetIndexRecList(nFile, pHeader->nRecListIDBase + r / 512);
        RECORDREADER reader;
        reader.Open(pList, pHeader->nType, pHeader);
        if (pHeader->nType == RECTYPE_UK7ZIP)
            reader.SkipUK7Start();
        INDEXRECORD rec;
        for (DWORD i = r; i < nEnd && i < r + INDEX_RECORDS_PER_BLOCK && nRv == 0; i++) {
            if (!reader.Read(&rec)) {
                fprintf(stderr, "index %05X: record block %u ends early\n", nIndex, r / 512);
                nRv = 1;
            }
        }
        db.ReleaseObject(pList);
    }
    *pRecords += nEnd;
    db.ReleaseObject(pHeader);
    return nRv;
}

// Reads every search index of the map: the place and UK postcode indexes, the POI indexes
// of the index set and the street indexes of the descriptor list.
static int MapCheckWalkIndexes(GEODB& db, int nFile, DWORD* pIndexes, DWORD* pRecords)
{
    *pIndexes = *pRecords = 0;
    INDEXROOT* pRoot = db.GetIndexRoot(nFile);
    if (!pRoot)
        return 0;
    db.ReleaseObject(pRoot);
    std::vector<DWORD> aIds = {IndexId(0, 1), IndexId(0, 2)};
    INDEXSET* pSet = db.GetIndexSet(nFile);
    for (int i = 0; pSet && i < pSet->GetCount(); i++)
        aIds.push_back(IndexId(1, DWORD(i)));
    if (pSet)
        db.ReleaseObject(pSet);
    INDEXDESCLIST* pList = db.GetIndexDesc(nFile);
    for (int i = 0; pList && i < pList->lSettlements.GetCount(); i++)
        aIds.push_back(IndexId(2, pList->lSettlements[i].nIndexId));
    for (int i = 0; pList && i < pList->lPostcodes.GetCount(); i++)
        aIds.push_back(IndexId(3, pList->lPostcodes[i].nIndexId));
    if (pList)
        db.ReleaseObject(pList);
    for (DWORD nId : aIds) {
        ONEINDEXHEADER* pHeader = db.GetIndexHeader(nFile, nId);
        if (!pHeader)
            continue;
        db.ReleaseObject(pHeader);
        (*pIndexes)++;
        if (MapCheckWalkIndex(db, nFile, nId, pRecords) != 0)
            return 1;
    }
    // The POI name search reads the index set's leaves nearest the map's middle first.
    DBFile* pFile = db.lDBFiles.Get(nFile);
    listof<DBFile> lFile(0);
    lFile.Add(pFile);
    const int32_t x = int32_t((int64_t(int32_t(pFile->GetHeaderWord(MAPH_BOX_X1))) +
                               int32_t(pFile->GetHeaderWord(MAPH_BOX_X2))) /
                              2);
    const int32_t y = int32_t((int64_t(int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1))) +
                               int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2))) /
                              2);
    POIRESULTSET* pFound = POIMANAGER::SearchMapPois(0, nullptr, -1, -1, nullptr, x, y, 0, &lFile);
    while (pFound->pQueryMgr && pFound->pQueryMgr->Step()) {
    }
    delete pFound;
    return 0;
}

// Unpacks every page of the map's data tables; 0 when all of them unpack.
static int MapCheckDataTables(GEODB& db, int nFile)
{
    for (int t = 0; t < DATATABLE_COUNT; t++) {
        DATATABLEDIR* pDir = db.GetTableDirectory(nFile, t);
        DWORD nPages = pDir ? pDir->nPages : 0;
        if (pDir)
            db.ReleaseObject(pDir);
        for (DWORD p = 0; p < nPages; p++) {
            GEODBOBJ* pPage = db.GetObject(MakeTablePageId(nFile, t, p));
            bool bOk = pPage && static_cast<DATATABLEBLOCK*>(pPage)->bUnpacked;
            if (pPage)
                db.ReleaseObject(pPage);
            if (!bOk) {
                fprintf(stderr, "page %u of data table %d cannot be unpacked\n", p, t);
                return 1;
            }
        }
    }
    return 0;
}

// Parses the map's style section: ", style" and its parts for the report.
static std::string MapCheckOwnStyle(GEODB& db, int nFile)
{
    STYLEBLOCK* pBlock = db.GetStyleBlock(nFile);
    ZQINIREAD ini;
    VISUALCONFIG::RegisterSymbols(ini);
    ini.Parse(pBlock->pText);
    db.ReleaseObject(pBlock);
    VISUALCONFIG style;
    style.Load(ini);
    char szText[200];
    snprintf(
        szText, sizeof(szText), ", style (%d zoom styles, %d label sets, %d shape styles%s)",
        style.lZoomStyles.GetCount(), style.lLabelSets.GetCount(), style.lShapeStyles.GetCount(),
        db.lDBFiles.Get(nFile)->GetMapId() >= 0xCA000000 ? ", drawn with the overview style" : "");
    return szText;
}

// Reads every page of an open map, its style section, its road network and its data tables;
// 0 when everything read right.
static int MapCheckWalkMap(GEODB& db, int nFile)
{
    DBFile* pFile = db.lDBFiles.Get(nFile);
    DWORD nPages = (pFile->nMemberLength + MAP_PAGE_BYTES - 1) / MAP_PAGE_BYTES;
    uint64_t nBytes = 0;
    for (DWORD p = 0; p < nPages; p++) {
        GEODBRAW* pPage = db.GetRawPage(nFile, p);
        if (!pPage)
            return 1;
        nBytes += pPage->nSize;
        db.ReleaseObject(pPage);
    }
    if (nBytes != pFile->nMemberLength) {
        fprintf(stderr, "pages hold %llu of %u bytes\n", (unsigned long long)nBytes,
                pFile->nMemberLength);
        return 1;
    }
    bool bHasStyle = pFile->GetHeaderWord(MAPH_STYLE) != pFile->GetHeaderWord(MAPH_DECODEHELPER);
    STYLEBLOCK* pStyle = db.GetStyleBlock(nFile);
    bool bStyleRead = pStyle && pStyle->pText;
    if (pStyle)
        db.ReleaseObject(pStyle);
    if (bHasStyle && !bStyleRead) {
        fprintf(stderr, "the style section cannot be unpacked\n");
        return 1;
    }
    // The map's own style is read as the program reads it (a broken one ends the tool), also
    // when its map id has it drawn with the overview style; the zones are named from it.
    std::string sStyle;
    if (bStyleRead)
        sStyle = MapCheckOwnStyle(db, nFile);
    pFile->LoadStyle(nullptr);
    if (MapCheckWalkRoads(db, nFile) != 0)
        return 1;
    if (MapCheckDataTables(db, nFile) != 0)
        return 1;
    printf("map %08X version %u data version %u: %u bytes, %u pages%s\n", pFile->GetMapId(),
           pFile->GetHeaderWord(MAPH_VERSION), pFile->GetVersion(), pFile->nMemberLength, nPages,
           sStyle.c_str());
    DWORD nLocations = 0;
    if (MapCheckWalkTmc(db, nFile, &nLocations) != 0)
        return 1;
    DWORD nIndexes = 0, nRecords = 0;
    if (MapCheckWalkIndexes(db, nFile, &nIndexes, &nRecords) != 0)
        return 1;
    printf("map %08X version %u data version %u: %u bytes, %u pages%s, %u traffic locations, "
           "%u search indexes with %u records\n",
           pFile->GetMapId(), pFile->GetHeaderWord(MAPH_VERSION), pFile->GetVersion(),
           pFile->nMemberLength, nPages, bHasStyle ? ", style" : "", nLocations, nIndexes,
           nRecords);
    return 0;
}

int CheckMapFile(const char* szPath)
{
    FILE* pFile = fopen(szPath, "rb");
    if (!pFile) {
        fprintf(stderr, "cannot open %s\n", szPath);
        return 1;
    }
    BYTE aHeader[MAPSET_HEADER_BYTES];
    size_t nRead = fread(aHeader, 1, sizeof(aHeader), pFile);
    fseeko(pFile, 0, SEEK_END);
    uint64_t nFileSize = uint64_t(ftello(pFile));
    fclose(pFile);
    DWORD aOffsets[MAPSET_MAX_MEMBERS];
    int nMembers = MapSetMemberOffsets(aHeader, nRead, aOffsets, MAPSET_MAX_MEMBERS);
    // Engine names resolve into the program folder; a host path must be absolute.
    std::error_code ec;
    std::string sAbsolute = std::filesystem::absolute(szPath, ec).string();
    char16_t aPath[1024];
    ZQOSUtf8ToWide(sAbsolute.c_str(), aPath, 1024);
    GEODB db;
    db.InitCache(8192 * 1024);
    for (int i = 0; i < nMembers; i++) {
        uint64_t nEnd = i + 1 < nMembers ? aOffsets[i + 1] : nFileSize;
        if (nEnd <= aOffsets[i]) {
            fprintf(stderr, "set member %d is out of order\n", i);
            return 1;
        }
        int nFileNumber = db.AddDBFile(aPath, aOffsets[i], DWORD(nEnd - aOffsets[i]), i);
        if (nFileNumber < 0) {
            fprintf(stderr, "cannot open %s\n", sAbsolute.c_str());
            return 1;
        }
        if (MapCheckWalkMap(db, nFileNumber) != 0)
            return 1;
    }
    return 0;
}
