// The queries that tie positions to roads: the nearest road to a point, positions along a
// segment, turn directions, the segments, records and crossings of one named road, and where
// a house number lies. Every map object taken is given back before returning; geometry is in
// whole metres around a local projection, integer but for ratios and angles.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areaext.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/roadquery.h"
#include "gpslib/globals/appglobals.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/platform/linux/zqos.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace
{
const int SIDE_OFFSET_METRES = 4; // one unit of side offset
const int MAX_CHAIN = 65536;      // road records of one road: a longer chain is corrupt
const int RANGE_TEXT_CHARS = 100;

// The road area of an id, which a sound map always has.
AREA* NeedArea(GEODB* pDB, int nFile, DWORD nId)
{
    AREA* pArea = pDB->GetArea(nFile, nId >> 16);
    if (!pArea)
        pDB->lDBFiles.Get(nFile)->Corrupt();
    return pArea;
}

AREAGFXDESC* NeedGfx(GEODB* pDB, int nFile, DWORD nId)
{
    AREAGFXDESC* pGfx = pDB->GetGfxArea(nFile, nId >> 16);
    if (!pGfx)
        pDB->lDBFiles.Get(nFile)->Corrupt();
    return pGfx;
}

GEOCOORD JunctionPosition(GEODB* pDB, int nFile, DWORD nJunction)
{
    HELD<AREA> area(pDB, NeedArea(pDB, nFile, nJunction));
    return area->GetJunction(int(nJunction & 0xFFFF))->gc_Pos;
}

SEGMENT SegmentRecord(GEODB* pDB, int nFile, DWORD nSegment)
{
    HELD<AREA> area(pDB, NeedArea(pDB, nFile, nSegment));
    return *area->GetSegment(int(nSegment & 0xFFFF));
}

// The connection of a junction to a segment; fatal when they do not meet.
PATHDESC FindConnection(GEODB* pDB, int nFile, DWORD nJunction, DWORD nSegment,
                        const char16_t* szFailure, GEOCOORD* pPosition)
{
    HELD<AREA> area(pDB, NeedArea(pDB, nFile, nJunction));
    const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
    *pPosition = pJunc->gc_Pos;
    int n = pJunc->pRule->nConnectedSegments;
    for (int s = 0; s < n; s++) {
        const PATHDESC* p = area->GetPathDesc(pJunc, s);
        if (p->nSegmentId == nSegment)
            return *p;
    }
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, szFailure, nullptr, nullptr);
}

// A segment's polyline from its start junction through its shape points to its end.
void Polyline(GEODB* pDB, int nFile, DWORD nSegment, const GEOCOORD& start, const GEOCOORD& end,
              valuelistof<GEOCOORD>* plPoints)
{
    plPoints->Clear();
    plPoints->Add(start);
    HELD<AREAGFXDESC> gfx(pDB, NeedGfx(pDB, nFile, nSegment));
    const GFXSHAPE* pShape = gfx->GetShape(int(nSegment & 0xFFFF));
    GEOCOORD p = start;
    for (DWORD k = 0; k < pShape->nPoints; k++) {
        const GFXPOINT* d = gfx->GetPoint(pShape->nFirst + k);
        p = GEOCOORD(int32_t(int64_t(p.gpHorizontal) + 64 * int64_t(d->dx)),
                     int32_t(int64_t(p.gpVertical) + 64 * int64_t(d->dy)));
        plPoints->Add(p);
    }
    plPoints->Add(end);
}

GEOCOORD Meters(const GEOPROJ& proj, const GEOCOORD& p)
{
    int32_t dx, dy;
    proj.ToMeters(p.gpHorizontal, p.gpVertical, &dx, &dy);
    return GEOCOORD(dx, dy);
}

int32_t PieceLength(const GEOCOORD& a, const GEOCOORD& b)
{
    return FixSqrt(SquaredDistance(a, b));
}

struct NEAREST {
    int32_t nDistance = -1;
    DWORD nSegment = 0, nStart = 0, nEnd = 0;
    int32_t nPosition = 0;
    int nSide = 0;
};

