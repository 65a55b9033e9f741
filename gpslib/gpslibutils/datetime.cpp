/*
 * Converts between second counts and local calendar fields and writes dates, times and durations
 * as text. A DATETIME holds both forms, and its methods do not keep them in step: Subtract changes
 * only the count, after which GetTime and FormatDuration are meaningful but the fields still show
 * the old end time, while Diff looks at the fields alone. The free formatters take plain numbers
 * and need no DATETIME.
 */
#include "gpslib/gpslibutils/datetime.h"

#include "gpslib/gpslibutils/translatedformat.h"
#include "lumora/base/libc/zqformat.h"
#include "lumora/modules/localization2/localization2.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

// The local zone's offset from UTC at a count, in seconds (what the desktop system's
// UTC-to-local file-time conversion adds).
static int64_t LocalOffsetAt(int64_t nSeconds)
{
    ZQOSCALENDAR local;
    int64_t nAsUtc = 0;
    // Splitting as local time and joining the same fields as UTC leaves the offset as the
    // difference: at two hours east, count 0 splits into 02:00, which joins to 7200. A failure
    // counts as no offset.
    if (!ZQOSSplitTime(nSeconds, 1, &local) || !ZQOSJoinTime(&local, 0, &nAsUtc))
        return 0;
    return nAsUtc - nSeconds;
}

DATETIME::DATETIME(int32_t nSeconds) : nSeconds(0), parts()
{
    Set(nSeconds);
}

