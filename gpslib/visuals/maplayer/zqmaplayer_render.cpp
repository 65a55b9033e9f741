// The map view's frames: the queue of active layers built from the map files in view, the
// renderers run over it into the back frame, idle refinement of still frames, and the choice of
// which of the three frames the window shows (the completed front frame, the back frame with
// the front frame shifted over it while a moved map is refined, or the composite).
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/maptracks.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/mapviewservices.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/sprites/bitmap/zqbitmap.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/modules/layers/2dvector/zqrasterizer.h"
#include "lumora/modules/layers/2dvector/zqrenderbuf.h"
#include "lumora/modules/zqui/zquiscreen.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqos.h"

#include <cstring>
#include <utility>

// Draws a map frame in stages and picks the picture for the window. When a frame was requested,
// Render draws the queue into the back frame's pixels; for a still map the queue then passes to
// pCurrentIdleLayer. IdleStep works through it in small steps, called by Render within a time
// budget or by IdleFrameStep between paints, and returns 0 once the labels are finished. The
// caller then swaps back and front pixels and sets bFrameComplete and bShiftable, which steer the
// next paint. ResetRender must run before a new pass, as it drops the queue and label work of the
// last one.
static const uint32_t IDLE_BUDGET_MS = 100;  // refinement inside one paint
static const int SHIFT_SCALE_LIMIT = 500000; // above it a moved frame is not shifted
// Bounds the per-level file table in BuildActiveLayers; further files of a level beyond the 250th
// are left out of the frame.
static const int MAX_FILES_PER_LEVEL = 250;

ZQPIXEL* ZQMAPLAYER::FramePixels(ZQSPRITE* pFrame)
{
    // Each link of the chain may be missing; a null result means there is no picture, and callers
    // test for that.
    return pFrame && pFrame->pBase && pFrame->pBase->pBmp ? pFrame->pBase->pBmp->pData : nullptr;
}

int ZQMAPLAYER::IsBusy() const
{
    return pScreen && (pScreen->bBusy & 1);
}

void ZQMAPLAYER::SetBusy(int bBusy)
{
    // Without a screen the flag cannot be kept: IsBusy stays 0 and the refinement loop in Render
    // does not run.
    if (!pScreen)
        return;
    // Only bit 0 is touched, so other bits in bBusy survive.
    if (bBusy)
        pScreen->bBusy |= 1;
    else
        pScreen->bBusy &= ~1;
}

// Completion swaps the two pictures' pixels; nothing is copied.
void ZQMAPLAYER::ExchangeFrames()
{
    // The sprites stay in place and only their pixel pointers change hands. An address of the back
    // pixels taken before the swap therefore points to the front picture afterwards and has to be
    // fetched again.
    if (FramePixels(pFrontFrame) && FramePixels(pBackFrame))
        std::swap(pFrontFrame->pBase->pBmp->pData, pBackFrame->pBase->pBmp->pData);
}

// ---- Size and buffers ---------------------------------------------------------------------

void ZQMAPLAYER::SetSize(int w, int h)
{
    // An unchanged size returns early only if the frames already exist, so the first call goes
    // through in any case.
    if (w == ZQVECTORLAYER::nW && h == ZQVECTORLAYER::nH && pFrontFrame)
        return;
    ZQVECTORLAYER::SetSize(w, h);
    nLayerWidth = w;
    nLayerHeight = h;
    CreateFrameBuffers();
    // The buffers have just been made anew, so the drawing target must be taken from them again.
    pTargetPixels = FramePixels(pBackFrame);
    nTargetStride = w;
    // The new buffers hold no finished frame, so nothing may be shifted or shown as complete until
    // the next pass ends.
    bShiftable = 0;
    bFrameComplete = 0;
    UpdateView();
    Refresh(0);
}

void ZQMAPLAYER::FreeRenderBuffer()
{
    // The writers were built on pFrameRenderBuf, so they are deleted before it.
    for (ZQRENDERER*& pWriter : apSpanWriters) {
        delete pWriter;
        pWriter = nullptr;
    }
    delete pFrameRenderBuf;
    pFrameRenderBuf = nullptr;
    // These slots are copies of the pointers in apSpanWriters, which are already deleted. They are
    // only cleared; deleting them too would free the writers twice.
    for (ZQRENDERER*& pSlot : pRenderers)
        pSlot = nullptr;
    pRenderBuf = nullptr;
}

