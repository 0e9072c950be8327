#include "runlogs.h"
#include "clock.h"
#include "fifocheck.h"
#include "guardedlibrary.h"
#include "stationfixture.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using procedures::pfFail;
using tests::LockUpLog;
using tests::SlowPassedLog;
using tests::TStationFixture;

const char* const Pair = "board 0 reference\nboard 1 test\n";
const std::string Test0 = "Test 0 => Test board writing to reference board (1MHz clock source).\n";
const std::string Warning = "\tIf this doesn't lock up, the test may need to be re-run...\n";
const std::string FifoStart =
    "Overall: FAIL" + SlowPassedLog + tests::FastPassedLog + "\nChecking FIFO sizes...\n";

struct TLockUpCase {
    const char* name;
    const char* fault;
    std::string log;
};

// A call on the UI thread that never returns, in each step of a full run.
const TLockUpCase LockUpCases[] = {
    {"basic config: closing a stream", "lockup 1 DIO_StreamClose times=1\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nClosing the stream locked up on board under test.\n" + LockUpLog +
         "This isn't going to work.\n\n"},
    {"slow pass: configuring", "lockup 0 DIO_ConfigureEx from=2 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n"
     "Configuring locked up on REFERENCE board.\n" +
         LockUpLog + "\n"},
    {"slow pass: writing", "lockup 0 DIO_WriteAll from=5 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n"
     "Writing DIO locked up on REFERENCE board.\n" +
         LockUpLog + "\n"},
    // The calls of a pattern go to the library's thread together: what failed before the hang
    // still comes first.
    {"slow pass: reading, after a failed write of the same pattern",
     "fail 0 DIO_WriteAll 31 from=5 times=1\nlockup 1 DIO_ReadAll from=5 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n"
     "Error 31 writing REFERENCE board DIO.\nReading DIO locked up on board under test.\n" +
         LockUpLog + "\n"},
    {"slow pass: reading, in the second pass", "lockup 1 DIO_ReadAll from=400 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: PASS\nWrite D, Read ABC: FAIL\n"
     "Reading DIO locked up on board under test.\n" +
         LockUpLog + "\n"},
    {"fast test: opening a stream", "lockup 0 DIO_StreamOpen from=2 times=1\n",
     "Overall: FAIL" + SlowPassedLog + "\nFast DIO: FAIL\nFAIL\n" + Test0 +
         "Opening the stream locked up on REFERENCE board.\n" + LockUpLog + "\n"},
    {"fast test: setting clocks", "lockup 1 DIO_StreamSetClocks times=1\n",
     "Overall: FAIL" + SlowPassedLog + "\nFast DIO: FAIL\nFAIL\n" + Test0 +
         "Setting clocks locked up on board under test.\n" + LockUpLog + "\n"},
    // Released only when another scenario is loaded: the call never returns during the test.
    // The record's product IDs are asked before the verdict: the lock-up is this run's, above it.
    // A run that fails before its fast tests: how long those take on a busy machine is not this row's.
    {"reading a product ID for the record", "stuck 1 5 low\nlockup 1 QueryDeviceInfo from=2 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n"
     "Mismatch: 20202020 XOR 20202000 = 00000020\nMore mismatches...\nBits that may be stuck high: 00000020\n"
     "Write D, Read ABC: FAIL\nMismatch: 20202000 XOR 20202020 = 00000020\nMore mismatches...\n"
     "Bits that may be stuck low: 00000020\nSkipping fast DIO because of previous failures.\n\n"
     "Reading the product ID locked up on board under test.\n" + LockUpLog},
    {"a call that never returns at all", "lockup 1 DIO_StreamClose times=1 release=reload\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nClosing the stream locked up on board under test.\n" + LockUpLog +
         "This isn't going to work.\n\n"},
};

TEST(LockUp, ACallThatNeverReturnsEndsTheRunAndTheWindowWorksOn)
{
    for (const TLockUpCase& row : LockUpCases) {
        SCOPED_TRACE(row.name);
        TStationFixture station(std::string(Pair) + row.fault, tests::FastTime);
        window::TMainForm& form = station.Form();
        station.Detect();
        // The window keeps handling its messages while the call hangs.
        bool handled = false;
        QTimer::singleShot(0, &form, [&handled] { handled = true; });
        station.Click(form.TestNewButton);
        EXPECT_TRUE(handled);
        EXPECT_EQ(station.RunLog(), row.log);
        EXPECT_EQ(form.PassFailState(), pfFail);
        // The record keeps the log the operator sees.
        EXPECT_EQ(form.RunKeeper().LastRecord().Log, station.Log().join('\n'));
        EXPECT_FALSE(form.RunInProgress());
        EXPECT_TRUE(form.CheckTime->isActive());
        EXPECT_EQ(form.Station().SentData, nullptr);

        // Once the boards answer again, the next run works.
        sim::LoadScenarioText(std::string("timing instant\n") + Pair);
        station.WaitForAbandonedThreads();
        station.Detect();
        form.TestNumber->setValue(0);
        station.Click(form.RunSingleTest);
        EXPECT_EQ(station.Log().value(0), "Overall: PASS");
    }
}

