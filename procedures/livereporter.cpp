/*
 * Samples the station from the running callback, the boards found and the keeper's last record,
 * and publishes the result at construction, on each timer tick and, as stopped, on destruction.
 * State() carries two things from one call to the next: the last state, so that the since time
 * moves only on a change, and the last run counted, so that the fallback files are not read on
 * each tick. NameLiveElsewhere uses none of this and searches the store's own rows.
 */
#include "livereporter.h"

#include <QFile>

namespace procedures {

namespace {

constexpr qint64 CountChunkBytes = 1 << 16;

// Records in a fallback file: one a line.
int LinesIn(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    // Reads in chunks of 64 KiB, so a long file never sits in memory whole. A last line without
    // its line break is not counted.
    int lines = 0;
    while (!file.atEnd())
        lines += int(file.read(CountChunkBytes).count('\n'));
    return lines;
}

}  // namespace

TLiveReporter::TLiveReporter(TStation& station, TRunKeeper& keeper, TStationIdentity identity,
                             std::function<bool()> running)
    : station_(station),
      keeper_(keeper),
      identity_(std::move(identity)),
      running_(std::move(running)),
      writer_(keeper.Recorder().Store().Address())
{
    connect(&timer_, &QTimer::timeout, this, &TLiveReporter::Sample);
    timer_.start(SampleMs);
    Sample();
}

TLiveReporter::~TLiveReporter()
{
    // Calls running_ and reads the station and the keeper, so all three must outlive the reporter.
    records::TStationState state = State();
    state.State = records::StateStopped;
    state.Serial.clear();
    state.Step.clear();
    state.Since = QDateTime::currentDateTimeUtc();
    writer_.Publish(state);
}

int TLiveReporter::WaitingRecords()
{
    // Both paths can name the same file, which must not be counted twice.
    records::TRecorder& recorder = keeper_.Recorder();
    return LinesIn(recorder.FallbackPath()) +
           (recorder.SpareFallbackPath() != recorder.FallbackPath() ? LinesIn(recorder.SpareFallbackPath()) : 0);
}

records::TStationState TLiveReporter::State()
{
    records::TStationState state;
    state.Name = identity_.Name;
    state.Host = identity_.Host;
    state.Version = identity_.Version;
    state.HeartbeatSeconds = identity_.HeartbeatSeconds;
    const bool running = running_();
    if (running) {
        state.State = InLockUpWait(station_) ? records::StateLockUpWait : records::StateTesting;
        state.Serial = keeper_.Serial();
        state.Step = QString::fromStdString(StatusText(station_));
    } else {
        const bool found = station_.Boards.RefIndex != board::NoBoard && station_.Boards.TestIndex >= 0;
        state.State = found ? records::StateIdle : records::StateWaitingForBoards;
    }
    // state_ starts empty, so the first sample sets the time too.
    if (state.State != state_) {
        state_ = state.State;
        since_ = QDateTime::currentDateTimeUtc();
    }
    state.Since = since_;
    const records::TRunRecord& last = keeper_.LastRecord();
    state.LastRunId = last.Id;
    if (!last.Uuid.isEmpty()) {
        state.LastVerdict = last.FifoWarning() ? last.VerdictText() : last.Verdict();
        state.LastOutcome = last.Outcome;
    }
    state.FixtureAlarm = last.FixtureAlarm;
    if (last.Uuid != countedAfter_) {
        // Counted once a run, after it was kept: a fallback file may be long.
        countedAfter_ = last.Uuid;
        waiting_ = WaitingRecords();
    }
    state.WaitingRecords = waiting_;
    return state;
}

void TLiveReporter::Sample() { writer_.Publish(State()); }

bool NameLiveElsewhere(records::TResultsStore& store, const TStationIdentity& identity, QString& host)
{
    QList<records::TStationRow> rows;
    if (!store.Stations(rows))
        return false;
    for (const records::TStationRow& row : rows) {
        const records::TStationState& written = row.Written;
        // A row from this same host does not count, so a restarted station can take its own name
        // again.
        if (written.Name == identity.Name && written.Host != identity.Host && !row.Offline() &&
            written.State != records::StateStopped) {
            host = written.Host;
            return true;
        }
    }
    return false;
}

}  // namespace procedures