// The message box of a broken map, with translated texts; the UI framework's box takes its
// place when it exists.
void ShowMapMessageBox(const char* szTitleKey, const char* szTextKey)
{
    char16_t aTitle[LOCALIZED_TEXT_CHARS], aText[LOCALIZED_TEXT_CHARS];
    GetLocalizedText(aTitle, szTitleKey, 1);
    GetLocalizedText(aText, szTextKey, 1);
    ZQOSMessageBox(ZQGetMainWindow(), aText, aTitle, ZQMB_OK | ZQMB_ICONWARNING);
}
} // namespace

// ---- Nearest road ----------------------------------------------------------------------------

int GEODB::FindNearestSegment(AREAIDLIST* pList, int32_t x, int32_t y, DWORD* pSegment,
                              DWORD* pStart, DWORD* pEnd, int32_t* pPosition, int* pSide)
{
    GEOPROJ proj;
    proj.SetOrigin(x, y);
    NEAREST best;
    valuelistof<GEOCOORD> lPoints;
    for (int a = 0; a < pList->lAreas.GetCount(); a++) {
        const AREAREF& ref = pList->lAreas[a];
        if (ref.nIndex == 0)
            continue;
        int nFile = ref.pFile->nFileNumber;
        HELD<AREA> area(this, GetArea(nFile, ref.nIndex));
        if (!area)
            continue;
        int32_t m = INT32_MAX;
        for (int j = 0; j < area->nJuncNum; j++) {
            const GEOCOORD& p = area->GetJunction(j)->gc_Pos;
            m = std::min(m, proj.Distance(x, y, p.gpHorizontal, p.gpVertical));
        }
        for (int j = 0; j < area->nJuncNum; j++) {
            const JUNCTION* pJunc = area->GetJunction(j);
            DWORD nJunction = (ref.nIndex << 16) | DWORD(j);
            for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
                const PATHDESC* pd = area->GetPathDesc(pJunc, s);
                if (pd->GetDirection() != 0)
                    continue; // seen from its start only
                int64_t nLength = (pd->nSegmentId >> 16) == ref.nIndex
                                      ? area->GetSegment(int(pd->nSegmentId & 0xFFFF))->nSegmentLen
                                      : SegmentRecord(this, nFile, pd->nSegmentId).nSegmentLen;
                auto tooFar = [&](int32_t t) {
                    return t - nLength > m || (best.nDistance >= 0 && t - nLength > best.nDistance);
                };
                const GEOCOORD& start = pJunc->gc_Pos;
                if (tooFar(proj.Distance(x, y, start.gpHorizontal, start.gpVertical)))
                    continue;
                DWORD nOther = pd->GetOtherEnd();
                GEOCOORD end = (nOther >> 16) == ref.nIndex
                                   ? area->GetJunction(int(nOther & 0xFFFF))->gc_Pos
                                   : JunctionPosition(this, nFile, nOther);
                if (tooFar(proj.Distance(x, y, end.gpHorizontal, end.gpVertical)))
                    continue;
                Polyline(this, nFile, pd->nSegmentId, start, end, &lPoints);
                int64_t nBefore = 0;
                GEOCOORD origin(0, 0);
                for (int k = 0; k + 1 < lPoints.GetCount(); k++) {
                    GEOCOORD P = Meters(proj, lPoints[k]), Q = Meters(proj, lPoints[k + 1]);
                    int32_t nPiece = PieceLength(P, Q);
                    int32_t nNum, nDen, nCross;
                    int32_t d = FixSqrt(PointSegmentDistance2(origin, P, Q, &nNum, &nDen, &nCross));
                    if (best.nDistance < 0 || d < best.nDistance) {
                        best.nDistance = d;
                        best.nSegment = pd->nSegmentId;
                        best.nStart = nJunction;
                        best.nEnd = nOther;
                        best.nSide = nCross > 0 ? 1 : nCross < 0 ? -1 : 0;
                        int64_t nAt = nBefore + int64_t(nNum) * nPiece / nDen;
                        best.nPosition = int32_t(std::max<int64_t>(0, std::min(nAt, nLength)));
                    }
                    nBefore += nPiece;
                }
            }
        }
    }
    if (best.nDistance >= 0) {
        *pSegment = best.nSegment;
        *pStart = best.nStart;
        *pEnd = best.nEnd;
        *pPosition = best.nPosition;
        *pSide = best.nSide;
    }
    return best.nDistance;
}

