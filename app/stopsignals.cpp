/*
 * Carries a signal from its handler to the UI thread: Heard writes the number into a pipe, and the
 * notifier has Read pass the first one to the callback. The pipe and the saved handlers belong to
 * the whole process, so two objects alive at once would compete for the same bytes.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

// One pipe for the process: a signal handler can reach nothing else.
int pipeEnds[2] = {-1, -1};
const int Heeded[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(Heeded)];

void Heard(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    // The pipe does not block: when it is full the byte is dropped rather than hanging the
    // handler.
    [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &number, 1);
}

void Install(int signal, struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_handler = Heard;
    sigemptyset(&action.sa_mask);
    // The second Ctrl+C meets the default action and ends the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(signal, &action, previous);
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int signal)> stop) : stop_(std::move(stop))
{
    // The pipe outlives the object and serves the next one; if it cannot be made, notifier_ stays
    // null and no handler is replaced.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TStopSignals::Read);
    for (size_t i = 0; i < std::size(Heeded); ++i)
        Install(Heeded[i], &previous[i]);
}

TStopSignals::~TStopSignals()
{
    if (!notifier_)
        return;
    for (size_t i = 0; i < std::size(Heeded); ++i)
        sigaction(Heeded[i], &previous[i], nullptr);
    // Nothing heard after this point may reach a later object.
    unsigned char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) {
    }
}

const char* TStopSignals::Name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGINT";
    }
}

void TStopSignals::Read()
{
    unsigned char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) {
        if (received_ != 0)
            continue;
        // Set before the call, so Received() is already right inside stop_; a SIGTERM after a
        // SIGINT is read but not passed on.
        received_ = number;
        stop_(number);
    }
}

}  // namespace app
