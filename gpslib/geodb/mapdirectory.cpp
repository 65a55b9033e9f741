/*
 * Decodes the directory tables of a map and answers lookups in them: border junctions, settlement
 * keys, the search indexes with the tree of cells they cover, and the levels and zones of the area
 * trees. The Read methods take their fields strictly in stream order, check counts before making
 * room for records, and return false once the reader has overrun. INDEXROOT has to be read before
 * INDEXSET, which continues the root's block numbering. Lookups by key or block are binary
 * searches and so depend on the order Read leaves behind. ResolveZoneStyles is a separate step
 * after SAREAHEADER::Read, once the styles exist.
 */
#include "gpslib/geodb/mapdirectory.h"

#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/visualconfig.h"
#include "lumora/base/tools/zqfixed.h"

#include <algorithm>
#include <cstring>

// ---- Cells of the spatial trees ----------------------------------------------------------

enum CELLPART { CELL_N, CELL_S, CELL_W, CELL_E, CELL_NW, CELL_NE, CELL_SW, CELL_SE };

// The row is the node type and the column the child slot, which is also the order of the children
// in the stream. Row 2, for instance, quarters the north half and keeps the south half whole.
// Unused slots are zero, which equals CELL_N, so a slot must stay below the child count of its
// type.
static const BYTE aaLayout[8][4] = {
    {CELL_N, CELL_S},
    {CELL_W, CELL_E},
    {CELL_NW, CELL_NE, CELL_S},
    {CELL_NW, CELL_SW, CELL_E},
    {CELL_N, CELL_SW, CELL_SE},
    {CELL_W, CELL_NE, CELL_SE},
    {},
    {CELL_NW, CELL_SW, CELL_NE, CELL_SE},
};

void TreeChildCell(int nType, int nSlot, const GEOCOORD& nw, const GEOCOORD& se, GEOCOORD* pNW,
                   GEOCOORD* pSE)
{
    ZQASSERT2(nType != NODE_LEAF && nType >= 0 && nType < 8, "!parent->isLeaf()", nullptr);
    ZQASSERT(nSlot >= 0 && nSlot < TreeChildCount(nType));
    // The difference of two 32-bit coordinates can need 33 bits, hence the 64-bit step. The
    // division truncates, so the middle leans towards the north-west corner: from -10 to 5 it is
    // -10 + 7 = -3.
    int32_t mx = int32_t(nw.gpHorizontal + (int64_t(se.gpHorizontal) - nw.gpHorizontal) / 2);
    int32_t my = int32_t(nw.gpVertical + (int64_t(se.gpVertical) - nw.gpVertical) / 2);
    *pNW = nw;
    *pSE = se;
    // Both corners start as the parent's, so a half moves one coordinate and a quarter moves two.
    // Neighbouring cells share the middle line.
    switch (aaLayout[nType][nSlot]) {
    case CELL_N:
        pSE->gpVertical = my;
        break;
    case CELL_S:
        pNW->gpVertical = my;
        break;
    case CELL_W:
        pSE->gpHorizontal = mx;
        break;
    case CELL_E:
        pNW->gpHorizontal = mx;
        break;
    case CELL_NW:
        *pSE = GEOCOORD(mx, my);
        break;
    case CELL_NE:
        *pNW = GEOCOORD(mx, nw.gpVertical);
        *pSE = GEOCOORD(se.gpHorizontal, my);
        break;
    case CELL_SW:
        *pNW = GEOCOORD(nw.gpHorizontal, my);
        *pSE = GEOCOORD(mx, se.gpVertical);
        break;
    default:
        *pNW = GEOCOORD(mx, my);
        break;
    }
}

// ---- Border junctions --------------------------------------------------------------------

static bool GlobalBefore(const BORDERJUNCTION* a, const BORDERJUNCTION* b)
{
    // The tie on local id puts the record to keep first in each run of equal global ids.
    if (a->nGlobalId != b->nGlobalId)
        return a->nGlobalId < b->nGlobalId;
    return a->nLocalId < b->nLocalId;
}

