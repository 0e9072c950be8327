// The History window against a results database that other processes write to.
#include "commands.h"
#include "databaseaddress.h"
#include "historywait.h"
#include "historywindow.h"
#include "paretochart.h"
#include "runsmodel.h"
#include "resultsstore.h"
#include "yieldbuckets.h"
#include "yieldchart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QValueAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <QDateTime>
#include <QDateEdit>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace {

using records::TDatabaseAddress;
using records::TResultsStore;
using records::TRunRecord;
using testing_history::Cell;
using testing_history::Rows;
using testing_history::Shown;
using testing_history::THeldWorker;

// Long enough for a loaded CI machine; the poll itself fires every second.
constexpr int NewRunWaitMs = 20000;

// False stands both for an export that reported failure and for one that gave no answer in time;
// the window's status line tells the reason.
bool Exported(history::THistoryWindow& window, const QString& path)
{
    // The spy must exist before the export is asked for, or the signal could be missed.
    QSignalSpy written(&window, &history::THistoryWindow::CsvWritten);
    window.ExportCsv(path);
    // wait() counts only signals that arrive while it runs, so this relies on the answer coming
    // through the event loop and not from within ExportCsv itself.
    return written.wait(NewRunWaitMs) && written.first().value(0).toBool();
}

// The counterpart of Exported for the PDF report, with the same meaning of false.
bool Printed(history::THistoryWindow& window, const QString& path)
{
    QSignalSpy written(&window, &history::THistoryWindow::PdfWritten);
    window.SavePdf(path);
    return written.wait(NewRunWaitMs) && written.first().value(0).toBool();
}

// A complete full run without a serial, which therefore counts for no board and no yield. Tests
// that need a board set Serial afterwards.
TRunRecord RunWithLog(const QString& log, bool passed = true)
{
    TRunRecord run;
    run.Started = QDateTime::currentDateTimeUtc();
    run.Ended = run.Started.addSecs(16);
    run.Host = "pc-7";
    run.Station = "station-7";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 12;
    run.TestSlot = 1;
    run.Passed = passed;
    // The flag says that the section failed, hence the negation: a run made with passed false has
    // "Basic Config" as its one failure.
    run.Sections.append({"Basic Config", !passed});
    run.Fifo = "match";
    run.Log = log;
    return run;
}

// A window on a database and a second store on the same file, as another station would have.
struct TSharedDatabase : ::testing::Test {
    // Declared first because the address is made from its path, and so destroyed last: the window
    // and the other store have let go of the file before the folder is removed.
    QTemporaryDir dir;
    TDatabaseAddress address = TDatabaseAddress::Parse(dir.filePath("results.sqlite"));
    TResultsStore other{address};
    // Made in SetUp, once the database exists and holds runs.
    std::unique_ptr<history::THistoryWindow> window;

    // Leaves runs 1 and 2 in the database and both shown in the window; tests that add runs count
    // on from id 3.
    void SetUp() override
    {
        ASSERT_TRUE(other.Open()) << other.Error().toStdString();
        for (const char* log : {"log of run 1\n", "log of run 2\n"})
            Record(log);
        window = std::make_unique<history::THistoryWindow>(address);
        // A hidden window reads nothing, so it has to be shown before the refresh.
        window->show();
        window->Refresh();
        ASSERT_TRUE(Shown(*window));
    }
    // A failed ASSERT in here leaves this helper alone and not the calling test, which goes on
    // with the failure noted.
    void Record(const QString& log)
    {
        TRunRecord run = RunWithLog(log);
        ASSERT_TRUE(other.Save(run)) << other.Error().toStdString();
    }
    // Searches by the id in column 0. A cell whose page is not yet read is empty, converts to 0
    // and matches no run. The answer is -1 when the run is not shown.
    int RowOf(qint64 id) const
    {
        for (int row = 0; row < Rows(*window); ++row)
            if (Cell(*window, row, 0).toLongLong() == id)
                return row;
        return -1;
    }
    // Brings a run to the state a user leaves it in: current row, selected row and log on display.
    // Selecting does not load the log, so it is asked for and waited for.
    void Select(qint64 id)
    {
        int row = RowOf(id);
        ASSERT_GE(row, 0);
        testing_history::RunsTable(*window)->setCurrentIndex(testing_history::RunsTable(*window)->model()->index(row, 0));
        testing_history::RunsTable(*window)->selectRow(row);
        QSignalSpy shown(window.get(), &history::THistoryWindow::LogShown);
        window->ShowRunLog(row);
        ASSERT_TRUE(shown.wait(NewRunWaitMs));
    }
};

