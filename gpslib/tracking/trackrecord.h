#pragma once
// TRACKRECORD: one recorded GPS track. Its points live in memory in blocks of
// TRACK_BLOCK_SIZE (at most TRACK_MAX_BLOCKS of them, so 50,000 points of 12 bytes); its
// description (name, colour, visibility, times) is the header blob of its row in the table
// "TRACKS_V1" of the user database, whose DATA holds every point in order. The GPS driver
// records into one, the track list loads, shows, colours, renames, stores and exports them,
// the map view draws the shown ones through the plain record GetMapTrack keeps up to date, and
// the desktop link reads the rows.
//
// Rows also arrive from the desktop link, so a header of another version or one whose name
// runs past its length is refused (ReadHeader answers 0), as is a row whose points cannot be
// read: the caller skips such a row and leaves it in the table.
//
// Beside the table, two files carry a track (trackfiles.cpp): the safety file "_temp_.gps" in
// the folder "Zerv 2006" of the user's documents, rewritten whenever a recording begins a new
// block so that the track survives a crash, and the GPX 1.0 export into the folder "tracks" of
// the storage card. Main thread only.
#include "gpslib/globals/tazzleutil.h"
#include "gpslib/visuals/maplayer/maptracks.h"
#include "lumora/base/libc/zqstring.h"
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

class SQLRECORD;
class ZQMAPLAYER;

enum {
    TRACK_BLOCK_SIZE = 500,
    TRACK_MAX_BLOCKS = 100,
    TRACK_MAX_POINTS = TRACK_BLOCK_SIZE * TRACK_MAX_BLOCKS,
    TRACK_POINT_BYTES = 12,
    TRACK_HEADER_VERSION = 667,     // the layout written
    TRACK_HEADER_VERSION_OLD = 666, // read only: kind word, 8-bit name length, name
    TRACK_KIND_DEFAULT = 999,       // carried through unchanged
};

// The user database's table of the tracks.
extern const char szTracksTable[];

// A bounding box in map units: minimum x, minimum y, maximum x, maximum y.
struct RECTBOUNDS {
    int32_t nMinX;
    int32_t nMinY;
    int32_t nMaxX;
    int32_t nMaxY;
    // Lowers the minima and raises the maxima to take in the point.
    void Extend(int32_t x, int32_t y);
};

// One point: time (seconds since 1970, 0 is no valid time), longitude, latitude; stored as
// three little-endian 32-bit words.
typedef MAPTRACKPOINT TRACKPOINT;

struct TRACKBLOCK {
    int nPointCount; // 0..TRACK_BLOCK_SIZE
    RECTBOUNDS bounds;
    TRACKPOINT aPoints[TRACK_BLOCK_SIZE];
};

// The GPS trace log's line sink for the tracks' events; null sends them to the debug output.
typedef void (*TRACKTRACESINK)(const char* szLine);
void TrackSetTraceSink(TRACKTRACESINK pfnSink);

class TRACKRECORD
{
public:
    // Empty and hidden, colour 1, not stored, created and modified now, version 667, kind
    // word 999. pMapView, when given, is told when a shown track grows.
    explicit TRACKRECORD(ZQMAPLAYER* pMapView);
    ~TRACKRECORD();
    TRACKRECORD(const TRACKRECORD&) = delete;
    TRACKRECORD& operator=(const TRACKRECORD&) = delete;

    // Appends a point; 1 when it was taken, 0 for a time of 0 or a full track. A point that
    // is taken goes to the safety file at once when bWriteSafetyFile is set.
    int AddPoint(int32_t nLongitude, int32_t nLatitude, DWORD nTime, int bWriteSafetyFile);
    // Reads the points of the row nDBId and marks the track loaded; 0 (the track unchanged)
    // when the row's data cannot be read.
    int LoadPoints();
    // Inserts the track as a new row (named "Track saved at " and the date and time of its
    // first point when it has none); the row id goes to nDBId and the record. The safety file
    // is deleted only once the row is in; 0 when the insert failed.
    int Store(SQLRECORD* pHeader);
    // Rewrites F1, F2 (= modified) and HDR of the row nDBId; 1 when both updates succeeded.
    int StoreHeader(SQLRECORD* pHeader);
    // Fills the description from a row's header; 0 (the track unchanged) for a header that
    // is missing, of another version, or whose name runs past its end.
    int ReadHeader(SQLRECORD* pHeader);
    // Writes the version-667 header into the record (a 666 track becomes 667): row id, F1 =
    // created, F2 = *pFirstTime when given else modified, HDR, and the three further words
    // (spare flag, points size, 0). Answers the header's length in bytes.
    int BuildHeader(SQLRECORD* pHeader, const DWORD* pFirstTime);

