/*
 * Collects closed shapes of straight edges in 24.8 fixed point, clips them to a box, and either
 * fills them at once or stores them as commands. Points enter through MoveTo/LineTo or their Sub
 * forms, are clipped against the last point and its outcode, and leave through EmitMove and
 * EmitPoint. Those two pick the recording buffer or the path, and the polyline bit of the fill
 * mode then picks the point list or the rasterizer. The calls run in this order: SetSize,
 * SetFillMode, NewPath or BeginRecord, a move, lines, Fill.
 */
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/layers/2dvector/zqpixel565.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <climits>

// Outcodes of a point against the clip box.
enum {
    OUT_RIGHT = 1,
    OUT_BELOW = 2,
    OUT_LEFT = 4,
    OUT_ABOVE = 8,
};

// With coordinates within 2^29 a difference is at most 2^30, and times 1.0 it is 2^62, which still
// fits a signed 64-bit value.
static const int64_t CLIP_ONE = int64_t(1) << 32; // t = 1.0 in 32.32
static const int TEXTURE_TILE_PIXELS = 32 * 32;

static inline int ClampCoord(int v)
{
    return std::max(-ZQVECTORLAYER::COORD_LIMIT, std::min(v, ZQVECTORLAYER::COORD_LIMIT));
}

// Whole pixels to 24.8, within the coordinate range.
static inline int PixelsToSub(int v)
{
    // The first clamp keeps the multiplication by 256 inside an int; the second applies the
    // tighter path limit, so pixels beyond 2097152 saturate there.
    return ClampCoord(std::max(-(INT_MAX >> 8), std::min(v, INT_MAX >> 8)) * 256);
}

// start + t * d / 2^32, rounded down, for 0 <= t <= 1.0.
static inline int ClipLerp(int nStart, int64_t t, int64_t d)
{
    return int((int64_t(nStart) * CLIP_ONE + t * d) >> 32);
}

// The renderer slot of a rasterizer fill mode, or -1.
static int RendererSlot(int nMode)
{
    // Modes are matched as whole words, not by bits, and slot numbers differ from mode numbers:
    // mode 2 is slot 3, mode 3 is slot 2, mode 8 is slot 5.
    static const struct {
        int nMode, nSlot;
    } aSlots[] = {
        {ZQFILLMODE_SOLID, ZQRENDERER_SOLID},           {ZQFILLMODE_AA, ZQRENDERER_AA},
        {ZQFILLMODE_TEXTURE_AA, ZQRENDERER_TEXTURE_AA}, {ZQFILLMODE_TEXTURE, ZQRENDERER_TEXTURE},
        {ZQFILLMODE_ALPHA, ZQRENDERER_ALPHA},           {ZQFILLMODE_AA2, ZQRENDERER_AA2},
    };
    for (const auto& slot : aSlots)
        if (slot.nMode == nMode)
            return slot.nSlot;
    return -1;
}

// The line bounds start inverted, so the first line drawn sets them. The clip box is the single
// point 0, 0 until SetSize is called.
ZQVECTORLAYER::ZQVECTORLAYER()
    : nFillMode(ZQFILLMODE_AA), nLinePenX(0), nLinePenY(0), nLineColor(0), bLineAA(0),
      nLineWidth(0), nClipX1(0), nClipY1(0), nClipX2(0), nClipY2(0), nPlotX1(0), nPlotY1(0),
      nPlotX2(0), nPlotY2(0), nLineMinX(INT_MAX), nLineMinY(INT_MAX), nLineMaxX(INT_MIN),
      nLineMaxY(INT_MIN), nLastOutcode(0), nLastX(0), nLastY(0), nEdgeNum(0), nRecordBuffer(0),
      bRecording(false), bMovePending(false), pFirstBlocks(), pCurBlocks(), nBlockCounts(),
      pTargetPixels(nullptr), pPatternSprite(nullptr), nPatternOriginX(0), nPatternOriginY(0),
      nTargetStride(0), pRenderBuf(nullptr), pRenderers(), nPointsHandedOn(0)
{
    nClassCode = ZQLC_VECTOR;
    nLayerFlags = ZQLF_REPAINT_ON_SHIFT;
}

