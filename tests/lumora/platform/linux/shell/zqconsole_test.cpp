/*
 * Fills the console's dump to 30,000 characters, checks that past that mark only the latest line
 * is kept, then toggles the window on and off.
 */
#include "lumora/platform/linux/shell/zqconsole_linux.h"

#include <gtest/gtest.h>

#include <string>

TEST(ZQCONSOLE, KeepsTheFirstThirtyThousandCharactersAndTheNewestLine)
{
    ZQConsoleCreate();
    ZQConsoleClearDump();
    std::u16string sLine(998, u'x'); // 1,000 characters with its line end
    for (int i = 0; i < 30; i++)
        ZQConsoleAppendLine(sLine.c_str());
    EXPECT_EQ(std::u16string(ZQConsoleGetDump()).size(), 30000u);
    ZQConsoleAppendLine(u"newest");
    ZQConsoleAppendLine(u"latest");
    std::u16string sDump = ZQConsoleGetDump();
    EXPECT_EQ(sDump.size(), 30008u);
    // Both late lines have six letters, so the size alone, 30,000 + 6 + 2, cannot tell which one
    // was kept.
    EXPECT_EQ(sDump.substr(30000), u"latest\r\n");
    EXPECT_FALSE(ZQConsoleIsVisible());
    ZQConsoleToggle();
    EXPECT_TRUE(ZQConsoleIsVisible());
    EXPECT_TRUE(ZQOSIsWindowVisible(ZQConsoleWindow()));
    ZQConsoleToggle();
    EXPECT_FALSE(ZQOSIsWindowVisible(ZQConsoleWindow()));
    ZQConsoleDestroy();
}
