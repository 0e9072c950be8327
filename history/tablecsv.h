#pragma once

#include <QString>

class QTableWidget;

namespace history {

// Writes the table's rows as shown (order and all) to `path` as CSV, the header first. The file
// appears whole or not at all; on failure `error` says why in one line.
bool WriteTableCsv(const QTableWidget& table, const QString& path, QString& error);

}  // namespace history
