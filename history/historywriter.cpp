/*
 * Formats runs one at a time into CSV, JSON or an aligned text table. The constructor writes the
 * opening or holds the table's header, Add writes or holds each run, and Finish closes the output.
 * Table rows are held only until the column widths are settled.
 */
#include "historywriter.h"

#include "historyreport.h"

#include <QJsonDocument>

namespace history {

namespace {

// QJsonDocument's indented form of an array of objects, one object at a time.
QString ArrayElement(const QJsonObject& object)
{
    QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // The indented form ends in a newline, which would put the separating comma on a line of its
    // own.
    text.chop(1);
    return QStringLiteral("    ") + text.replace('\n', QStringLiteral("\n    "));
}

}  // namespace

THistoryWriter::THistoryWriter(QTextStream& out, TReportFormat format, int widthRows)
    : out_(out), format_(format), widthRows_(widthRows)
{
    if (format_ == rfCsv)
        out_ << HistoryCsvHeader();
    else if (format_ == rfJson)
        out_ << "[\n";
    else
        held_.append(HistoryTableHeader());
}

void THistoryWriter::Add(const records::TRunRecord& run)
{
    if (format_ == rfCsv) {
        out_ << HistoryCsvLine(run);
    } else if (format_ == rfJson) {
        out_ << (count_ ? ",\n" : "") << ArrayElement(HistoryJsonObject(run));
    } else if (widthsKnown_) {
        out_ << TableLine(HistoryTableRow(run), widths_);
    } else {
        held_.append(HistoryTableRow(run));
        // The header is held as well, hence the strict comparison: with `widthRows_` 2, the header
        // and two runs make 3 and are written.
        if (widthRows_ > 0 && held_.size() > widthRows_)
            WriteHeldRows();
    }
    ++count_;
}

void THistoryWriter::WriteHeldRows()
{
    // Widths grow with the longest row, so rows may differ in their number of cells.
    for (const QStringList& row : std::as_const(held_))
        for (int i = 0; i < row.size(); ++i) {
            if (widths_.size() <= i)
                widths_.append(0);
            widths_[i] = std::max(widths_[i], int(row[i].size()));
        }
    for (const QStringList& row : std::as_const(held_))
        out_ << TableLine(row, widths_);
    held_.clear();
    widthsKnown_ = true;
}

void THistoryWriter::Finish()
{
    // The last element was left without a newline, because a comma might have followed; an empty
    // array has only its opening line to close.
    if (format_ == rfJson)
        out_ << (count_ ? "\n]\n" : "]\n");
    else if (format_ == rfTable && count_ == 0)
        out_ << noneText_ << '\n';
    else if (format_ == rfTable && !widthsKnown_)
        WriteHeldRows();
}

}  // namespace history
