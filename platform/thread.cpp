#include "thread.h"

#include "clock.h"

namespace platform {

TThread::~TThread()
{
    if (thread_.joinable())
        thread_.join();
}

void TThread::Resume()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
        Execute();
        std::lock_guard lock(mutex_);
        finished_ = true;
        ended_.notify_all();
    });
}

bool TThread::WaitFor(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, ScaledDuration(milliseconds), [this] { return finished_; });
}

}  // namespace platform
