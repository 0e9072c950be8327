#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// A worker thread in the style the station expects: created suspended, started once with Resume,
// asked to stop with Terminate (a flag that Execute may poll), and waited for on destruction.
// A thread that may never end must be abandoned, not destroyed.
class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Terminate() { terminated_.store(true); }
    // Waits at most `milliseconds` for Execute to return; true when it has.
    bool WaitFor(int milliseconds);

protected:
    virtual void Execute() = 0;
    bool Terminated() const { return terminated_.load(); }

private:
    friend void Abandon(std::unique_ptr<TThread> thread);

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::mutex mutex_;  //!< Protects finished_
    std::condition_variable ended_;
    bool finished_ = false;
};

// Gives up on a thread that may never end: it is kept, never waited for and never destroyed.
void Abandon(std::unique_ptr<TThread> thread);

// How many abandoned threads have not ended yet.
int RunningAbandonedThreads();

}  // namespace platform