// Run 3 comes in at the top and pushes run 1 from row 1 to row 2. A selection kept by row number
// would then stand on run 2, so id, current row and log are all checked.
TEST_F(TSharedDatabase, TheSelectionFollowsTheRunThroughARefresh)
{
    ASSERT_EQ(Rows(*window), 2);
    Select(1);  // newest first: run 1 is the second row
    ASSERT_EQ(RowOf(1), 1);
    Record("log of run 3\n");
    window->Refresh();
    ASSERT_TRUE(Shown(*window));
    ASSERT_EQ(Rows(*window), 3);
    EXPECT_EQ(RowOf(1), 2);
    EXPECT_EQ(window->SelectedRunId(), 1);
    EXPECT_EQ(testing_history::RunsTable(*window)->currentIndex().row(), 2);
    EXPECT_EQ(testing_history::Part<QPlainTextEdit>(*window, "RunLog")->toPlainText(), "log of run 1\n");
}

// Refresh is not called here: the window has to find the new run by its own polling.
TEST_F(TSharedDatabase, ARunFromAnotherStoreAppearsWithoutAClick)
{
    Select(2);
    Record("log of run 3\n");
    // Three rows alone are not enough; the test also waits until no reading is under way, so that
    // the selection is looked at in a settled window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows(*window) == 3 && !window->Loading(); }, NewRunWaitMs));
    EXPECT_EQ(window->SelectedRunId(), 2);
    EXPECT_EQ(testing_history::Part<QPlainTextEdit>(*window, "RunLog")->toPlainText(), "log of run 2\n");
}

// Moving the selection leaves the log of run 2 in place; the Return key is what loads the log of
// run 1.
TEST_F(TSharedDatabase, EnterOpensTheSelectedRunsLog)
{
    Select(2);
    int row = RowOf(1);
    testing_history::RunsTable(*window)->setCurrentIndex(testing_history::RunsTable(*window)->model()->index(row, 0));
    testing_history::RunsTable(*window)->selectRow(row);
    EXPECT_EQ(testing_history::Part<QPlainTextEdit>(*window, "RunLog")->toPlainText(), "log of run 2\n");
    QSignalSpy shown(window.get(), &history::THistoryWindow::LogShown);
    QTest::keyClick(testing_history::RunsTable(*window), Qt::Key_Return);
    ASSERT_TRUE(shown.wait(NewRunWaitMs));
    EXPECT_EQ(testing_history::Part<QPlainTextEdit>(*window, "RunLog")->toPlainText(), "log of run 1\n");
}

}  // namespace

