#pragma once
// Frustum culling and clipping in camera space (16.16): the bounding-sphere test of a model
// against the camera's frustum, and the clipping of a face polygon against the frustum's five
// planes (near, right, left, bottom, top, in that order). The clipper writes the vertices it
// makes into the camera's shared vertex buffer. A point exactly on a plane is outside. Main
// thread only; nothing is reported: a polygon that cannot be kept answers 0 and is not drawn.
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include <cstdint>

// 1 when the points of the sphere pushed by r along the axes towards each plane pass all five
// tests: with r = -R whether a sphere of radius R can reach into the frustum, with r = +R
// whether it lies wholly inside.
int ZQ3DSphereInFrustum(const FXVEC& vCentre, int32_t r, const ZQ3DCAMERA& cam);

// Whether a point is inside one plane, whose value is the near distance or the side's slope.
typedef int (*ZQ3DINSIDETEST)(const FXVEC& p, int32_t nPlaneValue);
// t (16.16 fraction of d) where the edge from the inside point a along d meets the plane; 0
// when the denominator is 0 (the edge runs along the plane) and nothing can be cut.
typedef int (*ZQ3DINTERSECTION)(const FXVEC& a, const FXVEC& d, int32_t nPlaneValue, int64_t* pT);

// Clips *pWorkPoly against the five planes; a plane that cuts it writes the result into
// *pBufferPoly and swaps the two pointers, so that afterwards pWorkPoly designates the clipped
// polygon. 0 as soon as a plane leaves nothing, or when the cut cannot be made (the camera's
// vertex buffer is full, a corner count beyond the polygon's slots, an edge along a plane).
int ZQ3DClipPolygon(ZQ3DPOLYGON*& pWorkPoly, ZQ3DPOLYGON*& pBufferPoly, ZQ3DCAMERA& cam);
// One plane of ZQ3DClipPolygon.
int ZQ3DClipPlane(ZQ3DPOLYGON*& pPoly, ZQ3DPOLYGON*& pSpare, ZQ3DCAMERA& cam,
                  ZQ3DINTERSECTION pfnIntersect, ZQ3DINSIDETEST pfnInside, int32_t nPlaneValue);
// After projection: drops corners on the same screen pixel as the corner before them, and a
// last corner on the first's pixel. Whether more than two corners remain.
int ZQ3DRemoveRepeatedCorners(ZQ3DPOLYGON& poly);
