#include "lumora/base/sprites/bitmap/zqjpeg.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg ends a failed decode through error_exit, which must not return into the decoder:
// we jump back to the loader, which cleans up and answers null.
struct JPEGERROR {
    jpeg_error_mgr Std;
    jmp_buf Jump;
};

// The memory source: the whole file at the first request; should the decoder ask again
// (a truncated file), one end-of-image marker so that it finishes what it has; a third
// request is an error.
struct JPEGMEMSOURCE {
    jpeg_source_mgr Pub;
    const BYTE* pBuffer; // not owned
    size_t nSize;        // bytes
    int nRequests;       // fill_input_buffer calls so far
};

static const JOCTET END_OF_IMAGE[2] = {0xFF, JPEG_EOI};

static void ErrorExit(j_common_ptr pInfo)
{
    longjmp(reinterpret_cast<JPEGERROR*>(pInfo->err)->Jump, 1);
}

static void IgnoreMessage(j_common_ptr) {}

static void InitSource(j_decompress_ptr) {}
static void TermSource(j_decompress_ptr) {}

static boolean FillInputBuffer(j_decompress_ptr pInfo)
{
    JPEGMEMSOURCE* pSrc = reinterpret_cast<JPEGMEMSOURCE*>(pInfo->src);
    int nRequest = pSrc->nRequests++;
    if (nRequest == 0) {
        pSrc->Pub.next_input_byte = pSrc->pBuffer;
        pSrc->Pub.bytes_in_buffer = pSrc->nSize;
    } else if (nRequest == 1) {
        WARNMS(pInfo, JWRN_JPEG_EOF);
        pSrc->Pub.next_input_byte = END_OF_IMAGE;
        pSrc->Pub.bytes_in_buffer = sizeof(END_OF_IMAGE);
    } else {
        ERREXIT(pInfo, JERR_INPUT_EOF);
    }
    return TRUE;
}

static void SkipInputData(j_decompress_ptr pInfo, long nBytes)
{
    if (nBytes <= 0)
        return;
    jpeg_source_mgr* pSrc = pInfo->src;
    // A skip beyond the end leaves nothing, so the next read asks fill_input_buffer.
    size_t nSkip = size_t(nBytes) < pSrc->bytes_in_buffer ? size_t(nBytes) : pSrc->bytes_in_buffer;
    pSrc->next_input_byte += nSkip;
    pSrc->bytes_in_buffer -= nSkip;
}

void ZQJpegMemorySource(jpeg_decompress_struct* pInfo, const BYTE* pBuffer, int nSize)
{
    if (!pInfo->src) {
        pInfo->src = static_cast<jpeg_source_mgr*>((*pInfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(pInfo), JPOOL_PERMANENT, sizeof(JPEGMEMSOURCE)));
    }
    JPEGMEMSOURCE* pSrc = reinterpret_cast<JPEGMEMSOURCE*>(pInfo->src);
    pSrc->Pub.init_source = InitSource;
    pSrc->Pub.fill_input_buffer = FillInputBuffer;
    pSrc->Pub.skip_input_data = SkipInputData;
    pSrc->Pub.resync_to_restart = jpeg_resync_to_restart;
    pSrc->Pub.term_source = TermSource;
    pSrc->Pub.next_input_byte = nullptr;
    pSrc->Pub.bytes_in_buffer = 0;
    pSrc->pBuffer = pBuffer;
    pSrc->nSize = nSize > 0 ? size_t(nSize) : 0;
    pSrc->nRequests = 0;
}

// What libjpeg may take for one picture: the coefficient buffers of a progressive picture
// of the largest bitmap size with full-resolution colour, and its working memory.
static const long JPEG_MEMORY_LIMIT = 128L << 20;

// Reads the header and chooses RGB output; false for pictures we do not show (four-colour
// pictures, pictures larger than any bitmap). The size is checked before the decoder
// allocates anything for the picture, whatever a small file declares. Errors inside
// libjpeg jump out of here.
static bool StartDecoding(jpeg_decompress_struct* pInfo)
{
    if (jpeg_read_header(pInfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!ZQBitmapSizeFits(pInfo->image_width, pInfo->image_height))
        return false;
    if (pInfo->jpeg_color_space == JCS_CMYK || pInfo->jpeg_color_space == JCS_YCCK)
        return false;
    pInfo->out_color_space = JCS_RGB; // greyscale pictures are widened to grey RGB
    jpeg_start_decompress(pInfo);
    return pInfo->output_components == 3;
}

static void ConvertRow(const JSAMPLE* pRgb, ZQPIXEL* pDst, int nWidth)
{
    for (int x = 0; x < nWidth; x++, pRgb += 3)
        pDst[x] = ZQPIXEL((pRgb[0] >> 3) << 11 | (pRgb[1] >> 2) << 5 | pRgb[2] >> 3);
}

// No object with a destructor may live in this frame: a decoding error longjmps into it.
ZQBITMAP* ZQLoadJpeg(const BYTE* pBuffer, int nSize, DWORD nLoadFlags)
{
    if (!pBuffer || nSize < 2)
        return nullptr;
    jpeg_decompress_struct Info;
    JPEGERROR Error;
    ZQBITMAP* volatile pBmp = nullptr;
    Info.err = jpeg_std_error(&Error.Std);
    Error.Std.error_exit = ErrorExit;
    Error.Std.output_message = IgnoreMessage;
    if (setjmp(Error.Jump)) {
        jpeg_destroy_decompress(&Info);
        delete pBmp;
        return nullptr;
    }
    jpeg_create_decompress(&Info);
    Info.mem->max_memory_to_use = JPEG_MEMORY_LIMIT;
    Info.src = nullptr;
    ZQJpegMemorySource(&Info, pBuffer, nSize);
    if (!StartDecoding(&Info) ||
        !(pBmp = ZQBITMAP::Create(int(Info.output_width), int(Info.output_height), false))) {
        jpeg_destroy_decompress(&Info);
        return nullptr;
    }
    JSAMPARRAY pRow = (*Info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&Info), JPOOL_IMAGE,
                                                Info.output_width * 3, 1);
    while (Info.output_scanline < Info.output_height) {
        int nRow = int(Info.output_scanline);
        if (jpeg_read_scanlines(&Info, pRow, 1) != 1)
            ERREXIT(&Info, JERR_INPUT_EOF);
        ConvertRow(pRow[0], pBmp->pData + size_t(nRow) * pBmp->SizeX, pBmp->SizeX);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    ZQBITMAP* pResult = pBmp;
    if ((nLoadFlags & LOAD_DOUBLE) && !ZQDoubleBitmap(pResult)) {
        delete pResult;
        return nullptr;
    }
    return pResult;
}
