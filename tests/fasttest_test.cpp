/*
 * Runs the fast streaming tests between two simulated boards and compares what they write with
 * text built here from small pieces. A case starts from a scenario text that describes the boards
 * and their faults; the station fixture loads it, detects the boards, and then either clicks a
 * button on the form or calls the test step directly. Results are read back from two places: the
 * log with its verdict, and the raw data pane with one line per received word. The last test
 * leaves the form out and drives one write thread by hand.
 */
#include "fasttest.h"
#include "stationfixture.h"
#include "tolvexsim.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using procedures::pfFail;
using procedures::pfPass;
using tests::TStationFixture;

// The slow tests pass in every case of the table below, so a failing verdict there comes from the
// fast tests alone. The leading newline ends the "Overall" line.
const std::string SlowPassed =
    "\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: PASS\nWrite D, Read ABC: PASS\n";

const std::string Test0 = "Test 0 => Test board writing to reference board (1MHz clock source).\n";
const std::string Test1 = "Test 1 => Test board (1MHz clock source) writing to reference board.\n";
const std::string Test2 = "Test 2 => Reference board writing to test board (1MHz clock source).\n";
const std::string Test3 = "Test 3 => Reference board (1MHz clock source) writing to test board.\n";

// One write carries the whole pattern: 4096 words of two bytes are 8192 bytes, which the reader
// then takes as four frames of 1024 words.
std::string Wrote(const char* board) { return "    Successfully wrote 8192 to " + std::string(board) + ".\n"; }

std::string Loop(int frame) { return "  for iReadFrame := 0 to 3 do begin: loop= " + std::to_string(frame) + "\n"; }

// A frame that arrives in calls that report `bytes`, the last one completing it.
std::string Frame(int frame, const char* reader, std::initializer_list<int> bytes = {2048})
{
    // The remaining count is in words while the calls report bytes, hence the factor of two. With
    // {0, 1000, 1000, 48} the count goes 1024, 524, 24, and the last 48 bytes are just the 24
    // words left. A report above the need, such as 9000, also ends the frame. The list must end
    // with a call that completes the frame, because the closing lines are added in any case.
    std::string text = Loop(frame);
    int remaining = 1024;
    for (int reported : bytes) {
        text += "    StreamFrame read " + std::to_string(reported) + " from " + reader + "\n";
        if (reported >= 2 * remaining) {
            text += "    All expected data read, breaking out of repeat.\n";
            break;
        }
        remaining -= reported / 2;
        text += "    Bytes Remaining to transfer: " + std::to_string(remaining) + "\n";
    }
    return text + "    Logging received packet data while\n    Beginning check for mismatch/stuck bits\n";
}

std::string Frames(const char* reader)
{
    return Frame(0, reader) + Frame(1, reader) + Frame(2, reader) + Frame(3, reader);
}

// Follows the line that names the locked-up thread, whichever side hung.
const std::string LockUp =
    "\nPLEASE UNPLUG. The test can't continue.\n\nIf this happens too many times, you'll also need "
    "to close and rerun this test, or it'll crash/lock up/etc.\n";

const std::string Warning = "\tIf this doesn't lock up, the test may need to be re-run...\n";

// Each test puts its own PASS line before its title, so the first PASS after the section verdict
// belongs to test 0. The text ends without an empty line because the FIFO text that follows brings
// its own. It is built from the constants above, which must stay defined before it: they are
// initialised in the order they are written.
const std::string FourTestsPassed =
    "\nFast DIO: PASS\nPASS\n" + Test0 + Wrote("board under test") + Frames("REFERENCE board") + "PASS\n" +
    Test1 + Wrote("board under test") + Frames("REFERENCE board") + "PASS\n" + Test2 +
    Wrote("REFERENCE board") + Frames("board under test") + "PASS\n" + Test3 + Wrote("REFERENCE board") +
    Frames("board under test");

const std::string FifoMatch = "\nChecking FIFO sizes...\nFIFO sizes match.\n";

