// Which style draws each map, the day and night colour switch, and the entries the styles put
// into the map view's drawing queue.
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poicsv.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/globals/appglobals.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqiniread.h"

#include <cstring>

// Map ids whose bits 25 to 31 are above this are overview maps, drawn with the overview style.
const DWORD MAPID_STYLE_OVERVIEW_FROM = 101u << 25; // 0xCA000000

// The caller owns the new style. Symbols must be registered with the reader before its text is
// loaded or parsed, as both callers do.
static VISUALCONFIG* ParseStyle(ZQINIREAD& ini)
{
    VISUALCONFIG* pStyle = new VISUALCONFIG;
    pStyle->Load(ini);
    return pStyle;
}

VISUALCONFIG* GEODB::LoadStyleFile(const char16_t* pName)
{
    ZQINIREAD ini;
    VISUALCONFIG::RegisterSymbols(ini);
    // An unreadable file is only reported. A style object is still built from whatever the reader
    // holds, so the result is not null.
    if (!ini.Load(pName))
        DebugPrint(u"Style %s cannot be read", pName);
    return ParseStyle(ini);
}

void GEODB::LoadLevelStyles()
{
    // The database owns these two styles. Map files only borrow the pointers in LoadStyle, and
    // HasOwnStyle recognises them by comparing addresses.
    delete pDefaultStyle;
    delete pOverviewStyle;
    pDefaultStyle = LoadStyleFile(u"config\\default.vis");
    pOverviewStyle = LoadStyleFile(u"config\\overview.vis");
}

// ---- The style of one map --------------------------------------------------------------------

bool DBFile::HasOwnStyle() const
{
    // A style is the map's own unless it is one of the two shared ones; without a database any
    // style counts as its own. This answer decides who deletes a style and who recolours it.
    return pStyle && (!pGeoDB || (pStyle != pGeoDB->pDefaultStyle && pStyle != pGeoDB->pOverviewStyle));
}

// Tries the sources in order: the named file, the style section inside the map, then the shared
// style. The first one that gives a style wins.
void DBFile::LoadStyle(const char16_t* pStyleFile)
{
    // Only an own style may be deleted here, as other maps may still draw with a shared one.
    if (HasOwnStyle())
        delete pStyle;
    pStyle = nullptr;
    if (pStyleFile) {
        pStyle = GEODB::LoadStyleFile(pStyleFile);
        return;
    }
    // An id equal to the constant already counts as an overview map: 0xC9FFFFFF is below the
    // limit, 0xCA000000 is not. Overview maps skip their own section altogether.
    bool bOverview = GetMapId() >= MAPID_STYLE_OVERVIEW_FROM;
    if (!bOverview && pGeoDB) {
        // A section that does not unpack draws with the default style, not with nothing.
        STYLEBLOCK* pBlock = pGeoDB->GetStyleBlock(nFileNumber);
        if (pBlock && pBlock->pText) {
            ZQINIREAD ini;
            VISUALCONFIG::RegisterSymbols(ini);
            ini.Parse(pBlock->pText);
            pStyle = ParseStyle(ini);
        }
        // The block is given back only after ParseStyle has run, so its text stays valid
        // throughout the parsing.
        if (pBlock)
            pGeoDB->ReleaseObject(pBlock);
        if (pStyle)
            return;
    }
    // Without a database the style stays null, which the two lookups below answer with null and
    // AddStyleLayers with an unchanged queue.
    if (pGeoDB)
        pStyle = bOverview ? pGeoDB->pOverviewStyle : pGeoDB->pDefaultStyle;
}

const ZOOMSTYLE* DBFile::FindZoomStyle(int32_t nScale) const
{
    return pStyle ? pStyle->FindZoomStyle(nScale) : nullptr;
}

const LABELSET* DBFile::FindLabelSet(int32_t nScale) const
{
    return pStyle ? pStyle->FindLabelSet(nScale) : nullptr;
}

void DBFile::ApplyColors()
{
    // Shared styles are left out because GEODB::ApplyColors colours them once itself.
    if (HasOwnStyle())
        pStyle->ApplyColors(pGeoDB ? pGeoDB->ColorConfig.pActive : nullptr);
}

// ---- Day and night ---------------------------------------------------------------------------

