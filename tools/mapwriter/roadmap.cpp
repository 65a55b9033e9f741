/*
 * Assembles a complete road map around the front part that WriteMap delivers. WriteRoadMap appends
 * one section after the other and patches each header word with the length reached so far, so the
 * order of the appends is the file layout. The decode helper must be complete before any area is
 * encoded with it, and the road areas come before the graphics and extension records, which use
 * their layouts. POI numbers are settled in between, because the POI table, the POI structure and
 * the extension records all depend on them. The tree and descriptor writers at the end turn plans
 * into bytes that a caller can put into those plans.
 */
#include "tools/mapwriter/roadmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

static void Append(MAPBYTES& bytes, const MAPBYTES& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The offset the next appended section will get, so it must be taken before the Append.
static DWORD Here(const MAPBYTES& bytes)
{
    return DWORD(bytes.size());
}

// Writes the directory without its length word, which WriteRoadMap puts in front. The descriptor
// data is appended as it is, behind the last tree.
MAPBYTES WriteTreeDirectory(const TREEDIRPLAN& plan)
{
    if (plan.aLevelTrees.size() != plan.aLevels.size())
        throw std::runtime_error("one level tree per level");
    BITWRITER w;
    w.WriteInt(DWORD(plan.MapNW.gpHorizontal)).WriteInt(DWORD(plan.MapNW.gpVertical));
    w.WriteInt(DWORD(plan.MapSE.gpHorizontal)).WriteInt(DWORD(plan.MapSE.gpVertical));
    w.WriteByte(DWORD(plan.aLevels.size())).WriteByte(DWORD(plan.aZones.size()));
    w.WriteInt(plan.nTotal);
    for (const SAREALEVEL& level : plan.aLevels)
        w.WriteInt(level.LevelValue).WriteInt(level.LevelScaleLimit).WriteInt(level.nAreaDescNum);
    // WriteSAreaDesc derives its zone width with the same BitWidth call, so it must be given the
    // same number of zones.
    int nZoneBits = BitWidth(DWORD(plan.aZones.size()));
    for (const ZONEPLAN& zone : plan.aZones) {
        for (DWORD nScale : zone.aScale)
            w.WriteInt(nScale);
        w.WriteBits(zone.nValue, nZoneBits);
        w.WriteString(zone.sName.c_str());
    }
    // The offsets below are computed from whole bytes, so the zone bits have to be closed first.
    w.AlignToByte();
    // Offsets count from the length word; the trees follow the offsets directly.
    DWORD nAt = 4 + w.GetByteCount() + 4 * DWORD(plan.aLevels.size() + 1);
    // One offset per level and a last one for the end of the trees. With 100 bytes so far and
    // trees of 50 and 30 bytes, the first is 4 + 100 + 12 = 116, then come 166 and 196; the
    // descriptor data starts at 196.
    for (const MAPBYTES& tree : plan.aLevelTrees) {
        w.WriteInt(nAt);
        nAt += DWORD(tree.size());
    }
    w.WriteInt(nAt);
    MAPBYTES bytes = BytesOf(w);
    for (const MAPBYTES& tree : plan.aLevelTrees)
        Append(bytes, tree);
    Append(bytes, plan.descriptorData);
    return bytes;
}

// Splits the entries into blocks of OFFSETBLOCK_ENTRIES and pads each with zeros to the stride, so
// block k starts k * OFFSETBLOCK_STRIDE behind the table's start. The last block may hold fewer
// entries but takes the same space.
static void WriteOffsetTable(MAPBYTES& bytes, const std::vector<DWORD>& aEntries)
{
    for (size_t nFirst = 0; nFirst < aEntries.size(); nFirst += OFFSETBLOCK_ENTRIES) {
        size_t nEnd = std::min(aEntries.size(), nFirst + OFFSETBLOCK_ENTRIES);
        std::vector<DWORD> aBlock(aEntries.begin() + long(nFirst), aEntries.begin() + long(nEnd));
        MAPBYTES block = WriteOffsetBlock(aBlock);
        block.resize(OFFSETBLOCK_STRIDE, 0);
        Append(bytes, block);
    }
}

// Where the plan's junctions lie once snapped, by stored id.
struct POSITIONS {
    const ROADMAPPLAN* pRoads;
    const ROADMAPLAYOUT* pLayout;
};

// Callback for WriteGfxArea. The upper 16 bits of the id are the area number and the lower 16 the
// junction's index as stored, which can differ from its place in the plan; the area layout is
// therefore searched backwards, from stored index to plan index. The layouts must be filled by
// WriteArea before this is called.
static GEOCOORD StoredPosition(void* pContext, DWORD nStoredId)
{
    const POSITIONS& p = *static_cast<const POSITIONS*>(pContext);
    for (size_t a = 0; a < p.pRoads->aAreas.size(); a++) {
        const AREAPLAN& area = p.pRoads->aAreas[a];
        if (area.nArea != nStoredId >> 16)
            continue;
        const std::vector<int>& aIndex = p.pLayout->aAreaLayouts[a].aJunctionIndex;
        for (size_t j = 0; j < aIndex.size(); j++) {
            if (DWORD(aIndex[j]) != (nStoredId & 0xFFFF))
                continue;
            // Positions are snapped to steps of 64 from the area's northwest corner, rounding
            // towards it. With nWest 1000, x = 1200 becomes 1000 + 3 * 64 = 1192; with nNorth
            // 5000, y = 4900 becomes 5000 - 64 = 4936.
            const AREAJUNCPLAN& junc = area.aJunctions[j];
            return GEOCOORD(area.nWest + (junc.x - area.nWest) / 64 * 64,
                            area.nNorth - (area.nNorth - junc.y) / 64 * 64);
        }
    }
    throw std::runtime_error("a curved segment starts at a junction no area holds");
}

// Records 1..nLast of one kind behind their offset table; entry n is where record n ends.
static void WriteRecordTable(MAPBYTES& bytes, const std::vector<MAPBYTES>& aRecords,
                             DWORD nTableWord, DWORD nBaseWord, DWORD* pBase,
                             std::vector<DWORD>* pEnds)
{
    // Record n lies between entries n - 1 and n. Sizes 0, 10, 0, 5 give the entries 0, 10, 10, 15,
    // so an absent record shows as two equal entries. Record 0 is not counted and must be empty.
    std::vector<DWORD> aEntries(aRecords.size(), 0);
    for (size_t n = 1; n < aRecords.size(); n++)
        aEntries[n] = aEntries[n - 1] + DWORD(aRecords[n].size());
    PutWord(bytes, nTableWord, Here(bytes));
    WriteOffsetTable(bytes, aEntries);
    *pBase = Here(bytes);
    // Entries count from this base, just behind the offset table, while pEnds receives offsets
    // from the start of the map.
    PutWord(bytes, nBaseWord, *pBase);
    for (size_t n = 0; n < aRecords.size(); n++) {
        Append(bytes, aRecords[n]);
        pEnds->push_back(*pBase + aEntries[n]);
    }
}

// Stores only counts, not the POIs themselves. The maps run through groups and subgroups in the
// same ascending order in which NumberRoadMapPois sorts, so adding up the counts gives the first
// number of every group, subgroup and brand. Changing one order without the other would break that
// link.
MAPBYTES WritePoiStructure(const std::vector<GFXPOIPLAN*>& aPois,
                           const std::vector<BRANDSETPLAN>& aBrands)
{
    // (group, subgroup) -> counts per brand, in number order.
    std::map<int, std::map<int, std::vector<DWORD>>> groups;
    for (const GFXPOIPLAN* p : aPois) {
        std::vector<DWORD>& counts = groups[p->nGroup][p->nSubGroup];
        // Where the brand table has no list for the subgroup, the POIs are all counted under 0,
        // whatever brand they name.
        size_t nBrand = GfxPoiStoresBrand(aBrands, p->nGroup, p->nSubGroup) ? p->nBrand : 0;
        // Brands without POIs get a count of 0 so that the position in the list stays the brand
        // number: two POIs of brand 0 and one of brand 3 give 2, 0, 0, 1.
        if (counts.size() <= nBrand)
            counts.resize(nBrand + 1, 0);
        counts[nBrand]++;
    }
    BITWRITER w;
    w.WriteBits(DWORD(groups.size()), 8);
    for (const auto& group : groups) {
        w.WriteBits(DWORD(group.first), 8).WriteBits(DWORD(group.second.size()), 8);
        for (const auto& sub : group.second) {
            w.WriteBits(DWORD(sub.first), 8);
            bool bSplit = GfxPoiStoresBrand(aBrands, WORD(group.first), WORD(sub.first));
            // The bit tells the two forms apart: 1 is followed by the number of counts and one
            // count per brand, 0 by a single total.
            w.WriteBits(bSplit ? 1 : 0, 1);
            if (bSplit) {
                WriteVar(w, DWORD(sub.second.size()), 7, 8);
                for (DWORD n : sub.second)
                    WriteVar(w, n, 7, 8);
            } else {
                WriteVar(w, sub.second.empty() ? 0 : sub.second[0], 7, 8);
            }
        }
    }
    return BytesOf(w);
}

// The brand table as written: pair 0 of every list is the empty "no brand" entry.
static std::vector<BRANDSETPLAN> WrittenBrands(const ROADMAPPLAN& roads)
{
    // Works on a copy. The extra entry moves the planned pairs up by one, so brand 1 is the first
    // pair of the plan and 0 stands for no brand.
    std::vector<BRANDSETPLAN> aBrands = roads.aBrands;
    for (BRANDSETPLAN& set : aBrands)
        set.aPairs.insert(set.aPairs.begin(), {u"", u""});
    return aBrands;
}

// Fills both directions: aPoisByNumber leads from a number to area and POI, aPoiNumbers from area
// and POI to the number. Earlier contents are dropped, so it can be called again on the same
// layout.
void NumberRoadMapPois(const ROADMAPPLAN& roads, ROADMAPLAYOUT* pLayout)
{
    // POI numbers run by group, subgroup and brand.
    std::vector<BRANDSETPLAN> aBrands = WrittenBrands(roads);
    std::vector<std::pair<size_t, size_t>>& aOrder = pLayout->aPoisByNumber;
    std::vector<std::vector<DWORD>>& aNumbers = pLayout->aPoiNumbers;
    aOrder.clear();
    aNumbers.assign(roads.aAreas.size(), {});
    for (size_t a = 0; a < roads.aAreas.size(); a++) {
        for (size_t i = 0; i < roads.aAreas[a].gfx.aPois.size(); i++)
            aOrder.push_back({a, i});
        aNumbers[a].resize(roads.aAreas[a].gfx.aPois.size());
    }
    auto poiOf = [&](const std::pair<size_t, size_t>& n) -> const GFXPOIPLAN& {
        return roads.aAreas[n.first].gfx.aPois[n.second];
    };
    // The stable sort keeps POIs with equal keys in plan order, so the same plan gets the same
    // numbers each time.
    std::stable_sort(aOrder.begin(), aOrder.end(), [&](const auto& a, const auto& b) {
        const GFXPOIPLAN &pa = poiOf(a), &pb = poiOf(b);
        int nBrandA = GfxPoiStoresBrand(aBrands, pa.nGroup, pa.nSubGroup) ? pa.nBrand : 0;
        int nBrandB = GfxPoiStoresBrand(aBrands, pb.nGroup, pb.nSubGroup) ? pb.nBrand : 0;
        return std::make_tuple(pa.nGroup, pa.nSubGroup, nBrandA) <
               std::make_tuple(pb.nGroup, pb.nSubGroup, nBrandB);
    });
    // With bPoiLinksBeyondTable the numbers are shifted past the end of the table: five POIs get 5
    // to 9 instead of 0 to 4. aPoisByNumber is not shifted, so the table itself stays as it is.
    for (size_t n = 0; n < aOrder.size(); n++)
        aNumbers[aOrder[n].first][aOrder[n].second] =
            DWORD(n) + (roads.bPoiLinksBeyondTable ? DWORD(aOrder.size()) : 0);
}

MAPBYTES WriteRoadMap(const MAPPLAN& map, const ROADMAPPLAN& roads, ROADMAPLAYOUT* pLayout)
{
    ZQSYSTEMHEAPSCOPE systemHeap;
    // WriteMap would put the filler directly behind the style, ahead of every section appended
    // here.
    if (map.nFillerBytes)
        throw std::runtime_error("a road map has no filler");
    ROADMAPLAYOUT layout;
    MAPPLAN head = map; // the data tables follow the road records
    // With all four tables empty, WriteMap writes none of them and leaves their header words 0
    // until they are patched below.
    for (DATATABLEPLAN& table : head.aTables)
        table = DATATABLEPLAN();
    MAPLAYOUT mapLayout;
    MAPBYTES bytes = WriteMap(head, &mapLayout);
    // The version, map id and tree block sizes of the caller's helper are replaced, so they match
    // the header and the blocks that are really appended.
    DECODEHELPERPLAN helper = roads.helper;
    helper.nVersion = map.nVersion;
    helper.nMapId = map.nMapId;
    helper.aTreeBlockBytes.clear();
    for (const MAPBYTES& block : roads.aTreeBlocks)
        helper.aTreeBlockBytes.push_back(DWORD(block.size()));
    // Must come before WriteDecodeHelper and before the areas are written, since the stored helper
    // and the one used for encoding have to be the same.
    AddGfxSymbols(&helper, roads.aAreas);

    layout.nHelperStart = Here(bytes);
    PutWord(bytes, MAPH_DECODEHELPER, layout.nHelperStart);
    Append(bytes, WriteDecodeHelper(helper));
    layout.nHelperEnd = layout.nIdTableStart = Here(bytes);
    PutWord(bytes, MAPH_IDTABLE, layout.nIdTableStart);

    BITWRITER ids;
    // The count is written even when it is 0. The key table below differs: without keys it takes
    // no bytes, and its start and end are equal.
    ids.WriteWord(DWORD(roads.aBorderJunctions.size()));
    for (const BORDERJUNCTION& r : roads.aBorderJunctions)
        ids.WriteInt(r.nLocalId)
            .WriteInt(r.nGlobalId)
            .WriteInt(DWORD(r.x))
            .WriteInt(DWORD(r.y))
            .WriteInt(r.Flags);
    Append(bytes, BytesOf(ids));

    layout.nKeyTableStart = Here(bytes);
    PutWord(bytes, MAPH_KEYTABLE, layout.nKeyTableStart);
    if (!roads.aKeys.empty()) {
        BITWRITER keys;
        keys.WriteWord(DWORD(roads.aKeys.size()));
        for (const SETTLEMENTKEY& k : roads.aKeys)
            keys.WriteInt(k.LocalKey).WriteInt(k.CountryKey);
        Append(bytes, BytesOf(keys));
    }
    layout.nKeyTableEnd = Here(bytes);
    PutWord(bytes, MAPH_AREATREES, layout.nKeyTableEnd);
    for (const MAPBYTES& block : roads.aTreeBlocks)
        Append(bytes, block);

    // Road areas and their offsets: entry n is where area n ends, counted from the base.
    DWORD nLast = helper.anLevelEnd[TREELEVELS - 1];
    // Indexed by area number, which starts at 1, so slot 0 stays empty, as do the numbers the plan
    // has no area for.
    std::vector<MAPBYTES> aRecords(size_t(nLast) + 1);
    layout.aAreaLayouts.resize(roads.aAreas.size());
    for (size_t i = 0; i < roads.aAreas.size(); i++) {
        const AREAPLAN& area = roads.aAreas[i];
        // Guards the index into aRecords and also into aGfx and aExt, which have the same size and
        // are filled without a further check.
        if (area.nArea < 1 || area.nArea > nLast)
            throw std::runtime_error("area index outside the levels");
        // Fills in the area layout as well, with the stored junction indexes that StoredPosition
        // and the later records look up.
        aRecords[area.nArea] = WriteArea(area, helper, 16, &layout.aAreaLayouts[i]);
    }
    layout.nOffsetBlocks = Here(bytes);
    WriteRecordTable(bytes, aRecords, MAPH_OFFSETS0, MAPH_OFFSETS0_BASE, &layout.nAreaBase,
                     &layout.aAreaEnd);

    std::vector<BRANDSETPLAN> aBrands = WrittenBrands(roads);
    // Needs only the plan, but has to run before the POI table, the POI structure and the
    // extension records are made.
    NumberRoadMapPois(roads, &layout);
    const std::vector<std::pair<size_t, size_t>>& aOrder = layout.aPoisByNumber;
    std::vector<GFXPOIPLAN*> aNumbered;
    std::vector<POIENTRY> aPoiEntries;
    for (size_t n = 0; n < aOrder.size(); n++) {
        const GFXPOIPLAN& p = roads.aAreas[aOrder[n].first].gfx.aPois[aOrder[n].second];
        // The cast only satisfies the parameter type; WritePoiStructure reads through these
        // pointers and changes nothing.
        aNumbered.push_back(const_cast<GFXPOIPLAN*>(&p));
        // Area number above, index of the POI within its area below: POI 2 of area 5 is
        // 0x00050002. Entries are added in number order, so entry n describes POI n.
        DWORD nLocation = (roads.aAreas[aOrder[n].first].nArea << 16) | DWORD(aOrder[n].second);
        aPoiEntries.push_back(
            {nLocation, p.nStreetType, p.nStreetKey, p.sHouseNumber, p.sPhone, p.sThird});
    }

    POSITIONS positions = {&roads, &layout};
    std::vector<MAPBYTES> aGfx(size_t(nLast) + 1), aExt(size_t(nLast) + 1);
    AREAEXTWRITER extWriter;
    for (size_t i = 0; i < roads.aAreas.size(); i++) {
        const AREAPLAN& area = roads.aAreas[i];
        aGfx[area.nArea] =
            WriteGfxArea(area, layout.aAreaLayouts[i], helper, aBrands, StoredPosition, &positions);
        // Areas are collected in one pass and their extension records written in a second, so
        // every Collect comes before the first WriteRecord. Areas of a class above 3 take part in
        // neither and keep an empty record.
        if (PlanAreaClass(helper, area.nArea) <= 3)
            extWriter.Collect(area, layout.aAreaLayouts[i]);
    }
    for (size_t i = 0; i < roads.aAreas.size(); i++) {
        const AREAPLAN& area = roads.aAreas[i];
        if (PlanAreaClass(helper, area.nArea) <= 3)
            aExt[area.nArea] =
                extWriter.WriteRecord(area, layout.aAreaLayouts[i], layout.aPoiNumbers[i]);
    }
    WriteRecordTable(bytes, aGfx, MAPH_OFFSETS1, MAPH_OFFSETS1_BASE, &layout.nGfxBase,
                     &layout.aGfxEnd);

    layout.nBrandStart = Here(bytes);
    PutWord(bytes, MAPH_POIBRANDS, layout.nBrandStart);
    // Without brands the section takes no bytes, and its word equals that of the POI structure
    // behind it.
    if (!aBrands.empty())
        Append(bytes, WriteBrandTable(aBrands));
    layout.nStructureStart = Here(bytes);
    PutWord(bytes, MAPH_POISTRUCTURE, layout.nStructureStart);
    if (!aNumbered.empty())
        Append(bytes, WritePoiStructure(aNumbered, aBrands));

    // Data table 0 ends the POI structure; tables 1 to 3 follow the extension records.
    DATATABLEPLAN aTables[4];
    for (int t = 0; t < 4; t++)
        aTables[t] = map.aTables[t];
    // The plan's own table 3 is used only when no area has POIs; otherwise the pages made from the
    // numbered POIs replace it.
    if (!aPoiEntries.empty())
        aTables[3].aPages = MakePoiPages(aPoiEntries);
    PutWord(bytes, MAPH_DATATABLE0, Here(bytes));
    Append(bytes, WriteDataTable(aTables[0]));

    layout.nExtHeaderStart = Here(bytes);
    PutWord(bytes, MAPH_AREAEXTHEADER, layout.nExtHeaderStart);
    // The header is made after all records have been written, though its bytes go ahead of theirs.
    Append(bytes, extWriter.WriteHeader());
    WriteRecordTable(bytes, aExt, MAPH_OFFSETS2, MAPH_OFFSETS2_BASE, &layout.nExtBase,
                     &layout.aExtEnd);
    static const DWORD aTableWords[4] = {MAPH_DATATABLE0, MAPH_DATATABLE1, MAPH_DATATABLE2,
                                         MAPH_DATATABLE3};
    // Starts at 1 because table 0 is already in place. All tables are written here even without
    // pages, so no table word stays 0.
    for (int t = 1; t < 4; t++) {
        PutWord(bytes, aTableWords[t], Here(bytes));
        Append(bytes, WriteDataTable(aTables[t]));
    }

    PutWord(bytes, MAPH_INDEXROOT, Here(bytes));
    // The index writer is told the offset at which its bytes will lie. The two widths are read
    // back from the finished header, so the index agrees with what a reader finds there.
    Append(bytes,
           WriteSearchIndexes(Here(bytes), map.nVersion, roads.search, bytes[MAPH_NAMEID1_WIDTH],
                              bytes[MAPH_NAMEID2_WIDTH], &layout.search));
    if (roads.bTreeDirectory) {
        layout.nTreeDirStart = Here(bytes);
        PutWord(bytes, MAPH_TREEDIR, layout.nTreeDirStart);
        MAPBYTES dir = WriteTreeDirectory(roads.treeDirectory);
        // The length word does not count itself, but the tree offsets count from it; this is the 4
        // that WriteTreeDirectory adds.
        DWORD nLength = DWORD(dir.size());
        for (int i = 0; i < 4; i++)
            bytes.push_back(BYTE(nLength >> (8 * i)));
        Append(bytes, dir);
    }
    if (roads.bTmc) {
        // Below this version nTmcWordAt is still 0, and the patch would overwrite the magic at the
        // start of the map.
        if (map.nVersion < MAP_VERSION_TMC)
            throw std::runtime_error("traffic locations need format version 101");
        // Moves the word from the empty TMC header written by WriteMap to the real section. The
        // empty header stays in the file, no longer named by it.
        PutWord(bytes, mapLayout.nTmcWordAt, Here(bytes));
        Append(bytes, WriteTmcSection(roads.tmc, roads.aAreas, layout.aAreaLayouts, Here(bytes),
                                      &layout.tmc));
    }
    if (pLayout)
        *pLayout = layout;
    return bytes;
}

// ---- Trees and descriptors -----------------------------------------------------------------

static void WriteBox(BITWRITER& w, const GEOCOORD& nw, const GEOCOORD& se)
{
    w.WriteInt(DWORD(nw.gpHorizontal)).WriteInt(DWORD(nw.gpVertical));
    w.WriteInt(DWORD(se.gpHorizontal)).WriteInt(DWORD(se.gpVertical));
}

// The number of children is not stored but follows from the node type, so a wrong count would
// shift every bit after it.
static void CheckChildren(const TREENODEPLAN& node)
{
    if (node.nType != NODE_LEAF && int(node.aChildren.size()) != TreeChildCount(node.nType))
        throw std::runtime_error("child count does not match the node type");
}

// Writes a node before its children, depth first. A leaf takes one more bit that says whether it
// holds an area, and the area's box only if it does.
static void WriteAreaNode(BITWRITER& w, const TREENODEPLAN& node, int nTreeBits)
{
    CheckChildren(node);
    w.WriteBits(DWORD(node.nType), 3);
    if (node.nType == NODE_LEAF) {
        w.WriteBits(node.bArea, 1);
        if (node.bArea)
            WriteBox(w, node.boxNW, node.boxSE);
        return;
    }
    for (const TREENODEPLAN& child : node.aChildren) {
        w.WriteBits(child.bExternal, 1);
        // An external child is only a reference: block number, box and area count. Its own type
        // and children are not written here.
        if (child.bExternal) {
            w.WriteBits(child.nBlock, nTreeBits);
            WriteBox(w, child.boxNW, child.boxSE);
            WriteVar(w, child.nAreas, 8, 8);
        } else {
            WriteAreaNode(w, child, nTreeBits);
        }
    }
}

// The first area number and the area count are written as given and not compared with the leaves
// of the tree.
MAPBYTES WriteAreaTreeBlock(DWORD nFirst, DWORD nAreas, const GEOCOORD& nw, const GEOCOORD& se,
                            const TREENODEPLAN& root, int nTreeBits)
{
    BITWRITER w;
    w.WriteWord(nFirst);
    WriteVar(w, nAreas, 8, 8);
    WriteBox(w, nw, se);
    WriteAreaNode(w, root, nTreeBits);
    return BytesOf(w);
}

static void WriteLevelNode(BITWRITER& w, const TREENODEPLAN& node, int nLevel, int nTotalBits)
{
    CheckChildren(node);
    w.WriteBits(DWORD(node.nType), 3);
    if (node.nType != NODE_LEAF) {
        for (const TREENODEPLAN& child : node.aChildren)
            WriteLevelNode(w, child, nLevel, nTotalBits);
        return;
    }
    // Leaves have two forms. On level 0 each is a plain 2-bit code; on higher levels a prefix
    // decides: 0 for a numbered leaf, 11 for an empty one, 10 for a reference with its number and
    // 2-bit code. A numbered leaf stores no number.
    if (nLevel == 0) {
        w.WriteBits(node.nCode, 2);
    } else if (node.kind == TREENODEPLAN::NUMBERED) {
        w.WriteBits(0, 1);
    } else if (node.kind == TREENODEPLAN::EMPTY) {
        w.WriteBits(1, 1).WriteBits(1, 1);
    } else {
        w.WriteBits(1, 1)
            .WriteBits(0, 1)
            .WriteBits(node.nRef, nTotalBits)
            .WriteBits(node.nRefCode, 2);
    }
}

MAPBYTES WriteLevelTree(const TREENODEPLAN& root, int nLevel, int nTotalBits,
                        const std::vector<DWORD>& aDescOffsets)
{
    BITWRITER w;
    WriteLevelNode(w, root, nLevel, nTotalBits);
    // The offsets start on a byte boundary behind the node bits, as full 32-bit words.
    w.AlignToByte();
    for (DWORD n : aDescOffsets)
        w.WriteInt(n);
    return BytesOf(w);
}

MAPBYTES WriteSAreaDesc(const SAREADESCPLAN& plan, int nZones)
{
    // Bit widths for the point counts (CS, CT), the steps between points (XS to YT) and the first
    // point (FX, FY). They are written into the descriptor ahead of the data, so changing them
    // here needs no change elsewhere.
    const int CS = 2, CT = 2, XS = 4, XT = 2, YS = 4, YT = 2, FX = plan.nFirstBits, FY = FX;
    BITWRITER w;
    WriteVar(w, DWORD(plan.aItems.size()), 2, 2);
    // Without items the descriptor is just the count 0, with no widths and no origin.
    if (plan.aItems.empty())
        return BytesOf(w);
    WriteVar(w, CS, 2, 2);
    WriteVar(w, CT, 2, 2);
    for (int n : {XS, XT, YS, YT, FX, FY})
        WriteVar(w, DWORD(n), 4, 2);
    // Dividing by 64 drops 6 of the 32 bits, which leaves 26. The division is unsigned, so a
    // negative origin keeps its bit pattern: -64 becomes 0x3FFFFFF.
    w.WriteBits((DWORD(plan.x0) / 64) & 0x3FFFFFF, 26);
    w.WriteBits((DWORD(plan.y0) / 64) & 0x3FFFFFF, 26);
    int nZoneBits = BitWidth(DWORD(nZones));
    auto writeCont = [&](const std::vector<GEOCOORD>& aPoints) {
        WriteVar(w, DWORD(aPoints.size()), CS, CT);
        // The first point counts east and south from the origin, without a sign. It must not lie
        // west or north of x0, y0, and each distance divided by 64 must fit in nFirstBits. The
        // list must not be empty.
        w.WriteBits(DWORD(aPoints[0].gpHorizontal - plan.x0) / 64, FX);
        w.WriteBits(DWORD(plan.y0 - aPoints[0].gpVertical) / 64, FY);
        for (size_t k = 1; k < aPoints.size(); k++) {
            // Later points are signed steps from the one before, and vertical steps are now
            // positive to the north, unlike the first point's. From 640 to 512 the step is -2.
            // Each step is cut to whole units on its own, so points should lie on multiples of 64
            // from each other or the remainders add up.
            WriteVarSigned(w, (aPoints[k].gpHorizontal - aPoints[k - 1].gpHorizontal) / 64, XS, XT);
            WriteVarSigned(w, (aPoints[k].gpVertical - aPoints[k - 1].gpVertical) / 64, YS, YT);
        }
    };
    for (const SAREAITEMPLAN& item : plan.aItems) {
        w.WriteBits(item.nZone, nZoneBits).WriteBits(item.nClass, 2).WriteBits(item.bPoly, 1);
        if (item.bPoly) {
            WriteVar(w, DWORD(item.aRings.size()), 2, 2);
            for (const std::vector<GEOCOORD>& ring : item.aRings)
                writeCont(ring);
        } else {
            // A line has exactly one list of points and no ring count; further rings are ignored,
            // and at() throws when there is none.
            writeCont(item.aRings.at(0));
        }
    }
    return BytesOf(w);
}
