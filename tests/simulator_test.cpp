/*
 * Checks the simulated boards through the device calls, after loading a scenario text that lists
 * the boards and their faults. The simulator's state is shared by the whole process, so each test
 * starts from a scenario of its own, not from what the last one left. The static tests set up both
 * boards and compare what each reads over the cable. The fault tests count calls, since a fault
 * names the call it starts at. Held calls run on a second thread while the test's own thread
 * releases them.
 */
#include "tolvex.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// The code a call returns once its board is gone, whether by an unplug line or by the loading of
// another scenario.
constexpr uint32_t Removed = 1617;

// Ends in a newline, so that fault lines can be appended as they are.
const char* const Pair = "timing instant\nboard 0 reference\nboard 1 test\n";

// Bit n of outMask lets the board drive port n: mask 8 with 0x12345678 puts 0x12 on port D and
// leaves A, B and C undriven.
uint32_t Configure(int32_t index, uint8_t outMask, uint32_t data, uint8_t tristate = 0)
{
    return DIO_ConfigureEx(index, &outMask, &data, &tristate);
}

uint32_t Read(int32_t index)
{
    // No test expects this value, so a call that reports success without storing a word shows up.
    uint32_t word = 0xDEADBEEF;
    EXPECT_EQ(DIO_ReadAll(index, &word), 0u);
    return word;
}

struct TStaticCase {
    const char* name;
    const char* faults;
    uint8_t refMask;
    uint32_t refWord;
    uint8_t testMask;
    uint32_t testWord;
    uint32_t refReads;
    uint32_t testReads;
};

