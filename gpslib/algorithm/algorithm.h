#pragma once
// The route-planning controller: the route preferences, the waypoints and the planned route
// (result), the itinerary built from it, one search per leg still to plan, the user's avoided
// roads and the one user message of the last planning request. The main screen owns one and
// the map database one more for its estimates; each lives as long as its owner. Main thread
// only. Points without a road near them are reported as a message and a null answer; broken
// invariants are fatal programming errors.
#include "gpslib/algorithm/findpathresult.h"
#include "gpslib/algorithm/restriction.h"
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/libc/listof.h"

#include <cstdio>
#include <string>

class BITWRITER;
class FINDPATH;
class RAWREADER;
struct FILEREFTABLE;
class ITINER;
class KNOWNROUTE;
class AREA;
class DECODEHELPER;
struct JUNCTION;
struct RESTRICTIONTABLE;
struct STRAPHOLDER;

// The vehicle's matched road position, written after each map-matched fix.
struct STARTINGPOINT {
    int nFileId = -1;
    int nSegmentId = 0;
    int nJuncId = 0;
    int nJuncId2 = 0;
    int nDistOnSegment = 0;
    int nDirectionOnLastSegment = -1; // -1, 0, 1
    GEOCOORD gc_FixPos{0, 0};         // the fix position that was matched
    GEOCOORD gc_StatePos{0, 0};       // the application state's reference position
};

// The smoothed ratio of the driven speed to the road's speed limit.
struct SPEEDRATIO {
    // One sample (the vehicle's speed over the matched road's limit); a pause in the samples
    // counts as driving at the limit.
    void Update(double fSample);

    int nLastTick = 0; // 0: never updated
    double fRatio = 1.0;
    double fDownRate = 0.003;
    double fUpRate = 0.007;

private:
    void Move(int nMs, double fSample);
};

// What re-planning from the vehicle's position is asked to do.
enum {
    REPLAN_OFFROUTE = 0,     // the vehicle left the route
    REPLAN_BYPASS = 1,       // "BYPASSROUTE": avoid the road ahead for nBypassKm
    REPLAN_SKIPVIAPOINT = 2, // "SKIPNEXTVIAPOINT"
};
struct REPLANREQUEST {
    GEOCOORD gcPos{0, 0}; // not used: the application state's reference position is taken
    int nBypassKm = 0;
    int nMode = REPLAN_OFFROUTE;
};

// An avoided road piece: the junction at the end of the segment in route direction, or a
// junction alone (segment 0).
struct RESTRICTION {
    int nJunctionId;
    int nSegmentId;
    int nFileId;
};

enum {
    ROUTETYPE_FAST = 0,
    ROUTETYPE_SHORT = 1,
    ROUTETYPE_ECO = 2,
    ROUTETYPE_SIMPLE = 3,
    ROUTETYPE_QUICK = 4, // the fixed preset of distance estimates
};

// Kinds of AddPoint.
enum {
    ADDPOINT_START = 0,
    ADDPOINT_GPSSTART = 1,
    ADDPOINT_END = 2,
    ADDPOINT_NEXTEND = 3,
    ADDPOINT_VIA = 4,
};

// Forms of way in the masks: bit n allows form n.
enum {
    FOW_HIGHWAY = 1,
    FOW_UNPAVED = 12,
    FOW_PEDESTRIAN = 13,
    FOW_FERRY_B = 24,
    FOW_FERRY_A = 25,
};

class ALGORITHM : public ALGORITHMSERVICE
{
public:
    ALGORITHM();
    ~ALGORITHM() override;
    ALGORITHM(const ALGORITHM&) = delete;
    ALGORITHM& operator=(const ALGORITHM&) = delete;

