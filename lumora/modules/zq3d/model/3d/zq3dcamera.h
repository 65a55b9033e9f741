#pragma once
// ZQ3DCAMERA: the eye every model is drawn through. It holds the camera matrix, the viewport
// with its projection centre, the perspective projection, the frustum's near distance and side
// slopes (for the clipper), the render target the rasterizers write and the buffer of
// transformed vertices that a model's draw fills and the clipper extends. It owns its depth
// buffer, sized once for the viewport it was built with. Main thread only; nothing here fails.
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dnode.h"

#include <cstddef>
#include <cstdint>

// One transformed vertex: camera-space position (z is the depth, positive in front of the eye;
// screen x grows with x and screen y with y) and, once projected, its screen pixel.
struct ZQ3DVERTEX {
    enum { PROJECTED = 1 };
    ZQ3DVERTEX() = default;

    FXVEC vPos;       // 16.16, camera space
    int32_t nScreenX; // whole pixels, valid when projected
    int32_t nScreenY;
    int32_t nFlags; // PROJECTED
    int32_t nSpare;
};

// Where the rasterizers draw: an RGB565 frame and a 16-bit depth buffer of the same pitch and
// rows, both starting on a 4-byte boundary. Depth values are the camera-space z >> 5, 0xFFFF
// empty, smaller nearer.
struct ZQ3DTARGET {
    int32_t nPitch; // pixels per row of both buffers
    int32_t nClipLeft, nClipTop, nClipRight, nClipBottom;
    ZQPIXEL* pFrame;
    WORD* pDepth;
};

enum { ZQ3D_MAX_VERTICES = 3000 };

class ZQ3DCAMERA : public ZQ3DNODE
{
public:
    // The viewport (right and bottom exclusive) is taken as unsigned 16-bit values; near is
    // 16.16; the depth buffer gets (bottom + 1) rows of nPitch values.
    ZQ3DCAMERA(int nTop, int nBottom, int nLeft, int nRight, int nUnused1, int nUnused2,
               int32_t nNearDist, int nPitch, int nProjectionFactor);
    ~ZQ3DCAMERA() override;

    void Setup(int nPitch, int nProjectionFactor);
    // Moves the viewport and the projection centre; the depth buffer stays as it is, so the
    // new viewport must lie within the rows it was built with.
    void SetViewport(int nTop, int nBottom, int nLeft, int nRight, int nCX, int nCY, int nUnused);
    // First column a x b, second -b, third a (16.16 vectors, unit length expected).
    void SetOrientation(const FXVEC& a, const FXVEC& b);
    void SetNear(int32_t nNearDist) { nNear = nNearDist; }
    void SetFrameBuffer(ZQPIXEL* pFrame) { Target.pFrame = pFrame; }
    // Makes the targets nPitch pixels wide with at least nRows rows: the depth buffer grows
    // (its contents are then undefined) and never shrinks. A frame whose pitch or height
    // changed keeps its depth buffer inside its rows this way.
    void SetTargetSize(int nPitch, int nRows);
    int DepthRows() const { return nDepthRows; }
    // Fills the viewport's span of the depth buffer with 0xFFFF; with CLEAR_COLOR also the
    // viewport's pixels with 0 (as one span from the left edge 0, else row by row).
    void ClearViewport();
    enum { CLEAR_COLOR = 1 };
    DWORD nClearFlags = 0;

    // Projects a vertex once: a vertex already projected keeps its screen position.
    void Project(ZQ3DVERTEX& v) const;
    // Screen position of the vertex, clamped into the viewport.
    void ProjectVertex(ZQ3DVERTEX& v) const;

    // ZQ3DNODE overrides
    void OnAddedToScene() override;

    ZQ3DTARGET Target;
    ZQ3DVERTEX Vertices[ZQ3D_MAX_VERTICES];
    int nVertexCount; // in use: the model's own, then the clipper's
    ZQMATRIX mCamera; // world to camera, 2.30
    int32_t nViewLeft, nViewTop, nViewRight, nViewBottom;     // pixels; right, bottom exclusive
    int32_t nCenterX, nCenterY;                               // projection centre, pixels
    int32_t nNear;                                            // 16.16
    int32_t nFar;                                             // 0x7FFFFFFF, not tested
    int32_t nSlopeLeft, nSlopeRight, nSlopeTop, nSlopeBottom; // 16.16, x/z or y/z
    int32_t nProjFactor; // 16: a point at x/z = 1 lands 256 pixels from the centre

private:
    int nDepthRows;            // rows of the depth buffer at the target's pitch
    size_t nDepthCapacity = 0; // values the depth buffer holds
};
