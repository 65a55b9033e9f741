/*
 * Reads the house numbers, junction notes and POI links that go with an area, and answers house
 * number queries on them. AREAEXTHEADER::Read loads four coded tables; AREAEXT::Read decodes both
 * sides of each segment through them, then the notes and then the links, in stream order. The
 * queries need only lSides and lHouseNumbers: GetHouseNumberAt turns a position along a side into
 * a number, and FindHouseNumber goes the other way. Positions are fractions of HOUSEPOS_END
 * counted from a side's first number, and a range may run downward.
 */
#include "gpslib/geodb/areaext.h"

#include "gpslib/geodb/areadesc.h"

#include <algorithm>
#include <cstdlib>

// ---- Header ----------------------------------------------------------------------------------

template <class SYM, class READ>
static bool ReadExtTable(RAWREADER& reader, CODEDTABLE<SYM>* pTable, READ read)
{
    // The callback captures nothing, so the table and the symbol reader travel through its void
    // pointer.
    struct CONTEXT {
        CODEDTABLE<SYM>* pTable;
        READ* pRead;
    } context = {pTable, &read};
    auto pfnSymbol = [](RAWREADER& r, void* pv) {
        CONTEXT* pContext = static_cast<CONTEXT*>(pv);
        pContext->pTable->lSymbols.Add((*pContext->pRead)(r));
        return !r.IsOverrun();
    };
    bool bOk = pTable->ReadTree(reader, pfnSymbol, &context);
    pTable->lSymbols.Compact();
    return bOk;
}

bool AREAEXTHEADER::Read(RAWREADER& reader)
{
    bool bOk = ReadExtTable(reader, &SideTypes,
                            [](RAWREADER& r) {
                                // A statement of its own fixes the reading order, which the
                                // operands of | would leave open. The first side goes in the low
                                // byte: types 2 and 3 give 0x0302.
                                DWORD nFirst = r.ReadBits(3);
                                return WORD(nFirst | (r.ReadBits(3) << 8));
                            }) &&
               ReadExtTable(reader, &Starts,
                            [](RAWREADER& r) { return int16_t(r.ReadVarSigned(4, 3)); }) &&
               ReadExtTable(reader, &Lengths,
                            [](RAWREADER& r) { return int16_t(r.ReadVarSigned(4, 3)); }) &&
               ReadExtTable(reader, &Gaps, [](RAWREADER& r) { return r.ReadVarSigned(4, 3); });
    nSize = DWORD(sizeof(*this)) + SideTypes.GetBytes() + Starts.GetBytes() + Lengths.GetBytes() +
            Gaps.GetBytes();
    return bOk && !reader.IsOverrun();
}

// ---- Record ----------------------------------------------------------------------------------

bool AreaExtSwapsCodes(DWORD nVersion, DWORD nMapId)
{
    // Newer formats use the codes as stored; for older ones the map id decides.
    if (nVersion > 97)
        return false;
    DWORD A = (nMapId >> 25) & 0x7F, B = (nMapId >> 18) & 0x7F, D = (nMapId >> 3) & 0x7F;
    return A == 2 || (A == 1 && (B == 11 || (B == 8 && D == 3))) || A == 4 ||
           (A == 6 && (B == 2 || B == 3 || B == 4));
}

template <class SYM>
static bool DecodeExt(RAWREADER& reader, const CODEDTABLE<SYM>& table, SYM* pOut)
{
    if (table.IsEmpty())
        return false; // the record uses a table the map left empty
    *pOut = *table.Decode(reader);
    return !reader.IsOverrun();
}

// Sums of stored values wrap like the 32-bit numbers they are stored in.
static int32_t Wrap(int64_t n)
{
    // Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
    return int32_t(uint32_t(uint64_t(n)));
}

