// The program's entry point: the application registers its hooks with the layers below,
// then everything happens in the shell's main routine.
#include "lumora/platform/linux/shell/zqengine.h"
#include "lumora/platform/linux/shell/zqmain_linux.h"
#include "lumora/platform/linux/zqos.h"
#include "src/main/gpsapp.h"

#include <string>

// The start's milestones go to the trace (ZQ_TRACE=1) only, never to the program's log: the
// application's start and each step the loading screen names, each on a line of its own, so
// that the start-up bench can time the parts of a start.
static int (*pfnAppStart)() = nullptr;

static void TraceMilestone(const char* szWhat)
{
    std::u16string s = u"START STEP ";
    for (const char* p = szWhat; p && *p; p++)
        s += char16_t(static_cast<unsigned char>(*p));
    s += u"\n";
    ZQOSDebugOutput(s.c_str());
}

static int TracedAppStart()
{
    TraceMilestone("APPSTART");
    return pfnAppStart();
}

int main(int argc, char** argv)
{
    AppRegisterHooks();
    ZQAPPHOOKS hooks = theAppHooks;
    pfnAppStart = hooks.pfnAppStart;
    hooks.pfnAppStart = TracedAppStart;
    ZQSetAppHooks(&hooks);
    AppSetProgressObserver(TraceMilestone);
    return ZQMain(argc, argv);
}
