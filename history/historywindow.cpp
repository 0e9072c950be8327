/*
 * Builds and runs the window in which stored runs are browsed: filters on top, the table of runs
 * below, then charts and the log of one run. The window owns the widgets and turns what the user
 * does into calls on its TRefreshController, which supplies the table's model and answers with
 * signals for the table, charts, log, exports and store failures. Every filter change goes through
 * ApplyFilters, which builds the filter afresh from the widgets. The widgets have to exist before
 * Connect ties them to the controller. The window's place is saved whenever it is hidden or
 * destroyed while visible.
 */
#include "historywindow.h"

#include "bitstable.h"
#include "elidedlabel.h"
#include "fonts.h"
#include "lineview.h"
#include "paretochart.h"
#include "refreshcontroller.h"
#include "runsmodel.h"
#include "windowplacement.h"
#include "yieldbuckets.h"
#include "yieldchart.h"

#include <QChartView>
#include <QCheckBox>
#include <QCursor>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace history {

namespace {

constexpr int DefaultLastRuns = 200;
constexpr int MaxLastRuns = 1000000;
constexpr int DefaultSinceDays = 7;
constexpr int WindowWidth = 980;
constexpr int WindowHeight = 660;
constexpr int ChartMinimumWidth = 380;
constexpr int ColumnPaddingPx = 8;
constexpr int HeaderArrowPx = 16;  // room for the sort indicator
constexpr int SerialShownChars = 24;
// Where the window was last left, in the program's settings.
const char* const PlaceSetting = "history/geometry";

// The widget's area in screen coordinates, without a frame, so that controls inside other windows
// can be compared with the screen and the station's frame.
QRect ScreenRect(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); }

// Made without a parent; the window becomes its parent once the layout that holds it is installed.
QDateEdit* DateEdit(QDate date, const char* name)
{
    auto* edit = new QDateEdit(date);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

QCheckBox* CheckBox(const QString& text, const char* name)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(QLatin1String(name));
    return box;
}

}  // namespace

