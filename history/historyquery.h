#pragma once

#include "historyformat.h"
#include "resultsstore.h"

#include <QDateTime>
#include <QString>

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

}  // namespace history