// The areas of the file whose boxes meet the box, over the tree levels 3 to 0.
static void CollectAreas(GEODB* pDB, DBFile* pFile, int nTrees, const GEOCOORD& nw,
                         const GEOCOORD& se, AREAIDLIST* pList)
{
    for (int b = 3; b >= 0; b--) {
        if (b < nTrees)
            pDB->EnumLevelAreas(pFile, nw, se, DWORD(b), pList);
    }
    pList->Sort();
}

int GEODB::FindNearestRoad(int32_t x, int32_t y, DWORD* pSegment, DWORD* pStart, DWORD* pEnd,
                           int32_t* pPosition, int* pSide, int* pFile)
{
    NEAREST best;
    int nBestLevel = 0, nBestFile = -1;
    GEOCOORD point(x, y);
    for (int f = lDBFiles.GetCount() - 1; f >= 0; f--) {
        int nLevel = 1;
        for (int nEnd : anLevelEnd)
            nLevel += nEnd <= f ? 1 : 0;
        if (nBestFile >= 0 && nLevel < nBestLevel)
            break;
        DBFile* pDBFile = lDBFiles.Get(f);
        GEOCOORD nw(int32_t(pDBFile->GetHeaderWord(MAPH_BOX_X1)),
                    int32_t(pDBFile->GetHeaderWord(MAPH_BOX_Y1)));
        GEOCOORD se(int32_t(pDBFile->GetHeaderWord(MAPH_BOX_X2)),
                    int32_t(pDBFile->GetHeaderWord(MAPH_BOX_Y2)));
        if (!RectsIntersect(nw, se, point, point))
            continue;
        int nTrees;
        {
            // A map without a road network has nothing to find.
            HELD<DECODEHELPER> helper(this, GetDecodeHelper(f));
            if (!helper)
                continue;
            nTrees = helper->lTreeOffsets.GetCount() - 1;
        }
        AREAIDLIST inside;
        CollectAreas(this, pDBFile, nTrees, point, point, &inside);
        NEAREST found;
        found.nDistance = FindNearestSegment(&inside, x, y, &found.nSegment, &found.nStart,
                                             &found.nEnd, &found.nPosition, &found.nSide);
        if (found.nDistance < 0 || found.nDistance >= NEARESTROAD_LIMIT)
            continue;
        GEOPROJ proj;
        proj.SetOrigin(x, y);
        GEOCOORD squareNW, squareSE;
        proj.FromMeters(-found.nDistance, found.nDistance, &squareNW);
        proj.FromMeters(found.nDistance, -found.nDistance, &squareSE);
        AREAIDLIST around;
        CollectAreas(this, pDBFile, nTrees, squareNW, squareSE, &around);
        bool bWider = false;
        for (int i = 0; i < around.lAreas.GetCount(); i++)
            bWider = bWider || !inside.Contains(int32_t(around.lAreas[i].nIndex));
        if (bWider)
            found.nDistance = FindNearestSegment(&around, x, y, &found.nSegment, &found.nStart,
                                                 &found.nEnd, &found.nPosition, &found.nSide);
        if (nBestFile < 0 || found.nDistance < best.nDistance) {
            best = found;
            nBestLevel = nLevel;
            nBestFile = f;
        }
    }
    if (nBestFile < 0)
        return -1;
    *pSegment = best.nSegment;
    *pStart = best.nStart;
    *pEnd = best.nEnd;
    *pPosition = best.nPosition;
    *pSide = best.nSide;
    *pFile = nBestFile;
    return best.nDistance;
}

// ---- Positions on a segment ------------------------------------------------------------------

