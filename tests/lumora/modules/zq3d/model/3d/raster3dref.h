#pragma once
// A slow reference of every span rasterizer, written from the same fixed-point rules as the
// members but without their incremental stepping, pixel pairs or templates: each row's edge
// values and each pixel's values are worked out from their start by multiplication. The fast
// members must match it bit for bit.
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include <cstdint>

// The rasterizer table entries: 0..7 textured (4 depth test, 2 perspective, 1 dither),
// 8 tint, 32 flat.
enum { REF_TINT = 8, REF_FLAT = 32 };

ZQ3DRASTERIZER RasterOfEntry(int nEntry);
const char* RasterName(int nEntry);
// Draws as entry nEntry would; the polygon's scratch fields are not touched.
void RefRaster(int nEntry, const ZQ3DPOLYGON& poly, const ZQ3DTARGET& target);
// z, u, v of a one-over-z triple, as the perspective members reconstruct them.
void RefReconstruct(int32_t nOZ, int32_t nUOZ, int32_t nVOZ, int32_t& z, int32_t& u, int32_t& v);
