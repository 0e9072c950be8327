#pragma once

#include <string>

namespace board {

// The results log as the window offers it to everything below it. UI thread only.
class TResultsLog {
public:
    // Appends `text`, split at each "\r\n" into lines; returns the index of the first line added.
    virtual int LogLine(const std::string& text) = 0;
    // Appends "FAIL" or "PASS" to line `lineIndex`; an index that names no line changes nothing.
    virtual void AppendVerdict(int lineIndex, bool failed) = 0;

protected:
    ~TResultsLog() = default;
};

}  // namespace board
