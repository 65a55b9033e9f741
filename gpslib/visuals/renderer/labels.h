#pragma once
// The map's text and icons of a still frame: road names, map POIs, user POIs, traffic and
// speed-camera icons. The map view runs one label pass per still frame in idle steps: every
// label entry of the kept queue is collected area by area, then the icons are drawn (thinned
// or merged), the candidates are ordered and up to 30 are placed without overlap, at most 10
// per step, the labels of the last pass first. Owned by the map view as renderer 5; main
// thread only. Map data is outside input: a name or short-text reference the file does not
// hold skips its candidate with one warning per file; broken invariants of the pass are fatal.
#include "gpslib/visuals/renderer/maprenderer.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqfixed.h"

class AREA;
class AREAGFXDESC;
class AREALIST;
class DBFile;
class DECODEHELPER;
class LABELSET;
class POILABELSTYLE;
class ROADLABELSTYLE;
class WPOILABEL;
class ZQSPRITE;
class ZQTTFFONT;
class ZQUISPRITE;
struct GFXPOI;
struct JUNCTION;
struct SPEEDCAMCELL;

enum {
    LABEL_MAX_PLACED = 30, // labels placed per pass
    LABEL_STEP_PLACEMENTS = 10,
    LABEL_MAX_ICONS = 31,     // counted icons drawn per pass
    LABEL_TEXT_CHARS = 256,   // a name with its road number
    LABEL_VISUAL_CHARS = 512, // the text in display order
    LABEL_MIN_SEGMENT_LEN = 50,
    LABEL_SPEEDCAM_SCALE = 2500,
    LABEL_NEAR_SCALE = 200, // below it POI icons are the near ones and merge
};

// The icon sheets of speed cameras and traffic events.
constexpr const char* LABEL_SPEEDWARN_FILE = "gfx/speedwarn.spr";
constexpr const char* LABEL_TMC_FILE = "gfx/tmc.spr";

// Frame styles of a label.
enum {
    LABELFRAME_PLAIN = 0,
    LABELFRAME_SHIELD = 1,
    LABELFRAME_BOX = 2,
    LABELFRAME_STICK = 256,
};

// A label's identity from one pass to the next.
struct LABELID {
    DWORD nFirst = 0, nSecond = 0;
    static LABELID MakeRoad(int nFile, int nSlot, DWORD nSegmentId)
    {
        return LABELID{DWORD(nFile) * 16 + DWORD(nSlot), nSegmentId};
    }
    static LABELID MakePoi(int nFile, DWORD nPoiId)
    {
        return LABELID{DWORD(nFile) * 16 + 10, nPoiId};
    }
    static LABELID MakeUserPoi(DWORD nId) { return LABELID{11, nId}; }
};
int CompareIdPair(const LABELID& a, const LABELID& b); // < 0, 0, > 0

// One label candidate of a pass.
struct LABELONSCREEN {
    enum class eLabelType { road = 0, poi = 1, userpoi = 2, hidden = 3 };

    void InitPoi(int nFile, int x, int y, DWORD nPoiId, const GFXPOI* pPoi,
                 const POILABELSTYLE* pStyle, int bDouble);
    void InitUserPoi(const WPOILABEL* pPoi, int x, int y);
    // The text's ends in whole pixels from the anchor, size, angle and character count.
    void GetExtent(ZQPOINT* pStart, ZQPOINT* pEnd) const;
    int Radius() const { return (nSize + 192) >> 6; } // face size in pixels plus 3
    bool HitsPoint(const ZQPOINT& pt) const;
    bool HitsSegment(const ZQPOINT& a, const ZQPOINT& b, int nOtherSize) const;

    LABELID id;
    int x = 0, y = 0;
    int nAngle = 0;     // 4096 per turn
    int nTextFlags = 0; // bit 0: centred on the anchor
    int nSize = 0;      // 1/64 pixel
    int nFrame = LABELFRAME_PLAIN;
    int nPriority = 0; // smaller first
    int road_sel = 0;  // 1 on the planned route, 2 its bonus applied
    eLabelType label_type = eLabelType::road;
    int nFile = -1;
    DWORD nNameId = 0;                      // 1-based in the file's name table
    DWORD nSecondId = 0;                    // 1-based in the file's short texts
    const char16_t* pUserPoiName = nullptr; // not owned
    int nWeight = 0;
    ZQTTFFONT* font = nullptr;
    ZQPIXEL nColor = 0;
    const ROADLABELSTYLE* pRoadStyle = nullptr;
    int nCharCount = 0; // 0: not placed
};

// One icon candidate of a pass.
struct MAPICON {
    enum { KIND_TRAFFIC = -100000, KIND_MAPPOI = -1, KIND_USERPOI = 0 };
    int x = 0, y = 0;
    ZQSPRITE* pSprite = nullptr; // not owned
    int bNear3D = 0;
    int nPhase = 0;
    int nWeight = 1;
    int nKind = KIND_MAPPOI; // group-0 map POIs: subgroup + 1
    int nId = 0;
    LABELONSCREEN* pLabel = nullptr; // hidden with the icon
};
int CompareRec24(const MAPICON& a, const MAPICON& b); // kind, then id

