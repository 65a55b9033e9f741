#pragma once
// ZQ3DMODEL: a scene node that shows one model of the model table (RES_Models) in up to
// three levels of detail, with its own orientation, near distance, drawing mode and table of
// span rasterizers. Its draw is the whole per-model pipeline: transform, level of detail,
// sphere test, back faces, clipping, projection, flat shading and the rasterizer.
// ZQ3DSCENE: a list of nodes (not owned) and the camera they are drawn through.
//
// Units: positions 16.16 (1.0 = 100 m in the map's 3D view), matrices 2.30, angles in 4096ths
// of a turn, colours RGB565. Main thread only. A level that cannot be drawn (no entry, no
// texture for a textured mode, more vertices than the camera's buffer leaves room for) is
// skipped without a report.
#include "lumora/base/tools/zqbase.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dcamera.h"
#include "lumora/modules/zq3d/model/3d/zq3dmesh.h"
#include "lumora/modules/zq3d/model/3d/zq3dnode.h"
#include "lumora/modules/zq3d/model/3d/zq3draster.h"

#include <cstdint>

struct ZQPAINTDATA;
class ZQLAYER;

// An integer 3D point.
struct VECTOR3I {
    int32_t x, y, z;
    void Set(int32_t nX, int32_t nY, int32_t nZ)
    {
        x = nX;
        y = nY;
        z = nZ;
    }
};

enum {
    ZQ3D_LEVELS = 3,
    ZQ3D_FACE_KEYS = 200,
    ZQ3D_RASTER_SLOTS = 64,
    ZQ3D_RASTER_TINT = 8,
    ZQ3D_RASTER_FLAT = 32,
    ZQ3D_DEFAULT_NEAR = 0x2000,
    // A level is drawn only when its vertices leave the clipper this many records.
    ZQ3D_CLIP_ROOM = 10,
};

class ZQ3DMODEL : public ZQ3DNODE
{
public:
    ZQ3DMODEL();
    ~ZQ3DMODEL() override;

    // Loads the three levels through the model table (texture null: the file's own) with
    // their 16.16 depth limits; the origin moves to 0, the radius is computed and the texture
    // override is cleared. A missing or broken file is fatal.
    void Load(const char* szModel0, const char* szTexture0, int32_t nDist0, const char* szModel1,
              const char* szTexture1, int32_t nDist1, const char* szModel2, const char* szTexture2,
              int32_t nDist2);
    // An empty model of room for n triangles in all three levels with one depth limit; flat
    // drawing. Its index, or -1 (the model unchanged) when none can be made.
    int CreateMesh(int nTriangles, int32_t nDist);
    // Appends a flat triangle (16.16 corners) to the level-0 mesh: 1, or 0 without one.
    int AddTriangle(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                    int32_t x2, int32_t y2, int32_t z2, WORD wColor);
    // The longest vertex of the level-0 mesh, measured from the origin.
    void CalcRadius();
    // The extent of the level-0 mesh into vExtentMin, vExtentMax; when the space key is held
    // down, a box "Model" tells its height, base and the depth of its origin in metres.
    void CheckBounds();
    void SelectRaster(int a, int b, int c, int d);
    void SelectRasterIdx(int nIndex);
    void SelectTint(WORD wMask, WORD wColor);
    // Puts the texture into every distinct level's entry; the texture the last one had.
    ZQ3DTEXTURE* SwapTexture(ZQ3DTEXTURE* pTexture);
    void SetAngles(int nAx, int nAy, int nAz, int32_t nW);
    // For every level: the texture stock takes the texture, the entry drops its old one and
    // becomes private (never shared by a later load).
    void SetTexture(ZQ3DTEXTURE* pTexture);
    // Scales levels 0 and 1 (not 2) once, after making their meshes private; then the radius.
    void Scale(int32_t nFactor);
    void ScaleLod(int32_t nFactor, int nLevel);

    // The level drawn at a camera-space depth, or -1 for none.
    int ChooseLevel(int32_t z) const;
    const ZQ3DMODELENTRY* Entry(int nLevel) const;
    const ZQ3DMESH* GetMesh(int nLevel) const;
    int GetTriangleCount() const; // built triangles of level 0

    // ZQ3DNODE overrides
    void MeasureDistance(ZQ3DNODE* pViewer) override;
    void Draw(ZQ3DSCENE* pScene, ZQ3DCAMERA* pCamera) override;
    void DrawSorted(ZQ3DSCENE* pScene, ZQ3DCAMERA* pCamera) override;

    struct FACEKEY {
        int32_t nFace, nKey, nSpare;
    };

    ZQ3DTEXTURE* pTextureOverride;
    int32_t bDoubleSided;
    FXVEC vViewPos;
    ZQMATRIX mOrient;
    int32_t nAngleX, nAngleY, nAngleZ, nAngleW;
    int32_t nRadius;
    int32_t bDrawn;
    int32_t nModelIdx[ZQ3D_LEVELS];
    int32_t nForcedLod;
    int32_t nLodDist[ZQ3D_LEVELS];
    int32_t bSharedMeshes;
    WORD wTintMask, wTintColor;
    int32_t nNear;
    int32_t nRasterIdx;
    FACEKEY FaceKeys[ZQ3D_FACE_KEYS];
    ZQ3DRASTERIZER RasterTable[ZQ3D_RASTER_SLOTS];
    ZQ3DRASTERIZER pRasterizer;
    FXVEC vExtentMin, vExtentMax; // CheckBounds' result

private:
    void ReleaseLevels();
    void DrawLevel(ZQ3DCAMERA* pCamera, bool bSorted);
    // DrawLevel with the texture override in place, each entry's own texture put back after.
    void DrawOverridden(ZQ3DCAMERA* pCamera, bool bSorted);
    void MakeMeshPrivate(int nLevel);
};

class ZQ3DSCENE
{
public:
    explicit ZQ3DSCENE(ZQLAYER* pOwnerLayer = nullptr);
    virtual ~ZQ3DSCENE();
    ZQ3DSCENE(const ZQ3DSCENE&) = delete;
    ZQ3DSCENE& operator=(const ZQ3DSCENE&) = delete;

    // Links the node at the head, once; its OnAddedToScene follows.
    void AddNode(ZQ3DNODE* pNode);
    // Unlinks the node (not deleted); a node not in the scene is left alone.
    virtual void RemoveNode(ZQ3DNODE* pNode);
    void SetCamera(ZQ3DCAMERA* pNewCamera) { pCamera = pNewCamera; }
    // The paint's frame becomes the camera's frame buffer; every node is drawn from the head.
    virtual void Draw(ZQPAINTDATA* pPaint, ZQ3DCAMERA* pUnused);
    // Unlinks and deletes every node whose Update answers 0.
    virtual void Update(int nFlag);
    int CountNodes() const;

    ZQ3DCAMERA* pCamera; // not owned
    ZQ3DNODE* pFirst;    // not owned
    ZQLAYER* pLayer;     // not owned
};
