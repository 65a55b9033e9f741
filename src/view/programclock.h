#pragma once
// The program's clock: the calendar clock in local time, moved by the user's offset
// ("nTimeOffset", seconds, as the GPS clock synchronisation reads it). The program never sets the
// machine's clock; setting the shown time changes the offset. Main thread only (the offset is a
// state variable).
#include "lumora/platform/linux/zqos.h"

// Local time now as the program shows it.
void GetProgramLocalTime(ZQOSCALENDAR* pOut);
