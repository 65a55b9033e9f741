/*
 * Works in two passes. Layout copies the text, splits it at the first line feed, fills one shared
 * layout buffer per line and combines the two measures in the members. Render then makes a target
 * sprite of that size, draws the buffers into it and drops the text copies. Use counting runs on
 * two levels, the font object's own count and the stock's count of its face, which AddRef and
 * Release move together.
 */
#include "lumora/modules/zqui/zquifont.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttfstock.h"

// The two layouts every UI font shares: first lines and second lines. Plain records; the
// glyph images they hold are freed by drawing, by the next layout, or before FreeType ends.
static ZQTTFLAYOUT theLine1Layout;
static ZQTTFLAYOUT theLine2Layout;

static void FreeLayoutImages(ZQTTFLAYOUT& layout)
{
    for (ZQTTFGLYPHSLOT& slot : layout.aSlots) {
        if (slot.pImage)
            FT_Done_Glyph(slot.pImage);
        slot.pImage = nullptr;
    }
}

static void FreeSharedLayouts()
{
    FreeLayoutImages(theLine1Layout);
    FreeLayoutImages(theLine2Layout);
}

static void FatalEmpty()
{
    ZQAssertFailed(u"lumora/modules/zqui/zquifont", __LINE__, u"!bIsEmpty", nullptr, nullptr);
}

ZQUIFONT::ZQUIFONT()
    : nUseCount(1), bIsEmpty(1), pLine1(nullptr), nWidth(0), nHeight(0), nLine1Width(0),
      nLine2Width(0), nLine2Top(0), nLine2Height(0), pLine2(nullptr), pFace(nullptr),
      nLine1Right(0), nLine1Bottom(0), nLine2Right(0), nLine2Bottom(0), bTwoLines(0)
{
}

ZQUIFONT::~ZQUIFONT()
{
    FreeLines();
}

int ZQUIFONT::Load(const char* szName)
{
    if (!bIsEmpty)
        ZQAssertFailed(u"lumora/modules/zqui/zquifont", __LINE__, u"FALSE", nullptr, nullptr);
    pFace = ZQLoadSystemFont(szName);
    bIsEmpty = pFace == nullptr;
    return !bIsEmpty;
}

// Index 0 is FreeType's answer for a character the face lacks. Without a face the answer is 0 too,
// not a fatal error as in Layout.
int ZQUIFONT::HasGlyph(char16_t c) const
{
    return pFace && pFace->face && FT_Get_Char_Index(pFace->face, c) != 0;
}

int ZQUIFONT::Layout(const char16_t* pText, int nSize, int32_t nScaleX, int32_t nScaleY,
                     int* pWidth, int* pHeight, int, int, int nMaxWidth, int nFlags)
{
    if (bIsEmpty)
        FatalEmpty();
    ZQTTFSetDoneHook(FreeSharedLayouts);
    FreeLines();
    bTwoLines = 0;
    pLine1 = WStrDup(pText ? pText : u"");
    // Only the first line feed splits; any later one stays inside the second line's text.
    char16_t* pBreak = pLine1 ? const_cast<char16_t*>(ZQStrChrW(pLine1, u'\n')) : nullptr;
    if (pBreak) {
        *pBreak = 0;
        pLine2 = WStrDup(pBreak + 1);
        bTwoLines = 1;
    }
    // Three quarters in whole pixels: size 20 gives 15, size 22 gives 16. The flag has no effect
    // on a text without a line feed.
    int nSize1 = bTwoLines && (nFlags & ZQUIFONT_FIRST_SMALL) ? (nSize * 3) >> 2 : nSize;
    int nCount = pFace->Layout(&theLine1Layout, pLine1 ? pLine1 : u"", nSize1, nScaleX, nScaleY,
                               &nWidth, &nHeight, &nLine1Right, &nLine1Bottom, nMaxWidth);
    // nWidth holds the first line alone here; it is kept apart because nWidth later becomes the
    // wider of the two.
    nLine1Width = nWidth;
    if (bTwoLines) {
        // Without the flag the second line starts a quarter of the size below nLine1Bottom: size
        // 20 and bottom 18 give 23.
        nLine2Top =
            nFlags & ZQUIFONT_SECOND_BELOW ? nHeight : int(unsigned(nSize) / 4) + nLine1Bottom;
        int nSize2 = nFlags & ZQUIFONT_SECOND_SMALL ? (nSize * 3) >> 2 : nSize;
        // The extra 1 counts the line feed, so "ab" over "cd" gives 5.
        nCount +=
            pFace->Layout(&theLine2Layout, pLine2 ? pLine2 : u"", nSize2, nScaleX, nScaleY,
                          &nLine2Width, &nLine2Height, &nLine2Right, &nLine2Bottom, nMaxWidth) +
            1;
        nWidth = nLine1Width > nLine2Width ? nLine1Width : nLine2Width;
        nHeight = nLine2Top + nLine2Height;
    }
    if (pWidth)
        *pWidth = nWidth;
    if (pHeight)
        *pHeight = nHeight;
    return nCount;
}

