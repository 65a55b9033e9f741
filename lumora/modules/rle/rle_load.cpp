/*
 * Reads a run-length picture's header fields and then its whole payload from the stream, and
 * passes both to ZQRleCreate, which makes the bitmap.
 */
#include "lumora/modules/rle/rle.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"

#include <new>

ZQBITMAP* ZQLoadRle(ZQFILESTREAM* pStream, DWORD nLoadFlags)
{
    ZQASSERT(pStream);
    BYTE aHeader[RLE_HEADER_SIZE - 2];
    if (theFileSystem->Read(pStream, aHeader, sizeof(aHeader)) != int(sizeof(aHeader)))
        return nullptr;
    // Low byte first: bytes 0x40 0x01 give 0x40 | 0x100 = 320.
    auto Word = [&](int n) { return int(aHeader[n] | aHeader[n + 1] << 8); };
    int nPayload = pStream->nSize - RLE_HEADER_SIZE;
    if (nPayload <= 0 || nPayload > ZQFS_MAX_WHOLE_FILE)
        return nullptr;
    BYTE* pPayload = new (std::nothrow) BYTE[nPayload];
    if (!pPayload)
        return nullptr;
    if (theFileSystem->Read(pStream, pPayload, unsigned(nPayload)) != nPayload) {
        delete[] pPayload;
        return nullptr;
    }
    // ZQRleCreate owns pPayload from here, even when it fails.
    return ZQRleCreate(WORD(Word(0)), Word(2), Word(4), Word(6), pPayload, nPayload, nLoadFlags);
}
