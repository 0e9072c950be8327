// Several processes on one fallback file and one SQLite file: appending, moving in, and being
// killed anywhere, with no record lost and none stored twice.
#include "databaseaddress.h"
#include "fallbackfile.h"
#include "resultsstore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int WorkerTimeoutMs = 60000;

class SharedFallback : public testing::Test {
protected:
    QString Database() const { return dir_.filePath("results.sqlite"); }
    QString Fallback() const { return Database() + ".unsaved.jsonl"; }
    QString Destination() const { return records::TDatabaseAddress::Parse(Database()).Destination(); }

    std::shared_ptr<QProcess> Start(const QStringList& arguments)
    {
        auto process = std::make_shared<QProcess>();
        process->start(QStringLiteral(FALLBACK_WORKER), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    std::shared_ptr<QProcess> Appender(int count, const QString& prefix)
    {
        return Start({"append", Fallback(), Destination(), QString::number(count), prefix});
    }
    std::shared_ptr<QProcess> Mover(int rounds) { return Start({"movein", Fallback(), Database(), QString::number(rounds)}); }

    // Moves in whatever is left, then counts the runs and the distinct identities.
    void Count(int& runs, int& identities)
    {
        auto last = Mover(1);
        ASSERT_TRUE(last->waitForFinished(WorkerTimeoutMs));
        EXPECT_FALSE(QFile::exists(Fallback()));
        const QString name = "shared-fallback-count";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(Database());
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec("SELECT COUNT(*), COUNT(DISTINCT run_uuid) FROM runs") && query.next());
            runs = query.value(0).toInt();
            identities = query.value(1).toInt();
            ASSERT_TRUE(query.exec("SELECT COUNT(*) FROM sections") && query.next());
            EXPECT_EQ(query.value(0).toInt(), 2 * runs);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir dir_;
};

TEST_F(SharedFallback, StationsAppendingAndMovingInAtOnceLoseAndDoubleNothing)
{
    constexpr int Trials = 8;
    constexpr int Appenders = 3;
    constexpr int RecordsEach = 40;
    for (int trial = 0; trial < Trials; ++trial) {
        SCOPED_TRACE(trial);
        QList<std::shared_ptr<QProcess>> workers;
        for (int i = 0; i < Appenders; ++i)
            workers << Appender(RecordsEach, QStringLiteral("t%1-a%2").arg(trial).arg(i));
        workers << Mover(30) << Mover(30);
        for (auto& worker : workers) {
            ASSERT_TRUE(worker->waitForFinished(WorkerTimeoutMs));
            EXPECT_EQ(worker->exitCode(), 0);
        }
        int runs = 0;
        int identities = 0;
        Count(runs, identities);
        EXPECT_EQ(runs, (trial + 1) * Appenders * RecordsEach);
        EXPECT_EQ(identities, runs);
    }
}

TEST_F(SharedFallback, AMoverKilledAnywhereLeavesEachRecordToBeStoredOnce)
{
    constexpr int Waiting = 300;
    auto appender = Appender(Waiting, "k");
    ASSERT_TRUE(appender->waitForFinished(WorkerTimeoutMs));
    // Each mover is killed at a random point of its move; the next one takes up what is left.
    for (int kill = 0; kill < 10 && QFile::exists(Fallback()); ++kill) {
        auto mover = Mover(1);
        QThread::msleep(QRandomGenerator::global()->bounded(5, 60));
        mover->kill();
        ASSERT_TRUE(mover->waitForFinished(WorkerTimeoutMs));
    }
    int runs = 0;
    int identities = 0;
    Count(runs, identities);
    EXPECT_EQ(runs, Waiting);
    EXPECT_EQ(identities, Waiting);
}

}  // namespace
