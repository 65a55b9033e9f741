/*
 * Checks the fixed-point stepper behind the blends: Start sets target and step count, Step returns
 * 1 until the steps are used up and then 0, and Get gives the integer part of the 16.16 value.
 */
#include "lumora/modules/zqui/zquiblend.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ZQBLEND, StepsTowardTheTargetAndThenStops)
{
    struct CASE {
        int32_t nStart, nTarget, nSteps;
        std::vector<int32_t> aValues; // Get() after each successful step
        const char* szWhy;
    };
    const CASE aCases[] = {
        {0, 32, 8, {4, 8, 12, 16, 20, 24, 28, 32}, "a fade in eight steps"},
        {10, 0, 2, {5, 0}, "downwards"},
        {0, 7, 0, {7}, "no step count means one step"},
        {0, -3, 2, {-1, -3}, "integer part truncates toward zero"},
        {5, 5, 3, {5, 5, 5}, "no distance still counts its steps"},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ZQBLEND blend;
        blend.Init(c.nStart);
        EXPECT_EQ(blend.Step(), 0) << "Init leaves no step";
        blend.Start(c.nTarget, c.nSteps);
        std::vector<int32_t> aValues;
        // For 0 to -3 in two steps the value passes -1.5, which Get cuts to -1.
        while (blend.Step())
            aValues.push_back(blend.Get());
        EXPECT_EQ(aValues, c.aValues);
        EXPECT_EQ(blend.Step(), 0);
    }
}

TEST(ZQBLEND, RawStartsAndSetsKeepTheFraction)
{
    ZQBLEND blend;
    blend.Set(0x18000); // 1.5
    EXPECT_EQ(blend.Get(), 1);
    blend.Start(3, 1); // distance from the integer part: 2
    ASSERT_EQ(blend.Step(), 1);
    // 1.5 + 2 = 3.5, so the fraction survives and the end lies half past the target.
    EXPECT_EQ(blend.nValue, 0x38000);
    // StartRaw takes a 16.16 target, so it lands exactly: from 3.5, two steps of -1.25 reach 1.0.
    blend.StartRaw(0x10000, 2);
    blend.Step();
    blend.Step();
    EXPECT_EQ(blend.nValue, 0x10000);
    blend.Set(-0x8000);
    EXPECT_EQ(blend.Get(), 0) << "-0.5 truncates to 0";
}
