#pragma once
// TrueType text: ZQTTFFONT is one face opened by FreeType from a font file held in memory,
// with its rendering switches and a 16.16 transform. It lays a text out into a ZQTTFLAYOUT
// of at most 256 positioned glyphs (bidi reordered, '^' marks for highlighted parts, squeezed
// to a maximum width) and draws the layout into the alpha plane of a target bitmap. Fonts
// are shared through theTTFStock; main thread only (FreeType is used from it alone).
// Loading failures answer false or null; a font without a face asked for a layout is fatal.
#include "lumora/base/tools/zqbase.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>

struct ZQBITMAP;
class ZQSPRITE;

// Font flags.
enum : DWORD {
    TTF_KERNING = 0x1,
    TTF_HINTING = 0x2,
    TTF_ANTIALIAS = 0x4,
    TTF_RECOMPUTE = 0x8, // always recompute the glyph placement
};

const int TTF_MAX_GLYPHS = 256;
const int TTF_MAX_MARKS = 16;
const int TTF_TEXT_LENGTH = 512;
const char16_t TTF_MARK = u'^';       // toggles the highlight colour
const char16_t TTF_NO_GLYPH = 0x7FAA; // a character that makes no glyph

struct ZQTTFGLYPHSLOT {
    FT_UInt nGlyph;  // glyph index; 0 when the face has none
    FT_Pos x, y;     // 26.6 pen position (y always 0)
    FT_Glyph pImage; // owned, or null
    // Where the laying-out font keeps the image's bitmap once drawn (a glyph placed without a
    // transform, at its fraction of a pixel); 0: the image is rendered each time.
    uint64_t nBitmapKey = 0;
};

// A laid-out text. Owned by its caller; its glyph images are freed when drawn, when laid
// out again or when the layout is destroyed (only while FreeType is running).
class ZQTTFLAYOUT
{
public:
    ZQTTFLAYOUT();
    ~ZQTTFLAYOUT();
    ZQTTFLAYOUT(const ZQTTFLAYOUT&) = delete;
    ZQTTFLAYOUT& operator=(const ZQTTFLAYOUT&) = delete;

    void ComputeBox(FT_Face face, const FT_Matrix& matrix);

    FT_Pos aPen[TTF_MAX_GLYPHS + 1];       // 26.6; entry i + 1 after glyph i
    ZQTTFGLYPHSLOT aSlots[TTF_MAX_GLYPHS]; // in visual order
    int nGlyphs = 0;
    int nXMin = 0, nYMin = 0, nXMax = 0, nYMax = 0; // pixels, y upwards
    FT_Pos nAdvance = 0;                            // 26.6 pen after the last glyph
    int nTopSum = 0;                                // nYMin + nYMax
    int aMarks[TTF_MAX_MARKS];                      // positions of removed '^' in the clean text
    int nMarks = 0;
};

class ZQTTFFONT
{
public:
    ZQTTFFONT();
    virtual ~ZQTTFFONT();
    ZQTTFFONT(const ZQTTFFONT&) = delete;
    ZQTTFFONT& operator=(const ZQTTFFONT&) = delete;

    // Takes ownership of the buffer (engine malloc) in every case; false when FreeType
    // cannot open it.
    bool LoadFromMemory(BYTE* pBuffer, size_t nSize);
    // The face of an open file of nSize bytes, read as FreeType asks for its parts (the tables
    // it keeps, then each glyph as it is first loaded) rather than copied whole: a face uses a
    // small part of its file. Takes ownership of the file in every case (it stays open while
    // the face lives); false when FreeType cannot open it. A file that shrinks meanwhile
    // costs the glyphs it no longer holds, never more.
    bool LoadFromFile(FILE* pFile, size_t nSize);

    // Lays the text out (sizes in pixels, scales 16.16); answers the length of the visual
    // text, marks included. nMaxWidth < 0: no limit. Out pointers may be null.
    int Layout(ZQTTFLAYOUT* pLayout, const char16_t* pText, int nSize, int32_t nXScale,
               int32_t nYScale, int* pWidth, int* pHeight, int* pXMax, int* pYMax, int nMaxWidth);
    // A bitmap of the size with a zero alpha plane over a colour plane of nColor; it becomes
    // the target of DrawLayout. The caller owns it.
    ZQBITMAP* CreateTargetBitmap(int nWidth, int nHeight, ZQPIXEL nColor);
    // Deletes a bitmap made by CreateTargetBitmap; when it is still the target the font is
    // left without one, and draws nothing until the next.
    void DeleteTargetBitmap(ZQBITMAP* pBmp);
    // The same wrapped in a sprite with per-pixel alpha (the sprite's base holds the bitmap;
    // with the bitmap stock running the font holds a reference too, until the next target).
    ZQSPRITE* CreateTargetSprite(int nWidth, int nHeight, ZQPIXEL nColor);
    // Draws the layout's glyphs into the target once; drawn images are freed.
    void DrawLayout(ZQTTFLAYOUT* pLayout, ZQPIXEL nColor, ZQPIXEL nHighlight, int nXOffset,
                    int nYOffset);
    // The text rendered into a new sprite; *pBaseline = rows above the baseline.
    ZQSPRITE* RenderToSprite(const char16_t* pText, int nSize, ZQPIXEL nColor, int* pBaseline,
                             bool bRunLength);

