// The controller's avoided roads: the per-file tables the route search consults, and the
// mapping between the base main roads and the R2 level above them. A junction with an R2
// twin stands for the base junction on the R2 level, and an R2 segment for the chain of base
// main-road segments between two such junctions; its connections come in the order of the
// base junction's main-road connections.
#include "gpslib/algorithm/restriction.h"

#include "gpslib/algorithm/algorithm.h"
#include "gpslib/algorithm/routecheck.h"
#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/decodehelper.h"
#include "gpslib/geodb/geodb.h"

#include <algorithm>

void RESTRICTIONTABLE::Allocate()
{
    ROUTE_CHECK(lpRestrictedJunctions == nullptr, u"lpRestrictedJunctions == NULL");
    ROUTE_CHECK(lpRestrictedSegments == nullptr, u"lpRestrictedSegments == NULL");
    lpRestrictedJunctions = new int[size_t(nRestrictedJunctions)];
    lpRestrictedSegments = new int[size_t(nRestrictedSegments)];
}

void RESTRICTIONTABLE::Free()
{
    delete[] lpRestrictedJunctions;
    delete[] lpRestrictedSegments;
    lpRestrictedJunctions = lpRestrictedSegments = nullptr;
    nRestrictedJunctions = nRestrictedSegments = 0;
}

namespace
{

// A map object that a function was handed or fetched itself; what it fetched goes back when
// it is done.
template <class T> struct HELDOBJECT {
    HELDOBJECT(T* pGiven, T* (*pfnFetch)(int, DWORD), int nFile, DWORD nIndex)
        : p(pGiven), bOwned(pGiven == nullptr)
    {
        if (bOwned)
            p = pfnFetch(nFile, nIndex);
    }
    ~HELDOBJECT()
    {
        if (bOwned && p)
            theGeoDB->ReleaseObject(p);
    }
    HELDOBJECT(const HELDOBJECT&) = delete;
    HELDOBJECT& operator=(const HELDOBJECT&) = delete;
    T* p;
    bool bOwned;
};

DECODEHELPER* FetchHelper(int nFile, DWORD /*nIndex*/)
{
    DECODEHELPER* p = theGeoDB->GetDecodeHelper(nFile);
    ROUTE_CHECK(p != nullptr, u"pDecodeHelper");
    return p;
}

AREA* FetchArea(int nFile, DWORD nArea)
{
    AREA* p = theGeoDB->GetArea(nFile, nArea);
    ROUTE_CHECK(p != nullptr, u"pArea");
    return p;
}

// The area class of a base segment: a class of 4 or more is broken map data.
bool IsMainRoad(DECODEHELPER* pHelper, DWORD nSegment)
{
    int main_road_class = pHelper->GetAreaClass(nSegment >> 16);
    ROUTE_CHECK(main_road_class < 4, u"main_road_class < 4");
    return main_road_class <= 1;
}

// Whether any area of the map lies on the R2 level (tree levels 4 and above).
bool HasR2Level(const DECODEHELPER* pHelper)
{
    return pHelper->anLevelEnd[TREELEVELS - 1] > pHelper->anLevelEnd[3];
}

// The area of the junction a walk stands on: fetched as the walk enters it and released as
// it leaves.
class WALKAREA
{
public:
    explicit WALKAREA(int nFileId) : nFile(nFileId) {}
    ~WALKAREA() { Leave(); }
    WALKAREA(const WALKAREA&) = delete;
    WALKAREA& operator=(const WALKAREA&) = delete;

    const JUNCTION* Enter(DWORD nJunction)
    {
        if (!pArea || pArea->nAreaIndex != nJunction >> 16) {
            Leave();
            pArea = FetchArea(nFile, nJunction >> 16);
        }
        int j_idx = int(nJunction & 0xFFFF);
        ROUTE_CHECK(j_idx < pArea->nJuncNum, u"j_idx< pArea->nJuncNum");
        return pArea->GetJunction(j_idx);
    }
    void Leave()
    {
        if (pArea)
            theGeoDB->ReleaseObject(pArea);
        pArea = nullptr;
    }

