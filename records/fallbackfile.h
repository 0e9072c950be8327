#pragma once

#include "runrecord.h"

#include <QList>
#include <QString>

namespace records {

// Records that could not reach the database, one JSON object per line, until a later write
// moves them in.
class TFallbackFile {
public:
    explicit TFallbackFile(QString path) : path_(std::move(path)) {}

    const QString& Path() const { return path_; }
    bool Exists() const;
    // Appends one line; false with Error() when the file cannot be written.
    bool Append(const TRunRecord& record);
    // Every line of the file, read and parsed; a line that does not parse is kept as it stands.
    QList<TRunRecord> Read(QStringList& unreadable) const;
    // Rewrites the file with what is left; removes it when nothing is.
    bool Keep(const QList<TRunRecord>& records, const QStringList& unreadable);
    QString Error() const { return error_; }

private:
    QString path_;
    QString error_;
};

}  // namespace records
