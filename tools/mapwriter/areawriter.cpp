/*
 * Packs planned map areas into bit streams: a brand table, one graphics record per area, and
 * extension records that share one header. Plans number junctions and segments in their own order
 * while records use the layout's order, so both record kinds first translate ids and turn segments
 * round. Values are coded against tables that an earlier pass must fill: AddGfxSymbols before
 * WriteGfxArea, and Collect over the areas before WriteHeader and WriteRecord. Fields carry no
 * tags, so the order, widths and conditions of the writes are the format itself, and changing one
 * changes what a reader must do.
 */
#include "tools/mapwriter/areawriter.h"

#include "gpslib/geodb/areaext.h"
#include "tools/mapwriter/roadwriter.h"

#include <algorithm>
#include <map>
#include <stdexcept>

// Name-id and POI-number widths of the maps WriteMap writes (header bytes 37 to 39).
static const int NAMEID_BITS = 20;
static const int POINUMBER_BITS = 20;
// Escape codes the records choose for their own data.
static const int SHAPE_W = 4, SHAPE_I = 2, BRAND_W = 3, BRAND_I = 1, NAME_W = 8, NAME_I = 4;
static const int IMPORTANCE_W = 4, IMPORTANCE_I = 2;

// Each count goes ahead of what it counts, so the table needs no end marks: the number of sets,
// then per set its group, subgroup and number of pairs, then the string pairs in plan order.
std::vector<BYTE> WriteBrandTable(const std::vector<BRANDSETPLAN>& aSets)
{
    BITWRITER w;
    w.WriteWord(DWORD(aSets.size()));
    for (const BRANDSETPLAN& set : aSets) {
        w.WriteWord(set.nGroup).WriteWord(set.nSubGroup).WriteWord(DWORD(set.aPairs.size()));
        for (const auto& pair : set.aPairs) {
            w.WriteWString(pair.first.c_str());
            w.WriteWString(pair.second.c_str());
        }
    }
    return BytesOf(w);
}

// Decides whether a POI record has a brand field. No bit in the record tells, so a reader has to
// apply the same test with the same sets. The excluded groups are tested first, so a set listed
// for one of them has no effect here.
bool GfxPoiStoresBrand(const std::vector<BRANDSETPLAN>& aSets, WORD nGroup, WORD nSubGroup)
{
    if (nGroup == 0 || nGroup == POIGROUP_NODATA || (nGroup == 2 && nSubGroup == 1))
        return false;
    for (const BRANDSETPLAN& set : aSets) {
        if (set.nGroup == nGroup && set.nSubGroup == nSubGroup)
            return true;
    }
    return false;
}

// An id holds the area number in its high 16 bits and a junction index in the low 16. Only the
// area's own ids are renumbered: in area 3, 0x30005 becomes 0x30002 when aJunctionIndex[5] is 2.
// An own index outside the layout throws through at().
DWORD StoredJunctionId(const AREAPLAN& area, const AREALAYOUT& layout, DWORD nId)
{
    if ((nId >> 16) != area.nArea)
        return nId;
    return (area.nArea << 16) | DWORD(layout.aJunctionIndex.at(nId & 0xFFFF));
}

// A segment is stored from its end with the lower stored id. For ends in two areas the high 16
// bits decide, so the other area's layout is not needed. Equal ids, as on a loop, count as not
// reversed.
bool IsSegmentReversed(const AREAPLAN& area, const AREALAYOUT& layout, int nSegment)
{
    const AREASEGPLAN& s = area.aSegments.at(size_t(nSegment));
    return StoredJunctionId(area, layout, s.nTo) < StoredJunctionId(area, layout, s.nFrom);
}

// Gives the planned roads, or derives them from the segments when there are none. The derived list
// reaches up to the highest own road index: segments on roads 0 and 3 give four roads, with 1 and
// 2 left at their defaults.
std::vector<GFXROADPLAN> GfxRoadsOf(const AREAPLAN& area)
{
    if (!area.gfx.aRoads.empty())
        return area.gfx.aRoads;
    std::vector<GFXROADPLAN> aRoads;
    for (const AREASEGPLAN& s : area.aSegments) {
        // A road id of another area would index that area's list, not this one.
        if ((s.nRoadId >> 16) != area.nArea)
            continue;
        size_t nRoad = s.nRoadId & 0xFFFF;
        if (aRoads.size() <= nRoad)
            aRoads.resize(nRoad + 1);
        // The last segment that starts in this area sets the anchor. A road without such a segment
        // keeps the default anchor.
        if ((s.nFrom >> 16) == area.nArea)
            aRoads[nRoad].nAnchor = int(s.nFrom & 0xFFFF);
    }
    return aRoads;
}

