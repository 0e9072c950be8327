#pragma once

#include <cstdint>

namespace platform {

// The operating system's id of the calling thread.
int64_t CurrentThreadId();

// True when the thread wants the processor but has not got it or is using it, as opposed to
// waiting for something (a device, a lock, a timer). A thread that a busy PC keeps waiting for its
// turn is runnable; one blocked inside a library call is not. False when it cannot be told.
bool ThreadIsRunnable(int64_t threadId);

}  // namespace platform
