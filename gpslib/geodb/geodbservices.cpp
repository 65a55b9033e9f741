#include "gpslib/geodb/geodbservices.h"

#include "gpslib/geodb/areadesc.h"

#include "gpslib/geodb/geodb.h"

#include <queue>
#include <set>
#include "gpslib/globals/historyitem.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

WAYPOINT::~WAYPOINT()
{
    ZQFree(wName);
    ZQFree(wName2);
}

WAYPOINT::WAYPOINT(const WAYPOINT& other)
    : gc_RoadPos(other.gc_RoadPos), gc_Pos(other.gc_Pos), nFileId(other.nFileId),
      nJuncId(other.nJuncId), nJuncId2(other.nJuncId2), nSegmentId(other.nSegmentId),
      nSide(other.nSide), bCurrentPosition(other.bCurrentPosition),
      nArrivalDirection(other.nArrivalDirection), nDistOnSegment(other.nDistOnSegment),
      nDistFromRoad(other.nDistFromRoad), bReached(other.bReached),
      bStartFailed(other.bStartFailed), bTargetFailed(other.bTargetFailed),
      wName(other.wName ? WStrDup(other.wName) : nullptr),
      wName2(other.wName2 ? WStrDup(other.wName2) : nullptr), nStartRecord(other.nStartRecord),
      nEndRecord(other.nEndRecord), bConnOneWay(other.bConnOneWay),
      nConnSideStart(other.nConnSideStart), nConnSideEnd(other.nConnSideEnd)
{
}

static ALGORITHMSERVICE* (*pfnTheAlgorithmMaker)() = nullptr;
static OVERLAYITEMCACHE* (*pfnTheOverlayCacheMaker)() = nullptr;

// Until route planning registers its controller: a best-first walk over the road graph from
// both ends of the segment, nearest junction first, for at most 1,000 junctions; the first
// road met that belongs to a settlement gives its key.
DWORD ALGORITHMSERVICE::FindPathBetween(int nFile, DWORD nStartJunction, DWORD nOtherJunction,
                                        DWORD nSegment, int nDistance)
{
    const int MAX_EXPANSIONS = 1000;
    GEODB* pDB = theGeoDB;
    if (!pDB || nFile < 0 || nFile >= pDB->lDBFiles.GetCount())
        return 0;
    struct OPEN {
        int64_t nDistance;
        DWORD nJunction;
        bool operator<(const OPEN& o) const { return nDistance > o.nDistance; } // nearest first
    };
    auto SegmentOf = [pDB, nFile](DWORD nId, SEGMENT* pOut) {
        AREA* pArea = pDB->GetArea(nFile, nId >> 16);
        if (!pArea)
            return false;
        bool bKnown = int(nId & 0xFFFF) < pArea->GetSegNum();
        if (bKnown)
            *pOut = *pArea->GetSegment(int(nId & 0xFFFF));
        pDB->ReleaseObject(pArea);
        return bKnown;
    };
    SEGMENT first;
    if (!SegmentOf(nSegment, &first))
        return 0;
    std::priority_queue<OPEN> open;
    open.push({nDistance, nStartJunction});
    open.push({int64_t(first.nSegmentLen) - nDistance, nOtherJunction});
    std::set<DWORD> done;
    for (int nExpanded = 0; !open.empty() && nExpanded < MAX_EXPANSIONS;) {
        OPEN here = open.top();
        open.pop();
        if (!done.insert(here.nJunction).second)
            continue;
        nExpanded++;
        AREA* pArea = pDB->GetArea(nFile, here.nJunction >> 16);
        if (!pArea)
            continue;
        if (int(here.nJunction & 0xFFFF) >= pArea->nJuncNum) {
            pDB->ReleaseObject(pArea);
            continue;
        }
        const JUNCTION* pJunc = pArea->GetJunction(int(here.nJunction & 0xFFFF));
        valuelistof<PATHDESC> lLinks;
        for (int s = 0; s < pJunc->pRule->nConnectedSegments; s++)
            lLinks.Add(*pArea->GetPathDesc(pJunc, s));
        pDB->ReleaseObject(pArea);
        for (int s = 0; s < lLinks.GetCount(); s++) {
            const PATHDESC& link = lLinks[s];
            SEGMENT segment;
            if (link.nSegmentId == nSegment || !SegmentOf(link.nSegmentId, &segment))
                continue;
            DWORD nKey =
                segment.nRoadId ? pDB->GetRoadNameId(nFile, segment.nRoadId, nullptr, 0) : 0;
            if (nKey)
                return nKey;
            if (!done.count(link.GetOtherEnd()))
                open.push({here.nDistance + segment.nSegmentLen, link.GetOtherEnd()});
        }
    }
    return 0;
}

void GeoDBSetAlgorithmMaker(ALGORITHMSERVICE* (*pfnMake)())
{
    pfnTheAlgorithmMaker = pfnMake;
}

