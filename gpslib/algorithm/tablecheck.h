#pragma once
// The check of a line of the program's own tables: a broken line is a fatal report whose
// text is given as written in the table checks (the reports are looked up by their text).
#include "lumora/base/tools/zqbase.h"

#define TABLE_CHECK(e, szText)                                                                     \
    ((e) ? (void)0 : ZQAssertFailed(ZQ_WIDEN(__FILE__), __LINE__, (szText), nullptr, nullptr))
