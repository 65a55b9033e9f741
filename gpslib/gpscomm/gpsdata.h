#pragma once
// The GPS fix record: what the program knows of the current fix (heading, speed, fix mode
// and status, UTC time and date, position with its hdop, and a 12-channel satellite table),
// each value with the tick at which it was last set; and GPSFIXRING, the last five positions,
// from which speed and heading are derived when the receiver reports none. Members of the GPS
// driver, written by the protocol handlers and read by the screens, on the main thread only;
// they have no lock of their own. Nothing here fails; hdop above 1000 is a broken invariant.
#include "gpslib/globals/tazzleutil.h"

#include <cstdint>

enum {
    GPS_CHANNELS = 12, // satellite table entries
    GPS_FIXRING_SIZE = 5,
};

// Fix mode (nFixMode).
enum {
    GPSFIXMODE_NO_FIX = 0,
    GPSFIXMODE_2D = 1,
    GPSFIXMODE_3D = 2,
};
// Fix status (nFixStatus).
enum {
    GPSFIXSTATUS_NO_FIX = 0,
    GPSFIXSTATUS_FIX = 1,
    GPSFIXSTATUS_DGPS_FIX = 2,
};

constexpr double GPS_HDOP_UNKNOWN = 1000.0;
constexpr double GPS_MIN_SPEED = 0.3; // km/h; below it the vehicle stands and has no heading

// Horizontal dilution of precision: GPS_HDOP_UNKNOWN or a positive value not above it.
struct GPSHDOP {
    void Set(double dValue);
    double Get() const;

    double dValue;
};

struct GPSPOSITION {
    GPSHDOP hdop;
    double dLatitude;  // degrees, north positive
    double dLongitude; // degrees, east positive
    double dAltitude;  // metres (NMEA: above mean sea level; SiRF: above the ellipsoid)
    uint32_t dwTick;   // last position update (an NMEA GSA refreshes it too)
};

// Channel i is entry i of every array; filled from channel 0 upward.
struct GPSSATELLITES {
    uint8_t nChannels;               // satellites the receiver reports
    int32_t nPRN[GPS_CHANNELS];      // satellite number; 0 = empty channel
    double dAzimuth[GPS_CHANNELS];   // degrees
    double dElevation[GPS_CHANNELS]; // degrees
    double dSNR[GPS_CHANNELS];       // dB-Hz, at most 50; 0 empties the channel
    uint8_t bUsed[GPS_CHANNELS];     // 1 = used in the navigation solution
    uint32_t dwTick;                 // last satellite update
};

struct GPSDATA {
    // Everything to zero, the whole satellite table included (the driver's first state).
    void Clear();
    // Values and ticks to "nothing known" when the connection is lost: the time and date
    // values, the satellites' PRNs, azimuths, elevations and tick stay.
    void Reset();

    int GetFixMode() const { return nFixMode; }
    int GetFixStatus() const { return nFixStatus; }
    bool HasHdop() const { return Position.hdop.dValue != GPS_HDOP_UNKNOWN; }

    // bStamp: the receiver reported the value, so its tick is set. Speed first: a heading is
    // only taken while the stored speed is above GPS_MIN_SPEED.
    void SetSpeed(double dKmh, bool bStamp);
    void SetHeading(double dDegrees, bool bStamp);
    // Stores both; true, with a trace line, when either changed.
    bool SetFixState(int nMode, int nStatus);

    double dHeading;                 // degrees clockwise from true north, 0 to below 360
    double dSpeed;                   // km/h; below GPS_MIN_SPEED stored as 0
    int32_t nFixStatus;              // GPSFIXSTATUS_*
    int32_t nFixMode;                // GPSFIXMODE_*
    uint8_t nHour, nMinute, nSecond; // UTC time of the fix
    int32_t nMillisecond;            // fraction of the second, as each protocol gives it
    uint32_t dwTimeTick;             // time last set
    uint8_t nDay, nMonth;            // UTC date, 1-31 and 1-12
    int32_t nYear;                   // full year
    uint32_t dwDateTick;             // date last set
    uint32_t dwSpeedTick;            // the receiver last reported a speed; 0 = not since the reset
    uint32_t dwHeadingTick; // the receiver last reported a heading; 0 = not since the reset
    GPSPOSITION Position;
    GPSSATELLITES Satellites;
};

// Trace names of the fix mode and status ("<unknown>" for other values).
const char* GpsFixModeName(int nMode);
const char* GpsFixStatusName(int nStatus);

// Speed and heading derived from the last positions, for a receiver that reports neither.
// The heading turns at most 3.5 degrees per second per km/h from the last derived one, which
// smooths the jitter of a slow vehicle's positions.
struct GPSFIXRING {
    GPSFIXRING();
    void Clear(); // dLastHeading is kept
    // A position in map units with its tick; recomputes dSpeed and dHeading.
    void AddFix(int32_t gpHorizontal, int32_t gpVertical, uint32_t dwFixTick);

    GEOCOORD Pos[GPS_FIXRING_SIZE];
    uint32_t dwTick[GPS_FIXRING_SIZE];
    int32_t nCount;      // valid entries; held at 2 once two were added
    int32_t nNext;       // slot of the next entry
    double dLastHeading; // degrees, derived last time; survives Clear
    double dSpeed;       // km/h
    double dHeading;     // degrees

private:
    double SmoothHeading(double dRaw, double dKmh, uint32_t dwElapsed) const;
};
