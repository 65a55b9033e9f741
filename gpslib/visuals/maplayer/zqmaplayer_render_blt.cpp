// The map view's drawing interface for map polygons and lines, the bars drawn over finished
// frames and the pixel passes over the mask.
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/mapviewstate.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"

#include <cstring>
#include <utility>

// ---- Polygons -----------------------------------------------------------------------------

void ZQMAPLAYER::BltNewPolygon()
{
    if (pDrawObserver)
        pDrawObserver->NewPolygon();
    // The 2D view projects points as they arrive, so its path starts here. The 3D view gathers map
    // points in PolyMesh and draws nothing until BltFill, because clipping needs the whole
    // outline.
    if (nViewMode != MAPVIEW_3D) {
        NewPath();
        return;
    }
    // BeginMeshPath reads this flag at fill time; left set by an earlier recording, it would send
    // this polygon into the record buffer.
    bRecording = false;
    MapClip.PolyMesh.Clear();
    MapClip.PolyMesh.nContours = 0;
}

void ZQMAPLAYER::BltBeginRecordPolygon(int nRecord)
{
    if (pDrawObserver)
        pDrawObserver->NewPolygon();
    BeginRecord(nRecord); // clears the edge counter
    if (nViewMode != MAPVIEW_3D)
        return;
    MapClip.Poly1.Clear();
    MapClip.Poly2.Clear();
    MapClip.PolyMesh.Clear();
    MapClip.PolyMesh.nContours = 0;
}

void ZQMAPLAYER::BltMoveTo(int32_t x, int32_t y)
{
    if (pDrawObserver)
        pDrawObserver->PolygonPoint(x, y, true);
    // The point stays in map units, flagged as the start of a contour: clipping works on the map,
    // and projection waits until the clipped shape is emitted.
    if (nViewMode == MAPVIEW_3D) {
        MapClip.PolyMesh.AddPoint(x, y, 1);
        return;
    }
    int sx, sy;
    GeoToScreen24(&sx, &sy, x, y);
    MoveToSub(sx, sy);
}

void ZQMAPLAYER::BltLineTo(int32_t x, int32_t y)
{
    if (pDrawObserver)
        pDrawObserver->PolygonPoint(x, y, false);
    if (nViewMode == MAPVIEW_3D) {
        MapClip.PolyMesh.AddPoint(x, y, 0);
        return;
    }
    int sx, sy;
    GeoToScreen24(&sx, &sy, x, y);
    LineToSub(sx, sy);
}

// A path begins: into the recording buffer when recording, else fresh.
void ZQMAPLAYER::BeginMeshPath()
{
    if (bRecording)
        BeginRecord(nRecordBuffer);
    else
        NewPath();
}

// Draws a mesh that needs no clipping. The nodes' bMoveto flags keep the contours apart within one
// path, so holes are filled together with their outline.
void ZQMAPLAYER::FillMeshUnclipped(POLYMESH* pMesh)
{
    ZQASSERT(pMesh->lPolynodes.nCount >= 0);
    if (pMesh->lPolynodes.GetCount() == 0)
        return;
    BeginMeshPath();
    for (int i = 0; i < pMesh->lPolynodes.GetCount(); i++) {
        const MeshNode& node = pMesh->lPolynodes[i];
        int sx, sy;
        GeoToScreen24(&sx, &sy, node.x, node.y);
        if (node.bMoveto)
            MoveToUnclipped(sx, sy);
        else
            LineToUnclipped(sx, sy);
    }
    // EmitContour counts one edge per node, but here the counter ends at 1 however many nodes were
    // drawn.
    nEdgeNum = 1;
    Fill(pMesh->nRed, pMesh->nGreen, pMesh->nBlue, pMesh->nAlpha, pMesh->nPattern);
}

// One clipped contour as a closed run of edges.
void ZQMAPLAYER::EmitContour(const POLYMESH* pMesh)
{
    // The bMoveto flags are ignored: node 0 starts the contour whatever its flag. The list must
    // therefore hold a single contour, or separate ones would be joined by a line.
    for (int i = 0; i < pMesh->lPolynodes.GetCount(); i++) {
        const MeshNode& node = pMesh->lPolynodes[i];
        int sx, sy;
        GeoToScreen24(&sx, &sy, node.x, node.y);
        if (i == 0)
            MoveToUnclipped(sx, sy);
        else
            LineToUnclipped(sx, sy);
        nEdgeNum++;
    }
}

