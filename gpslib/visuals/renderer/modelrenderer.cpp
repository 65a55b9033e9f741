/*
 * Draws 3D models into the map's painted frame. Init makes the scene and reads two lists: model
 * types for POI requests, and models with fixed positions. Each frame DrawFrame fits the camera to
 * the layer, places the models from the map's current view, builds nodes for the queued POI
 * requests, paints the scene and deletes those nodes again. The axis, list and request models are
 * owned and deleted here, while handed models are only linked into the scene and belong to their
 * giver. A model must leave the scene before it is deleted.
 */
#include "gpslib/visuals/renderer/modelrenderer.h"

#include "gpslib/poimanager/userpoi/kmlmodel.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zq3d/model/3d/zq3dlayers.h"
#include "lumora/modules/zq3d/model/3d/zq3dmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// ---- MODEL3DSCENE ----

MODEL3DSCENE::MODEL3DSCENE(MODEL3DRENDERER* pOwner) : pRenderer(pOwner) {}

// Unlinks the nodes without deleting them. The loop ends because each removal moves pFirst on, and
// each one is also reported to the renderer.
MODEL3DSCENE::~MODEL3DSCENE()
{
    while (pFirst)
        RemoveNode(pFirst);
}

// Telling the renderer keeps lHandedNodes free of nodes that have left the scene; DrawFrame would
// otherwise go on placing a model its owner may have deleted.
void MODEL3DSCENE::RemoveNode(ZQ3DNODE* pNode)
{
    ZQ3DSCENE::RemoveNode(pNode);
    if (pRenderer)
        pRenderer->ForgetNode(pNode);
}

void MODEL3DSCENE::Draw(ZQPAINTDATA* pPaint, ZQ3DCAMERA* pGiven)
{
    ZQ3DCAMERA* pCam = pGiven ? pGiven : pCamera;
    if (!pCam || !pPaint || !pPaint->pPixels)
        return;
    // Without blending the models go straight into the frame; the other modes draw into a copy
    // first and mix it back.
    if (nBlendMode == 0) {
        pCam->SetFrameBuffer(pPaint->pPixels);
        for (ZQ3DNODE* p = pFirst; p; p = p->pNext)
            p->Draw(this, pCam);
        return;
    }
    // The copy has the frame's pitch and the camera's rows, so the models land at the same
    // places in both; only the viewport's rows are copied and blended back.
    int nPitch = pCam->Target.nPitch;
    int nTop = pCam->nViewTop, nBottom = pCam->nViewBottom;
    int nLeft = pCam->nViewLeft, nRight = pCam->nViewRight;
    aFrameCopy.resize(size_t(nPitch) * size_t(nBottom > 0 ? nBottom : 0));
    nCopyWidth = nRight - nLeft;
    nCopyHeight = nBottom - nTop;
    ZQPIXEL* pFrame = pPaint->pPixels;
    for (int y = nTop; y < nBottom; y++)
        std::copy(pFrame + size_t(y) * nPitch + nLeft, pFrame + size_t(y) * nPitch + nRight,
                  aFrameCopy.begin() + ptrdiff_t(size_t(y) * nPitch + nLeft));
    pCam->SetFrameBuffer(aFrameCopy.data());
    for (ZQ3DNODE* p = pFirst; p; p = p->pNext)
        p->Draw(this, pCam);
    for (int y = nTop; y < nBottom; y++) {
        for (int x = nLeft; x < nRight; x++) {
            size_t i = size_t(y) * nPitch + x;
            uint32_t p = pFrame[i], c = aFrameCopy[i];
            uint32_t r = p;
            // The masks clear the low bits of each 5-6-5 colour field so that a sum shifted right
            // cannot spill into the field below. Mode 1 takes three quarters of the models'
            // picture, mode 2 half, mode 3 a quarter; in mode 2 white over black gives 0xF7DE >> 1
            // = 0x7BEF. The sums need more than 16 bits, hence uint32_t.
            if (nBlendMode == 1)
                r = ((p & 0xE79C) + 3 * (c & 0xE79C)) >> 2;
            else if (nBlendMode == 2)
                r = ((p & 0xF7DE) + (c & 0xF7DE)) >> 1;
            else if (nBlendMode == 3)
                r = ((c & 0xE79C) + 3 * (p & 0xE79C)) >> 2;
            pFrame[i] = ZQPIXEL(r);
        }
    }
}

// ---- The model lists ----

