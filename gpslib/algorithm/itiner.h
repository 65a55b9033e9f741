#pragma once
// The itinerary built from the route result: one record per route entry (length, time,
// running totals, crossing counts, box), the descriptions worth announcing or listing
// (manoeuvres, street and border changes, passes, road notices) in three lists, and the
// route-wide notices. The controller owns one for its whole life and rebuilds it after every
// finished leg; the map view, the list models and the directions layer read it. Main thread
// only. Indexes are valid for one nGeneration; broken invariants are fatal.
#include "gpslib/algorithm/guidancequery.h"
#include "gpslib/algorithm/itinerconfig.h"
#include "gpslib/geodb/geodb_held.h"
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/libc/listof.h"
#include "lumora/base/libc/zqstring.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

class ALGORITHM;
class AREA;
class AREAEXT;
class AREAGFXDESC;
class DECODEHELPER;
class GEODB;
struct GEOPROJ;
struct JUNCTION;
struct ITINERBUILDSTATE;
struct RESTRICTION;

// Set by every change of the itinerary that the itinerary list model shows; the model reads
// and clears it.
extern int theItinerChanged;

// What the itinerary list model asks to hear when the itinerary changes: raises the flag above.
void ItinerListInvalidate();

// Kinds (forms of way) the itinerary tests by number.
enum {
    ITINERKIND_MOTORWAY = 1,
    ITINERKIND_ROAD = 2, // a motorway form of way off the motorway class
    ITINERKIND_ROUNDABOUT = 4,
    ITINERKIND_MAJOR_SLIPROAD = 5,
    ITINERKIND_MINOR_SLIPROAD = 9,
    ITINERKIND_UNPAVED = 12,
    ITINERKIND_PEDESTRIAN = 13,
    ITINERKIND_FERRY_TRAIN = 24,
    ITINERKIND_FERRY = 25,
    ITINERKIND_ROUNDABOUT2 = 28,
    ITINERKIND_FORK = 99,
};

// Symbols of the descriptions.
enum {
    ITINERSYM_NONE = -1,
    ITINERSYM_CHANGE = 0, // street or border change
    ITINERSYM_ROUNDABOUT = 1,
    ITINERSYM_PASS_RIGHT = 2,
    ITINERSYM_PASS_LEFT = 3,
    ITINERSYM_PASS = 4,
    ITINERSYM_TOLL = 5,
    ITINERSYM_EXIT_FIRST = 6, // exits 1 to 9: exit + 5
    ITINERSYM_PEDESTRIAN = 15,
    ITINERSYM_UNPAVED = 16,
    ITINERSYM_RESTRICTED = 18,
    ITINERSYM_USER_RESTRICTED = 19,
    ITINERSYM_PROHIBITED = 20,
    ITINERSYM_PROHIBITED_LEFT = 21,
    ITINERSYM_PROHIBITED_RIGHT = 22,
    ITINERSYM_PERMISSION = 23,
};

// Types of the descriptions.
enum {
    ITINERDESC_NOTICE = 0, // road notice or pass
    ITINERDESC_CHANGE = 1, // street or border change
    ITINERDESC_MANEUVER = 2,
};

// The lists of descriptions by number (entry id = list << 16 | index).
enum {
    ITINERLIST_DESC = 0,
    ITINERLIST_MANEUVERS = 1,
    ITINERLIST_STREETS = 2,
};

// One record per route entry.
struct ITINERREC {
    int32_t nResultEntry; // index in the route result's entries
    int32_t nLength;      // metres driven on the entry's segment
    double fTime;         // seconds
    int32_t nCumLength;   // up to and including this record
    double fCumTime;
    int32_t cross_count; // crossings of the run the next manoeuvre counts; -1 broken
    int32_t nLeftRun;    // the left run after this entry, -1 broken
    int32_t turn_back_on_this;
    int32_t nBoxWest, nBoxNorth, nBoxEast, nBoxSouth;
    GEOCOORD gcPos; // the entry's junction
};

