#pragma once

#include "scenario.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

// Result codes the simulated library returns.
constexpr uint32_t Success = 0;
constexpr uint32_t RemovedCode = 1617;      // the board was pulled out
constexpr uint32_t NoDeviceCode = 1167;     // no board at that index
constexpr uint32_t AbortedCode = 995;       // a blocked call released by closing the device or stream
constexpr uint32_t StreamClosedCode = 1;    // a frame call on a stream that is not open
constexpr uint32_t InvalidParameterCode = 87;

// The simulated board pair. Every call may come from any thread.
class TSimulator {
public:
    static TSimulator& Instance();

    // Replaces the boards and faults; blocked calls of the old scenario return RemovedCode.
    void Load(const TScenario& scenario);

    // Calls now held in a lock-up or a stall.
    int WaitingCalls() const;

    uint32_t CloseDevice(int32_t index);
    uint32_t Devices();
    int32_t DeviceByEeprom(uint32_t start, uint32_t count, const uint8_t* data);
    uint32_t QueryDeviceInfo(int32_t index, uint32_t* productId);
    uint32_t Configure(int32_t index, const uint8_t* outMask, const uint32_t* data,
                       const uint8_t* tristate);
    uint32_t WriteAll(int32_t index, const uint32_t* data);
    uint32_t ReadAll(int32_t index, uint32_t* data);
    uint32_t StreamOpen(int32_t index, int32_t isRead);
    uint32_t StreamClose(int32_t index);
    uint32_t StreamSetClocks(int32_t index, const double* readClock, const double* writeClock);
    uint32_t StreamFrame(int32_t index, uint32_t wordCount, uint16_t* words, uint32_t* bytesMoved);

private:
    enum class TStream { Closed, Reading, Writing };

    struct TBoard {
        TBoardSetup Setup;
        bool Unplugged = false;
        bool Discarded = false;  // another scenario was loaded: releases even a never-returning call
        uint32_t Calls[FunctionCount] = {};
        uint64_t Closings = 0;  // counts TOLVEX_CloseDevice calls, to release lock-ups
        uint8_t OutMask = 0;
        uint32_t OutWord = 0xFFFFFFFF;
        bool Tristated = true;
        TStream Stream = TStream::Closed;
        uint64_t StreamSessions = 0;  // counts opening and closing, to release blocked frames
        double ReadClock = 0;
        double WriteClock = 0;
        std::deque<uint16_t> Incoming;  // stream words on their way to this board
        size_t DelayWords = 0;  // an old board's extra stage: one word more on the way
        uint32_t ZeroReadsLeft = 0;
    };
    using TBoardPtr = std::shared_ptr<TBoard>;

    TSimulator();

    void Delay(TFunction function) const;
    // Runs `body` under the lock once the call has passed the scenario's faults.
    template <typename TBody>
    uint32_t BoardCall(int32_t index, TFunction function, TBody body);
    TBoardPtr BoardAt(int32_t index) const;
    // Counts the call and applies the scenario's faults; 0 lets the call go on.
    uint32_t Enter(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, TFunction function);
    // Blocks a locked-up call until what `release` names happens.
    uint32_t LockUp(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, TRelease release);
    uint32_t PinsSeenBy(const TBoard& reader) const;
    void Unplug(TBoard& board);
    TBoardPtr PeerOf(const TBoard& board) const;
    // Non-zero when a blocked frame call must give up.
    static uint32_t Interruption(const TBoard& board, uint64_t closings, uint64_t sessions);
    uint32_t WriteFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, uint32_t wordCount,
                        const uint16_t* words, uint32_t* bytesMoved);
    uint32_t ReadFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, uint32_t wordCount,
                       uint16_t* words, uint32_t* bytesMoved);

    mutable std::mutex mutex_;  //!< Protects everything below
    std::condition_variable changed_;  //!< Signalled on closing, unplugging and loading
    TScenario scenario_;
    std::vector<TBoardPtr> boards_;
    std::atomic<bool> realistic_{true};
    int waitingCalls_ = 0;
};

}  // namespace sim
