/*
 * Words a run's progress for display and adds a countdown once a wait grows long. Times are ticks,
 * with `frequency` ticks to the second, and a waiting time of 0 means no wait.
 */
#include "runprogress.h"

#include "fasttest.h"
#include "slowpass.h"

#include <algorithm>

namespace procedures {

void TRunProgress::Reset()
{
    Step = rsIdle;
    TestDrivesABC = true;
    Pattern = 0;
    FastTest = 0;
    FastTestNumber = 0;
    FastTests = 0;
    WaitingSince = 0;
}

bool LongWait(const TRunProgress& progress, int64_t callWaitingSince, int64_t now, int64_t frequency)
{
    // Only one of the two waits at a time: a procedure waits for threads or for a call.
    const int64_t since = std::max(progress.WaitingSince.load(), callWaitingSince);
    // The frequency check also protects the division in ProgressText, which is reached only when
    // this returns true.
    return progress.Step.load() != rsIdle && since != 0 && frequency > 0 &&
           now - since >= CountdownAfterMs * frequency / 1000;
}

std::string ProgressText(const TRunProgress& progress, int64_t callWaitingSince, int64_t now, int64_t frequency)
{
    std::string text;
    switch (progress.Step.load()) {
    case rsIdle:
        return text;
    case rsBasicConfig:
        text = "Basic Config";
        break;
    case rsSlowPass:
        text = std::string("Slow DIO: ") + (progress.TestDrivesABC ? "Write ABC, Read D" : "Write D, Read ABC") +
               ", pattern " + std::to_string(progress.Pattern.load()) + " of " + std::to_string(SlowPatternCount);
        break;
    case rsFastTest:
        text = "Fast DIO: Test " + std::to_string(progress.FastTestNumber.load()) + " (" +
               std::to_string(progress.FastTest.load()) + " of " + std::to_string(progress.FastTests.load()) + ")";
        break;
    case rsFifoCheck:
        text = "FIFO check";
        break;
    }
    if (!LongWait(progress, callWaitingSince, now, frequency))
        return text;
    const int64_t waited = now - std::max(progress.WaitingSince.load(), callWaitingSince);
    // Rounds up, so 0 shows only when the time is used up: at 1000 ticks a second, 2500 ticks left
    // give (2500 + 999) / 1000 = 3. A wait past the limit stays at 0.
    const int64_t left = std::max<int64_t>(0, (LockUpSeconds * frequency - waited + frequency - 1) / frequency);
    return text + " - no answer, giving up in " + std::to_string(left) + " s";
}

}  // namespace procedures
