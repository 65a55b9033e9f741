#include "lumora/base/sprites/zqfont.h"

#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <climits>
#include <cstring>

enum {
    FONT_PATH_CHARS = 1023, // characters of "fonts/<name>.fnt" at most
    FONT_NAME_CHARS = 63,   // characters of a font-list name handed to Load
    OUTLINE_MARGIN = 2,     // pixels of outline on each side
};

static const char16_t CHAR_LF = 10;
static const char16_t CHAR_CR = 13;
static const char16_t CHAR_SPACE = 32;

static inline int GlyphFirst(DWORD nGlyph)
{
    return int(nGlyph >> 16);
}

static inline int GlyphEnd(DWORD nGlyph)
{
    return int(nGlyph & 0xFFFF);
}

// 0x00BBGGRR to RGB565: red and blue keep their top 5 bits, green its top 6.
static ZQPIXEL PackColor(int nRed, int nGreen, int nBlue)
{
    return ZQPIXEL((nRed >> 3) << 11 | (nGreen >> 2) << 5 | (nBlue >> 3));
}

// A contrasting outline: light around dark text, dark around light text.
static ZQPIXEL ContrastColor(DWORD nColor)
{
    int r = nColor & 0xFF, g = (nColor >> 8) & 0xFF, b = (nColor >> 16) & 0xFF;
    int nBrightness = ((r * 5 + g * 10 + b * 4) / 19) * 100 / 256;
    auto Channel = [=](int c) { return nBrightness >= 20 ? c / 8 : 224 + c / 8; };
    return PackColor(Channel(r), Channel(g), Channel(b));
}

// ZQFONT: loading

ZQFONT::ZQFONT()
    : Mode(0), Color(0), nKeyColor(0), DoColor(0), pSprite(nullptr), CharDist(0), nHolders(0)
{
    memset(aGlyphs, 0, sizeof(aGlyphs));
}

ZQFONT::~ZQFONT()
{
    Clear();
}

void ZQFONT::Clear()
{
    delete pSprite;
    pSprite = nullptr;
}

// A file name taken from a font file must stay inside the program's data; anything else
// is treated like a file that is not there.
static void RequireConfined(const char* szName, const char16_t* pReportedPath)
{
    if (!ZQIsConfinedNameA(szName))
        ZQFatalFileError(pReportedPath);
}

int ZQFONT::Load(const char16_t* pFontName, int bDouble)
{
    ZQASSERT(pFontName);
    Clear();
    ZQINIREAD ini;
    ini.RegisterFlag("NORMAL", FONT_NORMAL);
    ini.RegisterFlag("LIGHTS", FONT_LIGHTS);
    ini.RegisterFlag("MAGENTA", FONT_MAGENTA);
    ini.RegisterFlag("ALPHA", FONT_ALPHA);
    ZQSTRING sPath = u"fonts/";
    sPath += pFontName;
    sPath += u".fnt";
    if (sPath.GetLength() > FONT_PATH_CHARS)
        sPath = sPath.Left(FONT_PATH_CHARS);
    if (!ZQIsConfinedName(pFontName) || !ini.Load(sPath.GetChars()))
        ZQFatalFileError(sPath.GetChars());

    const char* szChars = ini.GetString("", "Chars", nullptr, 0, 0);
    if (!szChars || !szChars[0])
        ZQFatalFileError(sPath.GetChars());
    char16_t* pCharsName = ZQNarrowToWideDup(szChars);
    ZQASSERT2(pCharsName, "Out of memory.", nullptr);
    BYTE* pChars = nullptr;
    int nSize = 0;
    if (!ZQIsConfinedNameA(szChars) || !theFileSystem ||
        theFileSystem->ReadFile(pCharsName, &pChars, &nSize) != ZQFS_OK)
        ZQFatalFileError(pCharsName);
    ZQFree(pCharsName);

    Mode = DWORD(ini.GetInt(0, "Mode", nullptr, 0, 0));
    DoColor = DWORD(ini.GetInt(0, "DoColor", nullptr, 0, 0));
    Color = DWORD(ini.GetInt(0, "Color", nullptr, 0, 0));
    // Characters further apart than a bitmap can be wide could never be drawn; the bound
    // keeps the widths of any text of them far from the limits of an int.
    CharDist = std::clamp(ini.GetInt(0, "CharDist", nullptr, 0, 0), -ZQ_MAX_BITMAP_SIDE,
                          ZQ_MAX_BITMAP_SIDE);
    const char* szSprite = ini.GetString("", "Sprite", nullptr, 0, 0);
    // The file system ends every buffer with two zero bytes: the characters end there at
    // the latest.
    int nResult =
        LoadSprite(szSprite ? szSprite : "", reinterpret_cast<const char*>(pChars), bDouble);
    delete[] pChars;
    return nResult;
}

