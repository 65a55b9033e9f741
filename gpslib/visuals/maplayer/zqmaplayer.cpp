// The map view layer's life: construction in its twelve steps, destruction in order, frame
// buffers, resources, and the small accessors the renderers ask.
#include "gpslib/visuals/maplayer/zqmaplayer.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geosqldb.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/renderer/arearenderer.h"
#include "gpslib/visuals/renderer/debugrenderer.h"
#include "gpslib/visuals/renderer/roadlevel_polygon.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/visuals/renderer/modelrenderer.h"
#include "gpslib/visuals/renderer/roadlevel_wireframe.h"
#include "gpslib/visuals/renderer/route.h"
#include "gpslib/visuals/renderer/skyrenderer.h"
#include "gpslib/visuals/renderer/trackrenderer.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqiniread.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"
#include "lumora/truetype/i_freetype.h"
#include "lumora/truetype/zqttfstock.h"

#include <cmath>
#include <cstring>

// Builds the map layer from its screen's script variables and the program state, then keeps its
// buffers and pictures in step with its life. Settings are looked up by name on the owner screen,
// and a missing screen or variable yields a default, so the layer also works without them. The
// constructor fills the camera, renderers, cursor variables and pins in a fixed order, and the
// destructor releases the renderers before the algorithm they were given. Pictures can be dropped
// and loaded again in between without rebuilding the layer. The pixel mask and the three frames
// depend on the layer's size and are made separately by CreateFrameBuffers.
static const char* const PIN_TABLE_NAME = "PIN_V1";
static const int DEFAULT_ZOOM = 4096;
static const int DEFAULT_TILT = 6000;

ZQMAPLAYER::ZQMAPLAYER(ZQUIOBJECT* pScreenObj, ZQUISCREEN* pOwnerScreen, ZQDISPLAY*,
                       ALGORITHMSERVICE* pAlgo, int bOwnsAlgo)
{
    // Step 2.
    bOwnsAlgorithm = bOwnsAlgo;
    pAlgorithm = pAlgo;
    bFullRedraw = 1;
    // With several base classes the vector layer part may lie at another address than this, so the
    // pointer must be made by a cast and not through void*.
    pLayer = static_cast<ZQVECTORLAYER*>(this);
    nNextPinId = int(ZQOSGetTickCount());
    pScreenObject = pScreenObj;
    pScreen = pOwnerScreen;
    // Step 3.
    nScale = ScreenInt("nZoomLevel", DEFAULT_ZOOM);
    nZoomControlX = IsDoubleResolution() ? 174 : 87;
    nMapMode = MAPMODE_UNSET;
    // Step 4.
    if (theState)
        gcCenter = theState->ptMapCentre;
    // Without a program state the centre keeps its initial value, and the cursor starts there too.
    gcCursor = gcCenter;
    bFollowCenter = 1;
    // Step 5. The stored tilt may be below the 3D view's minimum (its variable starts at 0):
    // in memory it takes the setter's rule, the variable keeps what it holds.
    nRotation = uint32_t(ScreenInt("nRotationAngle", 0));
    nScale = ScreenInt("nZoomLevel", DEFAULT_ZOOM);
    SetTiltValue(ScreenInt("nPerspectivAngleModifier", DEFAULT_TILT));
    dEyeHeight = 256.0;
    nViewMode = MAPVIEW_2D;
    pGPSHeadingVar = FindScreenVar("nGPSHeading");
    // Comes after scale, rotation, tilt, eye height and view mode are set, so the factors start
    // from the complete camera.
    ComputeCameraFactors();
    // Step 6: each renderer lands with its own drawing; until then its slot stays empty.
    apRenderers[RENDERER_BACKGROUND] = new BACKGROUNDRENDERER(this, pAlgo);
    apRenderers[RENDERER_WIREFRAME] = new WIREFRAMERENDERER(this, pAlgo);
    apRenderers[RENDERER_POLYGON] = new POLYGONRENDERER(this, pAlgo);
    apRenderers[RENDERER_POLYGON3D] = new POLYGON3DRENDERER(this, pAlgo);
    apRenderers[RENDERER_GROUND] = new AREARENDERER(this, pAlgo, 1);
    apRenderers[RENDERER_AREA] = new AREARENDERER(this, pAlgo, 0);
    apRenderers[RENDERER_HAZE] = new HAZERENDERER(this, pAlgo);
    apRenderers[RENDERER_ROUTE] = new ROUTERENDERER(this, pAlgo);
    apRenderers[RENDERER_TRACK] = new TRACKRENDERER(this, pAlgo);
    apRenderers[RENDERER_DEBUG] = new DEBUGRENDERER(this, pAlgo);
    apRenderers[RENDERER_LABEL] = new LABELRENDERER(this, pAlgo);
    apRenderers[RENDERER_MODEL3D] = new MODEL3DRENDERER(this, pAlgo);
    // A second pass, so that each renderer's Init runs when the whole table is already filled.
    for (MAPRENDERER* pRenderer : apRenderers)
        if (pRenderer)
            pRenderer->Init();
    // Step 7.
    MakeCursorVariables();
    // Step 8.
    if (theTTFStock)
        pFont = ZQLoadSystemFont("tahoma");
    // LoadResources loads the pictures of both sprites if they are not loaded yet.
    pCircleSprite = new ZQUISPRITE("$circle.spr");
    pNorthLockSprite = new ZQUISPRITE("$northlock.spr");
    // Step 9.
    LoadPins();
    // Step 10.
    nFrameTicks = 0;
    UpdateHorizon();
    pShowLabelVar = FindScreenVar("bShowLabel");
    bViewSaved = 0;
    bShowCursor = 1;
    bLabelsOff = 0;
    // Step 11.
    SetCursor(gcCursor.x, gcCursor.y, 0);
    nNorthLockTick = 0;
    pNavMapDetailVar = FindScreenVar("vNavMapDetail");
    pBrowseMapDetailVar = FindScreenVar("vBrowseMapDetail");
    // Step 12: the polygon renderer's point buffer comes with that renderer.
    if (apRenderers[RENDERER_POLYGON])
        bPointBuffer = 1;
}

