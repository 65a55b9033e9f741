#include "tools/mapwriter/mapwriter.h"

#include "gpslib/geodb/bitwriter.h"

#include <lzma.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

void PutWord(MAPBYTES& bytes, DWORD nOffset, DWORD nValue)
{
    WriteLE32(&bytes[nOffset], nValue);
}

DWORD GetWord(const MAPBYTES& bytes, DWORD nOffset)
{
    return ReadLE32(&bytes[nOffset]);
}

MAPBYTES LzmaPackBlock(const void* pData, size_t nSize)
{
    if (nSize > LZMABLOCK_MAX_UNPACKED)
        throw std::runtime_error("LZMA block too large");
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = 4096;
    while (options.dict_size < nSize)
        options.dict_size *= 2;
    options.ext_flags = 0; // no end marker
    lzma_filter aFilters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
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

static void WriteCorner(BITWRITER& w, const int32_t* a)
{
    for (int i = 0; i < 4; i++)
        w.WriteInt(DWORD(a[i]));
}

// The 144 header bytes, in order of their offsets; the section words are filled in later.
static void WriteHeader(BITWRITER& w, const MAPSPEC& spec)
{
    w.WriteInt(MAP_MAGIC).WriteInt(spec.nVersion ^ MAP_VERSION_MASK);
    WriteCorner(w, spec.aBox);
    w.WriteInt(0).WriteInt(0).WriteInt(0); // 24, 28, 32
    w.WriteByte(16).WriteByte(20).WriteByte(20).WriteByte(20); // 36-39 widths
    for (int i = 0; i < 3; i++)
        w.WriteByte(BYTE(spec.szCountry[i]));
    w.WriteByte(spec.nFlags);
    w.WriteInt(DWORD(spec.nStartSettlement));
    w.WriteWord(spec.nDataVersion & 0xFFFF);
    w.WriteInt(spec.nMapId ^ MAP_MAPID_MASK);
    w.WriteWord(spec.nDataVersion >> 16);
    WriteCorner(w, spec.aRect);
    while (w.GetByteCount() < MAP_HEADER_BYTES)
        w.WriteInt(0);
}

MAPBYTES WriteMap(const MAPSPEC& spec, MAPLAYOUT* pLayout)
{
    BITWRITER w;
    WriteHeader(w, spec);
    std::string sName = spec.bQuoteLanguage ? "\"" + spec.sLanguage + "\"" : spec.sLanguage;
    w.WriteString(sName.c_str());
    DWORD nTmcWordAt = w.GetByteCount();
    if (spec.nVersion >= MAP_VERSION_TMC)
        w.WriteInt(0);
    while (w.GetByteCount() < MAP_HEADER_BLOCK_BYTES)
        w.WriteByte(0);
    MAPLAYOUT layout;
    if (spec.nVersion >= MAP_VERSION_TMC) {
        // An empty TMC header: its length, then a table count of 0.
        layout.nTmcHeader = w.GetByteCount();
        w.WriteInt(1).WriteByte(0);
    }
    while (w.GetByteCount() < MAP_MEMBER_HEADER_BYTES)
        w.WriteByte(0);
    layout.nStyleStart = layout.nStyleEnd = w.GetByteCount();
    if (!spec.sStyleText.empty()) {
        MAPBYTES packed = LzmaPackBlock(spec.sStyleText.data(), spec.sStyleText.size());
        for (BYTE b : packed)
            w.WriteByte(b);
        layout.nStyleEnd = w.GetByteCount();
    }
    layout.nFillerStart = w.GetByteCount();
    for (DWORD i = 0; i < spec.nFillerBytes; i++)
        w.WriteByte(FillerByte(layout.nFillerStart + i));
    layout.nFillerEnd = w.GetByteCount();

    MAPBYTES bytes(w.GetBuffer(), w.GetBuffer() + w.GetByteCount());
    PutWord(bytes, MAPH_STYLE, layout.nStyleStart);
    // Every later section is empty and starts where the style ends.
    static const DWORD aEmpty[] = {MAPH_DECODEHELPER, MAPH_IDTABLE, MAPH_KEYTABLE, MAPH_AREATREES,
                                   MAPH_POIBRANDS, MAPH_POISTRUCTURE, MAPH_DATATABLE0,
                                   MAPH_AREAEXTHEADER, MAPH_OFFSETS2};
    for (DWORD nWord : aEmpty)
        PutWord(bytes, nWord, layout.nStyleEnd);
    if (spec.nVersion >= MAP_VERSION_TMC)
        PutWord(bytes, nTmcWordAt, layout.nTmcHeader);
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
    return fclose(pFile) == 0 && bOk;
}
