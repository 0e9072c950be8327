#pragma once

#include <QByteArray>

namespace records {

// The text that packed logs of format 1 share: a passing full run's log, so that a passing run's
// log is stored as little more than its times and measurements. Never change it: rows were packed
// with it. A better one takes a new format byte (logcodec.cpp).
const QByteArray& PassingLogDictionary();

}  // namespace records
