#include "yieldchart.h"

#include <QBarSeries>
#include <QBarSet>
#include <QBrush>
#include <QCategoryAxis>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QValueAxis>

#include <algorithm>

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
constexpr int UprightAngle = -90;
constexpr double HalfBar = 0.5;  // a bar pair stands on its index, half an index either side

}  // namespace

TYieldChart::TYieldChart()
{
    setTitle(QStringLiteral("Yield (%): first pass and final"));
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
    names_.clear();
    tips_.clear();
    for (const TYieldBucket& bucket : buckets) {
        // A gap's zero has no height and no label, so it cannot pass for a day at 0 %.
        *set << bucket.FirstPassYield();
        *finalSet << bucket.FinalYield();
        names_ << bucket.Label;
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
    // Days within one year carry it in the title; a period that crosses one has it on each day.
    const bool oneYear = !buckets.isEmpty() && buckets.front().Start.year() == buckets.back().Start.year();
    setTitle(oneYear ? QStringLiteral("Yield (%) in %1: first pass and final").arg(buckets.front().Start.year())
                     : QStringLiteral("Yield (%): first pass and final"));
    // Names placed on chosen bars: Qt's category axis gives each name one bar's width, and cuts
    // a day to "..." when thirty of them share a small chart.
    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setRange(-HalfBar, std::max<qsizetype>(1, names_.size()) - HalfBar);
    x->setGridLineVisible(false);
    nameStep_ = 0;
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
    QList<QAbstractAxis*> xs = axes(Qt::Horizontal);
    if (all.isEmpty() || xs.isEmpty())
        return;
    // Every how-manieth name across its bars, the fewest left out that keep each whole: never
    // "12-...". On end Qt cuts a long one ("2025-12-...") to a height of its own choosing.
    auto* x = static_cast<QCategoryAxis*>(xs.front());
    const int count = std::max<int>(1, int(names_.size()));
    int widest = 0;
    QFontMetrics metrics(x->labelsFont());
    for (const QString& name : names_)
        widest = std::max(widest, metrics.horizontalAdvance(name));
    const double room = plotArea().width();
    if (room <= 0)
        return;  // not laid out yet
    int step = 1;
    // Qt gives each name the axis's width shared among the names and one more.
    while ((count / step + 2) * (widest + LabelGapPx * 2) > room && step < count)
        ++step;
    if (step != nameStep_) {
        nameStep_ = step;
        for (const QString& name : x->categoriesLabels())
            x->remove(name);
        for (int at = 0; at < names_.size(); at += step)
            x->append(names_[at], at);
    }
    const QRectF plot = plotArea();
    const double barWidth = plot.width() / count / 4;
    for (int at = 0; at < labels_.size(); ++at) {
        QGraphicsSimpleTextItem* label = labels_[at];
        double value = label->data(1).toDouble();
        double position = label->data(0).toInt() + (at % 2 == 0 ? -BarOffset : BarOffset);
        QPointF top = mapToPosition(QPointF(position, value), all.front());
        QRectF box = label->boundingRect();
        // Rotated a quarter turn, the text runs upwards from its position: above the bar where the
        // plot has room for it, else inside it, else (a bar shorter than the text, or narrower, where
        // white text would spill past the bar) not at all.
        const double length = box.width() + LabelGapPx;
        const bool above = top.y() - plot.top() >= length;
        const bool inside = plot.bottom() - top.y() >= length;
        // The figures' ink, not their line's height, fits the bar, and is centred on it.
        const QFontMetricsF metrics(label->font());
        const QRectF ink = metrics.tightBoundingRect(label->text());
        label->setVisible(ink.height() + LabelGapPx <= barWidth && (above || inside));
        label->setBrush(above ? QBrush(Qt::black) : QBrush(Qt::white));
        label->setPos(top.x() - (metrics.ascent() + ink.center().y()), above ? top.y() - LabelGapPx : top.y() + length);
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