// The row view of the back frame and the span writers of the six fill modes; made again
// only when the layer's size changes.
void ZQMAPLAYER::MakeRenderBuffer(ZQPIXEL* pBack)
{
    const int w = ZQVECTORLAYER::nW, h = ZQVECTORLAYER::nH;
    if (pFrameRenderBuf && nRenderBufWidth == w && nRenderBufHeight == h) {
        // With the size unchanged only the pixel address is renewed, since ExchangeFrames may have
        // swapped it after the last frame. The row length is in bytes at two per pixel: a width of
        // 480 gives 960.
        pFrameRenderBuf->Attach(pBack, w, h, w * 2);
        return;
    }
    FreeRenderBuffer();
    pFrameRenderBuf = new ZQRENDERBUF(pBack, w, h, w * 2);
    nRenderBufWidth = w;
    nRenderBufHeight = h;
    SetGammaEvenOdd();
    ZQASSERT(apSpanWriters[ZQRENDERER_SOLID] == nullptr);
    apSpanWriters[ZQRENDERER_SOLID] = new ZQSPANRENDERER(pFrameRenderBuf, ZQSPAN_SOLID);
    apSpanWriters[ZQRENDERER_AA] = new ZQSPANRENDERER(pFrameRenderBuf, ZQSPAN_COVERBLEND);
    apSpanWriters[ZQRENDERER_TEXTURE] = new ZQPATTERNRENDERER(pFrameRenderBuf, ZQPATTERN_COPY);
    apSpanWriters[ZQRENDERER_TEXTURE_AA] = new ZQPATTERNRENDERER(pFrameRenderBuf, ZQPATTERN_BLEND);
    apSpanWriters[ZQRENDERER_ALPHA] = new ZQSPANRENDERER(pFrameRenderBuf, ZQSPAN_ALPHABLEND);
    apSpanWriters[ZQRENDERER_AA2] = new ZQSPANRENDERER(pFrameRenderBuf, ZQSPAN_COVERBLEND);
    pRenderBuf = pFrameRenderBuf;
    for (int i = 0; i < ZQRENDERER_COUNT; i++)
        pRenderers[i] = apSpanWriters[i];
}

// Drawing goes to the window buffer at the layer's position.
void ZQMAPLAYER::TargetWindow(ZQPAINTDATA* pPaint)
{
    // The window's row step is in bytes, the pointer arithmetic in pixels. With a step of 960 and
    // the layer at x 10, y 20, the start lies 20 * 480 + 10 = 9610 pixels into the window.
    const int nRow = pPaint->nRowStep / 2;
    pTargetPixels = pPaint->pPixels + ptrdiff_t(ZQVECTORLAYER::nY) * nRow + ZQVECTORLAYER::nX;
    nTargetStride = nRow;
}

// ---- The frame ----------------------------------------------------------------------------

void ZQMAPLAYER::Paint(ZQPAINTDATA* pPaint)
{
    Render(pPaint);
}

