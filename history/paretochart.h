#pragma once

#include <QChart>
#include <QList>
#include <QPair>
#include <QString>

namespace history {

// Failing runs by their first failing section, the most frequent first.
class TParetoChart : public QChart {
    Q_OBJECT
public:
    TParetoChart();

    void Show(const QList<QPair<QString, int>>& counts);
};

}  // namespace history
