/*
 * Drives the station's main form through detection passes against simulated boards and checks its
 * labels, buttons, banner, log and board set. TStationFixture holds the form and loads the first
 * scenario; a test calls Detect for each pass and may load another scenario between passes to plug
 * or unplug boards. The form keeps its state from pass to pass, so the order of loads and passes
 * within a test matters. The last test also counts threads and library calls around a close that
 * does not return.
 */
#include "stationfixture.h"
#include "tolvexsim.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "thread.h"
#include "tolvexinspect.h"

namespace {

using tests::TStationFixture;

// The boards present and what one pass must make of them. An index of -1 means no board. The state
// adds 1 for a reference and 2 for a usable test board, so 3 means both.
struct TDetectionCase {
    const char* name;
    const char* boards;
    const char* refLabel;
    const char* testLabel;
    int32_t refIndex;
    int32_t testIndex;
    bool canRead;
    bool canWrite;
    int detectState;
};

// Product IDs 800C to 800F make a board a candidate, and 800B and 8010 check both edges. With two
// candidates there is no test index and the state counts only the reference, yet the capabilities
// are still those of the lower slot: 800E in slot 2 gives no reading but writing, where 800D in
// slot 7 would give the reverse.
const TDetectionCase DetectionCases[] = {
    {"no boards", "", "(not found)", "(none found)", -1, -1, false, false, 0},
    {"reference only, at 0", "board 0 reference\n", "FOUND @ 0", "(none found)", 0, -1, false, false, 1},
    {"test board only", "board 5 test\n", "(not found)", "FOUND @ 5", -1, 5, true, true, 2},
    {"both", "board 0 reference\nboard 1 test\n", "FOUND @ 0", "FOUND @ 1", 0, 1, true, true, 3},
    {"two candidates: the lower one's capabilities",
     "board 0 reference\nboard 2 test pid=800E\nboard 7 test pid=800D\n", "FOUND @ 0",
     "(too many found)", 0, -1, false, true, 1},
    {"the reference is never a candidate", "board 3 reference pid=800C\n", "FOUND @ 3",
     "(none found)", 3, -1, false, false, 1},
    {"a second marked board is a candidate", "board 3 reference\nboard 6 reference pid=800D\n",
     "FOUND @ 3", "FOUND @ 6", 3, 6, true, false, 3},
    {"just below the range", "board 0 reference\nboard 1 test pid=800B\n", "FOUND @ 0",
     "(none found)", 0, -1, false, false, 1},
    {"just above the range", "board 0 reference\nboard 1 test pid=8010\n", "FOUND @ 0",
     "(none found)", 0, -1, false, false, 1},
    {"0x800C reads and writes", "board 1 test pid=800C\n", "(not found)", "FOUND @ 1", -1, 1, true, true, 2},
    {"0x800D cannot write", "board 1 test pid=800D\n", "(not found)", "FOUND @ 1", -1, 1, true, false, 2},
    {"0x800E cannot read", "board 1 test pid=800E\n", "(not found)", "FOUND @ 1", -1, 1, false, true, 2},
    {"0x800F reads and writes", "board 1 test pid=800F\n", "(not found)", "FOUND @ 1", -1, 1, true, true, 2},
    {"a failing product ID query passes the board over",
     "board 0 reference\nboard 1 test\nfail 1 QueryDeviceInfo 31\n", "FOUND @ 0", "(none found)",
     0, -1, false, false, 1},
    {"an impossible index from the library is no board", "board 1 test\neeprom-match 57\n",
     "(not found)", "FOUND @ 1", -1, 1, true, true, 2},
};

TEST(Detection, FindsBoardsAndShowsWhere)
{
    for (const TDetectionCase& row : DetectionCases) {
        SCOPED_TRACE(row.name);
        TStationFixture station(row.boards);
        window::TMainForm& form = station.Form();
        // Sets the banner first; otherwise a blank one at the end would prove nothing.
        form.SetPassFail(procedures::pfPass);
        station.Detect();
        EXPECT_EQ(form.DetRefLabel->text(), row.refLabel);
        EXPECT_EQ(form.DetTestLabel->text(), row.testLabel);
        EXPECT_EQ(form.Boards().RefIndex, row.refIndex);
        EXPECT_EQ(form.Boards().TestIndex, row.testIndex);
        EXPECT_EQ(form.Boards().TestCanRead, row.canRead);
        EXPECT_EQ(form.Boards().TestCanWrite, row.canWrite);
        EXPECT_EQ(form.DetectState(), row.detectState);
        bool bothFound = row.detectState == 3;
        EXPECT_EQ(form.TestNewButton->isEnabled(), bothFound);
        EXPECT_EQ(form.TestOldButton->isEnabled(), bothFound);
        // Stays enabled whatever was found, unlike the two buttons above.
        EXPECT_TRUE(form.RunSingleTest->isEnabled());
        EXPECT_EQ(form.PassFailState(), procedures::pfBlank);  // the first pass is a change
    }
}

const QStringList PlanAt1 = {
    "Test 0 => Test board writing to reference board (1MHz clock source).",
    "Test 1 => Test board (1MHz clock source) writing to reference board.",
    "Test 2 => Reference board writing to test board (1MHz clock source).",
    "Test 3 => Reference board (1MHz clock source) writing to test board.",
};

TEST(Detection, PrintsThePlanOnceAfterStartAndAfterEveryClockChange)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    station.Detect();
    // The second pass must add nothing, so the log still holds just one plan.
    station.Detect();
    EXPECT_EQ(station.Log(), PlanAt1);

