#pragma once

#include "boundedcall.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace board {

// A library call that has not returned after this long has locked up.
constexpr int LockUpSeconds = 32;
// Once the window is closing, how long a call or thread already under way may still take.
constexpr int StopGraceMs = 500;

// The device library as the UI thread calls it. Every call is bounded: one that does not return
// within the lock-up limit is given up (its thread abandoned), reported once through the lock-up
// handler, and from then on calls are refused at once until ClearLockUp, so that a run ends
// promptly instead of meeting the same hang again. A stop request (the window is closing) refuses
// calls too, and gives a call in progress a short grace before giving up on it.
// UI thread only; worker threads call the library through the same table and are supervised
// on their own.
class TGuardedLibrary {
public:
    // Called once when a call locks up or is given up: `index` is the board (NoBoard for a call
    // that names none), `doing` says what the call was doing ("Closing the stream").
    using TLockUpHandler = std::function<void(int32_t index, const std::string& doing)>;

    void SetLockUpHandler(TLockUpHandler handler) { handler_ = std::move(handler); }

    // One call of a series for RunEach: the board, what the call does, as a lock-up names it,
    // and the call, which holds its own arguments and results.
    struct TStep {
        int32_t Index;
        const char* Doing;
        platform::TBoundedCaller::TCall Call;
    };
    // Hears the result of each step that returned, in order.
    using TStepDone = std::function<void(size_t step, uint32_t code)>;

    // Makes the steps one after the other in a single hand-over to the caller thread, each
    // bounded as a call alone is: a series of short calls then costs one hand-over instead of one
    // each. `done` hears every step that returned before a lock-up of a later one is reported;
    // the steps after one that was refused or locked up are not made.
    void RunEach(std::vector<TStep> steps, const TStepDone& done);
    static TStep WriteAllStep(int32_t index, uint32_t data);
    // The word read is in `data` once the step has returned.
    static TStep ReadAllStep(int32_t index, std::shared_ptr<uint32_t> data);

    // A call locked up or a stop was requested: the run must end, and calls are refused.
    bool Halted() const { return lockedUp_ || stopRequested_.load(); }
    bool StopRequested() const { return stopRequested_.load(); }
    void RequestStop() { stopRequested_.store(true); }
    // A new run or detection pass may call the library again.
    void ClearLockUp() { lockedUp_ = false; }
    // When the call under way began, once it takes longer than a quick call; 0 for none.
    int64_t CallWaitingSince() const { return caller_.WaitingSince(); }

    uint32_t CloseDevice(int32_t index);
    // Closes every device index, 0 to 31, in one bounded call; made even when halted. A close
    // that does not return is given up on once and reported through the lock-up handler (unless
    // a lock-up has just been reported); until it returns, its device is left alone.
    void CloseAllDevices();
    // A device whose close was given up on and has not returned: every call on it would wait too.
    bool Stuck(int32_t index) const;
    uint32_t GetDevices();
    int32_t GetDeviceByEEPROMData(uint32_t startAddress, uint32_t byteCount, const uint8_t* data);
    uint32_t QueryDeviceInfo(int32_t index, uint32_t& productId);
    uint32_t ConfigureEx(int32_t index, uint8_t outMask, uint32_t data, uint8_t tristate);
    uint32_t WriteAll(int32_t index, uint32_t data);
    uint32_t ReadAll(int32_t index, uint32_t& data);
    uint32_t StreamOpen(int32_t index, int32_t isRead);
    uint32_t StreamClose(int32_t index);
    uint32_t StreamSetClocks(int32_t index, double readClockHz, double writeClockHz);
    // Reads up to `wordCount` words, which are discarded; reports the bytes moved.
    uint32_t StreamRead(int32_t index, uint32_t wordCount, uint32_t& bytesMoved);

private:
    // The call's result, or HaltedCode when it was refused or given up.
    uint32_t Run(TStep step);

    platform::TBoundedCaller caller_;
    // What a closing of every device is doing; shared with its thread, which may be abandoned.
    struct TClosing {
        std::atomic<int32_t> Index{-1};  // the device being closed
        std::atomic<bool> GivenUp{false};
        std::atomic<bool> Returned{false};
    };

    platform::TBoundedCaller closer_;  // for closing the devices after the caller has hung
    // Closings given up on whose close has not returned yet.
    std::vector<std::shared_ptr<TClosing>> stuck_;
    TLockUpHandler handler_;
    bool lockedUp_ = false;
    std::atomic<bool> stopRequested_{false};
};

// What a refused or given-up call returns; the callers ask Halted() rather than look at it.
constexpr uint32_t HaltedCode = 1460;

}  // namespace board
