#pragma once

#include "historyfilter.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace records {

// One day's runs and boards. A board is a serial number; a board run is a full or old-board
// run (a single test is a diagnosis, not a board's pass through the line).
struct TDayYield {
    QString Day;  // yyyy-MM-dd, UTC
    int Runs = 0;  // every run, single tests included
    int Passes = 0;
    int SingleTests = 0;
    int Boards = 0;  // boards with a board run that day
    int FirstRuns = 0;  // boards whose first board run fell that day
    int FirstPassed = 0;  // of those, the ones whose first run passed
    int FinalPassed = 0;  // of those, the ones whose latest board run passed
    int Retests = 0;  // board runs that were not their board's first
    int FifoWarnings = 0;  // board runs that passed with a FIFO warning
    int Unserialised = 0;  // board runs without a serial, in none of the board figures
    int UnserialisedPasses = 0;
    int Aborted = 0;  // runs stopped by the operator or a signal: no attempt of their board
    int Errors = 0;  // runs the fixture kept from completing: no attempt of their board either
    QList<QPair<QString, int>> FailuresBySection;  // first failing section and how many runs
    QList<QPair<QString, int>> ErrorsByCause;  // the fixture's fault and how many runs

    double FirstPassYield() const { return FirstRuns ? 100.0 * FirstPassed / FirstRuns : 0.0; }
    double FinalYield() const { return FirstRuns ? 100.0 * FinalPassed / FirstRuns : 0.0; }
};

// The terms of `filter`'s time range ("" when it has none), its values appended to `values`.
QString TimeTerms(const THistoryFilter& filter, QVariantList& values);

// The query that counts the days of the runs that `where` (" WHERE ..." or "") picks.
QString DaysQuery(const QString& where, bool outcomes = true);

// Adds the rows of `counts` (day, name, runs; by day) to the list `into` of the days they fall
// on, which are in day order too.
bool AttachCounts(QSqlQuery& counts, QList<QPair<QString, int>> TDayYield::*into, QList<TDayYield>& days,
                  QSqlError& error);

// The days of `filter`'s time range that have runs, oldest first, counted by the database.
bool ReadYield(const QSqlDatabase& db, const THistoryFilter& filter, QList<TDayYield>& days, QSqlError& error);

}  // namespace records
