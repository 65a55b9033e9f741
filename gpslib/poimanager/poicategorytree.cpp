/*
 * Joins the POI number ranges of several maps under shared category, group and brand nodes, then
 * turns a filter's choice into a query manager over the matching ranges. AddFile runs per map and
 * finds or creates the nodes by id or brand name; Finish must follow the last map, because it
 * drops brand lists that a later map could still extend. The ranges refer to maps by position in
 * the database's file list, so a tree holds good only while that list keeps its order.
 */
#include "gpslib/poimanager/poicategorytree.h"

#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/poimanager/poifilter.h"
#include "gpslib/poimanager/poimanager.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

POIBRAND::POIBRAND(const char16_t* pBrandName)
{
    ZQASSERT2(pBrandName, "_pName", nullptr);
    ZQASSERT2(pBrandName[0], "wcslen(_pName)", nullptr);
    pName = WStrDup(pBrandName);
}

POIBRAND::~POIBRAND()
{
    ZQFree(pName);
}

POIBRAND* POIGROUPNODE::FindBrand(const char16_t* pName) const
{
    for (int i = 0; i < lBrands.GetCount(); i++)
        if (ZQStrCmpW(lBrands[i]->pName, pName) == 0)
            return lBrands[i];
    return nullptr;
}

void POIGROUPNODE::AddFile(int32_t nFirst, int32_t nCount,
                           const valuelistof<POITREERANGE>& lBrandRanges, const POIBRANDSET* pNames,
                           int nFile)
{
    // A map without brands for this group puts the group's whole range under Other, so its POIs
    // stay reachable by brand when another map does name brands. First POI 10 and count 5 in map 0
    // give Other the range {0, 10, 5}.
    if (lBrandRanges.GetCount() == 0) {
        POIBRAND* pOther = FindBrand(POIBRAND_OTHER);
        if (!pOther)
            lBrands.Add(pOther = new POIBRAND(POIBRAND_OTHER));
        pOther->lRanges.Add({nFile, nFirst, nCount});
    }
    for (int i = 0; i < lBrandRanges.GetCount(); i++) {
        // A brand the map names nothing for (incomplete data) joins the POIs without brand.
        const char16_t* pName = nullptr;
        // Names pair with ranges by position, so the two lists must share one order; a range past
        // the end of the names falls to Other.
        if (pNames && i < pNames->lPairs.GetCount())
            pName = pNames->lPairs[i].pName;
        if (!pName || !pName[0])
            pName = POIBRAND_OTHER;
        // Looking up first keeps one entry per name: two unnamed brands of one map end as two
        // ranges of the same Other.
        POIBRAND* pBrand = FindBrand(pName);
        if (!pBrand)
            lBrands.Add(pBrand = new POIBRAND(pName));
        pBrand->lRanges.Add(lBrandRanges[i]);
    }
    // The group's full range is kept apart from the brands, so a query without a brand still
    // covers the whole group after Finish has dropped its brand list.
    lRanges.Add({nFile, nFirst, nCount});
}

void POIGROUPNODE::Finish()
{
    if (lBrands.GetCount() == 1 && ZQStrCmpW(lBrands[0]->pName, POIBRAND_OTHER) == 0)
        lBrands.Clear();
}

POIGROUPNODE* POICATEGORYNODE::FindGroup(int nGroupId) const
{
    for (int i = 0; i < lGroups.GetCount(); i++)
        if (lGroups[i]->nGroup == nGroupId)
            return lGroups[i];
    return nullptr;
}

POICATEGORYTREE::POICATEGORYTREE(GEODB* pGeoDB) : pDB(pGeoDB ? pGeoDB : theGeoDB) {}

POICATEGORYNODE* POICATEGORYTREE::FindCategory(int nCategoryId) const
{
    for (int i = 0; i < lNodes.GetCount(); i++)
        if (lNodes[i]->nCategory == nCategoryId)
            return lNodes[i];
    return nullptr;
}

