// Whole map frames of the demo map at Vaduz, 800 x 480, scale 400, 2D, on one core: a moving
// frame and a still frame drawn to completion, with the object cache warm and cold, each beside
// one memcpy of the frame in the same run; and where the time goes: the full-frame passes
// alone (background), with the areas, with the roads. Then the overlays: a paint with no new
// frame but every overlay, 2D and 3D, beside the same memcpy; and a route pass over a route of
// 200 of the demo map's segments beside a memset of as many pixels as its band covers. And a
// drag step of the pen with the moving frame it requests, beside the same memcpy. Close up
// at scale 50: a still frame of road bands in 2D and 3D and the debug overlay with every line,
// beside the same memcpy; the bands' outlines with the junction corners beside one copy of as
// many nodes.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/historyitem.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/modules/zqui/zquilayer.h"
#include "gpslib/visuals/renderer/roadlevel_polygon.h"
#include "lumora/base/tools/zqiniread.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/visualconfig.h"
#include "src/view/mainview.h"
#include "tests/tools/mapviewhost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const int FW = 800, FH = 480;

struct FRAMESTAGE {
    MAPVIEWHOST host;
    ZQMAPLAYER* pMap = nullptr;
    MAPRENDERER* apSaved[RENDERER_NUM] = {};
    std::vector<ZQPIXEL> aFrom, aTo;
    int nNudge = 0;

    FRAMESTAGE() : aFrom(size_t(FW) * FH, 0x8410), aTo(size_t(FW) * FH, 0)
    {
        if (!host.Start(ZQ_APP_DIR, ZQ_DEMO_MAP, FW, FH))
            abort();
        pMap = host.pMap;
        for (int i = 0; i < RENDERER_NUM; i++)
            apSaved[i] = pMap->apRenderers[i];
        Home();
    }
    // The stage's own camera, whatever the benchmark before left (repetitions run in a random
    // order, so a pan, a close-up or a route's centre would otherwise carry into the next
    // one): Vaduz, scale 400, 2D, every renderer, drawn to completion.
    void Home()
    {
        Use(true, true);
        pMap->SetViewMode(MAPVIEW_2D);
        pMap->gcCenter.Set(int32_t(std::lround(9.5227962 * 8388608)),
                           int32_t(std::lround(47.1392862 * 8388608)));
        pMap->SetZoom(400, 0, 0);
        pMap->UpdateView();
        pMap->Refresh(0);
        host.PaintUntilComplete();
    }
    // Only these content renderers take part (the background always does).
    void Use(bool bAreas, bool bRoads)
    {
        pMap->apRenderers[RENDERER_GROUND] = bAreas ? apSaved[RENDERER_GROUND] : nullptr;
        pMap->apRenderers[RENDERER_WIREFRAME] = bRoads ? apSaved[RENDERER_WIREFRAME] : nullptr;
    }
    // A moving frame: the centre nudged by a map unit, drawn quickly.
    void Moving()
    {
        pMap->gcCenter.x += (nNudge++ & 1) ? -1 : 1;
        pMap->Refresh(0);
        host.Paint();
    }
    // A still frame: the same camera again, drawn and refined to completion.
    void Still()
    {
        pMap->Refresh(0);
        host.PaintUntilComplete();
    }
};

FRAMESTAGE& FrameStage()
{
    static FRAMESTAGE stage;
    return stage;
}

void FrameCopy(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    for (auto _ : state) {
        memcpy(s.aTo.data(), s.aFrom.data(), s.aFrom.size() * sizeof(ZQPIXEL));
        benchmark::DoNotOptimize(s.aTo.data());
    }
}

void Frame(benchmark::State& state, bool bStill, bool bCold, bool bAreas, bool bRoads)
{
    FRAMESTAGE& s = FrameStage();
    s.Home();
    s.Use(bAreas, bRoads);
    for (auto _ : state) {
        if (bCold) {
            state.PauseTiming();
            theGeoDB->PurgeCache();
            state.ResumeTiming();
        }
        if (bStill)
            s.Still();
        else
            s.Moving();
    }
    s.Use(true, true);
}

// A route of the demo map's own segments, and two waypoints for the flags.
class BENCHROUTE : public ALGORITHMSERVICE
{
public:
    int GetRouteResult(FINDPATHRESULTVIEW* p) override
    {
        p->pShape = &shape;
        p->plWaypoints = &lWaypoints;
        p->nStartFlagWaypointId = 0;
        p->nEndFlagWaypointId = 1;
        return 1;
    }
    FINDPATHRESULTSHAPE shape;
    listof<WAYPOINT> lWaypoints;
};

