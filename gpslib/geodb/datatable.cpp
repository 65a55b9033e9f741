/*
 * Unpacks the pages of a map's data tables and indexes their entries. DATATABLEDIR turns stored
 * page lengths into offsets, from which GetPageRange gives the bytes of one page; a block's Read
 * then unpacks these and walks them as 16-bit units. The slots and records point into pData
 * instead of copying text, so they are valid only while the block lives. Walks are bounded by the
 * unpacked length, and a page with more than 512 entries is fatal.
 */
#include "gpslib/geodb/datatable.h"

#include "gpslib/geodb/lzmablock.h"
#include "gpslib/geodb/rawreader.h"
#include "lumora/platform/zqmemory.h"

#include <cstring>

DWORD DataTableHeaderWord(int nTable)
{
    static const DWORD aWords[DATATABLE_COUNT] = {MAPH_DATATABLE0, MAPH_DATATABLE1, MAPH_DATATABLE2,
                                                  MAPH_DATATABLE3};
    ZQASSERT(nTable >= 0 && nTable < DATATABLE_COUNT);
    return aWords[nTable];
}

OBJID MakeTablePageId(int nFile, int nTable, DWORD nPage)
{
    // Table 2, page 5 gives the low part 0x20005. Page numbers are cut to 16 bits, so they must
    // stay below 65536.
    return MakeObjId(DWORD(nFile), GDBKIND_TABLEPAGE, (DWORD(nTable) << 16) | (nPage & 0xFFFF));
}

// ---- Directory ---------------------------------------------------------------------------

DATATABLEDIR::~DATATABLEDIR()
{
    ZQFree(pStarts);
}

int DATATABLEDIR::Load(const GEODBRAW* pDirectory, uint64_t nFirstPage)
{
    RAWREADER r;
    r.Init(pDirectory);
    DWORD nCount = r.Read16();
    if (r.IsOverrun())
        return 0;
    pStarts = static_cast<uint64_t*>(ZQMalloc((size_t(nCount) + 1) * sizeof(uint64_t)));
    if (!pStarts)
        return 0;
    pStarts[0] = nFirstPage;
    // A running sum: first page 1000 with lengths 200 and 150 gives 1000, 1200, 1350. The extra
    // last offset is the end of the last page.
    for (DWORD i = 0; i < nCount; i++)
        pStarts[i + 1] = pStarts[i] + r.ReadVar(11, 3);
    // One check after the loop covers every length. On failure nPages stays 0, so GetPageRange
    // accepts no page.
    if (r.IsOverrun())
        return 0;
    nPages = nCount;
    nSize = 40 + 4 * nPages;
    return 1;
}

void DATATABLEDIR::GetPageRange(DWORD nPage, uint64_t* pStart, uint64_t* pEnd) const
{
    ZQASSERT(nPage < nPages);
    *pStart = pStarts[nPage];
    *pEnd = pStarts[nPage + 1];
}

// ---- Pages -------------------------------------------------------------------------------

DATATABLEBLOCK::~DATATABLEBLOCK()
{
    ZQFree(pData);
}

int DATATABLEBLOCK::Unpack(const GEODBRAW* pPacked)
{
    // The unpacker leaves zero bytes after the U bytes: a last text without its zero ends
    // there, and every walk below stops at U.
    BYTE* pOut = nullptr;
    DWORD nOut = 0;
    if (!pPacked ||
        LzmaUnpackBlock(pPacked->GetBytes(), pPacked->nSize, &pOut, &nOut) != LZMA_UNPACK_OK) {
        ZQFree(pOut);
        return 0;
    }
    pData = pOut;
    nDataSize = nOut;
    if (nOut & 1)
        pData[nOut - 1] = 0; // an odd last byte is no part of any 16-bit unit
    bUnpacked = 1;
    return 1;
}

[[noreturn]] static void TooManyEntries()
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"count<string_per_page", nullptr, nullptr);
}

