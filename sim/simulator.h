#pragma once

#include "scenario.h"
#include "staticpins.h"
#include "streampath.h"
#include "tolvexinspect.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// Result codes the simulated library returns.
constexpr uint32_t Success = 0;
constexpr uint32_t StreamClosedCode = 1;    // a frame call on a stream that is not open
constexpr uint32_t NotSupportedCode = 50;   // a stream direction the board's product cannot do
constexpr uint32_t InvalidParameterCode = 87;
constexpr uint32_t AbortedCode = 995;       // a blocked call released by closing the device or stream
constexpr uint32_t NoDeviceCode = 1167;     // no board at that index
constexpr uint32_t RemovedCode = 1617;      // the board was pulled out

// The simulated board pair. Every call may come from any thread.
class TSimulator {
public:
    static TSimulator& Instance();

    // Replaces the boards and faults as a freshly started library would find them: blocked calls
    // of the old boards return RemovedCode, no index is open, the inspection starts again.
    void Load(const TScenario& scenario);
    // Follows a scenario file, loaded with `content`: as its changes are saved, boards whose
    // description changed are pulled out and plugged in again, others keep going. Indices of
    // pulled boards that the library had open go stale. Loading a scenario ends the following.
    void Follow(const std::string& path, const std::string& content);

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

    TInspection Inspect() const;
    int WaitingCalls() const;

private:
    enum class TStream { Closed, Reading, Writing };

    struct TBoard {
        TBoardSetup Setup;
        bool Unplugged = false;
        bool Discarded = false;  // no longer on the bench: releases even a never-returning call
        uint64_t Closings = 0;   // counts TOLVEX_CloseDevice calls, to release lock-ups
        uint64_t StreamSessions = 0;  // counts opening and closing, to release blocked calls
        uint8_t OutMask = 0;
        uint32_t OutWord = 0xFFFFFFFF;
        bool Tristated = true;
        TStream Stream = TStream::Closed;
        double ReadClock = 0;
        double WriteClock = 0;
        uint32_t ZeroReadsLeft = 0;
        TStreamPath Lone;  // the stream of a board that is on no cable: into and from nothing
        TBoardRecord Record;
    };
    using TBoardPtr = std::shared_ptr<TBoard>;

    TSimulator();

    // A USB round trip, kept against a deadline; the modelled time is added to the thread's.
    void Delay(TFunction function);
    // Runs `body` under the lock once the call has passed the scenario's faults.
    template <typename TBody>
    uint32_t BoardCall(int32_t index, TFunction function, TBody body);
    TBoardPtr BoardAt(int32_t index) const;
    uint64_t RecordCall(int32_t index, TFunction function);
    // Counts the call and applies the scenario's faults; 0 lets the call go on, and `lateCode`
    // then holds what it returns once its work is done (0: its own result).
    uint32_t Enter(std::unique_lock<std::mutex>& lock, int32_t index, const TBoardPtr& board,
                   TFunction function, uint32_t& lateCode);
    uint32_t LockUp(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, TRelease release);
    void CheckDriveFight(int32_t index, TFunction function);

    static TBoardPtr MakeBoard(const TBoardSetup& setup, bool realistic);
    void Replug(const TScenario& scenario, uint64_t watch);
    // Takes a board off the bench; `discard`: for good, releasing every call blocked on it.
    void Remove(const TBoardPtr& board, bool discard);
    void SetBench(const TScenario& scenario, std::vector<TBoardPtr> boards);

    TDrive DriveOf(const TBoardPtr& board) const;
    uint32_t PinsSeenBy(const TBoardPtr& reader) const;
    bool OnCable(const TBoardPtr& board) const { return board && (board == ends_[0] || board == ends_[1]); }
    TBoardPtr OtherEnd(const TBoardPtr& board) const { return board == ends_[0] ? ends_[1] : ends_[0]; }
    TStreamPath* WritePath(const TBoardPtr& board);
    TStreamPath* ReadPath(const TBoardPtr& board);
    void StopSending(const TBoardPtr& board);
    // Waits while the words in a closing sender's FIFO can still leave at the clock rate.
    void LetSenderEmpty(std::unique_lock<std::mutex>& lock, const TBoardPtr& board);
    void UpdateClocks();
    void CountPathWords();

    // Non-zero when a blocked frame call must give up.
    static uint32_t Interruption(const TBoard& board, uint64_t closings, uint64_t sessions);
    uint32_t WriteFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, uint32_t wordCount,
                        const uint16_t* words, uint32_t* bytesMoved);
    uint32_t ReadFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, uint32_t wordCount,
                       uint16_t* words, uint32_t* bytesMoved);

    void Watch(std::string path, std::string content, uint64_t generation);

    mutable std::mutex mutex_;  //!< Protects everything below
    std::condition_variable changed_;  //!< Signalled on every change a blocked call may wait for
    TScenario scenario_;
    std::vector<TBoardPtr> boards_;
    TBoardPtr ends_[2];           // the two boards the cable joins
    TStreamPath cable_;
    TBoardPtr cableSender_;       // the end that last opened its stream for writing
    std::unique_ptr<TStaticPins> pins_;
    bool openIndex_[SlotCount] = {};   // the library holds an open handle on the index
    bool staleIndex_[SlotCount] = {};  // its board was pulled out while the handle was open
    std::atomic<bool> realistic_{true};
    int waitingCalls_ = 0;
    uint64_t sequence_ = 0;
    std::vector<TCallRecord> calls_;
    uint64_t callsNotRecorded_ = 0;
    std::vector<TDriveFight> fights_;
    uint64_t strandedWords_ = 0;
    uint64_t corruptedWords_ = 0;
    double crossingSeconds_ = 0;
    std::map<int, double> deviceSeconds_;  // per thread number
    std::atomic<uint64_t> generation_{0};  // a fresh load: threads are numbered again
    std::atomic<int> threadCount_{0};
    std::atomic<uint64_t> following_{0};   // the watch that may still replug
};

}  // namespace sim
