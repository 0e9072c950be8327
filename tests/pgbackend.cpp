#include "pgbackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <gtest/gtest.h>

namespace tests {

using records::TDatabaseAddress;

TPostgres PostgresCluster()
{
    TPostgres cluster;
    QFile state(QStringLiteral(PG_STATE_FILE));
    if (!state.open(QIODevice::ReadOnly | QIODevice::Text)) {
        cluster.SkipReason = "no PostgreSQL test cluster was started (run the tests through ctest)";
        return cluster;
    }
    QTextStream in(&state);
    while (!in.atEnd()) {
        QString line = in.readLine();
        QString key = line.section('=', 0, 0);
        QString value = line.section('=', 1);
        if (key == "address")
            cluster.Address = value;
        else if (key == "password")
            cluster.Password = value;
        else if (key == "dir")
            cluster.Dir = value;
        else if (key == "bin")
            cluster.Bin = value;
        else if (key == "port")
            cluster.Port = value.toInt();
        else if (key == "skip")
            cluster.SkipReason = value;
    }
    return cluster;
}

void WithConnection(const TDatabaseAddress& address, const std::function<void(QSqlDatabase&)>& use)
{
    const QString name = QStringLiteral("test-side");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(address.Postgres ? "QPSQL" : "QSQLITE", name);
        db.setDatabaseName(address.Postgres ? address.DatabaseName : address.FilePath);
        db.setHostName(address.Host);
        db.setPort(address.Port);
        db.setUserName(address.User);
        db.setPassword(address.Password);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void ClusterAdmin(const QString& sql)
{
    WithConnection(TDatabaseAddress::Parse(PostgresCluster().Address), [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    });
}

TBackend::TBackend(bool postgres) : postgres_(postgres)
{
    if (!postgres_) {
        address_ = dir_.filePath("results.sqlite");
        return;
    }
    TPostgres cluster = PostgresCluster();
    skipReason_ = cluster.SkipReason;
    if (!skipReason_.isEmpty())
        return;
    static int counter = 0;
    name_ = QStringLiteral("brisca_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    ClusterAdmin(QStringLiteral("CREATE DATABASE ") + name_);
    address_ = QString(cluster.Address).replace("@/postgres?", "@/" + name_ + "?");
}

TBackend::~TBackend()
{
    if (!name_.isEmpty())
        ClusterAdmin(QStringLiteral("DROP DATABASE IF EXISTS ") + name_ + " WITH (FORCE)");
}

QString TBackend::BlobLiteral(const QByteArray& bytes) const
{
    const QString hex = QString::fromLatin1(bytes.toHex());
    return postgres_ ? "'\\x" + hex + "'::bytea" : "X'" + hex + "'";
}

void TBackend::Exec(const QString& sql)
{
    WithConnection(Parsed(), [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    });
}

QString TBackend::Scalar(const QString& sql)
{
    QString value;
    WithConnection(Parsed(), [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (query.exec(sql) && query.next())
            value = query.value(0).toString();
    });
    return value;
}

}  // namespace tests