namespace
{

// The text and the integer of a key "name, number"; false when either is missing or of
// another kind.
bool ReadNameAndLimit(ZQINISECTION* pSection, const char* szKey, const char** pszName,
                      int32_t* pLimit)
{
    // The outputs are written only when both values fit. The name points at the ini value's own
    // text, so a caller must copy it or finish with it while the ini object lives.
    ZQINIVALUE* pName = pSection->GetValue(szKey, 0);
    ZQINIVALUE* pLimitValue = pSection->GetValue(szKey, 1);
    if (!pName || pName->nKind != INIVAL_TEXT || !pName->szText || !*pName->szText ||
        !pLimitValue || pLimitValue->nKind != INIVAL_INT)
        return false;
    *pszName = pName->szText;
    *pLimit = pLimitValue->nValue;
    return true;
}

bool ReadInt(ZQINISECTION* pSection, const char* szKey, int nIndex, int32_t* pValue)
{
    ZQINIVALUE* p = pSection->GetValue(szKey, nIndex);
    if (!p || p->nKind != INIVAL_INT)
        return false;
    *pValue = p->nValue;
    return true;
}

void WarnSection(const char* szFile, const char* szSection, int nIndex)
{
    std::string s = std::string(szSection) + " " + std::to_string(nIndex);
    // Widens byte by byte, which suits plain ASCII names such as the ones passed here.
    std::u16string sFile(szFile, szFile + strlen(szFile)), sText(s.begin(), s.end());
    ZQWarning(sFile.c_str(), 0,
              u"A model list section lacks a key or has a value of the wrong "
              u"kind",
              sText.c_str());
}

const char* const szTempList = "models/tempmodellist.ini";
const char* const szPoiList = "models/poimodellist.ini";

} // namespace

void MODEL3DRENDERER::ReadPoiModelList()
{
    if (!theFileSystem)
        return;
    ZQINIREAD ini;
    if (!ini.LoadA(szPoiList))
        return;
    for (int t = 0; t < POI_MODEL_TYPES; t++) {
        char szName[32];
        snprintf(szName, sizeof szName, "poi_model_%d", t);
        ZQINISECTION* pSection = ini.GetSection(szName, 0);
        if (!pSection)
            continue;
        POIMODELTYPE type{};
        bool bComplete = true;
        for (int k = 0; k < ZQ3D_LEVELS && bComplete; k++) {
            static const char* const aszKey[ZQ3D_LEVELS] = {"model1", "model2", "model3"};
            const char* szKey = aszKey[k];
            const char* szModel = nullptr;
            // A name must leave room for its terminating zero; a longer one makes the section
            // incomplete instead of being cut short.
            bComplete = ReadNameAndLimit(pSection, szKey, &szModel, &type.nDist[k]) &&
                        strlen(szModel) < POI_MODEL_NAME;
            if (bComplete)
                snprintf(type.szModel[k], POI_MODEL_NAME, "%s", szModel);
        }
        if (!bComplete) {
            WarnSection(szPoiList, szName, 0);
            continue;
        }
        apPoiModelTypes[t] = new POIMODELTYPE(type);
        if (pMapLayer)
            pMapLayer->abPoiModelType[t] = 1;
    }
}

void MODEL3DRENDERER::ReadTempModelList()
{
    if (!theFileSystem)
        return;
    ZQINIREAD ini;
    if (!ini.LoadA(szTempList))
        return;
    // All sections share one name and are told apart by index, so the first index without a
    // section ends the list. A bad section is only skipped.
    for (int i = 0;; i++) {
        ZQINISECTION* pSection = ini.GetSection("modellist", i);
        if (!pSection)
            break;
        const char* aszModel[ZQ3D_LEVELS] = {};
        int32_t anDist[ZQ3D_LEVELS] = {};
        int32_t x = 0, y = 0, nRot = 0;
        bool bComplete = ReadNameAndLimit(pSection, "model1", &aszModel[0], &anDist[0]) &&
                         ReadNameAndLimit(pSection, "model2", &aszModel[1], &anDist[1]) &&
                         ReadNameAndLimit(pSection, "model3", &aszModel[2], &anDist[2]) &&
                         ReadInt(pSection, "gcoor", 0, &x) && ReadInt(pSection, "gcoor", 1, &y) &&
                         ReadInt(pSection, "rot", 0, &nRot);
        if (!bComplete) {
            WarnSection(szTempList, "modellist", i);
            continue;
        }
        // Limits become 16.16 fixed point, 300 turning into 19660800. The shift is done unsigned
        // because shifting a negative or overflowing signed value is not portable.
        for (int32_t& n : anDist)
            n = int32_t(uint32_t(n) << 16);
        // Degrees become steps of 4096 per full turn: 90 * 2048 / 180 = 1024.
        int16_t nTurn = int16_t(int32_t(int16_t(nRot)) * 2048 / 180);
        KMLMODEL* pModel = MakeModel(aszModel, anDist, x, y, nTurn);
        if (pModel)
            lTempModels.push_back(pModel);
        else
            WarnSection(szTempList, "modellist", i);
    }
}

