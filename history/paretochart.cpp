/*
 * Draws one bar per section with its count above, in the order the caller gives, and rebuilds
 * series and axes from nothing on each Show.
 */
#include "paretochart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QValueAxis>

#include <algorithm>

namespace history {

namespace {

const QColor ParetoColour(176, 48, 48);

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
    for (const QPair<QString, int>& count : counts) {
        *set << count.second;
        sections << count.first;
        most = std::max(most, count.second);
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(sections);
    auto* y = new QValueAxis;
    // A tenth of headroom, rounded up, stays above the tallest bar: 25 gives 25 + 34 / 10 = 28.
    // With no counts the top is 1, so the range keeps a height.
    y->setRange(0, std::max(1, most + (most + 9) / 10));
    y->setLabelFormat(QStringLiteral("%d"));
    addAxis(x, Qt::AlignBottom);
    addAxis(y, Qt::AlignLeft);
    // An axis can be attached only once the series and the axis are both in the chart.
    series->attachAxis(x);
    series->attachAxis(y);
}

}  // namespace history