int ZQFONT::LoadSprite(const char* pSpriteName, const char* pChars, int bDouble)
{
    ZQASSERT(pSpriteName);
    ZQASSERT(pChars);
    Clear();
    char16_t* pWide = ZQNarrowToWideDup(pSpriteName);
    ZQASSERT2(pWide, "Out of memory.", nullptr);
    RequireConfined(pSpriteName, pWide);
    pSprite = new ZQSPRITE;
    ZQASSERT2(pSprite, "No memory for a sprite.", nullptr);
    int bLoaded = pSprite->Load(pWide, 1, bDouble);
    ZQFree(pWide);
    memset(aGlyphs, 0, sizeof(aGlyphs));
    if (!bLoaded || !pSprite->pBase || pSprite->SizeX <= 0 || pSprite->SizeY <= 0) {
        Clear();
        return 0;
    }
    nKeyColor = StripPixel(0, 0);

    // Glyphs are the runs of columns between separators (columns of the key colour only);
    // column 0 is not examined, so the first glyph starts there.
    int nPrevious = -1, nIndex = 0;
    bool bInk = false;
    for (int c = 1; c < pSprite->SizeX; c++) {
        if (!IsSeparator(c)) {
            bInk = true;
            continue;
        }
        if (c != nPrevious + 1 && bInk) {
            BYTE ch = BYTE(pChars[nIndex]);
            DWORD nGlyph = DWORD(nPrevious + 1) << 16 | DWORD(c);
            // The space borrows the width of 'e' or '1', or of 'A' when neither comes first.
            if (ch == 'e' || ch == '1' || (aGlyphs[CHAR_SPACE] == 0 && ch == 'A'))
                aGlyphs[CHAR_SPACE] = nGlyph;
            aGlyphs[ch] = nGlyph;
            nIndex++;
        }
        nPrevious = c;
        if (pChars[nIndex] == 0)
            return 1;
    }
    return 0; // the strip ran out before the characters
}

// Pixels of the strip's current phase, plain or run-length.
ZQPIXEL ZQFONT::StripPixel(int x, int y) const
{
    const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
    return pBmp->GetPixel(x, y + pSprite->nPhaseOffset / pBmp->SizeX);
}

BYTE ZQFONT::StripAlpha(int x, int y) const
{
    const ZQBITMAP* pBmp = pSprite->pBase->pBmp;
    if (!pBmp->pAlpha || pBmp->IsRunLength())
        return StripPixel(x, y) == nKeyColor ? 0 : 32;
    return pBmp->pAlpha[pSprite->nPhaseOffset + ptrdiff_t(y) * pBmp->SizeX + x];
}

bool ZQFONT::IsSeparator(int x) const
{
    for (int y = 0; y < pSprite->SizeY; y++) {
        if (StripPixel(x, y) != nKeyColor)
            return false;
    }
    return true;
}

// ZQFONT: measuring and rendering

int ZQFONT::GetAdvance(char16_t c) const
{
    DWORD nGlyph = aGlyphs[BYTE(c)];
    return std::max(0, GlyphEnd(nGlyph) - GlyphFirst(nGlyph) + CharDist);
}

void ZQFONT::Measure(const char16_t* pText, int* pWidth, int* pHeight, int nSpacing,
                     int bOutlined) const
{
    int64_t nSum = bOutlined ? OUTLINE_MARGIN : 0;
    for (const char16_t* p = pText; p && *p; p++)
        nSum += GetAdvance(*p);
    nSum += (bOutlined ? 2 * OUTLINE_MARGIN : 0) + 2;
    const int nWidth = int(std::min<int64_t>(nSum, INT_MAX)); // a text no bitmap could hold
    int nHeight = pSprite ? pSprite->SizeY : 0;
    if (nSpacing != -1)
        nHeight += nSpacing;
    if (bOutlined)
        nHeight += 2 * OUTLINE_MARGIN;
    if (pWidth)
        *pWidth = nWidth;
    if (pHeight)
        *pHeight = nHeight;
}

