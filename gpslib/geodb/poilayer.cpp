// The map POIs a file shows at a scale: the POI layer taken from the drawing style's label set,
// the road areas of a level that meet a box, and the POIs of those areas inside it.
#include "gpslib/geodb/poilayer.h"

#include "gpslib/geodb/areatree.h"
#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/visualconfig.h"

bool POILAYER::IsLevelShown(int nLevel) const
{
    return pSet && nLevel >= 0 && nLevel < POILAYER_LEVELS && pSet->anBlocks[nLevel] != 0;
}

bool POILAYER::ShowsType(int nGroup, int nSubgroup) const
{
    if (!pSet || !pStyle)
        return false;
    for (int k = 0; k < pSet->lPoiStyles.GetCount(); k++) {
        const int nIdx = pSet->lPoiStyles[k];
        if (nIdx >= pStyle->lPoiLabelStyles.GetCount())
            continue;
        const POILABELSTYLE* s = pStyle->lPoiLabelStyles[nIdx];
        if (s->nGroup == nGroup && (s->nSubgroup == -1 || s->nSubgroup == nSubgroup))
            return true;
    }
    return false;
}

bool DBFile::GetPoiLayer(int32_t nScale, POILAYER* pLayer) const
{
    *pLayer = POILAYER();
    const LABELSET* pSet = FindLabelSet(nScale);
    if (!pSet || !pStyle)
        return false;
    pLayer->pStyle = pStyle;
    pLayer->pSet = pSet;
    return true;
}

void GEODB::EnumPoiAreas(DBFile* pFile, const GEOCOORD& nw, const GEOCOORD& se, int nLevel,
                         AREAENUMERATOR* pReceiver)
{
    // A style may name a level the map lacks; asking its tree would report the map corrupt.
    DECODEHELPER* pHelper = GetDecodeHelper(pFile->nFileNumber);
    if (!pHelper)
        return;
    const bool bHasLevel = nLevel >= 0 && nLevel + 1 < pHelper->lTreeOffsets.GetCount();
    ReleaseObject(pHelper);
    if (bHasLevel)
        EnumLevelAreas(pFile, nw, se, DWORD(nLevel), pReceiver);
}

namespace
{

// The areas of one level in the order the tree gives them, each once.
class POIAREAS : public AREAENUMERATOR
{
public:
    void OnArea(GEODB*, DBFile*, const AREATREENODE* pLeaf, int32_t, int32_t, int32_t,
                int32_t) override
    {
        if (pLeaf->index == 0)
            return;
        for (int i = 0; i < lAreas.GetCount(); i++)
            if (lAreas[i] == DWORD(pLeaf->index))
                return;
        lAreas.Add(DWORD(pLeaf->index));
    }
    valuelistof<DWORD> lAreas;
};

bool Inside(const GFXPOI& p, const GEOCOORD& nw, const GEOCOORD& se)
{
    return p.x >= nw.gpHorizontal && p.x <= se.gpHorizontal && p.y <= nw.gpVertical &&
           p.y >= se.gpVertical;
}

} // namespace

int CollectMapPois(DBFile* pFile, const POILAYER& layer, const GEOCOORD& nw, const GEOCOORD& se,
                   valuelistof<MAPPOIHIT>* pHits)
{
    GEODB* pDB = pFile->pGeoDB;
    int nAreas = 0;
    for (int nLevel = POILAYER_LEVELS - 1; nLevel >= 0; nLevel--) {
        if (!layer.IsLevelShown(nLevel))
            continue;
        POIAREAS areas;
        pDB->EnumPoiAreas(pFile, nw, se, nLevel, &areas);
        for (int a = 0; a < areas.lAreas.GetCount(); a++) {
            const DWORD nArea = areas.lAreas[a];
            AREAGFXDESC* pGfx = pDB->GetGfxArea(pFile->nFileNumber, nArea);
            if (!pGfx)
                continue;
            nAreas++;
            for (int i = 0; i < pGfx->GetPoiCount(); i++) {
                const GFXPOI& p = *pGfx->GetPoi(i);
                if (p.nGroupId == POIGROUP_NODATA || !Inside(p, nw, se) ||
                    !layer.ShowsType(p.nGroupId, p.nSubGroup))
                    continue;
                MAPPOIHIT hit = {pFile->nFileNumber, nArea << 16 | DWORD(i), p};
                pHits->Add(hit);
            }
            pDB->ReleaseObject(pGfx);
        }
    }
    return nAreas;
}
