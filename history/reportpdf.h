#pragma once

#include "yieldbuckets.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace history {

// What the History window's printed report holds.
struct TReportPdf {
    QString Title;
    QString Filter;  // the filters as set, in words
    QList<TYieldBucket> Yield;
    QList<QPair<QString, int>> Pareto;
    QStringList RunColumns;
    QList<QStringList> FailingRuns;
};

// Prints `report` to a PDF at `path` (A4). The file appears whole or not at all; on failure
// `error` says why in one line.
bool WriteReportPdf(const TReportPdf& report, const QString& path, QString& error);

}  // namespace history
