#pragma once
// Bitmap fonts: a strip of glyphs in the first phase of a sprite, described by a font file
// "fonts/<name>.fnt", that turns texts into new sprites.
#include "lumora/base/tools/zqbase.h"

class ZQSPRITE;

// Background of a rendered text (ZQFONT::Mode).
enum {
    FONT_NORMAL = 1,  // the strip's key colour
    FONT_LIGHTS = 2,  // black
    FONT_MAGENTA = 3, // 0xF81F, the sprites' transparent colour
    FONT_ALPHA = 4,   // the key colour, with an alpha plane cleared to 0
};

// Outline around rendered glyphs (ZQFONT::Render).
enum {
    FONT_OUTLINE_NONE = 0,
    FONT_OUTLINE_BLACK = 1,
    FONT_OUTLINE_WHITE = 2,
    FONT_OUTLINE_CONTRAST = 3, // light around dark text, dark around light text
};

// Alignment of the lines of a rendered text.
enum {
    FONT_ALIGN_LEFT = 0,
    FONT_ALIGN_CENTER = 1,
    FONT_ALIGN_JUSTIFY = 2, // lines ended by wrapping are spread to the maximum width
};

constexpr int FONT_MAX_LINES = 256; // a longer text is cut after its 256th line

// A font drawn from a picture. Empty after construction, usable after Load; owns its glyph
// sprite. Shared by name through ZQGetFont, which counts its holders. Main thread only. A
// missing font file, an empty or missing Chars file are fatal (ZQFatalFileError); a strip
// with fewer glyphs than characters loads with 0 and those characters draw as empty space.
class ZQFONT
{
public:
    ZQFONT();
    ~ZQFONT();
    ZQFONT(const ZQFONT&) = delete;
    ZQFONT& operator=(const ZQFONT&) = delete;

    void Clear();
    // 1 when every character of the Chars file found its glyph, else 0.
    int Load(const char16_t* pFontName, int bDouble);
    int LoadSprite(const char* pSpriteName, const char* pChars, int bDouble);

    int GetAdvance(char16_t c) const; // pixels, never negative
    // The size of a one-line text; nSpacing -1 means no extra line spacing.
    void Measure(const char16_t* pText, int* pWidth, int* pHeight, int nSpacing,
                 int bOutlined) const;
    // A new sprite (belonging to no layer) holding the text, wrapped at nMaxWidth. nColor is
    // 0x00BBGGRR. With bInPlace the caller's text receives the line breaks (CR, 13) that
    // wrapping inserts; otherwise it is left as it is.
    ZQSPRITE* Render(char16_t* pTextIn, int nMaxWidth, int bColorize, DWORD nColor, int nOutline,
                     int nAlign, int nSpacing, int bInPlace);
    ZQSPRITE* RenderA(char* pTextIn, int nMaxWidth, int bColorize, DWORD nColor, int nOutline,
                      int nAlign, int nSpacing, int bInPlace);

    DWORD aGlyphs[256]; // by 8-bit code: first column << 16 | column after the last; 0 = none
    DWORD Mode;         // FONT_*: background of rendered text
    DWORD Color;        // RGB565 forced by DoColor
    ZQPIXEL nKeyColor;  // the strip's top-left pixel: separator and background
    DWORD DoColor;      // non-zero: every text is painted in Color
    ZQSPRITE* pSprite;  // the glyph strip; owned, or null
    int32_t CharDist;   // pixels added after each glyph (may be negative)
    int nHolders;       // ZQGetFont calls not yet released

private:
    ZQSPRITE* EmptyText() const;
    ZQPIXEL StripPixel(int x, int y) const;
    BYTE StripAlpha(int x, int y) const;
    bool IsSeparator(int x) const;
    void DrawGlyph(struct ZQBITMAP* pBmp, DWORD nGlyph, int nPenX, int nPenY, bool bColorize,
                   ZQPIXEL nColor) const;
};

// The shared font of a name (compared ignoring case), loaded on first request; *pbLoaded
// (may be null) tells whether it was loaded before. Every call must be matched by one
// ZQReleaseFont; the last release deletes the font.
ZQFONT* ZQGetFont(const char* pName, int* pbLoaded, int bDouble);
void ZQReleaseFont(ZQFONT* pFont);