// ---- MODEL3DRENDERER ----

MODEL3DRENDERER::~MODEL3DRENDERER()
{
    Done();
}

// The scene must exist before the lists are read, because MakeModel links a model only into a
// scene that is there. The camera waits for the first frame, when SetUpCamera takes the layer's
// size.
void MODEL3DRENDERER::Init()
{
    pAxisModel = nullptr;
    pCamera = nullptr;
    ZQInitMathTables();
    // The table may already hold the imported user POIs' models: it is made only when it
    // is not there yet, never dropped under them.
    if (!RES_Models)
        RESModelsInit();
    ZQ3DTextureStockInit();
    if (!pScene)
        pScene = new MODEL3DSCENE(this);
    ReadPoiModelList();
    ReadTempModelList();
}

// Deletes the nodes made for one frame's requests. A request whose model lies beyond its far limit
// is also taken off the map layer's queue; nearer ones stay and are built again next frame. The
// distance is 16.16, so a limit of 500 is compared as 32768000.
void MODEL3DRENDERER::RemovePoiModels()
{
    for (KMLMODEL* pModel : lPoiModels) {
        if (pScene)
            pScene->RemoveNode(pModel);
        if (pCamera && pMapLayer && pModel->pRequest) {
            FXVEC64 d = pModel->vPos - pCamera->vPos;
            if (ZQVecLength64(d) > int64_t(pModel->nFarDist) * 65536)
                pMapLayer->DropPoiModelRequest(static_cast<POIMODELREQUEST*>(pModel->pRequest));
        }
        delete pModel;
    }
    lPoiModels.clear();
}

// Models go first, while the scene can still unlink them, then the layers, then the scene and
// camera the layers were built on. Pointers are nulled and lists cleared because the destructor
// runs this again.
void MODEL3DRENDERER::Done()
{
    if (pAxisModel) {
        if (pScene)
            pScene->RemoveNode(pAxisModel);
        delete pAxisModel;
        pAxisModel = nullptr;
    }
    for (POIMODELTYPE*& p : apPoiModelTypes) {
        delete p;
        p = nullptr;
    }
    RemovePoiModels();
    for (KMLMODEL* pModel : lTempModels) {
        if (pScene)
            pScene->RemoveNode(pModel);
        delete pModel;
    }
    lTempModels.clear();
    // The handed models are their user POIs'.
    while (!lHandedNodes.empty()) {
        // Taken off the list before the removal, so that ForgetNode, called from RemoveNode, finds
        // nothing left to erase.
        KMLMODEL* pModel = lHandedNodes.back();
        lHandedNodes.pop_back();
        if (pScene)
            pScene->RemoveNode(pModel);
    }
    delete pSceneLayer;
    pSceneLayer = nullptr;
    delete pStarLayer;
    pStarLayer = nullptr;
    delete pScene;
    pScene = nullptr;
    delete pCamera;
    pCamera = nullptr;
    // Entries still held (the user POIs' models) keep the table and the stocks alive.
    if (RES_Models && RESModelsEmpty()) {
        RESModelsDone();
        ZQ3DTextureStockDone();
    }
}

// Returns null if the files cannot be loaded. Otherwise the model is already linked into the
// scene, and the caller owns it and must unlink it before deleting it.
KMLMODEL* MODEL3DRENDERER::MakeModel(const char* const* aszModel, const int32_t* anDist, int32_t x,
                                     int32_t y, int16_t nRotation)
{
    KMLMODEL* pModel = new KMLMODEL;
    int aLength[ZQ3D_LEVELS];
    for (int k = 0; k < ZQ3D_LEVELS; k++)
        aLength[k] = int(strlen(aszModel[k]));
    if (!pModel->InitFromFiles(aszModel[0], aLength[0], anDist[0], aszModel[1], aLength[1],
                               anDist[1], aszModel[2], aLength[2], anDist[2], x, y, nRotation)) {
        delete pModel;
        return nullptr;
    }
    FinishModel(pModel);
    if (pScene)
        pScene->AddNode(pModel);
    return pModel;
}

// Sets the caller's pointer to null, but does not take the model out of lTempModels or lPoiModels.
void MODEL3DRENDERER::DeleteModel(KMLMODEL*& pModel)
{
    if (!pModel)
        return;
    if (pScene)
        pScene->RemoveNode(pModel);
    delete pModel;
    pModel = nullptr;
}