// The controller is made first because CreateViews takes the model and the address from it.
THistoryWindow::THistoryWindow(const records::TDatabaseAddress& address, QWidget* parent)
    : QWidget(parent, Qt::Window), refresh_(new TRefreshController(address, this))
{
    setWindowTitle(QStringLiteral("History - ") + address.Display());
    resize(WindowWidth, WindowHeight);

    storeFailure_ = new TElidedLabel;
    storeFailure_->setObjectName(QStringLiteral("StoreFailure"));
    storeFailure_->setStyleSheet(QStringLiteral("color: #b00000"));
    storeFailure_->hide();
    status_ = new TElidedLabel;
    status_->setObjectName(QStringLiteral("Status"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(CreateFilters());
    layout->addWidget(storeFailure_);
    layout->addWidget(CreateViews(), 1);
    layout->addWidget(status_);
    // Connected only after the fields have their starting values, so that filling them does not
    // set off ApplyFilters.
    Connect();
    // Hands over the first filter without asking for a refresh, unlike ApplyFilters.
    refresh_->SetFilter(Filter());
}

THistoryWindow::~THistoryWindow()
{
    // By the time QWidget's own destructor hides the window, the setVisible of this class is no
    // longer called, so the place is saved here.
    if (isVisible())
        SavePlace();
    // Children losing focus as the window goes would otherwise call back into a half-destroyed
    // window (editingFinished).
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    disconnect(refresh_, nullptr, this, nullptr);
    // Deleted while the table still exists, since the callback given to SetRowsInSight reads
    // runs_.
    delete refresh_;
}

// Creates the filter fields with their starting values and returns them as a layout for the
// constructor to add. Only the buttons are connected here; the fields follow in Connect.
QLayout* THistoryWindow::CreateFilters()
{
    lastRuns_ = new QSpinBox;
    lastRuns_->setObjectName(QStringLiteral("LastRuns"));
    // The spin box shows its special text at its lowest value, so 0 reads "all" and goes into the
    // filter as Last = 0.
    lastRuns_->setRange(0, MaxLastRuns);
    lastRuns_->setValue(DefaultLastRuns);
    lastRuns_->setSpecialValueText(QStringLiteral("all"));
    failuresOnly_ = CheckBox(QStringLiteral("&Failures only"), "FailuresOnly");
    sinceEnabled_ = CheckBox(QStringLiteral("&Since"), "SinceEnabled");
    sinceDate_ = DateEdit(QDate::currentDate().addDays(-DefaultSinceDays), "SinceDate");
    untilEnabled_ = CheckBox(QStringLiteral("&Until"), "UntilEnabled");
    untilDate_ = DateEdit(QDate::currentDate(), "UntilDate");
    serialSearch_ = new QLineEdit;
    serialSearch_->setObjectName(QStringLiteral("SerialSearch"));
    serialSearch_->setPlaceholderText(QStringLiteral("every board"));
    serialSearch_->setClearButtonEnabled(true);
    // A serial of SerialShownChars whole, beside the clear button.
    serialSearch_->setMinimumWidth(serialSearch_->fontMetrics().horizontalAdvance(QString(SerialShownChars, QLatin1Char('X'))) +
                                   2 * serialSearch_->sizeHint().height());
    auto* serialLabel = new QLabel(QStringLiteral("Seria&l:"));
    serialLabel->setBuddy(serialSearch_);

    auto* refresh = new QPushButton(QStringLiteral("&Refresh"));
    auto* exportCsv = new QPushButton(QStringLiteral("&Export CSV..."));
    auto* savePdf = new QPushButton(QStringLiteral("Save report as &PDF..."));
    connect(refresh, &QPushButton::clicked, this, &THistoryWindow::Refresh);
    // The buttons ask for a file name first; ExportCsv and SavePdf take a path and open no dialog.
    connect(exportCsv, &QPushButton::clicked, this, [this] { AskExport(ekCsv); });
    connect(savePdf, &QPushButton::clicked, this, [this] { AskExport(ekPdf); });

    // Two rows, so that the window's first size shows every filter whole.
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Last runs:")));
    for (QWidget* widget : std::initializer_list<QWidget*>{lastRuns_, failuresOnly_, sinceEnabled_, sinceDate_,
                                                           untilEnabled_, untilDate_})
        filters->addWidget(widget);
    filters->addStretch(1);
    filters->addWidget(refresh);
    auto* search = new QHBoxLayout;
    search->addWidget(serialLabel);
    search->addWidget(serialSearch_);
    search->addStretch(1);
    search->addWidget(exportCsv);
    search->addWidget(savePdf);
    auto* rows = new QVBoxLayout;
    rows->addLayout(filters);
    rows->addLayout(search);
    return rows;
}

// Creates the table over the tabs and the log, and returns the splitter that holds them. The table
// gets its model here, which Connect relies on: the selection model it connects to belongs to that
// model.
QWidget* THistoryWindow::CreateViews()
{
    runs_ = new QTableView;
    runs_->setObjectName(QStringLiteral("Runs"));
    runs_->setModel(refresh_->Model());
    runs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at most, as the controller is told of a single selected run.
    runs_->setSelectionMode(QAbstractItemView::SingleSelection);
    runs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runs_->verticalHeader()->hide();
    runs_->horizontalHeader()->setStretchLastSection(true);
    {
        // The latest first, as the store picks them: the controller's own first order, not a
        // request to read again.
        QSignalBlocker quiet(refresh_->Model());
        runs_->setSortingEnabled(true);
        runs_->sortByColumn(TRunsModel::ccStarted, Qt::DescendingOrder);
    }

    yieldChart_ = new TYieldChart;
    yieldView_ = new QChartView(yieldChart_);
    yieldView_->setObjectName(QStringLiteral("YieldChart"));
    yieldView_->setRenderHint(QPainter::Antialiasing);
    paretoChart_ = new TParetoChart;
    auto* paretoView = new QChartView(paretoChart_);
    paretoView->setObjectName(QStringLiteral("ParetoChart"));
    paretoView->setRenderHint(QPainter::Antialiasing);
    bitsTable_ = new TBitsTable;
    bitsTable_->setObjectName(QStringLiteral("BitsTable"));
    lineView_ = new TLineView(refresh_->Address());
    lineView_->setObjectName(QStringLiteral("LineView"));

    runLog_ = new QPlainTextEdit;
    runLog_->setObjectName(QStringLiteral("RunLog"));
    runLog_->setReadOnly(true);
    runLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    runLog_->setFont(platform::MemoFont());
    runLog_->setPlaceholderText(QStringLiteral("Double-click a run to read its log."));

    views_ = new QTabWidget;
    views_->setObjectName(QStringLiteral("Views"));
    views_->addTab(yieldView_, QStringLiteral("&Yield"));
    views_->addTab(paretoView, QStringLiteral("Failures by s&ection"));
    views_->addTab(bitsTable_, QStringLiteral("Failing &bits"));
    views_->addTab(lineView_, QStringLiteral("Li&ne"));
    views_->setMinimumWidth(ChartMinimumWidth);
    auto* lower = new QSplitter(Qt::Horizontal);
    lower->addWidget(views_);
    lower->addWidget(runLog_);
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(runs_);
    split->addWidget(lower);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    return split;
}

void THistoryWindow::Connect()
{
    connect(failuresOnly_, &QCheckBox::toggled, this, &THistoryWindow::ApplyFilters);
    connect(sinceEnabled_, &QCheckBox::toggled, this, &THistoryWindow::ApplyFilters);
    connect(untilEnabled_, &QCheckBox::toggled, this, &THistoryWindow::ApplyFilters);
    // Waits for Enter or the loss of focus: typing 200 would otherwise ask for the last 2, then
    // 20, then 200 runs.
    connect(lastRuns_, &QSpinBox::editingFinished, this, &THistoryWindow::ApplyFilters);
    connect(serialSearch_, &QLineEdit::returnPressed, this, &THistoryWindow::ApplyFilters);
    // A search starts with Enter, so a half-typed serial is not looked up; clearing the field is
    // complete in itself and applies at once.
    connect(serialSearch_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            ApplyFilters();
    });
    // A date counts only while its box is ticked, so changing it otherwise would read the same
    // runs again.
    connect(sinceDate_, &QDateEdit::dateChanged, this, [this] {
        if (sinceEnabled_->isChecked())
            ApplyFilters();
    });
    connect(untilDate_, &QDateEdit::dateChanged, this, [this] {
        if (untilEnabled_->isChecked())
            ApplyFilters();
    });

    connect(runs_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { ShowRunLog(index.row()); });
    connect(runs_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QModelIndexList rows = runs_->selectionModel()->selectedRows();
        // -1 tells the controller that no run is selected.
        refresh_->Select(rows.isEmpty() ? -1 : rows.front().row());
    });
    runs_->installEventFilter(this);
    // A reset of the table keeps the rows in sight where they were.
    connect(refresh_->Model(), &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { keptScroll_ = runs_->verticalScrollBar()->value(); });
    // The view connected itself to this signal in setModel, and slots run in the order of
    // connection, so it has already reset itself when the old scroll value is put back.
    connect(refresh_->Model(), &QAbstractItemModel::modelReset, this,
            [this] { runs_->verticalScrollBar()->setValue(keptScroll_); });
    // rowAt gives -1 where there is no row: an empty table yields -1 and -1, and three rows in a
    // tall view yield 0 and -1.
    refresh_->SetRowsInSight([this] {
        return QPair<int, int>(runs_->rowAt(0), runs_->rowAt(runs_->viewport()->height() - 1));
    });

    connect(refresh_, &TRefreshController::StatusChanged, status_, &QLabel::setText);
    connect(refresh_, &TRefreshController::TableShown, this, &THistoryWindow::ShowTable);
    // One reading fills the yield chart, the Pareto chart and the bits table together, so they do
    // not show different moments.
    connect(refresh_, &TRefreshController::ChartsRead, this,
            [this](const QList<records::TDayYield>& days, QDate first, QDate last,
                   const QList<records::TBitCount>& bits) {
                yieldChart_->Show(YieldBuckets(days, first, last));
                paretoChart_->Show(FailurePareto(days));
                bitsTable_->Show(bits);
            });
    connect(refresh_, &TRefreshController::Refreshed, this, &THistoryWindow::Refreshed);
    connect(refresh_, &TRefreshController::StoreFailed, this, [this](const QDateTime& since, const QString& error) {
        // Both texts go into one arg call, which fills the markers in a single pass, so a %1 or %2
        // inside the error message is left as it is.
        storeFailure_->setText(QStringLiteral("The store has not answered since %1 UTC. %2")
                                   .arg(since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), error));
        storeFailure_->show();
    });
    connect(refresh_, &TRefreshController::StoreAnswered, storeFailure_, &QWidget::hide);
    connect(refresh_, &TRefreshController::LogRead, this, [this](const records::TRunRecord& run, bool read) {
        // When the log could not be read the previous text stays, but LogShown is emitted in
        // either case, so a listener is not left waiting.
        if (read)
            runLog_->setPlainText(run.Log);
        emit LogShown();
    });
    connect(refresh_, &TRefreshController::LogGone, runLog_, &QPlainTextEdit::clear);
    connect(refresh_, &TRefreshController::Exported, this, &THistoryWindow::Exported);
    // A day's figures, FIFO warnings and runs without a serial among them, where the bars show.
    connect(yieldChart_, &TYieldChart::TipWanted, this, [this](const QString& tip) {
        // Setting the tip alone leaves one already on the screen unchanged; showText and hideText
        // update it at once.
        yieldView_->setToolTip(tip);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), tip, yieldView_);
    });
}

