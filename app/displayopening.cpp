/*
 * While a guard object lives, a substitute Qt message handler gathers ordinary messages in a list
 * and turns a fatal one into a line on standard error and an immediate exit; the destructor
 * replays the list through the earlier handler.
 */
#include "displayopening.h"

#include "commands.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace app {

namespace {

struct THeldMessage {
    QtMsgType Type;
    QString Text;
};

// Only the UI thread makes the application object.
QList<THeldMessage> held;

void Hold(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        held.append({type, text});
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        std::fputs("brisca: cannot open the display", stderr);
    else
        std::fprintf(stderr, "brisca: cannot open the display %s", display.constData());
    std::fputs(": start the station from a desktop session, or under Xvfb with 'xvfb-run -a'\n", stderr);
    std::fflush(stderr);
    // Returning from a fatal message would let Qt abort the process. _Exit runs no destructors and
    // need not flush stdio, hence the fflush before it.
    std::_Exit(CommandFailed);
}

}  // namespace

TDisplayOpening::TDisplayOpening() : previous_(qInstallMessageHandler(Hold)) {}

TDisplayOpening::~TDisplayOpening()
{
    // Restored first, so that a message logged during the replay is not held again.
    qInstallMessageHandler(previous_);
    const QList<THeldMessage> messages = std::exchange(held, {});
    for (const THeldMessage& message : messages) {
        if (previous_)
            previous_(message.Type, QMessageLogContext(), message.Text);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(message.Text));
    }
}

}  // namespace app
