#pragma once
// The UI's handle on one TrueType face: lays a text out in one or two lines and renders it
// into a sprite for a widget to place. Faces come from the TrueType font stock by system font
// name and are shared there; every user of a ZQUIFONT holds one use of it and of its face.
// Two program-wide layout buffers serve every font, so a Layout stays valid only until the
// next Layout of any font and its Render must come first. Main thread only. Layout or
// render on a font without a face, and loading twice, are fatal.
#include "lumora/base/tools/zqbase.h"

class ZQSPRITE;
class ZQTTFFONT;

// Layout flags.
enum {
    ZQUIFONT_SECOND_BELOW = 1, // the second line starts right below the first line's height
    ZQUIFONT_SECOND_SMALL = 2, // the second line at three quarters of the size
    ZQUIFONT_FIRST_SMALL = 4,  // the first line at three quarters when there is a second
};

// Alignments of Render (the layers' codes: start, centre, end, justified).
enum {
    ZQUIFONT_ALIGN_LEFT = 0,
    ZQUIFONT_ALIGN_CENTER = 1,
    ZQUIFONT_ALIGN_RIGHT = 2,
    ZQUIFONT_ALIGN_JUSTIFIED = 3, // drawn like left: a text line is not stretched
};

class ZQUIFONT
{
public:
    ZQUIFONT();
    ~ZQUIFONT();
    ZQUIFONT(const ZQUIFONT&) = delete;
    ZQUIFONT& operator=(const ZQUIFONT&) = delete;

    // The face of the system font of that name (ends the program when it cannot be had).
    int Load(const char* szName);
    // Whether the face has a glyph for the character.
    int HasGlyph(char16_t c) const;
    // Lays the text out (size in pixels, scales 16.16, nMaxWidth -1 for no limit) into the
    // shared buffers; answers the characters laid out, colour marks and the line feed
    // included. Outputs may be null; the two unnamed ones are not used.
    int Layout(const char16_t* pText, int nSize, int32_t nScaleX, int32_t nScaleY, int* pWidth,
               int* pHeight, int, int, int nMaxWidth, int nFlags);
    // The last layout drawn into a new sprite owned by the caller: colour 1 with colour 2
    // after each "^" mark, aligned by ZQUIFONT_ALIGN_*; anchor kind 2 reports the end of a
    // two-line text, 0 and 1 the first line's glyph box. bConvert asks for a run-length
    // sprite, which only single-coloured texts become.
    ZQSPRITE* Render(ZQPIXEL nColor1, ZQPIXEL nColor2, int nAlign, int nAnchor, int* pX, int* pY,
                     int bConvert);
    void AddRef();
    // One user less; the last deletes the font.
    void Release();

    int nUseCount;    // users; 1 after construction
    int bIsEmpty;     // no face loaded yet
    char16_t* pLine1; // owned copy of the first line between Layout and Render
    int nWidth;       // pixels, the laid-out text
    int nHeight;      // pixels
    int nLine1Width;  // pixels
    int nLine2Width;  // pixels
    int nLine2Top;    // pixels from the top of the text
    int nLine2Height; // pixels
    char16_t* pLine2; // owned copy of the second line, or null
    ZQTTFFONT* pFace; // one use of the font stock's face, or null
    int nLine1Right;  // glyph box edges as the TrueType layout reports them
    int nLine1Bottom; //
    int nLine2Right;  //
    int nLine2Bottom; //
    int bTwoLines;    // the text being laid out has a second line

private:
    void FreeLines();
    static void FillUncovered(ZQSPRITE* pSprite, int x, int y, int w, int h, ZQPIXEL nColor);
    static int AlignedX(int nAlign, int nTextWidth, int nLineWidth);
};