bool BORDERJUNCTIONDESC::Read(RAWREADER& reader)
{
    // Each record takes five 32-bit fields, which is the size the count is checked against.
    DWORD n = reader.Read16();
    if (!CountFits(reader, n, 5 * 32))
        return false;
    lRecords.SetAlloc(int(n));
    for (DWORD i = 0; i < n; i++) {
        BORDERJUNCTION r;
        r.nLocalId = reader.Read32();
        r.nGlobalId = reader.Read32();
        r.x = int32_t(reader.Read32());
        r.y = int32_t(reader.Read32());
        r.Flags = reader.Read32();
        lRecords.Add(r);
    }
    if (reader.IsOverrun())
        return false;
    // One record per global id, the one with the smallest local id. Ids are compared
    // unsigned, as the searches compare them, so ids from 2^31 on are found too.
    valuelistof<BORDERJUNCTION*> lSorted;
    // The pointers are taken only after the last Add, because a growing list could move its
    // records.
    for (int i = 0; i < lRecords.GetCount(); i++)
        lSorted.Add(lRecords.Get(i));
    if (lSorted.GetCount())
        std::stable_sort(lSorted.Get(0), lSorted.Get(0) + lSorted.GetCount(), GlobalBefore);
    // Records are marked here and removed later, so that lRecords keeps its file order, which
    // FindByLocalId searches. With (local, global) pairs (1,7), (2,5), (3,7) the sorted order is
    // (2,5), (1,7), (3,7), and only the record at index 2 is marked.
    valuelistof<BYTE> lDrop;
    lDrop.SetCount(lRecords.GetCount());
    if (lDrop.GetCount())
        memset(lDrop.Get(0), 0, size_t(lDrop.GetCount()));
    for (int i = 1; i < lSorted.GetCount(); i++)
        if (lSorted[i]->nGlobalId == lSorted[i - 1]->nGlobalId)
            lDrop[int(lSorted[i] - lRecords.Get(0))] = 1;
    int nKept = 0;
    // Closes the gaps in place; nKept never passes i, so no record is overwritten before it has
    // been copied.
    for (int i = 0; i < lRecords.GetCount(); i++)
        if (!lDrop[i])
            lRecords[nKept++] = lRecords[i];
    while (lRecords.GetCount() > nKept)
        lRecords.Pop();
    // The pointers in lSorted are stale now that records have moved, so the global order is built
    // again from the kept ones.
    for (int i = 0; i < nKept; i++)
        lByGlobal.Add(lRecords.Get(i));
    if (nKept)
        std::stable_sort(lByGlobal.Get(0), lByGlobal.Get(0) + nKept, GlobalBefore);
    nSize = sizeof(*this) + DWORD(nKept) * (sizeof(BORDERJUNCTION) + sizeof(BORDERJUNCTION*));
    return true;
}

// Lower bound over n keys, then the equality test.
template <class GETKEY> static int LowerBoundIndex(int n, DWORD nKey, GETKEY key)
{
    // With no keys there is no key(0) for the final test to read.
    if (n == 0)
        return -1;
    // The keys must ascend. As hi starts at the last index, lo always ends on a valid one, and
    // among equal keys on the first: searching 5 in 3, 5, 5, 9 narrows 0..3 to 0..1 and then to
    // index 1.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (key(mid) < nKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    return key(lo) == nKey ? lo : -1;
}

// Needs the file to list the junctions by ascending local id, since Read does not sort lRecords.
const BORDERJUNCTION* BORDERJUNCTIONDESC::FindByLocalId(DWORD nLocalId) const
{
    int i = LowerBoundIndex(lRecords.GetCount(), nLocalId,
                            [this](int k) { return lRecords[k].nLocalId; });
    return i < 0 ? nullptr : lRecords.Get(i);
}

