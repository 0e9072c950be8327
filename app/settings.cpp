/*
 * Merges the settings from files, environment and command line into one map, where a later source
 * overwrites an earlier one under the same key. Read() fills the map from the least to the most
 * important source and checks the winners last. Setting() then answers from the map and adds a
 * default to it when a key is missing. Each entry carries its source and origin, from which the
 * messages and the shown texts are built.
 */
#include "settings.h"

#include "databaseaddress.h"
#include "settingsfile.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace app {

namespace {

const char* const SettingsFile = "Brisca/station.conf";

}  // namespace

QStringList TSettings::FilePaths()
{
    // The user's folder comes first, then the system's, the most important first.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    QStringList paths;
    // Prepending reverses Qt's order, so the user's file comes out last; Read() relies on that to
    // tell it from the system's files.
    for (const QString& folder : folders)
        paths.prepend(QDir(folder).filePath(QLatin1String(SettingsFile)));
    return paths;
}

// Keeps the first message until Read() clears it, and returns false so that a caller can fail in
// one statement.
bool TSettings::Fail(const QString& message)
{
    if (error_.isEmpty())
        error_ = message;
    return false;
}

bool TSettings::Check(const TSettingValue& setting)
{
    QString why;
    if (!setting.Row->Check || setting.Row->Check(setting.Value, why))
        return true;
    if (setting.Source == ssUserFile || setting.Source == ssSystemFile)
        return Fail(setting.Origin + QStringLiteral(": ") + QLatin1String(setting.Row->Key) + ' ' + why);
    return Fail(setting.Origin + ' ' + why);
}

bool TSettings::Read(const QMap<QString, QString>& options, const QStringList* checked)
{
    values_.clear();
    filesRead_.clear();
    error_.clear();
    const QStringList paths = FilePaths();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        TSettingsFile file(paths[i]);
        if (!file.Read())
            return Fail(file.Error());
        if (!file.Exists())
            continue;
        filesRead_ << file.Path();
        // With two system folders there are three paths, and only i = 2 is the user's file.
        const TSettingSource source = i + 1 == paths.size() ? ssUserFile : ssSystemFile;
        for (auto value = file.Values().begin(); value != file.Values().end(); ++value)
            values_.insert(value.key(), {SettingRow(value.key()), value.value(), source, file.Path()});
    }
    for (const TSettingRow& row : SettingTable()) {
        const QByteArray raw = qgetenv(row.Variable);
        // A variable set to nothing counts as not set, so it does not hide a file's value.
        if (raw.isEmpty())
            continue;
        const QString text = QString::fromLocal8Bit(raw);
        // A path that does not survive decoding would silently name another file.
        if (text.toLocal8Bit() != raw)
            return Fail(QStringLiteral("%1 is not valid text in the system's encoding").arg(QLatin1String(row.Variable)));
        values_.insert(QLatin1String(row.Key), {&row, text, ssEnvironment, QLatin1String(row.Variable)});
    }
    for (auto option = options.begin(); option != options.end(); ++option) {
        const TSettingRow* row = SettingRow(option.key());
        if (row)
            values_.insert(option.key(), {row, option.value(), ssOption, QStringLiteral("--") + QLatin1String(row->Option)});
    }
    // Only the winning values are checked: a bad number in a file does no harm when an option
    // overrides it. Row is not null here, since unknown keys were refused or skipped above.
    for (const TSettingValue& setting : values_)
        if (!checked || checked->contains(QLatin1String(setting.Row->Key)))
            if (!Check(setting))
                return false;
    return true;
}

// Stores the default it works out, hence the mutable map, so Default() runs once per key until the
// next Read(). That Read() clears the map and ends the life of references handed out before. A key
// without a row gives an empty value and a null Row.
const TSettingValue& TSettings::Setting(const char* key) const
{
    const QString name = QLatin1String(key);
    auto found = values_.find(name);
    if (found == values_.end()) {
        const TSettingRow* row = SettingRow(name);
        found = values_.insert(name, {row, row ? row->Default() : QString(), ssDefault, QString()});
    }
    return *found;
}

QList<TSettingValue> TSettings::All() const
{
    QList<TSettingValue> all;
    for (const TSettingRow& row : SettingTable())
        all << Setting(row.Key);
    return all;
}

QString TSettings::SourceText(const TSettingValue& setting)
{
    switch (setting.Source) {
    case ssOption: return QStringLiteral("option ") + setting.Origin;
    case ssEnvironment: return QStringLiteral("environment ") + setting.Origin;
    case ssUserFile:
    case ssSystemFile: return QStringLiteral("file ") + setting.Origin;
    case ssDefault: break;
    }
    return QStringLiteral("default");
}

QString TSettings::ShownValue(const TSettingValue& setting)
{
    if (!setting.Row || setting.Row->Secret == seNone)
        return setting.Value;
    if (setting.Row->Secret == seWhole)
        return setting.Value.isEmpty() ? QString() : QStringLiteral("***");
    const records::TDatabaseAddress address = records::TDatabaseAddress::Parse(setting.Value);
    if (address.Valid)
        return address.Display();
    // An address that cannot be used may still hold a password.
    static const QRegularExpression password(QStringLiteral("(://[^/@:]*:)[^@]*@"));
    return QString(setting.Value).replace(password, QStringLiteral("\\1***@"));
}

}  // namespace app
