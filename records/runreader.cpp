#include "runreader.h"

#include "historysql.h"
#include "logcodec.h"
#include "recordcolumns.h"
#include "serverwatch.h"
#include "storeconnection.h"

#include <QHash>

#include <optional>

namespace records {

namespace {

const char* const SectionFailed = "FAIL";
// Sections are read for this many runs at a time, by their ids.
constexpr int SectionBatch = 500;
// Runs a streamed read holds at once.
constexpr int StreamPage = 500;
// Rows of a sorted streamed read within one call's time limit.
constexpr int EachRunStretch = 10000;

const QString HistoryError = QStringLiteral("cannot read the history");

}  // namespace

bool TRunReader::History(const THistoryFilter& filter, QList<TRunRecord>& runs)
{
    QVariantList values;
    const QString sql = HistorySql(filter, values);
    if (sql.isEmpty())
        return true;
    QSqlQuery query(connection_.Database());
    if (!connection_.Exec(query, sql, values, HistoryError))
        return false;
    while (query.next())
        runs.append(RecordFromRow(query));
    return LoadSections(runs);
}

bool TRunReader::EachRun(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take)
{
    if (!AsPicked(filter))
        return EachRunSorted(filter, take);
    int left = filter.Last > 0 ? filter.Last : -1;
    static const int StartedColumn = ReadColumnIndex("started_utc");
    QString lastStarted;
    qint64 lastId = 0;
    while (left != 0) {
        TWatchedCall watched(connection_.Watch(), connection_.ServerSocket(), connection_.Kind().CallLimit());
        const int page = left > 0 ? std::min(left, StreamPage) : StreamPage;
        QVariantList values;
        const QString sql = PageSql(filter, lastStarted, lastId, page, values);
        QSqlQuery query(connection_.Database());
        if (!connection_.Exec(query, sql, values, HistoryError))
            return false;
        QList<TRunRecord> runs;
        while (query.next()) {
            runs.append(RecordFromRow(query));
            lastStarted = query.value(StartedColumn).toString();
            lastId = runs.back().Id;
        }
        query.finish();
        if (!LoadSections(runs))
            return false;
        for (const TRunRecord& run : std::as_const(runs))
            if (!take(run))
                return true;
        if (left > 0)
            left -= int(runs.size());
        if (runs.size() < page)
            break;
    }
    return true;
}

// In an order other than the one the runs are picked in, which has no index to page by: one
// query read as it comes, the first failing section from the run's own column.
bool TRunReader::EachRunSorted(const THistoryFilter& filter, const std::function<bool(const TRunRecord&)>& take)
{
    QVariantList values;
    const QString sql = HistorySql(filter, values, true);
    if (sql.isEmpty())
        return true;
    // The bound is on each stretch of rows, not on the whole: a year of runs takes longer.
    const auto limit = connection_.Kind().CallLimit();
    std::optional<TWatchedCall> watched(std::in_place, connection_.Watch(), connection_.ServerSocket(), limit);
    QSqlQuery query(connection_.Database());
    if (!connection_.Exec(query, sql, values, HistoryError))
        return false;
    const int firstFailureColumn = ReadColumnCount();
    for (qint64 row = 1; query.next(); ++row) {
        TRunRecord record = RecordFromRow(query);
        const QString firstFailure = query.value(firstFailureColumn).toString();
        if (!firstFailure.isEmpty())
            record.Sections.append({firstFailure, true});
        if (!take(record))
            return true;
        if (row % EachRunStretch == 0) {
            watched.reset();
            watched.emplace(connection_.Watch(), connection_.ServerSocket(), limit);
        }
    }
    if (query.lastError().isValid())
        return connection_.Fail(HistoryError, query.lastError());
    return true;
}

bool TRunReader::CountRuns(const THistoryFilter& filter, qint64& count)
{
    QVariantList values;
    QSqlQuery query(connection_.Database());
    const QString sql = QStringLiteral("SELECT count(*) FROM runs") + WhereClause(filter, values);
    if (!connection_.Exec(query, sql, values, QStringLiteral("cannot count the runs")))
        return false;
    if (query.next())
        count = query.value(0).toLongLong();
    if (filter.Last > 0)
        count = std::min<qint64>(count, filter.Last);
    return true;
}

// By the runs' own ids: a board's runs or a month's failures may lie far apart.
bool TRunReader::LoadSections(QList<TRunRecord>& runs)
{
    QHash<qint64, int> indexOf;
    for (int i = 0; i < runs.size(); ++i)
        indexOf.insert(runs[i].Id, i);
    for (int first = 0; first < runs.size(); first += SectionBatch) {
        // Each batch is one wait on the server, and has the whole bound: a long list that the
        // program is still reading is no sign of a server that stopped answering.
        connection_.Rearm(connection_.Kind().CallLimit());
        const int count = std::min<int>(SectionBatch, int(runs.size()) - first);
        QVariantList ids;
        for (int i = first; i < first + count; ++i)
            ids << runs[i].Id;
        const QString sql = QStringLiteral("SELECT run_id, name, verdict FROM sections WHERE run_id IN (%1)"
                                           " ORDER BY run_id, position")
                                .arg(QStringList(count, QStringLiteral("?")).join(','));
        QSqlQuery query(connection_.Database());
        if (!connection_.Exec(query, sql, ids, QStringLiteral("cannot read the sections of runs")))
            return false;
        while (query.next()) {
            auto found = indexOf.constFind(query.value(0).toLongLong());
            if (found != indexOf.constEnd())
                runs[*found].Sections.append({query.value(1).toString(), query.value(2).toString() == SectionFailed});
        }
    }
    return true;
}

bool TRunReader::Run(qint64 id, TRunRecord& record)
{
    QSqlQuery query(connection_.Database());
    const QString sql = QStringLiteral("SELECT %1, log, raw_data FROM runs LEFT JOIN run_logs ON run_id = id WHERE id = ?")
                            .arg(ReadColumnList());
    if (!connection_.Exec(query, sql, {id}, QStringLiteral("cannot read run %1").arg(id)))
        return false;
    if (!query.next())
        return connection_.Fail(QStringLiteral("there is no run %1").arg(id));
    record = RecordFromRow(query);
    const int logColumn = ReadColumnCount();
    if (!UnpackLog(query.value(logColumn).toByteArray(), record.Log))
        return connection_.Fail(QStringLiteral("run %1's log cannot be read: it is damaged").arg(id));
    record.RawData = query.value(logColumn + 1).toByteArray();
    QList<TRunRecord> one{record};
    if (!LoadSections(one))
        return false;
    record = one.front();
    return true;
}

bool TRunReader::LatestRunId(qint64& id)
{
    QSqlQuery query(connection_.Database());
    if (!connection_.Exec(query, QStringLiteral("SELECT max(id) FROM runs"), {}, QStringLiteral("cannot read the latest run")))
        return false;
    if (query.next())
        id = query.value(0).toLongLong();
    return true;
}

}  // namespace records
