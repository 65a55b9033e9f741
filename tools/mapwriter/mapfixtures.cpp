// The fixture maps of the tests and of `zq_maptool fixtures`: maps of levels 2 and 3, plain and
// as set members, and broken variants of each fault the reader must catch.
#include "tools/mapwriter/mapwriter.h"

#include <cstring>

static const char* const szStyleText = "[style]\nname=fixture\n";

// A level-2 map: ids from 0xC8000000 up.
static MAPSPEC Level2Spec()
{
    MAPSPEC spec;
    spec.nMapId = 0xC8000400 | (1 << 3);
    spec.sLanguage = "german";
    spec.sStyleText = szStyleText;
    return spec;
}

static MAPSPEC Level3Spec(DWORD nMapId, DWORD nVersion)
{
    MAPSPEC spec;
    spec.nMapId = nMapId;
    spec.nVersion = nVersion;
    spec.sLanguage = "english US";
    spec.bQuoteLanguage = true;
    spec.sStyleText = szStyleText;
    spec.nFillerBytes = 20000; // the map spans three pages
    return spec;
}

static MAPBYTES Cut(MAPBYTES bytes, size_t n)
{
    bytes.resize(n);
    return bytes;
}

static void AddBroken(std::vector<MAPFIXTURE>& a, const char* szName, MAPBYTES bytes)
{
    a.push_back({szName, std::move(bytes), false});
}

std::vector<MAPFIXTURE> BuildMapFixtures()
{
    std::vector<MAPFIXTURE> a;
    MAPLAYOUT layout;
    MAPBYTES level3 = WriteMap(Level3Spec(0x00400400, 101), &layout);
    a.push_back({"level2.tzq", WriteMap(Level2Spec()), true});
    a.push_back({"level3_v101.tzq", level3, true});
    MAPSPEC v96;
    v96.nVersion = 96;
    a.push_back({"level3_v96.tzq", WriteMap(v96), true});
    MAPSPEC tables = Level2Spec();
    tables.aTables[0].aPages =
        MakeTextPages({u"Hauptstra\u00DFe", u"~Am Markt~", u"Main St [Hauptstr]"});
    tables.aTables[1].aPages = MakeTextPages({u"10115", u"80331"});
    tables.aTables[2].aPages = MakeSettlementPages({{u"Berlin", 0, 0, 0}, {u"Mitte", 2, 1, 1}});
    tables.aTables[3].aPages = MakePoiPages({{0x00010002, 1, 1, u"12", u"+49 30 1234", u""}});
    a.push_back({"tables.tzq", WriteMap(tables), true});
    a.push_back({"set.tzq",
                 WriteMapSet({WriteMap(Level3Spec(0x00800400, 100)),
                              WriteMap(Level3Spec(0x00C00400, 101))}),
                 true});

    AddBroken(a, "cut_100.tzq", Cut(level3, 100));
    AddBroken(a, "cut_271.tzq", Cut(level3, 271));
    AddBroken(a, "cut_in_style.tzq", Cut(level3, (layout.nStyleStart + layout.nStyleEnd) / 2));
    AddBroken(a, "cut_style_end.tzq", Cut(level3, layout.nStyleEnd - 1));
    MAPBYTES bytes = level3;
    PutWord(bytes, MAPH_MAGIC, MAP_MAGIC ^ 1);
    AddBroken(a, "bad_magic.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_VERSION, MAP_VERSION_MIN - 1);
    AddBroken(a, "bad_version_low.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_VERSION, MAP_VERSION_MAX + 1);
    AddBroken(a, "bad_version_high.tzq", bytes);
    bytes = level3;
    for (DWORD i = MAP_LANGUAGE_NAME_AT; i < MAP_HEADER_BLOCK_BYTES; i++)
        bytes[i] = 'x';
    AddBroken(a, "name_without_zero.tzq", bytes);
    bytes = level3; // a name whose TMC word would run past the block
    for (DWORD i = MAP_LANGUAGE_NAME_AT; i < MAP_HEADER_BLOCK_BYTES - 3; i++)
        bytes[i] = 'x';
    bytes[MAP_HEADER_BLOCK_BYTES - 3] = 0;
    AddBroken(a, "name_tmc_outside.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_DECODEHELPER, DWORD(level3.size()) + 1);
    AddBroken(a, "style_past_end.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_STYLE, layout.nStyleEnd);
    PutWord(bytes, MAPH_DECODEHELPER, layout.nStyleStart);
    AddBroken(a, "style_reversed.tzq", bytes);
    bytes = level3;
    PutWord(bytes, MAPH_DECODEHELPER, layout.nStyleStart + 5);
    AddBroken(a, "lzma_short.tzq", bytes);
    bytes = level3;
    for (DWORD i = layout.nStyleStart + LZMABLOCK_HEADER_BYTES; i < layout.nStyleEnd; i++)
        bytes[i] ^= 0xA5;
    AddBroken(a, "lzma_corrupt.tzq", bytes);
    bytes = level3;
    bytes[layout.nStyleStart] = 4 + 9 * 1; // lc 4 + lp 1: more than liblzma decodes
    AddBroken(a, "lzma_lclp.tzq", bytes);
    bytes = level3;
    bytes[layout.nStyleStart + 5] = BYTE(strlen(szStyleText) + 1); // claims more than it holds
    AddBroken(a, "lzma_too_long.tzq", bytes);
    return a;
}