    AREA* pArea = nullptr;

private:
    int nFile;
};

// A chain of main roads between two twins passes each junction of its file at most once: a
// walk that has taken more steps than the file has junctions runs round a ring of main roads
// without a twin, and ends like every other broken chain. The file is counted only once a
// walk is longer than any chain of a sound map is likely to be.
class WALKGUARD
{
public:
    explicit WALKGUARD(int nFileId) : nFile(nFileId) {}
    void Step()
    {
        if (++nWalked <= 64)
            return;
        if (nFileJunctions < 0)
            nFileJunctions = CountFileJunctions();
        ROUTE_CHECK(nWalked <= nFileJunctions, u"nWalked <= nFileJunctions");
    }

private:
    int CountFileJunctions() const
    {
        HELDOBJECT<DECODEHELPER> helper(nullptr, FetchHelper, nFile, 0);
        int n = 0;
        for (DWORD a = 1; a <= helper.p->GetLastIndex(); a++) {
            AREA* pArea = theGeoDB->GetArea(nFile, a);
            if (!pArea)
                continue;
            n += pArea->nJuncNum;
            theGeoDB->ReleaseObject(pArea);
        }
        return n;
    }

    int nFile;
    int nWalked = 0;
    int nFileJunctions = -1;
};

// At a junction of a main road without a twin: the one other main-road connection beside
// the one the walk arrived by.
int NextMainRoad(AREA* pArea, const JUNCTION* pJunc, DWORD nArrived, DECODEHELPER* pHelper)
{
    int found_this_seg = 0, next_seg_at = -1;
    for (int k = 0; k < pJunc->pRule->nConnectedSegments; k++) {
        DWORD nSegment = pArea->GetPathDesc(pJunc, k)->nSegmentId;
        if (nSegment == nArrived) {
            found_this_seg = 1;
            continue;
        }
        if (IsMainRoad(pHelper, nSegment)) {
            ROUTE_CHECK(next_seg_at == -1, u"next_seg_at == -1");
            next_seg_at = k;
        }
    }
    ROUTE_CHECK(found_this_seg, u"found_this_seg");
    ROUTE_CHECK(next_seg_at != -1, u"next_seg_at !=-1");
    return next_seg_at;
}

} // namespace

int ALGORITHM::AddRestriction(const RESTRICTION& r, int has_r2_pair)
{
    bool bSkip = r.nSegmentId == 0;
    if (!bSkip && LastR2Restriction.nFileId == r.nFileId) {
        for (int i = 0; i < lR2Chain.GetCount() && !bSkip; i++)
            bSkip = lR2Chain[i].nSegmentId == r.nSegmentId;
    }
    if (!bSkip) {
        ROUTE_CHECK(has_r2_pair >= -1 && has_r2_pair <= 1, u"has_r2_pair==0 || has_r2_pair==1");
        if (has_r2_pair == -1) {
            ROUTE_CHECK(theGeoDB != nullptr, u"theGeoDB");
            HELDOBJECT<DECODEHELPER> helper(nullptr, FetchHelper, r.nFileId, 0);
            // A map without an R2 level (the converter leaves it empty) has no R2 segment
            // over its main roads and no twins for the walk to find.
            has_r2_pair = IsMainRoad(helper.p, DWORD(r.nSegmentId)) && HasR2Level(helper.p) ? 1 : 0;
        }
        if (has_r2_pair == 1) {
            ROUTE_CHECK(theGeoDB != nullptr, u"theGeoDB");
            HELDOBJECT<DECODEHELPER> helper(nullptr, FetchHelper, r.nFileId, 0);
            // Forward along the main road to the first junction with a twin.
            WALKAREA walk(r.nFileId);
            WALKGUARD guard(r.nFileId);
            DWORD nSegment = DWORD(r.nSegmentId);
            const JUNCTION* pJunc = walk.Enter(DWORD(r.nJunctionId));
            while (!pJunc->pRule->HasR2Pair()) {
                guard.Step();
                const PATHDESC* pNext = walk.pArea->GetPathDesc(
                    pJunc, NextMainRoad(walk.pArea, pJunc, nSegment, helper.p));
                nSegment = pNext->nSegmentId;
                pJunc = walk.Enter(pNext->GetOtherEnd());
            }
            int i = GetR2Index(r.nFileId, walk.pArea, pJunc, int(nSegment), helper.p, 0);
            DWORD nTwin = pJunc->R2Pair;
            walk.Leave();
            // The R2 segment that covers the chain leaves the twin at the same rank.
            const JUNCTION* pR2Junc = walk.Enter(nTwin);
            ROUTE_CHECK(i < pR2Junc->pRule->nConnectedSegments,
                        u"i < pR2Junc->pRule->nConnectedSegments");
            const PATHDESC* pR2 = walk.pArea->GetPathDesc(pR2Junc, i);
            int nR2Segment = int(pR2->nSegmentId);
            int nR2OtherEnd = int(pR2->GetOtherEnd());
            walk.Leave();
            valuelistof<FINDPATHRESULTENTRY> lChain;
            ExpandR2Segment(r.nFileId, int(nTwin), nR2Segment, &lChain);
            LastR2Restriction = {int(nTwin), nR2Segment, r.nFileId};
            lRestrictions.Add(LastR2Restriction);
            lRestrictions.Add({nR2OtherEnd, 0, r.nFileId});
            lR2Chain.Clear();
            for (int k = 0; k < lChain.GetCount(); k++)
                lR2Chain.Add({lChain[k].nJunctionId, lChain[k].nSegmentId, lChain[k].nFileId});
        }
    }
    return lRestrictions.Add(r);
}

