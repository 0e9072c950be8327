#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace sim {

// The stream path of the cable: the sender's FIFO, then the endpoint buffers and the receiver's
// FIFO. Words cross from the first stage to the second at the rate of the one clock that drives
// them; without a clock nothing crosses. Not thread-safe: the simulator's lock guards it.
class TStreamPath {
public:
    using TClock = std::chrono::steady_clock;
    using TTime = TClock::time_point;
    static constexpr TTime Never = TTime::max();

    // Bytes that the endpoint buffers between the two FIFOs hold.
    static constexpr uint32_t BufferBytes = 3584;

    explicit TStreamPath(bool instant = true) : instant_(instant) {}

    // A fresh transfer: whatever the sender had not sent is stranded, the rest is dropped.
    // `leadingWords` zero words stand in the receiver's stage first (an old board's late sample).
    void Start(uint32_t senderFifoBytes, uint32_t receiverFifoBytes, uint32_t leadingWords, TTime now);
    // The clocks of the transfer: the sender's write clock and the receiver's read clock.
    // When neither runs any more, the words still in the sender's FIFO are stranded.
    void SetClocks(double senderHz, double receiverHz, TTime now);
    // The sender's stream closed: its unsent words are stranded.
    void StopSender(TTime now);

    // Takes up to `count` words into the sender's FIFO; returns how many it took.
    size_t Push(const uint16_t* words, size_t count, TTime now);
    // Hands up to `count` words that have arrived; returns how many.
    size_t Pop(uint16_t* words, size_t count, TTime now);

    size_t Arrived(TTime now);
    // When `count` words will have arrived if nothing else happens; Never when that needs more
    // words than the sender's FIFO holds or no clock runs.
    TTime WhenArrived(size_t count, TTime now);
    // When the sender's FIFO will be empty if nothing else happens; Never when its words cannot
    // all leave: no clock runs, or the receiver's side has no room for them.
    TTime WhenSent(TTime now);
    // When the sender's FIFO will have room for `count` words (as many as fit, at most); Never
    // when only a read can make room.
    TTime WhenRoom(size_t count, TTime now);

    size_t Capacity() const { return senderCapacity_ + receiverCapacity_; }
    double ClockHz() const;
    uint64_t Stranded() const { return stranded_; }
    uint64_t Corrupted() const { return corrupted_; }
    // Realistic timing: how long the words that crossed needed at their clock's rate.
    double CrossingSeconds() const { return crossingSeconds_; }
    void ClearCounts()
    {
        stranded_ = corrupted_ = 0;
        crossingSeconds_ = 0;
    }

private:
    void Advance(TTime now);
    void Strand();
    bool Moving() const { return (senderHz_ > 0) || (receiverHz_ > 0); }
    size_t ReceiverRoom() const;
    // Time for `words` more words to cross, from the last advance.
    TTime CrossingDone(size_t words) const;

    bool instant_;
    size_t senderCapacity_ = 0;
    size_t receiverCapacity_ = 0;
    std::deque<uint16_t> sending_;   // in the sender's FIFO
    std::deque<uint16_t> arrived_;   // past the cable, in the buffers and the receiver's FIFO
    double senderHz_ = 0;
    double receiverHz_ = 0;
    TTime last_{};
    double credit_ = 0;  // clock ticks since the last advance not yet spent on a word
    uint64_t stranded_ = 0;
    uint64_t corrupted_ = 0;
    double crossingSeconds_ = 0;
};

}  // namespace sim
