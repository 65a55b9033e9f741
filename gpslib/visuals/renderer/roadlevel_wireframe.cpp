/*
 * Draws roads as lines in two stages: Collect files the segments of one queue entry into buckets
 * by road class, and DrawBuckets paints the buckets in an order that decides which road lies on
 * top. Collect queries the areas by level in 2D and by distance band in 3D; CollectLevels then
 * passes them through FileArea and FileJunction to FileSegment, which adds the lines. The entry,
 * scale, decode helper and area list are members shared along this path. DrawBuckets has to follow
 * Collect, as it empties the buckets and releases the decode helper.
 */
#include "gpslib/visuals/renderer/roadlevel_wireframe.h"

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
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/zqui/zquihost.h"

#include <cstring>

namespace
{
const int WIRE_LEVELS = 8;
const ZQPIXEL WIRE_PLURAL_COLOR = 0xFFE0;
const ZQPIXEL WIRE_UTURN_COLOR = 0xFFE0;
const ZQPIXEL WIRE_RESIDENT_COLOR = 0xF81F;
const DWORD WIRE_RESIDENT_ONLY = 0x10; // restriction bit of residents-only roads
const ZQPIXEL WIRE_TRAFFIC_COLOR = 0x7BFF;
const int WIRE_THIN_PEN_SCALE = 70000;
// The 3D view's four distance bands: how many style ranges each reaches beyond the last
// used band, and their far limits in metres.
const int anWireBandAdd[4] = {3, 1, 0, 0};
const int anWireBandMax[4] = {430000, 72000, 13000, 700};

GEOCOORD ToGeo(const ZQPOINT& pt)
{
    return GEOCOORD(pt.x, pt.y);
}

} // namespace

// Resolves the automatic code and passes others through. At a scale of 8000 the limit is 1000: a
// curved segment of 1200 follows its shape, while one of 1000, or one not marked as curved,
// becomes a single line.
int WireframeDrawMode(int nCode, DWORD nSegmentLen, int nScale, int bCurved)
{
    if (nCode != DRAW_AUTO)
        return nCode;
    return nSegmentLen > DWORD(nScale >> 3) && bCurved ? DRAW_SHAPE : DRAW_STRAIGHT;
}

// Gives the number of shape points one drawn line spans, so that a line covers roughly a sixteenth
// of the scale. With scale 16000, length 3600 and 8 points, a piece is 3600 / 9 = 400 and the step
// 1000 / 400 = 2. At the upper limit of nPoints + 1, FileSegment runs out of points in its first
// round and draws a single line.
int WireframeShapeStep(int nScale, DWORD nSegmentLen, int nPoints)
{
    // A short segment with many points would divide by 0: a piece is at least one metre.
    DWORD nPieceLen = nSegmentLen / DWORD(nPoints + 1);
    if (nPieceLen == 0)
        nPieceLen = 1;
    DWORD nStep = (DWORD(nScale) / 16) / nPieceLen;
    if (nStep < 1)
        nStep = 1;
    if (nStep > DWORD(nPoints + 1))
        nStep = DWORD(nPoints + 1);
    return int(nStep);
}

WIREFRAMERENDERER::WIREFRAMERENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo)
    : ROADRENDERER(pLayer, pAlgo)
{
}

WIREFRAMERENDERER::~WIREFRAMERENDERER()
{
    Init();
    delete pAreaList;
}

// The tails must be cleared along with the heads, because AddLine looks at the tail to decide
// whether a block exists.
void WIREFRAMERENDERER::Init()
{
    for (int b = 0; b < WIRE_BUCKETS; b++) {
        while (WIRELINEBLOCK* pBlock = pBucketHead[b]) {
            pBucketHead[b] = pBlock->pNext;
            delete pBlock;
        }
        pBucketTail[b] = nullptr;
    }
}

// A class has two neighbouring buckets. DrawBuckets goes from high to low, so the even one is
// painted later and lies above the odd one: class 3 puts its on-top roads in bucket 6 and the rest
// in 7.
int WIREFRAMERENDERER::BucketOf(int nClass, int nFow)
{
    return nFow == WIRE_FOW_ON_TOP ? 2 * nClass : 2 * nClass + 1;
}

