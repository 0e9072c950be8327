#pragma once

#include "runrecord.h"

#include <QDateTime>

namespace tests {

// A passing full run of `host`, started at `started` (ISO UTC with milliseconds), as the store
// tests save it: only what a record needs to be stored.
inline records::TRunRecord PassingRun(const char* started, const char* host)
{
    records::TRunRecord run;
    run.Started = QDateTime::fromString(QString::fromLatin1(started), Qt::ISODateWithMs);
    run.Ended = run.Started.addSecs(16);
    run.Host = QString::fromLatin1(host);
    run.ProgramVersion = "1.0";
    run.Kind = "full";
    run.ClockMHz = 1;
    run.Passed = true;
    run.Fifo = "match";
    run.Log = "Overall: PASS\n";
    return run;
}

}  // namespace tests
