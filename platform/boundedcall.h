#pragma once

#include "thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// The window is closing: a call under way gets a grace, then is given up on.
struct TCallStop {
    std::function<bool()> Requested;
    int GraceMs = 0;
};

// Makes calls that may never return on a thread of its own, so that the thread that asks stays
// free: it waits in 1 ms steps, handling window messages once a call takes longer than that, and
// gives up after a limit, or a grace after a stop is requested. A call it gives up on keeps its
// thread, which is abandoned with it; the next call gets a fresh one. One thread asks at a time,
// and never from inside its own wait.
class TBoundedCaller {
public:
    using TCall = std::function<uint32_t()>;

    TBoundedCaller();
    ~TBoundedCaller();
    TBoundedCaller(const TBoundedCaller&) = delete;
    TBoundedCaller& operator=(const TBoundedCaller&) = delete;

    // The result of `call`, or nothing when it has not returned within `limitMs` of station time
    // from the moment it began, or a stop was requested and its grace has passed. Whatever the
    // call writes must live in the call itself: after nothing, it may still write it much later.
    std::optional<uint32_t> Call(TCall call, int limitMs, const TCallStop& stop = {});

    // The results of `calls`, made one after the other in a single hand-over, each bounded as
    // Call bounds one. Fewer results than calls when one was given up on: the first call without
    // a result is that one, and none after it is made.
    std::vector<uint32_t> CallEach(std::vector<TCall> calls, int limitMs, const TCallStop& stop = {});

    // When the call that the asking thread waits for began (performance-counter ticks), from
    // the moment the wait outlasts a quick call; 0 while nobody waits. Any thread.
    int64_t WaitingSince() const { return waitingSince_.load(std::memory_order_relaxed); }

private:
    class TCallerThread;

    TThreadPtr<TCallerThread> thread_;
    std::atomic<int64_t> waitingSince_{0};
};

}  // namespace platform
