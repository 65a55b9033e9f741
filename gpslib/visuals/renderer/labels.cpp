// The label pass. States: idle (bPassActive 0) -> collecting (each label entry: BeginEntry,
// Step per area, then user POIs and traffic icons, EndEntry) -> finishing (FinishStep draws
// the icons and orders the candidates: nPlaceIndex 0) -> placing (PlaceLabels, 10 candidates
// per step) -> over (the placed ids become lPreviousLabelIds; Reset). Reset from any state
// drops the pass; the ids of the last finished pass survive it.
#include "gpslib/visuals/renderer/labels.h"

#include "gpslib/visuals/renderer/arearenderer.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/datatable.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/systemconfig.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/tools/ucpgba.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/layers/2dvector/zqlayer_vector_font.h"
#include "lumora/modules/zqui/zquihost.h"
#include "lumora/modules/zqui/zquisprite.h"
#include "lumora/truetype/zqttffont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Stands for "too far to matter": just below the largest int32_t, so it compares greater than the
// square of a label's radius without overflowing.
const int32_t DISTANCE_SATURATED = 0x7FFFF000;
// Both bonuses are subtracted from the priority, since the lower number is placed first; a
// candidate that earns both goes from 100 to 0.
const int LABEL_PREVIOUS_BONUS = 40;
const int LABEL_ROUTE_BONUS = 60;

// Reports and then ends the program, so code after a LABEL_ASSERT may rely on its condition.
[[noreturn]] void LabelAssert(int nLine, const char16_t* pText)
{
    ZQAssertFailed(ZQ_WIDEN(__FILE__), nLine, pText, nullptr, nullptr);
    abort();
}
#define LABEL_ASSERT(cond, text)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            LabelAssert(__LINE__, text);                                                           \
    } while (0)

// Squared distance, limited to DISTANCE_SATURATED. One axis of 46000 still fits (2,116,000,000),
// but two together may not, hence the second limit on the sum.
int32_t SquaredPixels(const ZQPOINT& a, const ZQPOINT& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    if (std::llabs(dx) > 46000 || std::llabs(dy) > 46000)
        return DISTANCE_SATURATED;
    const int64_t d = dx * dx + dy * dy;
    return d > DISTANCE_SATURATED ? DISTANCE_SATURATED : int32_t(d);
}

// Label order: priority, name id, second id, then the best piece of a road first.
bool LabelBefore(const LABELONSCREEN* a, const LABELONSCREEN* b)
{
    // Lower numbers come first: a route candidate lowered from 100 to 40 overtakes one at 50.
    if (a->nPriority != b->nPriority)
        return a->nPriority < b->nPriority;
    if (a->nNameId != b->nNameId)
        return a->nNameId < b->nNameId;
    if (a->nSecondId != b->nSecondId)
        return a->nSecondId < b->nSecondId;
    return a->nWeight > b->nWeight;
}
} // namespace

// ---- Identities, distances and extents -------------------------------------------------------

int CompareIdPair(const LABELID& a, const LABELID& b)
{
    // The ids of a finished pass are sorted with this order and searched with it in the next pass;
    // both uses must keep the same order.
    if (a.nFirst != b.nFirst)
        return a.nFirst < b.nFirst ? -1 : 1;
    if (a.nSecond != b.nSecond)
        return a.nSecond < b.nSecond ? -1 : 1;
    return 0;
}

int CompareRec24(const MAPICON& a, const MAPICON& b)
{
    if (a.nKind != b.nKind)
        return a.nKind < b.nKind ? -1 : 1;
    if (a.nId != b.nId)
        return a.nId < b.nId ? -1 : 1;
    return 0;
}

// Projects o onto the line from p to q: t / nDenom is the position along the segment. Before p or
// past q the distance to that end counts, in between it is cross² / length². For p (0,0), q (10,0)
// and o (4,3), t is 40 of 100 and the cross product -30, so the result is 900 / 100 = 9.
int32_t PointSegmentSquaredDistance(const ZQPOINT& o, const ZQPOINT& p, const ZQPOINT& q)
{
    // A segment of no length would give a zero denominator, so it is measured as a point.
    if (p.x == q.x && p.y == q.y)
        return SquaredPixels(o, p);
    const int64_t bx = int64_t(q.x) - p.x, by = int64_t(q.y) - p.y;
    // A segment longer than this on one axis counts as far from every point, wherever o lies.
    if (std::llabs(bx) > 32760 || std::llabs(by) > 32760)
        return DISTANCE_SATURATED;
    const int64_t t = bx * (int64_t(o.x) - p.x) + by * (int64_t(o.y) - p.y);
    const int64_t nDenom = bx * bx + by * by;
    LABEL_ASSERT(nDenom > 0, u"rdenom>0");
    if (t < 0)
        return SquaredPixels(o, p);
    if (t > nDenom)
        return SquaredPixels(o, q);
    const int64_t nCross = (int64_t(p.y) - o.y) * bx - (int64_t(p.x) - o.x) * by;
    // A large cross product is squared in floating point, where it cannot overflow, and limited
    // before the cast, because converting a double beyond int32_t's range is undefined.
    if (std::llabs(nCross) > 32767) {
        const double d = double(nCross) * double(nCross) / double(nDenom);
        return d >= double(DISTANCE_SATURATED) ? DISTANCE_SATURATED : int32_t(d);
    }
    return int32_t(nCross * nCross / nDenom);
}

