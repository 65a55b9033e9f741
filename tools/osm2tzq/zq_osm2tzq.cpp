// zq_osm2tzq IN OUT [CONFIG]: converts an OpenStreetMap extract (PBF, XML or OPL) into a map
// file and prints what it kept and dropped, by kind, and how long it took. CONFIG is the folder
// of the program's "charmap.txt", "separators.txt" and "collation.txt" ("config" by default).
#include "tools/mapwriter/mapcheck.h"
#include "tools/osm2tzq/osmbuild.h"

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <exception>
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

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: zq_osm2tzq IN.osm.pbf OUT.tzq [CONFIG]\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    try {
        OSMREPORT report;
        OSMEXTRACT extract = ReadOsmExtract(argv[1], &report);
        auto read = std::chrono::steady_clock::now();
        OSMMAPOPTIONS options;
        if (argc == 4)
            options.sConfigDir = argv[3];
        OSMMAP map = BuildOsmMap(extract, options, &report);
        if (!WriteBytesToFile(argv[2], map.bytes)) {
            std::fprintf(stderr, "zq_osm2tzq: cannot write %s\n", argv[2]);
            std::remove(argv[2]);
            return 1;
        }
        // A map the program would refuse is never left behind.
        if (!Osm2TzqMapPassesCheck(argv[2], options.sConfigDir)) {
            std::remove(argv[2]);
            std::fprintf(stderr,
                         "zq_osm2tzq: the written map fails the reader's check; %s removed\n",
                         argv[2]);
            return 1;
        }
        auto end = std::chrono::steady_clock::now();
        for (const auto& c : report.counts)
            std::printf("%8ld  %s\n", c.second, c.first.c_str());
        for (const std::string& sNote : report.aNotes)
            std::printf("note: %s\n", sNote.c_str());
        using MS = std::chrono::milliseconds;
        std::printf("%s: %zu bytes; read %lld ms, built and written %lld ms\n", argv[2],
                    map.bytes.size(),
                    static_cast<long long>(std::chrono::duration_cast<MS>(read - start).count()),
                    static_cast<long long>(std::chrono::duration_cast<MS>(end - read).count()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zq_osm2tzq: %s\n", e.what());
        return 1;
    }
    return 0;
}
