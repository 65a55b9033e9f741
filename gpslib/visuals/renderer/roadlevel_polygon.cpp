// The polygon roads' drawing: the bands' outlines from the collected segments, the junction
// polygons with their corners where the bands' sides meet, the bands with their side lines and
// caps, and the release of what the collection held.
#include "gpslib/visuals/renderer/roadlevel_polygon.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/roadgeometry.h"
#include "lumora/base/libc/rbtree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const ZQPIXEL POLY_PLURAL_COLOR = 0xFFE0;
const ZQPIXEL POLY_RESIDENT_COLOR = 0xF81F;
const ZQPIXEL POLY_UTURN_COLOR = 0xFFE0;
const ZQPIXEL POLY_TRAFFIC_COLOR = 0x7BFF;
const ZQPIXEL POLY_SEARCH_SIDE_COLOR = 0x2134; // the side lines of route-search colour 1
const ZQPIXEL POLY_SPECIAL_SIDE_COLOR = 0x2504;
const DWORD POLY_RESIDENT_ONLY = 0x10; // restriction bit of residents-only roads
// How far along both sides a junction corner is looked for (about 3 km of map units).
const double POLY_CORNER_SEARCH = 226492.416;
const int POLY_NO_PATTERN = 255;

// Differences and sums of map positions wrap like the map's own 32-bit arithmetic, without
// the undefined behaviour of a signed overflow on a hostile position.
ZQPOINT PolySub(const ZQPOINT& a, const ZQPOINT& b)
{
    return ZQPOINT(int32_t(uint32_t(a.x) - uint32_t(b.x)), int32_t(uint32_t(a.y) - uint32_t(b.y)));
}

ZQPOINT PolyAdd(const ZQPOINT& a, const ZQPOINT& b)
{
    return ZQPOINT(int32_t(uint32_t(a.x) + uint32_t(b.x)), int32_t(uint32_t(a.y) + uint32_t(b.y)));
}

// The entry's pJunction must be set; BuildOutlines tests it before it asks for a position.
ZQPOINT PolyConnJunctionPos(const CONNJUNCTION* p)
{
    return ZQPOINT(p->pJunction->gc_Pos.gpHorizontal, p->pJunction->gc_Pos.gpVertical);
}

// Orders by the segment object's address, so two entries are equal exactly when they refer to the
// same object. The order says nothing about the map and may differ between runs.
int CompareConnSegs(const void* pA, const void* pB, const void*)
{
    const SEGMENT* a = static_cast<const CONNSEG*>(pA)->pSegment;
    const SEGMENT* b = static_cast<const CONNSEG*>(pB)->pSegment;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Spreads a 5-6-5 pixel over three 8-bit channels whose low bits stay zero: 0xFFE0 becomes 248,
// 252, 0.
void PolyFill(ZQMAPLAYER* pLayer, ZQPIXEL c)
{
    pLayer->BltFill((c >> 8) & 0xF8, (c >> 3) & 0xFC, (c << 3) & 0xF8, 255, POLY_NO_PATTERN);
}

// One side of a band walked away from a junction: node nFrom, then nFrom + nStep, ...
struct SIDEWALK {
    int nFrom, nStep, nCount;
    int Node(int i) const { return nFrom + i * nStep; }
};

// A side with nodes 4 to 7 gives 4, 5, 6, 7 forward and 7, 6, 5, 4 backward, so node 0 of the walk
// is the one at the junction in both cases.
SIDEWALK PolyWalk(int nFirst, int nLast, bool bForward)
{
    SIDEWALK w;
    w.nFrom = bForward ? nFirst : nLast;
    w.nStep = bForward ? 1 : -1;
    w.nCount = std::max(0, nLast - nFirst + 1); // trims from both ends may meet
    return w;
}

// Only the sign is read; two products of 32-bit components can reach 2^63.
__int128 PolyDot(const ZQPOINT& a, const ZQPOINT& b)
{
    return __int128(int64_t(a.x) * b.x) + int64_t(a.y) * b.y;
}

int64_t PolyManhattan(const ZQPOINT& d)
{
    return std::llabs(int64_t(d.x)) + std::llabs(int64_t(d.y));
}
} // namespace