// A call on the window's thread that never returns is given up on 32 s after it began, to the
// millisecond and whatever the machine's load: station time stands still and the test moves it on
// from inside the wait, which handles the window's messages while the call hangs. Each move comes
// in a later pass of the wait than the one before, so the wait has looked at the clock between.
TEST(LockUp, ACallOnTheWindowsThreadIsGivenUpAfter32Seconds)
{
    constexpr int64_t LimitMs = 32000;
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 1 test\nlockup 1 DIO_StreamClose times=1\n"));
    board::TGuardedLibrary library;
    bool declared = false;
    int64_t declaredAt = 0;
    library.SetLockUpHandler([&](int32_t, const std::string&) {
        declared = true;
        declaredAt = platform::PerformanceCounter();
    });
    platform::HoldTime();
    const int64_t start = platform::PerformanceCounter();
    enum { WaitForTheCall, JustBefore, JustAfter, FarBeyond, Moved } step = WaitForTheCall;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        if (declared)
            return;
        switch (step) {
        case WaitForTheCall:
            // Held in the board, and begun as the wait sees it: its time counts from `start`.
            if (sim::WaitingCalls() > 0)
                step = JustBefore;
            break;
        case JustBefore:
            platform::AdvanceTime(LimitMs - 1);
            step = JustAfter;
            break;
        case JustAfter:
            platform::AdvanceTime(2);
            step = FarBeyond;
            break;
        case FarBeyond:
            // Not given up on at 32.001 s: ends the test with a failure rather than a hang.
            platform::AdvanceTime(100 * LimitMs);
            step = Moved;
            break;
        case Moved:
            break;
        }
    });
    mover.start(0);
    library.StreamClose(1);
    mover.stop();
    platform::LetTimeRun();
    EXPECT_TRUE(declared);
    EXPECT_EQ((declaredAt - start) * 1000 / platform::PerformanceFrequency(), LimitMs + 1);
    EXPECT_TRUE(library.Halted());

    sim::LoadScenarioText("timing instant\n");
    TStationFixture::WaitForAbandonedThreads();
}

// The FIFO check on its own, so that no fast test meets the sped-up warning. The reference reads.
TEST(LockUp, AHangInTheFifoCheckEndsIt)
{
    const TLockUpCase rows[] = {
        {"draining", "lockup 0 DIO_StreamFrame times=1\n", "Reading a frame locked up on REFERENCE board.\n"},
        {"closing the reader's stream", "lockup 0 DIO_StreamClose from=2 times=1\n",
         "Closing the stream locked up on REFERENCE board.\n"},
        {"reading a product ID", "lockup 1 QueryDeviceInfo from=2 times=1\n",
         "Reading the product ID locked up on board under test.\n"},
    };
    for (const TLockUpCase& row : rows) {
        SCOPED_TRACE(row.name);
        TStationFixture station(std::string(Pair) + row.fault, tests::FastTime);
        window::TMainForm& form = station.Form();
        station.Detect();
        form.ResultMemo->Clear();
        procedures::TStation& run = station.PrepareRunSteps();
        procedures::CheckFifoSizes(run, 0, 1);
        EXPECT_TRUE(run.Ops.Halted());
        // The last of the lock-up lines ends the text: nothing follows.
        EXPECT_EQ(tests::Text(station.Log()) + "\n", "Checking FIFO sizes...\n" + row.log + LockUpLog);
    }
}

TEST(LockUp, DetectionThatHangsGivesUpAndFindsTheOtherBoard)
{
    TStationFixture station(std::string(Pair) + "lockup 1 QueryDeviceInfo times=1\n", tests::FastTime);
    window::TMainForm& form = station.Form();
    station.Detect();
    EXPECT_EQ(station.Log().mid(0, 5),
              QStringList({"Reading the product ID locked up on board under test.", "",
                           "PLEASE UNPLUG. The test can't continue.", "",
                           "If this happens too many times, you'll also need to close and rerun this "
                           "test, or it'll crash/lock up/etc."}));
    EXPECT_EQ(form.Boards().RefIndex, 0);
    EXPECT_EQ(form.Boards().TestIndex, board::NoBoard);
    station.Detect();
    EXPECT_EQ(form.Boards().TestIndex, 1);
}

// Reads that succeed at once with nothing, for ever: a few are logged, the rest are not, and the
// supervision still reaches its warning and its time limit.
TEST(LockUp, AFloodOfEmptyReadsCannotDrownTheLog)
{
    TStationFixture station(std::string(Pair) + "zero-reads 0 1000000000\n", tests::FastTime);
    window::TMainForm& form = station.Form();
    station.Detect();
    form.TestNumber->setValue(0);
    station.Click(form.RunSingleTest);
    std::string emptyReads;
    for (int i = 0; i < 8; ++i)
        emptyReads += "    StreamFrame read 0 from REFERENCE board\n    Bytes Remaining to transfer: 1024\n";
    EXPECT_EQ(station.RunLog(), "Overall: FAIL" + SlowPassedLog + "\nFast DIO: FAIL\nFAIL\n" + Test0 +
                                    "    Successfully wrote 8192 to board under test.\n"
                                    "  for iReadFrame := 0 to 3 do begin: loop= 0\n" +
                                    emptyReads + Warning + "DIO read thread locked up on REFERENCE board.\n" +
                                    LockUpLog + "\n");
}

