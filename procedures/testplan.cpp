/*
 * Fills in the plan of the fast tests for the boards and clock at hand, and words its entries for
 * display. Boards follow from the test's number, the clock from whichever field is already
 * non-zero.
 */
#include "testplan.h"

namespace procedures {

void AssignBoards(TTestPlan& plan, int32_t refIndex, int32_t testIndex)
{
    for (int n = 0; n < FastTestCount; ++n) {
        bool testWrites = TestBoardWrites(n);
        plan[n].ReadIndex = testWrites ? refIndex : testIndex;
        plan[n].WriteIndex = testWrites ? testIndex : refIndex;
    }
}

// Zero marks the board that does not generate the clock, so an mhz of 0 would wipe out that mark
// and later calls could not restore it.
void SetClocks(TTestPlan& plan, int32_t mhz)
{
    for (TTestPlanEntry& entry : plan) {
        if (entry.ReadClockMHz != 0)
            entry.ReadClockMHz = mhz;
        if (entry.WriteClockMHz != 0)
            entry.WriteClockMHz = mhz;
    }
}

std::string ClockSourceText(int32_t mhz)
{
    if (mhz == 0)
        return "";
    return " (" + std::to_string(mhz) + "MHz clock source)";
}

std::string PlanText(int number, const TTestPlanEntry& entry, bool referenceWrites)
{
    std::string sender = referenceWrites ? " => Reference board" : " => Test board";
    std::string receiver = referenceWrites ? " writing to test board" : " writing to reference board";
    return "Test " + std::to_string(number) + sender + ClockSourceText(entry.WriteClockMHz) +
           receiver + ClockSourceText(entry.ReadClockMHz) + ".";
}

}  // namespace procedures