// The lines of a text: width and spaces per line, the overall size, and where the text
// ends (a text of more lines than the tables hold is cut).
struct FONTLAYOUT {
    int aLineWidth[FONT_MAX_LINES];
    int aLineChars[FONT_MAX_LINES]; // spaces to spread; 0 for a line ended by LF
    int nLines;
    int nWidest;
    int nHeight;
    char16_t* pEnd; // the first character not laid out
};

// Lays the text out; wrapping at a space writes CR over that space and starts again, so
// that a text that wraps n times is laid out n + 1 times.
static void LayOut(const ZQFONT& font, char16_t* pText, int nMaxWidth, int nLineHeight,
                   bool bOutlined, FONTLAYOUT* pOut)
{
    const int nLineStart = bOutlined ? OUTLINE_MARGIN : 0;
restart:
    memset(pOut->aLineWidth, 0, sizeof(pOut->aLineWidth));
    memset(pOut->aLineChars, 0, sizeof(pOut->aLineChars));
    int nLine = 0, nWidth = nLineStart, nSpaces = 0, nWidest = 0, nHeight = nLineHeight;
    char16_t* pLastSpace = nullptr;
    char16_t* p = pText;
    for (; *p; p++) {
        char16_t c = *p;
        bool bBreak = c == CHAR_LF || c == CHAR_CR;
        if ((bBreak || nWidth + font.GetAdvance(c) >= nMaxWidth) && nLine == FONT_MAX_LINES - 1)
            break; // no room for another line
        if (c == CHAR_SPACE) {
            nSpaces++;
            pLastSpace = p;
        }
        if (bBreak) {
            pOut->aLineChars[nLine] = c == CHAR_LF ? 0 : nSpaces;
            pOut->aLineWidth[nLine++] = nWidth;
            nSpaces = 0;
            pLastSpace = nullptr;
            nWidth = nLineStart;
            nHeight += nLineHeight;
            continue;
        }
        int nAdvance = font.GetAdvance(c);
        nWidth += nAdvance;
        if (nWidth >= nMaxWidth) {
            pOut->aLineChars[nLine] = nSpaces;
            pOut->aLineWidth[nLine++] = nWidth - nAdvance;
            nSpaces = 0;
            if (pLastSpace) {
                *pLastSpace = CHAR_CR;
                goto restart;
            }
            nWidth = nAdvance;
            nHeight += nLineHeight;
        }
        nWidest = std::max(nWidest, nWidth);
    }
    pOut->aLineChars[nLine] = 0;
    pOut->aLineWidth[nLine] = nWidth;
    pOut->nLines = nLine + 1;
    pOut->nWidest = nWidest;
    pOut->nHeight = nHeight;
    pOut->pEnd = p;
}

// Copies the ink of one glyph to the bitmap; every write is clipped to the bitmap.
void ZQFONT::DrawGlyph(ZQBITMAP* pBmp, DWORD nGlyph, int nPenX, int nPenY, bool bColorize,
                       ZQPIXEL nColor) const
{
    int nFirst = GlyphFirst(nGlyph), nEnd = std::min(GlyphEnd(nGlyph), int(pSprite->SizeX));
    for (int r = 0; r < pSprite->SizeY; r++) {
        int y = nPenY + r;
        if (y < 0 || y >= pBmp->SizeY)
            continue;
        for (int k = nFirst; k < nEnd; k++) {
            int x = nPenX + k - nFirst;
            if (x < 0 || x >= pBmp->SizeX)
                continue;
            ZQPIXEL nPixel = StripPixel(k, r);
            if (nPixel != nKeyColor)
                pBmp->pData[ptrdiff_t(y) * pBmp->SizeX + x] = bColorize ? nColor : nPixel;
            if (pBmp->pAlpha)
                pBmp->pAlpha[ptrdiff_t(y) * pBmp->SizeX + x] = StripAlpha(k, r);
        }
    }
}

// A new sprite whose base holds the only stock reference of the bitmap.
static ZQSPRITE* SpriteOver(ZQBITMAP* pBmp)
{
    ZQSPRITE* pSprite = new ZQSPRITE;
    ZQASSERT2(pSprite, "No memory for a sprite.", nullptr);
    if (theBmpStock)
        theBmpStock->Add(pBmp);
    pSprite->AttachBitmap(pBmp);
    if (theBmpStock)
        theBmpStock->Release(pBmp);
    return pSprite;
}

