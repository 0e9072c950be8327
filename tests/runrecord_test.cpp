// What a run in the window leaves in the results store, and the History window that reads it.
#include "databaseaddress.h"
#include "gzipdata.h"
#include "historywait.h"
#include "historywindow.h"
#include "stationfixture.h"
#include "tolvexsim.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using records::TDatabaseAddress;
using tests::TStationFixture;

// The button a table row presses; Single0 also fixes the test number, which Click sets.
enum class TButton { New, Old, Single0 };

// Flattens the sections, in their stored order, to one string each, so a single list comparison
// checks names, order and verdicts together.
QStringList Names(const records::TRunRecord& run)
{
    QStringList names;
    for (const records::TSectionRecord& section : run.Sections)
        names << section.Name + (section.Failed ? ": FAIL" : ": PASS");
    return names;
}

// The sections of a full run that passes. The Fast DIO total comes after its four tests here,
// although the log prints its line above them.
const QStringList FullPass = {"Basic Config: PASS", "Write ABC, Read D: PASS", "Write D, Read ABC: PASS",
                              "Test 0: PASS",       "Test 1: PASS",            "Test 2: PASS",
                              "Test 3: PASS",       "Fast DIO: PASS"};

// Sets the test number before pressing the button, because the press starts the run. Callers read
// the finished record straight afterwards.
void Click(TStationFixture& fixture, TButton button)
{
    window::TMainForm& form = fixture.Form();
    if (button == TButton::Single0)
        form.TestNumber->setValue(0);
    fixture.Click(button == TButton::New   ? form.TestNewButton
                  : button == TButton::Old ? form.TestOldButton
                                           : form.RunSingleTest);
}