// Searches the pointer list that Read sorted; each global id occurs there once at most.
const BORDERJUNCTION* BORDERJUNCTIONDESC::FindByGlobalId(DWORD nGlobalId) const
{
    int i = LowerBoundIndex(lByGlobal.GetCount(), nGlobalId,
                            [this](int k) { return lByGlobal[k]->nGlobalId; });
    return i < 0 ? nullptr : lByGlobal[i];
}

// ---- Settlement keys ---------------------------------------------------------------------

bool SETTLEMENTKEYTABLE::Read(RAWREADER& reader)
{
    DWORD n = reader.Read16();
    if (!CountFits(reader, n, 64))
        return false;
    // The pairs are held twice: in file order for the search by local key, which must therefore
    // ascend in the file, and sorted for the search by country key.
    lPairs.SetAlloc(int(n));
    lByCountry.SetAlloc(int(n));
    for (DWORD i = 0; i < n; i++) {
        SETTLEMENTKEY pair;
        pair.LocalKey = reader.Read32();
        pair.CountryKey = reader.Read32();
        lPairs.Add(pair);
        lByCountry.Add(pair);
    }
    if (reader.IsOverrun())
        return false;
    // The sort is stable, so when several local keys share a country key, FindByCountryKey returns
    // the pair that comes first in the file.
    if (n)
        std::stable_sort(lByCountry.Get(0), lByCountry.Get(0) + n,
                         [](const SETTLEMENTKEY& a, const SETTLEMENTKEY& b) {
                             return a.CountryKey < b.CountryKey;
                         });
    nSize = sizeof(*this) + 2 * n * sizeof(SETTLEMENTKEY);
    return true;
}

const SETTLEMENTKEY* SETTLEMENTKEYTABLE::FindByLocalKey(DWORD nKey) const
{
    int i = LowerBoundIndex(lPairs.GetCount(), nKey, [this](int k) { return lPairs[k].LocalKey; });
    return i < 0 ? nullptr : lPairs.Get(i);
}

const SETTLEMENTKEY* SETTLEMENTKEYTABLE::FindByCountryKey(DWORD nKey) const
{
    int i = LowerBoundIndex(lByCountry.GetCount(), nKey,
                            [this](int k) { return lByCountry[k].CountryKey; });
    return i < 0 ? nullptr : lByCountry.Get(i);
}

// ---- Index root and index set ------------------------------------------------------------

void INDEXTOTALS::Take(INDEXDESC* pDesc, DWORD nNLETCount, DWORD nRecCount)
{
    // The bases are the running totals before this index is added, so successive calls give
    // adjoining block ranges. With nNLET at 5, an index of 3 blocks gets base 5 and the next index
    // base 8.
    pDesc->nNLETBase = WORD(nNLET);
    pDesc->nRecBlockBase = WORD(nRec);
    pDesc->nNLETCount = WORD(nNLETCount);
    pDesc->nRecBlockCount = WORD(nRecCount);
    nNLET += nNLETCount;
    nRec += nRecCount;
}

static bool ReadCharSymbol(RAWREADER& reader, void* pContext)
{
    // ReadTree passes the context through, and INDEXROOT::Read gives the table itself, so the
    // symbols gather in the order they are read.
    static_cast<CODEDTABLE<WORD>*>(pContext)->lSymbols.Add(WORD(reader.ReadVar(8, 8)));
    return !reader.IsOverrun();
}

