#pragma once
// The map view's pen over a vector layer: lines in 24.8 fixed point (1/256 pixel), clipped to
// the layer's clip box and drawn into its target as one-pixel aliased, one-pixel anti-aliased
// (Wu) or three-pixel lines; the replay of the layer's twenty recording buffers; and the block
// fill that clears a frame. The pen keeps its state in the layer's line fields: the current
// point (nLinePenX/Y), the colour (nLineColor), the width (bLineAA: 0 aliased, else
// anti-aliased), the style (nLineWidth: 0 as the width says, else three pixels) and the drawn
// area (nLineMin/MaxX/Y, widened by every line handed to the clipper). Main thread only.
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

// Pen set-up; both clear the edge counter. SetPen also ends any recording; SetRecordedPen
// starts recording into buffer nRecord and records the pen (code 4: colour, width + 2 x style).
void SetPen(ZQVECTORLAYER* pLayer, ZQPIXEL nColor, int nWidth, int nStyle);
void SetRecordedPen(ZQVECTORLAYER* pLayer, int nRecord, ZQPIXEL nColor, int nWidth, int nStyle);
void EndPen(ZQVECTORLAYER* pLayer);                  // clears the recording flag
void PenMoveTo(ZQVECTORLAYER* pLayer, int x, int y); // 24.8
// A line from the current point to (x, y) with the pen; (x, y) becomes the current point.
void PenLineTo(ZQVECTORLAYER* pLayer, int x, int y);
// A line between two layer pixels in an RGB565 colour, anti-aliased when nWidth is non-zero
// and the line is neither horizontal nor vertical; three pixels wide under a styled pen.
void DrawSpanPx(ZQVECTORLAYER* pLayer, int x0, int y0, int x1, int y1, ZQPIXEL nColor, int nWidth);
// Cuts a 24.8 segment to the box (edges inside) in place; false when nothing of it is
// visible. The box is {min x, min y, max x, max y} in 24.8.
bool ClipPenLine(const int* pBox, int* x1, int* y1, int* x2, int* y2);
// Replays recording buffer n (0..19) in the order it was appended and leaves it empty.
void ReplayRecording(ZQVECTORLAYER* pLayer, int n);
void ReplayAllRecordings(ZQVECTORLAYER* pLayer); // buffers 0 to 19 in order
// Writes nColor into nBlocks x 384 consecutive pixels from pPixels.
void FillBlocks(ZQPIXEL* pPixels, ZQPIXEL nColor, int nBlocks);

constexpr int FILLBLOCK_PIXELS = 384;
