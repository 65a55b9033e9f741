#pragma once
// The interactive map of the main screen. One object is at once the scriptable UI layer "MAP",
// the vector layer whose paint draws a map frame, the receiver of the map database's area
// lists, the POI view page, the camera (with the embedded view clip region) and the pins the
// settings clear. It owns the twelve renderers (null until each lands; null ones are skipped),
// the three RGB565 frame buffers, the pixel mask, the pins and the cursor's script variables.
// The main screen creates exactly one, owns it and drives it; main thread only. Missing script
// variables fall back to their defaults; unreadable pin rows are dropped.
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/visuals/maplayer/poiview.h"
#include "gpslib/visuals/maplayer/zqmaplayer_render_3dmath.h"
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_polygon.h"
#include "lumora/modules/zqui/zquilayer.h"

class ZQDISPLAY;
class ZQRENDERBUF;
class ZQSPRITE;
class ZQTTFFONT;
class ZQUISCREEN;
class ZQUISPRITE;
class ZQUIVAR;
class ZQUI_VECTOR_TEXT;
class HISTORYITEM;
class HISTORYITEM_POSITION;
class LABELRENDERER;

enum {
    MAPLAYER_POINT_BUFFER = 12500, // eight-byte points of the polygon renderer
    MAPLAYER_TEXT_CHARS = 200,
    ARROW_VERTICES = 32,
};

// A vertex of the vehicle and turn arrows: map units, and metres above the ground.
struct ARROWVERTEX {
    int32_t x, y, z;
};

struct MAPTURNRECORD;
struct ZQBLITCLIP;
class ZQSPANRENDERER;

// A 3D model asked for at a map position by the label pass; the model renderer makes it.
struct POIMODELREQUEST {
    int32_t x, y;
    int32_t nRotation; // low 16 bits, 4096 per turn
    int32_t nType;     // 0..99
};

// What the renderers hand the map view to draw, call by call and in map units, as the view
// takes it (before projection, clipping and recording): a bench records a frame here to draw
// it again with another rasterizer. The program sets none.
class MAPDRAWOBSERVER
{
public:
    virtual ~MAPDRAWOBSERVER() = default;
    virtual void NewPolygon() = 0;
    virtual void PolygonPoint(int32_t x, int32_t y, bool bMove) = 0;
    virtual void Fill(int r, int g, int b, int nAlpha, int nPattern) = 0;
    virtual void NewLine(ZQPIXEL nColor, int nWidth) = 0;
    virtual void LinePoint(int32_t x, int32_t y, bool bMove) = 0;
    virtual void EndLine() = 0;
    virtual void RoadSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int nType,
                             ZQPIXEL nFill, ZQPIXEL nOutline) = 0;
};

// The area receiver of the map database, as the layer's list-holder part.
class LISTHOLDERBASE : public LISTHOLDER
{
};

