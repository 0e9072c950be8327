#pragma once

#include "livestatewriter.h"
#include "runkeeper.h"
#include "testrun.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace procedures {

// Who a station is on the line.
struct TStationIdentity {
    QString Name;
    QString Host;
    QString Version;
    int HeartbeatSeconds = records::DefaultHeartbeatSeconds;
};

// A station's live state for the line, sampled on the UI thread (its timer fires in a run's waits
// too) and handed to a writer on a thread of its own, so that neither a run nor the window ever
// waits for the store. `running` tells whether a run is under way. When it goes, the station is
// written as stopped.
class TLiveReporter : public QObject {
public:
    static constexpr int SampleMs = 250;

    TLiveReporter(TStation& station, TRunKeeper& keeper, TStationIdentity identity, std::function<bool()> running);
    ~TLiveReporter() override;
    TLiveReporter(const TLiveReporter&) = delete;
    TLiveReporter& operator=(const TLiveReporter&) = delete;

    // Samples now; the timer does it on its own.
    void Sample();

    records::TLiveStateWriter& Writer() { return writer_; }

private:
    records::TStationState State();
    int WaitingRecords();

    TStation& station_;
    TRunKeeper& keeper_;
    TStationIdentity identity_;
    std::function<bool()> running_;
    records::TLiveStateWriter writer_;
    QTimer timer_;
    QString state_;
    QDateTime since_;
    int waiting_ = 0;
    QString countedAfter_;  // the run after which waiting_ was counted
};

// Whether another host's station runs under `name` now (its heartbeat fresh); false when the
// store cannot tell. `host` is then that host.
bool NameLiveElsewhere(records::TResultsStore& store, const TStationIdentity& identity, QString& host);

}  // namespace procedures
