#include "yieldquery.h"

#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {

// Each run of the period with the id of its board's first board run, found once per run through
// the serial's index and kept (MATERIALIZED: the aggregates below would otherwise look it up once
// each); for a board's first run, the verdict of its latest. Only the period's runs are read.
const char* const DaysSql =
    "WITH b AS MATERIALIZED (SELECT substr(o.started_utc, 1, 10) AS day, o.id, o.kind, o.verdict, o.serial, o.fifo,"
    "   CASE WHEN o.kind <> 'single' AND o.serial <> '' THEN (SELECT f.id FROM runs f WHERE f.serial = o.serial"
    "     AND f.kind <> 'single' ORDER BY f.started_utc, f.id LIMIT 1) END AS first_id"
    "   FROM runs o%1),"
    " r AS (SELECT day, id, kind, verdict, serial, fifo, first_id,"
    "   CASE WHEN first_id = id THEN (SELECT l.verdict FROM runs l WHERE l.serial = b.serial AND l.kind <> 'single'"
    "     ORDER BY l.started_utc DESC, l.id DESC LIMIT 1) END AS latest_verdict FROM b)"
    " SELECT day, COUNT(*),"
    " SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN kind = 'single' THEN 1 ELSE 0 END),"
    " COUNT(DISTINCT CASE WHEN kind <> 'single' AND serial <> '' THEN serial END),"
    " SUM(CASE WHEN first_id = id THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first_id = id AND verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN latest_verdict = 'PASS' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN first_id <> id THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN kind <> 'single' AND verdict = 'PASS' AND fifo = 'mismatch' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN kind <> 'single' AND serial = '' THEN 1 ELSE 0 END),"
    " SUM(CASE WHEN kind <> 'single' AND serial = '' AND verdict = 'PASS' THEN 1 ELSE 0 END)"
    " FROM r GROUP BY day ORDER BY day";

const char* const FailuresSql =
    "SELECT substr(started_utc, 1, 10), COALESCE(NULLIF(first_failure, ''), '(none)'), COUNT(*) FROM runs"
    " WHERE verdict = 'FAIL'%1 GROUP BY substr(started_utc, 1, 10), COALESCE(NULLIF(first_failure, ''), '(none)')"
    " ORDER BY 1, MIN(started_utc), 2";

bool Run(QSqlQuery& query, const QString& sql, const QVariantList& values, QSqlError& error)
{
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    error = query.lastError();
    return false;
}

}  // namespace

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

bool ReadYield(const QSqlDatabase& db, const THistoryFilter& filter, QList<TDayYield>& days, QSqlError& error)
{
    days.clear();
    QVariantList values;
    QString range = TimeTerms(filter, values);
    QSqlQuery query(db);
    if (!Run(query, QString::fromLatin1(DaysSql).arg(range.isEmpty() ? QString() : QStringLiteral(" WHERE ") + range),
             values, error))
        return false;
    while (query.next()) {
        TDayYield day;
        day.Day = query.value(0).toString();
        int* const counts[] = {&day.Runs,        &day.Passes,      &day.SingleTests, &day.Boards,
                               &day.FirstRuns,   &day.FirstPassed, &day.FinalPassed, &day.Retests,
                               &day.FifoWarnings, &day.Unserialised, &day.UnserialisedPasses};
        for (int i = 0; i < int(std::size(counts)); ++i)
            *counts[i] = query.value(i + 1).toInt();
        days.append(day);
    }

    QSqlQuery failures(db);
    if (!Run(failures, QString::fromLatin1(FailuresSql).arg(range.isEmpty() ? QString() : QStringLiteral(" AND ") + range),
             values, error))
        return false;
    int next = 0;
    while (failures.next()) {
        QString day = failures.value(0).toString();
        while (next < days.size() && days[next].Day < day)
            ++next;
        if (next < days.size() && days[next].Day == day)
            days[next].FailuresBySection.append({failures.value(1).toString(), failures.value(2).toInt()});
    }
    return true;
}

}  // namespace records