DATETIME::DATETIME(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
    : nSeconds(0), parts()
{
    // The fields count years from 1900 and months from 0, so March 2024 is stored as 124 and 2;
    // the getters undo this.
    parts.nYear = int16_t(nYear - 1900);
    parts.nMonth = int16_t(nMonth - 1);
    parts.nDay = int16_t(nDay);
    parts.nHour = int16_t(nHour);
    parts.nMinute = int16_t(nMinute);
    parts.nSecond = int16_t(nSecond);
    int64_t nUtc = LocalTimeToTimeT(&parts);
    // Two hours east, 12:00 local is 10:00 UTC, and adding 7200 yields the count of 12:00. The
    // unsigned casts keep the low 32 bits.
    nSeconds = int32_t(uint32_t(uint64_t(nUtc + LocalOffsetAt(nUtc))));
}

DATETIME DATETIME::Now()
{
    ZQOSCALENDAR local = {1970, 1, 1, 0, 0, 0, 4};
    ZQOSSplitTime(ZQOSGetSystemTime(), 1, &local);
    return DATETIME(local.nYear, local.nMonth, local.nDay, local.nHour, local.nMinute,
                    local.nSecond);
}

int DATETIME::Diff(const DATETIME& other) const
{
    if (parts.nYear != other.parts.nYear || parts.nMonth != other.parts.nMonth)
        return -1;
    // Differences of single fields may be negative and still add up: from 23:59:50 on the 1st to
    // 00:00:10 on the 2nd is 86400 - 82800 - 3540 - 40 = 20.
    return (parts.nDay - other.parts.nDay) * 86400 + (parts.nHour - other.parts.nHour) * 3600 +
           (parts.nMinute - other.parts.nMinute) * 60 + (parts.nSecond - other.parts.nSecond);
}

void DATETIME::Set(int32_t _nSeconds)
{
    const TIMEPARTS* pLocal = TimeTToLocal(_nSeconds);
    if (!pLocal) {
        Set(GetCurrentTimeT(nullptr));
        return;
    }
    nSeconds = _nSeconds;
    parts = *pLocal;
}

void DATETIME::Subtract(const DATETIME& other)
{
    // Unsigned arithmetic wraps, where a signed overflow would be undefined.
    nSeconds = int32_t(uint32_t(nSeconds) - uint32_t(other.nSeconds));
}

char16_t* DATETIME::FormatDuration(char16_t* pOut) const
{
    // 3725 splits into 1, 2 and 5 for hours, minutes and seconds. A negative count takes the
    // seconds form.
    int n = nSeconds;
    if (n == 0)
        pOut[0] = 0;
    else if (n < 60)
        ZQSNPrintfW(pOut, DURATION_TEXT_CHARS, GetTranslatedFormat("%ds").GetChars(), n);
    else if (n < 3600)
        ZQSNPrintfW(pOut, DURATION_TEXT_CHARS, GetTranslatedFormat("%dm %2ds").GetChars(), n / 60,
                    n % 60);
    else
        ZQSNPrintfW(pOut, DURATION_TEXT_CHARS, GetTranslatedFormat("%dh %2dm %2ds").GetChars(),
                    n / 3600, n / 60 % 60, n % 60);
    return pOut;
}

static char16_t* OutputOrNew(char16_t* pOut, int nChars)
{
    return pOut ? pOut : static_cast<char16_t*>(ZQMalloc(size_t(nChars) * sizeof(char16_t)));
}

char16_t* FormatDateAs(int nDateFormat, char16_t cDelimiter, int nYear, int nMonth, int nDay,
                       char16_t* pOut)
{
    pOut = OutputOrNew(pOut, DATE_TEXT_CHARS);
    // Reached with null only if the allocation failed; the caller has to check for it.
    if (!pOut)
        return nullptr;
    int d = cDelimiter;
    switch (nDateFormat) {
    case DATEFORMAT_YDM:
        ZQSNPrintfW(pOut, DATE_TEXT_CHARS, u"%d%c%02d%c%02d", nYear, d, nDay, d, nMonth);
        break;
    case DATEFORMAT_DMY:
        ZQSNPrintfW(pOut, DATE_TEXT_CHARS, u"%02d%c%02d%c%d", nDay, d, nMonth, d, nYear);
        break;
    case DATEFORMAT_MDY:
        ZQSNPrintfW(pOut, DATE_TEXT_CHARS, u"%02d%c%02d%c%d", nMonth, d, nDay, d, nYear);
        break;
    default: // DATEFORMAT_YMD, and a stored setting out of range
        ZQSNPrintfW(pOut, DATE_TEXT_CHARS, u"%d%c%02d%c%02d", nYear, d, nMonth, d, nDay);
        break;
    }
    return pOut;
}

char16_t* FormatTimeAs(int nTimeFormat, int nHour, int nMinute, int nSecond, char16_t* pOut,
                       int nLength, char16_t* pSuffix, int nSuffix)
{
    pOut = OutputOrNew(pOut, TIME_TEXT_CHARS);
    if (!pOut)
        return nullptr;
    const char16_t* pWord = u"";
    if (nTimeFormat == TIMEFORMAT_12H) {
        bool bAfternoon = nHour >= 12;
        if (bAfternoon)
            nHour -= 12;
        // Without the suffix the word stays empty, but the blank before it is still written.
        if (nSuffix != TIME_NO_SUFFIX)
            pWord = theDictionary.Translate(bAfternoon ? "pm" : "am");
        if (nLength == TIME_SHORT)
            ZQSNPrintfW(pOut, TIME_TEXT_CHARS, u"%02d:%02d %s", nHour, nMinute, pWord);
        else
            ZQSNPrintfW(pOut, TIME_TEXT_CHARS, u"%02d:%02d:%02d %s", nHour, nMinute, nSecond,
                        pWord);
    } else if (nLength == TIME_SHORT) {
        ZQSNPrintfW(pOut, TIME_TEXT_CHARS, u"%02d:%02d", nHour, nMinute);
    } else {
        ZQSNPrintfW(pOut, TIME_TEXT_CHARS, u"%02d:%02d:%02d", nHour, nMinute, nSecond);
    }
    // The 24-hour form copies the empty word too, so the caller's buffer does not keep an earlier
    // "am" or "pm".
    if (pSuffix)
        ZQStrCpyNW(pSuffix, TIME_SUFFIX_CHARS, pWord);
    return pOut;
}
