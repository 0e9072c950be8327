/*
 * Answers a yield question for any time range by splitting it at UTC midnights. ReadYield takes
 * the whole days from the kept figures through ReadKeptDays and counts the part-days at the ends
 * with ReadFromRuns, then joins the pieces in day order. DaysQuery holds the definition of the
 * figures, and the filling of the kept tables uses it too, so both sources mean the same by a
 * count. AttachCounts hangs failures and errors on days already read, which is why the days are
 * fetched first.
 */
#include "yieldquery.h"

#include "preparedquery.h"

#include "recordjson.h"
#include "yieldfigures.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {

// Each run of the period with the id of its board's first board run, found once per run through
// the serial's index and kept (MATERIALIZED: the aggregates below would otherwise look it up once
// each); for a board's first run, the verdict of its latest. Only the period's runs are read.
const char* const DaysSql =
    "WITH b AS MATERIALIZED (SELECT substr(o.started_utc, 1, 10) AS day, o.id, o.kind, o.verdict, o.outcome, o.serial,"
    "   o.fifo,"
    "   CASE WHEN o.kind <> 'single' AND o.outcome IN ('pass', 'fail') THEN 1 ELSE 0 END AS board_run,"
    "   CASE WHEN o.kind <> 'single' AND o.outcome IN ('pass', 'fail') AND o.serial <> '' THEN (SELECT f.id FROM runs f"
    "     WHERE f.serial = o.serial AND f.kind <> 'single' AND f.outcome IN ('pass', 'fail') ORDER BY f.started_utc, f.id LIMIT 1)"
    "   END AS first_id"
    "   FROM runs o%1),"
    " r AS (SELECT day, id, kind, verdict, outcome, serial, fifo, board_run, first_id,"
    "   CASE WHEN first_id = id THEN (SELECT l.verdict FROM runs l WHERE l.serial = b.serial AND l.kind <> 'single'"
    "     AND l.outcome IN ('pass', 'fail')"
    "     ORDER BY l.started_utc DESC, l.id DESC LIMIT 1) END AS latest_verdict FROM b)"
    " SELECT day, COUNT(*),"
    " SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN kind = 'single' THEN 1 ELSE 0 END),"
    " COUNT(DISTINCT CASE WHEN board_run = 1 AND serial <> '' THEN serial END),"
    " SUM(CASE WHEN first_id = id THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first_id = id AND verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN latest_verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first_id <> id THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN board_run = 1 AND verdict = 'PASS' AND fifo = 'mismatch' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN board_run = 1 AND serial = '' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN board_run = 1 AND serial = '' AND verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN outcome = 'aborted' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN outcome = 'error' THEN 1 ELSE 0 END)"
    " FROM r GROUP BY day ORDER BY day";

// Sorted by day for AttachCounts, then by each section's earliest failure that day, with the name
// settling ties. A null or empty section is grouped as '(none)'.
const char* const FailuresSql =
    "SELECT substr(started_utc, 1, 10), COALESCE(NULLIF(first_failure, ''), '(none)'), COUNT(*) FROM runs"
    " WHERE verdict = 'FAIL' AND outcome = 'fail'%1 GROUP BY substr(started_utc, 1, 10), COALESCE(NULLIF(first_failure, ''), '(none)')"
    " ORDER BY 1, MIN(started_utc), 2";

const char* const ErrorsSql =
    "SELECT substr(started_utc, 1, 10), COALESCE(NULLIF(error_cause, ''), '(unknown)'), COUNT(*) FROM runs"
    " WHERE outcome = 'error'%1 GROUP BY substr(started_utc, 1, 10), COALESCE(NULLIF(error_cause, ''), '(unknown)')"
    " ORDER BY 1, MIN(started_utc), 2";

}  // namespace

// The range includes Since and excludes Until, so adjoining ranges share no run. The values are
// appended in the order of the question marks and must be bound in that order.
QString TimeTerms(const THistoryFilter& filter, QVariantList& values)
{
    QStringList terms;
    if (filter.Since.isValid()) {
        terms << QStringLiteral("started_utc >= ?");
        values << filter.Since.toUTC().toString(Qt::ISODateWithMs);
    }
    if (filter.Until.isValid()) {
        terms << QStringLiteral("started_utc < ?");
        values << filter.Until.toUTC().toString(Qt::ISODateWithMs);
    }
    return terms.join(QStringLiteral(" AND "));
}

