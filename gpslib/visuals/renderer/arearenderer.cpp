/*
 * Draws the areas of one map file per queue entry: Draw asks the database for the areas in view,
 * sorts them, and passes each item's shapes on as filled polygons, outlines or lines. The flat
 * view needs one query, or two across the date line, while the 3D view makes one per distance
 * band, each with its own scale. Draw must set pCurrentFile, pAreaList and nQueryScale first,
 * because the visibility and level checks further down read them. In renderer mode 1 shapes may go
 * into the layer's recording buffers instead of being drawn at once.
 */
#include "gpslib/visuals/renderer/arearenderer.h"

#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/mapformat.h"
#include "gpslib/geodb/sareadesc.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/mapvector.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/modules/zqui/zquihost.h"

#include <cstdlib>

namespace
{
// The 3D view's distance bands: the far limit of each (metres) and the scale their areas
// are asked for at.
const int anAreaZoomLimit[8] = {0, 1200, 2400, 6000, 15000, 36000, 90000, 10000000};
const int AREA_ALWAYS_BAND = 6; // the 90000 band is drawn however thin
// Above this detail scale Draw leaves out files of level 2 and higher; at exactly 90000 they are
// still drawn.
const int AREA_FAR_FILE_SCALE = 90000;
const int AREA_ALPHA = 55;
const int AREA_CUT_DISTANCE = 128;      // a cut edge lies closer than this to the rectangle
const int32_t AREA_STEP_CUT = 83886080; // 10 degrees of latitude
const int AREA_RECORD_BUFFERS = ZQREC_BUFFERS;
const int32_t AREA_WORLD_EAST = 180 * 8388608 - 1; // 180 degrees in map units, inside 32 bits
const int32_t AREA_WORLD_NORTH = 90 * 8388608;

GEOCOORD Geo(const ZQPOINT& p)
{
    return GEOCOORD(p.x, p.y);
}
} // namespace

// Expands a 16-bit pixel of 5 red, 6 green and 5 blue bits to bytes by shifting alone. The low
// bits stay 0, so 0xFFFF gives 248, 252, 248 and not 255 each.
void SplitColor(ZQPIXEL c, int* r, int* g, int* b)
{
    *r = (c >> 8) & 0xF8;
    *g = (c >> 3) & 0xFC;
    *b = (c << 3) & 0xF8;
}

// Splits the picture's rows into bands from near to far. Rows count down towards the horizon, and
// each band starts at the row where the one before ended. With a detail scale of 5000 the limits
// 1200 and 2400 are skipped (5000 is at least 2400 and 4800), so the 6000 band comes first and
// starts at nHeight.
std::vector<AREABAND> AreaBands(int nDetailScale, int nMultiplier, int nHeight, int nMinRows,
                                const std::function<int(int)>& RowForDistance)
{
    std::vector<AREABAND> a;
    int lYLevels[8] = {};
    bool bFirst = true;
    for (int i = 1; i < 8; i++) {
        // Bands whose areas are coarser than the detail scale asks for are left out.
        if (unsigned(nDetailScale) >= 2u * unsigned(anAreaZoomLimit[i]))
            continue;
        if (bFirst)
            lYLevels[i - 1] = nHeight;
        bFirst = false;
        // The multiplier stretches the bands in quarters: the 1200 limit lies at 300 metres with 1
        // and at 900 with 3.
        lYLevels[i] = RowForDistance(int(int64_t(anAreaZoomLimit[i]) * nMultiplier / 4));
        if (i != AREA_ALWAYS_BAND && unsigned(lYLevels[i - 1] - lYLevels[i]) < unsigned(nMinRows)) {
            lYLevels[i] = lYLevels[i - 1]; // too thin: the next farther band takes it
        } else {
            // The scale never gets finer than the detail scale. For the 6000 band the floor is 2 *
            // 2400 + 2 = 4802: a detail scale of 5000 stays 5000, one of 1000 becomes 4802.
            int nScale = nDetailScale > 2 * anAreaZoomLimit[i - 1] ? nDetailScale
                                                                   : 2 * anAreaZoomLimit[i - 1] + 2;
            a.push_back({lYLevels[i - 1], lYLevels[i], nScale});
        }
        // Row 0 is the top of the picture, so farther bands would have no rows left.
        if (lYLevels[i] == 0)
            break;
    }
    return a;
}

