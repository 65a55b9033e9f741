#pragma once
// What the map database uses of the subsystems above it (route planning, map view), declared
// here so that nothing in this library includes a higher folder. Each service has a least form
// that serves until the higher subsystem registers its own maker. Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/textlist.h"
#include "lumora/base/tools/zqbase.h"

class AREA;
class DBFile;
class DECODEHELPER;
class GEODB;
class GEODBOBJ;
class HISTORYITEM;
struct SEGMENT;

// ---- The planned route as route planning keeps it and the map view draws it ----------------
// Plain records: route planning fills them, the map view reads them (and owns the three
// connector fields of each waypoint). Distances are whole metres along a segment; ids are
// area index << 16 | index within the area; file ids index the map database's lDBFiles.

enum {
    FINDPATHRESULTNODE_KIND_START = 0,
    FINDPATHRESULTNODE_KIND_END = 1,
    FINDPATHRESULTNODE_KIND_STARTANDEND = 2,
    FINDPATHRESULTNODE_KIND_STORED_START = 3, // from stored routes only, laid out as kind 0
    FINDPATHRESULTNODE_KIND_STORED_RANGE = 4, // from stored routes only, laid out as kind 2
};

// A marker where a waypoint lies on an entry's segment.
struct FINDPATHRESULTNODE {
    explicit FINDPATHRESULTNODE(int nNodeKind) : nKind(nNodeKind) {}
    virtual ~FINDPATHRESULTNODE() = default;

    int nKind;
    int nOffset = 0; // metres; its meaning depends on the kind
};

// The markers that name one waypoint (kinds 0, 1 and 3).
struct FINDPATHRESULTNODE_OneWaypoint : FINDPATHRESULTNODE {
    using FINDPATHRESULTNODE::FINDPATHRESULTNODE;
    int nWaypointId = 0;
};

// A leg begins on the segment: nOffset is the length of the segment that is driven.
struct FINDPATHRESULTNODE_StartNode : FINDPATHRESULTNODE_OneWaypoint {
    FINDPATHRESULTNODE_StartNode() : FINDPATHRESULTNODE_OneWaypoint(FINDPATHRESULTNODE_KIND_START)
    {
    }
};

// A leg ends on the segment: nOffset is the length of the segment that is not driven.
struct FINDPATHRESULTNODE_EndNode : FINDPATHRESULTNODE_OneWaypoint {
    FINDPATHRESULTNODE_EndNode() : FINDPATHRESULTNODE_OneWaypoint(FINDPATHRESULTNODE_KIND_END) {}
};

// A leg begins and ends on the one segment: nOffset and nEndOffset are measured from the
// junction where the drive along the segment begins, nOffset <= nEndOffset.
struct FINDPATHRESULTNODE_StartAndEndNode : FINDPATHRESULTNODE {
    explicit FINDPATHRESULTNODE_StartAndEndNode(int nNodeKind = FINDPATHRESULTNODE_KIND_STARTANDEND)
        : FINDPATHRESULTNODE(nNodeKind)
    {
    }
    int nEndOffset = 0;
    int nStartWaypointId = 0;
    int nEndWaypointId = 0;
};

// Start, via point or destination of the route.
struct WAYPOINT {
    WAYPOINT() = default;
    ~WAYPOINT();
    // Every member, with both names duplicated.
    WAYPOINT(const WAYPOINT& other);
    WAYPOINT& operator=(const WAYPOINT&) = delete;

    GEOCOORD gc_RoadPos{0, 0}; // the point on the road nearest to gc_Pos
    GEOCOORD gc_Pos{0, 0};     // the requested point
    int nFileId = 0;
    int nJuncId = 0;
    int nJuncId2 = 0;
    int nSegmentId = 0;
    int nSide = 0;            // -1, 0, 1: the side of the segment's direction on which gc_Pos lies
    int bCurrentPosition = 0; // made from the vehicle's position while re-planning
    int nArrivalDirection = 0;
    int nDistOnSegment = 0;
    int nDistFromRoad = 0;
    int bReached = 0;
    int bStartFailed = 0;
    int bTargetFailed = 0;
    char16_t* wName = nullptr; // owned (ZQFree)
    char16_t* wName2 = nullptr;
    int nStartRecord = -1;
    int nEndRecord = -1;
    // Kept by the map view's route renderer from frame to frame: whether the road at the
    // waypoint is one-way and on which side the connector meets it at a leg's start and end.
    int bConnOneWay = 0;
    int nConnSideStart = 0;
    int nConnSideEnd = 0;
};

