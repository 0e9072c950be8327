#include "yieldchart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBrush>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QValueAxis>

namespace history {

namespace {

constexpr double FullYield = 100.0;
const QColor BarColour(0, 160, 0);
const QColor FinalBarColour(0, 96, 160);
// Each of a category's two bars takes a quarter of it (Qt's default bar width is half).
constexpr double BarOffset = 0.125;
constexpr int LabelGapPx = 3;
constexpr int YieldTicks = 5;
constexpr double LabelZ = 1000;
// A bar at least this high carries its label inside, below its top.
constexpr double LabelInsideFrom = 50.0;
// Beyond this many bars their labels stand on end rather than being elided to "...".
constexpr int UprightLabelsFrom = 12;
constexpr int UprightAngle = -90;

}  // namespace

TYieldChart::TYieldChart()
{
    setTitle(QStringLiteral("Yield per day (%): first pass and final"));
    legend()->setAlignment(Qt::AlignBottom);
    connect(this, &QChart::plotAreaChanged, this, [this] { PlaceLabels(); });
}

void TYieldChart::Show(const QList<TYieldBucket>& buckets)
{
    qDeleteAll(labels_);
    labels_.clear();
    removeAllSeries();
    for (QAbstractAxis* axis : axes()) {
        removeAxis(axis);
        delete axis;  // the chart gives up an axis it removes
    }
    auto* set = new QBarSet(QStringLiteral("First-pass yield"));
    set->setColor(BarColour);
    auto* finalSet = new QBarSet(QStringLiteral("Final yield"));
    finalSet->setColor(FinalBarColour);
    QStringList categories;
    tips_.clear();
    for (const TYieldBucket& bucket : buckets) {
        // A gap's zero has no height and no label, so it cannot pass for a day at 0 %.
        *set << bucket.FirstPassYield();
        *finalSet << bucket.FinalYield();
        categories << bucket.Label;
        tips_ << (bucket.IsGap() && bucket.DayTips.isEmpty() ? QStringLiteral("%1: no runs").arg(bucket.Label)
                                                              : bucket.DayTips.join(QStringLiteral("\n\n")));
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->append(finalSet);
    // A day's figures, FIFO warnings and runs without a serial among them, where the bars show.
    connect(series, &QBarSeries::hovered, this,
            [this](bool status, int index, QBarSet*) { emit TipWanted(status ? tips_.value(index) : QString()); });
    addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsAngle(buckets.size() > UprightLabelsFrom ? UprightAngle : 0);
    auto* y = new QValueAxis;
    y->setRange(0, FullYield);
    y->setTickCount(YieldTicks);  // few enough to stay legible in a short chart
    y->setLabelFormat(QStringLiteral("%d"));
    addAxis(x, Qt::AlignBottom);
    addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);

    for (int index = 0; index < buckets.size(); ++index) {
        if (buckets[index].IsGap())
            continue;
        for (double value : {buckets[index].FirstPassYield(), buckets[index].FinalYield()}) {
            auto* label = new QGraphicsSimpleTextItem(QString::number(value, 'f', 1) + QStringLiteral(" %"), this);
            label->setRotation(UprightAngle);  // fits a narrow bar
            label->setZValue(LabelZ);  // over the bars
            label->setData(0, index);
            label->setData(1, value);
            labels_ << label;
        }
    }
    PlaceLabels();
}

void TYieldChart::PlaceLabels()
{
    QList<QAbstractSeries*> all = series();
    if (all.isEmpty())
        return;
    for (int at = 0; at < labels_.size(); ++at) {
        QGraphicsSimpleTextItem* label = labels_[at];
        double x = label->data(0).toInt() + (at % 2 == 0 ? -BarOffset : BarOffset);
        QPointF top = mapToPosition(QPointF(x, label->data(1).toDouble()), all.front());
        QRectF box = label->boundingRect();
        // Rotated a quarter turn, the text runs upwards from its position.
        bool inside = label->data(1).toDouble() >= LabelInsideFrom;
        label->setBrush(inside ? QBrush(Qt::white) : QBrush(Qt::black));
        label->setPos(top.x() - box.height() / 2, inside ? top.y() + LabelGapPx + box.width() : top.y() - LabelGapPx);
    }
}

QStringList TYieldChart::Labels() const
{
    QStringList texts;
    for (int at = 0; at < labels_.size(); at += 2)
        texts << labels_[at]->text();
    for (int at = 1; at < labels_.size(); at += 2)
        texts << labels_[at]->text();
    return texts;
}

}  // namespace history
