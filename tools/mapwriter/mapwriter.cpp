/*
 * Builds map files in memory as byte vectors. WriteMap lays down the sections one after the other
 * through a BITWRITER, notes the byte count at each start, and only then patches these offsets
 * into the header words with PutWord. Data tables take two steps before that: the page makers turn
 * entries into 16-bit units, and WriteDataTable packs each page with LzmaPackBlock behind a
 * directory of packed lengths. WriteMapSet joins finished maps into one file. Encoding errors are
 * thrown as runtime_error, while a failed file write is returned as false.
 */
#include "tools/mapwriter/mapwriter.h"

#include "gpslib/geodb/bitwriter.h"

#include <lzma.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

// Overwrites four bytes in place. The vector must already reach nOffset + 4, since nothing is
// grown or checked here.
void PutWord(MAPBYTES& bytes, DWORD nOffset, DWORD nValue)
{
    WriteLE32(&bytes[nOffset], nValue);
}

DWORD GetWord(const MAPBYTES& bytes, DWORD nOffset)
{
    return ReadLE32(&bytes[nOffset]);
}

// The block starts with the props byte, the dictionary size (4 bytes) and the unpacked size (3
// bytes, low byte first). The packed size is not in it, so whoever stores a block must record its
// length, as WriteDataTable does in its directory.
MAPBYTES LzmaPackBlock(const void* pData, size_t nSize)
{
    if (nSize > LZMABLOCK_MAX_UNPACKED)
        throw std::runtime_error("LZMA block too large");
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // These three must agree with the props byte: (pb * 5 + lp) * 9 + lc = (10 + 0) * 9 + 3 = 93 =
    // 0x5D.
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = 4096;
    // The dictionary covers the whole input: 10000 bytes give 16384, and up to 4096 bytes keep the
    // minimum.
    while (options.dict_size < nSize)
        options.dict_size *= 2;
    // Without the marker a decoder has to stop by the unpacked size in bytes 5 to 7. The plain
    // LZMA1 filter would write the marker, hence LZMA1EXT below.
    options.ext_flags = 0; // no end marker
    lzma_filter aFilters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Half as much again plus 1024 leaves room for data that does not compress. Encoding starts
    // behind the header, which is filled in afterwards.
    MAPBYTES out(LZMABLOCK_HEADER_BYTES + nSize + nSize / 2 + 1024);
    size_t nOut = LZMABLOCK_HEADER_BYTES;
    if (lzma_raw_buffer_encode(aFilters, nullptr, static_cast<const uint8_t*>(pData), nSize,
                               out.data(), &nOut, out.size()) != LZMA_OK)
        throw std::runtime_error("LZMA encoding failed");
    out.resize(nOut);
    out[0] = LZMABLOCK_PROPS;
    WriteLE32(&out[1], options.dict_size);
    out[5] = BYTE(nSize);
    out[6] = BYTE(nSize >> 8);
    out[7] = BYTE(nSize >> 16);
    return out;
}

static void PutUnit(MAPBYTES& page, DWORD nUnit)
{
    page.push_back(BYTE(nUnit));
    page.push_back(BYTE(nUnit >> 8));
}

// No length is stored: a zero unit ends the text, so an empty text is just that one unit.
static void PutText(MAPBYTES& page, const std::u16string& s)
{
    for (char16_t c : s)
        PutUnit(page, c);
    PutUnit(page, 0);
}

// Splits the entries into pages and lets fPut append each entry.
template <typename T, typename F>
static std::vector<MAPBYTES> MakePages(const std::vector<T>& aEntries, size_t nPerPage, F fPut)
{
    std::vector<MAPBYTES> aPages;
    // 1000 entries at 512 per page give pages of 512 and 488. No entries give no pages, and
    // nPerPage must not be 0.
    for (size_t i = 0; i < aEntries.size(); i++) {
        if (i % nPerPage == 0)
            aPages.emplace_back();
        fPut(aPages.back(), aEntries[i]);
    }
    return aPages;
}

std::vector<MAPBYTES> MakeTextPages(const std::vector<std::u16string>& aTexts, size_t nPerPage,
                                    bool bCutLastZero)
{
    std::vector<MAPBYTES> aPages = MakePages(aTexts, nPerPage, PutText);
    // Two bytes are one unit. The last page holds at least one text, so there is a zero to take
    // away.
    if (bCutLastZero && !aPages.empty())
        aPages.back().resize(aPages.back().size() - 2);
    return aPages;
}

std::vector<MAPBYTES> MakeSettlementPages(const std::vector<SETTLEMENTENTRY>& aEntries,
                                          size_t nPerPage)
{
    return MakePages(aEntries, nPerPage, [](MAPBYTES& page, const SETTLEMENTENTRY& e) {
        PutUnit(page, e.nPoiKey & 0xFFFF);
        PutUnit(page, e.nPoiKey >> 16);
        PutUnit(page, e.nParentKey & 0xFFFF);
        // The top 8 bits of the parent key share a unit with the level: level 2 with parent
        // 0x012345 gives the units 0x2345 and 0x0102.
        PutUnit(page, (DWORD(e.nLevel) & 0xFF) | ((e.nParentKey >> 16 & 0xFF) << 8));
        PutText(page, e.sName);
    });
}

