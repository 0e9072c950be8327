#pragma once

#include "settingtable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace app {

// Where a setting in force came from.
enum TSettingSource { ssDefault, ssSystemFile, ssUserFile, ssEnvironment, ssOption };

// A setting in force.
struct TSettingValue {
    const TSettingRow* Row = nullptr;
    QString Value;
    TSettingSource Source = ssDefault;
    QString Origin;  // the option (--db), the variable or the file it came from; "" for the default
};

// The settings in force: the command line over the environment over the user's file over the
// system's files over the built-in default.
class TSettings {
public:
    // The settings files in the order they are read, the least important first: the system's
    // ($XDG_CONFIG_DIRS, else /etc/xdg), then the user's ($XDG_CONFIG_HOME, else ~/.config),
    // each Brisca/station.conf.
    static QStringList FilePaths();

    // Reads the files and the environment under the options given on the command line (key to
    // value). False with Error() naming the source, the key and the value when anything cannot be
    // used; `checked` lists the keys whose values are checked here (nullptr: all of them).
    bool Read(const QMap<QString, QString>& options, const QStringList* checked = nullptr);

    // The setting in force; a default's value is worked out when first asked for.
    const TSettingValue& Setting(const char* key) const;
    QString Value(const char* key) const { return Setting(key).Value; }
    bool IsSet(const char* key) const { return Setting(key).Source != ssDefault; }
    QList<TSettingValue> All() const;
    // The files that were there and were read.
    const QStringList& FilesRead() const { return filesRead_; }
    const QString& Error() const { return error_; }

    // Where a value came from as a person reads it: "option --db", "environment BRISCA_DB",
    // "file /etc/xdg/Brisca/station.conf", "default".
    static QString SourceText(const TSettingValue& setting);
    // The value as it may be shown: a password as ***.
    static QString ShownValue(const TSettingValue& setting);

private:
    bool Fail(const QString& message);
    bool Check(const TSettingValue& setting);

    mutable QMap<QString, TSettingValue> values_;
    QStringList filesRead_;
    QString error_;
};

}  // namespace app
