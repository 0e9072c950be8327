/*
 * Holds the table of the station's settings, with the functions that check a value and supply a
 * default. Each row points to its own pair of functions, so the code that reads settings can treat
 * the rows alike and find them by key. A check returns true or fills in the end of a sentence
 * whose beginning, the value's source, the caller adds. Values are quoted in those messages
 * through Quoted(), which keeps them on one line.
 */
#include "settingtable.h"

#include "boardqueries.h"
#include "databasesetting.h"
#include "devicelibrary.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace app {

namespace {

// An alarm for 1 board would warn at each single failure, so the range starts at 2.
constexpr int MinFixtureAlarm = 2;
constexpr int MaxFixtureAlarm = 1000;
constexpr int MaxStationName = 64;
// One place for the whole PC, which every user may use; its folder is made when missing.
const char* const DefaultStationLock = "/tmp/brisca/station.lock";

bool CheckFixtureAlarm(const QString& text, QString& why)
{
    // 0 switches the alarm off; one board is no row.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    // toInt() gives 0 for text that is no number, which alone would pass as "alarm off"; the digit
    // pattern rules that out. Its limit of nine digits also stays within an int. So "0", "2" and
    // "007" pass, while "1", "1001", "+5" and "abc" are refused.
    const int number = text.toInt();
    if (digits.match(text).hasMatch() && (number == 0 || (number >= MinFixtureAlarm && number <= MaxFixtureAlarm)))
        return true;
    why = QStringLiteral("takes a number of boards from %1 to %2, or 0 for no alarm, not %3")
              .arg(MinFixtureAlarm)
              .arg(MaxFixtureAlarm)
              .arg(Quoted(text));
    return false;
}

// Shared by CheckSwitch() and SwitchValue(), so that a word accepted as true is also read as true.
const QStringList& TrueWords()
{
    static const QStringList words{QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("yes"), QStringLiteral("on")};
    return words;
}

bool CheckSwitch(const QString& text, QString& why)
{
    static const QStringList falseWords{QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("no"), QStringLiteral("off")};
    if (TrueWords().contains(text.toLower()) || falseWords.contains(text.toLower()))
        return true;
    why = QStringLiteral("takes true or false, not %1").arg(Quoted(text));
    return false;
}

// The name is refused, not trimmed, when it has blanks at an end. The length counts UTF-16 units,
// so a character outside the basic plane counts as two.
bool CheckStationName(const QString& text, QString& why)
{
    const bool printable = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    if (!text.isEmpty() && text.size() <= MaxStationName && printable && text.trimmed() == text)
        return true;
    why = QStringLiteral("takes 1 to %1 printable characters, without blanks at either end, not %2")
              .arg(MaxStationName)
              .arg(Quoted(text));
    return false;
}

bool CheckAddress(const QString& text, QString& why)
{
    if (!text.isEmpty())
        return true;
    why = QStringLiteral("needs a file path or a postgresql:// address");
    return false;
}

bool CheckPath(const QString& text, QString& why)
{
    if (!text.isEmpty())
        return true;
    why = QStringLiteral("takes a file's path, not ''");
    return false;
}

// Every station of the PC must name the same file, wherever it was started from.
bool CheckAbsolutePath(const QString& text, QString& why)
{
    // A relative path would depend on the folder each station was started in, and a path ending in
    // a slash names a folder.
    if (QDir::isAbsolutePath(text) && !text.endsWith('/'))
        return true;
    why = QStringLiteral("takes a file's absolute path, not %1").arg(Quoted(text));
    return false;
}

// Never quoted back: a refusal must not show the secret it refuses.
bool CheckToken(const QString& text, QString& why)
{
    const bool printable = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
    // An empty token passes and means that none is set. Any other needs MinTokenLength characters,
    // so the message gives only the length of the refused one.
    if (text.isEmpty() || (text.size() >= MinTokenLength && printable))
        return true;
    why = QStringLiteral("takes an access token of at least %1 printable characters without blanks; this one has %2")
              .arg(MinTokenLength)
              .arg(text.size());
    return false;
}

// The defaults are functions so that work such as finding the host name or a folder waits until a
// default is asked for.
QString DefaultDatabase()
{
    return records::DefaultDatabaseFile();
}

QString DefaultDeviceLibrary()
{
    return board::DefaultDeviceLibrary();
}

QString DefaultStationName()
{
    return QSysInfo::machineHostName();
}

QString DefaultRequireSerial()
{
    return QStringLiteral("false");
}

QString DefaultFixtureAlarm()
{
    return QString::number(records::DefaultFixtureAlarmBoards);
}

// An empty token is what RunServe() takes as no token, which limits it to the loopback address.
QString DefaultNone()
{
    return {};
}

QString DefaultLock()
{
    return QString::fromLatin1(DefaultStationLock);
}

// The values stand in the order of TSettingRow's fields, so moving a field there means moving it
// in each row here. Settings are also listed in the order of these rows. The web token has no
// option, and require-serial has no value name because it is a switch.
const TSettingRow Rows[] = {
    {setting::Database, "db", "ADDRESS", "BRISCA_DB",
     "where results are kept: a SQLite file, or a PostgreSQL server as postgresql://USER@HOST:PORT/DBNAME?KEYWORD=VALUE "
     "where :PORT and the KEYWORD=VALUE pairs, joined by &, may be left out; HOST may be a socket folder "
     "(postgresql://USER@/DBNAME?host=/run/postgresql); each KEYWORD is one of libpq's connection parameters "
     "(sslmode=verify-full, service=NAME, connect_timeout=10, ...); a password belongs in libpq's password file, "
     "~/.pgpass (default: results.sqlite in the user's data folder)",
     sePassword, CheckAddress, DefaultDatabase},
    {setting::DeviceLibrary, "device-library", "PATH", "BRISCA_DEVICE_LIBRARY",
     "the board maker's device library, a shared library (default: the simulated board pair beside the program)",
     seNone, CheckPath, DefaultDeviceLibrary},
    {setting::StationName, "station-name", "NAME", "BRISCA_STATION",
     "the station's name, kept in every record (default: the host name)", seNone, CheckStationName, DefaultStationName},
    {setting::RequireSerial, "require-serial", nullptr, "BRISCA_REQUIRE_SERIAL",
     "refuse a run without the board's serial number (true or seNone; default seNone)", seNone, CheckSwitch,
     DefaultRequireSerial},
    {setting::FixtureAlarm, "fixture-alarm", "N",
     "BRISCA_FIXTURE_ALARM", "warn when one bit has failed on N distinct boards in a row (default 3; 0: never)", seNone,
     CheckFixtureAlarm, DefaultFixtureAlarm},
    {setting::StationLock, "station-lock", "PATH", "BRISCA_STATION_LOCK",
     "the lock file that keeps one station per PC (default: one file under /tmp for the whole PC)", seNone, CheckAbsolutePath,
     DefaultLock},
    {setting::WebToken, nullptr, "TOKEN", "BRISCA_WEB_TOKEN",
     "the access token that --serve asks of every request, needed to listen beyond the loopback address "
     "(at least 16 characters; default: none)",
     seWhole, CheckToken, DefaultNone},
};

}  // namespace

// The span and the row pointers refer to a static array, so they may be kept for as long as the
// program runs.
std::span<const TSettingRow> SettingTable()
{
    return Rows;
}

// Compares with case: "Database" finds no row.
const TSettingRow* SettingRow(const QString& key)
{
    for (const TSettingRow& row : Rows)
        if (key == QLatin1String(row.Key))
            return &row;
    return nullptr;
}

// Any word outside the true list reads as false, even one that CheckSwitch() would refuse, so
// check the value first.
bool SwitchValue(const QString& value)
{
    return TrueWords().contains(value.toLower());
}

// Line breaks, tabs and other control characters become visible escapes: the bell character, code
// 7, shows as \x07. Quotes and backslashes stay as they are, so the result is for reading and not
// for parsing back.
QString Quoted(const QString& value)
{
    QString text;
    for (QChar c : value) {
        if (c == '\n')
            text += QStringLiteral("\\n");
        else if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\t')
            text += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace app