void MODEL3DRENDERER::FinishModel(KMLMODEL* pModel)
{
    pModel->nHeight = 0;
    pModel->CheckBounds();
}

void MODEL3DRENDERER::MakeAxisModel()
{
    if (pAxisModel || !pMapLayer)
        return;
    KMLMODEL* pModel = new KMLMODEL;
    if (pModel->CreateMesh(4, 1000 << 16) < 0) {
        delete pModel;
        return;
    }
    const int32_t T = 6553; // 0.1
    const FXVEC O(0, 0, 0), X(T, 0, 0), Y(0, T, 0), Z(0, 0, T);
    auto Add = [pModel](const FXVEC& a, const FXVEC& b, const FXVEC& c, WORD w) {
        pModel->AddTriangle(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, w);
    };
    // Three faces lie in the coordinate planes and the fourth closes the solid. All corner orders
    // turn the same way, with the normals pointing outward; as the model is single-sided, swapping
    // two corners would flip that face.
    Add(O, Y, X, 0x07E0);
    Add(O, X, Z, 0x001F);
    Add(O, Z, Y, 0xF800);
    Add(X, Y, Z, 0xFFFF);
    pModel->gcPos = pMapLayer->gcCursor;
    pModel->CalcRadius();
    FinishModel(pModel);
    pModel->bDoubleSided = 0;
    pAxisModel = pModel;
    if (pScene)
        pScene->AddNode(pModel);
}

void MODEL3DRENDERER::AddHandedNode(KMLMODEL* pModel)
{
    if (!pModel || !pScene)
        return;
    // Listed once even if handed over twice, so that a frame places it once.
    if (std::find(lHandedNodes.begin(), lHandedNodes.end(), pModel) == lHandedNodes.end())
        lHandedNodes.push_back(pModel);
    pScene->AddNode(pModel);
}

void MODEL3DRENDERER::ForgetNode(ZQ3DNODE* pNode)
{
    auto it = std::find(lHandedNodes.begin(), lHandedNodes.end(), pNode);
    if (it != lHandedNodes.end())
        lHandedNodes.erase(it);
}

void MODEL3DRENDERER::PlaceModel(KMLMODEL* pModel)
{
    const ZQMAPLAYER& map = *pMapLayer;
    ZQMATRIX mX, mZ, mY, mZY;
    // nTilt is in hundredths of a degree: 4500 * 2048 / 18000 = 512, an eighth of a turn.
    ZQRotX(mX, int(int64_t(map.nTilt) * 2048 / 18000));
    ZQRotZ(mZ, int(pModel->nModelRot) - int(map.nRotation));
    ZQRotY(mY, 2048);
    ZQMatMul(mZY, mY, mZ);
    ZQMatMul(pModel->mOrient, mZY, mX);
    const ZQPOINT& ref = map.nViewMode == MAPVIEW_2D ? map.gcCenter : map.gcLookAt;
    // Widened first, since the difference of two 32-bit coordinates can overflow.
    int64_t dx = int64_t(pModel->gcPos.x) - ref.x, dy = int64_t(pModel->gcPos.y) - ref.y;
    const int32_t* m = map.GetViewMatrix();
    int64_t sx = ((dx * m[0]) >> 25) + ((dy * m[1]) >> 25);
    int64_t sy = ((dx * m[2]) >> 25) + ((dy * m[3]) >> 25);
    double t = map.dTiltRad;
    double dScale = map.nScale > 0 ? map.nScale : 1;
    double X = double(sx) / 256, W = double(sy) / 256;
    // Turns the 16.16 height into screen pixels at the current scale; Units below is the inverse.
    // With no tilt and no eye height, a height of 3 * 65536 comes back as a Z of about -3 * 65536.
    double H = -double(pModel->nHeight) * 100 / 65536 * 128 / dScale;
    double Y = std::cos(t) * W - std::sin(t) * H;
    double Z = std::sin(t) * W + std::cos(t) * H + map.dEyeHeight;
    auto Units = [dScale](double v) {
        double f = std::trunc(dScale * v / 128 / 100 * 65536);
        // Clamped because converting a double outside the int64_t range is undefined.
        return int64_t(std::max(-9.0e18, std::min(9.0e18, f)));
    };
    pModel->vPos = FXVEC64(Units(X), -Units(Y), Units(Z));
}

