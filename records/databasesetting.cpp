#include "databasesetting.h"

#include <QDir>
#include <QStandardPaths>

namespace records {

namespace {

const char* const DefaultFileName = "results.sqlite";

}  // namespace

QString DataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder;
}

QString DefaultDatabaseFile()
{
    return QDir(DataFolder()).filePath(QLatin1String(DefaultFileName));
}

records::TDatabaseAddress DatabaseAddress(const QString& option)
{
    QString text = option;
    if (text.isEmpty()) {
        QByteArray raw = qgetenv(DatabaseVariable);
        text = QString::fromLocal8Bit(raw);
        if (text.toLocal8Bit() != raw) {
            TDatabaseAddress refused;
            refused.Error = QStringLiteral("%1 is not valid text in the system's encoding").arg(QLatin1String(DatabaseVariable));
            return refused;
        }
    }
    if (text.isEmpty())
        text = DefaultDatabaseFile();
    return records::TDatabaseAddress::Parse(text);
}

}  // namespace records