// Tries three places in turn: where the window already is, if it has been placed before; the
// geometry from the settings; and otherwise a computed spot that takes account of the station and
// its visible controls. restoreGeometry returns false when nothing usable is stored, which leads
// to the last one.
void THistoryWindow::ShowBeside(const QWidget& station, const QList<QWidget*>& controls)
{
    if (!placed_ && !restoreGeometry(QSettings().value(QLatin1String(PlaceSetting)).toByteArray())) {
        // The station's frame stands for this window's, which has none before it is first shown.
        const QMargins frame(station.geometry().left() - station.frameGeometry().left(),
                             station.geometry().top() - station.frameGeometry().top(),
                             station.frameGeometry().right() - station.geometry().right(),
                             station.frameGeometry().bottom() - station.geometry().bottom());
        const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        QList<QRect> keepClear;
        for (const QWidget* control : controls)
            if (control->isVisible())
                keepClear << ScreenRect(*control);
        const QRect screen = station.screen() ? station.screen()->availableGeometry() : QRect(QPoint(), size());
        // HistoryPlacement is given sizes with the frame included, while setGeometry wants the
        // area inside it. A station at 108 whose frame starts at 100 has a left margin of 8, which
        // is added to the size here and taken off the result again.
        const QRect place = HistoryPlacement(screen, station.frameGeometry(), keepClear, size() + frameSize,
                                             minimumSizeHint() + frameSize);
        setGeometry(place.marginsRemoved(frame));
    }
    placed_ = true;
    // Must be set before show: the window then appears and is raised without taking the keyboard
    // from the station.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    raise();
}

