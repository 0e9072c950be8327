#include "commandline.h"
#include "commands.h"
#include "databasesetting.h"
#include "devicelibrary.h"
#include "displayopening.h"
#include "historywindow.h"
#include "mainform.h"
#include "stationidentity.h"
#include "stationlock.h"
#include "windowsession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <optional>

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

// Fills the device table before any window or run; one line and false when it cannot.
bool LoadDevices(const app::TCommandLine& line)
{
    QString error;
    if (board::LoadDeviceLibrary(line.Settings.Value(app::setting::DeviceLibrary), error))
        return true;
    std::fprintf(stderr, "brisca: %s\n", error.toLocal8Bit().constData());
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Named before the settings are read: the default store lies in the application's data folder.
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));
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
    const bool window = line.Mode == app::TCommandLine::cmWindow || line.Mode == app::TCommandLine::cmHistoryWindow;
    if (line.Error.isEmpty() && window) {
        // Refused before any window opens, like every other mode.
        records::TDatabaseAddress address = records::DatabaseAddress(line.Database);
        if (!address.Valid)
            line.Error = app::StoreRefusal(line, address);
        else if (line.Mode == app::TCommandLine::cmWindow &&
                 app::StationIdentityOf(line.Settings.Value(app::setting::StationName), identity, line.Error))
            line.Error = app::StationRefusal(address, identity);
    }

    if (!window || !line.Error.isEmpty()) {
        // No window: no display needed.
        if (line.Error.isEmpty() && line.Mode == app::TCommandLine::cmRun && !LoadDevices(line))
            return app::CommandFailed;
        QCoreApplication application(argc, argv);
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
    std::optional<QApplication> application;
    {
        app::TDisplayOpening opening;
        application.emplace(argc, argv);
    }
    QApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationName));
    if (line.Mode == app::TCommandLine::cmHistoryWindow) {
        // No station: no boards are looked for, and the window is the program.
        history::THistoryWindow history(records::DatabaseAddress(line.Database));
        history.Refresh();
        history.ShowAlone();
        return QApplication::exec();
    }
    if (!LoadDevices(line))
        return app::CommandFailed;
    app::TStationLock lock(line.Settings.Value(app::setting::StationLock),
                           !line.Settings.IsSet(app::setting::StationLock));
    if (!lock.Acquire()) {
        // Started from an icon, the refusal has no terminal to go to.
        std::fprintf(stderr, "brisca: %s\n", lock.Error().toLocal8Bit().constData());
        QMessageBox::warning(nullptr, QString::fromLatin1(ApplicationName), lock.Error());
        return app::CommandFailed;
    }
    window::TMainForm MainForm;
    app::TWindowSession session(MainForm, line, identity);
    return session.Exec();
}
