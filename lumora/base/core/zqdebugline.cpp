#include "lumora/base/core/zqdebugline.h"

#include <cstdarg>
#include <cstdio>

void ZQDebugLine(const char* szFormat, ...)
{
    char szLine[512];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szLine, sizeof(szLine), szFormat, args);
    va_end(args);
    // FIXME: goes to the debug console once the shell's sink lands.
    (void)szLine;
}