    // ---- Queries ----
    int HasStart() const { return result.nStartFlagWaypointId != -1; }
    int HasEnd() const { return result.nEndFlagWaypointId != -1; }
    int HasStartAndEnd() override { return HasStart() && HasEnd(); }
    int IsFindPathRunning() override;
    int HasRoute();
    int GetWaypointCount() override { return result.lWaypoints.GetCount(); }
    // The second waypoint list is never filled: never simulating.
    int IsSimulating() override { return 0; }
    // The box of the itinerary's records that have a segment; false when none.
    bool GetRouteBounds(GEOCOORD* pMin, GEOCOORD* pMax);
    // Searches keep no explored-segment tree: no segment has a colour.
    ZQPIXEL GetRouteSegmentInfo(int /*nFile*/, DWORD /*nSegment*/) override { return 0; }
    void GetFindPathProgress(int* pLegs, int* pActiveLeg, int* pProgress) override;
    int GetRouteResult(FINDPATHRESULTVIEW* pOut) override;
    // The start waypoint's requested position; false without a start.
    bool GetStartPosition(GEOCOORD* pOut) const;
    // The searches' two percentages for a straight distance in metres: how optimistic the
    // stop rule may be, and how far the estimate's speed is lowered below the best speed.
    int GetEffectiveCorrectness(int nDistance) const;
    int GetHeuristicPercent(int nDistance) const;

    // ---- Preferences ----
    void ResetPreferences();
    // "nVehicle" 0..6 with "bSpecialRoad"; another vehicle is a fatal error.
    void SetVehicleProfile(int nVehicle, int bSpecialRoad);
    void SetRoadFlag(int nBit, int bOn);
    void ApplyRouteType();
    void SetQuickRouteParams();
    void SetReportErrors(int bReport);
    // The pending message, handed over once (the caller frees it with ZQFree); null when none.
    char16_t* TakeMessage();

    // ---- Waypoints ----
    // A new waypoint on the road nearest to the position, or null (with a message when
    // errors are reported).
    WAYPOINT* FindNearestRoad(const GEOCOORD& gcPos, int bCurrentPosition, const char16_t* pName,
                              const char16_t* pName2);
    // 1 when a leg was queued.
    int AddPoint(const GEOCOORD& gcPos, int nKind, const char16_t* pName, const char16_t* pName2);
    // The map cursor's form of the same, in map units.
    int AddPoint(int32_t x, int32_t y, int nKind, const char16_t* pName,
                 const char16_t* pDescription) override
    {
        return AddPoint(GEOCOORD(x, y), nKind, pName, pDescription);
    }
    int AddStartPoint(const GEOCOORD& p, const char16_t* pName, const char16_t* pName2)
    {
        return AddPoint(p, ADDPOINT_START, pName, pName2);
    }
    int AddGpsStartPoint(const GEOCOORD& p, const char16_t* pName, const char16_t* pName2)
    {
        return AddPoint(p, ADDPOINT_GPSSTART, pName, pName2);
    }
    int AddEndPoint(const GEOCOORD& p, const char16_t* pName, const char16_t* pName2)
    {
        return AddPoint(p, ADDPOINT_END, pName, pName2);
    }
    int AddNextEndPoint(const GEOCOORD& p, const char16_t* pName, const char16_t* pName2)
    {
        return AddPoint(p, ADDPOINT_NEXTEND, pName, pName2);
    }
    int DeleteWaypoint(int nWaypointId, int do_recalc) override;
    // Where an entry of the itinerary lies (the itinerary list's "go to" of a row); an id
    // outside the lists answers 0.
    int GetItineraryPlace(int nEntryId, ITINERPLACE* pOut) override;
    int MoveWaypoint(int nFrom, int nTo);
    void OptimizeWaypointOrder();
    void ClearAll();
    void ClearResult();
    int Recalculate();
    void MarkReachedWaypoints(const GEOCOORD& gcFix, const GEOCOORD& gcState);
    void ClearRestrictions();

    // ---- Avoided roads and the R2 level (restriction.cpp) ----
    // Adds an avoided road piece (has_r2_pair -1: decided by the segment's area class and
    // whether the map has an R2 level, or 0 or 1); an avoided main road avoids the R2
    // segment over it too. The record's index.
    int AddRestriction(const RESTRICTION& r, int has_r2_pair);
    // Refills the per-file tables from lRestrictions; after every batch of AddRestriction.
    void BuildRestrictionTables();
    bool IsSegmentRestricted(int nFile, int nSegment);
    // The file's table, or null while the tables were never built.
    RESTRICTIONTABLE* GetRestrictionTable(int nFile);
    // The R2 label index of the junction's connection to the segment: the count of main-road
    // connections before it; -1 for a segment that is no main road (fatal unless
    // check_input_segment). The helper may be null.
    int GetR2Index(int nFile, AREA* pArea, const JUNCTION* pJunc, int nSegment,
                   DECODEHELPER* pHelper, int check_input_segment);
    // The connection of the base junction whose main-road rank is the R2 index; the helper
    // and the junction's area may be null.
    int GetBaseConnection(int nFile, int nJunction, int nR2Index, DECODEHELPER* pHelper,
                          AREA* pArea);
    // Appends the base route entries the R2 segment stands for: the twin junction alone,
    // then each base segment with the junction at its end.
    void ExpandR2Segment(int nFile, int nR2Junction, int nR2Segment,
                         valuelistof<FINDPATHRESULTENTRY>* pOut);
    // The first of the route's segment records of the file in that area, or -1.
    int GetRouteAreaStart(int nFile, int nArea);
    valuelistof<FINDPATHRESULTSEGMENT>* GetRouteFileSegments(int nFile);

