// The line's PostgreSQL recipe (scripts/line-postgres.sql) run on the test cluster: the
// stations' role saves, the read-only role reads and cannot write.
#include "passingrun.h"
#include "pgbackend.h"
#include "resultsstore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using records::TDatabaseAddress;
using records::TResultsStore;
using records::TRunRecord;
using tests::ClusterAdmin;
using tests::PostgresCluster;
using tests::TPostgres;

TRunRecord ARun(const char* started) { return tests::PassingRun(started, "line-station-3"); }

// The error of `sql` run as `address`'s role with read-only transactions switched off: what the
// grants alone allow.
QString RefusalOf(const TDatabaseAddress& address, const QString& sql)
{
    QString error;
    tests::WithConnection(address, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec("SET default_transaction_read_only = off"));
        if (!query.exec(sql))
            error = query.lastError().databaseText();
    });
    return error;
}

TEST(LinePostgres, TheStationsRoleSavesAndTheReadOnlyRoleReadsAndCannotWrite)
{
    TPostgres cluster = PostgresCluster();
    if (!cluster.SkipReason.isEmpty())
        GTEST_SKIP() << "PostgreSQL: " << cluster.SkipReason.toStdString();
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    const QString database = "brisca_line_" + suffix;
    const QString station = "brisca_station_" + suffix;
    const QString reader = "brisca_reader_" + suffix;
    struct TCleanUp {
        QString Sql;
        ~TCleanUp() { ClusterAdmin(Sql); }
    } dropDatabase{"DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"};

    QProcess psql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PGPASSWORD", cluster.Password);
    psql.setProcessEnvironment(environment);
    psql.start(cluster.Bin + "/psql",
               {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-v", "database=" + database, "-v", "station=" + station, "-v",
                "reader=" + reader, "-f", LINE_RECIPE, "-d",
                QStringLiteral("postgresql://station@/postgres?host=%1&port=%2").arg(cluster.Dir).arg(cluster.Port)});
    ASSERT_TRUE(psql.waitForFinished());
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
    EXPECT_EQ(psql.readAllStandardError(), "");
    ClusterAdmin(QStringLiteral("ALTER ROLE %1 PASSWORD 'station-pw'").arg(station));
    ClusterAdmin(QStringLiteral("ALTER ROLE %1 PASSWORD 'reader-pw'").arg(reader));
    auto address = [&](const QString& role, const char* password) {
        return TDatabaseAddress::Parse(QStringLiteral("postgresql://%1:%2@/%3?host=%4&port=%5")
                                           .arg(role, QLatin1String(password), database, cluster.Dir)
                                           .arg(cluster.Port));
    };
    const TDatabaseAddress stationAddress = address(station, "station-pw");
    const TDatabaseAddress readerAddress = address(reader, "reader-pw");

    // The first save creates the tables in schema public.
    TResultsStore stations(stationAddress);
    TRunRecord first = ARun("2026-12-18T08:00:00.000Z");
    ASSERT_TRUE(stations.Save(first)) << stations.Error().toStdString();

    TResultsStore readers(readerAddress);
    QList<TRunRecord> runs;
    ASSERT_TRUE(readers.History({}, runs)) << readers.Error().toStdString();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].Host, "line-station-3");
    TRunRecord refused = ARun("2026-12-18T09:00:00.000Z");
    EXPECT_FALSE(readers.Save(refused));
    EXPECT_TRUE(readers.Error().contains("read-only transaction")) << readers.Error().toStdString();
    EXPECT_TRUE(RefusalOf(readerAddress, "DELETE FROM runs").contains("permission denied for table runs"));
    EXPECT_TRUE(RefusalOf(readerAddress, "CREATE TABLE notes (text TEXT)").contains("permission denied for schema public"));

    // The engineers' queries through the program, as the read-only role.
    QProcess history;
    history.start(BRISCA_PROGRAM, {"--history", "--format", "csv", "--db", readerAddress.Display().replace("***", "reader-pw")});
    ASSERT_TRUE(history.waitForFinished());
    EXPECT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    EXPECT_TRUE(history.readAllStandardOutput().contains("line-station-3"));

    TRunRecord second = ARun("2026-12-18T10:00:00.000Z");
    ASSERT_TRUE(stations.Save(second)) << stations.Error().toStdString();
    ASSERT_TRUE(readers.History({}, runs)) << readers.Error().toStdString();
    EXPECT_EQ(runs.size(), 2);
}

}  // namespace
