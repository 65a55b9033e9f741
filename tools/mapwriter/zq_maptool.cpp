// zq_maptool: the map writer's command.
//   zq_maptool fixtures DIR [--program-folder P]   writes the fixture maps into DIR
//   zq_maptool check MAP [--program-folder P]      opens MAP (plain or set file) with the
//       program's reader and walks every record kind it knows (pages, style, every road
//       area, area tree, level tree, background descriptor, directory record and traffic
//       location block, and its own drawing style); a broken map ends the tool with a
//       non-zero status, like the program.
//   zq_maptool render MAP --lon X --lat Y --scale S [--rot R --tilt T --view 2d|3d|space
//       --size WxH] --out FILE.bmp [--program-folder P] [--map MAP2]...
//       draws one completed map frame of MAP alone, or with the maps MAP2... installed beside
//       it (no overlays), headless, as the program's main screen draws it, and writes it as a
//       24-bit BMP; the program's files come from P (by default the tool's folder, or the
//       build's "app" beside it).
//   zq_maptool nmea MAP --from LON,LAT --to LON,LAT --speed KMH --out FILE [--program-folder P]
//       plans a route from one point to the other with the program's route planner and
//       writes a receiver's drive along it: $GPRMC, $GPGGA and $GPGSA once a second along the
//       route's shape at the speed given.
// The tool runs a minimal engine: engine memory and the file system rooted at the program
// folder (by default the tool's own folder).
#include "tools/mapwriter/mapcheck.h"
#include "tools/mapwriter/mapnmea.h"
#include "tools/mapwriter/maprender.h"
#include "tools/mapwriter/mapwriter.h"

#include "lumora/platform/linux/zqos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static int Usage()
{
    fprintf(stderr,
            "usage: zq_maptool fixtures DIR | check MAP [--program-folder FOLDER]\n"
            "       zq_maptool render MAP --lon X --lat Y --scale S [--rot R] [--tilt T]\n"
            "           [--view 2d|3d|space] [--size WxH] --out FILE.bmp\n"
            "           [--program-folder FOLDER] [--map MAP2]...\n"
            "       zq_maptool nmea MAP --from LON,LAT --to LON,LAT --speed KMH --out FILE\n"
            "           [--program-folder FOLDER]\n");
    return 2;
}

static std::string ProgramFolder(int argc, char** argv)
{
    for (int i = 3; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--program-folder") == 0)
            return argv[i + 1];
    }
    char szPath[4096];
    if (!ZQOSGetProgramPath(szPath, sizeof(szPath)))
        return "";
    std::string s = szPath;
    size_t nSlash = s.rfind('/');
    return nSlash == std::string::npos ? "" : s.substr(0, nSlash);
}

static bool HostFileExists(const std::string& sPath)
{
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (pFile)
        fclose(pFile);
    return pFile != nullptr;
}

static int WriteFixtures(const std::string& sDir)
{
    for (const MAPFIXTURE& f : BuildMapFixtures()) {
        if (!WriteBytesToFile(sDir + "/" + f.sName, f.bytes)) {
            fprintf(stderr, "cannot write %s/%s\n", sDir.c_str(), f.sName.c_str());
            return 1;
        }
    }
    return 0;
}

// A new temporary folder holding links to the program folder's entries, the user's data a run
// writes (registry, user database, stored route, path log) left out; "" when it cannot be made.
static std::string LendFolder(const std::string& sFolder)
{
    namespace fs = std::filesystem;
    std::error_code e;
    std::string sTemplate = (fs::temp_directory_path(e) / "zq_maptool_XXXXXX").string();
    if (e || !mkdtemp(&sTemplate[0]))
        return "";
    for (const fs::directory_entry& d : fs::directory_iterator(sFolder, e)) {
        const std::string sName = d.path().filename().string();
        bool bRunData = false;
        for (const char* szPrefix : {"registry.ini", "Zerv", "route.dat", "path.log"})
            bRunData = bRunData || sName.compare(0, strlen(szPrefix), szPrefix) == 0;
        if (!bRunData)
            fs::create_symlink(fs::absolute(d.path()), sTemplate + "/" + sName, e);
    }
    return sTemplate;
}

// The paths the user gave (the map or folder after the verb, --out, --program-folder) made
// absolute against the working folder: the engine opens names below its program folder,
// which is not where a relative name was meant.
static std::vector<std::string> AbsolutePaths(int argc, char** argv)
{
    std::vector<std::string> aArgs(argv, argv + argc);
    for (int i = 2; i < argc; i++) {
        const bool bPath = i == 2 || strcmp(argv[i - 1], "--out") == 0 ||
                           strcmp(argv[i - 1], "--program-folder") == 0;
        std::error_code e;
        if (bPath && !aArgs[size_t(i)].empty()) {
            std::filesystem::path abs = std::filesystem::absolute(aArgs[size_t(i)], e);
            if (!e)
                aArgs[size_t(i)] = abs.lexically_normal().string();
        }
    }
    return aArgs;
}

int main(int argc, char** argvGiven)
{
    if (argc < 3)
        return Usage();
    std::vector<std::string> aArgs = AbsolutePaths(argc, argvGiven);
    std::vector<char*> aPointers;
    for (std::string& s : aArgs)
        aPointers.push_back(&s[0]);
    aPointers.push_back(nullptr);
    char** argv = aPointers.data();
    if (strcmp(argv[1], "render") == 0) {
        MAPRENDERREQUEST request;
        if (!ParseMapRenderArgs(argc, argv, &request))
            return Usage();
        if (request.sProgramFolder.empty())
            request.sProgramFolder = ProgramFolder(argc, argv);
        return RenderMapFrame(request);
    }
    if (strcmp(argv[1], "nmea") == 0) {
        MAPNMEAREQUEST request;
        if (!ParseMapNmeaArgs(argc, argv, &request))
            return Usage();
        // The map's name index reads the program's character tables.
        std::string sFolder = ProgramFolder(argc, argv);
        if (!HostFileExists(sFolder + "/config/charmap.txt") &&
            HostFileExists(sFolder + "/../app/config/charmap.txt"))
            sFolder += "/../app"; // the build tree's tools folder beside its program
        // The route planner stores its route beside the program ("route.dat"): the run
        // reads the program's files through a folder of its own, so that a user's stored
        // route is neither read nor replaced.
        std::string sRun = LendFolder(sFolder);
        if (sRun.empty()) {
            fprintf(stderr, "cannot make a folder for the run\n");
            return 1;
        }
        int nResult;
        {
            MAPCHECKENGINE engine(sRun);
            nResult = WriteRouteNmea(request);
        }
        std::error_code e;
        std::filesystem::remove_all(sRun, e);
        return nResult;
    }
    MAPCHECKENGINE engine(ProgramFolder(argc, argv));
    int nResult;
    if (strcmp(argv[1], "fixtures") == 0) {
        // Writing is a tool's work: its memory is the C library's, not the engine's.
        ZQUseSystemHeap();
        nResult = WriteFixtures(argv[2]);
    } else if (strcmp(argv[1], "check") == 0) {
        nResult = CheckMapFile(argv[2]);
    } else {
        nResult = Usage();
    }
    return nResult;
}