int WIREFRAMERENDERER::CountLines(int nBucket) const
{
    int n = 0;
    for (const WIRELINEBLOCK* p = pBucketHead[nBucket]; p; p = p->pNext)
        n += p->nCount;
    return n;
}

// Appends to a chain of fixed-size blocks, so the lines of one bucket are drawn in the order they
// were filed. A new block is started when the bucket is empty or its last block is full. The width
// is kept in a byte and must fit 0 to 255.
void WIREFRAMERENDERER::AddLine(const ZQPOINT& ptStart, const ZQPOINT& ptEnd, int nBucket,
                                int nWidth, ZQPIXEL nColor, ZQPIXEL nOutline)
{
    ZQASSERT(nBucket >= 0 && nBucket < WIRE_BUCKETS);
    WIRELINEBLOCK* pTail = pBucketTail[nBucket];
    if (!pTail || pTail->nCount == WIRE_BLOCK_LINES) {
        WIRELINEBLOCK* pBlock = new WIRELINEBLOCK;
        pBlock->pNext = nullptr;
        pBlock->nCount = 0;
        if (pTail)
            pTail->pNext = pBlock;
        else
            pBucketHead[nBucket] = pBlock;
        pBucketTail[nBucket] = pTail = pBlock;
    }
    WIRELINE& line = pTail->aLines[pTail->nCount++];
    line.ptStart = ptStart;
    line.ptEnd = ptEnd;
    line.nColor = nColor;
    line.nOutline = nOutline;
    line.nWidth = BYTE(nWidth);
}

// A dot is a line whose two ends are equal; its width and colours are handled like those of other
// lines.
void WIREFRAMERENDERER::AddDot(const ZQPOINT& pt, int nBucket, int nWidth, ZQPIXEL nColor,
                               ZQPIXEL nOutline)
{
    AddLine(pt, pt, nBucket, nWidth, nColor, nOutline);
}

const ZOOMSTYLE* WIREFRAMERENDERER::Style() const
{
    return static_cast<const ZOOMSTYLE*>(pEntry->pObject);
}

void WIREFRAMERENDERER::Warn(DBFile* pFile, const char16_t* pWhat)
{
    for (int i = 0; i < lWarnedFiles.GetCount(); i++)
        if (lWarnedFiles[i] == pFile)
            return;
    lWarnedFiles.Add(pFile);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, pFile ? pFile->GetFileName() : u"", pWhat);
}

void WIREFRAMERENDERER::Draw(ACTLAYER* pQueueEntry)
{
    Collect(pQueueEntry);
    DrawBuckets();
}

// Files the lines of one entry; painting them is left to DrawBuckets. Without a file, style,
// database or decode helper it returns with nothing filed, and DrawBuckets may still be called.
void WIREFRAMERENDERER::Collect(ACTLAYER* pQueueEntry)
{
    nScale = pMapLayer->nScale;
    pEntry = pQueueEntry;
    nAreasDrawn = 0;
    pMapLayer->ClearPixelMask();
    pMapLayer->nStatRoadEntries++;
    DBFile* pFile = pEntry ? pEntry->pFile : nullptr;
    if (!pFile || !pEntry->pObject || !theGeoDB)
        return;
    pDecodeHelper = theGeoDB->GetDecodeHelper(pFile->nFileNumber);
    if (!pDecodeHelper)
        return;
    const ZOOMSTYLE* pStyle = Style();
    delete pAreaList;
    pAreaList = new AREALIST;
    // Counts the styled levels among 4 to 7. FileJunction compares this count with a level number:
    // with levels 4 and 5 styled it is 2, which lets levels 0 and 1 through.
    nUpperLevels = 0;
    for (int l = 4; l < WIRE_LEVELS; l++)
        nUpperLevels += pStyle->anBlocks[l] != 0;
    if (pMapLayer->GetViewMode() == MAPVIEW_3D) {
        Draw3D();
    } else {
        const ZQPOINT* pBox = pMapLayer->gcViewBox;
        pAreaList->SetQueryPolygon(pMapLayer->gcCorners, pBox);
        for (int l = 0; l < WIRE_LEVELS; l++)
            if (pStyle->anBlocks[l])
                theGeoDB->EnumLevelAreas(pFile, ToGeo(pBox[0]), ToGeo(pBox[1]), DWORD(l),
                                         pAreaList);
        pAreaList->Sort();
        CollectLevels(pFile);
    }
    delete pAreaList;
    pAreaList = nullptr;
    ReplayRecording(pMapLayer, 1);
    nLastAreasDrawn = nAreasDrawn;
}