// Without a stored geometry the size set in the constructor stays. Setting placed_ is what lets
// SavePlace store the window's place later.
void THistoryWindow::ShowAlone()
{
    restoreGeometry(QSettings().value(QLatin1String(PlaceSetting)).toByteArray());
    placed_ = true;
    show();
}

void THistoryWindow::SavePlace() const
{
    // Until the window has been placed, its geometry is only the constructor's default, which must
    // not overwrite a stored one.
    if (placed_)
        QSettings().setValue(QLatin1String(PlaceSetting), saveGeometry());
}

// QWidget's show, hide and close come through here. The place is saved before hiding, while the
// geometry is still that of the visible window, and the controller is then told the state that
// resulted.
void THistoryWindow::setVisible(bool visible)
{
    if (!visible && isVisible())
        SavePlace();
    QWidget::setVisible(visible);
    refresh_->SetVisible(isVisible());
}

records::THistoryFilter THistoryWindow::Filter() const
{
    records::THistoryFilter filter;
    filter.Last = lastRuns_->value();
    filter.FailuresOnly = failuresOnly_->isChecked();
    // With the box clear the time stays invalid, which means no limit.
    if (sinceEnabled_->isChecked())
        filter.Since = QDateTime(sinceDate_->date(), QTime(0, 0), Qt::UTC);
    // The limit is the start of the next day, so that the chosen day is covered whole: until
    // 2026-12-17 gives 2026-12-18 00:00 UTC, as ReadFilterTime does with endOfDay.
    if (untilEnabled_->isChecked())
        filter.Until = QDateTime(untilDate_->date().addDays(1), QTime(0, 0), Qt::UTC);
    // Blanks around a scanned serial are no part of it, as at the station.
    filter.Serial = serialSearch_->text().trimmed();
    filter.OldestFirst = !filter.Serial.isEmpty();
    return filter;
}

// Compares with the controller's old filter before SetFilter replaces it, then sets the new one
// and asks for a reading.
void THistoryWindow::ApplyFilters()
{
    const records::THistoryFilter filter = Filter();
    // True only when a serial search begins or ends. Going from one serial to another, or changing
    // a date, keeps the order the user chose by clicking a header.
    if (filter.Serial.isEmpty() != refresh_->Filter().Serial.isEmpty()) {
        // A board's runs oldest first, as --board lists them; every board's, the latest first.
        const Qt::SortOrder order = filter.Serial.isEmpty() ? Qt::DescendingOrder : Qt::AscendingOrder;
        // With the model's signals blocked, sorting the view only moves its arrow and the model's
        // order; the controller learns the order from SetOrder, and the one Refresh below does the
        // reading.
        QSignalBlocker quiet(refresh_->Model());
        runs_->sortByColumn(TRunsModel::ccStarted, order);
        refresh_->SetOrder(TRunsModel::ccStarted, order);
    }
    refresh_->SetFilter(filter);
    refresh_->Refresh();
}

