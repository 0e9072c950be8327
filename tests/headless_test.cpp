// brisca --run, --history, --yield and --show, carried out in-process on the simulated boards.
#include "clock.h"
#include "commands.h"
#include "stationfixture.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

namespace {

const char* const GoodPair = "board 0 reference pid=800F\nboard 1 test pid=800C\n";
const char* const StuckBit = "board 0 reference pid=800F\nboard 1 test pid=800C\nstuck 1 5 low\n";

struct TOutcome {
    int Status;
    QString Out;
    QString Err;
};

class Headless : public testing::Test {
protected:
    Headless() { platform::SetTimeScale(tests::RealTime); }
    ~Headless() override { platform::SetTimeScale(1.0); }

    TOutcome Command(const QString& arguments, const char* scenario = GoodPair)
    {
        EXPECT_TRUE(sim::LoadScenarioText(std::string("timing instant\n") + scenario));
        QStringList list = arguments.split(' ', Qt::SkipEmptyParts);
        if (!list.contains("--db"))
            list << "--db" << Database();
        TOutcome outcome;
        QTextStream out(&outcome.Out);
        QTextStream err(&outcome.Err);
        outcome.Status = app::RunCommand(app::ParseCommandLine(list), out, err);
        out.flush();
        err.flush();
        return outcome;
    }
    QString Database() const { return dir_.filePath("results.sqlite"); }
    QString Path(const char* name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

TEST_F(Headless, ExitStatusSaysWhetherEveryRunPassed)
{
    struct TRow {
        const char* name;
        const char* arguments;
        const char* scenario;
        int status;
        const char* outStart;
        const char* err;
    } rows[] = {
        {"good pair", "--run", GoodPair, 0, "Overall: PASS\n\nBasic Config: PASS\n", ""},
        {"stuck bit", "--run", StuckBit, 1, "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\nWrite ABC, Read D: FAIL\n", ""},
        {"no boards", "--run --wait 0", "", 2, "", "brisca: could not test: no reference board found within 0 s\n"},
        {"no board under test", "--run --wait 0", "board 3 reference\n", 2, "",
         "brisca: could not test: no board under test found within 0 s\n"},
        {"bad option", "--run --clock 99", GoodPair, 2, "",
         "brisca: --clock takes a whole number from 1 to 40, not '99'\n"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TOutcome outcome = Command(QString::fromLatin1(row.arguments), row.scenario);
        EXPECT_EQ(outcome.Status, row.status);
        EXPECT_EQ(outcome.Out.toStdString().rfind(row.outStart, 0), 0u) << outcome.Out.toStdString();
        EXPECT_EQ(outcome.Err.toStdString(), row.err);
    }
}

TEST_F(Headless, PrintsEachRunsLogAndRecordsIt)
{
    TOutcome run = Command("--run --repeat 3 --clock 7 --raw " + Path("raw.txt"));
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out.count("Overall: PASS\n"), 3);
    // Each log ends with the record that keeps it, and the series with a summary.
    EXPECT_TRUE(run.Out.contains("FIFO sizes match.\n\nRun recorded as 1.\nOverall: PASS\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith("Run recorded as 3.\nSummary: 3 runs, 3 passed, 0 failed, 0 could not test.\n"))
        << run.Out.toStdString();
    EXPECT_EQ(run.Out.count("FIFO sizes match.\n\n"), 3);
    EXPECT_TRUE(run.Out.contains("Test 1 => Test board (7MHz clock source) writing to reference board."));
    QFile raw(Path("raw.txt"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll().count("-------- Test 3 --------"), 3);

    TOutcome single = Command("--run --single 2 --quiet", StuckBit);
    EXPECT_EQ(single.Status, 1);
    EXPECT_EQ(single.Out, "Overall: FAIL\n");

    TOutcome history = Command("--history");
    EXPECT_EQ(history.Status, 0);
    QStringList lines = history.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << history.Out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("ID  Started (UTC)  ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].simplified().endsWith("0:800F / 1:800C single 2 1 MHz FAIL Write ABC, Read D"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].simplified().endsWith("0:800F / 1:800C full 7 MHz PASS")) << lines[2].toStdString();

    TOutcome failures = Command("--history --failures --format json");
    QJsonArray array = QJsonDocument::fromJson(failures.Out.toUtf8()).array();
    ASSERT_EQ(array.size(), 1) << failures.Out.toStdString();
    EXPECT_EQ(array[0].toObject()["kind"].toString(), "single");
    EXPECT_EQ(array[0].toObject()["first_failure"].toString(), "Write ABC, Read D");
    EXPECT_FALSE(array[0].toObject().contains("log"));

    TOutcome csv = Command("--history --last 2 --format csv");
    QStringList rows = csv.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].endsWith(",FAIL,\"Write ABC, Read D\",not run")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(",PASS,,match")) << rows[2].toStdString();

    TOutcome yield = Command("--yield");
    QStringList days = yield.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(days.size(), 2) << yield.Out.toStdString();
    EXPECT_EQ(days[0], "Day (UTC)   Runs  Passes  First-pass yield  Failures by section");
    // The single-test run is no board's pass through the line: 3 of 3 full runs passed.
    EXPECT_TRUE(days[1].simplified().endsWith(" 4 3 100.0 % Write ABC, Read D: 1")) << days[1].toStdString();

    TOutcome show = Command("--show 4");
    EXPECT_EQ(show.Status, 0);
    QStringList header = show.Out.split('\n').mid(0, 7);
    ASSERT_EQ(header.size(), 7);
    EXPECT_EQ(header[0], "Run:      4");
    EXPECT_TRUE(header[1].startsWith("Started:  20")) << header[1].toStdString();
    EXPECT_TRUE(header[2].startsWith("Host:     ")) << header[2].toStdString();
    EXPECT_EQ(header[3], "Kind:     single 2, 1 MHz");
    EXPECT_EQ(header[4], "Boards:   0:800F / 1:800C (reference / under test)");
    EXPECT_EQ(header[5], "Verdict:  FAIL");
    EXPECT_TRUE(show.Out.section('\n', 6).startsWith("\nOverall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n"))
        << show.Out.toStdString();
    TOutcome missing = Command("--show 99");
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Err, "brisca: there is no run 99\n");
}

// A database that cannot be written never stops a run nor changes its verdict.
TEST_F(Headless, ARunWhoseResultCannotBeStoredStillRunsAndSaysWhy)
{
    const QString database = Path("no-such-folder/results.sqlite");
    TOutcome run = Command("--run --db " + database);
    EXPECT_EQ(run.Status, 0);
    QStringList lines = run.Out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Overall: PASS");
    const QString note = lines[lines.size() - 2];
    EXPECT_TRUE(note.startsWith("Result not saved: the folder " + Path("no-such-folder") + " does not exist. Kept in "))
        << note.toStdString();
    EXPECT_EQ(run.Err, "brisca: " + note + "\n");

    // Reading creates no database where there is none.
    for (const QString& query : {QStringLiteral("--history"), QStringLiteral("--yield"), QStringLiteral("--show 1")}) {
        TOutcome read = Command(query + " --db " + Path("typo.sqlit"));
        EXPECT_EQ(read.Status, 2);
        EXPECT_EQ(read.Err, "brisca: there is no results database at " + Path("typo.sqlit") + "\n");
        EXPECT_FALSE(QFile::exists(Path("typo.sqlit")));
    }
}

// Ctrl+C in the middle of a run ends it as closing the window does, and keeps its record.
TEST_F(Headless, ASignalEndsTheRunAndRecordsItAsInterrupted)
{
    const char* hangingPass = "board 0 reference pid=800F\nboard 1 test pid=800C\nlockup 1 DIO_WriteAll from=3\n";
    // Once the slow pass's call is really held, the operator presses Ctrl+C.
    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, [&] {
        if (sim::WaitingCalls() > 0) {
            interrupt.stop();
            std::raise(SIGINT);
        }
    });
    interrupt.start(1);
    TOutcome run = Command("--run --repeat 5", hangingPass);
    EXPECT_EQ(run.Status, 130);
    EXPECT_TRUE(run.Out.contains("\nRun interrupted.\nRun recorded as 1.\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith("Summary: 1 runs, 0 passed, 1 failed, 0 could not test. Failing runs: 1. "
                                 "Interrupted by SIGINT.\n"))
        << run.Out.toStdString();

    // Every device was closed after the call that hung, and no run followed.
    sim::TInspection inspection = sim::Inspect();
    uint64_t hung = 0;
    for (const sim::TCallRecord& call : inspection.Calls)
        if (call.Function == sim::TFunction::WriteAll && call.Index == 1)
            hung = call.Sequence;
    ASSERT_NE(hung, 0u);
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(std::any_of(inspection.Calls.begin(), inspection.Calls.end(), [&](const sim::TCallRecord& call) {
            return call.Function == sim::TFunction::CloseDevice && call.Index == index && call.Sequence > hung;
        }));
    }
    // Other tests' records waiting in the shared spare file may have come in with it.
    TOutcome json = Command("--history --format json");
    QJsonObject recorded;
    for (const QJsonValue& run : QJsonDocument::fromJson(json.Out.toUtf8()).array())
        if (run.toObject()["id"].toInt() == 1)
            recorded = run.toObject();
    QStringList sections;
    for (const QJsonValue& section : recorded["sections"].toArray())
        sections << section.toObject()["name"].toString() + ": " + section.toObject()["verdict"].toString();
    // The pass that hung is its first failure; the refused tristating and the signal follow it.
    EXPECT_EQ(sections, QStringList({"Basic Config: PASS", "Write ABC, Read D: FAIL", "Final tristating: FAIL",
                                     "Interrupted: FAIL"}))
        << json.Out.toStdString();
    EXPECT_EQ(recorded["first_failure"].toString(), "Write ABC, Read D");
    EXPECT_EQ(recorded["verdict"].toString(), "FAIL");
}

}  // namespace