enum class TClick { SingleTest0, Full, Old };

// One scenario with the button that starts it and the complete log it must give. The rows in which
// a thread locks up use FastTime, the others RealTime.
struct TFastCase {
    const char* name;
    const char* boards;
    TClick click;
    double timeScale;
    std::string log;
};

const char* const Pair = "board 0 reference\nboard 1 test\n";

// Mismatches are listed for the first eight words of a test only: words of frames 1 to 3 are wrong
// too (word 1024 is sent as 0400, with bit 3 clear), yet they add no lines. A bit's verdict comes
// from all its errors, so one that flips both ways counts as complex. FIFO findings are warnings
// and leave the verdict at PASS. The measured size is the amount written less 8 and 3.5 kB, which
// is why a count of 0 shows as -11.5 kB.
const TFastCase FastCases[] = {
    // Words 0 to 7 and 16 of test 0 have bit 3 clear.
    {"a stream bit stuck high at the receiver", "board 0 reference\nboard 1 test\nstream-stuck 0 3 high\n",
     TClick::SingleTest0, tests::RealTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 + Wrote("board under test") +
         Frame(0, "REFERENCE board") +
         "\tMismatch @ 0: 0018 <> 0010\n\tMismatch @ 1: 0109 <> 0101\n\tMismatch @ 2: 020A <> 0202\n"
         "\tMismatch @ 3: 030B <> 0303\n\tMismatch @ 4: 040C <> 0404\n\tMismatch @ 5: 050D <> 0505\n"
         "\tMismatch @ 6: 060E <> 0606\n\tMismatch @ 7: 070F <> 0707\n\tMore mismatches...\n" +
         Frame(1, "REFERENCE board") + Frame(2, "REFERENCE board") + Frame(3, "REFERENCE board") +
         "\tBits that may be stuck high: 0008\n\n"},
    // Bit 3 flips both ways; bit 4 is set in word 0 only of the first eight.
    {"a stream bit inverted and one stuck low at the receiver",
     "board 0 reference\nboard 1 test\nstream-stuck 0 3 invert\nstream-stuck 0 4 low\n", TClick::SingleTest0,
     tests::RealTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 + Wrote("board under test") +
         Frame(0, "REFERENCE board") +
         "\tMismatch @ 0: 0008 <> 0010\n\tMismatch @ 1: 0109 <> 0101\n\tMismatch @ 2: 020A <> 0202\n"
         "\tMismatch @ 3: 030B <> 0303\n\tMismatch @ 4: 040C <> 0404\n\tMismatch @ 5: 050D <> 0505\n"
         "\tMismatch @ 6: 060E <> 0606\n\tMismatch @ 7: 070F <> 0707\n\tMore mismatches...\n" +
         Frame(1, "REFERENCE board") + Frame(2, "REFERENCE board") + Frame(3, "REFERENCE board") +
         "\tBits that may be stuck low: 0010\n\tBits with more complex errors: 0008\n\n"},
    // Every word arrives and compares clean: only the writer's own error fails the test.
    {"the writer's frame goes through but reports an error",
     "board 0 reference\nboard 1 test\nfail-after 1 DIO_StreamFrame 31 times=1\n", TClick::SingleTest0,
     tests::RealTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 +
         "  Error 31 writing frame to board under test.\n" + Frames("REFERENCE board") + "\n"},
    {"reads that arrive in pieces", "board 0 reference\nboard 1 test\nshort-read 0 1000\nzero-reads 0 1\n",
     TClick::SingleTest0, tests::RealTime,
     "Overall: PASS" + SlowPassed + "\nFast DIO: PASS\nPASS\n" + Test0 + Wrote("board under test") +
         Frame(0, "REFERENCE board", {0, 1000, 1000, 48}) + Frame(1, "REFERENCE board", {1000, 1000, 48}) +
         Frame(2, "REFERENCE board", {1000, 1000, 48}) + Frame(3, "REFERENCE board", {1000, 1000, 48}) +
         "\n"},
    {"a read that reports more than it was asked for", "board 0 reference\nboard 1 test\noverlong-read 0 9000\n",
     TClick::SingleTest0, tests::RealTime,
     "Overall: PASS" + SlowPassed + "\nFast DIO: PASS\nPASS\n" + Test0 + Wrote("board under test") +
         Frame(0, "REFERENCE board", {9000}) + Frame(1, "REFERENCE board", {9000}) +
         Frame(2, "REFERENCE board", {9000}) + Frame(3, "REFERENCE board", {9000}) + "\n"},
    {"the reader locks up", "board 0 reference\nboard 1 test\nlockup 0 DIO_StreamFrame\n", TClick::Full, tests::FastTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 + Wrote("board under test") +
         Loop(0) + Warning + "DIO read thread locked up on REFERENCE board.\n" + LockUp + "\n"},
    {"the writer fails: the reader waits for ever", "board 0 reference\nboard 1 test\nfail 1 DIO_StreamFrame 31\n",
     TClick::SingleTest0, tests::FastTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 +
         "  Error 31 writing frame to board under test.\n" + Loop(0) + Warning +
         "DIO read thread locked up on REFERENCE board.\n" + LockUp + "\n"},
    {"the writer locks up and every read fails",
     "board 0 reference\nboard 1 test\nlockup 1 DIO_StreamFrame\nfail 0 DIO_StreamFrame 31\n",
     TClick::SingleTest0, tests::FastTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 + Loop(0) +
         "  Error 31 reading frame from REFERENCE board.\n" + Loop(1) +
         "  Error 31 reading frame from REFERENCE board.\n" + Loop(2) +
         "  Error 31 reading frame from REFERENCE board.\n" + Loop(3) +
         "  Error 31 reading frame from REFERENCE board.\n" + Warning +
         "DIO write thread locked up on board under test.\n" + LockUp + "\n"},
    // A result code is unsigned: the largest one in full, never as -1.
    {"every read fails with the largest result code",
     "board 0 reference\nboard 1 test\nfail 0 DIO_StreamFrame 4294967295\n", TClick::SingleTest0, tests::RealTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 + Wrote("board under test") + Loop(0) +
         "  Error 4294967295 reading frame from REFERENCE board.\n" + Loop(1) +
         "  Error 4294967295 reading frame from REFERENCE board.\n" + Loop(2) +
         "  Error 4294967295 reading frame from REFERENCE board.\n" + Loop(3) +
         "  Error 4294967295 reading frame from REFERENCE board.\n\n"},
    {"both threads lock up", "board 0 reference\nboard 1 test\nlockup 0 DIO_StreamFrame\nlockup 1 DIO_StreamFrame\n",
     TClick::SingleTest0, tests::FastTime,
     "Overall: FAIL" + SlowPassed + "\nFast DIO: FAIL\nFAIL\n" + Test0 + Loop(0) + Warning +
         "Both DIO threads locked up.\n" + LockUp + "\n"},
    {"an old board tested as one", "board 0 reference\nboard 1 test old\n", TClick::Old, tests::RealTime,
     "Overall: PASS" + SlowPassed + FourTestsPassed + FifoMatch},
    {"a board under test that cannot receive", "board 0 reference\nboard 1 test pid=800E\n", TClick::Full,
     tests::RealTime,
     "Overall: PASS" + SlowPassed + "\nFast DIO: PASS\nPASS\n" + Test0 + Wrote("board under test") +
         Frames("REFERENCE board") + "PASS\n" + Test1 + Wrote("board under test") +
         Frames("REFERENCE board") + FifoMatch},
    {"a board under test that cannot send", "board 0 reference\nboard 1 test pid=800D\n", TClick::Full,
     tests::RealTime,
     "Overall: PASS" + SlowPassed + "\nFast DIO: PASS\nPASS\n" + Test2 + Wrote("REFERENCE board") +
         Frames("board under test") + "PASS\n" + Test3 + Wrote("REFERENCE board") +
         Frames("board under test") + FifoMatch},
    {"a FIFO smaller than its product ID promises", "board 0 reference\nboard 1 test fifo=129536\n",
     TClick::Full, tests::RealTime,
     "Overall: PASS" + SlowPassed + FourTestsPassed +
         "\nChecking FIFO sizes...\nWarning:\nFIFO size mismatch detected!\nReference board FIFO: 8kB\n"
         "Bytes assumed held in other EP buffers: 3.5kB\n"
         "Board under test FIFO: 126.5kB measured, expected 128kB from PID.\n"
         "Board under test may need to be re-Tagsmithed!\n"},
    // Its 11th frame call is the FIFO writer's first: the count settles at 0, and the drain
    // still ends.
    {"the FIFO writer's first frame fails",
     "board 0 reference\nboard 1 test pid=800F\nfail 1 DIO_StreamFrame 31 from=11\nread-timeout 300\n",
     TClick::Full, tests::RealTime,
     "Overall: PASS" + SlowPassed + FourTestsPassed +
         "\nChecking FIFO sizes...\nError 31 writing frame to board under test.\nWarning:\n"
         "FIFO size mismatch detected!\nReference board FIFO: 8kB\n"
         "Bytes assumed held in other EP buffers: 3.5kB\n"
         "Board under test FIFO: -11.5kB measured, expected 8kB from PID.\n"
         "Board under test may need to be re-Tagsmithed!\n"},
};