// ---- Graphics records ------------------------------------------------------------------------

namespace
{
struct SHAPECODE {
    int nCount;  // shape points + 2
    int nCoding; // dx coding | dy coding << 2 | flag << 4
    std::vector<GFXPOINT> aDeltas;
};

// Sums up the signs of a list in two bits: 0 for only zeros or an empty list, 1 for no negatives,
// 2 for no positives, 3 for both signs. So {0, 5, 2} gives 1 and {-1, 3} gives 3.
int CodingOf(const std::vector<int32_t>& aValues)
{
    bool bPos = false, bNeg = false;
    for (int32_t v : aValues) {
        bPos = bPos || v > 0;
        bNeg = bNeg || v < 0;
    }
    return bPos && bNeg ? 3 : bPos ? 1 : bNeg ? 2 : 0;
}

int32_t Step64(int64_t nDelta)
{
    // The check makes the division below exact for negative steps too: -128 gives -2, while -100
    // throws.
    if (nDelta % 64)
        throw std::runtime_error("shape points must lie on the 64-unit grid");
    return int32_t(nDelta / 64);
}

// The stored shape of a curved segment: its points from the stored start, as 64-unit steps.
SHAPECODE ShapeOf(const AREAPLAN& area, const AREALAYOUT& layout, int nSegment,
                  JUNCTIONPOSITIONFN pfnPosition, void* pContext)
{
    const AREASEGPLAN& s = area.aSegments[size_t(nSegment)];
    std::vector<std::pair<int32_t, int32_t>> aPoints;
    if (size_t(nSegment) < area.gfx.aShapes.size())
        aPoints = area.gfx.aShapes[size_t(nSegment)];
    bool bReversed = IsSegmentReversed(area, layout, nSegment);
    // Points are planned from nFrom to nTo, so a reversed segment needs its points turned round as
    // well as its start, or the steps would run from the wrong end.
    if (bReversed)
        std::reverse(aPoints.begin(), aPoints.end());
    // The position callback is asked with the stored id, not the plan's id.
    DWORD nStart = StoredJunctionId(area, layout, bReversed ? s.nTo : s.nFrom);
    GEOCOORD previous = pfnPosition(pContext, nStart);
    SHAPECODE code;
    code.nCount = int(aPoints.size()) + 2;
    if (code.nCount > 255)
        throw std::runtime_error("too many shape points");
    std::vector<int32_t> aDx, aDy;
    // Each step is taken from the point before it, not from the start: from 0, points at 64 and
    // 192 give steps 1 and 2. The subtraction is done in 64 bits because two 32-bit coordinates
    // can lie further apart than 32 bits hold.
    for (const auto& p : aPoints) {
        GFXPOINT d = {Step64(int64_t(p.first) - previous.gpHorizontal),
                      Step64(int64_t(p.second) - previous.gpVertical)};
        previous = GEOCOORD(p.first, p.second);
        code.aDeltas.push_back(d);
        aDx.push_back(d.dx);
        aDy.push_back(d.dy);
    }
    int nFlag = size_t(nSegment) < area.gfx.aShapeFlags.size()
                    ? area.gfx.aShapeFlags[size_t(nSegment)] & 1
                    : 0;
    // With dx only positive (1), dy of both signs (3) and the flag set, this is 1 + 12 + 16 = 29.
    // Two sign codings and one flag keep the value below 32, which is the range AddGfxSymbols
    // enters in the helper.
    code.nCoding = CodingOf(aDx) | (CodingOf(aDy) << 2) | (nFlag << 4);
    return code;
}

bool IsCurved(const AREAPLAN& area, const DECODEHELPERPLAN& helper, const AREASEGPLAN& s)
{
    // Each area class has four rule tables, one per category: class 2 with category 1 uses table
    // 9.
    int nTable = 4 * PlanAreaClass(helper, area.nArea) + s.nCategory;
    return helper.aSegRules[nTable].at(size_t(s.nRule)).IsCurved();
}

// Keeps the symbols distinct and in order of first sight. The cast wraps counts above 127, such as
// 200 to -56, which is harmless as WriteByteCode casts the same way and values from 0 to 255 stay
// distinct.
void AddSymbol(std::vector<int8_t>& aSymbols, int nValue)
{
    if (std::find(aSymbols.begin(), aSymbols.end(), int8_t(nValue)) == aSymbols.end())
        aSymbols.push_back(int8_t(nValue));
}

// The code of a byte symbol in one of the helper's tables (all counted once).
void WriteByteCode(BITWRITER& w, const std::vector<int8_t>& aSymbols, int nValue)
{
    auto it = std::find(aSymbols.begin(), aSymbols.end(), int8_t(nValue));
    if (it == aSymbols.end())
        throw std::runtime_error("symbol missing from the decode helper");
    // The code of n symbols of one weight depends on n alone; one is built per n and kept,
    // since a shape writes one symbol after another against the same few tables.
    static thread_local std::map<size_t, CODEDTABLEWRITER> tables;
    // The map belongs to one thread, so threads that write areas side by side need no lock around
    // it.
    auto found = tables.find(aSymbols.size());
    if (found == tables.end())
        found = tables
                    .emplace(aSymbols.size(),
                             CODEDTABLEWRITER(std::vector<uint32_t>(aSymbols.size(), 1)))
                    .first;
    found->second.WriteCode(w, int(it - aSymbols.begin()));
}

// Reads just the two lowest bits of the coding, so the caller shifts by 2 for dy and the flag
// above is masked off. Coding 2 stores the size without the sign, -5 as 5. Coding 0 writes
// nothing, since it already says that every offset is zero.
void WriteOffsets(BITWRITER& w, int nCoding, int32_t v)
{
    switch (nCoding & 3) {
    case 1:
        WriteVar(w, DWORD(v), SHAPE_W, SHAPE_I);
        break;
    case 2:
        WriteVar(w, DWORD(-v), SHAPE_W, SHAPE_I);
        break;
    case 3:
        WriteVarSigned(w, v, SHAPE_W, SHAPE_I);
        break;
    default:
        break;
    }
}

// A local table over distinct values with their counts.
template <class T> struct LOCALTABLE {
    // Parallel to aCounts. A value's position here is its symbol number in the table built from
    // the counts.
    std::vector<T> aValues;
    std::vector<uint32_t> aCounts;
    void Count(const T& v)
    {
        auto it = std::find(aValues.begin(), aValues.end(), v);
        if (it == aValues.end()) {
            aValues.push_back(v);
            aCounts.push_back(1);
        } else {
            aCounts[size_t(it - aValues.begin())]++;
        }
    }
    int Index(const T& v) const
    {
        // A value that was not counted gives the size of the list, which is no valid symbol, so
        // Count must have seen it first.
        return int(std::find(aValues.begin(), aValues.end(), v) - aValues.begin());
    }
};

// The layout of a road record: which optional parts follow and how many. Roads with equal kinds
// share one symbol, so the flags and counts are written once in the table and not with each road.
struct KIND {
    int nFlags;
    DWORD nSettlements, nPostcodes;
    int nChoice1;
    bool operator==(const KIND& o) const
    {
        return nFlags == o.nFlags && nSettlements == o.nSettlements && nPostcodes == o.nPostcodes &&
               nChoice1 == o.nChoice1;
    }
};

// Bits 0 to 2 tell which name keys are present. The two list sizes stay 0 for a road that is not a
// base, so lists that are not written cannot split one kind into two. The choice is raised by one
// so that -1 is written as 0.
KIND KindOf(const AREAPLAN& area, const GFXROADPLAN& r)
{
    KIND k = {0, 0, 0, r.nSettlementChoice + 1};
    for (int i = 0; i < 3; i++)
        k.nFlags |= r.anNameKey[i] ? 1 << i : 0;
    if (r.nLink) {
        k.nFlags |= GFXKIND_LINK;
        if ((r.nLink >> 16) != area.nArea)
            k.nFlags |= GFXKIND_LINK_OTHER;
    }
    if (r.bBase) {
        k.nFlags |= GFXKIND_BASE;
        k.nSettlements = DWORD(r.aSettlements.size());
        k.nPostcodes = DWORD(r.aPostcodes.size());
    }
    return k;
}
} // namespace