TEST(RunRecord, EachRunLeavesItsSectionsVerdictAndFifoOutcome)
{
    // One run: the boards to simulate, the button to press and the record that must come out of
    // it.
    struct TRow {
        const char* name;
        const char* scenario;
        TButton button;
        const char* kind;
        QStringList sections;
        bool passed;
        // "match" and "mismatch" compare the two sizes that follow, as with 129536 measured
        // against 131072 expected; "not run" goes with 0 for both. A mismatch does not fail the
        // run, so that row still expects passed to be true.
        const char* fifo;
        double measured;
        int expected;
        bool rawKept;
        // Both fields are masks with one bit per faulty line: "stuck 1 5 low" gives 1 << 5 = 0x20,
        // and "stream-stuck 0 3 high" gives 1 << 3 = 0x8. Rows that leave them out expect 0.
        quint32 staticBits = 0;  // from the slow passes' stuck-bit summaries
        quint16 streamBits = 0;  // from the fast tests' stuck and complex bits
    } rows[] = {
        {"good pair", "board 0 reference pid=800F\nboard 1 test pid=800C\n", TButton::New, "full", FullPass, true,
         "match", 131072, 131072, false},
        {"old board", "board 0 reference pid=800F\nboard 1 test pid=800C old\n", TButton::Old, "old-board", FullPass,
         true, "match", 131072, 131072, false},
        {"stuck bit", "board 0 reference\nboard 1 test\nstuck 1 5 low\n", TButton::New, "full",
         {"Basic Config: PASS", "Write ABC, Read D: FAIL", "Write D, Read ABC: FAIL"}, false, "not run", 0, 0, false,
         0x20},
        {"FIFO smaller than its product ID says", "board 0 reference\nboard 1 test fifo=129536\n", TButton::New,
         "full", FullPass, true, "mismatch", 129536, 131072, false},
        {"stream bit stuck, single test 0", "board 0 reference\nboard 1 test\nstream-stuck 0 3 high\n",
         TButton::Single0, "single",
         {"Basic Config: PASS", "Write ABC, Read D: PASS", "Write D, Read ABC: PASS", "Test 0: FAIL", "Fast DIO: FAIL"},
         false, "not run", 0, 0, true, 0, 0x8},
        {"final tristating fails", "board 0 reference\nboard 1 test\nfail 0 DIO_ConfigureEx 31 from=8\n",
         TButton::Single0, "single",
         {"Basic Config: PASS", "Write ABC, Read D: PASS", "Write D, Read ABC: PASS", "Test 0: PASS", "Fast DIO: PASS",
          "Final tristating: FAIL"},
         false, "not run", 0, 0, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder and so an empty store. It is declared before the fixture,
        // so it is destroyed after it, and the folder outlasts the window that writes there.
        QTemporaryDir dir;
        TStationFixture fixture(row.scenario);
        fixture.Form().UseDatabase(TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
        fixture.Detect();
        Click(fixture, row.button);

        const records::TRunRecord& run = fixture.Form().RunKeeper().LastRecord();
        // A stored run has an Id above 0; 0 is what stays when nothing was recorded.
        EXPECT_GT(run.Id, 0);
        EXPECT_EQ(run.Kind, row.kind);
        // Test 0 is a real test number, so -1 marks a run that was not a single test.
        EXPECT_EQ(run.SingleTest, row.button == TButton::Single0 ? 0 : -1);
        EXPECT_EQ(Names(run), row.sections);
        EXPECT_EQ(run.Passed, row.passed);
        EXPECT_EQ(run.Fifo, row.fifo);
        EXPECT_EQ(run.FifoMeasuredBytes, row.measured);
        EXPECT_EQ(run.FifoExpectedBytes, row.expected);
        EXPECT_EQ(run.RefSlot, 0);
        EXPECT_EQ(run.TestSlot, 1);
        // Rows without pid= expect the same ID as those that name 800C, so it has to stay what a
        // plain board under test reports.
        EXPECT_EQ(run.TestPid, 0x800C);
        EXPECT_EQ(run.ClockMHz, 1);
        // The log as the operator saw it; the raw data only where a run failed in a fast test.
        EXPECT_EQ(run.Log, fixture.Log().join('\n'));
        // Raw data needs a failed run that got as far as a fast test. The stuck-bit row fails
        // before that and keeps none, while the final tristating row keeps its dump although Test
        // 0 itself passed.
        EXPECT_EQ(!run.RawData.isEmpty(), row.rawKept);
        EXPECT_EQ(run.StaticBits, row.staticBits);
        EXPECT_EQ(run.StreamBits, row.streamBits);
        if (row.rawKept) {
            QByteArray text;
            EXPECT_TRUE(records::RawDataText(run.RawData, text));
            EXPECT_TRUE(text.contains("-------- Test 0 --------"));
            // Whole, in a form a common tool reads, and much smaller than gzip makes a dump.
            QProcess xz;
            // Unpacks standard input to standard output, so the xz tool must be on the path of the
            // machine that runs this test.
            xz.start("xz", {"-dc"});
            xz.write(run.RawData);
            // Tells xz that its input has ended; without this it would wait for more and the wait
            // below would run out.
            xz.closeWriteChannel();
            ASSERT_TRUE(xz.waitForFinished(60000));
            EXPECT_EQ(xz.readAllStandardOutput(), text);
            // The stored form must be less than half the size of the gzip form of the same text.
            EXPECT_LT(run.RawData.size() * 2, records::GzipCompress(text).size());
        }
    }
}

// With only a reference board the click is refused before any run starts: the log gets one line
// and the last record keeps its initial Id of 0.
TEST(RunRecord, AClickWithABoardMissingRecordsNothing)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\n");
    fixture.Form().UseDatabase(TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    fixture.Detect();
    fixture.Click(fixture.Form().TestNewButton);
    EXPECT_EQ(fixture.Log(), QStringList{"No board under test found."});
    EXPECT_EQ(fixture.Form().RunKeeper().LastRecord().Id, 0);
}

TEST(RunRecord, AResultThatCannotBeStoredEndsTheLogWithOneLine)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\nboard 1 test\n");
    // The folder "gone" is never created, so the database file cannot be opened there and the save
    // at the end of the run fails.
    fixture.Form().UseDatabase(TDatabaseAddress::Parse(dir.filePath("gone/results.sqlite")));
    fixture.Detect();
    fixture.Click(fixture.Form().RunSingleTest);
    QStringList log = fixture.Log();
    EXPECT_EQ(log.front(), "Overall: PASS");
    // An empty line sets the save message apart from the run's own log, so the message is last and
    // the empty line is second to last.
    EXPECT_EQ(log[log.size() - 2], "");
    EXPECT_TRUE(log.back().startsWith("Result not saved: the folder " + dir.filePath("gone") + " does not exist. Kept in "))
        << log.back().toStdString();
    // A failed save says nothing about the board, so the banner and the first log line both keep
    // the verdict of the run.
    EXPECT_EQ(fixture.Form().PassFailState(), procedures::pfPass);
}

// The stuck bit makes each run here fail, and the row counts and the yield below depend on that.
TEST(HistoryWindow, ListsRunsShowsALogAndChartsTheYield)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\nboard 1 test\nstuck 1 5 low\n");
    window::TMainForm& form = fixture.Form();
    form.UseDatabase(TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    fixture.Detect();
    fixture.Click(form.TestNewButton);
    fixture.Click(form.RunSingleTest);

    history::THistoryWindow* history = form.ShowHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isWindow());
    EXPECT_TRUE(history->isVisible());
    // Sorting by the first column puts the older run in row 0, which the cell checks below rely
    // on.
    ASSERT_TRUE(testing_history::SortBy(*history, 0, Qt::AscendingOrder));
    ASSERT_EQ(testing_history::Rows(*history), 2);
    EXPECT_EQ(testing_history::Cell(*history, 0, 0), "1");
    EXPECT_EQ(testing_history::Cell(*history, 0, 5), "full");
    EXPECT_EQ(testing_history::Cell(*history, 1, 5), "single 0");
    // Both slow passes fail on the stuck bit, but this column names only the first section that
    // failed.
    EXPECT_EQ(testing_history::Cell(*history, 0, 8), "Write ABC, Read D");
    // Columns are as wide as their text: the first failure is in sight without scrolling at the
    // window's first size (the test's screen is smaller than a station's).
    history->resize(980, 660);
    // Applies the new size to the layout at once, without waiting for events, so that the viewport
    // width read next is up to date.
    history->layout()->activate();
    EXPECT_LE(testing_history::RunsTable(*history)->horizontalHeader()->length(), testing_history::RunsTable(*history)->viewport()->width());
    // The log text arrives later, not during this call, so the check below waits for the pane to
    // fill.
    history->ShowRunLog(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !testing_history::Part<QPlainTextEdit>(*history, "RunLog")->toPlainText().isEmpty(); }, testing_history::AnswerWaitMs));
    EXPECT_TRUE(testing_history::Part<QPlainTextEdit>(*history, "RunLog")->toPlainText().startsWith("Overall: FAIL\n\nBasic Config: PASS\n"));

    // Changing the filter asks for the list again, so the rows may be read only once Shown has
    // succeeded. Both runs failed, so both stay listed.
    testing_history::Part<QCheckBox>(*history, "FailuresOnly")->setChecked(true);
    ASSERT_TRUE(testing_history::Shown(*history));
    EXPECT_EQ(testing_history::Rows(*history), 2);
    auto* series = qobject_cast<QBarSeries*>(testing_history::Part<QChartView>(*history, "YieldChart")->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->barSets().size(), 2);  // first-pass and final yield
    EXPECT_EQ(series->barSets()[0]->count(), 1);
    // Both runs fall under one bar, and no run passed, so the first-pass yield is 0.
    EXPECT_EQ(series->barSets()[0]->at(0), 0.0);

    // A new run shows up in the open window.
    fixture.Click(form.RunSingleTest);
    ASSERT_TRUE(testing_history::Shown(*history));
    // The failures filter is still on; the new run is listed because the stuck bit fails it too.
    EXPECT_EQ(testing_history::Rows(*history), 3);
}