// The order matters: renderers end while the frames, the font and the algorithm still exist, and
// the algorithm is deleted only if the constructor was told that the layer owns it.
ZQMAPLAYER::~ZQMAPLAYER()
{
    // The POI search's callbacks are scripts of this layer's screen, which goes with it.
    ResetPoiSearchState();
    ActLayerFreeQueue(pActLayer);
    pActLayer = nullptr;
    ActLayerFreeQueue(pCurrentIdleLayer);
    pCurrentIdleLayer = nullptr;
    delete pCircleSprite;
    delete pNorthLockSprite;
    FreeOverlayTarget();
    ZQFree(pCursorPlaceText);
    for (MAPRENDERER*& pRenderer : apRenderers) {
        if (!pRenderer)
            continue;
        // Done runs while the renderer is still in its slot; the slot is emptied after the delete
        // so that no dangling pointer stays in the table.
        pRenderer->Done();
        delete pRenderer;
        pRenderer = nullptr;
    }
    FreeFrames();
    FreeRenderBuffer();
    FreeScaleLabels();
    // Released and not deleted, because the screen may have the same variable registered.
    if (pCursorLatitudeVar)
        pCursorLatitudeVar->Release();
    if (pCursorLongitudeVar)
        pCursorLongitudeVar->Release();
    // The font belongs to the stock, so it can be given back only while the stock exists.
    if (pFont && theTTFStock)
        theTTFStock->Release(pFont);
    if (bOwnsAlgorithm)
        delete pAlgorithm;
    lItemsAtCursor.Clear();
    lPins.Clear();
}

void ZQMAPLAYER::FreeFrames()
{
    // All pointers are nulled after freeing, so a second call does nothing.
    ZQFree(pPixelMask);
    pPixelMask = nullptr;
    delete pFrontFrame;
    delete pCompositeFrame;
    delete pBackFrame;
    pFrontFrame = pCompositeFrame = pBackFrame = nullptr;
}

ZQUIVAR* ZQMAPLAYER::FindScreenVar(const char* szName) const
{
    return pScreen ? pScreen->FindVar(szName) : nullptr;
}

// The default also applies to a variable of another type: if nZoomLevel holds a text, the
// constructor gets 4096.
int ZQMAPLAYER::ScreenInt(const char* szName, int nDefault) const
{
    ZQUIVAR* pVar = FindScreenVar(szName);
    return pVar && pVar->isInteger() ? pVar->GetInteger() : nDefault;
}

