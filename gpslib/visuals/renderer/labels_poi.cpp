// POI candidates and map icons of the label pass: map POIs of the areas in view, user POIs,
// speed cameras (drawn at once) and traffic events; the icons are thinned (far) or merged
// (near) and drawn before any label, so labels always lie over icons.
#include "gpslib/geodb/colorprofile.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/geodbservices.h"
#include "gpslib/geodb/gfxarea.h"
#include "gpslib/geodb/poivisdata.h"
#include "gpslib/geodb/visualconfig.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/poimanager/userpoi/userpoi.h"
#include "gpslib/visuals/maplayer/actlayer.h"
#include "gpslib/visuals/maplayer/zqmaplayer.h"
#include "gpslib/visuals/renderer/labels.h"
#include "gpslib/visuals/renderer/speedcamcache.h"
#include "lumora/base/core/zqlayer_blitters.h"
#include "lumora/base/sprites/zqsprite.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqregistry.h"
#include "lumora/modules/zqui/zquisprite.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// XOR with a fixed value maps distinct ids to distinct ids, so it changes only the order in which
// CompareRec24 ranks map POIs of equal kind.
const int POI_ID_MASK = 0x5C3A7;
const WORD POI_PHASE_OF_TYPE = 0xFFFF; // a style phase that takes the POI type's icon

// Blits a sprite centred or placed into the frame being drawn, clipped to the layer.
void BlitIntoFrame(ZQMAPLAYER* pLayer, ZQSPRITE* pSprite, int x, int y)
{
    ZQVECTORLAYER* pV = pLayer;
    // Without a target there is no frame to draw into, and the call does nothing.
    if (!pV->pTargetPixels)
        return;
    const int W = pV->nW, H = pV->nH;
    ZQPAINTDATA paint = {16, 2, pV->nTargetStride * 2, pV->pTargetPixels, {0, 0, W, H}};
    const ZQBLITCLIP clip = {0, 0, 0, 0, W, H};
    pSprite->SetPos(x, y, 0);
    pV->BlitSprite(&paint, pSprite, &clip);
}

// A sheet of the program's files, loaded on first use; false when it is not installed.
bool Ready(ZQUISPRITE* pSprite, const char* szFile)
{
    // pBase serves as the loaded flag. Once it is set the file system is not asked again; while it
    // is null each call looks for the file anew, so a sheet installed later is still picked up. A
    // load that leaves pBase null also counts as not ready.
    if (!pSprite)
        return false;
    if (!pSprite->pBase && ZQFileExistsA(szFile))
        pSprite->Load();
    return pSprite->pBase != nullptr;
}
} // namespace

// Fills a freshly made label: nAngle, nFrame and pUserPoiName are not touched and must still hold
// their defaults. A missing short name or font is fatal here, so CollectPois filters out both
// cases before it calls.
void LABELONSCREEN::InitPoi(int nFileIndex, int nX, int nY, DWORD nPoiId, const GFXPOI* pPoi,
                            const POILABELSTYLE* pStyle, int bDouble)
{
    label_type = eLabelType::poi;
    x = nX;
    y = nY;
    id = LABELID::MakePoi(nFileIndex, nPoiId);
    if (pPoi->nShortNameId == 0)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"pPoi->nShortNameId!=0", nullptr, nullptr);
    nFile = nFileIndex;
    nNameId = pPoi->nShortNameId;
    nSecondId = 0;
    // Sizes are kept in 1/64 pixel: a style size of 12 gives 768, or 1536 on a doubled display.
    nSize = int(pStyle->nSize) * (bDouble ? 128 : 64);
    nTextFlags = 0;
    nWeight = 0;
    road_sel = 0;
    // Smaller goes first: group 0 with subgroup 3 gets -7 and so precedes user POIs at -1, while a
    // POI of another group gets 120 and comes after them.
    nPriority = pPoi->nGroupId == 0 ? int(pPoi->nSubGroup) - 10 : 120;
    nColor = pStyle->nColor;
    if (!pStyle->pFont)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"visual->pFont", nullptr, nullptr);
    font = pStyle->pFont;
}

// Leaves nSize, font and nColor unset, since they come from the colour profile and not from the
// POI; CollectUserPois must fill them before the label is used.
void LABELONSCREEN::InitUserPoi(const WPOILABEL* pPoi, int nX, int nY)
{
    id = LABELID::MakeUserPoi(pPoi->nUID);
    x = nX;
    y = nY;
    nAngle = 0;
    nTextFlags = 0;
    nFrame = LABELFRAME_PLAIN;
    label_type = eLabelType::userpoi;
    nFile = -1;
    nNameId = nSecondId = 0;
    pUserPoiName = pPoi->szName;
    nWeight = 0;
    road_sel = 0;
    nPriority = -1;
}

