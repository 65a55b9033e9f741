#pragma once
// Our own writer of recorded tracks for tests, independent of the track code: point runs from
// positions and times, the header blob in either version, the points as the table and the
// safety file keep them (12 little-endian bytes each), rows of the tracks table written through
// SQLite itself, and safety files.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

struct TRACKWRITERPOINT {
    uint32_t nTime;
    int32_t nLongitude, nLatitude;
};

// n points from (x, y) moving by (dx, dy) map units and dt seconds per point.
std::vector<TRACKWRITERPOINT> TrackRun(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t nTime,
                                       uint32_t dt, int n);

struct TRACKWRITERHEADER {
    int nVersion = 667;
    int nKind = 999;
    int nColorIndex = 1;
    int nShown = 0;
    int bDeleted = 0;
    std::u16string sName;
    int nSpareFlag = 0;
    int nPointsSize = 0;
    // A name length other than the name's own (-1: the name's).
    int64_t nNameLength = -1;
};

// The header blob: version 667 with every word, version 666 as kind word, 8-bit name length
// and name; any other version as the 667 layout with that first word.
std::vector<uint8_t> TrackHeaderBytes(const TRACKWRITERHEADER& h);
std::vector<uint8_t> TrackPointBytes(const std::vector<TRACKWRITERPOINT>& aPoints);
void AppendLittle32(std::vector<uint8_t>& a, uint32_t v);

// Inserts a row into TRACKS_V1 (created when missing); its row id, or -1. Null data stores
// NULL.
int WriteTrackRow(sqlite3* pDb, int nF1, int nF2, const std::vector<uint8_t>& aHeader,
                  const std::vector<uint8_t>* pData);

// The safety file's bytes: version, kind word, F1, F2, header length, header, point count,
// points.
std::vector<uint8_t> SafetyFileBytes(uint32_t nVersion, uint32_t nKind, uint32_t nF1, uint32_t nF2,
                                     const std::vector<uint8_t>& aHeader,
                                     const std::vector<TRACKWRITERPOINT>& aPoints);
bool WriteTrackFile(const std::string& sPath, const std::vector<uint8_t>& aBytes);
