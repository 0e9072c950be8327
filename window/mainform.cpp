#include "mainform.h"

#include "clock.h"
#include "databasesetting.h"
#include "detection.h"
#include "fonts.h"
#include "historywindow.h"
#include "freememory.h"
#include "messages.h"
#include "repaintlimiter.h"
#include "serialnumber.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

namespace window {

namespace {

using procedures::TPassFail;

// The window is designed at 96 dots per inch; Qt's device-independent pixels scale it.
constexpr int ClientWidth = 883;   // 891 x 428 outside the frame
constexpr int ClientHeight = 394;
constexpr int Panel1Width = 193;
constexpr int ResultMemoWidth = 488;
constexpr int DetectGroupHeight = 105;
constexpr int BannerHeight = 33;
constexpr int BlurbMargin = 8;
constexpr int DetectionIntervalMs = 100;
constexpr int MaxClockMHz = 40;
// During a run the panes change every millisecond; the window is repainted at most this often.
constexpr int RepaintIntervalMs = 40;
// The raw-data pane gains 4106 lines a fast test, 16,424 a full run; beyond this it forgets its
// oldest lines, so that it holds the last 12 full runs.
constexpr int RawDataMaxLines = 200000;
// The status line follows a run at most this often: a step a person can read, at a cost the run
// does not notice.
constexpr int StatusIntervalMs = 50;
constexpr int StatusPadding = 6;
// The raw-data pane keeps room for a frame dump's line, "got 0EF0 expected 0EF0,", unwrapped.
constexpr int RawDataMinColumns = 24;

// The serial field sits below the single-test button, in room that no other control uses. The
// status line, shown only while it has something to say, lies between the slider and the test
// number over the instructions: the one place with room for a sentence that names bits.
const QRect SerialLabelGeometry(8, 372, 42, 20);
const QRect SerialEditGeometry(50, 370, 135, 22);
const QRect NoticeLineGeometry(4, 250, 185, 68);

const QColor AlarmColour(255, 200, 0);

const QString NextBoardNotice = QStringLiteral("Swap the board, then press Enter (or the button) to test the next one.");

const char* const Instructions =
    "Plug in the reference board and a board to test, connect them with a 1:1 cable, and click "
    "one of the Test buttons.";

QLabel* FixedLabel(QWidget* parent, const char* text, QRect geometry, Qt::Alignment alignment)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    return label;
}

// A label of the row below the panes: one line, cut off rather than widening the window.
QLabel* BottomLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(StatusPadding / 2);
    label->setFixedHeight(label->fontMetrics().height() + StatusPadding);
    // Ignored would stack the row's labels on one another; a minimum of its own keeps a long text
    // from widening the window.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->setMinimumWidth(1);
    return label;
}

QLabel* AutoSizeLabel(QWidget* parent, const char* text, QPoint position)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->move(position);
    label->adjustSize();
    return label;
}

QFrame* Panel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

