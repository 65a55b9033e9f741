#pragma once
// Failure reporting: broken invariants (ZQAssertFailed, in zqbase.h), required files that
// cannot be opened, and warnings that let the program go on.
#include "lumora/base/tools/zqbase.h"
