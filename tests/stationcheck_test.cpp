// brisca --check: one line per part, ok or FAILED; exit 0 only when all hold; no record written.
#include "commands.h"
#include "recorder.h"
#include "recordjson.h"
#include "resultsstore.h"
#include "stationcheck.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// What one check gave: its exit status, its output without empty lines, and its error text.
struct TOutcome {
    int Status;
    QStringList Lines;
    QString Err;
};

// Runs the command inside the test's process, with --check put before the given arguments and both
// streams writing to strings.
TOutcome Check(const QStringList& arguments)
{
    QString out;
    TOutcome outcome;
    QTextStream outStream(&out);
    QTextStream errStream(&outcome.Err);
    outcome.Status = app::RunCommand(app::ParseCommandLine(QStringList{"--check"} + arguments), outStream, errStream);
    // QTextStream buffers its output, so the strings may be incomplete until both streams are
    // flushed.
    outStream.flush();
    errStream.flush();
    outcome.Lines = out.split('\n', Qt::SkipEmptyParts);
    return outcome;
}

qint64 RunsIn(const QString& database)
{
    records::TResultsStore store(records::TDatabaseAddress::Parse(database));
    // No store can hold -1 runs, so a failed count cannot pass for an empty store.
    qint64 count = -1;
    EXPECT_TRUE(store.CountRuns({}, count)) << store.Error().toStdString();
    return count;
}

TEST(StationCheck, AGoodSetUpHoldsInEveryPartAndKeepsNoRecord)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("results.sqlite");
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    QString said;
    QTextStream out(&said);
    QTextStream err(&said);
    // A real run comes first, so that the check meets an existing store with one record, whose
    // count can be compared afterwards.
    ASSERT_EQ(app::RunCommand(app::ParseCommandLine({"--run", "--quiet", "--db", database}), out, err), 0);
    ASSERT_EQ(RunsIn(database), 1);

    // Loading the scenario again also clears the call log. Without it, the run's own stream and
    // configuration calls would fail the loop below.
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    TOutcome check = Check({"--db", database, "--device-library", SIMULATOR_LIBRARY});
    EXPECT_EQ(check.Status, 0) << check.Lines.join('\n').toStdString();
    EXPECT_EQ(check.Err, "");
    // The expected line takes the lock's path from the environment, so the test does not depend on
    // where the lock is kept.
    const QString lock = qEnvironmentVariable("BRISCA_STATION_LOCK");
    const QStringList expected{
        "ok      settings: no settings file (looked for " + app::TSettings::FilePaths().join(", ") + ")",
        "ok      device library " SIMULATOR_LIBRARY ": all 11 functions found",
        "ok      station lock " + lock + ": free",
        "ok      boards: the reference board at index 0, a board under test at index 1",
        QStringLiteral("ok      store %1: reachable, schema %2, a test write rolled back")
            .arg(database)
            .arg(records::TResultsStore::CurrentSchemaVersion),
        "ok      fallback folder " + dir.path() + ": writable",
    };
    // Comparing the joined text catches a missing, extra or misplaced line, and a failure prints
    // the whole report.
    EXPECT_EQ(check.Lines.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(RunsIn(database), 1) << "the check's test write was kept";
    // The boards were listed, and nothing else was done to them.
    for (const sim::TCallRecord& call : sim::Inspect().Calls)
        EXPECT_TRUE(call.Function == sim::TFunction::GetDevices || call.Function == sim::TFunction::GetDeviceByEEPROMData ||
                    call.Function == sim::TFunction::QueryDeviceInfo || call.Function == sim::TFunction::CloseDevice)
            << "function " << int(call.Function);

    // A record waiting for a store this station does not record to is one a person must move in.
    const QString fallback = records::TRecorder(records::TDatabaseAddress::Parse(database), dir.path()).FallbackPath();
    records::TRunRecord run;
    {
        // The inner block closes this store before the next check opens the same database. Run 1
        // is the one recorded above.
        records::TResultsStore store(records::TDatabaseAddress::Parse(database));
        ASSERT_TRUE(store.Open() && store.Run(1, run)) << store.Error().toStdString();
    }
    // A new identifier makes the waiting record a different run from the one already in the store.
    run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject line = records::RecordToJson(run, true);
    // This destination differs from the --db address, and that is what leaves the record stranded.
    line.insert("destination", "postgresql://line@127.0.0.1/results");
    // The path came from a recorder given the same store and folder, so the record is put where
    // the check looks for it.
    QFile waiting(fallback);
    ASSERT_TRUE(waiting.open(QIODevice::WriteOnly));
    // The record is written as compact JSON on one line, ended by a newline.
    waiting.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    // Closing writes out what QFile still buffers, so the check reads a whole record.
    waiting.close();
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    TOutcome stranded = Check({"--db", database, "--device-library", SIMULATOR_LIBRARY});
    EXPECT_EQ(stranded.Status, app::CheckFailed);
    // The six parts still hold and read as before; the stranded record adds a seventh line, which
    // alone turns the status to failed.
    EXPECT_EQ(stranded.Lines.mid(0, 6), check.Lines);
    EXPECT_EQ(stranded.Lines.mid(6).join('\n').toStdString(),
              ("FAILED  1 record(s) in " + fallback +
               " wait for postgresql://line@127.0.0.1/results, a store this station does not record to;"
               " move them in with: brisca --move-in " + fallback + " --db ADDRESS").toStdString());
}