ZQVECTORLAYER::~ZQVECTORLAYER()
{
    // Recordings that were never replayed would otherwise be lost with the layer.
    for (int n = 0; n < ZQREC_BUFFERS; n++)
        FreeRecording(n);
}

// Needs the render buffer attached first. The whole mode word is replaced, polyline bit included,
// so SetPolylineMode has to come after this call.
void ZQVECTORLAYER::SetFillMode(int nMode)
{
    ZQASSERT(pRenderBuf);
    nFillMode = nMode;
    polyline.SetTarget(pRenderBuf->GetBuffer(), pRenderBuf->GetWidth(), pRenderBuf->GetHeight());
}

void ZQVECTORLAYER::SetPolylineMode(int bOn)
{
    if (bOn)
        nFillMode |= ZQFILLMODE_POLYLINE;
    else
        nFillMode &= ~ZQFILLMODE_POLYLINE;
}

void ZQVECTORLAYER::SetGammaEvenOdd()
{
    rasterizer.SetGamma(1.3);
    rasterizer.SetFillRule(ZQFILL_EVENODD);
}

// Also ends recording, so the following points are drawn. The last point and the pending move are
// left alone; a path must therefore start with a move, which sets both.
void ZQVECTORLAYER::NewPath()
{
    nEdgeNum = 0;
    bRecording = false;
    if (nFillMode & ZQFILLMODE_POLYLINE)
        polyline.Clear();
}

// Does not empty buffer n: new commands are appended to those already there. Zeroing nEdgeNum
// makes the first point go out as ZQREC_PATH rather than ZQREC_MOVE.
void ZQVECTORLAYER::BeginRecord(int n)
{
    ZQASSERT(n >= 0 && n < ZQREC_BUFFERS);
    nRecordBuffer = n;
    bRecording = true;
    nEdgeNum = 0;
}

void ZQVECTORLAYER::MoveTo(int x, int y)
{
    MoveToSub(PixelsToSub(x), PixelsToSub(y));
}

void ZQVECTORLAYER::LineTo(int x, int y)
{
    LineToSub(PixelsToSub(x), PixelsToSub(y));
}

// A point on the border counts as inside and gives 0. Left and above together give 4 | 8 = 12.
int ZQVECTORLAYER::Outcode(int x, int y) const
{
    int nCode = 0;
    if (x < nClipX1)
        nCode |= OUT_LEFT;
    else if (x > nClipX2)
        nCode |= OUT_RIGHT;
    if (y < nClipY1)
        nCode |= OUT_ABOVE;
    else if (y > nClipY2)
        nCode |= OUT_BELOW;
    return nCode;
}

void ZQVECTORLAYER::MoveToSub(int x, int y)
{
    x = ClampCoord(x);
    y = ClampCoord(y);
    nLastOutcode = Outcode(x, y);
    if (nLastOutcode) {
        // An outside move emits nothing; the first point that clipping later produces becomes the
        // move instead.
        bMovePending = true;
    } else {
        nPointsHandedOn++;
        EmitMove(x, y);
        // Counted after EmitMove, which reads nEdgeNum to tell the first point of a path from a
        // further sub-path.
        nEdgeNum++;
        bMovePending = false;
    }
    nLastX = x;
    nLastY = y;
}

void ZQVECTORLAYER::LineToSub(int x, int y)
{
    x = ClampCoord(x);
    y = ClampCoord(y);
    const int nCode = Outcode(x, y);
    // Equal non-zero codes mean both ends lie beyond the same border or borders, so the segment
    // can neither cross the box nor turn a corner. Different codes need the clipper even when both
    // ends are outside.
    if (nCode != nLastOutcode)
        ClipSegment(nLastX, nLastY, x, y);
    else if (nCode == 0)
        EmitPoint(x, y);
    // both ends outside in the same region: nothing
    nLastOutcode = nCode;
    nLastX = x;
    nLastY = y;
}