AREARENDERER::AREARENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo, int nRendererMode)
    : MAPRENDERER(pLayer, pAlgo), nMode(nRendererMode)
{
}

AREARENDERER::~AREARENDERER()
{
    delete pAreaList;
}

void AREARENDERER::Warn(DBFile* pFile, const char16_t* pWhat)
{
    // One warning per file, whatever its text: a damaged map would otherwise report the same
    // trouble for every shape in every frame.
    for (int i = 0; i < lWarnedFiles.GetCount(); i++)
        if (lWarnedFiles[i] == pFile)
            return;
    lWarnedFiles.Add(pFile);
    ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, pFile ? pFile->GetFileName() : u"", pWhat);
}

// A drawing level picks one of the vector layer's recording buffers; one the layer does not
// have draws at once.
int AREARENDERER::LevelFor(DBFile* pFile, int nLevel)
{
    // Level 0 means drawing at once, and outside mode 1 nothing is recorded, so the style's level
    // is ignored there.
    if (nLevel == 0 || nMode != 1)
        return 0;
    if (nLevel < 1 || nLevel >= AREA_RECORD_BUFFERS) {
        Warn(pFile, u"a drawing level beyond the recording buffers");
        return 0;
    }
    return nLevel;
}

void AREARENDERER::Draw(ACTLAYER* pQueueEntry)
{
    nEntryParam = int(pQueueEntry->nValue);
    pEntry = pQueueEntry;
    nQueryScale = pMapLayer->GetDetailScale();
    nItemsDrawn = 0;
    nQueries = 0;
    DBFile* pFile = pEntry->pFile;
    if (!pFile || !theGeoDB)
        return;
    if (nQueryScale > AREA_FAR_FILE_SCALE && theGeoDB->GetFileLevel(pFile) >= 2)
        return;
    pCurrentFile = pFile;
    // The fill code switches the layer's polyline mode from shape to shape; the caller's setting
    // is put back at the end.
    const int nSavedPolyline = pMapLayer->GetFillMode() & ZQFILLMODE_POLYLINE;
    delete pAreaList;
    pAreaList = new SAREALIST;
    if (pMapLayer->GetViewMode() == MAPVIEW_3D) {
        int nDetail = pMapLayer->GetMapDetail();
        int nMultiplier = nDetail == 0 ? 3 : nDetail == 1 ? 2 : nDetail == 2 ? 1 : nDetail;
        const int h = pMapLayer->nLayerHeight;
        const ZQMAPLAYER* pLayer = pMapLayer;
        // The bands are computed once, before the loop body overwrites nQueryScale with each
        // band's own scale.
        for (const AREABAND& band :
             AreaBands(nQueryScale, nMultiplier, h, IsDoubleResolution() ? 50 : 25,
                       [pLayer](int nDistance) { return pLayer->RowForDistance(nDistance); })) {
            // Rows are passed relative to the picture's middle: with h = 480, a band from row 480
            // to row 200 becomes 240 to -40. This comes before the query, which reads the layer's
            // corners and box.
            pMapLayer->SetRowBandCorners(band.nFar - h / 2, band.nNear - h / 2, 1);
            pAreaList->SetQueryPolygon(pMapLayer->gcCorners, pMapLayer->gcView3DBox);
            nQueryScale = band.nScale;
            QueryAndDraw(pFile, Geo(pMapLayer->gcView3DBox[0]), Geo(pMapLayer->gcView3DBox[1]),
                         nQueryScale);
        }
        // The band corners would otherwise stay in the layer for whatever is drawn next.
        pMapLayer->SetViewCorners(pMapLayer->nLayerWidth, pMapLayer->nLayerHeight);
    } else {
        if (GetDebugOptions()->smart_2d_active && theGeoDB->GetFileLevel(pFile) == 1)
            DrawFileGround(pFile);
        const ZQPOINT* pBox = pMapLayer->gcViewBox;
        if (pMapLayer->bWrapView) {
            // Across the 180th meridian: both sides of the date line.
            GEOCOORD aWorld[4] = {{-AREA_WORLD_EAST, -AREA_WORLD_NORTH},
                                  {AREA_WORLD_EAST, -AREA_WORLD_NORTH},
                                  {AREA_WORLD_EAST, AREA_WORLD_NORTH},
                                  {-AREA_WORLD_EAST, AREA_WORLD_NORTH}};
            // In a wrapped view gcViewBox[0].x is the east end of the strip beginning at -180
            // degrees, and gcViewBox[1].x the west end of the strip reaching +180. The query
            // polygon therefore covers the whole world, and the two rectangles below do the
            // narrowing.
            pAreaList->SetQueryPolygon(aWorld, -AREA_WORLD_EAST, -AREA_WORLD_NORTH, AREA_WORLD_EAST,
                                       AREA_WORLD_NORTH);
            nQueries += 2;
            theGeoDB->EnumAreas(pFile, GEOCOORD(-AREA_WORLD_EAST, AREA_WORLD_NORTH),
                                GEOCOORD(pBox[0].x, -AREA_WORLD_NORTH), DWORD(nQueryScale),
                                pAreaList);
            theGeoDB->EnumAreas(pFile, GEOCOORD(pBox[1].x, AREA_WORLD_NORTH),
                                GEOCOORD(AREA_WORLD_EAST, -AREA_WORLD_NORTH), DWORD(nQueryScale),
                                pAreaList);
            // Sorted only after both queries, so that the two strips share one drawing order.
            pAreaList->Sort();
            DrawItems(pFile);
        } else {
            pAreaList->SetQueryPolygon(pMapLayer->gcCorners, pBox);
            QueryAndDraw(pFile, Geo(pBox[0]), Geo(pBox[1]), nQueryScale);
        }
    }
    delete pAreaList;
    pAreaList = nullptr;
    pMapLayer->SetPolylineMode(nSavedPolyline);
}

