/*
 * Adds the offset, if it is an integer, to the system time and splits it; a failed split gives
 * zeros.
 */
#include "src/view/programclock.h"

#include "gpslib/globals/appstate.h"
#include "lumora/modules/zqui/zquivar.h"

void GetProgramLocalTime(ZQOSCALENDAR* pOut)
{
    int64_t nNow = ZQOSGetSystemTime();
    ZQUIVAR* pOffset = APPSTATE::FindVariable("nTimeOffset");
    if (pOffset && pOffset->isInteger())
        nNow += pOffset->GetInteger();
    if (!ZQOSSplitTime(nNow, 1, pOut))
        *pOut = ZQOSCALENDAR{};
}
