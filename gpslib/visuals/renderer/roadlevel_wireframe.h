#pragma once
// The road network of one map file as lines: thin lines for minor roads, wide outlined lines
// for major ones, coloured by road class and form of way, with the route search's, traffic and
// debug highlights. A queue entry's lines are first filed into 64 priority buckets (two per
// road class: form of way 23 first), then the buckets are drawn in a fixed order, so that the
// stacking of classes does not depend on the order in which areas and junctions are visited.
// Lines are kept in blocks of 64, allocated as a bucket fills and freed as they are drawn.
// Map data is outside input: an area, segment, junction or shape index that the file does not
// hold skips its record, with one warning per file. Main thread only.
#include "gpslib/geodb/areatree.h"
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/tools/zqfixed.h"

class AREA;
class DBFile;
class DECODEHELPER;
class ZOOMSTYLE;
struct JUNCTION;

enum {
    WIRE_BUCKETS = 64,
    WIRE_BLOCK_LINES = 64,
    WIRE_FOW_ON_TOP = 23, // the form of way drawn over the others of its class
};

// One filed line; a junction dot has its start and end at the same point.
struct WIRELINE {
    ZQPOINT ptStart, ptEnd; // map positions
    ZQPIXEL nColor;         // a wide line's inner colour; a thin line's or dot's colour
    ZQPIXEL nOutline;       // a wide line's outline colour; 0 for thin lines
    BYTE nWidth;            // pixels; 0 = thin
};

struct WIRELINEBLOCK {
    WIRELINEBLOCK* pNext;
    WIRELINE aLines[WIRE_BLOCK_LINES];
    BYTE nCount;
};

class WIREFRAMERENDERER : public ROADRENDERER
{
public:
    WIREFRAMERENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo);
    ~WIREFRAMERENDERER() override;

    // Empties every bucket.
    void Init() override;
    // Files the entry's lines, then draws and empties the buckets.
    void Draw(ACTLAYER* pEntry) override;
    // The two halves of Draw: the area query and filing, and the drawing pass.
    void Collect(ACTLAYER* pEntry);
    void DrawBuckets();
    // Files the lines of one road area of tree level nLevel (2D and 3D view).
    void DrawArea(DBFile* pFile, DWORD nArea, int bInView);
    void DrawArea3D(DBFile* pFile, DWORD nArea, int bInView);
    void Draw3D();
    void AddLine(const ZQPOINT& ptStart, const ZQPOINT& ptEnd, int nBucket, int nWidth,
                 ZQPIXEL nColor, ZQPIXEL nOutline);
    void AddDot(const ZQPOINT& pt, int nBucket, int nWidth, ZQPIXEL nColor, ZQPIXEL nOutline);
    // The bucket of road class k: 2k for form of way 23, else 2k + 1.
    static int BucketOf(int nClass, int nFow);
    // Lines filed in a bucket, in insertion order (for the debug overlay and tests).
    int CountLines(int nBucket) const;

    int nScale = 0;
    WIRELINEBLOCK* pBucketHead[WIRE_BUCKETS] = {};
    WIRELINEBLOCK* pBucketTail[WIRE_BUCKETS] = {};
    int nLevel = 0;
    ACTLAYER* pEntry = nullptr;
    int nAreasDrawn = 0;
    int nUpperLevels = 0;
    int nBandRow[5] = {};
    int nBandRowCopy[5] = {};
    DECODEHELPER* pDecodeHelper = nullptr;
    AREALIST* pAreaList = nullptr;
    int nLastAreasDrawn = 0; // the "AF" figure of the debug overlay: areas of the last entry

private:
    void CollectLevels(DBFile* pFile);
    void FileArea(DBFile* pFile, DWORD nArea, int bInView, int b3D);
    void FileJunction(DBFile* pFile, AREA* pArea, const JUNCTION* pJunc, int bInView, int b3D);
    void FileSegment(DBFile* pFile, AREA* pArea, AREA* pSegArea, DWORD nSegment,
                     const ZQPOINT& ptJunc, const ZQPOINT& ptOther, int bReversed, int nClass,
                     int bInView, int b3D);
    void DrawRecord(const WIRELINE& line, int bThinPen);
    void Warn(DBFile* pFile, const char16_t* pWhat);
    const ZOOMSTYLE* Style() const;

    valuelistof<DBFile*> lWarnedFiles;
};

// Kept here for the tests: the draw modes the renderer turns the style's codes into.
int WireframeDrawMode(int nCode, DWORD nSegmentLen, int nScale, int bCurved);
// The shape-point step of the coarse levels 6 and 7: about one filed piece per nScale / 16
// metres, at least 1 and at most nPoints + 1 (all points at once).
int WireframeShapeStep(int nScale, DWORD nSegmentLen, int nPoints);
