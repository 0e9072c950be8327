#pragma once

#include "historyformat.h"
#include "resultsstore.h"

#include <QJsonObject>
#include <QString>

namespace history {

// The text that --history, --yield and --show print.
QString HistoryText(const QList<records::TRunRecord>& runs, TReportFormat format);
QString YieldText(const QList<records::TDayYield>& days, TReportFormat format);
QString BitsText(const QList<records::TBitCount>& bits, TReportFormat format);
// What --stations prints: each station's live state and today's figures.
QString StationsText(const QList<records::TStationRow>& rows, TReportFormat format);

// A run in each of the history's forms, for writers that stream them: one list of fields makes the
// CSV and JSON forms.
QStringList HistoryTableHeader();
QStringList HistoryTableRow(const records::TRunRecord& run);
QString HistoryCsvHeader();
QString HistoryCsvLine(const records::TRunRecord& run);
QJsonObject HistoryJsonObject(const records::TRunRecord& run);
// A table's row, its columns padded to `widths` and two blanks apart; the last one is not padded.
QString TableLine(const QStringList& row, const QList<int>& widths);
// `text` as a terminal may be given it: every control character (an escape sequence's ESC, a
// carriage return, NUL) written as \x1b and the like, so that no record can move the cursor or
// recolour the screen; `keepLines` keeps line breaks and tabs, as a results log has them.
QString TerminalText(const QString& text, bool keepLines = false);

// The lines that head a run's log in --show: which run it is, when, where, what and its verdict.
QString RunHeaderText(const records::TRunRecord& run);

// "0:800F / 1:800C": slot and product ID of the reference, then of the board under test.
QString BoardsText(const records::TRunRecord& run);
// "full", "old-board", or "single 2".
QString KindText(const records::TRunRecord& run);
// "Test 1: 2; Write ABC, Read D: 1".
QString FailuresText(const records::TDayYield& day);
// "2 (reference board locked up: 1; reference board disconnected: 1)": the errors and their causes.
QString ErrorsText(const records::TDayYield& day);
// "-" for a run without a serial.
QString SerialText(const records::TRunRecord& run);
// "2" for a board's second full run; "-" where no attempt is counted.
QString AttemptText(const records::TRunRecord& run);
// "85.7 %", or "-" for a day on which no board had its first run.
QString YieldPercent(const records::TDayYield& day, bool final);
// "2/3": runs without a serial that passed, of all of them.
QString UnserialisedText(const records::TDayYield& day);
// The day's figures, one per line, for the chart's tooltip.
QString DayYieldTip(const records::TDayYield& day);

}  // namespace history

namespace history {

// One CSV line, quoted as the command line's CSV is (spreadsheet formulas defused), with its newline.
QString CsvRow(const QStringList& fields);

}  // namespace history
