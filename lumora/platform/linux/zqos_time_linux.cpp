// zqos: the calendar clock and the conversions between counts of seconds and calendar
// fields, over clock_gettime, gmtime_r/localtime_r, timegm and mktime.
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <cerrno>
#include <ctime>

static std::atomic<int64_t (*)()> pfnTimeSource{nullptr};

int64_t ZQOSGetSystemTime()
{
    int64_t (*pfn)() = pfnTimeSource.load();
    if (pfn)
        return pfn();
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

void ZQOSSetSystemTimeSource(int64_t (*pfnTime)())
{
    pfnTimeSource = pfnTime;
}

int ZQOSSplitTime(int64_t nSeconds, int bLocal, ZQOSCALENDAR* pOut)
{
    time_t t = time_t(nSeconds);
    tm parts;
    if (!(bLocal ? localtime_r(&t, &parts) : gmtime_r(&t, &parts)))
        return 0;
    pOut->nYear = parts.tm_year + 1900;
    pOut->nMonth = parts.tm_mon + 1;
    pOut->nDay = parts.tm_mday;
    pOut->nHour = parts.tm_hour;
    pOut->nMinute = parts.tm_min;
    pOut->nSecond = parts.tm_sec;
    pOut->nWeekday = parts.tm_wday;
    return 1;
}

int ZQOSJoinTime(const ZQOSCALENDAR* pTime, int bLocal, int64_t* pSeconds)
{
    tm parts = {};
    parts.tm_year = pTime->nYear - 1900;
    parts.tm_mon = pTime->nMonth - 1;
    parts.tm_mday = pTime->nDay;
    parts.tm_hour = pTime->nHour;
    parts.tm_min = pTime->nMinute;
    parts.tm_sec = pTime->nSecond;
    parts.tm_isdst = -1; // let the zone rules decide whether summer time applies
    errno = 0;
    time_t t = bLocal ? mktime(&parts) : timegm(&parts);
    if (t == time_t(-1) && errno != 0) // -1 alone is also one second before 1970
        return 0;
    *pSeconds = int64_t(t);
    return 1;
}