void GEODB::GetPointOnSegment(int nFile, DWORD nJunction, DWORD nSegment, int32_t nDist,
                              int32_t* pLength, GEOCOORD* pPosition, int nSideOffset,
                              double* pAngle, int bScaleToShape)
{
    GEOCOORD here;
    PATHDESC pd = FindConnection(this, nFile, nJunction, nSegment,
                                 u"s<pJunc->pRule->nConnectedSegments", &here);
    DWORD nOther = pd.GetOtherEnd();
    int nDirection = pd.GetDirection();
    int64_t nFull = int64_t(SegmentRecord(this, nFile, nSegment).nSegmentLen) * RSSIMPREC;
    int64_t nAt = nDist;
    if (nAt < 0)
        nAt += nFull + RSSIMPREC;
    ZQASSERT2(nAt >= 0, "nDist>=0", nullptr);
    ZQASSERT2(nAt <= nFull, "nDist<=pSegment->nSegmentLen * RSSIMPREC", nullptr);
    if (pLength)
        *pLength = int32_t(nFull);
    if (pAngle)
        *pAngle = 0;
    GEOCOORD there = JunctionPosition(this, nFile, nOther);
    if (!pAngle && nAt == 0) {
        *pPosition = here;
        return;
    }
    if (!pAngle && nAt == nFull) {
        *pPosition = there;
        return;
    }
    GEOPROJ proj;
    proj.SetOrigin(here.gpHorizontal, here.gpVertical);
    valuelistof<GEOCOORD> lPoints;
    Polyline(this, nFile, nSegment, nDirection ? there : here, nDirection ? here : there, &lPoints);
    valuelistof<GEOCOORD> lMeters;
    int64_t nSum = 0;
    for (int k = 0; k < lPoints.GetCount(); k++) {
        lMeters.Add(Meters(proj, lPoints[k]));
        if (k > 0)
            nSum += int64_t(PieceLength(lMeters[k - 1], lMeters[k])) * RSSIMPREC;
    }
    if (bScaleToShape && nSum != nFull && nFull > 0)
        nAt = nAt * nSum / nFull;
    if (nDirection)
        nAt = nSum - nAt; // count from the start
    int nPieces = lPoints.GetCount() - 1;
    int64_t nBefore = 0;
    int k = 0;
    int64_t nPiece = 0;
    for (;; k++) {
        nPiece = int64_t(PieceLength(lMeters[k], lMeters[k + 1])) * RSSIMPREC;
        if (nBefore + nPiece >= nAt || k == nPieces - 1)
            break;
        nBefore += nPiece;
    }
    // A point before the start (a polyline shorter than the stored length, walked from the
    // end) stays at the start; a zero-length piece gives its start, or its end when passed.
    double r;
    if (nPiece > 0)
        r = std::max(0.0, std::min(1.0, double(nAt - nBefore) / double(nPiece)));
    else
        r = nAt > nBefore ? 1.0 : 0.0;
    const GEOCOORD &P = lPoints[k], &Q = lPoints[k + 1];
    const GEOCOORD &Pm = lMeters[k], &Qm = lMeters[k + 1];
    int32_t dx = Qm.gpHorizontal - Pm.gpHorizontal, dy = Qm.gpVertical - Pm.gpVertical;
    if (pAngle) {
        double a = atan2(double(dy), double(dx));
        if (nDirection)
            a += M_PI;
        if (a > 2 * M_PI)
            a -= 2 * M_PI;
        *pAngle = a;
    }
    if (nSideOffset == 0) {
        *pPosition =
            GEOCOORD(int32_t(P.gpHorizontal + r * (double(Q.gpHorizontal) - P.gpHorizontal)),
                     int32_t(P.gpVertical + r * (double(Q.gpVertical) - P.gpVertical)));
        return;
    }
    ZQASSERT2(nPiece != 0, "cur_seg_length!=0", nullptr);
    int32_t L = std::max<int32_t>(1, int32_t(nPiece / RSSIMPREC));
    int64_t nOffX = int64_t(nSideOffset) * dy * SIDE_OFFSET_METRES / L;
    int64_t nOffY = int64_t(nSideOffset) * dx * SIDE_OFFSET_METRES / L;
    int32_t mx = int32_t(Pm.gpHorizontal + r * dx + double(nOffX));
    int32_t my = int32_t(Pm.gpVertical + r * dy - double(nOffY));
    proj.FromMeters(mx, my, pPosition);
}

