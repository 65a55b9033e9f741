#include "gpslib/gpscomm/gpsdriver.h"

GPSDRIVER::GPSDRIVER()
{
    Data.Clear();
}

bool GPSDRIVER::HasValidFix() const
{
    return Data.nFixMode != GPSFIXMODE_NO_FIX && Data.nFixStatus != GPSFIXSTATUS_NO_FIX;
}