std::vector<MAPBYTES> MakePoiPages(const std::vector<POIENTRY>& aEntries, size_t nPerPage)
{
    return MakePages(aEntries, nPerPage, [](MAPBYTES& page, const POIENTRY& e) {
        PutUnit(page, e.nLocation & 0xFFFF);
        PutUnit(page, e.nLocation >> 16);
        PutUnit(page, e.nStreetType);
        if (e.nStreetKey < 0x8000) {
            PutUnit(page, e.nStreetKey);
        } else {
            // The set top bit announces a second unit: key 0x12345 becomes 0xA345 (its low 15 bits
            // with the flag), then 2. The two units hold 31 bits of key.
            PutUnit(page, 0x8000 | (e.nStreetKey & 0x7FFF));
            PutUnit(page, e.nStreetKey >> 15);
        }
        PutText(page, e.sHouseNumber);
        PutText(page, e.sPhone);
        PutText(page, e.sThird);
    });
}

// E(s, t): s bits; all of them set means "add and read on with s + t bits".
static void WriteEscaped(BITWRITER& w, DWORD nValue, int nWidth, int nStep)
{
    // With 11 bits and step 3, 2100 is written as 2047 in 11 bits, then 53 in 14 bits. 2047 itself
    // also needs the second round, as a 0 in 14 bits.
    for (;;) {
        DWORD nAllSet = (1u << nWidth) - 1;
        if (nValue < nAllSet) {
            w.WriteBits(nValue, nWidth);
            return;
        }
        w.WriteBits(nAllSet, nWidth);
        nValue -= nAllSet;
        nWidth += nStep;
    }
}

MAPBYTES WriteDataTable(const DATATABLEPLAN& table)
{
    std::vector<MAPBYTES> aPacked;
    for (size_t i = 0; i < table.aPages.size(); i++) {
        aPacked.push_back(LzmaPackBlock(table.aPages[i].data(), table.aPages[i].size()));
        // The block header stays whole and the directory gets the shortened length, so the pages
        // behind the corrupt one are still found. The default of -1 matches no page.
        if (int(i) == table.nCorruptPage)
            aPacked.back().resize(LZMABLOCK_HEADER_BYTES +
                                  (aPacked.back().size() - LZMABLOCK_HEADER_BYTES) / 2);
    }
    // The directory gets a writer of its own because its byte length has to be written ahead of
    // it.
    BITWRITER dir;
    dir.WriteWord(DWORD(aPacked.size()));
    for (const MAPBYTES& page : aPacked)
        WriteEscaped(dir, DWORD(page.size()), 11, 3);
    BITWRITER out;
    out.WriteWord(dir.GetByteCount());
    for (DWORD i = 0; i < dir.GetByteCount(); i++)
        out.WriteByte(dir.GetBuffer()[i]);
    for (const MAPBYTES& page : aPacked)
        for (BYTE b : page)
            out.WriteByte(b);
    return MAPBYTES(out.GetBuffer(), out.GetBuffer() + out.GetByteCount());
}

static void WriteCorner(BITWRITER& w, const int32_t* a)
{
    for (int i = 0; i < 4; i++)
        w.WriteInt(DWORD(a[i]));
}

// The 144 header bytes, in order of their offsets; the section words are filled in later.
static void WriteHeader(BITWRITER& w, const MAPPLAN& plan)
{
    // Version and map id are stored XORed with fixed masks, so a reader must apply the same masks
    // to get them back.
    w.WriteInt(MAP_MAGIC).WriteInt(plan.nVersion ^ MAP_VERSION_MASK);
    WriteCorner(w, plan.aBox);
    w.WriteInt(0).WriteInt(0).WriteInt(0);                     // 24, 28, 32
    w.WriteByte(16).WriteByte(20).WriteByte(20).WriteByte(20); // 36-39 widths
    for (int i = 0; i < 3; i++)
        w.WriteByte(BYTE(plan.szCountry[i]));
    w.WriteByte(plan.nFlags);
    w.WriteInt(DWORD(plan.nStartSettlement));
    // The data version is split around the map id: 0x00010002 is stored as 2 before it and 1 after
    // it.
    w.WriteWord(plan.nDataVersion & 0xFFFF);
    w.WriteInt(plan.nMapId ^ MAP_MAPID_MASK);
    w.WriteWord(plan.nDataVersion >> 16);
    WriteCorner(w, plan.aRect);
    // 72 bytes are written by now, so 18 zero words reach 144 exactly. A field added above must
    // keep the rest a multiple of four.
    while (w.GetByteCount() < MAP_HEADER_BYTES)
        w.WriteInt(0);
}

