#pragma once

class QObject;

namespace window {

// What the window is busy with, and so what an operator's event may do now. A run and a detection
// pass wait for the boards on the window's thread while handling its events: every event that
// could start or change something asks here first. UI thread only.
class TRunGate {
public:
    enum TState { gsIdle, gsDetecting, gsRunning };
    enum TEvent {
        geStartRun,     // a test button's click, or Enter in the serial field
        geDetect,       // a tick of the detection timer
        geClearLog,     // the clock slider moved: the log shows the plan afresh
        geShowHistory,  // Ctrl+H
    };

    TState State() const { return state_; }
    bool Running() const { return state_ == gsRunning; }
    bool Closing() const { return closing_; }
    bool Allows(TEvent event) const;

    // A detection pass or a run begins, or has ended.
    void Begin(TState state) { state_ = state; }
    void End() { state_ = gsIdle; }
    // The window is closing: what is under way ends, and nothing new begins.
    void Close() { closing_ = true; }

    // A start asked for during a detection pass, which the operator cannot see: it is kept, and
    // taken when the pass is over, instead of being lost. One asked for during a run is not.
    void KeepStart(QObject* sender) { keptStart_ = sender; }
    QObject* TakeKeptStart()
    {
        QObject* sender = keptStart_;
        keptStart_ = nullptr;
        return sender;
    }

private:
    TState state_ = gsIdle;
    bool closing_ = false;
    QObject* keptStart_ = nullptr;
};

}  // namespace window
