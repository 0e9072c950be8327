#pragma once

#include "yieldbuckets.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace history {

// What the History window's printed report holds.
struct TReportPdf {
    QString Period;  // "2026-12-10 to 2026-12-17"
    QString Store;  // the store's address, without its password
    QStringList Stations;  // the names of the stations whose runs the report covers
    QString Filter;  // the filters as set, in words
    QString Printed;  // "2026-12-18 08:55 UTC"
    QString Note;  // "" or why not every failing run is listed
    qint64 Runs = 0;
    QList<TYieldBucket> Yield;
    QList<QPair<QString, int>> Pareto;
    QStringList RunColumns;
    QList<QStringList> FailingRuns;
};

// Prints `report` to a PDF at `path` (A4): the charts drawn at the page's width, every table's
// cells on one line each, a table's header repeated on each page it reaches. The file appears
// whole or not at all; on failure `error` says why in one line.
bool WriteReportPdf(const TReportPdf& report, const QString& path, QString& error);

}  // namespace history
