#pragma once
// The invariants of the route result and the controller: a broken one is a programming error
// and a fatal report whose text names the condition as the route code states it (the reports
// are looked up by their text).
#include "lumora/base/tools/zqbase.h"

#define ROUTE_CHECK(e, szText)                                                                     \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, (szText), nullptr, nullptr))
