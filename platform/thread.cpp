#include "thread.h"

#include "clock.h"

#include <vector>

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

void Abandon(std::unique_ptr<TThread> thread)
{
    static std::mutex mutex;  //!< Protects abandoned
    static auto* abandoned = new std::vector<std::unique_ptr<TThread>>;  // never destroyed
    std::lock_guard lock(mutex);
    abandoned->push_back(std::move(thread));
}

}  // namespace platform
