/*
 * Runs whole board tests through the main window against simulated boards and checks what the
 * operator would see. Each test builds a station from a short script of board lines, sometimes
 * with fault or timing lines, then usually runs a detection pass, clicks a button and reads the
 * log, banner and form state. Detection has to come before the click, because a run only knows the
 * boards that a pass has found. The expected logs are put together from shared text blocks, so a
 * change in the wording of a passing run is made in one place. The last tests cover clicks and
 * slider changes that arrive while a run or a detection pass is busy.
 */
#include "stationfixture.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using procedures::pfBlank;
using procedures::pfFail;
using procedures::pfPass;
using tests::TStationFixture;

// The numbers 0 and 1 are how fault lines name a board: "stuck 1 24 high" acts on the board under
// test, "stuck 0 3 invert" on the reference. The closing newline matters, since fault lines are
// appended directly.
const char* const Pair = "board 0 reference\nboard 1 test\n";

// Must begin with "Overall: PASS": the row for a failed final tristating cuts off exactly that
// prefix and puts "Overall: FAIL" in its place.
const std::string SlowPassed =
    "Overall: PASS\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: PASS\n"
    "Write D, Read ABC: PASS\n";

// The lines of a fast test that passes: its verdict alone above the plan line, then the
// writer's line and the reader's four frames.
std::string PassingFastTest(const std::string& plan, const std::string& writer, const std::string& reader)
{
    std::string text = "PASS\n" + plan + "\n    Successfully wrote 8192 to " + writer + ".\n";
    // Frames are numbered from 0 in the log, so the last line reads "loop= 3". Four frames of 2048
    // make up the 8192 that the writer reports; change these figures together.
    for (int frame = 0; frame < 4; ++frame)
        text += "  for iReadFrame := 0 to 3 do begin: loop= " + std::to_string(frame) +
                "\n    StreamFrame read 2048 from " + reader +
                "\n    All expected data read, breaking out of repeat.\n"
                "    Logging received packet data while\n"
                "    Beginning check for mismatch/stuck bits\n";
    return text;
}

// The leading newline gives the blank line after the slow section. Tests 0 and 1 write from the
// board under test, 2 and 3 from the reference; the reader is the clock source in 0 and 2, the
// writer in 1 and 3. The 1MHz is the slider's starting position.
const std::string FastPassed =
    "\nFast DIO: PASS\n" +
    PassingFastTest("Test 0 => Test board writing to reference board (1MHz clock source).",
                    "board under test", "REFERENCE board") +
    PassingFastTest("Test 1 => Test board (1MHz clock source) writing to reference board.",
                    "board under test", "REFERENCE board") +
    PassingFastTest("Test 2 => Reference board writing to test board (1MHz clock source).",
                    "REFERENCE board", "board under test") +
    PassingFastTest("Test 3 => Reference board (1MHz clock source) writing to test board.",
                    "REFERENCE board", "board under test");

// Needs both parts defined above it: globals in one source file are initialised in order of
// definition, and RunCases below copies this string in turn.
const std::string GoodPairLog = SlowPassed + FastPassed + "\nChecking FIFO sizes...\nFIFO sizes match.\n";

struct TRunCase {
    const char* name;
    // Script lines appended to Pair; empty for no fault. For "fail", the number after the function
    // is the error code the log must show, and from= picks the call at which it begins. On the
    // reference, DIO_ConfigureEx call 3 is the tristating after the first pass and call 4 the
    // configuring for the second, so adding or removing such a call in the run shifts these
    // numbers.
    const char* faults;
    // The complete expected log. Masks are hexadecimal with bit 0 lowest: bit 24 shows as
    // 01000000, bit 5 as 00000020. The last value of a mismatch line is the XOR of the first two,
    // as in 20202020 XOR 20202000 = 00000020.
    std::string log;
    // Only the row without faults expects pfPass. An error in the final tristating gives pfFail
    // even though each section before it passed.
    procedures::TPassFail banner;
};