void ZQMAPLAYER::BltFill(int r, int g, int b, int nAlpha, int nPattern)
{
    if (pDrawObserver)
        pDrawObserver->Fill(r, g, b, nAlpha, nPattern);
    if (nViewMode != MAPVIEW_3D) {
        Fill(r, g, b, nAlpha, nPattern);
        return;
    }
    ZQMAPCLIP& clip = MapClip;
    POLYMESH& mesh = clip.PolyMesh;
    mesh.nRed = r, mesh.nGreen = g, mesh.nBlue = b, mesh.nAlpha = nAlpha;
    mesh.nPattern = nPattern;
    clip.Poly1.CopyStyle(mesh);
    clip.Poly2.CopyStyle(mesh);
    if (mesh.lPolynodes.GetCount() == 0)
        return;
    // Bit k of the mask stands for edge k of the view polygon, and edges with a clear bit are
    // skipped when clipping. A mask of 5 clips against edges 0 and 2.
    int nMask = 0;
    const int nClass = clip.ClassifyMesh(&nMask);
    if (nClass == MAPCLIP_OUTSIDE)
        return;
    if (nClass == MAPCLIP_INSIDE) {
        FillMeshUnclipped(&mesh);
        return;
    }
    // PolyMesh itself serves as one of the two lists here, so clipping overwrites it. With mask 5,
    // edge 0 writes from PolyMesh to Poly2 and edge 2 writes back into PolyMesh. The swap after
    // each clip keeps the newest result in pFrom.
    if (mesh.nContours <= 1) {
        // The whole mesh through each crossed edge, the two lists taking turns.
        POLYMESH* pFrom = &mesh;
        POLYMESH* pTo = &clip.Poly2;
        for (int k = 0; k < 4; k++) {
            if (!(nMask & (1 << k)))
                continue;
            if (!clip.ClipToEdge(pFrom, pTo, k))
                return;
            std::swap(pFrom, pTo);
        }
        BeginMeshPath();
        EmitContour(pFrom);
        Fill(mesh.nRed, mesh.nGreen, mesh.nBlue, mesh.nAlpha, mesh.nPattern);
        return;
    }
    // Contour by contour; the survivors are filled together as one shape, holes included.
    int bEmitted = 0;
    const int n = mesh.lPolynodes.GetCount();
    int nStart = 0;
    while (nStart < n) {
        ZQASSERT(mesh.lPolynodes.Get(nStart)->bMoveto);
        clip.Poly1.Clear();
        int nEnd = nStart;
        // The first node is itself a moveto, so it is taken before the test. Flags 1 0 0 1 0 0 0
        // give one contour of nodes 0 to 2 and another of nodes 3 to 6.
        do {
            clip.Poly1.AddNode(mesh.lPolynodes[nEnd]);
            nEnd++;
        } while (nEnd < n && !mesh.lPolynodes[nEnd].bMoveto);
        nStart = nEnd;
        POLYMESH* pFrom = &clip.Poly1;
        POLYMESH* pTo = &clip.Poly2;
        bool bKept = true;
        for (int k = 0; k < 4 && bKept; k++) {
            if (!(nMask & (1 << k)))
                continue;
            bKept = clip.ClipToEdge(pFrom, pTo, k);
            std::swap(pFrom, pTo);
        }
        // A contour with nothing left is dropped alone; the others may still be visible, so the
        // loop goes on where the single-contour case returns.
        if (!bKept)
            continue;
        // Clipping can leave the ends apart, and the next contour's move would leave this one
        // open, so the first node is repeated. It is copied because AddNode appends to the list it
        // comes from.
        const MeshNode first = pFrom->lPolynodes[0];
        const MeshNode& last = pFrom->lPolynodes[pFrom->lPolynodes.GetCount() - 1];
        if (last.x != first.x || last.y != first.y)
            pFrom->AddNode(first);
        // The path begins at the first surviving contour. Beginning it again for a later one would
        // discard what was already emitted, and with no survivor there is neither path nor fill.
        if (!bEmitted)
            BeginMeshPath();
        bEmitted = 1;
        EmitContour(pFrom);
    }
    if (bEmitted)
        Fill(mesh.nRed, mesh.nGreen, mesh.nBlue, mesh.nAlpha, mesh.nPattern);
}

// ---- Lines --------------------------------------------------------------------------------