// One description: a manoeuvre, a street or border change, a pass or a road notice.
struct ITINERDESC {
    ITINERDESC() = default;
    ITINERDESC(const ITINERDESC& other); // copies the name
    ITINERDESC& operator=(const ITINERDESC&) = delete;
    ~ITINERDESC();
    void SetName(const char16_t* pText); // a copy; null gives none

    char16_t* pName = nullptr; // owned (ZQFree)
    int32_t nLength = 0;       // metres since the previous manoeuvre (street runs: the run)
    int32_t cross_count = 0;
    int32_t nLeftCross = 0; // street runs: metres from the start to the run
    int32_t nRunCount = -1;
    int32_t nExit = 0;
    int32_t nSide = 0;
    int32_t nTurnIcon = -1;
    int32_t nSymbol = -1;
    int32_t first_list_index = 0;
    int32_t nLastListIndex = 0;
    int32_t nRule = -1;
    int32_t nWaypoint = -1;
    int32_t nType = ITINERDESC_NOTICE;
};

// Route-wide notices: at most one per id.
enum {
    ROUTENOTICE_FERRY = 1,
    ROUTENOTICE_FERRY_TRAIN = 2,
    ROUTENOTICE_HIGHWAY = 3,
    ROUTENOTICE_TOLL_HIGHWAY = 4,
    ROUTENOTICE_TOLL_FERRY = 5,
    ROUTENOTICE_TOLL_FERRY_TRAIN = 6,
    ROUTENOTICE_TOLL = 7,
    ROUTENOTICE_UNPAVED = 8,
    ROUTENOTICE_PEDESTRIAN = 9,
    ROUTENOTICE_RESTRICTED = 10,
    ROUTENOTICE_USER_RESTRICTED = 11,
    ROUTENOTICE_PERMISSION = 12,
    ROUTENOTICE_QUALITY = 13,
};

class ROUTENOTICE
{
public:
    virtual ~ROUTENOTICE() = default;
    virtual const char16_t* GetText() = 0; // valid until the next call
    virtual int GetIcon() = 0;
    virtual int GetId() { return -1; }
};

class ROUTENOTICE_FIXED : public ROUTENOTICE
{
public:
    ROUTENOTICE_FIXED(const char16_t* pText, int nIcon, int nId);
    ~ROUTENOTICE_FIXED() override;
    const char16_t* GetText() override { return pText; }
    int GetIcon() override { return nIcon; }
    int GetId() override { return nId; }

    char16_t* pText; // owned
    int nIcon, nId;
};

// A notice whose text is a template filled on every call; the text grows as the values ask.
class ROUTENOTICE_VALUE : public ROUTENOTICE
{
public:
    ROUTENOTICE_VALUE(const char* szTemplate, int nIcon, int nId);
    const char16_t* GetText() override;
    int GetIcon() override { return nIcon; }
    int GetId() override { return nId; }
    virtual ZQSTRING Format() = 0;

    ZQSTRING sTemplate; // checked against its key's conversions
    ZQSTRING sOutput;
    int nIcon, nId;
};

class ROUTENOTICE_DISTANCE : public ROUTENOTICE_VALUE
{
public:
    using ROUTENOTICE_VALUE::ROUTENOTICE_VALUE;
    ZQSTRING Format() override;
    int32_t nMetres = 0;
};

class ROUTENOTICE_COUNT : public ROUTENOTICE_VALUE
{
public:
    ROUTENOTICE_COUNT(const char* szSingular, const char* szTemplate, int nIcon, int nId);
    ZQSTRING Format() override;
    int32_t nCount = 0;
    ZQSTRING sSingular;
};

