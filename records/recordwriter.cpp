/*
 * Writes runs with their logs, sections and yield counts in one transaction. SaveAll begins it,
 * hands each record to Insert and rolls everything back at the first failure. New ids are held
 * aside and reach the records only after a commit, while the uuid, outcome, attempt and alarm are
 * set on the record as Insert goes and stay there after a rollback. Errors are left on the
 * connection, and the outcome of a failure is derived from them.
 */
#include "recordwriter.h"

#include "boardqueries.h"
#include "gzipdata.h"
#include "logcodec.h"
#include "recordcolumns.h"
#include "storeconnection.h"
#include "yieldfigures.h"

#include <QUuid>

namespace records {

namespace {

const char* const SectionPassed = "PASS";
const char* const SectionFailed = "FAIL";

}  // namespace

TSaveOutcome TRecordWriter::SaveAll(QList<TRunRecord>& records, int alarmBoards, bool keep)
{
    QSqlDatabase db = connection_.Database();
    const TDatabaseKind& kind = connection_.Kind();
    const QString what = QStringLiteral("cannot write to %1").arg(connection_.Address().Display());
    QSqlError error;
    if (!kind.BeginWrite(db, error)) {
        connection_.Fail(what, error);
        return Failed();
    }
    QList<qint64> ids;
    ids.reserve(records.size());
    for (TRunRecord& record : records) {
        // Each record has the whole limit: a batch is as long as its caller makes it.
        connection_.Rearm(kind.CallLimit());
        qint64 id = 0;
        if (!Insert(db, record, alarmBoards, what, id)) {
            kind.EndWrite(db, false);
            return Failed();
        }
        ids.append(id);
    }
    // For a trial, a rollback that works is the success: Stored then means the store would have
    // taken the records, and their ids stay as they were.
    if (!keep) {
        if (error = kind.EndWrite(db, false); error.isValid()) {
            connection_.Fail(what, error);
            return Failed();
        }
        return TSaveOutcome::Stored;
    }
    if (error = kind.EndWrite(db, true); error.isValid()) {
        connection_.Fail(what, error);
        // The commit's error is already on the connection; this only ends the transaction, and its
        // own result is dropped.
        kind.EndWrite(db, false);
        return Failed();
    }
    for (int i = 0; i < records.size(); ++i)
        records[i].Id = ids[i];
    return TSaveOutcome::Stored;
}

TSaveOutcome TRecordWriter::Failed() const
{
    // Reads what the last error left on the connection, so the error has to be recorded before
    // this is called.
    return connection_.RefusedValues() ? TSaveOutcome::Refused : TSaveOutcome::StoreUnavailable;
}

// One record inside the caller's transaction; the caller rolls back on false.
bool TRecordWriter::Insert(QSqlDatabase& db, TRunRecord& record, int alarmBoards, const QString& what, qint64& id)
{
    // The uuid is what finds a run that is already stored. It is set on the caller's record, so a
    // later try with that record carries the same one.
    if (record.Uuid.isEmpty())
        record.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (record.Outcome.isEmpty())
        record.Outcome = record.InferredOutcome();
    QSqlError queryError;
    QString alarm;
    int attempt = 0;
    // The attempt is worked out anew on each write, but an alarm the record already carries is
    // kept and not looked up again.
    if (!AttemptOf(db, record, attempt, queryError) ||
        (record.FixtureAlarm.isEmpty() && !FixtureAlarmOf(db, record, alarmBoards, alarm, queryError)))
        return connection_.Fail(what, queryError);
    record.Attempt = attempt;
    if (record.FixtureAlarm.isEmpty())
        record.FixtureAlarm = alarm;
    // A record already stored (a move-in that was interrupted, two stations moving the same
    // waiting record) is left as it is, sections and all.
    QSqlQuery run(db);
    if (!connection_.Exec(run, InsertRunSql(), WrittenValues(record), what))
        return false;
    // The insert gives back a row with the new id only when it added the run; no row means the
    // uuid was there before.
    const bool fresh = run.next();
    if (fresh)
        id = run.value(0).toLongLong();
    run.finish();
    if (!fresh) {
        QSqlQuery stored(db);
        if (!connection_.Exec(stored, QStringLiteral("SELECT id FROM runs WHERE run_uuid = ?"), {record.Uuid}, what))
            return false;
        if (!stored.next())
            return connection_.Fail(what + QStringLiteral(": the run vanished"));
        id = stored.value(0).toLongLong();
        // Leaves before the log, the sections and the yield, so a run offered twice is counted
        // once.
        return true;
    }
    QSqlQuery logs(db);
    if (!connection_.Exec(logs, QStringLiteral("INSERT INTO run_logs (run_id, log, raw_data) VALUES (?, ?, ?)"),
            {id, PackLog(record.Log),
             record.RawData.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(AsGzip(record.RawData))},
            what))
        return false;
    for (int i = 0; i < record.Sections.size(); ++i) {
        QSqlQuery section(db);
        if (!connection_.Exec(section,
                QStringLiteral("INSERT INTO sections (run_id, position, name, verdict) VALUES (?, ?, ?, ?)"),
                {id, i, record.Sections[i].Name, record.Sections[i].Failed ? SectionFailed : SectionPassed}, what))
            return false;
    }
    QSqlError yieldError;
    // Counted in the run's own transaction, so that a rollback takes the count back too.
    if (!CountIntoYield(db, record, id, yieldError))
        return connection_.Fail(what, yieldError);
    return true;
}

}  // namespace records
