/*
 * Starts POI searches and builds the category trees they select from. Search runs the user POI
 * part to its end at once; for map POIs it chains filter, tree and query manager and leaves the
 * manager in the result set for the caller to drive. Both parts travel in one POIRESULTSET, the
 * user hits in pUserHits and the map part as the manager. Filter and tree live only for the call,
 * while the set passes to the caller, who deletes it.
 */
#include "gpslib/poimanager/poimanager.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexer.h"
#include "gpslib/geodb/poidata.h"
#include "gpslib/poimanager/poicategorytree.h"
#include "gpslib/poimanager/poifilter.h"
#include "gpslib/poimanager/querymgrpoi.h"
#include "gpslib/poimanager/userpoi/poicontainer.h"
#include "gpslib/search/recordlist.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <vector>

// ---- POIRESULTSET ------------------------------------------------------------------------

POIRESULTSET::~POIRESULTSET()
{
    // With bOwns at 0 the lists and the manager are left to another owner.
    if (!bOwns)
        return;
    delete pResult;
    delete pUserHits;
    delete pQueryMgr;
}

int POIRESULTSET::GetCount() const
{
    return pResult ? pResult->GetCount() : 0;
}

QUERYMGR_POI* POIRESULTSET::SetQueryManager(QUERYMGR_POI* p)
{
    // The old manager is not deleted here, so a caller that replaces one has to delete the answer.
    QUERYMGR_POI* pOld = pQueryMgr;
    pQueryMgr = p;
    return pOld;
}

RECORDLIST* POIRESULTSET::SetResult(RECORDLIST* p)
{
    RECORDLIST* pOld = pResult;
    pResult = p;
    return pOld;
}

QUERYMGR_POI* POIRESULTSET::DetachQueryManager()
{
    return SetQueryManager(nullptr);
}

RECORDLIST* POIRESULTSET::DetachResult()
{
    return SetResult(nullptr);
}

// ---- Searches ------------------------------------------------------------------------------

POIRESULTSET* POIMANAGER::Search(DWORD nFlags, const textlistof<char16_t>* pWords, int nCategory,
                                 int nGroup, const char16_t* pBrand, int32_t x, int32_t y,
                                 int32_t nRadius, const listof<DBFile>* plFiles)
{
    const bool bAll = nCategory == -1;
    POIRESULTSET* pUser = nullptr;
    if (bAll || nCategory == POISEARCH_USERPOIS)
        pUser = SearchUserPois(nFlags, pWords, nGroup, x, y, nRadius);
    POIRESULTSET* pSet = nullptr;
    if (nCategory == POISEARCH_USERPOIS)
        pSet = new POIRESULTSET;
    else
        pSet = SearchMapPois(nFlags, pWords, nCategory, bAll ? -1 : nGroup, bAll ? nullptr : pBrand,
                             x, y, nRadius, plFiles);
    if (pUser) {
        // Detaching clears pUser's own pointer, so deleting pUser leaves the hits alive for pSet.
        pSet->pUserHits = pUser->DetachResult();
        delete pUser;
    }
    // The set goes out with no result list, so GetCount answers 0 until one is set.
    delete pSet->SetResult(nullptr);
    return pSet;
}

POIRESULTSET* POIMANAGER::SearchMapPois(DWORD nFlags, const textlistof<char16_t>* pWords,
                                        int nCategory, int nGroup, const char16_t* pBrand,
                                        int32_t x, int32_t y, int32_t nRadius,
                                        const listof<DBFile>* plFiles)
{
    if (nCategory == POISEARCH_USERPOIS)
        return new POIRESULTSET;
    POIFILTER* pFilter =
        plFiles && plFiles->GetCount() ? new POIFILTER(plFiles) : new POIFILTER(x, y, nRadius);
    // The caller's flags and centre replace what the constructor set, even for given maps, where
    // the centre would be the current position.
    pFilter->nFlags = nFlags;
    pFilter->nCategory = nCategory;
    pFilter->nGroup = nGroup;
    pFilter->pBrand = pBrand;
    pFilter->centre = GEOCOORD(x, y);
    if (nCategory != -1 || nGroup != -1 || (pBrand && pBrand[0]))
        pFilter->nFlags |= POI_RECORDLISTFACTORYFILTER_RANGE;
    // Without a radius (the city search asks for none) the search is bounded by the farthest
    // distance a POI can be measured at; the 300 nearest still end it early.
    pFilter->nFlags |= POI_RECORDLISTFACTORYFILTER_DISTANCE;
    // The maps were already chosen in the constructor, from the caller's radius, so this value
    // bounds only the distance. A radius of 0 without given maps thus takes every detail map and
    // measures up to POI_FAR_METRES.
    pFilter->nRadius = nRadius > 0 ? nRadius : POI_FAR_METRES;
    pFilter->pWords = pWords;
    // Every category searches whole maps: the maps' structures are not needed for that.
    POICATEGORYTREE* pTree =
        nCategory == -1 ? new POICATEGORYTREE : BuildCategoryTreeForFilter(*pFilter);
    POIRESULTSET* pSet = pTree->Query(*pFilter);
    delete pTree;
    delete pFilter;
    return pSet;
}