// The directions layer's guidance record: the road position goes in, the progress along the
// itinerary comes out.
struct ITINERSTAT {
    // In: the road position.
    int32_t nFileId = -1;
    int32_t nSegmentId = 0;
    int32_t nJunctionA = 0; // the segment's shape start
    int32_t nJunctionB = 0;
    int32_t nOffset = 0;    // metres from junction A
    int32_t nOffsetCm = 0;  // centimetres from junction A
    int32_t nDirection = 0; // 1 driving from A to B, -1 from B to A
    int32_t bDirectionKnown = 0;
    int32_t nSide = 0; // -1, 0, 1
    // Out: the progress.
    int32_t nGeneration = 0;
    int32_t nRecord = -1;
    int32_t nManeuverDistance = 0; // metres to the next manoeuvre
    int32_t nManeuverDistanceCm = 0;
    int32_t nCrossings = 0;     // crossings still to pass before it
    int32_t nCrossStretch = 0;  // metres over which they are counted
    double fRemainingTime = 0;  // seconds to the destination
    int32_t nLengthDone = 0;    // the vehicle record's running length less the metres driven on it
    int32_t nLengthLeft = 0;    // the route's length less nLengthDone
    int32_t nRouteDistance = 0; // metres from the route, geometric matching only

    void CopyFrom(const ITINERSTAT& other) { *this = other; }
};

// Where an itinerary entry lies, as the map view draws its manoeuvre arrow: kind 0 none, 1 the
// junction between the segment and the next one, 2 a point.
struct ITINERVIEW {
    int32_t nKind = 0;
    int32_t nValue = 0;
    GEOCOORD gcPos{0, 0};
    int32_t nFileId = -1;
    int32_t nJunctionId = 0;
    int32_t nSegmentId = 0;
    int32_t nNextSegmentId = 0;
};

class ITINER;

// The road name of the last description asked for.
struct ITINERNAMECACHE {
    explicit ITINERNAMECACHE(ITINER* pOwner) : owner(pOwner) {}
    ~ITINERNAMECACHE() { Reset(); }
    ITINERNAMECACHE(const ITINERNAMECACHE&) = delete;
    ITINERNAMECACHE& operator=(const ITINERNAMECACHE&) = delete;
    void Reset();
    // Takes the name id of the road the description (an index of lDesc) continues on, unless
    // it is already taken for this description and generation.
    void Fill(int nEntry);
    // The name text; empty when the road has none.
    const char16_t* GetName(int nEntry);
    // 1 when the road has the description's name id, 0 when another or in another file, -1
    // when the description's name is unknown.
    int IsSameRoad(int nEntry, int nFileId, DWORD nRoad);

    int32_t nRoadNameId = -1;
    int32_t nFile = -1;
    char16_t* pName = nullptr; // owned, null until asked
    int32_t nDescEntry = -1;
    int32_t nGeneration = -1;
    ITINER* owner;
};

// One connection of a junction as the junction analysis sees it.
struct ITINERCONNECTION {
    GEOCOORD gcFar;
    int32_t nLength;
    double fAngle;    // made relative to the arriving direction by the analysis
    double fRawAngle; // the start heading leaving the junction
    int32_t road_checked_for_crossing;
    int32_t bCandidate;
    int32_t bEnterable;
    int32_t bAllowed;
    int32_t nClass;
    int32_t fow;
    int32_t nRoad; // head road
    uint32_t flags;
    DWORD nSegmentId; // beside the record: the connection's segment and far junction
    DWORD nFarJunction;
};

class ITINER
{
public:
    explicit ITINER(ALGORITHM* pOwner);
    ~ITINER();
    ITINER(const ITINER&) = delete;
    ITINER& operator=(const ITINER&) = delete;
    // Following the route (built with the vehicle's progress along the itinerary).
    // The running length up to record r, without it (record 0: its own length).
    int GetCumulativeLengthBefore(int r) const;
    // Adds the road ahead of the vehicle, up to nMetres, to the controller's avoided roads;
    // the first 50 m stay drivable so that the vehicle can leave the road.
    void AvoidAhead(int nMetres);
    // Adds the records from nEntry - 1 on to the avoided roads: mode 0 up to record nEntry,
    // mode 1 while the road stays that of the first piece, mode 2 over nLimit metres less
    // nOffset. Stops at a leg's end; *pEnd gets the record where it stopped.
    void AvoidRange(int nEntry, int nMode, int nOffset, int nLimit, int* pEnd);