MAPBYTES WriteMap(const MAPPLAN& plan, MAPLAYOUT* pLayout)
{
    ZQSYSTEMHEAPSCOPE systemHeap;
    BITWRITER w;
    WriteHeader(w, plan);
    std::string sName = plan.bQuoteLanguage ? "\"" + plan.sLanguage + "\"" : plan.sLanguage;
    w.WriteString(sName.c_str());
    // This word follows the language name, so its offset changes with the length of the name and
    // has to be remembered for the patch below.
    DWORD nTmcWordAt = w.GetByteCount();
    if (plan.nVersion >= MAP_VERSION_TMC)
        w.WriteInt(0);
    while (w.GetByteCount() < MAP_HEADER_BLOCK_BYTES)
        w.WriteByte(0);
    MAPLAYOUT layout;
    if (plan.nVersion >= MAP_VERSION_TMC) {
        // An empty TMC header: its length, then a table count of 0.
        layout.nTmcHeader = w.GetByteCount();
        w.WriteInt(1).WriteByte(0);
    }
    while (w.GetByteCount() < MAP_MEMBER_HEADER_BYTES)
        w.WriteByte(0);
    layout.nStyleStart = layout.nStyleEnd = w.GetByteCount();
    if (!plan.sStyleText.empty()) {
        MAPBYTES packed = LzmaPackBlock(plan.sStyleText.data(), plan.sStyleText.size());
        for (BYTE b : packed)
            w.WriteByte(b);
        layout.nStyleEnd = w.GetByteCount();
    }
    layout.nFillerStart = w.GetByteCount();
    // The pattern depends on the map offset, not on the filler's start, so a byte can be checked
    // from its position alone: offset 1000 holds 7003 mod 256 = 91.
    for (DWORD i = 0; i < plan.nFillerBytes; i++)
        w.WriteByte(FillerByte(layout.nFillerStart + i));
    layout.nFillerEnd = w.GetByteCount();
    bool bTables = false;
    for (const DATATABLEPLAN& table : plan.aTables)
        bTables = bTables || !table.aPages.empty();
    // All four tables are written or none. Once one table has pages, the others still get a
    // directory with page count 0.
    for (int t = 0; bTables && t < 4; t++) {
        layout.anTables[t] = w.GetByteCount();
        for (BYTE b : WriteDataTable(plan.aTables[t]))
            w.WriteByte(b);
    }

    MAPBYTES bytes(w.GetBuffer(), w.GetBuffer() + w.GetByteCount());
    PutWord(bytes, MAPH_STYLE, layout.nStyleStart);
    // Every later section is empty and starts where the style ends.
    static const DWORD aEmpty[] = {MAPH_DECODEHELPER,  MAPH_IDTABLE,   MAPH_KEYTABLE,
                                   MAPH_AREATREES,     MAPH_POIBRANDS, MAPH_POISTRUCTURE,
                                   MAPH_AREAEXTHEADER, MAPH_OFFSETS2};
    // These words take the style's end, not the end of the file, even when filler and tables
    // follow.
    for (DWORD nWord : aEmpty)
        PutWord(bytes, nWord, layout.nStyleEnd);
    static const DWORD aTableWords[4] = {MAPH_DATATABLE0, MAPH_DATATABLE1, MAPH_DATATABLE2,
                                         MAPH_DATATABLE3};
    for (int t = 0; t < 4; t++)
        PutWord(bytes, aTableWords[t], layout.anTables[t]);
    if (plan.nVersion >= MAP_VERSION_TMC) {
        PutWord(bytes, nTmcWordAt, layout.nTmcHeader);
        layout.nTmcWordAt = nTmcWordAt;
    }
    if (pLayout)
        *pLayout = layout;
    return bytes;
}

MAPBYTES WriteMapSet(const std::vector<MAPBYTES>& aMembers, std::vector<DWORD>* pOffsets)
{
    if (aMembers.size() > size_t(MAPSET_MAX_MEMBERS))
        throw std::runtime_error("too many set members");
    BITWRITER w;
    w.WriteInt(MAPSET_MAGIC);
    DWORD nAt = MAPSET_HEADER_BYTES;
    std::vector<DWORD> aOffsets;
    // Offsets count from the start of the set file: members of 1000 and 600 bytes start at 512 and
    // 1512. A zero word closes the list.
    for (const MAPBYTES& member : aMembers) {
        aOffsets.push_back(nAt);
        w.WriteInt(nAt);
        nAt += DWORD(member.size());
    }
    w.WriteInt(0);
    while (w.GetByteCount() < MAPSET_HEADER_BYTES)
        w.WriteByte(0);
    MAPBYTES bytes(w.GetBuffer(), w.GetBuffer() + w.GetByteCount());
    for (const MAPBYTES& member : aMembers)
        bytes.insert(bytes.end(), member.begin(), member.end());
    if (pOffsets)
        *pOffsets = aOffsets;
    return bytes;
}

bool WriteBytesToFile(const std::string& sPath, const MAPBYTES& bytes)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // fclose comes first in the condition so that it runs even after a short write. Buffered data
    // may fail to reach the disk only at this point, so its result counts too.
    return fclose(pFile) == 0 && bOk;
}
