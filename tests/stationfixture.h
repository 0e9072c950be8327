#pragma once

#include "mainform.h"

#include <QStringList>
#include <QTimer>

#include <memory>
#include <ostream>
#include <string>

namespace tests {

// Station time as it runs on the line. Lock-up tests speed it up instead.
constexpr double RealTime = 1.0;
// Fast enough that the 32 s lock-up limit passes in about half a second, and slow enough that a
// busy machine does not make an honest call look locked up.
constexpr double FastTime = 50.0;

// A fresh station window on the simulated boards that `scenario` describes, with instant timing.
class TStationFixture {
public:
    explicit TStationFixture(const std::string& scenario, double timeScale = RealTime);
    ~TStationFixture();

    window::TMainForm& Form() { return *form_; }
    // One detection pass, as a tick of the timer makes it.
    void Detect() { form_->CheckTimeTimer(form_->CheckTime); }
    // Clicks a button the way the operator does and returns when its run is over.
    void Click(QObject* button) { form_->TestButtonClick(button); }
    // Readies the station for calling a run's steps directly, as a run does: detection paused
    // (a pass closes every device, and a call that takes a while lets the timer in), fresh stream
    // buffers, the plan's boards set.
    procedures::TStation& PrepareRunSteps();
    QStringList Log() const { return form_->ResultMemo->Lines(); }
    // Waits until every thread abandoned after a lock-up has ended.
    static void WaitForAbandonedThreads();
    // The log with each streaming writer's line moved to just below its test's plan line: the
    // writer and the reader run at once, so where the writer's one line lands among the
    // reader's lines is up to the scheduler. A lock-up warning that came earlier than the last of
    // the threads' lines is moved just above its lock-up line, for the same reason.
    std::string RunLog() const;

private:
    std::unique_ptr<window::TMainForm> form_;
};

// Joins lines with "\n", for whole-log comparisons that print readably.
std::string Text(const QStringList& lines);

}  // namespace tests

// Readable failure messages for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << "\n" << lines.join('\n').toStdString() << "\n";
}
QT_END_NAMESPACE