// Returns -1 when there is no database or the type has no icon; a found icon is a byte, 0 to 255,
// so callers test for >= 0.
static int TypeIcon(int nGroup, int nSubgroup)
{
    BYTE nIcon = 0;
    return theGeoDB && theGeoDB->GetPoiTypeIcon(nGroup, nSubgroup, &nIcon) ? int(nIcon) : -1;
}

// Turns the POIs of one area into candidates: each is filtered by type visibility and style,
// projected, then given a 3D model or an icon, and a label if the style has a font. Nothing is
// drawn here; DrawIcons later thins or merges the icons and may hide the labels linked to them.
void LABELRENDERER::CollectPois(DBFile* pFile, DWORD a, const AREAGFXDESC* pGfx)
{
    const LABELSET* pSet = Style();
    const VISUALCONFIG* pConfig = pFile->pStyle;
    if (!pSet || !pConfig)
        return;
    const int bNearScale = pMapLayer->GetDetailScale() < LABEL_NEAR_SCALE;
    const int bNear3D = pMapLayer->IsNear3DView();
    const int bDouble = IsDouble();
    const int W = pMapLayer->nLayerWidth, H = pMapLayer->nLayerHeight;
    for (int i = 0; i < pGfx->GetPoiCount(); i++) {
        const GFXPOI* p = pGfx->GetPoi(i);
        if (p->nGroupId == POIGROUP_NODATA)
            continue;
        // Only state 2 lets a type through; without visibility data no type is filtered out.
        if (theGeoDB->pPoiVisData &&
            theGeoDB->pPoiVisData->GetState(p->nGroupId, p->nSubGroup) != 2)
            continue;
        // The first match in the label set's order wins, so a style for one subgroup must stand
        // before the style of its group with subgroup -1, which matches every subgroup. Indexes
        // beyond the file's style list are passed over.
        const POILABELSTYLE* pStyle = nullptr;
        for (int k = 0; k < pSet->lPoiStyles.GetCount() && !pStyle; k++) {
            const int nIdx = pSet->lPoiStyles[k];
            const POILABELSTYLE* s = nIdx < pConfig->lPoiLabelStyles.GetCount()
                                         ? pConfig->lPoiLabelStyles[nIdx]
                                         : nullptr;
            if (s && s->nGroup == p->nGroupId &&
                (s->nSubgroup == -1 || s->nSubgroup == p->nSubGroup))
                pStyle = s;
        }
        if (!pStyle)
            continue;
        // The type's model is requested before the name is checked, so a nameless POI can still
        // show a model though it gets neither icon nor label.
        const int nTypeIcon = TypeIcon(p->nGroupId, p->nSubGroup);
        if (nTypeIcon >= 0)
            pMapLayer->RequestPoiModel(p->x, p->y, 0, nTypeIcon);
        if (p->nShortNameId == 0)
            continue;
        int x, y;
        if (b3D) {
            if (pMapLayer->MapClip.PointOutCode(ZQPOINT(p->x, p->y), 0))
                continue;
            if (!pMapLayer->GeoToScreen(&x, &y, p->x, p->y) || y <= nTopRow)
                continue;
        } else if (!pMapLayer->GeoToScreen(&x, &y, p->x, p->y)) {
            continue;
        }
        // The coverage test stands last so that it runs only for points that are on the screen.
        if (x < 0 || x >= W || y < 0 || y >= H || IsCoveredByDetailMap(p->x, p->y))
            continue;
        MAPICON* pIcon = nullptr;
        // Both sheets must be present, even though only the one for the current scale is used.
        if (pStyle->pIcons && pStyle->pIcons2) {
            int nPhase = bNearScale ? pStyle->nIconParam2 : pStyle->nIconParam;
            if (nPhase == POI_PHASE_OF_TYPE && nTypeIcon >= 0)
                nPhase = nTypeIcon;
            // A phase with a model of its own is shown by that model instead of an icon; pIcon
            // then stays null and the label is not tied to any icon. The range test must come
            // first, as it guards the array index.
            if (nPhase >= 0 && nPhase < 100 && pMapLayer->abPoiModelType[nPhase]) {
                pMapLayer->RequestPoiModel(p->x, p->y, 0, nPhase);
            } else {
                pIcon = new MAPICON;
                pIcon->x = x;
                pIcon->y = y;
                pIcon->pSprite = bNearScale ? pStyle->pIcons2 : pStyle->pIcons;
                // If the type has no icon either, the placeholder 0xFFFF is still there and
                // becomes -1, which DrawIcons turns into the last phase of the sheet.
                pIcon->nPhase = nPhase == POI_PHASE_OF_TYPE ? -1 : nPhase;
                // Adding 1 keeps subgroup 0 of group 0 apart from KIND_USERPOI, which is 0. Kinds
                // from 1 up are thinned with the user POIs and traffic icons, count towards
                // LABEL_MAX_ICONS and are not merged at near scales.
                pIcon->nKind = p->nGroupId == 0 ? int(p->nSubGroup) + 1 : MAPICON::KIND_MAPPOI;
                // The POI index goes in the high half and the area in the low one, the reverse of
                // the label id below: POI 2 of area 5 gives 0x20005, masked 0x7C3A2. The file
                // number is not part of it, so icons from two files can compare equal.
                pIcon->nId = int(((DWORD(i) << 16) + a) ^ POI_ID_MASK);
                pIcon->bNear3D = bNear3D;
                lMapIcons->Add(pIcon);
            }
            // Moves the text clear of the icon; a style size of 12 shifts it 5 pixels right and 5
            // down, or 10 and 10 when doubled. Styles without icons keep the text at the POI's own
            // point.
            x += bDouble ? 10 : 5;
            y += ((int(pStyle->nSize) - 2) / 2) * (bDouble ? 2 : 1);
        }
        if (pStyle->pFont && !bNear3D) {
            LABELONSCREEN* L = new LABELONSCREEN;
            L->InitPoi(pFile->nFileNumber, x, y, (a << 16) + DWORD(i), p, pStyle, bDouble);
            // The link lets DrawIcons hide the text with its icon, so the label must stay alive
            // until the icons are drawn.
            if (pIcon)
                pIcon->pLabel = L;
            lbLabelOnScreen->Add(L);
        }
    }
}

