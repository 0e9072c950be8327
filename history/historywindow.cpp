#include "historywindow.h"

#include "fonts.h"
#include "historyreport.h"
#include "reportpdf.h"
#include "runsmodel.h"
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
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QKeyEvent>
#include <QValueAxis>
#include <QMessageBox>

#include <algorithm>
#include <utility>

namespace history {

namespace {

constexpr int DefaultLastRuns = 200;
constexpr int MaxLastRuns = 1000000;
constexpr int WindowWidth = 980;
constexpr int WindowHeight = 660;
constexpr int ChartMinimumWidth = 380;
constexpr int ColumnPaddingPx = 8;
constexpr int HeaderArrowPx = 16;  // room for the sort indicator
// Pages a refresh reads again for the rows on screen, at most.
constexpr int PagesInView = 3;
constexpr double FullYield = 100.0;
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

enum TBitColumn { bcBit, bcBoards, bcUnserialised, BitColumnCount };

QTableWidgetItem* Item(const QVariant& value)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, value);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// The store's order for each column of the table, in the columns' order.
const records::TRunOrder ColumnOrders[TRunsModel::ColumnCount] = {
    records::TRunOrder::Id, records::TRunOrder::Started, records::TRunOrder::Serial, records::TRunOrder::Attempt,
    records::TRunOrder::Boards, records::TRunOrder::Kind, records::TRunOrder::Clock, records::TRunOrder::Verdict,
    records::TRunOrder::FirstFailure, records::TRunOrder::Host};

}  // namespace

THistoryWindow::THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(new TRunsModel(this)), thread_(new QThread),
      worker_(new THistoryWorker(address))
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

    Runs = new QTableView;
    Runs->setModel(model_);
    Runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    Runs->setSelectionMode(QAbstractItemView::SingleSelection);
    Runs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Runs->verticalHeader()->hide();
    Runs->horizontalHeader()->setStretchLastSection(true);
    Runs->setSortingEnabled(true);
    // The latest first, as the store picks them: no second sort.
    Runs->sortByColumn(TRunsModel::ccStarted, Qt::DescendingOrder);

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
    connect(Runs, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { ShowRunLog(index.row()); });
    connect(Runs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QModelIndexList rows = Runs->selectionModel()->selectedRows();
        const records::TRunRecord* run = rows.isEmpty() ? nullptr : model_->Run(rows.front().row());
        selectedRunId_ = run ? run->Id : 0;
        model_->Pin(run ? rows.front().row() / TRunsModel::PageRows : -1);
    });
    Runs->installEventFilter(this);
    // Connected after the first sort, which the first refresh reads anyway.
    connect(model_, &TRunsModel::SortWanted, this, [this](int column, Qt::SortOrder order) {
        sortColumn_ = column;
        sortOrder_ = order;
        Ask(false);
    });
    connect(model_, &TRunsModel::PageWanted, this, [this](qint64 generation, int page) {
        records::THistoryFilter filter = shownFilter_;
        QMetaObject::invokeMethod(worker_, [worker = worker_, generation, filter, page] {
            worker->ReadPage(generation, filter, page);
        });
    });

    worker_->moveToThread(thread_);
    connect(worker_, &THistoryWorker::Refreshed, this, [this](const THistoryAnswer& answer) { Show(answer); });
    connect(worker_, &THistoryWorker::PageRead, model_, &TRunsModel::AddPage);
    connect(worker_, &THistoryWorker::Polled, this, [this](bool read, qint64 latest) {
        polling_ = false;
        // A failed look refreshes too, so that the window says why it stops following.
        if (!read || latest != latestRunId_)
            Refresh();
    });
    connect(worker_, &THistoryWorker::LogRead, this,
            [this](const records::TRunRecord& run, const QString& error) { ShowLog(run, error); });
    connect(worker_, &THistoryWorker::Exported, this,
            [this](const QString& path, qint64 rows, const QString& error) { CsvDone(path, rows, error); });
    connect(worker_, &THistoryWorker::FailingRunsRead, this,
            [this](const QList<records::TRunRecord>& failing, qint64 failures, const QString& error) {
                WritePdf(failing, failures, error);
            });
    thread_->start();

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
    disconnect(worker_, nullptr, this, nullptr);
    // What waits is dropped; the store goes on the thread that opened it, after the query under
    // way, whose wait for a lock or a server the store bounds.
    worker_->Stop();
    QMetaObject::invokeMethod(worker_, [worker = worker_] {
        worker->Close();
        QThread::currentThread()->quit();
    });
    if (thread_->wait(QDeadlineTimer(ShutdownWaitMs))) {
        delete worker_;
        delete thread_;
        return;
    }
    // Never reached while the store keeps its bounds; if it is, the window goes without waiting
    // longer and the thread takes the worker with it when its query returns.
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
}

void THistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        Ask(staleCharts_);
}