POLYGONRENDERER::POLYGONRENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo)
    : ROADRENDERER(pLayer, pAlgo), ConnSegPool(POLY_POOL_SHIFT), JunctionPool(POLY_POOL_SHIFT)
{
}

// Collected areas still hold database references, which emptying the pools alone would not give
// back.
POLYGONRENDERER::~POLYGONRENDERER()
{
    ReleaseCollected();
    delete pAreaList;
}

// At nScale 1280 the limit is 160: a length of 159 is drawn as one straight piece, 160 keeps its
// shape points. CountOutlineNodes and BuildOutlines both rely on this answer, so the scale must
// not change between them.
bool POLYGONRENDERER::IsStraight(const CONNSEG* pSeg) const
{
    return pSeg->pSegment->nSegmentLen < DWORD(pMapLayer->nScale >> 3);
}

void POLYGONRENDERER::Draw(ACTLAYER* pQueueEntry)
{
    // A refused entry has changed neither the fill mode nor the segment tree, so Finish must not
    // run for it.
    if (!Collect(pQueueEntry))
        return;
    DrawCollected();
    Finish();
}

// Once this returns true, a decode helper, a segment tree and a changed fill mode are outstanding,
// and Finish has to be called to give them back.
bool POLYGONRENDERER::Collect(ACTLAYER* pQueueEntry)
{
    pEntry = pQueueEntry;
    DBFile* pFile = pEntry ? pEntry->pFile : nullptr;
    if (!pFile || !pEntry->pObject || !theGeoDB)
        return false;
    pDecodeHelper = theGeoDB->GetDecodeHelper(pFile->nFileNumber);
    if (!pDecodeHelper)
        return false;
    // Bands are filled by the polyline filler, without anti-aliasing; the side lines smooth
    // their edges.
    nSavedFillMode = pMapLayer->GetFillMode();
    if (pMapLayer->pRenderBuf)
        pMapLayer->SetFillMode(ZQFILLMODE_POLYLINE);
    ConnSegPool.Reset(POLY_POOL_SHIFT);
    JunctionPool.Reset(POLY_POOL_SHIFT);
    pSegTree = RbInit(CompareConnSegs, nullptr);
    nJunctions = nConnSegs = 0;
    // At nScale 1280 the margin is 35; above 44800 the integer division makes it 0.
    nViewMargin = pMapLayer->nScale > 0 ? 44800 / pMapLayer->nScale : 0;
    pCurrentJunction = nullptr;
    if (pMapLayer->GetViewMode() == MAPVIEW_3D)
        Collect3D();
    else
        Collect2D();
    return true;
}

// The replay comes after the ground-level drawing, so recorded bands and junctions land on top of
// it, and before the fill mode is restored, so they are filled in the same mode. The statistics
// use separate counters because the pools are already empty here.
void POLYGONRENDERER::Finish()
{
    ReleaseCollected();
    ReplayAllRecordings(pMapLayer);
    pMapLayer->nStatJunctions = nJunctions;
    pMapLayer->nStatConnSegs = nConnSegs;
    RbDestroy(pSegTree);
    pSegTree = nullptr;
    theGeoDB->ReleaseObject(pDecodeHelper);
    pDecodeHelper = nullptr;
    if (pMapLayer->pRenderBuf)
        pMapLayer->SetFillMode(nSavedFillMode);
}

// The order matters: the outlines supply the nodes, the junction pass cuts the bands' node ranges
// back to the corners, and the band pass draws what is left. Drawing the bands first would show
// their untrimmed ends.
void POLYGONRENDERER::DrawCollected()
{
    BuildOutlines();
    DrawJunctions();
    DrawConnSegs();
}

// Two sides of two nodes for a straight band; otherwise each side has the shape points plus both
// ends, so 3 shape points make 10 nodes. Segments that end up without a band are counted too, as
// BuildOutlines also leaves room for them.
int POLYGONRENDERER::CountOutlineNodes() const
{
    int64_t n = 0;
    for (int i = 0; i < ConnSegPool.GetCount(); i++) {
        const CONNSEG* p = ConnSegPool.Get(i);
        n += IsStraight(p) ? 4 : 2 * (p->nShapePoints + 2);
    }
    return int(std::min<int64_t>(n, INT32_MAX));
}

