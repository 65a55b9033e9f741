// The POI name search: leaf by leaf through each map's index set, nearest leaves first.
#include "gpslib/geodb/poisearch.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"

#include <algorithm>
#include <vector>

// Walks groups, then subgroups, then brands, and overwrites the range at each finer match. The
// outputs hold only when the answer is true: with an unknown brand they are left at the subgroup's
// range.
bool PoiNumberRange(DBFile* pFile, const POISEARCHREQUEST& req, DWORD* pLow, DWORD* pHigh)
{
    *pLow = 0, *pHigh = 0xFFFFFFFF;
    if (req.nGroup < 0)
        return true;
    GEODB* pDB = pFile->pGeoDB;
    POISTRUCTURE* pStructure = pDB->GetPoiStructure(pFile->nFileNumber);
    if (!pStructure)
        return false;
    bool bFound = false;
    for (int g = 0; g < pStructure->lGroups.GetCount() && !bFound; g++) {
        const POIGROUP* pGroup = pStructure->lGroups[g];
        if (pGroup->nGroupID != req.nGroup)
            continue;
        // The high end is one past the last number: first 5 and count 7 give [5, 12).
        if (req.nSubgroup < 0) {
            *pLow = pGroup->nFirst, *pHigh = pGroup->nFirst + pGroup->nCount;
            bFound = true;
            break;
        }
        for (int s = 0; s < pGroup->lSubGroups.GetCount() && !bFound; s++) {
            const POISUBGROUP* pSub = pGroup->lSubGroups[s];
            if (pSub->nSubGroupID != req.nSubgroup)
                continue;
            *pLow = pSub->nFirst, *pHigh = pSub->nFirst + pSub->nCount;
            bFound = true;
            if (!req.pBrand || !req.pBrand[0])
                break;
            // Brand i of the group and subgroup's list owns brand range i.
            bFound = false;
            POIBRANDTABLE* pBrands = pDB->GetPoiBrands(pFile->nFileNumber);
            const POIBRANDSET* pSet =
                pBrands ? pBrands->Find(WORD(req.nGroup), WORD(req.nSubgroup)) : nullptr;
            // Bounded by both lists, since a brand without a range has no numbers to search.
            for (int b = 0; pSet && b < pSet->lPairs.GetCount() &&
                            b < pSub->lBrandRanges.GetCount() && !bFound;
                 b++) {
                const POIBRANDPAIR& pair = pSet->lPairs[b];
                if (pair.pName && ZQStrCmpW(pair.pName, req.pBrand) == 0) {
                    const POIRANGE& r = pSub->lBrandRanges[b];
                    *pLow = r.nFirst, *pHigh = r.nFirst + r.nCount;
                    bFound = true;
                }
            }
            if (pBrands)
                pDB->ReleaseObject(pBrands);
        }
    }
    pDB->ReleaseObject(pStructure);
    return bFound;
}

namespace
{

const DWORD POISEARCH_BOX_LIMIT = 1000000; // metres

// Reads one map's leaves into the hits, nearest leaf first.
void SearchFile(DBFile* pFile, const textlistof<char16_t>* pWords, const POISEARCHREQUEST& req,
                DWORD* pRadius, RECORDLIST* pHits)
{
    // A map without the wanted group, subgroup or brand adds no hits and leaves the radius as it
    // is.
    DWORD nLow, nHigh;
    if (!PoiNumberRange(pFile, req, &nLow, &nHigh))
        return;
    GEODB* pDB = pFile->pGeoDB;
    INDEXSET* pSet = pDB->GetIndexSet(pFile->nFileNumber);
    if (!pSet)
        return;
    POIRECORDFACTORY prepared;
    prepared.point = req.centre;
    prepared.nFilterType = POI_RECORDLISTFACTORYFILTER_DISTANCE;
    // Without a group every number counts, so the range filter stays off.
    if (req.nGroup >= 0) {
        prepared.nFilterType |= POI_RECORDLISTFACTORYFILTER_IDRANGE;
        prepared.nLow = nLow, prepared.nHigh = nHigh;
    }
    GEOPROJ proj;
    proj.SetOrigin(req.centre.gpHorizontal, req.centre.gpVertical);
    GEOCOORD nw(INT32_MIN, INT32_MAX), se(INT32_MAX, INT32_MIN);
    // Leaves beyond a radius are skipped by their distance; the box only spares the test of
    // far leaves, and beyond 1000 km (where a box's corners could leave the map units' range
    // near the poles) the whole map is the box.
    if (*pRadius <= POISEARCH_BOX_LIMIT) {
        // The cast cannot overflow, as the radius is at most 1000000 here.
        const int32_t r = int32_t(*pRadius);
        proj.FromMeters(-r, r, &nw);
        proj.FromMeters(r, -r, &se);
    }
    valuelistof<INDEXSETHIT> lLeaves;
    pSet->QueryBox(&lLeaves, proj, nw, se);
    pDB->ReleaseObject(pSet);
    std::vector<INDEXSETHIT> aLeaves;
    for (int i = 0; i < lLeaves.GetCount(); i++)
        aLeaves.push_back(lLeaves[i]);
    // The loop below stops at the first leaf that is too far, which is right only in order of
    // distance; the sort is stable, so leaves at equal distance keep the order of the query.
    std::stable_sort(
        aLeaves.begin(), aLeaves.end(),
        [](const INDEXSETHIT& a, const INDEXSETHIT& b) { return a.nDistance < b.nDistance; });
    for (const INDEXSETHIT& leaf : aLeaves) {
        // A leaf exactly at the radius is still read.
        if (leaf.nDistance > *pRadius)
            break;
        // A new copy for each leaf takes the radius as it stands now, which earlier leaves may
        // have reduced.
        POIRECORDFACTORY factory = prepared;
        factory.nRadius = *pRadius;
        RECORDLIST* pFound = QueryIndex(pWords, pFile, IndexId(INDEXFAMILY_SET, leaf.nRecord),
                                        pFile->pPoiTable, &factory, 1, 0);
        pHits->Append(pFound);
        delete pFound;
        // Sorting must come before the cut, so that the farthest hits are the ones dropped. With a
        // radius of 5000 and the 300th hit at 1200 m, the radius becomes 1200 and a leaf 1300 m
        // away ends the loop.
        pHits->Sort();
        pHits->Truncate(POISEARCH_MAX_HITS);
        if (pHits->GetCount() == POISEARCH_MAX_HITS)
            *pRadius = std::min(*pRadius, (*pHits)[POISEARCH_MAX_HITS - 1].nKey);
    }
}

} // namespace

// One radius and one hit list run through all maps, so a list filled by one map also spares far
// leaves of the next. The caller deletes the list.
RECORDLIST* SearchMapPois(const textlistof<char16_t>* pWords, const POISEARCHREQUEST& req)
{
    RECORDLIST* pHits = new RECORDLIST;
    // Zero means no limit and becomes the largest DWORD, so that the comparisons need no special
    // case.
    DWORD nRadius = req.nRadius ? req.nRadius : 0xFFFFFFFF;
    if (req.plFiles) {
        for (int i = 0; i < req.plFiles->GetCount(); i++)
            SearchFile(req.plFiles->Get(i), pWords, req, &nRadius, pHits);
    } else if (theGeoDB) {
        for (int i = 0; i < theGeoDB->lDBFiles.GetCount(); i++)
            SearchFile(theGeoDB->lDBFiles[i], pWords, req, &nRadius, pHits);
    }
    return pHits;
}