void ZQMAPLAYER::BltNewLine(ZQPIXEL nColor, int nWidth, int nStyle)
{
    if (pDrawObserver)
        pDrawObserver->NewLine(nColor, nWidth);
    SetPen(this, nColor, nWidth, nStyle);
    if (nViewMode != MAPVIEW_3D)
        return;
    // Clipping swaps the two lists, so either may be the one DrawLineMesh finally gets, and it
    // takes the pen from that list. Both must carry the same style.
    for (LINEMESH* pLine : {&MapClip.Line1, &MapClip.Line2}) {
        pLine->nColor = nColor, pLine->nWidth = nWidth, pLine->nStyle = nStyle;
        pLine->bRecorded = 0;
        pLine->Clear();
    }
}

void ZQMAPLAYER::BltBeginRecordLine(int nRecord, ZQPIXEL nColor, int nWidth, int nStyle)
{
    if (pDrawObserver)
        pDrawObserver->NewLine(nColor, nWidth);
    SetRecordedPen(this, nRecord, nColor, nWidth, nStyle);
    if (nViewMode != MAPVIEW_3D)
        return;
    for (LINEMESH* pLine : {&MapClip.Line1, &MapClip.Line2}) {
        pLine->nColor = nColor, pLine->nWidth = nWidth, pLine->nStyle = nStyle;
        pLine->nRecord = nRecord;
        pLine->bRecorded = 1;
        pLine->Clear();
    }
}

void ZQMAPLAYER::BltLineMoveTo(int32_t x, int32_t y)
{
    if (pDrawObserver)
        pDrawObserver->LinePoint(x, y, true);
    if (nViewMode == MAPVIEW_3D) {
        MapClip.Line1.AddPoint(x, y, 1);
        return;
    }
    int sx, sy;
    GeoToScreen24(&sx, &sy, x, y);
    // Coordinates have 256 steps to the pixel. The pen gets them shifted by 127, just under half a
    // pixel, as DrawRouteSegment does to round; recorded commands keep the plain value.
    if (bRecording)
        RecordCommand(sx, sy, ZQREC_LINEMOVE);
    else
        PenMoveTo(this, sx + 127, sy + 127);
}

void ZQMAPLAYER::BltLineLineTo(int32_t x, int32_t y)
{
    if (pDrawObserver)
        pDrawObserver->LinePoint(x, y, false);
    if (nViewMode == MAPVIEW_3D) {
        MapClip.Line1.AddPoint(x, y, 0);
        return;
    }
    int sx, sy;
    GeoToScreen24(&sx, &sy, x, y);
    if (bRecording)
        RecordCommand(sx, sy, ZQREC_LINETO);
    else
        PenLineTo(this, sx + 127, sy + 127);
}

void ZQMAPLAYER::SetPenColor(ZQPIXEL nColor)
{
    nLineColor = nColor;
}

void ZQMAPLAYER::SetPenWidth(int nWidth)
{
    bLineAA = nWidth;
}

void ZQMAPLAYER::SetPenStyle(int nStyle)
{
    nLineWidth = nStyle;
}

int ZQMAPLAYER::ClassifyLine(int* pMask)
{
    LINEMESH& line = MapClip.Line1;
    *pMask = 0;
    const int n = line.lLinenodes.GetCount();
    if (n == 0)
        return MAPCLIP_OUTSIDE;
    // A line is rejected when its nodes all lie outside one same edge, which must then be an edge
    // the first node is outside of. Those edges are tested first to reject early: a first code of
    // 4 gives the order 2, 0, 1, 3. After a rejection the mask covers just the edges tested so
    // far.
    const int nFirst = MapClip.OutCode(&line.lLinenodes[0]);
    int anOrder[4], nCount = 0;
    for (int i = 0; i < 4; i++)
        if (nFirst & (1 << i))
            anOrder[nCount++] = i;
    for (int i = 0; i < 4; i++)
        if (!(nFirst & (1 << i)))
            anOrder[nCount++] = i;
    for (int e = 0; e < 4; e++) {
        const int nBit = 1 << anOrder[e];
        int nAnd = nBit;
        for (int i = 0; i < n; i++) {
            MeshNode& node = line.lLinenodes[i];
            ZQASSERT(line.lLinenodes[i].nFlag >= 0 && line.lLinenodes[i].nFlag < 16);
            MapClip.EdgeOutCode(&node, anOrder[e]);
            nAnd &= node.nFlag;
            *pMask |= node.nFlag;
        }
        if (nAnd & nBit)
            return MAPCLIP_OUTSIDE;
    }
    return *pMask == 0 ? MAPCLIP_INSIDE : MAPCLIP_CROSSING;
}

