// Reading a drawing style: zoom styles from the "Z" groups, shape styles from "SHAPES", label
// sets from the "Label" groups, which are then cut into disjoint scale ranges so that one
// lookup per frame finds the labels of a scale. Looks, rows and label styles are kept once.
#include "gpslib/geodb/visualconfig.h"

#include "gpslib/geodb/colorprofile.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// A broken style text: the install or the map is unusable.
[[noreturn]] static void StyleFault(const char16_t* pExpr)
{
    // Callers go straight on after a fault, for example by using a pointer they have just found to
    // be null, so control must not come back from this call.
    ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, pExpr, nullptr, nullptr);
}

// A null name equals nothing, not even another null, so an unnamed key matches none of the key
// names looked for here.
static bool SameVisualName(const char* a, const char* b)
{
    return a && b && ZQStrICmpA(a, b) == 0;
}

// The comparison is exact in case, unlike the key lookups: a group named "label..." is not read as
// a label set.
static bool HasPrefix(const char* szName, const char* szPrefix)
{
    return szName && strncmp(szName, szPrefix, strlen(szPrefix)) == 0;
}

// ---- Scale bounds ----------------------------------------------------------------------------

int32_t ParseStyleScale(const char* szText, size_t nLength, bool bUpper)
{
    // A star is the open end on its own side: 0 as the lower bound, STYLE_SCALE_OPEN as the upper
    // one.
    if (nLength == 1 && szText[0] == '*')
        return bUpper ? STYLE_SCALE_OPEN : 0;
    // The number is built digit by digit, with dFraction at 0 until a point is met. For "2.5km"
    // the 2 gives 2, the point sets dFraction to 1, the 5 makes it 0.1 and the value 2.5, and the
    // unit then gives 2500. A further point is skipped.
    double dValue = 0, dFraction = 0;
    size_t i = 0;
    for (; i < nLength && (isdigit(BYTE(szText[i])) || szText[i] == '.'); i++) {
        if (szText[i] == '.') {
            if (dFraction == 0)
                dFraction = 1;
            continue;
        }
        int nDigit = szText[i] - '0';
        if (dFraction > 0) {
            dFraction /= 10;
            dValue += nDigit * dFraction;
        } else {
            dValue = dValue * 10 + nDigit;
        }
    }
    // What follows the number must be exactly "km" or "m", in either case. A bare "500" has no
    // unit and ends in StyleFault.
    size_t nUnit = nLength - i;
    const char* pUnit = szText + i;
    if (nUnit == 2 && tolower(BYTE(pUnit[0])) == 'k' && tolower(BYTE(pUnit[1])) == 'm')
        dValue *= 1000;
    else if (!(nUnit == 1 && tolower(BYTE(pUnit[0])) == 'm'))
        StyleFault(u"false");
    // A bound beyond what a scale can be is the open bound.
    return dValue >= double(STYLE_SCALE_OPEN) ? STYLE_SCALE_OPEN : int32_t(dValue);
}

// "<prefix><from>-<to>": the lower bound up to the first "-", the upper one after it.
static void ParseBounds(const char* szName, size_t nPrefix, int32_t* pFrom, int32_t* pTo)
{
    // The caller gives the length of its own prefix. "Label500m-2km" with 5 leaves "500m-2km",
    // which becomes 500 and 2000.
    const char* pText = szName + nPrefix;
    const char* pDash = strchr(pText, '-');
    if (!pDash)
        StyleFault(u"pDash");
    *pFrom = ParseStyleScale(pText, size_t(pDash - pText), false);
    *pTo = ParseStyleScale(pDash + 1, strlen(pDash + 1), true);
}

// ---- Zoom styles -----------------------------------------------------------------------------

ZOOMSTYLE::ZOOMSTYLE()
{
    // A class row of 0 means that the class has no row, so a fresh style draws nothing until
    // ReadZoomStyle fills it.
    memset(anClassRow, 0, sizeof(anClassRow));
    memset(anBlocks, 0, sizeof(anBlocks));
}

// anClassRow holds the row's index plus one, which is why 1 is taken off before the lookup.
// Classes and forms of way out of range answer DRAW_NONE, so callers need not check them first.
BYTE ZOOMSTYLE::GetDrawCode(int nClass, int nFow) const
{
    if (nClass < 0 || nClass >= STYLE_CLASSES || nFow < 0 || nFow >= NUM_FOWS ||
        anClassRow[nClass] == 0)
        return DRAW_NONE;
    return lDrawRows[anClassRow[nClass] - 1].a[nFow];
}

// The same class row indexes lLookRows as well as lDrawRows, which works because ReadZoomStyle
// adds to both lists together. The row holds an index into lLooks, not the look itself. Null means
// that nothing is drawn.
const ROADLOOK* ZOOMSTYLE::GetLook(int nClass, int nFow) const
{
    if (GetDrawCode(nClass, nFow) == DRAW_NONE)
        return nullptr;
    return lLooks.Get(lLookRows[anClassRow[nClass] - 1].a[nFow]);
}