TEST(StationCheck, ABrokenSetUpSaysWhatFailed)
{
    QTemporaryDir dir;
    // Three things are wrong at once: no reference board, a library that lacks a function, and a
    // store address without a database name.
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 1 test\n"));
    TOutcome check = Check({"--db", "postgresql://line@db.example", "--device-library", LACKING_LIBRARY});
    EXPECT_EQ(check.Status, app::CheckFailed);
    // A part that fails does not stop the later ones, so all six lines are there. This has to be
    // an ASSERT, because the lines are indexed below.
    ASSERT_EQ(check.Lines.size(), 6) << check.Lines.join('\n').toStdString();
    EXPECT_EQ(check.Lines[1].toStdString(), "FAILED  the device library " LACKING_LIBRARY " lacks the function DIO_StreamFrame");
    // This failure follows from the library's: the missing reference is not reported until a
    // complete library can list the boards.
    EXPECT_EQ(check.Lines[3].toStdString(), "FAILED  boards: not listed without a device library");
    EXPECT_EQ(check.Lines[4].toStdString(),
              "FAILED  store: the PostgreSQL address names no database (postgresql://USER@HOST/DBNAME)");
    // The simulator is loaded in this process, yet a check with the other library makes no call to
    // it.
    EXPECT_EQ(sim::Inspect().Calls.size(), 0u);

    // With the simulator, the missing reference board is what fails.
    TOutcome noReference = Check({"--db", dir.filePath("results.sqlite"), "--device-library", SIMULATOR_LIBRARY});
    EXPECT_EQ(noReference.Status, app::CheckFailed);
    ASSERT_EQ(noReference.Lines.size(), 6);
    // The one board counted is the test board at index 1, from the scenario loaded at the top.
    EXPECT_EQ(noReference.Lines[3].toStdString(), "FAILED  boards: no reference board seen (1 board(s) in all)");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("results.sqlite"))) << "the check made a store";

    qputenv("BRISCA_FIXTURE_ALARM", "many");
    TOutcome settings = Check({});
    // Unset straight after the check, before any expectation, so that the bad value does not reach
    // later tests.
    qunsetenv("BRISCA_FIXTURE_ALARM");
    EXPECT_EQ(settings.Status, app::CheckFailed);
    // Bad settings end the check at its first part: this is the whole output, with no line for the
    // library, boards or store.
    EXPECT_EQ(settings.Lines.join('\n').toStdString(),
              "FAILED  settings: BRISCA_FIXTURE_ALARM takes a number of boards from 2 to 1000, or 0 for no alarm, not 'many'");
}

}  // namespace
