#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// The high-resolution performance counter and its ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Sleeps about `milliseconds` of station time.
void Sleep(int milliseconds);

// Station time runs `factor` times faster than real time; tests use it to reach long
// time limits quickly. The station itself never sets it.
void SetTimeScale(double factor);

// Real time that `milliseconds` of station time take.
std::chrono::nanoseconds ScaledDuration(int milliseconds);

// Station time stands still from HoldTime on and moves only by AdvanceTime, until LetTimeRun lets
// it run on from there; sleeps and waits still take their real time. Tests use it to put a time
// limit to the millisecond, whatever the machine's load. The station itself never holds it.
void HoldTime();
void AdvanceTime(int64_t milliseconds);
void LetTimeRun();

}  // namespace platform