// The block that draws a new frame runs only if one was requested. The rest runs on each paint: it
// picks a picture, copies it to the window and draws the overlays on top, so a plain repaint costs
// little more than the copy.
void ZQMAPLAYER::Render(ZQPAINTDATA* pPaint)
{
    // 1-3.
    nStatLayers = nStatEdges = nStatOutlines = 0;
    nStatCacheHits = 0;
    nStatRoadEntries = nStatAreaItems = 0;
    nStatCacheFigure = theGeoDB ? theGeoDB->nObjectCount : 0;
    SoundUpdate();
    bMaskCleared = 0;
    if (bAutoRefresh && bFrameRequested) {
        bNewPosition = 0;
        dSnapshotHeading = GetViewRecord()->dHeading;
        gcSnapshotPosition = GetViewRecord()->gcPosition;
    }
    ReleaseCacheEntry();
    LoadResources();
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    auto Icons = [pProfile](const char* szName) {
        return pProfile && pProfile->FindIcon(szName) ? pProfile->GetIconList(szName) : nullptr;
    };
    pTextureIcons = Icons("__shape_texture");
    pSkyIcons = Icons("__bmp_sky");
    pSunIcons = Icons("__bmp_sun");
    pPaintTarget = pPaint;
    ZQPIXEL* pBack = FramePixels(pBackFrame);
    // Without a new request the back frame is shown only while the last frame is unfinished.
    int bShowBack = !bFrameComplete;
    if (bFrameRequested && pBack) {
        // 5-7. The back frame is shown unless the frame completes inside this paint.
        bShowBack = 1;
        bFrameComplete = 0;
        // The request is cleared before drawing starts, so one raised while the frame is being
        // drawn stays set for the next paint.
        bFrameRequested = 0;
        // An unfinished pass belongs to the former view; its queue and label state must be gone
        // before a new queue is built.
        ResetRender();
        AnalyseViewChange();
        pTargetPixels = pBack;
        nTargetStride = ZQVECTORLAYER::nW;
        nPointsHandedOn = 0;
        // The variable is looked up once, and a null result is kept as well.
        if (!bTextureFillLooked) {
            pTextureFillVar = pScreen ? pScreen->FindVar("bMapTextureFill") : nullptr;
            bTextureFillLooked = 1;
        }
        MakeRenderBuffer(pBack);
        // 8.
        const int bTexture = pTextureIcons && pTextureFillVar && pTextureFillVar->isInteger() &&
                             pTextureFillVar->GetInteger();
        pPatternSprite = bTexture ? pTextureIcons : nullptr;
        // A moving map gets the plain fill modes, a still one the blended ones and the refinement
        // below. For the still one the centre is stored too, so that IdleFrameStep can assert the
        // view has not moved since.
        bStillFrame = bMoving ? 0 : 1;
        if (bMoving) {
            SetFillMode(bTexture ? ZQFILLMODE_TEXTURE : ZQFILLMODE_SOLID);
        } else {
            SetFillMode(bTexture ? ZQFILLMODE_TEXTURE_AA : ZQFILLMODE_AA);
            gcCenterLabelRenderStart = gcCenter;
        }
        // 9-10.
        nPatternOriginX = nGridPhaseX;
        nPatternOriginY = nGridPhaseY;
        BuildActiveLayers();
        if (apRenderers[RENDERER_ROUTE])
            apRenderers[RENDERER_ROUTE]->Init();
        if (apRenderers[RENDERER_BACKGROUND])
            apRenderers[RENDERER_BACKGROUND]->Draw(nullptr);
        // 11.
        for (ACTLAYER* pEntry = pActLayer; pEntry; pEntry = pEntry->pNext) {
            nStatLayers++;
            ZQASSERT(pEntry->nType >= 0 && pEntry->nType < RENDERER_NUM);
            // Neither type is drawn in this loop. Label entries stay queued for IdleStep; area
            // entries stay until the queue is freed or IdleStep drops them.
            if (pEntry->nType == RENDERER_LABEL || pEntry->nType == RENDERER_AREA)
                continue;
            if (apRenderers[pEntry->nType])
                apRenderers[pEntry->nType]->Draw(pEntry);
        }
        // 12.
        if (bStillFrame && bMaskCleared)
            SoftenMaskEdges();
        if (apRenderers[RENDERER_ROUTE])
            apRenderers[RENDERER_ROUTE]->Draw(nullptr);
        if (bStillFrame && bMaskCleared)
            SoftenMaskEdges();
        // From here the queue belongs to a pass under way; ResetRender frees queues only while
        // this flag is 0.
        bRenderReset = 0;
        if (bMoving) {
            // 13.
            ActLayerFreeQueue(pActLayer);
            // A moving map is not refined, so bFrameComplete stays 0 and the back frame is shown
            // as it is.
            pActLayer = nullptr;
            ResetRender();
        } else {
            // 14.
            pCurrentIdleLayer = pActLayer;
            // The entries now belong to pCurrentIdleLayer. Without clearing pActLayer, the cleanup
            // at the end of Render would free them while IdleStep still needs them.
            pActLayer = nullptr;
            if (LABELRENDERER* pLabels = Labels())
                pLabels->BeginPass();
            SetBusy(1);
            if (bAutoRefresh) {
                const uint32_t nStart = ZQOSGetTickCount();
                const int nFillMode = GetFillMode();
                SetFillMode(ZQFILLMODE_ALPHA);
                SoundUpdate();
                // At least one step runs, and the time is checked only between steps. The unsigned
                // difference holds when the tick count wraps: from 4294967290 to 50 it gives 56.
                // If the budget runs out, the busy bit stays set and IdleFrameStep can carry on.
                while (IsBusy() && ZQOSGetTickCount() - nStart < IDLE_BUDGET_MS) {
                    SoundUpdate();
                    if (IdleStep())
                        continue;
                    // IdleStep returned 0, so the frame is done. ResetRender clears the busy bit,
                    // which ends the loop after the swap, and the front frame is shown in this
                    // same paint.
                    ResetRender();
                    bFrameComplete = 1;
                    bShiftable = 1;
                    gcCenterShown = gcCenter;
                    bShowBack = 0;
                    ExchangeFrames();
                }
                SoundUpdate();
                SetFillMode(nFillMode);
            }
        }
    }
    TargetWindow(pPaint);
    // 16.
    if (bMoving)
        MarkFullRedraw();
    else
        ClearFullRedraw();
    // 17.
    const int bComposite = bAutoRefresh && bUseComposite;
    if (bComposite) {
        // An unfinished frame leaves the composite untouched, so the window keeps showing the last
        // completed picture until the new one is ready.
        if (bFrameComplete)
            ComposeFrame();
        BlitFrame(pPaint, pCompositeFrame);
    } else {
        ShowFrame(pPaint, bShowBack);
    }
    // 18-20.
    TargetWindow(pPaint);
    // Everything from here on goes straight to the window, so it has to follow the copying of the
    // frame, which would cover it.
    if (apRenderers[RENDERER_DEBUG])
        apRenderers[RENDERER_DEBUG]->Draw(nullptr);
    DrawOverlays(pPaint, 0);
    DrawSearchProgress();
    DrawScaleBar(pPaint);
    AcquireCacheEntry();
    ActLayerFreeQueue(pActLayer);
    pActLayer = nullptr;
    if (apRenderers[RENDERER_MODEL3D])
        apRenderers[RENDERER_MODEL3D]->Draw(nullptr);
}

