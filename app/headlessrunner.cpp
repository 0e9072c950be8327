/*
 * Drives the station's runs from the command line, one after another, until the count is reached,
 * a signal arrives or the boards are not found. For each run, Run() waits for the boards, lets the
 * station test them, empties the queues that worker threads fill, then records and prints the
 * result. The station calls back into this object for its log, verdicts and raw data, so log_
 * holds the run's text by the time FinishRun() hands it to the keeper. Counters gathered on the
 * way feed the closing summary, and the exit status is settled last.
 */
#include "headlessrunner.h"

#include "clock.h"
#include "detection.h"
#include "eventwait.h"
#include "freememory.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace app {

namespace {

// Posted to the runner whenever a worker thread queues a log line or a frame dump.
constexpr QEvent::Type FlushQueuesEvent = QEvent::Type(QEvent::User + 160);
constexpr int DetectionIntervalMs = 100;
constexpr int MsPerSecond = 1000;
// A line a person can follow without it flickering.
constexpr int ProgressIntervalMs = 100;
const char* const VerdictLineStart = "Overall: ";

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
    // postEvent may be called from any thread, so a worker only posts here; the queues are emptied
    // later, in the thread the runner lives in.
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
    // The index is taken before appending, for a later AppendVerdict(): with 3 lines in the log,
    // "a\r\nb" returns 3 and leaves 5. An empty text still adds one empty line.
    int first = int(log_.size());
    log_ << Latin1(text).split(QStringLiteral("\r\n"));
    return first;
}

void THeadlessRunner::AppendVerdict(int lineIndex, bool failed)
{
    // An index that names no line, such as one kept from before ClearLog(), is ignored.
    if (lineIndex < 0 || lineIndex >= log_.size())
        return;
    log_[lineIndex] += failed ? QStringLiteral("FAIL") : QStringLiteral("PASS");
}

void THeadlessRunner::AppendRawData(const std::string& text)
{
    // The keeper gets the text unchanged; only the file's copy has its line ends shortened.
    keeper_.AddRawData(text);
    if (raw_) {
        QByteArray bytes = QByteArray::fromStdString(text).replace("\r\n", "\n");
        // A short or failed write sets rawError_, which stops further writing, so the first reason
        // is the one reported at the end.
        if (rawError_.isEmpty() && raw_->write(bytes) != bytes.size())
            rawError_ = raw_->errorString();
    }
}

bool THeadlessRunner::WaitForBoards()
{
    board::TGuardedLibrary& library = boardOps_.Library();
    platform::TWait wait;
    wait.Done = [&] {
        library.ClearLockUp();
        procedures::DetectBoards(library, boards_);
        // Too many boards counts as none, so the wait goes on until just one is left; the flag
        // keeps the difference for Run()'s message.
        manyTestBoards_ = boards_.TestIndex == board::ManyBoards;
        if (manyTestBoards_)
            boards_.TestIndex = board::NoBoard;
        return boards_.RefIndex != board::NoBoard && boards_.TestIndex != board::NoBoard;
    };
    wait.StopRequested = [&] { return library.StopRequested(); };
    wait.LimitMs = options_.WaitSeconds * MsPerSecond;
    wait.Pause = [] { platform::Sleep(DetectionIntervalMs); };
    // Checked first, so that no detection starts once a stop has been requested.
    return !library.StopRequested() && platform::WaitHandlingEvents(wait) == platform::weDone;
}

void THeadlessRunner::Say(const QString& line)
{
    out_ << line << '\n';
    out_.flush();
}

