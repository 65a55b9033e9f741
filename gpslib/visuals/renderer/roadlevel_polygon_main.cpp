// The collection of the polygon roads: which junctions and segments of the areas in view get
// records, and the thin lines of the line-mode roads, drawn at once. The 2D and the 3D walk
// share one junction walk; the 3D one adds the far rows of the levels.
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/roadgeometry.h"
#include "gpslib/visuals/renderer/roadlevel_polygon.h"
#include "lumora/base/libc/rbtree.h"
#include "lumora/base/tools/zqerror.h"

namespace
{
// The 3D view counts a junction in view up to about 50 metres outside the quadrilateral.
const int POLY_JUNCTION_MARGIN_3D = -3774;

GEOCOORD PolyGeo(const ZQPOINT& pt)
{
    return GEOCOORD(pt.x, pt.y);
}

ZQPOINT PolyJunctionPos(const JUNCTION* pJunction)
{
    return ZQPOINT(pJunction->gc_Pos.gpHorizontal, pJunction->gc_Pos.gpVertical);
}
} // namespace

// The search goes by file and not by text, so once a file has warned, a different fault in it
// stays silent too.
void POLYGONRENDERER::Warn(DBFile* pFile, const char16_t* pWhat)
{
    for (int i = 0; i < lWarnedFiles.GetCount(); i++)
        if (lWarnedFiles[i] == pFile)
            return;
    lWarnedFiles.Add(pFile);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, pFile ? pFile->GetFileName() : u"", pWhat);
}

const ZOOMSTYLE* POLYGONRENDERER::Style() const
{
    return static_cast<const ZOOMSTYLE*>(pEntry->pObject);
}

// Puts the areas of the styled levels into one sorted list and collects them one by one. pEntry
// and pDecodeHelper must be set before the call. The list stays in pAreaList during the walk
// because CollectJunction asks it whether neighbouring areas are listed as well.
void POLYGONRENDERER::Collect2D()
{
    DBFile* pFile = pEntry->pFile;
    const ZOOMSTYLE* pStyle = Style();
    pAreaList = new AREALIST;
    const ZQPOINT* pBox = pMapLayer->gcViewBox;
    pAreaList->SetQueryPolygon(pMapLayer->gcCorners, pBox);
    for (int l = POLY_LEVELS - 1; l >= 0; l--) {
        if (pStyle->anBlocks[l])
            theGeoDB->EnumLevelAreas(pFile, PolyGeo(pBox[0]), PolyGeo(pBox[1]), DWORD(l),
                                     pAreaList);
        // Levels run downwards here, so the count for level l covers levels 7 to l, while the 3D
        // counts grow from level 0. With 3 areas on level 7 and 5 on level 6, anLevelCount[7] is 3
        // and anLevelCount[6] is 8.
        anLevelCount[l] = pAreaList->lItems.GetCount();
    }
    pAreaList->Sort();
    for (int i = 0; i < pAreaList->lItems.GetCount(); i++) {
        DWORD nArea = pAreaList->lItems[i].index;
        if (!pDecodeHelper->IsAreaIndex(nArea)) {
            Warn(pFile, u"an area index outside the map's levels");
            continue;
        }
        nLevel = pDecodeHelper->GetAreaClass(nArea);
        DrawArea(pFile, nArea);
    }
    delete pAreaList;
    pAreaList = nullptr;
}

void POLYGONRENDERER::DrawArea(DBFile* pFile, DWORD nArea)
{
    CollectArea(pFile, nArea, 0);
}

// The reference taken here covers just the loop over the junctions; records that need an area
// longer take their own in BeginJunction or AddConnSeg. The file is marked as drawn even when the
// area cannot be loaded.
void POLYGONRENDERER::CollectArea(DBFile* pFile, DWORD nArea, int b3D)
{
    if (nArea == 0)
        return;
    pFile->bDrawn = 1;
    AREA* pArea = theGeoDB->GetArea(pFile->nFileNumber, nArea);
    if (!pArea)
        return;
    for (int j = 0; j < pArea->nJuncNum; j++)
        CollectJunction(pFile, pArea, j, b3D);
    theGeoDB->ReleaseObject(pArea);
}