// A character that is not listed keeps the code the cell already had, so a later "show" key can
// change some forms of way and pass over the others. Only "_" clears a cell.
static BYTE DrawCodeOf(char c, BYTE nOld)
{
    switch (c) {
    case 'S': return DRAW_STRAIGHT;
    case 'A': return DRAW_AUTO;
    case 'F': return DRAW_SHAPE;
    case 'D': return DRAW_D;
    case 'P': return DRAW_POLY;
    case '_': return DRAW_NONE;
    default: return nOld;
    }
}

// A row key: the classes, then a text of one character per form of way. The text's
// position, or -1 when the key holds none.
static int RowTextPosition(const ZQINIKEY* pKey)
{
    for (int i = 0; i < pKey->lValues.GetCount(); i++) {
        if (pKey->lValues[i].nKind == INIVAL_TEXT)
            return i;
    }
    return -1;
}

// The classes of a row key that name a class (0 to 31).
template <class F> static void ForEachClass(const ZQINIKEY* pKey, int nTextAt, F fn)
{
    // Only the values in front of the text are classes. With a position of -1 the loop does not
    // run, and numbers outside the range are passed over without a fault.
    for (int i = 0; i < nTextAt; i++) {
        int nClass = pKey->GetInt(-1, i);
        if (nClass >= 0 && nClass < STYLE_CLASSES)
            fn(nClass);
    }
}

// The full grid of one zoom style, used only while its group is read. Keys may set the cells in
// several passes, and the finished grid is then packed into shared rows and looks.
struct ZOOMCELLS {
    BYTE aCode[STYLE_CLASSES][NUM_FOWS];
    ROADLOOK aLook[STYLE_CLASSES][NUM_FOWS];
};

// Applies every key of the group named szKey: fn(cell class, form of way, character).
template <class F> static void ForEachRowCell(const ZQINIGROUP* pGroup, const char* szKey, F fn)
{
    // Keys are applied in the order of the sections and of the keys within them, so where two keys
    // name the same cell the later one has the last word.
    for (int s = 0; s < pGroup->lSections.GetCount(); s++) {
        const ZQINISECTION* pSection = pGroup->lSections[s];
        for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
            const ZQINIKEY* pKey = pSection->lKeys[k];
            if (!SameVisualName(pKey->szName, szKey))
                continue;
            int nTextAt = RowTextPosition(pKey);
            if (nTextAt < 0)
                continue;
            const char* szRow = pKey->GetString("", nTextAt);
            // A text shorter than NUM_FOWS leaves the remaining forms of way as they were, and
            // characters beyond NUM_FOWS are ignored.
            size_t nLength = strnlen(szRow, NUM_FOWS);
            ForEachClass(pKey, nTextAt, [&](int nClass) {
                for (size_t f = 0; f < nLength; f++)
                    fn(nClass, int(f), szRow[f]);
            });
        }
    }
}

static void ReadShowAndColor(const ZQINIGROUP* pGroup, ZOOMCELLS* pCells)
{
    ForEachRowCell(pGroup, "show", [&](int c, int f, char ch) {
        pCells->aCode[c][f] = DrawCodeOf(ch, pCells->aCode[c][f]);
    });
    ForEachRowCell(pGroup, "color", [&](int c, int f, char ch) {
        // The key is kept in lower case because ApplyColors looks up the main colour with it and
        // the second colour with its upper case form.
        pCells->aLook[c][f].nColorKey = BYTE(tolower(BYTE(ch)));
    });
}

