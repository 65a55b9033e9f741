// What a road area holds beside its graph, and the map-wide POI records: the first byte picks
// the reader (graphics record, extension header, extension record, brand table, POI
// structure), the rest is its stream. The road area, decode helper, brand table, extension
// header and graphics record they read against are fixed ones the map writer builds. A
// designed fatal end (a group id of 16 or more) is an ordinary result; only crashes, hangs and
// sanitizer reports are findings. With ZQ_FUZZ_SEED_DIR set, the harness writes its seeds.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/rawreader.h"
#include "lumora/base/tools/zqfixed.h"
#include "tests/fuzz/fuzzhost.h"
#include "tools/mapwriter/roadmap.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// A value is the first input byte modulo READERS and also the index into aSeeds and aszNames, so a
// new reader needs its place in all of them. READ_STRUCTURE has no case label of its own and is
// served by the default branch.
enum { READ_GFX, READ_EXTHEADER, READ_EXT, READ_BRANDS, READ_STRUCTURE, READERS };

// Built once by Fixed() and kept for the whole run, because inputs are decoded against these
// objects again and again. The seeds are the bare streams, without the selector byte.
struct FIXED {
    DECODEHELPER helper;
    AREA area;
    POIBRANDTABLE brands;
    AREAEXTHEADER header;
    AREAGFXDESC gfx;
    MAPBYTES aSeeds[READERS];
};

template <class OBJ, class READ> void ReadInto(OBJ* pObj, const MAPBYTES& bytes, READ read)
{
    RAWREADER reader;
    reader.InitBuffer(bytes.data(), DWORD(bytes.size()));
    read(pObj, reader);
}

// Callback that lets the graphics writer place a junction. The low 16 bits of the id are the
// index, so 0x10002 gives the third junction at 12800, 32000.
GEOCOORD Position(void* pContext, DWORD nId)
{
    const AREAPLAN& a = *static_cast<const AREAPLAN*>(pContext);
    const AREAJUNCPLAN& j = a.aJunctions.at(nId & 0xFFFF);
    return GEOCOORD(j.x, j.y);
}

