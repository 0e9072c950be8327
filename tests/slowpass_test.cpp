/*
 * Checks the slow pass's test patterns by number, then runs a whole pass against a stuck line and
 * checks its count and verdict.
 */
#include "slowpass.h"
#include "stationfixture.h"

#include <gtest/gtest.h>

namespace {

TEST(SlowPass, PatternsCoverBytesRisingAndFallingMasks)
{
    // Up to 255 the number fills all four bytes; 256 to 288 set the lowest i - 256 bits; 289 to
    // 319 clear the lowest i - 288.
    const std::pair<int, uint32_t> patterns[] = {
        {0, 0x00000000},   {1, 0x01010101},   {85, 0x55555555},  {170, 0xAAAAAAAA},
        {255, 0xFFFFFFFF}, {256, 0x00000000}, {257, 0x00000001}, {258, 0x00000003},
        {272, 0x0000FFFF}, {287, 0x7FFFFFFF}, {288, 0xFFFFFFFF}, {289, 0xFFFFFFFE},
        {304, 0xFFFF0000}, {318, 0xC0000000}, {319, 0x80000000},
    };
    for (auto [i, pattern] : patterns)
        EXPECT_EQ(procedures::TestPattern(i), pattern) << "pattern " << i;
}

TEST(SlowPass, CountsEveryMismatchingPattern)
{
    tests::TStationFixture station("board 0 reference\nboard 1 test\nstuck 1 5 low\n");
    station.Detect();
    procedures::TTestRun run;
    EXPECT_FALSE(procedures::RunSlowPass(station.PrepareRunSteps(), run, false));
    // Patterns with bit 5 set: 128 of the byte patterns, 27 rising masks (262 to 288) and 5
    // falling ones (289 to 293).
    EXPECT_EQ(run.MismatchCount, 160);
    EXPECT_EQ(run.Result, procedures::pfFail);
    EXPECT_EQ(run.StuckHigh | run.StuckLow, 0u);  // cleared by the summary
}

}  // namespace
