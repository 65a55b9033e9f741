#pragma once
// Flags of ZQVECTORLAYER::DrawText, which draws a text with a FreeType face straight into a
// vector layer's pixels, turned by a map angle, optionally haloed (defined in
// zqlayer_vector_font.cpp).
#include "lumora/base/tools/zqbase.h"

enum : DWORD {
    TEXT_CENTERED = 0x1,    // x, y is the middle of the text's estimated box
    TEXT_BOX_OUTLINE = 0x2, // draws the estimated box (a debugging aid)
    TEXT_HALO = 0x4,        // one-pixel outline in a colour taken from the background
    TEXT_MEASURE = 0x10,    // nothing is drawn; the out values are set
};

constexpr ZQPIXEL TEXT_BOX_COLOR = 0x7BFF;
