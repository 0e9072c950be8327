#pragma once

#include "passfail.h"
#include "resultslog.h"
#include "runprogress.h"

#include <string>

namespace procedures {

// What a test run needs of the window besides the results log. UI thread only.
class TStationWindow : public board::TResultsLog {
public:
    virtual void ClearLog() = 0;
    virtual void SetPassFail(TPassFail state) = 0;
    // Pauses or resumes board detection.
    virtual void SetDetectionEnabled(bool enabled) = 0;
    // The fast test that a single-test run performs, 0..3.
    virtual int SingleTestNumber() const = 0;
    // The stream clock chosen on the slider, in MHz.
    virtual int ClockMHz() const = 0;
    // Appends text to the raw-data pane, each "\r\n" starting a new line.
    virtual void AppendRawData(const std::string& text) = 0;
    // Where the run publishes its step; the window shows it at its own pace, never in the log.
    virtual TRunProgress& Progress() = 0;

protected:
    ~TStationWindow() = default;
};

}  // namespace procedures