// Walks the sorted list level by level (area indexes grow with the level), holding each
// level's area tree while its areas are filed.
void WIREFRAMERENDERER::CollectLevels(DBFile* pFile)
{
    int b3D = pMapLayer->GetViewMode() == MAPVIEW_3D;
    for (int i = 0; i < pAreaList->lItems.GetCount();) {
        const AREALISTITEM& first = pAreaList->lItems[i];
        if (!pDecodeHelper->IsAreaIndex(first.index)) {
            Warn(pFile, u"an area index outside the map's levels");
            i++;
            continue;
        }
        nLevel = pDecodeHelper->GetAreaClass(first.index);
        AREATREE* pTree = theGeoDB->GetAreaTree(pFile->nFileNumber, DWORD(nLevel));
        // The first item passes the test inside, having just been examined above, so each round
        // uses up at least one item and the outer loop ends.
        for (; i < pAreaList->lItems.GetCount(); i++) {
            const AREALISTITEM& item = pAreaList->lItems[i];
            if (!pDecodeHelper->IsAreaIndex(item.index) ||
                pDecodeHelper->GetAreaClass(item.index) != nLevel)
                break;
            FileArea(pFile, item.index, item.bInside, b3D);
        }
        if (pTree)
            theGeoDB->ReleaseObject(pTree);
    }
}

// Queries the areas band by band, where band i covers levels i and i + 4. m starts two above the
// last used band and falls by one per used band. With all four used the factors are 5 + 3, 4 + 1,
// 3 and 2; at nTo + nScale = 20000, band 0 reaches 160000, and band 1 is cut from 100000 to 72000.
void WIREFRAMERENDERER::Draw3D()
{
    const ZOOMSTYLE* pStyle = Style();
    DBFile* pFile = pEntry->pFile;
    bool abUsed[4];
    int m = 1;
    for (int i = 0; i < 4; i++) {
        abUsed[i] = pStyle->anBlocks[i] || pStyle->anBlocks[i + 4];
        if (abUsed[i])
            m = i + 2;
    }
    int h = pMapLayer->nLayerHeight;
    for (int i = 0; i < 4; i++) {
        if (!abUsed[i])
            continue;
        // The style's open upper bound is 2^31 - 1: the product is formed in 64 bits.
        int64_t nDistance = (int64_t(pStyle->nTo) + nScale) * (m + anWireBandAdd[i]);
        if (nDistance > anWireBandMax[i])
            nDistance = anWireBandMax[i];
        nBandRow[i] = pMapLayer->RowForDistance(int(nDistance / 3));
        m--;
        pMapLayer->SetRowBandCorners(h / 2, nBandRow[i] - h / 2, 0);
        const ZQPOINT* pBox = pMapLayer->gcView3DBox;
        pAreaList->SetQueryPolygon(pMapLayer->gcCorners, pBox);
        for (int l : {i, i + 4})
            if (pStyle->anBlocks[l])
                theGeoDB->EnumLevelAreas(pFile, ToGeo(pBox[0]), ToGeo(pBox[1]), DWORD(l),
                                         pAreaList);
    }
    nBandRow[4] = h;
    // DrawRecord reads this copy when the filed lines are painted.
    memcpy(nBandRowCopy, nBandRow, sizeof nBandRow);
    // The bands added the levels in the order 0, 4, 1, 5 and so on; CollectLevels needs the areas
    // of a level side by side.
    pAreaList->Sort();
    CollectLevels(pFile);
}

void WIREFRAMERENDERER::DrawArea(DBFile* pFile, DWORD nArea, int bInView)
{
    FileArea(pFile, nArea, bInView, 0);
}

void WIREFRAMERENDERER::DrawArea3D(DBFile* pFile, DWORD nArea, int bInView)
{
    FileArea(pFile, nArea, bInView, 1);
}