// Leaves nEdgeNum and the last point untouched, so Fill ignores a path built only from unclipped
// points, while FillPath does not check.
void ZQVECTORLAYER::MoveToUnclipped(int x, int y)
{
    nPointsHandedOn++;
    if (bRecording)
        RecordCommand(x, y, ZQREC_PATH | (nFillMode & ZQFILLMODE_POLYLINE));
    else
        PathMoveTo(x, y);
}

void ZQVECTORLAYER::LineToUnclipped(int x, int y)
{
    if (bRecording)
        RecordCommand(x, y, ZQREC_LINE);
    else
        PathLineTo(x, y);
}

// The first point of a path (or of a further sub-path): recorded or handed on.
void ZQVECTORLAYER::EmitMove(int x, int y)
{
    // In polyline mode the path code is 3 | 0x20 = 0x23, which carries the mode in the high
    // nibble.
    if (!bRecording)
        PathMoveTo(x, y);
    else if (nEdgeNum)
        RecordCommand(x, y, ZQREC_MOVE);
    else
        RecordCommand(x, y, ZQREC_PATH | (nFillMode & ZQFILLMODE_POLYLINE));
}

// Inline: every point of a path passes here.
__attribute__((always_inline)) inline void ZQVECTORLAYER::EmitPoint(int x, int y)
{
    nPointsHandedOn++;
    if (bMovePending) {
        EmitMove(x, y);
        bMovePending = false;
    } else if (bRecording) {
        // clang-format off
        ZQASSERT(nEdgeNum !=0);
        // clang-format on
        RecordCommand(x, y, ZQREC_LINE);
    } else {
        PathLineTo(x, y);
    }
    nEdgeNum++;
}

// Liang-Barsky polygon clipping in 32.32 fixed point (t = 0 at the start, 2^32 at the end).
// Besides the border crossings it emits the box corners the polygon turns around outside,
// so a clipped polygon stays closed along the box border.
void ZQVECTORLAYER::ClipSegment(int x0, int y0, int x1, int y1)
{
    int64_t dx = int64_t(x1) - x0;
    // A zero delta becomes one unit, which avoids dividing by zero. Its sign is chosen so that a
    // start inside this range has its entry at or before 0 and its exit at 1.0 or later.
    if (dx == 0)
        dx = x0 > nClipX1 ? -1 : 1;
    int64_t dy = int64_t(y1) - y0;
    if (dy == 0)
        dy = y0 > nClipY1 ? -1 : 1;
    const int xIn = dx > 0 ? nClipX1 : nClipX2, xOut = dx > 0 ? nClipX2 : nClipX1;
    const int yIn = dy > 0 ? nClipY1 : nClipY2, yOut = dy > 0 ? nClipY2 : nClipY1;
    const int64_t rx = CLIP_ONE / dx, ry = CLIP_ONE / dy;

    // Entry times per axis. In a box of 0..2560, going from (-256, 512) to (256, 1024) gives tInX
    // = 0.5 and tInY = -1, so the segment enters at (0, 768).
    const int64_t tInX = (int64_t(xIn) - x0) * rx, tInY = (int64_t(yIn) - y0) * ry;
    const int64_t tIn1 = tInY > tInX ? tInX : tInY;
    const int64_t tIn2 = tInY > tInX ? tInY : tInX;
    if (tIn1 > CLIP_ONE)
        return;
    // Both entries lie ahead, so the start is in a diagonal corner region. From (-256, -512) to
    // (256, 256) this emits (0, 0), then the entry (85, 0), then the end.
    if (tIn1 > 0)
        EmitPoint(xIn, yIn); // a corner of the box
    if (tIn2 > CLIP_ONE)
        return;

    const int64_t tOutX = (int64_t(xOut) - x0) * rx, tOutY = (int64_t(yOut) - y0) * ry;
    const int64_t tOut1 = tOutY <= tOutX ? tOutY : tOutX;
    // The segment starts beyond the box and moves away from it; any corner needed is emitted by a
    // later segment that comes back.
    if (tIn2 <= 0 && tOut1 <= 0)
        return;
    // One axis is left before the other is entered. In a box of 0..2560, going from (-512, 1280)
    // to (256, 3840) leaves y at 0.5 and enters x at 0.67, so the corner (0, 2560) is emitted.
    if (tOut1 < tIn2) { // the segment passes outside a corner
        if (tInX > tInY)
            EmitPoint(xIn, yOut);
        else
            EmitPoint(xOut, yIn);
        return;
    }
    if (tIn2 > 0) { // entry point
        if (tInX <= tInY)
            EmitPoint(ClipLerp(x0, tInY, dx), yIn);
        else
            EmitPoint(xIn, ClipLerp(y0, tInX, dy));
    }
    // The start point is not emitted here, since the previous call already handed it on if it was
    // inside.
    if (tOut1 < CLIP_ONE) { // exit point
        if (tOutY <= tOutX)
            EmitPoint(ClipLerp(x0, tOutY, dx), yOut);
        else
            EmitPoint(xOut, ClipLerp(y0, tOutX, dy));
    } else {
        EmitPoint(x1, y1);
    }
}

