/*
 * Groups the store's day figures into the bars of the yield chart and adds up failures by section.
 * The number of days in the period picks the bar size, and each date's label then decides which
 * bucket it falls in. Both results are built afresh from the days passed in, with no state kept
 * between calls.
 */
#include "yieldbuckets.h"

#include "historyreport.h"

#include <QHash>

#include <algorithm>

namespace history {

namespace {

QString BucketLabel(QDate day, TBucketSize size, bool crossesYear)
{
    switch (size) {
    case bsDay:
        return day.toString(crossesYear ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd"));
    case bsWeek: {
        // The ISO week's year can differ from the date's: 2027-01-01 gives "2026-W53".
        int year = 0;
        int week = day.weekNumber(&year);
        return QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QLatin1Char('0'));
    }
    case bsMonth:
        return day.toString(QStringLiteral("yyyy-MM"));
    }
    return {};
}

}  // namespace

TBucketSize BucketSizeFor(int dayCount)
{
    if (dayCount <= MaxDayBars)
        return bsDay;
    return dayCount <= MaxWeekBars ? bsWeek : bsMonth;
}

QList<TYieldBucket> YieldBuckets(const QList<records::TDayYield>& days, QDate first, QDate last)
{
    // Points into `days`, which must stay unchanged while this is used; of two records for one
    // date the later wins.
    QHash<QDate, const records::TDayYield*> byDay;
    for (const records::TDayYield& day : days) {
        QDate date = QDate::fromString(day.Day, Qt::ISODate);
        if (!date.isValid())
            continue;
        byDay.insert(date, &day);
        // A record outside a given period widens it, too.
        if (!first.isValid() || date < first)
            first = date;
        if (!last.isValid() || date > last)
            last = date;
    }
    QList<TYieldBucket> buckets;
    if (!first.isValid() || !last.isValid() || last < first)
        return buckets;
    // Both ends count: 1 to 31 March is 30 days apart, so 31 days, still shown as days.
    TBucketSize size = BucketSizeFor(int(first.daysTo(last)) + 1);
    for (QDate date = first; date <= last; date = date.addDays(1)) {
        QString label = BucketLabel(date, size, first.year() != last.year());
        // Dates only ascend, so comparing with the last bucket's label is enough. A period
        // starting midweek has its first bucket start that day, not on Monday.
        if (buckets.isEmpty() || buckets.back().Label != label) {
            buckets.append(TYieldBucket());
            buckets.back().Label = label;
            buckets.back().Start = date;
        }
        const records::TDayYield* day = byDay.value(date);
        // The bucket already exists, so a date without a record still leaves its gap.
        if (!day)
            continue;
        TYieldBucket& bucket = buckets.back();
        bucket.FirstRuns += day->FirstRuns;
        bucket.FirstPassed += day->FirstPassed;
        bucket.FinalPassed += day->FinalPassed;
        bucket.Runs += day->Runs;
        bucket.DayTips << DayYieldTip(*day);
    }
    return buckets;
}

QList<QPair<QString, int>> FailurePareto(const QList<records::TDayYield>& days)
{
    QList<QPair<QString, int>> counts;
    for (const records::TDayYield& day : days) {
        for (const QPair<QString, int>& failure : day.FailuresBySection) {
            // Sections are appended as they first appear: A 1, then B 2 and A 1, gives A 2, B 2,
            // and the sort keeps A ahead.
            auto found = std::find_if(counts.begin(), counts.end(),
                                      [&](const QPair<QString, int>& count) { return count.first == failure.first; });
            if (found == counts.end())
                counts.append(failure);
            else
                found->second += failure.second;
        }
    }
    // Equal counts keep the order in which their sections first failed.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const QPair<QString, int>& a, const QPair<QString, int>& b) { return a.second > b.second; });
    return counts;
}

}  // namespace history
