/*
 * Checks conversions between second counts and calendar fields, the date, time and duration texts
 * made from them, and the test that lets a translated format replace its key. Results depend on
 * the process-wide time zone and clock, so each DATETIME test creates a FIXEDZONE before it
 * converts anything. The conversion functions hand back one shared record, so a result has to be
 * read before the next call. Expected values are worked out by hand for UTC or for a zone two
 * hours east of it.
 */
#include "gpslib/gpslibutils/datetime.h"
#include "gpslib/gpslibutils/translatedformat.h"

#include "lumora/base/libc/zqstring.h"
#include "lumora/platform/linux/zqos.h"
#include "lumora/platform/zqmemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

// Fixes the zone for one test, and the clock when asked; restores both at the end.
class FIXEDZONE
{
public:
    explicit FIXEDZONE(const char* szZone) { Set(szZone); }
    ~FIXEDZONE()
    {
        unsetenv("TZ");
        tzset();
        // A clock set by one test would otherwise go on answering for later tests in the same
        // process.
        ZQOSSetSystemTimeSource(nullptr);
    }
    void Set(const char* szZone)
    {
        setenv("TZ", szZone, 1);
        // The C library keeps the zone it has parsed, so a changed TZ is put into effect here
        // before any conversion runs.
        tzset();
    }
};

// Copies the text so that contents are compared and not pointers. A null result becomes a visible
// "(null)" and fails the comparison instead of crashing the test.
static std::u16string Text(const char16_t* p)
{
    return p ? std::u16string(p) : std::u16string(u"(null)");
}

TEST(DATETIME, UtcOfZeroIsThursdayFirstOf1970)
{
    FIXEDZONE zone("UTC0");
    TIMEPARTS* p = TimeTToUTC(0);
    // ASSERT ends the test here on null, before the fields below are read through the pointer.
    ASSERT_NE(p, nullptr);
    // Years count from 1900 and months from 0, while days count from 1. Weekdays count from Sunday
    // as 0, so Thursday is 4.
    EXPECT_EQ(p->nYear, 70);
    EXPECT_EQ(p->nMonth, 0);
    EXPECT_EQ(p->nDay, 1);
    EXPECT_EQ(p->nHour, 0);
    EXPECT_EQ(p->nWeekday, 4);
}

TEST(DATETIME, ConversionsShareOneRecord)
{
    FIXEDZONE zone("UTC0");
    TIMEPARTS* pFirst = TimeTToLocal(0);
    TIMEPARTS* pSecond = TimeTToLocal(86400 * 31);
    TIMEPARTS* pUtc = TimeTToUTC(3600);
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(pFirst, pUtc);
    // Both earlier calls gave hour 0. The 1 comes from the UTC call for 3600 and is seen through
    // the first pointer, so a caller who needs two results at once must copy the first.
    EXPECT_EQ(pFirst->nHour, 1) << "the record holds the latest result";
}