bool AREAEXT::Read(RAWREADER& reader, const AREA& area, const DECODEHELPER& helper,
                   const AREAEXTHEADER& header, const AREAEXTREADINFO& info)
{
    nSize = DWORD(sizeof(*this));
    // Areas of a class above 3 succeed with empty lists, and nothing is read from the stream.
    if (helper.GetAreaClass(area.nAreaIndex) > 3)
        return true;
    bool bSwap = AreaExtSwapsCodes(info.nVersion, info.nMapId);
    int nSegments = area.GetSegNum();
    // Segment i owns entries 2 * i and 2 * i + 1, the layout GetSide relies on.
    lSides.SetAlloc(2 * nSegments);
    bool bOk = true;
    for (int i = 0; bOk && i < nSegments; i++) {
        WORD nTypes;
        HOUSERANGE first, second;
        bOk = DecodeExt(reader, header.SideTypes, &nTypes) &&
              ReadSide(reader, header, nTypes & 0xFF, &first) &&
              ReadSide(reader, header, nTypes >> 8, &second);
        lSides.Add(first);
        lSides.Add(second);
    }
    // One bit tells whether notes follow; the links come after them in either case.
    bOk = bOk && (!reader.ReadBits(1) || ReadJunctionNotes(reader, area, bSwap)) &&
          ReadPoiLinks(reader, info);
    lHouseNumbers.Compact();
    nSize += DWORD(lSides.GetCount()) * sizeof(HOUSERANGE) +
             DWORD(lHouseNumbers.GetCount()) * sizeof(int32_t) +
             DWORD(lJunctionNotes.GetCount()) * sizeof(JUNCTIONNOTE) +
             DWORD(lPoiLinks.GetCount()) * sizeof(POILINK);
    return bOk && !reader.IsOverrun();
}

bool AREAEXT::ReadSide(RAWREADER& reader, const AREAEXTHEADER& header, int nType, HOUSERANGE* pSide)
{
    *pSide = HOUSERANGE{nType, 0, 0};
    if (nType == HOUSE_NONE)
        return true;
    int16_t nStored;
    if (!DecodeExt(reader, header.Starts, &nStored))
        return false;
    // The escape symbol means that the value did not come from the table and follows in the
    // stream. Starts are then read unsigned, lengths signed.
    int64_t nStart = nStored == AREAEXT_ESCAPE ? int64_t(reader.ReadVar(16, 4)) : nStored;
    if (nType == HOUSE_LIST) {
        int32_t s = Wrap(nStart + 1);
        pSide->nFirst = lHouseNumbers.GetCount();
        // A gap list that never reaches its 0 ends at the stream's end or the list limit.
        for (;;) {
            if (lHouseNumbers.GetCount() >= AREAEXT_MAX_NUMBERS || reader.IsOverrun())
                return false;
            lHouseNumbers.Add(s);
            int32_t g;
            if (!DecodeExt(reader, header.Gaps, &g))
                return false;
            if (g == 0)
                break;
            // As 0 ends the list, positive gaps are stored one too high, and a gap of 1 repeats
            // the number. A stored start of 4 with gaps 3, -2, 0 lists 5, 7, 5.
            if (g > 0)
                g--;
            s = Wrap(int64_t(s) + g);
        }
        pSide->nLast = lHouseNumbers.GetCount();
        return true;
    }
    if (!DecodeExt(reader, header.Lengths, &nStored))
        return false;
    int64_t nLength = nStored == AREAEXT_ESCAPE ? int64_t(reader.ReadVarSigned(16, 4)) : nStored;
    // The length counts steps, one less than the numbers on the side. A stored start of 4 with
    // length 3 gives 6 to 12 for even, 5 to 11 for odd and 5 to 8 for all. A negative length makes
    // the range run down.
    if (nType == HOUSE_EVEN) {
        nStart += 2;
        nLength *= 2;
    } else if (nType == HOUSE_ODD) {
        nStart += 1;
        nLength *= 2;
    } else if (nType == HOUSE_ALL) {
        nStart += 1;
    }
    pSide->nFirst = Wrap(nStart);
    pSide->nLast = Wrap(nLength + pSide->nFirst);
    return !reader.IsOverrun();
}

