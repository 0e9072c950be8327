#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace procedures {

// The steps of a run that a status line names.
enum TRunStep { rsIdle, rsBasicConfig, rsSlowPass, rsFastTest, rsFifoCheck };

// Where a run is. The procedures publish it on the UI thread as they go, at the cost of a few
// stores; whoever shows it reads it at its own pace, from any thread.
struct TRunProgress {
    std::atomic<TRunStep> Step{rsIdle};
    std::atomic<bool> TestDrivesABC{true};  // which slow pass
    std::atomic<int> Pattern{0};            // the slow pass's pattern, 1..SlowPatternCount
    std::atomic<int> FastTest{0};           // the fast test under way, 1..FastTests
    std::atomic<int> FastTestNumber{0};     // its number, as the log names it: 0..3
    std::atomic<int> FastTests{0};          // how many fast tests the run makes
    // When the wait that the lock-up limit bounds began (performance-counter ticks), 0 for none.
    std::atomic<int64_t> WaitingSince{0};

    // A fresh run begins, or the last one has ended.
    void Reset();
};

// A wait shows the seconds left only once it has lasted this long: most end well before.
constexpr int CountdownAfterMs = 1000;

// Whether the wait under way has lasted long enough to show its countdown: a lock-up wait.
bool LongWait(const TRunProgress& progress, int64_t callWaitingSince, int64_t now, int64_t frequency);

// The status line's text for `progress` at `now` (performance-counter ticks of `frequency` per
// second); empty when no run is under way. `callWaitingSince`: when the library call that the
// UI thread waits for began, 0 for none.
std::string ProgressText(const TRunProgress& progress, int64_t callWaitingSince, int64_t now, int64_t frequency);

}  // namespace procedures
