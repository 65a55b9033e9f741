/*
 * Decodes one area record from a bit stream into junctions, segments, connection slots and
 * prohibited manoeuvres. Decode runs the readers in stream order, and each builds on the earlier
 * ones: ReadHead yields counts and code widths, ReadJunctions fixes how many slots a junction has,
 * ReadPathDescs fills the slots and notes the ends of the area's own segments, and ReadSegments
 * measures lengths between those ends. CODES and the list of ends live only while decoding. A bad
 * reference or an overrun makes a reader answer false, which stops the chain.
 */
#include "gpslib/geodb/areadesc.h"

#include "gpslib/geodb/geodb.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <cstring>

static const int POSITION_STEP = 64;    // junction positions are stored in 64-unit steps
static const int MAX_ELEMENTS = 0xFFFF; // junctions or segments an area can number

// The escape codes and reference widths of one record, read before its junctions.
struct AREA::CODES {
    int nLatW, nLatI, nCurvW, nCurvI, nLenW, nLenI, nEndW, nEndI;
    DWORD nRoadCount, nLenBase;
    valuelistof<DWORD> lNeighbours; // area indices
    int nSegRefBits, nRoadRefBits;
};

AREA::~AREA()
{
    ZQFree(pJunctions);
    ZQFree(pSegments);
    // There is no reference to give back once OnCacheDestroy has cleared the helper, or when
    // Decode was given no database.
    if (pDecodeHelper && pDB)
        pDB->ReleaseObject(pDecodeHelper);
}

// Widths of stored positions: the box's width in bits, in 64-unit steps.
static BYTE PositionBits(int32_t nLow, int32_t nHigh)
{
    // The subtraction is unsigned, so a very wide box cannot overflow. Six bits fall away for the
    // 64-unit step: a box 100000 units wide takes 17 bits, so positions take 11.
    int nBits = BitWidth(DWORD(nHigh) - DWORD(nLow));
    return BYTE(nBits <= 6 ? 1 : nBits - 6);
}

static int ReadWidth(RAWREADER& reader, int nWidth, int nStep)
{
    DWORD n = reader.ReadVar(nWidth, nStep);
    // Folding large values to 33 before the cast keeps them from turning into a negative int.
    return n > 32 ? 33 : int(n); // a width the reader refuses
}

bool AREA::Decode(RAWREADER& reader, DWORD nArea, DECODEHELPER* pHelper, GEODB* pDatabase,
                  const AREADECODEINFO& info)
{
    nAreaIndex = nArea;
    pDecodeHelper = pHelper;
    pDB = pDatabase;
    // The reference is taken before anything is read, so the destructor's release also balances
    // after a failed decode.
    if (pDB)
        pDB->AddRefObject(pHelper);
    CODES codes;
    valuelistof<DWORD> lEnds; // per segment: start index low, end index high
    bool bOk = ReadHead(reader, &codes) && ReadJunctions(reader, codes) &&
               ReadPathDescs(reader, codes, info, &lEnds) && ReadProhibited(reader) &&
               ReadSegments(reader, codes, info, lEnds);
    if (bOk && info.nVersion > 100)
        bHasTMC = BYTE(reader.ReadBits(1));
    // The extra byte per path descriptor is its entry in lSlotOrder.
    nSize = sizeof(*this) + DWORD(nJuncNum) * sizeof(JUNCTION) +
            DWORD(GetSegNum()) * sizeof(SEGMENT) +
            DWORD(lProhibited.GetCount()) * sizeof(PROHIBITEDMANUEVER) +
            DWORD(lPathDesc.GetCount()) * (sizeof(PATHDESC) + 1);
    return bOk && !reader.IsOverrun();
}