void ZQVECTORLAYER::PathMoveTo(int x, int y)
{
    if (!(nFillMode & ZQFILLMODE_POLYLINE)) {
        rasterizer.MoveTo(x, y);
        return;
    }
    // The span filler knows one polygon at a time: a new sub-path fills the previous one.
    if (polyline.GetCount()) {
        // The path's own colour arrives only with Fill, so the earlier sub-path gets the fixed
        // colour.
        polyline.Fill(ZQPOLYLINE_SUBPATH_COLOR, ZQSPANFILL_SOLID);
        polyline.Clear();
    }
    polyline.Add(x, y);
}

void ZQVECTORLAYER::Fill(int r, int g, int b, int nAlpha, int nTexture)
{
    if (nEdgeNum == 0)
        return;
    if (bRecording) {
        // The colour is packed to RGB565, so 255, 128, 0 is stored as 0xFC00; alpha is not
        // recorded. nEdgeNum keeps its value, so the next item needs BeginRecord again.
        RecordCommand((r & 0xF8) << 8 | (g & 0xFC) << 3 | (b & 0xFF) >> 3, nTexture, ZQREC_END);
        return;
    }
    // Without a texture index the texture modes fall back to plain colour: 3 becomes 1 and 2
    // becomes 0.
    int nMode = nFillMode;
    if (nMode != ZQFILLMODE_ALPHA && nMode != ZQFILLMODE_AA2 && nTexture == ZQTEXTURE_NONE)
        nMode &= ~ZQFILLMODE_TEXTURE_BIT;
    FillPath(nMode, r, g, b, nAlpha, nTexture);
}

// Tile n of the pattern sprite's bitmap, or null when there is none or it lies beyond the
// bitmap (texture indices come from map style data).
const ZQPIXEL* ZQVECTORLAYER::PatternTexels(int nTexture) const
{
    if (!pPatternSprite || !pPatternSprite->pBase || nTexture < 0)
        return nullptr;
    const ZQBITMAP* pBmp = pPatternSprite->pBase->pBmp;
    if (!pBmp || !pBmp->pData || pBmp->IsRunLength())
        return nullptr;
    // A tile is 1024 consecutive pixels. A 32 x 96 bitmap has 3072 of them and holds tiles 0 to 2;
    // tile 3 would need 4096 and gives null.
    const int64_t nPixels = int64_t(pBmp->SizeX) * pBmp->SizeY;
    if (int64_t(nTexture + 1) * TEXTURE_TILE_PIXELS > nPixels)
        return nullptr;
    return pBmp->pData + size_t(nTexture) * TEXTURE_TILE_PIXELS;
}