// Sorts a junction's connections into bands, which get records, and thin lines, which are drawn on
// the spot. A band can be met from both of its ends; AddConnSeg joins the two visits into one
// record.
void POLYGONRENDERER::CollectJunction(DBFile* pFile, AREA* pArea, int nJunction, int b3D)
{
    const ZOOMSTYLE* pStyle = Style();
    const DWORD a = pArea->nAreaIndex;
    const JUNCTION* pJunc = pArea->GetJunction(nJunction);
    const ZQPOINT ptJunc = PolyJunctionPos(pJunc);
    int bProjected = 0, nRow = 0;
    if (b3D) {
        int x;
        bProjected = pMapLayer->GeoToScreen(&x, &nRow, ptJunc.x, ptJunc.y);
        // Screen rows grow downwards, so a smaller row is farther away: with a far row of 150, a
        // junction at row 120 is dropped with its connections. A junction that cannot be projected
        // skips the row tests.
        if (bProjected && nRow < nFarRow[nLevel])
            return;
    }
    const int nConnected = pJunc->pRule ? pJunc->pRule->nConnectedSegments : 0;
    // The sum is formed in 64 bits so that a huge first index cannot wrap round. With first index
    // 10, 3 connections and 12 list entries, 13 > 12 drops the whole junction.
    if (int64_t(pJunc->nFirstPathDesc) + nConnected > pArea->lPathDesc.GetCount()) {
        Warn(pFile, u"a junction's connection outside the area's list");
        return;
    }
    bool bBegun = false;
    for (int d = 0; d < nConnected; d++) {
        const PATHDESC* pDesc = pArea->GetPathDesc(pJunc, d);
        // The upper 16 bits are the area index and the lower 16 the index within it: 0x00050003 is
        // item 3 of area 5.
        const DWORD s = pDesc->nSegmentId >> 16, o = pDesc->GetOtherEnd() >> 16;
        const int r = pDesc->GetDirection();
        if (!pDecodeHelper->IsAreaIndex(s) || !pDecodeHelper->IsAreaIndex(o)) {
            Warn(pFile, u"a connection to an area outside the map's levels");
            continue;
        }
        const int L = pDecodeHelper->GetAreaClass(s);
        if (b3D && bProjected && nRow < nFarRow[L])
            continue;
        if (pStyle->anBlocks[L] == 0)
            continue;
        if (o != a && !pAreaList->Contains(o))
            continue;
        AREA* pSegArea = pArea;
        if (s != a) {
            if (r && pStyle->anBlocks[L] < 5)
                continue;
            if (!pAreaList->Contains(s))
                continue;
            // This reference is given back at the bottom of the loop body. Once it is held, the
            // code branches with if and else, because a continue would leak it.
            pSegArea = theGeoDB->GetArea(pFile->nFileNumber, s);
            if (!pSegArea)
                continue;
            // Another area index resolving to the current area's object is a broken cache.
            if (pSegArea == pArea || pSegArea->nId == pArea->nId)
                ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__,
                               u"pSegmentArea->nObjID != pActArea->nObjID", nullptr, nullptr);
        }
        const int nSeg = int(pDesc->nSegmentId & 0xFFFF);
        if (nSeg >= pSegArea->GetSegNum()) {
            Warn(pFile, u"a segment index outside its area");
        } else {
            const SEGMENT* pSeg = pSegArea->GetSegment(nSeg);
            const int k = pSegArea->GetSegmentClass(pDesc->nSegmentId, L);
            const int nFow = pSeg->pRule ? pSeg->pRule->FOW & 31 : 0;
            if (RoadReachTest(*pMapLayer, ptJunc, pSeg->nSegmentLen) && pStyle->anClassRow[k]) {
                const int nMode = pStyle->GetDrawCode(k, nFow);
                const ROADLOOK* pLook = pStyle->GetLook(k, nFow);
                // Bands and lines part at mode 5, and a null look draws neither. The record is
                // begun at the first band, so a junction with thin lines alone takes nothing from
                // the pool.
                if (nMode >= 5 && pLook) {
                    if (!bBegun) {
                        BeginJunction(pFile, pArea, pJunc, int32_t((a << 16) | DWORD(nJunction)));
                        bBegun = true;
                    }
                    AddConnSeg(pFile, pSegArea, pSeg, pDesc, k, nFow, pLook);
                } else if (nMode < 5 && pLook) {
                    DrawLineSegment(pFile, pArea, pSegArea, pSeg, pDesc, ptJunc, nMode, pLook);
                }
            }
        }
        if (pSegArea != pArea)
            theGeoDB->ReleaseObject(pSegArea);
    }
    if (bBegun)
        EndJunction();
}

