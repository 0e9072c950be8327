/*
 * Turns the text of a time limit into a UTC moment and gives a listing without any limit its
 * default row count.
 */
#include "historyquery.h"

namespace history {

namespace {

constexpr int DateTextLength = 10;  // yyyy-MM-dd

}  // namespace

bool ReadFilterTime(const QString& text, bool endOfDay, QDateTime& time)
{
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == DateTextLength) {
        time = QDateTime(endOfDay ? date.addDays(1) : date, QTime(0, 0), Qt::UTC);
        return true;
    }
    time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return false;
    // A text without a zone parses as local time; relabelling keeps its clock digits, so 08:00
    // stays 08:00 UTC, while toUTC below converts one with an offset.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    time = time.toUTC();
    return true;
}

QString FilterTimeForms() { return QStringLiteral("a date (2026-12-17) or a UTC time (2026-12-17T08:00:00)"); }

records::THistoryFilter ListingFilter(records::THistoryFilter filter)
{
    if (filter.Last == 0 && !filter.Since.isValid() && !filter.Until.isValid())
        filter.Last = DefaultHistoryRows;
    return filter;
}

}  // namespace history
