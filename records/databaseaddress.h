#pragma once

#include <QString>

namespace records {

// Where results go: a SQLite file, or a PostgreSQL server written as
// postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME, where HOST may be a socket folder
// (postgresql://USER@/DBNAME?host=/run/postgresql works too).
struct TDatabaseAddress {
    bool Valid = false;
    QString Error;  // why Parse refused the text
    bool Postgres = false;
    QString FilePath;  // SQLite
    QString Host;      // PostgreSQL: a host name or a socket folder
    int Port = 0;      // 0: the driver's default
    QString User;
    QString Password;
    QString DatabaseName;

    static TDatabaseAddress Parse(const QString& text);
    // The address rebuilt from its parts, a password only marked by "***": the only form shown anywhere.
    QString Display() const;
    // The store a waiting record is meant for, without any password: a SQLite file's absolute
    // path, or the server's address.
    QString Destination() const;
};

}  // namespace records