// Looks in the two areas the caller already holds before asking the database, and releases only a
// reference it took itself. On false *pOut is untouched; a missing area is silent, an index beyond
// its junctions warns.
bool POLYGONRENDERER::JunctionPosition(DBFile* pFile, DWORD nId, AREA* pHeld1, AREA* pHeld2,
                                       ZQPOINT* pOut)
{
    const DWORD nArea = nId >> 16;
    const int nIndex = int(nId & 0xFFFF);
    AREA* pArea = nullptr;
    if (pHeld1 && pHeld1->nAreaIndex == nArea)
        pArea = pHeld1;
    else if (pHeld2 && pHeld2->nAreaIndex == nArea)
        pArea = pHeld2;
    AREA* pTaken = nullptr;
    if (!pArea)
        pArea = pTaken = theGeoDB->GetArea(pFile->nFileNumber, nArea);
    bool bFound = pArea && nIndex < pArea->nJuncNum;
    if (bFound)
        *pOut = PolyJunctionPos(pArea->GetJunction(nIndex));
    else if (pArea)
        Warn(pFile, u"a junction index outside its area");
    if (pTaken)
        theGeoDB->ReleaseObject(pTaken);
    return bFound;
}

// The outputs are cleared first, so a caller may ignore the result and go on without points. On
// true the reference in *ppGfx belongs to the caller, even if the shape has no points.
bool POLYGONRENDERER::TakeShape(DBFile* pFile, DWORD nSegmentRef, AREAGFXDESC** ppGfx,
                                DWORD* pFirst, int* pPoints, int* pFlag)
{
    *ppGfx = nullptr;
    *pFirst = 0;
    *pPoints = 0;
    *pFlag = 0;
    AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(pFile->nFileNumber, nSegmentRef >> 16);
    if (!pGfx)
        return false;
    const int nSeg = int(nSegmentRef & 0xFFFF);
    if (nSeg >= pGfx->lShapes.GetCount()) {
        theGeoDB->ReleaseObject(pGfx);
        return false;
    }
    const GFXSHAPE* pShape = pGfx->GetShape(nSeg);
    *pFlag = pShape->nFlag;
    *pFirst = pShape->nFirst;
    *pPoints = pShape->nPoints;
    // Such a shape keeps its flag and graphics area but loses its points, so the segment becomes a
    // straight one.
    if (int64_t(pShape->nFirst) + pShape->nPoints > pGfx->lPoints.GetCount()) {
        Warn(pFile, u"a shape reaching past the area's shape points");
        *pPoints = 0;
    }
    *ppGfx = pGfx;
    return true;
}

void POLYGONRENDERER::DrawLineSegment(DBFile* pFile, AREA* pArea, AREA* pSegArea,
                                      const SEGMENT* pSegment, const PATHDESC* pDesc,
                                      const ZQPOINT& ptJunction, int nMode,
                                      const ROADLOOK* pColorSet)
{
    // Mode 0 draws nothing; mode 4 (a wide line in the wireframe view) is a thin line here.
    if (nMode == DRAW_NONE)
        return;
    // At a scale of 8000 the limit is 1000: a segment of 1200 follows its shape points, one of
    // 1000 is drawn straight.
    if (nMode == DRAW_AUTO)
        nMode = pSegment->nSegmentLen > DWORD(pMapLayer->nScale >> 3) ? DRAW_SHAPE : DRAW_STRAIGHT;
    ZQPOINT ptOther;
    if (!JunctionPosition(pFile, pDesc->GetOtherEnd(), pArea, pSegArea, &ptOther))
        return;
    const int r = pDesc->GetDirection();
    // The line runs in the segment's own direction whichever end was visited, because the shape
    // offsets add up from the start junction.
    const ZQPOINT ptStart = r ? ptOther : ptJunction;
    const ZQPOINT ptEnd = r ? ptJunction : ptOther;
    const ZQPIXEL nColor = pColorSet->nColor2;
    if (nMode != DRAW_SHAPE) {
        pMapLayer->BltNewLine(nColor, 1, 0);
        pMapLayer->BltLineMoveTo(ptStart.x, ptStart.y);
        pMapLayer->BltLineLineTo(ptEnd.x, ptEnd.y);
        pMapLayer->BltEndLine();
        return;
    }
    AREAGFXDESC* pGfx;
    DWORD nFirst;
    int nPoints, bFlag;
    // Without a shape pGfx is null and nPoints is 0, so the loop below does not touch pGfx and one
    // straight line remains.
    TakeShape(pFile, pDesc->nSegmentId, &pGfx, &nFirst, &nPoints, &bFlag);
    if (bFlag || RoadSegmentVisible(*pMapLayer, ptStart, ptEnd)) {
        pMapLayer->BltNewLine(nColor, 1, 0);
        pMapLayer->BltLineMoveTo(ptStart.x, ptStart.y);
        int64_t x = ptStart.x, y = ptStart.y;
        for (int i = 0; i < nPoints; i++) {
            const GFXPOINT* p = pGfx->GetPoint(nFirst + DWORD(i));
            // Each shape point is an offset from the one before, in steps of 64 map units: dx = 3
            // moves by 192.
            x += int64_t(p->dx) * 64;
            y += int64_t(p->dy) * 64;
            pMapLayer->BltLineLineTo(int32_t(x), int32_t(y));
        }
        pMapLayer->BltLineLineTo(ptEnd.x, ptEnd.y);
        pMapLayer->BltEndLine();
    }
    if (pGfx)
        theGeoDB->ReleaseObject(pGfx);
}