void POLYGONRENDERER::BuildOutlines()
{
    DBFile* pFile = pEntry->pFile;
    // The buffer is sized before a node is written: an entry with more nodes than the usual
    // buffer grows it instead of writing past its end.
    const int nNeeded = CountOutlineNodes();
    if (aNodes.size() < size_t(std::max<int>(nNeeded, POLY_NODE_BUFFER)))
        aNodes.resize(size_t(std::max<int>(nNeeded, POLY_NODE_BUFFER)));
    const int32_t f = pMapLayer->nInvCosLat;
    int n = 0;
    for (int i = 0; i < ConnSegPool.GetCount(); i++) {
        CONNSEG* p = ConnSegPool.Get(i);
        // The collection may have met just one end of a segment. The entry made here is
        // dereferenced below, so it must exist even if its pJunction is null.
        if (!p->pStartJunction)
            p->pStartJunction = AddFarJunction(pFile, p->nMissingStart);
        if (!p->pEndJunction)
            p->pEndJunction = AddFarJunction(pFile, p->nMissingEnd);
        const int nTake = IsStraight(p) ? 4 : 2 * (p->nShapePoints + 2);
        // The node range is left unset; JunctionCorners and DrawConnSegs take a negative nFirstA
        // as "no band".
        if (!p->pStartJunction->pJunction || !p->pEndJunction->pJunction) {
            n += nTake; // an end the map does not hold: no band
            continue;
        }
        const ZQPOINT ptStart = PolyConnJunctionPos(p->pStartJunction);
        const ZQPOINT ptEnd = PolyConnJunctionPos(p->pEndJunction);
        if (IsStraight(p)) {
            const ZQPOINT d = PolySub(ptEnd, ptStart);
            ZQPOINT a, b;
            RoadSideOffsets(&a, &b, *p->pColorSet, ptStart, d, f);
            // Slots run A start, A end, B start, B end. Adding the same d to both starts keeps the
            // sides parallel to the centre line.
            aNodes[size_t(n)] = a;
            aNodes[size_t(n + 1)] = PolyAdd(a, d);
            aNodes[size_t(n + 2)] = b;
            aNodes[size_t(n + 3)] = PolyAdd(b, d);
            p->nFirstA = n, p->nLastA = n + 1, p->nFirstB = n + 2, p->nLastB = n + 3;
            n += 4;
            continue;
        }
        const int c = p->nShapePoints;
        aCentre.resize(size_t(c + 2));
        aCentre[0] = ptStart;
        // Steps add up in 64 bits and are cut to 32 for each point, so a sum past the range wraps
        // without a signed overflow.
        int64_t x = ptStart.x, y = ptStart.y;
        for (int s = 0; s < c; s++) {
            const GFXPOINT* pStep = p->pGfx->GetPoint(p->nFirstShapePoint + DWORD(s));
            x += int64_t(pStep->dx) * 64;
            y += int64_t(pStep->dy) * 64;
            aCentre[size_t(s + 1)] = ZQPOINT(int32_t(x), int32_t(y));
        }
        // The last point is the junction itself, not the sum of the steps, so the band ends where
        // its neighbours at that junction begin.
        aCentre[size_t(c + 1)] = ptEnd;
        // Side A takes c + 2 slots and side B the next c + 2: with n = 10 and c = 3, A is 10 to
        // 14, B is 15 to 19 and the next band starts at 20.
        const int nA = n, nB = n + c + 2;
        ZQPOINT prevA, prevB, prevD;
        // Piece s runs from centre point s - 1 to s. The first piece sets node 0 of each side,
        // each later one sets the node where it joins the piece before, and the end nodes follow
        // after the loop, since no piece comes after them to join.
        for (int s = 1; s <= c + 1; s++) {
            const ZQPOINT d = PolySub(aCentre[size_t(s)], aCentre[size_t(s - 1)]);
            ZQPOINT a, b;
            RoadSideOffsets(&a, &b, *p->pColorSet, aCentre[size_t(s - 1)], d, f);
            if (s == 1) {
                aNodes[size_t(nA)] = a;
                aNodes[size_t(nB)] = b;
            } else {
                RoadMitreJoin(&aNodes[size_t(nA + s - 1)], prevA, prevD, a, d);
                RoadMitreJoin(&aNodes[size_t(nB + s - 1)], prevB, prevD, b, d);
            }
            prevA = a, prevB = b, prevD = d;
        }
        aNodes[size_t(nA + c + 1)] = PolyAdd(prevA, prevD);
        aNodes[size_t(nB + c + 1)] = PolyAdd(prevB, prevD);
        p->nFirstA = nA, p->nLastA = nA + c + 1, p->nFirstB = nB, p->nLastB = nB + c + 1;
        n += 2 * (c + 2);
    }
    nNodes = n;
    pMapLayer->nStatOutlines = n;
}