int32_t SegmentSegmentSquaredDistance(const ZQPOINT& a1, const ZQPOINT& a2, const ZQPOINT& b1,
                                      const ZQPOINT& b2)
{
    // A segment of no length has no direction for the crossing test and is handled as a point.
    if (a1.x == a2.x && a1.y == a2.y)
        return PointSegmentSquaredDistance(a1, b1, b2);
    if (b1.x == b2.x && b1.y == b2.y)
        return PointSegmentSquaredDistance(b1, a1, a2);
    const int64_t ax = int64_t(a2.x) - a1.x, ay = int64_t(a2.y) - a1.y;
    const int64_t bx = int64_t(b2.x) - b1.x, by = int64_t(b2.y) - b1.y;
    // t / D and u / D are the positions of the crossing on the first and second segment;
    // multiplying by the sign m lets both be tested against a positive D without dividing. For
    // (0,0)-(10,0) and (5,-5)-(5,5), D is 100 and t and u are both 50, so they cross and the
    // distance is 0.
    const int64_t D = by * ax - bx * ay;
    const int64_t m = D < 0 ? -1 : 1;
    const int64_t t = (bx * (int64_t(a1.y) - b1.y) - by * (int64_t(a1.x) - b1.x)) * m;
    const int64_t u = (ax * (int64_t(a1.y) - b1.y) - ay * (int64_t(a1.x) - b1.x)) * m;
    // Parallel segments (D = 0) fall through to the four end distances. When segments do not
    // cross, the shortest distance always starts at one of the ends, so these are enough.
    if (D != 0 && t >= 0 && t <= D * m && u >= 0 && u <= D * m)
        return 0;
    return std::min(
        std::min(PointSegmentSquaredDistance(a1, b1, b2), PointSegmentSquaredDistance(a2, b1, b2)),
        std::min(PointSegmentSquaredDistance(b1, a1, a2), PointSegmentSquaredDistance(b2, a1, a2)));
}

// Estimates the text as one line segment from character count and size alone, without asking the
// font. nCharCount must therefore be set first; while it is 0 the width is 0.
void LABELONSCREEN::GetExtent(ZQPOINT* pStart, ZQPOINT* pEnd) const
{
    // nSize is in 1/64 pixels, and a character is taken as 55% of it wide and 70% high: 10
    // characters at 640 give 3520, or 55 pixels, and a height of 448, or 7 pixels.
    const int64_t w = int64_t(nCharCount) * (int64_t(nSize) * 55 / 100);
    const int64_t h = int64_t(nSize) * 7 / 10;
    const int64_t c = ZQCos(nAngle) >> 14, sn = ZQSin(nAngle) >> 14;
    // With bit 0 set the text is centred on its anchor and the segment reaches half the width to
    // either side. Without it the segment runs from the anchor to the far upper corner, at angle 0
    // and the sizes above from (x, y) to (x + 55, y - 7).
    if (nTextFlags & 1) {
        const int dx = int((w * c) >> 22) / 2, dy = int((w * sn) >> 22) / 2;
        *pStart = ZQPOINT(x - dx, y - dy);
        *pEnd = ZQPOINT(x + dx, y + dy);
        return;
    }
    *pStart = ZQPOINT(x, y);
    *pEnd = ZQPOINT(x + int((w * c + h * sn) >> 22), y + int((w * sn - h * c) >> 22));
}

// Treats the label as a band of Radius() pixels around its extent; a point exactly on the radius
// does not hit.
bool LABELONSCREEN::HitsPoint(const ZQPOINT& pt) const
{
    ZQPOINT a, b;
    GetExtent(&a, &b);
    const int r = Radius();
    return PointSegmentSquaredDistance(pt, a, b) < r * r;
}

bool LABELONSCREEN::HitsSegment(const ZQPOINT& a, const ZQPOINT& b, int nOtherSize) const
{
    ZQPOINT p, q;
    GetExtent(&p, &q);
    const int32_t d = SegmentSegmentSquaredDistance(a, b, p, q);
    // The other label's reach is its size in pixels plus 3: 640 gives 832 >> 6 = 13. The distance
    // must lie below both reaches, so the smaller one decides.
    const int r = Radius(), r2 = (nOtherSize + 192) >> 6;
    return d < r * r && d < r2 * r2;
}

// Finds the part in the first square brackets: "Ring [A7] x" gives "A7" with length 2. Without an
// opening bracket it is the whole text, and with no closing one it runs to the end. The result
// points into pText and is not terminated at the part's end, so the length must be used.
const char16_t* LabelDrawnPart(const char16_t* pText, int* pLength)
{
    const char16_t* pOpen = pText;
    while (*pOpen && *pOpen != u'[')
        pOpen++;
    const char16_t* pStart = *pOpen ? pOpen + 1 : pText;
    const char16_t* pEnd = pStart;
    while (*pEnd && !(*pOpen && *pEnd == u']'))
        pEnd++;
    *pLength = int(pEnd - pStart);
    return pStart;
}

