#include "stationfixture.h"

#include "fasttest.h"

#include "tolvex.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using tests::TStationFixture;

const char* const Pair = "board 0 reference\nboard 1 test\n";

// The first call of `function` on `index`, or the end of the log.
uint64_t FirstCall(const sim::TInspection& seen, int32_t index, sim::TFunction function)
{
    for (const sim::TCallRecord& call : seen.Calls)
        if (call.Index == index && call.Function == function)
            return call.Sequence;
    return UINT64_MAX;
}

TEST(StationRules, AGoodRunHarmsNoBoardAndClocksInWholeSteps)
{
    TStationFixture station(Pair);
    station.Detect();
    station.Click(station.Form().TestNewButton);
    ASSERT_TRUE(station.Log().value(0) == "Overall: PASS") << station.RunLog();

    sim::TInspection seen = sim::Inspect();
    EXPECT_TRUE(seen.DriveFights.empty()) << "first fight on lines " << std::hex << seen.DriveFights[0].Lines;
    EXPECT_EQ(seen.StrandedWords, 0u);
    EXPECT_EQ(seen.CorruptedWords, 0u);

    // The fast tests give their clocks first, one pair per test; the FIFO check's come after.
    std::vector<sim::TClockRecord> clocks;
    for (const sim::TBoardRecord& board : seen.Boards)
        clocks.insert(clocks.end(), board.Clocks.begin(), board.Clocks.end());
    std::sort(clocks.begin(), clocks.end(), [](auto& a, auto& b) { return a.Sequence < b.Sequence; });
    ASSERT_GE(clocks.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sim::WholeClockSteps(clocks[i].ReadHz) && sim::WholeClockSteps(clocks[i].WriteHz));
    }
}

TEST(StationRules, TheReaderThreadStartsBeforeTheWriter)
{
    // Station time at a 500th of real time: the station's 1 ms between the two starts is half a
    // second, time enough for the reader to reach the boards first on a busy machine.
    TStationFixture station(Pair, tests::RealTime / 500);
    station.Detect();
    station.Click(station.Form().RunSingleTest);
    sim::TInspection seen = sim::Inspect();
    // Test 0: the board under test writes to the reference.
    EXPECT_LT(FirstCall(seen, 0, sim::TFunction::StreamFrame), FirstCall(seen, 1, sim::TFunction::StreamFrame));
}

TEST(StationRules, AFastTestsLastLinesStandAboveWhatFollowsIt)
{
    // Station time at a 500th of real time: each 1 ms sleep or wait of the station is 0.5 s.
    // Test 0: the reference reads. Taking t = 0 at the writer's start, the reader has every word
    // at once and then holds its stream closing for 0.75 s; it queues its stuck-bits line at
    // about 0.75 s, between the supervision's last message handling (0.5 s, after its first
    // sleep) and the end of its wait for the reader (1 s). Only the fast test's own message
    // handling after that puts the line in the log. A busy machine that shifts these times may
    // let the supervision handle the line itself: the fault is then missed, never invented.
    TStationFixture station(std::string(Pair) + "stream-stuck 0 3 high\nstall 0 DIO_StreamClose 750\n"
                                                "read-timeout 5000\n",
                            tests::RealTime / 500);
    station.Detect();
    procedures::TStation& steps = station.PrepareRunSteps();
    procedures::TTestRun run;
    procedures::RunFastTest(steps, run, 0);
    steps.Window.LogLine("after the fast test");
    QCoreApplication::processEvents();
    QStringList log = station.Log();
    int stuck = log.indexOf("\tBits that may be stuck high: 0008");
    ASSERT_GE(stuck, 0) << tests::Text(log);
    EXPECT_LT(stuck, log.indexOf("after the fast test")) << tests::Text(log);
}

TEST(StationRules, AFailedTristatingAfterAFastTestFailsThatTest)
{
    // The reference's 7th configuration tristates it after fast test 0. Where the error line lands
    // among the reader's lines is up to the scheduler; the verdicts are not.
    TStationFixture station(std::string(Pair) + "fail 0 DIO_ConfigureEx 31 from=7 times=1\n");
    station.Detect();
    station.Click(station.Form().TestNewButton);
    QStringList log = station.Log();
    int test0 = log.indexOf("Test 0 => Test board writing to reference board (1MHz clock source).");
    int test1 = log.indexOf("Test 1 => Test board (1MHz clock source) writing to reference board.");
    ASSERT_GT(test0, 0) << station.RunLog();
    ASSERT_GT(test1, test0) << station.RunLog();
    EXPECT_EQ(log[test0 - 1], "FAIL");
    EXPECT_EQ(log[test1 - 1], "PASS");
    EXPECT_TRUE(log.mid(test0, test1 - test0).contains("Error 31 tristating REFERENCE board."));
    EXPECT_TRUE(log.contains("Fast DIO: FAIL"));
    EXPECT_EQ(log.value(0), "Overall: FAIL");
}