void THeadlessRunner::ShowProgress(const QString& text)
{
    if (!progressLine_ || (text.isEmpty() && progressWidth_ == 0))
        return;
    // Straight to the descriptor: the line is the terminal's, never part of what err_ collects,
    // and blanks cover what a longer line before it left.
    const QByteArray line = '\r' + text.leftJustified(progressWidth_).toLocal8Bit() + (text.isEmpty() ? "\r" : "");
    // The width kept is that of the text without its padding. After a line of 20 characters, one
    // of 15 goes out with 5 blanks and 15 is kept; "" then goes out as 15 blanks between two
    // carriage returns, and 0 is kept.
    progressWidth_ = text.size();
    for (qsizetype written = 0; written < line.size();) {
        // write() may take only part of the line, so the loop carries on from there. On an error
        // the rest is dropped, as a progress line is not worth stopping a run for.
        ssize_t n = ::write(STDERR_FILENO, line.constData() + written, size_t(line.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
}

void THeadlessRunner::FinishRun()
{
    const procedures::TRunSummary& summary = station_.Summary;
    // The keeper is handed the log before the note joins it. An empty note means the run was
    // recorded; otherwise the note also decides below whether an id is printed.
    QString note = keeper_.RunEnded(summary, log_);
    if (!note.isEmpty()) {
        log_ << note;
        err_ << "brisca: " << note << '\n';
        err_.flush();
    }
    // Never in the log: its text is the station's own.
    const QString& alarm = keeper_.LastRecord().FixtureAlarm;
    if (!alarm.isEmpty()) {
        err_ << "brisca: " << alarm << '\n';
        err_.flush();
    }
    if (options_.Quiet) {
        // Only the first verdict line is printed; a run whose log has none prints nothing here.
        for (const QString& line : std::as_const(log_))
            if (line.startsWith(QLatin1String(VerdictLineStart))) {
                Say(line);
                break;
            }
    } else {
        Say(log_.join('\n'));
        if (note.isEmpty())
            Say(QStringLiteral("Run recorded as %1.").arg(keeper_.LastRecord().Id));
    }
    ++runs_;
    switch (summary.Outcome) {
    case procedures::ocPass:
        ++passed_;
        break;
    case procedures::ocFail:
        // A run without a record still takes a place in the list, because the list's size is the
        // summary's count of failures.
        failingRuns_ << (note.isEmpty() ? QString::number(keeper_.LastRecord().Id) : QStringLiteral("not saved"));
        break;
    case procedures::ocAborted:
        ++aborted_;
        break;
    case procedures::ocError:
        ++errors_;
        break;
    }
}

void THeadlessRunner::PrintSummary(int signal)
{
    // Boards that were never found are counted apart: two passes followed by a failed wait give 2
    // runs, 2 passed and 1 could not test.
    QString text = QStringLiteral("Summary: %1 runs, %2 passed, %3 failed, %4 aborted, %5 errors, %6 could not test.")
                       .arg(runs_)
                       .arg(passed_)
                       .arg(failingRuns_.size())
                       .arg(aborted_)
                       .arg(errors_)
                       .arg(couldNotTest_);
    if (!failingRuns_.isEmpty())
        text += QStringLiteral(" Failing runs: %1.").arg(failingRuns_.join(QStringLiteral(", ")));
    if (signal != 0)
        text += QStringLiteral(" Interrupted by %1.").arg(TStopSignals::Name(signal));
    Say(text);
}

int THeadlessRunner::Run()
{
    if (!options_.RawFile.isEmpty()) {
        // Opened once, before any board is looked for: a path that cannot be written ends the
        // program without a run, and the data of repeated runs follow one another in the same
        // file.
        raw_ = std::make_unique<QFile>(options_.RawFile);
        if (!raw_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            err_ << "brisca: cannot write the raw data to " << options_.RawFile << ": " << raw_->errorString() << '\n';
            err_.flush();
            return CouldNotTest;
        }
    }
    // A signal stops the run as closing the window does: waits end, devices are closed.
    TStopSignals stopSignals([this](int) { boardOps_.Library().RequestStop(); });
    procedures::SetClocks(testPlan_, options_.ClockMHz);
    progressLine_ = ::isatty(STDERR_FILENO) == 1;
    int currentRun = 0;
    QTimer progressTimer;
    progressTimer.setInterval(ProgressIntervalMs);
    // The lambda refers to locals of Run(). The timer is one of them too, so it cannot fire after
    // they are gone.
    QObject::connect(&progressTimer, &QTimer::timeout, this, [&] {
        const std::string step = procedures::StatusText(station_);
        ShowProgress(QStringLiteral("run %1 of %2: %3").arg(currentRun).arg(options_.Repeat).arg(Latin1(step)));
    });
    // The gravest result is kept. A fail or an abort changes only AllPassed, while an error
    // replaces either: pass, fail, error, fail gives 0, 1, 2, 2.
    int status = AllPassed;
    for (int run = 0; run < options_.Repeat && !stopSignals.Received(); ++run) {
        if (!WaitForBoards()) {
            // A wait cut short by a signal is not a missing board, so it is neither reported nor
            // counted as one.
            if (stopSignals.Received())
                break;
            // The window's reasons: "(not found)", "(none found)", "(too many found)".
            const char* missing = boards_.RefIndex == board::NoBoard ? "no reference board found"
                                  : manyTestBoards_                  ? "too many boards under test found"
                                                                     : "no board under test found";
            err_ << "brisca: could not test: " << missing << " within " << options_.WaitSeconds << " s\n";
            err_.flush();
            ++couldNotTest_;
            status = CouldNotTest;
            break;
        }
        keeper_.RunStarting(options_.Serial);
        currentRun = run + 1;
        if (progressLine_)
            progressTimer.start();
        running_ = true;
        // SingleTestNumber() gives 0 both for test 0 and for no choice; the last argument tells
        // the two apart.
        procedures::RunFromTestButton(station_, false, options_.SingleTest >= 0);
        progressTimer.stop();
        // The progress line is wiped before the log is printed, as both may share one terminal.
        ShowProgress(QString());
        // Events posted by workers may still be waiting, so the queues are emptied directly;
        // otherwise the last lines would miss the record.
        FlushQueues();
        FinishRun();
        running_ = false;
        platform::ReleaseFreeMemory();
        // The fixture needs a person before a verdict on the board can mean anything.
        if (station_.Summary.Outcome == procedures::ocError)
            status = CouldNotTest;
        else if (station_.Summary.Outcome != procedures::ocPass && status == AllPassed)
            status = RunFailed;
    }
    if (raw_) {
        // Buffered bytes meet a full disk only here.
        if (rawError_.isEmpty() && !raw_->flush())
            rawError_ = raw_->errorString();
        raw_->close();
    }
    const QString backlog = keeper_.Recorder().BacklogText();
    if (!backlog.isEmpty()) {
        err_ << "brisca: " << backlog << '\n';
        err_.flush();
    }
    // A single run needs no summary unless a signal cut it short.
    if (options_.Repeat > 1 || stopSignals.Received())
        PrintSummary(stopSignals.Received());
    if (!rawError_.isEmpty()) {
        err_ << "brisca: the raw data could not be written fully to " << options_.RawFile << ": " << rawError_ << '\n';
        err_.flush();
        // A failed board still says so first: the line above tells of the file.
        if (status == AllPassed)
            status = RawDataNotWritten;
    }
    // A signal's status takes precedence over whatever the runs gave.
    return stopSignals.Received() ? TStopSignals::ExitStatus(stopSignals.Received()) : status;
}

}  // namespace app
