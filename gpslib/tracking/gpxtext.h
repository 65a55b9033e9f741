#pragma once
// The numbers of a GPX file, written without the C library's formatters, which cost the
// export most of its time: degrees of a map position and the UTC calendar of a point's time.
#include "lumora/base/tools/zqbase.h"

#include <cstdint>

enum { GPX_DEGREES_CHARS = 14 }; // "-180.00000000" and room

// Degrees (map units / 2^23) with 8 decimals, exactly as "%.8f" prints them: the quotient has
// an exact decimal expansion, rounded to nearest with ties to even. Answers the end of the
// text (not terminated).
char* GpxPutDegrees(char* p, int32_t nUnits);

// The UTC calendar of seconds since 1970: year, month 1-12, day, hour, minute, second.
struct GPXTIME {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond;
};
GPXTIME GpxUtcTime(DWORD nSeconds);
