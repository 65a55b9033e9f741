#pragma once
// The planned route: its entries in driving order over all legs, the markers that tie entries
// to waypoints, the waypoints themselves, and the indexes the map view draws from (per-file
// segment lists sorted by junction id, route points in blocks of 101). The controller owns
// one as its member for its whole life; route searches insert their legs into it. Main thread
// only. Broken invariants (bad indexes, marker kinds, flags) are fatal programming errors.
#include "gpslib/geodb/geodbservices.h"
#include "lumora/base/libc/listof.h"

class BITWRITER;
class RAWREADER;

// One piece of the route: the segment driven and the junction at its end in driving
// direction; segment 0 marks the junction where a leg begins.
struct FINDPATHRESULTENTRY {
    int nFileId;     // index in the map database's lDBFiles
    int nSegmentId;  // area << 16 | index, or 0
    int nJunctionId; // area << 16 | index; the index is below 1000
    int nNode;       // index in lNodes, or -1
    int bRestricted; // driven against the route preferences
};

// Markers of the kinds only stored routes carry: read and written, never produced.
struct FINDPATHRESULTNODE_StoredStart : FINDPATHRESULTNODE_OneWaypoint {
    FINDPATHRESULTNODE_StoredStart()
        : FINDPATHRESULTNODE_OneWaypoint(FINDPATHRESULTNODE_KIND_STORED_START)
    {
    }
};
struct FINDPATHRESULTNODE_StoredRange : FINDPATHRESULTNODE_StartAndEndNode {
    FINDPATHRESULTNODE_StoredRange()
        : FINDPATHRESULTNODE_StartAndEndNode(FINDPATHRESULTNODE_KIND_STORED_RANGE)
    {
    }
};

// The map-file codes of one stored stream: a file's first use writes its map id and version,
// later uses only its code (its position in lFiles), so that a stored route survives another
// set or order of installed maps. One table serves one whole stream, written or read.
struct FILEREFTABLE {
    void Write(int nFileId, BITWRITER* pWriter);
    // The open map file of the next code; 0 when the map is not open, is of another version,
    // or the stream ends.
    int Read(RAWREADER* pReader, int* pFileId);

    int nLastFile = -1;
    int nLastCode = 0;
    valuelistof<int> lFiles; // file index per code (-1: a map no longer open)
};

// Leg states of the route points and segment records.
enum {
    FINDPATHRESULT_LEG_ACTIVE = 1, // up to the next waypoint
    FINDPATHRESULT_LEG_LATER = 2,
};

class FINDPATHRESULT
{
public:
    FINDPATHRESULT();
    ~FINDPATHRESULT() = default;
    FINDPATHRESULT(const FINDPATHRESULT&) = delete;
    FINDPATHRESULT& operator=(const FINDPATHRESULT&) = delete;

    // The route and the waypoints; flags -1.
    void Clear();
    // The route alone: waypoints, flags and the insertion point stay.
    void ClearRoute();
    // Inserts one entry at nResultTarget and advances it.
    void AddEntry(int nFileId, int nJunctionId, int nSegmentId, int nNode, int bRestricted);
    // Inserts nCount entries at nResultTarget (last first when bReversed) and advances it.
    void InsertEntries(const FINDPATHRESULTENTRY* pItems, int nCount, int bReversed);
    // Removes entries nFirst..nLast with their markers; run Rebuild afterwards.
    void RemoveEntries(int nFirst, int nLast);
    // Deletes marker nIndex and renumbers the entries' later markers.
    void RemoveNode(int nIndex);
    FINDPATHRESULTFILE* FindFileSegments(int nFileId) const;
    int GetWaypointIndex(const WAYPOINT* pWaypoint) const;
    // Places the waypoint (taken over) at nAfter + 1 and returns that index; with no waypoints
    // at all nothing is inserted and 0 is returned.
    int InsertWaypoint(int nAfter, WAYPOINT* pWaypoint);
    // Recomputes the derived members from the entries; the road areas come from theGeoDB.
    void Rebuild();
    void UpdateActiveEnd();
    // The length at the beginning of the entry's segment that the route does not cover.
    int GetSkippedStartLength(int nSegmentLen, const FINDPATHRESULTENTRY* pEntry) const;
    // The records the map view reads, by reference.
    void GetView(FINDPATHRESULTVIEW* pOut);
    // The stored form of the flags, counters, entries, markers and waypoints.
    void Save(BITWRITER* pWriter, FILEREFTABLE* pFiles) const;
    // Reads the stored form into an empty result; 0 when the stream is short or names a map,
    // a junction, a segment, a marker or a waypoint that does not fit (what was read stays
    // and the caller discards it). Run Rebuild after a successful load.
    int Load(RAWREADER* pReader, FILEREFTABLE* pFiles);

    valuelistof<FINDPATHRESULTENTRY> lEntries;
    listof<FINDPATHRESULTNODE> lNodes;
    listof<WAYPOINT> lWaypoints;
    int nStartFlagWaypointId;
    int nEndFlagWaypointId;
    int nPassedLength;        // metres cut off by re-planning from the vehicle's position
    int nReusedEntryId;       // first entry the first leg took over from the previous route
    int nNextWaypointEntryId; // first entry after the first leg; 0 when it failed
    int nActiveEndEntryId;    // just past the end marker of the next waypoint not reached
    listof<FINDPATHRESULTFILE> lFileSegments;
    FINDPATHRESULTSHAPE Shape;
    int nResultTarget; // where the next entry goes; -1 when no insertion is prepared

    // Just past the end marker of the first leg end at or after entry nEntry (the entry count
    // when none): where the leg that entry belongs to ends.
    int LegEndAfter(int nEntry) const;

private:
    // The highest waypoint from 1 on that is reached, 0 when none.
    int LastReachedWaypoint() const;
    // The waypoint at whose arrival an end or start-and-end marker sits, or -1.
    static int EndWaypointOf(const FINDPATHRESULTNODE* pNode);
};
