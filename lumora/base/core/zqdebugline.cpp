/*
 * Formats a printf-style line as narrow text, then widens it for the debug output, which takes
 * UTF-16.
 */
#include "lumora/base/core/zqdebugline.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/base/tools/zqerror.h"
#include "lumora/base/tools/zqtools.h"
#include "lumora/platform/zqmemory.h"

#include <cstdarg>

void ZQDebugLine(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    ZQSTRINGA sLine = ZQFormatVA(szFormat, args);
    va_end(args);
    char16_t* pWide = ZQNarrowToWideDup(sLine.GetChars());
    ZQDebugPrint(pWide);
    // The widened copy is this function's to free.
    ZQFree(pWide);
}