// Finds the point where a's right side meets b's left side, seen from the junction, so b must be
// the next band clockwise. On success both sides are cut back to that point, and later corners and
// the band drawing see the shortened ranges.
ZQPOINT POLYGONRENDERER::JunctionCorner(const CONNJUNCTION* pJunction, CONNSEG* a, CONNSEG* b)
{
    // Side A is the right side in the segment's own direction. For a segment that ends at the
    // junction the direction away from it is reversed, so right and left swap and the nodes are
    // walked backwards.
    const bool bStartA = a->pStartJunction == pJunction;
    const bool bStartB = b->pStartJunction == pJunction;
    // a's side that faces b, and b's side that faces a, both walked away from the junction.
    const SIDEWALK wa =
        bStartA ? PolyWalk(a->nFirstA, a->nLastA, true) : PolyWalk(a->nFirstB, a->nLastB, false);
    const SIDEWALK wb =
        bStartB ? PolyWalk(b->nFirstB, b->nLastB, true) : PolyWalk(b->nFirstA, b->nLastA, false);
    if (wb.nCount == 0)
        return PolyConnJunctionPos(pJunction);
    const ZQPOINT* N = aNodes.data();
    int nBestKind = ROADSIDES_NONE, nBestA = -1, nBestB = -1;
    int64_t nBestCost = INT64_MAX;
    // With no meeting point, the near end of b's side serves as the corner.
    ZQPOINT ptBest = N[wb.Node(0)];
    const ZQPOINT dFirstA = wa.nCount > 1 ? PolySub(N[wa.Node(1)], N[wa.Node(0)]) : ZQPOINT(0, 0);
    const ZQPOINT dFirstB = wb.nCount > 1 ? PolySub(N[wb.Node(1)], N[wb.Node(0)]) : ZQPOINT(0, 0);
    double La = 0;
    for (int ia = 0; ia + 1 < wa.nCount && nBestKind != ROADSIDES_CROSS; ia++) {
        const ZQPOINT& pa = N[wa.Node(ia)];
        const ZQPOINT da = PolySub(N[wa.Node(ia + 1)], pa);
        // A side that has turned more than 90 degrees from its first piece is heading back; a
        // crossing found there would not belong to this corner.
        if (PolyDot(da, dFirstA) < 0 || La > POLY_CORNER_SEARCH)
            break;
        double Lb = 0;
        for (int ib = 0; ib + 1 < wb.nCount; ib++) {
            if (La + Lb > POLY_CORNER_SEARCH)
                break;
            const ZQPOINT& pb = N[wb.Node(ib)];
            const ZQPOINT db = PolySub(N[wb.Node(ib + 1)], pb);
            if (PolyDot(db, dFirstB) < 0)
                break;
            ZQPOINT pt = pb;
            // Extension backwards is allowed just for the pieces next to the junction; a later
            // piece starts where the one before it ends.
            const int nKind = RoadSidesIntersect(&pt, pa, da, pb, db, ia == 0, ib == 0);
            if (nKind == ROADSIDES_CROSS) {
                // The first crossing wins over any extended meeting found so far; the outer loop's
                // condition then ends the search as well.
                nBestKind = nKind, nBestA = wa.Node(ia), nBestB = wb.Node(ib), ptBest = pt;
                break;
            }
            if (nKind == ROADSIDES_EXTENDED) {
                const int64_t dx = int64_t(pt.x) - pa.x, dy = int64_t(pt.y) - pa.y;
                const unsigned __int128 S128 =
                    (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy);
                const int64_t S = S128 > INT64_MAX ? INT64_MAX : int64_t(S128);
                // The 16.16 root of v is 256 sqrt(v): both forms give sqrt(S) map units; the
                // second, a little coarser, where the first one's shift would overflow (far
                // beyond any extension).
                const int64_t d =
                    S < (INT64_MAX >> 16) ? ZQSqrt64(S << 16) >> 16 : ZQSqrt64(S >> 16);
                // The cost is the distance walked along both sides plus the distance from the
                // start of a's piece to the meeting point. The kind comparison lets the first
                // extended meeting in; after that a lower cost is needed.
                const int64_t nCost = int64_t(La + Lb) + d;
                if (nKind > nBestKind || nCost < nBestCost) {
                    nBestKind = nKind, nBestCost = nCost;
                    nBestA = wa.Node(ia), nBestB = wb.Node(ib), ptBest = pt;
                }
            }
            Lb += double(PolyManhattan(db));
        }
        La += double(PolyManhattan(da));
    }
    // Neither band is trimmed here, so both keep their full sides.
    if (nBestKind == ROADSIDES_NONE)
        return N[wb.Node(0)];
    // Both bands end at the corner.
    (bStartA ? a->nFirstA : a->nLastB) = nBestA;
    (bStartB ? b->nFirstB : b->nLastA) = nBestB;
    // The node that starts the hit piece is moved onto the corner and nodes nearer the junction
    // drop out of the range. If a starts here with side A at 10 to 14 and the second piece is hit,
    // nFirstA becomes 11 and node 11 is the corner. The piece's far node stays, so a trimmed side
    // keeps at least two nodes, which JunctionCorners needs.
    aNodes[size_t(nBestA)] = ptBest;
    aNodes[size_t(nBestB)] = ptBest;
    return ptBest;
}