// Builds everything on the first call, in order of need: the area decodes with the helper, and the
// graphics record reads against area, helper and brands.
FIXED* Fixed()
{
    static FIXED* pFixed = nullptr;
    if (pFixed)
        return pFixed;
    ZQInitMathTables();
    pFixed = new FIXED;
    DECODEHELPERPLAN plan;
    for (WORD& nEnd : plan.anLevelEnd)
        nEnd = 2;
    plan.aStreetTypes = {u"Street"};
    for (int n = 0; n <= 2; n++)
        plan.aJuncRules.push_back(JUNCRULE{BYTE(BitWidth(DWORD(n)) << 3), 5, 0, WORD(n)});
    for (int t = 0; t < SEGRULE_TABLES; t++) {
        SEGRULE rule = {};
        rule.Num_SpeedLimit = rule.nSpeedLimitOriginal = 50;
        rule.nFlags = SEGFLAG_CURVED;
        plan.aSegRules[t] = {rule};
    }
    AREAPLAN a;
    a.nArea = 1, a.nWest = 0, a.nNorth = 64000, a.nEast = 64000, a.nSouth = 0;
    // The fourth value matches the number of segments that meet at the junction: 1, 2 and 1 for
    // the two segments below, which share the middle one.
    a.aJunctions = {
        {640, 32000, 0, 1, 0, {}}, {6400, 32000, 0, 2, 0, {}}, {12800, 32000, 0, 1, 0, {}}};
    a.aSegments = {{0, 0, 0x10000, 0x10001, 0x10000, -1, 3},
                   {0, 0, 0x10001, 0x10002, 0x10000, -1, 0}};
    // The first segment gets two shape points, at x 1280 and 1920 between its ends at 640 and
    // 6400. The second has none, which covers the empty case.
    a.gfx.aShapes = {{{640 + 640, 32000 + 640}, {640 + 1280, 32000 - 128}}, {}};
    GFXROADPLAN road;
    road.anNameKey[0] = 3, road.nStreetType = 1, road.nLink = 0x20005;
    road.aSettlements = {4, 4}, road.aPostcodes = {9};
    a.gfx.aRoads = {road};
    std::vector<BRANDSETPLAN> aBrands = {{3, 1, {{u"", u""}, {u"Brand", u"b"}}}};
    // 15 is the highest group id that does not end the program. The brand set above starts with 3
    // and 1, the group and subgroup of the second POI only.
    for (WORD g : {0, 3, 15, 2}) {
        GFXPOIPLAN p;
        p.x = 64 * 20, p.y = 64000 - 64 * 20, p.nGroup = g, p.nSubGroup = 1, p.nBrand = 1;
        p.nSettlement = 4, p.nPostcode = 9, p.nNameKey = 5;
        a.gfx.aPois.push_back(p);
    }
    HOUSESIDEPLAN odd, list;
    odd.nType = 2, odd.nFirst = 1, odd.nLast = 301;
    list.nType = 4, list.aNumbers = {4, 2, 8};
    a.ext.aSides = {{odd, list}, {list, HOUSESIDEPLAN()}};
    a.ext.aNotes = {{1, 0, 1, 2}, {1, 1, 0, 3}};
    // Has to come after the area's graphics content is complete and before the helper is written,
    // since it changes the plan the helper is made from.
    AddGfxSymbols(&plan, {a});

    MAPBYTES helperBytes = WriteDecodeHelper(plan);
    DECODEHELPERINFO info;
    info.nMapId = plan.nMapId;
    ReadInto(&pFixed->helper, helperBytes,
             [&](DECODEHELPER* p, RAWREADER& r) { p->Read(r, info); });
    // WriteArea fills the layout, which the graphics and extension writers below take as input.
    AREALAYOUT layout;
    MAPBYTES areaBytes = WriteArea(a, plan, 16, &layout);
    ReadInto(&pFixed->area, areaBytes, [&](AREA* p, RAWREADER& r) {
        p->Decode(r, 1, &pFixed->helper, nullptr, AREADECODEINFO());
    });
    MAPBYTES* aSeeds = pFixed->aSeeds;
    aSeeds[READ_BRANDS] = WriteBrandTable(aBrands);
    ReadInto(&pFixed->brands, aSeeds[READ_BRANDS],
             [](POIBRANDTABLE* p, RAWREADER& r) { p->Read(r); });
    aSeeds[READ_GFX] = WriteGfxArea(a, layout, plan, aBrands, Position, &a);
    GFXREADINFO gfxInfo;
    gfxInfo.pBrands = &pFixed->brands;
    ReadInto(&pFixed->gfx, aSeeds[READ_GFX], [&](AREAGFXDESC* p, RAWREADER& r) {
        p->Read(r, pFixed->area, pFixed->helper, gfxInfo);
    });
    AREAEXTWRITER ext;
    // Header and record come from one writer after a single Collect, so the fixed header fits the
    // seed record.
    ext.Collect(a, layout);
    aSeeds[READ_EXTHEADER] = ext.WriteHeader();
    ReadInto(&pFixed->header, aSeeds[READ_EXTHEADER],
             [](AREAEXTHEADER* p, RAWREADER& r) { p->Read(r); });
    aSeeds[READ_EXT] = ext.WriteRecord(a, layout, {0, 1, 2, 3});
    // These point into aPois, which must not grow until the structure is written.
    std::vector<GFXPOIPLAN*> aNumbered;
    for (GFXPOIPLAN& p : a.gfx.aPois)
        aNumbered.push_back(&p);
    aSeeds[READ_STRUCTURE] = WritePoiStructure(aNumbered, aBrands);
    return pFixed;
}

