#include "historysql.h"

#include "recordcolumns.h"
#include "yieldquery.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace records {

// The WHERE clause of a filter, and its values in order.
QString WhereClause(const THistoryFilter& filter, QVariantList& values)
{
    QStringList terms;
    // Written as the partial indexes are, so that the database uses them.
    if (filter.FailuresOnly)
        terms << QStringLiteral("verdict = 'FAIL'");
    if (filter.WarningsOnly)
        terms << QStringLiteral("verdict = 'PASS' AND fifo = 'mismatch'");
    if (!filter.Serial.isEmpty()) {
        terms << QStringLiteral("serial = ?");
        values << filter.Serial;
    }
    QString range = TimeTerms(filter, values);
    if (!range.isEmpty())
        terms << range;
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// The ORDER BY terms of an order other than Picked: a fixed list, never text from outside, ties
// broken by start and id in the same direction so that pages do not overlap.
QString OrderTerms(TRunOrder order, bool descending)
{
    QStringList keys;
    switch (order) {
    case TRunOrder::Picked:
    case TRunOrder::Started: break;
    case TRunOrder::Id: break;
    case TRunOrder::Serial: keys << QStringLiteral("serial"); break;
    case TRunOrder::Attempt: keys << QStringLiteral("attempt"); break;
    case TRunOrder::Boards: keys << QStringLiteral("ref_slot") << QStringLiteral("test_slot"); break;
    case TRunOrder::Kind: keys << QStringLiteral("kind") << QStringLiteral("single_test%1"); break;
    case TRunOrder::Clock: keys << QStringLiteral("clock_mhz"); break;
    case TRunOrder::Verdict: keys << QStringLiteral("verdict") << QStringLiteral("fifo"); break;
    case TRunOrder::FirstFailure: keys << QStringLiteral("first_failure%1"); break;
    case TRunOrder::Host: keys << QStringLiteral("host"); break;
    }
    // An id is unique: ties need no breaking, and the primary key serves the order alone.
    if (order != TRunOrder::Id)
        keys << QStringLiteral("started_utc");
    keys << QStringLiteral("id");
    // A nullable key's NULLs where SQLite puts them, on PostgreSQL too.
    for (QString& key : keys)
        key = key.contains(QStringLiteral("%1"))
                  ? key.arg(descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"))
                  : key + (descending ? QStringLiteral(" DESC") : QString());
    return QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
}

// Sorted by start the way they were picked, the set needs no second sort.
bool AsPicked(const THistoryFilter& filter)
{
    return filter.Order == TRunOrder::Picked ||
           (filter.Order == TRunOrder::Started && filter.Descending != filter.OldestFirst);
}

// The history query of `filter` and its values; "" when the page lies beyond the set. An order
// other than Picked sorts the picked set in a subquery, unless the set is every run of the filter.
QString HistorySql(const THistoryFilter& filter, QVariantList& values, bool firstFailure)
{
    const QString columns = ReadColumnList() + (firstFailure ? QStringLiteral(", first_failure") : QString());
    const QString picked = filter.OldestFirst ? QStringLiteral(" ORDER BY started_utc, id")
                                              : QStringLiteral(" ORDER BY started_utc DESC, id DESC");
    qint64 offset = std::max<qint64>(0, filter.Offset);
    qint64 limit = filter.Rows > 0 ? filter.Rows : -1;
    QString sql;
    if (AsPicked(filter)) {
        if (filter.Last > 0) {
            if (offset >= filter.Last)
                return {};
            limit = limit < 0 ? filter.Last - offset : std::min<qint64>(limit, filter.Last - offset);
        }
        sql = QStringLiteral("SELECT %1 FROM runs").arg(columns) + WhereClause(filter, values) + picked;
    } else if (filter.Last > 0) {
        sql = QStringLiteral("SELECT %1 FROM (SELECT %2, first_failure FROM runs").arg(columns, ReadColumnList()) +
              WhereClause(filter, values) + picked + QStringLiteral(" LIMIT ?) AS picked") +
              OrderTerms(filter.Order, filter.Descending);
        values << filter.Last;
    } else {
        sql = QStringLiteral("SELECT %1 FROM runs").arg(columns) + WhereClause(filter, values) +
              OrderTerms(filter.Order, filter.Descending);
    }
    if (limit < 0 && offset == 0)
        return sql;
    // Both back ends take a limit beyond any count as none.
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    values << (limit < 0 ? std::numeric_limits<qint64>::max() : limit) << offset;
    return sql;
}

QString PageSql(const THistoryFilter& filter, const QString& lastStarted, qint64 lastId, int rows, QVariantList& values)
{
    QString where = WhereClause(filter, values);
    if (!lastStarted.isNull()) {
        // Each page starts after the last run handed on, by the order's own index: no page costs
        // more than the first.
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                 (filter.OldestFirst ? QStringLiteral("started_utc >= ? AND (started_utc > ? OR id > ?)")
                                     : QStringLiteral("started_utc <= ? AND (started_utc < ? OR id < ?)"));
        values << lastStarted << lastStarted << lastId;
    }
    const QString order = filter.OldestFirst ? QStringLiteral(" ORDER BY started_utc, id")
                                             : QStringLiteral(" ORDER BY started_utc DESC, id DESC");
    return QStringLiteral("SELECT %1 FROM runs").arg(ReadColumnList()) + where + order +
           QStringLiteral(" LIMIT %1").arg(rows);
}

}  // namespace records
