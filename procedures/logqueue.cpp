#include "logqueue.h"

#include <utility>

namespace procedures {

void TLogQueue::SetNotify(TNotify notify)
{
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

void TLogQueue::Push(std::string line)
{
    std::lock_guard lock(mutex_);
    bool wasEmpty = lines_.empty();
    lines_.push_back(std::move(line));
    // Notified under the lock, so that a window detaching at the same time is never notified
    // after it has gone. A thread queueing lines at full speed then posts one message per drain,
    // not one per line, and cannot bury the window's other messages.
    if (notify_ && wasEmpty)
        notify_();
}

void TLogQueue::PushUnless(const std::atomic<bool>& cutOff, std::string line)
{
    std::lock_guard lock(mutex_);
    if (cutOff.load())
        return;
    bool wasEmpty = lines_.empty();
    lines_.push_back(std::move(line));
    if (notify_ && wasEmpty)
        notify_();
}

void TLogQueue::CutOff(std::atomic<bool>& cutOff)
{
    std::lock_guard lock(mutex_);
    cutOff.store(true);
}

std::vector<std::string> TLogQueue::TakeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

}  // namespace procedures
