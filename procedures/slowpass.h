#pragma once

#include "testrun.h"

#include <cstdint>

namespace procedures {

constexpr int SlowPatternCount = 320;

// One static loopback pass; true when a board was found disconnected and the run must end.
// testDrivesABC: the board under test drives ports A to C and the reference port D.
bool RunSlowPass(TStation& station, TTestRun& run, bool testDrivesABC);

// The word driven for pattern i, 0..319.
uint32_t TestPattern(int i);

void CompareWords(TStation& station, TTestRun& run, uint32_t received, uint32_t driven);
void ReportStuckBits(TStation& station, TTestRun& run);
void ReportDisconnection(TStation& station, TTestRun& run);

}  // namespace procedures