// Cuts the segment at the sides 0, W, 0 and H in turn and may swap its ends on the way. With W 100
// and H 80, (-50,0)-(50,100) first becomes (0,50)-(50,100) and then (0,50)-(30,80). A segment
// wholly outside is not moved inside, so a caller must still expect outside coordinates.
void ClipSegmentToScreen(int W, int H, int* x1, int* y1, int* x2, int* y2)
{
    if (*x1 > *x2) {
        std::swap(*x1, *x2);
        std::swap(*y1, *y2);
    }
    // Cuts only when the ends lie strictly on both sides, which also keeps the divisor above zero;
    // the same holds for the other three cuts.
    if (*x1 < 0 && 0 < *x2) {
        *y1 += int(double(0 - *x1) * double(*y2 - *y1) / double(*x2 - *x1));
        *x1 = 0;
    }
    if (*x1 < W && W < *x2) {
        *y2 = *y1 + int(double(W - *x1) * double(*y2 - *y1) / double(*x2 - *x1));
        *x2 = W;
    }
    if (*y1 > *y2) {
        std::swap(*x1, *x2);
        std::swap(*y1, *y2);
    }
    if (*y1 < 0 && 0 < *y2) {
        *x1 += int(double(0 - *y1) * double(*x2 - *x1) / double(*y2 - *y1));
        *y1 = 0;
    }
    if (*y1 < H && H < *y2) {
        *x2 = *x1 + int(double(H - *y1) * double(*x2 - *x1) / double(*y2 - *y1));
        *y2 = H;
    }
}

const ROADLABELSTYLE* GetRoadVisual(const VISUALCONFIG* pConfig, const LABELSET* pSet, int nClass,
                                    int nFow, int nSlot)
{
    if (!pConfig || !pSet)
        return nullptr;
    // Slot 2 is the alternative name, which the system setting can switch off for all road classes
    // at once.
    if (nSlot == 2 && theSystemConfig && theSystemConfig->bHideRoadAltName)
        return nullptr;
    const BYTE b = pSet->GetRoadLabel(pConfig, nClass, nFow, nSlot);
    // Style numbers count from 1 and 0 means no label, so 3 selects entry 2. A number past the
    // list is treated like 0.
    if (b == 0 || int(b) > pConfig->lRoadLabelStyles.GetCount())
        return nullptr;
    return pConfig->lRoadLabelStyles[b - 1];
}

// ---- The renderer ------------------------------------------------------------------------------

LABELRENDERER::LABELRENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo)
    : ROADRENDERER(pLayer, pAlgo)
{
    // The sheets are loaded on first use: a frame without cameras or traffic never needs them.
    pSpeedWarnSprite = new ZQUISPRITE(LABEL_SPEEDWARN_FILE);
    pTmcSprite = new ZQUISPRITE(LABEL_TMC_FILE);
}

LABELRENDERER::~LABELRENDERER()
{
    // Reset frees what belongs to a pass, but keeps the previous ids and the sprites, which are
    // therefore deleted here.
    Reset();
    delete lPreviousLabelIds;
    delete pSpeedWarnSprite;
    delete pTmcSprite;
}

void LABELRENDERER::Draw(ACTLAYER*)
{
    // Label entries are not drawn through the common Draw; calling it ends the program. The pass
    // is driven by BeginPass, BeginEntry, Step, EndEntry and FinishStep.
    LabelAssert(__LINE__, u"0");
}

const LABELSET* LABELRENDERER::Style() const
{
    return pEntry ? static_cast<const LABELSET*>(pEntry->pObject) : nullptr;
}

int LABELRENDERER::IsDouble() const
{
    return IsDoubleResolution();
}

void LABELRENDERER::Warn(DBFile* pFile, const char16_t* pWhat)
{
    // One warning per file, whatever the reason: a second, different problem in the same file
    // stays silent. Reset does not empty the list, so this holds across passes.
    for (int i = 0; i < lWarnedFiles.GetCount(); i++)
        if (lWarnedFiles[i] == pFile)
            return;
    lWarnedFiles.Add(pFile);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, pFile ? pFile->GetFileName() : u"", pWhat);
}

void LABELRENDERER::BeginPass()
{
    // A pass still holding its lists must be dropped with Reset first; starting over it ends the
    // program.
    LABEL_ASSERT(lbLabelOnScreen == nullptr, u"lbLabelOnScreen == NULL");
    LABEL_ASSERT(lbCurrentVisibleLabelIds == nullptr, u"lbCurrentVisibleLabelIds==NULL");
    lbLabelOnScreen = new listof<LABELONSCREEN>(1);
    lMapIcons = new listof<MAPICON>(1);
    lbCurrentVisibleLabelIds = new valuelistof<LABELID>;
    // -1 tells FinishStep that icons and sorting are still to be done.
    nPlaceIndex = -1;
    // No file has the index -1, so the first candidate is never mistaken for a repeat.
    nLastFile = -1;
    nLastNameId = nLastSecondId = 0;
    nPlacedCount = 0;
    bPassActive = 1;
}