// Takes the fields as they stand, so a serial typed without pressing Enter counts too.
void THistoryWindow::Refresh() { ApplyFilters(); }

bool THistoryWindow::Loading() const { return refresh_->Loading(); }

qint64 THistoryWindow::SelectedRunId() const { return refresh_->SelectedRunId(); }

// Only asks for the log; the text arrives with the LogRead signal.
void THistoryWindow::ShowRunLog(int row) { refresh_->ReadLog(row); }

QStringList THistoryWindow::YieldLabels() const { return yieldChart_->Labels(); }

// The selected run may now be in another row, so the selection is set again from the controller's
// row, or cleared if it has none. The runs passed in serve only to fit the columns.
void THistoryWindow::ShowTable(const QList<records::TRunRecord>& first)
{
    if (int row = refresh_->SelectedRow(); row >= 0) {
        // Keeps the current column, so that moving on with the keys continues from the same cell;
        // with no current cell the column is -1 and becomes 0.
        runs_->setCurrentIndex(refresh_->Model()->index(row, std::max(0, runs_->currentIndex().column())));
        runs_->selectRow(row);
    } else {
        runs_->clearSelection();
    }
    FitColumns(first);
}

// Wide enough for the header and the first page; once fitted, never narrower than before, so
// that the columns do not jump as runs arrive. QTableView's own fitting would read every row of
// a hidden table.
void THistoryWindow::FitColumns(const QList<records::TRunRecord>& runs)
{
    // False the first time, when the columns take their exact width, and true on every later call.
    const bool widenOnly = std::exchange(columnsFitted_, true);
    QFontMetrics cell(runs_->font());
    QFontMetrics header(runs_->horizontalHeader()->font());
    const int margin = 2 * runs_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, runs_) + ColumnPaddingPx;
    QList<QStringList> cells;
    for (const records::TRunRecord& run : runs)
        cells << TRunsModel::Cells(run);
    for (int column = 0; column < TRunsModel::ColumnCount; ++column) {
        int width = header.horizontalAdvance(TRunsModel::Header()[column]) + margin + HeaderArrowPx;
        for (const QStringList& row : cells)
            width = std::max(width, cell.horizontalAdvance(row[column]) + margin);
        // A column at 120 pixels stays there when 100 would do and grows when 140 is needed, so a
        // column the user has widened is not narrowed again either.
        runs_->setColumnWidth(column, widenOnly ? std::max(width, runs_->columnWidth(column)) : width);
    }
}

// For callers that have a path already. Such an export is not noted in operatorExports_, so a
// failure opens no message box and shows only in the CsvWritten signal and whatever the status
// says.
void THistoryWindow::ExportCsv(const QString& path) { refresh_->Export(ekCsv, path); }

void THistoryWindow::SavePdf(const QString& path) { refresh_->Export(ekPdf, path); }

void THistoryWindow::AskExport(TExportKind kind)
{
    const bool csv = kind == ekCsv;
    QString path = QFileDialog::getSaveFileName(
        this, csv ? QStringLiteral("Export CSV") : QStringLiteral("Save report as PDF"),
        csv ? QStringLiteral("runs.csv") : QStringLiteral("history.pdf"),
        csv ? QStringLiteral("CSV files (*.csv);;All files (*)") : QStringLiteral("PDF files (*.pdf);;All files (*)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty())
        return;
    // Noted before the export starts, so that Exported finds the entry even if the controller
    // reports back within the call.
    operatorExports_ << kind;
    refresh_->Export(kind, path);
}

void THistoryWindow::Exported(TExportKind kind, bool written)
{
    // removeOne stands first so that the entry goes on success as well; left behind, it would make
    // a later failed export without a dialog look like one the user had asked for.
    if (operatorExports_.removeOne(kind) && !written)
        QMessageBox::warning(this, kind == ekCsv ? QStringLiteral("Export CSV") : QStringLiteral("Save report as PDF"),
                             status_->text());
    if (kind == ekCsv)
        emit CsvWritten(written);
    else
        emit PdfWritten(written);
}

bool THistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter, on either part of the keyboard, opens the current run's log as a double click does.
    // Returning true keeps the key from the table; other events go on to it unchanged.
    if (watched == runs_ && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && runs_->currentIndex().isValid()) {
            ShowRunLog(runs_->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace history
