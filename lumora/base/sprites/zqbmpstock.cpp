#include "lumora/base/sprites/zqbmpstock.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/sprites/bitmap/loadbmp.h"
#include "lumora/base/sprites/bitmap/zqjpeg.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/rle/rle.h"

#include <new>
#include <utility>

ZQBMPSTOCK* theBmpStock = nullptr;
int thePictureBrightness = 128;
int thePictureContrast = 128;

// A JPEG file is decoded from memory: the two bytes already read, then the rest.
static ZQBITMAP* LoadJpegStream(ZQFILESTREAM* pStream, const BYTE* pFirst, DWORD nFlags)
{
    int nSize = pStream->nSize;
    if (nSize < 2 || nSize > ZQFS_MAX_WHOLE_FILE)
        return nullptr;
    BYTE* pBuffer = new (std::nothrow) BYTE[size_t(nSize)];
    if (!pBuffer)
        return nullptr;
    pBuffer[0] = pFirst[0];
    pBuffer[1] = pFirst[1];
    int nRest = theFileSystem->Read(pStream, pBuffer + 2, unsigned(nSize - 2));
    ZQBITMAP* pBmp = ZQLoadJpeg(pBuffer, 2 + (nRest > 0 ? nRest : 0), nFlags);
    delete[] pBuffer;
    return pBmp;
}

ZQBITMAP* ZQBMPSTOCK::LoadPicture(ZQFILESTREAM* pStream, DWORD nFlags)
{
    if (!(nFlags & LOAD_FORMAT_MASK))
        nFlags |= LOAD_RGB565;
    BYTE aMagic[2];
    if (theFileSystem->Read(pStream, aMagic, 2) != 2)
        return nullptr;
    if (aMagic[0] == 'B' && aMagic[1] == 'M')
        return ZQLoadBmp(pStream, nFlags);
    if (aMagic[0] == 'R' && aMagic[1] == 'L')
        return ZQLoadRle(pStream, nFlags);
    if (aMagic[0] == 0xFF && aMagic[1] == 0xD8)
        return LoadJpegStream(pStream, aMagic, nFlags);
    return nullptr; // not a picture we know: the caller gets nothing, as for a damaged one
}

ZQBITMAP* ZQBMPSTOCK::LoadObject(ZQFILESTREAM* pStream, DWORD nFlags)
{
    return LoadPicture(pStream, nFlags);
}

ZQBITMAP* ZQBMPSTOCK::CloneObject(ZQBITMAP* pBmp)
{
    return pBmp->Clone();
}

// Puts the freshly loaded buffers into the live bitmap, which sprites keep pointing at.
static bool SwapPixels(ZQBITMAP* pLive, ZQBITMAP* pNew)
{
    if (pNew->SizeX != pLive->SizeX || pNew->SizeY != pLive->SizeY || pNew->Flags != pLive->Flags ||
        (pNew->pAlpha == nullptr) != (pLive->pAlpha == nullptr))
        return false;
    std::swap(pLive->pData, pNew->pData);
    std::swap(pLive->pAlpha, pNew->pAlpha);
    std::swap(pLive->pRowOffsets, pNew->pRowOffsets);
    std::swap(pLive->nColors, pNew->nColors);
    return true;
}

int ZQBMPSTOCK::ReloadAll()
{
    Sweep();
    int nReloaded = 0;
    for (int i = 0; i < lEntries.GetCount(); i++) {
        const ZQSTOCKITEM* pItem = lEntries[i];
        if (!pItem->pName)
            continue;
        ZQBITMAP* pNew = nullptr;
        ZQFILESTREAM* pStream = ZQStockOpen(pFileSys, pItem->pName);
        if (pStream) {
            pNew = LoadPicture(pStream, pItem->nFlags);
            ZQStockClose(pFileSys, pStream);
        }
        // Load first: a picture that no longer loads, or changed its size or kind, keeps
        // the old pixels.
        if (pNew && SwapPixels(lObjects[i], pNew))
            nReloaded++;
        else
            ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"Picture not reloaded", pItem->pName);
        delete pNew;
    }
    return nReloaded;
}
