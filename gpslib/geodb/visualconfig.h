#pragma once
// A map drawing style: which roads, background areas, road labels and POI labels the map view
// draws at which scale, and with which looks. Read from the text of "config/default.vis",
// "config/overview.vis" or a map's own style section (narrow .ini syntax, strings in double
// quotes), then resolved against the active colour profile (ApplyColors), again after every
// day/night switch. Scales are the map view's scale numbers in metres; every range is
// half-open [from, to). The level styles belong to theGeoDB, a map's own style to its DBFile.
// Main thread only. A broken style text is a broken install or map: Load ends the program
// through the fatal reporter.
#include "lumora/base/libc/listof.h"
#include "lumora/base/tools/zqbase.h"

#include <string>
#include <vector>

class COLORPROFILE;
class ZQINIREAD;
class ZQSPRITE;
class ZQTTFFONT;

const int NUM_FOWS = 32;       // forms of way
const int STYLE_CLASSES = 32;  // segment classes: area-tree block x 4 + category
const int STYLE_BLOCKS = 8;    // area-tree blocks
const int LABEL_KINDS = 3;     // street name, road name, alternative name
const int LABEL_ROW_BYTES = NUM_FOWS * LABEL_KINDS;
const int STYLE_TEXT_CUT = 100; // characters of a font or property text that count
const int32_t STYLE_SCALE_OPEN = 2147483647;

// Draw codes of a road cell.
enum {
    DRAW_NONE = 0,
    DRAW_STRAIGHT = 1, // "S": junction to junction
    DRAW_AUTO = 2,     // "A": the map view picks 3 or 1
    DRAW_SHAPE = 3,    // "F": through the shape points
    DRAW_D = 4,        // "D"
    DRAW_POLY = 6,     // "P": a polygon of real width
};

// Renderer types of the map view's queue that the styles decide.
enum {
    RENDER_WIREFRAME = 1,
    RENDER_MIXED_NOLEVEL = 2,
    RENDER_AREAS = 4,  // background areas
    RENDER_LABELS = 5, // road and POI labels
};

// One road look, compared as its 12 bytes.
struct ROADLOOK {
    WORD nWidth;      // a digit, or for codes 5 and 6 the width in centimetres
    WORD nColor;      // RGB565, from the key letter
    WORD nColor2;     // RGB565, from the upper-case key letter
    BYTE nColorKey;   // a lower-case letter, 0 = none
    BYTE nPad;        // always 0, so equal looks compare equal
    float fRealWidth; // map units; codes 5 and 6
};
static_assert(sizeof(ROADLOOK) == 12, "looks are compared as 12 bytes");

struct DRAWROW {
    BYTE a[NUM_FOWS];
};
struct LOOKROW {
    WORD a[NUM_FOWS];
};
struct LABELROW {
    BYTE a[LABEL_ROW_BYTES]; // form of way x 3 + kind: road label style index + 1, 0 = none
};

class ZOOMSTYLE
{
public:
    ZOOMSTYLE();
    // 0 for a class that is not drawn.
    BYTE GetDrawCode(int nClass, int nFow) const;
    const ROADLOOK* GetLook(int nClass, int nFow) const; // null when not drawn

    valuelistof<ROADLOOK> lLooks;
    valuelistof<DRAWROW> lDrawRows;
    valuelistof<LOOKROW> lLookRows; // row i belongs with draw row i
    WORD anClassRow[STYLE_CLASSES]; // 0 = not drawn, else row + 1
    BYTE nDraw = 0;                 // renderer type queued for this style
    int32_t nFrom = 0, nTo = 0;
    BYTE anBlocks[STYLE_BLOCKS]; // largest draw code of the block's classes; 0 = not enumerated
};

class LABELSET
{
public:
    LABELSET();
    ~LABELSET();
    LABELSET(const LABELSET&) = delete;
    LABELSET& operator=(const LABELSET&) = delete;

    bool IsClassLabelled(int nClass) const;
    // The road label style index + 1 of a cell, 0 = no label.
    BYTE GetRoadLabel(const class VISUALCONFIG* pStyle, int nClass, int nFow, int nKind) const;

    BYTE anBlocks[STYLE_BLOCKS]; // bit 0 road labels of its classes, bit 1 area labels
    DWORD nLabelledClasses = 0;
    valuelistof<WORD> lPoiStyles; // indexes into the POI label styles
    BYTE anClassRow[STYLE_CLASSES]; // 0 = no road labels, else label row + 1
    int32_t nFrom = 0, nTo = 0;
    BYTE* pCells = nullptr; // while loading: 32 classes x 96 cells (owned)
};

