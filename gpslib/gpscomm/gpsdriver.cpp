#include "gpslib/gpscomm/gpsdriver.h"

#include "gpslib/globals/coordtext.h"
#include "gpslib/tmcmanager/tmcreceiver.h"

#include <atomic>
#include <cmath>

// The driver the traffic receiver asks: the last one built.
static std::atomic<GPSDRIVER*> pTmcDriver{nullptr};

static bool TmcHasValidFix()
{
    GPSDRIVER* p = pTmcDriver.load();
    return p && p->HasValidFix();
}

static void TmcGetPosition(int32_t* pLongitude, int32_t* pLatitude)
{
    GPSDRIVER* p = pTmcDriver.load();
    *pLongitude = p ? int32_t(lround(p->Data.Position.dLongitude * COORD_UNITS_PER_DEGREE)) : 0;
    *pLatitude = p ? int32_t(lround(p->Data.Position.dLatitude * COORD_UNITS_PER_DEGREE)) : 0;
}

static void TmcTrace(const char* szLine)
{
    if (GPSDRIVER* p = pTmcDriver.load())
        p->TraceLog("%s", szLine);
}

GPSDRIVER::GPSDRIVER()
{
    Data.Clear();
    pTmcDriver = this;
    static const TMCGPSHOOKS hooks = {TmcHasValidFix, TmcGetPosition, TmcTrace};
    TmcSetGpsHooks(&hooks);
}

GPSDRIVER::~GPSDRIVER()
{
    GPSDRIVER* pSelf = this;
    if (pTmcDriver.compare_exchange_strong(pSelf, nullptr))
        TmcSetGpsHooks(nullptr);
}

bool GPSDRIVER::HasValidFix() const
{
    return Data.nFixMode != GPSFIXMODE_NO_FIX && Data.nFixStatus != GPSFIXSTATUS_NO_FIX;
}
