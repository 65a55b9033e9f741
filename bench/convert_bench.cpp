// Converting a country, beside reading it: zq_osm2tzq on each extract (it reads the file twice,
// once for the relations and once for everything, then builds, writes and checks the map)
// beside osmium cat of the same file to OPL text thrown away, which reads it once. Both run as
// programs of their own, rounds alternating; the closing lines give the peak memory of each.
// Only the ratios mean anything on a shared machine.
#include "bench/sidebyside.h"
#include "tests/tools/tempdir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct CONVERTBENCHRUN {
    double fMicroseconds = -1;
    long nPeakKilobytes = 0;
};

// Runs the program with its output thrown away; its time and peak memory, or -1 microseconds
// when it failed.
CONVERTBENCHRUN ConvertBenchRun(const std::vector<std::string>& aArgs)
{
    CONVERTBENCHRUN run;
    std::fflush(stdout); // the child must not write what the bench has buffered
    BENCHCLOCK::time_point t0 = BENCHCLOCK::now();
    pid_t nChild = fork();
    if (nChild == 0) {
        FILE* pNull = freopen("/dev/null", "w", stdout);
        (void)pNull;
        std::vector<char*> aArgv;
        for (const std::string& s : aArgs)
            aArgv.push_back(const_cast<char*>(s.c_str()));
        aArgv.push_back(nullptr);
        execv(aArgv[0], aArgv.data());
        _exit(127);
    }
    int nStatus = 0;
    struct rusage usage = {};
    if (nChild < 0 || wait4(nChild, &nStatus, 0, &usage) < 0 || !WIFEXITED(nStatus) ||
        WEXITSTATUS(nStatus) != 0)
        return run;
    run.fMicroseconds = MicrosecondsSince(t0);
    run.nPeakKilobytes = usage.ru_maxrss;
    return run;
}
} // namespace

int main()
{
    std::string sDir = ZQMakeTempDir("convertbench");
    struct EXTRACT {
        const char* szName;
        std::string sPath;
    } aExtracts[] = {{"liechtenstein", ZQ_SOURCE_DIR "/third_party/osm/liechtenstein.osm.pbf"},
                     {"monaco", ZQ_SHARED_OSM_DIR "/monaco.osm.pbf"}};
    for (const EXTRACT& e : aExtracts) {
        if (access(e.sPath.c_str(), R_OK) != 0) {
            std::printf("%s: no extract at %s\n", e.szName, e.sPath.c_str());
            continue;
        }
        std::vector<std::string> aConvert = {ZQ_OSM2TZQ, e.sPath, sDir + "/" + e.szName + ".tzq",
                                             ZQ_SOURCE_DIR "/data/config"};
        std::vector<std::string> aCat = {ZQ_OSMIUM, "cat", e.sPath, "-f",
                                         "opl",     "-O",  "-o",    "/dev/null"};
        CONVERTBENCHRUN convert, cat;
        bool bFailed = false;
        std::string sName = std::string("convert ") + e.szName;
        const double fRatio = CompareSideBySide(
            sName.c_str(), "osmium cat", "run", 1,
            [&]() {
                convert = ConvertBenchRun(aConvert);
                bFailed = bFailed || convert.fMicroseconds < 0;
                return convert.fMicroseconds;
            },
            [&]() {
                cat = ConvertBenchRun(aCat);
                bFailed = bFailed || cat.fMicroseconds < 0;
                return cat.fMicroseconds;
            });
        if (bFailed) {
            std::printf("%s: a run failed\n", e.szName);
            return 1;
        }
        std::printf("%s: peak memory %ld KB converting, %ld KB for osmium cat\n", e.szName,
                    convert.nPeakKilobytes, cat.nPeakKilobytes);
        std::printf("%s: goal: conversion / osmium cat <= 2: ratio %.2f (%s)\n", e.szName, fRatio,
                    fRatio <= 2 ? "met" : "NOT MET");
    }
    return 0;
}