// The shape points next to both ends of a segment run from here to there: *pAfter after here
// and *pBefore before there (left as they are without shape points; either may be null when
// not wanted). Only the shape's first and last points count: walked as the polyline is, kept
// in no list, and no further than the first point when the last is not wanted.
// The graphics area is the caller's when it holds the segment's (else fetched and held here).
static void ShapeNeighbours(GEODB* pDB, int nFile, DWORD nSegment, int nDirection,
                            const GEOCOORD& here, const GEOCOORD& there, GEOCOORD* pAfter,
                            GEOCOORD* pBefore, AREAGFXDESC* pHeldGfx)
{
    HELD<AREAGFXDESC> own(pDB, pHeldGfx ? nullptr : NeedGfx(pDB, nFile, nSegment));
    const AREAGFXDESC* gfx = pHeldGfx ? pHeldGfx : own.Get();
    const GFXSHAPE* pShape = gfx->GetShape(int(nSegment & 0xFFFF));
    const bool bLastWanted = (nDirection ? pAfter : pBefore) != nullptr;
    GEOCOORD p = nDirection ? there : here, first = p;
    for (DWORD k = 0; k < pShape->nPoints; k++) {
        const GFXPOINT* d = gfx->GetPoint(pShape->nFirst + k);
        p = GEOCOORD(int32_t(int64_t(p.gpHorizontal) + 64 * int64_t(d->dx)),
                     int32_t(int64_t(p.gpVertical) + 64 * int64_t(d->dy)));
        if (k == 0) {
            first = p;
            if (!bLastWanted)
                break;
        }
    }
    if (pShape->nPoints > 0) {
        if (pAfter)
            *pAfter = nDirection ? p : first;
        if (pBefore)
            *pBefore = nDirection ? first : p;
    }
}

// The angles at both ends of a segment driven from here to there, in the projection given
// (else one at there): leaving here towards its first shape point, arriving at there from its
// last.
static void SegmentEndAngles(GEODB* pDB, int nFile, const GEOCOORD& here, const GEOCOORD& there,
                             DWORD nSegment, int nDirection, const GEOPROJ* pProj, double* pLeave,
                             double* pArrive, AREAGFXDESC* pHeldGfx = nullptr)
{
    GEOCOORD after = there, before = here;
    ShapeNeighbours(pDB, nFile, nSegment, nDirection, here, there, pLeave ? &after : nullptr,
                    pArrive ? &before : nullptr, pHeldGfx);
    GEOPROJ own;
    if (!pProj) {
        own.SetOrigin(there.gpHorizontal, there.gpVertical);
        pProj = &own;
    }
    if (pLeave)
        *pLeave =
            pProj->Angle(here.gpHorizontal, here.gpVertical, after.gpHorizontal, after.gpVertical);
    if (pArrive)
        *pArrive = pProj->Angle(before.gpHorizontal, before.gpVertical, there.gpHorizontal,
                                there.gpVertical);
}

// The shape point next to here on a segment run from here to there: its first point, or
// walked from there its last, which is there moved by the sum of all the steps (the same
// point as stepping along, coordinates wrapping alike); there itself without shape points.
static GEOCOORD PointAfter(const AREAGFXDESC* gfx, DWORD nSegment, int nDirection,
                           const GEOCOORD& here, const GEOCOORD& there)
{
    const GFXSHAPE* pShape = gfx->GetShape(int(nSegment & 0xFFFF));
    if (pShape->nPoints == 0)
        return there;
    const GFXPOINT* pFirst = gfx->GetPoint(pShape->nFirst);
    if (!nDirection)
        return GEOCOORD(int32_t(int64_t(here.gpHorizontal) + 64 * int64_t(pFirst->dx)),
                        int32_t(int64_t(here.gpVertical) + 64 * int64_t(pFirst->dy)));
    gfx->GetPoint(pShape->nFirst + pShape->nPoints - 1); // the whole run lies in the table
    int64_t nSumX = 0, nSumY = 0;
    for (DWORD k = 0; k < pShape->nPoints; k++) {
        nSumX += pFirst[k].dx;
        nSumY += pFirst[k].dy;
    }
    return GEOCOORD(int32_t(int64_t(there.gpHorizontal) + 64 * nSumX),
                    int32_t(int64_t(there.gpVertical) + 64 * nSumY));
}

