#pragma once

#include "boardops.h"
#include "boardset.h"
#include "livereporter.h"
#include "logqueue.h"
#include "memo.h"
#include "rawdatapane.h"
#include "runkeeper.h"
#include "rungate.h"
#include "stationwindow.h"
#include "testplan.h"
#include "testrun.h"

#include <QEvent>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;

namespace history {
class THistoryWindow;
}

namespace window {

// Posted to the main window whenever a worker thread queues a log line.
constexpr QEvent::Type WM_FLUSHLOG = QEvent::Type(QEvent::User + 153);
// Posted whenever a reader thread hands over the dump of a frame.
constexpr QEvent::Type WM_FLUSHDUMPS = QEvent::Type(QEvent::User + 154);

constexpr const char* WindowCaption = "Brisca Fast Production Test";

// The station's one window.
class TMainForm : public QWidget, public procedures::TStationWindow {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QTimer* CheckTime;
    TMemo* ResultMemo;
    QFrame* Panel1;
    QLabel* PassFailLabel;
    QPushButton* TestOldButton;
    QPushButton* TestNewButton;
    QGroupBox* DetectGroup;
    QLabel* Label1;
    QLabel* DetRefLabel;
    QLabel* Label2;
    QLabel* DetTestLabel;
    QFrame* BlurbPanel;
    QLabel* BlurbLabel;
    TRawDataPane* Memo1;
    QPushButton* RunSingleTest;
    QSpinBox* TestNumber;
    QLabel* Label3;
    QSlider* TrackBar1;
    QLabel* Label4;
    // The board's serial number, as a barcode scanner types it; Enter starts a full run.
    QLabel* SerialLabel;
    QLineEdit* SerialEdit;
    // What the operator must know that is no part of the results log: a refused serial, the
    // fixture alarm.
    QLabel* NoticeLine;
    // Below the designed controls, from left to right. Under the serial field, the board under
    // test: its serial while it is tested, then the serial its run was filed under and the
    // record's number (or where it was kept instead), until the next run starts.
    QLabel* RunBoardLine;
    // The step of the run under way; empty between runs.
    QLabel* StatusLine;
    // At the end of the status line: opens the History window, as Ctrl+H does.
    QToolButton* HistoryButton;
    // Shown while records wait in a fallback file for the results store.
    QLabel* StoreLine;

    void CheckTimeTimer(QObject* sender);
    void TestButtonClick(QObject* sender);
    void TrackBar1Change(QObject* sender);

    // The results log and the banner.
    int LogLine(const std::string& text) override;
    void AppendVerdict(int lineIndex, bool failed) override;
    void SetPassFail(procedures::TPassFail state) override;
    // Any thread.
    void QueueLogLine(const std::string& text) { station_.LogQueue->Push(text); }

    const board::TBoardSet& Boards() const { return boards_; }
    procedures::TStation& Station() { return station_; }
    const procedures::TTestPlan& TestPlan() const { return testPlan_; }
    procedures::TPassFail PassFailState() const { return passFailState_; }
    uint8_t DetectState() const { return detectState_; }
    int64_t PerfFrequency() const { return perfFrequency_; }
    procedures::TRunProgress& Progress() override { return progress_; }
    bool RunInProgress() const { return gate_.Running(); }
    const TRunGate& Gate() const { return gate_; }

    // A run without a serial is refused from now on.
    void SetRequireSerial(bool required) { requireSerial_ = required; }
    // How many distinct boards in a row failing one bit raise the fixture alarm; 0: never.
    void SetFixtureAlarmBoards(int boards);
    // The name every record keeps from now on; "" keeps the host name.
    void SetStationName(const QString& name);
    // Where the results of runs go from now on.
    void UseDatabase(const records::TDatabaseAddress& address);
    procedures::TRunKeeper& RunKeeper() { return *runKeeper_; }
    // Keeps the station's live state in the store it records to, from now on.
    void ReportLiveState(const procedures::TStationIdentity& identity);
    // Opens the History window (Ctrl+H), or raises it when it is open.
    history::THistoryWindow* ShowHistory();

protected:
    bool event(QEvent* event) override;
    // Closing the window ends a run in progress within about a second.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormDestroy();
    void WMFlushLog();
    void WMFlushDumps();
    void LayoutPanel1();
    void SetMinimumSizes();
    void PrintPlan();
    void ShowStatus();
    void SerialEntered();
    // The serial for the next run, or false after saying in the notice line why there is no run.
    bool SerialForRun(QString& serial);
    void ShowNotice(const QString& text, bool alarm);
    void ShowRunBoard(const QString& text);
    // What the store's fallback holds, outside the results log.
    void ShowStoreState();

    // procedures::TStationWindow
    void ClearLog() override { ResultMemo->Clear(); }
    void SetDetectionEnabled(bool enabled) override;
    int SingleTestNumber() const override;
    int ClockMHz() const override;
    void AppendRawData(const std::string& text) override;

    board::TBoardSet boards_;
    board::TBoardOps boardOps_;
    procedures::TTestPlan testPlan_ = procedures::InitialTestPlan;
    procedures::TStation station_;

    procedures::TPassFail passFailState_ = procedures::pfBlank;
    uint8_t detectState_ = 4;  // no pass produces 4, so the first pass counts as a change
    bool planShown_ = false;
    TRunGate gate_;
    bool buttonsAlignedTop_ = false;
    bool requireSerial_ = false;
    int fixtureAlarmBoards_ = records::DefaultFixtureAlarmBoards;
    QString stationName_;
    int64_t perfFrequency_ = 0;
    procedures::TRunProgress progress_;
    QTimer* statusTimer_ = nullptr;  // reads progress_ into StatusLine during a run
    std::unique_ptr<procedures::TRunKeeper> runKeeper_;
    std::optional<procedures::TStationIdentity> identity_;
    std::unique_ptr<procedures::TLiveReporter> liveReporter_;  // goes before the keeper it reads
    std::unique_ptr<history::THistoryWindow> historyWindow_;
};

}  // namespace window
