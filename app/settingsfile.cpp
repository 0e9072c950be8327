/*
 * Reads one settings file in two passes: first its raw bytes, for size, encoding and repeated
 * keys, then through QSettings for the values. The raw pass must come first, because QSettings no
 * longer shows a key that was set twice. Each key must have a row in the setting table, and the
 * secrets are checked last, once the values are known. A failure at any step empties the values,
 * so a caller gets the whole file or none of it.
 */
#include "settingsfile.h"

#include "databaseaddress.h"
#include "settingtable.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringConverter>
#include <QStringDecoder>

namespace app {

namespace {

const char* const GeneralSection = "General";

}  // namespace

bool TSettingsFile::Fail(const QString& message)
{
    error_ = path_ + ' ' + message;
    values_.clear();
    return false;
}

// Fail() empties the values; its error text is then replaced by one with a colon, since this
// message starts with a key and does not continue the file's name.
bool TSettingsFile::FailKey(const QString& message)
{
    Fail(message);
    error_ = path_ + QStringLiteral(": ") + message;
    return false;
}

bool TSettingsFile::Read()
{
    QFileInfo info(path_);
    exists_ = info.exists();
    if (!exists_)
        return true;
    if (info.isDir())
        return Fail(QStringLiteral("is a folder, not a settings file"));
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot be read: ") + file.errorString());
    // Read one byte more than allowed, so that a device or a growing file cannot stall the start.
    const QByteArray text = file.read(MaxBytes + 1);
    if (text.size() > MaxBytes)
        return Fail(QStringLiteral("is too large for a settings file (more than %1 bytes)").arg(MaxBytes));
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString decoded = utf8.decode(text);
    // A NUL byte is valid UTF-8, so the decoder does not object to it and it needs its own test.
    if (utf8.hasError() || text.contains('\0'))
        return Fail(QStringLiteral("is not a text file"));
    if (!CheckRepeatedKeys(text))
        return false;

    QSettings settings(path_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return Fail(QStringLiteral("cannot be read as a settings file"));
    for (const QString& key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        // QSettings puts the section before the key, as in "section/key". No row's key has a
        // slash, so a known key inside a named section is refused as well.
        if (!SettingRow(key))
            return FailKey(QStringLiteral("unknown key %1 (set to %2)").arg(Quoted(key), Quoted(value.toString())));
        // QSettings splits an unquoted value at its commas: a,b arrives as a string list, while
        // "a,b" in double quotes stays one string.
        if (value.userType() != QMetaType::QString)
            return FailKey(QStringLiteral("%1 holds a list or a variant where one value belongs: put the value in double quotes")
                            .arg(QLatin1String(SettingRow(key)->Key)));
        values_.insert(key, value.toString());
    }
    return CheckSecrets();
}

bool TSettingsFile::CheckRepeatedKeys(const QByteArray& text)
{
    QMap<QString, int> lines;  // key to the line that first set it
    QString section;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            // QSettings gives the keys under [General] no prefix, so they must clash with keys set
            // before the first section.
            if (section.compare(QLatin1String(GeneralSection), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        QString key = line.left(equals).trimmed();
        if (!section.isEmpty())
            key = section + '/' + key;
        if (lines.contains(key))
            return FailKey(QStringLiteral("%1 is set twice (lines %2 and %3)").arg(Quoted(key)).arg(lines.value(key)).arg(number));
        lines.insert(key, number);
    }
    return true;
}

// A readable file is refused only when it really holds a secret: an empty token or an address
// without a password passes. The messages name the key and leave out the value.
bool TSettingsFile::CheckSecrets()
{
    // libpq ignores a password file that others can read; a settings file is held to the same rule.
    for (const TSettingRow& row : SettingTable()) {
        const QString key = QLatin1String(row.Key);
        if (row.Secret == seNone || !values_.contains(key))
            continue;
        // Either bit is enough: mode 640 is refused for its group bit, mode 600 passes.
        const QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (!(QFile::permissions(path_) & shared))
            continue;
        if (row.Secret == seWhole && !values_.value(key).isEmpty())
            return Fail(QStringLiteral("holds %1, a secret, but other users can read the file: make it readable by its "
                                       "owner only (chmod 600)")
                            .arg(QLatin1String(row.Key)));
        if (row.Secret == sePassword && !records::TDatabaseAddress::Parse(values_.value(key)).Password.isEmpty())
            return Fail(QStringLiteral("holds the password of %1, but other users can read the file: make it readable by its "
                                       "owner only (chmod 600), or keep the password in ~/.pgpass")
                            .arg(QLatin1String(row.Key)));
    }
    return true;
}

}  // namespace app
