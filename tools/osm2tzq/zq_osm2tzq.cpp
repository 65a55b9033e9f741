// zq_osm2tzq [OPTIONS] IN OUT [CONFIG]: converts an OpenStreetMap extract (PBF, XML or OPL)
// into a map file and prints what it kept and dropped, by kind, and how long it took. With
// --overview FILE it also writes the country's overview map, drawn at the scales where the
// detail map is not (major roads, outline, water, built-up areas), from the same reading. CONFIG is
// the folder of the program's "charmap.txt", "separators.txt" and "collation.txt" (by default
// the "config" folder of the program data the tool is built beside: "../app/config" from the
// tool's own folder, wherever it is run from). The options say what the map claims to be (country
// code and name, start settlement, map id) and the admin level of the municipalities; what they
// leave out comes from the data. Every written map is checked with the program's own reader.
#include "tools/mapwriter/mapcheck.h"
#include "tools/osm2tzq/osmbuild.h"

#include "lumora/platform/zqmemory.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Opens the written map with the program's own reader and walks it as zq_maptool check does.
// The walk runs in a child process, since a corrupt record ends the process as it ends the
// program. The child is forked when the tool starts, while the process is small: forked after
// the build it copied the page tables of everything the build held, and each page the check
// wrote was copied once more. It waits on a pipe for the map's path, checks that map and ends
// with the result; a tool that ends before it sends a path leaves it to end at the pipe's end.
struct OSM2TZQCHECKER {
    pid_t nPid = -1;
    int nPipe = -1; // the write end
    OSM2TZQCHECKER() = default;
    OSM2TZQCHECKER(const OSM2TZQCHECKER&) = delete;
    OSM2TZQCHECKER& operator=(const OSM2TZQCHECKER&) = delete;
    // A checker not asked: it ends at the pipe's end, and is waited for.
    ~OSM2TZQCHECKER()
    {
        if (nPipe >= 0)
            close(nPipe);
        while (nPid > 0 && waitpid(nPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
};

static std::vector<int> aTheCheckerPipes; // the write ends a later child must not keep open

static void Osm2TzqStartChecker(OSM2TZQCHECKER& checker, const std::string& sConfigDir)
{
    int aFds[2];
    if (pipe(aFds) != 0)
        return;
    fflush(stdout);
    fflush(stderr);
    pid_t nChild = fork();
    if (nChild < 0) {
        close(aFds[0]);
        close(aFds[1]);
        return;
    }
    if (nChild == 0) {
        close(aFds[1]);
        for (int nFd : aTheCheckerPipes)
            close(nFd);
        std::string sMap;
        char aBuffer[4096];
        for (;;) {
            ssize_t n = read(aFds[0], aBuffer, sizeof aBuffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sMap.append(aBuffer, size_t(n));
        }
        if (sMap.empty())
            _exit(1); // nothing to check: the tool ended early
        std::string sFolder = sConfigDir;
        size_t nSlash = sFolder.find_last_of('/');
        sFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : sFolder.substr(0, nSlash);
        int nResult = 1;
        {
            MAPCHECKENGINE engine(sFolder);
            nResult = CheckMapFile(sMap.c_str());
        }
        fflush(stdout);
        fflush(stderr);
        _exit(nResult);
    }
    close(aFds[0]);
    aTheCheckerPipes.push_back(aFds[1]);
    checker.nPid = nChild;
    checker.nPipe = aFds[1];
}

// Hands the map to the checker and waits for its verdict; true when it reports a sound map.
static bool Osm2TzqMapPassesCheck(OSM2TZQCHECKER& checker, const std::string& sMap)
{
    if (checker.nPid < 0)
        return false;
    fflush(stdout);
    fflush(stderr);
    bool bSent = true;
    for (size_t nDone = 0; bSent && nDone < sMap.size();) {
        ssize_t n = write(checker.nPipe, sMap.data() + nDone, sMap.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        bSent = n > 0;
        nDone += bSent ? size_t(n) : 0;
    }
    close(checker.nPipe);
    checker.nPipe = -1;
    int nStatus = 0;
    while (waitpid(checker.nPid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    checker.nPid = -1;
    return bSent && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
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

// Writes one map, prints its report and checks it with the program's reader; a map that
// cannot be written or fails the check is not left behind.
static bool Osm2TzqWriteChecked(const OSMMAP& map, const std::string& sOut, const OSMREPORT& report,
                                OSM2TZQCHECKER& checker, std::chrono::steady_clock::duration read,
                                std::chrono::steady_clock::duration built)
{
    auto write = std::chrono::steady_clock::now();
    if (!WriteBytesToFile(sOut, map.bytes)) {
        Osm2TzqPrintReport(report);
        std::fprintf(stderr, "zq_osm2tzq: cannot write %s\n", sOut.c_str());
        std::remove(sOut.c_str());
        return false;
    }
    built += std::chrono::steady_clock::now() - write;
    Osm2TzqPrintReport(report);
    std::printf("country %s \"%s\", map id %08X, start \"%s\"\n", map.chosen.sCountry.c_str(),
                map.chosen.sCountryName.c_str(), map.chosen.nMapId,
                map.chosen.sStartSettlement.c_str());
    // A map the program would refuse is never left behind.
    if (!Osm2TzqMapPassesCheck(checker, sOut)) {
        std::remove(sOut.c_str());
        std::fprintf(stderr, "zq_osm2tzq: the written map fails the reader's check; %s removed\n",
                     sOut.c_str());
        return false;
    }
    using MS = std::chrono::milliseconds;
    std::printf("%s: %zu bytes; read %lld ms, built and written %lld ms\n", sOut.c_str(),
                map.bytes.size(),
                static_cast<long long>(std::chrono::duration_cast<MS>(read).count()),
                static_cast<long long>(std::chrono::duration_cast<MS>(built).count()));
    return true;
}

// The C library's heap, set for one conversion. A conversion touches most of what it allocates
// once, and each fresh page costs a fault: small pages made these faults a fifth of a
// conversion. So blocks up to the largest the heap may hold come from the heap rather than
// from mappings of their own that each free returns, the heap never gives memory back (what is
// freed is reused where it lies), and the stretch the conversion is expected to need is
// reserved up front and asks the system for large pages. Everything here is a hint: a system
// that refuses one converts as before.
static void Osm2TzqSetHeap(const std::string& sIn)
{
    const size_t nBlockMax = size_t(32) << 20; // the most the C library lets the heap hold
    const size_t nLargePage = size_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, int(nBlockMax));
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    // A conversion's heap peaks at about twenty times its input (a PBF extract); the
    // reservation is address space, and only the pages touched are ever backed.
    struct stat st;
    size_t nInput = stat(sIn.c_str(), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
    size_t nReserve = std::min(std::max(nInput * 32, size_t(64) << 20), size_t(4) << 30);
    const size_t nChunk = nBlockMax - nLargePage;
    std::vector<std::pair<uintptr_t, uintptr_t>> aRanges; // contiguous runs of the chunks
    std::vector<void*> aChunks;
    for (size_t nDone = 0; nDone < nReserve; nDone += nChunk) {
        void* p = malloc(nChunk);
        if (!p)
            break;
        aChunks.push_back(p);
        uintptr_t nAt = uintptr_t(p);
        // A chunk that follows the last one (past its size word) extends its run.
        if (!aRanges.empty() && nAt >= aRanges.back().second && nAt - aRanges.back().second <= 64)
            aRanges.back().second = nAt + nChunk;
        else
            aRanges.push_back({nAt, nAt + nChunk});
    }
    for (const auto& range : aRanges) {
        uintptr_t nStart = (range.first + nLargePage - 1) & ~(nLargePage - 1);
        uintptr_t nEnd = range.second & ~(nLargePage - 1);
        if (nEnd > nStart)
            madvise(reinterpret_cast<void*>(nStart), nEnd - nStart, MADV_HUGEPAGE);
    }
    for (void* p : aChunks)
        free(p); // back into the heap's top, which is never trimmed
}

// The configuration the program ships with, found from the tool's own place: the build puts
// the tool in tools/ and the program's data in app/ beside it.
static std::string Osm2TzqDefaultConfigDir()
{
    char szExe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    if (n <= 0)
        return "config";
    std::string sExe(szExe, size_t(n));
    return sExe.substr(0, sExe.rfind('/')) + "/../app/config";
}

static int Osm2TzqUsage()
{
    std::fprintf(
        stderr,
        "usage: zq_osm2tzq [--country-code XXX] [--country-name NAME] [--start NAME]\n"
        "                  [--map-id ID] [--municipality-level N] [--overview OVERVIEW.tzq]\n"
        "                  IN OUT.tzq [CONFIG]\n");
    return 2;
}

// What a conversion holds until the process ends. Freeing the extract and the maps block by
// block took a twentieth of a conversion, while the system takes their pages back at once when
// the process ends; held from a global, so that a leak checker sees them reachable (volatile:
// an optimiser may otherwise keep a global that only main uses in a register).
struct OSM2TZQWORK {
    OSMEXTRACT extract;
    OSMMAP map, overview;
    OSMREPORT overviewReport;
};
static OSM2TZQWORK* volatile pTheWork = nullptr;

int main(int argc, char** argv)
{
    OSMMAPOPTIONS options;
    std::string sOverview;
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
        } else if (sArg == "--overview") {
            sOverview = sValue;
        } else {
            return Osm2TzqUsage();
        }
    }
    if (aArgs.size() != 2 && aArgs.size() != 3)
        return Osm2TzqUsage();
    const std::string& sIn = aArgs[0];
    const std::string& sOut = aArgs[1];
    options.sConfigDir = aArgs.size() == 3 ? aArgs[2] : Osm2TzqDefaultConfigDir();
    // A tool: the page budget the engine keeps for a device does not bind it.
    GmmSetLimits(0, 0);
    Osm2TzqSetHeap(sIn);
    OSM2TZQCHECKER checker, overviewChecker;
    Osm2TzqStartChecker(checker, options.sConfigDir);
    if (!sOverview.empty())
        Osm2TzqStartChecker(overviewChecker, options.sConfigDir);
    auto start = std::chrono::steady_clock::now();
    OSMREPORT report;
    try {
        // Reading the extract and writing the map are a tool's work: their memory is the C
        // library's, proportional to the input. The check below runs the program's reader on
        // the engine's own heap again.
        std::chrono::steady_clock::time_point read, built, builtOverview;
        {
            ZQSYSTEMHEAPSCOPE systemHeap;
            pTheWork = new OSM2TZQWORK;
        }
        OSMMAP& map = pTheWork->map;
        OSMMAP& overview = pTheWork->overview;
        OSMREPORT& overviewReport = pTheWork->overviewReport;
        {
            ZQSYSTEMHEAPSCOPE systemHeap;
            OSMEXTRACT& extract = pTheWork->extract;
            extract = ReadOsmExtract(sIn, &report);
            read = std::chrono::steady_clock::now();
            map = BuildOsmMap(extract, options, &report);
            built = std::chrono::steady_clock::now();
            if (!sOverview.empty()) {
                // Ids from 0x80000000 up with bit 30 clear have their overview filtered out by
                // the program; from 0xC8000000 up they are overview maps themselves.
                if (map.chosen.nMapId & 0x80000000) {
                    Osm2TzqPrintReport(report);
                    std::fprintf(stderr,
                                 "zq_osm2tzq: map id %08X leaves no id for an overview map "
                                 "(give one below 80000000)\n",
                                 map.chosen.nMapId);
                    return 2;
                }
                OSMMAPOPTIONS o = map.chosen;
                o.bOverview = true;
                o.nMapId = OsmOverviewMapId(map.chosen.nMapId);
                overview = BuildOsmMap(extract, o, &overviewReport);
                builtOverview = std::chrono::steady_clock::now();
            }
        }
        if (!Osm2TzqWriteChecked(map, sOut, report, checker, read - start, built - read))
            return 1;
        if (!sOverview.empty()) {
            std::printf("overview:\n");
            if (!Osm2TzqWriteChecked(overview, sOverview, overviewReport, overviewChecker,
                                     read - start, builtOverview - built))
                return 1;
        }
    } catch (const std::exception& e) {
        Osm2TzqPrintReport(report);
        std::fprintf(stderr, "zq_osm2tzq: %s\n", e.what());
        return 1;
    }
    return 0;
}