    // This line shows that the clock change clears the log as well as asking for a new plan.
    form.LogLine("operator's lines");
    form.TrackBar1->setValue(40);
    EXPECT_EQ(form.Label4->text(), "40 MHz");
    EXPECT_TRUE(station.Log().isEmpty());
    // In test 0 the reference board reads and supplies the clock, so the read clock carries the 40
    // and the write clock is 0.
    EXPECT_EQ(form.TestPlan()[0].ReadClockMHz, 40);
    EXPECT_EQ(form.TestPlan()[0].WriteClockMHz, 0);
    station.Detect();
    EXPECT_EQ(station.Log(),
              QStringList({"Test 0 => Test board writing to reference board (40MHz clock source).",
                           "Test 1 => Test board (40MHz clock source) writing to reference board.",
                           "Test 2 => Reference board writing to test board (40MHz clock source).",
                           "Test 3 => Reference board (40MHz clock source) writing to test board."}));
}

TEST(Detection, BlanksTheBannerOnlyWhenABoardComesOrGoes)
{
    const std::string pair = "board 0 reference\nboard 1 test\n";
    TStationFixture station(pair);
    window::TMainForm& form = station.Form();
    station.Detect();
    form.SetPassFail(procedures::pfPass);

    // A board moving to another index between passes is no change.
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 4 test\n");
    station.Detect();
    EXPECT_EQ(form.PassFailState(), procedures::pfPass);
    EXPECT_EQ(form.DetTestLabel->text(), "FOUND @ 4");

    // Only the test board goes, so the blank banner comes from that one change.
    sim::LoadScenarioText("timing instant\nboard 0 reference\n");
    station.Detect();
    EXPECT_EQ(form.PassFailState(), procedures::pfBlank);
    EXPECT_EQ(form.DetTestLabel->text(), "(none found)");
    EXPECT_FALSE(form.TestNewButton->isEnabled());

    // A failure is blanked by an arriving board just as the pass was by a leaving one.
    form.SetPassFail(procedures::pfFail);
    sim::LoadScenarioText("timing instant\n" + pair);
    station.Detect();
    EXPECT_EQ(form.PassFailState(), procedures::pfBlank);
    EXPECT_EQ(form.DetTestLabel->text(), "FOUND @ 1");
    EXPECT_TRUE(form.TestNewButton->isEnabled());
}

TEST(Detection, NothingHappensWhileTheTimerIsPaused)
{
    TStationFixture station("board 0 reference\n");
    window::TMainForm& form = station.Form();
    form.CheckTime->stop();
    station.Detect();
    // The label still has its initial text, although a pass would have shown the board at 0.
    EXPECT_EQ(form.DetRefLabel->text(), "DetRefLabel");
    EXPECT_TRUE(station.Log().isEmpty());
}

// Counts this process's threads by the entries Linux keeps under /proc/self/task, one for each.
int ThreadCount()
{
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// A close that never returns is given up on once and told once; later passes leave that device
// alone, so neither threads nor calls pile up however long the station waits to be unplugged.
TEST(Detection, AHungCloseIsAbandonedOnceAndToldOnce)
{
    TStationFixture station("board 0 reference\nboard 1 test\nlockup 1 TOLVEX_CloseDevice from=2\n", tests::FastTime);
    window::TMainForm& form = station.Form();
    station.Detect();
    // Removes the plan printed by the first pass, so that the lock-up message is the first line in
    // the log checked below.
    form.ResultMemo->Clear();
    station.Detect();
    station.Detect();
    // Taken once the stuck close has been given up on, so its thread is already in the count.
    const int threads = ThreadCount();
    // An hour of passes, one every 100 ms, is 36,000; their threads would be as many.
    for (int pass = 0; pass < 600; ++pass)
        station.Detect();
    // Leaves room for one thread that happens to be alive at the moment of counting; one more per
    // pass would exceed this by hundreds.
    EXPECT_LE(ThreadCount(), threads + 1);
    EXPECT_EQ(platform::RunningAbandonedThreads(), 1);
    const sim::TInspection seen = sim::Inspect();
    // After 603 passes the board has seen two closes, the one that returned and the one that hung,
    // and a single product ID query.
    EXPECT_EQ(seen.Board(1)->Calls[int(sim::TFunction::CloseDevice)], 2u);
    EXPECT_EQ(seen.Board(1)->Calls[int(sim::TFunction::QueryDeviceInfo)], 1u);
    EXPECT_EQ(station.Log().mid(0, 2), QStringList({"Closing the device locked up on board under test.", ""}));
    EXPECT_EQ(station.Log().filter("locked up").size(), 1);
    EXPECT_EQ(form.Boards().RefIndex, 0);
    EXPECT_EQ(form.Boards().TestIndex, board::NoBoard);

    // Unplugged, the board's close returns; plugged in again, it is found.
    sim::LoadScenarioText("timing instant\nboard 0 reference\n");
    // Waits for the stuck close to end before the board comes back, so the next pass does not find
    // that device still given up on.
    station.WaitForAbandonedThreads();
    sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n");
    station.Detect();
    EXPECT_EQ(form.Boards().TestIndex, 1);
}

}  // namespace