// Both variables are created even without a screen or when the screen keeps its own, so the
// layer's two pointers are set in each case.
void ZQMAPLAYER::MakeCursorVariables()
{
    const char* aszNames[2] = {"vCursorLatitudeStr", "vCursorLongitudeStr"};
    ZQUIVAR** appVars[2] = {&pCursorLatitudeVar, &pCursorLongitudeVar};
    for (int i = 0; i < 2; i++) {
        ZQUIVAR* pVar = new ZQUIVAR;
        pVar->SetName(aszNames[i]);
        pVar->SetString("                ");
        *appVars[i] = pVar;
    }
    if (!pScreen)
        return;
    // A screen that already holds such a variable keeps its own (a second map layer).
    for (int i = 1; i >= 0; i--)
        if (!pScreen->FindVar(aszNames[i]))
            pScreen->RegisterVar(*appVars[i]);
}

// Reads the row headers first, then each row's data by its id. A closed database or a failed
// header query leaves the pin list empty.
void ZQMAPLAYER::LoadPins()
{
    if (!theUserDB.IsOpen())
        return;
    listof<SQLRECORD> lRows;
    if (theUserDB.SelectHeaders(PIN_TABLE_NAME, lRows, SQLOP_NONE, 0, 0, SQLOP_NONE, 0, 0) != 0)
        return;
    for (int i = 0; i < lRows.GetCount(); i++) {
        HISTORYITEM_POSITION* pPin = new HISTORYITEM_POSITION;
        BYTE* pData = nullptr;
        int nLength = 0;
        int nResult = theUserDB.SelectData(PIN_TABLE_NAME, lRows[i]->nRowId, &pData, &nLength);
        bool bRead = nResult == 0 && pData && pPin->Deserialize(pData, nLength);
        // The data buffer is this method's to free, whether or not the pin could be read from it.
        ZQFree(pData);
        if (!bRead) {
            delete pPin; // an unreadable row is dropped
            continue;
        }
        lPins.Add(pPin);
    }
}

// ---- Frame buffers and resources ----------------------------------------------------------

void ZQMAPLAYER::CreateFrameBuffers()
{
    int w = ZQVECTORLAYER::nW, h = ZQVECTORLAYER::nH;
    ZQFree(pPixelMask);
    // Two bits per pixel make four pixels a byte, rounded up: 5 x 3 = 15 pixels need (15 + 3) / 4
    // = 4 bytes. bMaskCleared can stay as it is, since the new mask is all zero.
    pPixelMask = static_cast<BYTE*>(ZQMalloc(size_t(w * h + 3) / 4));
    if (pPixelMask)
        memset(pPixelMask, 0, size_t(w * h + 3) / 4);
    ZQSPRITE** appFrames[3] = {&pFrontFrame, &pCompositeFrame, &pBackFrame};
    for (ZQSPRITE** ppFrame : appFrames) {
        // The old frame goes first, so the method can be called again after a size change. At zero
        // width or height the sprite object exists but has no picture.
        delete *ppFrame;
        *ppFrame = new ZQSPRITE;
        if (w > 0 && h > 0)
            (*ppFrame)->Create(w, h);
    }
}

// The two owned sprites are only unloaded, so LoadResources can fill the same objects again. The
// cursor sprite and the resource pointers are borrowed and just forgotten.
void ZQMAPLAYER::FreeResources()
{
    if (pCircleSprite)
        pCircleSprite->Unload();
    if (pNorthLockSprite)
        pNorthLockSprite->Unload();
    pCursorSprite = nullptr;
    for (void*& pResource : apResources)
        pResource = nullptr;
    anResourceIndex[0] = -1;
    bPointBuffer = 0;
    ZQUILAYER::FreeResources();
}

void ZQMAPLAYER::LoadResources()
{
    if (pCircleSprite && !pCircleSprite->IsLoaded())
        pCircleSprite->Load();
    if (pNorthLockSprite && !pNorthLockSprite->IsLoaded())
        pNorthLockSprite->Load();
    if (theGeoDB && theGeoDB->ColorConfig.pActive) {
        // The icon list belongs to the active colour profile, so it is fetched anew at each load
        // and never deleted here.
        pCursorSprite = theGeoDB->ColorConfig.pActive->GetIconList("cursor");
        if (pCursorSprite)
            pCursorSprite->SetAnimation("cursoranim");
    }
    // FreeResources cleared the flag, so it is set again here under the same condition as in the
    // constructor.
    if (apRenderers[RENDERER_POLYGON])
        bPointBuffer = 1;
    ZQUILAYER::LoadResources();
}

// Copies the centre into the screen's variables; one that does not exist is skipped.
void ZQMAPLAYER::OnCenterStored()
{
    ZQUIVAR* pX = FindScreenVar("nLastGCCenterHorizontal");
    ZQUIVAR* pY = FindScreenVar("nLastGCCenterVertical");
    if (pX)
        pX->SetInteger(gcCenter.x);
    if (pY)
        pY->SetInteger(gcCenter.y);
}

