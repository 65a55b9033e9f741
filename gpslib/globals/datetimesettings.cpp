// The date and time formatters as the screens use them: with the user's settings, read
// from the state variables at every call.
#include "gpslib/globals/appstate.h"
#include "gpslib/gpslibutils/datetime.h"
#include "lumora/base/libc/zqformat.h"

// Before the state exists (tools, early start) the declared defaults apply.
char16_t* FormatDate(int nYear, int nMonth, int nDay, char16_t* pOut)
{
    if (!theState)
        return FormatDateAs(DATEFORMAT_YMD, u'-', nYear, nMonth, nDay, pOut);
    return FormatDateAs(theState->GetDateFormat(), theState->GetDateFormatDelim(), nYear, nMonth,
                        nDay, pOut);
}

char16_t* FormatTime(int nHour, int nMinute, int nSecond, char16_t* pOut, int nLength,
                     char16_t* pSuffix, int nSuffix)
{
    int nTimeFormat = theState ? theState->GetTimeFormat() : TIMEFORMAT_24H;
    return FormatTimeAs(nTimeFormat, nHour, nMinute, nSecond, pOut, nLength, pSuffix, nSuffix);
}

char16_t* DATETIME::Format(char16_t* pOut) const
{
    char16_t szDate[DATE_TEXT_CHARS], szTime[TIME_TEXT_CHARS];
    FormatDate(GetYear(), GetMonth(), GetDay(), szDate);
    FormatTime(GetHour(), GetMinute(), GetSecond(), szTime, TIME_LONG, nullptr, TIME_WITH_SUFFIX);
    ZQSNPrintfW(pOut, DATETIME_TEXT_CHARS, u"%s %s", szDate, szTime);
    return pOut;
}
