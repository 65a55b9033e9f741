/*
 * Finds the nearest POIs by reading index leaves in order of their least possible distance. Query
 * copies its input and builds the sorted work list at once; Step then reads one leaf per call and
 * merges its hits into the result. A full result lowers the limit, which both ends the walk early
 * and narrows the factory's filter for later leaves.
 */
#include "gpslib/poimanager/querymgrpoi.h"

#include "gpslib/geodb/dbfile.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/geodb/indexquery.h"
#include "gpslib/geodb/mapdirectory.h"
#include "gpslib/geodb/searchindex.h"
#include "lumora/base/libc/zqstring.h"

#include <algorithm>
#include <vector>

namespace
{

// Beyond this radius the square's corners could leave the map units' range near the poles, so
// the whole world is the square; the leaves' distances still order and bound the search.
const DWORD QUERYMGR_BOX_LIMIT = 1000000; // metres

} // namespace

QUERYMGR_POI* QUERYMGR_POI::Query(const textlistof<char16_t>* pWords,
                                  const valuelistof<POIQUERYRANGE>& lRanges,
                                  const POIRECORDLISTFACTORY& factory, int bListAll)
{
    ZQASSERT2(factory.nFilterType & POI_RECORDLISTFACTORYFILTER_DISTANCE,
              "pRecFactory->nFilterType & POI_RECORDLISTFACTORYFILTER_DISTANCE", nullptr);
    QUERYMGR_POI* p = new QUERYMGR_POI;
    p->factory = factory;
    // The copy must not hold on to the caller's list; Begin sets the target.
    p->factory.pTarget = nullptr;
    p->nRadius = factory.nRadius;
    p->bListAll = bListAll;
    for (int i = 0; pWords && i < pWords->GetCount(); i++)
        p->lWords.Add(WStrDup((*pWords)[i]));
    for (int i = 0; i < lRanges.GetCount(); i++)
        p->lRanges.Add(lRanges[i]);
    p->BuildWorkList();
    return p;
}

QUERYMGR_POI::~QUERYMGR_POI()
{
    delete pResult;
}

void QUERYMGR_POI::BuildWorkList()
{
    GEOPROJ proj;
    proj.SetOrigin(factory.centre.gpHorizontal, factory.centre.gpVertical);
    GEOCOORD nw(INT32_MIN, INT32_MAX), se(INT32_MAX, INT32_MIN);
    // A radius of 5000 gives corners at (-5000, 5000) and (5000, -5000) metres from the centre.
    // The limit also keeps the cast to int32_t in range.
    if (nRadius <= QUERYMGR_BOX_LIMIT) {
        const int32_t r = int32_t(nRadius);
        proj.FromMeters(-r, r, &nw);
        proj.FromMeters(r, -r, &se);
    }
    std::vector<POIWORKENTRY> aWork;
    for (int i = 0; i < lRanges.GetCount(); i++) {
        const POIQUERYRANGE& range = lRanges[i];
        GEODB* pDB = range.pFile->pGeoDB;
        INDEXSET* pSet = pDB->GetIndexSet(range.pFile->nFileNumber);
        if (!pSet)
            continue;
        valuelistof<INDEXSETHIT> lLeaves;
        pSet->QueryBox(&lLeaves, proj, nw, se);
        pDB->ReleaseObject(pSet);
        for (int n = 0; n < lLeaves.GetCount(); n++) {
            const INDEXSETHIT& leaf = lLeaves[n];
            // A map given in two parts has a leaf listed once per part that finds it, with that
            // part's number range.
            aWork.push_back({range.pFile->nFileNumber, range.pFile, int(leaf.nRecord), leaf.nw,
                             leaf.se, leaf.nDistance, range.nFirst, range.nEnd});
        }
    }
    // Step relies on this order to stop at the first leaf beyond the limit. Leaves at equal
    // distance, such as several at 0, keep the order of the parts.
    std::stable_sort(aWork.begin(), aWork.end(), [](const POIWORKENTRY& a, const POIWORKENTRY& b) {
        return a.nLeast < b.nLeast;
    });
    for (const POIWORKENTRY& e : aWork)
        lWork.Add(e);
}

bool QUERYMGR_POI::Step()
{
    if (nNext >= lWork.GetCount())
        return false;
    const POIWORKENTRY& entry = lWork[nNext];
    // With a limit of 1200 a leaf at 1200 is still read and one at 1201 ends the search. nNext
    // stays put, so further calls return false too.
    if (entry.nLeast > nLimit)
        return false; // every later leaf is at least as far as this one
    factory.nRangeFirst = entry.nFirst;
    factory.nRangeEnd = entry.nEnd;
    RECORDLIST* pHits = QueryIndex(lWords.GetCount() ? &lWords : nullptr, entry.pFile,
                                   IndexId(INDEXFAMILY_SET, DWORD(entry.nBlock)),
                                   entry.pFile->pPoiTable, &factory, bListAll, 0);
    if (pHits && pHits->GetCount()) {
        pHits->Sort();
        pHits->Truncate(RECORDLIST_MAX_HITS);
        pHits->SetFile(entry.nFile);
    }
    if (!pResult) {
        pResult = pHits;
    } else if (pHits) {
        pResult->Append(pHits);
        delete pHits;
        pResult->Sort();
        pResult->Truncate(RECORDLIST_MAX_HITS);
    }
    // A shorter result leaves the limit alone, since a POI anywhere within the radius may still
    // belong in it.
    if (pResult && pResult->GetCount() == RECORDLIST_MAX_HITS) {
        nLimit = (*pResult)[RECORDLIST_MAX_HITS - 1].nKey;
        factory.nRadius = nLimit; // later leaves only add nearer POIs
    }
    nNext++;
    return true;
}
