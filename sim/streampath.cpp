/*
 * Models words crossing a clocked link by settling elapsed time on demand instead of running a
 * timer. The public calls that take a time begin with Advance, which moves what the clock has paid
 * for since last_ from sending_ to arrived_. The When queries then predict from that settled
 * state, so a caller has to ask again after any change.
 */
#include "streampath.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr uint32_t WordBytes = 2;

}  // namespace

void TStreamPath::Start(uint32_t senderFifoBytes, uint32_t receiverFifoBytes, uint32_t leadingWords,
                        TTime now)
{
    Advance(now);
    Strand();
    arrived_.assign(leadingWords, 0);
    senderCapacity_ = senderFifoBytes / WordBytes;
    // Leading zeros get extra places, so they take no room from real words.
    receiverCapacity_ = (size_t(receiverFifoBytes) + BufferBytes) / WordBytes + leadingWords;
    credit_ = 0;
}

void TStreamPath::SetClocks(double senderHz, double receiverHz, TTime now)
{
    // Settles the elapsed time at the old rates before they change.
    Advance(now);
    senderHz_ = std::max(senderHz, 0.0);
    receiverHz_ = std::max(receiverHz, 0.0);
    if (!Moving())
        Strand();
}

void TStreamPath::StopSender(TTime now)
{
    Advance(now);
    Strand();
}

void TStreamPath::Strand()
{
    stranded_ += sending_.size();
    sending_.clear();
    credit_ = 0;
}

double TStreamPath::ClockHz() const { return std::max(senderHz_, receiverHz_); }

size_t TStreamPath::ReceiverRoom() const
{
    return receiverCapacity_ > arrived_.size() ? receiverCapacity_ - arrived_.size() : 0;
}

void TStreamPath::Advance(TTime now)
{
    // A time before last_ counts as no time passed; otherwise the credit would shrink.
    if (now < last_)
        now = last_;
    size_t movable = std::min(sending_.size(), ReceiverRoom());
    size_t count = 0;
    if (Moving()) {
        if (instant_) {
            count = movable;
        } else {
            credit_ += std::chrono::duration<double>(now - last_).count() * ClockHz();
            // At 1000 Hz, 2.5 ms gives 2.5 ticks: two words cross and 0.5 stays for the next call
            // if more wait. The minimum is taken in double, so a huge credit cannot overflow the
            // conversion.
            count = size_t(std::min(std::floor(credit_), double(movable)));
            credit_ -= double(count);
            crossingSeconds_ += double(count) / ClockHz();
        }
    }
    // Two clocks at once: each word is sampled while the other side drives, and arrives inverted.
    bool corrupt = senderHz_ > 0 && receiverHz_ > 0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t word = sending_.front();
        sending_.pop_front();
        arrived_.push_back(corrupt ? uint16_t(~word) : word);
    }
    if (corrupt)
        corrupted_ += count;
    // A clock that ticks with nothing to move, or with no room, banks no words for later.
    if (sending_.empty() || ReceiverRoom() == 0 || !Moving())
        credit_ = 0;
    last_ = now;
}

size_t TStreamPath::Push(const uint16_t* words, size_t count, TTime now)
{
    // This advance settles idle time, so the new words cannot spend it; the second one lets an
    // instant path pass them on at once.
    Advance(now);
    size_t room = senderCapacity_ > sending_.size() ? senderCapacity_ - sending_.size() : 0;
    size_t taken = std::min(room, count);
    sending_.insert(sending_.end(), words, words + taken);
    Advance(now);
    return taken;
}

size_t TStreamPath::Pop(uint16_t* words, size_t count, TTime now)
{
    Advance(now);
    size_t given = std::min(count, arrived_.size());
    std::copy_n(arrived_.begin(), given, words);
    arrived_.erase(arrived_.begin(), arrived_.begin() + std::ptrdiff_t(given));
    return given;
}

size_t TStreamPath::Arrived(TTime now)
{
    Advance(now);
    return arrived_.size();
}

TStreamPath::TTime TStreamPath::CrossingDone(size_t words) const
{
    if (words == 0)
        return last_;
    if (!Moving())
        return Never;
    if (instant_)
        return last_;
    // Three words at 1000 Hz with 0.5 credit need 2.5 ms. The cast truncates, so one more clock
    // tick keeps a waiter from waking just before the last word is due.
    double seconds = (double(words) - credit_) / ClockHz();
    return last_ + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds)) +
           TClock::duration(1);
}

TStreamPath::TTime TStreamPath::WhenArrived(size_t count, TTime now)
{
    Advance(now);
    if (arrived_.size() >= count)
        return now;
    size_t missing = count - arrived_.size();
    if (missing > sending_.size() || missing > ReceiverRoom())
        return Never;
    return CrossingDone(missing);
}

TStreamPath::TTime TStreamPath::WhenSent(TTime now)
{
    Advance(now);
    if (sending_.empty())
        return now;
    if (sending_.size() > ReceiverRoom())
        return Never;
    return CrossingDone(sending_.size());
}

TStreamPath::TTime TStreamPath::WhenRoom(size_t count, TTime now)
{
    Advance(now);
    size_t room = senderCapacity_ > sending_.size() ? senderCapacity_ - sending_.size() : 0;
    size_t wanted = std::min(count, senderCapacity_);
    if (room >= wanted)
        return now;
    // With too little room at the receiver, the answer is the time of a partial gain: 88 places
    // wanted but 40 free there gives the time of 40 crossings.
    size_t crossings = std::min(wanted - room, ReceiverRoom());
    if (crossings == 0)
        return Never;
    return CrossingDone(crossings);
}

}  // namespace sim