// Starts the record that the next AddConnSeg calls attach to, until EndJunction. Its own area
// reference keeps pJunction valid after CollectArea lets go. nConnectedSegments is not set here,
// so the pool has to hand out cleared records. A junction out of view gets a record too, since its
// roads may still cross the view.
void POLYGONRENDERER::BeginJunction(DBFile*, AREA* pArea, const JUNCTION* pJunction, int32_t nId)
{
    CONNJUNCTION* p = JunctionPool.Alloc();
    p->nId = nId;
    p->pArea = pArea;
    theGeoDB->AddRefObject(pArea);
    p->pJunction = pJunction;
    nJunctions++;
    const ZQPOINT pt = PolyJunctionPos(pJunction);
    if (pMapLayer->GetViewMode() == MAPVIEW_3D) {
        p->nState = pMapLayer->MapClip.PointOutCode(pt, POLY_JUNCTION_MARGIN_3D) == 0
                        ? CONNJUNC_IN_VIEW
                        : CONNJUNC_OUT_OF_VIEW;
    } else {
        int x, y;
        pMapLayer->GeoToScreen(&x, &y, pt.x, pt.y);
        const int m = nViewMargin;
        if (x >= -m && x <= pMapLayer->nLayerWidth + m && y >= -m &&
            y <= pMapLayer->nLayerHeight + m) {
            p->nState = CONNJUNC_IN_VIEW;
            nJunctions++;
        } else {
            p->nState = CONNJUNC_OUT_OF_VIEW;
        }
    }
    pCurrentJunction = p;
}

void POLYGONRENDERER::EndJunction()
{
    pCurrentJunction = nullptr;
}

void POLYGONRENDERER::AddToJunction(CONNJUNCTION* pJunction, CONNSEG* pSeg)
{
    // A ninth road is still drawn as a band but takes no part in the junction polygon.
    if (pJunction->nConnectedSegments < MAXCONNECTEDSEGMENTS)
        pJunction->apConnSegs[pJunction->nConnectedSegments++] = pSeg;
}