void AREARENDERER::QueryAndDraw(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, int nScale)
{
    nQueries++;
    theGeoDB->EnumAreas(pFile, nw, se, DWORD(nScale), pAreaList);
    pAreaList->Sort();
    DrawItems(pFile);
}

void AREARENDERER::DrawItems(DBFile* pFile)
{
    for (int i = 0; i < pAreaList->lItems.GetCount(); i++)
        DrawItem(pFile, pAreaList->lItems[i]);
    // The list is used again for the next 3D band, which would otherwise draw these items a second
    // time.
    pAreaList->lItems.Clear();
}

// The far space view: the map file's rectangle filled in the map's background colour.
void AREARENDERER::DrawFileGround(DBFile* pFile)
{
    int32_t x1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X1));
    int32_t y1 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y1));
    int32_t x2 = int32_t(pFile->GetHeaderWord(MAPH_RECT_X2));
    int32_t y2 = int32_t(pFile->GetHeaderWord(MAPH_RECT_Y2));
    COLORPROFILE* pProfile = theGeoDB->ColorConfig.pActive;
    int r, g, b;
    // Without an active profile the ground is black.
    SplitColor(pProfile ? pProfile->GetColorByKey('0') : 0, &r, &g, &b);
    pMapLayer->SetPolylineMode(1);
    pMapLayer->BltNewPolygon();
    pMapLayer->BltMoveTo(x2, y2);
    pMapLayer->BltLineTo(x2, y1);
    pMapLayer->BltLineTo(x1, y1);
    pMapLayer->BltLineTo(x1, y2);
    pMapLayer->BltFill(r, g, b, AREA_ALPHA, 255);
}

void AREARENDERER::DrawItem(DBFile* pFile, const AREALISTITEM& item)
{
    // The area's number and its level share one key, the level in the low three bits: index 5 on
    // level 2 gives 42. Both objects fetched here are released after use, the directory only after
    // the last shape, because DrawShape reads styles out of it.
    SAREADESC* pDesc = theGeoDB->GetSAreaDesc(pFile->nFileNumber, item.index * 8 + item.nLevel);
    if (!pDesc)
        return;
    nItemsDrawn++;
    pMapLayer->nStatAreaItems++;
    pFile->bDrawn = 1;
    SAREAHEADER* pDir = theGeoDB->GetTreeDirectory(pFile->nFileNumber);
    if (pDir) {
        for (int i = 0; i < pDesc->nItems; i++)
            DrawShape(pFile, pDir, pDesc->pItems[i], item);
        theGeoDB->ReleaseObject(pDir);
    }
    theGeoDB->ReleaseObject(pDesc);
}

