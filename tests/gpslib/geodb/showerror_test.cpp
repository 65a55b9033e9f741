#include <gtest/gtest.h>

#include "gpslib/geodb/geodb.h"
#include "lumora/base/tools/zqbase.h"
#include "lumora/platform/linux/zqos.h"
#include "tests/tools/tempdir.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
struct CAUGHTFATAL {
};
[[noreturn]] void ThrowFatal()
{
    throw CAUGHTFATAL();
}
} // namespace

// A broken map ends the program through the engine's fatal end: whatever catches fatal ends
// (a fuzzing harness over whole map files) catches this one before its box and crash report,
// and without a catcher the box, the report and the exit status are the map database's own.
TEST(GEODBSHOWERROR, EndsThroughTheEnginesFatalEnd)
{
    std::string sDir = ZQMakeTempDir("showerror");
    char szOld[4096];
    ASSERT_NE(getcwd(szOld, sizeof(szOld)), nullptr);
    ASSERT_EQ(chdir(sDir.c_str()), 0);
    GEODB db;
    ZQSetFatalHook(ThrowFatal);
    bool bCaught = false;
    try {
        db.ShowError(GDB_ERROR_CORRUPT, u"maps/x.tzq");
    } catch (const CAUGHTFATAL&) {
        bCaught = true;
    }
    ZQSetFatalHook(nullptr);
    EXPECT_TRUE(bCaught);
    EXPECT_FALSE(std::filesystem::exists(sDir + "/crash.txt")) << "the catcher came first";
    ZQOSSetMessageBoxHook([](const char16_t* pText, const char16_t* pTitle, UINT) {
        std::u16string sText = pText, sTitle = pTitle;
        fprintf(stderr, "box [%s] [%s]\n", std::string(sTitle.begin(), sTitle.end()).c_str(),
                std::string(sText.begin(), sText.end()).c_str());
        return int(ZQID_OK);
    });
    EXPECT_EXIT(db.ShowError(GDB_ERROR_IO, u"maps/y.tzq"), testing::ExitedWithCode(1),
                "box \\[Fatal Error\\] \\[File I/O Error: maps/y.tzq\\]");
    ZQOSSetMessageBoxHook(nullptr);
    EXPECT_TRUE(std::filesystem::exists(sDir + "/crash.txt"));
    ASSERT_EQ(chdir(szOld), 0);
    std::filesystem::remove_all(sDir);
}
