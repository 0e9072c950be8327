#include "historywindow.h"

#include "fonts.h"
#include "historyreport.h"
#include "reportpdf.h"
#include "tablecsv.h"
#include "yieldbuckets.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolTip>
#include <QCursor>
#include <QFileDialog>
#include <QGraphicsSimpleTextItem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QKeyEvent>
#include <QValueAxis>
#include <QMessageBox>

#include <algorithm>

namespace history {

namespace {

constexpr int DefaultLastRuns = 200;
constexpr int MaxLastRuns = 1000000;
constexpr int WindowWidth = 980;
constexpr int WindowHeight = 660;
constexpr int ChartMinimumWidth = 380;
constexpr double FullYield = 100.0;
const QColor PassColour(0, 128, 0);
const QColor FailColour(Qt::red);
const QColor WarningColour(192, 112, 0);
const QColor BarColour(0, 160, 0);
const QColor FinalBarColour(0, 96, 160);
const QColor ParetoColour(176, 48, 48);
// Each of a category's two bars takes a quarter of it (Qt's default bar width is half).
constexpr double BarOffset = 0.125;
constexpr int LabelGapPx = 3;
constexpr int YieldTicks = 5;
constexpr double LabelZ = 1000;
// A bar at least this high carries its label inside, below its top.
constexpr double LabelInsideFrom = 50.0;

enum TColumn {
    ccId, ccStarted, ccSerial, ccAttempt, ccBoards, ccKind, ccClock, ccVerdict, ccFirstFailure, ccHost, ColumnCount
};
enum TBitColumn { bcBit, bcBoards, bcUnserialised, BitColumnCount };

QTableWidgetItem* Item(const QVariant& value)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, value);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

THistoryWindow::THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(std::make_unique<records::TResultsStore>(address))
{
    setWindowTitle(QStringLiteral("History - ") + address.Display());
    resize(WindowWidth, WindowHeight);

    LastRuns = new QSpinBox;
    LastRuns->setRange(0, MaxLastRuns);
    LastRuns->setValue(DefaultLastRuns);
    LastRuns->setSpecialValueText(QStringLiteral("all"));
    FailuresOnly = new QCheckBox(QStringLiteral("&Failures only"));
    SinceEnabled = new QCheckBox(QStringLiteral("&Since"));
    SinceDate = new QDateEdit(QDate::currentDate().addDays(-7));
    SinceDate->setCalendarPopup(true);
    SinceDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    UntilEnabled = new QCheckBox(QStringLiteral("&Until"));
    UntilDate = new QDateEdit(QDate::currentDate());
    UntilDate->setCalendarPopup(true);
    UntilDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    auto* refresh = new QPushButton(QStringLiteral("&Refresh"));
    auto* exportCsv = new QPushButton(QStringLiteral("&Export CSV..."));
    auto* savePdf = new QPushButton(QStringLiteral("Save report as &PDF..."));
    SerialSearch = new QLineEdit;
    SerialSearch->setPlaceholderText(QStringLiteral("every board"));
    SerialSearch->setClearButtonEnabled(true);
    auto* serialLabel = new QLabel(QStringLiteral("Seria&l:"));
    serialLabel->setBuddy(SerialSearch);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Last runs:")));
    filters->addWidget(LastRuns);
    filters->addWidget(FailuresOnly);
    filters->addWidget(SinceEnabled);
    filters->addWidget(SinceDate);
    filters->addWidget(UntilEnabled);
    filters->addWidget(UntilDate);
    filters->addWidget(serialLabel);
    filters->addWidget(SerialSearch);
    filters->addStretch(1);
    filters->addWidget(refresh);
    filters->addWidget(exportCsv);
    filters->addWidget(savePdf);

    Runs = new QTableWidget(0, ColumnCount);
    Runs->setHorizontalHeaderLabels({"ID", "Started (UTC)", "Serial", "Attempt", "Boards (ref / test)", "Kind",
                                     "Clock (MHz)", "Verdict", "First failure", "Host"});
    Runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    Runs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Runs->verticalHeader()->hide();
    Runs->horizontalHeader()->setStretchLastSection(true);
    Runs->setSortingEnabled(true);
    Runs->sortByColumn(ccId, Qt::DescendingOrder);

    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Yield per day (%): first pass and final"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    YieldChart = new QChartView(chart);
    YieldChart->setRenderHint(QPainter::Antialiasing);
    connect(chart, &QChart::plotAreaChanged, this, [this] { PlaceYieldLabels(); });

    auto* pareto = new QChart;
    pareto->setTitle(QStringLiteral("Failing runs by first failing section"));
    pareto->legend()->hide();
    ParetoChart = new QChartView(pareto);
    ParetoChart->setRenderHint(QPainter::Antialiasing);

    RunLog = new QPlainTextEdit;
    RunLog->setReadOnly(true);
    RunLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    RunLog->setFont(platform::MemoFont());
    RunLog->setPlaceholderText(QStringLiteral("Double-click a run to read its log."));

    BitsTable = new QTableWidget(0, BitColumnCount);
    BitsTable->setHorizontalHeaderLabels({"Bit", "Boards", "Runs without serial"});
    BitsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BitsTable->verticalHeader()->hide();
    BitsTable->horizontalHeader()->setStretchLastSection(true);

    Views = new QTabWidget;
    Views->addTab(YieldChart, QStringLiteral("&Yield"));
    Views->addTab(ParetoChart, QStringLiteral("Failures by s&ection"));
    Views->addTab(BitsTable, QStringLiteral("Failing &bits"));
    Views->setMinimumWidth(ChartMinimumWidth);
    auto* lower = new QSplitter(Qt::Horizontal);
    lower->addWidget(Views);
    lower->addWidget(RunLog);
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(Runs);
    split->addWidget(lower);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    Status = new QLabel;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(Status);

    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(exportCsv, &QPushButton::clicked, this, [this] { AskExportCsv(); });
    connect(savePdf, &QPushButton::clicked, this, [this] { AskSavePdf(); });
    connect(FailuresOnly, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(SinceEnabled, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(UntilEnabled, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(LastRuns, &QSpinBox::editingFinished, this, [this] { Refresh(); });
    connect(SerialSearch, &QLineEdit::returnPressed, this, [this] { Refresh(); });
    connect(SerialSearch, &QLineEdit::textChanged, this, [this](const QString& text) { if (text.isEmpty()) Refresh(); });
    connect(SinceDate, &QDateEdit::dateChanged, this, [this] { if (SinceEnabled->isChecked()) Refresh(); });
    connect(UntilDate, &QDateEdit::dateChanged, this, [this] { if (UntilEnabled->isChecked()) Refresh(); });
    connect(Runs, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowRunLog(row); });
    Runs->installEventFilter(this);

    poll_ = new QTimer(this);
    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, [this] { PollForRuns(); });
    poll_->start();
}

THistoryWindow::~THistoryWindow()
{
    // Children losing focus as the window goes would otherwise call back into a half-destroyed
    // window (editingFinished).
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

bool THistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Runs && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Runs->currentRow() >= 0) {
            ShowRunLog(Runs->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

qint64 THistoryWindow::SelectedRunId() const
{
    QList<QTableWidgetItem*> selected = Runs->selectedItems();
    if (selected.isEmpty())
        return 0;
    QTableWidgetItem* idItem = Runs->item(selected.front()->row(), ccId);
    return idItem ? idItem->data(Qt::DisplayRole).toLongLong() : 0;
}

int THistoryWindow::RowOfRun(qint64 id) const
{
    for (int row = 0; row < Runs->rowCount(); ++row) {
        QTableWidgetItem* idItem = Runs->item(row, ccId);
        if (idItem && idItem->data(Qt::DisplayRole).toLongLong() == id)
            return row;
    }
    return -1;
}

void THistoryWindow::PollForRuns()
{
    // A hidden window has nothing to show, and a store that failed waits for the operator's
    // Refresh rather than stalling the window on a dead server every second.
    if (!isVisible() || !store_->IsOpen())
        return;
    // A failed look refreshes too, so that the window says why it stops following.
    qint64 latest = 0;
    if (!store_->LatestRunId(latest) || latest != latestRunId_)
        Refresh();
}

records::THistoryFilter THistoryWindow::Filter() const
{
    records::THistoryFilter filter;
    filter.Last = LastRuns->value();
    filter.FailuresOnly = FailuresOnly->isChecked();
    if (SinceEnabled->isChecked())
        filter.Since = QDateTime(SinceDate->date(), QTime(0, 0), Qt::UTC);
    if (UntilEnabled->isChecked())
        filter.Until = QDateTime(UntilDate->date().addDays(1), QTime(0, 0), Qt::UTC);
    // Blanks around a scanned serial are no part of it, as at the station.
    filter.Serial = SerialSearch->text().trimmed();
    filter.OldestFirst = !filter.Serial.isEmpty();
    return filter;
}

void THistoryWindow::Refresh()
{
    // The selection belongs to a run, not to a row position: rows move as new runs arrive.
    qint64 selectedId = SelectedRunId();
    qint64 shownId = shownRunId_;
    QList<records::TRunRecord> runs;
    QList<records::TDayYield> days;
    QList<records::TBitCount> bits;
    records::THistoryFilter filter = Filter();
    records::THistoryFilter range;
    range.Since = filter.Since;
    range.Until = filter.Until;
    if (!store_->History(filter, runs) || !store_->Yield(range, days) || !store_->Bits(range, bits)) {
        Status->setText(QStringLiteral("Cannot read the results: ") + store_->Error());
        FillTable({});
        days_.clear();
        FillChart({}, {}, {});
        FillPareto({});
        FillBits({});
        return;
    }
    FillTable(runs);
    // A range the operator set shows its empty days too; otherwise the days that have runs span it.
    days_ = days;
    firstDay_ = filter.Since.isValid() ? filter.Since.date() : QDate();
    lastDay_ = filter.Until.isValid() ? filter.Until.date().addDays(-1) : QDate();
    FillChart(days, firstDay_, lastDay_);
    FillPareto(days);
    FillBits(bits);
    qint64 latest = 0;
    if (store_->LatestRunId(latest))
        latestRunId_ = latest;
    if (int row = RowOfRun(selectedId); row >= 0) {
        Runs->setCurrentCell(row, Runs->currentColumn() < 0 ? 0 : Runs->currentColumn());
        Runs->selectRow(row);
    } else {
        Runs->clearSelection();
    }
    if (shownId != 0 && RowOfRun(shownId) < 0) {
        RunLog->clear();
        shownRunId_ = 0;
    }
    if (filter.Serial.isEmpty())
        Status->setText(QStringLiteral("%1 runs shown.").arg(runs.size()));
    else
        Status->setText(QStringLiteral("%1 runs of board %2 shown.").arg(runs.size()).arg(filter.Serial));
}

void THistoryWindow::FillTable(const QList<records::TRunRecord>& runs)
{
    Runs->setSortingEnabled(false);
    Runs->setRowCount(int(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const records::TRunRecord& run = runs[row];
        Runs->setItem(row, ccId, Item(run.Id));
        Runs->setItem(row, ccStarted, Item(run.Started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        Runs->setItem(row, ccSerial, Item(run.Serial));
        Runs->setItem(row, ccAttempt, Item(run.Attempt > 0 ? QVariant(run.Attempt) : QVariant(QString())));
        Runs->setItem(row, ccBoards, Item(BoardsText(run)));
        Runs->setItem(row, ccKind, Item(KindText(run)));
        Runs->setItem(row, ccClock, Item(run.ClockMHz));
        QTableWidgetItem* verdict = Item(run.VerdictText());
        verdict->setForeground(run.FifoWarning() ? WarningColour : run.Passed ? PassColour : FailColour);
        if (!run.FixtureAlarm.isEmpty())
            verdict->setToolTip(run.FixtureAlarm);
        Runs->setItem(row, ccVerdict, verdict);
        Runs->setItem(row, ccFirstFailure, Item(run.FirstFailure()));
        Runs->setItem(row, ccHost, Item(run.Host));
    }
    Runs->setSortingEnabled(true);
    Runs->sortByColumn(Runs->horizontalHeader()->sortIndicatorSection(), Runs->horizontalHeader()->sortIndicatorOrder());
    Runs->resizeColumnsToContents();
}

void THistoryWindow::FillChart(const QList<records::TDayYield>& days, QDate first, QDate last)
{
    QChart* chart = YieldChart->chart();
    qDeleteAll(yieldLabels_);
    yieldLabels_.clear();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;  // the chart gives up an axis it removes
    }
    QList<TYieldBucket> buckets = YieldBuckets(days, first, last);
    auto* set = new QBarSet(QStringLiteral("First-pass yield"));
    set->setColor(BarColour);
    auto* finalSet = new QBarSet(QStringLiteral("Final yield"));
    finalSet->setColor(FinalBarColour);
    QStringList labels;
    dayTips_.clear();
    for (const TYieldBucket& bucket : buckets) {
        // A gap's zero has no height and no label, so it cannot pass for a day at 0 %.
        *set << bucket.FirstPassYield();
        *finalSet << bucket.FinalYield();
        labels << bucket.Label;
        dayTips_ << (bucket.IsGap() && bucket.DayTips.isEmpty() ? QStringLiteral("%1: no runs").arg(bucket.Label)
                                                                 : bucket.DayTips.join(QStringLiteral("\n\n")));
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->append(finalSet);
    // A day's figures, FIFO warnings and runs without a serial among them, where the bars show.
    connect(series, &QBarSeries::hovered, YieldChart, [this](bool status, int index, QBarSet*) {
        QString tip = status ? dayTips_.value(index) : QString();
        YieldChart->setToolTip(tip);
        if (status)
            QToolTip::showText(QCursor::pos(), tip, YieldChart);
        else
            QToolTip::hideText();
    });
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    // Many bars: labels on end rather than elided to "...".
    x->setLabelsAngle(buckets.size() > 12 ? -90 : 0);
    auto* y = new QValueAxis;
    y->setRange(0, FullYield);
    y->setTickCount(YieldTicks);  // few enough to stay legible in a short chart
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);

    for (int index = 0; index < buckets.size(); ++index) {
        if (buckets[index].IsGap())
            continue;
        for (double value : {buckets[index].FirstPassYield(), buckets[index].FinalYield()}) {
            auto* label = new QGraphicsSimpleTextItem(QString::number(value, 'f', 1) + QStringLiteral(" %"), chart);
            label->setRotation(-90);  // fits a narrow bar
            label->setZValue(LabelZ);  // over the bars
            label->setData(0, index);
            label->setData(1, value);
            yieldLabels_ << label;
        }
    }
    PlaceYieldLabels();
}

void THistoryWindow::PlaceYieldLabels()
{
    QChart* chart = YieldChart->chart();
    QList<QAbstractSeries*> series = chart->series();
    if (series.isEmpty())
        return;
    for (int at = 0; at < yieldLabels_.size(); ++at) {
        QGraphicsSimpleTextItem* label = yieldLabels_[at];
        double x = label->data(0).toInt() + (at % 2 == 0 ? -BarOffset : BarOffset);
        QPointF top = chart->mapToPosition(QPointF(x, label->data(1).toDouble()), series.front());
        QRectF box = label->boundingRect();
        // Rotated a quarter turn, the text runs upwards from its position.
        bool inside = label->data(1).toDouble() >= LabelInsideFrom;
        label->setBrush(inside ? QBrush(Qt::white) : QBrush(Qt::black));
        label->setPos(top.x() - box.height() / 2, inside ? top.y() + LabelGapPx + box.width() : top.y() - LabelGapPx);
    }
}

QStringList THistoryWindow::YieldLabels() const
{
    QStringList texts;
    for (int at = 0; at < yieldLabels_.size(); at += 2)
        texts << yieldLabels_[at]->text();
    for (int at = 1; at < yieldLabels_.size(); at += 2)
        texts << yieldLabels_[at]->text();
    return texts;
}

void THistoryWindow::FillPareto(const QList<records::TDayYield>& days)
{
    QChart* chart = ParetoChart->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    QList<QPair<QString, int>> counts = FailurePareto(days);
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
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(sections);
    auto* y = new QValueAxis;
    y->setRange(0, std::max(1, most + (most + 9) / 10));
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

bool THistoryWindow::ExportCsv(const QString& path)
{
    QString error;
    if (!WriteTableCsv(*Runs, path, error)) {
        Status->setText(error);
        return false;
    }
    Status->setText(QStringLiteral("%1 runs written to %2.").arg(Runs->rowCount()).arg(path));
    return true;
}

QString THistoryWindow::FilterText() const
{
    records::THistoryFilter filter = Filter();
    QStringList terms;
    terms << (filter.Last > 0 ? QStringLiteral("last %1 runs").arg(filter.Last) : QStringLiteral("all runs"));
    if (filter.FailuresOnly)
        terms << QStringLiteral("failures only");
    if (filter.Since.isValid())
        terms << QStringLiteral("since %1").arg(SinceDate->date().toString(Qt::ISODate));
    if (filter.Until.isValid())
        terms << QStringLiteral("until %1").arg(UntilDate->date().toString(Qt::ISODate));
    if (!filter.Serial.isEmpty())
        terms << QStringLiteral("board %1").arg(filter.Serial);
    return QStringLiteral("Filter: ") + terms.join(QStringLiteral(", ")) + QStringLiteral(". Printed ") +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC.");
}

bool THistoryWindow::SavePdf(const QString& path)
{
    TReportPdf report;
    report.Title = windowTitle();
    report.Filter = FilterText();
    report.Yield = YieldBuckets(days_, firstDay_, lastDay_);
    report.YieldChart = YieldChart->grab().toImage();
    report.Pareto = FailurePareto(days_);
    report.ParetoChart = ParetoChart->grab().toImage();
    for (int column = 0; column < Runs->columnCount(); ++column)
        report.RunColumns << Runs->horizontalHeaderItem(column)->text();
    for (int row = 0; row < Runs->rowCount(); ++row) {
        QTableWidgetItem* verdict = Runs->item(row, ccVerdict);
        if (!verdict || verdict->text().startsWith(QStringLiteral("PASS")))
            continue;
        QStringList cells;
        for (int column = 0; column < Runs->columnCount(); ++column)
            cells << (Runs->item(row, column) ? Runs->item(row, column)->text() : QString());
        report.FailingRuns << cells;
    }
    QString error;
    if (!WriteReportPdf(report, path, error)) {
        Status->setText(error);
        return false;
    }
    Status->setText(QStringLiteral("Report written to %1.").arg(path));
    return true;
}

void THistoryWindow::AskSavePdf()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save report as PDF"), QStringLiteral("history.pdf"),
                                                QStringLiteral("PDF files (*.pdf);;All files (*)"));
    if (!path.isEmpty() && !SavePdf(path))
        QMessageBox::warning(this, QStringLiteral("Save report as PDF"), Status->text());
}

void THistoryWindow::AskExportCsv()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("runs.csv"),
                                                QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty() && !ExportCsv(path))
        QMessageBox::warning(this, QStringLiteral("Export CSV"), Status->text());
}

void THistoryWindow::FillBits(const QList<records::TBitCount>& bits)
{
    // Static bits first, then stream bits, each in bit order, as the store gives them.
    BitsTable->setRowCount(int(bits.size()));
    for (int row = 0; row < bits.size(); ++row) {
        BitsTable->setItem(row, bcBit, Item(records::BitName(bits[row].Stream, bits[row].Bit)));
        BitsTable->setItem(row, bcBoards, Item(bits[row].Boards));
        BitsTable->setItem(row, bcUnserialised, Item(bits[row].Unserialised));
    }
    BitsTable->resizeColumnsToContents();
}

void THistoryWindow::ShowRunLog(int row)
{
    QTableWidgetItem* idItem = Runs->item(row, ccId);
    if (!idItem)
        return;
    records::TRunRecord record;
    if (!store_->Run(idItem->data(Qt::DisplayRole).toLongLong(), record)) {
        Status->setText(store_->Error());
        return;
    }
    RunLog->setPlainText(record.Log);
    shownRunId_ = record.Id;
    Status->setText(QStringLiteral("Run %1: %2, %3.").arg(record.Id).arg(KindText(record), record.VerdictText()));
}

}  // namespace history
