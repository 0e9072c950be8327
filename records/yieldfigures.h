#pragma once

#include "databasekind.h"
#include "runrecord.h"
#include "yieldquery.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

namespace records {

// A whole day's yield figures, kept as runs are stored, so that a year's yield reads one row a day
// instead of every run: `boards` holds each serial's first and latest board run, `yield_days` the
// counts of TDayYield by the day they belong to, `yield_failures` the failures by first failing
// section. Their definitions are those of ReadYield over runs.

// Creates the tables and fills them from the runs already stored; SQL only.
QStringList YieldFiguresStatements(const TDatabaseKind& kind);

// Counts the newly stored run `id` in, inside the caller's transaction.
bool CountIntoYield(const QSqlDatabase& db, const TRunRecord& record, qint64 id, QSqlError& error);

// The kept days from `fromDay` up to, not including, `toDay` (yyyy-MM-dd; "" for no bound), with
// their failures by section.
bool ReadKeptDays(const QSqlDatabase& db, const QString& fromDay, const QString& toDay, QList<TDayYield>& days,
                  QSqlError& error);

}  // namespace records