void GEODB::SetNightMode(int bNight)
{
    COLORPROFILESET* pCurrent = ColorConfig.pCurrent;
    if (!pCurrent)
        return;
    // The lists of the scheme in use are freed before the switch, even if the same scheme is
    // chosen again; Activate then runs on the chosen one.
    if (ColorConfig.pActive)
        ColorConfig.pActive->FreeLists();
    COLORPROFILE* pSet = bNight ? &pCurrent->Night : &pCurrent->Day;
    // A user's scheme must serve every style in use before it becomes active.
    std::vector<std::string> aFonts, aIcons;
    if (pDefaultStyle)
        pDefaultStyle->CollectNames(&aFonts, &aIcons);
    if (pOverviewStyle)
        pOverviewStyle->CollectNames(&aFonts, &aIcons);
    // Only own styles are asked, so the names of a shared style are not collected again for each
    // map that uses it.
    for (int i = 0; i < lDBFiles.GetCount(); i++) {
        if (lDBFiles[i]->HasOwnStyle())
            lDBFiles[i]->pStyle->CollectNames(&aFonts, &aIcons);
    }
    // The order matters: the scheme is made usable first, then becomes active, and the styles are
    // coloured last because ApplyColors reads pActive.
    ColorConfig.EnsureUsable(pSet, bNight != 0, aFonts, aIcons);
    ColorConfig.pActive = pSet;
    pSet->Activate();
    ApplyColors();
}

void GEODB::ApplyColors()
{
    COLORPROFILE* pActive = ColorConfig.pActive;
    if (pDefaultStyle)
        pDefaultStyle->ApplyColors(pActive);
    if (pOverviewStyle)
        pOverviewStyle->ApplyColors(pActive);
    for (int i = 0; i < lDBFiles.GetCount(); i++)
        lDBFiles[i]->ApplyColors();
}

// ---- Drawing queue ---------------------------------------------------------------------------

static ACTLAYER* PushLayer(ACTLAYER* pQueue, int nType, DBFile* pFile)
{
    // The new entry becomes the head of the queue, so the caller must go on with the returned
    // pointer. What is pushed last stands first.
    ACTLAYER* pEntry = new ACTLAYER(nType);
    pEntry->pNext = pQueue;
    pEntry->pFile = pFile;
    return pEntry;
}

ACTLAYER* GEODB::AddStyleLayers(int32_t nZoomScale, int32_t nLabelScale, DBFile* pFile,
                                ACTLAYER* pQueue)
{
    const VISUALCONFIG* pStyle = pFile->pStyle;
    if (!pStyle)
        return pQueue;
    // Labels go in before the zoom style, so with both present the queue runs zoom style, labels,
    // earlier entries. Each is tested against its own scale and may be added without the other.
    // The limit is inclusive: with nMaxZoom 100, scale 100 still draws and 101 does not.
    const LABELSET* pLabels = pFile->FindLabelSet(nLabelScale);
    if (pStyle->nMaxZoom >= nLabelScale && pLabels) {
        pQueue = PushLayer(pQueue, RENDER_LABELS, pFile);
        pQueue->nState = 0;
        // The pointer is borrowed from the style, so the entry must not be used after that style
        // has been deleted.
        pQueue->pObject = pLabels;
    }
    const ZOOMSTYLE* pZoom = pFile->FindZoomStyle(nZoomScale);
    if (pStyle->nMaxZoom >= nZoomScale && pZoom) {
        pQueue = PushLayer(pQueue, pZoom->nDraw, pFile);
        pQueue->nState = 0;
        pQueue->pObject = pZoom;
    }
    return pQueue;
}

ACTLAYER* GEODB::AddAreaLayer(int32_t nScale, DBFile* pFile, ACTLAYER* pQueue, DWORD nValue)
{
    // Only the presence of a style and its zoom limit count here; no zoom entry has to match the
    // scale.
    if (!pFile->pStyle || pFile->pStyle->nMaxZoom < nScale)
        return pQueue;
    pQueue = PushLayer(pQueue, RENDER_AREAS, pFile);
    pQueue->nValue = nValue;
    return pQueue;
}

// ---- POI types of the label entries ----------------------------------------------------------

static bool SamePoiName(const char* szWanted, const char* szName)
{
    // A wanted name of "*" matches every row, even one without a name. Any other wanted name fails
    // on a missing one.
    return strcmp(szWanted, "*") == 0 || (szName && ZQStrICmpA(szWanted, szName) == 0);
}

// The first row of the POI type table whose names match; none without a database.
int GeoDBMatchPoiType(const char* szGroup, const char* szSubgroup, int32_t* pGroup,
                      int32_t* pSubgroup)
{
    POICSV* pTable = theGeoDB ? theGeoDB->GetPOICSV() : nullptr;
    if (!pTable)
        return 0;
    int bFound = 0;
    // The loop stops at the first match, so the table's order decides between several matching
    // rows. Without a match both outputs keep their old values.
    for (int i = 0; i < pTable->lRecs.GetCount() && !bFound; i++) {
        const POICSVREC* pRow = pTable->lRecs[i];
        if (SamePoiName(szGroup, pRow->szGroupName) && SamePoiName(szSubgroup, pRow->szSubgroupName)) {
            *pGroup = pRow->nGroup;
            *pSubgroup = pRow->nSubgroup;
            bFound = 1;
        }
    }
    theGeoDB->ReleaseObject(pTable);
    return bFound;
}