// Gives the recording buffer for a junction's level, or 0 for drawing straight to the ground. The
// level byte is read as signed, so 0xFF is -1 and takes the warning branch.
int POLYGONRENDERER::LayerBuffer(const CONNJUNCTION* pJunction)
{
    if (!pJunction || !pJunction->pJunction || !pJunction->pJunction->pRule)
        return 0;
    const int b = int8_t(pJunction->pJunction->pRule->nLevel);
    if (b == 0)
        return 0;
    if (b < 1 || b >= ZQREC_BUFFERS) {
        // A layer byte beyond the recording buffers flattens the road onto the ground.
        Warn(pEntry->pFile, u"a junction layer byte outside the recording buffers");
        return 0;
    }
    return b;
}

void POLYGONRENDERER::DrawJunctions()
{
    for (int i = 0; i < JunctionPool.GetCount(); i++) {
        CONNJUNCTION* p = JunctionPool.Get(i);
        // Junctions outside the view are passed over, so bands keep their full length there, and a
        // single connection has no second band to meet.
        if (p->nState == CONNJUNC_IN_VIEW && p->nConnectedSegments > 1)
            DrawJunction(p);
    }
}

// Fills apSegs with the junction's bands in clockwise order and gc_JuncPool with one corner per
// neighbouring pair, and returns their number. apSegs needs room for MAXCONNECTEDSEGMENTS entries.
int POLYGONRENDERER::JunctionCorners(CONNJUNCTION* pJunction, CONNSEG** apSegs)
{
    int n = 0;
    for (int i = 0; i < pJunction->nConnectedSegments; i++)
        if (pJunction->apConnSegs[i]->nFirstA >= 0)
            apSegs[n++] = pJunction->apConnSegs[i];
    if (n < 2)
        return 0;
    // Each corner pairs a band's right side with the next band's left side, so the bands must
    // go round the junction clockwise; maps store a junction's connections in their own order.
    const double dCosLat = double(pMapLayer->nCosLat) / 65536.0;
    double adAngle[MAXCONNECTEDSEGMENTS];
    for (int i = 0; i < n; i++) {
        const CONNSEG* p = apSegs[i];
        const bool bStart = p->pStartJunction == pJunction;
        // The direction comes from the first piece of the side, leading away from the junction.
        // All angles are taken before the first corner moves any node.
        const ZQPOINT d = bStart
                              ? PolySub(aNodes[size_t(p->nFirstA + 1)], aNodes[size_t(p->nFirstA)])
                              : PolySub(aNodes[size_t(p->nLastB - 1)], aNodes[size_t(p->nLastB)]);
        adAngle[i] = std::atan2(double(d.y), double(d.x) * dCosLat);
    }
    // atan2 grows counter-clockwise, so falling angles run clockwise: 0, 90 and -90 degrees become
    // north, east, south. Equal angles keep their stored order.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && adAngle[j] > adAngle[j - 1]; j--) {
            std::swap(adAngle[j], adAngle[j - 1]);
            std::swap(apSegs[j], apSegs[j - 1]);
        }
    // The last band is paired with the first to close the ring; two bands give two corners, one on
    // each side.
    for (int i = 0; i < n; i++)
        gc_JuncPool[i] = JunctionCorner(pJunction, apSegs[i], apSegs[(i + 1) % n]);
    return n;
}