bool AREA::ReadHead(RAWREADER& reader, CODES* pCodes)
{
    nWest = int32_t(reader.Read32());
    nNorth = int32_t(reader.Read32());
    nEast = int32_t(reader.Read32());
    nSouth = int32_t(reader.Read32());
    DWORD nJunctions = reader.ReadVar(8, 1);
    // Four cumulative segment ends, then four junction group ends. With segment ends 10, 25, 25,
    // 40, category 0 holds segments 0 to 9, category 1 holds 10 to 24, category 2 is empty,
    // category 3 holds 25 to 39, and the area has 40 segments.
    DWORD anEnds[8];
    for (DWORD& nEnd : anEnds)
        nEnd = reader.ReadVar(8, 1);
    for (int i = 0; i < 8; i++) {
        if (anEnds[i] > MAX_ELEMENTS)
            return false;
        (i < 4 ? anSegClassEnd[i] : anJuncGroupEnd[i - 4]) = WORD(anEnds[i]);
    }
    // Counts are held against the stream before they size an array, so a damaged count fails here.
    if (nJunctions > MAX_ELEMENTS || !CountFits(reader, uint64_t(nJunctions) + anEnds[3]))
        return false;
    nJuncNum = WORD(nJunctions);
    pCodes->nLatW = ReadWidth(reader, 4, 4);
    pCodes->nLatI = ReadWidth(reader, 4, 4);
    pCodes->nCurvW = ReadWidth(reader, 4, 4);
    pCodes->nCurvI = ReadWidth(reader, 4, 4);
    pCodes->nRoadCount = reader.ReadVar(8, 8);
    pCodes->nLenBase = reader.ReadVar(8, 8);
    pCodes->nLenW = ReadWidth(reader, 3, 1);
    pCodes->nLenI = ReadWidth(reader, 3, 1);
    pCodes->nEndW = ReadWidth(reader, 3, 1);
    pCodes->nEndI = ReadWidth(reader, 3, 1);
    DWORD nNeighbours = reader.ReadVar(4, 4);
    if (!CountFits(reader, nNeighbours, pDecodeHelper->nAreaBits))
        return false;
    for (DWORD i = 0; i < nNeighbours; i++)
        pCodes->lNeighbours.Add(reader.ReadBits(pDecodeHelper->nAreaBits));
    nLonBits = PositionBits(nWest, nEast);
    nLatBits = PositionBits(nSouth, nNorth);
    // A reference numbers the area's own segments first and the neighbours after them: with 100
    // segments and 5 neighbours, 0 to 99 are own and 100 to 104 select a neighbour. Road
    // references work the same way.
    pCodes->nSegRefBits = BitWidth(DWORD(GetSegNum()) + nNeighbours);
    pCodes->nRoadRefBits = BitWidth(nNeighbours + pCodes->nRoadCount);
    return !reader.IsOverrun();
}

// Positions in 64-unit steps: longitudes from the west edge, latitudes as steps southward
// that restart from the north edge at every group end.
bool AREA::ReadJunctions(RAWREADER& reader, const CODES& codes)
{
    // Only nFirstPathDesc of the extra entry is set; the entry also keeps the request above zero
    // bytes for an area without junctions.
    pJunctions = static_cast<JUNCTION*>(ZQMalloc(sizeof(JUNCTION) * (size_t(nJuncNum) + 1)));
    if (!pJunctions)
        return false;
    int64_t nBase = nNorth;
    int nGroup = 0;
    DWORD nPathDescs = 0;
    for (int i = 0; i < nJuncNum; i++) {
        // A loop, because empty groups share an end: with ends 0, 5, 5, 9 one group is passed at
        // junction 0 and two at junction 5.
        while (nGroup < 4 && anJuncGroupEnd[nGroup] == i) {
            nBase = nNorth;
            nGroup++;
        }
        JUNCTION* pJunc = &pJunctions[i];
        pJunc->gc_Pos.gpHorizontal =
            int32_t(int64_t(nWest) + int64_t(reader.ReadBits(nLonBits)) * POSITION_STEP);
        // Each latitude builds on the one before it. From a north edge of 6400, stored steps 3, 0
        // and 2 give 6208, 6208 and 6080.
        nBase -= int64_t(reader.ReadVar(codes.nLatW, codes.nLatI)) * POSITION_STEP;
        pJunc->gc_Pos.gpVertical = int32_t(nBase);
        pJunc->pRule = pDecodeHelper->JuncRuleTable.Decode(reader);
        ZQASSERT(pJunc->pRule->nConnectedSegments >= 0 &&
                 pJunc->pRule->nConnectedSegments < JUNC_MAX_CONNECTIONS);
        pJunc->R2Pair = 0;
        if (pJunc->pRule->HasR2Pair()) {
            // The area is stored less one: a stored 4 with index 7 gives the id 0x00050007.
            DWORD nTwinArea = reader.Read16() + 1;
            pJunc->R2Pair = (nTwinArea << 16) + reader.ReadVar(8, 2);
        }
        // The running total gives each junction a contiguous run of slots: rules with 3, 0 and 2
        // connections start at 0, 3 and 3, and the closing entry gets 5.
        pJunc->nFirstPathDesc = nPathDescs;
        pJunc->nFirstProhibited = 0;
        nPathDescs += pJunc->pRule->nConnectedSegments;
        if (reader.IsOverrun())
            return false;
    }
    pJunctions[nJuncNum].nFirstPathDesc = nPathDescs; // the end of the last junction's slots
    return true;
}