bool INDEXROOT::Read(RAWREADER& reader, DWORD nVersion, DWORD nStart, DWORD nLength)
{
    if (!CharTree.ReadTree(reader, ReadCharSymbol, &CharTree))
        return false;
    // The header offsets below are stored relative to this position, not to nStart.
    DWORD nEnd = nStart + 2 + nLength;
    INDEXTOTALS totals;
    INDEXDESC* apDesc[2] = {&IndexDesc1, &IndexDesc2};
    for (int d = 0; d < (nVersion >= 97 ? 2 : 1); d++) {
        DWORD nNLET = reader.ReadVar(8, 8);
        DWORD nRec = reader.ReadVar(8, 8);
        totals.Take(apDesc[d], nNLET, nRec);
        apDesc[d]->nIndexId = 0;
        apDesc[d]->nHeaderOffset = nEnd + reader.ReadVar(24, 8);
    }
    // Older maps have one root index. The second gets an empty range right behind the first, so
    // INDEXSET::Read can add up both counts without asking for the version.
    if (nVersion < 97)
        totals.Take(&IndexDesc2, 0, 0);
    nSetNLETBlocks = reader.ReadVar(8, 8);
    nSetRecBlocks = reader.ReadVar(8, 8);
    IndexSetOffset = reader.Read32() + nStart;
    // This offset is relative to the index set, so IndexSetOffset must be final first. With nStart
    // 1000 and stored values 200 and 50, the two become 1200 and 1250.
    IndexDescOffset = reader.Read32() + IndexSetOffset;
    nSize = sizeof(*this) + CharTree.GetBytes();
    return !reader.IsOverrun();
}

bool INDEXSET::ReadNode(RAWREADER& reader, const GEOCOORD& nw, const GEOCOORD& se, int nDepth)
{
    // The depth limit bounds the recursion on damaged data.
    if (nDepth > TREE_MAX_DEPTH || reader.IsOverrun())
        return false;
    // Cells are not stored in the stream; each is derived from its parent's by TreeChildCell,
    // starting with the whole map.
    INDEXSETNODE node = {BYTE(reader.ReadBits(3)), -1, nw, se, {-1, -1, -1, -1}};
    int nNode = lNodes.Add(node);
    if (node.type == NODE_LEAF) {
        if (reader.ReadBits(1)) {
            // A leaf claiming more indexes than the set holds is a corrupt map.
            if (nCounter >= lDescs.GetCount())
                return false;
            // Leaves do not name their index. The n-th leaf with its bit set owns descriptor n,
            // counted from 0, so the traversal order must not change.
            lNodes[nNode].nRecord = nCounter++;
        }
        return !reader.IsOverrun();
    }
    for (int s = 0; s < TreeChildCount(node.type); s++) {
        GEOCOORD cnw, cse;
        TreeChildCell(node.type, s, nw, se, &cnw, &cse);
        // A child adds itself as its first act, so the current count is the index it will get. The
        // node is addressed by number throughout, as the recursion grows lNodes and may move it.
        lNodes[nNode].anChild[s] = lNodes.GetCount();
        if (!ReadNode(reader, cnw, cse, nDepth + 1))
            return false;
    }
    return true;
}

bool INDEXSET::Read(RAWREADER& reader, DWORD nStart, DWORD nLength, const INDEXROOT& root,
                    const GEOCOORD& mapNW, const GEOCOORD& mapSE)
{
    nSize = sizeof(*this);
    DWORD n = reader.ReadVar(8, 8);
    // A map without further indexes has no tree in the stream either, so nothing more is read.
    if (n == 0)
        return !reader.IsOverrun();
    // Every descriptor takes at least three bits and every index a leaf of four.
    if (!CountFits(reader, n, 3 + 4) || n > 0xFFFF)
        return false;
    // The descriptors come after the tree; their room is taken first, so that a leaf can
    // check its index against the count.
    lDescs.SetCount(int(n));
    if (!ReadNode(reader, mapNW, mapSE, 0))
        return false;
    // Block numbers run on from the root's two indexes. If those hold 4 and 1 NLET blocks, the
    // first index of the set starts at block 5.
    INDEXTOTALS totals;
    totals.nNLET = DWORD(root.IndexDesc1.nNLETCount) + root.IndexDesc2.nNLETCount;
    totals.nRec = DWORD(root.IndexDesc1.nRecBlockCount) + root.IndexDesc2.nRecBlockCount;
    DWORD nOffset = nStart + 4 + nLength;
    for (DWORD i = 0; i < n; i++) {
        INDEXDESC* pDesc = lDescs.Get(int(i));
        DWORD nNLET = reader.ReadVar(8, 8);
        DWORD nRec = reader.ReadVar(8, 8);
        totals.Take(pDesc, nNLET, nRec);
        pDesc->nIndexId = i;
        pDesc->nHeaderOffset = nOffset;
        // The headers lie back to back, and the stream gives only their lengths. Lengths 40 and 25
        // put the second header 40 bytes and the third 65 bytes after the first.
        nOffset += reader.ReadVar(16, 8);
        if (reader.IsOverrun())
            return false;
    }
    nSize += DWORD(n) * sizeof(INDEXDESC) + DWORD(lNodes.GetCount()) * sizeof(INDEXSETNODE);
    return true;
}

