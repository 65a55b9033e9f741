/*
 * Decodes one graphics record in a single forward pass over a bit stream: four offset widths, the
 * shapes, three local code tables, the roads and the POIs. Nothing in the stream marks where a
 * part begins, so each read must consume just the bits stored for it, or everything after it is
 * misread. The local tables must be complete before the roads, which decode their kinds and keys
 * through them. Shapes and roads refer to the shared point and key lists by first index and count,
 * and the getters turn those back into entries.
 */
#include "gpslib/geodb/gfxarea.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/poidata.h"

// The record's own coded tables; they live only while it is read.
struct AREAGFXDESC::TABLES {
    CODEDTABLE<DWORD> postcodes, settlements;
    CODEDTABLE<GFXROADKIND> kinds;
    // Width and step of the x offsets (ax, at) and of the y offsets (ay, au).
    int ax, at, ay, au;
};

// Reads one symbol per leaf of a local table into its symbol list.
template <class SYM, class READ>
static bool ReadLocalTable(RAWREADER& reader, CODEDTABLE<SYM>* pTable, READ read)
{
    struct CONTEXT {
        CODEDTABLE<SYM>* pTable;
        READ* pRead;
    } context = {pTable, &read};
    // ReadTree takes a plain function pointer, so the lambda captures nothing and gets the table
    // and reader through pv. Symbols are appended in leaf order, which makes a leaf's symbol
    // number its index in lSymbols.
    auto pfnSymbol = [](RAWREADER& r, void* pv) {
        CONTEXT* pContext = static_cast<CONTEXT*>(pv);
        SYM symbol = (*pContext->pRead)(r);
        pContext->pTable->lSymbols.Add(symbol);
        return !r.IsOverrun();
    };
    return pTable->ReadTree(reader, pfnSymbol, &context);
}

// A value of a local table; false when the record uses a table it left empty.
template <class SYM>
static bool DecodeLocal(RAWREADER& reader, const CODEDTABLE<SYM>& table, SYM* pOut)
{
    if (table.IsEmpty())
        return false;
    *pOut = *table.Decode(reader);
    // pOut is already written when this answers false, so callers must drop the value then.
    return !reader.IsOverrun();
}

static bool DecodeByte(RAWREADER& reader, const BYTERULETABLE& table, int8_t* pOut)
{
    return DecodeLocal<int8_t>(reader, table, pOut);
}

static bool IsWidth(int n)
{
    return n >= 0 && n <= 32;
}

// lPoints and lKeys are appended to without being cleared, so this expects a fresh object. After a
// failed part the later ones are skipped, and the lists keep what was read so far.
bool AREAGFXDESC::Read(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
                       const GFXREADINFO& info)
{
    TABLES tables;
    tables.ax = int(reader.ReadVar(2, 2));
    tables.at = int(reader.ReadVar(2, 2));
    tables.ay = int(reader.ReadVar(2, 2));
    tables.au = int(reader.ReadVar(2, 2));
    if (!IsWidth(tables.ax) || !IsWidth(tables.ay) || !IsWidth(info.nNameIdBits1) ||
        !IsWidth(info.nNameIdBits2))
        return false;
    bool bOk = ReadShapes(reader, area, helper, tables);
    int w1 = info.nNameIdBits1, w2 = info.nNameIdBits2;
    // The && chain fixes the stream order: postcodes come first, though they use the second name
    // width.
    bOk =
        bOk &&
        ReadLocalTable(reader, &tables.postcodes, [w2](RAWREADER& r) { return r.ReadBits(w2); }) &&
        ReadLocalTable(reader, &tables.settlements,
                       [w1](RAWREADER& r) { return r.ReadBits(w1); }) &&
        ReadLocalTable(reader, &tables.kinds,
                       [](RAWREADER& r) {
                           GFXROADKIND kind = {};
                           kind.nFlags = BYTE(r.ReadBits(3));
                           kind.nFlags |= BYTE(r.ReadBits(1) << 3);
                           kind.nFlags |= BYTE(r.ReadBits(1) << 4);
                           kind.nFlags |= BYTE(r.ReadBits(1) << 5);
                           // Only base kinds store the two counts; for the others they stay 0 and
                           // no bits are read.
                           if (kind.nFlags & GFXKIND_BASE) {
                               kind.nSettlements = r.ReadVar(2, 2);
                               kind.nPostcodes = r.ReadVar(2, 2);
                           }
                           kind.nSettlementChoice1 = WORD(r.ReadVar(3, 2));
                           return kind;
                       }) &&
        ReadRoads(reader, area, helper, tables) && ReadPois(reader, area, info);
    lShapes.Compact();
    lPoints.Compact();
    lRoads.Compact();
    lKeys.Compact();
    lPois.Compact();
    nSize = DWORD(sizeof(*this)) + DWORD(lShapes.GetCount()) * sizeof(GFXSHAPE) +
            DWORD(lPoints.GetCount()) * sizeof(GFXPOINT) +
            DWORD(lRoads.GetCount()) * sizeof(GFXROAD) + DWORD(lKeys.GetCount()) * sizeof(DWORD) +
            DWORD(lPois.GetCount()) * sizeof(GFXPOI);
    return bOk && !reader.IsOverrun();
}

