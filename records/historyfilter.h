#pragma once

#include <QDateTime>
#include <QString>

namespace records {

// Which runs a history, yield or bits query looks at.
struct THistoryFilter {
    int Last = 0;  // the latest N runs; 0: all
    bool FailuresOnly = false;
    bool WarningsOnly = false;  // runs that passed with a FIFO warning
    QString Serial;  // one board's runs; "": every board's
    bool OldestFirst = false;
    QDateTime Since;  // runs started at or after it, when valid
    QDateTime Until;  // runs started before it, when valid
};

}  // namespace records
