#include "lumora/truetype/zqttffont.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/ucpgba.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"

#include <algorithm>
#include <cstring>
#include <new>

ZQTTFLAYOUT::ZQTTFLAYOUT()
{
    memset(aPen, 0, sizeof(aPen));
    for (ZQTTFGLYPHSLOT& slot : aSlots)
        slot = ZQTTFGLYPHSLOT{0, 0, 0, nullptr};
}

ZQTTFLAYOUT::~ZQTTFLAYOUT()
{
    // Glyph images belong to the library; after its end they are gone with it.
    if (!theFTLibrary)
        return;
    for (ZQTTFGLYPHSLOT& slot : aSlots)
        if (slot.pImage)
            FT_Done_Glyph(slot.pImage);
}

ZQTTFFONT::ZQTTFFONT()
{
    matrix.xx = matrix.yy = 0x10000;
    matrix.xy = matrix.yx = 0;
    aText[0] = 0;
}

ZQTTFFONT::~ZQTTFFONT()
{
    char16_t aLine[40];
    ZQSNPrintfW(aLine, 40, u"Freeing TTF face: 0x%08x\n",
                unsigned(reinterpret_cast<uintptr_t>(this)));
    ZQOSDebugOutput(aLine);
    DropTarget();
    ClearGlyphCache();
    ClearBitmapCache();
    if (face)
        FT_Done_Face(face); // closes a stream's file
    if (pStreamFile)
        fclose(pStreamFile); // never handed to FreeType
    ZQFree(pFileBuffer);
}

bool ZQTTFFONT::LoadFromMemory(BYTE* pBuffer, size_t nSize)
{
    pFileBuffer = pBuffer;
    if (!theFTLibrary || !pBuffer)
        return false;
    return FT_New_Memory_Face(theFTLibrary, pBuffer, FT_Long(nSize), 0, &face) == 0;
}

bool ZQTTFFONT::LoadFromFile(FILE* pFile, size_t nSize)
{
    pStreamFile = pFile;
    if (!theFTLibrary || !pFile)
        return false;
    // The window is the buffer: each read goes to the system whole, as asked.
    setvbuf(pFile, nullptr, _IONBF, 0);
    stream.size = static_cast<unsigned long>(nSize);
    stream.descriptor.pointer = this;
    stream.read = ReadStream;
    stream.close = CloseStream;
    FT_Open_Args args = {};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream;
    // FreeType closes the stream itself when it cannot open the face.
    return FT_Open_Face(theFTLibrary, &args, 0, &face) == 0;
}

// Reads of less than this many bytes go through the windows: a face's small tables lie
// together, a glyph's outline is a few hundred bytes, the letters of a text lie close together
// in the file, and their metrics in a table of their own (a glyph's load reads both).
static const unsigned long STREAM_WINDOW = 16384;

unsigned long ZQTTFFONT::ReadStream(FT_Stream pStream, unsigned long nOffset, BYTE* pBuffer,
                                    unsigned long nCount)
{
    ZQTTFFONT* pFont = static_cast<ZQTTFFONT*>(pStream->descriptor.pointer);
    if (nCount == 0) // a seek: 0 when the place is inside the file
        return nOffset <= pStream->size ? 0 : 1;
    FILE* pFile = pFont->pStreamFile;
    if (!pFile || nOffset >= pStream->size)
        return 0;
    int nOldest = 0;
    for (int i = 0; i < STREAM_WINDOWS; i++) {
        if (nOffset >= pFont->aWindowStart[i] &&
            nOffset + nCount <= pFont->aWindowStart[i] + pFont->aWindowBytes[i]) {
            memcpy(pBuffer,
                   pFont->pWindows.get() + size_t(i) * STREAM_WINDOW +
                       (nOffset - pFont->aWindowStart[i]),
                   nCount);
            pFont->aWindowUse[i] = ++pFont->nWindowClock;
            return nCount;
        }
        if (pFont->aWindowUse[i] < pFont->aWindowUse[nOldest])
            nOldest = i;
    }
    if (fseek(pFile, long(nOffset), SEEK_SET) != 0)
        return 0;
    if (nCount >= STREAM_WINDOW)
        return static_cast<unsigned long>(fread(pBuffer, 1, nCount, pFile));
    if (!pFont->pWindows)
        pFont->pWindows.reset(new (std::nothrow) BYTE[STREAM_WINDOWS * STREAM_WINDOW]);
    if (!pFont->pWindows)
        return static_cast<unsigned long>(fread(pBuffer, 1, nCount, pFile));
    BYTE* pWindow = pFont->pWindows.get() + size_t(nOldest) * STREAM_WINDOW;
    pFont->aWindowStart[nOldest] = nOffset;
    pFont->aWindowBytes[nOldest] =
        static_cast<unsigned long>(fread(pWindow, 1, STREAM_WINDOW, pFile));
    pFont->aWindowUse[nOldest] = ++pFont->nWindowClock;
    const unsigned long nCopied = std::min(nCount, pFont->aWindowBytes[nOldest]);
    memcpy(pBuffer, pWindow, nCopied);
    return nCopied;
}