// From the road nearest Vaduz's centre on, through the first other connection of each junction
// reached (back the way it came at a dead end), 200 segments in groups of 101 points.
void MakeBenchRoute(BENCHROUTE* r, int nSegments)
{
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPos = 0;
    int nSide = 0, nFile = -1;
    const ZQPOINT vaduz(int32_t(std::lround(9.5227962 * 8388608)),
                        int32_t(std::lround(47.1392862 * 8388608)));
    if (theGeoDB->FindNearestRoad(vaduz.x, vaduz.y, &nSegment, &nStart, &nEnd, &nPos, &nSide,
                                  &nFile) < 0)
        abort();
    auto Position = [&](DWORD nJunc) {
        AREA* pArea = theGeoDB->GetArea(nFile, nJunc >> 16);
        const GEOCOORD g = pArea->GetJunction(int(nJunc & 0xFFFF))->gc_Pos;
        theGeoDB->ReleaseObject(pArea);
        return g;
    };
    std::vector<int> aLengths = {0};
    r->shape.lPoints.Add(
        FINDPATHRESULTPOINT{nFile, 0, int(nStart), Position(nStart), nullptr, 1, 0});
    DWORD nAt = nStart, nVia = nSegment;
    for (int i = 0; i < nSegments; i++) {
        AREA* pArea = theGeoDB->GetArea(nFile, nAt >> 16);
        const JUNCTION* pJ = pArea->GetJunction(int(nAt & 0xFFFF));
        DWORD nNext = 0;
        for (int k = 0; k < pJ->pRule->nConnectedSegments; k++)
            if (pArea->GetPathDesc(pJ, k)->nSegmentId == nVia)
                nNext = pArea->GetPathDesc(pJ, k)->GetOtherEnd();
        theGeoDB->ReleaseObject(pArea);
        AREA* pSegArea = theGeoDB->GetArea(nFile, nVia >> 16);
        aLengths.push_back(int(pSegArea->GetSegment(int(nVia & 0xFFFF))->nSegmentLen));
        theGeoDB->ReleaseObject(pSegArea);
        r->shape.lPoints.Add(
            FINDPATHRESULTPOINT{nFile, int(nVia), int(nNext), Position(nNext), nullptr, 1, 0});
        AREA* pNextArea = theGeoDB->GetArea(nFile, nNext >> 16);
        const JUNCTION* pN = pNextArea->GetJunction(int(nNext & 0xFFFF));
        DWORD nOn = nVia;
        for (int k = 0; k < pN->pRule->nConnectedSegments; k++)
            if (pNextArea->GetPathDesc(pN, k)->nSegmentId != nVia) {
                nOn = pNextArea->GetPathDesc(pN, k)->nSegmentId;
                break;
            }
        theGeoDB->ReleaseObject(pNextArea);
        nAt = nNext, nVia = nOn;
    }
    const int n = r->shape.lPoints.GetCount();
    for (int nFrom = 0; nFrom < n; nFrom += 101) {
        FINDPATHRESULTBLOCK b = {};
        b.nIndexFrom = nFrom, b.nIndexTo = std::min(nFrom + 100, n - 1);
        for (int i = nFrom; i <= b.nIndexTo; i++) {
            const int h = std::max(aLengths[size_t(i)], i ? aLengths[size_t(i - 1)] : 0);
            b.nMaxSegmentLen = std::max(b.nMaxSegmentLen, aLengths[size_t(i)]);
            GEOPROJ proj;
            const GEOCOORD& j = r->shape.lPoints.Get(i)->gcJunction;
            proj.SetOrigin(j.gpHorizontal, j.gpVertical);
            GEOCOORD nw, se;
            proj.FromMeters(-h, h, &nw);
            proj.FromMeters(h, -h, &se);
            if (i == nFrom)
                b.gcTopLeft = nw, b.gcBottomRight = se;
            b.gcTopLeft.gpHorizontal = std::min(b.gcTopLeft.gpHorizontal, nw.gpHorizontal);
            b.gcTopLeft.gpVertical = std::max(b.gcTopLeft.gpVertical, nw.gpVertical);
            b.gcBottomRight.gpHorizontal = std::max(b.gcBottomRight.gpHorizontal, se.gpHorizontal);
            b.gcBottomRight.gpVertical = std::min(b.gcBottomRight.gpVertical, se.gpVertical);
        }
        r->shape.lBlocks.Add(b);
    }
    for (int i = 0; i < 2; i++) {
        WAYPOINT* w = new WAYPOINT;
        w->gc_Pos = r->shape.lPoints.Get(i ? n / 2 : 1)->gcJunction;
        w->gc_RoadPos = w->gc_Pos;
        r->lWaypoints.Add(w);
    }
}