// Must run over all areas that share the helper before the first of them is written, because a
// symbol's code depends on the size of its table. The helper's segment rules must be filled in
// before this, as IsCurved reads them.
void AddGfxSymbols(DECODEHELPERPLAN* pHelper, const std::vector<AREAPLAN>& aAreas)
{
    for (const AREAPLAN& area : aAreas) {
        for (size_t i = 0; i < area.aSegments.size(); i++) {
            if (!IsCurved(area, *pHelper, area.aSegments[i]))
                continue;
            // A curved segment without planned points still needs its count symbol, which is then
            // 2.
            size_t nPoints = i < area.gfx.aShapes.size() ? area.gfx.aShapes[i].size() : 0;
            AddSymbol(pHelper->aShapeCountSymbols, int(nPoints) + 2);
        }
        for (const GFXROADPLAN& r : GfxRoadsOf(area))
            AddSymbol(pHelper->aStreetTypeSymbols, r.nStreetType);
    }
    // Every coding byte: which ones occur depends on positions resolved later.
    for (int n = 0; n < 32; n++)
        AddSymbol(pHelper->aShapeCodeSymbols, n);
}

// Writes the shapes, then the local tables for postcodes, settlements and kinds, then the roads,
// and the POIs last. The helper must already hold the symbols from AddGfxSymbols, or WriteByteCode
// throws.
std::vector<BYTE> WriteGfxArea(const AREAPLAN& area, const AREALAYOUT& layout,
                               const DECODEHELPERPLAN& helper,
                               const std::vector<BRANDSETPLAN>& aBrands,
                               JUNCTIONPOSITIONFN pfnPosition, void* pContext)
{
    BITWRITER w;
    // Writes 4, 2, 4, 2: the same pair of escape widths twice. WriteOffsets uses that one pair for
    // dx and dy alike.
    for (int i = 0; i < 4; i++)
        WriteVar(w, DWORD(i % 2 ? SHAPE_I : SHAPE_W), 2, 2);
    // Shapes in stored segment order.
    std::vector<int> aSegOrder(area.aSegments.size());
    // Turns the plan-to-stored index round into stored-to-plan: {2, 0, 1} becomes {1, 2, 0}.
    for (size_t i = 0; i < area.aSegments.size(); i++)
        aSegOrder[size_t(layout.aSegmentIndex[i])] = int(i);
    for (int nPlan : aSegOrder) {
        if (!IsCurved(area, helper, area.aSegments[size_t(nPlan)])) {
            // A straight segment writes no bits at all, so points planned for it would vanish
            // silently.
            if (size_t(nPlan) < area.gfx.aShapes.size() && !area.gfx.aShapes[size_t(nPlan)].empty())
                throw std::runtime_error("shape points on a straight segment");
            continue;
        }
        SHAPECODE code = ShapeOf(area, layout, nPlan, pfnPosition, pContext);
        WriteByteCode(w, helper.aShapeCountSymbols, code.nCount);
        WriteByteCode(w, helper.aShapeCodeSymbols, code.nCoding);
        for (const GFXPOINT& d : code.aDeltas) {
            WriteOffsets(w, code.nCoding, d.dx);
            WriteOffsets(w, code.nCoding >> 2, d.dy);
        }
    }
    std::vector<GFXROADPLAN> aRoads = GfxRoadsOf(area);
    LOCALTABLE<DWORD> postcodes, settlements;
    LOCALTABLE<KIND> kinds;
    // Counting pass: the codes depend on the final counts, so every road is counted before a table
    // is built. It must count just what the road loop below writes, which is why the lists of
    // roads that are not bases are left out.
    for (const GFXROADPLAN& r : aRoads) {
        kinds.Count(KindOf(area, r));
        if (!r.bBase)
            continue;
        for (DWORD k : r.aSettlements)
            settlements.Count(k);
        for (DWORD k : r.aPostcodes)
            postcodes.Count(k);
    }
    CODEDTABLEWRITER postcodeCodes(postcodes.aCounts), settlementCodes(settlements.aCounts),
        kindCodes(kinds.aCounts);
    postcodeCodes.WriteTable(
        w, [&](BITWRITER& bw, int n) { bw.WriteBits(postcodes.aValues[size_t(n)], NAMEID_BITS); });
    settlementCodes.WriteTable(w, [&](BITWRITER& bw, int n) {
        bw.WriteBits(settlements.aValues[size_t(n)], NAMEID_BITS);
    });
    kindCodes.WriteTable(w, [&](BITWRITER& bw, int n) {
        const KIND& k = kinds.aValues[size_t(n)];
        bw.WriteBits(DWORD(k.nFlags) & 7, 3);
        bw.WriteBits((k.nFlags >> 3) & 1, 1).WriteBits((k.nFlags >> 4) & 1, 1);
        bw.WriteBits((k.nFlags >> 5) & 1, 1);
        // Only base roads have the two counts, and the base bit just written tells a reader
        // whether they follow.
        if (k.nFlags & GFXKIND_BASE) {
            WriteVar(bw, k.nSettlements, 2, 2);
            WriteVar(bw, k.nPostcodes, 2, 2);
        }
        WriteVar(bw, DWORD(k.nChoice1), 3, 2);
    });
    WriteVar(w, DWORD(aRoads.size()), 6, 3);
    int nAnchorBits = BitWidth(DWORD(area.aJunctions.size()));
    int nAreaBits = BitWidth(DWORD(helper.anLevelEnd[TREELEVELS - 1]) + 1);
    for (const GFXROADPLAN& r : aRoads) {
        KIND k = KindOf(area, r);
        kindCodes.WriteCode(w, kinds.Index(k));
        WriteByteCode(w, helper.aStreetTypeSymbols, r.nStreetType);
        // Zero keys are skipped, as the kind's low bits show which are present: keys {7, 0, 9}
        // give bits 101 and write 7 and 9.
        for (DWORD nKey : r.anNameKey) {
            if (nKey)
                WriteVar(w, nKey, helper.nWidthA, helper.nWidthB);
        }
        w.WriteBits(DWORD(layout.aJunctionIndex.at(size_t(r.nAnchor))), nAnchorBits);
        // A link to another area has both link flags set, so this test must come before the plain
        // one. It names the area and a road index of variable length, while a link within the area
        // needs only enough bits for this area's road count.
        if (k.nFlags & GFXKIND_LINK_OTHER) {
            if (BitWidth(r.nLink >> 16) > nAreaBits)
                throw std::runtime_error("a link to an area beyond the levels");
            w.WriteBits(r.nLink >> 16, nAreaBits);
            WriteVar(w, r.nLink & 0xFFFF, 8, 1);
        } else if (k.nFlags & GFXKIND_LINK) {
            w.WriteBits(r.nLink & 0xFFFF, BitWidth(DWORD(aRoads.size())));
        }
        if (r.bBase) {
            for (DWORD nKey : r.aSettlements)
                settlementCodes.WriteCode(w, settlements.Index(nKey));
            for (DWORD nKey : r.aPostcodes)
                postcodeCodes.WriteCode(w, postcodes.Index(nKey));
        }
    }
    const std::vector<GFXPOIPLAN>& aPois = area.gfx.aPois;
    WriteVar(w, DWORD(aPois.size()), 5, 3);
    // Without POIs the record ends at the zero count, and the brand and name widths are not
    // written.
    if (aPois.empty())
        return BytesOf(w);
    for (int n : {BRAND_W, BRAND_I, NAME_W, NAME_I})
        WriteVar(w, DWORD(n), 3, 1);
    // The subtraction is unsigned, so a span beyond the signed 32-bit range still comes out right.
    // Six bits fall away because positions are stored in steps of 64, and at least one bit is kept
    // for very small areas.
    int nLonBits = BitWidth(DWORD(area.nEast) - DWORD(area.nWest));
    nLonBits = nLonBits <= 6 ? 1 : nLonBits - 6;
    int nLatBits = BitWidth(DWORD(area.nNorth) - DWORD(area.nSouth));
    nLatBits = nLatBits <= 6 ? 1 : nLatBits - 6;
    bool bImportance = false;
    for (const GFXPOIPLAN& p : aPois) {
        if ((int64_t(p.x) - area.nWest) % 64 || (int64_t(area.nNorth) - p.y) % 64 ||
            p.x < area.nWest || p.y > area.nNorth)
            throw std::runtime_error("a POI must lie on the area's grid");
        // Positions count from the north-west corner, x to the east and y to the south: 640 units
        // east of nWest is written as 10.
        w.WriteBits(DWORD((int64_t(p.x) - area.nWest) / 64), nLonBits);
        w.WriteBits(DWORD((int64_t(area.nNorth) - p.y) / 64), nLatBits);
        WriteVar(w, p.nNameKey, NAME_W, NAME_I);
        w.WriteBits(p.nGroup, 4);
        if (p.nGroup == POIGROUP_NODATA)
            continue;
        w.WriteBits(p.nSubGroup, 5);
        if (GfxPoiStoresBrand(aBrands, p.nGroup, p.nSubGroup))
            WriteVar(w, p.nBrand, BRAND_W, BRAND_I);
        if (p.nGroup == 0) {
            // The importance widths are written once, just ahead of the first importance value, so
            // areas without a POI of group 0 do not pay for them.
            if (!bImportance) {
                WriteVar(w, IMPORTANCE_W, 2, 2);
                WriteVar(w, IMPORTANCE_I, 2, 2);
                bImportance = true;
            }
            WriteVar(w, p.nImportance, IMPORTANCE_W, IMPORTANCE_I);
        }
    }
    return BytesOf(w);
}