// The back frame, with the last completed frame over it shifted to the new centre while only
// the centre moved; or the completed front frame.
void ZQMAPLAYER::ShowFrame(ZQPAINTDATA* pPaint, int bShowBack)
{
    if (!bShowBack) {
        BlitFrame(pPaint, pFrontFrame);
        return;
    }
    // The back frame goes down first and fills the strips along the edges that the shifted front
    // frame does not reach.
    BlitFrame(pPaint, pBackFrame);
    // At double resolution the limit is halved to 250000.
    const int nLimit = IsDoubleResolution() ? SHIFT_SCALE_LIMIT / 2 : SHIFT_SCALE_LIMIT;
    if (!bShiftable || nViewMode != MAPVIEW_2D || nScale >= nLimit || !FramePixels(pFrontFrame))
        return;
    int nOldX, nOldY, nNewX, nNewY;
    // Both centres are projected with the current view, so their difference is the movement on
    // screen, in 256ths of a pixel.
    GeoToScreen24(&nOldX, &nOldY, gcCenterShown.x, gcCenterShown.y);
    GeoToScreen24(&nNewX, &nNewY, gcCenter.x, gcCenter.y);
    // Adding 127 before the shift rounds to the nearest pixel, with halves going down: a
    // difference of 640, or 2.5 pixels, gives 767 >> 8 = 2, while 641 gives 3.
    const int dx = (nNewX - nOldX + 127) >> 8, dy = (nNewY - nOldY + 127) >> 8;
    ZQRECT rc;
    const ZQRECT rcLayer = {ZQVECTORLAYER::nX, ZQVECTORLAYER::nY,
                            ZQVECTORLAYER::nX + ZQVECTORLAYER::nW,
                            ZQVECTORLAYER::nY + ZQVECTORLAYER::nH};
    // The shifted frame must stay inside both the layer and the area being repainted; if they do
    // not meet, there is nothing left to draw.
    if (!IntersectRect(&rc, &pPaint->rcClip, &rcLayer))
        return;
    ZQBLITCLIP clip = {
        dx - ZQVECTORLAYER::nX, dy - ZQVECTORLAYER::nY, rc.top, rc.left, rc.right, rc.bottom};
    BlitSprite(pPaint, pFrontFrame, &clip);
}

