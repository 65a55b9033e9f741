/*
 * Converts between 32-bit second counts and calendar fields, leaving the time zone work to the
 * ZQOS calls. Going in, LocalTimeToTimeT has ToCalendar check and rebase the fields before the
 * system joins them; going out, TimeTToLocal and TimeTToUTC both run Split, which fills the one
 * static record. A caller that needs two results at once must copy the first before asking for the
 * second.
 */
#include "gpslib/gpslibutils/timeconv.h"

#include "lumora/platform/linux/zqos.h"

static TIMEPARTS sharedParts; // the one result of TimeTToLocal and TimeTToUTC

// The calendar range of the desktop system time the stamps were defined over.
static const int MIN_YEAR = 1601, MAX_YEAR = 30827;

int32_t GetCurrentTimeT(int32_t* pOut)
{
    // Only the low 32 bits are kept, so a clock at 2147483648 gives -2147483648.
    int32_t nNow = int32_t(uint32_t(uint64_t(ZQOSGetSystemTime())));
    if (pOut)
        *pOut = nNow;
    return nNow;
}

static bool IsLeapYear(int nYear)
{
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

static int DaysInMonth(int nYear, int nMonth)
{
    static const int aDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return nMonth == 2 && IsLeapYear(nYear) ? 29 : aDays[nMonth - 1];
}

// Each field is taken as the 16-bit word the system time holds, then checked, because the
// C library would quietly turn 30 February into 2 March.
static bool ToCalendar(const TIMEPARTS* pParts, ZQOSCALENDAR* pTime)
{
    // The cut to 16 bits turns a negative field into a large one: nMonth -1 becomes 65535, then
    // 65536, and is refused below.
    pTime->nYear = int(uint16_t(pParts->nYear)) + 1900;
    pTime->nMonth = int(uint16_t(pParts->nMonth)) + 1;
    pTime->nDay = int(uint16_t(pParts->nDay));
    pTime->nHour = int(uint16_t(pParts->nHour));
    pTime->nMinute = int(uint16_t(pParts->nMinute));
    pTime->nSecond = int(uint16_t(pParts->nSecond));
    pTime->nWeekday = 0;
    if (pTime->nYear < MIN_YEAR || pTime->nYear > MAX_YEAR)
        return false;
    if (pTime->nMonth < 1 || pTime->nMonth > 12)
        return false;
    // DaysInMonth indexes its table with the month, so the month must have passed its check first.
    if (pTime->nDay < 1 || pTime->nDay > DaysInMonth(pTime->nYear, pTime->nMonth))
        return false;
    return pTime->nHour < 24 && pTime->nMinute < 60 && pTime->nSecond < 60;
}

int32_t LocalTimeToTimeT(const TIMEPARTS* pParts)
{
    ZQOSCALENDAR time;
    int64_t nSeconds = 0;
    if (!ToCalendar(pParts, &time) || !ZQOSJoinTime(&time, 1, &nSeconds))
        return -1;
    return int32_t(uint32_t(uint64_t(nSeconds)));
}

static TIMEPARTS* Split(int32_t nSeconds, int bLocal)
{
    ZQOSCALENDAR time;
    if (!ZQOSSplitTime(int64_t(nSeconds), bLocal, &time))
        return nullptr;
    // Count 0 in UTC gives nDay 1, nMonth 0, nYear 70 and nWeekday 4, a Thursday. After a failed
    // split the record still holds the previous result.
    sharedParts.nSecond = time.nSecond;
    sharedParts.nMinute = time.nMinute;
    sharedParts.nHour = time.nHour;
    sharedParts.nDay = time.nDay;
    sharedParts.nMonth = time.nMonth - 1;
    sharedParts.nYear = time.nYear - 1900;
    sharedParts.nWeekday = time.nWeekday;
    return &sharedParts;
}

TIMEPARTS* TimeTToLocal(int32_t nSeconds)
{
    return Split(nSeconds, 1);
}

TIMEPARTS* TimeTToUTC(int32_t nSeconds)
{
    return Split(nSeconds, 0);
}
