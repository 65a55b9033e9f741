#include "lumora/base/core/zqdebugline.h"

#include "lumora/base/libc/zqformat.h"

#include <cstdarg>

void ZQDebugLine(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    ZQSTRINGA sLine = ZQFormatVA(szFormat, args);
    va_end(args);
    // FIXME: goes to the debug console once the shell's sink lands.
    (void)sLine;
}
