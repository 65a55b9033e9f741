// zq_maptool run from a working folder with names relative to it, as a user types them: the
// map, the output file, the fixtures' folder and the program folder are found where the
// working folder says, in every verb.
#include "tests/tools/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;

long FileSize(const std::string& sPath)
{
    struct stat st;
    return stat(sPath.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

TEST(MAPTOOL, RelativePathsWorkInEveryVerb)
{
    const std::string sWork = ZQMakeTempDir("maptool_relative");
    fs::create_directories(sWork + "/maps");
    fs::copy_file(ZQ_DEMO_MAP, sWork + "/maps/liechtenstein.tzq");
    // The program's files, named relative to the working folder.
    const fs::path appDir = fs::path(ZQ_DEMO_MAP).parent_path().parent_path();
    const std::string sApp = fs::relative(appDir, sWork).string();
    ASSERT_FALSE(sApp.empty());
    ASSERT_NE(sApp[0], '/');
    const std::string sTool = ZQ_MAPTOOL;
    struct CASE {
        const char* szVerb;
        std::string sArgs;
        const char* szOut; // what the verb leaves in the working folder, or null
    } aCases[] = {
        {"check", "maps/liechtenstein.tzq", nullptr},
        {"fixtures", "fixtures", "fixtures"},
        {"nmea",
         "maps/liechtenstein.tzq --from 9.5160,47.1440 --to 9.5230,47.1300 --speed 50 "
         "--out drive.nmea --program-folder " +
             sApp,
         "drive.nmea"},
        {"render",
         "maps/liechtenstein.tzq --lon 9.52 --lat 47.14 --scale 400 --size 64x64 --out frame.bmp "
         "--program-folder " +
             sApp,
         "frame.bmp"},
    };
    fs::create_directories(sWork + "/fixtures");
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szVerb);
        std::string sCommand = "cd '" + sWork + "' && '" + sTool + "' " + c.szVerb + " " + c.sArgs +
                               " >/dev/null 2>" + c.szVerb + ".err";
        EXPECT_EQ(std::system(sCommand.c_str()), 0)
            << ZQReadFileText(sWork + "/" + c.szVerb + ".err");
        if (!c.szOut)
            continue;
        const std::string sOut = sWork + "/" + c.szOut;
        if (fs::is_directory(sOut))
            EXPECT_FALSE(fs::is_empty(sOut));
        else
            EXPECT_GT(FileSize(sOut), 0);
    }
}

} // namespace