// The text of a font without a strip: two transparent pixels.
ZQSPRITE* ZQFONT::EmptyText() const
{
    ZQBITMAP* pBmp = ZQBITMAP::Create(2, 1, false);
    ZQASSERT2(pBmp, "No memory for a text bitmap.", nullptr);
    pBmp->pData[0] = pBmp->pData[1] = ZQ_KEY_COLOR;
    return SpriteOver(pBmp);
}

ZQSPRITE* ZQFONT::Render(char16_t* pTextIn, int nMaxWidth, int bColorize, DWORD nColor,
                         int nOutline, int nAlign, int nSpacing, int bInPlace)
{
    ZQASSERT(pTextIn);
    if (!pSprite)
        return EmptyText(); // the strip picture could not be read: nothing to draw with
    if (Mode == FONT_MAGENTA)
        nKeyColor = StripPixel(0, 0);
    char16_t* pText = bInPlace ? pTextIn : WStrDup(pTextIn);
    ZQASSERT2(pText, "Out of memory.", nullptr);
    ZQPIXEL nOutlineColor = 0;
    if (nOutline == FONT_OUTLINE_CONTRAST && bColorize)
        nOutlineColor = ContrastColor(nColor);
    ZQPIXEL nTextColor = PackColor(nColor & 0xFF, (nColor >> 8) & 0xFF, (nColor >> 16) & 0xFF);
    if (DoColor) {
        bColorize = 1;
        nTextColor = ZQPIXEL(Color);
    }

    // Layout.
    const bool bOutlined = nOutline != FONT_OUTLINE_NONE;
    const int nMargin = bOutlined ? OUTLINE_MARGIN : 0;
    const int nLineHeight = pSprite->SizeY + (nSpacing != -1 ? nSpacing : 0);
    FONTLAYOUT layout;
    LayOut(*this, pText, nMaxWidth, nLineHeight, bOutlined, &layout);
    int nWidest = layout.nWidest, nHeight = layout.nHeight;
    if (nAlign == FONT_ALIGN_JUSTIFY)
        nWidest = std::max(nWidest, nMaxWidth) + 1;
    if (bOutlined) {
        nWidest += 2 * OUTLINE_MARGIN;
        nHeight += 2 * OUTLINE_MARGIN;
    }

    // A text larger than any bitmap (a font whose characters lie that far apart) is drawn
    // as nothing, like a text of a font without a strip, instead of ending the program.
    if (!ZQBitmapSizeFits(int64_t(nWidest) + 2, std::max(nHeight, 1))) {
        if (!bInPlace)
            ZQFree(pText);
        return EmptyText();
    }
    // The bitmap, filled with the background of the mode.
    ZQBITMAP* pBmp = ZQBITMAP::Create(nWidest + 2, std::max(nHeight, 1), Mode == FONT_ALPHA);
    ZQASSERT2(pBmp, "No memory for a text bitmap.", nullptr);
    ZQPIXEL nBackground = Mode == FONT_LIGHTS ? 0 : Mode == FONT_MAGENTA ? ZQ_KEY_COLOR : nKeyColor;
    std::fill(pBmp->pData, pBmp->pData + ptrdiff_t(pBmp->SizeX) * pBmp->SizeY, nBackground);
    if (pBmp->pAlpha)
        memset(pBmp->pAlpha, 0, size_t(pBmp->SizeX) * pBmp->SizeY);

    // Drawing.
    auto LineStart = [&](int nLine) {
        int nWidth = layout.aLineWidth[std::min(nLine, FONT_MAX_LINES - 1)];
        return (nAlign == FONT_ALIGN_CENTER ? (nWidest - nWidth) / 2 : 0) + nMargin;
    };
    int nLine = 0, nPenX = LineStart(0), nPenY = nMargin, nRemainder = 0;
    for (char16_t* p = pText; p < layout.pEnd; p++) {
        char16_t c = *p;
        if (c == CHAR_LF || c == CHAR_CR) {
            nRemainder = 0;
            nPenY += nLineHeight;
            nPenX = LineStart(++nLine);
            continue;
        }
        DWORD nGlyph = aGlyphs[BYTE(c)];
        if (nPenX + GlyphEnd(nGlyph) - GlyphFirst(nGlyph) > nMaxWidth) {
            nPenY += nLineHeight;
            nPenX = LineStart(++nLine);
        }
        int nChars = layout.aLineChars[std::min(nLine, FONT_MAX_LINES - 1)];
        if (c != CHAR_SPACE) {
            DrawGlyph(pBmp, nGlyph, nPenX, nPenY, bColorize != 0, nTextColor);
        } else if (nAlign == FONT_ALIGN_JUSTIFY && nChars != 0) {
            // The free width of the line is spread over its spaces in 1/100 pixel.
            int nFree = nMaxWidth - layout.aLineWidth[std::min(nLine, FONT_MAX_LINES - 1)];
            nRemainder += nFree * 100 / nChars;
            if (nRemainder > 0) {
                nPenX += nRemainder / 100;
                nRemainder %= 100;
            }
        }
        nPenX += GetAdvance(c);
    }

    if (bOutlined) {
        ZQPIXEL nRing = nOutline == FONT_OUTLINE_BLACK   ? 0
                        : nOutline == FONT_OUTLINE_WHITE ? 0xFFFF
                                                         : nOutlineColor;
        pBmp->AddOutline(nRing);
        pBmp->AddOutline(nRing);
    }

    ZQSPRITE* pResult = SpriteOver(pBmp);
    pResult->pName = ZQWideToNarrowDup(pText);
    pResult->Flags = pSprite->Flags;
    if (!bInPlace)
        ZQFree(pText);
    return pResult;
}

