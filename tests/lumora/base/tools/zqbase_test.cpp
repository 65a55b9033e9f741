#include "lumora/base/tools/zqbase.h"

#include <gtest/gtest.h>

TEST(ZQSIGNATURE, MatchesMultiCharacterLiteralValues)
{
    EXPECT_EQ(ZQSignature("RPSZ"), 0x5250535Au);
    EXPECT_EQ(ZQSignature("List"), 0x4C697374u);
}