void POICATEGORYTREE::AddFile(const POISTRUCTURE* pStructure, const POIBRANDTABLE* pBrands,
                              int nFile)
{
    for (int c = 0; pStructure && c < pStructure->lGroups.GetCount(); c++) {
        const POIGROUP* pCat = pStructure->lGroups[c];
        POICATEGORYNODE* pNode = FindCategory(pCat->nGroupID);
        if (!pNode)
            lNodes.Add(pNode = new POICATEGORYNODE(pCat->nGroupID));
        for (int g = 0; g < pCat->lSubGroups.GetCount(); g++) {
            const POISUBGROUP* pSub = pCat->lSubGroups[g];
            POIGROUPNODE* pGroup = pNode->FindGroup(pSub->nSubGroupID);
            if (!pGroup)
                pNode->lGroups.Add(pGroup = new POIGROUPNODE(pSub->nSubGroupID, pCat->nGroupID));
            // The map's own brand ranges do not say which map they belong to, so nFile is added
            // here before ranges of several maps share a list.
            valuelistof<POITREERANGE> lBrandRanges;
            for (int b = 0; b < pSub->lBrandRanges.GetCount(); b++)
                lBrandRanges.Add({nFile, int32_t(pSub->lBrandRanges[b].nFirst),
                                  int32_t(pSub->lBrandRanges[b].nCount)});
            const POIBRANDSET* pNames =
                pBrands ? pBrands->Find(WORD(pCat->nGroupID), WORD(pSub->nSubGroupID)) : nullptr;
            pGroup->AddFile(int32_t(pSub->nFirst), int32_t(pSub->nCount), lBrandRanges, pNames,
                            nFile);
        }
        pNode->lRanges.Add({nFile, int32_t(pCat->nFirst), int32_t(pCat->nCount)});
    }
}

void POICATEGORYTREE::Finish()
{
    for (int c = 0; c < lNodes.GetCount(); c++)
        for (int g = 0; g < lNodes[c]->lGroups.GetCount(); g++)
            lNodes[c]->lGroups[g]->Finish();
}

listof<POIBRAND>* POICATEGORYTREE::FindBrands(int nCategoryId, int nGroupId) const
{
    // An unknown category or group gives null, while a known group whose brands were dropped gives
    // an empty list; callers meet both.
    POICATEGORYNODE* pNode = FindCategory(nCategoryId);
    POIGROUPNODE* pGroup = pNode ? pNode->FindGroup(nGroupId) : nullptr;
    return pGroup ? &pGroup->lBrands : nullptr;
}

namespace
{

// A query manager over the ranges, set up from the filter.
QUERYMGR_POI* QueryRanges(GEODB* pDB, const POIFILTER& filter,
                          const valuelistof<POITREERANGE>& lRanges, bool bRange = true)
{
    valuelistof<POIQUERYRANGE> lParts;
    for (int i = 0; i < lRanges.GetCount(); i++) {
        const POITREERANGE& r = lRanges[i];
        if (r.nFile < 0 || r.nFile >= pDB->lDBFiles.GetCount())
            continue;
        // The query takes first and end instead of first and count: first 10, count 5 becomes 10
        // to 15.
        lParts.Add({pDB->lDBFiles[r.nFile], r.nFirst, r.nFirst + r.nCount});
    }
    POIRECORDLISTFACTORY factory;
    factory.centre = filter.centre;
    factory.nRadius = DWORD(filter.nRadius);
    factory.nFilterType = filter.nFlags;
    // Whole-map parts run from 0 to 0 and only name their file, so the range filter has to be off
    // for them, even if the filter asked for it.
    if (!bRange)
        factory.nFilterType &= ~DWORD(POI_RECORDLISTFACTORYFILTER_RANGE);
    return QUERYMGR_POI::Query(filter.pWords, lParts, factory, 1);
}

} // namespace

POIRESULTSET* POICATEGORYTREE::Query(const POIFILTER& filter) const
{
    POIRESULTSET* pSet = new POIRESULTSET;
    if (!pDB)
        return pSet;
    if (filter.nCategory == -1) {
        valuelistof<POITREERANGE> lAll;
        const listof<DBFile>* plFiles = filter.GetFiles();
        for (int i = 0; plFiles && i < plFiles->GetCount(); i++)
            lAll.Add({pDB->GetFileIndex(plFiles->Get(i)), 0, 0});
        pSet->SetQueryManager(QueryRanges(pDB, filter, lAll, false));
        return pSet;
    }
    const POICATEGORYNODE* pNode = FindCategory(filter.nCategory);
    if (!pNode)
        return pSet;
    if (filter.nGroup == -1) {
        pSet->SetQueryManager(QueryRanges(pDB, filter, pNode->lRanges));
        return pSet;
    }
    const POIGROUPNODE* pGroup = pNode->FindGroup(filter.nGroup);
    if (!pGroup)
        return pSet;
    if (filter.pBrand && filter.pBrand[0]) {
        // An unknown brand leaves the set without a query manager; it does not widen the search to
        // the group.
        const POIBRAND* pBrand = pGroup->FindBrand(filter.pBrand);
        if (pBrand)
            pSet->SetQueryManager(QueryRanges(pDB, filter, pBrand->lRanges));
        return pSet;
    }
    pSet->SetQueryManager(QueryRanges(pDB, filter, pGroup->lRanges));
    return pSet;
}