// Makes one record out of up to two visits to a segment. The first visit creates it with one end
// filled in; the second finds it in pSegTree by its segment pointer and fills in the other. The
// current junction is the segment's end when r is set, otherwise its start.
void POLYGONRENDERER::AddConnSeg(DBFile* pFile, AREA* pSegArea, const SEGMENT* pSegment,
                                 const PATHDESC* pDesc, int nClass, int nFow,
                                 const ROADLOOK* pColorSet)
{
    CONNJUNCTION* pJunction = pCurrentJunction;
    if (!pJunction)
        return;
    const int r = pDesc->GetDirection();
    CONNSEG key = {};
    key.pSegment = pSegment;
    CONNSEG* pFound = static_cast<CONNSEG*>(RbFind(&key, pSegTree));
    if (pFound) {
        // The segment's other end came first: this junction completes it. One met twice from
        // the same side is broken map data and is left as it was.
        if (r ? !pFound->pStartJunction || pFound->pEndJunction
              : pFound->pStartJunction || !pFound->pEndJunction) {
            // A record first met with r = 0 has its start set and its end null. A second visit
            // with r = 1 completes it; one with r = 0 stops here, before a shape is taken, so
            // there is nothing to release.
            Warn(pFile, u"a segment met twice from the same end");
            return;
        }
        (r ? pFound->pEndJunction : pFound->pStartJunction) = pJunction;
        AddToJunction(pJunction, pFound);
        return;
    }
    AREAGFXDESC* pGfx;
    DWORD nFirst;
    int nPoints, bFlag;
    TakeShape(pFile, pDesc->nSegmentId, &pGfx, &nFirst, &nPoints, &bFlag);
    // A junction in view brings in its segment untested. From one out of view, the far junction
    // must be found and the segment must pass the visibility tests, the first of which a flagged
    // shape skips. A rejected segment leaves no record, so a visit from its other end decides
    // afresh.
    if (pJunction->nState != CONNJUNC_IN_VIEW) {
        ZQPOINT ptHere(pJunction->pJunction->gc_Pos.gpHorizontal,
                       pJunction->pJunction->gc_Pos.gpVertical);
        ZQPOINT ptOther;
        bool bVisible =
            JunctionPosition(pFile, pDesc->GetOtherEnd(), pJunction->pArea, pSegArea, &ptOther);
        const ZQPOINT ptStart = r ? ptOther : ptHere;
        const ZQPOINT ptEnd = r ? ptHere : ptOther;
        if (bVisible && !bFlag)
            bVisible = RoadSegmentVisible(*pMapLayer, ptStart, ptEnd);
        if (bVisible)
            bVisible =
                RoadShapeVisible(*pMapLayer, ptStart, ptEnd,
                                 nPoints ? pGfx->GetPoint(nFirst) : nullptr, nPoints, nViewMargin);
        if (!bVisible) {
            if (pGfx)
                theGeoDB->ReleaseObject(pGfx);
            return;
        }
    }
    nConnSegs++;
    CONNSEG* p = ConnSegPool.Alloc();
    p->nSegmentRef = pDesc->nSegmentId;
    p->nClass = BYTE(nClass);
    p->nFow = BYTE(nFow);
    p->pColorSet = pColorSet;
    p->pSegment = pSegment;
    // pSegment points into this area and the caller releases its own reference, so the record
    // takes another. For pGfx the reference from TakeShape simply passes to the record.
    p->pArea = pSegArea;
    theGeoDB->AddRefObject(pSegArea);
    p->pGfx = pGfx;
    p->nFirstShapePoint = nFirst;
    p->nShapePoints = nPoints;
    p->bShapeFlag = bFlag;
    if (r) {
        p->pEndJunction = pJunction;
        // The id is not cleared when the other end turns up later, so the null junction pointer,
        // not the id, tells that an end is missing.
        p->nMissingStart = pDesc->GetOtherEnd();
    } else {
        p->pStartJunction = pJunction;
        p->nMissingEnd = pDesc->GetOtherEnd();
    }
    // Zero is a valid node index, so a segment without an outline needs -1.
    p->nFirstA = p->nLastA = p->nFirstB = p->nLastB = -1;
    void* pVal = RbSearch(p, pSegTree);
    if (pVal != p)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"pVal", nullptr, nullptr);
    AddToJunction(pJunction, p);
}

// Makes a record for an end the walk did not reach. A bad id still yields a record, with pJunction
// null, so callers must check that pointer. The area reference stays with the record.
CONNJUNCTION* POLYGONRENDERER::AddFarJunction(DBFile* pFile, DWORD nJunctionId)
{
    CONNJUNCTION* p = JunctionPool.Alloc();
    p->nId = int32_t(nJunctionId);
    p->nState = CONNJUNC_FAR_END;
    nJunctions++;
    if (!pDecodeHelper || !pDecodeHelper->IsAreaIndex(nJunctionId >> 16)) {
        Warn(pFile, u"a connection to an area outside the map's levels");
        return p;
    }
    p->pArea = theGeoDB->GetArea(pFile->nFileNumber, nJunctionId >> 16);
    if (p->pArea && int(nJunctionId & 0xFFFF) < p->pArea->nJuncNum)
        p->pJunction = p->pArea->GetJunction(int(nJunctionId & 0xFFFF));
    else if (p->pArea)
        Warn(pFile, u"a junction index outside its area");
    return p;
}