void SetColours(QLabel* label, QColor background, QColor text)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent),
      boardOps_(*this, boards_),
      station_{*this, boards_, boardOps_, testPlan_},
      runKeeper_(std::make_unique<procedures::TRunKeeper>(records::DatabaseAddress(QString())))
{
    CreateControls();
    FormCreate();
    ShowStoreState();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateControls()
{
    setWindowTitle(QString::fromLatin1(WindowCaption));
    setFont(platform::DialogFont(8));
    resize(ClientWidth, ClientHeight);

    CheckTime = new QTimer(this);
    CheckTime->setInterval(DetectionIntervalMs);

    Panel1 = Panel(this);
    Panel1->setFixedWidth(Panel1Width);

    ResultMemo = new TMemo(this);
    ResultMemo->setFixedWidth(ResultMemoWidth);
    ResultMemo->setFont(platform::MemoFont());
    ResultMemo->setReadOnly(true);
    ResultMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ResultMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    Memo1 = new TRawDataPane(this);
    Memo1->setFont(platform::MemoFont());
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->SetMaxLines(RawDataMaxLines);
    Memo1->AppendText(QStringLiteral("Memo1"));

    // Fixed widths in a layout without spacing keep the two left columns as designed; the status
    // line lies below all three, so that none of them moves.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    columns->addWidget(Panel1);
    columns->addWidget(ResultMemo);
    columns->addWidget(Memo1, 1);
    rows->addLayout(columns, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    RunBoardLine = BottomLabel(this);
    RunBoardLine->setFixedWidth(Panel1Width);
    StatusLine = BottomLabel(this);
    StoreLine = BottomLabel(this);
    StoreLine->setAutoFillBackground(true);
    QPalette storePalette = StoreLine->palette();
    storePalette.setColor(QPalette::Window, AlarmColour);
    storePalette.setColor(QPalette::WindowText, Qt::black);
    StoreLine->setPalette(storePalette);
    StoreLine->hide();
    HistoryButton = new QToolButton(this);
    HistoryButton->setText(QStringLiteral("History... (Ctrl+H)"));
    HistoryButton->setToolTip(QStringLiteral("The recorded runs, their yield and their failures"));
    HistoryButton->setAutoRaise(true);
    HistoryButton->setFocusPolicy(Qt::NoFocus);  // the Serial field keeps the scanner's keys
    HistoryButton->setFixedHeight(StatusLine->height());
    bottom->addWidget(RunBoardLine);
    bottom->addWidget(StatusLine, 1);
    bottom->addWidget(StoreLine, 1);
    bottom->addWidget(HistoryButton);
    rows->addLayout(bottom);
    resize(ClientWidth, ClientHeight + StatusLine->height());
    statusTimer_ = new QTimer(this);
    statusTimer_->setObjectName(QStringLiteral("statusTimer"));
    statusTimer_->setTimerType(Qt::PreciseTimer);
    statusTimer_->setInterval(StatusIntervalMs);

    DetectGroup = new QGroupBox(QStringLiteral("Detection"), Panel1);
    Label1 = FixedLabel(DetectGroup, "Reference Board", {2, 15, 189, 17}, Qt::AlignHCenter | Qt::AlignBottom);
    DetRefLabel = FixedLabel(DetectGroup, "DetRefLabel", {2, 32, 189, 17}, Qt::AlignHCenter | Qt::AlignTop);
    Label2 = FixedLabel(DetectGroup, "Test Board", {2, 49, 189, 25}, Qt::AlignHCenter | Qt::AlignBottom);
    DetTestLabel = FixedLabel(DetectGroup, "DetTestLabel", {2, 74, 189, 17}, Qt::AlignHCenter | Qt::AlignTop);

    PassFailLabel = FixedLabel(Panel1, "", {0, 105, 193, 33}, Qt::AlignCenter);
    PassFailLabel->setAutoFillBackground(true);

    BlurbPanel = Panel(Panel1);
    BlurbPanel->setGeometry(0, 138, 193, 256);
    BlurbLabel = FixedLabel(BlurbPanel, "BlurbLabel", {0, 72, 193, 191}, Qt::AlignCenter);
    BlurbLabel->setWordWrap(true);
    BlurbLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label3 = AutoSizeLabel(BlurbPanel, "Test Number To Run", {16, 184});
    Label4 = AutoSizeLabel(BlurbPanel, "Label4", {16, 24});
    TrackBar1 = new QSlider(Qt::Horizontal, BlurbPanel);
    TrackBar1->setGeometry(0, 40, 190, 45);
    TrackBar1->setRange(1, MaxClockMHz);
    TrackBar1->setValue(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    BlurbLabel->lower();

    TestOldButton = new QPushButton(QStringLiteral("Test An &Old Board"), Panel1);
    TestOldButton->setGeometry(0, 368, 169, 25);
    TestOldButton->setFont(platform::DialogFont(8));
    QPalette oldButtonPalette = TestOldButton->palette();
    oldButtonPalette.setColor(QPalette::ButtonText, Qt::black);  // the window-frame colour
    TestOldButton->setPalette(oldButtonPalette);
    TestOldButton->hide();
    TestNewButton = new QPushButton(QStringLiteral("Test A &Current Board"), Panel1);
    TestNewButton->setGeometry(8, 128, 169, 25);
    RunSingleTest = new QPushButton(QStringLiteral("RunSingleTest"), Panel1);
    RunSingleTest->setGeometry(8, 344, 161, 25);
    TestNumber = new QSpinBox(Panel1);
    TestNumber->setGeometry(120, 320, 49, 22);
    TestNumber->setRange(0, procedures::FastTestCount - 1);
    TestNumber->setValue(0);

    SerialEdit = new QLineEdit(Panel1);
    SerialEdit->setGeometry(SerialEditGeometry);
    SerialEdit->setMaxLength(1024);  // a longer text is refused as too long, never cut short
    SerialLabel = FixedLabel(Panel1, "&Serial:", SerialLabelGeometry, Qt::AlignLeft | Qt::AlignVCenter);
    SerialLabel->setBuddy(SerialEdit);
    NoticeLine = FixedLabel(Panel1, "", NoticeLineGeometry, Qt::AlignCenter);
    NoticeLine->setWordWrap(true);
    NoticeLine->setAutoFillBackground(true);
    NoticeLine->hide();

    // Tab goes from the log through Panel1's controls in their order (TrackBar1 is BlurbPanel's)
    // to the raw data and round again; neither pane keeps a Tab for itself.
    QWidget* const tabOrder[] = {ResultMemo, TestOldButton, TrackBar1,  TestNewButton,
                                 RunSingleTest, TestNumber, SerialEdit, Memo1};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ResultMemo->setTabChangesFocus(true);

    Panel1->installEventFilter(this);
    new TRepaintLimiter(this, RepaintIntervalMs);
    BlurbPanel->installEventFilter(this);

    connect(CheckTime, &QTimer::timeout, this, [this] { CheckTimeTimer(CheckTime); });
    connect(statusTimer_, &QTimer::timeout, this, [this] { ShowStatus(); });
    for (QPushButton* button : {TestOldButton, TestNewButton, RunSingleTest})
        connect(button, &QPushButton::clicked, this, [this, button] { TestButtonClick(button); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(TrackBar1); });
    connect(SerialEdit, &QLineEdit::returnPressed, this, [this] { SerialEntered(); });
    auto* historyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    const auto showHistory = [this] {
        if (gate_.Allows(TRunGate::geShowHistory))
            ShowHistory();
    };
    connect(historyShortcut, &QShortcut::activated, this, showHistory);
    connect(HistoryButton, &QToolButton::clicked, this, showHistory);

    CheckTime->start();
}

void TMainForm::FormCreate()
{
    perfFrequency_ = platform::PerformanceFrequency();
    TrackBar1Change(TrackBar1);
    station_.LogQueue->SetNotify([this] { QCoreApplication::postEvent(this, new QEvent(WM_FLUSHLOG)); });
    station_.DumpQueue->SetNotify([this] { QCoreApplication::postEvent(this, new QEvent(WM_FLUSHDUMPS)); });
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(WindowCaption));

    buttonsAlignedTop_ = true;
    LayoutPanel1();
    BlurbLabel->setText(QString::fromLatin1(Instructions));
    PassFailLabel->setFont(platform::DialogFont(16));
    BlurbLabel->setGeometry(BlurbMargin, BlurbMargin, BlurbPanel->width() - 2 * BlurbMargin,
                            BlurbPanel->height() - 2 * BlurbMargin);
    RunSingleTest->raise();
    TestNumber->raise();
    SerialLabel->raise();
    SerialEdit->raise();
    NoticeLine->raise();
    SerialEdit->setFocus();
    SetMinimumSizes();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Whatever waits for the library or for threads sees this within a step and gives up; the
    // run then closes every device and returns to the message loop, which ends the program.
    gate_.Close();
    boardOps_.Library().RequestStop();
    CheckTime->stop();
    // The History window would otherwise keep the program alive.
    if (historyWindow_)
        historyWindow_->close();
    QWidget::closeEvent(event);
}

void TMainForm::FormDestroy()
{
    // A worker thread may outlive the window; from now on its lines go nowhere.
    station_.LogQueue->SetNotify(nullptr);
    station_.DumpQueue->SetNotify(nullptr);
}

// Top-aligned controls stack downwards in order, hidden ones taking no room; BlurbPanel fills
// the rest. Before start-up the buttons keep their designed places.
void TMainForm::LayoutPanel1()
{
    int width = Panel1->width();
    int top = 0;
    DetectGroup->setGeometry(0, top, width, DetectGroupHeight);
    top += DetectGroupHeight;
    PassFailLabel->setGeometry(0, top, width, BannerHeight);
    top += BannerHeight;
    if (buttonsAlignedTop_) {
        for (QPushButton* button : {TestOldButton, TestNewButton}) {
            if (button->isHidden())
                continue;
            button->setGeometry(0, top, width, button->height());
            top += button->height();
        }
    }
    BlurbPanel->setGeometry(0, top, width, Panel1->height() - top);
}

// Panel1 reaches down to its lowest control, and is tall enough that the instructions, centred in
// BlurbPanel, stay clear of the slider above them; the raw-data pane keeps room for a dump line
// beside its scroll bar. The window's layout makes its own minimum from these.
void TMainForm::SetMinimumSizes()
{
    int bottom = 0;
    for (QWidget* control : Panel1->findChildren<QWidget*>()) {
        if (control->isHidden() || control == BlurbPanel || control == BlurbLabel)
            continue;
        bottom = std::max(bottom, control->mapTo(Panel1, QPoint(0, control->height())).y());
    }
    const int sliderBottom = TrackBar1->y() + TrackBar1->sizeHint().height();
    const int instructions = BlurbLabel->heightForWidth(BlurbPanel->width() - 2 * BlurbMargin);
    Panel1->setMinimumHeight(std::max(bottom, BlurbPanel->y() + 2 * sliderBottom + instructions));
    Memo1->setMinimumWidth(Memo1->WidthForColumns(RawDataMinColumns));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == Panel1)
            LayoutPanel1();
        else if (watched == BlurbPanel && buttonsAlignedTop_)
            BlurbLabel->setGeometry(BlurbMargin, BlurbMargin, BlurbPanel->width() - 2 * BlurbMargin,
                                    BlurbPanel->height() - 2 * BlurbMargin);
    }
    return QWidget::eventFilter(watched, event);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == WM_FLUSHLOG) {
        WMFlushLog();
        return true;
    }
    if (event->type() == WM_FLUSHDUMPS) {
        WMFlushDumps();
        return true;
    }
    return QWidget::event(event);
}

