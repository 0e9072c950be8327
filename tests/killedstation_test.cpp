// The real program, started without a display: what it prints, its exit status, and a
// database left consistent when the station is killed in the middle of its runs.
#include "resultsstore.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr int ProgramTimeoutMs = 30000;

class Program : public testing::Test {
protected:
    Program()
    {
        QFile scenario(dir_.filePath("bench.txt"));
        EXPECT_TRUE(scenario.open(QIODevice::WriteOnly));
        scenario.write("timing instant\nboard 0 reference\nboard 1 test\n");
    }

    // Starts brisca with no display at all, on the instant good pair or on `scenario`.
    void Start(QProcess& process, const QStringList& arguments, const QString& scenario = {},
               const QString& program = QStringLiteral(BRISCA_PROGRAM))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BRISCA_DB"})
            environment.remove(name);
        environment.insert("TOLVEX_SIM", scenario.isEmpty() ? dir_.filePath("bench.txt") : scenario);
        environment.insert("XDG_DATA_HOME", dir_.filePath("data"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }
    QString Database() const { return dir_.filePath("results.sqlite"); }

private:
    QTemporaryDir dir_;
};

TEST_F(Program, RunsWithoutADisplayAndSaysHowItWent)
{
    struct TRow {
        const char* name;
        QStringList arguments;
        const char* scenario;
        int status;
        const char* out;
        const char* err;
    } rows[] = {
        {"a passing run", {"--run", "--single", "1"}, "", 0, "Overall: PASS\n", ""},
        {"no boards", {"--run", "--wait", "0"}, "no-boards", 2, "",
         "brisca: could not test: no reference board found within 0 s\n"},
        {"an unknown option", {"--fast"}, "", 2, "", "brisca: unknown option '--fast' (try --help)\n"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        Start(process, row.arguments + QStringList{"--db", Database()}, QString::fromLatin1(row.scenario));
        ASSERT_TRUE(process.waitForFinished(ProgramTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), row.status);
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(row.out));
        EXPECT_EQ(process.readAllStandardError().toStdString(), row.err);
    }
}

// An address that can never keep a result is refused before any run, in every mode; nothing
// is created and no run starts.
TEST_F(Program, RefusesWhatCannotBeAResultsStoreBeforeAnyRun)
{
    struct TRow {
        QStringList arguments;
        const char* err;
    } rows[] = {
        {{"--run", "--db", ":memory:"}, "brisca: ':memory:' is not a file that can keep results\n"},
        {{"--history", "--db", "file::memory:"}, "brisca: 'file::memory:' is not a file that can keep results\n"},
        {{"--run", "--db", "file:results.sqlite?mode=memory"},
         "brisca: 'file:results.sqlite?mode=memory' is not a file that can keep results\n"},
        {{"--run", "--db", "postgresql://"},
         "brisca: the PostgreSQL address names no database (postgresql://USER@HOST/DBNAME)\n"},
        {{"--db", "postgresql://"}, "brisca: the PostgreSQL address names no database (postgresql://USER@HOST/DBNAME)\n"},
        {{"--run", "--repeat", "+5"}, "brisca: --repeat takes a whole number from 1 to 1000000, not '+5'\n"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.err);
        QProcess process;
        Start(process, row.arguments);
        ASSERT_TRUE(process.waitForFinished(ProgramTimeoutMs));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
        EXPECT_EQ(process.readAllStandardError().toStdString(), row.err);
    }
    // A file name that is not valid text in the system's encoding would silently become another.
    QProcess process;
    Start(process, {"-c", "exec \"$0\" --run --db \"$(printf 'bad\\377.sqlite')\"", QStringLiteral(BRISCA_PROGRAM)},
          {}, "/bin/sh");
    ASSERT_TRUE(process.waitForFinished(ProgramTimeoutMs));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "brisca: argument 3 is not valid text in the system's encoding\n");
    EXPECT_FALSE(QFile::exists(Database()));
}

TEST_F(Program, AStationKilledMidRunLeavesTheDatabaseConsistent)
{
    QProcess process;
    Start(process, {"--run", "--repeat", "100000", "--db", Database()});
    records::TResultsStore store(records::TDatabaseAddress::Parse(Database()));
    // Wait for a few records, then kill it wherever it is.
    QList<records::TRunRecord> runs;
    for (int tries = 0; runs.size() < 3 && tries < ProgramTimeoutMs / 10; ++tries) {
        QThread::msleep(10);
        if (QFile::exists(Database()))
            store.History({}, runs);
    }
    ASSERT_GE(runs.size(), 3);
    process.kill();
    ASSERT_TRUE(process.waitForFinished(ProgramTimeoutMs));

    const QString name = "killed-station-check";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(Database());
        ASSERT_TRUE(db.open());
        QSqlQuery check(db);
        ASSERT_TRUE(check.exec("PRAGMA integrity_check") && check.next());
        EXPECT_EQ(check.value(0).toString(), "ok");
        // Every run that is there came with all its sections.
        ASSERT_TRUE(check.exec("SELECT COUNT(*) FROM runs WHERE (SELECT COUNT(*) FROM sections"
                               " WHERE run_id = runs.id) <> 8") && check.next());
        EXPECT_EQ(check.value(0).toInt(), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    records::TRunRecord after = runs.front();
    EXPECT_TRUE(store.Save(after)) << store.Error().toStdString();
}

}  // namespace
