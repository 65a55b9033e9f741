#include "src/sound/oggtowav.h"

#include "lumora/platform/zqmemory.h"

#include <tremor/ivorbisfile.h>

#include <cstdio>
#include <cstring>

namespace
{
// The decoder's view of the image.
struct MEMORYSOURCE {
    const BYTE* pImage;
    size_t nSize;
    size_t nPosition;
};

size_t MemoryRead(void* pOut, size_t nItemSize, size_t nItems, void* pSource)
{
    MEMORYSOURCE* s = static_cast<MEMORYSOURCE*>(pSource);
    if (nItemSize == 0)
        return 0;
    size_t nWhole = (s->nSize - s->nPosition) / nItemSize;
    size_t nCount = nItems < nWhole ? nItems : nWhole;
    memcpy(pOut, s->pImage + s->nPosition, nCount * nItemSize);
    s->nPosition += nCount * nItemSize;
    return nCount;
}

int MemoryClose(void*)
{
    return 1;
}

long MemoryTell(void* pSource)
{
    return long(static_cast<MEMORYSOURCE*>(pSource)->nPosition);
}

void PutU32(BYTE* p, DWORD n)
{
    p[0] = BYTE(n);
    p[1] = BYTE(n >> 8);
    p[2] = BYTE(n >> 16);
    p[3] = BYTE(n >> 24);
}

void PutU16(BYTE* p, WORD n)
{
    p[0] = BYTE(n);
    p[1] = BYTE(n >> 8);
}

void WriteHeader(BYTE* p, int nChannels, long nRate, DWORD nPcmBytes)
{
    memcpy(p, "RIFF", 4);
    PutU32(p + 4, OGGTOWAV_HEADER_BYTES - 8 + nPcmBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    PutU32(p + 16, 16);
    PutU16(p + 20, 1);
    PutU16(p + 22, WORD(nChannels));
    PutU32(p + 24, DWORD(nRate));
    PutU32(p + 28, DWORD(nRate) * 2 * DWORD(nChannels));
    PutU16(p + 32, WORD(2 * nChannels));
    PutU16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    PutU32(p + 40, nPcmBytes);
}

// A growing image: doubled as it fills, so a long sample costs few copies.
struct GROWINGIMAGE {
    BYTE* pData = nullptr;
    size_t nSize = 0;
    size_t nCapacity = 0;

    bool Append(const char* pBytes, size_t nBytes)
    {
        if (nSize + nBytes > nCapacity) {
            size_t nNew = nCapacity ? 2 * nCapacity : 16384;
            while (nNew < nSize + nBytes)
                nNew *= 2;
            BYTE* p = static_cast<BYTE*>(ZQRealloc(pData, nNew));
            if (!p)
                return false;
            pData = p;
            nCapacity = nNew;
        }
        memcpy(pData + nSize, pBytes, nBytes);
        nSize += nBytes;
        return true;
    }
};

// Reads every link to its end. A damaged page is a hole the decoder reports and then skips;
// a stream that only ever reports holes, or reports a fault it cannot go past, ends here.
bool DecodeAll(OggVorbis_File* pFile, GROWINGIMAGE* pWav)
{
    char aBuffer[OGGTOWAV_READ_BYTES];
    int nHoles = 0;
    for (;;) {
        int nLink = 0;
        long nRead = ov_read(pFile, aBuffer, int(sizeof aBuffer), &nLink);
        if (nRead == 0)
            return true;
        if (nRead > 0) {
            nHoles = 0;
            if (!pWav->Append(aBuffer, size_t(nRead)))
                return false;
            continue;
        }
        if (nRead == OV_EINVAL || nRead == OV_EBADLINK || ++nHoles >= OGGTOWAV_MAX_HOLES)
            return true;
    }
}
} // namespace

int OggToWav(const BYTE* pImage, size_t nSize, BYTE** ppWav, size_t* pWavSize)
{
    *ppWav = nullptr;
    *pWavSize = 0;
    if (!pImage)
        return 0;
    MEMORYSOURCE source = {pImage, nSize, 0};
    // Read front to back as a stream that cannot seek: the decoder then takes every link of
    // a chain in turn, where its seeking open lost all but one of them. Nothing here seeks.
    const ov_callbacks callbacks = {MemoryRead, nullptr, MemoryClose, MemoryTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return 0;
    // Read now: the decoder replaces its record at the next link of a chain.
    const vorbis_info* pInfo = ov_info(&file, -1);
    const int nChannels = pInfo ? pInfo->channels : 0;
    const long nRate = pInfo ? pInfo->rate : 0;
    GROWINGIMAGE wav;
    const char aHeader[OGGTOWAV_HEADER_BYTES] = {};
    bool bOk = nChannels > 0 && nChannels <= 2 && nRate > 0 &&
               wav.Append(aHeader, sizeof aHeader) && DecodeAll(&file, &wav) &&
               wav.nSize > OGGTOWAV_HEADER_BYTES && wav.nSize - OGGTOWAV_HEADER_BYTES < 0x7FFFFFF0;
    if (bOk)
        WriteHeader(wav.pData, nChannels, nRate, DWORD(wav.nSize - OGGTOWAV_HEADER_BYTES));
    ov_clear(&file);
    if (!bOk) {
        ZQFree(wav.pData);
        return 0;
    }
    if (BYTE* pFitted = static_cast<BYTE*>(ZQRealloc(wav.pData, wav.nSize)))
        wav.pData = pFitted;
    *ppWav = wav.pData;
    *pWavSize = wav.nSize;
    return 1;
}