// Lines joined with "\n"; an empty line is an empty string between two "\n".
const TRunCase RunCases[] = {
    {"two good boards", "", GoodPairLog, pfPass},
    {"board under test reads bit 24 high", "stuck 1 24 high\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"
     "Write ABC, Read D: FAIL\n"
     "Mismatch: 01000000 XOR 00000000 = 01000000\nMore mismatches...\n"
     "Bits that may be stuck high: 01000000\n"
     "Write D, Read ABC: FAIL\n"
     "Mismatch: 00000000 XOR 01000000 = 01000000\nMore mismatches...\n"
     "Bits that may be stuck low: 01000000\n"
     "Skipping fast DIO because of previous failures.\n\n",
     pfFail},
    {"board under test reads bit 5 low", "stuck 1 5 low\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"
     "Write ABC, Read D: FAIL\n"
     "Mismatch: 20202020 XOR 20202000 = 00000020\nMore mismatches...\n"
     "Bits that may be stuck high: 00000020\n"
     "Write D, Read ABC: FAIL\n"
     "Mismatch: 20202000 XOR 20202020 = 00000020\nMore mismatches...\n"
     "Bits that may be stuck low: 00000020\n"
     "Skipping fast DIO because of previous failures.\n\n",
     pfFail},
    {"reference reads bit 3 inverted", "stuck 0 3 invert\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"
     "Write ABC, Read D: FAIL\n"
     "Mismatch: 00000008 XOR 00000000 = 00000008\nMore mismatches...\n"
     "Bits with more complex errors: 00000008\n"
     "Write D, Read ABC: FAIL\n"
     "Mismatch: 00000000 XOR 00000008 = 00000008\nMore mismatches...\n"
     "Bits with more complex errors: 00000008\n"
     "Skipping fast DIO because of previous failures.\n\n",
     pfFail},
    {"board under test unplugged in the first pass", "unplug 1 DIO_ReadAll 160\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"
     "Write ABC, Read D: FAIL\n"
     "Error 1617 reading board under test DIO.\n"
     "Mismatch: 00FFFFFF XOR 9F000000 = 9FFFFFFF\n"
     "\nDISCONNECTION:\nBoard under test disconnected.\nAborting test.\n"
     "\nError 1617 tristating board under test.\n",
     pfFail},
    {"both boards unplugged", "unplug 0 DIO_ReadAll 160\nunplug 1 DIO_ReadAll 160\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"
     "Write ABC, Read D: FAIL\n"
     "Error 1617 reading board under test DIO.\n"
     "Error 1617 reading REFERENCE board DIO.\n"
     "\nDISCONNECTION:\nReference board disconnected.\nBoard under test disconnected.\n"
     "Aborting test.\n"
     "\nError 1617 tristating REFERENCE board.\nError 1617 tristating board under test.\n",
     pfFail},
    {"reference fails to configure for the second pass", "fail 0 DIO_ConfigureEx 5 from=4 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"
     "Write ABC, Read D: PASS\n"
     "Write D, Read ABC: FAIL\n"
     "Error 5 configuring REFERENCE board(7).\n"
     "Skipping fast DIO because of previous failures.\n\n",
     pfFail},
    {"final tristating fails after passing sections", "fail 0 DIO_ConfigureEx 31 from=16\n",
     "Overall: FAIL" + GoodPairLog.substr(std::string("Overall: PASS").size()) +
         "Error 31 tristating REFERENCE board.\n",
     pfFail},
    {"tristating the reference after the first pass fails it", "fail 0 DIO_ConfigureEx 31 from=3 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n"
     "Error 31 tristating REFERENCE board.\nWrite D, Read ABC: PASS\n"
     "Skipping fast DIO because of previous failures.\n\n",
     pfFail},
    {"tristating the board under test after the second pass fails it", "fail 1 DIO_ConfigureEx 31 from=5 times=1\n",
     "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: PASS\nWrite D, Read ABC: FAIL\n"
     "Error 31 tristating board under test.\nSkipping fast DIO because of previous failures.\n\n",
     pfFail},
    {"basic config: tristating the reference", "fail 0 DIO_ConfigureEx 31 times=1\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nError 31 tristating REFERENCE board.\n"
     "This isn't going to work.\n\n",
     pfFail},
    {"basic config: tristating the board under test", "fail 1 DIO_ConfigureEx 31 times=1\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nError 31 tristating board under test.\n"
     "This isn't going to work.\n\n",
     pfFail},
    {"basic config: opening the reference's stream", "fail 0 DIO_StreamOpen 31\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nError 31 opening stream on REFERENCE board.\n"
     "This isn't going to work.\n\n",
     pfFail},
    {"basic config: closing the reference's stream", "fail 0 DIO_StreamClose 1617\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nError 1617 closing stream on REFERENCE board.\n"
     "This isn't going to work.\n\n",
     pfFail},
    {"basic config: opening the board under test's stream", "fail 1 DIO_StreamOpen 31\n",
     "Overall: FAIL\n\nBasic Config: FAIL\nError 31 opening stream on board under test.\n"
     "This isn't going to work.\n\n",
     pfFail},
    {"basic config: closing the board under test's stream", "fail 1 DIO_StreamClose 4294967295\n",
     "Overall: FAIL\n\nBasic Config: FAIL\n"
     "Error 4294967295 closing stream on board under test.\n"
     "This isn't going to work.\n\n",
     pfFail},
};

