/*
 * Shows each station's live state in a table, coloured where something needs attention. While the
 * view is visible a timer asks the reader, which lives on its own thread, for the rows; its queued
 * answer comes back to Show on the view's thread. The busy flag keeps at most one read waiting,
 * and the destructor shuts the reader down on its own thread.
 */
#include "lineview.h"

#include "linereader.h"

#include <QDeadlineTimer>
#include <QHeaderView>
#include <QThread>
#include <QTimer>

namespace history {

namespace {

constexpr int ShutdownWaitMs = 5000;
const QColor OfflineText(0x80, 0x80, 0x80);
const QColor AmberBackground(0xff, 0xd8, 0x8a);
const QColor RedBackground(0xff, 0x9a, 0x9a);

// The order must match both the header labels and the cells built in Show, which are indexed by
// these values; lcCount is the number of columns.
enum TColumn { lcStation, lcState, lcSerial, lcStep, lcSince, lcRunsToday, lcYield, lcLast, lcAlarm, lcWaiting, lcHeartbeat, lcCount };

}  // namespace

TLineView::TLineView(const records::TDatabaseAddress& address, QWidget* parent)
    : QTableWidget(0, lcCount, parent), thread_(new QThread), reader_(new TLineReader(address)), timer_(new QTimer(this))
{
    // The answer crosses threads in a queued connection, which needs its argument type registered.
    qRegisterMetaType<QList<records::TStationRow>>();
    setHorizontalHeaderLabels({"Station", "State", "Serial", "Step", "Since (UTC)", "Runs today", "First-pass yield",
                               "Last", "Fixture alarm", "Waiting", "Heartbeat"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    // Qt refuses to move an object that has a parent, so the reader has none and the destructor
    // deletes it by hand.
    reader_->moveToThread(thread_);
    connect(reader_, &TLineReader::Answered, this, &TLineView::Show);
    thread_->start();
    timer_->setInterval(RefreshMs);
    connect(timer_, &QTimer::timeout, this, &TLineView::Ask);
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < rows_.size())
            emit StationChosen(rows_[row].Written.Name, rows_[row].Written.Host);
    });
}

TLineView::~TLineView()
{
    // No answer may reach the view while it is being torn down.
    disconnect(reader_, nullptr, this, nullptr);
    // Queued behind a read under way, so the store is closed on the thread that opened it; only
    // then does the event loop quit.
    QMetaObject::invokeMethod(reader_, [reader = reader_] {
        reader->Close();
        QThread::currentThread()->quit();
    });
    if (thread_->wait(QDeadlineTimer(ShutdownWaitMs))) {
        delete reader_;
        delete thread_;
        return;
    }
    // The store bounds its waits; if one outlasts ours, the thread takes the reader when it returns.
    connect(thread_, &QThread::finished, reader_, &QObject::deleteLater);
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
}

// Asks at once, since the timer's first tick comes a whole interval later.
void TLineView::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    Ask();
    timer_->start();
}

void TLineView::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QTableWidget::hideEvent(event);
}

void TLineView::Ask()
{
    if (reader_->Busy())
        return;
    // Set here and not in Read, because the read may wait in the queue while the timer ticks
    // again.
    reader_->MarkBusy();
    QMetaObject::invokeMethod(reader_, &TLineReader::Read);
}

void TLineView::Show(const QList<records::TStationRow>& rows, const QString& error)
{
    error_ = error;
    if (!error.isEmpty()) {
        // The last rows stay, as the page does: what the store said before it stopped answering.
        setToolTip(QStringLiteral("The store is not answering: ") + error);
        emit Shown();
        return;
    }
    setToolTip({});
    // Kept beside the cells so that a double-click can find the station by its row index.
    rows_ = rows;
    setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const records::TStationRow& row = rows[r];
        const records::TStationState& state = row.Written;
        // A negative yield means there is no figure, and the cell shows a dash.
        const double yield = row.FirstPassYieldToday();
        const QStringList cells{state.Name,
                                row.State(),
                                state.Serial,
                                state.Step,
                                state.Since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                QString::number(row.RunsToday),
                                yield >= 0 ? QString::number(yield, 'f', 1) + QStringLiteral(" %") : QStringLiteral("-"),
                                state.LastRunText(),
                                state.FixtureAlarm,
                                QString::number(state.WaitingRecords),
                                QString::number(qRound(row.HeartbeatAgeSeconds)) + QStringLiteral(" s")};
        for (int c = 0; c < lcCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Offline goes before lock-up: a station that is both gets grey text and no red cells.
            if (row.Offline())
                item->setForeground(OfflineText);
            else if (row.State() == records::StateLockUpWait && (c == lcState || c == lcStep))
                item->setBackground(RedBackground);
            // Tested apart from the colours above, so an offline station's alarm or waiting
            // records still show amber; red and amber never meet, as they use different columns.
            if ((c == lcAlarm && !state.FixtureAlarm.isEmpty()) || (c == lcWaiting && state.WaitingRecords > 0))
                item->setBackground(AmberBackground);
            // The table takes ownership of the item and deletes the one it replaces.
            setItem(r, c, item);
        }
    }
    emit Shown();
}

}  // namespace history
