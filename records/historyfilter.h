#pragma once

#include <QDateTime>
#include <QString>

namespace records {

// How a history's rows are ordered. The set of runs is still the one Last and OldestFirst pick;
// an order only rearranges it.
enum class TRunOrder { Picked, Id, Started, Serial, Attempt, Boards, Kind, Clock, Verdict, FirstFailure, Host, Station };

// Which runs a history, yield or bits query looks at.
struct THistoryFilter {
    int Last = 0;  // the latest N runs; 0: all
    bool FailuresOnly = false;
    QString Outcome;  // runs that ended so: "pass", "fail", "aborted" or "error"; "": any
    bool WarningsOnly = false;  // runs that passed with a FIFO warning
    QString Serial;  // one board's runs; "": every board's
    bool OldestFirst = false;
    QDateTime Since;  // runs started at or after it, when valid
    QDateTime Until;  // runs started before it, when valid
    TRunOrder Order = TRunOrder::Picked;  // Picked: the latest (or oldest) first, as they were picked
    bool Descending = false;  // for any order but Picked
    qint64 Offset = 0;  // rows of the ordered set skipped
    int Rows = 0;  // at most this many rows from Offset; 0: the rest
};

}  // namespace records