static void SetQuery(AREALIST* pList, const ZQPOINT* pCorners, const ZQPOINT* pBox)
{
    GEOCOORD aCorners[4];
    for (int i = 0; i < 4; i++)
        aCorners[i] = GEOCOORD(pCorners[i].x, pCorners[i].y);
    // The box's y values go in with pBox[1] before pBox[0], whereas EnumLevelAreas in BeginEntry
    // takes the two corners as stored.
    pList->SetQueryPolygon(aCorners, pBox[0].x, pBox[1].y, pBox[1].x, pBox[0].y);
}

void LABELRENDERER::BeginEntry(ACTLAYER* pNewEntry)
{
    b3D = pMapLayer->GetViewMode() == MAPVIEW_3D;
    nEntryPhase = 1;
    pEntry = pNewEntry;
    LABEL_ASSERT(pAreaList == nullptr, u"pAreaList == NULL");
    // Created before the checks below: when one of them returns early, Step finds an empty list
    // and still goes through its phases.
    pAreaList = new AREALIST;
    nAreaIndex = 0;
    const LABELSET* pStyle = Style();
    if (!pMapLayer->AreLabelsShown() || !pStyle || !pEntry->pFile || !theGeoDB)
        return;
    const ZQPOINT* pBox;
    if (b3D) {
        // Labels reach only a third of the style's far distance and warnings five sixths: for 3000
        // these are 1000 and 2500. The second product is taken in 64 bits.
        const int d = pStyle->nTo;
        nTopRow = pMapLayer->RowForDistance(d / 3);
        nWarnTopRow = pMapLayer->RowForDistance(int(int64_t(d) * 5 / 6));
        const int h = pMapLayer->nLayerHeight / 2;
        // Rows are passed relative to the middle of the layer: height 480 and nTopRow 100 give 240
        // and -140.
        pMapLayer->SetRowBandCorners(h, nTopRow - h, 0);
        pBox = pMapLayer->gcView3DBox;
    } else {
        nTopRow = nWarnTopRow = 0;
        pMapLayer->SetViewCorners(pMapLayer->nLayerWidth, pMapLayer->nLayerHeight);
        pBox = pMapLayer->gcViewBox;
    }
    SetQuery(pAreaList, pMapLayer->gcCorners, pBox);
    const int nScale = IsDouble() ? pMapLayer->nScale * 2 : pMapLayer->nScale;
    // Cameras are fetched only below this scale, with the cache generation noted beside them;
    // EndEntry frees the cells.
    if (nScale < LABEL_SPEEDCAM_SCALE) {
        if (SPEEDCAMCACHE* pCache = SpeedCamCache()) {
            lSpeedCams = pCache->GetCells(pBox[0].x, pBox[0].y, pBox[1].x, pBox[1].y);
            nSpeedCamGeneration = SpeedCamGeneration();
        }
    }
    // Only tree levels for which the style has blocks are searched, from the highest index down to
    // 0.
    for (int l = TREELEVELS - 1; l >= 0; l--)
        if (pStyle->anBlocks[l])
            theGeoDB->EnumLevelAreas(pEntry->pFile, GEOCOORD(pBox[0].x, pBox[0].y),
                                     GEOCOORD(pBox[1].x, pBox[1].y), DWORD(l), pAreaList);
    pAreaList->Sort();
}

int LABELRENDERER::Step()
{
    // Handles one area per call, so the caller can spread the work. With N areas there are N
    // calls, one that frees the list, one for user points and traffic icons, and then 0 is
    // returned.
    if (nEntryPhase == 1) {
        if (pAreaList && nAreaIndex < pAreaList->lItems.GetCount()) {
            const AREALISTITEM& item = pAreaList->lItems[nAreaIndex];
            CollectArea(item.pFile, item.index);
            nAreaIndex++;
        } else {
            delete pAreaList;
            pAreaList = nullptr;
            nEntryPhase = 2;
        }
        return 1;
    }
    if (nEntryPhase == 2) {
        CollectUserPois();
        CollectTrafficIcons();
        nEntryPhase = 3;
        return 1;
    }
    return 0;
}

void LABELRENDERER::EndEntry()
{
    // May be called in any phase and more than once, because each pointer is nulled after its
    // delete.
    nEntryPhase = 0;
    delete pAreaList;
    pAreaList = nullptr;
    delete lSpeedCams;
    lSpeedCams = nullptr;
    pEntry = nullptr;
}

void LABELRENDERER::Reset()
{
    // Leaves lPreviousLabelIds and nPlacedCount alone: the next pass needs the former, the debug
    // overlay shows the latter.
    EndEntry();
    delete lbLabelOnScreen;
    lbLabelOnScreen = nullptr;
    delete lMapIcons;
    lMapIcons = nullptr;
    delete lbCurrentVisibleLabelIds;
    lbCurrentVisibleLabelIds = nullptr;
    bPassActive = 0;
    nPlaceIndex = -1;
}

// ---- Areas and covers --------------------------------------------------------------------------