TEST(FastTest, LogsEachScenarioInFull)
{
    for (const TFastCase& row : FastCases) {
        SCOPED_TRACE(row.name);
        TStationFixture station(row.boards, row.timeScale);
        window::TMainForm& form = station.Form();
        station.Detect();
        // Matters to the single-test rows only; the other buttons run every test the boards can
        // do.
        form.TestNumber->setValue(0);
        QPushButton* button = row.click == TClick::SingleTest0 ? form.RunSingleTest
                              : row.click == TClick::Old       ? form.TestOldButton
                                                               : form.TestNewButton;
        station.Click(button);
        EXPECT_EQ(station.RunLog(), row.log);
        // The verdict is taken from the row's own log, so the form's state and the log's first
        // line cannot disagree unnoticed.
        bool passed = row.log.starts_with("Overall: PASS");
        EXPECT_EQ(form.PassFailState(), passed ? pfPass : pfFail);

        // Whatever an abandoned thread does once its call returns never reaches the log.
        int linesAfterRun = station.Log().size();
        station.WaitForAbandonedThreads();
        // Lines still waiting in the event queue are delivered now; without this a late one would
        // be missed by the count below.
        QCoreApplication::processEvents();
        EXPECT_EQ(station.Log().size(), linesAfterRun);
    }
}

