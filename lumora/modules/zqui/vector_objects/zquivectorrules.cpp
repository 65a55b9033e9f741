/*
 * Free functions with the rules that vector widgets share: reading alignments, key names and font
 * sizes from scripts, placing content in a box, shortening and filling in texts, and making glow
 * and texture effects. They keep no state between calls, but some results depend on the
 * dictionary's right-to-left flag and on double resolution. The two effects work directly on the
 * bitmaps behind the sprites.
 */
#include "lumora/modules/zqui/vector_objects/zquivectorrules.h"

#include "lumora/base/core/zqlayer.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqbmpstock.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/modules/zqui/zquihost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Tests for a prefix, so "left+5" matches LEFT. Only the value is upper-cased, so the keyword must
// be given in capitals. A shorter value fails at its terminator and is not read beyond it.
static bool StartsWithKeyword(const char* szValue, const char* szKeyword)
{
    size_t n = strlen(szKeyword);
    for (size_t i = 0; i < n; i++) {
        char c = szValue[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != szKeyword[i])
            return false;
    }
    return true;
}

// An unknown word means centre. Mirroring swaps LEFT and RIGHT but leaves TOP and BOTTOM alone.
// "RIGHT-4" gives the offset -4, or -8 at double resolution, and the sign flips when the text is
// mirrored and bMirrorOffset is set.
int ZQUIParseAlign(const char* szValue, int* pOffset, int bNoMirror, int bMirrorOffset)
{
    ZQASSERT2(szValue, "Invalid (v)align data. Should be string type.", nullptr);
    const bool bMirror = theDictionary.bR2L && !bNoMirror;
    int nCode = ALIGN_CENTER;
    if (StartsWithKeyword(szValue, "JUSTIFIED"))
        nCode = ALIGN_JUSTIFIED;
    else if (StartsWithKeyword(szValue, "LEFT"))
        nCode = bMirror ? ALIGN_END : ALIGN_START;
    else if (StartsWithKeyword(szValue, "RIGHT"))
        nCode = bMirror ? ALIGN_START : ALIGN_END;
    else if (StartsWithKeyword(szValue, "CENTER"))
        nCode = ALIGN_CENTER;
    else if (StartsWithKeyword(szValue, "TOP"))
        nCode = ALIGN_START;
    else if (StartsWithKeyword(szValue, "BOTTOM"))
        nCode = ALIGN_END;
    if (pOffset) {
        const char* pSign = strchr(szValue, '+');
        if (!pSign)
            pSign = strchr(szValue, '-');
        long nValue = pSign ? strtol(pSign, nullptr, 10) : 0;
        // Offsets are pixels on a small screen; a wild number must not overflow.
        if (nValue > 0x100000)
            nValue = 0x100000;
        if (nValue < -0x100000)
            nValue = -0x100000;
        int nOffset = int(nValue) * (IsDoubleResolution() ? 2 : 1);
        *pOffset = bMirror && bMirrorOffset ? -nOffset : nOffset;
    }
    return nCode;
}

const ZQUIRAWKEYNAME strTrRawKeyName[] = {
    {"UP", 38},       {"DOWN", 40},  {"LEFT", 37},   {"RIGHT", 39}, {"OK", 13},     {"ROUTE", 65},
    {"POINT", 66},    {"MUTE", 67},  {"SET", 68},    {"NEXT", 69},  {"FOLLOW", 70}, {"-", 71},
    {"+", 72},        {"RLEFT", 73}, {"RRIGHT", 74}, {"NUM", 75},   {"NORTH", 76},  {"TILTUP", 77},
    {"TILTDOWN", 78}, {"ESC", 27},   {"MENU", 27},
};
const int nRawKeyNames = int(sizeof(strTrRawKeyName) / sizeof(strTrRawKeyName[0]));

