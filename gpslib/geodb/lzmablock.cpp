/*
 * Unpacks one packed block in a single pass through liblzma. LzmaUnpackBlock checks the header,
 * has DecodeProperties turn the five property bytes into decoder options, allocates the output and
 * hands the rest of the input to Decode. UnpackRawBlock wraps that for callers that hold their
 * bytes in a GEODBRAW.
 */
#include "gpslib/geodb/lzmablock.h"

#include "gpslib/geodb/geodbobj.h"
#include "lumora/platform/zqmemory.h"

#include <lzma.h>

#include <cstring>

static const uint32_t nMinDictionary = 4096;

// The properties of the block, or false when liblzma's LZMA1 decoder cannot take them
// (a property byte of 225 or more, or lc + lp above 4).
static bool DecodeProperties(const BYTE* pBytes, DWORD nUnpacked, lzma_options_lzma* pOptions)
{
    BYTE nProps = pBytes[0];
    if (nProps >= 9 * 5 * 5)
        return false;
    memset(pOptions, 0, sizeof(*pOptions));
    // The byte packs three values as (pb * 5 + lp) * 9 + lc. For example 93 gives lc 3, lp 0 and
    // pb 2.
    pOptions->lc = nProps % 9;
    pOptions->lp = (nProps / 9) % 5;
    pOptions->pb = nProps / 45;
    if (pOptions->lc + pOptions->lp > LZMA_LCLP_MAX)
        return false;
    // No match can reach further back than the unpacked size, so a larger dictionary is never
    // needed; the stored size is not trusted for the allocation.
    uint32_t nDictionary = ReadLE32(pBytes + 1);
    uint32_t nLimit = nUnpacked > nMinDictionary ? nUnpacked : nMinDictionary;
    // A size below the minimum is also replaced by the limit. A block of 1000 bytes that states
    // 65536 gets 4096.
    if (nDictionary < nMinDictionary || nDictionary > nLimit)
        nDictionary = nLimit;
    pOptions->dict_size = nDictionary;
    // The stream may end with an end marker or simply stop after the size given below.
    pOptions->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    pOptions->ext_size_low = nUnpacked;
    pOptions->ext_size_high = 0;
    return true;
}

static int Decode(const BYTE* pIn, size_t nIn, lzma_options_lzma* pOptions, BYTE* pOut,
                  DWORD nUnpacked, DWORD* pOutCount)
{
    lzma_filter aFilters[2] = {{LZMA_FILTER_LZMA1EXT, pOptions},
                               {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, aFilters) != LZMA_OK)
        return LZMA_UNPACK_BAD_HEADER;
    stream.next_in = pIn;
    stream.avail_in = nIn;
    stream.next_out = pOut;
    stream.avail_out = nUnpacked;
    lzma_ret nResult = lzma_code(&stream, LZMA_FINISH);
    *pOutCount = DWORD(stream.total_out);
    lzma_end(&stream);
    if (nResult == LZMA_MEM_ERROR)
        return LZMA_UNPACK_NO_MEMORY;
    // A truncated stream can also return LZMA_OK, so only the byte count proves that the block is
    // complete.
    if ((nResult != LZMA_STREAM_END && nResult != LZMA_OK) || *pOutCount != nUnpacked)
        return LZMA_UNPACK_CORRUPT;
    return LZMA_UNPACK_OK;
}

int LzmaUnpackBlock(const BYTE* pBytes, DWORD nCount, BYTE** ppOut, DWORD* pOutCount)
{
    *ppOut = nullptr;
    *pOutCount = 0;
    if (!pBytes || nCount < LZMABLOCK_HEADER_BYTES)
        return LZMA_UNPACK_BAD_HEADER;
    DWORD nUnpacked = DWORD(pBytes[5]) | (DWORD(pBytes[6]) << 8) | (DWORD(pBytes[7]) << 16);
    lzma_options_lzma options;
    if (!DecodeProperties(pBytes, nUnpacked, &options))
        return LZMA_UNPACK_BAD_HEADER;
    *ppOut = static_cast<BYTE*>(ZQMalloc(size_t(nUnpacked) + 4));
    if (!*ppOut)
        return LZMA_UNPACK_NO_MEMORY;
    memset(*ppOut + nUnpacked, 0, 4);
    // An empty block succeeds without its stream being looked at; the caller still gets the four
    // zero bytes.
    if (nUnpacked == 0)
        return LZMA_UNPACK_OK;
    return Decode(pBytes + LZMABLOCK_HEADER_BYTES, nCount - LZMABLOCK_HEADER_BYTES, &options,
                  *ppOut, nUnpacked, pOutCount);
}

GEODBRAW* UnpackRawBlock(const GEODBRAW* pRaw)
{
    if (!pRaw)
        return nullptr;
    BYTE* pOut = nullptr;
    DWORD nOut = 0;
    if (LzmaUnpackBlock(pRaw->GetBytes(), pRaw->nSize, &pOut, &nOut) != LZMA_UNPACK_OK) {
        // A corrupt stream leaves a buffer behind, so it is freed on failure too.
        ZQFree(pOut);
        return nullptr;
    }
    GEODBRAW* pUnpacked = new GEODBRAW;
    if (!pUnpacked) {
        ZQFree(pOut);
        return nullptr;
    }
    pUnpacked->AttachData(pOut);
    // The size leaves out the four zero bytes that follow the data.
    pUnpacked->nSize = nOut;
    return pUnpacked;
}
