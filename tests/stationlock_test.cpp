// One station per PC: while one holds the lock, another is refused and touches no board; query
// modes go on; a lock left by a killed station is taken over.
#include "commands.h"
#include "stationlock.h"
#include "tolvexinspect.h"
#include "tolvexsim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Real milliseconds, and an upper bound only: it limits the wait for the child to fill its lock
// file, and later the wait for it to exit. Both waits end as soon as their condition holds.
constexpr int ProgramTimeoutMs = 30000;

struct TOutcome {
    int Status;
    QString Out;
    QString Err;
};

// Runs the command inside the test's own process, so the simulator state is shared: a scenario
// loaded before the call is what the command sees, and sim::Inspect() afterwards shows the calls
// it made.
TOutcome Command(const QStringList& arguments)
{
    TOutcome outcome;
    QTextStream out(&outcome.Out);
    QTextStream err(&outcome.Err);
    outcome.Status = app::RunCommand(app::ParseCommandLine(arguments), out, err);
    out.flush();
    err.flush();
    return outcome;
}

TEST(StationLock, ASecondStationIsRefusedAndTouchesNoBoardWhileQueriesGoOn)
{
    QTemporaryDir dir;
    const QString lockPath = dir.filePath("station.lock");
    const QString database = dir.filePath("results.sqlite");
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    // This run also stores the result that the history query at the end finds as "PASS".
    ASSERT_EQ(Command({"--run", "--quiet", "--station-lock", lockPath, "--db", database}).Status, 0);
    EXPECT_FALSE(QFileInfo::exists(lockPath)) << "a run leaves the lock when it ends";

    app::TStationLock holder(lockPath, false);
    ASSERT_TRUE(holder.Acquire()) << holder.Error().toStdString();
    // Loaded anew so that the first run's calls are not in the log, which is expected to be empty
    // after the refusal.
    ASSERT_TRUE(sim::LoadScenarioText("timing instant\nboard 0 reference\nboard 1 test\n"));
    TOutcome second = Command({"--run", "--station-lock", lockPath, "--db", database});
    EXPECT_EQ(second.Status, 2);
    EXPECT_EQ(second.Out, "");
    // The holder lives in this process, so the message must name the test program and its process
    // id; the leading "brisca:" comes from the refused command.
    const QString holderName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(second.Err.toStdString(), QStringLiteral("brisca: another station is already running on this PC: %1 (process %2) holds %3\n")
                                             .arg(holderName)
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(lockPath)
                                             .toStdString());
    EXPECT_TRUE(sim::Inspect().Calls.empty()) << "the refused station called the device library";

    TOutcome history = Command({"--history", "--station-lock", lockPath, "--db", database});
    EXPECT_EQ(history.Status, 2) << "a query mode takes no station setting";
    // Without the lock option the same query succeeds although `holder` still has the lock.
    history = Command({"--history", "--db", database});
    EXPECT_EQ(history.Status, 0) << history.Err.toStdString();
    EXPECT_TRUE(history.Out.contains("PASS"));
}

TEST(StationLock, AFolderThatIsNotThereIsRefusedInOneLine)
{
    QTemporaryDir dir;
    // The folder "none" is never created, and the message must name that folder rather than the
    // lock file.
    const QString lockPath = dir.filePath("none/station.lock");
    TOutcome run = Command({"--run", "--station-lock", lockPath, "--db", dir.filePath("results.sqlite")});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err.toStdString(), ("brisca: the station lock's folder " + dir.filePath("none") + " does not exist\n").toStdString());
}

TEST(StationLock, AnotherProcessHoldsItUntilKilledThenItIsTakenOver)
{
    QTemporaryDir dir;
    const QString lockPath = dir.filePath("station.lock");
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TOLVEX_SIM", "no-boards");
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    station.setProcessEnvironment(environment);
    // It waits for boards that never come, holding the lock.
    station.start(QStringLiteral(BRISCA_PROGRAM),
                  {"--run", "--wait", "600", "--station-lock", lockPath, "--db", dir.filePath("results.sqlite")});
    ASSERT_TRUE(station.waitForStarted());
    QDeadlineTimer deadline(ProgramTimeoutMs);
    // Waits for content, not mere existence, because the refusal below quotes the holder's process
    // id from a filled file. A missing file also has size 0, and a child that exits early ends the
    // loop at once.
    while (QFileInfo(lockPath).size() == 0 && !deadline.hasExpired() && station.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_GT(QFileInfo(lockPath).size(), 0) << station.readAllStandardError().toStdString();

    app::TStationLock second(lockPath, false);
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.Error().toStdString(),
              QStringLiteral("another station is already running on this PC: brisca (process %1) holds %2")
                  .arg(station.processId())
                  .arg(lockPath)
                  .toStdString());

    // On Unix this is SIGKILL, so the child gets no chance to remove its file. Waiting for it to
    // finish also reaps it; until then its process id would still exist.
    station.kill();
    ASSERT_TRUE(station.waitForFinished(ProgramTimeoutMs));
    ASSERT_TRUE(QFileInfo::exists(lockPath)) << "a killed station leaves its lock file";
    // The same object that was refused above tries again, so a failed Acquire() must leave it
    // usable.
    EXPECT_TRUE(second.Acquire()) << second.Error().toStdString();
}

}  // namespace
