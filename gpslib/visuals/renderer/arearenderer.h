#pragma once
// The map's graphics areas (land use, water, forests, built-up areas and the other shapes a
// map file stores beside its roads) as filled polygons with optional outlines and as
// polylines, in the colours and patterns of the map's style. One class serves two queue types:
// mode 1 (ground areas, type 4) draws the areas of one map file per entry; mode 0 (type 7) is
// never queued. In the 3D view the screen is cut into bands by ground distance and the far
// bands ask for coarser areas. A shape is drawn only in the scale band of its detail variant
// (0, 1 or 2). Map data is outside input: a zone outside the map's list skips its shape and a
// drawing level beyond the recording buffers draws at once, each with one warning per file.
// Main thread only.
#include "gpslib/geodb/areatree.h"
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/tools/zqfixed.h"

#include <functional>
#include <vector>

class DBFile;
class SAREAHEADER;
struct SAREACONT;
struct SAREAITEM;
struct SAREAPOLYSET;

// How one shape type is drawn.
struct AREASTYLE {
    ZQPIXEL nFill = 0, nBorder = 0;
    BYTE bBorder = 0;
    BYTE nLevel = 0;     // 0: at once, else the recording buffer that defers it
    BYTE nKind = 1;      // 0 outline only, 1 fill only, 2 fill and outline
    BYTE nPattern = 255; // 255: none
};

// One distance band of the 3D view: its near (lower) and far (upper) screen rows and the scale
// its areas are asked for at.
struct AREABAND {
    int nNear, nFar, nScale;
};

// The 3D view's bands for a detail scale: nMultiplier of the map detail setting, the layer's
// height, the least band height in rows and the row of a ground distance in metres. A band
// thinner than nMinRows joins the next farther one, except the band that ends at 90000 m.
// A 5-6-5 pixel's red, green and blue as 8-bit values (the low bits zero).
void SplitColor(ZQPIXEL c, int* r, int* g, int* b);

std::vector<AREABAND> AreaBands(int nDetailScale, int nMultiplier, int nHeight, int nMinRows,
                                const std::function<int(int)>& RowForDistance);

class AREARENDERER : public MAPRENDERER
{
public:
    AREARENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo, int nRendererMode);
    ~AREARENDERER() override;

    void Draw(ACTLAYER* pEntry) override;
    void DrawItem(DBFile* pFile, const AREALISTITEM& item);
    void DrawShape(DBFile* pFile, const SAREAHEADER* pDir, const SAREAITEM& shape,
                   const AREALISTITEM& item);
    void DrawPolygon(const SAREAPOLYSET& polys, const AREASTYLE& style);
    void DrawPolyline(const SAREACONT& line, const AREASTYLE& style);
    // The ring's edges as runs between cut edges (where the map cut the shape at the area's
    // rectangle), each run drawn as a polyline in the border style.
    void DrawBorder(const SAREAPOLYSET& polys, const AREASTYLE& style, const AREALISTITEM& item);
    // The runs of one closed ring (points in order, the closing edge implied) that a border
    // draws: a cut edge is vertical or horizontal on the ring's box and within 127 units of a
    // side of the area's rectangle (xNW, yNW, xSE, ySE).
    static std::vector<std::vector<ZQPOINT>> BorderRuns(const std::vector<ZQPOINT>& aRing,
                                                        const int32_t aRect[4]);

    int nMode;
    int nQueryScale = 0;
    int nEntryParam = 0;
    ACTLAYER* pEntry = nullptr;
    SAREALIST* pAreaList = nullptr;
    int nItemsDrawn = 0; // descriptors drawn by the last Draw (the debug overlay's "p3")
    int nQueries = 0;    // area queries the last Draw made

private:
    void DrawFileGround(DBFile* pFile);
    void QueryAndDraw(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, int nScale);
    void DrawItems(DBFile* pFile);
    void DrawPoints(const std::vector<ZQPOINT>& aPoints, const AREASTYLE& style);
    int LevelFor(DBFile* pFile, int nLevel);
    bool RingVisible(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, bool bQuadTest);
    void EmitSteps(const SAREACONT& ring, bool bClose);
    void Warn(DBFile* pFile, const char16_t* pWhat);

    valuelistof<DBFile*> lWarnedFiles;
    DBFile* pCurrentFile = nullptr;
};
