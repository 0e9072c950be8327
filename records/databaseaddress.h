#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace records {

// Where results go: a SQLite file, or a PostgreSQL server written as
// postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME[?KEYWORD=VALUE&...], where HOST may be a socket
// folder (postgresql://USER@/DBNAME?host=/run/postgresql works too) and every other keyword is
// one of libpq's connection parameters (sslmode, service, connect_timeout, ...).
struct TDatabaseAddress {
    using TParameters = QList<std::pair<QString, QString>>;

    bool Valid = false;
    QString Error;  // why Parse refused the text
    bool Postgres = false;
    QString FilePath;  // SQLite
    QString Host;      // PostgreSQL: a host name or a socket folder
    int Port = 0;      // 0: the driver's default
    QString User;      // empty only where a service names it
    QString Password;
    QString DatabaseName;  // empty only where a service names it
    TParameters Parameters;  // libpq's other connection parameters, in the address's order

    static TDatabaseAddress Parse(const QString& text);
    // The address rebuilt from its parts, a password only marked by "***": the only form shown anywhere.
    QString Display() const;
    // The store a waiting record is meant for, without any password: a SQLite file's absolute
    // path, or the server's address without the parameters that only say how to reach it.
    QString Destination() const;
    // Whether `text` holds the password or another secret of the address.
    bool Reveals(const QString& text) const;
};

}  // namespace records
