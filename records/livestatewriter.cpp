#include "livestatewriter.h"

#include "resultsstore.h"

#include <chrono>

namespace records {

namespace {

// A station's state write waits no longer than this for another station's SQLite lock: a
// heartbeat missed is one more a few seconds later.
constexpr int LiveBusyTimeoutMs = 250;

}  // namespace

TLiveStateWriter::TLiveStateWriter(TDatabaseAddress address) : address_(std::move(address))
{
    thread_ = std::thread([this] { Work(); });
}

TLiveStateWriter::~TLiveStateWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TLiveStateWriter::Publish(const TStationState& state)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (published_ && state.SameAs(wanted_))
            return;
        wanted_ = state;
        changed_ = true;
        published_ = true;
    }
    wake_.notify_one();
}

void TLiveStateWriter::Work()
{
    using Clock = std::chrono::steady_clock;
    // The store belongs to this thread, as a Qt SQL connection belongs to the thread that opened it.
    TResultsStore store(address_);
    store.SetBusyTimeoutMs(LiveBusyTimeoutMs);
    Clock::time_point last = Clock::now() - std::chrono::hours(1);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto heartbeat = std::chrono::seconds(std::max(1, wanted_.HeartbeatSeconds));
        const Clock::time_point due =
            changed_ ? last + std::chrono::milliseconds(MinIntervalMs) : last + heartbeat;
        if (!stopping_ && (!published_ || Clock::now() < due)) {
            wake_.wait_until(lock, published_ ? due : Clock::now() + heartbeat);
            continue;
        }
        if (stopping_ && !changed_)
            break;
        TStationState state = wanted_;
        changed_ = false;
        const bool last_write = stopping_;
        lock.unlock();
        if (store.WriteStation(state))
            ++written_;
        else
            ++dropped_;
        last = Clock::now();
        lock.lock();
        if (last_write)
            break;
    }
}

}  // namespace records
