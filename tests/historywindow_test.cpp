// The History window against a results database that other processes write to.
#include "databaseaddress.h"
#include "historywindow.h"
#include "resultsstore.h"
#include "yieldbuckets.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QCheckBox>

#include <QDateTime>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using records::TDatabaseAddress;
using records::TResultsStore;
using records::TRunRecord;

// Long enough for a loaded CI machine; the poll itself fires every second.
constexpr int NewRunWaitMs = 20000;

TRunRecord RunWithLog(const QString& log, bool passed = true)
{
    TRunRecord run;
    run.Started = QDateTime::currentDateTimeUtc();
    run.Ended = run.Started.addSecs(16);
    run.Host = "station-7";
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 12;
    run.TestSlot = 1;
    run.Passed = passed;
    run.Sections.append({"Basic Config", !passed});
    run.Fifo = "match";
    run.Log = log;
    return run;
}

// A window on a database and a second store on the same file, as another station would have.
struct TSharedDatabase : ::testing::Test {
    QTemporaryDir dir;
    TDatabaseAddress address = TDatabaseAddress::Parse(dir.filePath("results.sqlite"));
    TResultsStore other{address};
    std::unique_ptr<history::THistoryWindow> window;

    void SetUp() override
    {
        ASSERT_TRUE(other.Open()) << other.Error().toStdString();
        for (const char* log : {"log of run 1\n", "log of run 2\n"})
            Record(log);
        window = std::make_unique<history::THistoryWindow>(address);
        window->show();
        window->Refresh();
    }
    void Record(const QString& log)
    {
        TRunRecord run = RunWithLog(log);
        ASSERT_TRUE(other.Save(run)) << other.Error().toStdString();
    }
    int RowOf(qint64 id) const
    {
        for (int row = 0; row < window->Runs->rowCount(); ++row)
            if (window->Runs->item(row, 0)->text().toLongLong() == id)
                return row;
        return -1;
    }
    void Select(qint64 id)
    {
        int row = RowOf(id);
        ASSERT_GE(row, 0);
        window->Runs->setCurrentCell(row, 0);
        window->Runs->selectRow(row);
        window->ShowRunLog(row);
    }
};

TEST_F(TSharedDatabase, TheSelectionFollowsTheRunThroughARefresh)
{
    ASSERT_EQ(window->Runs->rowCount(), 2);
    Select(1);  // newest first: run 1 is the second row
    ASSERT_EQ(RowOf(1), 1);
    Record("log of run 3\n");
    window->Refresh();
    ASSERT_EQ(window->Runs->rowCount(), 3);
    EXPECT_EQ(RowOf(1), 2);
    EXPECT_EQ(window->SelectedRunId(), 1);
    EXPECT_EQ(window->Runs->currentRow(), 2);
    EXPECT_EQ(window->RunLog->toPlainText(), "log of run 1\n");
}

TEST_F(TSharedDatabase, ARunFromAnotherStoreAppearsWithoutAClick)
{
    Select(2);
    Record("log of run 3\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Runs->rowCount() == 3; }, NewRunWaitMs));
    EXPECT_EQ(window->SelectedRunId(), 2);
    EXPECT_EQ(window->RunLog->toPlainText(), "log of run 2\n");
}

TEST_F(TSharedDatabase, EnterOpensTheSelectedRunsLog)
{
    Select(2);
    int row = RowOf(1);
    window->Runs->setCurrentCell(row, 0);
    window->Runs->selectRow(row);
    EXPECT_EQ(window->RunLog->toPlainText(), "log of run 2\n");
    QTest::keyClick(window->Runs, Qt::Key_Return);
    EXPECT_EQ(window->RunLog->toPlainText(), "log of run 1\n");
}

}  // namespace

namespace {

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
    QList<history::TYieldBucket> buckets = history::YieldBuckets(days);
    ASSERT_EQ(buckets.size(), 3);
    EXPECT_EQ(buckets[0].Label, "01-01");
    EXPECT_NEAR(buckets[0].FirstPassYield(), 89.1089, 1e-3);
    EXPECT_TRUE(buckets[1].IsGap());  // no runs: no bar
    EXPECT_FALSE(buckets[2].IsGap());  // 0 %: a bar
    EXPECT_EQ(buckets[2].FirstPassYield(), 0.0);