double GEODB::GetLeaveAngle(int nFile, const GEOCOORD& here, const GEOCOORD& there, DWORD nSegment,
                            int nDirection, const GEOPROJ* pProj, AREAGFXDESC* pSegmentGfx)
{
    HELD<AREAGFXDESC> own(this, pSegmentGfx ? nullptr : NeedGfx(this, nFile, nSegment));
    GEOCOORD after =
        PointAfter(pSegmentGfx ? pSegmentGfx : own.Get(), nSegment, nDirection, here, there);
    GEOPROJ atThere;
    if (!pProj) {
        atThere.SetOrigin(there.gpHorizontal, there.gpVertical);
        pProj = &atThere;
    }
    return pProj->Angle(here.gpHorizontal, here.gpVertical, after.gpHorizontal, after.gpVertical);
}

void GEODB::GetTurnGeometry(int nFile, DWORD nJunction, DWORD nSegment, double* pLeave,
                            double* pArrive, const GEOPROJ* pProj)
{
    GEOCOORD here;
    PATHDESC pd = FindConnection(this, nFile, nJunction, nSegment,
                                 u"i<pJuncFrom->pRule->nConnectedSegments", &here);
    GEOCOORD there = JunctionPosition(this, nFile, pd.GetOtherEnd());
    SegmentEndAngles(this, nFile, here, there, nSegment, pd.GetDirection(), pProj, pLeave, pArrive);
}

// ---- Roads -----------------------------------------------------------------------------------

// The road record of an id; fatal when the area's graphics record has no such road.
static GFXROAD RoadRecord(GEODB* pDB, int nFile, DWORD nRoad)
{
    HELD<AREAGFXDESC> gfx(pDB, NeedGfx(pDB, nFile, nRoad));
    DWORD nRoadLocID = nRoad & 0xFFFF;
    ZQASSERT2(nRoadLocID < DWORD(gfx->nRoadCnt), "nRoadLocID < pActGfxArea->nRoadCnt", nullptr);
    return *gfx->GetRoad(int(nRoadLocID));
}

void GEODB::CollectRoadSegments(int nFile, DWORD nRoad, valuelistof<ROADSEGREF>* pList)
{
    GFXROAD road = RoadRecord(this, nFile, nRoad);
    int nFirst = pList->GetCount();
    DWORD nJunction = road.nAnchorJunction, nPrevious = 0;
    for (int nNext = nFirst;; nNext++) {
        HELD<AREA> area(this, NeedArea(this, nFile, nJunction));
        const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
        for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
            const PATHDESC* pd = area->GetPathDesc(pJunc, s);
            if (pd->nSegmentId == nPrevious)
                continue;
            bool bKnown = false;
            for (int i = nFirst; i < pList->GetCount() && !bKnown; i++)
                bKnown = (*pList)[i].nSegmentId == pd->nSegmentId;
            if (bKnown || SegmentRecord(this, nFile, pd->nSegmentId).nRoadId != nRoad)
                continue;
            pList->Add(ROADSEGREF{pd->nSegmentId, nJunction, pd->GetOtherEnd()});
        }
        if (nNext >= pList->GetCount())
            break;
        nJunction = (*pList)[nNext].nOtherJunction;
        nPrevious = (*pList)[nNext].nSegmentId;
    }
}

valuelistof<ROADSEGREF>* GEODB::GetRoadSegments(int nFile, DWORD nRoad)
{
    valuelistof<ROADSEGREF>* pList = new valuelistof<ROADSEGREF>;
    DWORD nId = nRoad;
    for (int nSteps = 0; nId; nSteps++) {
        if (nSteps >= MAX_CHAIN)
            lDBFiles.Get(nFile)->Corrupt(); // links that circle without coming back
        CollectRoadSegments(nFile, nId, pList);
        nId = RoadRecord(this, nFile, nId).nLink;
        if (nId == nRoad)
            break;
    }
    return pList;
}

