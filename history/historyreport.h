#pragma once

#include "historyformat.h"
#include "resultsstore.h"

#include <QString>

namespace history {

// The text that --history, --yield and --show print.
QString HistoryText(const QList<records::TRunRecord>& runs, TReportFormat format);
QString YieldText(const QList<records::TDayYield>& days, TReportFormat format);

// The lines that head a run's log in --show: which run it is, when, where, what and its verdict.
QString RunHeaderText(const records::TRunRecord& run);

// "0:800F / 1:800C": slot and product ID of the reference, then of the board under test.
QString BoardsText(const records::TRunRecord& run);
// "full", "old-board", or "single 2".
QString KindText(const records::TRunRecord& run);
// "Test 1: 2; Write ABC, Read D: 1".
QString FailuresText(const records::TDayYield& day);

}  // namespace history