void ZQMAPLAYER::BlitFrame(ZQPAINTDATA* pPaint, ZQSPRITE* pFrame)
{
    ZQPIXEL* pPixels = FramePixels(pFrame);
    if (!pPixels)
        return;
    const int w = pFrame->pBase->pBmp->SizeX, h = pFrame->pBase->pBmp->SizeY;
    // Only if a frame row is as long as a window row and both start at column 0 can several rows
    // go in one memcpy. Whole rows are copied, so the clip's left and right edges play no part
    // here.
    if (w * 2 == pPaint->nRowStep && ZQVECTORLAYER::nX == 0) {
        // Rows of the window's stride: the rows inside the repainted band in one block.
        const int nTop = std::max(int(pPaint->rcClip.top), ZQVECTORLAYER::nY);
        // With the layer at y 40, 400 rows high, and a clip from 0 to 200, rows 40 to 199 of the
        // window receive rows 0 to 159 of the frame.
        const int nBottom = std::min(int(pPaint->rcClip.bottom), ZQVECTORLAYER::nY + h);
        if (nBottom <= nTop)
            return;
        memcpy(pPaint->pPixels + ptrdiff_t(nTop) * w,
               pPixels + ptrdiff_t(nTop - ZQVECTORLAYER::nY) * w,
               size_t(nBottom - nTop) * size_t(w) * sizeof(ZQPIXEL));
        return;
    }
    BlitSprite(pPaint, pFrame, nullptr);
}

// ---- The queue ----------------------------------------------------------------------------

namespace
{
// Hands an area enumeration's finds to the layer's own callback.
class AREAKINDS : public AREAENUMERATOR
{
public:
    explicit AREAKINDS(ZQMAPLAYER* p) : pLayer(p) {}
    void OnArea(GEODB* pDB, DBFile* pFile, const AREATREENODE* pLeaf, int32_t x0, int32_t y0,
                int32_t x1, int32_t y1) override
    {
        pLayer->OnAreaFound(pDB, pFile, pLeaf, x0, y0, x1, y1);
    }
    ZQMAPLAYER* pLayer;
};
} // namespace

void ZQMAPLAYER::OnAreaFound(GEODB*, DBFile*, const AREATREENODE* pArea, int32_t, int32_t, int32_t,
                             int32_t)
{
    // Codes collect as bits over all areas of one file: code 0 sets bit 1, code 2 sets bit 2, code
    // 1 sets both. Finding codes 0 and 2 therefore gives 3, the same as code 1 alone. The caller
    // clears nAreaKinds before each file.
    switch (pArea->code) {
    case 0:
        nAreaKinds |= 1;
        break;
    case 1:
        nAreaKinds |= 3;
        break;
    case 2:
        nAreaKinds |= 2;
        break;
    default:
        break;
    }
}

// Whether the map holds a background-area tree of level 0.
static bool HasLevel0Tree(DBFile* pFile)
{
    SAREAHEADER* pDir = theGeoDB->GetTreeDirectory(pFile->nFileNumber);
    if (!pDir)
        return false;
    // The level count is read before the release, after which pDir must not be used.
    const bool bHas = pDir->nLevels > 0;
    theGeoDB->ReleaseObject(pDir);
    return bHas;
}