static bool BoxesOverlap(DBFile* pFile, int32_t w, int32_t n, int32_t e, int32_t s)
{
    // Min and max make the order of the corners irrelevant on both sides. Touching edges count as
    // overlap, and a point can be passed as a box of no size.
    const int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X1));
    const int32_t y1 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y1));
    const int32_t x2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_X2));
    const int32_t y2 = int32_t(pFile->GetHeaderWord(MAPH_BOX_Y2));
    return std::min(x1, x2) <= std::max(w, e) && std::max(x1, x2) >= std::min(w, e) &&
           std::min(y1, y2) <= std::max(n, s) && std::max(y1, y2) >= std::min(n, s);
}

void LABELRENDERER::MakePossibleCovers(DBFile* pFile, DWORD nArea)
{
    // Emptied before the early returns, so the covers of the previous area are never used for this
    // one.
    lPossibleCovers.Clear();
    const int nLevel = theGeoDB->GetFileLevel(pFile);
    if (nLevel >= 2)
        return;
    AREA* pArea = theGeoDB->GetArea(pFile->nFileNumber, nArea);
    if (!pArea)
        return;
    const int nScale = pMapLayer->GetDetailScale();
    // anLevelEnd gives the first index after this file's level, so only files of later levels are
    // considered. Those with a style that reaches the current scale and a box touching the area
    // are kept, and IsCoveredByDetailMap relies on their pStyle being set.
    for (int i = theGeoDB->anLevelEnd[nLevel]; i < theGeoDB->lDBFiles.GetCount(); i++) {
        DBFile* pOther = theGeoDB->lDBFiles.Get(i);
        if (pOther->pStyle && pOther->pStyle->nMaxZoom >= nScale &&
            BoxesOverlap(pOther, pArea->nWest, pArea->nNorth, pArea->nEast, pArea->nSouth))
            lPossibleCovers.Add(pOther);
    }
    theGeoDB->ReleaseObject(pArea);
}

void LABELRENDERER::CollectArea(DBFile* pFile, DWORD nArea)
{
    if (nArea == 0 || !pMapLayer->AreLabelsShown() || !theGeoDB)
        return;
    // Held until the area is done; each way out after this point has to release it.
    DECODEHELPER* pHelper = theGeoDB->GetDecodeHelper(pFile->nFileNumber);
    if (!pHelper)
        return;
    // The index is checked before the area and its graphics are fetched with it.
    if (!pHelper->IsAreaIndex(nArea)) {
        Warn(pFile, u"an area index outside the map's levels");
        theGeoDB->ReleaseObject(pHelper);
        return;
    }
    // Must come before the points and roads are collected, since IsCoveredByDetailMap answers for
    // the area this list was made for.
    MakePossibleCovers(pFile, nArea);
    if (AREAGFXDESC* pGfx = theGeoDB->GetGfxArea(pFile->nFileNumber, nArea)) {
        CollectPois(pFile, nArea, pGfx);
        theGeoDB->ReleaseObject(pGfx);
    }
    if (AREA* pArea = theGeoDB->GetArea(pFile->nFileNumber, nArea)) {
        CollectRoads(pFile, nArea, pArea);
        theGeoDB->ReleaseObject(pArea);
    }
    theGeoDB->ReleaseObject(pHelper);
}

namespace
{
// The coverage kinds of the areas at a point, in the order the enumeration finds them.
class COVERKINDS : public AREAENUMERATOR
{
public:
    void OnArea(GEODB*, DBFile*, const AREATREENODE* pLeaf, int32_t, int32_t, int32_t,
                int32_t) override
    {
        // A leaf with index 0 refers to no area and is left out.
        if (pLeaf->index != 0)
            lKinds.Add(pLeaf->code);
    }
    valuelistof<int> lKinds;
};
} // namespace

bool LABELRENDERER::IsCoveredByDetailMap(int32_t x, int32_t y) const
{
    // Asks the possible covers in list order. Kind 0 at the point means covered, kind 1 not
    // covered, and other kinds are passed over: 3, 0 gives true, 3, 1 gives false, and 3 alone
    // moves on to the next file.
    for (int i = 0; i < lPossibleCovers.GetCount(); i++) {
        DBFile* pCover = lPossibleCovers[i];
        if (!BoxesOverlap(pCover, x, y, x, y))
            continue;
        // A file whose box holds the point but whose full cover ends below the current scale
        // settles the answer at once; later files are not asked.
        if (pCover->pStyle->nFullCoverScale < pMapLayer->GetDetailScale())
            return false;
        COVERKINDS kinds;
        theGeoDB->EnumAreas(pCover, GEOCOORD(x, y), GEOCOORD(x, y), 0, &kinds);
        for (int k = 0; k < kinds.lKinds.GetCount(); k++) {
            if (kinds.lKinds[k] == 0)
                return true;
            if (kinds.lKinds[k] == 1)
                return false;
        }
    }
    return false;
}

// ---- Finishing: ordering and placement ------------------------------------------------------

int LABELRENDERER::FinishStep()
{
    if (!bPassActive)
        return 0;
    // The first call draws the icons and sorts, and placing starts with the next one. Labels are
    // therefore drawn over the icons, and in their final order.
    if (nPlaceIndex == -1) {
        DrawIcons();
        SortLabels();
        nPlaceIndex = 0;
        return 1;
    }
    if (PlaceLabels())
        return 1;
    bPassActive = 0;
    Reset();
    return 0;
}