class ZQMAPLAYER : public ZQUILAYER,
                   public ZQVECTORLAYER,
                   public LISTHOLDERBASE,
                   public POIVIEW,
                   public ZQMAPCAMERA,
                   public MAPPINS
{
public:
    ZQMAPLAYER(ZQUIOBJECT* pScreenObj, ZQUISCREEN* pOwnerScreen, ZQDISPLAY* pDisplay,
               ALGORITHMSERVICE* pAlgo, int bOwnsAlgo);
    ~ZQMAPLAYER() override;

    // Frame buffers and the pixel mask at the layer's size.
    void CreateFrameBuffers();

    // ---- Steering (zqmaplayer_control.cpp) ----
    // The camera setters keep their limits; a change from the user ends the automatic mode it
    // contradicts (follow, heading-up, north-up, automatic zoom or tilt) and re-arms the
    // automatic return to following.
    void SetZoom(int nNewScale, int bFromUser, double dRealScale);
    void SetZoomReal(double dRealScale); // halved on double-resolution screens
    void SetRotation(uint32_t nNewRotation, int bFromUser);
    void SetPerspective(int nNewTilt, int bFromUser);
    void SetCenter(int32_t x, int32_t y, int bFromUser);
    void ZoomToRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Refresh(int bAutomatic) override;
    int IsFrameComplete() const { return bFrameComplete && !bFrameRequested; }
    // Runs the follow or grabbed scripts of the screen for the current follow state.
    void SetupFollowMode();
    void SetMapMode(int nMode); // 0 navigate, 1 browse; anything else is fatal
    void SetAlignNorth(int bOn);
    // Heading-up, north-up and the overview in a circle.
    void ToggleNorthLock();
    void SetOverview(int bOn, int bRefresh);
    void SaveView();
    void RestoreView();
    void Store2D3DSetting(int b2D);
    // The automatic view of the position step: speed smoothing, then the four steps below.
    void UpdateAutoView();
    // The layer's tick from the main screen: resources, the GPS link's state, a pending
    // refresh, the cursor's animation, the long press, the automatic return to following and
    // the route search's progress text.
    void TimerStep();
    // The main screen's slow work, every sixth tick: night colours by the sun.
    void SlowTick();
    void UpdateProgressText();

    // ---- The automatic view (zqmaplayer_control.cpp) ----
    // dt: milliseconds since the last step (at most 1000), -1 after a pause: jump at once.
    void AutoOverview(int dt);
    void FollowHeading(int dt);
    void AutoTilt(int dt);
    void AutoZoom(int dt);

    // ---- The cursor, pins and popups (zqmaplayer_cursor.cpp) ----
    void SetCursor(int32_t x, int32_t y, int bFromUser);
    void UpdateCursorHit(int bFromUser);
    void TestCursorHit(int nKind, int nIndex, int nExtra, int nCursorX, int nCursorY, int32_t x,
                       int32_t y, int* pBest);
    void UpdatePopupButtons(int bForce);
    void UpdateRouteButtons();
    int ToggleViaPoint();
    void TogglePin();
    int PutPinAtGps();
    void GotoNextPin();
    void RefreshItemsAtCursor();
    // The map POI record of a kind-1 item (the caller deletes it), or none.
    POIRECORD* GetPoiOfItem(const CURSORITEM* pItem);
    // The map POIs of the files whose POI layer shows them inside the box, as kind-1 items.
    void AddMapPoisAtCursor(const GEOCOORD& nw, const GEOCOORD& se);
    int EditOrViewSelectedPoi(ZQUIOBJECT* pListWidget, int bUserPoi);
    void UpdateCockpitInfo();
    // The cursor info popup closes until the cursor moves again.
    void CloseCursorInfo();
    void ShowCursorInfo();
    void SetCockpitLine(const char16_t* pText, int* pLine);

    // ---- Pen input (zqmaplayer_pen.cpp) ----
    int OnMouse(int nEvent, int x, int y) override;
    void TapAt(int x, int y);
    void CheckLongPress(); // from TimerStep
    void DragTo(int x, int y);
    // A shown track took a point: the next tick redraws the map and clears the flag.
    void SetTrackChanged() { bTrackChanged = 1; }
    int IsTrackChanged() const { return bTrackChanged; }

    int GetMapDetail();
    int GetDetailScale();
    int AreLabelsShown();
    void SetLabelsShown(int bValue);
    int IsAutoZoomOn();
    int GetRouteEntryDirection() const;
    void MarkFullRedraw() { bFullRedraw = 1; }
    void ClearFullRedraw() { bFullRedraw = 0; }
    int IsFullRedraw() const { return bFullRedraw; }
    void ClearPixelMask();

    // ZQUIOBJECT overrides
    int FindMember(const char* szName) override;
    int Invoke(ZQUIOBJECT* pCaller, int nId, ZQUIARGS& args) override;

    // ZQUILAYER overrides
    void FreeResources() override;
    void LoadResources() override;

    // ZQLAYER overrides
    void SetSize(int w, int h) override;
    void Paint(ZQPAINTDATA* pPaint) override; // Render
    void UpdateDirty() override {} // always repainted whole: no dirty rectangles of its own

    // ---- Frames (zqmaplayer_render.cpp) ----
    // Draws a requested frame into the back frame and shows the best complete one, with the
    // bars, into the paint's window buffer; a re-paint without a request only copies a frame.
    void Render(ZQPAINTDATA* pPaint);
    using ZQUILAYER::Render; // the UI layer's own, without a paint
    // The queue of active layers for the current camera, into pActLayer.
    void BuildActiveLayers();
    // What an area enumeration found: only the area's kind is read.
    void OnAreaFound(GEODB* pDB, DBFile* pFile, const AREATREENODE* pArea, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1);
    int IdleStep();                // one refinement step; non-zero while work remains
    LABELRENDERER* Labels() const; // renderer 5, or null
    void IdleFrameStep();          // from the main screen's idle frame while the screen is busy
    void ComposeFrame();
    void ResetRender(); // drops the kept queue and the label state; the screen is not busy
    // Copies a frame sprite into the paint's window buffer: one block when its rows have the
    // window's stride, else through the blitter.
    void BlitFrame(ZQPAINTDATA* pPaint, ZQSPRITE* pFrame);
    void DrawScaleBar(ZQPAINTDATA* pPaint);
    void DrawSearchProgress();
    int IsNear3DView();
    void SoftenMaskEdges();

    // ---- Map polygons and lines (zqmaplayer_render_blt.cpp) ----
    // Polygons: BltNewPolygon or BltBeginRecordPolygon, per contour BltMoveTo and BltLineTo,
    // then BltFill. Lines: BltNewLine or BltBeginRecordLine, BltLineMoveTo and BltLineLineTo,
    // then BltEndLine. Map units; in 2D each point is projected and handed on at once, in 3D
    // the nodes are clipped to the view quadrilateral first, so no point behind the eye is
    // projected.
    void BltNewPolygon();
    void BltBeginRecordPolygon(int nRecord);
    void BltMoveTo(int32_t x, int32_t y);
    void BltLineTo(int32_t x, int32_t y);
    void BltFill(int r, int g, int b, int nAlpha, int nPattern);
    void BltNewLine(ZQPIXEL nColor, int nWidth, int nStyle);
    void BltBeginRecordLine(int nRecord, ZQPIXEL nColor, int nWidth, int nStyle);
    void BltLineMoveTo(int32_t x, int32_t y);
    void BltLineLineTo(int32_t x, int32_t y);
    void BltEndLine();
    void SetPenColor(ZQPIXEL nColor);
    void SetPenWidth(int nWidth);
    void SetPenStyle(int nStyle);
    // Whether the segment is visible in the view quadrilateral; if so its ends become the
    // clipped ones.
    bool ClipSegment3D(ZQPOINT* p1, ZQPOINT* p2);
    void SetRouteClip();  // the view and clip box widened by the route line's width
    void ResetViewClip(); // back to the plain view
    // MAPCLIP_OUTSIDE, MAPCLIP_INSIDE or MAPCLIP_CROSSING with the crossed edges in *pMask.
    int ClassifyLine(int* pMask);
    bool ClipLineEdge(LINEMESH* pFrom, LINEMESH* pTo, int k);
    void DrawLineMesh(LINEMESH* pLine);

    // ---- The pixel mask and its brushes (zqmaplayer_mask.cpp) ----
    // Two bits per pixel of the current frame: 1 fill, 2 outline, 3 an outline later filled.
    // A fill always wins; an outline is written only where nothing was drawn yet, so roads
    // drawn in any order join cleanly. The unbounded plots are for brushes proved inside.
    void PlotFill(int x, int y, ZQPIXEL c);
    void PlotFillClipped(int x, int y, ZQPIXEL c);
    void PlotOutline(int x, int y, ZQPIXEL c);
    void PlotOutlineClipped(int x, int y, ZQPIXEL c);
    void PlotUnderClipped(int x, int y, ZQPIXEL c);
    void PlotBorderClipped(int x, int y, ZQPIXEL c);
    int GetMaskCell(int x, int y) const; // 0 outside the layer, else the cell + 1
    void DrawBrush(int nType, int x, int y, ZQPIXEL nFill, ZQPIXEL nOutline, int bBounded);
    void DrawThickLine(int x0, int y0, int x1, int y1, int nType, ZQPIXEL nFill, ZQPIXEL nOutline);
    void DrawThickLine6(int x0, int y0, int x1, int y1, ZQPIXEL nColor);
    // A road segment in map units, thinner on the far rows of the 3D view (row bands T[0..3]).
    void DrawRoadSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int nType, ZQPIXEL nFill,
                         ZQPIXEL nOutline, const int* pRowBands, int nSpanWidth);
    void DrawWideSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int nType, ZQPIXEL nFill,
                         ZQPIXEL nOutline);
    void FillQuad(const int* pX, const int* pY, ZQPIXEL c, int bStrong); // four corners
    void FillDisc(int x0, int y0, int nDiameter, ZQPIXEL c);
    void OutlineMask(ZQPIXEL c);
    static ZQPIXEL* FramePixels(ZQSPRITE* pFrame); // null without a picture
    int IsBusy() const;

    // ---- The route line (zqmaplayer_routeline.cpp) ----
    // The route renderer hands the route over as a chain of segments in map units; each is
    // moved to the driving side of pRouteEntry's map (unless bNoOffset), joined to the next at
    // the crossing of their moved centre lines and drawn as a band through the pixel mask.
    void AddRouteSegment(ZQPOINT a, ZQPOINT b, ZQPIXEL nColor, ZQPIXEL nColor2, int bReverse,
                         int bNoOffset);
    void FlushRouteLine();
    void ResetRouteLine() override;
    void DrawRouteJoin(ZQPOINT a1, ZQPOINT b1, const ZQPOINT* pNext, ZQPIXEL nColor,
                       ZQPIXEL nColor2, int bNoOffset, int bNextNoOffset);
    // Moves the segment sideways; *pDir and *pNormal get its scaled direction and normal.
    void OffsetRouteSegment(ZQPOINT* p, ZQPOINT* q, ZQPOINT* pDir, ZQPOINT* pNormal, int bNoOffset);
    void OffsetRouteSegmentInPlace(ZQPOINT* p, ZQPOINT* q, int bNoOffset);
    void DrawRouteSegment(ZQPOINT p0, ZQPOINT p1, ZQPIXEL nColor, ZQPIXEL nColor2);
    int RouteWidth2D() const;
    int RouteWidthAt(ZQPOINT p) const;
    // Cuts a 24.8 segment to the route clip box; false when nothing of it is left.
    bool ClipRouteSegment(int* x0, int* y0, int* x1, int* y1);
    void DrawRouteChevron(ZQPOINT pt, ZQPOINT dir, ZQPIXEL nColor);

    // ---- Overlays over the presented frame (zqmaplayer_overlays.cpp) ----
    // In order: cursor, pins, waypoint flags, GPS mark, in 3D sky and sun, then the vehicle
    // pass (haze, turn arrows, vehicle arrow, compass). bWholeBuffer: the paint is the whole
    // layer at offset 0.
    void DrawOverlays(ZQPAINTDATA* pPaint, int bWholeBuffer);
    // The cursor's zoom at the current scale: whole at town scales, smaller over a country.
    static const int32_t CURSOR_HALF_SCALE = 16000; // the scale as the styles read it
    static const int32_t CURSOR_THIRD_SCALE = 40000;
    DWORD CursorZoom() const;
    void DrawWaypointFlag(ZQPAINTDATA* pPaint, const ZQBLITCLIP* pClip, int32_t x, int32_t y,
                          int nKind);
    void DrawVehicle(ZQPAINTDATA* pPaint, const ZQBLITCLIP* pClip);
    void DrawTurnArrow(const MAPTURNRECORD& turn);
    void DrawVehicleArrow();
    void DrawCompass(ZQPAINTDATA* pPaint, const ZQBLITCLIP* pClip);
    // Appends origin + forward x a + side x b at height origin + unit x c (doubled on VGA).
    void AddArrowVertex(double a, double b, double c, const ARROWVERTEX& origin, const ZQPOINT& fwd,
                        const ZQPOINT& side, double dHeightUnit, ARROWVERTEX* pList, int* pCount);
    void FillArrow(const ARROWVERTEX* pList, int n, ZQPIXEL nColor, int bOutline, ZQPIXEL nOutline,
                   int nAlpha, int bShadow);
    // The phase of a pin's picture, the waypoint flags' zoom (1024 = 1:1) at a scale and a
    // turn arrow's alpha at a distance.
    static int PinPhase(int32_t nId, int nPhases);
    static int FlagZoom(int nScale);
    static int TurnArrowAlpha(int nDistance);
    // The space view's longitude test; always passed outside the space view.
    int PassesSpaceViewTest(int32_t x) const;
    void FreeOverlayTarget();

    // MAPPINS overrides
    void UpdatePinButtons() override { UpdatePopupButtons(1); }

    // ---- POI models (zqmaplayer_poi.cpp) ----
    // A model of a type at a position: only for a type the model list has, once per position.
    void RequestPoiModel(int32_t x, int32_t y, int32_t nRotation, int nType);
    // The model went out of range: the request leaves the list so it can be made again.
    void DropPoiModelRequest(POIMODELREQUEST* pRequest);
    // A user POI's own model into the model renderer's scene; false without that renderer.
    bool AddSceneNode(void* pNode);
    listof<POIMODELREQUEST> lPoiModelRequests{1};

    ZQUIVAR* pGPSHeadingVar = nullptr;
    ZQUIVAR* pNavMapDetailVar = nullptr;
    ZQUIVAR* pBrowseMapDetailVar = nullptr;
    int bRefreshPending = 0;
    int bTrackChanged = 0;             // a shown track grew since the last tick
    ZQSPRITE* pCursorSprite = nullptr; // the colour profile's, not owned
    int nCompassX = 20, nCompassY = 20;
    int nTickPhase = 0;
    ZQUISPRITE* pCircleSprite = nullptr; // owned
    ZQUISPRITE* pNorthLockSprite = nullptr;
    uint32_t nLastUserActionTick = 0;
    ZQUILISTMODEL* pCityZipModel = nullptr; // owned by their widgets
    ZQUILISTMODEL* pStreetModel = nullptr;
    ZQUIOBJECT* apMiniStatus[4] = {}; // the mini-status widgets the scripts named; not held
    int anMiniStatus[4] = {-1, -2, -2, -2};
    MAPRENDERER* apRenderers[RENDERER_NUM] = {};
    ACTLAYER* pActLayer = nullptr;            // owned
    MAPDRAWOBSERVER* pDrawObserver = nullptr; // not owned; null but in a bench
    char16_t* pCursorPlaceText = nullptr;     // owned (ZQFree)
    int nZoomDragScale = 0, nZoomDragOffset = 0;
    int nZoomControlX = 87, nZoomControlY = 0, bZoomControlShow = 1;
    ZQPIXEL wCompassColor[2] = {0, 0};
    int nAreaKinds = 0;
    int bFrameRequested = 0;
    ZQSPRITE* pFrontFrame = nullptr; // owned
    ZQSPRITE* pBackFrame = nullptr;
    ZQSPRITE* pCompositeFrame = nullptr;
    int bPopupOpen = 0;
    char szPopupMenu[100] = {};
    int nPressX = 0, nPressY = 0;
    void* apResources[5] = {}; // the cursor's and pins' pictures; owned by their drawer
    int anResourceIndex[2] = {-1, -1};
    ZQUIVAR* pCursorLatitudeVar = nullptr; // one reference each
    ZQUIVAR* pCursorLongitudeVar = nullptr;
    char16_t szSelectedName[MAPLAYER_TEXT_CHARS] = {};
    char16_t szSelectedDescription[MAPLAYER_TEXT_CHARS] = {};
    ZQPOINT gcCursor{0, 0};
    int nNextPinId = 0;
    int nCursorHit = 0;
    int nShownCursorHit = 0;
    int nHitWaypoint = -1, nHitPin = -1;
    int nHitCamera[2] = {-1, -1};
    BYTE* pPixelMask = nullptr; // (width x height + 3) / 4 bytes, owned
    int bAutoRefresh = 0;
    int bFrameComplete = 0;
    int bUseComposite = 0;
    int bShowCursor = 1;
    int bLabelsOff = 0;
    ZQTTFFONT* pFont = nullptr; // held from the font stock
    int bCursorZoomAnchor = 0;
    int nPenX = 0, nPenY = 0;
    int bPenDown = 0, nPenDownTick = 0, nPenTravel = 0;
    ZQUIOBJECT* pScreenObject = nullptr;
    ZQUI_VECTOR_TEXT* pProgressWidget = nullptr; // the route search's progress text
    int bRenderReset = 1;
    int nFrameTicks = 0;
    int bOwnsAlgorithm = 0;
    ALGORITHMSERVICE* pAlgorithm = nullptr;
    DBFile* pRouteEntry = nullptr;
    int bFollowCenter = 1;
    int bSuppressCursorInfo = 0;
    // When the cursor last moved: its info popup gives the map back CURSOR_INFO_MS later.
    uint32_t nCursorInfoTick = 0;
    int abPoiModelType[100] = {};
    ZQUIVAR* pShowLabelVar = nullptr;
    int bViewSaved = 0;
    uint32_t nNorthLockTick = 0;
    ZQUIVAR* pBrowseAlign2NorthVar = nullptr;
    ZQUIVAR* pNavAlign2NorthVar = nullptr;
    int bOverviewWas2D = 0;
    int nOverviewSavedScale = 0;
    uint32_t nAutoViewTick = 0;
    double dSmoothedSpeed = 0.0;
    int bFullRedraw = 1;
    int bMaskCleared = 0;
    int bPointBuffer = 0; // the polygon renderer's point buffer is given
    // Frames.
    ACTLAYER* pCurrentIdleLayer = nullptr; // the still frame's kept queue, owned
    int bStillFrame = 0;                   // 1 while a still frame is drawn
    ZQPOINT gcCenterLabelRenderStart{0, 0};
    int nStatLayers = 0, nStatEdges = 0, nStatOutlines = 0; // this frame's entries and edges
    int nStatCacheHits = 0;
    // Figures of the debug overlay: the road-polygon entry's junctions and segments, the map
    // cache's object count at the frame's start, road entries and area descriptors drawn.
    int nStatJunctions = 0, nStatConnSegs = 0;
    int nStatCacheFigure = 0, nStatRoadEntries = 0, nStatAreaItems = 0;
    ZQSPRITE* pTextureIcons = nullptr; // the colour profile's, fetched every frame
    ZQSPRITE* pSkyIcons = nullptr;
    ZQSPRITE* pSunIcons = nullptr;
    ZQUIVAR* pTextureFillVar = nullptr; // "bMapTextureFill", looked up once
    int bTextureFillLooked = 0;
    ZQRENDERBUF* pFrameRenderBuf = nullptr;           // row view of the back frame, owned
    ZQRENDERER* apSpanWriters[ZQRENDERER_COUNT] = {}; // owned, over pFrameRenderBuf
    int nRenderBufWidth = 0, nRenderBufHeight = 0;
    ZQPAINTDATA* pPaintTarget = nullptr;                 // the paint being served
    int nLastDotType = -1, nLastDotX = 0, nLastDotY = 0; // the last thick line's end
    // The scale bar's labels, made for one scale and position (x << 16 | y).
    int nScaleBarScale = -1, nScaleBarPos = -1;
    ZQSPRITE* apScaleLabels[2] = {}; // the half and the whole distance, owned
    ZQSPRITE* apScaleGlows[2] = {};
    int nScaleBarBuilds = 0;
    int nRouteWidth = 0;               // pixels; the route line's width at the view
    int anRouteClip[4] = {0, 0, 0, 0}; // 24.8, the clip box widened by it
    // The route line's chain: the pending segment and the joint where the next piece starts.
    int bRoutePending = 0;
    ZQPOINT gcRouteFrom{0, 0}, gcRouteTo{0, 0};
    ZQPIXEL nRouteColor = 0, nRouteColor2 = 0;
    int bRouteNoOffset = 0;
    int bRouteJoint = 0;
    ZQPOINT gcRouteJoint{0, 0};
    // The overlays: their render target over the presented frame, the vehicle's colours of
    // this paint, the heading the ghost arrow keeps and the snapshot's position.
    ZQRENDERBUF* pOverlayBuf = nullptr; // owned, with its two span writers
    ZQSPANRENDERER* pOverlayCover = nullptr;
    ZQSPANRENDERER* pOverlayAlpha = nullptr;
    int nOverlayWidth = 0, nOverlayHeight = 0;
    ZQPIXEL colCarInt = 0, colCarExt = 0, colCarGhostInt = 0, colCarGhostExt = 0;
    ZQPIXEL colNextArrow = 0;
    double dLastHeading = 0.0;
    ZQPOINT gcSnapshotPosition{0, 0};
    // Steering: the view kept by SaveView, the last receiving state TimerStep saw.
    struct SAVEDVIEW {
        int nViewMode, nScale, nTilt, bFollowGps, bOverview, bOverviewWas2D, nOverviewSavedScale;
        uint32_t nRotation;
        ZQPOINT gcCenter;
    } SavedView{};
    int nPinsWalked = 0; // GotoNextPin's place in the history