bool AREAEXT::ReadJunctionNotes(RAWREADER& reader, const AREA& area, bool bSwap)
{
    DWORD nCount = reader.ReadVar(2, 2) + 1;
    // A note stores at least its code and two slots.
    if (nCount == 0 || !CountFits(reader, nCount, 6))
        return false;
    lJunctionNotes.SetAlloc(int(nCount));
    int nJuncBits = BitWidth(area.nJuncNum);
    // Notes come in groups, each a junction followed by its k notes. A group with k = 0 adds
    // nothing but still uses up bits, so the overrun check below ends a damaged stream.
    while (DWORD(lJunctionNotes.GetCount()) < nCount) {
        DWORD nJunction = reader.ReadBits(nJuncBits);
        DWORD k = reader.ReadVar(2, 2);
        if (nJunction >= area.nJuncNum || !CountFits(reader, k, 6))
            return false;
        for (DWORD i = 0; i < k; i++) {
            JUNCTIONNOTE note;
            note.nJunction = WORD(nJunction);
            note.nCode = BYTE(reader.ReadBits(2) + 2);
            // Subtracting from 6 exchanges 2 and 4; codes 3 and 5 stay.
            if (bSwap && (note.nCode == 2 || note.nCode == 4))
                note.nCode = BYTE(6 - note.nCode);
            note.nFrom = BYTE(reader.ReadVar(2, 2));
            note.nTo = BYTE(reader.ReadVar(2, 2));
            lJunctionNotes.Add(note);
            // A coarse filter over junction indexes modulo 64: junction 70 sets bit 6. A clear bit
            // rules notes out, while a set bit may come from another junction.
            nNoteJunctionBits |= uint64_t(1) << (nJunction & 63);
        }
        if (reader.IsOverrun())
            return false;
    }
    return true;
}

bool AREAEXT::ReadPoiLinks(RAWREADER& reader, const AREAEXTREADINFO& info)
{
    // The stream holds no count: there is one link per POI of pGfx, in the same order, and none
    // without pGfx.
    int nPois = info.pGfx ? info.pGfx->GetPoiCount() : 0;
    if (info.nPoiNumberBits < 0 || info.nPoiNumberBits > 32 || info.nNameIdBits1 < 0 ||
        info.nNameIdBits1 > 32 || info.nNameIdBits2 < 0 || info.nNameIdBits2 > 32)
        return false;
    lPoiLinks.SetAlloc(nPois);
    DWORD nSettlement = 0, nPostcode = 0; // the last keys read
    for (int i = 0; i < nPois; i++) {
        POILINK link = {reader.ReadBits(info.nPoiNumberBits), 0, 0};
        // A POI of the no-data group stores only its number and leaves the running keys alone. For
        // others a 1 bit repeats the last key, which is 0 until one has been read.
        if (info.pGfx->GetPoi(i)->nGroupId != POIGROUP_NODATA) {
            if (!reader.ReadBits(1))
                nSettlement = reader.ReadBits(info.nNameIdBits1);
            if (!reader.ReadBits(1))
                nPostcode = reader.ReadBits(info.nNameIdBits2);
            link.nSettlement = nSettlement;
            link.nPostcode = nPostcode;
        }
        if (reader.IsOverrun())
            return false;
        lPoiLinks.Add(link);
    }
    return true;
}

// ---- House numbers ---------------------------------------------------------------------------

const HOUSERANGE* AREAEXT::GetSide(int nSegment, bool bFirst) const
{
    return lSides.Get(2 * nSegment + (bFirst ? 0 : 1));
}

// List sides hold a half-open index range into lHouseNumbers; other sides hold the first and last
// number themselves, both included. A list need not be sorted, so all its entries are compared.
bool AREAEXT::GetHouseNumberRange(int nSegment, bool bFirst, int32_t* pLow, int32_t* pHigh) const
{
    const HOUSERANGE* p = GetSide(nSegment, bFirst);
    if (p->type == HOUSE_NONE)
        return false;
    if (p->type == HOUSE_LIST) {
        if (p->nLast <= p->nFirst)
            return false;
        int32_t nLow = lHouseNumbers[p->nFirst], nHigh = nLow;
        for (int i = p->nFirst + 1; i < p->nLast; i++) {
            nLow = std::min(nLow, lHouseNumbers[i]);
            nHigh = std::max(nHigh, lHouseNumbers[i]);
        }
        *pLow = nLow;
        *pHigh = nHigh;
        return true;
    }
    *pLow = std::min(p->nFirst, p->nLast);
    *pHigh = std::max(p->nFirst, p->nLast);
    return true;
}