void ALGORITHM::ExpandR2Segment(int nFile, int nR2Junction, int nR2Segment,
                                valuelistof<FINDPATHRESULTENTRY>* pOut)
{
    ROUTE_CHECK(theGeoDB != nullptr, u"theGeoDB");
    HELDOBJECT<DECODEHELPER> helper(nullptr, FetchHelper, nFile, 0);
    WALKAREA walk(nFile);
    const JUNCTION* pR2Junction = walk.Enter(DWORD(nR2Junction));
    ROUTE_CHECK(pR2Junction->pRule->HasR2Pair(), u"pR2Junction->pRule->b_HasR2Pair");
    int r2_idx = 0;
    while (r2_idx < pR2Junction->pRule->nConnectedSegments &&
           walk.pArea->GetPathDesc(pR2Junction, r2_idx)->nSegmentId != DWORD(nR2Segment))
        r2_idx++;
    ROUTE_CHECK(r2_idx < pR2Junction->pRule->nConnectedSegments,
                u"r2_idx < pR2Junction->pRule->nConnectedSegments");
    DWORD nR2OtherEnd = walk.pArea->GetPathDesc(pR2Junction, r2_idx)->GetOtherEnd();
    DWORD nBase = pR2Junction->R2Pair;
    walk.Leave();

    int k = GetBaseConnection(nFile, int(nBase), r2_idx, helper.p, nullptr);
    const JUNCTION* pJunc = walk.Enter(nBase);
    ROUTE_CHECK(pJunc->pRule->HasR2Pair(), u"pJunc->pRule->b_HasR2Pair");
    pOut->Add({nFile, 0, int(nBase), -1, 0});
    WALKGUARD guard(nFile);
    for (;;) {
        guard.Step();
        const PATHDESC* pd = walk.pArea->GetPathDesc(pJunc, k);
        DWORD nSegment = pd->nSegmentId;
        DWORD nNext = pd->GetOtherEnd();
        pOut->Add({nFile, int(nSegment), int(nNext), -1, 0});
        pJunc = walk.Enter(nNext);
        if (pJunc->pRule->HasR2Pair())
            break;
        k = NextMainRoad(walk.pArea, pJunc, nSegment, helper.p);
    }
    DWORD nFoundR2Junction = pJunc->R2Pair;
    ROUTE_CHECK(nFoundR2Junction == nR2OtherEnd, u"nFoundR2Junction == nR2OtherEnd");
}

int ALGORITHM::GetR2Index(int nFile, AREA* pArea, const JUNCTION* pJunc, int nSegment,
                          DECODEHELPER* pHelper, int check_input_segment)
{
    HELDOBJECT<DECODEHELPER> helper(pHelper, FetchHelper, nFile, 0);
    int invalid = !IsMainRoad(helper.p, DWORD(nSegment));
    if (invalid) {
        ROUTE_CHECK(check_input_segment || !invalid, u"check_input_segment || !invalid");
        return -1;
    }
    int i = 0, nIndex = 0;
    for (; i < pJunc->pRule->nConnectedSegments; i++) {
        DWORD nId = pArea->GetPathDesc(pJunc, i)->nSegmentId;
        if (nId == DWORD(nSegment))
            break;
        if (IsMainRoad(helper.p, nId))
            nIndex++;
    }
    ROUTE_CHECK(i < pJunc->pRule->nConnectedSegments, u"i<pJunc->pRule->nConnectedSegments");
    return nIndex;
}