    struct {
        int days;
        int bars;
        QString firstLabel;
    } const spans[] = {{7, 7, "12-28"}, {31, 31, "12-28"}, {32, 6, "2025-W52"}, {180, 27, "2025-W52"},
                       {181, 7, "2025-12"}, {365, 13, "2025-12"}};
    for (const auto& span : spans) {
        QDate first(2025, 12, 28);
        QList<history::TYieldBucket> spanned =
            history::YieldBuckets({Day("2026-01-02", 4, 3)}, first, first.addDays(span.days - 1));
        EXPECT_EQ(spanned.size(), span.bars) << span.days;
        EXPECT_EQ(spanned.value(0).Label, span.firstLabel) << span.days;
        int withRuns = 0;
        for (const history::TYieldBucket& bucket : spanned)
            withRuns += bucket.IsGap() ? 0 : 1;
        EXPECT_EQ(withRuns, 1) << span.days;
    }
}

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
    for (const char* serial : {"A-1", "A-2", "A-3"}) {
        TRunRecord run = RunWithLog("log\n", QByteArray(serial) != "A-3");
        run.Serial = serial;
        ASSERT_TRUE(other.Save(run)) << other.Error().toStdString();
    }
    window->Refresh();
    EXPECT_EQ(window->YieldLabels(), QStringList({"66.7 %", "66.7 %"}));
    auto* pareto = qobject_cast<QBarSeries*>(window->ParetoChart->chart()->series().value(0));
    ASSERT_NE(pareto, nullptr);
    ASSERT_EQ(pareto->barSets().value(0)->count(), 1);
    EXPECT_EQ(pareto->barSets()[0]->at(0), 1.0);

    window->resize(800, 600);
    window->layout()->activate();
    QSize before = window->YieldChart->size();
    window->resize(1400, 1000);
    window->layout()->activate();
    EXPECT_GT(window->YieldChart->height(), before.height());
    EXPECT_GT(window->YieldChart->width(), before.width());
}

TEST_F(TSharedDatabase, ExportWritesTheRowsShownOrNothing)
{
    TRunRecord odd = RunWithLog("log\n");
    odd.Serial = "=SUM(A1), \"x\"";
    ASSERT_TRUE(other.Save(odd)) << other.Error().toStdString();
    window->Refresh();
    window->Runs->sortByColumn(0, Qt::AscendingOrder);
    QString path = dir.filePath("runs.csv");
    ASSERT_TRUE(window->ExportCsv(path)) << window->Status->text().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 5);  // header, three runs, and the last line's end
    EXPECT_TRUE(lines[0].startsWith("ID,Started (UTC),Serial,"));
    EXPECT_TRUE(lines[1].startsWith("1,"));
    EXPECT_TRUE(lines[3].startsWith("3,"));
    EXPECT_TRUE(lines[3].contains(",\"'=SUM(A1), \"\"x\"\"\",")) << lines[3].toStdString();

    QString missing = dir.filePath("no such folder/runs.csv");
    EXPECT_FALSE(window->ExportCsv(missing));
    EXPECT_TRUE(window->Status->text().startsWith("Cannot write " + missing + ": ")) << window->Status->text().toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(QDir(dir.path()).entryList({"runs*"}, QDir::Files | QDir::Hidden), QStringList({"runs.csv"}));
}

}  // namespace

namespace {

QString PdfText(const QString& path)
{
    QProcess tool;
    tool.start("pdftotext", {"-layout", path, "-"});
    if (!tool.waitForFinished(NewRunWaitMs) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(TSharedDatabase, TheReportIsAReadablePdfOrNothing)
{
    TRunRecord failing = RunWithLog("log\n", false);
    failing.Serial = "F-9";
    ASSERT_TRUE(other.Save(failing)) << other.Error().toStdString();
    window->FailuresOnly->setChecked(true);
    QString path = dir.filePath("report.pdf");
    ASSERT_TRUE(window->SavePdf(path)) << window->Status->text().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");

    QString missing = dir.filePath("no such folder/report.pdf");
    EXPECT_FALSE(window->SavePdf(missing));
    EXPECT_TRUE(window->Status->text().startsWith("Cannot write " + missing + ": ")) << window->Status->text().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({"report*"}, QDir::Files | QDir::Hidden), QStringList({"report.pdf"}));

    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's text is not checked";
    // The PDF's font sets "fi" as one ligature glyph, which pdftotext gives back as one character.
    QString text = PdfText(path).replace(QChar(0xFB01), QStringLiteral("fi")).replace(QChar(0xFB02), QStringLiteral("fl"));
    for (const char* expected : {"Filter: last 200 runs, failures only", "Yield", "Failures by section", "Basic Config",
                                 "Failing runs", "F-9", "0.0 %"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
}

}  // namespace
