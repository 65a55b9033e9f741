// zq_osm2tzq [OPTIONS] IN OUT [CONFIG]: converts an OpenStreetMap extract (PBF, XML or OPL)
// into a map file and prints what it kept and dropped, by kind, and how long it took. CONFIG is
// the folder of the program's "charmap.txt", "separators.txt" and "collation.txt" ("config" by
// default). The options say what the map claims to be (country code and name, start
// settlement, map id) and the admin level of the municipalities; what they leave out comes
// from the data. Every written map is checked with the program's own reader.
#include "tools/mapwriter/mapcheck.h"
#include "tools/osm2tzq/osmbuild.h"

#include "lumora/platform/zqmemory.h"

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// Opens the written map with the program's own reader and walks it as zq_maptool check does.
// The walk runs in a child process, since a corrupt record ends the process as it ends the
// program; true when the child reports a sound map.
static bool Osm2TzqMapPassesCheck(const std::string& sMap, const std::string& sConfigDir)
{
    std::string sFolder = sConfigDir;
    size_t nSlash = sFolder.find_last_of('/');
    sFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : sFolder.substr(0, nSlash);
    fflush(stdout);
    fflush(stderr);
    pid_t nChild = fork();
    if (nChild < 0)
        return false;
    if (nChild == 0) {
        int nResult = 1;
        {
            MAPCHECKENGINE engine(sFolder);
            nResult = CheckMapFile(sMap.c_str());
        }
        fflush(stdout);
        fflush(stderr);
        _exit(nResult);
    }
    int nStatus = 0;
    while (waitpid(nChild, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

static void Osm2TzqPrintReport(const OSMREPORT& report)
{
    for (const auto& c : report.counts)
        std::printf("%8ld  %s\n", c.second, c.first.c_str());
    for (const std::string& sNote : report.aNotes)
        std::printf("note: %s\n", sNote.c_str());
    for (const std::string& sWarning : report.aWarnings)
        std::fprintf(stderr, "zq_osm2tzq: warning: %s\n", sWarning.c_str());
    std::fflush(stdout);
}

static int Osm2TzqUsage()
{
    std::fprintf(stderr,
                 "usage: zq_osm2tzq [--country-code XXX] [--country-name NAME] [--start NAME]\n"
                 "                  [--map-id ID] [--municipality-level N] IN OUT.tzq [CONFIG]\n");
    return 2;
}

int main(int argc, char** argv)
{
    OSMMAPOPTIONS options;
    std::vector<std::string> aArgs;
    for (int i = 1; i < argc; i++) {
        std::string sArg = argv[i];
        if (sArg.compare(0, 2, "--") != 0) {
            aArgs.push_back(sArg);
            continue;
        }
        if (i + 1 >= argc)
            return Osm2TzqUsage();
        std::string sValue = argv[++i];
        char* pEnd = nullptr;
        if (sArg == "--country-code") {
            options.sCountry = sValue;
        } else if (sArg == "--country-name") {
            options.sCountryName = sValue;
        } else if (sArg == "--start") {
            options.sStartSettlement = sValue;
        } else if (sArg == "--map-id") {
            unsigned long n = std::strtoul(sValue.c_str(), &pEnd, 0);
            if (sValue.empty() || *pEnd || n == 0 || n > 0xFFFFFFFFul) {
                std::fprintf(stderr, "zq_osm2tzq: bad map id %s\n", sValue.c_str());
                return 2;
            }
            options.nMapId = DWORD(n);
        } else if (sArg == "--municipality-level") {
            long n = std::strtol(sValue.c_str(), &pEnd, 10);
            if (sValue.empty() || *pEnd || n < 3 || n > 12) {
                std::fprintf(stderr, "zq_osm2tzq: bad admin level %s (3 to 12)\n", sValue.c_str());
                return 2;
            }
            options.nMunicipalityLevel = int(n);
        } else {
            return Osm2TzqUsage();
        }
    }
    if (aArgs.size() != 2 && aArgs.size() != 3)
        return Osm2TzqUsage();
    const std::string& sIn = aArgs[0];
    const std::string& sOut = aArgs[1];
    if (aArgs.size() == 3)
        options.sConfigDir = aArgs[2];
    // A tool: the page budget the engine keeps for a device does not bind it.
    GmmSetLimits(0, 0);
    auto start = std::chrono::steady_clock::now();
    OSMREPORT report;
    try {
        // Reading the extract and writing the map are a tool's work: their memory is the C
        // library's, proportional to the input. The check below runs the program's reader on
        // the engine's own heap again.
        std::chrono::steady_clock::time_point read;
        OSMMAP map;
        {
            ZQSYSTEMHEAPSCOPE systemHeap;
            OSMEXTRACT extract = ReadOsmExtract(sIn, &report);
            read = std::chrono::steady_clock::now();
            map = BuildOsmMap(extract, options, &report);
        }
        if (!WriteBytesToFile(sOut, map.bytes)) {
            Osm2TzqPrintReport(report);
            std::fprintf(stderr, "zq_osm2tzq: cannot write %s\n", sOut.c_str());
            std::remove(sOut.c_str());
            return 1;
        }
        auto end = std::chrono::steady_clock::now();
        Osm2TzqPrintReport(report);
        std::printf("country %s \"%s\", map id %08X, start \"%s\"\n", map.chosen.sCountry.c_str(),
                    map.chosen.sCountryName.c_str(), map.chosen.nMapId,
                    map.chosen.sStartSettlement.c_str());
        // A map the program would refuse is never left behind.
        if (!Osm2TzqMapPassesCheck(sOut, options.sConfigDir)) {
            std::remove(sOut.c_str());
            std::fprintf(stderr,
                         "zq_osm2tzq: the written map fails the reader's check; %s removed\n",
                         sOut.c_str());
            return 1;
        }
        using MS = std::chrono::milliseconds;
        std::printf("%s: %zu bytes; read %lld ms, built and written %lld ms\n", sOut.c_str(),
                    map.bytes.size(),
                    static_cast<long long>(std::chrono::duration_cast<MS>(read - start).count()),
                    static_cast<long long>(std::chrono::duration_cast<MS>(end - read).count()));
    } catch (const std::exception& e) {
        Osm2TzqPrintReport(report);
        std::fprintf(stderr, "zq_osm2tzq: %s\n", e.what());
        return 1;
    }
    return 0;
}
