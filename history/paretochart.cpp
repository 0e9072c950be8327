#include "paretochart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QHorizontalBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace history {

namespace {

const QColor ParetoColour(176, 48, 48);
// An axis of counts has at most this many steps, each a whole number of runs.
constexpr int MaxSteps = 6;

// 1, 2, 5, 10, 20, 50...: the smallest such step that covers `most` in MaxSteps.
int CountStep(int most)
{
    for (int scale = 1;; scale *= 10)
        for (int step : {scale, 2 * scale, 5 * scale})
            if (step * MaxSteps >= most)
                return step;
}

}  // namespace

TParetoChart::TParetoChart()
{
    setTitle(QStringLiteral("Failing runs by first failing section"));
    legend()->hide();
}

void TParetoChart::Show(const QList<QPair<QString, int>>& counts)
{
    removeAllSeries();
    for (QAbstractAxis* axis : axes()) {
        removeAxis(axis);
        delete axis;  // the chart gives up an axis it removes
    }
    auto* set = new QBarSet(QStringLiteral("Failing runs"));
    set->setColor(ParetoColour);
    QStringList sections;
    int most = 0;
    // Bars across, the names beside them whole; the most frequent at the top, which is the last.
    for (auto count = counts.crbegin(); count != counts.crend(); ++count) {
        *set << count->second;
        sections << count->first;
        most = std::max(most, count->second);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    addSeries(series);
    auto* names = new QBarCategoryAxis;
    names->append(sections);
    auto* runs = new QValueAxis;
    const int step = CountStep(std::max(1, most));
    const int steps = std::max(1, (most + step - 1) / step);
    runs->setRange(0, steps * step);
    runs->setTickCount(steps + 1);
    runs->setLabelFormat(QStringLiteral("%d"));
    addAxis(runs, Qt::AlignBottom);
    addAxis(names, Qt::AlignLeft);
    series->attachAxis(runs);
    series->attachAxis(names);
}

}  // namespace history