namespace {

// A day without retests: all its runs are first runs, and as many boards pass in the end as at
// first.
records::TDayYield Day(const char* day, int firstRuns, int firstPassed, QList<QPair<QString, int>> failures = {})
{
    records::TDayYield yield;
    yield.Day = day;
    yield.Runs = firstRuns;
    yield.FirstRuns = firstRuns;
    yield.FirstPassed = firstPassed;
    yield.FinalPassed = firstPassed;
    yield.FailuresBySection = failures;
    return yield;
}

TEST(YieldBuckets, DaysWeeksOrMonthsAsTheSpanAllowsWithGapsForEmptyDays)
{
    QList<records::TDayYield> days{Day("2026-01-01", 101, 90), Day("2026-01-03", 2, 0)};
    // Without limits the span goes from the first to the last day given, here three days: 90 of
    // 101 gives 89.1089 %, the second day is a gap, and 0 of 2 gives 0 %.
    QList<history::TYieldBucket> buckets = history::YieldBuckets(days);
    ASSERT_EQ(buckets.size(), 3);
    EXPECT_EQ(buckets[0].Label, "01-01");
    EXPECT_NEAR(buckets[0].FirstPassYield(), 89.1089, 1e-3);
    EXPECT_TRUE(buckets[1].IsGap());  // no runs: no bar
    EXPECT_FALSE(buckets[2].IsGap());  // 0 %: a bar
    EXPECT_EQ(buckets[2].FirstPassYield(), 0.0);

    // The rows stand on both sides of each change: up to 31 days give a bar a day, 32 to 180 a bar
    // a week, and from 181 a bar a month. The first day, 2025-12-28, is the Sunday that ends ISO
    // week 52, so 32 days touch six weeks: that one day and five more. The labels carry the year
    // here, where the span crosses into 2026.
    struct {
        int days;
        int bars;
        QString firstLabel;
    } const spans[] = {{7, 7, "2025-12-28"}, {31, 31, "2025-12-28"}, {32, 6, "2025-W52"},
                       {180, 27, "2025-W52"}, {181, 7, "2025-12"}, {365, 13, "2025-12"}};
    for (const auto& span : spans) {
        QDate first(2025, 12, 28);
        // Both ends belong to the span, hence one day less than its length. The one day with runs,
        // 2026-01-02, falls even into the shortest span, which ends on 01-03.
        QList<history::TYieldBucket> spanned =
            history::YieldBuckets({Day("2026-01-02", 4, 3)}, first, first.addDays(span.days - 1));
        EXPECT_EQ(spanned.size(), span.bars) << span.days;
        EXPECT_EQ(spanned.value(0).Label, span.firstLabel) << span.days;
        // However wide the bars are, a single day with runs may fill exactly one of them.
        int withRuns = 0;
        for (const history::TYieldBucket& bucket : spanned)
            withRuns += bucket.IsGap() ? 0 : 1;
        EXPECT_EQ(withRuns, 1) << span.days;
    }
}

// Counts on whole-number ticks, the names whole beside their bars.
TEST(ParetoChart, CountsHaveWholeTicks)
{
    for (int most : {1, 5, 7, 12, 99, 1234}) {
        history::TParetoChart chart;
        chart.Show({{"Write ABC, Read D", most}, {"Basic Config", 1}});
        // The bars lie flat, so the counts are on the horizontal axis and the names on the
        // vertical one.
        auto* counts = qobject_cast<QValueAxis*>(chart.axes(Qt::Horizontal).value(0));
        ASSERT_NE(counts, nullptr);
        // n ticks bound n - 1 steps: an axis to 12 with 7 ticks would have steps of 2. A step that
        // is no whole number would put fractions of a failure on the axis.
        const double step = counts->max() / (counts->tickCount() - 1);
        EXPECT_GE(counts->max(), most);
        EXPECT_EQ(step, std::floor(step)) << most << ": " << counts->max() << " in " << counts->tickCount() - 1;
        EXPECT_LE(counts->tickCount(), 7) << most;
        auto* names = qobject_cast<QBarCategoryAxis*>(chart.axes(Qt::Vertical).value(0));
        ASSERT_NE(names, nullptr);
        // A vertical axis runs upwards, so the last category is the topmost. Show takes the most
        // frequent section first, which means the chart has to reverse the order.
        EXPECT_EQ(names->categories().last(), "Write ABC, Read D") << "the most frequent at the top";
    }
}

// Whatever the period, the names under the bars are whole at the chart's size in a window as it
// opens: never cut to "12-..." or "...", and the first day or month among them.
TEST(YieldChart, NamesUnderTheBarsAreWholeAtTheOpeningSize)
{
    constexpr QSize OpeningChart(470, 290);
    // 7 and 30 days give a bar a day, few and many of them; 365 days give a bar a month.
    for (int days : {7, 30, 365}) {
        const QDate first(2025, 12, 28);
        QList<records::TDayYield> figures;
        // Every second day has runs, so the bars by day alternate with gaps, and the gaps need
        // their names as well.
        for (QDate day = first; day < first.addDays(days); day = day.addDays(2))
            figures << Day(qPrintable(day.toString(Qt::ISODate)), 8, 7);
        const QList<history::TYieldBucket> buckets = history::YieldBuckets(figures, first, first.addDays(days - 1));
        // Not deleted here: the chart view below takes ownership of the chart.
        auto* chart = new history::TYieldChart;
        chart->Show(buckets);
        QChartView view(chart);
        view.resize(OpeningChart);
        view.show();
        // The chart lays out its axis labels for the size it is shown at, so the scene is read
        // only after the window is exposed and pending events are handled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        QStringList shown;
        // Gathers the visible texts in the scene, whatever part of the chart they belong to, so a
        // shortened one anywhere is found.
        for (QGraphicsItem* item : view.scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
                shown << text->toPlainText();
        EXPECT_TRUE(shown.contains(buckets.front().Label)) << days << ": " << shown.join(' ').toStdString();
        // A shortened label may end in three dots or in the single ellipsis character, U+2026.
        for (const QString& name : shown)
            EXPECT_FALSE(name.contains("...") || name.contains(QChar(0x2026))) << days << ": " << name.toStdString();
    }
}

// "Test 1" fails once on the first day and three times on the second, 4 in all, and so passes
// "Fast DIO", which led on the first day with 2.
TEST(YieldBuckets, TheParetoSumsSectionsOverThePeriodMostFirst)
{
    QList<records::TDayYield> days{Day("2026-01-01", 3, 0, {{"Test 1", 1}, {"Fast DIO", 2}}),
                                   Day("2026-01-02", 3, 0, {{"Test 1", 3}, {"Basic Config", 1}})};
    QList<QPair<QString, int>> pareto = history::FailurePareto(days);
    QList<QPair<QString, int>> expected{{"Test 1", 4}, {"Fast DIO", 2}, {"Basic Config", 1}};
    EXPECT_EQ(pareto, expected);
}

TEST_F(TSharedDatabase, ChartLabelsHaveOneDecimalAndTheChartGrowsWithTheWindow)
{
    EXPECT_EQ(window->YieldLabels(), QStringList()) << "runs without a serial have no yield: a gap";
    // Three boards with one run each, of which A-3 fails: 2 of 3 is 66.7 %. Without retests the
    // first-pass and the final yield are the same, hence two equal labels.
    for (const char* serial : {"A-1", "A-2", "A-3"}) {
        TRunRecord run = RunWithLog("log\n", QByteArray(serial) != "A-3");
        run.Serial = serial;
        ASSERT_TRUE(other.Save(run)) << other.Error().toStdString();
    }
    window->Refresh();
    ASSERT_TRUE(Shown(*window));
    EXPECT_EQ(window->YieldLabels(), QStringList({"66.7 %", "66.7 %"}));
    // Cast to the common base of Qt's bar series, so the check holds whichever kind the chart
    // uses.
    auto* pareto = qobject_cast<QAbstractBarSeries*>(
        testing_history::Part<QChartView>(*window, "ParetoChart")->chart()->series().value(0));
    ASSERT_NE(pareto, nullptr);
    // One section has failed, "Basic Config" of board A-3, once.
    ASSERT_EQ(pareto->barSets().value(0)->count(), 1);
    EXPECT_EQ(pareto->barSets()[0]->at(0), 1.0);

    window->resize(800, 600);
    // A resize alone leaves the layout for a later event; activate() carries it out now, so that
    // the sizes read next are the new ones.
    window->layout()->activate();
    QSize before = testing_history::Part<QChartView>(*window, "YieldChart")->size();
    window->resize(1400, 1000);
    window->layout()->activate();
    EXPECT_GT(testing_history::Part<QChartView>(*window, "YieldChart")->height(), before.height());
    EXPECT_GT(testing_history::Part<QChartView>(*window, "YieldChart")->width(), before.width());
}

// Runs a command in this process and returns what it printed, and also expects it to succeed; the
// text it wrote as errors shows up in the failure message.
QString CommandOutput(const QStringList& arguments)
{
    QString text;
    QString errors;
    QTextStream out(&text);
    QTextStream err(&errors);
    EXPECT_EQ(app::RunCommand(app::ParseCommandLine(arguments), out, err), 0) << errors.toStdString();
    // The text is returned from the string behind the stream, which is complete only after the
    // flush.
    out.flush();
    return text;
}

// An unreadable file gives the same empty string as an empty one, so compare the result with text
// that is known not to be empty.
QString FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One schema, written by one piece of code: what a spreadsheet reads from the window is what a
// script reads from the command line.
TEST_F(TSharedDatabase, ExportWritesWhatTheCommandLineWritesOrNothing)
{
    TRunRecord odd = RunWithLog("log\n", false);
    // The serial holds everything that needs care in a CSV field: a leading equals sign that a
    // spreadsheet would take for a formula, a comma, and quotes.
    odd.Serial = "=SUM(A1), \"x\"";
    ASSERT_TRUE(other.Save(odd)) << other.Error().toStdString();
    struct {
        const char* name;
        // 0 sets no limit on the number of runs; the matching command line says so with a --since
        // date before all of them.
        int last;
        bool failures;
        bool sortedById;  // the table's order is the table's own
        QStringList arguments;
    } const rows[] = {
        {"the window's default", 200, false, false, {"--history", "--last", "200"}},
        {"the latest two", 2, false, false, {"--history", "--last", "2"}},
        {"the latest two sorted by id", 2, false, true, {"--history", "--last", "2"}},
        {"failures of all runs", 0, true, false, {"--history", "--failures", "--since", "2000-01-01"}},
    };
    // All rows use the same window, so each one sets both controls anew.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing_history::Part<QSpinBox>(*window, "LastRuns")->setValue(row.last);
        testing_history::Part<QCheckBox>(*window, "FailuresOnly")->setChecked(row.failures);
        window->Refresh();
        ASSERT_TRUE(Shown(*window));
        // Sorting changes the table alone: the arguments expected here are those of the unsorted
        // row before, so the file keeps the command line's order.
        if (row.sortedById) {
            ASSERT_TRUE(testing_history::SortBy(*window, history::TRunsModel::ccId, Qt::AscendingOrder));
        }
        QString path = dir.filePath("runs.csv");
        ASSERT_TRUE(Exported(*window, path)) << testing_history::Status(*window).toStdString();
        // The command reads the same database file that the window shows.
        QString expected = CommandOutput(row.arguments + QStringList{"--format", "csv", "--db", address.FilePath});
        EXPECT_EQ(FileText(path), expected);
        EXPECT_TRUE(expected.startsWith("id,uuid,started_utc,")) << expected.toStdString();
        // The apostrophe makes a spreadsheet take the serial as text, the comma puts the field in
        // quotes, and the quotes inside it are doubled.
        EXPECT_TRUE(expected.contains(",\"'=SUM(A1), \"\"x\"\"\",")) << expected.toStdString();
    }

    QString missing = dir.filePath("no such folder/runs.csv");
    EXPECT_FALSE(Exported(*window, missing));
    EXPECT_TRUE(testing_history::Status(*window).startsWith("Cannot write " + missing + ": "))
        << testing_history::Status(*window).toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    // The pattern and the hidden files are there to catch a partly written file left behind by the
    // failed export.
    EXPECT_EQ(QDir(dir.path()).entryList({"runs*"}, QDir::Files | QDir::Hidden), QStringList({"runs.csv"}));
}

}  // namespace

