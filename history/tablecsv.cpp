/*
 * Turns a table widget's header and rows into CSV text in memory, then writes it to the path in
 * one go, so a failure leaves no half-written file.
 */
#include "tablecsv.h"

#include "historyreport.h"

#include <QSaveFile>
#include <QTableWidget>

namespace history {

bool WriteTableCsv(const QTableWidget& table, const QString& path, QString& error)
{
    QStringList header;
    for (int column = 0; column < table.columnCount(); ++column) {
        // A cell never given an item is null here; it becomes an empty field, so later columns
        // keep their place.
        QTableWidgetItem* item = table.horizontalHeaderItem(column);
        header << (item ? item->text() : QString());
    }
    QString text = CsvRow(header);
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < table.columnCount(); ++column) {
            QTableWidgetItem* item = table.item(row, column);
            fields << (item ? item->text() : QString());
        }
        text += CsvRow(fields);
    }
    // QSaveFile writes to a temporary file that replaces `path` only in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    error.clear();
    return true;
}

}  // namespace history