// nLevel must already hold the area's level, as CollectLevels arranges, because the class rows are
// picked by it. An area is counted even if it cannot be loaded.
void WIREFRAMERENDERER::FileArea(DBFile* pFile, DWORD nArea, int bInView, int b3D)
{
    if (nArea == 0)
        return;
    pFile->bDrawn = 1;
    nAreasDrawn++;
    AREA* pArea = theGeoDB->GetArea(pFile->nFileNumber, nArea);
    if (!pArea)
        return;
    // The junctions of the categories up to the first unstyled one after a styled one.
    const ZOOMSTYLE* pStyle = Style();
    // With categories 1 and 2 styled, n ends at 3 and the junctions of groups 0 to 2 are visited;
    // with 0, 2 and 3 styled it ends at 1. With none styled the first loop runs to 4, which takes
    // in all four groups.
    int n = 0;
    while (n < 4 && !pStyle->anClassRow[nLevel * 4 + n])
        n++;
    while (n < 4 && pStyle->anClassRow[nLevel * 4 + n])
        n++;
    int nJunctions = n > 0 ? pArea->anJuncGroupEnd[n - 1] : 0;
    if (nJunctions > pArea->nJuncNum) {
        Warn(pFile, u"a junction count beyond the area's junctions");
        nJunctions = pArea->nJuncNum;
    }
    for (int j = 0; j < nJunctions; j++)
        FileJunction(pFile, pArea, pArea->GetJunction(j), bInView, b3D);
    theGeoDB->ReleaseObject(pArea);
}

