#pragma once

#include "boardqueries.h"
#include "historyformat.h"
#include "settings.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace app {

// What the command line asks for.
struct TCommandLine {
    enum TMode {
        cmWindow, cmHistoryWindow, cmRun, cmHistory, cmShow, cmYield, cmBoard, cmWarnings, cmBits, cmStations,
        cmServe, cmMoveIn, cmSettings, cmCheck, cmHelp, cmVersion
    };

    TMode Mode = cmWindow;
    // Every setting in force, and where each came from.
    TSettings Settings;
    QString Database;  // the store's address; empty: the default
    // --run
    int SingleTest = -1;  // --single N; -1: a full run
    int ClockMHz = 1;
    int Repeat = 1;
    QString RawFile;
    int WaitSeconds = 10;
    bool Quiet = false;  // only each run's verdict line
    QString Serial;  // --serial, checked; "" for a run without one
    // The window's and --run's, from their settings (0: no alarm).
    bool RequireSerial = false;
    int FixtureAlarm = records::DefaultFixtureAlarmBoards;
    // --board
    QString Board;
    // --history, --yield
    int Last = 0;
    bool FailuresOnly = false;
    QString Outcome;  // --outcome; "": any
    QDateTime Since;
    QDateTime Until;
    history::TReportFormat Format = history::rfTable;
    // --show
    qint64 ShowId = 0;
    bool ShowRaw = false;  // --raw without a file: the run's stored raw data instead of its log
    // --move-in: a file of waiting records, stored into --db whatever store each was meant for
    QString MoveInFile;

    // --serve
    QString Listen;  // --listen HOST:PORT; "": the loopback address's default port

    QString Error;  // one line saying what is wrong; empty when the line was understood
};

// Reads the arguments after the program's name, and the settings of the environment and the
// settings files.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The usage text that --help prints, and the manual page holds.
QString UsageText();

// Every option the command line takes.
QList<QCommandLineOption> CommandLineOptions();

}  // namespace app