// Clips against edge k by the node flags, which must be set beforehand. Inside nodes are kept and
// a cut is added wherever a segment changes sides. Nodes in, out, in become node, cut, cut, node,
// where the second cut has bMoveto set, so the line splits in two. The lists must differ, as pTo
// is cleared first.
bool ZQMAPLAYER::ClipLineEdge(LINEMESH* pFrom, LINEMESH* pTo, int k)
{
    pTo->Clear();
    const int nBit = 1 << k;
    const int n = pFrom->lLinenodes.GetCount();
    for (int i = 0; i < n; i++) {
        ZQASSERT(pFrom->lLinenodes[i].nFlag < 16);
        const MeshNode& a = pFrom->lLinenodes[i];
        const bool bLast = i + 1 >= n;
        if (!bLast)
            ZQASSERT(pFrom->lLinenodes[i + 1].nFlag < 16);
        const bool bInside = !(a.nFlag & nBit);
        if (bInside)
            pTo->AddNode(a);
        if (bLast)
            continue;
        const MeshNode& b = pFrom->lLinenodes[i + 1];
        // Two sub-lines meet here only in the list, not on the map.
        if (b.bMoveto || bInside == !(b.nFlag & nBit))
            continue;
        MeshNode cut;
        MapClip.IntersectEdge(a, b, k, &cut);
        // Called for the flags it stores in the cut: the next edge's pass tests them like those of
        // any other node.
        MapClip.OutCode(&cut);
        cut.bMoveto = bInside ? 0 : 1;
        pTo->AddNode(cut);
    }
    return pTo->lLinenodes.GetCount() > 0;
}

void ZQMAPLAYER::DrawLineMesh(LINEMESH* pLine)
{
    // The pen is set again from the list, since nothing was drawn when the line was begun in the
    // 3D view.
    if (pLine->bRecorded)
        SetRecordedPen(this, pLine->nRecord, pLine->nColor, pLine->nWidth, pLine->nStyle);
    else
        SetPen(this, pLine->nColor, pLine->nWidth, pLine->nStyle);
    for (int i = 0; i < pLine->lLinenodes.GetCount(); i++) {
        const MeshNode& node = pLine->lLinenodes[i];
        ZQASSERT(i > 0 || pLine->lLinenodes[i].bMoveto);
        int sx, sy;
        GeoToScreen24(&sx, &sy, node.x, node.y);
        if (node.bMoveto) {
            if (pLine->bRecorded)
                RecordCommand(sx, sy, ZQREC_LINEMOVE);
            else
                PenMoveTo(this, sx + 127, sy + 127);
        } else if (pLine->bRecorded) {
            RecordCommand(sx, sy, ZQREC_LINETO);
        } else {
            PenLineTo(this, sx + 127, sy + 127);
        }
    }
    bRecording = false;
}

void ZQMAPLAYER::BltEndLine()
{
    if (pDrawObserver)
        pDrawObserver->EndLine();
    if (nViewMode != MAPVIEW_3D) {
        bRecording = false;
        return;
    }
    // An ended line records nothing more, drawn or not.
    if (MapClip.Line1.lLinenodes.GetCount() == 0) {
        bRecording = false;
        return;
    }
    int nMask = 0;
    const int nClass = ClassifyLine(&nMask);
    if (nClass == MAPCLIP_OUTSIDE) {
        bRecording = false;
        return;
    }
    LINEMESH* pFrom = &MapClip.Line1;
    LINEMESH* pTo = &MapClip.Line2;
    // A line wholly inside skips this and is drawn straight from Line1.
    if (nClass == MAPCLIP_CROSSING) {
        for (int k = 0; k < 4; k++) {
            if (!(nMask & (1 << k)))
                continue;
            if (!ClipLineEdge(pFrom, pTo, k)) {
                bRecording = false;
                return;
            }
            std::swap(pFrom, pTo);
        }
    }
    DrawLineMesh(pFrom);
}