BENCHROUTE& BenchRoute()
{
    static BENCHROUTE route;
    if (route.shape.lPoints.GetCount() == 0) {
        FrameStage();
        MakeBenchRoute(&route, 200);
    }
    return route;
}

// Every overlay on: cursor, pins, flags, the vehicle arrow, compass and scale bar.
void OverlayPaint(benchmark::State& state, int nMode)
{
    FRAMESTAGE& s = FrameStage();
    BENCHROUTE& route = BenchRoute();
    s.Home();
    ALGORITHMSERVICE* pSaved = s.pMap->pAlgorithm;
    s.pMap->pAlgorithm = &route;
    for (int i = 0; i < 5; i++)
        s.pMap->lPins.Add(new HISTORYITEM_POSITION(
            s.pMap->gcCenter.x + i * 400, s.pMap->gcCenter.y + i * 300, 5000 + i, nullptr));
    MAPVIEWRECORD* pRecord = GetViewRecord();
    pRecord->bPositionValid = 1;
    pRecord->nFileId = 0;
    pRecord->gcPosition = s.pMap->gcCenter;
    pRecord->dHeading = 40;
    s.pMap->SetViewMode(nMode);
    s.pMap->Refresh(0);
    s.host.PaintUntilComplete();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.host.Paint().data());
    s.pMap->lPins.Clear();
    pRecord->bPositionValid = 0;
    s.pMap->pAlgorithm = pSaved;
    s.pMap->SetViewMode(MAPVIEW_2D);
    s.pMap->Refresh(0);
    s.host.PaintUntilComplete();
}

// The route renderer's pass alone over the back frame, at scale 400.
void RoutePass(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    BENCHROUTE& route = BenchRoute();
    MAPRENDERER* pRoute = s.pMap->apRenderers[RENDERER_ROUTE];
    ALGORITHMSERVICE* pSaved = pRoute->pAlgorithm;
    pRoute->pAlgorithm = &route;
    const GEOCOORD mid = route.shape.lPoints.Get(route.shape.lPoints.GetCount() / 2)->gcJunction;
    s.pMap->gcCenter = ZQPOINT(mid.gpHorizontal, mid.gpVertical);
    s.pMap->SetZoom(400, 0, 0);
    s.pMap->UpdateView();
    s.pMap->Refresh(0);
    s.host.PaintUntilComplete();
    // Into the back frame (the paint's buffer is gone once the paint returns).
    s.pMap->pTargetPixels = ZQMAPLAYER::FramePixels(s.pMap->pBackFrame);
    s.pMap->nTargetStride = FW;
    for (auto _ : state) {
        pRoute->Init();
        pRoute->Draw(nullptr);
    }
    // The floor's size: the pixels the band and its outline cover.
    int nCells = 0;
    for (int y = 0; y < FH; y++)
        for (int x = 0; x < FW; x++)
            nCells += s.pMap->GetMaskCell(x, y) > 1;
    state.counters["band_pixels"] = nCells;
    pRoute->pAlgorithm = pSaved;
}

void BandMemset(benchmark::State& state)
{
    std::vector<ZQPIXEL> a(size_t(state.range(0)));
    for (auto _ : state) {
        memset(a.data(), 0x5A, a.size() * sizeof(ZQPIXEL));
        benchmark::DoNotOptimize(a.data());
    }
}

// One drag step: the pen moves a pixel across the map (back and forth over 200 pixels) and
// the moving frame it asks for is drawn.
void DragStep(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    ZQMAPLAYER* m = s.pMap;
    s.Home();
    const int x0 = m->ZQVECTORLAYER::nX, y0 = m->ZQVECTORLAYER::nY + FH / 2;
    int x = FW / 2, d = 1;
    m->OnMouse(ZQUI_PEN_DOWN, x0 + x, y0);
    for (auto _ : state) {
        x += d;
        if (x > FW / 2 + 100 || x < FW / 2 - 100)
            d = -d;
        m->OnMouse(ZQUI_PEN_MOVE, x0 + x, y0);
        s.host.Paint();
    }
    m->bPenDown = 0; // ended without a tap
}