int RawKeyFromName(const char* szName)
{
    // The comparison is exact, case included. A null name matches nothing and ends in the same
    // assertion as an unknown one.
    int i = 0;
    while (i < nRawKeyNames && (!szName || strcmp(strTrRawKeyName[i].szName, szName) != 0))
        i++;
    if (i == nRawKeyNames)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"strTrRawKeyName[i]", nullptr, nullptr);
    return strTrRawKeyName[i].nCode;
}

int ZQUIClampFontSize(int nValue)
{
    return nValue > ZQUI_MAX_FONT_SIZE    ? ZQUI_MAX_FONT_SIZE
           : nValue < -ZQUI_MAX_FONT_SIZE ? -ZQUI_MAX_FONT_SIZE
                                          : nValue;
}

int ZQUIFontSizeFromScript(int nValue)
{
    // Clamped before the doubling and the negation, so neither can overflow.
    nValue = ZQUIClampFontSize(nValue);
    if (nValue >= 1)
        return IsDoubleResolution() ? std::min(nValue * 2, int(ZQUI_MAX_FONT_SIZE)) : nValue;
    // Zero and negative values are not scaled: -14 gives 14 at either resolution, while 14 gives
    // 28 at double resolution.
    return -nValue;
}

void ZQUIPlaceContent(int nHAlign, int X, int Y, int W, int H, const int aPadding[4], int cw,
                      int ch, int* pScreenX, int* pScreenY)
{
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    // A negative height switches all four paddings off, the horizontal ones included.
    if (H >= 0) {
        nLeft = aPadding[0];
        nTop = aPadding[1];
        nRight = aPadding[2];
        nBottom = aPadding[3];
    }
    // With X 10, W 100, paddings 4 and 6 and content 50 wide, 40 is free: centred content starts
    // at 34, end-aligned content at 54. Content too wide for the box starts at the left padding
    // and runs over on the right.
    int nFree = W - (cw + nLeft + nRight);
    switch (nHAlign) {
    case ALIGN_START:
        *pScreenX = X + nLeft;
        break;
    case ALIGN_CENTER:
        *pScreenX = X + nLeft + (nFree > 0 ? nFree / 2 : 0);
        break;
    case ALIGN_END:
        *pScreenX = X + nLeft + (nFree > 0 ? nFree : 0);
        break;
    default: // justified: the widget placed it itself
        break;
    }
    *pScreenY = Y + nTop;
    // Content is centred vertically whatever nHAlign says; if it is too high it stays at the top
    // padding.
    int nFreeHeight = H - (ch + nTop + nBottom);
    if (nFreeHeight > 0)
        *pScreenY += nFreeHeight / 2;
}

std::u16string ZQUIFitText(const std::u16string& sText, int nFit)
{
    // A negative nFit or one that covers the text returns it whole. Otherwise one character of the
    // fit is given up for the dots: "abcdef" with 4 gives "abc...", and with 0 or 1 just the dots.
    if (nFit < 0 || size_t(nFit) >= sText.size())
        return sText;
    std::u16string s = nFit >= 2 ? sText.substr(0, size_t(nFit - 1)) : std::u16string();
    return s + u"...";
}

static void ReplaceAll(std::u16string& s, const std::u16string& sPattern,
                       const std::u16string& sWith)
{
    size_t nAt = 0;
    while ((nAt = s.find(sPattern, nAt)) != std::u16string::npos) {
        s.replace(nAt, sPattern.size(), sWith);
        // Going on behind the inserted text keeps a replacement that contains the pattern from
        // being replaced again without end.
        nAt += sWith.size();
    }
}

std::u16string ZQUIReplaceTags(const char16_t* pText, const char16_t* pRelease)
{
    std::u16string s = pText ? pText : u"";
    ReplaceAll(s, u"$version$", u"v2.1.1");
    // The build date as a reader writes it: no blank padding the day to two places.
    ReplaceAll(s, u"$date$", u"May 8 2006");
    // Done last, so tags inside the release text stay as they are. A null release just removes the
    // tag.
    ReplaceAll(s, u"$release$", pRelease ? pRelease : u"");
    return s;
}