    void Clear();
    static int AdjustKind(int fow, int nClass) { return fow == 1 && nClass != 0 ? 2 : fow; }
    // The list of a list number (ITINERLIST_); another number is fatal.
    listof<ITINERDESC>* GetList(int nList);
    // The description of an entry id (list << 16 | index).
    ITINERDESC* GetEntry(int nEntryId);
    int GetRecordCount() const { return lList.GetCount(); }
    ROUTENOTICE* FindNotice(int nId) const;

    // ---- Building (itinerbuild.cpp) ----
    void Build();
    // A new text: the road's names with its street type; null for road 0 or no record.
    char16_t* GetRoadName(int nFile, DWORD nRoad);
    // The head road of a road's chain: the last chain's members and the build's memo answer
    // first (a side road is asked for at every junction it meets).
    int GetHeadRoadId(int nFile, int nRoad)
    {
        if (nRoad == 0)
            return 0;
        if (nFile == nCachedHeadRoadFile && IsInRoadChain(nRoad))
            return nCachedHeadRoadId;
        if (bBuildMemos) {
            const HEADROADMEMO& m = aHeadRoadMemo[unsigned(nRoad) % HEAD_ROAD_MEMO];
            if (m.nFile == nFile && m.nRoad == nRoad)
                return m.nHead;
        }
        return FindHeadRoadId(nFile, nRoad);
    }
    int FindHeadRoadId(int nFile, int nRoad);
    int GetRampTargetSegment(int nEntry);
    void AddStreetChange(int i, int nPrevFile, int nPrevRoad, int nFile, int nRoad,
                         ITINERBUILDSTATE* pState);
    void AddNoticeDesc(int i, int nSymbol, const char16_t* pText);
    // The route-wide notices of a segment of nLength metres, toll or not.
    void AddRouteNotice(int nLength, bool bToll, int nPrevKind, int nKind);
    void AddUnpavedNotice();
    void AddPedestrianNotice();
    void AddRestrictedNotice();
    void AddUserRestrictedNotice();
    void AddPermissionNotice();
    void AddQualityNotice();
    void BuildLists();

    // ---- Junctions (junction.cpp) ----
    void GetSegmentHeadings(int nFile, DWORD nSegment, const GEOCOORD& from, const GEOCOORD& to,
                            int bStoredFromFar, double* pStart, double* pEnd, GEOCOORD* pBoxMin,
                            GEOCOORD* pBoxMax);
    double GetTurnAngle(int nFile, DWORD nJunction, DWORD nSegment);
    // A new array of the junction's connections (delete[]); *pCount gets their number and
    // *pArriving the index of the arriving segment.
    // With nLeaving, a junction where the arriving and the leaving segment alone meet has no
    // side road to describe: its connections' positions, angles and head roads are left at 0.
    ITINERCONNECTION* GetConnections(int nFile, DWORD nJunction, DWORD nArriving, int* pCount,
                                     int* pArriving, DWORD nLeaving = 0);
    // The same into aCons (room for the junction's nConnectedSegments), from the junction's
    // record in its area, which the caller holds.
    void FillConnections(int nFile, DWORD nJunction, AREA* pArea, const JUNCTION* pJunc,
                         DWORD nArriving, int* pArriving, DWORD nLeaving, ITINERCONNECTION* aCons);
    int GetConnectionDirection(int nFile, DWORD nJunction, DWORD nSegment);
    GEOCOORD GetJunctionPos(int nFile, DWORD nJunction, int bUseCache);
    int HasManeuverRecord(int nFile, DWORD nJunction, DWORD nFrom, DWORD nNext);
    int IsProhibitedTurn(int nFile, DWORD nJunction, DWORD nFrom, DWORD nTo);
    void AnalyseJunction(int i, GUIDANCEQUERY* pQuery);
    // The area from the two kept last (either may be given up by the next call for a third).
    AREA* GetCachedArea(int nFile, DWORD nArea)
    {
        if (apCachedArea[0] && anCachedAreaFile[0] == nFile && DWORD(anCachedAreaIdx[0]) == nArea)
            return apCachedArea[0];
        return CacheArea(nFile, nArea);
    }
    AREA* CacheArea(int nFile, DWORD nArea);
    // While a build runs: the graphics area asked for last, kept until the next question for
    // another area or the build's end.
    AREAGFXDESC* GetKeptGfx(int nFile, DWORD nArea)
    {
        if (pKeptGfx && nKeptGfxFile == nFile && nKeptGfxArea == nArea)
            return pKeptGfx;
        return KeepGfx(nFile, nArea);
    }
    AREAGFXDESC* KeepGfx(int nFile, DWORD nArea);
    // A graphics area for the moment of one question that asks the itinerary nothing else:
    // the kept one, borrowed, while a build runs, else held from the map; null when the map
    // has none.
    HELD<AREAGFXDESC> GfxForQuestion(int nFile, DWORD nArea);
    AREAGFXDESC* pKeptGfx = nullptr;
    int32_t nKeptGfxFile = -1;
    DWORD nKeptGfxArea = 0;
    void ReleaseKeptGfx();
    AREAEXT* GetCachedAreaExt(int nFile, DWORD nArea)
    {
        if (pCachedAreaExt && nCachedAreaExtFile == nFile && DWORD(nCachedAreaExtIdx) == nArea)
            return pCachedAreaExt;
        return CacheAreaExt(nFile, nArea);
    }
    AREAEXT* CacheAreaExt(int nFile, DWORD nArea);
    DECODEHELPER* GetDecodeHelper(int nFile)
    {
        if (pCachedDecodeHelper && nCachedDecodeHelperFile == nFile)
            return pCachedDecodeHelper;
        return CacheDecodeHelper(nFile);
    }
    DECODEHELPER* CacheDecodeHelper(int nFile);
    void ReleaseCaches(int bAreaExt);

