/*
 * Sets up the form from the command line, then runs the event loop until the window closes, by
 * hand or by a signal.
 */
#include "windowsession.h"

#include "databasesetting.h"

#include <QApplication>

namespace app {

TWindowSession::TWindowSession(window::TMainForm& form, const TCommandLine& line,
                               const procedures::TStationIdentity& identity)
    : form_(form), stopSignals_([this](int) { form_.close(); })
{
    form_.SetRequireSerial(line.RequireSerial);
    form_.SetFixtureAlarmBoards(line.FixtureAlarm);
    form_.SetStationName(line.Settings.Value(setting::StationName));
    if (!line.Database.isEmpty())
        form_.UseDatabase(records::DatabaseAddress(line.Database));
    form_.ReportLiveState(identity);
}

int TWindowSession::Exec()
{
    form_.show();
    int status = QApplication::exec();
    // A heard signal outranks the loop's own status: SIGTERM, 15, gives 143.
    return stopSignals_.Received() ? TStopSignals::ExitStatus(stopSignals_.Received()) : status;
}

}  // namespace app