// The group is read in a fixed order: codes and colours first, then widths, whose meaning depends
// on the code of the cell. anPolyWidth must be filled before this is called.
void VISUALCONFIG::ReadZoomStyle(const ZQINIGROUP* pGroup)
{
    ZOOMSTYLE* pZoom = new ZOOMSTYLE;
    lZoomStyles.Add(pZoom);
    ParseBounds(pGroup->szName, 1, &pZoom->nFrom, &pZoom->nTo);
    const ZQINIKEY* pDraw = pGroup->GetKey(0, "draw");
    if (!pDraw || pDraw->lValues.GetCount() == 0)
        StyleFault(u"pDraw");
    pZoom->nDraw = BYTE(pDraw->GetInt(0, 0));
    ZOOMCELLS* pCells = new ZOOMCELLS;
    // The looks are later compared byte by byte with memcmp, so fields that no key sets must start
    // out equal in every cell.
    memset(pCells, 0, sizeof(*pCells));
    ReadShowAndColor(pGroup, pCells);
    ForEachRowCell(pGroup, "width", [&](int c, int f, char ch) {
        int nDigit = ch == '_' ? 0 : ch - '0';
        ROADLOOK& look = pCells->aLook[c][f];
        BYTE nCode = pCells->aCode[c][f];
        // For these two codes the digit is an index into the anPolyWidth table. For the others it
        // is the width itself, with "_" as 0. The code must therefore be final by now, or the
        // digit would be read the wrong way.
        if (nCode == 5 || nCode == DRAW_POLY) {
            look.nWidth = nDigit >= 0 && nDigit <= 9 ? anPolyWidth[nDigit] : 0;
            // The table width is scaled by a fixed factor of about 0.754: a width of 100 gives
            // about 75.4.
            look.fRealWidth = float(look.nWidth * 360.0 / 100.0 * 8388608.0 / 40032058.0);
        } else {
            look.nWidth = WORD(nDigit);
        }
    });
    for (int c = 0; c < STYLE_CLASSES; c++) {
        BYTE nLargest = 0;
        for (BYTE nCode : pCells->aCode[c])
            nLargest = nCode > nLargest ? nCode : nLargest;
        // A class whose codes are all zero gets no row, and its anClassRow stays 0.
        if (nLargest == 0)
            continue;
        // Four neighbouring classes share a block, classes 4 to 7 being block 1. The block keeps
        // the largest code found in any of them, so a block of 0 tells that none of the four is
        // drawn.
        BYTE& nBlock = pZoom->anBlocks[c / 4];
        nBlock = nLargest > nBlock ? nLargest : nBlock;
        DRAWROW draw;
        LOOKROW looks;
        for (int f = 0; f < NUM_FOWS; f++) {
            draw.a[f] = pCells->aCode[c][f];
            int nLook = 0;
            // A linear search reuses an equal look within this zoom style. Colours are not
            // resolved yet, so two looks are equal when their keys and widths are.
            while (nLook < pZoom->lLooks.GetCount() &&
                   memcmp(pZoom->lLooks.Get(nLook), &pCells->aLook[c][f], sizeof(ROADLOOK)) != 0)
                nLook++;
            if (nLook == pZoom->lLooks.GetCount())
                pZoom->lLooks.Add(pCells->aLook[c][f]);
            looks.a[f] = WORD(nLook);
        }
        // Both lists must grow together, because one class row indexes the two of them. The first
        // class that is drawn gets index 0 and stores 1.
        pZoom->lDrawRows.Add(draw);
        pZoom->anClassRow[c] = WORD(pZoom->lLookRows.Add(looks) + 1);
    }
    delete pCells;
}

// ---- Label sets ------------------------------------------------------------------------------

LABELSET::LABELSET()
{
    memset(anBlocks, 0, sizeof(anBlocks));
    memset(anClassRow, 0, sizeof(anClassRow));
}

LABELSET::~LABELSET()
{
    // After BuildLabelRows the pointer is null and this does nothing. It frees the cells of a set
    // removed or dropped before that step.
    delete[] pCells;
}

bool LABELSET::IsClassLabelled(int nClass) const
{
    return nClass >= 0 && nClass < STYLE_CLASSES && (nLabelledClasses >> nClass) & 1;
}

// The answer is the index of a road label style plus one, or 0 for no label. pStyle must be the
// configuration that holds this set, since the class row indexes its lLabelRows. Until
// BuildLabelRows has run, the class rows are 0 and so is the answer.
BYTE LABELSET::GetRoadLabel(const VISUALCONFIG* pStyle, int nClass, int nFow, int nKind) const
{
    if (nClass < 0 || nClass >= STYLE_CLASSES || nFow < 0 || nFow >= NUM_FOWS || nKind < 0 ||
        nKind >= LABEL_KINDS || anClassRow[nClass] == 0)
        return 0;
    return pStyle->lLabelRows[anClassRow[nClass] - 1].a[nFow * LABEL_KINDS + nKind];
}

// Copies at most STYLE_TEXT_CUT characters: only they count.
static std::string CutText(const char* szText)
{
    return std::string(szText, strnlen(szText, STYLE_TEXT_CUT));
}

// The defaults for a text that says nothing: every kind of name is shown, without a shield number
// or alignment, in the two standard shield colours.
struct ROADLABELPROPS {
    bool abKinds[LABEL_KINDS] = {true, true, true};
    int nShield = 0, nAlign = 0;
    std::string sShieldColor = "shield_fill", sShieldExtColor = "shield_border";
};

// "name" or "name=value" items separated by ";"; names compared exactly.
static ROADLABELPROPS ParseRoadLabelProps(const std::string& sText)
{
    // For "shield=3;streetname" the shield becomes 3 and only the street name stays switched on.
    // Items with an unknown name are ignored.
    static const char* const aszKinds[LABEL_KINDS] = {"streetname", "roadname", "altname"};
    ROADLABELPROPS props;
    bool bKindListed = false;
    bool abListed[LABEL_KINDS] = {};
    size_t nStart = 0;
    // The bound includes the end of the text, so an empty text makes one pass with an empty name
    // that matches nothing. The last item moves nStart past the end, which stops the loop.
    while (nStart <= sText.size()) {
        size_t nEnd = sText.find(';', nStart);
        if (nEnd == std::string::npos)
            nEnd = sText.size();
        std::string sItem = sText.substr(nStart, nEnd - nStart);
        size_t nEquals = sItem.find('=');
        // Without "=" nEquals is npos, and substr then takes the whole item as the name.
        std::string sName = sItem.substr(0, nEquals);
        std::string sValue = nEquals == std::string::npos ? "" : sItem.substr(nEquals + 1);
        if (sName == "shield")
            props.nShield = atoi(sValue.c_str());
        else if (sName == "align")
            props.nAlign = atoi(sValue.c_str());
        else if (sName == "shield_color")
            props.sShieldColor = sValue;
        else if (sName == "shield_extcolor")
            props.sShieldExtColor = sValue;
        for (int k = 0; k < LABEL_KINDS; k++) {
            if (sName == aszKinds[k])
                abListed[k] = bKindListed = true;
        }
        nStart = nEnd + 1;
    }
    // Naming one kind replaces the default of all kinds by just those listed. A text with only
    // shield or colour items leaves all of them on.
    if (bKindListed) {
        for (int k = 0; k < LABEL_KINDS; k++)
            props.abKinds[k] = abListed[k];
    }
    return props;
}