void TMainForm::WMFlushLog() { procedures::DeliverQueuedLines(station_); }

void TMainForm::WMFlushDumps() { procedures::DeliverQueuedDumps(station_); }

void TMainForm::ShowStatus()
{
    const QString text = Latin1(procedures::StatusText(station_));
    if (text != StatusLine->text())
        StatusLine->setText(text);
}

void TMainForm::AppendRawData(const std::string& text)
{
    Memo1->AppendText(Latin1(text));
    if (gate_.Running())
        runKeeper_->AddRawData(text);
}

int TMainForm::ClockMHz() const { return TrackBar1->value(); }

int TMainForm::LogLine(const std::string& text) { return ResultMemo->AppendText(Latin1(text)); }

void TMainForm::AppendVerdict(int lineIndex, bool failed)
{
    if (lineIndex < 0 || lineIndex >= ResultMemo->LineCount())
        return;
    ResultMemo->ReplaceLine(lineIndex, ResultMemo->Line(lineIndex) + (failed ? "FAIL" : "PASS"));
}

void TMainForm::SetPassFail(TPassFail state)
{
    if (state == passFailState_)
        return;
    const QPalette system = QApplication::palette();
    switch (state) {
    case procedures::pfBlank:
        PassFailLabel->setText(QString());
        SetColours(PassFailLabel, system.color(QPalette::Button), system.color(QPalette::ButtonText));
        break;
    case procedures::pfTesting:
        PassFailLabel->setText(QStringLiteral("Testing..."));
        SetColours(PassFailLabel, Qt::blue, Qt::white);
        break;
    case procedures::pfPass:
        PassFailLabel->setText(QStringLiteral("PASS"));
        SetColours(PassFailLabel, QColor(0, 255, 0), Qt::black);
        break;
    case procedures::pfFail:
        PassFailLabel->setText(QStringLiteral("FAIL"));
        SetColours(PassFailLabel, Qt::red, Qt::white);
        break;
    }
    passFailState_ = state;
}