// One route point per route entry, in driving order: the junction at the end of the entry's
// segment (segment 0: a junction where a leg begins).
struct FINDPATHRESULTPOINT {
    int nFileId;
    int nSegmentId;
    int nJunctionId;
    GEOCOORD gcJunction;
    FINDPATHRESULTNODE* pNode; // the entry's marker, or null
    int nLegKind;              // 1 the leg up to the next waypoint, 2 later legs, 0 other
    int bRestricted;           // driven against the route preferences
};

// At most 101 consecutive route points and the box around their junctions, widened by the
// longer of each point's and the previous point's segment lengths.
struct FINDPATHRESULTBLOCK {
    GEOCOORD gcTopLeft;     // smallest longitude, largest latitude
    GEOCOORD gcBottomRight; // largest longitude, smallest latitude
    int nMaxSegmentLen;     // metres
    int nIndexFrom;         // first and last point, inclusive
    int nIndexTo;
};

struct FINDPATHRESULTSHAPE {
    valuelistof<FINDPATHRESULTPOINT> lPoints;
    valuelistof<FINDPATHRESULTBLOCK> lBlocks;
};

// The route's segments of one map file, sorted by junction id.
struct FINDPATHRESULTSEGMENT {
    int nSegmentId;
    int nJunctionId;
    FINDPATHRESULTNODE* pNode;
    int nLegKind;
    int bRestricted;
};

struct FINDPATHRESULTFILE {
    int nFileId = 0;
    valuelistof<FINDPATHRESULTSEGMENT> lSegments;
};

// What the map view reaches of the route result, by reference: valid until the route
// changes. plWaypoints2 is the result's second waypoint list, or null.
struct FINDPATHRESULTVIEW {
    FINDPATHRESULTSHAPE* pShape = nullptr;
    listof<WAYPOINT>* plWaypoints = nullptr;
    listof<WAYPOINT>* plWaypoints2 = nullptr;
    listof<FINDPATHRESULTNODE>* plNodes = nullptr;
    listof<FINDPATHRESULTFILE>* plFileSegments = nullptr;
    int nStartFlagWaypointId = -1;
    int nEndFlagWaypointId = -1;
    // The first route point of the later legs as the drive shown has them (the demo drive
    // keeps its passed via points in the route); -1: the points' own leg kinds hold.
    int nActiveLegEnd = -1;
};

// Where an itinerary entry lies, for the map to show it: its place, the scale that shows it,
// the direction of its road (radians counter-clockwise from east, pointing back the way the
// vehicle comes) and its turn as the next-turn arrow draws it (kind 1 a junction between two
// roads of one map file: the junction and the road arriving there).
struct ITINERPLACE {
    GEOCOORD gcPosition{0, 0};
    int nZoom = 100;
    double dAngle = 0.0;
    int nTurnKind = 0;
    GEOCOORD gcTurn{0, 0};
    int nTurnFile = -1;
    DWORD nTurnJunction = 0;
    DWORD nTurnSegment = 0;
};

// What the map database and the map view ask of the route-planning controller (the map
// database owns one for its position descriptions). The least form has no route and finds
// no settlement; route planning derives its controller from it.
class ALGORITHMSERVICE
{
public:
    virtual ~ALGORITHMSERVICE() = default;
    // The settlement key of the nearest road of an indexed settlement, searched outward from
    // both ends of the segment; 0 when none (always, in the least form).
    virtual DWORD FindPathBetween(int nFile, DWORD nStartJunction, DWORD nOtherJunction,
                                  DWORD nSegment, int nDistance);
    // The route as the map view reads it; the least form has none.
    virtual int HasStartAndEnd() { return 0; }
    virtual int IsSimulating() { return 0; }
    virtual int GetWaypointCount() { return 0; }
    virtual int IsFindPathRunning() { return 0; }
    // The running search's legs, the active leg (-1 when idle) and its progress (0..1000;
    // negative: no figure).
    virtual void GetFindPathProgress(int* pLegs, int* pActiveLeg, int* pProgress)
    {
        *pLegs = 0;
        *pActiveLeg = -1;
        *pProgress = 0;
    }
    // The colour a route search gave a segment while searching; 0 for none.
    virtual ZQPIXEL GetRouteSegmentInfo(int /*nFile*/, DWORD /*nSegment*/) { return 0; }
    // The planned route's result into *pOut; 0 when there is none (the least form).
    virtual int GetRouteResult(FINDPATHRESULTVIEW* /*pOut*/) { return 0; }
    // The map cursor's route edits: a via point (kind 4) added with its name and description,
    // a waypoint removed (0 when the route changed). The least form changes nothing.
    virtual int AddPoint(int32_t /*x*/, int32_t /*y*/, int /*nKind*/, const char16_t* /*pName*/,
                         const char16_t* /*pDescription*/)
    {
        return 0;
    }
    virtual int DeleteWaypoint(int /*nIndex*/, int /*bRecalculate*/) { return 1; }
    // The place of an itinerary entry (list number << 16 | index); 0 when the itinerary has
    // no such entry (the least form has no itinerary).
    virtual int GetItineraryPlace(int /*nEntryId*/, ITINERPLACE* /*pOut*/) { return 0; }
};