TEST(StationRules, AClockChangeDuringAFastTestKeepsTheRunsLog)
{
    // The reference's first frame is held long enough for the slider to move while the fast test
    // waits for its threads, even when a busy machine keeps the window's thread waiting a while.
    TStationFixture station(std::string(Pair) + "stall 0 DIO_StreamFrame 500 times=1\n");
    window::TMainForm& form = station.Form();
    station.Detect();
    bool moved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (!moved && sim::WaitingCalls() > 0) {
            form.TrackBar1->setValue(5);
            moved = true;
        }
    });
    poll.start(1);
    station.Click(form.TestNewButton);
    poll.stop();
    ASSERT_TRUE(moved);
    QStringList log = station.Log();
    EXPECT_EQ(log.value(0), "Overall: PASS") << station.RunLog();
    EXPECT_EQ(log.value(2), "Basic Config: PASS");
    EXPECT_TRUE(log.contains("Fast DIO: PASS"));
    EXPECT_EQ(form.Label4->text(), "5 MHz");
}

// Waits until GetDevices answers `mask`: the followed file is looked at every 50 ms or so.
bool AwaitDevices(uint32_t mask)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetDevices() != mask) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(StationRules, DetectionClosesEveryIndexBeforeLookingAgain)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("bench.txt").toStdString();
    std::ofstream(path) << "timing instant\nboard 0 reference\nboard 31 test\n";
    TStationFixture station("");
    ASSERT_TRUE(sim::FollowScenarioFile(path));
    station.Detect();
    ASSERT_EQ(station.Form().DetTestLabel->text(), "FOUND @ 31");

    // The board under test is pulled out and another plugged into the same slot: the library's
    // handle on 31 is stale.
    std::ofstream(path) << "timing instant\nboard 0 reference\n";
    ASSERT_TRUE(AwaitDevices(1u));
    std::ofstream(path) << "timing instant\nboard 0 reference\nboard 31 test pid=800D\n";
    ASSERT_TRUE(AwaitDevices((1u << 31) | 1u));
    station.Detect();
    EXPECT_EQ(station.Form().DetTestLabel->text(), "FOUND @ 31");
    sim::LoadScenarioText("timing instant\n");  // stops following the file
}

TEST(StationRules, ARunAfterAnUnplugStartsWithTheBoardsConnected)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("bench.txt").toStdString();
    std::ofstream(path) << "timing instant\nboard 0 reference\nboard 1 test\nunplug 1 DIO_ReadAll 160\n";
    TStationFixture station("");
    ASSERT_TRUE(sim::FollowScenarioFile(path));
    station.Detect();
    station.Click(station.Form().TestNewButton);
    ASSERT_TRUE(station.Log().contains("Board under test disconnected.")) << station.RunLog();

    // The operator plugs a good board in and runs again.
    std::ofstream(path) << "timing instant\nboard 0 reference\nboard 1 test\n";
    ASSERT_TRUE(AwaitDevices(0b11u));
    station.Detect();
    station.Click(station.Form().TestNewButton);
    EXPECT_EQ(station.Log().value(0), "Overall: PASS") << station.RunLog();
    sim::LoadScenarioText("timing instant\n");
}

}  // namespace

namespace {

struct TSupervisionCase {
    const char* name;
    const char* stall;   // the reader's first frame starts late, in real time
    double timeScale;    // station time per real time
    bool warned;
    bool lockedUp;
};

// Each stall ends just short of twice the limit it tests (a warning at 8 s, a lock-up at 64 s
// would miss it), so that the supervision has most of a second of real time to see the limit
// pass while the call is still held: a busy machine that keeps the window's thread waiting a
// while must not turn the call's end into a pass.
const TSupervisionCase SupervisionCases[] = {
    {"7.5 s: warned, not a lock-up", "stall 0 DIO_StreamFrame 1875 times=1\n", 4, true, false},
    {"60 s: a lock-up", "stall 0 DIO_StreamFrame 1500 times=1\n", 40, true, true},
};

TEST(StationRules, WarnsAfter4SecondsAndDeclaresALockUpAfter32)
{
    const QString warning = "\tIf this doesn't lock up, the test may need to be re-run...";
    for (const TSupervisionCase& row : SupervisionCases) {
        SCOPED_TRACE(row.name);
        TStationFixture station(std::string(Pair) + row.stall, row.timeScale);
        station.Detect();
        station.Click(station.Form().RunSingleTest);
        QStringList log = station.Log();
        EXPECT_EQ(log.contains(warning), row.warned) << station.RunLog();
        EXPECT_EQ(log.contains("DIO read thread locked up on REFERENCE board."), row.lockedUp) << station.RunLog();
    }
}

}  // namespace