void TMainForm::SetDetectionEnabled(bool enabled)
{
    if (enabled)
        CheckTime->start();
    else
        CheckTime->stop();
}

int TMainForm::SingleTestNumber() const { return TestNumber->value(); }

void TMainForm::CheckTimeTimer(QObject*)
{
    // A library call that takes long handles messages while it waits: no pass inside it, neither
    // inside a hung pass nor inside what follows a run (the timer runs again before the run's
    // record is written).
    board::TGuardedLibrary& library = boardOps_.Library();
    if (!CheckTime->isActive() || !gate_.Allows(TRunGate::geDetect) || library.StopRequested())
        return;
    gate_.Begin(TRunGate::gsDetecting);
    library.ClearLockUp();
    procedures::DetectBoards(library, boards_);
    gate_.End();

    auto found = [](int32_t index) { return QStringLiteral("FOUND @ ") + QString::number(index); };
    DetRefLabel->setText(boards_.RefIndex == board::NoBoard ? QStringLiteral("(not found)")
                                                            : found(boards_.RefIndex));
    if (boards_.TestIndex == board::NoBoard)
        DetTestLabel->setText(QStringLiteral("(none found)"));
    else if (boards_.TestIndex == board::ManyBoards)
        DetTestLabel->setText(QStringLiteral("(too many found)"));
    else
        DetTestLabel->setText(found(boards_.TestIndex));
    if (boards_.TestIndex == board::ManyBoards)
        boards_.TestIndex = board::NoBoard;

    bool bothFound = boards_.RefIndex != board::NoBoard && boards_.TestIndex != board::NoBoard;
    TestOldButton->setEnabled(bothFound);
    TestNewButton->setEnabled(bothFound);

    uint8_t summary = (boards_.RefIndex != board::NoBoard ? 1 : 0) |
                      (boards_.TestIndex != board::NoBoard ? 2 : 0);
    if (summary != detectState_) {
        detectState_ = summary;
        SetPassFail(procedures::pfBlank);
    }
    if (!planShown_) {
        planShown_ = true;
        PrintPlan();
    }
    // A button that the pass has just disabled no longer takes the click it was given.
    if (QObject* click = gate_.TakeKeptStart()) {
        auto* button = qobject_cast<QWidget*>(click);
        if (!button || button->isEnabled())
            TestButtonClick(click);
    }
}