void ZQMAPLAYER::BuildActiveLayers()
{
    if (!theGeoDB || theGeoDB->lDBFiles.GetCount() == 0)
        return;
    const int32_t s = GetDetailScale();
    const GEOCOORD nw(gcViewBox[0].x, gcViewBox[0].y), se(gcViewBox[1].x, gcViewBox[1].y);
    static const int32_t DEG_180 = 180 * MAP_UNITS_PER_DEGREE;
    static const int32_t DEG_90 = 90 * MAP_UNITS_PER_DEGREE;
    AREAKINDS finder(this);
    DBFile* aapSelected[GDB_MAPLEVELS][MAX_FILES_PER_LEVEL];
    int anSelected[GDB_MAPLEVELS] = {};
    for (int nLevel = GDB_MAPLEVELS - 1; nLevel >= 0; nLevel--) {
        // anLevelEnd holds the index after each level's last file. With ends 3 and 8, level 0 has
        // files 0 to 2 and level 1 has files 3 to 7.
        const int nFirst = nLevel == 0 ? 0 : theGeoDB->anLevelEnd[nLevel - 1];
        for (int i = nFirst; i < theGeoDB->anLevelEnd[nLevel]; i++) {
            DBFile* pFile = theGeoDB->lDBFiles.Get(i);
            const int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X1));
            const int32_t y1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1));
            const int32_t x2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X2));
            const int32_t y2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2));
            // In a wrapped view the visible parts lie west of nw and east of se, so only a box
            // strictly between the two is hidden. The area search below visits the same two parts
            // separately.
            if (bWrapView) {
                // The box encloses the hidden hemisphere.
                if (std::min(x1, x2) > nw.gpHorizontal && std::max(x1, x2) < se.gpHorizontal)
                    continue;
            } else if (!RectsIntersect(GEOCOORD(x1, y1), GEOCOORD(x2, y2), nw, se)) {
                continue;
            }
            const VISUALCONFIG* pStyle = pFile->pStyle;
            // A file without a style, or whose nMaxZoom is below the detail scale, adds nothing to
            // the frame.
            if (!pStyle || pStyle->nMaxZoom < s)
                continue;
            if (s <= pStyle->nFullCoverScale) {
                nAreaKinds = 0;
                if (bWrapView) {
                    theGeoDB->EnumAreas(pFile, GEOCOORD(-DEG_180, DEG_90),
                                        GEOCOORD(nw.gpHorizontal, -DEG_90), 0, &finder);
                    theGeoDB->EnumAreas(pFile, GEOCOORD(se.gpHorizontal, DEG_90),
                                        GEOCOORD(DEG_180, -DEG_90), 0, &finder);
                } else {
                    theGeoDB->EnumAreas(pFile, nw, se, 0, &finder);
                }
                // No area found can mean that the file has no area tree at all. Such a file is
                // treated as covering the view, or it would be dropped below.
                if (nAreaKinds == 0 && !HasLevel0Tree(pFile))
                    nAreaKinds = 3;
                // Kinds 1 and 3 keep the file. Kind 0, a tree with nothing found in view, and kind
                // 2 drop it.
                if (nAreaKinds != 1 && nAreaKinds != 3)
                    continue;
            }
            if (anSelected[nLevel] < MAX_FILES_PER_LEVEL)
                aapSelected[nLevel][anSelected[nLevel]++] = pFile;
        }
    }
    ActLayerFreeQueue(pActLayer);
    pActLayer = nullptr;
    // Tracks come last in the queue: shown ones, and the one being recorded (not stored yet).
    for (int i = 0; i < MapViewGetTrackCount(); i++) {
        const MAPTRACK* pTrack = MapViewGetTrack(i);
        if (!pTrack || pTrack->nPointCount <= 0 || (pTrack->nRowId >= 0 && !pTrack->bVisible))
            continue;
        ACTLAYER* pEntry = new ACTLAYER(RENDERER_TRACK);
        pEntry->pObject = pTrack;
        pEntry->pNext = pActLayer;
        pActLayer = pEntry;
    }
    // New entries go to the head of the queue, so drawing runs in the reverse of this order: level
    // 0 before the higher levels, and within a level the areas, then the 3D entry, then the style
    // layers.
    for (int nLevel = GDB_MAPLEVELS - 1; nLevel >= 0; nLevel--) {
        for (int i = 0; i < anSelected[nLevel]; i++)
            pActLayer = theGeoDB->AddStyleLayers(s, s, aapSelected[nLevel][i], pActLayer);
        if (anSelected[nLevel]) {
            ACTLAYER* pRoads3D = new ACTLAYER(RENDERER_POLYGON3D);
            pRoads3D->pNext = pActLayer;
            pActLayer = pRoads3D;
        }
        for (int i = 0; i < anSelected[nLevel]; i++)
            pActLayer = theGeoDB->AddAreaLayer(s, aapSelected[nLevel][i], pActLayer, 0);
    }
}

// ---- Idle refinement ----------------------------------------------------------------------

LABELRENDERER* ZQMAPLAYER::Labels() const
{
    return dynamic_cast<LABELRENDERER*>(apRenderers[RENDERER_LABEL]);
}

void ZQMAPLAYER::ResetRender()
{
    // The flag keeps queues from being freed again when no pass has started since the last reset.
    // The label renderer is reset and the busy bit cleared on each call.
    if (!bRenderReset) {
        ActLayerFreeQueue(pCurrentIdleLayer);
        pCurrentIdleLayer = nullptr;
        ActLayerFreeQueue(pActLayer);
        pActLayer = nullptr;
    }
    if (LABELRENDERER* pLabels = Labels())
        pLabels->Reset();
    bRenderReset = 1;
    SetBusy(0);
}