int ALGORITHM::GetBaseConnection(int nFile, int nJunction, int nR2Index, DECODEHELPER* pHelper,
                                 AREA* pArea)
{
    ROUTE_CHECK(pHelper || theGeoDB, u"theGeoDB");
    HELDOBJECT<DECODEHELPER> helper(pHelper, FetchHelper, nFile, 0);
    HELDOBJECT<AREA> j_area(pArea, FetchArea, nFile, DWORD(nJunction) >> 16);
    int j_idx = nJunction & 0xFFFF;
    ROUTE_CHECK(j_idx < j_area.p->nJuncNum, u"j_idx< j_area->nJuncNum");
    const JUNCTION* jd = j_area.p->GetJunction(j_idx);
    ROUTE_CHECK(jd->pRule->HasR2Pair(), u"jd->pRule->b_HasR2Pair");
    int i = 0, nRank = 0;
    for (; i < jd->pRule->nConnectedSegments; i++) {
        if (!IsMainRoad(helper.p, j_area.p->GetPathDesc(jd, i)->nSegmentId))
            continue;
        if (nRank == nR2Index)
            break;
        nRank++;
    }
    ROUTE_CHECK(i < jd->pRule->nConnectedSegments, u"i<jd->pRule->nConnectedSegments");
    return i;
}

void ALGORITHM::BuildRestrictionTables()
{
    if (pRestrictionTables) {
        for (int f = 0; f < nRestrictionTables; f++)
            pRestrictionTables[f].Free();
    } else {
        nRestrictionTables = theGeoDB ? theGeoDB->lDBFiles.GetCount() : 0;
        pRestrictionTables = new RESTRICTIONTABLE[size_t(nRestrictionTables)];
    }
    // Records of a file the tables do not cover (a stored route of other maps) are left out.
    auto tableOf = [this](const RESTRICTION& r) {
        return r.nFileId >= 0 && r.nFileId < nRestrictionTables ? &pRestrictionTables[r.nFileId]
                                                                : nullptr;
    };
    for (int i = 0; i < lRestrictions.GetCount(); i++) {
        RESTRICTIONTABLE* t = tableOf(lRestrictions[i]);
        if (!t)
            continue;
        t->nRestrictedJunctions++;
        if (lRestrictions[i].nSegmentId)
            t->nRestrictedSegments++;
    }
    for (int f = 0; f < nRestrictionTables; f++) {
        pRestrictionTables[f].Allocate();
        pRestrictionTables[f].nRestrictedJunctions = 0;
        pRestrictionTables[f].nRestrictedSegments = 0;
    }
    for (int i = 0; i < lRestrictions.GetCount(); i++) {
        const RESTRICTION& r = lRestrictions[i];
        RESTRICTIONTABLE* t = tableOf(r);
        if (!t)
            continue;
        t->lpRestrictedJunctions[t->nRestrictedJunctions++] = r.nJunctionId;
        if (r.nSegmentId)
            t->lpRestrictedSegments[t->nRestrictedSegments++] = r.nSegmentId;
    }
    for (int f = 0; f < nRestrictionTables; f++) {
        RESTRICTIONTABLE& t = pRestrictionTables[f];
        std::sort(t.lpRestrictedJunctions, t.lpRestrictedJunctions + t.nRestrictedJunctions);
        std::sort(t.lpRestrictedSegments, t.lpRestrictedSegments + t.nRestrictedSegments);
    }
}

RESTRICTIONTABLE* ALGORITHM::GetRestrictionTable(int nFile)
{
    if (!pRestrictionTables || nFile < 0 || nFile >= nRestrictionTables)
        return nullptr;
    return &pRestrictionTables[nFile];
}

bool ALGORITHM::IsSegmentRestricted(int nFile, int nSegment)
{
    RESTRICTIONTABLE* t = GetRestrictionTable(nFile);
    return t && t->nRestrictedSegments &&
           SortedLowerBound(t->lpRestrictedSegments, t->nRestrictedSegments, nSegment) != -1;
}

int ALGORITHM::GetRouteAreaStart(int nFile, int nArea)
{
    FINDPATHRESULTFILE* pFile = result.FindFileSegments(nFile);
    if (!pFile || !pFile->lSegments.GetCount())
        return -1;
    return SortedLowerBound(
        pFile->lSegments.Get(0), pFile->lSegments.GetCount(), nArea,
        [](const FINDPATHRESULTSEGMENT& s) { return int(DWORD(s.nJunctionId) >> 16); });
}

valuelistof<FINDPATHRESULTSEGMENT>* ALGORITHM::GetRouteFileSegments(int nFile)
{
    FINDPATHRESULTFILE* pFile = result.FindFileSegments(nFile);
    return pFile ? &pFile->lSegments : nullptr;
}