void TMainForm::PrintPlan()
{
    procedures::AssignBoards(testPlan_, boards_.RefIndex, boards_.TestIndex);
    for (int n = 0; n < procedures::FastTestCount; ++n)
        LogLine(procedures::PlanText(n, testPlan_[n], !procedures::TestBoardWrites(n)));
}

void TMainForm::TrackBar1Change(QObject* sender)
{
    auto* slider = static_cast<QSlider*>(sender);
    Label4->setText(QString::number(slider->value()) + QStringLiteral(" MHz"));
    Label4->adjustSize();
    procedures::SetClocks(testPlan_, TrackBar1->value());
    if (gate_.Allows(TRunGate::geClearLog))
        ResultMemo->Clear();
    planShown_ = false;
}

void TMainForm::TestButtonClick(QObject* sender)
{
    if (gate_.State() == TRunGate::gsDetecting && !gate_.Closing()) {
        gate_.KeepStart(sender);
        return;
    }
    if (!gate_.Allows(TRunGate::geStartRun) || boardOps_.Library().StopRequested())
        return;
    QString serial;
    if (!SerialForRun(serial))
        return;
    gate_.Begin(TRunGate::gsRunning);
    // A refusal is answered by this run; a fixture alarm stands until a run ends without one.
    if (NoticeLine->text() != runKeeper_->LastRecord().FixtureAlarm)
        ShowNotice(QString(), false);
    const bool bothFound = boards_.RefIndex != board::NoBoard && boards_.TestIndex != board::NoBoard;
    const QString shownSerial = serial.isEmpty() ? QStringLiteral("(no serial)") : serial;
    if (bothFound) {
        // The field is free for the next board's scan from now on; what it holds now is this one.
        SerialEdit->clear();
        ShowRunBoard(QStringLiteral("Testing %1").arg(shownSerial));
    }
    statusTimer_->start();
    runKeeper_->RunStarting(serial);
    procedures::RunFromTestButton(station_, sender == TestOldButton, sender == RunSingleTest);
    statusTimer_->stop();
    progress_.Reset();
    StatusLine->clear();
    if (station_.Summary.Tested) {
        WMFlushDumps();
        QString note = runKeeper_->RunEnded(station_.Summary, ResultMemo->Lines());
        if (!note.isEmpty())
            ResultMemo->AppendText(note);
        const records::TRunRecord& record = runKeeper_->LastRecord();
        const QString keptIn = runKeeper_->Recorder().LastKeptIn();
        ShowRunBoard(record.Id > 0   ? QStringLiteral("%1: run %2").arg(shownSerial).arg(record.Id)
                     : keptIn.isEmpty() ? QStringLiteral("%1: not saved").arg(shownSerial)
                                        : QStringLiteral("%1: not saved: kept in %2").arg(shownSerial, keptIn));
        ShowStoreState();
        // Events that came during the run were meant for it: a scanner's Enter queued behind the
        // run's last wait starts nothing.
        platform::ProcessMessages();
        // The alarm stands until a run ends without one.
        if (!record.FixtureAlarm.isEmpty())
            ShowNotice(record.FixtureAlarm, true);
        else if (!SerialEdit->text().isEmpty())
            ShowNotice(NextBoardNotice, false);
        else
            ShowNotice(QString(), false);
        SerialEdit->setFocus();
        if (historyWindow_)
            historyWindow_->Refresh();
    }
    platform::ReleaseFreeMemory();
    gate_.End();
}

