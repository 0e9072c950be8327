#pragma once

#include "resultsstore.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

namespace history {

// Reads the stations' live state on a thread of its own (its store belongs to that thread) and
// answers by a queued signal. A read asked while one is under way is skipped.
class TLineReader : public QObject {
    Q_OBJECT
public:
    explicit TLineReader(records::TDatabaseAddress address);
    ~TLineReader() override;

    // Any thread: whether a read is asked for or under way.
    bool Busy() const { return busy_; }
    void MarkBusy() { busy_ = true; }

    // On the reader's thread.
    void Read();
    void Close();

signals:
    void Answered(QList<records::TStationRow> rows, QString error);

private:
    records::TDatabaseAddress address_;
    std::unique_ptr<records::TResultsStore> store_;
    std::atomic<bool> busy_{false};
};

}  // namespace history