// Only what was read from the style text is compared. The colours and fonts that ApplyColors fills
// in follow from these names, so they need no check. A new field read from the text must be added
// here, or differing styles would be merged.
static bool SameRoadLabel(const ROADLABELSTYLE* a, const ROADLABELSTYLE* b)
{
    return a->nSize == b->nSize && a->nAlign == b->nAlign && a->nShield == b->nShield &&
           a->sColor == b->sColor && a->sFont == b->sFont && a->sShieldColor == b->sShieldColor &&
           a->sShieldExtColor == b->sShieldExtColor;
}

// Keeps one copy of each style; the index of the one kept.
template <class T, class EQ> static int AddUnique(listof<T>& list, T* pNew, EQ same)
{
    // Takes over pNew and deletes it when an equal style is already there. The caller must go on
    // with the returned index and not touch pNew again.
    for (int i = 0; i < list.GetCount(); i++) {
        if (same(list[i], pNew)) {
            delete pNew;
            return i;
        }
    }
    return list.Add(pNew);
}

// The key's values are the classes, the text for the forms of way, the font, and then the
// properties. The style is shared through AddUnique, and its index plus one is written into the
// set's cells, so pCells must be allocated first.
void VISUALCONFIG::ReadRoadLabel(LABELSET* pSet, const ZQINIKEY* pKey)
{
    int nTextAt = RowTextPosition(pKey);
    const char* szFow = nTextAt < 0 ? "" : pKey->GetString("", nTextAt);
    // The length must match exactly here, whereas the rows of a zoom style may be shorter.
    if (strlen(szFow) != NUM_FOWS)
        StyleFault(u"strlen(FOW)==NUM_FOWS");
    std::string sFont = CutText(pKey->GetString("", nTextAt + 1));
    // The font text has three parts, split at the first two colons: "Sans:12:text" gives the font
    // "Sans", the size 12 and the colour "text". Both colons are required.
    size_t nColon1 = sFont.find(':');
    size_t nColon2 = nColon1 == std::string::npos ? nColon1 : sFont.find(':', nColon1 + 1);
    if (nColon2 == std::string::npos)
        StyleFault(u"nFontPropIndex==2");
    ROADLABELPROPS props = ParseRoadLabelProps(CutText(pKey->GetString("", nTextAt + 2)));
    ROADLABELSTYLE* pNew = new ROADLABELSTYLE;
    pNew->sFont = sFont.substr(0, nColon1);
    pNew->nSize = WORD(atoi(sFont.substr(nColon1 + 1, nColon2 - nColon1 - 1).c_str()));
    pNew->sColor = sFont.substr(nColon2 + 1);
    pNew->nShield = BYTE(props.nShield);
    pNew->nAlign = BYTE(props.nAlign);
    pNew->sShieldColor = props.sShieldColor;
    pNew->sShieldExtColor = props.sShieldExtColor;
    int index = AddUnique(lRoadLabelStyles, pNew, SameRoadLabel);
    // A cell is one byte holding the index plus one, with 0 kept for an empty cell. The largest
    // index accepted is 253.
    if (index + 1 >= 255)
        StyleFault(u"index<255");
    ForEachClass(pKey, nTextAt, [&](int nClass) {
        // Bit 1 marks a block with road labels. Bit 2 is set by the "area" keys in ReadLabelSet,
        // so the bits are joined and not assigned.
        pSet->anBlocks[nClass / 4] |= 1;
        pSet->nLabelledClasses |= DWORD(1) << nClass;
        BYTE* pRow = pSet->pCells + nClass * LABEL_ROW_BYTES;
        for (int f = 0; f < NUM_FOWS; f++) {
            // An underscore leaves the cell as an earlier key set it. Any other character writes
            // this style over it.
            if (szFow[f] == '_')
                continue;
            for (int k = 0; k < LABEL_KINDS; k++) {
                if (props.abKinds[k])
                    pRow[f * LABEL_KINDS + k] = BYTE(index + 1);
            }
        }
    });
}

// ---- POI types -------------------------------------------------------------------------------

static POITYPEMATCH poiTypes = {nullptr};