void LABELRENDERER::SortLabels()
{
    // Adjusts the priorities first and sorts once afterwards. The sort is stable, so candidates
    // that compare equal keep the order in which they were collected.
    listof<LABELONSCREEN>& l = *lbLabelOnScreen;
    for (int i = 0; i < l.GetCount(); i++) {
        LABELONSCREEN* p = l[i];
        if (p->road_sel) {
            LABEL_ASSERT(p->road_sel < 2, u"l->road_sel <2");
            // 2 marks the bonus as given; sorting the same candidates again would fail the
            // assertion above instead of lowering them twice.
            p->road_sel = 2;
            p->nPriority -= LABEL_ROUTE_BONUS;
        }
    }
    // Labels shown by the last finished pass move forward, which keeps the choice steady from pass
    // to pass. The binary search depends on PlaceLabels having sorted the ids.
    if (lPreviousLabelIds && lPreviousLabelIds->GetCount()) {
        const LABELID* pBegin = lPreviousLabelIds->Get(0);
        const LABELID* pEnd = pBegin + lPreviousLabelIds->GetCount();
        for (int i = 0; i < l.GetCount(); i++) {
            const LABELID& id = l[i]->id;
            if (std::binary_search(pBegin, pEnd, id, [](const LABELID& a, const LABELID& b) {
                    return CompareIdPair(a, b) < 0;
                }))
                l[i]->nPriority -= LABEL_PREVIOUS_BONUS;
        }
    }
    // The list owns its candidates: they are reordered in place, never re-set.
    if (l.GetCount() > 1)
        std::stable_sort(l.pItems, l.pItems + l.GetCount(), LabelBefore);
}

bool LABELRENDERER::LabelText(const LABELONSCREEN* pLabel, char16_t* pOut)
{
    // Builds the full text in pOut, which must hold LABEL_TEXT_CHARS units; longer texts are cut
    // to leave room for the terminator. False means the candidate cannot be labelled, and
    // PlaceLabels passes it over.
    pOut[0] = 0;
    if (pLabel->label_type == LABELONSCREEN::eLabelType::userpoi) {
        const char16_t* p = pLabel->pUserPoiName ? pLabel->pUserPoiName : u"";
        int n = 0;
        while (p[n] && n < LABEL_TEXT_CHARS - 1) {
            pOut[n] = p[n];
            n++;
        }
        pOut[n] = 0;
        return true;
    }
    DBFile* pFile = pLabel->nFile >= 0 && pLabel->nFile < theGeoDB->lDBFiles.GetCount()
                        ? theGeoDB->lDBFiles.Get(pLabel->nFile)
                        : nullptr;
    LABEL_ASSERT(pFile, u"str");
    // Name ids count from 1 and a page holds 512 names: id 1025 gives n = 1024, which is entry 0
    // of page 2.
    const DWORD n = pLabel->nNameId - 1;
    STRINGBLOCK* pPage = theGeoDB->GetTablePage0(pFile->nFileNumber, n >> 9);
    const char16_t* pName = pPage ? pPage->GetString(int(n & 511)) : nullptr;
    if (!pName) {
        if (pPage)
            theGeoDB->ReleaseObject(pPage);
        Warn(pFile, u"a name id beyond the map's name table");
        return false;
    }
    const char16_t* pLocal = pFile->GetLocalName(pName, 0);
    int nLen = 0;
    while (pLocal && pLocal[nLen] && nLen < LABEL_TEXT_CHARS - 1) {
        pOut[nLen] = pLocal[nLen];
        nLen++;
    }
    pOut[nLen] = 0;
    // Released only after the copy, since pLocal may point into the page.
    theGeoDB->ReleaseObject(pPage);
    if (pLabel->nSecondId == 0)
        return true;
    // The second id is a number from 1 into the short texts, appended after a space: "Main" and
    // "St" give "Main St". If it cannot be found the whole label is given up, although its name
    // was read.
    DECODEHELPER* pHelper = theGeoDB->GetDecodeHelper(pFile->nFileNumber);
    const char16_t* pShort = pHelper && int(pLabel->nSecondId) <= pHelper->lStreetTypes.GetCount()
                                 ? pHelper->lStreetTypes[int(pLabel->nSecondId) - 1]
                                 : nullptr;
    bool bOk = pShort != nullptr;
    if (bOk) {
        if (nLen < LABEL_TEXT_CHARS - 1)
            pOut[nLen++] = u' ';
        for (int i = 0; pShort[i] && nLen < LABEL_TEXT_CHARS - 1; i++)
            pOut[nLen++] = pShort[i];
        pOut[nLen] = 0;
    } else {
        Warn(pFile, u"a road number beyond the map's short texts");
    }
    if (pHelper)
        theGeoDB->ReleaseObject(pHelper);
    return bOk;
}