namespace
{

// Name order: codes compared as unsigned numbers, a prefix first, a name without codes first.
bool ByCollation(const USERPOIRECORD& a, const USERPOIRECORD& b)
{
    return CompareCodes(a.pCollation, b.pCollation) < 0;
}

} // namespace

POIRESULTSET* POIMANAGER::SearchUserPois(DWORD nFlags, const textlistof<char16_t>* pWords,
                                         intptr_t nGroup, int32_t x, int32_t y, int32_t nRadius)
{
    POIRESULTSET* pSet = new POIRESULTSET;
    // The list is made before the container is checked, so the result is never null, only empty.
    pSet->pResult = new RECORDLIST;
    if (!thePOIContainer)
        return pSet;
    // The container's word match looks at the first 20 words; more are never handed to it.
    textlistof<char16_t> lFirst;
    // Of 25 words the first 20 are copied, and the rest do not narrow the search.
    for (int i = 0; pWords && i < pWords->GetCount() && i < POISEARCH_MAX_WORDS; i++)
        lFirst.Add(WStrDup((*pWords)[i]));
    valuelistof<USERPOIRECORD> lFound;
    thePOIContainer->SearchLabels(lFound, int(nFlags), x, y, nRadius, POIGROUPID(nGroup), &lFirst);
    std::vector<USERPOIRECORD> aFound;
    for (int i = 0; i < lFound.GetCount(); i++)
        aFound.push_back(lFound[i]);
    // The sort is stable, so equal names keep the order the container gave; without the flag that
    // order stands for all hits.
    if (nFlags & POISEARCH_BYNAME)
        std::stable_sort(aFound.begin(), aFound.end(), ByCollation);
    for (USERPOIRECORD& r : aFound) {
        RECORDLISTREC hit = {};
        hit.nId = DWORD(r.nObjectId);
        hit.nKey = DWORD(r.nSortKey);
        hit.nFile = POISEARCH_USERPOIFILE;
        pSet->pResult->Add(hit);
        // The collation codes are freed only now because the sort above reads them.
        ZQFree(r.pCollation);
        r.pCollation = nullptr;
    }
    return pSet;
}

// ---- Category trees ------------------------------------------------------------------------

// One map file's POI structure and brands into the tree.
static void AddFileToTree(POICATEGORYTREE* pTree, GEODB* pDB, int f)
{
    // The tree copies ranges and names, so both objects can go back to the database once AddFile
    // returns.
    POISTRUCTURE* pStructure = pDB->GetPoiStructure(f);
    POIBRANDTABLE* pBrands = pDB->GetPoiBrands(f);
    pTree->AddFile(pStructure, pBrands, f);
    if (pBrands)
        pDB->ReleaseObject(pBrands);
    if (pStructure)
        pDB->ReleaseObject(pStructure);
}

POICATEGORYTREE* POIMANAGER::BuildCategoryTree(GEODB* pDB)
{
    if (!pDB)
        pDB = theGeoDB;
    POICATEGORYTREE* pTree = new POICATEGORYTREE(pDB);
    for (int f = 0; pDB && f < pDB->lDBFiles.GetCount(); f++) {
        AddFileToTree(pTree, pDB, f);
    }
    pTree->Finish();
    return pTree;
}

POICATEGORYTREE* POIMANAGER::BuildCategoryTreeAround(int32_t x, int32_t y, int32_t nRadius,
                                                     GEODB* pDB)
{
    POIFILTER filter(x, y, nRadius, pDB);
    return BuildCategoryTreeForFilter(filter, pDB);
}

POICATEGORYTREE* POIMANAGER::BuildCategoryTreeForFilter(const POIFILTER& filter, GEODB* pDB)
{
    if (!pDB)
        pDB = theGeoDB;
    POICATEGORYTREE* pTree = new POICATEGORYTREE(pDB);
    // Only the filter's maps count here; its category, group and brand are not applied, so the
    // tree holds whatever categories those maps have.
    const listof<DBFile>* plFiles = filter.GetFiles();
    for (int i = 0; pDB && plFiles && i < plFiles->GetCount(); i++) {
        // The tree needs the position in the database, not in the filter's list: the filter's
        // first map may be the database's eighth, and then f is 7.
        const int f = pDB->GetFileIndex(plFiles->Get(i));
        AddFileToTree(pTree, pDB, f);
    }
    pTree->Finish();
    return pTree;
}
