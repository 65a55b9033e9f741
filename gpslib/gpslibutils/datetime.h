#pragma once
// DATETIME: the program's one date-time value, a count of seconds with its calendar fields.
// Made from a count, the count is UTC and the fields are its local calendar time; made from
// calendar fields (and so Now), the count is the local wall-clock time counted as seconds
// since 1970, which is what the saved rows, user POIs and tracks store. A plain value;
// main thread only (it converts through the shared record of timeconv.h). The date and
// time formatters follow the user's settings "vDateFormat", "vDateDelimiter" and
// "vTimeFormat"; a setting outside its range is shown in the first form.
#include "gpslib/gpslibutils/timeconv.h"

// Sizes, in characters with the terminator, of the texts the formatters write.
enum {
    DATE_TEXT_CHARS = 32,
    TIME_TEXT_CHARS = 64,
    TIME_SUFFIX_CHARS = 32,
    DATETIME_TEXT_CHARS = DATE_TEXT_CHARS + TIME_TEXT_CHARS,
    DURATION_TEXT_CHARS = 64,
};

// "vDateFormat": the order of the date's parts.
enum {
    DATEFORMAT_YMD = 0,
    DATEFORMAT_YDM = 1,
    DATEFORMAT_DMY = 2,
    DATEFORMAT_MDY = 3,
};
// "vTimeFormat".
enum {
    TIMEFORMAT_24H = 0,
    TIMEFORMAT_12H = 1, // hours from 12 on less 12 with "pm", so noon is 00 pm
};
// How FormatTime writes the seconds and the am/pm word.
enum { TIME_LONG = 0, TIME_SHORT = 1 };
enum { TIME_WITH_SUFFIX = 0, TIME_NO_SUFFIX = 1 };

class DATETIME
{
public:
    explicit DATETIME(int32_t nSeconds);
    // Month 1-12. Fields that form no valid local time keep their values; the count is then
    // that of a failed conversion (-1 moved by the zone offset).
    DATETIME(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
    static DATETIME Now();

    int32_t GetTime() const { return nSeconds; }
    int GetYear() const { return parts.nYear + 1900; }
    int GetMonth() const { return parts.nMonth + 1; }
    int GetDay() const { return parts.nDay; }
    int GetHour() const { return parts.nHour; }
    int GetMinute() const { return parts.nMinute; }
    int GetSecond() const { return parts.nSecond; }
    // Seconds between the calendar fields of this and other; -1 when year or month differ.
    int Diff(const DATETIME& other) const;

    // Stores a UTC count and its local fields (the current time when it has none).
    void Set(int32_t nSeconds);
    // Turns an end time into the duration since other.
    void Subtract(const DATETIME& other);
    // Date, a blank and the long time with its am/pm word; pOut holds DATETIME_TEXT_CHARS.
    char16_t* Format(char16_t* pOut) const;
    // The count as a duration ("%ds", "%dm %2ds", "%dh %2dm %2ds" as the dictionary gives
    // them), empty for 0; pOut holds DURATION_TEXT_CHARS.
    char16_t* FormatDuration(char16_t* pOut) const;

private:
    int32_t nSeconds; // see the header comment for which count
    TIMEPARTS parts;  // calendar fields
};

// The formatters by the user's settings (and DATETIME::Format, which uses them) live with
// the state variables they read.
// A date by the user's settings; without pOut a new buffer of DATE_TEXT_CHARS is made,
// which the caller frees with ZQFree.
char16_t* FormatDate(int nYear, int nMonth, int nDay, char16_t* pOut);
// A time by the user's settings; pOut as above with TIME_TEXT_CHARS. The am/pm word (or an
// empty text) is also copied to pSuffix (TIME_SUFFIX_CHARS) when given.
char16_t* FormatTime(int nHour, int nMinute, int nSecond, char16_t* pOut, int nLength,
                     char16_t* pSuffix, int nSuffix);

// The two formatters with the settings passed in (the forms above read them from the state).
char16_t* FormatDateAs(int nDateFormat, char16_t cDelimiter, int nYear, int nMonth, int nDay,
                       char16_t* pOut);
char16_t* FormatTimeAs(int nTimeFormat, int nHour, int nMinute, int nSecond, char16_t* pOut,
                       int nLength, char16_t* pSuffix, int nSuffix);