// ---- Extension records -----------------------------------------------------------------------

template <class T>
int AREAEXTWRITER::IndexOf(std::vector<T>& aValues, std::vector<uint32_t>& aCounts, T value)
{
    // New values go to the end and known ones only gain a count, so a position once given out
    // stays valid as a symbol number.
    auto it = std::find(aValues.begin(), aValues.end(), value);
    if (it != aValues.end()) {
        aCounts[size_t(it - aValues.begin())]++;
        return int(it - aValues.begin());
    }
    aValues.push_back(value);
    aCounts.push_back(1);
    return int(aValues.size()) - 1;
}

// The stored form of a side, seen from the stored start (the plan's nTo end when reversed).
AREAEXTWRITER::SIDE AREAEXTWRITER::Encode(const HOUSESIDEPLAN& plan, bool bReversed)
{
    SIDE side = {plan.nType, 0, 0, {}, plan.bUnending};
    // Seen from the other end, the last number comes first, so a side that rises in the plan falls
    // in the record and its length turns negative.
    int32_t f = bReversed ? plan.nLast : plan.nFirst;
    int32_t l = bReversed ? plan.nFirst : plan.nLast;
    switch (plan.nType) {
    case HOUSE_NONE:
        break;
    case HOUSE_LIST: {
        std::vector<int32_t> a = plan.aNumbers;
        if (a.empty())
            throw std::runtime_error("a listed side needs a number");
        if (bReversed)
            std::reverse(a.begin(), a.end());
        // The start is one below the first number. Gaps of zero or more are raised by one, which
        // keeps 0 free as the end mark: {5, 7, 7, 4} gives start 4 and gaps 3, 1, -3, 0.
        side.nStart = a[0] - 1;
        for (size_t k = 1; k < a.size(); k++) {
            int32_t d = a[k] - a[k - 1];
            side.aGaps.push_back(d >= 0 ? d + 1 : d);
        }
        // An unending list has no end mark, so its last gap is simply the last thing written for
        // it.
        if (!plan.bUnending)
            side.aGaps.push_back(0);
        break;
    }
    case HOUSE_EVEN:
    case HOUSE_ODD:
        if ((l - f) % 2)
            throw std::runtime_error("an even or odd side spans an even difference");
        // The length counts steps of two and the start lies below the first number: even 2 to 10
        // gives start 0 and length 4, and so does odd 1 to 9.
        side.nStart = f - (plan.nType == HOUSE_EVEN ? 2 : 1);
        side.nLength = (l - f) / 2;
        break;
    case HOUSE_ALL:
        // Numbers 1 to 20 give start 0 and length 19.
        side.nStart = f - 1;
        side.nLength = l - f;
        break;
    default:
        side.nStart = f;
        side.nLength = l - f;
        break;
    }
    return side;
}

