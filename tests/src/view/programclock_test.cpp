#include "src/view/programclock.h"

#include "gpslib/globals/appglobals.h"
#include "gpslib/globals/appstate.h"
#include "lumora/modules/zqui/zquivar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
int64_t FixedNow()
{
    return 1765841400; // 2025-12-15 23:30:00 UTC
}
} // namespace

// The shown clock is the calendar clock in the local zone moved by the user's offset in
// seconds; the machine's clock is never changed for it.
TEST(PROGRAMCLOCK, TheUsersOffsetMovesTheLocalTimeAcrossMidnight)
{
    const char* szOldTz = getenv("TZ");
    std::string sOldTz = szOldTz ? szOldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    ZQOSSetSystemTimeSource(FixedNow);
    CreateAppGlobals();
    struct {
        int nOffset;
        int nDay, nHour, nMinute;
    } aCases[] = {{0, 15, 23, 30}, {3600, 16, 0, 30}, {-5400, 15, 22, 0}};
    for (auto& c : aCases) {
        APPSTATE::FindVariable("nTimeOffset")->SetInteger(c.nOffset);
        ZQOSCALENDAR t;
        GetProgramLocalTime(&t);
        EXPECT_EQ(t.nDay, c.nDay) << c.nOffset;
        EXPECT_EQ(t.nHour, c.nHour) << c.nOffset;
        EXPECT_EQ(t.nMinute, c.nMinute) << c.nOffset;
    }
    DestroyAppGlobals();
    ZQOSSetSystemTimeSource(nullptr);
    if (szOldTz)
        setenv("TZ", sOldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