    // ---- The queue of leg searches ----
    void StartPlanningRun();
    // Queues the leg's search (taking over the known route), or records why it cannot be
    // planned and marks both waypoints failed.
    void Findpath_Start(int nFrom, int nTo, KNOWNROUTE* pKnown);
    bool AreMapsConnected(int nFileA, int nFileB, int* pCross, int* pFerryMask);
    int CreateRun(int nStartFile, int nStartJunc, int nFrom, int nTargetFile, int nTargetJunc,
                  int nTo, int nCrossBorder, KNOWNROUTE* pKnown);
    // One piece of planning work from the main screen's idle frame: a time slice of the
    // running search or the set-up of the next; 1 while work remains, 0 once the run is over
    // (or nothing was queued).
    int FindPathStep();

    // The settlement key of the nearest indexed road along the graph from the segment (a
    // temporary search of its own); 0 when none. The map database's position texts.
    DWORD FindIndexedRoadName(int nFile, DWORD nJunctionA, DWORD nJunctionB, DWORD nSegment,
                              int nDistance);
    DWORD FindPathBetween(int nFile, DWORD nStartJunction, DWORD nOtherJunction, DWORD nSegment,
                          int nDistance) override
    {
        return FindIndexedRoadName(nFile, nStartJunction, nOtherJunction, nSegment, nDistance);
    }

    // ---- Re-planning from the vehicle (replan.cpp) ----
    // Plans the first leg again from the vehicle's matched road, reusing the old leg as a
    // known route where it may; 1 when a new run was queued.
    int ReplanFromPosition(const REPLANREQUEST& request);
    // With bRemoveWaypoint, drops waypoint 0 and the first leg's entries (the via point was
    // reached); without, only checks the first leg's markers. 0 without a route.
    int RemovePassedWaypoints(int bRemoveWaypoint, int nCount, int nUnused1, int nUnused2);
    bool IsOffRouteCandidate();
    // The main screen's avoid command on an itinerary description (list << 16 | index): by the
    // text's first character, 'M' turns the arrival at a waypoint round or avoids the
    // description's own stretch, 'S' the street, and a number of units the stretch of that
    // length; the legs around are planned again. 1 when a new run was queued.
    int AvoidItineraryItem(int nEntryId, const char16_t* pText, int nUnit);

    // ---- The stored route (routestore.cpp) ----
    // Writes preferences, avoided roads and the route to "route.dat", the previous file
    // becoming "route.dat.1"; 1 when the file was written whole. While "route.dat.1" holds a
    // route the user was told was set aside there, it stays and no previous file is kept.
    int SaveRoute();
    // A change of the route to be kept in "route.dat". While a planning run has legs queued
    // (or AddPoint is queueing them) it is only noted, and the run's end writes the route
    // once: a query writes the file once, not after every cleared route and finished leg.
    void RouteChanged();
    // Writes the route when a change is still unwritten; a write that fails keeps the change
    // unwritten and tells the user (once until a write succeeds).
    void SaveChangedRoute();
    // A route that could not be written is tried again (the main screen's periodic check and
    // the program's end), unless a query or a planning run will write it: every few seconds,
    // or at once with bNow.
    void RetryRouteSave(bool bNow = false);
    // A query of the main screen that clears the route and then adds its points one call at a
    // time is one change: between Hold and Release nothing is written, and on Release the
    // route is written unless the query queued legs, whose run's end writes it. So a query
    // never leaves a cleared or half-made route in place of the stored one while it plans.
    void HoldRouteSave();
    void ReleaseRouteSave();
    // Reads "route.dat"; 1 when a route was restored, else 0 with the controller cleared
    // (which saves the empty route and so keeps the unreadable file as "route.dat.1"). Without
    // "route.dat" (a save that ended between its steps), the whole "route.dat.tmp" or else
    // "route.dat.1" is restored and takes the name "route.dat" again.
    int LoadRoute();
    // LoadRoute, and on success the route's indexes and the itinerary rebuilt.
    int RestoreRoute();
    // Deletes "route.dat" with the names LoadRoute would restore it from.
    void DeleteRouteFile();
    void SaveRestrictions(BITWRITER* pWriter, FILEREFTABLE* pFiles);
    bool LoadRestrictions(RAWREADER* pReader, FILEREFTABLE* pFiles);

