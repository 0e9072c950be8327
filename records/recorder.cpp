#include "recorder.h"

#include <QDir>
#include <QFileInfo>

namespace records {

namespace {

const char* const FallbackSuffix = ".unsaved.jsonl";
const char* const SpareFileName = "unsaved-results.jsonl";

QString FallbackFor(const TDatabaseAddress& address, const QString& spareFolder)
{
    if (address.Valid && !address.Postgres)
        return address.FilePath + QLatin1String(FallbackSuffix);
    return QDir(spareFolder).filePath(QLatin1String(SpareFileName));
}

}  // namespace

TRecorder::TRecorder(const TDatabaseAddress& address, const QString& spareFolder)
    : store_(std::make_unique<TResultsStore>(address)),
      fallback_(FallbackFor(address, spareFolder)),
      spare_(QDir(spareFolder).filePath(QLatin1String(SpareFileName)))
{
}

QString TRecorder::Record(TRunRecord& record)
{
    if (store_->Save(record)) {
        Replay(fallback_);
        if (spare_.Path() != fallback_.Path())
            Replay(spare_);
        return {};
    }
    QString why = store_->Error();
    // The spare folder is ours to create; the database's own folder is not.
    QDir().mkpath(QFileInfo(spare_.Path()).absolutePath());
    if (fallback_.Append(record))
        return QStringLiteral("Result not saved: %1. Kept in %2.").arg(why, fallback_.Path());
    if (spare_.Path() != fallback_.Path() && spare_.Append(record))
        return QStringLiteral("Result not saved: %1. Kept in %2.").arg(why, spare_.Path());
    return QStringLiteral("Result not saved: %1. Nor could it be kept in %2: %3.")
        .arg(why, fallback_.Path(), fallback_.Error());
}

void TRecorder::Replay(TFallbackFile& file)
{
    if (!file.Exists())
        return;
    QStringList unreadable;
    QList<TRunRecord> waiting = file.Read(unreadable);
    QList<TRunRecord> left;
    for (TRunRecord& record : waiting) {
        if (!store_->Save(record))
            left.append(record);
    }
    file.Keep(left, unreadable);
}

}  // namespace records