TEST(FastTest, DumpsEveryFrameToTheRawDataPane)
{
    // An old board's first frame gives 1023 entries instead of 1024, because word 0 is left out;
    // the later frames are complete.
    struct TRow {
        const char* name;
        const char* boards;
        bool old;
        int firstFrameEntries;
        const char* firstEntry;
    };
    const TRow rows[] = {
        {"current board", "board 0 reference\nboard 1 test\n", false, 1024, "got 0010 expected 0010,"},
        {"old board: word 0 is neither compared nor dumped", "board 0 reference\nboard 1 test old\n", true,
         1023, "got 0010 expected 0010,"},
        {"a stuck stream bit", "board 0 reference\nboard 1 test\nstream-stuck 0 3 high\n", false, 1024,
         "got 0018 expected 0010, --- fail"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TStationFixture station(row.boards);
        window::TMainForm& form = station.Form();
        station.Detect();
        procedures::TTestRun run;
        run.OldBoard = row.old;
        // Calls the step directly with test 0, so neither the slow tests nor the other fast tests
        // add lines to the pane, and the old-board flag is set by the row rather than by a button.
        procedures::RunFastTest(station.PrepareRunSteps(), run, 0);

        QStringList raw = form.Memo1->Lines();
        ASSERT_GE(raw.size(), 4);
        EXPECT_EQ(raw.mid(0, 3), QStringList({"Memo1", "", "-------- Test 0 --------"}));
        EXPECT_EQ(raw[3], "    StreamFrame read 2048 from REFERENCE board");
        EXPECT_EQ(raw[4], row.firstEntry);
        // Each dump: its first line, one line per word, and the empty line after the last break.
        int frameLines = 1 + row.firstFrameEntries + 1 + 3 * (1 + 1024 + 1);
        // For a current board this is 3 + 4 * 1026 = 4107 lines, and for an old one 4106. The
        // total catches a frame dumped twice or not at all, which the checks of the first and last
        // lines could not.
        EXPECT_EQ(raw.size(), 3 + frameLines);
        EXPECT_EQ(raw.last(), "");
        // The last entry stands before the closing empty line. A current board ends with word
        // 4095, sent as 0EFF. An old board ends with 0DFE, the value of word 4094: its data sits
        // one word late, which is also why its first entry, at word 1, is 0010.
        EXPECT_EQ(raw[raw.size() - 2], row.old ? "got 0DFE expected 0DFE," : "got 0EFF expected 0EFF,");
    }
}

// The expected values follow one rule: word 0 is writer * 16 + reader, and a later word i is i *
// (writer * 256 + reader * 16 + 1), cut to 16 bits. For writer 17 and reader 3 the factor is
// 0x1131, so word 2 is 2262, and word 255 is 0x111FCF, cut to 1FCF. Word 0 has its own form
// because the product would be 0 for every pair of boards.
TEST(FastTest, SentDataDependsOnTheBoardIndicesOnly)
{
    struct TRow {
        int32_t writer;
        int32_t reader;
        std::vector<uint16_t> first;
        uint16_t word255;
        uint16_t last;
    };
    const TRow rows[] = {
        {1, 0, {0x0010, 0x0101, 0x0202, 0x0303}, 0xFFFF, 0x0EFF},
        {0, 1, {0x0001, 0x0011, 0x0022, 0x0033}, 0x10EF, 0x0FEF},
        {17, 3, {0x0113, 0x1131, 0x2262, 0x3393}, 0x1FCF, 0xFECF},
    };
    for (const TRow& row : rows) {
        procedures::TStreamData data(4096);
        procedures::FillSentData(data, row.writer, row.reader);
        EXPECT_EQ(std::vector<uint16_t>(data.begin(), data.begin() + 4), row.first);
        EXPECT_EQ(data[255], row.word255);
        EXPECT_EQ(data[4095], row.last);
    }
    // A megahertz here is 2 to the power 20, not a million. The results are whole numbers that a
    // double holds exactly, so comparing for equality is sound.
    EXPECT_EQ(procedures::ClockHz(1), 1048576.0);
    EXPECT_EQ(procedures::ClockHz(5), 5242880.0);
    EXPECT_EQ(procedures::ClockHz(40), 41943040.0);
}

// The log must hold test 2 alone, with the slider's 5MHz in its title instead of the 1MHz of the
// other cases. In test 2 the board under test reads and supplies the clock, so the slider's value
// has to end up in the plan's read clock.
TEST(FastTest, ASingleTestRunsOnlyTheChosenNumberWithTheSlidersClock)
{
    TStationFixture station(Pair);
    window::TMainForm& form = station.Form();
    form.TrackBar1->setValue(5);
    station.Detect();
    form.TestNumber->setValue(2);
    station.Click(form.RunSingleTest);
    EXPECT_EQ(station.RunLog(), "Overall: PASS" + SlowPassed + "\nFast DIO: PASS\nPASS\n" +
                                    "Test 2 => Reference board writing to test board (5MHz clock source).\n" +
                                    Wrote("REFERENCE board") + Frames("board under test") + "\n");
    EXPECT_EQ(form.TestPlan()[2].ReadClockMHz, 5);
}

}  // namespace

