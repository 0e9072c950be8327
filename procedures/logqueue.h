#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace procedures {

// Lines that worker threads hand to the UI thread for the results log. Shared by whoever may
// still queue a line, so that a thread that outlives the window still finds it.
class TLogQueue {
public:
    using TNotify = std::function<void()>;

    // Called, while the queue is locked, when a line arrives in an empty queue: one notice
    // stands for every line queued until the next TakeAll. Null detaches the window.
    void SetNotify(TNotify notify);
    // Any thread.
    void Push(std::string line);
    // Queues the line unless `cutOff` has been set by CutOff: a thread given up on cannot slip a
    // line in between the check and the push.
    void PushUnless(const std::atomic<bool>& cutOff, std::string line);
    void CutOff(std::atomic<bool>& cutOff);
    // Takes every queued line, oldest first.
    std::vector<std::string> TakeAll();

private:
    std::mutex mutex_;  //!< Protects lines_ and notify_
    std::vector<std::string> lines_;
    TNotify notify_;
};

}  // namespace procedures