void AREARENDERER::DrawShape(DBFile* pFile, const SAREAHEADER* pDir, const SAREAITEM& shape,
                             const AREALISTITEM& item)
{
    // Zone numbers come from the map file, so this check must precede the indexing of lZones
    // below.
    if (shape.zone >= pDir->lZones.GetCount()) {
        Warn(pFile, u"a shape of a type the map does not list");
        return;
    }
    // A map keeps up to three generalisations of an area, each for its own scale band.
    if (shape.nClass > 2 || !pDir->IsZoneVisible(DWORD(nQueryScale), shape.zone, shape.nClass))
        return;
    const SHAPESTYLE* pShapeStyle = pDir->lZones[shape.zone].ZoneStyle;
    if (!pShapeStyle)
        return;
    AREASTYLE style;
    style.nFill = pShapeStyle->nColor;
    style.nBorder = pShapeStyle->nBorderColor;
    style.bBorder = pShapeStyle->bHasBorder;
    style.nLevel = pShapeStyle->nLine;
    style.nKind = pShapeStyle->nSecond;
    // A colour attribute of 0 means none and becomes 255, the value DrawFileGround also fills
    // with.
    style.nPattern = pShapeStyle->nColorAttribute ? pShapeStyle->nColorAttribute : 255;
    if (!shape.isPoly) {
        DrawPolyline(shape.line, style);
        return;
    }
    // The fill goes first, so that the border drawn at once is not covered by it.
    DrawPolygon(shape.polys, style);
    if (GetDebugOptions()->builtupborder && style.bBorder)
        DrawBorder(shape.polys, style, item);
}

bool AREARENDERER::RingVisible(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY,
                               bool bQuadTest)
{
    GEOCOORD nw(minX, maxY), se(maxX, minY);
    if (pMapLayer->GetViewMode() == MAPVIEW_3D) {
        if (!RectsIntersect(nw, se, Geo(pMapLayer->gcView3DBox[0]), Geo(pMapLayer->gcView3DBox[1])))
            return false;
    } else if (pMapLayer->bWrapView) {
        // Drops a ring lying wholly in the unseen gap between the two strips; one that touches
        // either strip stays.
        if (minX > pMapLayer->gcViewBox[0].x && maxX < pMapLayer->gcViewBox[1].x)
            return false;
    } else if (!RectsIntersect(nw, se, Geo(pMapLayer->gcViewBox[0]),
                               Geo(pMapLayer->gcViewBox[1]))) {
        return false;
    }
    // A turned or tilted view fills only part of its bounding box, so a ring can pass the box test
    // and still miss the view's quadrilateral.
    if (bQuadTest && pAreaList && pAreaList->bQuerySet &&
        QueryRectClip(pAreaList->aQuad, minX, maxY, maxX, minY) == QUERYCLIP_OUTSIDE)
        return false;
    return true;
}

void AREARENDERER::EmitSteps(const SAREACONT& ring, bool bClose)
{
    const bool bSpace =
        GetDebugOptions()->smart_2d_active && pMapLayer->GetViewMode() != MAPVIEW_3D;
    // Positions are summed in 64 bits, so that adding deltas cannot overflow before the narrowing.
    int64_t x = ring.first.gpHorizontal, y = ring.first.gpVertical;
    auto Cut = [&](int64_t dx, int64_t dy) {
        // A step longer than 10 degrees of latitude is cut so that the projection bends it.
        int64_t n =
            bSpace && std::llabs(dy) > AREA_STEP_CUT ? std::llabs(dy) / AREA_STEP_CUT + 1 : 1;
        // Each piece is measured from the step's start, so rounding does not add up and the last
        // piece ends exactly on the target. A step of 25 degrees gives n = 2 + 1 = 3 pieces.
        for (int64_t k = 1; k <= n; k++)
            pMapLayer->BltLineTo(int32_t(x + dx * k / n), int32_t(y + dy * k / n));
        x += dx, y += dy;
    };
    // Steps smaller than this are gathered in the space view, which saves points too close
    // together to matter at the current scale.
    int64_t t = int64_t(pMapLayer->nScale) * (IsDoubleResolution() ? 4 : 2);
    int64_t sx = 0, sy = 0;
    bool bPending = false;
    for (int i = 0; i + 1 < ring.m; i++) {
        int64_t dx = ring.deltas[i].gpHorizontal, dy = ring.deltas[i].gpVertical;
        bool bLast = i + 2 == ring.m;
        // Both the step and the sum must stay below t. With t = 2000, three steps of 800 along x
        // gather to 1600; the third would make 2400, so 1600 is drawn and then 800 by itself. The
        // last step is never gathered, so the ring's final point is kept.
        if (bSpace && !bLast && std::llabs(dx) < t && std::llabs(dy) < t &&
            std::llabs(sx + dx) < t && std::llabs(sy + dy) < t) {
            sx += dx, sy += dy;
            bPending = true;
            continue;
        }
        if (bPending) {
            Cut(sx, sy);
            sx = sy = 0;
            bPending = false;
        }
        Cut(dx, dy);
    }
    if (bPending)
        Cut(sx, sy);
    // The closing edge also goes through Cut, so a long one bends like the others. It relies on x
    // and y standing at the last point drawn.
    if (bClose)
        Cut(ring.first.gpHorizontal - x, ring.first.gpVertical - y);
}