// One offset coordinate by two bits of the coding byte: 0 none, 1 positive, 2 negative,
// 3 signed.
static int32_t ReadOffset(RAWREADER& reader, int nCoding, int nWidth, int nStep)
{
    // The mask matters because the y call passes the byte shifted by 2 with higher bits still set.
    // Coding byte 0x19 (binary 11001) gives 01 for x, 10 for y and a flag of 1, so stored values 5
    // and 7 become dx 5 and dy -7.
    switch (nCoding & 3) {
    case 1:
        return int32_t(reader.ReadVar(nWidth, nStep));
    case 2:
        return -int32_t(reader.ReadVar(nWidth, nStep));
    case 3:
        return reader.ReadVarSigned(nWidth, nStep);
    default:
        return 0;
    }
}

bool AREAGFXDESC::ReadShapes(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
                             const TABLES& t)
{
    int nSegments = area.GetSegNum();
    lShapes.SetAlloc(nSegments);
    for (int i = 0; i < nSegments; i++) {
        // Straight segments get an entry too, with no points, so that a shape's index equals its
        // segment's index.
        GFXSHAPE shape = {0, 0, DWORD(lPoints.GetCount())};
        if (area.GetSegment(i)->pRule->IsCurved()) {
            int8_t nCount, nCoding;
            if (!DecodeByte(reader, helper.ShapeCountTable, &nCount) ||
                !DecodeByte(reader, helper.ShapeCodeTable, &nCoding))
                return false;
            // The stored count is two higher than the number of shape points: 5 means 3 points,
            // while 0 or 1 is rejected. The BYTE cast undoes the table's signed storage, so 200,
            // held as -56, gives 198; the highest result, 253, still fits nPoints.
            int nPoints = int(BYTE(nCount)) - 2;
            if (nPoints < 0 || lPoints.GetCount() + nPoints > GFX_MAX_POINTS)
                return false;
            shape.nPoints = BYTE(nPoints);
            shape.nFlag = BYTE((nCoding >> 4) & 1);
            // One coding byte serves all points of the segment.
            for (int k = 0; k < nPoints; k++) {
                GFXPOINT p;
                p.dx = ReadOffset(reader, nCoding, t.ax, t.at);
                p.dy = ReadOffset(reader, nCoding >> 2, t.ay, t.au);
                lPoints.Add(p);
            }
            if (reader.IsOverrun())
                return false;
        }
        lShapes.Add(shape);
    }
    return true;
}

// Appends n values of a table to the key list; false on a cut stream or too many keys.
static bool ReadKeyList(RAWREADER& reader, const CODEDTABLE<DWORD>& table, DWORD n,
                        valuelistof<DWORD>* plKeys)
{
    // Testing the count first also bounds the loop: a table with a single leaf decodes without
    // using a bit, so the end of the stream would never stop it. The 64-bit sum cannot wrap.
    if (n > DWORD(GFX_MAX_KEYS) || plKeys->GetCount() + int64_t(n) > GFX_MAX_KEYS)
        return false;
    for (DWORD i = 0; i < n; i++) {
        DWORD nKey;
        if (!DecodeLocal(reader, table, &nKey))
            return false;
        plKeys->Add(nKey);
    }
    return true;
}

bool AREAGFXDESC::ReadRoads(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
                            const TABLES& tables)
{
    DWORD nCount = reader.ReadVar(6, 3);
    // Every road stores at least its anchor junction: one bit.
    if (nCount > 0xFFFF || !CountFits(reader, nCount))
        return false;
    // Set before the roads are read, so after a failure it can exceed the number of entries in
    // lRoads.
    nRoadCnt = int(nCount);
    lRoads.SetAlloc(nRoadCnt);
    DWORD nArea = area.nAreaIndex << 16;
    int nAnchorBits = BitWidth(area.nJuncNum);
    int nRoadBits = BitWidth(nCount);
    for (int i = 0; i < nRoadCnt; i++) {
        GFXROADKIND kind;
        int8_t nStreetType;
        // The kind comes first because its flags decide which of the later fields are stored.
        if (!DecodeLocal(reader, tables.kinds, &kind) ||
            !DecodeByte(reader, helper.StreetTypeTable, &nStreetType))
            return false;
        GFXROAD road = {};
        // The shift leaves bit 0 free for GFXROAD_BASE: type 3 is kept as 6, and GetStreetType
        // gives 3 again.
        road.nFlags = WORD((DWORD(nStreetType) & 0x7FFF) << 1);
        for (int k = 0; k < 3; k++)
            road.anNameKey[k] =
                kind.nFlags & (1 << k) ? reader.ReadVar(helper.nWidthA, helper.nWidthB) : 0;
        DWORD nAnchor = reader.ReadBits(nAnchorBits);
        if (nAnchor >= area.nJuncNum)
            return false;
        road.nAnchorJunction = nArea | nAnchor;
        if (!(kind.nFlags & GFXKIND_LINK)) {
            road.nLink = 0;
        } else if (kind.nFlags & GFXKIND_LINK_OTHER) {
            // The other area's road count is not at hand, so the index has its own variable-length
            // code instead of nRoadBits. Area 3, road 5 becomes 0x30005.
            DWORD nOther = reader.ReadBits(helper.nAreaBits);
            road.nLink = (nOther << 16) + reader.ReadVar(8, 1);
        } else {
            DWORD nRoad = reader.ReadBits(nRoadBits);
            // Compared with the full count, not with the roads read so far, since a link may point
            // forward.
            if (nRoad >= nCount)
                return false;
            road.nLink = nArea | nRoad;
        }
        if (kind.nFlags & GFXKIND_BASE) {
            road.nFlags |= GFXROAD_BASE;
            // Both lists lie back to back in lKeys. With 10 keys present, 2 settlements and 3
            // postcodes start at 10 and 12, and the next base road starts at 15.
            road.nSettlementFirst = DWORD(lKeys.GetCount());
            road.nSettlementCount = kind.nSettlements;
            if (!ReadKeyList(reader, tables.settlements, kind.nSettlements, &lKeys))
                return false;
            road.nPostcodeFirst = DWORD(lKeys.GetCount());
            road.nPostcodeCount = kind.nPostcodes;
            if (!ReadKeyList(reader, tables.postcodes, kind.nPostcodes, &lKeys))
                return false;
        }
        // Stored 0 becomes -1, the first set entry; stored 3 becomes entry 2.
        road.nSettlementChoice = int16_t(int(kind.nSettlementChoice1) - 1);
        if (reader.IsOverrun())
            return false;
        lRoads.Add(road);
    }
    return true;
}

