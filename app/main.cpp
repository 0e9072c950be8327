#include "commandline.h"
#include "commands.h"
#include "databasesetting.h"
#include "mainform.h"
#include "stationidentity.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const ApplicationName = "Brisca_VariableSpeed";

bool DisplayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    QString undecodable;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        // A path that does not survive decoding would silently name another file.
        if (undecodable.isEmpty() && arguments.back().toLocal8Bit() != QByteArray(argv[i]))
            undecodable = QStringLiteral("argument %1 is not valid text in the system's encoding").arg(i);
    }
    app::TCommandLine line = app::ParseCommandLine(arguments);
    procedures::TStationIdentity identity;
    if (!undecodable.isEmpty())
        line.Error = undecodable;
    if (line.Error.isEmpty() && line.Mode == app::TCommandLine::cmWindow) {
        // Refused before any window opens, like every other mode.
        QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));
        records::TDatabaseAddress address = records::DatabaseAddress(line.Database);
        if (!address.Valid)
            line.Error = address.Error;
        else if (app::StationIdentityOf(identity, line.Error))
            line.Error = app::StationRefusal(address, identity);
    }

    if (line.Mode != app::TCommandLine::cmWindow || !line.Error.isEmpty()) {
        // No window: no display needed.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));
        QTextStream out(stdout);
        QTextStream err(stderr);
        return app::RunCommand(line, out, err);
    }

    if (!DisplayAvailable()) {
        std::fputs("brisca: no display found: start the station from a desktop session, or under Xvfb "
                   "with 'xvfb-run -a'\n",
                   stderr);
        return app::CommandFailed;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationName));
    QApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationName));
    window::TMainForm MainForm;
    MainForm.SetRequireSerial(line.RequireSerial);
    MainForm.SetFixtureAlarmBoards(line.FixtureAlarm);
    if (!line.Database.isEmpty())
        MainForm.UseDatabase(records::DatabaseAddress(line.Database));
    MainForm.ReportLiveState(identity);
    MainForm.show();
    return QApplication::exec();
}
