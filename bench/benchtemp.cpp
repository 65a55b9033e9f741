// A bench that stops at a fatal report or an abort runs no destructor: the folders its
// fixtures made in the temporary folder are removed on the way out, so that a failed run
// leaves nothing behind.
#include "lumora/base/tools/zqbase.h"
#include "tests/tools/tempdir.h"

#include <csignal>

namespace
{

void RemoveAtFatalEnd()
{
    ZQRemoveTempDirs();
}

void RemoveAtAbort(int nSignal)
{
    ZQRemoveTempDirs();
    signal(nSignal, SIG_DFL);
    raise(nSignal);
}

[[maybe_unused]] const bool bHooked = [] {
    ZQSetFatalHook(RemoveAtFatalEnd);
    signal(SIGABRT, RemoveAtAbort);
    return true;
}();

} // namespace
