#include "thread.h"

#include "clock.h"

#include <vector>

namespace platform {

TThread::~TThread() { WaitForEnd(); }

void TThread::WaitForEnd()
{
    if (thread_.joinable())
        thread_.join();
}

void TJoinThenDelete::operator()(TThread* thread) const
{
    // Execute may still use members of the derived class: they must outlive it.
    thread->WaitForEnd();
    delete thread;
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

namespace {

std::mutex AbandonedMutex;  //!< Protects Abandoned
auto* Abandoned = new std::vector<TThreadPtr<TThread>>;  // never destroyed

}  // namespace

void Abandon(TThreadPtr<TThread> thread)
{
    // Nobody will wait for it; the object it runs on is kept for as long as the program runs.
    thread->abandoned_.store(true);
    if (thread->thread_.joinable())
        thread->thread_.detach();
    std::lock_guard lock(AbandonedMutex);
    Abandoned->push_back(std::move(thread));
}

int RunningAbandonedThreads()
{
    std::lock_guard lock(AbandonedMutex);
    int running = 0;
    for (const TThreadPtr<TThread>& thread : *Abandoned)
        if (!thread->WaitFor(0))
            ++running;
    return running;
}

}  // namespace platform
