#pragma once

#include "resultsstore.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace history {

// What one refresh of the History window read, or a part of it.
struct THistoryAnswer {
    qint64 Generation = 0;
    records::THistoryFilter Filter;  // as the store read it, for the pages still to come
    QString Error;  // "" when everything was read
    qint64 Count = 0;  // rows of the table
    QMap<int, QList<records::TRunRecord>> Pages;  // the first and the ones asked for
    bool Table = false;  // whether Count, Pages and LatestRunId were read
    bool Charts = false;  // whether Days and Bits were read
    bool Final = false;  // the refresh's last answer: the table comes first, the chart after it
    QList<records::TDayYield> Days;
    QList<records::TBitCount> Bits;
    qint64 LatestRunId = 0;
};

// What an export writes: the rows as CSV, or the report as PDF.
enum TExportKind { ekCsv, ekPdf };

// What a printed report reads from the store.
struct TReportRead {
    QList<records::TRunRecord> Failing;  // the first of the filter's failing runs, in its order
    qint64 Failures = 0;  // every failing run of the filter
    qint64 Runs = 0;
    QStringList Stations;  // the station names of the filter's runs, in the order first seen
    QList<records::TDayYield> Days;  // of the filter's time range
    QList<records::TBitCount> Bits;
};

// The History window's reader: its own store on its own thread (a Qt SQL connection belongs to
// the thread that opened it), answering by queued signals. The store is made on first use and
// destroyed by Close, both on the worker's thread.
class THistoryWorker : public QObject {
    Q_OBJECT
public:
    explicit THistoryWorker(records::TDatabaseAddress address);
    ~THistoryWorker() override;

    // Any thread. Refreshes older than `generation` that have not begun are skipped, and one
    // under way stops at its next step.
    void Supersede(qint64 generation) { wanted_ = generation; }
    // Any thread: everything still waiting is dropped.
    void Stop() { stopping_ = true; }
    bool Stopping() const { return stopping_; }

    // The rest run on the worker's thread.
    void Refresh(qint64 generation, records::THistoryFilter filter, QList<int> pages, bool charts);
    void ReadPage(qint64 generation, records::THistoryFilter filter, int page);
    void Poll();
    void ReadLog(qint64 id);
    // CSV: every row of `filter` in its order, written to `path` as it is read; Exported follows.
    // PDF: what the report of `filter` shows, `most` failing runs at most; ReportRead follows.
    void Export(TExportKind kind, records::THistoryFilter filter, QString path, int most);
    void Close();

signals:
    void Refreshed(history::THistoryAnswer answer);
    void PageRead(qint64 generation, int page, QList<records::TRunRecord> runs);
    void Polled(bool read, qint64 latestRunId);
    void LogRead(records::TRunRecord run, QString error);
    void Exported(history::TExportKind kind, QString path, qint64 rows, QString error);
    void ReportRead(QString path, history::TReportRead report, QString error);

private:
    records::TResultsStore& Store();
    bool Superseded(qint64 generation) const { return stopping_ || generation < wanted_; }
    // `filter` as the store reads it fastest: a Last that covers every run of the filter is none.
    bool Widen(records::THistoryFilter& filter, qint64& count);
    void ExportCsv(records::THistoryFilter filter, const QString& path);
    void ReadReport(records::THistoryFilter filter, const QString& path, int most);

    records::TDatabaseAddress address_;
    std::unique_ptr<records::TResultsStore> store_;
    std::atomic<qint64> wanted_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace history
