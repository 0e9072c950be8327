#pragma once

#include <QMap>
#include <QString>

namespace app {

// One settings file (INI, as QSettings reads it), refused whole when any of it cannot be used:
// a file that cannot be read, is not text or is too large, a key that is unknown or set twice, a
// list where one value belongs, or a password that other users could read.
class TSettingsFile {
public:
    // A file larger than this is no settings file.
    static constexpr qint64 MaxBytes = 64 * 1024;

    explicit TSettingsFile(const QString& path) : path_(path) {}

    // False with Error() when the file is there but cannot be used; true when it was read or
    // is not there at all (Exists() says which).
    bool Read();

    const QString& Path() const { return path_; }
    bool Exists() const { return exists_; }
    // Key to value, for every key the file sets.
    const QMap<QString, QString>& Values() const { return values_; }
    // One line naming the file (and the key and value where one is at fault).
    const QString& Error() const { return error_; }

private:
    // `message` follows the file's name: "is not a text file".
    bool Fail(const QString& message);
    // `message` names a key: "fixture-alarm takes ...".
    bool FailKey(const QString& message);
    // Finds a key set twice in the file's text; QSettings would keep one of them silently.
    bool CheckRepeatedKeys(const QByteArray& text);
    bool CheckSecrets();

    QString path_;
    bool exists_ = false;
    QMap<QString, QString> values_;
    QString error_;
};

}  // namespace app
