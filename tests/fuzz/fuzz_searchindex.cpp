// The search index records. The first byte picks the reader and the fixture index it reads
// with: a descriptor list (byte % 4 == 0), an index header of a fixture descriptor and type
// (1; bit 4: an inline list), an NLET block under the fixture's trie header (2; bit 4:
// its first block), or a record block of one of the
// four record types under the matching fixture header (3). The fixture is a writer-built map
// with a place trie, a UK postcode index, a POI index and street indexes. Whatever the bytes,
// reading answers; the designed fatal ends (an unknown record type, a place record of group
// 3, an alias beyond the lists) are the only others, and what was read stays in range. UK
// postcode blocks are also read for their positions.
// With ZQ_SEARCHINDEX_SEEDS set to a folder, the first call writes the seed corpus there.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/rawreader.h"
#include "gpslib/geodb/searchindex.h"
#include "gpslib/geodb/suk7table.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/languagecfg.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/fuzz/fuzzhost.h"
#include "tests/fuzz/fuzzmap.h"
#include "tools/mapwriter/gridmap.h"
#include "tools/mapwriter/indexwriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
SEARCHPLAN FixturePlan()
{
    SEARCHPLAN plan;
    std::vector<NAMEDRECORDPLAN> aPlaces;
    const char16_t* apNames[] = {u"Bad Ems", u"Bad Tölz", u"Berlin", u"Bern",
                                 u"Bonn",    u"Bremen",   u"Ems",    u"Essen"};
    for (DWORD i = 0; i < 8; i++) {
        NAMEDRECORDPLAN n;
        n.sName = apNames[i];
        n.rec.nKey = i + 1, n.rec.nGroup = int(i % 3), n.rec.nParent = i % 3 ? i : 0;
        aPlaces.push_back(n);
    }
    INDEXER indexer;
    indexer.ParseTables(u"", u" -", u"");
    plan.places = BuildWordIndex(RECTYPE_PLACE, aPlaces, indexer);
    plan.places.nMaxBlockWords = 2, plan.places.nMinChildWords = 1;
    std::vector<UKPOSTCODEPLAN> aUK;
    for (int i = 0; i < 40; i++)
        aUK.push_back({u"AB" + std::u16string(1, char16_t('0' + i % 10)) + u" " +
                           std::u16string(1, char16_t('A' + i / 10)) + u"X",
                       64 * i, -64 * i});
    plan.uk = BuildUK7Index(aUK);
    INDEXPLAN poi;
    poi.nType = RECTYPE_POI;
    for (int i = 0; i < 5; i++) {
        INDEXRECORDPLAN r;
        r.nKey = DWORD(i), r.x = 64000 + 256 * i, r.y = 192000 - 256 * i, r.nMask = 1u << i;
        poi.aWords.push_back({u"fuel" + std::u16string(1, char16_t('a' + i)), {r}});
    }
    plan.aPoiIndexes = {poi};
    plan.setTree.bIndex = true;
    STREETINDEXPLAN s1, s2;
    s1.nId = 1, s1.index.nType = RECTYPE_STREET;
    for (DWORD i = 0; i < 3; i++) {
        INDEXRECORDPLAN r;
        r.nKey = 0x10000 | i, r.v = i, r.nMask = 1;
        s1.index.aWords.push_back({u"row" + std::u16string(1, char16_t('0' + i)), {r}});
    }
    s2.nId = 2, s2.index.bInline = true, s2.index.aInlineStreets = {0x10000, 0x10003};
    plan.aSettlements = {s1, s2};
    plan.aSettlementAliases = {{5, 1}};
    return plan;
}

void WriteSeed(const char* szDir, const char* szName, BYTE nSelector, const BYTE* pData,
               size_t nSize)
{
    std::string sPath = std::string(szDir) + "/" + szName;
    FILE* f = fopen(sPath.c_str(), "wb");
    if (!f)
        return;
    fwrite(&nSelector, 1, 1, f);
    fwrite(pData, 1, nSize, f);
    fclose(f);
}

void WriteSeeds(const char* szDir, const MAPBYTES& bytes, const SEARCHLAYOUT& layout)
{
    auto at = [&](DWORD nOffset) { return &bytes[nOffset]; };
    auto len16 = [&](DWORD nOffset) { return DWORD(ReadLE16(at(nOffset))); };
    WriteSeed(szDir, "desclist", 0, at(layout.nDescList + 4), ReadLE32(at(layout.nDescList)));
    WriteSeed(szDir, "header_places", 1 | (0 << 2), at(layout.places.nHeaderOffset + 2),
              len16(layout.places.nHeaderOffset));
    WriteSeed(szDir, "header_inline", 1 | (2 << 2) | 16,
              at(layout.aSettlements[1].nHeaderOffset + 2),
              len16(layout.aSettlements[1].nHeaderOffset));
    WriteSeed(szDir, "header_poi", 1 | (1 << 2), at(layout.aPoiIndexes[0].nHeaderOffset + 2),
              len16(layout.aPoiIndexes[0].nHeaderOffset));
    // The first NLET block and the first record block of each fixture index.
    GEODB* pDB = theGeoDB;
    const DWORD aIds[4] = {IndexId(0, 1), IndexId(1, 0), IndexId(2, 1), IndexId(0, 2)};
    const char* aszNames[4] = {"records_place", "records_poi", "records_street", "records_uk"};
    for (int t = 0; t < 4; t++) {
        ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, aIds[t]);
        if (t == 0)
            WriteSeed(szDir, "nlet_root", 2 | 16, at(pHeader->lNLETOffsets[0]),
                      pHeader->lNLETOffsets[1] - pHeader->lNLETOffsets[0]);
        DWORD nAt = pHeader->lRecOffsets[0];
        WriteSeed(szDir, aszNames[t], BYTE(3 | (t << 2)), at(nAt + 2), len16(nAt));
        pDB->ReleaseObject(pHeader);
    }
}