// Speed cameras are blitted at once and therefore lie under all icons of the pass, while user POIs
// are only queued for DrawIcons and the label placement.
void LABELRENDERER::CollectUserPois()
{
    const int W = pMapLayer->nLayerWidth, H = pMapLayer->nLayerHeight;
    // The list only borrows its cells from the cache, so it is used only while the cache still has
    // the generation the list was made from. This test must come before any cell is touched.
    if (lSpeedCams && nSpeedCamGeneration == SpeedCamGeneration() &&
        Ready(pSpeedWarnSprite, LABEL_SPEEDWARN_FILE)) {
        pSpeedWarnSprite->SetPhase(0);
        for (int c = 0; c < lSpeedCams->GetCount(); c++) {
            const SPEEDCAMCELL* pCell = lSpeedCams->Get(c);
            for (int k = 0; k < pCell->lPoints.GetCount(); k++) {
                int x, y;
                if (pMapLayer->GeoToScreen(&x, &y, pCell->lPoints[k].x, pCell->lPoints[k].y) &&
                    y > nWarnTopRow)
                    BlitIntoFrame(pMapLayer, pSpeedWarnSprite, x, y);
            }
        }
    }
    if (!thePOIContainer)
        return;
    const ZQPOINT* pBox = b3D ? pMapLayer->gcView3DBox : pMapLayer->gcViewBox;
    // The container's area tree takes the box as its north-west and south-east corners.
    listof<WPOILABEL>* pList =
        thePOIContainer->GetLabelsInRect(pBox[0].x, pBox[0].y, pBox[1].x, pBox[1].y);
    if (!pList)
        return;
    COLORPROFILE* pProfile = theGeoDB ? theGeoDB->ColorConfig.pActive : nullptr;
    const int nScale = pMapLayer->GetDetailScale();
    const char* szSheet = nScale < LABEL_NEAR_SCALE ? "poi2" : "poi";
    ZQSPRITE* pSheet =
        pProfile && pProfile->FindIcon(szSheet) ? pProfile->GetIconList(szSheet) : nullptr;
    ZQTTFFONT* pFace = pProfile && pProfile->FindFont(pProfile->sUserPoiFont.c_str())
                           ? pProfile->GetFont(pProfile->sUserPoiFont.c_str())
                           : nullptr;
    // An empty result passes even without sheet or face, so a user without POIs in view causes no
    // warning.
    if (pList->GetCount() && (!pSheet || !pFace)) {
        // A colour profile without the sheet or face shows no user POIs; the map goes on.
        static int bWarned = 0;
        if (!bWarned++)
            ZQWarning(ZQ_WIDEN(__FILE__), __LINE__, u"user POIs",
                      u"the colour profile has no user POI icons or face");
        delete pList;
        return;
    }
    const int bDouble = IsDouble();
    for (int i = 0; i < pList->GetCount(); i++) {
        WPOILABEL* P = pList->Get(i);
        // A group's POIs show only while the scale does not exceed the group's zoom value.
        if (nScale > P->GetGroupZoom())
            continue;
        int32_t gx, gy;
        P->GetPosition(&gx, &gy);
        int x, y;
        if (!pMapLayer->GeoToScreen(&x, &y, gx, gy) || x < 0 || x >= W || y < nTopRow || y >= H)
            continue;
        // A POI that stands as a 3D model of its own is shown by the model alone, once the
        // scene holds it (the scene lists a node once however often it is handed over).
        if (P->pModel && pMapLayer->AddSceneNode(P->pModel))
            continue;
        // nId stays 0, so user POI icons compare equal and the stable sort keeps them in the order
        // of the container's list.
        MAPICON* pIcon = new MAPICON;
        pIcon->x = x;
        pIcon->y = y;
        pIcon->nKind = MAPICON::KIND_USERPOI;
        pIcon->pSprite = pSheet;
        pIcon->nPhase = int(P->nIcon);
        pIcon->bNear3D = pMapLayer->IsNear3DView();
        lMapIcons->Add(pIcon);
        x += bDouble ? 24 : 12;
        y += bDouble ? 10 : 5;
        if (P->szName && P->szName[0]) {
            LABELONSCREEN* L = new LABELONSCREEN;
            L->InitUserPoi(P, x, y);
            L->nSize = pProfile->nUserPoiFontSize * (bDouble ? 128 : 64);
            L->font = pFace;
            L->nColor = pProfile->nUserPoiColor;
            lbLabelOnScreen->Add(L);
        }
    }
    delete pList;
}

