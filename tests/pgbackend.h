#pragma once

#include "databaseaddress.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace tests {

// The PostgreSQL cluster that tests/pgcluster.sh started, read from its state file.
struct TPostgres {
    QString Address;  // the superuser's, on the cluster's socket folder
    QString Password;
    QString Dir;
    QString Bin;  // the server's programs, psql among them
    int Port = 0;  // on the socket folder and on 127.0.0.1
    QString SkipReason;
};

TPostgres PostgresCluster();

// Runs `use` on a connection of the test's own, opened with the plain driver.
void WithConnection(const records::TDatabaseAddress& address, const std::function<void(QSqlDatabase&)>& use);

// Runs `sql` as the cluster's superuser.
void ClusterAdmin(const QString& sql);

// A fresh, empty database for one test: a file, or a database of its own on the cluster.
class TBackend {
public:
    explicit TBackend(bool postgres);
    ~TBackend();

    QString SkipReason() const { return skipReason_; }
    QString Address() const { return address_; }
    // The database's name on the cluster; "" for a file.
    QString Name() const { return name_; }
    // `bytes` as a literal of the backend's binary type.
    QString BlobLiteral(const QByteArray& bytes) const;
    records::TDatabaseAddress Parsed() const { return records::TDatabaseAddress::Parse(address_); }
    const QTemporaryDir& Dir() const { return dir_; }

    // Runs `sql` on a connection of the test's own.
    void Exec(const QString& sql);
    // The first column of the first row of `sql`, read on a connection of the test's own; "" when none.
    QString Scalar(const QString& sql);

private:
    bool postgres_;
    QTemporaryDir dir_;
    QString address_;
    QString name_;
    QString skipReason_;
};

}  // namespace tests
