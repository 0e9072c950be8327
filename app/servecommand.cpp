#include "servecommand.h"

#include "commands.h"
#include "lineserver.h"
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
    const QString token = qEnvironmentVariable(WebTokenVariable);
    if (!token.isEmpty() && token.size() < MinWebTokenLength)
        return Refuse(err, QStringLiteral("the access token in %1 is too short: give it at least %2 characters")
                               .arg(QLatin1String(WebTokenVariable))
                               .arg(MinWebTokenLength));
    if (!listen.Loopback() && token.isEmpty())
        return Refuse(err, QStringLiteral("--listen %1 is not the loopback address: set an access token in %2 first")
                               .arg(listen.Text(), QLatin1String(WebTokenVariable)));
    if (!address.Postgres && !QFileInfo::exists(address.FilePath))
        return Refuse(err, QStringLiteral("there is no results database at %1").arg(address.FilePath));

    web::TLineServer server(address, token);
    if (!server.Listen(listen, why))
        return Refuse(err, why);
    TStopSignals stop([](int) { QCoreApplication::quit(); });
    listen.Port = server.Port();
    out << "brisca: serving the line at http://" << listen.Text() << "/ from " << address.Display()
        << " (Ctrl+C stops)\n";
    out.flush();
    QCoreApplication::exec();
    out << "brisca: stopped serving\n";
    out.flush();
    return 0;
}

}  // namespace app
