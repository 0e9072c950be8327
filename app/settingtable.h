#pragma once

#include <QString>

#include <span>

namespace app {

// What of a setting's value nobody else may see: where it is shown it reads ***, and a settings
// file that holds it must be readable by its owner only.
enum TSecret {
    seNone,
    sePassword,  // an address's password
    seWhole,     // the whole value
};

// A secret of its own needs this many characters at least: too many to guess over the network.
constexpr int MinTokenLength = 16;

// One setting of the station, as the command line, the environment and the settings files name
// it. A new setting is one more row of SettingTable().
struct TSettingRow {
    const char* Key;        // in station.conf, and the setting's name wherever it is shown
    const char* Option;     // on the command line, without the dashes; nullptr: none, for a secret
                            // that every user could read in the process list
    const char* ValueName;  // the option's value as the usage names it; nullptr: a switch (true when given)
    const char* Variable;   // the environment variable
    const char* Description;
    TSecret Secret;
    // Whether `value` can be used; if not, `why` completes a sentence that begins with where the
    // value came from ("takes a number ..., not 'x'").
    bool (*Check)(const QString& value, QString& why);
    // The value when nothing sets it.
    QString (*Default)();
};

std::span<const TSettingRow> SettingTable();

// The row of `key`, or nullptr.
const TSettingRow* SettingRow(const QString& key);

// Keys of the rows that the code reads.
namespace setting {
constexpr const char* Database = "database";
constexpr const char* DeviceLibrary = "device-library";
constexpr const char* StationName = "station-name";
constexpr const char* RequireSerial = "require-serial";
constexpr const char* FixtureAlarm = "fixture-alarm";
constexpr const char* StationLock = "station-lock";
constexpr const char* WebToken = "web-token";
}  // namespace setting

// A switch's value as a setting holds it: "true" or "false" (also read: 1, 0, yes, no, on, off).
bool SwitchValue(const QString& value);

// A value as a message quotes it: on one line, whatever it holds.
QString Quoted(const QString& value);

}  // namespace app