// Queues one row of icons per active traffic record. The sheet need not be loaded yet, because
// DrawIcons loads it when the first such icon is due, and rows partly off screen are left to the
// clipping of the blit.
void LABELRENDERER::CollectTrafficIcons()
{
    TRAFFICLOOKUP* pTraffic = GeoDBTrafficLookup();
    const int bDouble = IsDouble();
    const int n = pTraffic ? pTraffic->GetActiveRecordCount() : 0;
    for (int r = 0; r < n; r++) {
        int32_t gx = 0, gy = 0;
        int anCodes[5] = {};
        // A record at exactly 0, 0 is treated as having no position.
        if (!pTraffic->GetActiveRecord(r, &gx, &gy, anCodes) || (gx == 0 && gy == 0))
            continue;
        int x, y;
        if (!pMapLayer->GeoToScreen(&x, &y, gx, gy))
            continue;
        // The icons of all the record's event codes gather in one list, so they form a single row;
        // a code of 0 is an empty slot.
        valuelistof<int> lIcons;
        for (int c = 0; c < 5; c++)
            if (anCodes[c])
                pTraffic->GetEventIcons(anCodes[c], &lIcons);
        x += bDouble ? 32 : 16;
        y += bDouble ? 32 : 16;
        const int nStep = bDouble ? 32 : 16, nHalf = bDouble ? 16 : 8;
        for (int j = 0; j < lIcons.GetCount(); j++) {
            MAPICON* pIcon = new MAPICON;
            // Centres the row whatever its length. For a point at x = 100, not doubled, x is 116
            // here: one icon stands at 108, two at 100 and 116, three at 92, 108 and 124. These
            // are icon centres, as DrawIcons subtracts half the sprite size.
            pIcon->x = x + j * nStep - nHalf * lIcons.GetCount();
            pIcon->y = y;
            pIcon->nKind = MAPICON::KIND_TRAFFIC;
            pIcon->pSprite = pTmcSprite;
            pIcon->nPhase = lIcons[j];
            lMapIcons->Add(pIcon);
        }
    }
}