// Runs once, from the first frame that passes DrawFrame's checks. The camera comes first because
// both layers take it; its size here is provisional, as DrawFrame sets target and viewport every
// time.
void MODEL3DRENDERER::SetUpCamera()
{
    int w = pMapLayer->ZQVECTORLAYER::nW, h = pMapLayer->ZQVECTORLAYER::nH;
    pCamera = new ZQ3DCAMERA(0, h, 0, w, 0, 0, 512, w, 16);
    pStarLayer = new ZQ3DSTARLAYER(pScene, pCamera, 1);
    pSceneLayer = new ZQ3DSCENELAYER(pScene, pCamera);
    pScene->pLayer = pSceneLayer;
    for (ZQLAYER* pLayer : {static_cast<ZQLAYER*>(pStarLayer), static_cast<ZQLAYER*>(pSceneLayer)})
        pLayer->SetPos(pCamera->nViewLeft, pCamera->nViewTop);
    pStarLayer->SetSizeQuiet(w, h);
    pSceneLayer->SetSizeQuiet(w, h);
    ZQMatIdentity(mSpare);
    pCamera->SetOrientation(vAxisA, vAxisB);
    pCamera->vPos = vEye;
    pScene->SetCamera(pCamera);
}

void MODEL3DRENDERER::Draw(ACTLAYER*)
{
    if (pMapLayer)
        DrawFrame(pMapLayer->pPaintTarget);
}

void MODEL3DRENDERER::DrawFrame(ZQPAINTDATA* pPaint)
{
    if (!pMapLayer || !pScene || !pPaint || !pPaint->pPixels || pPaint->nRowStep < 2)
        return;
    if (!pCamera)
        SetUpCamera();
    // The frame's own pitch and the layer's place in it, in every frame: the layer may have
    // been resized or moved, and the window may be wider than the layer.
    int nPitch = pPaint->nRowStep / 2;
    int x = pMapLayer->ZQVECTORLAYER::nX, y = pMapLayer->ZQVECTORLAYER::nY;
    int w = pMapLayer->ZQVECTORLAYER::nW, h = pMapLayer->ZQVECTORLAYER::nH;
    // The viewport ends at the frame's pitch: with x = 100, w = 800 and a pitch of 850 it stops at
    // 850, so 750 columns are drawn.
    int nRight = std::min(x + w, nPitch);
    if (x < 0 || y < 0 || nRight <= x || h <= 0)
        return;
    pCamera->SetTargetSize(nPitch, y + h + 1);
    pCamera->SetViewport(y, y + h, x, nRight, x + pMapLayer->ptScreenCenter.x,
                         y + pMapLayer->ptScreenCenter.y, 0);
    pCamera->vPos = vEye;
    if (pAxisModel)
        PlaceModel(pAxisModel);
    for (KMLMODEL* pModel : lTempModels)
        PlaceModel(pModel);
    for (KMLMODEL* pModel : lHandedNodes)
        PlaceModel(pModel);
    // Each valid request becomes a model for this frame only. Unknown types and models that fail
    // to load are skipped, and their requests stay queued.
    for (int i = 0; i < pMapLayer->lPoiModelRequests.GetCount(); i++) {
        POIMODELREQUEST* pRequest = pMapLayer->lPoiModelRequests[i];
        if (pRequest->nType < 0 || pRequest->nType >= POI_MODEL_TYPES)
            continue;
        const POIMODELTYPE* pType = apPoiModelTypes[pRequest->nType];
        if (!pType)
            continue;
        const char* aszModel[ZQ3D_LEVELS] = {pType->szModel[0], pType->szModel[1],
                                             pType->szModel[2]};
        int32_t anDist[ZQ3D_LEVELS];
        for (int k = 0; k < ZQ3D_LEVELS; k++)
            anDist[k] = int32_t(uint32_t(pType->nDist[k]) << 16);
        KMLMODEL* pModel =
            MakeModel(aszModel, anDist, pRequest->x, pRequest->y, int16_t(pRequest->nRotation));
        if (!pModel)
            continue;
        PlaceModel(pModel);
        pModel->pRequest = pRequest;
        // Kept unshifted, unlike anDist; RemovePoiModels does the scaling itself.
        pModel->nFarDist = pType->nDist[2];
        lPoiModels.push_back(pModel);
    }
    pScene->nBlendMode = 0;
    // Exactly the viewport's rows of the depth buffer.
    pCamera->nClearFlags = 0;
    pCamera->ClearViewport();
    pSceneLayer->UpdateDirty();
    pSceneLayer->Paint(pPaint);
    // Only after painting, since the scene draws these very nodes. It may also shorten the request
    // list, which must not happen while the loop above is indexing it.
    RemovePoiModels();
}
