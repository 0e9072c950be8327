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

records::TDatabaseAddress DatabaseAddress(const QString& option)
{
    QString text = option;
    if (text.isEmpty())
        text = qEnvironmentVariable(DatabaseVariable);
    if (text.isEmpty())
        text = QDir(DataFolder()).filePath(QLatin1String(DefaultFileName));
    return records::TDatabaseAddress::Parse(text);
}

}  // namespace records