void ZQTTFFONT::CloseStream(FT_Stream pStream)
{
    ZQTTFFONT* pFont = static_cast<ZQTTFFONT*>(pStream->descriptor.pointer);
    if (pFont->pStreamFile)
        fclose(pFont->pStreamFile);
    pFont->pStreamFile = nullptr;
    pFont->pWindows.reset();
    for (unsigned long& nBytes : pFont->aWindowBytes)
        nBytes = 0;
}

// Removes every '^' from the visual text and records where each stood in the clean text.
static void TakeMarks(char16_t* pText, ZQTTFLAYOUT* pLayout)
{
    pLayout->nMarks = 0;
    char16_t* pOut = pText;
    for (const char16_t* p = pText; *p; p++) {
        if (*p != TTF_MARK) {
            *pOut++ = *p;
            continue;
        }
        if (pLayout->nMarks < TTF_MAX_MARKS)
            pLayout->aMarks[pLayout->nMarks++] = int(pOut - pText);
    }
    *pOut = 0;
}

int ZQTTFFONT::Layout(ZQTTFLAYOUT* pNewLayout, const char16_t* pText, int nSize, int32_t nXScale,
                      int32_t nYScale, int* pWidth, int* pHeight, int* pXMax, int* pYMax,
                      int nMaxWidth)
{
    pLayout = pNewLayout;
    ZQBidiToVisual(aText, pText);
    int nLength = 0;
    while (aText[nLength])
        nLength++;
    TakeMarks(aText, pLayout);
    ZQASSERT(face);
    // The size in 1/64 pixel stays inside 32 bits whatever a caller passes: no text is drawn
    // larger than 32,767 pixels.
    const FT_F26Dot6 nChar = FT_F26Dot6(std::max(-32767, std::min(nSize, 32767))) * 64;
    FT_Set_Char_Size(face, nChar, nChar, 72, 72);
    nCharSize = nChar;
    FT_Set_Transform(face, nullptr, nullptr);
    matrix.xx = nXScale;
    matrix.yy = nYScale;
    MapGlyphs();
    PlaceGlyphs();
    pLayout->ComputeBox(face, matrix);
    nWidth = pLayout->nXMax - pLayout->nXMin;
    nHeight = pLayout->nYMax - pLayout->nYMin;
    // Squeeze horizontally until the text fits; stop once the scale cannot shrink further
    // (a box that stays wider than the limit even at the smallest scale).
    while (nMaxWidth >= 0 && nMaxWidth < nWidth) {
        int32_t nNewScale = int32_t(int64_t(nMaxWidth) * nXScale / nWidth);
        if (nNewScale >= nXScale || nNewScale <= 0)
            break;
        nXScale = nNewScale;
        matrix.xx = nXScale;
        matrix.yy = nYScale;
        PlaceGlyphs();
        pLayout->ComputeBox(face, matrix);
        nWidth = pLayout->nXMax - pLayout->nXMin;
        nHeight = pLayout->nYMax - pLayout->nYMin;
    }
    if (pWidth)
        *pWidth = nWidth;
    if (pHeight)
        *pHeight = nHeight;
    if (pXMax)
        *pXMax = pLayout->nXMax;
    if (pYMax)
        *pYMax = pLayout->nYMax;
    return nLength;
}