// Returns the sides in stored segment order. Collect and WriteRecord both go through here, so the
// values counted are the values written. Segments beyond the planned sides get default ones.
std::vector<std::pair<AREAEXTWRITER::SIDE, AREAEXTWRITER::SIDE>>
AREAEXTWRITER::SidesOf(const AREAPLAN& area, const AREALAYOUT& layout)
{
    std::vector<std::pair<SIDE, SIDE>> aSides(area.aSegments.size());
    for (size_t i = 0; i < area.aSegments.size(); i++) {
        HOUSESIDEPLAN left, right;
        if (i < area.ext.aSides.size()) {
            left = area.ext.aSides[i].first;
            right = area.ext.aSides[i].second;
        }
        bool bReversed = IsSegmentReversed(area, layout, int(i));
        // The first side is the left of the stored direction.
        size_t nStored = size_t(layout.aSegmentIndex[i]);
        // Turning a segment round swaps its left and right as well as the direction in which each
        // side is counted.
        aSides[nStored] = bReversed ? std::make_pair(Encode(right, true), Encode(left, true))
                                    : std::make_pair(Encode(left, false), Encode(right, false));
    }
    return aSides;
}

// Only large starts are escaped, and their true value follows as an unsigned number. Lengths may
// run either way, so they are escaped at both ends and follow signed.
static bool IsStartEscaped(int32_t n)
{
    return n >= AREAEXT_ESCAPE;
}