void ZQVECTORLAYER::FillPath(int nMode, int r, int g, int b, int nAlpha, int nTexture)
{
    const ZQPIXEL* pTexture = (nMode & ZQFILLMODE_TEXTURE_BIT) ? PatternTexels(nTexture) : nullptr;
    if (nMode & ZQFILLMODE_POLYLINE) {
        if (nMode & ZQFILLMODE_TEXTURE_BIT)
            ZQSetSpanTexture(pTexture);
        polyline.Fill(Pack565(r, g, b), nMode & 3);
        // Emptied after filling, otherwise the next move would take these points for an unfinished
        // sub-path and fill them again.
        polyline.Clear();
        return;
    }
    const int nSlot = RendererSlot(nMode);
    if (nSlot < 0)
        return; // not a fill mode: nothing
    ZQRENDERER* pRenderer = pRenderers[nSlot];
    ZQASSERT(pRenderer);
    if (nSlot == ZQRENDERER_TEXTURE || nSlot == ZQRENDERER_TEXTURE_AA) {
        ZQPATTERNRENDERER* pPattern = dynamic_cast<ZQPATTERNRENDERER*>(pRenderer);
        ZQASSERT(pPattern);
        pPattern->SetTexture(pTexture, 5, nPatternOriginX, nPatternOriginY);
    }
    const ZQFILLCOLOR color = {BYTE(r), BYTE(g), BYTE(b), BYTE(nAlpha)};
    rasterizer.Render(pRenderer, color);
}

void ZQVECTORLAYER::RecordCommand(int nValue1, int nValue2, int nCode)
{
    const int n = nRecordBuffer;
    // Blocks are allocated on demand: command 4097 opens a second block at index 0. If allocation
    // fails the chain and count stay as they were, so the next command tries again.
    if (!pFirstBlocks[n] || nBlockCounts[n] == ZQREC_BLOCK_COMMANDS) {
        ZQRECBLOCK* pBlock = static_cast<ZQRECBLOCK*>(ZQMalloc(sizeof(ZQRECBLOCK)));
        if (!pBlock)
            return; // out of memory: the command is lost
        pBlock->pNext = nullptr;
        if (pFirstBlocks[n])
            pCurBlocks[n]->pNext = pBlock;
        else
            pFirstBlocks[n] = pBlock;
        pCurBlocks[n] = pBlock;
        nBlockCounts[n] = 0;
    }
    ZQRECCOMMAND& command = pCurBlocks[n]->aCommands[nBlockCounts[n]++];
    command.nCode = BYTE(nCode);
    command.nValue1 = nValue1;
    command.nValue2 = nValue2;
}

void ZQVECTORLAYER::FreeRecording(int n)
{
    ZQRECBLOCK* pBlock = pFirstBlocks[n];
    while (pBlock) {
        // The link is read before its block is freed.
        ZQRECBLOCK* pNext = pBlock->pNext;
        ZQFree(pBlock);
        pBlock = pNext;
    }
    pFirstBlocks[n] = nullptr;
    pCurBlocks[n] = nullptr;
    nBlockCounts[n] = 0;
}

void ZQVECTORLAYER::SetSize(int w, int h)
{
    Invalidate();
    nW = w;
    nH = h;
    nClipX1 = nPlotX1 = 0;
    nClipY1 = nPlotY1 = 0;
    // The far edges are inclusive and lie at the end of the last pixel: a width of 320 gives
    // 81920.
    nClipX2 = nPlotX2 = PixelsToSub(w);
    nClipY2 = nPlotY2 = PixelsToSub(h);
    Invalidate();
}

void ZQVECTORLAYER::Resize(int w, int h)
{
    SetSize(w, h);
}

void ZQVECTORLAYER::Paint(ZQPAINTDATA* pPaint)
{
    // Derived layers draw; this one only remembers where.
    pTargetPixels = pPaint->pPixels;
    // The row step is in bytes and a pixel takes two, so 640 bytes become 320 pixels.
    nTargetStride = pPaint->nRowStep / 2;
}

void ZQVECTORLAYER::UpdateDirty() {}