// Works in the shared Line1 and Line2, so a call between BltNewLine and BltEndLine would lose the
// points a 3D line has gathered. The end points are changed only when a clipped segment survives;
// on false they keep their values.
bool ZQMAPLAYER::ClipSegment3D(ZQPOINT* p1, ZQPOINT* p2)
{
    LINEMESH& line = MapClip.Line1;
    line.Clear();
    MapClip.Line2.Clear();
    line.AddPoint(p1->x, p1->y, 1);
    line.AddPoint(p2->x, p2->y, 0);
    int nMask = 0;
    const int nClass = ClassifyLine(&nMask);
    if (nClass == MAPCLIP_OUTSIDE)
        return false;
    if (nClass == MAPCLIP_INSIDE)
        return true;
    LINEMESH* pFrom = &MapClip.Line1;
    LINEMESH* pTo = &MapClip.Line2;
    for (int k = 0; k < 4; k++) {
        if (!(nMask & (1 << k)))
            continue;
        if (!ClipLineEdge(pFrom, pTo, k))
            return false;
        std::swap(pFrom, pTo);
    }
    if (pFrom->lLinenodes.GetCount() < 2)
        return false;
    *p1 = ZQPOINT(pFrom->lLinenodes[0].x, pFrom->lLinenodes[0].y);
    *p2 = ZQPOINT(pFrom->lLinenodes[1].x, pFrom->lLinenodes[1].y);
    return true;
}

void ZQMAPLAYER::SetRouteClip()
{
    const int W = nLayerWidth, H = nLayerHeight;
    // The band's width at a point of the view: the near bottom-left corner in 3D.
    ZQPOINT sample = gcCenter;
    // Bands are widest at the near edge, so the width taken there is margin enough for the rest of
    // the view. In 2D the width does not depend on the point.
    if (nViewMode == MAPVIEW_3D)
        ScreenToGeo(&sample, -W / 2, H / 2, gcLookAt.x, gcLookAt.y, nullptr);
    nRouteWidth = RouteWidthAt(sample);
    const int w = nRouteWidth;
    // The limits have 256 steps to the pixel: a width of 12 moves each one out by 3072. The margin
    // keeps the cut ends of a band off the visible area.
    anRouteClip[0] = nPlotX1 - w * 256;
    anRouteClip[1] = nPlotY1 - w * 256;
    anRouteClip[2] = nPlotX2 + w * 256;
    anRouteClip[3] = nPlotY2 + w * 256;
    int aOffsets[4][2];
    const MAPVIEWSTATE& state = GetMapViewState();
    if (nViewMode == MAPVIEW_3D) {
        // The far edge gets no margin. For a 800 by 480 layer and a width of 20 the corners are
        // (-420, 260), (420, 260), (400, -240) and (-400, -240).
        const int a[4][2] = {
            {-W / 2 - w, H / 2 + w}, {W / 2 + w, H / 2 + w}, {W / 2, -H / 2}, {-W / 2, -H / 2}};
        memcpy(aOffsets, a, sizeof a);
    } else if (nMapMode == MAPMODE_BROWSE || !state.bFollowGps) {
        const int a[4][2] = {{-W / 2 - w, H / 2 + w},
                             {W / 2 + w, H / 2 + w},
                             {W / 2 + w, -H / 2 - w},
                             {-W / 2 - w, -H / 2 - w}};
        memcpy(aOffsets, a, sizeof a);
    } else {
        // While following, the screen centre may lie off the middle of the layer, so the view's
        // own distances replace the half sizes. The corner order must stay bottom-left,
        // bottom-right, top-right, top-left.
        const int a[4][2] = {{nViewLeft - w, nViewBottom + w},
                             {nViewRight + w, nViewBottom + w},
                             {nViewRight + w, nViewTop - w},
                             {nViewLeft - w, nViewTop - w}};
        memcpy(aOffsets, a, sizeof a);
    }
    // Screen offsets count from the centre pixel, which shows gcLookAt in 3D and gcCenter in 2D;
    // the other point would shift the polygon.
    const ZQPOINT ref = nViewMode == MAPVIEW_3D ? gcLookAt : gcCenter;
    for (int i = 0; i < 4; i++)
        ScreenToGeo(&gcCorners[i], aOffsets[i][0], aOffsets[i][1], ref.x, ref.y, nullptr);
    ZQPOINT* pBox = nViewMode == MAPVIEW_3D ? gcView3DBox : gcViewBox;
    MapClip.SetViewPolygon(gcCorners, &pBox[0], &pBox[1]);
}

void ZQMAPLAYER::ResetViewClip()
{
    // SetRouteClip overwrote the shared corners and box with widened ones, so they are set anew
    // from the plain layer size.
    SetViewCorners(nLayerWidth, nLayerHeight);
}
