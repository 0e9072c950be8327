#pragma once

#include "mainform.h"

#include <QStringList>
#include <QTimer>

#include <memory>
#include <ostream>
#include <string>

namespace tests {

// Station time runs slower than real time in tests, so that each of the station's 1 ms waits
// leaves the simulated boards and worker threads ample time, however busy the machine is.
constexpr double SlowTime = 0.05;

// A fresh station window on the simulated boards that `scenario` describes, with instant timing.
class TStationFixture {
public:
    explicit TStationFixture(const std::string& scenario, double timeScale = SlowTime);
    ~TStationFixture();

    app::TMainForm& Form() { return *form_; }
    // One detection pass, as a tick of the timer makes it.
    void Detect() { form_->CheckTimeTimer(form_->CheckTime); }
    // Clicks a button the way the operator does and returns when its run is over.
    void Click(QObject* button) { form_->TestButtonClick(button); }
    QStringList Log() const { return form_->ResultMemo->Lines(); }
    // Waits until every thread abandoned after a lock-up has ended.
    static void WaitForAbandonedThreads();
    // The log with each streaming writer's line moved to just below its test's plan line: the
    // writer and the reader run at once, so where the writer's one line lands among the
    // reader's lines is up to the scheduler.
    std::string RunLog() const;

private:
    std::unique_ptr<app::TMainForm> form_;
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
