#include "resultsstore.h"
#include "runlogs.h"
#include "stationfixture.h"
#include "tolvexinspect.h"
#include "windowsession.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using tests::TStationFixture;

const char* const Pair = "board 0 reference\nboard 1 test\n";
// A call that hangs in the first slow pass until the devices are closed, so that a run can be
// stopped in its middle.
const char* const HangingPass = "lockup 1 DIO_WriteAll from=3\n";

// How a row's run comes to its end besides by itself.
constexpr int Closed = -1;

struct TOutcomeCase {
    const char* name;
    std::string bench;
    int stop;  // 0: the run ends by itself; Closed: the window is closed; else the signal raised
    int status;  // the program's exit status
    QString outcome;
    QString sections;
    QString firstFailure;
    std::string log;
    QString errorCause = "";  // for an error run
};

QString Sections(const records::TRunRecord& record)
{
    QStringList sections;
    for (const records::TSectionRecord& section : record.Sections)
        sections << section.Name + (section.Failed ? ": FAIL" : ": PASS");
    return sections.join("; ");
}

const QString BothPasses = "Basic Config: PASS; Write ABC, Read D: PASS; Write D, Read ABC: PASS";
const std::string SlowStart = "Overall: FAIL\n\nBasic Config: PASS\n\nSlow DIO\n";
// The run stopped while a call of the first slow pass hung: the call is given up on.
const std::string StoppedLog = SlowStart + "Write ABC, Read D: FAIL\nWriting DIO locked up on board under test.\n" +
                               tests::LockUpLog + "\n\nRun interrupted.";

std::vector<TOutcomeCase> OutcomeCases()
{
    return {
        {"pass", "", 0, 0, "pass", BothPasses + "; Test 0: PASS; Test 1: PASS; Test 2: PASS; Test 3: PASS; Fast DIO: PASS",
         "", "Overall: PASS" + tests::SlowPassedLog + tests::FastPassedLog + "\nChecking FIFO sizes...\nFIFO sizes match.\n"},
        {"fail", "stuck 1 5 low\n", 0, 0, "fail",
         "Basic Config: PASS; Write ABC, Read D: FAIL; Write D, Read ABC: FAIL", "Write ABC, Read D",
         SlowStart + "Write ABC, Read D: FAIL\nMismatch: 20202020 XOR 20202000 = 00000020\nMore mismatches...\n"
                     "Bits that may be stuck high: 00000020\nWrite D, Read ABC: FAIL\n"
                     "Mismatch: 20202000 XOR 20202020 = 00000020\nMore mismatches...\n"
                     "Bits that may be stuck low: 00000020\nSkipping fast DIO because of previous failures.\n\n"},
        // Stopped: only what finished is kept, and nothing is a failure of the board.
        {"closed window", HangingPass, Closed, 0, "aborted", "Basic Config: PASS", "", StoppedLog},
        {"SIGINT", HangingPass, SIGINT, 130, "aborted", "Basic Config: PASS", "", StoppedLog},
        {"SIGTERM", HangingPass, SIGTERM, 143, "aborted", "Basic Config: PASS", "", StoppedLog},
        {"SIGHUP", HangingPass, SIGHUP, 129, "aborted", "Basic Config: PASS", "", StoppedLog},
        // A fault of the fixture: the section it cut short is no failure of the board.
        {"reference locks up", "lockup 0 DIO_WriteAll from=5 times=1\n", 0, 0, "error", "Basic Config: PASS", "",
         SlowStart + "Write ABC, Read D: FAIL\nWriting DIO locked up on REFERENCE board.\n" + tests::LockUpLog + "\n",
         "reference board locked up"},
        {"reference's reader thread locks up", "lockup 0 DIO_StreamFrame times=1\n", 0, 0, "error", BothPasses, "",
         "Overall: FAIL" + tests::SlowPassedLog +
             "\nFast DIO: FAIL\nFAIL\nTest 0 => Test board writing to reference board (1MHz clock source).\n"
             "    Successfully wrote 8192 to board under test.\n  for iReadFrame := 0 to 3 do begin: loop= 0\n"
             "\tIf this doesn't lock up, the test may need to be re-run...\n"
             "DIO read thread locked up on REFERENCE board.\n" + tests::LockUpLog + "\n",
         "reference board locked up"},
        {"reference pulled out", "unplug 0 DIO_ReadAll 10\n", 0, 0, "error", "Basic Config: PASS", "",
         SlowStart + "Write ABC, Read D: FAIL\nError 1617 reading REFERENCE board DIO.\n"
                     "Mismatch: 09000000 XOR 00090909 = 09090909\n\nDISCONNECTION:\nReference board disconnected.\n"
                     "Aborting test.\n\nError 1617 tristating REFERENCE board.\n",
         "reference board disconnected"},
        // The station cannot tell a board pulled out from one that drops off the bus: the board failed.
        {"board under test pulled out", "unplug 1 DIO_ReadAll 10\n", 0, 0, "fail",
         "Basic Config: PASS; Write ABC, Read D: FAIL; Final tristating: FAIL", "Write ABC, Read D",
         SlowStart + "Write ABC, Read D: FAIL\nError 1617 reading board under test DIO.\n"
                     "Mismatch: 00FFFFFF XOR 09000000 = 09FFFFFF\n\nDISCONNECTION:\nBoard under test disconnected.\n"
                     "Aborting test.\n\nError 1617 tristating board under test.\n"},
    };
}

