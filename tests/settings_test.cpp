// The settings in force: option over environment over the user's file over the system's files
// over the default, and every value or file that cannot be used refused in one line.
#include "commandline.h"
#include "commands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app::ParseCommandLine;
using app::TCommandLine;

// Private settings folders for one test: two system folders and the user's.
class Settings : public testing::Test {
protected:
    Settings()
    {
        // The tests' own store and lock would hide the files' values.
        qunsetenv("BRISCA_DB");
        qunsetenv("BRISCA_STATION_LOCK");
        qputenv("XDG_CONFIG_DIRS", (Folder("first") + ':' + Folder("second")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", Folder("user").toLocal8Bit());
    }
    ~Settings() override
    {
        for (const char* name : {"BRISCA_FIXTURE_ALARM", "BRISCA_STATION", "BRISCA_WEB_TOKEN"})
            qunsetenv(name);
        qputenv("XDG_CONFIG_HOME", savedHome_.toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", savedDirs_.toLocal8Bit());
        qputenv("BRISCA_DB", savedDatabase_.toLocal8Bit());
        qputenv("BRISCA_STATION_LOCK", savedLock_.toLocal8Bit());
    }

    QString Folder(const char* name) const { return dir_.filePath(name); }
    // Writes `text` as the station.conf of settings folder `folder`; returns its path.
    QString Write(const char* folder, const QByteArray& text, QFileDevice::Permissions permissions =
                                                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
    {
        QDir().mkpath(Folder(folder) + "/Brisca");
        QFile file(Folder(folder) + "/Brisca/station.conf");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(permissions);
        return file.fileName();
    }

private:
    QTemporaryDir dir_;
    QString savedHome_ = qEnvironmentVariable("XDG_CONFIG_HOME");
    QString savedDirs_ = qEnvironmentVariable("XDG_CONFIG_DIRS");
    QString savedDatabase_ = qEnvironmentVariable("BRISCA_DB");
    QString savedLock_ = qEnvironmentVariable("BRISCA_STATION_LOCK");
};

TEST_F(Settings, OptionOverEnvironmentOverUserFileOverSystemFilesOverDefault)
{
    struct TRow {
        const char* name;
        const char* first;   // the most important system file's fixture-alarm, or nullptr
        const char* second;  // the other system file's
        const char* user;
        const char* environment;
        const char* option;
        const char* value;
        const char* source;  // "first", "second" or "user" stand for that file's path
    } rows[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, "3", "default"},
        {"the last system file", nullptr, "5", nullptr, nullptr, nullptr, "5", "second"},
        {"the first system file over the last", "4", "5", nullptr, nullptr, nullptr, "4", "first"},
        {"the user's file over the system's", "4", "5", "6", nullptr, nullptr, "6", "user"},
        {"the environment over the files", "4", nullptr, "6", "7", nullptr, "7", "environment BRISCA_FIXTURE_ALARM"},
        {"the option over everything", "4", "5", "6", "7", "8", "8", "option --fixture-alarm"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        QMap<QString, QString> paths;
        for (const char* folder : {"first", "second", "user"})
            QFile::remove(Folder(folder) + "/Brisca/station.conf");
        const char* values[] = {row.first, row.second, row.user};
        const char* folders[] = {"first", "second", "user"};
        for (int i = 0; i < 3; ++i)
            paths[folders[i]] = values[i] ? Write(folders[i], QByteArray("fixture-alarm = ") + values[i] + "\n") : QString();
        if (row.environment)
            qputenv("BRISCA_FIXTURE_ALARM", row.environment);
        else
            qunsetenv("BRISCA_FIXTURE_ALARM");
        QStringList arguments{"--settings"};
        if (row.option)
            arguments << "--fixture-alarm" << row.option;
        TCommandLine line = ParseCommandLine(arguments);
        ASSERT_EQ(line.Error, "");
        const app::TSettingValue& alarm = line.Settings.Setting(app::setting::FixtureAlarm);
        EXPECT_EQ(alarm.Value, row.value);
        const QString source = paths.contains(row.source) ? "file " + paths[row.source] : QString(row.source);
        EXPECT_EQ(app::TSettings::SourceText(alarm), source);
    }
}

TEST_F(Settings, AValueOrFileThatCannotBeUsedStopsWithOneLineNamingFileKeyAndValue)
{
    struct TRow {
        const char* name;
        QByteArray text;
        bool everyMode;     // refused by a mode that does not use the value too
        const char* error;  // after the file's path
    } rows[] = {
        {"a misspelt number", "fixture-alarm = 3O\n", false,
         ": fixture-alarm takes a number of boards from 2 to 1000, or 0 for no alarm, not '3O'"},
        {"an unknown key", "# the line's\nfixture_alarm = 3\n", true, ": unknown key 'fixture_alarm' (set to '3')"},
        {"a key in a section", "[station]\nstation-name = a\n", true, ": unknown key 'station/station-name' (set to 'a')"},
        {"a key twice", "station-name = A\n\nstation-name = B\n", true, ": 'station-name' is set twice (lines 1 and 3)"},
        {"not a switch", "require-serial = maybe\n", false, ": require-serial takes true or false, not 'maybe'"},
        {"a relative lock", "station-lock = station.lock\n", false, ": station-lock takes a file's absolute path, not 'station.lock'"},
        {"a list", "station-name = bench, 3\n", true,
         ": station-name holds a list or a variant where one value belongs: put the value in double quotes"},
        {"binary", QByteArray("station-name = a\0b\n", 19), true, " is not a text file"},
        {"not UTF-8", "station-name = \xff\xfe\n", true, " is not a text file"},
        {"huge", "# " + QByteArray(70000, 'x') + "\n", true, " is too large for a settings file (more than 65536 bytes)"},
        {"a password others can read", "database = postgresql://line:Hush-42@db.example/brisca\n", true,
         " holds the password of database, but other users can read the file: make it readable by its owner only "
         "(chmod 600), or keep the password in ~/.pgpass"},
        {"a token others can read", "web-token = Hush-42-Hush-42-Hush\n", true,
         " holds web-token, a secret, but other users can read the file: make it readable by its owner only (chmod 600)"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Write("user", row.text, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        for (const char* mode : {"--settings", "--history"}) {
            TCommandLine line = ParseCommandLine({mode});
            if (QByteArray(mode) == "--history" && !row.everyMode)
                EXPECT_EQ(line.Error, "") << "a value is checked where it is used";
            else
                EXPECT_EQ(line.Error.toStdString(), (path + row.error).toStdString());
        }
        QFile::remove(path);
    }
    EXPECT_EQ(ParseCommandLine({"--settings"}).Error, "");
    const QString folder = Folder("first") + "/Brisca/station.conf";
    QDir().mkpath(folder);
    EXPECT_EQ(ParseCommandLine({"--settings"}).Error.toStdString(), (folder + " is a folder, not a settings file").toStdString());
}

// The sample the package installs as the system's file sets nothing, and stops no station.
TEST_F(Settings, TheSampleFileThePackageInstallsIsReadAndSetsNothing)
{
    QFile sample(SAMPLE_SETTINGS);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    Write("first", sample.readAll(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const TCommandLine line = ParseCommandLine({"--settings"});
    EXPECT_EQ(line.Error.toStdString(), "");
    for (const char* key : {"database", "device-library", "station-name", "require-serial", "fixture-alarm"})
        EXPECT_FALSE(line.Settings.IsSet(key)) << key;
}

TEST_F(Settings, SettingsPrintsEachValueAndItsSourceAndNoPassword)
{
    const QString user = Write("user", "database = postgresql://line:Hush-42@db.example/brisca\nrequire-serial = yes\n");
    Write("second", "station-name = Bench 3\nfixture-alarm = 4\n",
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    qputenv("BRISCA_STATION", "Bench 4");
    qputenv("BRISCA_WEB_TOKEN", "Hush-42-Hush-42-Hush");
    TCommandLine line = ParseCommandLine({"--settings", "--fixture-alarm=0", "--device-library", "/opt/maker/libtolvex.so"});
    ASSERT_EQ(line.Error, "");
    EXPECT_TRUE(line.RequireSerial);
    EXPECT_EQ(line.FixtureAlarm, 0);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    EXPECT_EQ(app::RunCommand(line, outStream, errStream), 0);
    outStream.flush();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << out.toStdString();
    auto simplified = [](const QString& text) { return text.simplified().toStdString(); };
    EXPECT_EQ(simplified(lines[0]), "database postgresql://line:***@db.example/brisca file " + user.toStdString());
    EXPECT_EQ(simplified(lines[1]), "device-library /opt/maker/libtolvex.so option --device-library");
    EXPECT_EQ(simplified(lines[2]), "station-name Bench 4 environment BRISCA_STATION");
    EXPECT_EQ(simplified(lines[3]), "require-serial yes file " + user.toStdString());
    EXPECT_EQ(simplified(lines[4]), "fixture-alarm 0 option --fixture-alarm");
    EXPECT_EQ(simplified(lines[5]), "station-lock /tmp/brisca/station.lock default");
    EXPECT_EQ(simplified(lines[6]), "web-token *** environment BRISCA_WEB_TOKEN");
    EXPECT_FALSE(out.contains("Hush-42"));
    EXPECT_EQ(err, "");
}

}  // namespace