// ---- Accessors ----------------------------------------------------------------------------

int ZQMAPLAYER::GetMapDetail()
{
    // Each map mode has its own detail setting. In another mode, such as the unset one after
    // construction, the result is the middle level 1.
    ZQUIVAR* pVar = nMapMode == MAPMODE_NAVIGATE ? pNavMapDetailVar
                    : nMapMode == MAPMODE_BROWSE ? pBrowseMapDetailVar
                                                 : nullptr;
    return pVar && pVar->isInteger() ? pVar->GetInteger() : 1;
}

// Turns the scale into the one used to choose detail; a smaller result stands for a closer view.
// Scale 4096 on a double-resolution screen becomes 8192, then 4096 at level 0, 8192 at level 1 and
// 16384 at level 2. From 500000 on, tested after the doubling, the level has no effect.
int ZQMAPLAYER::GetDetailScale()
{
    int nDetailScale = IsDoubleResolution() ? nScale * 2 : nScale;
    if (nDetailScale >= 500000)
        return nDetailScale;
    switch (GetMapDetail()) {
    case 0:
        return nDetailScale / 2;
    case 2:
        return nDetailScale * 2;
    default:
        return nDetailScale;
    }
}

int ZQMAPLAYER::AreLabelsShown()
{
    // Large z values take the answer from the ini file instead of the user's setting, and from
    // then on it is shared by all layers of the process.
    if (ZQUILAYER::nZ >= 20000) {
        static int nShowLabels = -1; // read once and kept
        if (nShowLabels < 0)
            nShowLabels = theSysIni ? theSysIni->GetInt(1, "show_labels", "debug", 0, 0) : 1;
        return nShowLabels;
    }
    // While the map does not follow the GPS, labels show regardless of the variable and of
    // bLabelsOff.
    if (!GetMapViewState().bFollowGps)
        return 1;
    return pShowLabelVar && pShowLabelVar->isInteger() && pShowLabelVar->GetInteger() &&
           !bLabelsOff;
}

void ZQMAPLAYER::SetLabelsShown(int bValue)
{
    // Changes only the variable: while following, labels stay hidden as long as bLabelsOff is set.
    if (pShowLabelVar)
        pShowLabelVar->SetInteger(bValue);
}

int ZQMAPLAYER::IsAutoZoomOn()
{
    ZQUIVAR* pVar = APPSTATE::FindVariable("bMapAutoZoom");
    return pVar && pVar->isInteger() && pVar->GetInteger();
}

int ZQMAPLAYER::GetRouteEntryDirection() const
{
    if (!pRouteEntry)
        return 0;
    return pRouteEntry->GetDrivingSide();
}

void ZQMAPLAYER::ClearPixelMask()
{
    // The flag saves repeated clearing, so code that writes to the mask must reset it, or the next
    // clear is skipped and old cells remain.
    if (bMaskCleared || !pPixelMask)
        return;
    // The byte count comes from the current size, so the mask must have been allocated for that
    // same size.
    memset(pPixelMask, 0, size_t(ZQVECTORLAYER::nW * ZQVECTORLAYER::nH + 3) / 4);
    bMaskCleared = 1;
    // The last frame's last thick line is gone with its mask: a dot at its end is new.
    nLastDotType = -1;
}

// ---- Helpers ------------------------------------------------------------------------------

int RectsOverlap(const ZQPOINT& a1, const ZQPOINT& a2, const ZQPOINT& b1, const ZQPOINT& b2)
{
    // Sorting each pair first lets the corners come in any order.
    int32_t aLeft = a1.x < a2.x ? a1.x : a2.x, aRight = a1.x < a2.x ? a2.x : a1.x;
    int32_t aLow = a1.y < a2.y ? a1.y : a2.y, aHigh = a1.y < a2.y ? a2.y : a1.y;
    int32_t bLeft = b1.x < b2.x ? b1.x : b2.x, bRight = b1.x < b2.x ? b2.x : b1.x;
    int32_t bLow = b1.y < b2.y ? b1.y : b2.y, bHigh = b1.y < b2.y ? b2.y : b1.y;
    // Shared edges count as overlap: x ranges 0..10 and 10..20 pass, 0..10 and 11..20 do not. Both
    // axes must pass.
    return aLeft <= bRight && bLeft <= aRight && aLow <= bHigh && bLow <= aHigh;
}

double RadToDeg(double x)
{
    return x * 180 / 3.14159265358979323846;
}