// Binary search over ranges that ascend without overlapping, as INDEXTOTALS::Take hands them out.
// An index without blocks never matches and still steers the search correctly: with bases 5, 8, 8
// and counts 3, 0, 2, block 8 first meets the empty range, moves right and finds the third.
template <class GETRANGE>
static const INDEXDESC* FindDescByBlock(const valuelistof<INDEXDESC>& lDescs, DWORD nBlock,
                                        GETRANGE range)
{
    int lo = 0, hi = lDescs.GetCount() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        DWORD nBase, nCount;
        range(lDescs[mid], &nBase, &nCount);
        if (nBlock < nBase)
            hi = mid - 1;
        else if (nBlock >= nBase + nCount)
            lo = mid + 1;
        else
            return lDescs.Get(mid);
    }
    return nullptr;
}

// Blocks of the root's own indexes lie below the first range and give null, as do blocks past the
// last one.
const INDEXDESC* INDEXSET::FindByNLETBlock(DWORD nBlock) const
{
    return FindDescByBlock(lDescs, nBlock, [](const INDEXDESC& d, DWORD* pBase, DWORD* pCount) {
        *pBase = d.nNLETBase;
        *pCount = d.nNLETCount;
    });
}

const INDEXDESC* INDEXSET::FindByRecBlock(DWORD nBlock) const
{
    return FindDescByBlock(lDescs, nBlock, [](const INDEXDESC& d, DWORD* pBase, DWORD* pCount) {
        *pBase = d.nRecBlockBase;
        *pCount = d.nRecBlockCount;
    });
}

DWORD DistanceToBox(const GEOPROJ& origin, const GEOCOORD& nw, const GEOCOORD& se)
{
    int32_t x = origin.gpHorizontal, y = origin.gpVertical;
    // The target is the point of the box nearest to the origin. Vertical values grow to the north,
    // so the north-west corner holds the upper bound.
    int32_t tx = x < nw.gpHorizontal ? nw.gpHorizontal : x > se.gpHorizontal ? se.gpHorizontal : x;
    int32_t ty = y > nw.gpVertical ? nw.gpVertical : y < se.gpVertical ? se.gpVertical : y;
    if (tx == x && ty == y)
        return 0;
    int32_t dx, dy;
    origin.ToMeters(tx, ty, &dx, &dy);
    const int32_t nFar = 8192000;
    // The bound also protects the arithmetic below: two squares of 8192000 times 65536 make about
    // 8.8e18, just under the 64-bit signed limit of about 9.2e18.
    if (dx > nFar || dx < -nFar || dy > nFar || dy < -nFar)
        return 0xFFFFFFFF;
    int64_t nSquare = int64_t(dx) * dx + int64_t(dy) * dy;
    return DWORD(ZQSqrt64(nSquare * 65536) / 65536);
}

void INDEXSET::QueryBox(valuelistof<INDEXSETHIT>* pHits, const GEOPROJ& origin, const GEOCOORD& nw,
                        const GEOCOORD& se) const
{
    // Scans the flat node list instead of descending the tree. Hits are appended in tree order,
    // not by distance, and each index appears once at most, because only one leaf owns it.
    for (int i = 0; i < lNodes.GetCount(); i++) {
        const INDEXSETNODE& node = lNodes[i];
        if (node.type != NODE_LEAF || node.nRecord < 0 || !RectsIntersect(node.nw, node.se, nw, se))
            continue;
        INDEXSETHIT hit = {ObjIdFile(nId),
                           WORD(node.nRecord),
                           node.nw,
                           node.se,
                           DistanceToBox(origin, node.nw, node.se),
                           {0, 0}};
        pHits->Add(hit);
    }
}