// ---- Close up: road bands at scale 50 ----------------------------------------------------

void CloseUp(FRAMESTAGE& s, int nMode, int nScale)
{
    s.pMap->SetViewMode(nMode);
    s.pMap->SetZoom(nScale, 0, 0);
    s.pMap->UpdateView();
    s.pMap->Refresh(0);
    s.host.PaintUntilComplete();
}

POLYGONRENDERER* Bands(FRAMESTAGE& s)
{
    return static_cast<POLYGONRENDERER*>(s.pMap->apRenderers[RENDERER_POLYGON]);
}

// A still frame with road bands, 2D or 3D; the counters are the bands' records and nodes.
void CloseUpFrame(benchmark::State& state, int nMode)
{
    FRAMESTAGE& s = FrameStage();
    CloseUp(s, nMode, 50);
    for (auto _ : state)
        s.Still();
    state.counters["junctions"] = s.pMap->nStatJunctions;
    state.counters["bands"] = s.pMap->nStatConnSegs;
    state.counters["nodes"] = Bands(s)->nNodes;
    CloseUp(s, MAPVIEW_2D, 400);
}

// The debug overlay with every line, drawn over a frame of the bench's own.
void DebugOverlayAll(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    CloseUp(s, MAPVIEW_2D, 50);
    theSysIni->Parse("[debug]\nshow = \"all\"\n");
    MAPRENDERER* pDebug = s.pMap->apRenderers[RENDERER_DEBUG];
    pDebug->Init();
    s.pMap->pTargetPixels = s.aTo.data();
    s.pMap->nTargetStride = FW;
    for (auto _ : state) {
        pDebug->Draw(nullptr);
        benchmark::DoNotOptimize(s.aTo.data());
    }
    theSysIni->Parse("[debug]\n");
    pDebug->Init();
    CloseUp(s, MAPVIEW_2D, 400);
}

// The 2D close-up entry's collection at Vaduz, held for the outline measures.
struct BANDSTAGE {
    ACTLAYER entry{RENDERER_POLYGON};
    POLYGONRENDERER* p = nullptr;
    void Begin(FRAMESTAGE& s)
    {
        CloseUp(s, MAPVIEW_2D, 50);
        p = Bands(s);
        entry.pFile = theGeoDB->lDBFiles[0];
        entry.pObject = theGeoDB->lDBFiles[0]->FindZoomStyle(50);
        p->Collect(&entry);
        p->BuildOutlines();
    }
    void End(FRAMESTAGE& s)
    {
        p->Finish();
        CloseUp(s, MAPVIEW_2D, 400);
    }
};

// The bands' outlines and the junction polygons' corners, built anew every time.
void OutlinesAndCorners(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    BANDSTAGE b;
    b.Begin(s);
    CONNSEG* apSegs[MAXCONNECTEDSEGMENTS];
    int nCorners = 0;
    for (auto _ : state) {
        b.p->BuildOutlines();
        nCorners = 0;
        for (int i = 0; i < b.p->JunctionPool.GetCount(); i++) {
            CONNJUNCTION* pJunction = b.p->JunctionPool.Get(i);
            if (pJunction->nState == CONNJUNC_IN_VIEW && pJunction->nConnectedSegments > 1)
                nCorners += b.p->JunctionCorners(pJunction, apSegs);
        }
        benchmark::DoNotOptimize(b.p->aNodes.data());
    }
    state.counters["nodes"] = b.p->nNodes;
    state.counters["bands"] = b.p->ConnSegPool.GetCount();
    state.counters["corners"] = nCorners;
    b.End(s);
}

// One copy of as many nodes as the outlines above build.
void NodeCopy(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    BANDSTAGE b;
    b.Begin(s);
    std::vector<ZQPOINT> aFrom(b.p->aNodes.begin(), b.p->aNodes.begin() + b.p->nNodes);
    std::vector<ZQPOINT> aTo(aFrom.size());
    state.counters["nodes"] = b.p->nNodes;
    b.End(s);
    for (auto _ : state) {
        memcpy(aTo.data(), aFrom.data(), aFrom.size() * sizeof(ZQPOINT));
        benchmark::DoNotOptimize(aTo.data());
    }
}

