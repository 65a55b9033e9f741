#include "gpslib/globals/appstate.h"

APPSTATE* theState = nullptr;

ZQPOINT* APPSTATE::GetMapCentre(ZQPOINT* pOut) const
{
    *pOut = ptMapCentre;
    return pOut;
}