// One run of `serial` in the window as the program runs it, on `database`, ended as `stop` says.
struct TWindowRun {
    int Status = 0;
    std::string Log;
    records::TRunRecord Record;
};

TWindowRun RunInWindow(const QString& database, const std::string& bench, int stop, const QString& serial)
{
    TStationFixture station(std::string(Pair) + bench, tests::FastTime);
    window::TMainForm& form = station.Form();
    app::TCommandLine line;
    line.Database = database;
    app::TWindowSession session(form, line, procedures::TStationIdentity{QStringLiteral("Outcome"), QStringLiteral("here")});
    station.Detect();
    form.SerialEdit->setText(serial);
    QTimer::singleShot(0, &form, [&] {
        form.TestNewButton->click();
        form.close();
    });
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, &form, [&] {
        if (stop == 0 || sim::WaitingCalls() == 0)
            return;
        stopper.stop();
        if (stop == Closed)
            form.close();
        else
            std::raise(stop);
    });
    stopper.start(1);
    TWindowRun run;
    run.Status = session.Exec();
    run.Log = station.RunLog();
    run.Record = form.RunKeeper().LastRecord();
    return run;
}

// Each way a run can end, in the window as the program runs it: what is recorded.
TEST(Outcome, EachWayARunEndsIsRecordedForWhatItIs)
{
    for (const TOutcomeCase& row : OutcomeCases()) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const TWindowRun run = RunInWindow(dir.filePath("results.sqlite"), row.bench, row.stop, "B-1");
        EXPECT_EQ(run.Status, row.status);
        EXPECT_EQ(run.Log, row.log);
        EXPECT_EQ(run.Record.Outcome, row.outcome);
        EXPECT_EQ(Sections(run.Record), row.sections);
        EXPECT_EQ(run.Record.FirstFailure(), row.firstFailure);
        EXPECT_EQ(run.Record.ErrorCause, row.outcome == "error" ? row.errorCause : QString());
        EXPECT_GT(run.Record.Id, 0);
    }
}

// The stores where stopped runs once counted as failed boards, made again: a board passed and
// then stopped, one stopped and then passed, one cut short by the reference board and then
// passed. Only runs that tested a board count in its yield, and the final yield is never below
// the first-pass yield, in the figures kept as runs are stored and in those counted from the runs.
TEST(Outcome, OnlyRunsThatTestedABoardCountInItsYield)
{
    QTemporaryDir dir;
    const QString database = dir.filePath("results.sqlite");
    const std::string referenceLocksUp = "lockup 0 DIO_WriteAll from=5 times=1\n";
    const struct {
        const char* serial;
        std::string bench;
        int stop;
        const char* outcome;
    } runs[] = {
        {"B-1", "", 0, "pass"},
        {"B-1", HangingPass, Closed, "aborted"},
        {"B-2", HangingPass, SIGINT, "aborted"},
        {"B-2", "", 0, "pass"},
        {"B-3", referenceLocksUp, 0, "error"},
        {"B-3", "", 0, "pass"},
    };
    for (const auto& run : runs)
        ASSERT_EQ(RunInWindow(database, run.bench, run.stop, run.serial).Record.Outcome, run.outcome) << run.serial;

    records::TResultsStore store(records::TDatabaseAddress::Parse(database));
    ASSERT_TRUE(store.Open()) << store.Error().toStdString();
    QList<records::TDayYield> kept;
    ASSERT_TRUE(store.Yield({}, kept)) << store.Error().toStdString();
    // A range that starts after midnight is counted from the runs themselves.
    records::THistoryFilter fromRuns;
    fromRuns.Since = QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 1), Qt::UTC);
    QList<records::TDayYield> counted;
    ASSERT_TRUE(store.Yield(fromRuns, counted)) << store.Error().toStdString();
    for (const QList<records::TDayYield>& days : {kept, counted}) {
        records::TDayYield all;
        for (const records::TDayYield& day : days) {
            all.Runs += day.Runs;
            all.FirstRuns += day.FirstRuns;
            all.FirstPassed += day.FirstPassed;
            all.FinalPassed += day.FinalPassed;
            all.Retests += day.Retests;
            all.Aborted += day.Aborted;
            all.Errors += day.Errors;
            all.FailuresBySection += day.FailuresBySection;
            all.ErrorsByCause += day.ErrorsByCause;
        }
        EXPECT_EQ(all.Runs, 6);
        EXPECT_EQ(all.FirstRuns, 3);
        EXPECT_EQ(all.FirstPassed, 3);
        EXPECT_EQ(all.FinalPassed, 3);
        EXPECT_EQ(all.Retests, 0);
        EXPECT_EQ(all.Aborted, 2);
        EXPECT_EQ(all.Errors, 1);
        EXPECT_TRUE(all.FailuresBySection.isEmpty());
        EXPECT_EQ(all.ErrorsByCause, (QList<QPair<QString, int>>{{"reference board locked up", 1}}));
    }
}

}  // namespace