    FILE* pPathLog = nullptr;
    bool bRouteUnsaved = false;       // a change of the route waits for the run's end
    bool bToldRouteNotSaved = false;  // the user was told the route could not be written
    int nRouteSaveError = 0;          // errno of the last SaveRoute that failed
    uint32_t nLastRouteRetryTick = 0; // the clock at the last RetryRouteSave that tried
    int nRouteSaveHolds = 0;          // AddPoint or a query of the main screen is under way
    bool bSetRouteAside = false;      // the next save keeps "route.dat" as the set-aside route
    uint32_t nPlanningStartTick = 0;  // the clock at the last StartPlanningRun
    ITINER* itiner;
    STRAPHOLDER* pStrap; // the map matcher, owned
    STARTINGPOINT StartingPoint;
    SPEEDRATIO SpeedRatio;
    int nRouteType;
    int nCorrectness;
    int nShortestWeight = 0;
    int nMainroadWeight = 0;
    int nFrcPenalty = 0;
    int nTurnPenalty = 0;
    int nVehicleMask = 0;
    int nRelaxedFowMask = 0;
    int nFowMask = 0;
    int bIgnoreDirections = 0;
    int bUTurn = 0;
    int bIgnoreOneWay = 0;
    int bNoManoeuvreRules = 0;
    int nMaxSpeed = 0;
    int bToll = 0;
    int nCrossBorderRoutes = 0;
    int nUTurnPenalty = 0;
    int nStartUTurnPenalty = 0;
    int nDirectionPenalty = 0;
    int nProgress;
    int bReportErrors;
    int nMessageState;          // 0 none, 1 pending, 2 handed out
    char16_t* pMessageBoxText;  // owned (ZQFree)
    listof<FINDPATH> lFindPath; // owned, in the order they run
    int nActFindPath;           // the running search, -1 when none
    int bRebuilding;            // the route was dropped and its legs are planned again
    FINDPATHRESULT result;
    valuelistof<RESTRICTION> lRestrictions;
    valuelistof<RESTRICTION> lR2Chain;
    RESTRICTION LastR2Restriction;
    RESTRICTIONTABLE* pRestrictionTables = nullptr; // one per map file, or null (never built)
    int nRestrictionTables = 0;
    // The held-key switches of the search's level limits ("TILTDOWN" lifts them, "TILTUP"
    // narrows them).
    int bTiltDownHeld = 0;
    int bTiltUpHeld = 0;

private:
    // Stores the translated text as the pending message when errors are reported and none
    // is pending.
    void RecordMessage(const char* szKey);
    void DeleteSearches();
    bool LoadRouteBody(RAWREADER* pReader);
    // LoadRouteBody over the whole file at the path: 1 loaded, 0 read but not loadable (the
    // route is then left empty), -1 missing, empty or unreadable.
    int LoadRouteFrom(const std::string& sPath);
    // Starts a new "path.log" when "logpath" of section "debug" is "on".
    void OpenPathLog();
    void ClosePathLog();
    // Puts the via point (taken over) into the leg of the itinerary record nearest to it and
    // queues the leg's two halves.
    void InsertViaPoint(WAYPOINT* w);
    // The marker's start and end waypoints (-1 where it has none); other kinds are fatal.
    static void MarkerWaypoints(const FINDPATHRESULTNODE* pNode, int* pStart, int* pEnd);
};

// Makes the route-planning controller the map database and the map view get.
void RegisterRoutePlanning();