namespace {

// The PDF's text, page by page; empty when pdftotext cannot read it.
QStringList PdfPages(const QString& path)
{
    QProcess tool;
    // -layout keeps the columns of a table side by side, and "-" sends the text to standard
    // output.
    tool.start("pdftotext", {"-layout", path, "-"});
    if (!tool.waitForFinished(NewRunWaitMs) || tool.exitCode() != 0)
        return {};
    // The PDF's font sets "fi" as one ligature glyph, which pdftotext gives back as one character.
    QString text = QString::fromUtf8(tool.readAllStandardOutput());
    text.replace(QChar(0xFB01), QStringLiteral("fi")).replace(QChar(0xFB02), QStringLiteral("fl"));
    // pdftotext ends each page with a form feed, so the split leaves an empty piece after the last
    // page, which is dropped below.
    QStringList pages = text.split('\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

TEST_F(TSharedDatabase, TheReportListsEveryFailingRunOnceUnderAHeaderOnEachPage)
{
    constexpr int Failing = 120;  // several pages of them
    QList<TRunRecord> runs;
    for (int at = 0; at < Failing; ++at) {
        runs << RunWithLog("log\n", false);
        // Padded to three digits, F-000 to F-119, so that no serial is the beginning of another
        // and one pattern finds them all.
        runs.back().Serial = QStringLiteral("F-%1").arg(at, 3, 10, QChar('0'));
        // Replaces the sections from RunWithLog, which would have "Basic Config" as the failure.
        runs.back().Sections = {{"Basic Config", false}, {"Write ABC, Read D", true}};
    }
    ASSERT_TRUE(other.SaveAll(runs)) << other.Error().toStdString();
    // 0 lifts the limit on the number of runs; the failures filter then leaves out the two passing
    // runs from SetUp.
    testing_history::Part<QSpinBox>(*window, "LastRuns")->setValue(0);
    testing_history::Part<QCheckBox>(*window, "FailuresOnly")->setChecked(true);
    window->Refresh();
    ASSERT_TRUE(Shown(*window));
    QString path = dir.filePath("report.pdf");
    ASSERT_TRUE(Printed(*window, path)) << testing_history::Status(*window).toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");

    QString missing = dir.filePath("no such folder/report.pdf");
    EXPECT_FALSE(Printed(*window, missing));
    EXPECT_TRUE(testing_history::Status(*window).startsWith("Cannot write " + missing + ": "))
        << testing_history::Status(*window).toStdString();
    // The failed report must leave nothing beside the good one, not even a hidden partial file.
    EXPECT_EQ(QDir(dir.path()).entryList({"report*"}, QDir::Files | QDir::Hidden), QStringList({"report.pdf"}));

    // The skip comes after the checks that need no outside tool, so those still run where
    // pdftotext is not installed.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's text is not checked";
    QStringList pages = PdfPages(path);
    ASSERT_GE(pages.size(), 3);
    // The runs are dated in UTC, so the day expected in the report has to be the UTC day too.
    const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    // simplified() folds the layout's blanks and line breaks, so a text is found even where it
    // runs over two lines.
    QString first = pages.front().simplified();
    for (const QString& expected : {"Test history, " + today, "Period (UTC): " + today, "Store: " + address.Display(),
                                    QStringLiteral("Stations: station-7"), QStringLiteral("Filter: all runs, failures only"),
                                    QStringLiteral("Printed: 20"), QStringLiteral("Write ABC, Read D")})
        EXPECT_TRUE(first.contains(expected)) << expected.toStdString() << "\n" << first.toStdString();
    int listed = 0;
    for (int page = 0; page < pages.size(); ++page) {
        // Pages without a run of this test, such as one with figures alone, need no table header.
        if (!pages[page].contains("F-"))
            continue;
        EXPECT_TRUE(pages[page].contains("Started (UTC)")) << "page " << page + 1 << " has no header";
        listed += pages[page].count(QRegularExpression("\\bF-\\d{3}\\b"));
    }
    // The total alone would miss one run listed twice while another is left out, so the loop below
    // also looks for each serial exactly once.
    EXPECT_EQ(listed, Failing);
    for (int at = 0; at < Failing; ++at)
        EXPECT_EQ(pages.join('\f').count(QStringLiteral("F-%1 ").arg(at, 3, 10, QChar('0'))), 1) << at;
}

TEST_F(TSharedDatabase, AReportOfAPeriodWithoutRunsSaysSo)
{
    // Both dates are set before the limits are switched on, so that neither limit takes effect
    // with a date the test did not choose.
    testing_history::Part<QDateEdit>(*window, "SinceDate")->setDate(QDate(2001, 1, 1));
    testing_history::Part<QDateEdit>(*window, "UntilDate")->setDate(QDate(2001, 1, 31));
    testing_history::Part<QCheckBox>(*window, "SinceEnabled")->setChecked(true);
    testing_history::Part<QCheckBox>(*window, "UntilEnabled")->setChecked(true);
    ASSERT_TRUE(Shown(*window));
    QString path = dir.filePath("empty.pdf");
    ASSERT_TRUE(Printed(*window, path)) << testing_history::Status(*window).toStdString();
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's text is not checked";
    // The pages are joined and their blanks folded, so neither a page break nor a line break can
    // hide the sentences.
    QString text = PdfPages(path).join('\f').simplified();
    EXPECT_TRUE(text.contains("Test history, 2001-01-01 to 2001-01-31")) << text.toStdString();
    EXPECT_TRUE(text.contains("No runs were recorded in this period.")) << text.toStdString();
}

}  // namespace

namespace {

TEST_F(TSharedDatabase, AHeaderClickSortsTheLatestRunsInTheStore)
{
    // B is saved before A, so the order by serial differs from the order by id: run 3 is B and run
    // 4 is A.
    for (const char* serial : {"B", "A"}) {
        TRunRecord run = RunWithLog("log\n");
        run.Serial = serial;
        ASSERT_TRUE(other.Save(run)) << other.Error().toStdString();
    }
    testing_history::Part<QSpinBox>(*window, "LastRuns")->setValue(3);
    window->Refresh();
    // Column 2 holds the serial. The limit to the latest three comes before the sorting; the other
    // way round, run 1, which has no serial either, would be among the three.
    ASSERT_TRUE(testing_history::SortBy(*window, 2, Qt::AscendingOrder));
    ASSERT_EQ(Rows(*window), 3);
    // Runs 2 (no serial), 3 (B) and 4 (A): run 1 is not among the latest three.
    QStringList ids;
    for (int row = 0; row < Rows(*window); ++row)
        ids << Cell(*window, row, 0);
    // An empty serial sorts before A, and A before B.
    EXPECT_EQ(ids, QStringList({"2", "4", "3"}));
    ASSERT_TRUE(testing_history::SortBy(*window, 2, Qt::DescendingOrder));
    EXPECT_EQ(Cell(*window, 0, 0), "3");
    EXPECT_EQ(Cell(*window, 2, 0), "2");
}

TEST_F(TSharedDatabase, ASupersededRefreshIsNeitherReadNorShown)
{
    QSignalSpy refreshed(window.get(), &history::THistoryWindow::Refreshed);
    // With the reader held, both refreshes below have to wait, so the second is asked for before
    // the first can be read.
    THeldWorker held(*window);
    window->Refresh();
    testing_history::Part<QLineEdit>(*window, "SerialSearch")->setText("N-0");
    // setText does not emit returnPressed, so the signal that starts the search is sent by hand.
    emit testing_history::Part<QLineEdit>(*window, "SerialSearch")->returnPressed();
    EXPECT_TRUE(window->Loading());
    EXPECT_EQ(testing_history::Status(*window), "Reading the results...");
    EXPECT_EQ(Rows(*window), 2);  // the last answer's until the next one comes
    held.Release();
    ASSERT_TRUE(Shown(*window));
    // Anything of the first refresh would have come before the second's answer.
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(Rows(*window), 0);
    // None of the saved runs has the serial N-0, so this text can only come from the second
    // refresh.
    EXPECT_EQ(testing_history::Status(*window), "0 runs of board N-0 shown.");
}

TEST_F(TSharedDatabase, ClosingWhileAQueryRunsDropsWhatWaits)
{
    history::THistoryWorker* worker = window->Controller().Worker();
    std::promise<void> entered;
    // Runs on the worker's own thread and keeps it busy. It uses this function's promise by
    // reference, which holds because the test waits for it below before going on.
    QMetaObject::invokeMethod(worker, [&entered, worker] {
        entered.set_value();
        // As a query that ends only once the window has begun to close.
        while (!worker->Stopping())
            std::this_thread::yield();
    });
    // Until the worker is known to be busy, the refresh and the export could be carried out at
    // once instead of waiting behind it.
    entered.get_future().wait();
    window->Refresh();
    QString path = dir.filePath("runs.csv");
    window->ExportCsv(path);
    // The destructor has to tell the worker to stop before it waits for the thread; in the
    // opposite order the loop above would never end.
    window.reset();
    EXPECT_FALSE(QFile::exists(path));
    // The reader's store is gone with its thread: the file is free for another connection.
    TRunRecord run = RunWithLog("after\n");
    EXPECT_TRUE(other.Save(run)) << other.Error().toStdString();
}

TEST(HistoryWindowPaging, HoldsOnlyThePagesLookedAtAndExportsEveryRow)
{
    QTemporaryDir dir;
    TDatabaseAddress address = TDatabaseAddress::Parse(dir.filePath("results.sqlite"));
    TResultsStore store(address);
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    // Enough runs for many pages, so a model that keeps what it has read goes over its limit
    // during the walk below.
    constexpr int RunCount = 2000;
    for (int at = 0; at < RunCount; ++at) {
        TRunRecord run = RunWithLog("log\n");
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
    }
    history::THistoryWindow window(address);
    // 0 takes the limit off, so that all the runs are rows of the table.
    testing_history::Part<QSpinBox>(window, "LastRuns")->setValue(0);
    window.show();
    window.Refresh();
    ASSERT_TRUE(Shown(window));
    ASSERT_EQ(Rows(window), RunCount);
    const history::TRunsModel& model = *window.Controller().Model();
    constexpr int Page = history::TRunsModel::PageRows;
    EXPECT_LE(model.HeldRows(), 2 * Page);
    // Walks down the table page by page. Reading a cell is what asks for its page, which arrives
    // later from the worker, so the loop waits until the model has the run.
    for (int row = 0; row < RunCount; row += Page) {
        testing_history::RunsTable(window)->scrollTo(model.index(row, 0));
        Cell(window, row, 0);  // as the view asks when it paints
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.Run(row) != nullptr; }, NewRunWaitMs)) << row;
        // The newest run is on top: row 0 is run 2000 and the last row, 1999, is run 1.
        EXPECT_EQ(model.Run(row)->Id, RunCount - row);
        EXPECT_LE(model.HeldRows(), history::TRunsModel::KeptPages * Page) << row;
    }
    EXPECT_EQ(model.Run(Page), nullptr) << "a page far from the one looked at is let go";

    // The export reads every row from the store, not the pages held.
    QString path = dir.filePath("runs.csv");
    ASSERT_TRUE(Exported(window, path)) << testing_history::Status(window).toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The header, 2000 rows, and the empty piece after the last line break: 2002 in all.
    ASSERT_EQ(lines.size(), RunCount + 2);
    EXPECT_TRUE(lines[1].startsWith(QByteArray::number(RunCount) + ","));
    // The oldest run closes the file, so with the check before it both ends of the export are
    // covered, far apart from any one page.
    EXPECT_TRUE(lines[RunCount].startsWith("1,"));
    EXPECT_EQ(testing_history::Status(window), QStringLiteral("%1 runs written to %2.").arg(RunCount).arg(path));
}

}  // namespace