class ROADLABELSTYLE
{
public:
    WORD nColor = 0;
    ZQTTFFONT* pFont = nullptr; // the colour profile's; not owned
    WORD nSize = 0;
    std::string sColor, sFont;
    std::string sShieldColor = "shield_fill";
    std::string sShieldExtColor = "shield_border";
    BYTE nShield = 0;
    WORD nShieldColor = 0, nShieldExtColor = 0;
    BYTE nAlign = 0;
};

class POILABELSTYLE
{
public:
    WORD nColor = 0;
    ZQTTFFONT* pFont = nullptr; // the colour profile's; not owned
    WORD nSize = 0;
    int32_t nGroup = 0, nSubgroup = 0; // subgroup -1: every subgroup of the group
    WORD nIconParam = 0, nIconParam2 = 0;
    BYTE bNegativeSize = 0;
    std::string sColor, sFont, sIconList, sIconList2;
    ZQSPRITE* pIcons = nullptr;  // the colour profile's; not owned
    ZQSPRITE* pIcons2 = nullptr;
};

class SHAPESTYLE
{
public:
    std::string sName, sColor;
    WORD nColor = 0, nBorderColor = 0;
    BYTE bHasBorder = 0;
    BYTE nLine = 0;   // twice the first number given
    BYTE nSecond = 0;
    BYTE nColorAttribute = 0;
};

// The POI types that "poi" label entries name: (group, subgroup) by their names. The map
// database answers from its POI type table; tests install their own.
struct POITYPEMATCH {
    // 1 with the group and subgroup of the first row whose names match (ignoring case, "*"
    // matching any name); 0 when no row does.
    int (*pfnMatch)(const char* szGroup, const char* szSubgroup, int32_t* pGroup,
                    int32_t* pSubgroup);
};
void VisualConfigSetPoiTypes(const POITYPEMATCH* pMatch); // null: the map database's table

class VISUALCONFIG
{
public:
    VISUALCONFIG() = default;
    VISUALCONFIG(const VISUALCONFIG&) = delete;
    VISUALCONFIG& operator=(const VISUALCONFIG&) = delete;

    // Reads a whole style; the reader has the symbols of RegisterSymbols.
    void Load(const ZQINIREAD& ini);
    static void RegisterSymbols(ZQINIREAD& ini); // "WIREFRAME" 1, "MIXED_NOLEVEL" 2
    // Resolves colours, fonts and icon strips; a null profile gives colour 0 and none.
    void ApplyColors(COLORPROFILE* pProfile);

    const ZOOMSTYLE* FindZoomStyle(int32_t nScale) const;
    const LABELSET* FindLabelSet(int32_t nScale) const;
    // The shape style of a zone: the first named so (ignoring case), else the first; null
    // when the style has none.
    const SHAPESTYLE* FindShapeStyle(const char* szZoneName) const;
    // The fonts and icon strips the style names, for checking a colour set before use.
    void CollectNames(std::vector<std::string>* pFonts, std::vector<std::string>* pIcons) const;

    listof<ZOOMSTYLE> lZoomStyles;
    listof<LABELSET> lLabelSets;
    listof<SHAPESTYLE> lShapeStyles;
    listof<ROADLABELSTYLE> lRoadLabelStyles;
    listof<POILABELSTYLE> lPoiLabelStyles;
    valuelistof<LABELROW> lLabelRows;
    int32_t nMaxZoom = 0;
    int32_t nFullCoverScale = 90000;
    int32_t bShowCityName = 0;

private:
    void ReadZoomStyle(const class ZQINIGROUP* pGroup);
    void ReadLabelSet(const class ZQINIGROUP* pGroup);
    void ReadRoadLabel(LABELSET* pSet, const class ZQINIKEY* pKey);
    void ReadPoiLabel(LABELSET* pSet, const class ZQINIKEY* pKey);
    void SplitLabelSets();
    void BuildLabelRows();

    WORD anPolyWidth[10] = {}; // "RPOLYTYPE": width in centimetres by digit
};

// Parses a scale bound of a section name: digits and "." with the unit "m" or "km" (any
// case), or "*" (0 as a lower bound, 2147483647 as an upper one). Any other unit is fatal.
int32_t ParseStyleScale(const char* szText, size_t nLength, bool bUpper);
