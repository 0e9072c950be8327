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

// Runs one posted call after the other until it is asked to stop or abandoned.
class TBoundedCaller::TCallerThread : public TThread {
public:
    void Post(TCall call)
    {
        {
            std::lock_guard lock(mutex_);
            call_ = std::move(call);
            done_ = false;
        }
        posted_.notify_one();
    }

    // True when the posted call has returned within `timeout`; `result` then holds its result.
    template <typename TDuration>
    bool WaitDone(TDuration timeout, uint32_t& result)
    {
        std::unique_lock lock(mutex_);
        if (!returned_.wait_for(lock, timeout, [this] { return done_; }))
            return false;
        result = result_;
        return true;
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            Terminate();
        }
        posted_.notify_one();
    }

protected:
    void Execute() override
    {
        for (;;) {
            TCall call;
            {
                std::unique_lock lock(mutex_);
                posted_.wait(lock, [this] { return bool(call_) || Terminated(); });
                if (!call_)
                    return;
                call = std::move(call_);
                call_ = nullptr;
            }
            uint32_t result = call();
            // Given up on: nobody waits for the result any more, and nothing else may follow.
            if (Abandoned())
                return;
            {
                std::lock_guard lock(mutex_);
                result_ = result;
                done_ = true;
            }
            returned_.notify_one();
        }
    }

private:
    std::mutex mutex_;  //!< Protects call_, result_ and done_
    std::condition_variable posted_;
    std::condition_variable returned_;
    TCall call_;
    uint32_t result_ = 0;
    bool done_ = false;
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

    const int64_t start = PerformanceCounter();
    const int64_t limit = int64_t(limitMs) * PerformanceFrequency() / 1000;
    for (;;) {
        ProcessMessages();
        if (thread_->WaitDone(ScaledDuration(StepMs), result))
            return result;
        if (PerformanceCounter() - start > limit || (giveUp && giveUp()))
            break;
    }
    Abandon(std::move(thread_));
    return std::nullopt;
}

}  // namespace platform
