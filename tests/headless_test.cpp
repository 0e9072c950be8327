// brisca --run, --history, --yield and --show, carried out in-process on the simulated boards.
#include "clock.h"
#include "commands.h"
#include "stationfixture.h"
#include "tolvexsim.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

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
    EXPECT_EQ(run.Out.count("FIFO sizes match.\n\n"), 3);
    EXPECT_TRUE(run.Out.contains("Test 1 => Test board (7MHz clock source) writing to reference board."));
    QFile raw(Path("raw.txt"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll().count("-------- Test 3 --------"), 3);

    TOutcome single = Command("--run --single 2", StuckBit);
    EXPECT_EQ(single.Status, 1);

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
    EXPECT_TRUE(show.Out.startsWith("Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n")) << show.Out.toStdString();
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

    TOutcome history = Command("--history --db " + database);
    EXPECT_EQ(history.Status, 2);
    EXPECT_EQ(history.Err, "brisca: the folder " + Path("no-such-folder") + " does not exist\n");
}

}  // namespace
