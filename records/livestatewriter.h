#pragma once

#include "databaseaddress.h"
#include "stationstate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace records {

// Writes a station's live state to the store on a thread of its own: when it changes (at most
// once a second) and as a heartbeat. Publishing never waits for the store; a store that is slow
// or failing only delays or drops writes, which are never kept elsewhere, as the next one
// supersedes them. The last state published before the writer goes is written on its way out.
class TLiveStateWriter {
public:
    static constexpr int MinIntervalMs = 1000;

    explicit TLiveStateWriter(TDatabaseAddress address);
    ~TLiveStateWriter();
    TLiveStateWriter(const TLiveStateWriter&) = delete;
    TLiveStateWriter& operator=(const TLiveStateWriter&) = delete;

    // Any thread.
    void Publish(const TStationState& state);
    // Writes that reached the store, and those dropped because it failed.
    int Written() const { return written_; }
    int Dropped() const { return dropped_; }

private:
    void Work();

    TDatabaseAddress address_;
    std::mutex mutex_;  // protects wanted_, changed_, published_ and stopping_
    std::condition_variable wake_;
    TStationState wanted_;
    bool changed_ = false;
    bool published_ = false;
    bool stopping_ = false;
    std::atomic<int> written_{0};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};

}  // namespace records