static bool IsLengthEscaped(int32_t n)
{
    return n >= AREAEXT_ESCAPE || n <= -AREAEXT_ESCAPE;
}

// The counting pass for the tables that the header and the records share. It takes the same
// branches as WriteRecord. A value written without having been collected would have no symbol.
void AREAEXTWRITER::Collect(const AREAPLAN& area, const AREALAYOUT& layout)
{
    for (const auto& pair : SidesOf(area, layout)) {
        IndexOf(aTypes, aTypeCounts, WORD(pair.first.nType | (pair.second.nType << 8)));
        for (const SIDE* p : {&pair.first, &pair.second}) {
            if (p->nType == HOUSE_NONE)
                continue;
            // All escaped starts share one symbol, so rare large numbers do not each add a table
            // entry.
            IndexOf(aStarts, aStartCounts, IsStartEscaped(p->nStart) ? AREAEXT_ESCAPE : p->nStart);
            if (p->nType == HOUSE_LIST) {
                for (int32_t g : p->aGaps)
                    IndexOf(aGaps, aGapCounts, g);
            } else {
                IndexOf(aLengths, aLengthCounts,
                        IsLengthEscaped(p->nLength) ? AREAEXT_ESCAPE : p->nLength);
            }
        }
    }
}

// An unending list must cost bits per gap: its table gets a second symbol. The header and
// every record must code with the same tables, so both complete them first, whichever the
// writer calls first.
void AREAEXTWRITER::CompleteTables()
{
    // The added symbol is 1, or 2 when 1 is the one already there. Afterwards the table has two
    // entries, so a second call changes nothing, and an empty table stays empty.
    if (aGaps.size() == 1)
        IndexOf(aGaps, aGapCounts, aGaps[0] == 1 ? 2 : 1);
}

