// zq_osm2tzq IN OUT [CONFIG]: converts an OpenStreetMap extract (PBF, XML or OPL) into a map
// file and prints what it kept and dropped, by kind, and how long it took. CONFIG is the folder
// of the program's "charmap.txt", "separators.txt" and "collation.txt" ("config" by default).
#include "tools/osm2tzq/osmbuild.h"

#include "lumora/platform/zqmemory.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: zq_osm2tzq IN.osm.pbf OUT.tzq [CONFIG]\n");
        return 2;
    }
    // A tool: the page budget the engine keeps for a device does not bind it.
    GmmSetLimits(0, 0);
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