    FT_Face face = nullptr;
    DWORD nFlags = TTF_KERNING | TTF_HINTING | TTF_ANTIALIAS;
    int32_t nSpacing = 0; // extra advance after each glyph, font units
    FT_Matrix matrix;     // 16.16 transform of glyph images and positions

private:
    void MapGlyphs();
    void PlaceGlyphs();
    void DrawGlyph(const FT_Bitmap& bm, int x, int y, bool bHighlight);
    void DropTarget();
    // The glyph at the size set last, loaded with the flags, untransformed, and its advance;
    // false when FreeType cannot load it.
    bool LoadGlyph(FT_UInt nGlyph, FT_Int32 nLoadFlags, FT_Glyph* ppImage, FT_Pos* pAdvance);
    void ClearGlyphCache();
    uint64_t GlyphKey(FT_UInt nGlyph, FT_Int32 nLoadFlags) const;

    // Loaded glyphs by size, load flags and index: hinting a glyph runs its TrueType program,
    // and a page of text asks for the same few glyphs again and again. Each entry owns its
    // image (null when the glyph has no image); the cache is emptied when it grows large.
    struct CACHEDGLYPH {
        FT_Glyph pImage;
        FT_Pos nAdvance;
        bool bLoaded;
    };
    std::unordered_map<uint64_t, CACHEDGLYPH> mGlyphs;
    // Rendered glyphs by their slots' bitmap keys: the same letter at the same size and
    // fraction of a pixel gives the same bitmap wherever it stands, so each is rendered once.
    // nLeft is counted from the whole pixel the pen stood on.
    struct CACHEDBITMAP {
        FT_BitmapGlyph pGlyph;
        int nLeft;
    };
    std::unordered_map<uint64_t, CACHEDBITMAP> mBitmaps;
    void ClearBitmapCache();
    FT_F26Dot6 nCharSize = 0; // the size the face was set to last

    BYTE* pFileBuffer = nullptr; // owned; the face reads from it
    // A face read from a file: FreeType's stream over it, and the last windows read, which
    // serve the small reads of neighbouring glyphs and their metrics without asking the system
    // again.
    static unsigned long ReadStream(FT_Stream pStream, unsigned long nOffset, BYTE* pBuffer,
                                    unsigned long nCount);
    static void CloseStream(FT_Stream pStream);
    FT_StreamRec stream = {};
    FILE* pStreamFile = nullptr; // owned
    static const int STREAM_WINDOWS = 4;
    std::unique_ptr<BYTE[]> pWindows; // STREAM_WINDOWS windows, one after the other
    unsigned long aWindowStart[STREAM_WINDOWS] = {}, aWindowBytes[STREAM_WINDOWS] = {};
    unsigned aWindowUse[STREAM_WINDOWS] = {}; // when each served last
    unsigned nWindowClock = 0;
    char16_t aText[TTF_TEXT_LENGTH]; // last layout's visual text, '^' removed
    int nWidth = 0, nHeight = 0;     // pixels, last layout
    int nTargetState = 0;            // cleared when a target is made
    // A target sprite's bitmap is held by one bitmap-stock reference (pTargetStock), so
    // that drawing after the sprite is gone writes nothing freed; a bare target bitmap
    // belongs to its caller.
    ZQBITMAP* pTarget = nullptr;
    const void* pTargetStock = nullptr;
    ZQPIXEL nColor = 0, nHighlight = 0;
    int nXOffset = 0, nYOffset = 0;
    int nTargetWidth = 0, nTargetHeight = 0;
    ZQTTFLAYOUT* pLayout = nullptr; // not owned
};

// The alpha (0..32) of 8-bit glyph coverage.
int ZQTTFAlphaOf(BYTE nCoverage);

// Turns an alpha text bitmap of at least 400 pixels into a run-length bitmap of 33 palette
// entries (one per alpha level of its single colour); smaller bitmaps stay as they are.
// False (bitmap unchanged) when memory is short.
bool ZQTTFMakeRleBitmap(ZQBITMAP* pBmp);
ZQSPRITE* ZQTTFMakeRleSprite(ZQSPRITE* pSprite);