protected:
    void OnCenterStored() override;
    // POIVIEW
    ZQUISCREEN* PageScreen() const override;
    ZQPOINT PageCursor() const override;
    ZQPOINT PageDestination(int* pHave) override;

private:
    // ---- Script methods (zqmaplayer_script.cpp) ----
    ZQUIVAR* OutVar(ZQUIVAR* pArg) const; // the screen variable a text names, else the argument
    int ScreenIntVar(const char* szName, int nDefault) const;
    int AttachStreetModel(ZQUIARGS& args);
    int ChangeAddressFilter(ZQUIARGS& args, int bStreet);
    int AttachCitySearch(ZQUIARGS& args);
    int AttachPoiSearch(ZQUIARGS& args);
    int GetLastCity(ZQUIARGS& args);
    int CitySelected(ZQUIARGS& args);
    int View2D3D(ZQUIARGS& args);
    int MoveCursorToSelectedItem();
    int ViewPoiFromMapList(int nRow);
    int SetCurrentAroundCursor(ZQUIARGS& args);
    int DeleteSelectedPoi(ZQUIARGS& args);
    int GetStreetNameAtCursor(ZQUIARGS& args);
    int GotoItineraryPos(ZQUIARGS& args);
    int CountryOnCursor();

    ZQUIVAR* FindScreenVar(const char* szName) const;
    // Steering's helpers: a centre's longitude wrapped and latitude clamped; a follow script
    // that must exist; the current mode's north-up variable and its setting applied.
    static void NormaliseCenter(int32_t* pX, int32_t* pY);
    void RunFollowScript(const char* szName);
    ZQUIVAR* AlignNorthVar();
    void ApplyAlignSetting();
    // Cursor helpers: the screen's widget of that name, shown or hidden when it exists.
    ZQUIOBJECT* FindScreenWidget(const char* szName) const;
    void ShowWidget(const char* szName, int bShow);
    void SelectHitPosition(int32_t x, int32_t y, const HISTORYITEM* pItem);
    HISTORYITEM_POSITION* MakePin(int32_t x, int32_t y);
    int ScreenInt(const char* szName, int nDefault) const;
    void MakeCursorVariables();
    void LoadPins();
    void FreeFrames();
    void FreeRenderBuffer();
    void FreeScaleLabels();
    void MakeRenderBuffer(ZQPIXEL* pBack);
    void TargetWindow(ZQPAINTDATA* pPaint);
    void ShowFrame(ZQPAINTDATA* pPaint, int bShowBack);
    void SetBusy(int bBusy);
    void ExchangeFrames();
    void FillMeshUnclipped(POLYMESH* pMesh);
    void BeginMeshPath();
    void EmitContour(const POLYMESH* pMesh);
    bool ProjectSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int* pX, int* pY);
    void BlitAt(ZQPAINTDATA* pPaint, ZQSPRITE* pSprite, int x, int y, const ZQBLITCLIP* pClip);
};

// The map's script member table, ended by a null name.
const CommandTableEntry* MapMemberTable();

// Whether two map rectangles given by opposite corners overlap; the latitude axis may run
// either way.
int RectsOverlap(const ZQPOINT& a1, const ZQPOINT& a2, const ZQPOINT& b1, const ZQPOINT& b2);
double RadToDeg(double x);