// A thread abandoned in one run whose call returns during the next must not close that run's
// stream: here such a close would be the board's first, which fails.
TEST(LockUp, AnAbandonedThreadNeverTouchesALaterRun)
{
    TStationFixture station(std::string(Pair) + "lockup 1 DIO_StreamFrame times=1 release=reload\nread-timeout 20\n",
                            tests::FastTime);
    window::TMainForm& form = station.Form();
    station.Detect();
    form.TestNumber->setValue(0);
    station.Click(form.RunSingleTest);
    EXPECT_EQ(form.PassFailState(), pfFail);

    // Loading the next bench releases the old writer's call.
    sim::LoadScenarioText(std::string("timing instant\n") + Pair + "fail 1 DIO_StreamClose 77 times=1\n");
    station.WaitForAbandonedThreads();
    QCoreApplication::processEvents();
    station.Detect();
    station.Click(form.RunSingleTest);
    EXPECT_EQ(station.Log().mid(0, 3),
              QStringList({"Overall: FAIL", "", "Basic Config: FAIL"}));
    EXPECT_EQ(station.Log().value(3), "Error 77 closing stream on board under test.");
}

struct TCloseCase {
    const char* name;
    const char* bench;
    QPushButton* (*button)(window::TMainForm&);
    std::string log;
    const char* closeAfter = nullptr;  // a line that must be in the log before the window closes
};

QPushButton* FullRun(window::TMainForm& form) { return form.TestNewButton; }
QPushButton* SingleTest(window::TMainForm& form) { return form.RunSingleTest; }

const std::string ReaderLockedUp = "Overall: FAIL" + SlowPassedLog + "\nFast DIO: FAIL\nFAIL\n" + Test0 +
                                   "    Successfully wrote 8192 to board under test.\n"
                                   "  for iReadFrame := 0 to 3 do begin: loop= 0\n"
                                   "DIO read thread locked up on REFERENCE board.\n" +
                                   LockUpLog + "\n";

// The window is closed as soon as a call is held in the simulated library, in each kind of wait;
// with real time, the 4 s warning never comes.
const TCloseCase CloseCases[] = {
    {"while the fast test waits for its threads", "lockup 0 DIO_StreamFrame release=reload\n", SingleTest,
     ReaderLockedUp, "    Successfully wrote 8192 to board under test."},
    // Closed while the writer is still in its frame call: it is done within the grace.
    {"while the writer is still finishing",
     "lockup 0 DIO_StreamFrame release=reload\nstall 1 DIO_StreamFrame 100 times=1\n", SingleTest, ReaderLockedUp},
    {"while a call on the window's thread hangs", "lockup 1 DIO_StreamClose times=1 release=reload\n",
     FullRun,
     "Overall: FAIL\n\nBasic Config: FAIL\nClosing the stream locked up on board under test.\n" + LockUpLog +
         "This isn't going to work.\n\n"},
    {"while the FIFO check waits for the path to fill", "stall 1 DIO_StreamFrame 30 from=11\n", FullRun,
     FifoStart},
    {"while the FIFO check drains", "lockup 0 DIO_StreamFrame from=11 times=1 release=reload\n", FullRun,
     FifoStart + "Reading a frame locked up on REFERENCE board.\n" + LockUpLog},
};

TEST(LockUp, ClosingTheWindowEndsTheRunAtOnce)
{
    for (const TCloseCase& row : CloseCases) {
        SCOPED_TRACE(row.name);
        TStationFixture station(std::string(Pair) + row.bench);
        window::TMainForm& form = station.Form();
        form.show();
        station.Detect();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &form, [&form, &station, &row] {
            bool ready = !row.closeAfter || station.Log().contains(row.closeAfter);
            if (sim::WaitingCalls() > 0 && ready)
                form.close();
        });
        poll.start(1);
        station.Click(row.button(form));
        poll.stop();
        EXPECT_EQ(station.RunLog(), row.log);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.RunInProgress());
        EXPECT_EQ(form.Station().SentData, nullptr);
    }
}

}  // namespace

namespace {

// As on the line: the message loop runs, the operator starts a run that hangs for good and
// closes the window. The loop, and with it the program, ends.
TEST(LockUp, ClosingTheWindowDuringAHangEndsTheMessageLoop)
{
    TStationFixture station(std::string(Pair) + "lockup 0 DIO_StreamFrame release=reload\n");
    window::TMainForm& form = station.Form();
    form.show();
    station.Detect();
    form.TestNumber->setValue(0);
    QTimer::singleShot(0, form.RunSingleTest, &QPushButton::click);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&form] {
        if (sim::WaitingCalls() > 0)
            form.close();
    });
    poll.start(1);
    // Only there to end a hung test with a failure instead of the suite's time-out.
    QTimer::singleShot(30000, &form, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(form.RunInProgress());
    EXPECT_EQ(station.Log().value(0), "Overall: FAIL");
}

}  // namespace
