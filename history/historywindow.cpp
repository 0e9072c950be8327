#include "historywindow.h"

#include "fonts.h"
#include "historyreport.h"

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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QValueAxis>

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
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    Status = new QLabel;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(Status);

    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(FailuresOnly, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(SinceEnabled, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(UntilEnabled, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(LastRuns, &QSpinBox::editingFinished, this, [this] { Refresh(); });
    connect(SerialSearch, &QLineEdit::returnPressed, this, [this] { Refresh(); });
    connect(SerialSearch, &QLineEdit::textChanged, this, [this](const QString& text) { if (text.isEmpty()) Refresh(); });
    connect(SinceDate, &QDateEdit::dateChanged, this, [this] { if (SinceEnabled->isChecked()) Refresh(); });
    connect(UntilDate, &QDateEdit::dateChanged, this, [this] { if (UntilEnabled->isChecked()) Refresh(); });
    connect(Runs, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowRunLog(row); });
}

THistoryWindow::~THistoryWindow()
{
    // Children losing focus as the window goes would otherwise call back into a half-destroyed
    // window (editingFinished).
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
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
        FillChart({});
        FillBits({});
        return;
    }
    FillTable(runs);
    FillChart(days);
    FillBits(bits);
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

void THistoryWindow::FillChart(const QList<records::TDayYield>& days)
{
    QChart* chart = YieldChart->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;  // the chart gives up an axis it removes
    }
    auto* set = new QBarSet(QStringLiteral("First-pass yield"));
    set->setColor(BarColour);
    auto* finalSet = new QBarSet(QStringLiteral("Final yield"));
    finalSet->setColor(FinalBarColour);
    QStringList labels;
    dayTips_.clear();
    for (const records::TDayYield& day : days) {
        *set << day.FirstPassYield();
        *finalSet << day.FinalYield();
        labels << day.Day;
        dayTips_ << DayYieldTip(day);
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
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    auto* y = new QValueAxis;
    y->setRange(0, FullYield);
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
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
    Status->setText(QStringLiteral("Run %1: %2, %3.").arg(record.Id).arg(KindText(record), record.VerdictText()));
}

}  // namespace history