bool AREA::ReadPathDescs(RAWREADER& reader, const CODES& codes, const AREADECODEINFO& info,
                         valuelistof<DWORD>* plEnds)
{
    int nTotal = int(pJunctions[nJuncNum].nFirstPathDesc);
    lPathDesc.SetAlloc(nTotal);
    lSlotOrder.SetAlloc(nTotal);
    for (int i = 0; i < nTotal; i++) {
        // Segment id 0 marks a slot as unfilled, which both the loop below and ReadSlot test.
        lPathDesc.Add(PATHDESC{0, 0});
        lSlotOrder.Add(0);
    }
    plEnds->SetAlloc(GetSegNum());
    // Both halves start as 0xFFFF. ReadSegments takes the top bit of a half to mean that it cannot
    // measure from that end.
    for (int i = 0; i < GetSegNum(); i++)
        plEnds->Add(0xFFFFFFFF);
    for (int i = 0; i < nJuncNum; i++) {
        const JUNCTION* pJunc = &pJunctions[i];
        for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
            if (lPathDesc[int(pJunc->nFirstPathDesc) + s].nSegmentId != 0)
                continue; // filled from its other end
            if (!ReadSlot(reader, codes, info, i, s, plEnds))
                return false;
        }
        // Connections inside the area lead to a higher junction, so later junctions never write
        // into these slots and the order is final.
        SortSlots(pJunc);
    }
    return !reader.IsOverrun();
}

// Marks junction nJunc as the start (low half) or the end (high half) of a segment.
static void NoteEnd(DWORD* pEnds, int nDirection, int nJunc)
{
    if (nDirection == 0)
        *pEnds = (*pEnds & 0xFFFF0000) | DWORD(nJunc);
    else
        *pEnds = (*pEnds & 0x0000FFFF) | (DWORD(nJunc) << 16);
}

