#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// How a wait ended.
enum TWaitEnd { weDone, weGaveUp, weStopped, weTimedOut };

// What a wait waits for and when it stops waiting. Asked in this order before every step:
// Done, GiveUp, StopRequested (which ends the wait once it has held for GraceMs) and the
// deadline; the first that holds ends the wait.
struct TWait {
    std::function<bool()> Done;
    // The run has to end at once, e.g. a call elsewhere locked up; nullptr: never.
    std::function<bool()> GiveUp;
    // The window is closing: what is about to finish still gets GraceMs. nullptr: never.
    std::function<bool()> StopRequested;
    int GraceMs = 0;
    // The deadline in station time, counted from LimitFrom; -1 for none.
    int LimitMs = -1;
    // When the deadline's count began, in performance-counter ticks; nullptr: when the wait began.
    std::function<int64_t()> LimitFrom;
    // One step of the wait; nullptr sleeps a millisecond. A wait for a signal blocks on it instead.
    std::function<void()> Pause;
    // Called after each step's window events, with the ticks waited so far; nullptr: nothing.
    std::function<void(int64_t waited)> Stepped;
};

// The one way a run waits on the window's thread: step by step, handling the window's events after
// each step, so that the window stays responsive and a close or a signal is heard. Whatever an
// event may do meanwhile is the window's to decide (its run gate); the wait itself is re-entered
// by nothing.
TWaitEnd WaitHandlingEvents(const TWait& wait);

}  // namespace platform
