#include "clock.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

constexpr int64_t TicksPerSecond = 1'000'000'000;

std::atomic<double> TimeScale{1.0};
// How long the clock has stood still, taken off the running clock: it runs on from where it was
// held, never back.
std::atomic<int64_t> HeldFor{0};
std::atomic<bool> Held{false};
std::atomic<int64_t> HeldAt{0};  // what the clock shows while it is held

int64_t RunningCounter()
{
    auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    return int64_t(double(std::chrono::nanoseconds(elapsed).count()) * TimeScale.load()) - HeldFor.load();
}

}  // namespace

int64_t PerformanceCounter() { return Held.load() ? HeldAt.load() : RunningCounter(); }

void HoldTime()
{
    HeldAt.store(RunningCounter());
    Held.store(true);
}

void AdvanceTime(int64_t milliseconds) { HeldAt.fetch_add(milliseconds * TicksPerSecond / 1000); }

void LetTimeRun()
{
    HeldFor.fetch_add(RunningCounter() - HeldAt.load());
    Held.store(false);
}

int64_t PerformanceFrequency() { return TicksPerSecond; }

void Sleep(int milliseconds) { std::this_thread::sleep_for(ScaledDuration(milliseconds)); }

void SetTimeScale(double factor) { TimeScale.store(factor); }

std::chrono::nanoseconds ScaledDuration(int milliseconds)
{
    return std::chrono::nanoseconds(int64_t(milliseconds * 1e6 / TimeScale.load()));
}

}  // namespace platform