std::vector<BYTE> AREAEXTWRITER::WriteHeader()
{
    CompleteTables();
    BITWRITER w;
    CODEDTABLEWRITER(aTypeCounts).WriteTable(w, [&](BITWRITER& bw, int n) {
        // The left side's type is in the low byte and the right side's in the high byte, each
        // written in three bits.
        bw.WriteBits(aTypes[size_t(n)] & 7, 3).WriteBits(aTypes[size_t(n)] >> 8, 3);
    });
    for (auto* p : {&aStarts, &aLengths}) {
        CODEDTABLEWRITER(p == &aStarts ? aStartCounts : aLengthCounts)
            .WriteTable(w,
                        [&](BITWRITER& bw, int n) { WriteVarSigned(bw, (*p)[size_t(n)], 4, 3); });
    }
    CODEDTABLEWRITER(aGapCounts).WriteTable(w, [&](BITWRITER& bw, int n) {
        WriteVarSigned(bw, aGaps[size_t(n)], 4, 3);
    });
    return BytesOf(w);
}

std::vector<BYTE> AREAEXTWRITER::WriteRecord(const AREAPLAN& area, const AREALAYOUT& layout,
                                             const std::vector<DWORD>& aPoiNumbers)
{
    CompleteTables();
    BITWRITER w;
    CODEDTABLEWRITER types(aTypeCounts), starts(aStartCounts), lengths(aLengthCounts),
        gaps(aGapCounts);
    // Gives a value's position in its table, which is its symbol number. The order of the tables
    // is the one Collect built.
    auto find = [](const auto& a, auto v) {
        return int(std::find(a.begin(), a.end(), v) - a.begin());
    };
    for (const auto& pair : SidesOf(area, layout)) {
        types.WriteCode(w, find(aTypes, WORD(pair.first.nType | (pair.second.nType << 8))));
        for (const SIDE* p : {&pair.first, &pair.second}) {
            if (p->nType == HOUSE_NONE)
                continue;
            if (IsStartEscaped(p->nStart)) {
                starts.WriteCode(w, find(aStarts, AREAEXT_ESCAPE));
                WriteVar(w, DWORD(p->nStart), 16, 4);
            } else {
                starts.WriteCode(w, find(aStarts, p->nStart));
            }
            if (p->nType == HOUSE_LIST) {
                for (int32_t g : p->aGaps)
                    gaps.WriteCode(w, find(aGaps, g));
            } else if (IsLengthEscaped(p->nLength)) {
                lengths.WriteCode(w, find(aLengths, AREAEXT_ESCAPE));
                WriteVarSigned(w, p->nLength, 16, 4);
            } else {
                lengths.WriteCode(w, find(aLengths, p->nLength));
            }
            if (p->bUnending)
                return BytesOf(w); // the rest of the record is its endless list
        }
    }
    const std::vector<JUNCNOTEPLAN>& aNotes = area.ext.aNotes;
    w.WriteBits(aNotes.empty() ? 0 : 1, 1);
    if (!aNotes.empty()) {
        // The flag bit already says there is at least one note, so the count is stored less one: 3
        // notes are written as 2.
        WriteVar(w, DWORD(aNotes.size()) - 1, 2, 2);
        int nJuncBits = BitWidth(DWORD(area.aJunctions.size()));
        // Neighbouring notes on one junction form a run that names the junction once. The inner
        // loop moves i to the end of the run, so there is no step here. Notes on the same junction
        // that are not adjacent form separate runs.
        for (size_t i = 0; i < aNotes.size();) {
            size_t nEnd = i;
            while (nEnd < aNotes.size() && aNotes[nEnd].nJunction == aNotes[i].nJunction)
                nEnd++;
            w.WriteBits(DWORD(layout.aJunctionIndex.at(size_t(aNotes[i].nJunction))), nJuncBits);
            WriteVar(w, DWORD(nEnd - i), 2, 2);
            for (; i < nEnd; i++) {
                // Codes 2 to 5 become 0 to 3 and so fit into two bits.
                w.WriteBits(DWORD(aNotes[i].nCode - 2) & 3, 2);
                WriteVar(w, aNotes[i].nFrom, 2, 2);
                WriteVar(w, aNotes[i].nTo, 2, 2);
            }
        }
    }
    // The last written keys, carried from POI to POI. Settlements 7, 7, 9 cost a 0 bit with the
    // key, a single 1 bit, then a 0 bit with the key. Both start at 0, so a first key of 0 counts
    // as a repeat.
    DWORD nSettlement = 0, nPostcode = 0;
    for (size_t i = 0; i < area.gfx.aPois.size(); i++) {
        const GFXPOIPLAN& p = area.gfx.aPois[i];
        // The numbers run parallel to the planned POIs, and a list that is too short throws. A POI
        // without data stores its number too, but leaves the carried keys as they are.
        w.WriteBits(aPoiNumbers.at(i), POINUMBER_BITS);
        if (p.nGroup == POIGROUP_NODATA)
            continue;
        for (auto key : {std::make_pair(p.nSettlement, &nSettlement),
                         std::make_pair(p.nPostcode, &nPostcode)}) {
            bool bRepeat = key.first == *key.second;
            w.WriteBits(bRepeat ? 1 : 0, 1);
            if (!bRepeat)
                w.WriteBits(key.first, NAMEID_BITS);
            *key.second = key.first;
        }
    }
    // A record reads at least one bit: keep it whole bytes, never empty.
    if (w.GetByteCount() == 0)
        w.WriteByte(0);
    return BytesOf(w);
}