void AREARENDERER::DrawPolygon(const SAREAPOLYSET& polys, const AREASTYLE& style)
{
    const bool b3D = pMapLayer->GetViewMode() == MAPVIEW_3D;
    const bool bSpace = GetDebugOptions()->smart_2d_active && !b3D;
    // Kind 0 has an outline only, kind 1 a fill only, and higher kinds have both. In the 3D view
    // kind 0 therefore draws nothing here.
    if (style.nKind >= 1) {
        pMapLayer->SetPolylineMode(polys.nRings == 1);
        int nLevel = LevelFor(pCurrentFile, style.nLevel);
        if (nLevel)
            pMapLayer->BltBeginRecordPolygon(nLevel);
        else
            pMapLayer->BltNewPolygon();
        // All visible rings join one path before the single fill, so they must not be filled one
        // by one.
        for (int r = 0; r < polys.nRings; r++) {
            const SAREACONT& ring = polys.pRings[r];
            // The space view leaves out the quadrilateral test and keeps every ring that passes
            // the box test.
            if (!RingVisible(ring.minX, ring.minY, ring.maxX, ring.maxY, !bSpace))
                continue;
            pMapLayer->BltMoveTo(ring.first.gpHorizontal, ring.first.gpVertical);
            EmitSteps(ring, true);
        }
        int red, green, blue;
        SplitColor(style.nFill, &red, &green, &blue);
        pMapLayer->BltFill(red, green, blue, AREA_ALPHA, style.nPattern);
    }
    if (style.nKind == 1 || b3D)
        return; // no outline; the 3D view outlines no polygon
    int nLevel = LevelFor(pCurrentFile, style.nLevel);
    if (nLevel)
        SetRecordedPen(pMapLayer, nLevel, 0, pMapLayer->bStillFrame, 0);
    else
        SetPen(pMapLayer, 0, pMapLayer->bStillFrame, 0);
    // The outline takes the ring's points as stored, without the merging and cutting of EmitSteps
    // and without a visibility test.
    for (int r = 0; r < polys.nRings; r++) {
        const SAREACONT& ring = polys.pRings[r];
        int64_t x = ring.first.gpHorizontal, y = ring.first.gpVertical;
        pMapLayer->BltLineMoveTo(int32_t(x), int32_t(y));
        for (int i = 0; i + 1 < ring.m; i++) {
            x += ring.deltas[i].gpHorizontal, y += ring.deltas[i].gpVertical;
            pMapLayer->BltLineLineTo(int32_t(x), int32_t(y));
        }
        pMapLayer->BltLineLineTo(ring.first.gpHorizontal, ring.first.gpVertical);
    }
    EndPen(pMapLayer);
}

void AREARENDERER::DrawPolyline(const SAREACONT& line, const AREASTYLE& style)
{
    std::vector<ZQPOINT> aPoints;
    aPoints.reserve(line.m);
    // The line is stored as a first point and m - 1 deltas; DrawPoints needs absolute points.
    int64_t x = line.first.gpHorizontal, y = line.first.gpVertical;
    aPoints.push_back(ZQPOINT(int32_t(x), int32_t(y)));
    for (int i = 0; i + 1 < line.m; i++) {
        x += line.deltas[i].gpHorizontal, y += line.deltas[i].gpVertical;
        aPoints.push_back(ZQPOINT(int32_t(x), int32_t(y)));
    }
    DrawPoints(aPoints, style);
}