void WIREFRAMERENDERER::FileJunction(DBFile* pFile, AREA* pArea, const JUNCTION* pJunc, int bInView,
                                     int b3D)
{
    const ZOOMSTYLE* pStyle = Style();
    const DWORD a = pArea->nAreaIndex;
    const ZQPOINT ptJunc(pJunc->gc_Pos.gpHorizontal, pJunc->gc_Pos.gpVertical);
    int nDots = 0, nDotClass = -1;
    int nConnected = pJunc->pRule ? pJunc->pRule->nConnectedSegments : 0;
    for (int d = 0; d < nConnected; d++) {
        // The list is checked per connection, so those before a bad one are still filed, while the
        // rest of the junction is given up.
        const PATHDESC* pDesc = pArea->lPathDesc.GetCount() > int(pJunc->nFirstPathDesc) + d
                                    ? pArea->GetPathDesc(pJunc, d)
                                    : nullptr;
        if (!pDesc) {
            Warn(pFile, u"a junction's connection outside the area's list");
            return;
        }
        DWORD s = pDesc->nSegmentId >> 16, o = pDesc->GetOtherEnd() >> 16;
        int r = pDesc->GetDirection();
        if (!pDecodeHelper->IsAreaIndex(s) || !pDecodeHelper->IsAreaIndex(o)) {
            Warn(pFile, u"a connection to an area outside the map's levels");
            continue;
        }
        // r is set when this junction is the segment's end. Such a visit is normally skipped,
        // because the segment is filed from its start. It counts only on levels 0 to 3, when the
        // start lies in an area with a lower index whose level is below nUpperLevels: with
        // nUpperLevels 2, on level 0 or 1.
        if (r && !(nLevel < 4 && o < a && pDecodeHelper->GetAreaClass(o) < nUpperLevels))
            continue;
        int L = pDecodeHelper->GetAreaClass(s);
        // This ends the junction instead of skipping one connection, so the connections after it
        // are not looked at.
        if (pStyle->anBlocks[L] == 0)
            break;
        if (!bInView && !r && o != a && !pAreaList->Contains(o))
            continue;
        AREA* pSegArea = pArea;
        if (s != a) {
            // Once this area is held, each way out of the loop body has to release it, as the
            // early continues below do.
            pSegArea = theGeoDB->GetArea(pFile->nFileNumber, s);
            if (!pSegArea)
                continue;
            // Another area index resolving to the current area's object is a broken cache.
            if (pSegArea == pArea || pSegArea->nId == pArea->nId)
                ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__,
                               u"pSegmentArea->nObjID != pActArea->nObjID", nullptr, nullptr);
        }
        DWORD nSeg = pDesc->nSegmentId & 0xFFFF;
        if (int(nSeg) >= pSegArea->GetSegNum()) {
            Warn(pFile, u"a segment index outside its area");
            if (pSegArea != pArea)
                theGeoDB->ReleaseObject(pSegArea);
            continue;
        }
        int k = pSegArea->GetSegmentClass(pDesc->nSegmentId, L);
        const SEGMENT* pSeg = pSegArea->GetSegment(int(nSeg));
        int nFow = pSeg->pRule ? pSeg->pRule->FOW & 31 : 0;
        if (!pStyle->anClassRow[k]) {
            if (pSegArea != pArea)
                theGeoDB->ReleaseObject(pSegArea);
            continue;
        }
        // At a scale of 12800, segments shorter than 100 become dots.
        if (pSeg->nSegmentLen < DWORD(nScale >> 7)) {
            // A short segment: one dot at the junction, of the first class met there.
            if (nDots == 0 || k == nDotClass) {
                // The first short segment claims the class even if it has no look, and short
                // segments of other classes then leave no dot here.
                nDotClass = k;
                nDots++;
                const ROADLOOK* pLook = pStyle->GetLook(k, nFow);
                if (pLook) {
                    int nCode = pStyle->GetDrawCode(k, nFow);
                    int nWidth = nCode == DRAW_D ? pLook->nWidth : 0;
                    ZQPIXEL c1 = nCode == DRAW_D ? pLook->nColor : pLook->nColor2;
                    ZQPIXEL c2 = pLook->nColor2;
                    // Colours are replaced in 2D alone. A route changes the inner colour; the
                    // first debug option that applies then replaces both colours and so wins over
                    // the route.
                    if (!b3D) {
                        ZQPIXEL nRoute = pAlgorithm ? pAlgorithm->GetRouteSegmentInfo(
                                                          pFile->nFileNumber, pDesc->nSegmentId)
                                                    : 0;
                        if (nRoute)
                            c1 = nRoute;
                        const DebugOptions* pOpt = GetDebugOptions();
                        BYTE nFlags = pSeg->pRule ? pSeg->pRule->nFlags : 0;
                        if (pOpt->show_plural && (nFlags & SEGFLAG_PLURAL))
                            c1 = c2 = WIRE_PLURAL_COLOR;
                        else if (pOpt->show_residentonly && pSeg->pRule &&
                                 (pSeg->pRule->nRestrictions & WIRE_RESIDENT_ONLY))
                            c1 = c2 = WIRE_RESIDENT_COLOR;
                        else if (pOpt->show_uturn && (nFlags & SEGFLAG_UTURN))
                            c1 = c2 = WIRE_UTURN_COLOR;
                        else if (pOpt->show_tmc && GeoDBTrafficLookup()->GetSegmentState(
                                                       pFile->nFileNumber, pDesc->nSegmentId))
                            c1 = c2 = WIRE_TRAFFIC_COLOR;
                    }
                    AddDot(ptJunc, BucketOf(k, nFow), nWidth, c1, c2);
                }
            }
        } else if (b3D || bInView || RoadReachTest(*pMapLayer, ptJunc, pSeg->nSegmentLen)) {
            // The far junction's area can be the current area, the segment's area or a third one.
            // Only the third is a new reference, and the release below repeats this distinction,
            // so the two must be changed together.
            AREA* pOtherArea = pArea;
            if (o != a) {
                pOtherArea = o == s ? pSegArea : theGeoDB->GetArea(pFile->nFileNumber, o);
                if (pOtherArea && (pOtherArea == pArea || pOtherArea->nId == pArea->nId))
                    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__,
                                   u"pOtherJunctionEndArea->nObjID != pActArea->nObjID", nullptr,
                                   nullptr);
            }
            DWORD nOther = pDesc->GetOtherEnd() & 0xFFFF;
            if (pOtherArea && int(nOther) < pOtherArea->nJuncNum) {
                const JUNCTION* pOther = pOtherArea->GetJunction(int(nOther));
                ZQPOINT ptOther(pOther->gc_Pos.gpHorizontal, pOther->gc_Pos.gpVertical);
                FileSegment(pFile, pArea, pSegArea, pDesc->nSegmentId, ptJunc, ptOther, r, k,
                            bInView, b3D);
            } else if (pOtherArea) {
                Warn(pFile, u"a junction index outside its area");
            }
            if (pOtherArea && pOtherArea != pArea && pOtherArea != pSegArea)
                theGeoDB->ReleaseObject(pOtherArea);
        }
        if (pSegArea != pArea)
            theGeoDB->ReleaseObject(pSegArea);
    }
}