// Lets go of the current target, and of the reference held on a target sprite's bitmap
// (only in the stock it was taken from: a stock that is gone deleted it with itself).
void ZQTTFFONT::DropTarget()
{
    if (pTargetStock && pTargetStock == theBmpStock)
        theBmpStock->Release(pTarget);
    pTargetStock = nullptr;
    pTarget = nullptr;
}

ZQBITMAP* ZQTTFFONT::CreateTargetBitmap(int nNewWidth, int nNewHeight, ZQPIXEL nNewColor)
{
    DropTarget();
    nTargetWidth = nNewWidth;
    nTargetHeight = nNewHeight;
    nTargetState = 0;
    ZQBITMAP* pBmp = ZQBITMAP::Create(nNewWidth, nNewHeight, true);
    if (!pBmp)
        return nullptr;
    size_t nPixels = size_t(nNewWidth) * size_t(nNewHeight);
    memset(pBmp->pAlpha, 0, nPixels);
    for (size_t i = 0; i < nPixels; i++)
        pBmp->pData[i] = nNewColor;
    pTarget = pBmp;
    return pBmp;
}

void ZQTTFFONT::DeleteTargetBitmap(ZQBITMAP* pBmp)
{
    if (pBmp && pBmp == pTarget && !pTargetStock) {
        pTarget = nullptr;
        nTargetWidth = nTargetHeight = 0;
    }
    delete pBmp;
}

ZQSPRITE* ZQTTFFONT::CreateTargetSprite(int nNewWidth, int nNewHeight, ZQPIXEL nNewColor)
{
    ZQBITMAP* pBmp = CreateTargetBitmap(nNewWidth, nNewHeight, nNewColor);
    if (!pBmp)
        return nullptr;
    ZQSPRITE* pSprite = new (std::nothrow) ZQSPRITE;
    if (!pSprite) {
        pTarget = nullptr;
        delete pBmp;
        return nullptr;
    }
    // The stock entry is anonymous: the sprite's base holds one reference, the font the
    // other until its next target.
    if (theBmpStock) {
        theBmpStock->Add(pBmp);
        pTargetStock = theBmpStock;
    }
    pSprite->AttachBitmap(pBmp);
    pSprite->Flags |= ALPHA_PIXEL;
    return pSprite;
}

ZQSPRITE* ZQTTFFONT::RenderToSprite(const char16_t* pText, int nSize, ZQPIXEL nNewColor,
                                    int* pBaseline, bool bRunLength)
{
    ZQTTFLAYOUT layout;
    int nLayoutWidth = 0, nLayoutHeight = 0, nYMax = 0;
    Layout(&layout, pText, nSize, 0x10000, 0x10000, &nLayoutWidth, &nLayoutHeight, nullptr, &nYMax,
           -1);
    // An empty text still gives a (transparent) sprite: callers place what they get.
    ZQSPRITE* pSprite = CreateTargetSprite(nLayoutWidth > 0 ? nLayoutWidth : 1,
                                           nLayoutHeight > 0 ? nLayoutHeight : 1, nNewColor);
    if (!pSprite)
        return nullptr;
    DrawLayout(&layout, nNewColor, 0, 0, 0);
    DropTarget(); // the sprite is the caller's; nothing more is drawn into it here
    if (bRunLength)
        ZQTTFMakeRleSprite(pSprite);
    if (pBaseline)
        *pBaseline = nYMax;
    return pSprite;
}

ZQSPRITE* ZQTTFMakeRleSprite(ZQSPRITE* pSprite)
{
    if (pSprite && pSprite->pBase && pSprite->pBase->pBmp)
        ZQTTFMakeRleBitmap(pSprite->pBase->pBmp);
    return pSprite;
}
