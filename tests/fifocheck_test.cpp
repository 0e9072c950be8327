#include "runlogs.h"
#include "stationfixture.h"

#include <QCoreApplication>
#include <QPushButton>

#include "checkfifowritethread.h"
#include "fifocheck.h"
#include "runkeeper.h"
#include "thread.h"
#include "tolvexinspect.h"

#include <gtest/gtest.h>

namespace {

using procedures::pfPass;
using tests::TStationFixture;

const std::string FullRunPassed = "Overall: PASS" + tests::SlowPassedLog + tests::FastPassedLog;

std::string Mismatch(const std::string& measured, const std::string& expected)
{
    return "\nChecking FIFO sizes...\nWarning:\nFIFO size mismatch detected!\nReference board FIFO: 8kB\n"
           "Bytes assumed held in other EP buffers: 3.5kB\nBoard under test FIFO: " +
           measured + "kB measured, expected " + expected + "kB from PID.\n"
           "Board under test may need to be re-Tagsmithed!\n";
}

struct TFifoCase {
    const char* name;
    const char* bench;
    std::string fifoLines;
};

const std::string Match = "\nChecking FIFO sizes...\nFIFO sizes match.\n";

// The board under test (slot 1) sends: its first ten frame calls belong to the fast tests, the
// 11th is the FIFO writer's first, and with 279 frames the good pair's path is full, so the
// 290th waits for room. A stall stands for a busy PC: a writer scheduled late, or paused.
const TFifoCase FifoCases[] = {
    {"the writer starts late", "board 0 reference\nboard 1 test\nstall 1 DIO_StreamFrame 25 from=11 times=1\n",
     Match},
    {"the writer pauses in the middle of the fill",
     "board 0 reference\nboard 1 test\nstall 1 DIO_StreamFrame 25 from=150 times=1\n", Match},
    {"the writer is slow for many frames in a row",
     "board 0 reference\nboard 1 test\nstall 1 DIO_StreamFrame 3 from=11 times=40\n", Match},
    // The 280th frame, the first to find the path full, is slow too: it completes only in the
    // read that confirms the count. (A slow last frame: TheDrainEndsOnlyOnceTheWriterHasEnded.)
    {"the first frame to find the path full is slow",
     "board 0 reference\nboard 1 test\nstall 1 DIO_StreamFrame 100 from=290 times=1\n", Match},
    {"a FIFO smaller than its product ID promises", "board 0 reference\nboard 1 test fifo=129536\n",
     Mismatch("126.5", "128")},
    {"a path that never fills is measured as no pair could be",
     "board 0 reference\nboard 1 test fifo=1073741824\n", Mismatch("1012.5", "128")},
};

TEST(FifoCheck, GivesTheAnswerTheBoardsDeserveWhateverTheTiming)
{
    for (const TFifoCase& row : FifoCases) {
        SCOPED_TRACE(row.name);
        TStationFixture station(row.bench);
        window::TMainForm& form = station.Form();
        station.Detect();
        station.Click(form.TestNewButton);
        EXPECT_EQ(station.RunLog(), FullRunPassed + row.fifoLines);
        EXPECT_EQ(form.PassFailState(), pfPass);
        // Nothing the writer did reaches the log after the verdict.
        int lines = station.Log().size();
        station.WaitForAbandonedThreads();
        QCoreApplication::processEvents();
        EXPECT_EQ(station.Log().size(), lines);
    }
}

// What each pair deserves, whichever single frame call of the fill is held for 100 ms: the
// writer's frame k is the board's call 10 + k, and the good pair's path is full at 279 frames.
struct TFifoBoard {
    const char* name;
    const char* board;
    std::string fifoLines;
};

const TFifoBoard FifoBoards[] = {
    {"a good pair", "board 1 test\n", Match},
    {"one frame larger", "board 1 test fifo=131584\n", Mismatch("128.5", "128")},
    {"one frame smaller", "board 1 test fifo=130560\n", Mismatch("127.5", "128")},
    {"much larger", "board 1 test fifo=262144\n", Mismatch("256", "128")},
    {"much smaller", "board 1 test fifo=65536\n", Mismatch("64", "128")},
};

const struct {
    const char* name;
    const char* stall;
} HeldCalls[] = {
    {"nothing held", ""},
    {"held before the promised count", "stall 1 DIO_StreamFrame 100 from=150 times=1\n"},
    {"held at the promised count", "stall 1 DIO_StreamFrame 100 from=290 times=1\n"},
    {"held after the promised count", "stall 1 DIO_StreamFrame 100 from=292 times=1\n"},
};

TEST(FifoCheck, ASlowCallNeverChangesTheOutcome)
{
    for (const TFifoBoard& pair : FifoBoards) {
        for (const auto& held : HeldCalls) {
            SCOPED_TRACE(std::string(pair.name) + ", " + held.name);
            TStationFixture station(std::string("board 0 reference\n") + pair.board + held.stall);
            window::TMainForm& form = station.Form();
            station.Detect();
            station.Click(form.TestNewButton);
            EXPECT_EQ(station.RunLog(), FullRunPassed + pair.fifoLines);
        }
    }
}

// The writer's last frame call is slow: it begins once the path is full and is still in its
// stall when the drain has read every frame counted before it. The drain goes on until the
// writer has ended, so no frame is on its way when the streams are closed, and no error of the
// writer follows the verdict; also when the call outlasts the check's wait for the writer's end.
// The check on its own: the writer's first frame is the board's first frame call, the good
// pair's path is full at 279 frames, the 280th completes in the confirming read, the 281st is
// the last.
TEST(FifoCheck, TheDrainEndsOnlyOnceTheWriterHasEnded)
{
    const struct {
        const char* name;
        int stallMs;
    } rows[] = {
        {"a slow last frame", 200},
        {"a last frame slower than the wait for the writer's end", 1200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TStationFixture station("board 0 reference\nboard 1 test\nstall 1 DIO_StreamFrame " +
                                std::to_string(row.stallMs) + " from=281\n");
        station.Detect();
        station.Form().ResultMemo->Clear();
        procedures::TStation& run = station.PrepareRunSteps();
        procedures::CheckFifoSizes(run, 0, 1);
        // The writer ended before the check did: nothing was given up on.
        EXPECT_EQ(platform::RunningAbandonedThreads(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(tests::Text(station.Log()), "Checking FIFO sizes...\nFIFO sizes match.");

        sim::TInspection seen = sim::Inspect();
        const sim::TBoardRecord* reader = seen.Board(0);
        const sim::TBoardRecord* writer = seen.Board(1);
        ASSERT_TRUE(reader && writer);
        uint64_t frames = writer->Calls[static_cast<int>(sim::TFunction::StreamFrame)];
        EXPECT_GE(frames, 281u);
        // Every frame call put its whole frame on the way, and every word was read.
        EXPECT_EQ(writer->WordsWritten, frames * procedures::FifoFrameWords);
        EXPECT_EQ(reader->WordsRead, writer->WordsWritten);
    }
}

// A writer whose frame call never returns is given up on like any call; nothing is measured, the
// run goes on, and the record says so. The check on its own, so that no fast test meets the
// sped-up warning; the board under test writes.
TEST(FifoCheck, AHungWriterIsReportedNotMeasured)
{
    TStationFixture station("board 0 reference\nboard 1 test\nlockup 1 DIO_StreamFrame from=140\n", tests::FastTime);
    station.Detect();
    station.Form().ResultMemo->Clear();
    procedures::TStation& run = station.PrepareRunSteps();
    procedures::CheckFifoSizes(run, 0, 1);
    EXPECT_FALSE(run.Ops.Halted());
    EXPECT_EQ(tests::Text(station.Log()),
              "Checking FIFO sizes...\nFIFO size could not be measured: writing the stream locked up on board under test.");
    EXPECT_EQ(procedures::RecordOfSummary(run.Summary).Fifo, "not measured");
    // Abandoned once; the next detection pass closes the device, which releases the call.
    EXPECT_EQ(platform::RunningAbandonedThreads(), 1);
    station.Form().CheckTime->start();
    station.Detect();
    station.WaitForAbandonedThreads();
}

}  // namespace