    // ---- Complexes and markup (complexjunction.cpp) ----
    void AnalyseComplexJunction(int i, double h0, int nRoad0, int nKind, GUIDANCEQUERY* pQuery,
                                int* pEnd, int* pDecision, ZQSTRING* pExitName);
    int MarkupManeuver(GUIDANCEQUERY* pQuery, int i, const char16_t* pName, int nMode);
    void ApplyCrossingSide(ITINERDESC* pLast, int nSide);

    // ---- Following the route (itiner_follow.cpp) ----
    // Finds the position on the route ahead by geometry (within 50 m), fills stat's road
    // position and answers FillGuidanceStat; -1 when no record ahead is near.
    int MatchPositionToRoute(int32_t x, int32_t y, int bSimulated, ITINERSTAT* pStat);
    // The match over the records from the last matched one on, or over record nOnly alone.
    int MatchToRoute(int32_t x, int32_t y, int bSimulated, int nOnly, ITINERSTAT* pStat);
    // The record the demo drive is on by its shared place (theSimSegment, theSimFromJunction);
    // -1 when none.
    int SimulatedRecord() const;
    int UpdateFromMatchedPosition(int bSimulated, ITINERSTAT* pStat);
    int FillGuidanceStat(int bSimulated, ITINERSTAT* pStat);
    // What is left from the vehicle to the start of record nEnd (-1: the destination); with
    // bSimulated 1 from where the demo drive is, which has a place of its own on the route,
    // with -1 from the one the screen shows (bSimulationShown).
    int GetRemainingDistance(int nEnd, int bSimulated = -1);
    int GetRemainingTime(int nEnd, int bSimulated = -1);
    double GetPlannedRemainingTime(int nEnd, int bSimulated = -1);
    // The record the vehicle (or the demo drive) is on, -1 none; *pOffset the metres driven on
    // it. bSimulated as above.
    int GetProgress(int bSimulated, int* pOffset) const;
    // The demo drive's place is the one shown (set by the guidance with every position).
    int bSimulationShown = 0;
    void RemovePassed(int nRemovedEntriesCount);
    int FindDescForRecord(int nRecord);
    int IsRecordInDesc(int nRecord, int nDesc) const;
    // Whether the first waypoint after the start is reached at the description; only the sign
    // of nValue matters.
    int IsLegEnd(int nValue, int nDesc, int nEntry);
    // The record whose junction is nearest to the position and its route entry; -1 without
    // records.
    int FindNearestRecord(int32_t x, int32_t y, int* pResultEntry);
    // Where a description (list << 16 | index) lies, with a zoom hint; the map centre while
    // the itinerary is empty.
    void GetEntryPosition(GEOCOORD* pOut, int nEntryId, int* pZoom);
    // The direction of the description's segment leaving its junction, radians (0 east).
    double GetEntryHeading(int nEntryId);
    void GetEntryView(ITINERVIEW* pOut, int nEntryId, int nValue);
    // Appends the route pieces ahead of the vehicle: at least two records and 100 m, never
    // past the leg being driven.
    void GetRouteAhead(valuelistof<RESTRICTION>* pList);
    int IsNotRoundaboutExit(const ITINERDESC* pDesc) const;
    // Whether the road (file, road record) carries the name of the road description nEntry
    // continues on: 1 yes, 0 no, -1 unknown.
    int IsOnEntryRoad(int nEntry, int nFile, DWORD nRoad)
    {
        return nameCache.IsSameRoad(nEntry, nFile, nRoad);
    }
    // The name of the road description nEntry continues on; empty when it has none.
    const char16_t* GetEntryRoadName(int nEntry) { return nameCache.GetName(nEntry); }
    void StartSimulation()
    {
        nLastValidRecordSim = -1;
        nRecordOffsetSim = 0;
        bSimulating = 1;
    }
    static int GetDestinationSymbol() { return 11; }
    // The length of the route's segment (0 for segment 0).
    int GetSegmentLength(int nFile, DWORD nSegment);