DWORD GEODB::GetRoadIdList(int nFile, DWORD nRoad, valuelistof<DWORD>* pList)
{
    if (pList)
        pList->Clear();
    if (nRoad == 0)
        return 0;
    if (pList)
        pList->Add(0);
    DWORD nBase = 0;
    DWORD nId = nRoad;
    for (int nSteps = 0;; nSteps++) {
        if (nSteps >= MAX_CHAIN)
            lDBFiles.Get(nFile)->Corrupt();
        GFXROAD road = RoadRecord(this, nFile, nId);
        if (road.IsBase()) {
            ZQASSERT2(!nBase, "!lRoadIdList[0]", nullptr);
            nBase = nId;
        } else if (pList) {
            pList->Add(nId);
        }
        if (road.nLink == 0) {
            ZQASSERT2(nBase == 0 || nBase == nRoad,
                      "lRoadIdList[0] == 0 || lRoadIdList[0] == nBaseRoadID", nullptr);
            if (nBase == 0 && pList) {
                // The given record was listed as a further part: it becomes the base.
                for (int i = 1; i < pList->GetCount(); i++) {
                    if ((*pList)[i] == nRoad) {
                        pList->Remove(i);
                        break;
                    }
                }
            }
            nBase = nRoad;
            break;
        }
        if (road.nLink == nRoad)
            break;
        nId = road.nLink;
    }
    ZQASSERT2(nBase != 0, "lRoadIdList[0]!=0", nullptr);
    if (pList)
        (*pList)[0] = nBase;
    return nBase;
}

void GEODB::GetCrossingRoads(int nFile, DWORD nRoad, valuelistof<CROSSROAD>* pOut)
{
    valuelistof<DWORD> lIds;
    GetRoadIdList(nFile, nRoad, &lIds);
    valuelistof<ROADSEGREF>* pSegments = GetRoadSegments(nFile, nRoad);
    valuelistof<DWORD> lJunctions;
    auto addJunction = [&](DWORD n) {
        for (int i = 0; i < lJunctions.GetCount(); i++) {
            if (lJunctions[i] == n)
                return;
        }
        lJunctions.Add(n);
    };
    for (int i = 0; i < pSegments->GetCount(); i++) {
        addJunction((*pSegments)[i].nFromJunction);
        addJunction((*pSegments)[i].nOtherJunction);
    }
    for (int j = 0; j < lJunctions.GetCount(); j++) {
        DWORD nJunction = lJunctions[j];
        HELD<AREA> area(this, NeedArea(this, nFile, nJunction));
        const JUNCTION* pJunc = area->GetJunction(int(nJunction & 0xFFFF));
        for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++) {
            DWORD nSegment = area->GetPathDesc(pJunc, s)->nSegmentId;
            bool bOwn = false;
            for (int i = 0; i < pSegments->GetCount() && !bOwn; i++)
                bOwn = (*pSegments)[i].nSegmentId == nSegment;
            if (bOwn)
                continue;
            DWORD nOther = SegmentRecord(this, nFile, nSegment).nRoadId;
            bool bListed = nOther == 0;
            for (int i = 0; i < pOut->GetCount() && !bListed; i++)
                bListed = (*pOut)[i].nRoadId == nOther;
            if (!bListed)
                pOut->Add(CROSSROAD{nOther, nJunction});
        }
    }
    delete pSegments;
}

// ---- House numbers ---------------------------------------------------------------------------