void VisualConfigSetPoiTypes(const POITYPEMATCH* pMatch)
{
    // The matcher struct is copied, so the caller's need not outlive the call. Null goes back to
    // the map database's table. Styles already loaded keep the groups they were given.
    poiTypes = pMatch ? *pMatch : POITYPEMATCH{nullptr};
}

// The map database's table when no matcher is installed.
int GeoDBMatchPoiType(const char* szGroup, const char* szSubgroup, int32_t* pGroup,
                      int32_t* pSubgroup);

static int MatchPoiType(const char* szGroup, const char* szSubgroup, int32_t* pGroup,
                        int32_t* pSubgroup)
{
    if (poiTypes.pfnMatch)
        return poiTypes.pfnMatch(szGroup, szSubgroup, pGroup, pSubgroup);
    return GeoDBMatchPoiType(szGroup, szSubgroup, pGroup, pSubgroup);
}

// Like SameRoadLabel, this compares what was read from the text and leaves out the colour, font
// and icon lists that ApplyColors resolves.
static bool SamePoiLabel(const POILABELSTYLE* a, const POILABELSTYLE* b)
{
    return a->nSize == b->nSize && a->nIconParam == b->nIconParam &&
           a->nIconParam2 == b->nIconParam2 && a->nGroup == b->nGroup &&
           a->nSubgroup == b->nSubgroup && a->bNegativeSize == b->bNegativeSize &&
           a->sColor == b->sColor && a->sFont == b->sFont && a->sIconList == b->sIconList &&
           a->sIconList2 == b->sIconList2;
}

void VISUALCONFIG::ReadPoiLabel(LABELSET* pSet, const ZQINIKEY* pKey)
{
    std::string sType = pKey->GetString("", 0);
    // The type is split at its first point: "a.b.c" is group "a" and subgroup "b.c".
    size_t nDelim = sType.find('.');
    if (nDelim == std::string::npos)
        StyleFault(u"delim!=NULL");
    std::string sGroup = sType.substr(0, nDelim), sSubgroup = sType.substr(nDelim + 1);
    POILABELSTYLE* pNew = new POILABELSTYLE;
    if (!MatchPoiType(sGroup.c_str(), sSubgroup.c_str(), &pNew->nGroup, &pNew->nSubgroup)) {
        delete pNew;
        StyleFault(u"nPoiSubgroup!=pPOICSV->lRecs.nCount");
    }
    // The star stands for the whole group, so -1 replaces whatever subgroup the matcher gave. The
    // matcher must still accept the star, as a refusal has already ended in a fault.
    if (sSubgroup == "*")
        pNew->nSubgroup = -1;
    pNew->sFont = pKey->GetString("", 1);
    pNew->sColor = pKey->GetString("", 2);
    int nSize = pKey->GetInt(0, 3);
    // The sign is kept as a flag and the size as its magnitude: -12 gives true and 12. The
    // subtraction is unsigned because negating the smallest int would overflow.
    pNew->bNegativeSize = nSize < 0;
    pNew->nSize = WORD(nSize < 0 ? 0u - unsigned(nSize) : unsigned(nSize));
    pNew->sIconList = pKey->GetString("", 4);
    pNew->nIconParam = WORD(pKey->GetInt(0, 5));
    pNew->sIconList2 = pKey->GetString("", 6);
    pNew->nIconParam2 = WORD(pKey->GetInt(0, 7));
    // Without a second icon list the first one serves for both, and its parameter replaces any
    // second parameter that was given.
    if (pNew->sIconList2.empty()) {
        pNew->sIconList2 = pNew->sIconList;
        pNew->nIconParam2 = pNew->nIconParam;
    }
    int nIdx = AddUnique(lPoiLabelStyles, pNew, SamePoiLabel);
    // Unlike the road cells, the set's list holds the plain index, so 254 is still accepted here.
    if (nIdx >= 255)
        StyleFault(u"nIdx<255");
    // Each style is listed once per set, in the order of its first key.
    if (pSet->lPoiStyles.Find(WORD(nIdx)) < 0)
        pSet->lPoiStyles.Add(WORD(nIdx));
}

void VISUALCONFIG::ReadLabelSet(const ZQINIGROUP* pGroup)
{
    LABELSET* pSet = new LABELSET;
    lLabelSets.Add(pSet);
    ParseBounds(pGroup->szName, 5, &pSet->nFrom, &pSet->nTo);
    // The parentheses zero the cells. ReadRoadLabel writes only the marked ones, and both
    // MergeLabelSet and BuildLabelRows take 0 as empty.
    pSet->pCells = new BYTE[STYLE_CLASSES * LABEL_ROW_BYTES]();
    for (int s = 0; s < pGroup->lSections.GetCount(); s++) {
        const ZQINISECTION* pSection = pGroup->lSections[s];
        for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
            const ZQINIKEY* pKey = pSection->lKeys[k];
            if (SameVisualName(pKey->szName, "area")) {
                for (int i = 0; i < pKey->lValues.GetCount(); i++) {
                    int nBlock = pKey->GetInt(-1, i);
                    if (nBlock >= 0 && nBlock < STYLE_BLOCKS)
                        pSet->anBlocks[nBlock] |= 2;
                }
            } else if (SameVisualName(pKey->szName, "road")) {
                ReadRoadLabel(pSet, pKey);
            } else if (SameVisualName(pKey->szName, "poi")) {
                ReadPoiLabel(pSet, pKey);
            }
        }
    }
}

