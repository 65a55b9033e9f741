/*
 * Formats a trace line on the stack and passes it to the current sink, or with a newline to the
 * debug output.
 */
#include "gpslib/gpscomm/gpstrace.h"

#include "lumora/base/libc/zqformat.h"
#include "lumora/platform/linux/zqos.h"

#include <atomic>
#include <cstdarg>

static std::atomic<GPSTRACESINK> pfnGpsTraceSink{nullptr};

void GpsTrace(const char* szFormat, ...)
{
    char szLine[256];
    va_list args;
    va_start(args, szFormat);
    ZQVSNPrintfA(szLine, sizeof(szLine), szFormat, args);
    va_end(args);
    // Loaded once, so a sink cleared between test and call cannot cause a null call.
    GPSTRACESINK pfnSink = pfnGpsTraceSink.load();
    if (pfnSink) {
        pfnSink(szLine);
        return;
    }
    char16_t szWide[sizeof(szLine) + 1];
    size_t n = ZQOSUtf8ToWide(szLine, szWide, sizeof(szLine));
    szWide[n] = u'\n';
    szWide[n + 1] = 0;
    ZQOSDebugOutput(szWide);
}

void GpsSetTraceSink(GPSTRACESINK pfnSink)
{
    pfnGpsTraceSink = pfnSink;
}
