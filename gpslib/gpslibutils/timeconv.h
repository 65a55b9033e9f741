#pragma once
// Conversions between the program's time stamps (signed 32-bit counts of seconds since
// 1 January 1970, 00:00 UTC), the system clock and broken-down calendar times. The two
// conversions from a count fill one shared record and return its address, so each call
// overwrites the previous result. Main thread only, because of that record.
#include <cstdint>

// A broken-down time; the field order is the stored order.
struct TIMEPARTS {
    int32_t nSecond;  // 0-59
    int32_t nMinute;  // 0-59
    int32_t nHour;    // 0-23
    int32_t nDay;     // day of the month, 1-31
    int32_t nMonth;   // month minus 1, 0-11
    int32_t nYear;    // year minus 1900
    int32_t nWeekday; // 0 Sunday
};

// The current UTC time in seconds since 1970 (cut to 32 bits), also stored through pOut
// when pOut is not null.
int32_t GetCurrentTimeT(int32_t* pOut);
// The count of a local calendar time, or -1 when a field is out of its range (nothing is
// rolled over into the next field). The weekday is ignored.
int32_t LocalTimeToTimeT(const TIMEPARTS* pParts);
// The shared record filled with the local (TimeTToLocal) or UTC calendar time of a count;
// null when the system cannot represent it.
TIMEPARTS* TimeTToLocal(int32_t nSeconds);
TIMEPARTS* TimeTToUTC(int32_t nSeconds);