namespace {

// Test 0 receives all its words; test 1, sending the same pattern, has reads that move 100 words
// but report a whole frame. The words that never came must not pass for test 0's.
TEST(FastTest, WordsThatNeverArrivedAreMismatches)
{
    TStationFixture station(Pair);
    station.Detect();
    procedures::TStation& run = station.PrepareRunSteps();
    procedures::TTestRun testRun;
    procedures::RunFastTest(run, testRun, 0);
    // Without a clean first pass the check would mean little: test 0 has to have received the very
    // words that test 1 sends again, so that leftovers would look right.
    ASSERT_FALSE(testRun.SectionFailed);

    // Each read now moves 200 bytes, which is 100 words, but reports 2048. The test therefore
    // takes the frame as complete after one call, and words 100 to 1023 are never filled.
    sim::LoadScenarioText(std::string("timing instant\n") + Pair + "short-read 0 200\noverlong-read 0 2048\n");
    window::TMainForm& form = station.Form();
    form.ResultMemo->Clear();
    // The log is emptied for the second run but the raw pane is not, so its length is kept to find
    // where the new lines begin.
    int rawLines = form.Memo1->LineCount();
    procedures::RunFastTest(run, testRun, 1);
    EXPECT_TRUE(testRun.SectionFailed);
    QStringList log = station.Log();
    // Word 100 was sent as 6464; what stands in its place is its complement.
    int firstMismatch = log.indexOf(QRegularExpression("^\tMismatch @ .*"));
    ASSERT_GE(firstMismatch, 0);
    // The position is in hexadecimal: 64 is word 100, the first one that did not arrive.
    EXPECT_EQ(log[firstMismatch], "\tMismatch @ 64: 9B9B <> 6464");
    QStringList raw = form.Memo1->Lines().mid(rawLines);
    ASSERT_GT(raw.size(), 103);
    EXPECT_EQ(raw[2], "    StreamFrame read 2048 from REFERENCE board");
    // Word i stands at index 3 + i, after two heading lines and the read line. Index 102 is thus
    // word 99, the last to arrive, and index 103 is word 100.
    EXPECT_EQ(raw[2 + 100], "got 6363 expected 6363,");
    EXPECT_EQ(raw[2 + 101], "got 9B9B expected 6464, --- fail");
}

}  // namespace

