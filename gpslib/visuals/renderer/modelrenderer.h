#pragma once
// The 3D model renderer (type 11): it puts landmarks and POI models into the map frame. It
// owns a scene, its camera and the two 3D layers; reads the fixed model list
// ("models/tempmodellist.ini") and the POI model types ("models/poimodellist.ini") at Init;
// places every model from the map camera in each frame; turns the map view's POI model
// requests into models that live for one frame; and draws the scene straight into the paint
// being served, over a depth buffer cleared for the layer's rows.
//
// The models of user POIs that the map view hands over (AddHandedNode) are not the
// renderer's: they are listed once, placed in every frame, and leave the scene and the list
// when their owner deletes them. Main thread only. A missing list is an empty list; a
// section that lacks a key or holds a value of the wrong kind is skipped with a warning; a
// missing model or texture file ends the program (the lists name installed files).
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/tools/zqfixed.h"
#include "lumora/modules/zq3d/model/3d/zq3dmodel.h"

#include <cstdint>
#include <vector>

class KMLMODEL;
class ZQ3DSCENELAYER;
class ZQ3DSTARLAYER;
class MODEL3DRENDERER;
struct ZQPAINTDATA;

enum { POI_MODEL_TYPES = 100, POI_MODEL_NAME = 256 };

// The three model files of a POI model type with their depth limits (whole units of 100 m).
struct POIMODELTYPE {
    char szModel[ZQ3D_LEVELS][POI_MODEL_NAME];
    int32_t nDist[ZQ3D_LEVELS];
};

// The map's scene: drawn straight into the frame (mode 0) or into a copy that is then blended
// over the frame with the models at three quarters, half or a quarter (modes 1 to 3).
class MODEL3DSCENE : public ZQ3DSCENE
{
public:
    explicit MODEL3DSCENE(MODEL3DRENDERER* pOwner);
    ~MODEL3DSCENE() override;

    // ZQ3DSCENE overrides
    void Draw(ZQPAINTDATA* pPaint, ZQ3DCAMERA* pCamera) override;
    void RemoveNode(ZQ3DNODE* pNode) override;

    std::vector<ZQPIXEL> aFrameCopy;
    int nCopyWidth = 0, nCopyHeight = 0;
    int nBlendMode = 0;
    MODEL3DRENDERER* pRenderer; // not owned
};

class MODEL3DRENDERER : public MAPRENDERER
{
public:
    using MAPRENDERER::MAPRENDERER;
    ~MODEL3DRENDERER() override;

    // MAPRENDERER overrides
    void Init() override;
    void Draw(ACTLAYER* pEntry) override; // one frame into the map view's paint target
    void Done() override;

    // A model of three files (depth limits in 16.16) at a map position, in the scene; null
    // when a name is refused.
    KMLMODEL* MakeModel(const char* const* aszModel, const int32_t* anDist, int32_t x, int32_t y,
                        int16_t nRotation);
    void DeleteModel(KMLMODEL*& pModel);
    // Height 0 and the extent check (its box when the space key is held down).
    static void FinishModel(KMLMODEL* pModel);
    // The model's position and orientation relative to the eye, from the map camera.
    void PlaceModel(KMLMODEL* pModel);
    // The axis marker at the map cursor; nothing when its mesh cannot be had.
    void MakeAxisModel();
    // A user POI's model joins the scene, once.
    void AddHandedNode(KMLMODEL* pModel);
    // The scene let a node go: it leaves the list of handed models.
    void ForgetNode(ZQ3DNODE* pNode);
    // One frame into the paint's pixels.
    void DrawFrame(ZQPAINTDATA* pPaint);

    ZQ3DSTARLAYER* pStarLayer = nullptr;
    ZQ3DSCENELAYER* pSceneLayer = nullptr;
    MODEL3DSCENE* pScene = nullptr;
    ZQ3DCAMERA* pCamera = nullptr;
    ZQMATRIX mSpare{};
    FXVEC vAxisA{0, 0, 0x10000}, vAxisB{0, -0x10000, 0};
    FXVEC64 vEye{0, 0, 0};
    std::vector<KMLMODEL*> lTempModels;  // owned: the fixed list's
    std::vector<KMLMODEL*> lHandedNodes; // not owned: user POIs' models
    std::vector<KMLMODEL*> lPoiModels;   // owned, this frame's
    POIMODELTYPE* apPoiModelTypes[POI_MODEL_TYPES] = {};
    KMLMODEL* pAxisModel = nullptr;

private:
    void ReadPoiModelList();
    void ReadTempModelList();
    void SetUpCamera();
    void RemovePoiModels();
};
