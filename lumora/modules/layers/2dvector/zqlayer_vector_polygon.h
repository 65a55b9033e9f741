#pragma once
// The polygon layer: paths of straight edges in whole pixels or 24.8 fixed point, clipped to
// a clip box and filled through the anti-aliased rasterizer (solid, alpha, 32 x 32 texture)
// or, in polyline mode, the integer span filler; or recorded into one of 20 command buffers
// for later replay by the map view. The map view's layer derives from it.
#include "lumora/base/core/zqlayer.h"
#include "lumora/modules/layers/2dvector/zqpolyline.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"

class ZQRENDERBUF;
class ZQSPRITE;
struct FT_FaceRec_;

// The fill mode word.
enum {
    ZQFILLMODE_SOLID = 0,      // colour on every touched pixel, not anti-aliased
    ZQFILLMODE_AA = 1,         // colour, anti-aliased
    ZQFILLMODE_TEXTURE = 2,    // 32 x 32 texture, not anti-aliased
    ZQFILLMODE_TEXTURE_AA = 3, // 32 x 32 texture, anti-aliased
    ZQFILLMODE_ALPHA = 4,      // colour, anti-aliased, times the fill's alpha
    ZQFILLMODE_AA2 = 8,        // colour, anti-aliased, through a second renderer
    ZQFILLMODE_TEXTURE_BIT = 2,
    ZQFILLMODE_POLYLINE = 0x20, // + 0..3: the span filler's routine
};

// Slots of ZQVECTORLAYER::pRenderers: the renderer of fill modes 0, 1, 3, 2, 4 and 8.
enum {
    ZQRENDERER_SOLID = 0,
    ZQRENDERER_AA = 1,
    ZQRENDERER_TEXTURE_AA = 2, // a ZQPATTERNRENDERER
    ZQRENDERER_TEXTURE = 3,    // a ZQPATTERNRENDERER
    ZQRENDERER_ALPHA = 4,
    ZQRENDERER_AA2 = 5,
    ZQRENDERER_COUNT = 6,
};

// Command codes of recording buffers (low four bits; the high four bits are an argument).
enum {
    ZQREC_MOVE = 1,       // further move: value 1, 2 = x, y (24.8)
    ZQREC_LINE = 2,       // line to x, y (24.8)
    ZQREC_PATH = 3,       // first point of a path; high nibble non-zero = polyline mode
    ZQREC_LINESTYLE = 4,  // map view: line colour, anti-aliasing bit + width * 2
    ZQREC_CALLPARAM1 = 5, // map view: callback item parameters
    ZQREC_CALLPARAM2 = 6,
    ZQREC_END = 7,      // end of an item: after a path, its fill (colour, texture)
    ZQREC_LINEMOVE = 8, // map view: line move
    ZQREC_LINETO = 9,   // map view: line to
};

constexpr int ZQREC_BUFFERS = 20;
constexpr int ZQREC_BLOCK_COMMANDS = 4096;
constexpr int ZQTEXTURE_NONE = 255;
constexpr ZQPIXEL ZQPOLYLINE_SUBPATH_COLOR = 0xABCD; // fills a sub-path ended by a move

struct ZQRECCOMMAND {
    BYTE nCode;      // ZQREC_* | argument << 4
    int32_t nValue1; // on a 4-byte boundary
    int32_t nValue2;
};

// One block of a recording buffer; every block but the buffer's current one is full.
struct ZQRECBLOCK {
    ZQRECCOMMAND aCommands[ZQREC_BLOCK_COMMANDS];
    ZQRECBLOCK* pNext; // null in the last block
};

// Owned by its window like every layer; the render buffer, the renderers and the pattern
// sprite belong to the layer's owner, which attaches them (the map view builds them over its
// own picture). Main thread only. Drawing outside the render buffer is impossible; a fill
// without renderers, a line recorded before any point and a bad buffer number are fatal.
class ZQVECTORLAYER : public ZQLAYER
{
public:
    ZQVECTORLAYER();
    ~ZQVECTORLAYER() override;

    int GetFillMode() const { return nFillMode; }
    bool IsRecording() const { return bRecording; }

    void SetFillMode(int nMode); // also points the point list at the render buffer
    void SetPolylineMode(int bOn);
    void SetGammaEvenOdd(); // gamma 1.3 and the even-odd rule, as the map view draws
    void NewPath();
    void BeginRecord(int n);
    // Whole pixels; clipped.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // 24.8; clipped against the clip box.
    void MoveToSub(int x, int y);
    void LineToSub(int x, int y);
    // 24.8; not clipped and not counted in nEdgeNum.
    void MoveToUnclipped(int x, int y);
    void LineToUnclipped(int x, int y);
    // 24.8; straight to the rasterizer or the point list.
    void PathMoveTo(int x, int y);
    // Inline: every point of a path passes here.
    void PathLineTo(int x, int y)
    {
        if (nFillMode & ZQFILLMODE_POLYLINE)
            polyline.Add(x, y);
        else
            rasterizer.LineTo(x, y);
    }
    // Colour 0..255 per channel, alpha 0..255 (fill mode 4 only), texture index or 255.
    void Fill(int r, int g, int b, int nAlpha, int nTexture);
    void FillPath(int nMode, int r, int g, int b, int nAlpha, int nTexture);
    void RecordCommand(int nValue1, int nValue2, int nCode);