// Ports: A bits 0-7, B 8-15, C 16-23, D 24-31. Undriven lines read 1 through their pull-ups.
const TStaticCase StaticCases[] = {
    {"nobody drives", "", 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
    {"reference drives D", "", 8, 0x12345678, 0, 0, 0x12FFFFFF, 0x12FFFFFF},
    {"each drives its ports", "", 8, 0xA5000000, 7, 0x00C3C3C3, 0xA5C3C3C3, 0xA5C3C3C3},
    {"both drive A: AND", "", 1, 0x000000F0, 1, 0x0000003C, 0xFFFFFF30, 0xFFFFFF30},
    {"stuck high on the reader only", "stuck 1 0 high\n", 1, 0, 0, 0, 0xFFFFFF00, 0xFFFFFF01},
    {"stuck low", "stuck 1 31 low\n", 0, 0, 0, 0, 0xFFFFFFFF, 0x7FFFFFFF},
    {"inverted", "stuck 0 3 invert\n", 1, 0x08, 0, 0, 0xFFFFFF00, 0xFFFFFF08},
    {"open line: the driver reads itself", "cable 2 open\n", 1, 0, 0, 0, 0xFFFFFF00, 0xFFFFFF04},
    {"shorted lines: AND of both", "cable 0 short 8\n", 1, 0xFE, 0, 0, 0xFFFFFEFE, 0xFFFFFEFE},
};

TEST(SimulatedStaticIo, CableJoinsPinsWithPullUps)
{
    for (const TStaticCase& row : StaticCases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(sim::LoadScenarioText(std::string(Pair) + row.faults));
        ASSERT_EQ(Configure(0, row.refMask, row.refWord), 0u);
        // Both boards are set up before either is read, because each level depends on both.
        ASSERT_EQ(Configure(1, row.testMask, row.testWord), 0u);
        EXPECT_EQ(Read(0), row.refReads);
        EXPECT_EQ(Read(1), row.testReads);
    }
}

TEST(SimulatedStaticIo, TristatedAndUnpluggedBoardsDriveNothing)
{
    ASSERT_TRUE(sim::LoadScenarioText(std::string(Pair) + "unplug 0 DIO_WriteAll 2\n"));
    // Tristating overrides the output mask: port A is enabled with zeros, yet the other board
    // reads ones.
    ASSERT_EQ(Configure(0, 1, 0, 0xFF), 0u);
    EXPECT_EQ(Read(1), 0xFFFFFFFF);
    ASSERT_EQ(Configure(0, 1, 0, 0), 0u);
    EXPECT_EQ(Read(1), 0xFFFFFF00);
    uint32_t word = 0x55;
    EXPECT_EQ(DIO_WriteAll(0, &word), 0u);
    EXPECT_EQ(Read(1), 0xFFFFFF55);
    // The second write triggers the unplug. It fails, and port A floats back to ones instead of
    // holding 0x55.
    EXPECT_EQ(DIO_WriteAll(0, &word), Removed);
    EXPECT_EQ(Read(1), 0xFFFFFFFF);
    EXPECT_EQ(GetDevices(), 0b10u);
    EXPECT_EQ(DIO_ReadAll(0, &word), Removed);
}

TEST(SimulatedFaults, FailingCallsCountPerBoardAndChangeNothing)
{
    // from=2 times=2 fails the second and third calls, so the first and fourth succeed. Were calls
    // counted over both boards, the reference's read would push the failures one call earlier.
    ASSERT_TRUE(sim::LoadScenarioText(std::string(Pair) + "fail 1 DIO_ReadAll 31 from=2 times=2\n"));
    uint32_t word = 7;
    EXPECT_EQ(DIO_ReadAll(0, &word), 0u);  // the reference's calls count for the reference
    word = 7;
    EXPECT_EQ(DIO_ReadAll(1, &word), 0u);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    for (int call = 2; call <= 3; ++call) {
        word = 7;
        EXPECT_EQ(DIO_ReadAll(1, &word), 31u);
        // A failed read leaves the caller's word as it was.
        EXPECT_EQ(word, 7u);
    }
    EXPECT_EQ(DIO_ReadAll(1, &word), 0u);
}

TEST(SimulatedFaults, AFailAfterCallDoesItsWorkBeforeItFails)
{
    ASSERT_TRUE(sim::LoadScenarioText(std::string(Pair) + "fail-after 0 DIO_WriteAll 31 times=1\n"
                                                          "fail-after 1 DIO_ReadAll 1617 from=2\n"
                                                          "fail-after 1 DIO_StreamFrame 31\n"));
    ASSERT_EQ(Configure(0, 1, 0), 0u);
    uint32_t word = 0x5A;
    EXPECT_EQ(DIO_WriteAll(0, &word), 31u);
    // This is also board 1's first read, so the next one is the second, where its fault begins.
    // Another read put in before it would shift that.
    EXPECT_EQ(Read(1), 0xFFFFFF5A);
    word = 0x3C;
    EXPECT_EQ(DIO_WriteAll(0, &word), 0u);
    word = 7;
    EXPECT_EQ(DIO_ReadAll(1, &word), 1617u);
    EXPECT_EQ(word, 0xFFFFFF3Cu);
    // A call that fails on its own keeps its result: a frame call on a stream that is not open.
    uint16_t words[2] = {};
    uint32_t bytes = 0;
    EXPECT_EQ(DIO_StreamFrame(1, 2, words, &bytes), 1u);
}

TEST(SimulatedDevices, EnumerationFindsTheMarkerAndProductIds)
{
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 4 test pid=800E\nboard 9 reference\n"));
    EXPECT_EQ(GetDevices(), (1u << 4) | (1u << 9));
    const uint8_t marker[] = {'B', 'R', 'S', 'C'};
    // The test board has the lower index but does not match, so the marker belongs to the
    // reference.
    EXPECT_EQ(GetDeviceByEEPROMData(0, 4, marker), 9);
    const uint8_t other[] = {'B', 'R', 'S', 'D'};
    EXPECT_EQ(GetDeviceByEEPROMData(0, 4, other), -1);
    uint32_t pid = 0;
    EXPECT_EQ(QueryDeviceInfo(4, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(pid, 0x800Eu);
    EXPECT_NE(QueryDeviceInfo(5, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
}

// Waits until `count` calls are held in a lock-up or stall.
void AwaitWaitingCalls(int count)
{
    // There is no deadline, so use it only where the scenario is sure to hold exactly that many
    // calls.
    while (sim::WaitingCalls() != count)
        std::this_thread::yield();
}

// One way to end a held call. The release word goes into the lockup line, and code is what the
// held call must return.
struct TLockupCase {
    const char* release;
    void (*notReleasing)();  // calls that must leave the frame call blocked
    void (*releasing)();
    uint32_t code;
};

const TLockupCase LockupCases[] = {
    {"close", [] { DIO_StreamClose(1); DIO_StreamOpen(1, 1); TOLVEX_CloseDevice(0); },
     [] { TOLVEX_CloseDevice(1); }, 995},
    {"stream", [] { TOLVEX_CloseDevice(0); DIO_StreamClose(0); }, [] { DIO_StreamClose(1); }, 995},
    {"stream", [] {}, [] { DIO_StreamOpen(1, 0); }, 995},
    {"stream", [] {}, [] { TOLVEX_CloseDevice(1); }, 995},
    {"reload", [] { TOLVEX_CloseDevice(1); DIO_StreamClose(1); DIO_StreamOpen(1, 1); },
     [] { sim::LoadScenarioText(Pair); }, Removed},
};

TEST(SimulatedFaults, ALockedUpCallReturnsOnlyWhenItsReleaseHappens)
{
    for (const TLockupCase& row : LockupCases) {
        SCOPED_TRACE(row.release);
        ASSERT_TRUE(sim::LoadScenarioText(std::string(Pair) + "lockup 1 DIO_StreamFrame from=2 times=1 release=" +
                                          row.release + "\n"));
        ASSERT_EQ(DIO_StreamOpen(1, 1), 0u);
        uint16_t words[4] = {};
        uint32_t moved = 0;
        ASSERT_EQ(DIO_StreamFrame(1, 0, words, &moved), 0u);  // the first call goes through
        // std::launch::async gives the held call a thread of its own; a deferred one would not
        // start until get(). It has its own buffers, so the two threads share none.
        auto blocked = std::async(std::launch::async, [] {
            uint16_t words[4] = {};
            uint32_t moved = 0;
            return DIO_StreamFrame(1, 4, words, &moved);
        });
        // Without this wait, the calls below could run before the frame call is held and prove
        // nothing.
        AwaitWaitingCalls(1);
        row.notReleasing();
        EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        row.releasing();
        EXPECT_EQ(blocked.get(), row.code);
        EXPECT_EQ(sim::WaitingCalls(), 0);
        // times=1: the next call is not held.
        if (row.code != Removed) {
            // The release may have closed the stream or left it open in the other direction, so it
            // is opened afresh. The reload row is left out because its new scenario has no lockup
            // line.
            ASSERT_EQ(DIO_StreamOpen(1, 1), 0u);
            EXPECT_EQ(DIO_StreamFrame(1, 0, words, &moved), 0u);
        }
    }
}

TEST(SimulatedFaults, AStalledCallStartsLateWithoutHoldingUpOthers)
{
    ASSERT_TRUE(sim::LoadScenarioText(std::string(Pair) + "stall 1 DIO_ReadAll 30 times=1\n"
                                                          "stall 1 DIO_WriteAll 600000 from=2\n"));
    auto start = std::chrono::steady_clock::now();
    Read(1);
    // Just a lower bound: a busy machine can make the read later, not earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    uint32_t word = 0x0F;
    ASSERT_EQ(DIO_WriteAll(1, &word), 0u);
    auto stalled = std::async(std::launch::async, [] {
        uint32_t word = 0x0F;
        return DIO_WriteAll(1, &word);
    });
    AwaitWaitingCalls(1);
    // The 0x0F written earlier does not show, because neither board has been configured to drive a
    // port.
    EXPECT_EQ(Read(1), 0xFFFFFFFF);  // other calls, even on the same board, go on
    EXPECT_EQ(Read(0), 0xFFFFFFFF);
    // Loading another scenario pulls the stalled board out.
    ASSERT_TRUE(sim::LoadScenarioText(Pair));
    // The stall is set to 600000 ms, so this returns promptly only because the reload ended it.
    EXPECT_EQ(stalled.get(), Removed);
}

}  // namespace