bool AREAEXT::GetHouseNumberAt(int nSegment, bool bFirst, int32_t nPosition, int32_t* pNumber) const
{
    const HOUSERANGE* p = GetSide(nSegment, bFirst);
    if (p->type == HOUSE_LIST) {
        int64_t n = int64_t(p->nLast) - p->nFirst;
        if (n <= 0)
            return false; // nothing listed: no entry to take
        int64_t i = int64_t(nPosition) * n / HOUSEPOS_END;
        // The clamp gives the last entry at HOUSEPOS_END, where the division yields n.
        i = std::max<int64_t>(0, std::min(i, n - 1));
        *pNumber = lHouseNumbers[int(p->nFirst + i)];
        return true;
    }
    if (p->type < HOUSE_EVEN || p->type > HOUSE_ALL)
        return false;
    int64_t c = int64_t(p->nLast) - p->nFirst;
    if (p->type != HOUSE_ALL)
        c /= 2;
    // The sign keeps the direction. For even numbers from 12 down to 6, c becomes -4; halfway
    // along, e is -2 and the answer is 8. At the end e would be -4 and is pulled back to -3, which
    // gives 6.
    c = c >= 0 ? c + 1 : c - 1; // the signed count of numbers
    int64_t e = int64_t(nPosition) * c / HOUSEPOS_END;
    if (std::llabs(e) >= std::llabs(c))
        e = c > 0 ? c - 1 : c + 1;
    *pNumber = Wrap(p->nFirst + (p->type == HOUSE_ALL ? e : 2 * e));
    return true;
}

static int32_t FractionOf(double nSteps, double nOf)
{
    double f = nSteps * HOUSEPOS_END / nOf;
    return f >= HOUSEPOS_END ? HOUSEPOS_END : int32_t(f);
}

int AREAEXT::FindHouseNumber(int nSegment, bool bFirst, int32_t h, int32_t* pPosition,
                             int32_t* pFound) const
{
    const HOUSERANGE* p = GetSide(nSegment, bFirst);
    if (p->type == HOUSE_LIST) {
        int n = p->nLast - p->nFirst;
        if (n <= 0)
            return HOUSEFIND_NONE;
        int nBest = -1;
        int64_t nBestDistance = 0;
        for (int i = p->nFirst; i < p->nLast; i++) {
            int64_t d = std::llabs(int64_t(lHouseNumbers[i]) - h);
            // The strict comparison keeps the earlier of two equally near entries: with 4 then 8
            // listed, a search for 6 finds 4.
            if (nBest < 0 || d < nBestDistance) {
                nBest = i;
                nBestDistance = d;
                if (d == 0)
                    break;
            }
        }
        *pFound = lHouseNumbers[nBest];
        *pPosition = FractionOf(nBest - p->nFirst + 0.5, n);
        return nBestDistance == 0 ? HOUSEFIND_EXACT : HOUSEFIND_NEAREST;
    }
    // A number of the wrong parity finds nothing, not even a nearest match. The bit test also
    // holds for negative numbers.
    bool bSearched = p->type == HOUSE_ALL || (p->type == HOUSE_EVEN && (h & 1) == 0) ||
                     (p->type == HOUSE_ODD && (h & 1) == 1);
    if (!bSearched)
        return HOUSEFIND_NONE;
    int32_t f = p->nFirst, l = p->nLast;
    int nResult;
    // Outside the range the nearer end is taken, whichever way it runs: for 12 down to 6, a search
    // for 20 finds 12 and a search for 2 finds 6.
    if (h >= std::min(f, l) && h <= std::max(f, l)) {
        *pFound = h;
        nResult = HOUSEFIND_EXACT;
    } else {
        *pFound = (h < f && f < l) || (l < f && f < h) ? f : l;
        nResult = HOUSEFIND_NEAREST;
    }
    int64_t k = int64_t(*pFound) - f, d = int64_t(l) - f;
    if (p->type != HOUSE_ALL) {
        k /= 2;
        d /= 2;
    }
    // Flipping both signs makes a falling range count up from its first number. For 12 down to 6
    // and a search for 8, k is 2 and d is 3, so the position is 2.5 / 4 of the side.
    if (d < 0) {
        k = -k;
        d = -d;
    }
    *pPosition = FractionOf(double(k) + (k < 0 ? -0.5 : 0.5), double(d + 1));
    return nResult;
}
