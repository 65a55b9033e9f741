#pragma once
// The map view's services over a vector layer.
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"

// A one-pixel line between two layer pixels in an RGB565 colour, anti-aliased when bAA is
// non-zero and the line is neither horizontal nor vertical.
void DrawSpanPx(ZQVECTORLAYER* pLayer, int x0, int y0, int x1, int y1, ZQPIXEL nColor, int bAA);
// Replays recording buffer n (0..19) in the order it was appended and leaves it empty.
void ReplayRecording(ZQVECTORLAYER* pLayer, int n);