// The map view's cache of overlay items (16 slots); the map database only makes and deletes it.
class OVERLAYITEMCACHE
{
public:
    virtual ~OVERLAYITEMCACHE() = default;
    static const int SLOTS = 16;
};

// The map view's pins as the settings clear them: the pin list (type-0 history items with a
// pin id, owned) and the view's answers once they are gone. The least form is this list
// alone.
class MAPPINS
{
public:
    virtual ~MAPPINS() = default;
    // The pin buttons of the map view's popups follow the list.
    virtual void UpdatePinButtons() {}
    // Asks for a new frame (bFull: everything again).
    virtual void Refresh(int /*bFull*/) {}

    listof<HISTORYITEM> lPins;
};

// The UI-logic facade's two stored location slots, which the settings blob keeps. Until the
// facade registers its own, the slots live here; the state empties them at exit.
HISTORYITEM** GeoDBStoredSlots(); // two entries, each owned or null
void GeoDBSetStoredSlots(HISTORYITEM** apSlots);
void GeoDBFreeStoredSlots();

// The traffic tables as a position's debug text and the map view read them. The least form knows no
// traffic.
class TRAFFICLOOKUP
{
public:
    virtual ~TRAFFICLOOKUP() = default;
    // The traffic partition of a road area, or none.
    virtual const void* GetSegmentRecord(int /*nFile*/, DWORD /*nArea*/) { return nullptr; }
    // The location value the partition stores for a segment in a direction; 0 when none.
    virtual DWORD FindSegment(const void* /*pPartition*/, DWORD /*nSegment*/, int /*nDir*/)
    {
        return 0;
    }
    // The route search's traffic weight of a segment of the partition in a direction: 100
    // normal speed, 50 half of it (double the cost), -1 closed, 0 none.
    int GetSegmentWeight(const void* pPartition, DWORD nSegment, int nDir)
    {
        return int(int32_t(FindSegment(pPartition, nSegment, nDir)));
    }
    // The junctions (area << 16 | index, bit 31 ignored) the partition's records touch: the
    // route search marks them when it first touches their area.
    virtual void GetPartitionJunctions(const void* /*pPartition*/, valuelistof<DWORD>* /*pOut*/) {}
    // For every active traffic record affecting the segment in the direction: the record's
    // number negated, then its non-zero event codes (at most five).
    virtual void GetSegmentEntries(int /*nFile*/, DWORD /*nSegment*/, int /*nDir*/,
                                   valuelistof<int>* /*pOut*/)
    {
    }
    // Non-zero when an active traffic record affects the segment (area << 16 | index); the map
    // view highlights such segments while its traffic debug switch is on.
    virtual int GetSegmentState(int /*nFile*/, DWORD /*nSegment*/) { return 0; }
    virtual const char* GetEventText(int /*nCode*/) { return ""; }
    virtual void GetIconNames(int /*nCode*/, textlistof<char>* /*pOut*/) {}
    // A new phrase text for an icon name (ZQFree), or none.
    virtual char16_t* FormatPhrase(const char* /*szIcon*/) { return nullptr; }
    // The active traffic records as the map shows them: each one's position (map units) and
    // its five event codes (0 none); false for a record that is gone.
    virtual int GetActiveRecordCount() { return 0; }
    virtual bool GetActiveRecord(int /*n*/, int32_t* /*pX*/, int32_t* /*pY*/, int* /*pCodes*/)
    {
        return false;
    }
    // Appends the map icon numbers of an event code.
    virtual void GetEventIcons(int /*nCode*/, valuelistof<int>* /*pOut*/) {}
};
void GeoDBSetTrafficLookup(TRAFFICLOOKUP* pLookup); // not owned; null: the least form
TRAFFICLOOKUP* GeoDBTrafficLookup();

