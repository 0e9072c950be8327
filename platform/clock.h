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

}  // namespace platform