void POLYGONRENDERER::DrawJunction(CONNJUNCTION* pJunction)
{
    CONNSEG* apSegs[MAXCONNECTEDSEGMENTS];
    // This call also trims the bands, so it matters even for two bands, whose polygon has just two
    // corner points.
    const int n = JunctionCorners(pJunction, apSegs);
    if (n < 2)
        return;
    // The lowest class, ties to the lowest form of way, gives the fill.
    const CONNSEG* pLowest = apSegs[0];
    for (int i = 1; i < n; i++)
        if (apSegs[i]->nClass < pLowest->nClass ||
            (apSegs[i]->nClass == pLowest->nClass && apSegs[i]->nFow < pLowest->nFow))
            pLowest = apSegs[i];
    const int b = LayerBuffer(pJunction);
    if (b)
        pMapLayer->BltBeginRecordPolygon(b);
    else
        pMapLayer->BltNewPolygon();
    pMapLayer->BltMoveTo(gc_JuncPool[0].x, gc_JuncPool[0].y);
    for (int i = 1; i < n; i++)
        pMapLayer->BltLineTo(gc_JuncPool[i].x, gc_JuncPool[i].y);
    pMapLayer->BltLineTo(gc_JuncPool[0].x, gc_JuncPool[0].y);
    PolyFill(pMapLayer, pLowest->pColorSet->nColor);
}

// Returns 0 when the look's own colours apply. A debug option that matches replaces the route
// colour, and the first match wins: with both options on, a plural road for residents only gets
// 0xFFE0, not 0xF81F.
ZQPIXEL POLYGONRENDERER::SpecialColor(const CONNSEG* pSeg)
{
    const int nFile = pEntry->pFile->nFileNumber;
    ZQPIXEL c = pAlgorithm ? pAlgorithm->GetRouteSegmentInfo(nFile, pSeg->nSegmentRef) : 0;
    const SEGRULE* pRule = pSeg->pSegment->pRule;
    const BYTE nFlags = pRule ? pRule->nFlags : 0;
    const DebugOptions* pOpt = GetDebugOptions();
    if (pOpt->show_plural && (nFlags & SEGFLAG_PLURAL))
        c = POLY_PLURAL_COLOR;
    else if (pOpt->show_residentonly && pRule && (pRule->nRestrictions & POLY_RESIDENT_ONLY))
        c = POLY_RESIDENT_COLOR;
    else if (pOpt->show_uturn && (nFlags & SEGFLAG_UTURN))
        c = POLY_UTURN_COLOR;
    else if (pOpt->show_tmc && GeoDBTrafficLookup()->GetSegmentState(nFile, pSeg->nSegmentRef))
        c = POLY_TRAFFIC_COLOR;
    return c;
}