// Merging y into x: x gains y's bits, its empty cells take y's, and y's POI styles that x
// lacks are appended, or in a merge to the front put in front (in reverse order of y).
static void MergeLabelSet(LABELSET* x, const LABELSET* y, bool bToFront)
{
    for (int b = 0; b < STYLE_BLOCKS; b++)
        x->anBlocks[b] |= y->anBlocks[b];
    x->nLabelledClasses |= y->nLabelledClasses;
    for (int i = 0; i < STYLE_CLASSES * LABEL_ROW_BYTES; i++) {
        if (x->pCells[i] == 0)
            x->pCells[i] = y->pCells[i];
    }
    // With x holding 1 and y holding 5 and 7, a merge to the front gives 7, 5, 1, while the other
    // way gives 1, 5, 7.
    for (int i = 0; i < y->lPoiStyles.GetCount(); i++) {
        WORD nIdx = y->lPoiStyles[i];
        if (x->lPoiStyles.Find(nIdx) >= 0)
            continue;
        // Add makes room first and returns the old count. The older entries then move up by one
        // over the new slot, and the index goes in front.
        int nAt = x->lPoiStyles.Add(nIdx);
        if (bToFront) {
            memmove(x->lPoiStyles.pItems + 1, x->lPoiStyles.pItems, size_t(nAt) * sizeof(WORD));
            x->lPoiStyles.pItems[0] = nIdx;
        }
    }
}

// Makes a deep copy, so each piece owns its cells. anClassRow is left at zero because
// BuildLabelRows fills it later, and the source must still have its cells.
static LABELSET* CopyLabelSet(const LABELSET* pFrom)
{
    LABELSET* pNew = new LABELSET;
    memcpy(pNew->anBlocks, pFrom->anBlocks, sizeof(pNew->anBlocks));
    pNew->nLabelledClasses = pFrom->nLabelledClasses;
    for (int i = 0; i < pFrom->lPoiStyles.GetCount(); i++)
        pNew->lPoiStyles.Add(pFrom->lPoiStyles[i]);
    pNew->pCells = new BYTE[STYLE_CLASSES * LABEL_ROW_BYTES];
    memcpy(pNew->pCells, pFrom->pCells, STYLE_CLASSES * LABEL_ROW_BYTES);
    pNew->nFrom = pFrom->nFrom;
    pNew->nTo = pFrom->nTo;
    return pNew;
}

// Cuts overlapping label sets into disjoint ranges; where ranges overlap the piece holds
// both sets' labels. Returns whether b was removed.
static bool SplitPair(listof<LABELSET>& lSets, int nA, int nB)
{
    LABELSET* a = lSets[nA];
    LABELSET* b = lSets[nB];
    // Ranges include their start but not their end, so 0 to 500 and 500 to 1000 only touch and are
    // left alone.
    if (!(a->nFrom < b->nTo && b->nFrom < a->nTo))
        return false;
    if (a->nFrom == b->nFrom && a->nTo == b->nTo) {
        MergeLabelSet(a, b, true);
        lSets.Remove(nB);
        return true;
    }
    // With the same start, the shorter range takes both sets' labels and the longer one begins
    // where it ends: a 0 to 1000 and b 0 to 400 become b 0 to 400 with both, and a 400 to 1000.
    if (a->nFrom == b->nFrom) {
        if (b->nTo < a->nTo)
            MergeLabelSet(b, a, false), a->nFrom = b->nTo;
        else
            MergeLabelSet(a, b, true), b->nFrom = a->nTo;
        return false;
    }
    // The mirror case with the same end: a 0 to 1000 and b 600 to 1000 become a 0 to 600, and b
    // 600 to 1000 with both.
    if (a->nTo == b->nTo) {
        if (b->nFrom > a->nFrom)
            MergeLabelSet(b, a, false), a->nTo = b->nFrom;
        else
            MergeLabelSet(a, b, true), b->nTo = a->nFrom;
        return false;
    }
    // From here a is the set that starts first. Only the local pointers are swapped, and the
    // places in the list stay as they are.
    if (b->nFrom < a->nFrom) {
        LABELSET* t = a;
        a = b, b = t;
    }
    LABELSET* n;
    // b lies inside a: from a 0 to 1000 and b 200 to 500, b keeps its range with both sets'
    // labels, the copy n takes 500 to 1000, and a is cut to 0 to 200. n must take a's end before a
    // is cut.
    if (b->nTo < a->nTo) {
        MergeLabelSet(b, a, false);
        n = CopyLabelSet(a);
        n->nFrom = b->nTo, n->nTo = a->nTo;
        a->nTo = b->nFrom;
    } else {
        // The ranges cross: a 0 to 500 and b 200 to 1000 give a 0 to 200, b 200 to 500 with both,
        // and n 500 to 1000. n is copied before the merge so that it holds b's labels alone, and b
        // takes a's end before a is cut.
        n = CopyLabelSet(b);
        MergeLabelSet(b, a, false);
        n->nFrom = a->nTo, n->nTo = b->nTo;
        b->nTo = a->nTo;
        a->nTo = b->nFrom;
    }
    lSets.Add(n);
    return false;
}

