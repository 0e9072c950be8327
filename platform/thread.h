#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

class TWorker;

// A worker thread in the style the station expects: created suspended, started once with Resume,
// asked to stop with Terminate (a flag that Execute may poll), and waited for when it is freed.
// Own one through TThreadPtr, which waits for Execute to return before any part of the object is
// destroyed. A thread that may never end must be abandoned, not freed.
//
// Execute runs on an OS thread that was started before and waits parked until Resume hands it
// the work, so that it starts at once; after Execute has returned, the OS thread parks again
// for the next thread object.
struct TJoinThenDelete;

class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Terminate() { terminated_.store(true); }
    // Waits at most `milliseconds` for Execute to return; true when it has.
    bool WaitFor(int milliseconds);
    // Waits for Execute to return, however long that takes; at once if it was never started.
    void WaitForEnd();

    // True once the thread has been abandoned: whatever its call returns, it must reach nothing
    // of a later run.
    bool Abandoned() const { return abandoned_.load(); }

protected:
    virtual void Execute() = 0;
    bool Terminated() const { return terminated_.load(); }

private:
    friend class TWorker;
    friend void Abandon(std::unique_ptr<TThread, TJoinThenDelete> thread);

    // On the worker, once Execute has returned; the worker touches nothing of the object after.
    void Finish();

    TWorker* worker_;  // parked for this thread until Resume; null afterwards
    bool started_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> abandoned_{false};
    std::mutex mutex_;  //!< Protects finished_
    std::condition_variable ended_;
    bool finished_ = false;
};

struct TJoinThenDelete {
    void operator()(TThread* thread) const;
};

template <typename T>
using TThreadPtr = std::unique_ptr<T, TJoinThenDelete>;

template <typename T, typename... TArgs>
TThreadPtr<T> MakeThread(TArgs&&... args)
{
    return TThreadPtr<T>(new T(std::forward<TArgs>(args)...));
}

// Gives up on a thread that may never end: it is never waited for, and destroyed only once its
// Execute has returned. Its OS thread serves no other thread object until then.
void Abandon(TThreadPtr<TThread> thread);

// How many abandoned threads have not ended yet.
int RunningAbandonedThreads();

}  // namespace platform