void GeoDBSetOverlayCacheMaker(OVERLAYITEMCACHE* (*pfnMake)())
{
    pfnTheOverlayCacheMaker = pfnMake;
}

ALGORITHMSERVICE* GeoDBMakeAlgorithm()
{
    return pfnTheAlgorithmMaker ? pfnTheAlgorithmMaker() : new ALGORITHMSERVICE;
}

OVERLAYITEMCACHE* GeoDBMakeOverlayCache()
{
    return pfnTheOverlayCacheMaker ? pfnTheOverlayCacheMaker() : new OVERLAYITEMCACHE;
}

void GeoElementRef::Init(GEODB* pDB, int nFileNumber, DWORD nElement)
{
    nElementId = nElement;
    pGeoDB = pDB;
    nFile = nFileNumber;
    pArea = nullptr;
    bHeld = 0;
}

AREA* GeoElementRef::GetArea()
{
    if (!pArea) {
        pArea = pGeoDB->GetArea(nFile, nElementId >> 16);
        bHeld = pArea != nullptr;
    }
    return pArea;
}

void GeoElementRef::Release()
{
    if (bHeld)
        pGeoDB->ReleaseObject(pArea);
    pArea = nullptr;
    bHeld = 0;
}

void PathNode::Init(GEODB* pDB, int nFileNumber, DWORD nSegment, DECODEHELPER* pHelper)
{
    GeoElementRef::Init(pDB, nFileNumber, nSegment);
    pDesc = nullptr;
    pDecodeHelper = pHelper;
    nFrc = -1;
}

void PathNode::UseArea(DWORD nAreaIndex, AREA* pAreaHeld)
{
    if (!pArea && (nElementId >> 16) == nAreaIndex) {
        pArea = pAreaHeld;
        bHeld = 0;
    }
}

const SEGMENT* PathNode::GetDesc()
{
    if (!pDesc) {
        AREA* pSegArea = GetArea();
        ZQASSERT(pSegArea != nullptr);
        pDesc = pSegArea->GetSegment(int(nElementId & 0xFFFF));
    }
    return pDesc;
}

int PathNode::GetSegmentFrc()
{
    if (nFrc != -1)
        return nFrc;
    int nClass = pDecodeHelper ? pDecodeHelper->GetAreaClass(nElementId >> 16) : -1;
    AREA* pSegArea = GetArea();
    ZQASSERT(pSegArea != nullptr);
    int frc = GEODB::GetSegmentClass(pSegArea, nElementId, nClass);
    if (frc > 15)
        frc -= 16;
    if (frc < 0 || frc >= 16)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"frc>=0 && frc<16", nullptr, nullptr);
    nFrc = frc;
    return frc;
}

void PathNode::Release()
{
    GeoElementRef::Release();
    pDesc = nullptr;
}

static HISTORYITEM* apOwnSlots[2] = {nullptr, nullptr};
static HISTORYITEM** apTheSlots = apOwnSlots;

HISTORYITEM** GeoDBStoredSlots()
{
    return apTheSlots;
}

void GeoDBSetStoredSlots(HISTORYITEM** apSlots)
{
    apTheSlots = apSlots ? apSlots : apOwnSlots;
}

void GeoDBFreeStoredSlots()
{
    for (HISTORYITEM*& pSlot : apOwnSlots) {
        delete pSlot;
        pSlot = nullptr;
    }
}

static TRAFFICLOOKUP theNoTraffic;
static TRAFFICLOOKUP* pTheTraffic = &theNoTraffic;

void GeoDBSetTrafficLookup(TRAFFICLOOKUP* pLookup)
{
    pTheTraffic = pLookup ? pLookup : &theNoTraffic;
}

TRAFFICLOOKUP* GeoDBTrafficLookup()
{
    return pTheTraffic;
}

namespace
{
// Finds nothing: the address search has not registered its models.
class EMPTYADDRESSLIST : public ADDRESSLIST
{
public:
    void SetSearchText(const char16_t*) override {}
    int GetCount() override { return 0; }
    DWORD GetItemId(int) override { return 0; }
    DWORD GetItemAdvId(int) override { return 0; }
    char16_t* GetItemText(int) override { return nullptr; }
};
ADDRESSLISTMAKERS addressMakers = {nullptr, nullptr};
} // namespace

void GeoDBSetAddressListMakers(const ADDRESSLISTMAKERS* pMakers)
{
    addressMakers = pMakers ? *pMakers : ADDRESSLISTMAKERS{nullptr, nullptr};
}

ADDRESSLIST* GeoDBMakePlaceList(const char* szCountry)
{
    return addressMakers.pfnPlaces ? addressMakers.pfnPlaces(szCountry) : new EMPTYADDRESSLIST;
}

ADDRESSLIST* GeoDBMakeStreetList(DWORD nMapId, DWORD nPlaceHitId)
{
    return addressMakers.pfnStreets ? addressMakers.pfnStreets(nMapId, nPlaceHitId)
                                    : new EMPTYADDRESSLIST;
}
