#pragma once

#include "fallbackfile.h"
#include "resultsstore.h"

#include <QDateTime>

#include <memory>

namespace records {

// Keeps every run: in the database when it can, else in a fallback file, marked with the
// database it was meant for, that the next successful write to that database moves in.
// A SQLite file's records wait beside it; a server's, and those of a file whose folder is
// missing, wait in the spare folder. UI thread only.
class TRecorder {
public:
    // Records that could not reach the database and wait in a fallback file.
    struct TBacklog {
        QDateTime Since;  // the first write that failed (UTC); invalid when nothing waits
        int Waiting = 0;
    };

    // `spareFolder` takes the fallback file when the database's own folder cannot.
    TRecorder(const TDatabaseAddress& address, const QString& spareFolder);

    // Stores `record`; returns "" when it reached the database, else the one line for the log
    // that says it was not saved, why, and where it was kept.
    QString Record(TRunRecord& record);

    TResultsStore& Store() { return *store_; }
    // Where records wait that could not be written.
    QString FallbackPath() const { return fallback_.Path(); }
    QString SpareFallbackPath() const { return spare_.Path(); }
    // Every file that holds results or guards them: the SQLite store and its side files, the
    // fallback files and theirs. Nothing else the station writes may be one of them.
    QStringList KeptFiles() const;
    // Records waiting in this recorder's fallback files for a store other than its own (an
    // address spelt another way, a store moved): no write of this station moves them in. A
    // person moves them with `brisca --move-in File --db Destination`.
    struct TStranded {
        QString File;
        QString Destination;
        int Count;
        bool operator==(const TStranded&) const = default;
    };
    QList<TStranded> StrandedRecords() const;
    // Where the last record that could not be written was kept; "" when it was written or lost.
    QString LastKeptIn() const { return lastKeptIn_; }
    // What waits since when, as the last Record found it.
    const TBacklog& Backlog() const { return backlog_; }
    // "Results store unreachable since 10:42: 3 runs waiting", in local time; "" when none waits.
    QString BacklogText() const;

private:
    void MoveIn(TFallbackFile& file);
    void CountBacklog(bool saved);

    std::unique_ptr<TResultsStore> store_;
    QString destination_;
    TFallbackFile fallback_;
    TFallbackFile spare_;
    QString lastKeptIn_;
    TBacklog backlog_;
};

}  // namespace records