bool AREA::ReadSlot(RAWREADER& reader, const CODES& codes, const AREADECODEINFO& info, int i,
                    int nSlot, valuelistof<DWORD>* plEnds)
{
    DWORD nArea = nAreaIndex << 16;
    DWORD J = nArea | DWORD(i);
    // The other end is stored relative to this junction and runs on into the neighbours. With 10
    // junctions and i = 4, a stored 2 means junction 7, and a stored 6 gives 11, neighbour entry
    // 1. The 64-bit sum cannot wrap on a damaged value.
    uint64_t K = uint64_t(reader.ReadVar(codes.nEndW, codes.nEndI)) + DWORD(i) + 1;
    DWORD nOtherEnd;
    int nOtherSlot = -1;
    if (K >= nJuncNum) {
        uint64_t nNeighbour = K - nJuncNum;
        if (nNeighbour >= uint64_t(codes.lNeighbours.GetCount()))
            return false;
        nOtherEnd = (codes.lNeighbours[int(nNeighbour)] << 16) + reader.ReadVar(8, 2);
    } else {
        nOtherEnd = nArea | DWORD(K);
        int nOtherSlots = pJunctions[K].pRule->nConnectedSegments;
        if (nOtherSlots == 0)
            return false;
        nOtherSlot = int(reader.ReadBits(BitWidth(DWORD(nOtherSlots - 1))));
        // The field can hold a number above the highest slot, hence the range check. The slot must
        // also be empty, so one connection cannot overwrite another.
        if (nOtherSlot >= nOtherSlots ||
            lPathDesc[int(pJunctions[K].nFirstPathDesc) + nOtherSlot].nSegmentId != 0)
            return false;
    }
    // A segment runs from the lower junction id to the higher. Inside the area K is above i, so
    // this is 0; a neighbour with a lower area index gives 1.
    int nDirection = nOtherEnd > J ? 0 : 1;
    DWORD S = reader.ReadBits(codes.nSegRefBits);
    DWORD nSegmentId;
    if (S >= DWORD(GetSegNum())) {
        DWORD nNeighbour = S - GetSegNum();
        if (nNeighbour >= DWORD(codes.lNeighbours.GetCount()))
            return false;
        nSegmentId =
            (codes.lNeighbours[int(nNeighbour)] << 16) + reader.ReadBits(info.nSegIndexBits);
    } else {
        nSegmentId = nArea | S;
        // Ends are noted only for this area's segments; an end in another area leaves its half at
        // 0xFFFF.
        DWORD* pEnds = plEnds->Get(int(S));
        NoteEnd(pEnds, nDirection, i);
        if (nOtherSlot >= 0)
            NoteEnd(pEnds, 1 - nDirection, int(K));
    }
    lPathDesc[int(pJunctions[i].nFirstPathDesc) + nSlot] =
        PATHDESC{nSegmentId, (nOtherEnd << 1) | DWORD(nDirection)};
    // Both ends are written at once because the stream stores an inner connection only at its
    // lower junction.
    if (nOtherSlot >= 0)
        lPathDesc[int(pJunctions[K].nFirstPathDesc) + nOtherSlot] =
            PATHDESC{nSegmentId, (J << 1) | DWORD(1 - nDirection)};
    return !reader.IsOverrun();
}

void AREA::SortSlots(const JUNCTION* pJunc)
{
    int nFirst = int(pJunc->nFirstPathDesc);
    int n = pJunc->pRule->nConnectedSegments;
    // With no connections nFirst may lie just past the list, where indexing is fatal.
    BYTE* pOrder = n ? &lSlotOrder[nFirst] : nullptr;
    for (int s = 0; s < n; s++)
        pOrder[s] = BYTE(s);
    const PATHDESC* pSlots = n ? &lPathDesc[nFirst] : nullptr;
    // Only the order bytes move. The descriptors keep their places, because stored slot numbers
    // refer to those.
    std::stable_sort(pOrder, pOrder + n, [pSlots](BYTE a, BYTE b) {
        return pSlots[a].nSegmentId < pSlots[b].nSegmentId;
    });
}

bool AREA::ReadProhibited(RAWREADER& reader)
{
    DWORD nTotal = 0;
    for (int i = 0; i < nJuncNum; i++) {
        int nCount = pJunctions[i].pRule->GetProhibitedCount();
        if (nCount <= 0)
            continue;
        // The counts come from the junction rules; the pairs themselves follow as one run in
        // junction order.
        pJunctions[i].nFirstProhibited = nTotal;
        nTotal += DWORD(nCount);
    }
    if (!CountFits(reader, nTotal, 2))
        return false;
    lProhibited.SetAlloc(int(nTotal));
    for (DWORD i = 0; i < nTotal; i++) {
        BYTE nFrom = BYTE(reader.ReadVar(2, 2));
        BYTE nTo = BYTE(reader.ReadVar(2, 2));
        lProhibited.Add(PROHIBITEDMANUEVER{nFrom, nTo});
    }
    return !reader.IsOverrun();
}

