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
    // Exactly these values, in this order: each fast test's writer, then its reader, the one that
    // gives the clock at 1 MHz; the FIFO check's sender at 2 MHz and its receiver at none.
    const double M = 1048576.0;
    const std::vector<std::pair<double, double>> expected = {
        {0, 0}, {M, 0}, {0, M}, {0, 0}, {0, 0}, {M, 0}, {0, M}, {0, 0}, {2000000.0, 2000000.0}, {0, 0}};
    ASSERT_EQ(clocks.size(), expected.size());
    for (size_t i = 0; i < clocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clocks[i].ReadHz, expected[i].first);
        EXPECT_EQ(clocks[i].WriteHz, expected[i].second);
    }

    // Every stream opened is closed before it is opened again, and none is left open: each fast
    // test's threads close their own streams as they end.
    bool open[2] = {false, false};
    for (const sim::TCallRecord& call : seen.Calls) {
        if (call.Index < 0 || call.Index > 1)
            continue;
        if (call.Function == sim::TFunction::StreamOpen) {
            EXPECT_FALSE(open[call.Index]) << "call " << call.Sequence;
            open[call.Index] = true;
        } else if (call.Function == sim::TFunction::StreamClose) {
            open[call.Index] = false;
        }
    }
    EXPECT_FALSE(open[0] || open[1]);
}

// The configurations of a run in their order: Basic Config tristates the reference, then the
// board under test; each slow pass drives the board under test first, and tristates the reference
// first after it.
TEST(StationRules, ConfiguresTheBoardsInTheirOrder)
{
    TStationFixture station(Pair);
    station.Detect();
    station.Click(station.Form().TestNewButton);
    ASSERT_TRUE(station.Log().value(0) == "Overall: PASS") << station.RunLog();
    sim::TInspection seen = sim::Inspect();
    struct TConfig {
        int32_t Index;
        uint8_t OutMask;
        bool Tristated;
        bool operator==(const TConfig&) const = default;
    };
    std::vector<std::pair<uint64_t, TConfig>> configs;
    for (const sim::TBoardRecord& board : seen.Boards)
        for (const sim::TPortRecord& port : board.Ports)
            configs.push_back({port.Sequence, {board.Index, port.OutMask, port.Tristated}});
    std::sort(configs.begin(), configs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_GE(configs.size(), 10u);
    const TConfig expected[] = {
        {0, 8, true}, {1, 4, true},                 // Basic Config
        {1, 7, false}, {0, 8, false}, {0, 4, true}, {1, 8, true},  // Write ABC, Read D
        {1, 8, false}, {0, 7, false}, {0, 4, true}, {1, 8, true},  // Write D, Read ABC
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(configs[i].second.Index, expected[i].Index);
        EXPECT_EQ(configs[i].second.OutMask, expected[i].OutMask);
        EXPECT_EQ(configs[i].second.Tristated, expected[i].Tristated);
    }
}

// Basic Config opens the reference's stream in the direction the board under test cannot take,
// and a failing close prints its code whole, however large.
TEST(StationRules, BasicConfigOpensTheStreamsTheBoardsCanTake)
{
    const struct {
        const char* name;
        const char* testBoard;
        bool refReads;
    } rows[] = {
        {"a board under test that can receive", "board 1 test pid=800C\n", false},
        {"a board under test that cannot receive", "board 1 test pid=800E\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TStationFixture station(std::string("board 0 reference\n") + row.testBoard +
                                "fail 1 DIO_StreamClose 4294967295 times=1\n");
        station.Detect();
        station.Click(station.Form().TestNewButton);
        EXPECT_TRUE(station.Log().contains("Error 4294967295 closing stream on board under test.")) << station.RunLog();
        sim::TInspection seen = sim::Inspect();
        ASSERT_EQ(seen.Board(0)->StreamOpens.size(), 1u);
        ASSERT_EQ(seen.Board(1)->StreamOpens.size(), 1u);
        EXPECT_EQ(seen.Board(0)->StreamOpens[0].Reading, row.refReads);
        EXPECT_EQ(seen.Board(1)->StreamOpens[0].Reading, !row.refReads);
        EXPECT_LT(seen.Board(0)->StreamOpens[0].Sequence, seen.Board(1)->StreamOpens[0].Sequence);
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
    const struct {
        const char* name;
        const char* unplug;
        const char* line;
    } rows[] = {
        {"the board under test", "unplug 1 DIO_ReadAll 160\n", "Board under test disconnected."},
        {"the reference", "unplug 0 DIO_ReadAll 160\n", "Reference board disconnected."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        std::string path = dir.filePath("bench.txt").toStdString();
        std::ofstream(path) << "timing instant\nboard 0 reference\nboard 1 test\n" << row.unplug;
        TStationFixture station("");
        ASSERT_TRUE(sim::FollowScenarioFile(path));
        station.Detect();
        station.Click(station.Form().TestNewButton);
        ASSERT_TRUE(station.Log().contains(row.line)) << station.RunLog();

        // The operator plugs the board in again and runs again.
        std::ofstream(path) << "timing instant\nboard 0 reference\nboard 1 test\n";
        ASSERT_TRUE(AwaitDevices(0b11u));
        station.Detect();
        station.Click(station.Form().TestNewButton);
        EXPECT_EQ(station.Log().value(0), "Overall: PASS") << station.RunLog();
        sim::LoadScenarioText("timing instant\n");
    }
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