ZQSPRITE* ZQFONT::RenderA(char* pTextIn, int nMaxWidth, int bColorize, DWORD nColor, int nOutline,
                          int nAlign, int nSpacing, int bInPlace)
{
    ZQASSERT(pTextIn);
    size_t nLength = strlen(pTextIn);
    char16_t* pWide = static_cast<char16_t*>(ZQMalloc((nLength + 1) * sizeof(char16_t)));
    ZQASSERT2(pWide, "Out of memory.", nullptr);
    for (size_t i = 0; i <= nLength; i++)
        pWide[i] = char16_t(BYTE(pTextIn[i]));
    ZQSPRITE* pResult = Render(pWide, nMaxWidth, bColorize, nColor, nOutline, nAlign, nSpacing, 1);
    if (bInPlace) {
        for (size_t i = 0; i < nLength; i++)
            pTextIn[i] = char(pWide[i]);
    }
    ZQFree(pWide);
    return pResult;
}

// The font list: names and fonts kept in step; each font counts its holders.

namespace
{
struct FONTLIST {
    ~FONTLIST()
    {
        while (lFonts.GetCount() > 0)
            RemoveAt(lFonts.GetCount() - 1);
    }
    void RemoveAt(int n)
    {
        ZQFree(lNames[n]);
        lNames.Remove(n);
        lFonts.Remove(n); // deletes the font
    }
    valuelistof<char*> lNames; // theFontNames: owned copies
    listof<ZQFONT> lFonts;     // theFonts: owned
};
} // namespace

static FONTLIST theFontList;

ZQFONT* ZQGetFont(const char* pName, int* pbLoaded, int bDouble)
{
    ZQASSERT(pName);
    for (int i = 0; i < theFontList.lNames.GetCount(); i++) {
        if (ZQStrICmpA(theFontList.lNames[i], pName) == 0) {
            ZQFONT* pFont = theFontList.lFonts[i];
            pFont->nHolders++;
            if (pbLoaded)
                *pbLoaded = 1;
            return pFont;
        }
    }
    char16_t aWide[FONT_NAME_CHARS + 1];
    int n = 0;
    for (; pName[n] && n < FONT_NAME_CHARS; n++)
        aWide[n] = char16_t(BYTE(pName[n]));
    aWide[n] = 0;
    ZQFONT* pFont = new ZQFONT;
    char* pCopy = StrDup(pName);
    ZQASSERT2(pFont && pCopy, "No memory for a font.", nullptr);
    pFont->Load(aWide, bDouble);
    pFont->nHolders = 1;
    theFontList.lNames.Add(pCopy);
    theFontList.lFonts.Add(pFont);
    if (pbLoaded)
        *pbLoaded = 0;
    return pFont;
}

void ZQReleaseFont(ZQFONT* pFont)
{
    for (int i = 0; i < theFontList.lFonts.GetCount(); i++) {
        if (theFontList.lFonts[i] != pFont)
            continue;
        if (--pFont->nHolders <= 0)
            theFontList.RemoveAt(i);
        return;
    }
}