bool AREA::ReadSegments(RAWREADER& reader, const CODES& codes, const AREADECODEINFO& info,
                        const valuelistof<DWORD>& lEnds)
{
    pSegments = static_cast<SEGMENT*>(ZQMalloc(sizeof(SEGMENT) * (size_t(GetSegNum()) + 1)));
    if (!pSegments)
        return false;
    int nLevel = pDecodeHelper->GetAreaClass(nAreaIndex);
    GEOPROJ proj;
    // The origin affects every computed length. The edges are halved before they are added, since
    // their sum could overflow 32 bits.
    if (info.nVersion < 99)
        proj.SetOrigin(nWest, nNorth);
    else
        proj.SetOrigin(nWest / 2 + nEast / 2, nNorth / 2 + nSouth / 2);
    int nCategory = 0;
    // Starting at 0 means that a repeat bit on the first segment gives it no road.
    DWORD nRoadId = 0;
    for (int i = 0; i < GetSegNum(); i++) {
        while (nCategory < 3 && anSegClassEnd[nCategory] == i)
            nCategory++;
        SEGMENT* pSeg = &pSegments[i];
        // Tables are grouped by level, four categories each: level 2 with category 1 uses table 9.
        pSeg->pRule = pDecodeHelper->aSegRuleTables[4 * nLevel + nCategory].Decode(reader);
        DWORD nStart = lEnds[i] & 0xFFFF, nEnd = lEnds[i] >> 16;
        // The length is stored when the level is 4 or more or an end cannot be measured. With a
        // base of 50, a stored -8 gives (50 - 8) * 2 = 84.
        if (nLevel >= 4 || (nStart & 0x8000) || (nEnd & 0x8000)) {
            int64_t nStored = int64_t(reader.ReadVarSigned(codes.nLenW, codes.nLenI));
            pSeg->nSegmentLen = DWORD((nStored + codes.nLenBase) * 2);
        } else {
            const GEOCOORD& a = pJunctions[nStart].gc_Pos;
            const GEOCOORD& b = pJunctions[nEnd].gc_Pos;
            pSeg->nSegmentLen =
                DWORD(proj.Distance(a.gpHorizontal, a.gpVertical, b.gpHorizontal, b.gpVertical));
            // A curve adds its excess over the straight line in steps of 2: a distance of 120 with
            // a stored 7 becomes 134.
            if (pSeg->pRule->IsCurved())
                pSeg->nSegmentLen += 2 * reader.ReadVar(codes.nCurvW, codes.nCurvI);
        }
        if (!reader.ReadBits(1) && !ReadRoadId(reader, codes, &nRoadId))
            return false;
        pSeg->nRoadId = nRoadId; // a repeat bit keeps the previous segment's road
        if (reader.IsOverrun())
            return false;
    }
    return true;
}

// A road of this area, of a neighbour area, or none when the neighbour entry is 0.
bool AREA::ReadRoadId(RAWREADER& reader, const CODES& codes, DWORD* pRoadId)
{
    // With 30 own roads, 12 is road 12 of this area and 31 is neighbour entry 1, whose road index
    // follows in the stream.
    DWORD E = reader.ReadBits(codes.nRoadRefBits);
    if (E < codes.nRoadCount) {
        *pRoadId = (nAreaIndex << 16) | E;
        return true;
    }
    DWORD nNeighbour = E - codes.nRoadCount;
    if (nNeighbour >= DWORD(codes.lNeighbours.GetCount()))
        return false;
    DWORD nArea = codes.lNeighbours[int(nNeighbour)];
    *pRoadId = nArea ? (nArea << 16) + reader.ReadVar(8, 2) : 0;
    return true;
}

// Goes through lSlotOrder: slots with segment ids 9, 4, 7 have the order 1, 2, 0, so i = 0 answers
// slot 1.
const PATHDESC* AREA::GetSortedPathDesc(const JUNCTION* pJunc, int i) const
{
    return lPathDesc.Get(int(pJunc->nFirstPathDesc) +
                         *lSlotOrder.Get(int(pJunc->nFirstPathDesc) + i));
}
