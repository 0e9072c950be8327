#pragma once

#include "recorder.h"
#include "runsummary.h"

#include <QDateTime>
#include <QStringList>

#include <string>

namespace procedures {

// Turns each run into a record and hands it to the recorder; the window and the headless
// runner share it. UI thread only.
class TRunKeeper {
public:
    explicit TRunKeeper(const records::TDatabaseAddress& address);

    // `serial` is the board's, checked; "" for a run without one.
    void RunStarting(const QString& serial = QString());
    // The raw-data pane's text as a run adds it.
    void AddRawData(const std::string& text);
    // Records the run that `summary` describes, with the log the operator saw. Returns "" when
    // the record reached the database, else the line to end the log with.
    QString RunEnded(const procedures::TRunSummary& summary, const QStringList& log);

    // The name each record keeps; "" keeps the host name.
    void SetStationName(const QString& name) { stationName_ = name; }

    records::TRecorder& Recorder() { return recorder_; }
    // The serial of the run under way or last begun; "" for none.
    const QString& Serial() const { return serial_; }
    const records::TRunRecord& LastRecord() const { return last_; }

private:
    records::TRecorder recorder_;
    QDateTime started_;
    QString serial_;
    QString stationName_;
    QString uuid_;
    std::string rawData_;
    records::TRunRecord last_;
};

// What the record of a run holds besides its times, log and raw data.
records::TRunRecord RecordOfSummary(const procedures::TRunSummary& summary);

}  // namespace procedures
