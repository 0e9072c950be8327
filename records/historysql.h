#pragma once

#include "historyfilter.h"

#include <QString>
#include <QVariantList>

namespace records {

// The SQL of the history's reads, built from a filter alone; values are appended in the order of
// their placeholders.

// " WHERE ..." of `filter`'s runs, or "".
QString WhereClause(const THistoryFilter& filter, QVariantList& values);
// " ORDER BY ..." of an order other than Picked: a fixed list, never text from outside.
QString OrderTerms(TRunOrder order, bool descending);
// Sorted by start the way they were picked, the set needs no second sort.
bool AsPicked(const THistoryFilter& filter);
// The history query of `filter`; "" when the page lies beyond the set. With `firstFailure` the
// run's first failing section follows the read columns.
QString HistorySql(const THistoryFilter& filter, QVariantList& values, bool firstFailure = false);
// One page of `rows` runs in the picking order, after the run (`lastStarted`, `lastId`) that
// ended the page before; the first page when `lastStarted` is null.
QString PageSql(const THistoryFilter& filter, const QString& lastStarted, qint64 lastId, int rows,
                QVariantList& values);

}  // namespace records
