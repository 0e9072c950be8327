#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace procedures {

constexpr int FastTestCount = 4;

// One fast streaming test: which board receives and which sends, and which of them generates
// the clock (the non-zero clock field, in MHz).
struct TTestPlanEntry {
    int32_t ReadIndex = 0;
    int32_t ReadClockMHz = 0;
    int32_t WriteIndex = 0;
    int32_t WriteClockMHz = 0;
};

using TTestPlan = std::array<TTestPlanEntry, FastTestCount>;

// Tests 0 and 1: the board under test sends; 2 and 3: the reference sends.
// Even tests: the receiving board generates the clock; odd tests: the sending board.
constexpr TTestPlan InitialTestPlan = {{{0, 1, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}}};

// True for the tests in which the board under test sends.
constexpr bool TestBoardWrites(int number) { return (number & 2) == 0; }

// Gives every entry its receiving and sending board by the entry's role.
void AssignBoards(TTestPlan& plan, int32_t refIndex, int32_t testIndex);

// Sets every non-zero clock field to `mhz`.
void SetClocks(TTestPlan& plan, int32_t mhz);

// " (N MHz clock source)" without the blank before MHz, or "" for 0.
std::string ClockSourceText(int32_t mhz);

// "Test N => Test board ... writing to reference board ...." or the reference-sends form.
std::string PlanText(int number, const TTestPlanEntry& entry, bool referenceWrites);

}  // namespace procedures
