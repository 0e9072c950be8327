/*
 * Polls the caller's conditions in a loop, pausing and handling window events between rounds; a
 * wait that is already done returns before any event is handled.
 */
#include "eventwait.h"

#include "clock.h"
#include "messages.h"

namespace platform {

namespace {

constexpr int StepMs = 1;

int64_t Ticks(int milliseconds) { return int64_t(milliseconds) * PerformanceFrequency() / 1000; }

}  // namespace

TWaitEnd WaitHandlingEvents(const TWait& wait)
{
    const int64_t start = PerformanceCounter();
    int64_t stopSeen = -1;
    for (;;) {
        if (wait.Done())
            return weDone;
        if (wait.GiveUp && wait.GiveUp())
            return weGaveUp;
        const int64_t now = PerformanceCounter();
        if (wait.StopRequested && wait.StopRequested()) {
            // The grace counts from the first step that sees the request; with GraceMs 0 that same
            // step ends the wait.
            if (stopSeen < 0)
                stopSeen = now;
            if (now - stopSeen >= Ticks(wait.GraceMs))
                return weStopped;
        }
        // Asked anew at each step, so a start that moves during the wait moves the deadline with
        // it.
        const int64_t from = wait.LimitFrom ? wait.LimitFrom() : start;
        if (wait.LimitMs >= 0 && now - from > Ticks(wait.LimitMs))
            return weTimedOut;
        if (wait.Pause)
            wait.Pause();
        else
            Sleep(StepMs);
        ProcessMessages();
        if (wait.Stepped)
            wait.Stepped(PerformanceCounter() - start);
    }
}

}  // namespace platform