// Runs after all icons are collected and before labels are placed, since it marks labels as
// hidden. A weight of 0 means the icon was dropped or merged away; the passes below skip such
// icons, and the final loop draws the rest in sorted order, later ones on top.
void LABELRENDERER::DrawIcons()
{
    // The list owns its icons: they are reordered in place, never re-set.
    MAPICON** a = lMapIcons->pItems;
    const size_t nIcons = size_t(lMapIcons->GetCount());
    // Traffic comes first, then ordinary map POIs, user POIs and group-0 POIs. The thinning and
    // the icon limit both favour the front of this order. Stability keeps equal icons in
    // collection order, so the result does not flicker between equal choices.
    std::stable_sort(a, a + nIcons,
                     [](const MAPICON* x, const MAPICON* y) { return CompareRec24(*x, *y) < 0; });
    for (size_t i = 0; i < nIcons; i++)
        a[i]->nWeight = 1;
    const int bDouble = IsDouble();
    if (pMapLayer->GetDetailScale() >= LABEL_NEAR_SCALE) {
        // The distance is the sum of both axes. Icons of one traffic row are 16 apart, or 32
        // doubled, which is beyond the 8 or 16 here, so a row does not thin itself.
        const int nNear = bDouble ? 16 : 8;
        for (size_t i = 0; i < nIcons; i++)
            for (size_t k = 0; k < i; k++) {
                MAPICON* pi = a[i];
                MAPICON* pk = a[k];
                // Ordinary map POIs compete only with each other, and all other kinds among
                // themselves, so a map POI cannot push out a user POI or a traffic icon.
                if ((pi->nKind == MAPICON::KIND_MAPPOI) != (pk->nKind == MAPICON::KIND_MAPPOI) ||
                    !pi->nWeight || !pk->nWeight ||
                    std::abs(pi->x - pk->x) + std::abs(pi->y - pk->y) > nNear)
                    continue;
                // After the sort pk does not rank behind pi, so the later icon pi is dropped; when
                // both compare equal, pk goes and the later one stays.
                MAPICON* pDrop = CompareRec24(*pk, *pi) > 0   ? pk
                                 : CompareRec24(*pk, *pi) < 0 ? pi
                                                              : pk;
                pDrop->nWeight = 0;
                if (pDrop->pLabel)
                    pDrop->pLabel->label_type = LABELONSCREEN::eLabelType::hidden;
            }
    } else {
        const int nNear = bDouble ? 50 : 25;
        for (size_t i = 0; i < nIcons; i++)
            for (size_t k = 0; k < i; k++) {
                MAPICON* pi = a[i];
                MAPICON* pk = a[k];
                if (pi->nKind != MAPICON::KIND_MAPPOI || pk->nKind != MAPICON::KIND_MAPPOI ||
                    !pi->nWeight || !pk->nWeight || std::abs(pi->x - pk->x) > nNear ||
                    std::abs(pi->y - pk->y) > nNear)
                    continue;
                // Merges pk into pi at their weighted mean, so an icon that already stands for
                // several moves less: pk at 100 with weight 2 and pi at 118 with weight 1 give 106
                // and weight 3. The sum must be taken before either weight changes. The moved pi
                // is what the following comparisons see.
                const int w = pk->nWeight + pi->nWeight;
                pi->x = (pk->x * pk->nWeight + pi->x * pi->nWeight) / w;
                pi->y = (pk->y * pk->nWeight + pi->y * pi->nWeight) / w;
                pi->nWeight = w;
                pk->nWeight = 0;
                // A merged icon of differing phases falls back to phase 0, as no single one fits
                // the whole group.
                if (pi->nPhase != pk->nPhase)
                    pi->nPhase = 0;
            }
    }
    int nCounted = 0;
    for (size_t i = 0; i < nIcons; i++) {
        MAPICON* p = a[i];
        if (!p->nWeight)
            continue;
        // Ordinary map POIs are not counted. From the 32nd counted icon on, the icon is left out
        // together with its linked label; as counting precedes the sheet checks below, icons whose
        // sheet is unavailable use up places too.
        if (p->nKind != MAPICON::KIND_MAPPOI && ++nCounted > LABEL_MAX_ICONS) {
            if (p->pLabel)
                p->pLabel->label_type = LABELONSCREEN::eLabelType::hidden;
            continue;
        }
        ZQSPRITE* pSprite = p->pSprite;
        if (pSprite == pTmcSprite && !Ready(pTmcSprite, LABEL_TMC_FILE))
            continue;
        if (!pSprite || !pSprite->pBase || pSprite->SizeY <= 0)
            continue;
        const int nLast = pSprite->GetPhaseCount() - 1;
        // The unsigned comparison catches negative phases as well: with 8 phases nLast is 7, so 3
        // stays 3, while 9 and -1 both give 7.
        pSprite->SetPhase(unsigned(p->nPhase) < unsigned(nLast) ? p->nPhase : nLast);
        BlitIntoFrame(pMapLayer, pSprite, p->x - pSprite->SizeX / 2, p->y - pSprite->SizeY / 2);
    }
}