// The address search's list models as the address lookup of the start parameter "address"
// reads them: a search text, then its hits. Place lists (settlements and postcodes of a
// country) give hit ids with their kind in the top four bits (ADDRESSHIT_*) and the map id of
// each hit's file; street lists (of one settlement or postcode hit) give road ids and their
// map file.
enum {
    ADDRESSHIT_ZIP = 0,
    ADDRESSHIT_SETTLEMENT = 1,
    ADDRESSHIT_POI = 2,
    ADDRESSHIT_UK7ZIP = 3,
};
class ADDRESSLIST
{
public:
    virtual ~ADDRESSLIST() = default;
    virtual void SetSearchText(const char16_t* pText) = 0;
    virtual int GetCount() = 0;
    virtual DWORD GetItemId(int n) = 0;
    virtual DWORD GetItemAdvId(int n) = 0;    // the map id of the hit's file
    virtual char16_t* GetItemText(int n) = 0; // a new text (ZQFree), or none
    // A UK postcode hit's position; false for other hits.
    virtual bool GetUkPostcodePosition(int /*n*/, GEOCOORD* /*pOut*/) { return false; }
    // The street list's map file; none when the file is not one the search may use.
    virtual DBFile* GetFile() { return nullptr; }
    // The map file of a street hit (a settlement's streets may come from every map of its
    // country that shares it); by default the list's file.
    virtual DBFile* GetItemFile(int /*n*/) { return GetFile(); }
};
struct ADDRESSLISTMAKERS {
    ADDRESSLIST* (*pfnPlaces)(const char* szCountry); // three letters
    ADDRESSLIST* (*pfnStreets)(DWORD nMapId, DWORD nPlaceHitId);
};
// Null: lists that find nothing (the program registers the search's models at start).
void GeoDBSetAddressListMakers(const ADDRESSLISTMAKERS* pMakers);
ADDRESSLIST* GeoDBMakePlaceList(const char* szCountry);
ADDRESSLIST* GeoDBMakeStreetList(DWORD nMapId, DWORD nPlaceHitId);

// Makers the higher subsystems register (null: the least forms above).
void GeoDBSetAlgorithmMaker(ALGORITHMSERVICE* (*pfnMake)());
void GeoDBSetOverlayCacheMaker(OVERLAYITEMCACHE* (*pfnMake)());
ALGORITHMSERVICE* GeoDBMakeAlgorithm();
OVERLAYITEMCACHE* GeoDBMakeOverlayCache();

// A reference to an element of a road-network area (area index << 16 | element index), whose
// area is fetched from the object cache on first use and given back by Release, or borrowed
// from a caller that already holds it.
struct GeoElementRef {
    DWORD nElementId;
    GEODB* pGeoDB;
    int nFile;
    AREA* pArea; // held while bHeld; borrowed otherwise
    int bHeld;   // the area was taken here and goes back with Release

    // Inline, as those of PathNode: the route search makes one for every connection it
    // looks at.
    void Init(GEODB* pDB, int nFileNumber, DWORD nElement)
    {
        nElementId = nElement;
        pGeoDB = pDB;
        nFile = nFileNumber;
        pArea = nullptr;
        bHeld = 0;
    }
    AREA* GetArea() // null when the area cannot be loaded
    {
        if (!pArea)
            TakeArea();
        return pArea;
    }
    void Release()
    {
        if (bHeld)
            GiveBackArea();
        pArea = nullptr;
        bHeld = 0;
    }

private:
    void TakeArea();
    void GiveBackArea();
};

// A route-search reference to one road segment: the segment record is found on first use, its
// functional road class on first request. A segment beyond its area is a broken invariant.
struct PathNode : GeoElementRef {
    const SEGMENT* pDesc;        // null until found
    DECODEHELPER* pDecodeHelper; // the file's, or null
    int nFrc;                    // -1 until computed

    void Init(GEODB* pDB, int nFileNumber, DWORD nSegment, DECODEHELPER* pHelper = nullptr)
    {
        GeoElementRef::Init(pDB, nFileNumber, nSegment);
        pDesc = nullptr;
        pDecodeHelper = pHelper;
        nFrc = -1;
    }
    // Borrows the caller's area when none is loaded yet and the segment lies in it.
    void UseArea(DWORD nAreaIndex, AREA* pAreaHeld)
    {
        if (!pArea && (nElementId >> 16) == nAreaIndex) {
            pArea = pAreaHeld;
            bHeld = 0;
        }
    }
    const SEGMENT* GetDesc()
    {
        if (!pDesc)
            FindDesc();
        return pDesc;
    }
    int GetSegmentFrc(); // 0..15
    void Release()
    {
        GeoElementRef::Release();
        pDesc = nullptr;
    }

private:
    void FindDesc();
};
