/*
 * One background thread sleeps until a deadline and shuts down the armed socket if it passes.
 * Arming, disarming and stopping change the shared fields under one mutex.
 */
#include "serverwatch.h"

#include <sys/socket.h>

namespace records {

TServerWatch::TServerWatch() : thread_([this] { Watch(); }) {}

TServerWatch::~TServerWatch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TServerWatch::Arm(int socket, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(mutex_);
        socket_ = socket;
        deadline_ = std::chrono::steady_clock::now() + limit;
    }
    changed_.notify_all();
}

void TServerWatch::Disarm()
{
    // No notify: the thread wakes at the old deadline, finds -1 and goes back to waiting.
    std::lock_guard lock(mutex_);
    socket_ = -1;
}

void TServerWatch::Watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (socket_ < 0) {
            changed_.wait(lock);
            continue;
        }
        // Arm may have moved the deadline during this wait, so the clock is checked again against
        // the current one.
        if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && socket_ >= 0 &&
            std::chrono::steady_clock::now() >= deadline_) {
            // The descriptor stays open (the driver owns it); only its traffic ends.
            ::shutdown(socket_, SHUT_RDWR);
            socket_ = -1;
        }
    }
}

}  // namespace records
