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
    // The address with any password replaced by "***": the only form shown anywhere.
    QString Display() const;
    // `message` with the password, if it appears, replaced by "***".
    QString Redact(QString message) const;
};

}  // namespace records
