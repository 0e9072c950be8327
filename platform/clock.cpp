#include "clock.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

constexpr int64_t TicksPerSecond = 1'000'000'000;

std::atomic<double> TimeScale{1.0};

}  // namespace

int64_t PerformanceCounter()
{
    auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return int64_t(double(std::chrono::nanoseconds(elapsed).count()) * TimeScale.load());
}

int64_t PerformanceFrequency() { return TicksPerSecond; }

void Sleep(int milliseconds) { std::this_thread::sleep_for(ScaledDuration(milliseconds)); }

void SetTimeScale(double factor) { TimeScale.store(factor); }

std::chrono::nanoseconds ScaledDuration(int milliseconds)
{
    return std::chrono::nanoseconds(int64_t(milliseconds * 1e6 / TimeScale.load()));
}

}  // namespace platform
