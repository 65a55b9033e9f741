/*
 * Checks that ZQSignature packs four letters with the first one highest, and that a failed
 * ZQASSERT exits with 1.
 */
#include "lumora/base/tools/zqbase.h"

#include <gtest/gtest.h>

TEST(ZQSIGNATURE, MatchesMultiCharacterLiteralValues)
{
    EXPECT_EQ(ZQSignature("RPSZ"), 0x5250535Au);
    EXPECT_EQ(ZQSignature("List"), 0x4C697374u);
}

TEST(ZQASSERT, FailedConditionEndsWithItsExpressionText)
{
    int n = 3, nCount = 2;
    EXPECT_EXIT(ZQASSERT(n >= 0 && n < nCount), testing::ExitedWithCode(1), "n >= 0 && n < nCount");
}