void VISUALCONFIG::SplitLabelSets()
{
    // Both loops ask for the count anew on each turn, so pieces that SplitPair appends are
    // compared as well. After a removal j stays, since the next set has moved into its place.
    for (int i = 0; i < lLabelSets.GetCount(); i++) {
        for (int j = i + 1; j < lLabelSets.GetCount();) {
            if (!SplitPair(lLabelSets, i, j))
                j++;
        }
    }
}

// Packs the cells into rows shared by all label sets and then frees them. It must follow
// SplitLabelSets, whose merges and copies still need the cells.
void VISUALCONFIG::BuildLabelRows()
{
    static const BYTE aEmpty[LABEL_ROW_BYTES] = {};
    for (int s = 0; s < lLabelSets.GetCount(); s++) {
        LABELSET* pSet = lLabelSets[s];
        for (int c = 0; c < STYLE_CLASSES; c++) {
            const BYTE* pCells = pSet->pCells + c * LABEL_ROW_BYTES;
            if (memcmp(pCells, aEmpty, LABEL_ROW_BYTES) == 0)
                continue;
            int nRow = 0;
            while (nRow < lLabelRows.GetCount() &&
                   memcmp(lLabelRows[nRow].a, pCells, LABEL_ROW_BYTES) != 0)
                nRow++;
            if (nRow == lLabelRows.GetCount()) {
                LABELROW row;
                memcpy(row.a, pCells, LABEL_ROW_BYTES);
                lLabelRows.Add(row);
            }
            // A class row is one byte: more rows than it can name would label wrongly.
            if (nRow + 1 >= 256)
                StyleFault(u"nRow<255");
            // The row is stored plus one, so 0 keeps meaning that the class has no labels.
            pSet->anClassRow[c] = BYTE(nRow + 1);
        }
        delete[] pSet->pCells;
        pSet->pCells = nullptr;
    }
}

// ---- The whole style -------------------------------------------------------------------------

void VISUALCONFIG::RegisterSymbols(ZQINIREAD& ini)
{
    ini.RegisterFlag("WIREFRAME", RENDER_WIREFRAME);
    ini.RegisterFlag("MIXED_NOLEVEL", RENDER_MIXED_NOLEVEL);
}

// The order matters: the width table comes before the zoom styles that look widths up in it, and
// all label sets are read before they are split and packed.
void VISUALCONFIG::Load(const ZQINIREAD& ini)
{
    nMaxZoom = ini.GetInt(0, "maxzoom", "global", 0, 0);
    nFullCoverScale = ini.GetInt(90000, "FullCoverZoomLevel", "global", 0, 0);
    bShowCityName = ini.GetInt(0, "showcityname", "global", 0, 0);
    if (const ZQINIGROUP* pWidths = ini.FindGroup("RPOLYTYPE")) {
        for (int s = 0; s < pWidths->lSections.GetCount(); s++) {
            const ZQINISECTION* pSection = pWidths->lSections[s];
            for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
                const ZQINIKEY* pKey = pSection->lKeys[k];
                const char* szName = pKey->szName;
                // Only names of a single digit count, and the digit is the index: the key "3" sets
                // anPolyWidth[3].
                if (szName && szName[0] >= '0' && szName[0] <= '9' && szName[1] == 0)
                    anPolyWidth[szName[0] - '0'] = WORD(pKey->GetInt(0, 0));
            }
        }
    }
    for (int g = 0; g < ini.lGroups.GetCount(); g++) {
        // Every group whose name starts with a capital Z is taken as a zoom style, so one without
        // a scale range and a "draw" key ends in StyleFault.
        if (HasPrefix(ini.lGroups[g]->szName, "Z"))
            ReadZoomStyle(ini.lGroups[g]);
    }
    if (const ZQINIGROUP* pShapes = ini.FindGroup("SHAPES")) {
        for (int s = 0; s < pShapes->lSections.GetCount(); s++) {
            const ZQINISECTION* pSection = pShapes->lSections[s];
            for (int k = 0; k < pSection->lKeys.GetCount(); k++) {
                const ZQINIKEY* pKey = pSection->lKeys[k];
                SHAPESTYLE* pShape = new SHAPESTYLE;
                pShape->sName = pKey->szName ? pKey->szName : "";
                // The line value is stored doubled, 3 becoming 6, and cut to one byte.
                pShape->nLine = BYTE(2u * unsigned(pKey->GetInt(0, 0)));
                pShape->nSecond = BYTE(pKey->GetInt(0, 1));
                pShape->sColor = pKey->GetString("", 2);
                lShapeStyles.Add(pShape);
            }
        }
    }
    for (int g = 0; g < ini.lGroups.GetCount(); g++) {
        if (HasPrefix(ini.lGroups[g]->szName, "Label"))
            ReadLabelSet(ini.lGroups[g]);
    }
    SplitLabelSets();
    BuildLabelRows();
}

