// The line's server reads the store on threads of its own: a read stuck behind a lock in a real
// PostgreSQL holds up neither the page nor another question, and whoever asks the stuck question
// meanwhile gets the same answer when the lock is gone.
#include "httpclient.h"
#include "passingrun.h"
#include "pgbackend.h"
#include "resultsstore.h"
#include "stationstate.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using tests::Get;
using tests::ReadReply;
using tests::TBackend;

constexpr int WaitMs = 20000;
constexpr int PollMs = 20;

void Send(QTcpSocket& socket, quint16 port, const QByteArray& path)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(WaitMs));
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(socket.waitForBytesWritten(WaitMs));
}

TEST(ApiReaders, AReadStuckBehindALockHoldsUpNeitherThePageNorAnotherQuestion)
{
    TBackend backend(true);
    if (!backend.SkipReason().isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << backend.SkipReason().toStdString();
    {
        records::TResultsStore store(backend.Parsed());
        records::TRunRecord run = tests::PassingRun("2026-12-15T08:00:00.000Z", "line-pc");
        run.Serial = "SN-1";
        ASSERT_TRUE(store.Save(run)) << store.Error().toStdString();
        records::TStationState state;
        state.Name = "Bench 1";
        state.Host = "line-pc";
        state.HeartbeatSeconds = 60;
        ASSERT_TRUE(store.WriteStation(state)) << store.Error().toStdString();
    }
    tests::TServerThread server(backend.Parsed(), {});
    tests::WithConnection(backend.Parsed(), [&](QSqlDatabase& db) {
        ASSERT_TRUE(db.transaction());
        QSqlQuery lock(db);
        ASSERT_TRUE(lock.exec("LOCK TABLE station_state IN ACCESS EXCLUSIVE MODE"));
        QTcpSocket stuck;
        Send(stuck, server.Port(), "/api/stations");
        // Reads held at the lock, seen afresh: within a transaction the server's statistics are
        // otherwise read once.
        auto waiting = [&db] {
            QSqlQuery query(db);
            query.exec("SELECT pg_stat_clear_snapshot()");
            query.exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                       " AND wait_event_type = 'Lock'");
            return query.next() ? query.value(0).toInt() : -1;
        };
        QElapsedTimer waited;
        waited.start();
        while (waiting() != 1 && waited.elapsed() < WaitMs)
            QThread::msleep(PollMs);
        ASSERT_EQ(waiting(), 1);
        QTcpSocket joined;
        Send(joined, server.Port(), "/api/stations");

        EXPECT_EQ(Get(server.Port(), "/").Status, 200);
        EXPECT_EQ(Get(server.Port(), "/api/boards/SN-1").Status, 200);
        EXPECT_EQ(Get(server.Port(), "/api/history?last=1").Status, 200);
        // The second asker of the stuck question waits on the same read, not on one of its own.
        EXPECT_EQ(waiting(), 1);

        ASSERT_TRUE(db.commit());
        const tests::TReply first = ReadReply(stuck);
        const tests::TReply second = ReadReply(joined);
        EXPECT_EQ(first.Status, 200);
        EXPECT_TRUE(first.Body.contains("Bench 1")) << first.Body.toStdString();
        EXPECT_EQ(second.Body, first.Body);
    });
}

}  // namespace
