#include "fallbackfile.h"

#include "recordjson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace records {

bool TFallbackFile::Exists() const { return QFileInfo::exists(path_); }

bool TFallbackFile::Append(const TRunRecord& record)
{
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error_ = file.errorString();
        return false;
    }
    QByteArray line = QJsonDocument(RecordToJson(record, true)).toJson(QJsonDocument::Compact) + '\n';
    if (file.write(line) != line.size() || !file.flush()) {
        error_ = file.errorString();
        return false;
    }
    return true;
}

QList<TRunRecord> TFallbackFile::Read(QStringList& unreadable) const
{
    QList<TRunRecord> records;
    unreadable.clear();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return records;
    while (!file.atEnd()) {
        QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        TRunRecord record;
        QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject() && RecordFromJson(document.object(), record))
            records.append(record);
        else
            unreadable.append(QString::fromUtf8(line));
    }
    return records;
}

bool TFallbackFile::Keep(const QList<TRunRecord>& records, const QStringList& unreadable)
{
    if (records.isEmpty() && unreadable.isEmpty())
        return QFile::remove(path_) || !Exists();
    // Written whole or not at all, so that a station killed meanwhile loses no line.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        error_ = file.errorString();
        return false;
    }
    for (const TRunRecord& record : records)
        file.write(QJsonDocument(RecordToJson(record, true)).toJson(QJsonDocument::Compact) + '\n');
    for (const QString& line : unreadable)
        file.write(line.toUtf8() + '\n');
    if (!file.commit()) {
        error_ = file.errorString();
        return false;
    }
    return true;
}

}  // namespace records
