#pragma once

#include "commandline.h"
#include "livereporter.h"
#include "mainform.h"
#include "stopsignals.h"

namespace app {

// The station's window as the program runs it: the form set up from the command line, and the
// signals that end it as closing it does (a run under way stops and is recorded as aborted, the
// devices are closed) with the exit status the signal would have given.
class TWindowSession {
public:
    TWindowSession(window::TMainForm& form, const TCommandLine& line, const procedures::TStationIdentity& identity);

    // Shows the window and handles its events until it is closed; returns the exit status.
    int Exec();

private:
    window::TMainForm& form_;
    TStopSignals stopSignals_;
};

}  // namespace app
