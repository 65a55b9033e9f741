#pragma once
// The rules the widgets of a vector layer share, apart from the widgets themselves: the
// alignment keywords, the raw key names, the placing of a widget's content in its box, the
// font size a script gives, the cutting of a text that does not fit, the release tags of a
// text and the glow around rendered letters. Main thread only.
#include "lumora/base/sprites/zqsprite.h"

#include <string>

constexpr int ALIGN_START = 0; // left or top
constexpr int ALIGN_CENTER = 1;
constexpr int ALIGN_END = 2; // right or bottom
constexpr int ALIGN_JUSTIFIED = 3;

// A keyword (JUSTIFIED, LEFT, RIGHT, CENTER, TOP, BOTTOM: the start of the value is compared
// over the keyword's length, without case; anything else is centre) and an optional signed
// offset ("RIGHT-4"), doubled in double-resolution mode. In right-to-left languages LEFT and
// RIGHT swap unless bNoMirror, and the offset changes sign too when bMirrorOffset. A null
// value is fatal; pOffset may be null.
int ZQUIParseAlign(const char* szValue, int* pOffset, int bNoMirror, int bMirrorOffset);

// Raw key names of RAWKEY, compared exactly.
struct ZQUIRAWKEYNAME {
    const char* szName;
    int nCode;
};
extern const ZQUIRAWKEYNAME strTrRawKeyName[];
extern const int nRawKeyNames;
// The code of a raw key name; an unknown name is fatal.
int RawKeyFromName(const char* szName);

// FONTSIZE: a positive size is in layout pixels (doubled in double-resolution mode), zero or
// a negative one is in device pixels.
int ZQUIFontSizeFromScript(int nValue);

// The largest text size a FONTSIZE may give, either way: no screen shows a larger glyph, and
// the glyph size in 1/64 pixel must stay far inside 32 bits. Larger values are taken as this.
enum { ZQUI_MAX_FONT_SIZE = 1024 };
int ZQUIClampFontSize(int nValue);

// Where content of cw x ch goes in the box (X, Y, W, H) with paddings (left, top, right,
// bottom) by the horizontal code. A box without a height (H < 0) ignores the paddings;
// JUSTIFIED keeps *pScreenX as it is.
void ZQUIPlaceContent(int nHAlign, int X, int Y, int W, int H, const int aPadding[4], int cw,
                      int ch, int* pScreenX, int* pScreenY);

// The text shown when only nFit of its characters fit: the first nFit - 1 and "..." (only
// "..." when fewer than two fit); the text itself when all fit.
std::u16string ZQUIFitText(const std::u16string& sText, int nFit);

// Fills in "$version$", "$date$" and "$release$" (with pRelease, null = empty), however long
// the result grows.
std::u16string ZQUIReplaceTags(const char16_t* pText, const char16_t* pRelease);

// A new sprite (per-pixel alpha, not in a layer) of the text sprite's size grown by nGlow on
// every side, all of colour c, whose alpha rises around each letter pixel: at distance d
// (|dx| + |dy|, 1..nGlow) to the letter's alpha times (nGlow - d + 1) / nGlow, the nearest
// ring at the full alpha. Null when the text sprite has no plain alpha plane or memory is
// short.
ZQSPRITE* MakeGlowSprite(const ZQSPRITE* pText, int nGlow, ZQPIXEL c);

class ZQLAYER;
// Paints the texture (at its own position) into the text sprite's colour plane with the
// layer's blitters, so the letters take the texture's colours; the alpha plane stays, and
// letters the texture does not reach keep the text's colour. A run-length text is left
// alone.
void ZQUIApplyTexture(ZQLAYER* pLayer, ZQSPRITE* pText, ZQSPRITE* pTexture);
