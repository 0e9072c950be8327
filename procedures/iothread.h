#pragma once

#include "logqueue.h"
#include "streamdata.h"
#include "thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace procedures {

// All that a streaming thread reaches besides the device library. Shared, so that a thread
// abandoned after a lock-up keeps it alive for as long as it runs, even past the window.
struct TStreamContext {
    std::shared_ptr<TLogQueue> Log;    // lines for the results log
    std::shared_ptr<TLogQueue> Dumps;  // frame dumps for the raw-data pane
    std::shared_ptr<TStreamData> SentData;
    std::shared_ptr<TStreamData> RecvData;
};

// A streaming worker thread. The creator sets DeviceIndex and BoardName, then starts it.
class TIOThread : public platform::TThread {
public:
    explicit TIOThread(TStreamContext context) : context_(std::move(context)) {}

    int32_t DeviceIndex = 0;
    std::string BoardName;  // the name of DeviceIndex in messages
    std::atomic<bool> Failed{false};
    // The first library error the thread met, 0 for none; final once Done is seen.
    std::atomic<uint32_t> ErrorCode{0};
    std::atomic<bool> Done{false};  // written last, with release: Failed is final once it is seen

    bool IsDone() const { return Done.load(std::memory_order_acquire); }
    // From now on nothing the thread queues reaches the log or the raw-data pane, even a line
    // it is queueing at this very moment.
    void Silence()
    {
        context_.Log->CutOff(silenced_);
        context_.Dumps->CutOff(silenced_);
    }

protected:
    // Once abandoned, a thread's lines no longer reach the log: they could land in a later run.
    void QueueLogLine(std::string line)
    {
        if (!Abandoned())
            context_.Log->PushUnless(silenced_, std::move(line));
    }
    void QueueDump(std::string dump)
    {
        if (!Abandoned())
            context_.Dumps->PushUnless(silenced_, std::move(dump));
    }
    void SetDone() { Done.store(true, std::memory_order_release); }
    void NoteError(uint32_t code)
    {
        uint32_t none = 0;
        ErrorCode.compare_exchange_strong(none, code);
        Failed = true;
    }

    TStreamContext context_;

private:
    std::atomic<bool> silenced_{false};
};

// Polls a thread for the end of its work, blocking the caller for at most 1 ms.
bool ThreadDone(TIOThread& thread);

}  // namespace procedures