TEST(HistoryWindow, NeverShowsADatabasePassword)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\nboard 1 test\n");
    // A host that begins with a slash is taken as a folder for a local socket. This one does not
    // exist, so the connection fails on the machine itself, with no network needed.
    fixture.Form().UseDatabase(TDatabaseAddress::Parse("postgresql://line:Hush-42@/brisca?host=" + dir.filePath("none")));
    history::THistoryWindow* history = fixture.Form().ShowHistory();
    ASSERT_TRUE(testing_history::Shown(*history));
    QStringList shown{history->windowTitle()};
    // findChildren searches the whole tree below the window, so labels nested in inner panels are
    // checked as well as the title.
    for (QLabel* label : history->findChildren<QLabel*>())
        shown << label->text();
    QLabel* failure = testing_history::Part<QLabel>(*history, "StoreFailure");
    // The message must still say which address failed, with *** standing where the password was.
    EXPECT_TRUE(failure->text().contains("Cannot read the results: cannot open postgresql://line:***@"))
        << failure->text().toStdString();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains("Hush-42")) << text.toStdString();
}

}  // namespace

namespace {

// The history pointer is used again after the main window closes, so closing has to hide the
// History window and not delete it at once.
TEST(HistoryWindow, ClosesWithTheStation)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\nboard 1 test\n");
    fixture.Form().UseDatabase(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    fixture.Form().show();
    history::THistoryWindow* history = fixture.Form().ShowHistory();
    ASSERT_TRUE(history->isVisible());
    fixture.Form().close();
    EXPECT_FALSE(history->isVisible());
}

}  // namespace