#include "tolvex.h"
#include "tolvexinspect.h"
#include "writethread.h"

#include <thread>

namespace {

// A thread given up on is silenced before the lock-up lines are written: a call of it that
// returns after that queues nothing, though the thread has not been marked abandoned yet.
TEST(FastTest, ASilencedThreadQueuesNothingMore)
{
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\nlockup 1 DIO_StreamFrame\n");
    // The queues and buffers are held by shared pointers, so they can outlive whichever side lets
    // go first.
    procedures::TStreamContext context{std::make_shared<procedures::TLogQueue>(),
                                       std::make_shared<procedures::TLogQueue>(),
                                       std::make_shared<procedures::TStreamData>(procedures::StreamWords),
                                       std::make_shared<procedures::TStreamData>(procedures::StreamWords)};
    DIO_StreamOpen(1, 0);
    auto writer = platform::MakeThread<procedures::TWriteThread>(context);
    writer->DeviceIndex = 1;
    writer->BoardName = "board under test";
    writer->Resume();
    // Waits until the frame call is really held in the simulator. Silencing the thread earlier
    // would not test the case meant here, a call already under way when the thread is given up on.
    while (sim::WaitingCalls() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writer->Silence();
    TOLVEX_CloseDevice(1);  // the held call returns with an error, whose line is not queued
    // The thread must have ended before the queue is read, or a line it was still about to add
    // would escape the check.
    while (!writer->IsDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writer.reset();
    EXPECT_TRUE(context.Log->TakeAll().empty());
}

}  // namespace