    // Draws a text with a FreeType face straight into the target pixels (its own source).
    void DrawText(const char16_t* pText, FT_FaceRec_* pFace, int nSize, int x, int y, int nAngle,
                  DWORD nFlags, ZQPIXEL nColor, int* pStartX, int* pStartY, int* pAdvanceX,
                  int* pAdvanceY, int nCount);

    // Plain 8-bit text in the built-in 8 x 8 font on black cells, glyph i at x + 8i (the
    // debug overlay's lines); cells are clipped to the layer.
    void DrawText8x8(int x, int y, const char* pText, ZQPIXEL nColor);
    void DrawGlyph8x8(int nRowPixels, int x, int y, char c, ZQPIXEL nColor);

    // ZQLAYER overrides
    void SetSize(int w, int h) override; // also when the size does not change
    void Paint(ZQPAINTDATA* pPaint) override;
    void UpdateDirty() override;

    virtual void Resize(int w, int h);

    // The map view's line drawing and replay work on these fields directly.
    int nFillMode;            // ZQFILLMODE_*; 1 after construction
    ZQPOLYLINE polyline;      // vertices collected in polyline mode
    ZQRASTERIZER rasterizer;  // cells of the path being collected, fill rule, gamma
    int nLinePenX, nLinePenY; // 24.8, current point of the map view's line drawing
    DWORD nLineColor;         // RGB565
    int bLineAA;              // 0 or 1
    int nLineWidth;           // pixels; 0 = thin line
    int nClipX1, nClipY1;     // 24.8, clip box: x1 <= x <= x2, y1 <= y <= y2
    int nClipX2, nClipY2;
    int nPlotX1, nPlotY1; // 24.8, bounds of the map view's line drawing and plotting
    int nPlotX2, nPlotY2;
    int nLineMinX, nLineMinY; // pixels, widened by every line the map view draws
    int nLineMaxX, nLineMaxY;
    int nLastOutcode;                        // of the last point given to MoveToSub/LineToSub
    int nLastX, nLastY;                      // 24.8, that point
    int nEdgeNum;                            // points emitted into the current path
    int nRecordBuffer;                       // 0..19
    bool bRecording;                         // commands go to the buffer instead of drawing
    bool bMovePending;                       // the last move lay outside the clip box
    ZQRECBLOCK* pFirstBlocks[ZQREC_BUFFERS]; // owned chains; null when empty
    ZQRECBLOCK* pCurBlocks[ZQREC_BUFFERS];   // block being filled
    uint16_t nBlockCounts[ZQREC_BUFFERS];    // commands in the current block, 0..4096
    ZQPIXEL* pTargetPixels;                  // remembered by Paint, or the owner's picture
    ZQSPRITE* pPatternSprite;                // owner's; bitmap of 32 x 32 tiles
    int16_t nPatternOriginX;                 // pixels, texture phase
    int16_t nPatternOriginY;
    int nTargetStride;                        // pixels per target row; 0: the layer width
    ZQRENDERBUF* pRenderBuf;                  // owner's
    ZQRENDERER* pRenderers[ZQRENDERER_COUNT]; // owner's; ZQRENDERER_* slots
    int nPointsHandedOn;                      // statistics; cleared by the owner

    // 24.8 inputs are kept within this range so the 32.32 clip's products fit 64 bits.
    static constexpr int COORD_LIMIT = 1 << 29;

    // Pixels from one target row to the next: the frame's row step, which may be wider
    // than the layer. Text and lines both draw with it.
    int TargetRowPixels() const { return nTargetStride > 0 ? nTargetStride : nW; }

private:
    int Outcode(int x, int y) const;
    void EmitPoint(int x, int y);
    void EmitMove(int x, int y);
    void ClipSegment(int x0, int y0, int x1, int y1);
    const ZQPIXEL* PatternTexels(int nTexture) const;
    void FreeRecording(int n);
};

// The map view's line service over a vector layer (its DrawSpanPx), which the map view
// registers at start-up: a one-pixel line between two layer pixels in an RGB565 colour,
// anti-aliased when bAA is non-zero. Text boxes are outlined with it; without it (nullptr,
// the default) they are not.
typedef void (*ZQDRAWSPANHOOK)(ZQVECTORLAYER* pLayer, int x0, int y0, int x1, int y1,
                               ZQPIXEL nColor, int bAA);
void ZQSetDrawSpanHook(ZQDRAWSPANHOOK pfnDrawSpan);