    // ---- Route export (itiner_kml.cpp) ----
    // Writes the route and its manoeuvres as the next free "route%03d.kml" of the program
    // folder; nothing when all 1000 names are taken or the file cannot be created.
    void ExportKml();
    // One piece of the route line: (x1, y1) unless it is *pLast, then (x2, y2), which becomes
    // *pLast (map units, written as degrees).
    void WriteKmlSegment(FILE* pFile, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         GEOCOORD* pLast);

    // ---- Itinerary log (itinerlog.cpp) ----
    // Opens "itinerlog.csv" with its header when "logitiner" in section "debug" of the
    // system settings is "on" or "full"; closes it at the end of the build.
    void OpenLog();
    void CloseLog();
    // One line for a junction handed to the guidance rules, when the log wants it: with "on"
    // only junctions that got no manoeuvre (nRule -1 or a rule that says nothing).
    void LogJunction(const GUIDANCEQUERY& query, const char16_t* pName, int nMode, int nRule,
                     int nLine, int bManeuver);

    // The map database the itinerary reads; theGeoDB when null.
    GEODB* pGeoDB = nullptr;

    FILE* pLogFile;
    int32_t bLogFull;
    GEOPROJ* pProj;
    int32_t nDescLength;
    int32_t nTotalLength;
    int32_t nLeftCross, nRightCross;
    int32_t bLeftCrossHere, bRightCrossHere;
    // The heading at which the route's segment leaves the junction being analysed, as the
    // entry's own headings found it (same projection, same shape point): the connections
    // take it instead of reading the shape and measuring the angle a second time. Set by the
    // entry around its junction analysis only; nLeaveKnownSegment 0 when unset.
    int nLeaveKnownFile = 0;
    DWORD nLeaveKnownJunction = 0;
    DWORD nLeaveKnownSegment = 0;
    GEOCOORD gcLeaveKnownFrom{0, 0};
    double fLeaveKnown = 0;
    int32_t nLeftRun, nRightRun;
    int32_t bLeftRunOpen, bRightRunOpen;
    int32_t nCrossSide;
    ITINERDESC* pLastManeuver;
    // The areas asked for last, the most recent first: a route entry reads those of its own
    // junction and the one before it.
    static const int CACHED_AREAS = 2;
    AREA* apCachedArea[CACHED_AREAS] = {};
    int32_t anCachedAreaIdx[CACHED_AREAS] = {-1, -1};
    int32_t anCachedAreaFile[CACHED_AREAS] = {-1, -1};
    DECODEHELPER* pCachedDecodeHelper;
    int32_t nCachedDecodeHelperFile;
    AREAEXT* pCachedAreaExt;
    int32_t nCachedAreaExtIdx, nCachedAreaExtFile;
    ALGORITHM* algorithm;
    listof<ROUTENOTICE> lNotices;
    int32_t nNoticePage = 0; // the page of notices the route-information screen shows
    valuelistof<ITINERREC> lList;
    int32_t nCachedHeadRoadId, nCachedHeadRoadFile;
    std::vector<int32_t> lCachedRoadChain; // kept allocated from one chain to the next
    bool IsInRoadChain(int32_t nRoad) const
    {
        for (int32_t n : lCachedRoadChain) {
            if (n == nRoad)
                return true;
        }
        return false;
    }
    // Head roads found during one build, by road id: a junction's side roads are asked for
    // again at every junction they meet. Emptied when a build starts and ends.
    struct HEADROADMEMO {
        int32_t nFile = -1, nRoad = 0, nHead = 0;
    };
    static const int HEAD_ROAD_MEMO = 64;
    HEADROADMEMO aHeadRoadMemo[HEAD_ROAD_MEMO];
    // The pass notices' formats (PASS_), made again only when the dictionary's text for them
    // differs from the one they were made of.
    enum { PASS_BOTH, PASS_RIGHT, PASS_LEFT, PASS_KINDS };
    ZQSTRING asPassFormat[PASS_KINDS];
    ZQSTRING asPassText[PASS_KINDS];
    bool abPassFormat[PASS_KINDS] = {};
    const char16_t* PassFormat(int nPass);
    // Whether the build's memos are in use: only while a build runs.
    bool bBuildMemos = false;
    void ClearBuildMemos(bool bOn);
    int32_t nCachedDescIndex;
    int32_t nLastValidRecordSim;
    int32_t nLastValidRecord;
    int32_t nRecordOffset;
    int32_t nRecordOffsetSim = 0; // metres the demo drive has driven on its record
    int32_t nBestOffset[2];
    int32_t nRemovedEntries;
    int32_t bChanged;
    int32_t bSimulating;
    int32_t nGeneration;
    listof<ITINERDESC> lDesc;
    listof<ITINERDESC> lStreets;
    listof<ITINERDESC> lManeuvers;
    ITINERCONFIG itinerConfig;
    ITINERNAMECACHE nameCache;
    // The total time of the last build, seconds.
    double fTotalTime = 0;

private:
    friend struct ITINERNAMECACHE;
    GEODB* DB() const;
    // The route entry a description is shown at: that of the record before it, or the next
    // entry when that one is a junction alone (*pNextEntry set); -1 without records.
    int EntryOfDesc(const ITINERDESC* pDesc, bool* pNextEntry) const;
    // The point of the entry's waypoint marker that GetEntryPosition shows, if any.
    bool MarkerPoint(int nEntry, bool bNextEntry, GEOCOORD* pOut);
    ITINERDESC* NewDesc(int i, int nType, int nSymbol, const char16_t* pText);
    ROUTENOTICE* AddFixedNotice(int nId);
    void BuildEntry(int i, ITINERBUILDSTATE* pState);
    void AddRoadNotices(int i, const bool* abHere, int nRelAngle, ITINERBUILDSTATE* pState);
    void MarkWaypoints(int i, const FINDPATHRESULTNODE* pNode, const double* pEnd,
                       ITINERBUILDSTATE* pState);
    void AddQualityNoticeIfDue();
    void AppendSummary();
};

// UTF-8 of a wide text (null gives ""), U+7FAA left out; valid until the next call. Main
// thread only.
const char* WideToUtf8(const char16_t* pText);

// An angle in whole degrees, truncated towards zero.
inline int WholeDegrees(double a)
{
    return int(a * 180.0 / M_PI);
}