void AREARENDERER::DrawPoints(const std::vector<ZQPOINT>& aPoints, const AREASTYLE& style)
{
    // The bounds below start from the first point, so there has to be one.
    if (aPoints.empty())
        return;
    int32_t minX = aPoints[0].x, maxX = minX, minY = aPoints[0].y, maxY = minY;
    for (const ZQPOINT& p : aPoints) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    if (!RingVisible(minX, minY, maxX, maxY, true))
        return;
    int nLevel = LevelFor(pCurrentFile, style.nLevel);
    if (nLevel)
        pMapLayer->BltBeginRecordLine(nLevel, style.nFill, pMapLayer->bStillFrame, 0);
    else
        pMapLayer->BltNewLine(style.nFill, pMapLayer->bStillFrame, 0);
    pMapLayer->BltLineMoveTo(aPoints[0].x, aPoints[0].y);
    for (size_t i = 1; i < aPoints.size(); i++)
        pMapLayer->BltLineLineTo(aPoints[i].x, aPoints[i].y);
    pMapLayer->BltEndLine();
}

// Breaks a closed ring into the open runs that are real border, leaving out straight edges made by
// cutting the area at its rectangle. Take the ring (0,0), (1000,0), (1000,500), (0,500) and a
// rectangle with west -2000, north 3000, east 1000, south -3000. The edge at x = 1000 is dropped,
// which leaves the runs (0,0), (1000,0) and (1000,500), (0,500), (0,0). Runs meeting at the ring's
// first point are not joined.
std::vector<std::vector<ZQPOINT>> AREARENDERER::BorderRuns(const std::vector<ZQPOINT>& aRing,
                                                           const int32_t aRect[4])
{
    std::vector<std::vector<ZQPOINT>> aRuns;
    if (aRing.size() < 2)
        return aRuns;
    int32_t minX = aRing[0].x, maxX = minX, minY = aRing[0].y, maxY = minY;
    for (const ZQPOINT& p : aRing) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Strictly closer: a distance of 127 counts as near, 128 does not. The 64-bit difference
    // cannot overflow.
    auto Near = [](int32_t v, int32_t a, int32_t b) {
        return std::llabs(int64_t(v) - a) < AREA_CUT_DISTANCE ||
               std::llabs(int64_t(v) - b) < AREA_CUT_DISTANCE;
    };
    std::vector<ZQPOINT> aRun;
    const size_t n = aRing.size();
    for (size_t i = 0; i < n; i++) {
        const ZQPOINT& a = aRing[i];
        const ZQPOINT& b = aRing[(i + 1) % n];
        // A cut edge runs exactly along an axis, lies on the ring's own outermost coordinate and
        // is near a side of the rectangle. A straight edge inside the area's extent fails the
        // second test and stays border.
        bool bCut = (a.x == b.x && (a.x == minX || a.x == maxX) && Near(a.x, aRect[0], aRect[2])) ||
                    (a.y == b.y && (a.y == minY || a.y == maxY) && Near(a.y, aRect[1], aRect[3]));
        if (bCut) {
            if (aRun.size() >= 2)
                aRuns.push_back(aRun);
            aRun.clear();
            continue;
        }
        if (aRun.empty())
            aRun.push_back(a);
        aRun.push_back(b);
    }
    if (aRun.size() >= 2)
        aRuns.push_back(aRun);
    return aRuns;
}

void AREARENDERER::DrawBorder(const SAREAPOLYSET& polys, const AREASTYLE& style,
                              const AREALISTITEM& item)
{
    AREASTYLE border = style;
    // DrawPoints takes its pen colour from nFill.
    border.nFill = style.nBorder;
    // The border lies over its own level's fills.
    if (style.nLevel + 1 >= AREA_RECORD_BUFFERS) {
        Warn(pCurrentFile, u"a border level beyond the recording buffers");
        border.nLevel = 0;
    } else {
        border.nLevel = BYTE(style.nLevel + 1);
    }
    // In the order BorderRuns reads it: west, north, east, south.
    const int32_t aRect[4] = {item.xNW, item.yNW, item.xSE, item.ySE};
    for (int r = 0; r < polys.nRings; r++) {
        const SAREACONT& ring = polys.pRings[r];
        std::vector<ZQPOINT> aRing;
        int64_t x = ring.first.gpHorizontal, y = ring.first.gpVertical;
        aRing.push_back(ZQPOINT(int32_t(x), int32_t(y)));
        for (int i = 0; i + 1 < ring.m; i++) {
            x += ring.deltas[i].gpHorizontal, y += ring.deltas[i].gpVertical;
            aRing.push_back(ZQPOINT(int32_t(x), int32_t(y)));
        }
        for (const std::vector<ZQPOINT>& aRun : BorderRuns(aRing, aRect))
            DrawPoints(aRun, border);
    }
}