// The still frame with its labels, step by step: the whole frame's time, and as counters its
// longest paint and longest idle step.
void StillSteps(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    s.Home();
    double dLongest = 0, dPaint = 0;
    int nSteps = 0;
    for (auto _ : state) {
        s.pMap->Refresh(0);
        auto t0 = std::chrono::steady_clock::now();
        s.host.Paint();
        auto t1 = std::chrono::steady_clock::now();
        dPaint = std::max(dPaint, std::chrono::duration<double, std::micro>(t1 - t0).count());
        nSteps = 0;
        while (s.host.pView->bBusy & 1) {
            t0 = std::chrono::steady_clock::now();
            s.host.pView->IdleFrame();
            t1 = std::chrono::steady_clock::now();
            dLongest =
                std::max(dLongest, std::chrono::duration<double, std::micro>(t1 - t0).count());
            nSteps++;
        }
    }
    state.counters["longest_paint_us"] = dPaint;
    state.counters["longest_idle_step_us"] = dLongest;
    state.counters["idle_steps"] = nSteps;
}

// Placement of n label candidates crowded into a corner of the frame in a fixed pseudo-random
// order: only a few fit, so every candidate is tested, each against all the earlier ones (the
// cost grows with the square of n).
void PlaceLabelsOf(benchmark::State& state)
{
    FRAMESTAGE& s = FrameStage();
    LABELRENDERER* pLabels = s.pMap->Labels();
    const VISUALCONFIG* pStyle = theGeoDB->lDBFiles[0]->pStyle;
    ZQTTFFONT* pFont =
        pStyle->lRoadLabelStyles.GetCount() ? pStyle->lRoadLabelStyles[0]->pFont : nullptr;
    const int n = int(state.range(0));
    s.pMap->pTargetPixels = ZQMAPLAYER::FramePixels(s.pMap->pBackFrame);
    s.pMap->nTargetStride = FW;
    uint32_t nSeed = 12345;
    auto Next = [&nSeed]() {
        nSeed = nSeed * 1103515245u + 12345u;
        return int((nSeed >> 8) & 0xFFFF);
    };
    for (auto _ : state) {
        state.PauseTiming();
        pLabels->Reset();
        pLabels->BeginPass();
        nSeed = 12345;
        for (int i = 0; i < n; i++) {
            LABELONSCREEN* L = new LABELONSCREEN;
            L->label_type = LABELONSCREEN::eLabelType::userpoi;
            L->pUserPoiName = u"Landstrasse";
            L->x = Next() % 160, L->y = 20 + Next() % 100;
            L->nSize = 11 * 64;
            L->nTextFlags = 1;
            L->nPriority = i;
            L->id = LABELID{11, DWORD(i)};
            L->font = pFont;
            pLabels->lbLabelOnScreen->Add(L);
        }
        pLabels->nPlaceIndex = 0;
        state.ResumeTiming();
        while (pLabels->PlaceLabels()) {
        }
    }
    pLabels->Reset();
}

} // namespace

// The still frame's host at Vaduz, for the city view beside cairo.
MAPVIEWHOST& CityViewHost()
{
    FRAMESTAGE& s = FrameStage();
    s.Home();
    return s.host;
}

namespace
{

BENCHMARK(FrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(DragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(StillSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlaceLabelsOf)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OverlayPaint, 2D, MAPVIEW_2D)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OverlayPaint, 3D, MAPVIEW_3D)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoutePass)->Unit(benchmark::kMicrosecond);
// About as many pixels as the route pass's band covers (its "band_pixels" counter, 928 at
// Vaduz).
BENCHMARK(BandMemset)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Moving_Warm, false, false, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Moving_Cold, false, true, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Warm, true, false, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Cold, true, true, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_PassesOnly, true, false, false, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Areas, true, false, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, Still_Roads, true, false, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CloseUpFrame, 2D, MAPVIEW_2D)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CloseUpFrame, 3D, MAPVIEW_3D)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugOverlayAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(OutlinesAndCorners)->Unit(benchmark::kMicrosecond);
BENCHMARK(NodeCopy)->Unit(benchmark::kMicrosecond);

} // namespace
