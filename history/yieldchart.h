#pragma once

#include "yieldbuckets.h"

#include <QChart>
#include <QStringList>

class QGraphicsSimpleTextItem;

namespace history {

// The first-pass and final yield per day, week or month as pairs of bars, each labelled with its
// figure. A period without a board's first run is a gap, never a bar at 0 %.
class TYieldChart : public QChart {
    Q_OBJECT
public:
    TYieldChart();

    void Show(const QList<TYieldBucket>& buckets);
    // The bar labels as shown ("89.1 %"), first-pass bars then final ones; a gap has none.
    QStringList Labels() const;

signals:
    // The figures of the period under the pointer, "" when it leaves the bars.
    void TipWanted(const QString& tip);

private:
    void PlaceLabels();

    QStringList tips_;
    QStringList names_;  // each bar pair's day, week or month
    int nameStep_ = 0;  // every how-manieth bar pair has its name under it; 0: not yet named
    QList<QGraphicsSimpleTextItem*> labels_;  // drawn by us: Qt's own print "89.1089" and "0" for a gap
};

}  // namespace history
