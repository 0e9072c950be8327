#pragma once

#include "historyformat.h"
#include "resultsstore.h"

#include <QDateTime>
#include <QString>
#include <QTextStream>

namespace history {

// --history and --warnings without a range or a count show a screenful.
constexpr int DefaultHistoryRows = 20;

// A date (yyyy-MM-dd, that whole day: its start, or with `endOfDay` the next day's) or a date and
// time, read as UTC. The command line and the web API read times alike.
bool ReadFilterTime(const QString& text, bool endOfDay, QDateTime& time);
// What ReadFilterTime takes, for a refusal: "a date (2026-12-17) or a UTC time (...)".
QString FilterTimeForms();

// `filter` as --history or --warnings reads it.
records::THistoryFilter ListingFilter(records::THistoryFilter filter);

// How WriteRuns ended.
enum TWriteEnd { weDone, weTooMany, weStoreFailed };

// Writes the runs of `filter` as they are read from the store, in `format`; a table takes its
// widths from the first `widthRows`. With `most` > 0 it stops after that many runs and says so
// (weTooMany) when there were more: what was written is then cut short, not a whole answer.
TWriteEnd WriteRuns(records::TResultsStore& store, const records::THistoryFilter& filter, TReportFormat format,
                    QTextStream& out, int widthRows, qint64 most, qint64& written);

}  // namespace history