// Files one segment as a single line or as a chain through its shape points, all in one bucket. A
// missing look or one of width 0 draws nothing, even in the modes that ignore the width.
void WIREFRAMERENDERER::FileSegment(DBFile* pFile, AREA*, AREA* pSegArea, DWORD nSegmentId,
                                    const ZQPOINT& ptJunc, const ZQPOINT& ptOther, int bReversed,
                                    int k, int bInView, int b3D)
{
    const ZOOMSTYLE* pStyle = Style();
    const SEGMENT* pSeg = pSegArea->GetSegment(int(nSegmentId & 0xFFFF));
    int nFow = pSeg->pRule ? pSeg->pRule->FOW & 31 : 0;
    BYTE nFlags = pSeg->pRule ? pSeg->pRule->nFlags : 0;
    const ROADLOOK* pLook = pStyle->GetLook(k, nFow);
    if (!pLook || pLook->nWidth == 0)
        return;
    ZQPIXEL nInner = pLook->nColor, nOutline = pLook->nColor2;
    // Lines of width 0 are filed in nOutline, so of these replacements just the traffic colour,
    // which sets both, shows on them.
    if (!b3D) {
        ZQPIXEL nRoute =
            pAlgorithm ? pAlgorithm->GetRouteSegmentInfo(pFile->nFileNumber, nSegmentId) : 0;
        if (nRoute)
            nInner = nRoute;
        const DebugOptions* pOpt = GetDebugOptions();
        if (pOpt->show_plural && (nFlags & SEGFLAG_PLURAL))
            nInner = WIRE_PLURAL_COLOR;
        else if (pOpt->show_residentonly && pSeg->pRule &&
                 (pSeg->pRule->nRestrictions & WIRE_RESIDENT_ONLY))
            nInner = WIRE_RESIDENT_COLOR;
        else if (pOpt->show_uturn && (nFlags & SEGFLAG_UTURN))
            nInner = WIRE_UTURN_COLOR;
        else if (pOpt->show_tmc &&
                 GeoDBTrafficLookup()->GetSegmentState(pFile->nFileNumber, nSegmentId))
            nInner = nOutline = WIRE_TRAFFIC_COLOR;
    }
    int nMode = WireframeDrawMode(pStyle->GetDrawCode(k, nFow), pSeg->nSegmentLen, nScale,
                                  (nFlags & SEGFLAG_CURVED) != 0);
    ZQPOINT ptStart = bReversed ? ptOther : ptJunc;
    ZQPOINT ptEnd = bReversed ? ptJunc : ptOther;
    int nBucket = BucketOf(k, nFow);
    bool bLong = pSeg->nSegmentLen > DWORD(nScale >> 3);
    // In modes other than these two, the length decides: at a scale of 8000 a segment of 900 is
    // one wide line, and one of 1200 goes through its shape points. DRAW_SHAPE uses them at any
    // length.
    if (nMode == DRAW_STRAIGHT || (nMode != DRAW_SHAPE && !bLong)) {
        int nWidth = nMode == DRAW_STRAIGHT ? 0 : pLook->nWidth;
        if (nWidth == 0)
            AddLine(ptStart, ptEnd, nBucket, 0, nOutline, 0);
        else
            AddLine(ptStart, ptEnd, nBucket, nWidth, nInner, nOutline);
        return;
    }
    // Through the shape points.
    int nWidth = nMode == DRAW_SHAPE ? 0 : pLook->nWidth;
    ZQPIXEL c1 = nWidth ? nInner : nOutline, c2 = nWidth ? nOutline : 0;
    // The shape is optional. Without a graphics area, a shape entry or points within the list,
    // nPoints is 0, the loop below is passed over and the final AddLine joins the two ends.
    AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(pFile->nFileNumber, pSegArea->nAreaIndex);
    const GFXSHAPE* pShape = nullptr;
    int nPoints = 0;
    if (pGfx && int(nSegmentId & 0xFFFF) < pGfx->lShapes.GetCount()) {
        pShape = pGfx->GetShape(int(nSegmentId & 0xFFFF));
        nPoints = pShape->nPoints;
        if (int64_t(pShape->nFirst) + nPoints > pGfx->lPoints.GetCount()) {
            Warn(pFile, u"a shape reaching past the area's shape points");
            nPoints = 0;
        }
    }
    // The test is given just the two ends, so a flagged shape is exempt. It applies in 2D to areas
    // that are not wholly in view.
    if (!b3D && !bInView && !(pShape && pShape->nFlag) &&
        !RoadSegmentVisible(*pMapLayer, ptStart, ptEnd)) {
        if (pGfx)
            theGeoDB->ReleaseObject(pGfx);
        return;
    }
    // Points are thinned out when the area being walked is on level 6 or 7; on other levels each
    // point ends a line.
    int nStep = nLevel >= 6 ? WireframeShapeStep(nScale, pSeg->nSegmentLen, nPoints) : 1;
    ZQPOINT ptFrom = ptStart;
    int i = 0;
    // Skipped points still add their offsets, since each is relative to the one before. With 5
    // points and a step of 2, lines end at the second and fourth points; the fifth leaves nTake at
    // 1, and the last line runs from the fourth point to the end junction.
    while (i < nPoints) {
        int64_t x = ptFrom.x, y = ptFrom.y;
        int nTake = nStep;
        for (; nTake > 0 && i < nPoints; nTake--, i++) {
            const GFXPOINT* p = pGfx->GetPoint(pShape->nFirst + DWORD(i));
            x += int64_t(p->dx) * 64;
            y += int64_t(p->dy) * 64;
        }
        ZQPOINT ptTo{int32_t(x), int32_t(y)};
        if (nTake > 0)
            break; // the last piece runs to the end junction below
        AddLine(ptFrom, ptTo, nBucket, nWidth, c1, c2);
        ptFrom = ptTo;
    }
    AddLine(ptFrom, ptEnd, nBucket, nWidth, c1, c2);
    if (pGfx)
        theGeoDB->ReleaseObject(pGfx);
}