// Each stream is written twice behind its selector byte, once whole and once cut to half: a
// 99-byte stream gives files of 100 and 50 bytes. A file that cannot be opened is skipped.
void WriteSeeds(const char* szDir)
{
    static const char* const aszNames[READERS] = {"gfx", "extheader", "ext", "brands", "structure"};
    for (int r = 0; r < READERS; r++) {
        MAPBYTES seed = {BYTE(r)};
        seed.insert(seed.end(), Fixed()->aSeeds[r].begin(), Fixed()->aSeeds[r].end());
        for (int nCut = 0; nCut < 2; nCut++) {
            std::string sPath = std::string(szDir) + "/" + aszNames[r] + (nCut ? "_cut" : "");
            size_t nSize = nCut ? seed.size() / 2 : seed.size();
            if (FILE* f = fopen(sPath.c_str(), "wb")) {
                fwrite(seed.data(), 1, nSize, f);
                fclose(f);
            }
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool bSeeds = false;
    if (!bSeeds) {
        bSeeds = true;
        if (const char* szDir = getenv("ZQ_FUZZ_SEED_DIR"))
            WriteSeeds(szDir);
    }
    // The selector byte is required, but the stream after it may be empty.
    if (nSize < 1 || nSize > (1u << 20))
        return 0;
    // Fetched before fatal ends are caught, so that one raised while building the fixed objects
    // does not pass for an ordinary result.
    FIXED* f = Fixed();
    RAWREADER reader;
    reader.InitBuffer(pData + 1, DWORD(nSize - 1));
    FuzzCatchFatalBegin();
    try {
        // A first byte of 7 gives 7 % 5 = 2, the extension record. The seeds' bytes 0 to 4 select
        // themselves.
        switch (pData[0] % READERS) {
        case READ_GFX: {
            AREAGFXDESC gfx;
            GFXREADINFO info;
            info.pBrands = &f->brands;
            if (gfx.Read(reader, f->area, f->helper, info)) {
                // Every index the accepted record holds is followed, so that a bad one shows up as
                // a bad memory access.
                for (int i = 0; i < gfx.nRoadCnt; i++) {
                    const GFXROAD* r = gfx.GetRoad(i);
                    for (DWORD k = 0; k < r->nSettlementCount; k++)
                        gfx.GetSettlement(r, k);
                }
                for (int i = 0; i < gfx.lShapes.GetCount(); i++)
                    for (DWORD k = 0; k < gfx.GetShape(i)->nPoints; k++)
                        gfx.GetPoint(gfx.GetShape(i)->nFirst + k);
            }
            break;
        }
        case READ_EXTHEADER: {
            AREAEXTHEADER header;
            header.Read(reader);
            break;
        }
        case READ_EXT: {
            AREAEXT ext;
            AREAEXTREADINFO info;
            info.pGfx = &f->gfx;
            info.nVersion = 97;
            info.nMapId = 4u << 25;
            if (ext.Read(reader, f->area, f->helper, f->header, info)) {
                // Segments come from the fixed area, not the input. The answers are dropped, as
                // only the lookups themselves are under test.
                for (int s = 0; s < f->area.GetSegNum(); s++) {
                    for (bool bFirst : {true, false}) {
                        int32_t a, b;
                        ext.GetHouseNumberRange(s, bFirst, &a, &b);
                        ext.GetHouseNumberAt(s, bFirst, 40000, &a);
                        ext.FindHouseNumber(s, bFirst, 7, &a, &b);
                    }
                }
            }
            break;
        }
        case READ_BRANDS: {
            POIBRANDTABLE brands;
            brands.Read(reader);
            break;
        }
        default: {
            POISTRUCTURE structure;
            structure.Read(reader);
            break;
        }
        }
    } catch (const FUZZFATAL&) {
    }
    // Reached both after a normal read and after a caught fatal end, so catching is switched off
    // either way.
    FuzzCatchFatalEnd();
    return 0;
}