GEODB* Database()
{
    static GEODB* pDB = nullptr;
    if (pDB)
        return pDB;
    FuzzStartMapState();
    GRIDMAPPLAN gp;
    gp.nCols = gp.nRows = 1;
    GRIDMAP grid = BuildGridMap(gp);
    grid.map.nVersion = 100;
    grid.roads.search = FixturePlan();
    ROADMAPLAYOUT layout;
    MAPBYTES bytes = WriteRoadMap(grid.map, grid.roads, &layout);
    pDB = FuzzOpenMap("search.tzq", bytes.data(), bytes.size());
    if (const char* szSeeds = getenv("ZQ_SEARCHINDEX_SEEDS"))
        WriteSeeds(szSeeds, bytes, layout.search);
    return pDB;
}

const DWORD aHeaders[4] = {IndexId(0, 1), IndexId(1, 0), IndexId(2, 1), IndexId(0, 2)};

void ReadDescList(RAWREADER& reader, const INDEXROOT& root)
{
    INDEXDESCLIST list;
    if (!list.Read(reader, 1000, reader.GetSize(), root, 20, 20))
        return;
    for (DWORD nId = 0; nId < 8; nId++) {
        list.FindSettlementIndex(nId);
        list.FindPostcodeIndex(nId);
        bool bPostcode;
        list.FindByNLETBlock(nId * 3, &bPostcode);
        list.FindByRecBlock(nId * 3, &bPostcode);
    }
}

void ReadHeader(RAWREADER& reader, int nSelector, GEODB* pDB)
{
    // The block counts of the fixture's index of that type, or none (an inline list).
    int nType = nSelector >> 2 & 3;
    INDEXDESC desc = {};
    if (!(nSelector & 16)) {
        ONEINDEXHEADER* pFixture = pDB->GetIndexHeader(0, aHeaders[nType]);
        desc.nNLETCount = WORD(pFixture->GetNLETCount());
        desc.nRecBlockCount = WORD(pFixture->GetRecBlockCount());
        pDB->ReleaseObject(pFixture);
    }
    ONEINDEXHEADER header;
    if (!header.Read(reader, desc, nType, 1000, reader.GetSize(), 20))
        return;
    if (header.pInline) {
        RECORDLIST l;
        header.pInline->Lookup(u"r", &l, pDB->pIndexer);
    }
}

void ReadNLET(RAWREADER& reader, int nSelector, GEODB* pDB, const INDEXROOT& root)
{
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, aHeaders[0]);
    NLETBLOCK block;
    if (block.Read(reader, *pHeader, root, (nSelector & 16) != 0)) {
        if (block.ChildFirst < block.First || block.End < block.ChildFirst)
            abort();
        for (int i = 0; i < block.Entries.GetCount(); i++)
            if (block.Entries[i].nText >= DWORD(block.lChars.GetCount()))
                abort();
    }
    pDB->ReleaseObject(pHeader);
}

void ReadRecords(const uint8_t* pData, size_t nSize, int nSelector, GEODB* pDB)
{
    int nType = nSelector >> 2 & 3;
    ONEINDEXHEADER* pHeader = pDB->GetIndexHeader(0, aHeaders[nType]);
    RECORDREADER reader;
    reader.OpenBuffer(pData, DWORD(nSize), nType, pHeader);
    if (nType == RECTYPE_UK7ZIP)
        reader.SkipUK7Start();
    INDEXRECORD rec;
    for (int i = 0; i < INDEX_RECORDS_PER_BLOCK && reader.Read(&rec); i++) {
    }
    reader.Close();
    pDB->ReleaseObject(pHeader);
    // A UK postcode block's positions, as the postcode table reads them.
    for (DWORD n = 0; nType == RECTYPE_UK7ZIP && n < INDEX_RECORDS_PER_BLOCK; n += 37) {
        RAWREADER positions;
        positions.InitBuffer(pData, DWORD(nSize));
        GEOCOORD pos;
        if (!DecodeUK7Position(positions, n, &pos))
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > (1u << 16))
        return 0;
    GEODB* pDB = Database();
    INDEXROOT* pRoot = pDB->GetIndexRoot(0);
    RAWREADER reader;
    reader.InitBuffer(pData + 1, DWORD(nSize - 1));
    FuzzCatchFatalBegin();
    try {
        switch (pData[0] & 3) {
        case 0:
            ReadDescList(reader, *pRoot);
            break;
        case 1:
            ReadHeader(reader, pData[0], pDB);
            break;
        case 2:
            ReadNLET(reader, pData[0], pDB, *pRoot);
            break;
        default:
            ReadRecords(pData + 1, nSize - 1, pData[0], pDB);
            break;
        }
    } catch (const FUZZFATAL&) {
    }
    FuzzCatchFatalEnd();
    pDB->ReleaseObject(pRoot);
    return 0;
}
