#pragma once
// TMCMANAGER: the traffic messages the receiver reports, as records placed on the road network
// of the map files near the vehicle, and the tables derived from them: per map file and road
// area, the affected segments (with the direction and weight of the effect) and the junctions
// along them, sorted for searches by halving. The tables are rebuilt lazily, at the first
// query after a record came, changed or went. One manager (GetTmcManager), built on first use
// with the event tables, never destroyed. Main thread only; nothing is locked. An index
// outside the records is fatal; a query for an unknown file or area answers 0 or null.
#include "gpslib/tmcmanager/tmcevents.h"
#include "lumora/base/libc/listof.h"

#include <cstdint>

struct TMCMAPFILE;

enum {
    TMC_BLOCK_BYTES = 164, // a message as the receiver library delivers it
    TMC_EVENT_SLOTS = 5,   // event codes of a message
};
constexpr uint32_t TMC_ID_DIRECTION = 0x80000000u; // bit 31 of a segment id: its direction

// A segment or junction of a map file: area index << 16 plus the index in the area; for a
// segment, bit 31 is the direction of travel as the map's traffic tables state it.
struct TMCSEGMENTREF {
    uint32_t nId;
    TMCMAPFILE* pFile;
};

// One active message.
struct TMCRECORD {
    // What the program reads of the message block (little-endian).
    uint32_t GetMessageId() const;
    bool IsBothDirections() const;
    uint16_t GetLocationCode() const;
    uint16_t GetEventCode(int nSlot) const; // 0: an empty slot
    uint8_t GetDirection() const;
    uint8_t GetCountryCode() const;
    uint8_t GetExtent() const;

    uint8_t nLocationTable = 0;
    uint16_t nLocationCode = 0; // the primary location
    uint8_t aBlock[TMC_BLOCK_BYTES] = {};
    int32_t nLongitude = 0, nLatitude = 0; // map units; both 0: unknown
    valuelistof<TMCSEGMENTREF> lSegments;
    valuelistof<TMCSEGMENTREF> lJunctions;
};

// One entry of a partition's tables: a segment {id, direction flags, weight} or a junction
// {id, unused, value 1}.
struct TMCSEGMENTENTRY {
    uint32_t nId;
    uint32_t nFlags; // 1: the direction with bit 31 clear, 2: with it set
    int32_t nWeight;
};

// The traffic tables of one road area of one map file; sorted by id without bit 31.
struct TMCPARTITION {
    // The weight on the segment in a direction (1: flag 1, 0: flag 2), or 0.
    int32_t FindSegment(uint32_t nSegment, int nDirection) const;
    bool HasSegment(uint32_t nSegment) const;
    void Sort();

    uint32_t nArea = 0;
    valuelistof<TMCSEGMENTENTRY> lSegments;
    valuelistof<TMCSEGMENTENTRY> lJunctions;
};

struct TMCMAPFILE {
    void AddSegment(uint32_t nId, int32_t nWeight);
    void AddJunction(uint32_t nId, int32_t nValue);
    // After a rebuild: the partition of an area, or null.
    TMCPARTITION* FindPartition(uint32_t nArea) const;

    int32_t nMark = 0; // used while the map file list is refreshed
    listof<TMCPARTITION> lPartitions;
    uint16_t nFileNumber = 0; // the map file's index among the open files

private:
    TMCPARTITION* GetPartition(uint32_t nArea);
};

class TMCMANAGER
{
public:
    TMCMANAGER(); // loads the event tables
    TMCMANAGER(const TMCMANAGER&) = delete;
    TMCMANAGER& operator=(const TMCMANAGER&) = delete;

    int GetActiveRecordCount() const { return lActiveTMCRecords.GetCount(); }
    TMCRECORD* GetActiveRecord(int idx) const;
    // 1 when the segment (without its direction bit) is in its area's table.
    int GetSegmentState(int nFileNumber, uint32_t nSegment);
    TMCPARTITION* GetPartition(int nFileNumber, uint32_t nArea);
    // For each record on the segment in the direction: its primary location code negated,
    // then its non-zero event codes. Does not rebuild.
    void GetSegmentEvents(int nFileNumber, uint32_t nSegment, int nDirection,
                          valuelistof<int>* pOut) const;
    TMCMAPFILE* FindMapFile(int nFileNumber) const;
    // The tables from the records, when a record changed since the last time.
    void Rebuild();
    // A record came, changed or went.
    void SetDirty() { bDirty = 1; }

    // ---- Messages from the receiver ----
    // A new record for the message, placed on the map files around the position (map
    // units); its index.
    int AddMessage(int32_t nLongitude, int32_t nLatitude, uint8_t nTable, uint16_t nLocation,
                   const uint8_t* pBlock);
    // The record of the block's message id gets the new block and is placed again; its index,
    // or -1 when there is none.
    int UpdateMessage(uint8_t nTable, uint16_t nLocation, const uint8_t* pBlock);
    // 0 when the record of the message id was removed, -1 when there was none.
    int RemoveMessage(uint32_t nMessageId);
    int FindMessage(uint32_t nMessageId) const;
    // The map files of the top level within 50 km of the position; every record is placed
    // again on what remains, so none refers to a map file that went.
    void RefreshMapFiles(int32_t nLongitude, int32_t nLatitude);
    // The record's segments, junctions and position from its location, extent and direction.
    void BuildRecordLists(TMCRECORD* pRecord);
    // The neighbour of a location in a direction (1: the first, 0: the second), or -1.
    int NextLocation(int nCountry, int nTable, int nCode, int nDirection) const;

    const TMCEVENTS& GetEvents() const { return Events; }

    // Fields in their order.
    int32_t bDirty;
    listof<TMCRECORD> lActiveTMCRecords;
    listof<TMCMAPFILE> lMapFiles;
    TMCEVENTS Events;

private:
    struct TMCLOCATION;
    void CollectLocations(const TMCRECORD& record, valuelistof<TMCLOCATION>* pOut) const;
    bool CollectSegments(TMCRECORD* pRecord, const TMCLOCATION& location, bool bFirst,
                         TMCMAPFILE* pFile);
    int32_t GetRecordWeight(const TMCRECORD& record) const;
    void SortTables();
};

// The one manager, built on the first call.
TMCMANAGER* GetTmcManager();
// The manager when a call above has built it, else none: a caller that only reads records
// asks this, so that the event tables are not loaded before any message came.
TMCMANAGER* FindTmcManager();