int GEODB::FindHouseNumber(int nFile, DWORD nRoad, int32_t nNumber, GEOCOORD* pPosition)
{
    valuelistof<ROADSEGREF>* pSegments = GetRoadSegments(nFile, nRoad);
    bool bNearest = false;
    int64_t nBestDistance = 0;
    for (int i = 0; nNumber != 0 && i < pSegments->GetCount(); i++) {
        const ROADSEGREF& ref = (*pSegments)[i];
        int nSegment = int(ref.nSegmentId & 0xFFFF);
        int nResult = HOUSEFIND_NONE, nSide = 0;
        int32_t nFraction = 0, nFound = 0;
        {
            HELD<AREAEXT> ext(this, GetAreaExt(nFile, ref.nSegmentId >> 16));
            if (!ext || ext->IsEmpty())
                continue; // no numbers on upper-class areas
            auto closer = [&](int32_t n) {
                return !bNearest || std::llabs(int64_t(n) - nNumber) < nBestDistance;
            };
            int32_t nPos, nNum;
            int r = ext->FindHouseNumber(nSegment, true, nNumber, &nPos, &nNum);
            if (r == HOUSEFIND_EXACT || (r == HOUSEFIND_NEAREST && closer(nNum)))
                nResult = r, nFraction = nPos, nFound = nNum, nSide = -1;
            if (nResult != HOUSEFIND_EXACT) {
                r = ext->FindHouseNumber(nSegment, false, nNumber, &nPos, &nNum);
                bool bBetter = nResult == HOUSEFIND_NONE
                                   ? closer(nNum)
                                   : std::llabs(int64_t(nNum) - nNumber) <
                                         std::llabs(int64_t(nFound) - nNumber);
                if (r == HOUSEFIND_EXACT || (r == HOUSEFIND_NEAREST && bBetter))
                    nResult = r, nFraction = nPos, nFound = nNum, nSide = 1;
            }
        }
        if (nResult == HOUSEFIND_NONE)
            continue;
        int64_t nLength = SegmentRecord(this, nFile, ref.nSegmentId).nSegmentLen;
        int64_t nAt = std::min(nLength, nLength * nFraction / HOUSEPOS_END);
        GEOCOORD here;
        if (FindConnection(this, nFile, ref.nFromJunction, ref.nSegmentId,
                           u"s<pJunc->pRule->nConnectedSegments", &here)
                .GetDirection())
            nAt = nLength - nAt;
        GetPointOnSegment(nFile, ref.nFromJunction, ref.nSegmentId, int32_t(nAt * RSSIMPREC),
                          nullptr, pPosition, nSide, nullptr, 1);
        if (nResult == HOUSEFIND_EXACT) {
            delete pSegments;
            return 1;
        }
        bNearest = true;
        nBestDistance = std::llabs(int64_t(nFound) - nNumber);
    }
    if (!bNearest) {
        if (pSegments->GetCount() > 0) {
            const ROADSEGREF& first = (*pSegments)[0];
            int64_t nLength = SegmentRecord(this, nFile, first.nSegmentId).nSegmentLen;
            GetPointOnSegment(nFile, first.nFromJunction, first.nSegmentId,
                              int32_t(nLength * RSSIMPREC / 2), nullptr, pPosition, 0, nullptr, 1);
        } else {
            ShowMapMessageBox("Internal Error", "Error in MAP file!");
            *pPosition =
                JunctionPosition(this, nFile, RoadRecord(this, nFile, nRoad).nAnchorJunction);
        }
    }
    delete pSegments;
    return 0;
}

char16_t* GEODB::GetHouseNumberRangeText(int nFile, DWORD nRoad)
{
    valuelistof<ROADSEGREF>* pSegments = GetRoadSegments(nFile, nRoad);
    bool bAny = false;
    DWORD nLow = 0, nHigh = 0; // compared unsigned, as the map stores them
    for (int i = 0; i < pSegments->GetCount(); i++) {
        DWORD nSegmentId = (*pSegments)[i].nSegmentId;
        HELD<AREAEXT> ext(this, GetAreaExt(nFile, nSegmentId >> 16));
        if (!ext || ext->IsEmpty())
            continue;
        for (bool bFirst : {true, false}) {
            int32_t a, b;
            if (!ext->GetHouseNumberRange(int(nSegmentId & 0xFFFF), bFirst, &a, &b))
                continue;
            nLow = bAny ? std::min(nLow, DWORD(a)) : DWORD(a);
            nHigh = bAny ? std::max(nHigh, DWORD(b)) : DWORD(b);
            bAny = true;
        }
    }
    delete pSegments;
    char16_t aText[RANGE_TEXT_CHARS + 1];
    if (bAny)
        ZQSNPrintfW(aText, RANGE_TEXT_CHARS + 1, u"%d-%d", int32_t(nLow), int32_t(nHigh));
    else
        ZQSNPrintfW(aText, RANGE_TEXT_CHARS + 1, u"%s", u"n/a");
    return WStrDup(aText);
}
