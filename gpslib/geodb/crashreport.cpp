/*
 * Appends a block to crash.txt with the build stamp, the local time and fixed text in place of the
 * stack; if the file cannot be opened, nothing is written.
 */
#include "gpslib/geodb/geodb.h"

#include <cstdio>
#include <ctime>

// The build stamp: "Built @ Mmm dd yyyy - hh:mm:ss".
static const char* const szBuildStamp = "Built @ " __DATE__ " - " __TIME__;

void WriteCrashReport()
{
    FILE* pFile = fopen("crash.txt", "at");
    if (!pFile)
        return;
    time_t nNow = time(nullptr);
    struct tm local = {};
    localtime_r(&nNow, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    fprintf(pFile, "\nBuild '%s' crashed at: %d.%d.%d. %d:%d:%d\n\nProfile stack:\n", szBuildStamp,
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec);
    fprintf(pFile, "-- Unavailable --\n\ncall addresses\n-- Unavailable --\n");
    fprintf(pFile, "\n------------------------------------------------------\n");
    fclose(pFile);
}