namespace {

// The days of a range counted from its runs: each run's board looked up among all runs.
bool ReadFromRuns(const QSqlDatabase& db, const THistoryFilter& filter, QList<TDayYield>& days, QSqlError& error)
{
    days.clear();
    QVariantList values;
    // Each of the three queries takes the range once, so the one list of values fits them all.
    QString range = TimeTerms(filter, values);
    QSqlQuery query(db);
    if (!ExecPrepared(query, DaysQuery(range.isEmpty() ? QString() : QStringLiteral(" WHERE ") + range), values, error))
        return false;
    while (query.next()) {
        TDayYield day;
        day.Day = query.value(0).toString();
        // These follow the select list of DaysSql after its day column; swapping two entries would
        // swap their figures without an error.
        int* const counts[] = {&day.Runs,        &day.Passes,      &day.SingleTests, &day.Boards,
                               &day.FirstRuns,   &day.FirstPassed, &day.FinalPassed, &day.Retests,
                               &day.FifoWarnings, &day.Unserialised, &day.UnserialisedPasses, &day.Aborted,
                               &day.Errors};
        for (int i = 0; i < int(std::size(counts)); ++i)
            *counts[i] = query.value(i + 1).toInt();
        days.append(day);
    }

    // The failure and error queries already have a WHERE, so the range joins them as a further
    // term.
    const QString andRange = range.isEmpty() ? QString() : QStringLiteral(" AND ") + range;
    // One result at a time: PostgreSQL's driver keeps only the latest query's.
    QSqlQuery failures(db);
    if (!ExecPrepared(failures, QString::fromLatin1(FailuresSql).arg(andRange), values, error) ||
        !AttachCounts(failures, &TDayYield::FailuresBySection, days, error))
        return false;
    QSqlQuery errors(db);
    return ExecPrepared(errors, QString::fromLatin1(ErrorsSql).arg(andRange), values, error) &&
           AttachCounts(errors, &TDayYield::ErrorsByCause, days, error);
}

QDateTime Midnight(const QString& day) { return FromUtcText(day + QStringLiteral("T00:00:00.000Z")); }

// `more` is a reference, so it shows the rows filled by the reader called in the `ok` argument,
// whichever argument is evaluated first. Rows are added even when `ok` is false, so after a
// failure `days` may hold part of the answer.
bool Append(bool ok, QList<TDayYield>& days, const QList<TDayYield>& more)
{
    days << more;
    return ok;
}

}  // namespace

QString DaysQuery(const QString& where, bool outcomes)
{
    QString sql = QString::fromLatin1(DaysSql).arg(where);
    // Before runs had an outcome every stored run tested its board.
    if (!outcomes) {
        // The alias is matched as any one letter because the term occurs for o, f and l alike.
        sql.remove(QRegularExpression(QStringLiteral(" AND [a-z]\\.outcome IN \\('pass', 'fail'\\)")));
        // The outer parts of the query still name `outcome`, so a constant takes the column's
        // place. The trailing comma confines the change to the select list.
        sql.replace(QStringLiteral("o.outcome,"), QStringLiteral("'' AS outcome,"));
    }
    return sql;
}

// Whole days come from the figures kept as runs were stored; the part-days at either end of the
// range, at most one day's runs each, are counted from their runs.
bool AttachCounts(QSqlQuery& counts, QList<QPair<QString, int>> TDayYield::*into, QList<TDayYield>& days,
                  QSqlError& error)
{
    // Both sides are in day order, so `next` moves forward only and one pass is enough. With days
    // Monday and Wednesday, a row for Tuesday moves `next` to Wednesday, matches nothing and is
    // dropped; Wednesday's rows then all find their day, as `next` stays on it.
    int next = 0;
    while (counts.next()) {
        QString day = counts.value(0).toString();
        while (next < days.size() && days[next].Day < day)
            ++next;
        if (next < days.size() && days[next].Day == day)
            (days[next].*into).append({counts.value(1).toString(), counts.value(2).toInt()});
    }
    // next() returns false at the end of the rows and on an error alike; lastError() tells them
    // apart.
    if (!counts.lastError().isValid())
        return true;
    error = counts.lastError();
    return false;
}

bool ReadYield(const QSqlDatabase& db, const THistoryFilter& filter, QList<TDayYield>& days, QSqlError& error)
{
    days.clear();
    const QString since = filter.Since.isValid() ? UtcText(filter.Since) : QString();
    const QString until = filter.Until.isValid() ? UtcText(filter.Until) : QString();
    QString wholeFrom;
    // The first midnight at or after Since: Monday 00:00 gives Monday, Monday 08:30 gives Tuesday.
    if (!since.isEmpty())
        wholeFrom = Midnight(since.left(10)) == filter.Since ? since.left(10)
                                                              : UtcText(Midnight(since.left(10)).addDays(1)).left(10);
    // The day Until falls in, which the kept days exclude: Thursday 15:00 takes them up to
    // Wednesday. Without an Until this is empty, which ReadKeptDays reads as no bound.
    const QString wholeTo = until.left(10);
    // No whole day lies inside the range. Monday 08:30 to 15:00 gives Tuesday and Monday here, and
    // a head running to Tuesday's midnight would pass Until, so the range is counted from its runs
    // in one go.
    if (!wholeFrom.isEmpty() && !wholeTo.isEmpty() && wholeFrom >= wholeTo)
        return ReadFromRuns(db, filter, days, error);
    // Reused for each piece; both readers clear it first, so no piece is added twice.
    QList<TDayYield> part;
    if (!since.isEmpty() && filter.Since < Midnight(wholeFrom)) {
        THistoryFilter head = filter;
        head.Until = Midnight(wholeFrom);
        if (!Append(ReadFromRuns(db, head, part, error), days, part))
            return false;
    }
    if (!Append(ReadKeptDays(db, wholeFrom, wholeTo, part, error), days, part))
        return false;
    // An Until at midnight leaves no tail. Otherwise the tail starts where the kept days stop, so
    // a day appears once and the list stays oldest first.
    if (!until.isEmpty() && Midnight(wholeTo) < filter.Until) {
        THistoryFilter tail = filter;
        tail.Since = Midnight(wholeTo);
        if (!Append(ReadFromRuns(db, tail, part, error), days, part))
            return false;
    }
    return true;
}

}  // namespace records