// Squared pixel distances; 0x7FFFF000 when too far to measure.
int32_t PointSegmentSquaredDistance(const ZQPOINT& o, const ZQPOINT& p, const ZQPOINT& q);
int32_t SegmentSegmentSquaredDistance(const ZQPOINT& a1, const ZQPOINT& a2, const ZQPOINT& b1,
                                      const ZQPOINT& b2);
// Clips a piece (1/256 pixel) to the screen [0, W] x [0, H] in place; a piece wholly outside
// stays as it is.
void ClipSegmentToScreen(int W, int H, int* x1, int* y1, int* x2, int* y2);
// A road label's angle (4096 per turn) along a piece: never upside down beyond 0.1 radian
// past the vertical.
int RoadLabelAngle(int xS, int yS, int xE, int yE);
// The drawn part of a name: inside the first "[" up to "]" or the end; else the whole.
const char16_t* LabelDrawnPart(const char16_t* pText, int* pLength);

class LABELRENDERER : public ROADRENDERER
{
public:
    LABELRENDERER(ZQMAPLAYER* pLayer, ALGORITHMSERVICE* pAlgo);
    ~LABELRENDERER() override;
    void Draw(ACTLAYER* pEntry) override; // never called: labels are placed in idle steps

    // The pass: Begin, per label entry BeginEntry, Step until 0, EndEntry; then FinishStep
    // until 0. Reset drops whatever is under way.
    void BeginPass();
    void BeginEntry(ACTLAYER* pEntry);
    int Step();
    void EndEntry();
    int FinishStep();
    void Reset();
    void SortLabels();
    int PlaceLabels();

    void CollectArea(DBFile* pFile, DWORD nArea);
    bool IsCoveredByDetailMap(int32_t x, int32_t y) const;
    void CollectPois(DBFile* pFile, DWORD nArea, const AREAGFXDESC* pGfx);
    void CollectRoads(DBFile* pFile, DWORD nArea, AREA* pArea);
    void CollectUserPois();
    void CollectTrafficIcons();
    void DrawIcons();
    bool IsBelowSignHorizon(int x1, int y1, int x2, int y2) const;
    void DrawOneWaySign(int x, int y, double dTurns, int b1, int b2);

    const LABELSET* Style() const;
    int IsDouble() const;

    ACTLAYER* pEntry = nullptr;
    int b3D = 0;
    int nTopRow = 0;
    int nWarnTopRow = 0;
    ZQUISPRITE* pSpeedWarnSprite = nullptr; // owned
    ZQUISPRITE* pTmcSprite = nullptr;       // owned
    valuelistof<LABELID>* lbCurrentVisibleLabelIds = nullptr;
    valuelistof<LABELID>* lPreviousLabelIds = nullptr;
    listof<LABELONSCREEN>* lbLabelOnScreen = nullptr;
    listof<MAPICON>* lMapIcons = nullptr;
    listof<SPEEDCAMCELL>* lSpeedCams = nullptr; // not owning the cells
    uint32_t nSpeedCamGeneration = 0;           // of the cache when lSpeedCams was made
    int nEntryPhase = 0;                        // 0 none, 1 areas, 2 user POIs and traffic, 3 done
    AREALIST* pAreaList = nullptr;
    int nAreaIndex = 0;
    int nPlaceIndex = -1;
    int nLastFile = -1;
    DWORD nLastNameId = 0, nLastSecondId = 0;
    int nPlacedCount = 0;
    int bPassActive = 0;
    // The pass's colours of the stick labels.
    ZQPIXEL nStickFill = 0, nStickFrame = 0, nStickColor = 0;

private:
    void MakePossibleCovers(DBFile* pFile, DWORD nArea);
    // The candidate's text into pOut (LABEL_TEXT_CHARS); false to skip it.
    bool LabelText(const LABELONSCREEN* pLabel, char16_t* pOut);
    void DrawPlaced(LABELONSCREEN* pLabel, const char16_t* pText, int nCount);
    void DrawFramed(LABELONSCREEN* pLabel, const char16_t* pText);
    void FillOutline(const int* px, const int* py, int n, ZQPIXEL nFill, int nAlpha, ZQPIXEL nLine);
    void AddRoadCandidates(DBFile* pFile, DWORD nArea, AREA* pSegArea, DWORD nSegmentId,
                           const ZQPOINT& gcStart, const ZQPOINT& gcEnd, int k,
                           const ROADLABELSTYLE* const* apVisual, int nSlots, int nLimitRow,
                           int nFirstRoute);
    void Warn(DBFile* pFile, const char16_t* pWhat);

    valuelistof<DBFile*> lPossibleCovers;
    valuelistof<DBFile*> lWarnedFiles;
};

// A road label style of a label set for a road class, form of way and name slot; null when
// the slot has none.
const ROADLABELSTYLE* GetRoadVisual(const class VISUALCONFIG* pConfig, const LABELSET* pSet,
                                    int nClass, int nFow, int nSlot);