namespace {

// A board's serial, a FIFO warning and a failing bit, as the History window shows them.
TEST(HistoryWindow, ShowsSerialsFifoWarningsAndFailingBits)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\nboard 1 test fifo=129536\n");
    window::TMainForm& form = fixture.Form();
    form.UseDatabase(TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    fixture.Detect();
    // The serial is typed after detection and before the click, so that it belongs to the run the
    // click starts.
    form.SerialEdit->setText("W-1");
    fixture.Click(form.TestNewButton);
    // Replaces the whole scenario while the window stays open, so the reference board has to be
    // declared again. The second run then meets a stuck bit in place of a small FIFO.
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\nstuck 1 5 low\n"));
    // The window has to look for boards again after the swap, before the next run.
    fixture.Detect();
    form.SerialEdit->setText("F-1");
    fixture.Click(form.TestNewButton);
    EXPECT_EQ(form.RunKeeper().LastRecord().StaticBits, 1u << 5);

    history::THistoryWindow* history = form.ShowHistory();
    ASSERT_TRUE(testing_history::SortBy(*history, 0, Qt::AscendingOrder));
    ASSERT_EQ(testing_history::Rows(*history), 2);
    EXPECT_EQ(testing_history::Cell(*history, 0, 2), "W-1");
    EXPECT_EQ(testing_history::Cell(*history, 0, 3), "1");
    // A FIFO mismatch leaves the run a pass, so the result reads as a pass with a warning added.
    EXPECT_EQ(testing_history::Cell(*history, 0, 7), "PASS, FIFO warning");
    EXPECT_EQ(testing_history::Cell(*history, 1, 7), "FAIL");

    // Only bit 5 failed, and in only one of the two runs, so the table has a single row with a
    // count of 1.
    ASSERT_EQ(testing_history::Part<QTableWidget>(*history, "BitsTable")->rowCount(), 1);
    EXPECT_EQ(testing_history::Part<QTableWidget>(*history, "BitsTable")->item(0, 0)->text(), "static bit 5");
    EXPECT_EQ(testing_history::Part<QTableWidget>(*history, "BitsTable")->item(0, 1)->text(), "1");

    auto* series = qobject_cast<QBarSeries*>(testing_history::Part<QChartView>(*history, "YieldChart")->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    // The pass with a warning counts as a pass: W-1 passed and F-1 failed, so 1 of 2 gives 50.0.
    EXPECT_EQ(series->barSets()[0]->at(0), 50.0);
    // Raises the chart's hover signal by hand, as if the pointer had entered bar 0, because the
    // tooltip is filled in answer to it.
    emit series->hovered(true, 0, series->barSets()[0]);
    EXPECT_TRUE(testing_history::Part<QChartView>(*history, "YieldChart")->toolTip().contains("First-pass yield: 50.0 % (1 of 2)"))
        << testing_history::Part<QChartView>(*history, "YieldChart")->toolTip().toStdString();
    EXPECT_TRUE(testing_history::Part<QChartView>(*history, "YieldChart")->toolTip().contains("PASS, FIFO warning: 1"));

    testing_history::Part<QLineEdit>(*history, "SerialSearch")->setText("F-1");
    // Setting the text from code does not press Return, so the signal that starts the search is
    // sent here.
    emit testing_history::Part<QLineEdit>(*history, "SerialSearch")->returnPressed();
    ASSERT_TRUE(testing_history::Shown(*history));
    ASSERT_EQ(testing_history::Rows(*history), 1);
    EXPECT_EQ(testing_history::Cell(*history, 0, 2), "F-1");
    EXPECT_EQ(testing_history::Status(*history), "1 run of board F-1 shown.");
}

}  // namespace

namespace {

// Holds up the History window's reader during a run, to show that the run and its record do not
// depend on it.
TEST(HistoryWindow, ARunEndsWithoutWaitingForTheHistory)
{
    QTemporaryDir dir;
    TStationFixture fixture("board 0 reference\nboard 1 test\n");
    window::TMainForm& form = fixture.Form();
    form.UseDatabase(TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    fixture.Detect();
    history::THistoryWindow* history = form.ShowHistory();
    // The first load must be over before the reader is held, so that Loading below can only refer
    // to the reload the run asked for.
    ASSERT_TRUE(testing_history::Shown(*history));
    ASSERT_EQ(testing_history::Rows(*history), 0);

    testing_history::THeldWorker held(*history);
    // The reader is released only further down, so if ending a run waited for the reader, this
    // click would never return.
    fixture.Click(form.RunSingleTest);
    // The run ended and was recorded while the History window's reader could not answer.
    EXPECT_EQ(form.RunKeeper().LastRecord().Id, 1);
    EXPECT_EQ(form.PassFailState(), procedures::pfPass);
    EXPECT_TRUE(history->Loading());
    // Until the answer comes, the window goes on showing the old list, which was empty.
    EXPECT_EQ(testing_history::Rows(*history), 0);
    held.Release();
    ASSERT_TRUE(testing_history::Shown(*history));
    // The reload asked for during the hold is not lost: once the reader is free, the new run
    // appears without another request.
    EXPECT_EQ(testing_history::Rows(*history), 1);
}

}  // namespace
