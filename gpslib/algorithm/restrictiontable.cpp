/*
 * Makes and releases the two id arrays of one table; the counts are set first, and a second
 * Allocate needs a Free before it.
 */
#include "gpslib/algorithm/restrictiontable.h"

#include "gpslib/algorithm/routecheck.h"

void RESTRICTIONTABLE::Allocate()
{
    ROUTE_CHECK(lpRestrictedJunctions == nullptr, u"lpRestrictedJunctions == NULL");
    ROUTE_CHECK(lpRestrictedSegments == nullptr, u"lpRestrictedSegments == NULL");
    // A count of 0 or less still gives a non-null array of length 0.
    lpRestrictedJunctions =
        new int32_t[size_t(nRestrictedJunctions > 0 ? nRestrictedJunctions : 0)];
    lpRestrictedSegments = new int32_t[size_t(nRestrictedSegments > 0 ? nRestrictedSegments : 0)];
}

void RESTRICTIONTABLE::Free()
{
    delete[] lpRestrictedJunctions;
    delete[] lpRestrictedSegments;
    lpRestrictedJunctions = nullptr;
    lpRestrictedSegments = nullptr;
    nRestrictedJunctions = 0;
    nRestrictedSegments = 0;
}
