/*
 * Checks what the line's web server needs, then serves until a stop signal ends the event loop.
 * The checks come first: a refusal writes one line to the error stream and returns CommandFailed
 * before anything listens. The address is printed once listening has succeeded, so a script can
 * wait for that line.
 */
#include "servecommand.h"

#include "commands.h"
#include "lineserver.h"
#include "settingtable.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace app {

namespace {

int Refuse(QTextStream& err, const QString& message)
{
    err << "brisca: " << message << '\n';
    err.flush();
    return CommandFailed;
}

}  // namespace

int RunServe(const TCommandLine& line, const records::TDatabaseAddress& address, QTextStream& out, QTextStream& err)
{
    web::TListenAddress listen;
    QString why;
    if (!line.Listen.isEmpty() && !web::TListenAddress::Parse(line.Listen, listen, why))
        return Refuse(err, why);
    // Its length was checked with the settings.
    const QString token = line.Settings.Value(setting::WebToken);
    if (!listen.Loopback() && token.isEmpty())
        return Refuse(err, QStringLiteral("--listen %1 is not the loopback address: set an access token first, the "
                                          "setting %2 (%3 or a settings file)")
                               .arg(listen.Text(), QLatin1String(setting::WebToken),
                                    QLatin1String(SettingRow(QLatin1String(setting::WebToken))->Variable)));
    // A PostgreSQL address has no file to look for, so this test is for a file store alone.
    if (!address.Postgres && !QFileInfo::exists(address.FilePath))
        return Refuse(err, QStringLiteral("there is no results database at %1").arg(address.FilePath));

    web::TLineServer server(address, token);
    if (!server.Listen(listen, why))
        return Refuse(err, why);
    TStopSignals stop([](int) { QCoreApplication::quit(); });
    // The port shown is the one the server reports after listening, not the one asked for.
    listen.Port = server.Port();
    out << "brisca: serving the line at http://" << listen.Text() << "/ from " << address.Display()
        << " (Ctrl+C stops)\n";
    // exec() blocks until the stop; without this flush the line could sit in the stream's buffer
    // all that time.
    out.flush();
    QCoreApplication::exec();
    out << "brisca: stopped serving\n";
    out.flush();
    return 0;
}

}  // namespace app