TEST(DATETIME, LocalFieldsOutOfRangeGiveMinusOne)
{
    FIXEDZONE zone("UTC0");
    struct CASE {
        TIMEPARTS parts; // second, minute, hour, day, month - 1, year - 1900
        int32_t nExpected;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {{0, 0, 0, 1, 0, 70, 0}, 0, "the epoch"},
        {{59, 59, 23, 31, 11, 69, 0}, -1, "one second before 1970 is a real -1"},
        {{9, 5, 13, 9, 4, 106, 0}, 1147179909, "2006-05-09 13:05:09"},
        {{0, 0, 0, 29, 1, 104, 0}, 1078012800, "29 February of a leap year"},
        {{0, 0, 0, 1, 12, 106, 0}, -1, "month field 12 does not roll into the next year"},
        {{0, 0, 0, 30, 1, 106, 0}, -1, "30 February"},
        {{0, 0, 0, 29, 1, 100, 0}, 951782400, "2000 is a leap year (divisible by 400)"},
        {{0, 0, 0, 29, 1, 200, 0}, -1, "2100 is not (divisible by 100)"},
        {{0, 0, 0, 0, 0, 106, 0}, -1, "day 0"},
        {{0, 0, 24, 1, 0, 106, 0}, -1, "hour 24"},
        {{0, 60, 0, 1, 0, 106, 0}, -1, "minute 60"},
        {{60, 0, 0, 1, 0, 106, 0}, -1, "second 60"},
        {{0, 0, -1, 1, 0, 106, 0}, -1, "a negative field is a large 16-bit word"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(LocalTimeToTimeT(&c.parts), c.nExpected);
    }
}

TEST(DATETIME, LocalConversionsFollowTheZone)
{
    FIXEDZONE zone("UTC0");
    // In a POSIX zone string the offset is what must be added to local time to reach UTC, so a
    // zone east of UTC has a minus sign.
    zone.Set("ZQT-2"); // two hours east of UTC, no summer time
    TIMEPARTS parts = {0, 0, 2, 1, 0, 70, 0};
    EXPECT_EQ(LocalTimeToTimeT(&parts), 0) << "02:00 local is midnight UTC";
    EXPECT_EQ(TimeTToLocal(0)->nHour, 2);
    EXPECT_EQ(TimeTToUTC(0)->nHour, 0);
}

TEST(DATETIME, CurrentTimeComesFromTheSystemClock)
{
    FIXEDZONE zone("UTC0");
    ZQOSSetSystemTimeSource([]() -> int64_t { return 1147179909; });
    int32_t nOut = 0;
    EXPECT_EQ(GetCurrentTimeT(&nOut), 1147179909);
    EXPECT_EQ(nOut, 1147179909);
    // The out pointer is optional; the return value carries the same count.
    EXPECT_EQ(GetCurrentTimeT(nullptr), 1147179909);
}

TEST(DATETIME, MadeFromFieldsCountsLocalWallClock)
{
    FIXEDZONE zone("UTC0");
    zone.Set("ZQT-2");
    // The fields convert to 1147179909 - 7200 as true UTC, and adding the zone offset of 7200
    // brings the count back to 1147179909. Such a count is for comparing wall clock times and
    // differs from the system clock's count for the same moment.
    DATETIME t(2006, 5, 9, 13, 5, 9);
    EXPECT_EQ(t.GetTime(), 1147179909) << "the local time counted as if it were UTC";
    EXPECT_EQ(t.GetYear(), 2006);
    EXPECT_EQ(t.GetMonth(), 5);
    EXPECT_EQ(t.GetDay(), 9);
    EXPECT_EQ(t.GetHour(), 13);

    DATETIME bad(2006, 2, 30, 0, 0, 0);
    // The offset is added even to the failure value, so a bad date shows up here as 7199 and not
    // as -1.
    EXPECT_EQ(bad.GetTime(), -1 + 7200) << "a failed conversion moved by the zone offset";
    EXPECT_EQ(bad.GetMonth(), 2);
    EXPECT_EQ(bad.GetDay(), 30) << "the fields keep what was given";
}

TEST(DATETIME, NowIsTheLocalWallClock)
{
    FIXEDZONE zone("UTC0");
    zone.Set("ZQT-2");
    ZQOSSetSystemTimeSource([]() -> int64_t { return 1147179909; });
    DATETIME now = DATETIME::Now();
    EXPECT_EQ(now.GetTime(), 1147179909 + 7200);
    // 13:05:09 UTC is 15:05:09 local. An hour of 17 would mean the offset had been applied twice,
    // once in the count and again when the fields were made.
    EXPECT_EQ(now.GetHour(), 15);
}

TEST(DATETIME, MadeFromCountHasLocalFields)
{
    FIXEDZONE zone("UTC0");
    zone.Set("ZQT-2");
    DATETIME t(1147179909);
    // Unlike the constructor from fields, this one keeps the count as given and moves just the
    // fields to local time. Two objects showing the same wall clock can therefore hold counts 7200
    // apart.
    EXPECT_EQ(t.GetTime(), 1147179909);
    EXPECT_EQ(t.GetHour(), 15);
    t.Set(0);
    EXPECT_EQ(t.GetTime(), 0);
    EXPECT_EQ(t.GetHour(), 2);
}

TEST(DATETIME, DiffIsMinusOneAcrossMonths)
{
    FIXEDZONE zone("UTC0");
    struct CASE {
        DATETIME a, b;
        int nExpected;
        const char* szWhy;
    };
    // Building these rows already runs the DATETIME constructor, so the zone has to be fixed above
    // them.
    const CASE aCases[] = {
        {{2006, 6, 1, 0, 0, 0}, {2006, 5, 31, 23, 59, 59}, -1, "one second apart, months differ"},
        {{2007, 5, 9, 0, 0, 0}, {2006, 5, 9, 0, 0, 0}, -1, "years differ"},
        {{2006, 5, 9, 13, 5, 9}, {2006, 5, 8, 12, 4, 8}, 86400 + 3600 + 60 + 1, "every field"},
        {{2006, 5, 8, 0, 0, 0}, {2006, 5, 9, 0, 0, 0}, -86400, "earlier gives a negative"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(c.a.Diff(c.b), c.nExpected);
    }
}

TEST(DATETIME, SubtractTurnsAnEndIntoADuration)
{
    FIXEDZONE zone("UTC0");
    DATETIME end(5000), start(1339);
    // The object is changed in place: 5000 - 1339 leaves 3661 seconds, which is a length of time
    // and no longer a date.
    end.Subtract(start);
    EXPECT_EQ(end.GetTime(), 3661);
    char16_t szText[DURATION_TEXT_CHARS];
    EXPECT_EQ(Text(end.FormatDuration(szText)), u"1h  1m  1s");
}

TEST(DATETIME, DurationForms)
{
    FIXEDZONE zone("UTC0");
    struct CASE {
        int32_t nSeconds;
        const char16_t* szExpected;
    };
    // Leading units that are zero are left out, and units after the first are padded with a blank
    // to two places. Hours run past 23, so 86407 seconds give 24h, where an hour of the day would
    // be 0.
    static const CASE aCases[] = {
        {0, u""},           {59, u"59s"},          {60, u"1m  0s"},
        {3599, u"59m 59s"}, {3661, u"1h  1m  1s"}, {86400 + 7, u"24h  0m  7s"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nSeconds);
        // The junk shows that a zero duration really writes an empty text and does not just leave
        // the buffer alone.
        char16_t szText[DURATION_TEXT_CHARS] = u"junk";
        EXPECT_EQ(Text(DATETIME(c.nSeconds).FormatDuration(szText)), c.szExpected);
    }
}

TEST(DATETIME, DateForms)
{
    FIXEDZONE zone("UTC0");
    struct CASE {
        int nForm;
        char16_t cDelimiter;
        const char16_t* szExpected;
    };
    static const CASE aCases[] = {
        {DATEFORMAT_YMD, u'-', u"2006-05-09"}, {DATEFORMAT_YDM, u'-', u"2006-09-05"},
        {DATEFORMAT_DMY, u'-', u"09-05-2006"}, {DATEFORMAT_MDY, u'-', u"05-09-2006"},
        {DATEFORMAT_DMY, u'.', u"09.05.2006"}, {7, u'/', u"2006/05/09"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.nForm);
        char16_t szText[DATE_TEXT_CHARS];
        EXPECT_EQ(Text(FormatDateAs(c.nForm, c.cDelimiter, 2006, 5, 9, szText)), c.szExpected);
    }
    char16_t* pNew = FormatDateAs(DATEFORMAT_YMD, u'-', 2006, 5, 9, nullptr);
    EXPECT_EQ(Text(pNew), u"2006-05-09") << "without a buffer a new one is made";
    // The caller owns the text made for a null buffer and releases it with ZQFree.
    ZQFree(pNew);
}

TEST(DATETIME, TimeForms)
{
    FIXEDZONE zone("UTC0");
    struct CASE {
        int nForm, nHour, nMinute, nSecond, nLength, nSuffix;
        const char16_t* szExpected;
        const char16_t* szSuffix;
    };
    // The 12-hour form shows the hour modulo 12, so midnight and noon both read 00 and the suffix
    // alone tells them apart. The blank before the suffix stays when the suffix is turned off.
    static const CASE aCases[] = {
        {TIMEFORMAT_24H, 13, 5, 9, TIME_LONG, TIME_WITH_SUFFIX, u"13:05:09", u""},
        {TIMEFORMAT_24H, 13, 5, 9, TIME_SHORT, TIME_WITH_SUFFIX, u"13:05", u""},
        {TIMEFORMAT_12H, 13, 5, 9, TIME_LONG, TIME_WITH_SUFFIX, u"01:05:09 pm", u"pm"},
        {TIMEFORMAT_12H, 0, 30, 0, TIME_LONG, TIME_WITH_SUFFIX, u"00:30:00 am", u"am"},
        {TIMEFORMAT_12H, 12, 0, 0, TIME_LONG, TIME_WITH_SUFFIX, u"00:00:00 pm", u"pm"},
        {TIMEFORMAT_12H, 23, 59, 0, TIME_SHORT, TIME_WITH_SUFFIX, u"11:59 pm", u"pm"},
        {TIMEFORMAT_12H, 9, 15, 0, TIME_SHORT, TIME_NO_SUFFIX, u"09:15 ", u""},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.nForm << " " << c.nHour << ":" << c.nMinute);
        // The suffix buffer starts as junk because it must be emptied when no suffix applies, as
        // in the 24-hour form.
        char16_t szText[TIME_TEXT_CHARS], szSuffix[TIME_SUFFIX_CHARS] = u"junk";
        EXPECT_EQ(Text(FormatTimeAs(c.nForm, c.nHour, c.nMinute, c.nSecond, szText, c.nLength,
                                    szSuffix, c.nSuffix)),
                  c.szExpected);
        EXPECT_EQ(Text(szSuffix), c.szSuffix);
    }
}

// A printf-style call reads its arguments as the format directs, so a translation that asks for
// other types, another order or more arguments would read wrong data. The conversions are
// therefore compared one by one in order, and the words around them are free.
TEST(TRANSLATEDFORMAT, DictionaryTextMustTakeTheSameArguments)
{
    struct CASE {
        const char16_t* pKey;
        const char16_t* pText;
        bool bSame;
        const char* szWhy;
    };
    static const CASE aCases[] = {
        {u"%dm %2ds", u"%d min %02d s", true, "flags and widths may change"},
        {u"%ds", u"%i sec", true, "d and i take the same int"},
        {u"%ds", u"%d%% s", true, "a literal percent takes nothing"},
        {u"%ds", u"%s s", false, "a text where a number was"},
        {u"%ds", u"%d %d", false, "one more argument than passed"},
        {u"%dm %2ds", u"%ds", false, "one fewer is refused too"},
        {u"%d %s", u"%s %d", false, "reordered"},
        {u"%ds", u"%n%d", false, "writing through %n"},
        {u"%ds", u"%*d", false, "a star field takes an argument of its own"},
        {u"%ds", u"%lld", false, "a 64-bit read of a 32-bit argument"},
        {u"%s", u"%S", false, "wide and narrow texts differ"},
        {u"%ds", u"%d %k", false, "an unknown conversion must match too"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        EXPECT_EQ(HaveSameConversions(c.pKey, c.pText), c.bSame);
    }
}

TEST(TRANSLATEDFORMAT, WithoutALoadedDictionaryTheKeyIsTheFormat)
{
    // The narrow key comes back as 16-bit text with its conversions untouched. Text copies it
    // within the same expression, so nothing points into the returned string afterwards.
    EXPECT_EQ(Text(GetTranslatedFormat("%dh %2dm %2ds").GetChars()), u"%dh %2dm %2ds");
}