int LABELRENDERER::PlaceLabels()
{
    // Places greedily in sorted order: a candidate is kept if it meets none of the labels already
    // placed, and is never taken back. Returns 1 while there may be more to do and 0 when the pass
    // is over.
    pMapLayer->SetFillMode(ZQFILLMODE_ALPHA);
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    nStickFill = pProfile ? pProfile->GetColor("roadlabel_fill") : 0;
    nStickFrame = pProfile ? pProfile->GetColor("roadlabel_frame") : 0;
    nStickColor = pProfile ? pProfile->GetColor("roadlabel_stick") : 0;
    listof<LABELONSCREEN>& l = *lbLabelOnScreen;
    // nPlaceIndex is a member, so the next call resumes where this one stopped. Candidates that
    // are passed over count towards the step too.
    for (int nStep = 0; nStep < LABEL_STEP_PLACEMENTS; nStep++, nPlaceIndex++) {
        if (nPlaceIndex >= l.GetCount() || nPlacedCount >= LABEL_MAX_PLACED) {
            delete lPreviousLabelIds;
            // Ownership moves to the previous list; the pointer is nulled so that the following
            // Reset does not free the ids.
            lPreviousLabelIds = lbCurrentVisibleLabelIds;
            lbCurrentVisibleLabelIds = nullptr;
            if (lPreviousLabelIds->GetCount() > 1)
                std::sort(
                    lPreviousLabelIds->Get(0),
                    lPreviousLabelIds->Get(0) + lPreviousLabelIds->GetCount(),
                    [](const LABELID& a, const LABELID& b) { return CompareIdPair(a, b) < 0; });
            return 0;
        }
        LABELONSCREEN* L = l[nPlaceIndex];
        // A count of 0 means "not placed", and the overlap tests below ignore such candidates.
        L->nCharCount = 0;
        if (L->label_type == LABELONSCREEN::eLabelType::hidden)
            continue;
        const bool bUser = L->label_type == LABELONSCREEN::eLabelType::userpoi;
        LABEL_ASSERT(bUser || L->nNameId != 0,
                     u"label->label_type==LABELONSCREEN::eLabelType::userpoi || stringid!=0");
        // A repeat of the label placed last is dropped; user points have no name id and are
        // exempt.
        if (!bUser && L->nFile == nLastFile && L->nNameId == nLastNameId &&
            L->nSecondId == nLastSecondId)
            continue;
        const ZQPOINT ptAnchor(L->x, L->y);
        bool bBlocked = false;
        // The anchor is tested first because it needs no text, which saves the name look-up for
        // many candidates.
        for (int i = 0; i < nPlaceIndex && !bBlocked; i++)
            bBlocked = l[i]->nCharCount && l[i]->HitsPoint(ptAnchor);
        if (bBlocked)
            continue;
        char16_t aText[LABEL_TEXT_CHARS];
        if (!LabelText(L, aText))
            continue;
        const char16_t* pDrawn = aText;
        int nCount = 0;
        if (bUser) {
            while (aText[nCount])
                nCount++;
        } else {
            pDrawn = LabelDrawnPart(aText, &nCount);
        }
        // Set before GetExtent, which derives the width from it.
        L->nCharCount = nCount;
        ZQPOINT a, b;
        L->GetExtent(&a, &b);
        for (int i = 0; i < nPlaceIndex && !bBlocked; i++)
            bBlocked = l[i]->nCharCount && l[i]->HitsSegment(a, b, L->nSize);
        if (bBlocked) {
            // Back to 0, or a label that was never drawn would keep later ones away.
            L->nCharCount = 0;
            continue;
        }
        nPlacedCount++;
        lbCurrentVisibleLabelIds->Add(L->id);
        // One label per road: its remaining pieces are hidden, and as the heaviest piece sorts
        // first among equals, that is the one kept.
        if (L->label_type == LABELONSCREEN::eLabelType::road)
            for (int i = nPlaceIndex + 1; i < l.GetCount(); i++)
                if (l[i]->label_type == LABELONSCREEN::eLabelType::road &&
                    l[i]->nNameId == L->nNameId && l[i]->nSecondId == L->nSecondId)
                    l[i]->label_type = LABELONSCREEN::eLabelType::hidden;
        // Noted only for placed labels, so a blocked piece does not stop the next piece of the
        // same name from being tried.
        nLastFile = L->nFile;
        nLastNameId = L->nNameId;
        nLastSecondId = L->nSecondId;
        DrawPlaced(L, pDrawn, nCount);
    }
    // Also returned after the last candidate; the next call then hands over the ids.
    return 1;
}

void LABELRENDERER::DrawPlaced(LABELONSCREEN* L, const char16_t* pText, int nCount)
{
    // The drawn part may end in the middle of the text, so it is copied to get a terminator before
    // its characters are put in visual order.
    char16_t aPart[LABEL_TEXT_CHARS];
    int n = 0;
    for (; n < nCount && n < LABEL_TEXT_CHARS - 1 && pText[n]; n++)
        aPart[n] = pText[n];
    aPart[n] = 0;
    char16_t aVisual[LABEL_VISUAL_CHARS];
    ZQBidiToVisual(aVisual, aPart);
    // Without a font nothing is drawn, yet the label already counts as placed and keeps its space.
    if (!L->font || !L->font->face)
        return;
    if (L->nFrame == LABELFRAME_SHIELD || L->nFrame == LABELFRAME_BOX ||
        L->nFrame == LABELFRAME_STICK) {
        DrawFramed(L, aVisual);
        return;
    }
    pMapLayer->DrawText(aVisual, L->font->face, L->nSize, L->x, L->y, L->nAngle,
                        DWORD(L->nTextFlags) | TEXT_HALO, L->nColor, nullptr, nullptr, nullptr,
                        nullptr, L->nFrame == LABELFRAME_PLAIN ? L->nCharCount : -1);
}