// Label entries are collected one step at a time; entries of other types are done by now.
// Once the queue is empty the label pass finishes (icons, order, placement) step by step.
int ZQMAPLAYER::IdleStep()
{
    LABELRENDERER* pLabels = Labels();
    while (pCurrentIdleLayer) {
        ZQASSERT(pCurrentIdleLayer->nType >= 0 && pCurrentIdleLayer->nType < RENDERER_NUM);
        // Label entries wait for a pass under way; without one they are dropped like the rest.
        if (pCurrentIdleLayer->nType == RENDERER_LABEL && pLabels && pLabels->bPassActive)
            break;
        ACTLAYER* pNext = pCurrentIdleLayer->pNext;
        delete pCurrentIdleLayer;
        pCurrentIdleLayer = pNext;
    }
    // Without a label renderer there is nothing to refine, and the 0 reports the frame as finished
    // at once.
    if (!pCurrentIdleLayer)
        return pLabels ? pLabels->FinishStep() : 0;
    // pLabels cannot be null here, because the loop above stops at an entry only if a label
    // renderer has an active pass. Phase 0 means the entry has not been begun, so BeginEntry is
    // not repeated on later steps.
    if (pLabels->nEntryPhase == 0)
        pLabels->BeginEntry(pCurrentIdleLayer);
    if (pLabels->Step())
        return 1;
    // The label renderer closes the entry while it still exists; only then is it unlinked and
    // deleted. The result is 1 even after the last entry, as the finishing steps come in later
    // calls.
    pLabels->EndEntry();
    ACTLAYER* pNext = pCurrentIdleLayer->pNext;
    delete pCurrentIdleLayer;
    pCurrentIdleLayer = pNext;
    return 1;
}

void ZQMAPLAYER::IdleFrameStep()
{
    // Between paints the target is the window, where Render left it. The step must draw into the
    // back frame, so the target is switched and put back at the end.
    ZQPIXEL* pSavedPixels = pTargetPixels;
    const int nSavedStride = nTargetStride;
    pTargetPixels = FramePixels(pBackFrame);
    nTargetStride = ZQVECTORLAYER::nW;
    if (!IdleStep()) {
        ExchangeFrames();
        // The labels were placed for the centre stored when the frame was drawn; a view moved
        // since then would not match the picture.
        ZQASSERT(gcCenter.x == gcCenterLabelRenderStart.x &&
                 gcCenter.y == gcCenterLabelRenderStart.y);
        gcCenterShown = gcCenter;
        bFrameComplete = 1;
        bShiftable = 1;
        // After the swap the row view still points to what is now the front picture, so it is
        // attached to the new back pixels.
        if (pFrameRenderBuf)
            pFrameRenderBuf->Attach(FramePixels(pBackFrame), ZQVECTORLAYER::nW, ZQVECTORLAYER::nH,
                                    ZQVECTORLAYER::nW * 2);
        if (bAutoRefresh) {
            // From now on Render shows the composite in automatic refresh. ComposeFrame has to
            // follow the swap, because it copies the front frame.
            bUseComposite = 1;
            UpdateView();
            ComposeFrame();
        } else {
            bUseComposite = 0;
        }
        // This clears the busy bit, and the invalidation asks for the paint that brings the
        // finished frame to the window.
        ResetRender();
        ZQVECTORLAYER::Invalidate();
    }
    pTargetPixels = pSavedPixels;
    nTargetStride = nSavedStride;
}

void ZQMAPLAYER::ComposeFrame()
{
    ZQPIXEL* pFront = FramePixels(pFrontFrame);
    ZQPIXEL* pComposite = FramePixels(pCompositeFrame);
    if (!pFront || !pComposite)
        return;
    // The copy takes the layer's width times height, so both frames must have that size, as
    // SetSize arranges by making the buffers after the size is set.
    memcpy(pComposite, pFront,
           size_t(ZQVECTORLAYER::nW) * size_t(ZQVECTORLAYER::nH) * sizeof(ZQPIXEL));
    // The overlays are drawn into it here once the cursor and vehicle pass exists.
}