bool THistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Runs && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Runs->currentIndex().isValid()) {
            ShowRunLog(Runs->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

qint64 THistoryWindow::SelectedRunId() const
{
    QModelIndexList rows = Runs->selectionModel()->selectedRows();
    const records::TRunRecord* run = rows.isEmpty() ? nullptr : model_->Run(rows.front().row());
    return run ? run->Id : 0;
}

void THistoryWindow::PollForRuns()
{
    // A hidden window has nothing to show, a store that failed waits for the operator's Refresh
    // rather than for a dead server every second, and a refresh under way reads the latest anyway.
    if (!isVisible() || failed_ || polling_ || Loading())
        return;
    polling_ = true;
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->Poll(); });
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

void THistoryWindow::Refresh() { Ask(true); }

records::THistoryFilter THistoryWindow::TableFilter() const
{
    records::THistoryFilter filter = Filter();
    filter.Order = ColumnOrders[std::clamp(sortColumn_, 0, TRunsModel::ColumnCount - 1)];
    filter.Descending = sortOrder_ == Qt::DescendingOrder;
    return filter;
}

void THistoryWindow::Ask(bool charts)
{
    // A closed window reads when it is shown again, not after every run.
    if (!isVisible()) {
        staleCharts_ = staleCharts_ || charts;
        stale_ = true;
        return;
    }
    // A superseded refresh's chart is still owed.
    chartsWanted_ = (chartsWanted_ && Loading()) || charts || staleCharts_;
    stale_ = false;
    staleCharts_ = false;
    worker_->Supersede(++generation_);
    askedFilter_ = TableFilter();
    Status->setText(QStringLiteral("Reading the results..."));
    QMetaObject::invokeMethod(worker_, [worker = worker_, generation = generation_, filter = askedFilter_,
                                        pages = PagesInSight(), charts = chartsWanted_] {
        worker->Refresh(generation, filter, pages, charts);
    });
}

QList<int> THistoryWindow::PagesInSight() const
{
    QList<int> pages;
    int top = Runs->rowAt(0);
    int bottom = Runs->rowAt(Runs->viewport()->height() - 1);
    if (top >= 0) {
        // A table not laid out yet has no bottom row: then the top's pages, not every page.
        int first = top / TRunsModel::PageRows;
        int last = (bottom < 0 ? model_->rowCount() - 1 : bottom) / TRunsModel::PageRows;
        for (int page = first; page <= std::min(last, first + PagesInView - 1); ++page)
            pages << page;
    }
    // New runs push the selected one down, maybe onto the next page.
    if (int row = model_->RowOfRun(selectedRunId_); row >= 0)
        for (int page : {row / TRunsModel::PageRows, row / TRunsModel::PageRows + 1})
            if (!pages.contains(page))
                pages << page;
    return pages;
}

void THistoryWindow::Show(const THistoryAnswer& answer)
{
    if (answer.Generation != generation_)
        return;
    if (answer.Final) {
        shownGeneration_ = generation_;
        chartsWanted_ = false;
    }
    failed_ = !answer.Error.isEmpty();
    const records::THistoryFilter& filter = askedFilter_;
    if (failed_) {
        model_->Reset(answer.Generation, 0, {});
        Status->setText(QStringLiteral("Cannot read the results: ") + answer.Error);
        days_.clear();
        FillChart({}, {}, {});
        FillPareto({});
        FillBits({});
        RunLog->clear();
        shownRunId_ = 0;
        selectedRunId_ = 0;
        emit Refreshed();
        return;
    }
    if (answer.Table) {
        shownFilter_ = answer.Filter;
        // The selection belongs to a run, not to a row position: rows move as new runs arrive.
        qint64 selectedId = selectedRunId_;
        int scrolled = Runs->verticalScrollBar()->value();
        model_->Reset(answer.Generation, answer.Count, answer.Pages);
        Runs->verticalScrollBar()->setValue(scrolled);
        latestRunId_ = answer.LatestRunId;
        if (int row = model_->RowOfRun(selectedId); row >= 0) {
            Runs->setCurrentIndex(model_->index(row, std::max(0, Runs->currentIndex().column())));
            Runs->selectRow(row);
        } else {
            Runs->clearSelection();
            selectedRunId_ = 0;
        }
        if (shownRunId_ != 0 && model_->RowOfRun(shownRunId_) < 0) {
            RunLog->clear();
            shownRunId_ = 0;
        }
        FitColumns(answer.Pages.value(0));
        tableStatus_ = filter.Serial.isEmpty()
                           ? QStringLiteral("%1 runs shown.").arg(answer.Count)
                           : QStringLiteral("%1 runs of board %2 shown.").arg(answer.Count).arg(filter.Serial);
    }
    if (answer.Charts) {
        // A range the operator set shows its empty days too; otherwise the days that have runs span it.
        days_ = answer.Days;
        firstDay_ = filter.Since.isValid() ? filter.Since.date() : QDate();
        lastDay_ = filter.Until.isValid() ? filter.Until.date().addDays(-1) : QDate();
        FillChart(days_, firstDay_, lastDay_);
        FillPareto(days_);
        FillBits(answer.Bits);
    }
    Status->setText(answer.Final ? tableStatus_ : tableStatus_ + QStringLiteral(" Reading the yield..."));
    if (answer.Final)
        emit Refreshed();
}

// Wide enough for the header and the first page; once fitted, never narrower than before, so
// that the columns do not jump as runs arrive. QTableView's own fitting would read every row of
// a hidden table.
void THistoryWindow::FitColumns(const QList<records::TRunRecord>& runs)
{
    const bool widenOnly = std::exchange(columnsFitted_, true);
    QFontMetrics cell(Runs->font());
    QFontMetrics header(Runs->horizontalHeader()->font());
    const int margin = 2 * Runs->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Runs) + ColumnPaddingPx;
    QList<QStringList> cells;
    for (const records::TRunRecord& run : runs)
        cells << TRunsModel::Cells(run);
    for (int column = 0; column < TRunsModel::ColumnCount; ++column) {
        int width = header.horizontalAdvance(TRunsModel::Header()[column]) + margin + HeaderArrowPx;
        for (const QStringList& row : cells)
            width = std::max(width, cell.horizontalAdvance(row[column]) + margin);
        Runs->setColumnWidth(column, widenOnly ? std::max(width, Runs->columnWidth(column)) : width);
    }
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

void THistoryWindow::ExportCsv(const QString& path)
{
    Status->setText(QStringLiteral("Writing %1...").arg(path));
    QMetaObject::invokeMethod(worker_, [worker = worker_, filter = TableFilter(), path] { worker->ExportCsv(filter, path); });
}

void THistoryWindow::CsvDone(const QString& path, qint64 rows, const QString& error)
{
    bool asked = askedCsv_;
    askedCsv_ = false;
    Status->setText(error.isEmpty() ? QStringLiteral("%1 runs written to %2.").arg(rows).arg(path) : error);
    emit CsvWritten(error.isEmpty());
    if (asked && !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Export CSV"), Status->text());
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

void THistoryWindow::SavePdf(const QString& path)
{
    pdfPath_ = path;
    Status->setText(QStringLiteral("Writing %1...").arg(path));
    QMetaObject::invokeMethod(worker_, [worker = worker_, filter = TableFilter()] {
        worker->ReadFailingRuns(filter, ReportRunLimit);
    });
}

// On the window's thread, as the charts are drawn from it; bounded by ReportRunLimit.
void THistoryWindow::WritePdf(const QList<records::TRunRecord>& failing, qint64 failures, const QString& readError)
{
    bool asked = askedPdf_;
    askedPdf_ = false;
    QString error = readError.isEmpty() ? QString() : QStringLiteral("Cannot read the results: ") + readError;
    if (error.isEmpty()) {
        TReportPdf report;
        report.Title = windowTitle();
        report.Filter = FilterText();
        if (failures > failing.size())
            report.Filter += QStringLiteral(" The first %1 of %2 failing runs are listed.").arg(failing.size()).arg(failures);
        report.Yield = YieldBuckets(days_, firstDay_, lastDay_);
        report.YieldChart = YieldChart->grab().toImage();
        report.Pareto = FailurePareto(days_);
        report.ParetoChart = ParetoChart->grab().toImage();
        report.RunColumns = TRunsModel::Header();
        for (const records::TRunRecord& run : failing)
            report.FailingRuns << TRunsModel::Cells(run);
        WriteReportPdf(report, pdfPath_, error);
    }
    Status->setText(error.isEmpty() ? QStringLiteral("Report written to %1.").arg(pdfPath_) : error);
    emit PdfWritten(error.isEmpty());
    if (asked && !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Save report as PDF"), Status->text());
}

void THistoryWindow::AskSavePdf()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save report as PDF"), QStringLiteral("history.pdf"),
                                                QStringLiteral("PDF files (*.pdf);;All files (*)"));
    if (path.isEmpty())
        return;
    askedPdf_ = true;
    SavePdf(path);
}

void THistoryWindow::AskExportCsv()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("runs.csv"),
                                                QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    askedCsv_ = true;
    ExportCsv(path);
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
    const records::TRunRecord* run = model_->Run(row);
    if (!run)
        return;
    QMetaObject::invokeMethod(worker_, [worker = worker_, id = run->Id] { worker->ReadLog(id); });
}

void THistoryWindow::ShowLog(const records::TRunRecord& run, const QString& error)
{
    if (!error.isEmpty()) {
        Status->setText(error);
    } else {
        RunLog->setPlainText(run.Log);
        shownRunId_ = run.Id;
        Status->setText(QStringLiteral("Run %1: %2, %3.").arg(run.Id).arg(KindText(run), run.VerdictText()));
    }
    emit LogShown();
}

}  // namespace history
