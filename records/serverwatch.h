#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace records {

// Gives up on a server that stops answering in the middle of a call: a statement time-out is the
// server's own and a stopped server never sends it. While armed, the watch shuts the connection's
// socket down once the deadline passes; the blocked call then fails and the store opens a fresh
// connection next time.
class TServerWatch {
public:
    TServerWatch();
    ~TServerWatch();
    TServerWatch(const TServerWatch&) = delete;
    TServerWatch& operator=(const TServerWatch&) = delete;

    void Arm(int socket, std::chrono::milliseconds limit);
    void Disarm();

private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    int socket_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    bool stopping_ = false;
    std::thread thread_;
};

// Arms `watch` for one call: disarmed when it goes out of scope.
class TWatchedCall {
public:
    TWatchedCall(TServerWatch* watch, int socket, std::chrono::milliseconds limit) : watch_(socket >= 0 ? watch : nullptr)
    {
        if (watch_)
            watch_->Arm(socket, limit);
    }
    ~TWatchedCall()
    {
        if (watch_)
            watch_->Disarm();
    }
    TWatchedCall(const TWatchedCall&) = delete;
    TWatchedCall& operator=(const TWatchedCall&) = delete;

private:
    TServerWatch* watch_;
};

}  // namespace records
