#pragma once

#include "guardedlibrary.h"
#include "testrun.h"

#include <cstdint>

namespace procedures {

constexpr int WarningSeconds = 4;
constexpr int LockUpSeconds = board::LockUpSeconds;

// One fast streaming test: TestPlan[number] streams SentData from its writer to its reader.
void RunFastTest(TStation& station, TTestRun& run, int number);

// The 4096 words sent from `writeIndex` to `readIndex`.
void FillSentData(TStreamData& data, int32_t writeIndex, int32_t readIndex);

// A clock of `mhz` as the library takes it: mhz x 1,048,576 Hz.
double ClockHz(int32_t mhz);

}  // namespace procedures
