#include "gpslib/gpscomm/gpsdriver.h"

GPSDRIVER::GPSDRIVER() : ignore_checksums(0)
{
    Data.Clear();
}

bool GPSDRIVER::HasValidFix() const
{
    return Data.nFixMode != GPSFIXMODE_NO_FIX && Data.nFixStatus != GPSFIXSTATUS_NO_FIX;
}