// ---- Tree directory ----------------------------------------------------------------------

bool SAREAHEADER::Read(RAWREADER& reader, DWORD nStart)
{
    MapNW.gpHorizontal = int32_t(reader.Read32());
    MapNW.gpVertical = int32_t(reader.Read32());
    MapSE.gpHorizontal = int32_t(reader.Read32());
    MapSE.gpVertical = int32_t(reader.Read32());
    nLevels = int(reader.Read8());
    nZones = int(reader.Read8());
    nTotal = reader.Read32();
    TotalBits = BitWidth(nTotal);
    // These are the smallest sizes a level and a zone can take; zones vary in length because of
    // their names.
    if (!CountFits(reader, DWORD(nLevels), 3 * 32) || !CountFits(reader, DWORD(nZones), 4 * 32 + 8))
        return false;
    for (int i = 0; i < nLevels; i++) {
        SAREALEVEL level;
        level.LevelValue = reader.Read32();
        level.LevelScaleLimit = reader.Read32();
        level.nAreaDescNum = reader.Read32();
        lLevels.Add(level);
    }
    // The width of each ZoneValue follows from the number of zones, so nZones must be known before
    // any zone can be decoded.
    int nZoneBits = BitWidth(DWORD(nZones));
    for (int i = 0; i < nZones; i++) {
        SAREAZONE zone = {};
        for (DWORD& nScale : zone.ZoneScale)
            nScale = reader.Read32();
        zone.ZoneValue = reader.ReadBits(nZoneBits);
        reader.ReadString(zone.ZoneName, ZONE_NAME_MAX);
        zone.ZoneStyle = nullptr; // the drawing style names it once styles are read
        lZones.Add(zone);
    }
    // The zones can end in the middle of a byte, while the offsets start on a whole one.
    reader.AlignByte();
    if (!CountFits(reader, DWORD(nLevels) + 1, 32))
        return false;
    // The bound is inclusive: three levels come with four offsets. Adding nStart makes them
    // absolute.
    for (int i = 0; i <= nLevels; i++)
        lLevelOffsets.Add(reader.Read32() + nStart);
    nSize = sizeof(*this) + DWORD(nLevels) * sizeof(SAREALEVEL) +
            DWORD(nZones) * sizeof(SAREAZONE) + DWORD(nLevels + 1) * sizeof(DWORD);
    return !reader.IsOverrun();
}

void SAREAHEADER::ResolveZoneStyles(const VISUALCONFIG* pStyle)
{
    // Without a configuration the zones keep the style they had, which is null after Read.
    if (!pStyle || lZones.GetCount() == 0)
        return;
    if (pStyle->lShapeStyles.GetCount() == 0)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"pStyle->lShapeStyles.nCount>0", nullptr,
                       nullptr);
    // Every zone is looked up anew by name, so a later call with another configuration replaces
    // all earlier results.
    for (int i = 0; i < lZones.GetCount(); i++)
        lZones[i].ZoneStyle = pStyle->FindShapeStyle(lZones[i].ZoneName);
}

bool SAREAHEADER::IsZoneVisible(DWORD s, int nZone, int nType) const
{
    // The four scales of a zone bound three adjoining ranges, so types 0 to 2 are valid and nType
    // + 1 stays within the array.
    if (nType < 0 || nType > 2)
        return false;
    const SAREAZONE* pZone = lZones.Get(nZone);
    // The lower bound is excluded and the upper included, so adjoining types never overlap. With
    // scales 0, 100, 500 and 2000, type 0 shows at 100 and type 1 from 101 to 500.
    return pZone->ZoneScale[nType] < s && s <= pZone->ZoneScale[nType + 1];
}