TEST(TestRun, LogsEachScenarioInFull)
{
    for (const TRunCase& row : RunCases) {
        SCOPED_TRACE(row.name);
        // A new station for each row keeps one row's log and faults out of the next. Pair is
        // wrapped in std::string because two plain character pointers cannot be added.
        TStationFixture station(std::string(Pair) + row.faults);
        window::TMainForm& form = station.Form();
        station.Detect();
        station.Click(form.TestNewButton);
        // Compares the whole text, so an extra line, a missing blank line or a changed order fails
        // the row.
        EXPECT_EQ(station.RunLog(), row.log);
        EXPECT_EQ(form.PassFailState(), row.banner);
        // The timer must be running after failed runs too, including those that end early because
        // a board was unplugged.
        EXPECT_TRUE(form.CheckTime->isActive());
        // Both buffer pointers must be null however the run ended, whether in basic config, in the
        // slow section or after the fast tests.
        EXPECT_EQ(form.Station().SentData, nullptr);
        EXPECT_EQ(form.Station().RecvData, nullptr);
    }
}

TEST(TestRun, AMissingBoardStopsTheClickAtOnce)
{
    struct TRow {
        const char* name;
        const char* boards;
        const char* line;
    };
    // With both boards missing only the reference is reported, so it is checked first and the run
    // stops there.
    const TRow rows[] = {
        {"both missing", "", "No reference board found."},
        {"reference missing", "board 1 test\n", "No reference board found."},
        {"board under test missing", "board 0 reference\n", "No board under test found."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TStationFixture station(row.boards);
        window::TMainForm& form = station.Form();
        station.Detect();
        // Sets a failed banner first, so that the blank one expected below proves the click
        // cleared it rather than never having touched it.
        form.SetPassFail(pfFail);
        station.Click(form.RunSingleTest);
        // The message must be the only line: what the detection pass printed before is gone.
        EXPECT_EQ(station.Log(), QStringList({row.line}));
        EXPECT_EQ(form.PassFailState(), pfBlank);
        EXPECT_TRUE(form.CheckTime->isActive());
    }
}

// Both boards are plugged in, yet the click reports the reference missing, because no detection
// pass has run.
TEST(TestRun, BeforeTheFirstDetectionNoBoardIsAssumed)
{
    TStationFixture station(Pair);
    station.Click(station.Form().TestNewButton);
    EXPECT_EQ(station.Log(), QStringList({"No reference board found."}));
}

TEST(TestRun, ASecondRunStartsWithAnEmptyLogButKeepsTheRawData)
{
    TStationFixture station(Pair);
    window::TMainForm& form = station.Form();
    station.Detect();
    station.Click(form.TestNewButton);
    QStringList rawData = form.Memo1->Lines();
    station.Click(form.TestNewButton);
    EXPECT_EQ(station.RunLog(), GoodPairLog);
    QStringList again = form.Memo1->Lines();
    EXPECT_EQ(again.mid(0, rawData.size()), rawData);
    // The pane holds one line from the start, and each run adds the same number n. After one run
    // it has 1 + n lines, after two 1 + 2n, which is twice the first count less one: with n = 10,
    // 11 and then 21.
    EXPECT_EQ(again.size(), 2 * rawData.size() - 1);
}

// Every other run test uses instant timing; on the bench's own timing words take their time to
// cross, and a writer closes its stream before its last words have left its board.
TEST(TestRun, AGoodPairPassesOnTheBenchsOwnTiming)
{
    TStationFixture station(std::string("timing realistic\n") + Pair);
    window::TMainForm& form = station.Form();
    station.Detect();
    station.Click(form.TestNewButton);
    // The log is printed on failure, as this test does not compare it in full.
    EXPECT_EQ(form.PassFailState(), pfPass) << station.RunLog();
    EXPECT_EQ(station.Log().first(), "Overall: PASS");
    EXPECT_FALSE(station.Log().join('\n').contains("locked up"));
}

TEST(TestRun, ClicksAndClockChangesDuringARunWaitForItsEnd)
{
    TStationFixture station(Pair);
    window::TMainForm& form = station.Form();
    station.Detect();
    // Both arrive while the run handles its pending messages.
    QMetaObject::invokeMethod(form.RunSingleTest, &QPushButton::click, Qt::QueuedConnection);
    // Queued before the run begins, so it is delivered once the run lets events through. Setting
    // the slider directly here would change the clock before the run.
    QMetaObject::invokeMethod(form.TrackBar1, [&form] { form.TrackBar1->setValue(5); }, Qt::QueuedConnection);
    station.Click(form.TestNewButton);
    EXPECT_EQ(form.Label4->text(), "5 MHz");
    EXPECT_FALSE(form.RunInProgress());
    QStringList log = station.Log();
    // Counts lines equal to this text, so the log left at the end must hold one fast verdict, not
    // two.
    EXPECT_EQ(log.count("Fast DIO: PASS"), 1);

    // The plan is printed below the run's lines at the next pass.
    station.Detect();
    QStringList after = station.Log();
    EXPECT_EQ(after.mid(0, log.size()), log);
    // The first line added by the pass names 5MHz, which shows that the delayed slider change
    // reached the plan and not just the label.
    EXPECT_EQ(after.mid(log.size()).value(0), "Test 0 => Test board writing to reference board (5MHz clock source).");
}

// A detection pass whose library call takes a while handles messages meanwhile; a click that
// lands then is not lost but runs once the pass is over.
TEST(TestRun, AClickDuringADetectionPassRunsWhenThePassEnds)
{
    // With from=2 and times=1 the first pass goes through undisturbed and only the second one
    // stalls.
    TStationFixture station(std::string(Pair) + "stall 1 QueryDeviceInfo 50 from=2 times=1\n");
    window::TMainForm& form = station.Form();
    station.Detect();
    QMetaObject::invokeMethod(form.TestNewButton, &QPushButton::click, Qt::QueuedConnection);
    station.Detect();  // the stalled product-ID read lets the click in
    EXPECT_FALSE(form.RunInProgress());
    // The delayed click needs the event loop, which qWaitFor keeps turning; it returns as soon as
    // the verdict appears, at the latest after 60000 ms. value(0) gives an empty string while the
    // log is empty, so polling early does no harm.
    EXPECT_TRUE(QTest::qWaitFor([&] { return station.Log().value(0) == "Overall: PASS"; }, 60000))
        << station.RunLog();
}

}  // namespace