// Builds a new sprite, larger by nGlow on each side, that the caller owns. Null comes back for a
// negative nGlow and for bitmaps that are run-length coded or lack an alpha plane.
ZQSPRITE* MakeGlowSprite(const ZQSPRITE* pText, int nGlow, ZQPIXEL c)
{
    if (!pText || !pText->pBase || !pText->pBase->pBmp || nGlow < 0)
        return nullptr;
    const ZQBITMAP* pSrc = pText->pBase->pBmp;
    if (pSrc->IsRunLength() || !pSrc->pAlpha)
        return nullptr;
    const int w = pSrc->SizeX, h = pSrc->SizeY;
    const int gw = w + 2 * nGlow, gh = h + 2 * nGlow;
    ZQBITMAP* pBmp = ZQBITMAP::Create(gw, gh, true);
    if (!pBmp)
        return nullptr;
    for (int i = 0; i < gw * gh; i++) {
        pBmp->pData[i] = c;
        pBmp->pAlpha[i] = 0;
    }
    // Strength by distance, in 256ths: a glow of 4 gives 256, 192, 128 and 64 for distances 1 to
    // 4.
    std::vector<int> aFalloff(size_t(nGlow) + 1, 0);
    for (int d = 1; d <= nGlow; d++)
        aFalloff[size_t(d)] = d == 1 ? 256 : (nGlow - d + 1) * 256 / nGlow;
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            int a = pSrc->pAlpha[j * w + i];
            if (a <= 0)
                continue;
            for (int dy = -nGlow; dy <= nGlow; dy++) {
                // Distance is |dx| + |dy|, so each text pixel spreads its glow in a diamond, and
                // the table index never exceeds nGlow.
                int nRest = nGlow - abs(dy);
                for (int dx = -nRest; dx <= nRest; dx++) {
                    int d = abs(dx) + abs(dy);
                    if (d == 0)
                        continue;
                    int nValue = a * aFalloff[size_t(d)] / 256;
                    BYTE& nTarget = pBmp->pAlpha[(nGlow + j + dy) * gw + nGlow + i + dx];
                    // The strongest contribution wins. Adding them up would overflow the byte
                    // where the glows of neighbouring pixels overlap.
                    if (nTarget < nValue)
                        nTarget = BYTE(nValue);
                }
            }
        }
    }
    ZQSPRITE* pGlow = new ZQSPRITE;
    // The bitmap is entered in the stock before the sprite takes it and released only afterwards,
    // so it is not given up in between.
    if (theBmpStock)
        theBmpStock->Add(pBmp);
    pGlow->AttachBitmap(pBmp);
    if (theBmpStock)
        theBmpStock->Release(pBmp);
    pGlow->Flags = ALPHA_PIXEL;
    return pGlow;
}

// Paints the texture into the text's own bitmap, so another sprite that shares the bitmap shows it
// too. The paint target is the colour data alone, which leaves the alpha plane, and with it the
// shape of the letters, as it was.
void ZQUIApplyTexture(ZQLAYER* pLayer, ZQSPRITE* pText, ZQSPRITE* pTexture)
{
    ZQASSERT(pLayer);
    if (!pText || !pTexture || !pText->pBase || !pText->pBase->pBmp || !pTexture->pBase)
        return;
    ZQBITMAP* pBmp = pText->pBase->pBmp;
    if (pBmp->IsRunLength() || !pBmp->pData)
        return;
    ZQPAINTDATA paint;
    paint.nBitsPerPixel = 16;
    paint.nXStep = 2;
    // Rows are packed without padding at two bytes a pixel: a width of 50 gives 100 bytes.
    paint.nRowStep = pBmp->SizeX * 2;
    paint.pPixels = pBmp->pData;
    paint.rcClip = ZQRECT{0, 0, pBmp->SizeX, pBmp->SizeY};
    ZQBLITCLIP clip{0, 0, 0, 0, pBmp->SizeX, pBmp->SizeY};
    pLayer->BlitSprite(&paint, pTexture, &clip);
}