// ---- Lookups and colours ---------------------------------------------------------------------

template <class T> static const T* FindByScale(const listof<T>& list, int32_t nScale)
{
    for (int i = 0; i < list.GetCount(); i++) {
        // The end of a range is excluded: 5000 is not found in 2000 to 5000 but in the range that
        // starts there. Zoom styles are not split, so where two overlap the first in the list
        // wins.
        if (list[i]->nFrom <= nScale && nScale < list[i]->nTo)
            return list[i];
    }
    return nullptr;
}

const ZOOMSTYLE* VISUALCONFIG::FindZoomStyle(int32_t nScale) const
{
    return FindByScale(lZoomStyles, nScale);
}

const LABELSET* VISUALCONFIG::FindLabelSet(int32_t nScale) const
{
    return FindByScale(lLabelSets, nScale);
}

const SHAPESTYLE* VISUALCONFIG::FindShapeStyle(const char* szZoneName) const
{
    for (int i = 0; i < lShapeStyles.GetCount(); i++) {
        if (SameVisualName(lShapeStyles[i]->sName.c_str(), szZoneName))
            return lShapeStyles[i];
    }
    // A zone without a style of its own gets the first shape style. Null comes back only when
    // there are none.
    return lShapeStyles.GetCount() ? lShapeStyles[0] : nullptr;
}

// Resolves the names and keys kept from the style text against a profile, so another profile can
// be applied without loading again. Null sets the colours to 0 and drops the font and icon
// pointers.
void VISUALCONFIG::ApplyColors(COLORPROFILE* p)
{
    for (int z = 0; z < lZoomStyles.GetCount(); z++) {
        valuelistof<ROADLOOK>& lLooks = lZoomStyles[z]->lLooks;
        for (int i = 0; i < lLooks.GetCount(); i++) {
            BYTE nKey = lLooks[i].nColorKey;
            lLooks[i].nColor = p ? p->GetColorByKey(char(nKey)) : 0;
            // The second colour hangs on the same letter in upper case: a look with key "a" takes
            // its main colour from "a" and this one from "A".
            lLooks[i].nColor2 = p ? p->GetColorByKey(char(toupper(nKey))) : 0;
        }
    }
    for (int i = 0; i < lShapeStyles.GetCount(); i++) {
        SHAPESTYLE* s = lShapeStyles[i];
        std::string sBorder = s->sColor + "_border";
        s->nColor = p ? p->GetColor(s->sColor.c_str()) : 0;
        s->nColorAttribute = p ? p->GetColorAttribute(s->sColor.c_str()) : 0;
        s->nBorderColor = p ? p->GetColor(sBorder.c_str()) : 0;
        // The flag tells a profile without a border colour from one whose border colour is 0.
        s->bHasBorder = p && p->HasColor(sBorder.c_str());
    }
    for (int i = 0; i < lRoadLabelStyles.GetCount(); i++) {
        ROADLABELSTYLE* s = lRoadLabelStyles[i];
        s->nColor = p ? p->GetColor(s->sColor.c_str()) : 0;
        s->nShieldColor = p ? p->GetColor(s->sShieldColor.c_str()) : 0;
        s->nShieldExtColor = p ? p->GetColor(s->sShieldExtColor.c_str()) : 0;
        s->pFont = p ? p->GetFont(s->sFont.c_str()) : nullptr;
    }
    for (int i = 0; i < lPoiLabelStyles.GetCount(); i++) {
        POILABELSTYLE* s = lPoiLabelStyles[i];
        s->nColor = p ? p->GetColor(s->sColor.c_str()) : 0;
        s->pFont = p ? p->GetFont(s->sFont.c_str()) : nullptr;
        s->pIcons = p ? p->GetIconList(s->sIconList.c_str()) : nullptr;
        s->pIcons2 = p ? p->GetIconList(s->sIconList2.c_str()) : nullptr;
    }
}

// Names are appended as they come, with repeats and empty ones included, and what the vectors
// already hold is kept.
void VISUALCONFIG::CollectNames(std::vector<std::string>* pFonts,
                                std::vector<std::string>* pIcons) const
{
    for (int i = 0; i < lRoadLabelStyles.GetCount(); i++)
        pFonts->push_back(lRoadLabelStyles[i]->sFont);
    for (int i = 0; i < lPoiLabelStyles.GetCount(); i++) {
        pFonts->push_back(lPoiLabelStyles[i]->sFont);
        pIcons->push_back(lPoiLabelStyles[i]->sIconList);
        pIcons->push_back(lPoiLabelStyles[i]->sIconList2);
    }
}
