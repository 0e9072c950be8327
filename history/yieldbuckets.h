#pragma once

#include "yieldquery.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

namespace history {

// A bar of the yield chart: one day, ISO week or month of the store's day figures.
struct TYieldBucket {
    QString Label;  // "12-17" ("2025-12-31" in a period that crosses a year), "2026-W51" or "2026-12"
    QDate Start;  // its first day
    int FirstRuns = 0;
    int FirstPassed = 0;
    int FinalPassed = 0;
    int Runs = 0;
    QStringList DayTips;  // each day's figures, for the bar's tooltip

    // No board had its first run here: a gap in the chart, not 0 %.
    bool IsGap() const { return FirstRuns == 0; }
    double FirstPassYield() const { return IsGap() ? 0.0 : 100.0 * FirstPassed / FirstRuns; }
    double FinalYield() const { return IsGap() ? 0.0 : 100.0 * FinalPassed / FirstRuns; }
};

enum TBucketSize { bsDay, bsWeek, bsMonth };

// Days up to a month fit as days, up to half a year as weeks, beyond that as months.
constexpr int MaxDayBars = 31;
constexpr int MaxWeekBars = 180;
TBucketSize BucketSizeFor(int dayCount);

// Every day, week or month from `first` to `last`, those without runs included (as gaps);
// `first` and `last` invalid: the span of `days`.
QList<TYieldBucket> YieldBuckets(const QList<records::TDayYield>& days, QDate first = {}, QDate last = {});

// Runs by their first failing section over all `days`, the most frequent first.
QList<QPair<QString, int>> FailurePareto(const QList<records::TDayYield>& days);

}  // namespace history