void TMainForm::SerialEntered()
{
    // A scan during a run waits in the field for the next board; its Enter starts nothing.
    if (gate_.Running()) {
        ShowNotice(NextBoardNotice, false);
        return;
    }
    if (!TestNewButton->isEnabled()) {
        ShowNotice(QStringLiteral("No run: both boards must be found first."), false);
        return;
    }
    TestButtonClick(TestNewButton);
}

void TMainForm::ShowRunBoard(const QString& text)
{
    RunBoardLine->setText(text);
    RunBoardLine->setToolTip(text);
}

void TMainForm::ShowStoreState()
{
    const QString text = runKeeper_->Recorder().BacklogText();
    StoreLine->setText(text);
    StoreLine->setToolTip(text);
    StoreLine->setVisible(!text.isEmpty());
}

bool TMainForm::SerialForRun(QString& serial)
{
    serial.clear();
    QString text = SerialEdit->text();
    QString why;
    if (text.isEmpty() && requireSerial_)
        why = QStringLiteral("a serial number is required: scan the board's barcode first");
    else if (!text.isEmpty() && !records::ReadSerial(text, serial, why))
        serial.clear();
    if (why.isEmpty())
        return true;
    why[0] = why[0].toUpper();
    ShowNotice(why + QLatin1Char('.'), false);
    SerialEdit->setFocus();
    SerialEdit->selectAll();
    return false;
}

void TMainForm::ShowNotice(const QString& text, bool alarm)
{
    NoticeLine->setText(text);
    NoticeLine->setToolTip(text);
    QPalette palette = NoticeLine->palette();
    palette.setColor(QPalette::Window, alarm ? AlarmColour : QApplication::palette().color(QPalette::Window));
    palette.setColor(QPalette::WindowText, Qt::black);
    NoticeLine->setPalette(palette);
    NoticeLine->setVisible(!text.isEmpty());
}

void TMainForm::SetFixtureAlarmBoards(int boards)
{
    fixtureAlarmBoards_ = boards;
    runKeeper_->Recorder().Store().SetFixtureAlarmBoards(boards);
}

void TMainForm::SetStationName(const QString& name)
{
    stationName_ = name;
    runKeeper_->SetStationName(name);
}

void TMainForm::UseDatabase(const records::TDatabaseAddress& address)
{
    historyWindow_.reset();
    liveReporter_.reset();
    runKeeper_ = std::make_unique<procedures::TRunKeeper>(address);
    ShowStoreState();
    runKeeper_->Recorder().Store().SetFixtureAlarmBoards(fixtureAlarmBoards_);
    runKeeper_->SetStationName(stationName_);
    if (identity_)
        ReportLiveState(*identity_);
}

void TMainForm::ReportLiveState(const procedures::TStationIdentity& identity)
{
    identity_ = identity;
    liveReporter_.reset();
    liveReporter_ = std::make_unique<procedures::TLiveReporter>(station_, *runKeeper_, identity,
                                                                [this] { return RunInProgress(); });
}

history::THistoryWindow* TMainForm::ShowHistory()
{
    if (!historyWindow_)
        historyWindow_ = std::make_unique<history::THistoryWindow>(runKeeper_->Recorder().Store().Address());
    historyWindow_->Refresh();
    historyWindow_->ShowBeside(*this, {PassFailLabel, TestOldButton, TestNewButton, RunSingleTest, TestNumber,
                                       SerialLabel, SerialEdit});
    return historyWindow_.get();
}

}  // namespace window
