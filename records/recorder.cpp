/*
 * Tries the database first and falls back to files. When the store takes a record, lines waiting
 * in the fallback file and then in the spare are offered to it as well; when it does not, the
 * record is appended to the first of the two files that accepts it, marked with this recorder's
 * destination. Either way the backlog is counted again, so the backlog text is as fresh as the
 * last Record call. Both members may name the same file, so Record and the count compare paths
 * before using the spare.
 */
#include "recorder.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace records {

namespace {

const char* const FallbackSuffix = ".unsaved.jsonl";
const char* const SpareFileName = "unsaved-results.jsonl";

QString FallbackFor(const TDatabaseAddress& address, const QString& spareFolder)
{
    // The suffix goes after the whole file name: /data/results.db waits in
    // /data/results.db.unsaved.jsonl. A server or an invalid address gets the spare file's path,
    // which makes fallback_ and spare_ one file.
    if (address.Valid && !address.Postgres)
        return address.FilePath + QLatin1String(FallbackSuffix);
    return QDir(spareFolder).filePath(QLatin1String(SpareFileName));
}

}  // namespace

TRecorder::TRecorder(const TDatabaseAddress& address, const QString& spareFolder)
    : store_(std::make_unique<TResultsStore>(address)),
      destination_(address.Destination()),
      // Lines that earlier versions wrote beside a SQLite file were meant for that file; those in
      // the spare file could have been meant for any store.
      fallback_(FallbackFor(address, spareFolder),
                address.Valid && !address.Postgres ? address.Destination() : QString()),
      spare_(QDir(spareFolder).filePath(QLatin1String(SpareFileName)))
{
    // Records left waiting by an earlier session are waiting now.
    CountBacklog(true);
}

QStringList TRecorder::KeptFiles() const
{
    QStringList files;
    const TDatabaseAddress& address = store_->Address();
    if (address.Valid && !address.Postgres) {
        files << address.FilePath;
        for (const char* side : {"-wal", "-shm", "-journal"})
            files << address.FilePath + QLatin1String(side);
    }
    // With one shared path its names are listed twice, so the result is not a set.
    for (const TFallbackFile* file : {&fallback_, &spare_})
        files << file->Path() << file->Path() + QStringLiteral(".lock") << file->UnreadablePath()
              << file->UnaddressedPath() << file->RejectedPath();
    return files;
}

QList<TRecorder::TStranded> TRecorder::StrandedRecords() const
{
    QList<TStranded> stranded;
    for (const TFallbackFile* file : {&fallback_, &spare_}) {
        // A shared file read twice would report each stranded destination twice.
        if (file == &spare_ && spare_.Path() == fallback_.Path())
            break;
        const QMap<QString, int> waiting = file->Destinations();
        // Lines without a destination are passed over, as there is no store to name for them.
        for (auto each = waiting.cbegin(); each != waiting.cend(); ++each)
            if (!each.key().isEmpty() && each.key() != destination_)
                stranded.append({file->Path(), each.key(), each.value()});
    }
    return stranded;
}

QString TRecorder::Record(TRunRecord& record)
{
    // Cleared before the attempt, so that a success does not leave the path of an earlier failure.
    lastKeptIn_.clear();
    if (store_->Save(record)) {
        MoveIn(fallback_);
        if (spare_.Path() != fallback_.Path())
            MoveIn(spare_);
        CountBacklog(true);
        return {};
    }
    QString why = store_->Error();
    // The spare folder is ours to create; the database's own folder is not.
    QDir().mkpath(QFileInfo(spare_.Path()).absolutePath());
    if (fallback_.Append(record, destination_))
        lastKeptIn_ = fallback_.Path();
    else if (spare_.Path() != fallback_.Path() && spare_.Append(record, destination_))
        lastKeptIn_ = spare_.Path();
    CountBacklog(false);
    if (!lastKeptIn_.isEmpty())
        return QStringLiteral("Result not saved: %1. Kept in %2.").arg(why, lastKeptIn_);
    return QStringLiteral("Result not saved: %1. Nor could it be kept in %2: %3.")
        .arg(why, fallback_.Path(), fallback_.Error());
}

// Since is set by the first failed write and kept until nothing waits: failures at 10:42 and 10:50
// give two waiting since 10:42. A success that leaves lines behind neither sets nor moves it.
void TRecorder::CountBacklog(bool saved)
{
    int waiting = fallback_.Waiting(destination_);
    if (spare_.Path() != fallback_.Path())
        waiting += spare_.Waiting(destination_);
    backlog_.Waiting = waiting;
    if (waiting == 0)
        backlog_.Since = QDateTime();
    else if (!saved && !backlog_.Since.isValid())
        backlog_.Since = QDateTime::currentDateTimeUtc();
}

QString TRecorder::BacklogText() const
{
    if (backlog_.Waiting == 0)
        return {};
    const QString runs = backlog_.Waiting == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(backlog_.Waiting);
    // Written, but another process is moving the waiting ones in.
    if (!backlog_.Since.isValid())
        return QStringLiteral("Results waiting to be stored: %1").arg(runs);
    return QStringLiteral("Results store unreachable since %1: %2 waiting")
        .arg(backlog_.Since.toLocalTime().toString(QStringLiteral("HH:mm")), runs);
}

void TRecorder::MoveIn(TFallbackFile& file)
{
    QString notice;
    file.MoveIn(
        destination_,
        [this](TRunRecord& record, QString& why) {
            const TSaveOutcome outcome = store_->SaveWaiting(record);
            // Read at once, because the next call on the store clears its error.
            why = store_->Error();
            return outcome;
        },
        notice);
    if (!notice.isEmpty())
        qWarning("%s", qUtf8Printable(notice));
}

}  // namespace records