// A pixel coordinate in the pen's 1/256 pixels; frames near the left or top edge reach
// negative coordinates, which a shift would not take.
static int PenUnits(int v)
{
    return v * 256;
}

void LABELRENDERER::FillOutline(const int* px, const int* py, int n, ZQPIXEL nFill, int nAlpha,
                                ZQPIXEL nLine)
{
    int r, g, b;
    // Fill wants separate 8-bit components, while the pen takes the pixel value as it is.
    SplitColor(nFill, &r, &g, &b);
    ZQVECTORLAYER* pV = pMapLayer;
    pV->NewPath();
    pV->MoveTo(px[0], py[0]);
    for (int i = 1; i < n; i++)
        pV->LineTo(px[i], py[i]);
    pV->Fill(r, g, b, nAlpha, 255);
    SetPen(pMapLayer, nLine, 1, 0);
    PenMoveTo(pMapLayer, PenUnits(px[0]), PenUnits(py[0]));
    // Runs to n inclusive, and i % n leads back to point 0, which closes the outline.
    for (int i = 1; i <= n; i++)
        PenLineTo(pMapLayer, PenUnits(px[i % n]), PenUnits(py[i % n]));
    EndPen(pMapLayer);
}

void LABELRENDERER::DrawFramed(LABELONSCREEN* L, const char16_t* pText)
{
    // The font size in whole pixels, 640 giving 10. The text is measured first, then the frame is
    // built around it, and the text is drawn last so that the fill does not cover it.
    const int s = L->nSize >> 6;
    int x = L->x, y = L->y;
    int startx = 0, starty = 0, sizex = 0, sizey = 0;
    pMapLayer->DrawText(pText, L->font->face, L->nSize, x, y, L->nAngle,
                        DWORD(L->nTextFlags) | TEXT_MEASURE, L->nColor, &startx, &starty, &sizex,
                        &sizey, -1);
    const ROADLABELSTYLE* V = L->pRoadStyle;
    if (L->nFrame == LABELFRAME_STICK) {
        // Lifts the label by 4 pixels, and the stick bridges the gap down to the anchor. L->y
        // moves as well, so later overlap tests see the lifted place.
        y -= 4;
        L->y -= 4;
        SetPen(pMapLayer, nStickColor, 1, 0);
        PenMoveTo(pMapLayer, PenUnits(x), PenUnits(y));
        PenLineTo(pMapLayer, PenUnits(x), PenUnits(y + 4));
        PenLineTo(pMapLayer, PenUnits(x + 1), PenUnits(y + 4));
        PenLineTo(pMapLayer, PenUnits(x + 1), PenUnits(y));
        EndPen(pMapLayer);
        // The frame stands on top of the stick, centred on x: a text 40 by 8 with s = 10 gives a
        // frame 46 by 20, starting at x - 23 and y - 20.
        sizey += s + 2;
        sizex += 6;
        startx = x - sizex / 2;
        starty = y - sizey;
        const int px[4] = {startx, startx + sizex + 1, startx + sizex + 1, startx};
        const int py[4] = {starty, starty, starty + sizey, starty + sizey};
        // With 110 of 255 the fill lets the map show through; shields and boxes are filled fully.
        FillOutline(px, py, 4, nStickFill, 110, nStickFrame);
        pMapLayer->DrawText(pText, L->font->face, L->nSize, startx + 4, starty + s - 1, 0, 0,
                            L->nColor, nullptr, nullptr, nullptr, nullptr, -1);
        return;
    }
    sizey += s;
    starty -= sizey;
    // Keeps short numbers from getting a frame narrower than it is high. Text 8 wide and 18 high
    // is widened to 18 and moved 5 to the left, so it stays in the middle; then 3 pixels are added
    // on each side.
    if (sizex < sizey) {
        startx -= (sizey - sizex) / 2;
        sizex = sizey;
    }
    sizex += 6;
    startx -= 3;
    const ZQPIXEL nFill = V ? V->nShieldColor : 0, nLine = V ? V->nShieldExtColor : 0;
    if (L->nFrame == LABELFRAME_SHIELD) {
        // The third corner is the tip, half the height below the sides: with sizey 20 it lies 30
        // below the top.
        const int px[5] = {startx, startx, startx + sizex / 2, startx + sizex, startx + sizex};
        const int py[5] = {starty, starty + sizey, starty + sizey + sizey / 2, starty + sizey,
                           starty};
        FillOutline(px, py, 5, nFill, 255, nLine);
    } else {
        sizey += 3;
        const int px[4] = {startx, startx + sizex, startx + sizex, startx};
        const int py[4] = {starty, starty, starty + sizey, starty + sizey};
        FillOutline(px, py, 4, nFill, 255, nLine);
    }
    pMapLayer->DrawText(pText, L->font->face, L->nSize, L->x, L->y, L->nAngle, DWORD(L->nTextFlags),
                        L->nColor, nullptr, nullptr, nullptr, nullptr, -1);
}
