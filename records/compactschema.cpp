#include "compactschema.h"

#include "logcodec.h"
#include "yieldfigures.h"

#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {

// Runs read at once while logs are moved: bounded memory whatever the store's size (a failing
// run's raw data is up to some hundred kilobytes).
constexpr int MovePage = 200;

}  // namespace

QStringList CompactSchemaStatements(const TDatabaseKind& kind)
{
    QStringList statements;
    if (kind.Id() == TDatabaseKind::Postgres) {
        statements << QStringLiteral("CREATE TABLE run_logs (run_id BIGINT PRIMARY KEY REFERENCES runs(id) ON DELETE"
                                     " CASCADE, log BYTEA NOT NULL, raw_data BYTEA)");
    } else {
        // The run id is the row id: no index of its own. Sections are kept in their key's order
        // without a row id either, which halves what they cost.
        statements << QStringLiteral("CREATE TABLE run_logs (run_id INTEGER PRIMARY KEY REFERENCES runs(id) ON DELETE"
                                     " CASCADE, log BLOB NOT NULL, raw_data BLOB)")
                   << QStringLiteral("CREATE TABLE sections_keyed (run_id INTEGER NOT NULL REFERENCES runs(id) ON"
                                     " DELETE CASCADE, position INTEGER NOT NULL, name TEXT NOT NULL, verdict TEXT NOT"
                                     " NULL, PRIMARY KEY (run_id, position)) WITHOUT ROWID")
                   << QStringLiteral("INSERT INTO sections_keyed SELECT run_id, position, name, verdict FROM sections")
                   << QStringLiteral("DROP TABLE sections")
                   << QStringLiteral("ALTER TABLE sections_keyed RENAME TO sections");
    }
    // Whole days' yield is kept; a part-day's few runs are read from the narrow table itself.
    // Failures are listed in time order and their bits counted from the index alone.
    statements << QStringLiteral("DROP INDEX runs_day") << QStringLiteral("DROP INDEX runs_failed")
               << QStringLiteral("CREATE INDEX runs_failed ON runs (started_utc, id, serial, static_bits, stream_bits,"
                                 " verdict) WHERE verdict = 'FAIL'")
               << YieldFiguresStatements(kind);
    return statements;
}

bool MoveLogsOut(const QSqlDatabase& db, QSqlError& error)
{
    QSqlQuery read(db);
    QSqlQuery write(db);
    read.setForwardOnly(true);
    if (!read.prepare(QStringLiteral("SELECT id, log, raw_data FROM runs WHERE id > ? ORDER BY id LIMIT %1").arg(MovePage)) ||
        !write.prepare(QStringLiteral("INSERT INTO run_logs (run_id, log, raw_data) VALUES (?, ?, ?)"))) {
        error = read.lastError().isValid() ? read.lastError() : write.lastError();
        return false;
    }
    qint64 last = 0;
    for (bool more = true; more;) {
        read.addBindValue(last);
        if (!read.exec()) {
            error = read.lastError();
            return false;
        }
        struct TRow {
            qint64 Id;
            QString Log;
            QVariant RawData;
        };
        QList<TRow> rows;
        while (read.next())
            rows.append({read.value(0).toLongLong(), read.value(1).toString(),
                          read.value(2).isNull() ? QVariant(QMetaType(QMetaType::QByteArray))
                                                 : QVariant(read.value(2).toByteArray())});
        read.finish();
        more = rows.size() == MovePage;
        for (const TRow& row : std::as_const(rows)) {
            write.addBindValue(row.Id);
            write.addBindValue(PackLog(row.Log));
            write.addBindValue(row.RawData);
            if (!write.exec()) {
                error = write.lastError();
                return false;
            }
            last = row.Id;
        }
    }
    for (const char* column : {"log", "raw_data"}) {
        QSqlQuery drop(db);
        if (!drop.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN %1").arg(QLatin1String(column)))) {
            error = drop.lastError();
            return false;
        }
    }
    return true;
}

}  // namespace records
