/*
 * Drives the simulated path that carries 16-bit words from a sending FIFO through buffers to a
 * receiving one. Start gives the sizes and SetClocks decides whether words move; Push and Pop work
 * the two ends, while Arrived, WhenArrived, Stranded and Corrupted tell what became of the words.
 * The present time is handed in with the calls, so no test sleeps and the results are exact. A
 * default path moves words at once, and one built with false moves them at the clock's rate.
 */
#include "streampath.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using sim::TStreamPath;
using namespace std::chrono_literals;

constexpr uint32_t SmallFifo = 8192;
constexpr uint32_t LargeFifo = 131072;
// Ticks per second of the slowest clock used here. One tick moves one word.
constexpr double OneStep = 1048576.0;

const TStreamPath::TTime T0{};

std::vector<uint16_t> Counting(size_t count)
{
    std::vector<uint16_t> words(count);
    // Counting starts at 1, so no early word looks like an untouched 0 in a result buffer. Past
    // 65535 the values wrap round to 0.
    std::iota(words.begin(), words.end(), uint16_t(1));
    return words;
}

TEST(StreamPath, HoldsBothFifosAndTheBuffersBetween)
{
    for (auto [sender, receiver] : {std::pair{SmallFifo, LargeFifo}, {LargeFifo, SmallFifo}, {SmallFifo, SmallFifo}}) {
        SCOPED_TRACE(std::to_string(sender) + " to " + std::to_string(receiver));
        TStreamPath path;
        path.Start(sender, receiver, 0, T0);
        path.SetClocks(OneStep, 0, T0);
        // Sizes are in bytes and a word takes two, hence the half.
        size_t capacity = (sender + receiver + TStreamPath::BufferBytes) / 2;
        std::vector<uint16_t> words = Counting(capacity + 10);
        // The sender's FIFO takes what fits; more goes in as words cross, until all is full.
        size_t taken = 0;
        // One push takes only what fits at that moment, so it is repeated until a push takes
        // nothing.
        for (size_t pushed = 1; pushed > 0;) {
            pushed = path.Push(words.data() + taken, words.size() - taken, T0);
            taken += pushed;
        }
        EXPECT_EQ(taken, capacity);
        EXPECT_EQ(path.WhenRoom(1, T0), TStreamPath::Never);  // only a read makes room
        std::vector<uint16_t> got(capacity + 10);
        // Reading 100 words frees room all along the path, so the 10 words left over now fit.
        EXPECT_EQ(path.Pop(got.data(), 100, T0), 100u);
        EXPECT_EQ(path.Push(words.data() + taken, 10, T0), 10u);
        got.resize(100);
        EXPECT_EQ(got, std::vector<uint16_t>(words.begin(), words.begin() + 100));
        EXPECT_EQ(path.Stranded(), 0u);
    }
}

// One choice of clocks and what becomes of 100 pushed words under it.
struct TClockCase {
    const char* name;
    double senderHz;
    double receiverHz;
    size_t arrived;    // of 100 words pushed
    bool inverted;
    uint64_t stranded; // after the sender's stream closes
};

const TClockCase ClockCases[] = {
    {"no clock: nothing crosses", 0, 0, 0, false, 100},
    {"the sender's clock", OneStep, 0, 100, false, 0},
    {"the receiver's clock", 0, 2 * OneStep, 100, false, 0},
    {"both clocks: every word crosses corrupted", OneStep, OneStep, 100, true, 0},
};

TEST(StreamPath, WordsCrossOnlyWithAClock)
{
    for (const TClockCase& row : ClockCases) {
        SCOPED_TRACE(row.name);
        TStreamPath path;
        path.Start(SmallFifo, SmallFifo, 0, T0);
        path.SetClocks(row.senderHz, row.receiverHz, T0);
        std::vector<uint16_t> words = Counting(100);
        ASSERT_EQ(path.Push(words.data(), words.size(), T0), 100u);
        EXPECT_EQ(path.Arrived(T0), row.arrived);
        if (row.arrived == 0) {
            EXPECT_EQ(path.WhenArrived(1, T0), TStreamPath::Never);
        }
        std::vector<uint16_t> got(100);
        got.resize(path.Pop(got.data(), got.size(), T0));
        if (!got.empty()) {
            // An inverted word has all its bits flipped: 1 arrives as 0xFFFE.
            EXPECT_EQ(got[0], row.inverted ? uint16_t(~words[0]) : words[0]);
        }
        EXPECT_EQ(path.Corrupted(), row.inverted ? 100u : 0u);
        // Words that have not crossed when the sender stops are lost. Without a clock that is all
        // 100.
        path.StopSender(T0);
        EXPECT_EQ(path.Stranded(), row.stranded);
    }
}

// The moment `ticks` ticks of a one-step clock after T0.
TStreamPath::TTime At(double ticks)
{
    // The cast cuts to whole units of the clock. Most checks therefore ask half a tick late, away
    // from the moment a word leaves.
    return T0 + std::chrono::duration_cast<TStreamPath::TClock::duration>(
                    std::chrono::duration<double>(ticks / OneStep));
}

TEST(StreamPath, RealisticWordsLeaveAtTheClockRate)
{
    TStreamPath path(false);
    path.Start(LargeFifo, SmallFifo, 0, T0);
    path.SetClocks(OneStep, 0, T0);
    std::vector<uint16_t> words = Counting(4096);
    ASSERT_EQ(path.Push(words.data(), words.size(), T0), 4096u);  // the sender's FIFO takes them at once
    EXPECT_EQ(path.Arrived(At(1000.5)), 1000u);
    TStreamPath::TTime done = path.WhenArrived(4096, At(1000.5));
    EXPECT_GE(done, At(4095.9));
    EXPECT_LE(done, At(4096.1));

    // The clock stops with words still in the sender's FIFO: they never leave.
    path.SetClocks(0, 0, At(3000.5));
    // By tick 3000.5 exactly 3000 words have left, so 1096 remain behind.
    EXPECT_EQ(path.Stranded(), 4096u - 3000u);
    EXPECT_EQ(path.Arrived(At(9000)), 3000u);

    // A clock that ticks while nothing waits banks no words for later.
    path.Start(LargeFifo, SmallFifo, 0, At(9000));
    path.SetClocks(OneStep, 0, At(9000));
    // The clock has ticked 11000 times with nothing to send. If those ticks counted, all 10 words
    // would arrive at once instead of 5 after 5.5 ticks.
    ASSERT_EQ(path.Push(words.data(), 10, At(20000)), 10u);
    EXPECT_EQ(path.Arrived(At(20005.5)), 5u);
}

TEST(StreamPath, AnOldBoardsLateSampleComesFirst)
{
    TStreamPath path;
    // The 1 asks for one stale sample ahead of the stream, so 3 pushed words come out as 4, with a
    // 0 in front.
    path.Start(SmallFifo, SmallFifo, 1, T0);
    path.SetClocks(0, OneStep, T0);
    std::vector<uint16_t> words = Counting(3);
    ASSERT_EQ(path.Push(words.data(), 3, T0), 3u);
    std::vector<uint16_t> got(4);
    EXPECT_EQ(path.Pop(got.data(), 4, T0), 4u);
    EXPECT_EQ(got, (std::vector<uint16_t>{0, 1, 2, 3}));
}

}  // namespace