int STRINGBLOCK::Read(const GEODBRAW* pPacked)
{
    int bOk = Unpack(pPacked);
    nSize = nDataSize + 4 * DATATABLE_PAGE_SLOTS + 28;
    if (!bOk)
        return 0;
    const char16_t* pUnits = reinterpret_cast<const char16_t*>(pData);
    DWORD nUnits = nDataSize / 2;
    DWORD i = 0;
    // An empty text still takes a slot, which keeps later keys in place: without records, "Ab", 0,
    // 0, "C", 0 fills three slots. Record units with no unit behind them make no entry.
    while (i + DWORD(nRecordUnits) < nUnits) {
        if (nCount >= DATATABLE_PAGE_SLOTS)
            TooManyEntries();
        i += DWORD(nRecordUnits);
        apSlots[nCount++] = pUnits + i;
        while (i < nUnits && pUnits[i] != 0)
            i++;
        i++; // the zero
    }
    return 1;
}

const char16_t* STRINGBLOCK::GetString(int nSlot) const
{
    if (nSlot < 0 || nSlot >= nCount)
        return nullptr;
    return apSlots[nSlot];
}

int KEYSTRINGBLOCK::GetRecord(int nSlot, SETTLEMENTREC* pRec) const
{
    const char16_t* pText = GetString(nSlot);
    if (!pText)
        return 0;
    // The record is the four units Read skipped before this text, so stepping back 8 bytes stays
    // inside the page.
    const BYTE* p = reinterpret_cast<const BYTE*>(pText) - 8;
    pRec->nPoiKey = ReadLE32(p);
    WORD nLevelWord = ReadLE16(p + 6);
    // The level word holds the parent's top byte above the level: 0x1234 followed by 0x0502 gives
    // parent 0x051234 and level 2.
    pRec->nParentKey = ReadLE16(p + 4) | (DWORD(nLevelWord >> 8) << 16);
    pRec->nLevel = nLevelWord & 0xFF;
    return 1;
}

POIADDRBLOCK::~POIADDRBLOCK()
{
    ZQFree(pRecords);
}

int POIADDRBLOCK::Read(const GEODBRAW* pPacked)
{
    int bOk = Unpack(pPacked);
    nSize = nDataSize + 48;
    if (!bOk)
        return 0;
    pRecords = static_cast<POIADDRREC*>(ZQMalloc(sizeof(POIADDRREC) * DATATABLE_PAGE_SLOTS));
    if (!pRecords)
        return 0;
    const char16_t* pUnits = reinterpret_cast<const char16_t*>(pData);
    DWORD nUnits = nDataSize / 2; // an odd last byte is ignored
    DWORD i = 0;
    // Each text ends at its zero or at U; past U the next text is the empty one after it.
    auto NextText = [&]() {
        const char16_t* pText = pUnits + (i < nUnits ? i : nUnits);
        while (i < nUnits && pUnits[i] != 0)
            i++;
        i++;
        return pText;
    };
    while (i < nUnits) {
        if (nCount >= DATATABLE_PAGE_SLOTS)
            TooManyEntries();
        POIADDRREC& rec = pRecords[nCount];
        // Past the end this yields 0 and still advances, so a record cut short is completed with
        // zeros and the loop ends.
        auto Unit = [&]() -> DWORD { return i < nUnits ? pUnits[i++] : (i++, 0); };
        DWORD nLow = Unit();
        rec.nLocation = nLow | (Unit() << 16);
        rec.nStreetType = WORD(Unit());
        DWORD nKey = Unit();
        // Bit 15 marks a second unit with the higher bits: 0x8005, 0x0002 gives 5 + (2 << 15) =
        // 65541. Smaller keys take one unit.
        if (nKey & 0x8000)
            nKey = (nKey & 0x7FFF) + (Unit() << 15);
        rec.nStreetKey = nKey;
        // Each call moves i past one text, so these three must keep the stored order.
        rec.pHouseNumber = NextText();
        rec.pPhone = NextText();
        rec.pThird = NextText();
        nCount++;
    }
    nSize += 24 * DWORD(nCount);
    return 1;
}

const POIADDRREC& POIADDRBLOCK::GetRecord(int nIndex) const
{
    ZQASSERT(nIndex >= 0 && nIndex < nCount);
    return pRecords[nIndex];
}
