#pragma once
// Ogg Vorbis file images into RIFF WAVE images of 16-bit PCM, decoded by Tremor over the
// memory image: the 44-byte header, then the PCM as the decoder delivers it, every link of a
// chained stream in turn. Any thread; conversions do not share state.
#include "lumora/base/tools/zqbase.h"

#include <cstddef>

enum {
    OGGTOWAV_HEADER_BYTES = 44,
    OGGTOWAV_READ_BYTES = 4096, // asked of the decoder at a time
    OGGTOWAV_MAX_HOLES = 8,     // failed reads in a row after which the stream is given up
};

// 1 with a new image (ZQMalloc, freed by the caller with ZQFree) and its size; 0 with nothing
// handed back when the image is not Ogg Vorbis or decodes to no PCM at all.
int OggToWav(const BYTE* pImage, size_t nSize, BYTE** ppWav, size_t* pWavSize);
