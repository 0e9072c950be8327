#include "thread.h"

#include "clock.h"
#include "worker.h"

#include <vector>

namespace platform {

TThread::TThread() : worker_(TWorker::Take()) {}

TThread::~TThread()
{
    WaitForEnd();
    if (worker_)
        worker_->Release();
}

void TThread::Resume()
{
    if (started_)
        return;
    started_ = true;
    std::exchange(worker_, nullptr)->Start(this);
}

void TThread::Finish()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.notify_all();
}

bool TThread::WaitFor(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, ScaledDuration(milliseconds), [this] { return finished_; });
}

void TThread::WaitForEnd()
{
    if (!started_)
        return;
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return finished_; });
}

void TJoinThenDelete::operator()(TThread* thread) const
{
    // Execute may still use members of the derived class: they must outlive it.
    thread->WaitForEnd();
    delete thread;
}

namespace {

std::mutex AbandonedMutex;  //!< Protects Abandoned
auto* Abandoned = new std::vector<TThreadPtr<TThread>>;  // never destroyed

// Frees the abandoned threads whose Execute has returned. AbandonedMutex is held.
void FreeEndedAbandonedThreads()
{
    std::erase_if(*Abandoned, [](const TThreadPtr<TThread>& thread) { return thread->WaitFor(0); });
}

}  // namespace

void Abandon(TThreadPtr<TThread> thread)
{
    if (!thread->started_)
        return;  // never started: nothing runs on it, and it is freed here
    // Nobody will wait for it; it is destroyed once its Execute has returned.
    thread->abandoned_.store(true);
    std::lock_guard lock(AbandonedMutex);
    FreeEndedAbandonedThreads();
    Abandoned->push_back(std::move(thread));
}

int RunningAbandonedThreads()
{
    std::lock_guard lock(AbandonedMutex);
    FreeEndedAbandonedThreads();
    return int(Abandoned->size());
}

}  // namespace platform