// Paints the filed lines and frees each block once it is drawn. A class is level x 4 + category,
// so the passes cover levels 0 to 3, then 4 and 5, then 6 and 7, and a later pass lies over the
// earlier ones.
void WIREFRAMERENDERER::DrawBuckets()
{
    int bThinPen = nScale <= WIRE_THIN_PEN_SCALE;
    // Three passes, each from its highest bucket down: a higher bucket lies below.
    static const int aPassBuckets[3][2] = {{31, 0}, {47, 32}, {63, 48}};
    for (const auto& pass : aPassBuckets) {
        for (int b = pass[0]; b >= pass[1]; b--) {
            while (WIRELINEBLOCK* pBlock = pBucketHead[b]) {
                for (int n = 0; n < pBlock->nCount; n++)
                    DrawRecord(pBlock->aLines[n], bThinPen);
                pBucketHead[b] = pBlock->pNext;
                delete pBlock;
            }
            // The block the tail pointed at has been deleted; AddLine would otherwise write into
            // it.
            pBucketTail[b] = nullptr;
        }
    }
    if (pDecodeHelper && theGeoDB)
        theGeoDB->ReleaseObject(pDecodeHelper);
    pDecodeHelper = nullptr;
    Init();
}

// In 3D one call takes lines of any width, with the band rows saved by Draw3D. In 2D width 0 means
// a plain line, which ignores nOutline. Wider lines are doubled here for double resolution, so
// widths must be filed undoubled.
void WIREFRAMERENDERER::DrawRecord(const WIRELINE& line, int bThinPen)
{
    if (pMapLayer->GetViewMode() == MAPVIEW_3D) {
        pMapLayer->DrawRoadSegment(line.ptStart.x, line.ptStart.y, line.ptEnd.x, line.ptEnd.y,
                                   line.nWidth, line.nColor, line.nOutline, nBandRowCopy, bThinPen);
        return;
    }
    if (line.nWidth > 0) {
        int nType = IsDoubleResolution() ? line.nWidth * 2 : line.nWidth;
        pMapLayer->DrawWideSegment(line.ptStart.x, line.ptStart.y, line.ptEnd.x, line.ptEnd.y,
                                   nType, line.nColor, line.nOutline);
        return;
    }
    pMapLayer->BltNewLine(line.nColor, bThinPen ? 1 : 0, 0);
    pMapLayer->BltLineMoveTo(line.ptStart.x, line.ptStart.y);
    pMapLayer->BltLineLineTo(line.ptEnd.x, line.ptEnd.y);
    pMapLayer->BltEndLine();
}
