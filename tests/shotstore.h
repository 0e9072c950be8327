#pragma once

#include <QDate>
#include <QString>

namespace testing_shots {

// Fills the results database at `target` with a line's runs over the `days` days that end on
// `lastDay`: several boards a day on two stations, Sundays off, some failing and retested, now and
// then a FIFO warning. Each run is a copy of one the station recorded in `templates` (a passing
// run and at least one failing run, all with serials), so that its log, sections and bits are
// the station's own; only its time, serial and station are chosen. The same arguments make the
// same store. False with `error` when a database cannot be read or written.
bool BuildShotStore(const QString& templates, const QString& target, int days, QDate lastDay, QString& error);

}  // namespace testing_shots
