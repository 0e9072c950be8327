#include "boundedcall.h"

#include "clock.h"
#include "messages.h"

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

// Runs one posted call after the other until it is asked to stop or abandoned. Both sides block
// while they wait: spinning first was tried, and on a busy PC it costs more than it saves.
class TBoundedCaller::TCallerThread : public TThread {
public:
    void Post(TCall call)
    {
        {
            std::lock_guard lock(mutex_);
            call_ = std::move(call);
            done_.store(false);
            posted_.store(true, std::memory_order_release);
        }
        postedSignal_.notify_one();
    }

    // True when the posted call has returned within `timeout`; `result` then holds its result.
    template <typename TDuration>
    bool WaitDone(TDuration timeout, uint32_t& result)
    {
        std::unique_lock lock(mutex_);
        if (!returned_.wait_for(lock, timeout, [this] { return done_.load(); }))
            return false;
        result = result_;
        return true;
    }

    // True once this thread has taken the posted call and is inside it.
    bool Begun() const { return begun_.load(); }

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            Terminate();
        }
        postedSignal_.notify_one();
    }

protected:
    void Execute() override
    {
        for (;;) {
            TCall call;
            {
                std::unique_lock lock(mutex_);
                postedSignal_.wait(lock, [this] { return posted_.load() || Terminated(); });
                if (!posted_.load())
                    return;
                call = std::move(call_);
                call_ = nullptr;
                posted_.store(false);
                begun_.store(true);
            }
            uint32_t result = call();
            // Given up on: nobody waits for the result any more, and nothing else may follow.
            if (Abandoned())
                return;
            {
                std::lock_guard lock(mutex_);
                result_ = result;
                begun_.store(false);
                done_.store(true, std::memory_order_release);
            }
            returned_.notify_one();
        }
    }

private:
    std::mutex mutex_;  //!< Protects call_ and result_, and orders the flags with the signals
    std::condition_variable postedSignal_;
    std::condition_variable returned_;
    TCall call_;
    uint32_t result_ = 0;
    std::atomic<bool> posted_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> begun_{false};
};

TBoundedCaller::TBoundedCaller() = default;

TBoundedCaller::~TBoundedCaller()
{
    if (thread_)
        thread_->Stop();
}

std::optional<uint32_t> TBoundedCaller::Call(TCall call, int limitMs, const TGiveUp& giveUp)
{
    if (!thread_) {
        thread_ = MakeThread<TCallerThread>();
        thread_->Resume();
    }
    thread_->Post(std::move(call));
    uint32_t result = 0;
    if (thread_->WaitDone(QuickCall, result))
        return result;

    int64_t start = PerformanceCounter();
    const int64_t limit = int64_t(limitMs) * PerformanceFrequency() / 1000;
    for (;;) {
        ProcessMessages();
        if (thread_->WaitDone(ScaledDuration(StepMs), result))
            return result;
        // A call that a busy machine has not let begin yet cannot have hung.
        if (!thread_->Begun())
            start = PerformanceCounter();
        if (PerformanceCounter() - start > limit || (giveUp && giveUp()))
            break;
    }
    // The call may return just before the thread is marked abandoned; asked to stop, it then
    // ends instead of waiting for a next call that will never come.
    thread_->Stop();
    Abandon(std::move(thread_));
    return std::nullopt;
}

}  // namespace platform