    // The display operations set modified to now and load a stored track's points when it
    // becomes shown.
    void Activate(int nValue);
    void ToggleShown();
    // 0 hides the track; n > 0 shows it with colour index n - 1. Answers the colour index.
    int SetColor(int nColorId);
    // One step (+1 or -1) through the colours of the list "trackinglist"; stepping onto
    // index 0 hides the track and keeps its colour. Answers the colour index.
    int CycleColor(int nStep);
    void SetName(const char16_t* pName); // a copy; null clears it

    int GetPointCount() const;
    // The n-th point over all blocks; 0 past the end.
    int GetPoint(int n, TRACKPOINT* pOut) const;
    // The top-left (minimum longitude, maximum latitude) and bottom-right corners over all
    // blocks; 0 when there is no point.
    int GetBounds(GEOCOORD* pTopLeft, GEOCOORD* pBottomRight) const;
    // Times of the first and the last point and the length in metres; 0 without points.
    int GetStatistics(DWORD* pStart, DWORD* pEnd, int* pLength) const;

    // With bWrite set, writes the safety file for this track (0 when it has no points or the
    // file cannot be written, the previous copy then stays); with it clear, deletes the file.
    // A file that an earlier track left is stored as a row first, and is not replaced while
    // the table cannot take it.
    int WriteSafetyFile(int bWrite);
    // Brings the safety file up to the track's points: the points it lacks are appended and
    // counted (the whole file is written when there is none yet or the header changed its
    // length), and the disk is synced every few seconds. 0 when the file could not take
    // them; the points it held before stay.
    int UpdateSafetyFile();
    // Whether the safety file on disk is this track's (it wrote it and it was not deleted).
    bool OwnsSafetyFile() const;
    // Writes the track as a GPX 1.0 file into the storage card's folder "tracks", never over
    // an existing file; *pMessage (always set) tells the user what happened. 1 when written.
    int ExportGpx(ZQSTRING* pMessage);

    // The record the map view's track renderer reads; valid while this track lives.
    const MAPTRACK* GetMapTrack();
    const TRACKBLOCK* GetBlock(int n) const { return apBlocks[n]; }
    int GetBlockCount() const { return nBlockCount; }
    // The name a track without one gets: "Track saved at " (translated), the date and the
    // time of its first point.
    ZQSTRING DefaultName() const;

    int nDBId = -1;            // row id in the tracks table; -1 while not stored
    int bLoaded = 0;           // the points are in memory
    int32_t nCreated = 0;      // seconds since 1970; column F1
    int32_t nModified = 0;     // last change of the description; F2 of a rewritten header
    int nColorIndex = 1;       // phase of the colour list "trackinglist"
    int nShown = 0;            // 0 hidden, positive shown
    char16_t* pName = nullptr; // owned (engine heap), or null
    int nVersion = TRACK_HEADER_VERSION;
    int nKind = TRACK_KIND_DEFAULT;
    int bDeleted = 0;
    int nPointsSize = 0;  // points x 12, as last written to the header
    int nSpareFlag = 0;   // 0 or 1: set while an automatically started recording runs
    int nStoreResult = 0; // the user database's answer to the last Store (0 stored)

private:
    void Touched(); // modified = now, and the points of a stored shown track loaded
    void ClearBlocks();
    // Every point in order, 12 bytes each, in a new buffer (ZQFree); null without points.
    BYTE* GatherPoints(int* pLength) const;
    DWORD FirstTime() const;
    void ReleaseSafetyFile(); // the file is no longer this track's to write or delete

    TRACKBLOCK* apBlocks[TRACK_MAX_BLOCKS] = {};
    int nBlockCount = 0;
    TRACKBLOCK* pCurrentBlock = nullptr;
    ZQMAPLAYER* pMapView = nullptr; // not owned
    int nSafetyPoints = -1;       // points in the safety file; -1: the file is to be written whole
    int nSafetyHeader = 0;        // the length of the header in it
    uint32_t nSafetySyncTick = 0; // the clock when the file was last synced

    MAPTRACK mapTrack = {};
    MAPTRACKBLOCK aMapBlocks[TRACK_MAX_BLOCKS] = {};
};

// The number of track colours: the phases of the current colour profile's list
// "trackinglist" (4 in the program's own strip, which is also the answer without a profile).
int TrackColorCount();

// Turns a left-over safety file into a new row of the tracks table and deletes it; 1 when a
// row was added. A damaged file is traced, kept and not inserted.
int RecoverSafetyTrack();
// The safety file's engine path, empty when the user has no documents folder or another copy
// of the program (in another folder) keeps the safety file there.
ZQSTRING GetSafetyFilePath();