// The target's colour plane holds the first colour, and the TrueType drawing paints only
// marked glyphs: a line that starts in the second colour gets it as its ground first, on the
// pixels no earlier line covers.
void ZQUIFONT::FillUncovered(ZQSPRITE* pSprite, int x, int y, int w, int h, ZQPIXEL nColor)
{
    ZQBITMAP* pBmp = pSprite->pBase ? pSprite->pBase->pBmp : nullptr;
    if (!pBmp || !pBmp->pAlpha || pBmp->IsRunLength())
        return;
    for (int ty = y < 0 ? 0 : y; ty < y + h && ty < pBmp->SizeY; ty++) {
        for (int tx = x < 0 ? 0 : x; tx < x + w && tx < pBmp->SizeX; tx++) {
            size_t i = size_t(ty) * size_t(pBmp->SizeX) + size_t(tx);
            // Only the colour is written; the alpha stays 0, so the ground remains invisible until
            // a glyph is drawn over it.
            if (pBmp->pAlpha[i] == 0)
                pBmp->pData[i] = nColor;
        }
    }
}

int ZQUIFONT::AlignedX(int nAlign, int nTextWidth, int nLineWidth)
{
    // Centring rounds down: a line of 61 in a text of 100 starts at 19.
    if (nAlign == ZQUIFONT_ALIGN_CENTER)
        return nLineWidth < nTextWidth ? (nTextWidth - nLineWidth) / 2 : 0;
    if (nAlign == ZQUIFONT_ALIGN_RIGHT)
        return nTextWidth - nLineWidth;
    return 0; // left, and justified: a line is never stretched
}

ZQSPRITE* ZQUIFONT::Render(ZQPIXEL nColor1, ZQPIXEL nColor2, int nAlign, int nAnchor, int* pX,
                           int* pY, int bConvert)
{
    if (bIsEmpty)
        FatalEmpty();
    // An empty text still gives a (transparent) sprite: widgets place what they get.
    ZQSPRITE* pSprite =
        pFace->CreateTargetSprite(nWidth > 0 ? nWidth : 1, nHeight > 0 ? nHeight : 1, nColor1);
    if (!pSprite) {
        FreeLines();
        return nullptr;
    }
    if (!bTwoLines) {
        pFace->DrawLayout(&theLine1Layout, nColor1, nColor2, 0, 0);
    } else {
        pFace->DrawLayout(&theLine1Layout, nColor1, nColor2, AlignedX(nAlign, nWidth, nLine1Width),
                          0);
        // An odd number of marks leaves the first line in the second colour; the second line
        // goes on in it.
        bool bSwap = theLine1Layout.nMarks & 1;
        int x2 = AlignedX(nAlign, nWidth, nLine2Width);
        if (bSwap)
            FillUncovered(pSprite, x2, nLine2Top, nLine2Width, nLine2Height, nColor2);
        // With "A^B" over "C" the first line has one mark, so C is drawn in colour 2, and a mark
        // in the second line would switch to colour 1.
        pFace->DrawLayout(&theLine2Layout, bSwap ? nColor2 : nColor1, bSwap ? nColor1 : nColor2, x2,
                          nLine2Top);
    }
    // The second buffer may still hold an earlier text's marks, so it counts only when this text
    // has two lines.
    bool bMarked = theLine1Layout.nMarks != 0 || (bTwoLines && theLine2Layout.nMarks != 0);
    if (bConvert && !bMarked)
        ZQTTFMakeRleSprite(pSprite);
    if (!bTwoLines || nAnchor == 0 || nAnchor == 1) {
        if (pX)
            *pX = nLine1Right;
        if (pY)
            *pY = nLine1Bottom;
    } else if (nAnchor == 2) {
        if (pX)
            *pX = nLine1Width + nLine2Right;
        if (pY)
            *pY = nLine2Top + nLine2Bottom;
    }
    FreeLines();
    return pSprite;
}

void ZQUIFONT::AddRef()
{
    if (pFace && theTTFStock)
        theTTFStock->AddRef(pFace);
    nUseCount++;
}

// The face's use goes back before the object can vanish, because the destructor frees only the
// text copies. The caller must not touch the font after giving up its use.
void ZQUIFONT::Release()
{
    if (pFace && theTTFStock)
        theTTFStock->Release(pFace);
    if (--nUseCount <= 0)
        delete this;
}

void ZQUIFONT::FreeLines()
{
    ZQFree(pLine1);
    ZQFree(pLine2);
    pLine1 = nullptr;
    pLine2 = nullptr;
}
