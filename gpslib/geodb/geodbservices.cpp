/*
 * Links the map database to subsystems that register themselves at run time. Each setter replaces
 * a pointer or table kept for the whole program, and the matching getter or maker falls back to a
 * least form while nothing is registered. A maker registered late does not change objects already
 * made. The element references work apart from this: they take an area from the object cache on
 * first use and keep it until Release.
 */
#include "gpslib/geodb/geodbservices.h"

#include "gpslib/geodb/areadesc.h"
#include "gpslib/geodb/geodb.h"
#include "gpslib/globals/historyitem.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/zqmemory.h"

WAYPOINT::~WAYPOINT()
{
    ZQFree(wName);
    ZQFree(wName2);
}

// The destructor frees both names, so a copy needs its own duplicates; shared pointers would be
// freed twice. A new member must be added to this list, or copies keep only its default.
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

// Without route planning there is no walk over the road graph: no settlement is near.
DWORD ALGORITHMSERVICE::FindPathBetween(int /*nFile*/, DWORD /*nStartJunction*/,
                                        DWORD /*nOtherJunction*/, DWORD /*nSegment*/,
                                        int /*nDistance*/)
{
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

void GeoElementRef::TakeArea()
{
    // The upper 16 bits of the id select the area: 0x00030007 is element 7 of area 3. If loading
    // fails, bHeld stays 0, so Release gives nothing back and the next GetArea tries again.
    pArea = pGeoDB->GetArea(nFile, nElementId >> 16);
    bHeld = pArea != nullptr;
}

void GeoElementRef::GiveBackArea()
{
    pGeoDB->ReleaseObject(pArea);
}

void PathNode::FindDesc()
{
    AREA* pSegArea = GetArea();
    ZQASSERT(pSegArea != nullptr);
    // The record is reached through the area, which is why PathNode::Release clears pDesc along
    // with it.
    pDesc = pSegArea->GetSegment(int(nElementId & 0xFFFF));
}

int PathNode::GetSegmentFrc()
{
    // The class is worked out once and kept until Init sets it back to -1; Release leaves it
    // alone.
    if (nFrc != -1)
        return nFrc;
    int nClass = pDecodeHelper ? pDecodeHelper->GetAreaClass(nElementId >> 16) : -1;
    AREA* pSegArea = GetArea();
    ZQASSERT(pSegArea != nullptr);
    int frc = GEODB::GetSegmentClass(pSegArea, nElementId, nClass);
    // Values from 16 to 31 fold onto 0 to 15, so 19 becomes 3. Anything still outside that range,
    // such as 32, fails the check below.
    if (frc > 15)
        frc -= 16;
    if (frc < 0 || frc >= 16)
        ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, u"frc>=0 && frc<16", nullptr, nullptr);
    nFrc = frc;
    return frc;
}

static HISTORYITEM* apOwnSlots[2] = {nullptr, nullptr};
static HISTORYITEM** apTheSlots = apOwnSlots;

HISTORYITEM** GeoDBStoredSlots()
{
    return apTheSlots;
}

void GeoDBSetStoredSlots(HISTORYITEM** apSlots)
{
    // Null brings back the built-in slots. Items already stored are not moved between the two
    // arrays.
    apTheSlots = apSlots ? apSlots : apOwnSlots;
}

void GeoDBFreeStoredSlots()
{
    // Frees the built-in slots only, even while another array is registered. Clearing each pointer
    // allows a second call.
    for (HISTORYITEM*& pSlot : apOwnSlots) {
        delete pSlot;
        pSlot = nullptr;
    }
}

static TRAFFICLOOKUP theNoTraffic;
static TRAFFICLOOKUP* pTheTraffic = &theNoTraffic;

void GeoDBSetTrafficLookup(TRAFFICLOOKUP* pLookup)
{
    // The lookup pointer is never null, so callers can use it without a check.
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
    // The table is copied, so the caller's structure need not outlive the call. Either maker may
    // be null on its own, and only that kind of list then comes back empty.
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
