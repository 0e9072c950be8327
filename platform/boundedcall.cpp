#include "boundedcall.h"

#include "clock.h"
#include "eventwait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// Most library calls return well inside this: they are waited for without handling messages, so
// a quick call never lets a window event in between two of them.
constexpr auto QuickCall = std::chrono::milliseconds(1);
constexpr int StepMs = 1;

}  // namespace

// Runs the posted calls one after the other, and then the next posted ones, until it is asked to
// stop or abandoned. Both sides block while they wait: spinning first was tried, and on a busy PC
// it costs more than it saves.
class TBoundedCaller::TCallerThread : public TThread {
public:
    void Post(std::vector<TCall> calls)
    {
        {
            std::lock_guard lock(mutex_);
            results_.assign(calls.size(), 0);
            calls_ = std::move(calls);
            begun_.store(0);
            returned_.store(0);
            done_.store(false);
            posted_.store(true, std::memory_order_release);
        }
        postedSignal_.notify_one();
    }

    // True when every posted call has returned within `timeout`.
    template <typename TDuration>
    bool WaitDone(TDuration timeout)
    {
        std::unique_lock lock(mutex_);
        return doneSignal_.wait_for(lock, timeout, [this] { return done_.load(); });
    }

    bool IsDone() const { return done_.load(std::memory_order_acquire); }

    // How many of the posted calls have begun, and how many have returned.
    int Begun() const { return begun_.load(); }
    int Returned() const { return returned_.load(std::memory_order_acquire); }

    // The results of the calls that have returned so far. Once the thread has been asked to
    // stop, no call begins any more, and those before the first missing result are all there.
    std::vector<uint32_t> Results() const
    {
        int returned = Returned();
        return std::vector<uint32_t>(results_.begin(), results_.begin() + returned);
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            Terminate();
        }
        postedSignal_.notify_one();
    }

    // Stops the thread when the call that had begun `begun`-th is still the last one begun: no
    // call begins after it. False when another has begun since, which gets its own time.
    bool StopAfter(int begun)
    {
        {
            std::lock_guard lock(mutex_);
            if (begun_.load() != begun)
                return false;
            Terminate();
        }
        postedSignal_.notify_one();
        return true;
    }

protected:
    void Execute() override
    {
        for (;;) {
            std::vector<TCall> calls;
            {
                std::unique_lock lock(mutex_);
                postedSignal_.wait(lock, [this] { return posted_.load() || Terminated(); });
                if (!posted_.load())
                    return;
                calls = std::move(calls_);
                posted_.store(false);
            }
            for (size_t i = 0; i < calls.size(); ++i) {
                {
                    // Given up on between two calls: the rest are not made.
                    std::lock_guard lock(mutex_);
                    if (Terminated())
                        return;
                    begun_.store(int(i) + 1);
                }
                uint32_t result = calls[i]();
                // Given up on: nobody waits for the result any more, and nothing else may follow.
                if (Abandoned())
                    return;
                results_[i] = result;
                returned_.store(int(i) + 1, std::memory_order_release);
            }
            {
                std::lock_guard lock(mutex_);
                done_.store(true, std::memory_order_release);
            }
            doneSignal_.notify_one();
        }
    }

private:
    std::mutex mutex_;  //!< Protects calls_, and orders the flags with the signals
    std::condition_variable postedSignal_;
    std::condition_variable doneSignal_;
    std::vector<TCall> calls_;
    // Sized when posted; the caller thread writes each result before it counts it as returned.
    std::vector<uint32_t> results_;
    std::atomic<bool> posted_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> begun_{0};
    std::atomic<int> returned_{0};
};

TBoundedCaller::TBoundedCaller() = default;

TBoundedCaller::~TBoundedCaller()
{
    if (thread_)
        thread_->Stop();
}

std::optional<uint32_t> TBoundedCaller::Call(TCall call, int limitMs, const TCallStop& stop)
{
    std::vector<TCall> calls;
    calls.push_back(std::move(call));
    std::vector<uint32_t> results = CallEach(std::move(calls), limitMs, stop);
    if (results.empty())
        return std::nullopt;
    return results.front();
}

std::vector<uint32_t> TBoundedCaller::CallEach(std::vector<TCall> calls, int limitMs, const TCallStop& stop)
{
    if (!thread_) {
        thread_ = MakeThread<TCallerThread>();
        thread_->Resume();
    }
    thread_->Post(std::move(calls));
    if (thread_->WaitDone(QuickCall))
        return thread_->Results();

    int64_t start = PerformanceCounter();
    int begun = thread_->Begun();
    bool inCall = false;  // the last call begun had not returned when the time was looked at
    waitingSince_.store(start, std::memory_order_relaxed);
    TWait wait;
    wait.Done = [&] {
        if (thread_->IsDone())
            return true;
        // Each call has the whole limit, and one that a busy machine has not let begin yet
        // cannot have hung.
        int nowBegun = thread_->Begun();
        bool returned = thread_->Returned() == nowBegun;
        if (nowBegun != begun || returned) {
            begun = nowBegun;
            start = PerformanceCounter();
            waitingSince_.store(start, std::memory_order_relaxed);
        }
        inCall = !returned;
        return false;
    };
    wait.StopRequested = stop.Requested;
    wait.GraceMs = stop.GraceMs;
    wait.LimitMs = limitMs;
    wait.LimitFrom = [&] { return start; };
    wait.Pause = [&] { thread_->WaitDone(ScaledDuration(StepMs)); };
    for (;;) {
        if (WaitHandlingEvents(wait) == weDone) {
            waitingSince_.store(0, std::memory_order_relaxed);
            return thread_->Results();
        }
        if (thread_->StopAfter(begun))
            break;
        // Another call began meanwhile and gets its own time; a stop already granted its grace
        // grants no more.
        wait.GraceMs = 0;
    }
    waitingSince_.store(0, std::memory_order_relaxed);
    // The call whose time ran out is the one given up on, even when it returns at this very
    // moment: its result comes too late, and no call after it is made.
    std::vector<uint32_t> results = thread_->Results();
    if (inCall)
        results.resize(std::min(results.size(), size_t(begun - 1)));
    Abandon(std::move(thread_));
    return results;
}

}  // namespace platform