bool AREAGFXDESC::ReadPois(RAWREADER& reader, const AREA& area, const GFXREADINFO& info)
{
    DWORD nCount = reader.ReadVar(5, 3);
    // An empty list ends here; the four code parameters below are not stored for it.
    if (nCount == 0)
        return !reader.IsOverrun();
    // Code parameters for all POIs of the record: c1 and c2 for brand numbers, m1 and m2 for short
    // names.
    int c1 = int(reader.ReadVar(3, 1)), c2 = int(reader.ReadVar(3, 1));
    int m1 = int(reader.ReadVar(3, 1)), m2 = int(reader.ReadVar(3, 1));
    // A POI stores at least its position and group.
    if (nCount > 0xFFFF || !CountFits(reader, nCount, area.nLonBits + area.nLatBits + 4))
        return false;
    lPois.SetAlloc(int(nCount));
    bool bImportance = false;
    int i1 = 0, i2 = 0;
    for (DWORD n = 0; n < nCount; n++) {
        GFXPOI poi = {};
        // Positions count 64-unit steps east from the west edge and south from the north edge.
        // With nWest 1000 and nNorth 5000, a stored 10 in each gives x 1640 and y 4360.
        poi.x = int32_t(int64_t(area.nWest) + int64_t(reader.ReadBits(area.nLonBits)) * 64);
        poi.y = int32_t(int64_t(area.nNorth) - int64_t(reader.ReadBits(area.nLatBits)) * 64);
        poi.nShortNameId = reader.ReadVar(m1, m2);
        poi.nGroupId = WORD(reader.ReadBits(4));
        ZQASSERT(poi.nGroupId < 16);
        if (poi.nGroupId != POIGROUP_NODATA) {
            poi.nSubGroup = WORD(reader.ReadBits(5));
            bool bNoBrand = poi.nGroupId == 0 || (poi.nGroupId == 2 && poi.nSubGroup == 1);
            // The brand table decides whether a brand number is in the stream at all, so it must
            // be the one belonging to this map; another would shift every later field.
            if (!bNoBrand && info.pBrands && info.pBrands->Find(poi.nGroupId, poi.nSubGroup))
                poi.nBrand = WORD(reader.ReadVar(c1, c2));
            if (poi.nGroupId == 0) {
                // The importance parameters are stored once, just before the first importance, so
                // a record without group 0 POIs has none.
                if (!bImportance) {
                    i1 = int(reader.ReadVar(2, 2));
                    i2 = int(reader.ReadVar(2, 2));
                    bImportance = true;
                }
                poi.nImportance = reader.ReadVar(i1, i2);
                // A stored 0 means a default from the subgroup: subgroup 4 gives 96, and the range
                // is 69 to 100.
                if (poi.nImportance == 0)
                    poi.nImportance = DWORD(100 - poi.nSubGroup);
            }
        }
        if (reader.IsOverrun())
            return false;
        lPois.Add(poi);
    }
    return true;
}

DWORD AREAGFXDESC::GetSettlement(const GFXROAD* pRoad, DWORD i) const
{
    // Without this bound an index past the settlements would return one of the road's postcodes,
    // which follow them directly. A road that is not a base has a count of 0, so no index passes.
    ZQASSERT(i < pRoad->nSettlementCount);
    return lKeys[int(pRoad->nSettlementFirst + i)];
}

DWORD AREAGFXDESC::GetPostcode(const GFXROAD* pRoad, DWORD i) const
{
    ZQASSERT(i < pRoad->nPostcodeCount);
    return lKeys[int(pRoad->nPostcodeFirst + i)];
}
