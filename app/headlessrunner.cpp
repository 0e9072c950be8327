#include "headlessrunner.h"

#include "clock.h"
#include "detection.h"
#include "freememory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QThread>

namespace app {

namespace {

// Posted to the runner whenever a worker thread queues a log line or a frame dump.
constexpr QEvent::Type FlushQueuesEvent = QEvent::Type(QEvent::User + 160);
constexpr int DetectionIntervalMs = 100;
constexpr int MsPerSecond = 1000;

QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

}  // namespace

THeadlessRunner::THeadlessRunner(const TCommandLine& options, procedures::TRunKeeper& keeper, QTextStream& out, QTextStream& err)
    : options_(options),
      keeper_(keeper),
      out_(out),
      err_(err),
      boardOps_(*this, boards_),
      station_{*this, boards_, boardOps_, testPlan_}
{
    auto notify = [this] { QCoreApplication::postEvent(this, new QEvent(FlushQueuesEvent)); };
    station_.LogQueue->SetNotify(notify);
    station_.DumpQueue->SetNotify(notify);
}

THeadlessRunner::~THeadlessRunner()
{
    // A worker thread abandoned after a lock-up may outlive the runner; its lines go nowhere.
    station_.LogQueue->SetNotify(nullptr);
    station_.DumpQueue->SetNotify(nullptr);
}

bool THeadlessRunner::event(QEvent* event)
{
    if (event->type() == FlushQueuesEvent) {
        FlushQueues();
        return true;
    }
    return QObject::event(event);
}

void THeadlessRunner::FlushQueues()
{
    procedures::DeliverQueuedLines(station_);
    procedures::DeliverQueuedDumps(station_);
}

int THeadlessRunner::LogLine(const std::string& text)
{
    int first = int(log_.size());
    log_ << Latin1(text).split(QStringLiteral("\r\n"));
    return first;
}

void THeadlessRunner::AppendVerdict(int lineIndex, bool failed)
{
    if (lineIndex < 0 || lineIndex >= log_.size())
        return;
    log_[lineIndex] += failed ? QStringLiteral("FAIL") : QStringLiteral("PASS");
}

void THeadlessRunner::AppendRawData(const std::string& text)
{
    keeper_.AddRawData(text);
    if (raw_) {
        QByteArray bytes = QByteArray::fromStdString(text).replace("\r\n", "\n");
        raw_->write(bytes);
    }
}

bool THeadlessRunner::WaitForBoards()
{
    QElapsedTimer waited;
    waited.start();
    board::TGuardedLibrary& library = boardOps_.Library();
    for (;;) {
        library.ClearLockUp();
        procedures::DetectBoards(library, boards_);
        if (boards_.TestIndex == board::ManyBoards)
            boards_.TestIndex = board::NoBoard;
        if (boards_.RefIndex != board::NoBoard && boards_.TestIndex != board::NoBoard)
            return true;
        if (waited.elapsed() >= qint64(options_.WaitSeconds) * MsPerSecond)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(DetectionIntervalMs);
    }
}

int THeadlessRunner::Run()
{
    if (!options_.RawFile.isEmpty()) {
        raw_ = std::make_unique<QFile>(options_.RawFile);
        if (!raw_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            err_ << "brisca: cannot write the raw data to " << options_.RawFile << ": " << raw_->errorString() << '\n';
            err_.flush();
            return CouldNotTest;
        }
    }
    procedures::SetClocks(testPlan_, options_.ClockMHz);
    bool anyFailed = false;
    for (int run = 0; run < options_.Repeat; ++run) {
        if (!WaitForBoards()) {
            const char* missing = boards_.RefIndex == board::NoBoard ? "no reference board" : "no board under test";
            err_ << "brisca: could not test: " << missing << " found within " << options_.WaitSeconds << " s\n";
            err_.flush();
            return CouldNotTest;
        }
        keeper_.RunStarting(options_.Serial);
        procedures::RunFromTestButton(station_, false, options_.SingleTest >= 0);
        FlushQueues();
        const procedures::TRunSummary& summary = station_.Summary;
        QString note = keeper_.RunEnded(summary, log_, boardOps_.Library());
        if (!note.isEmpty()) {
            log_ << note;
            err_ << "brisca: " << note << '\n';
            err_.flush();
        }
        out_ << log_.join('\n') << '\n';
        out_.flush();
        // Never in the log: its text is the station's own.
        const QString& alarm = keeper_.LastRecord().FixtureAlarm;
        if (!alarm.isEmpty()) {
            err_ << "brisca: " << alarm << '\n';
            err_.flush();
        }
        platform::ReleaseFreeMemory();
        anyFailed |= summary.Failed;
    }
    if (raw_)
        raw_->close();
    return anyFailed ? RunFailed : AllPassed;
}

}  // namespace app