void POLYGONRENDERER::DrawConnSegs()
{
    const ZQPOINT* N = aNodes.data();
    for (int i = 0; i < ConnSegPool.GetCount(); i++) {
        const CONNSEG* p = ConnSegPool.Get(i);
        if (p->nFirstA < 0)
            continue;
        // A band goes to the higher of its two ends' levels: one that climbs from level 0 to 2 is
        // recorded whole in buffer 2.
        const int b = std::max(LayerBuffer(p->pStartJunction), LayerBuffer(p->pEndJunction));
        if (b)
            pMapLayer->BltBeginRecordPolygon(b);
        else
            pMapLayer->BltNewPolygon();
        const ZQPOINT& ptFirst = N[p->nFirstA];
        pMapLayer->BltMoveTo(ptFirst.x, ptFirst.y);
        for (int n = p->nFirstA + 1; n <= p->nLastA; n++)
            pMapLayer->BltLineTo(N[n].x, N[n].y);
        // Side B is walked back from its end, so the outline runs round the band; forward it would
        // cross itself.
        for (int n = p->nLastB; n >= p->nFirstB; n--)
            pMapLayer->BltLineTo(N[n].x, N[n].y);
        pMapLayer->BltLineTo(ptFirst.x, ptFirst.y);
        const ZQPIXEL nSpecial = SpecialColor(p);
        PolyFill(pMapLayer, nSpecial ? nSpecial : p->pColorSet->nColor);

        const ZQPIXEL nSide = !nSpecial       ? p->pColorSet->nColor2
                              : nSpecial == 1 ? POLY_SEARCH_SIDE_COLOR
                                              : POLY_SPECIAL_SIDE_COLOR;
        const int nPen = pMapLayer->bStillFrame;
        if (b)
            pMapLayer->BltBeginRecordLine(b, nSide, nPen, 0);
        else
            pMapLayer->BltNewLine(nSide, nPen, 0);
        // The sides are two separate strokes drawn after the fill, which would otherwise cover
        // part of them. Their ends stay open, so no line cuts across the road at a junction.
        pMapLayer->BltLineMoveTo(N[p->nFirstA].x, N[p->nFirstA].y);
        for (int n = p->nFirstA + 1; n <= p->nLastA; n++)
            pMapLayer->BltLineLineTo(N[n].x, N[n].y);
        pMapLayer->BltLineMoveTo(N[p->nLastB].x, N[p->nLastB].y);
        for (int n = p->nLastB - 1; n >= p->nFirstB; n--)
            pMapLayer->BltLineLineTo(N[n].x, N[n].y);
        // Dead ends are closed across the band.
        const JUNCRULE* pStartRule = p->pStartJunction->pJunction->pRule;
        const JUNCRULE* pEndRule = p->pEndJunction->pJunction->pRule;
        if (pStartRule && pStartRule->nConnectedSegments == 1) {
            pMapLayer->BltLineMoveTo(N[p->nFirstA].x, N[p->nFirstA].y);
            pMapLayer->BltLineLineTo(N[p->nFirstB].x, N[p->nFirstB].y);
        }
        if (pEndRule && pEndRule->nConnectedSegments == 1) {
            pMapLayer->BltLineMoveTo(N[p->nLastA].x, N[p->nLastA].y);
            pMapLayer->BltLineLineTo(N[p->nLastB].x, N[p->nLastB].y);
        }
        pMapLayer->BltEndLine();
    }
}

// References go back before the pools are emptied, since the pools hold the pointers. A second
// call finds empty pools and releases nothing, so the destructor can follow Finish. Without a
// database there is nothing to release to, and the pools are just emptied.
void POLYGONRENDERER::ReleaseCollected()
{
    if (theGeoDB) {
        for (int i = 0; i < ConnSegPool.GetCount(); i++) {
            CONNSEG* p = ConnSegPool.Get(i);
            if (p->pArea)
                theGeoDB->ReleaseObject(p->pArea);
            if (p->pGfx)
                theGeoDB->ReleaseObject(p->pGfx);
        }
        for (int i = 0; i < JunctionPool.GetCount(); i++) {
            CONNJUNCTION* p = JunctionPool.Get(i);
            if (p->pArea)
                theGeoDB->ReleaseObject(p->pArea);
        }
    }
    ConnSegPool.Empty();
    JunctionPool.Empty();
}

// Collects nothing and ignores its entry: it just replays what has been recorded on the layer.
void POLYGON3DRENDERER::Draw(ACTLAYER*)
{
    ReplayAllRecordings(pMapLayer);
}
