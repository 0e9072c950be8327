#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace app {

// SIGINT, SIGTERM and SIGHUP, heard on the UI thread: the handler only writes the signal's number into a
// pipe, and a socket notifier hands it to `stop` when events are next processed, so a run's
// waits see it within a step. A second signal of the same kind ends the program at once, as it
// would without us. The previous handlers come back when the object goes.
class TStopSignals : public QObject {
public:
    explicit TStopSignals(std::function<void(int signal)> stop);
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal heard, or 0.
    int Received() const { return received_; }

    // The exit status a shell gives a program that a signal ended: 128 + its number.
    static int ExitStatus(int signal) { return 128 + signal; }
    // "SIGINT", "SIGTERM" or "SIGHUP".
    static const char* Name(int signal);

private:
    void Read();

    std::function<void(int)> stop_;
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

}  // namespace app
