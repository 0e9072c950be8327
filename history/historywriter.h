#pragma once

#include "historyformat.h"
#include "runrecord.h"

#include <QList>
#include <QStringList>
#include <QTextStream>

namespace history {

// Writes a history as its runs come, so that an export of a year holds no more than a page of it.
// CSV and JSON are written run by run. A table needs its columns' widths: they are taken from the
// first `widthRows` runs (0: from all), held until then; a wider cell further down pushes only its
// own line's later columns to the right.
class THistoryWriter {
public:
    THistoryWriter(QTextStream& out, TReportFormat format, int widthRows = 0);

    // What a table says when there are no runs ("No runs recorded.").
    void SetNoneText(const QString& text) { noneText_ = text; }
    void Add(const records::TRunRecord& run);
    // Ends the output; call it once, after the last run.
    void Finish();

private:
    void WriteHeldRows();

    QTextStream& out_;
    TReportFormat format_;
    int widthRows_;
    qint64 count_ = 0;
    QString noneText_ = QStringLiteral("No runs recorded.");
    QList<QStringList> held_;  // table rows waiting for their widths
    QList<int> widths_;
    bool widthsKnown_ = false;
};

}  // namespace history
