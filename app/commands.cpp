/*
 * Turns a parsed command line into output on two streams and an exit status. RunCommand works
 * through the modes by what they need: first those that need no usable store address, then those
 * that open or hand on the store themselves, and last the queries that share one read-only store.
 * Results go to the output stream, while a refusal goes through Refuse as a single line on the
 * error stream. Because the tests run in sequence and return early, the position of a mode in that
 * sequence decides which checks it has passed.
 */
#include "commands.h"

#include "databasesetting.h"
#include "fallbackfile.h"
#include "fileidentity.h"
#include "gzipdata.h"
#include "headlessrunner.h"
#include "historyexport.h"
#include "historyquery.h"
#include "historyreport.h"
#include "runkeeper.h"
#include "stationcheck.h"
#include "stationlock.h"
#include "servecommand.h"
#include "stationidentity.h"

#include <QFileInfo>

#ifndef STATION_VERSION
// Used when the build defines no version; --version then starts with "brisca unknown".
#define STATION_VERSION "unknown"
#endif

namespace app {

namespace {

// Returns the status as well as printing, so a caller can refuse and leave in one return
// statement. The replacements work on a copy of the message.
int Refuse(QTextStream& err, const QString& message)
{
    // One line whatever a value inside it held.
    err << "brisca: " << QString(message).replace('\n', QStringLiteral("\\n")).replace('\r', QStringLiteral("\\r")) << '\n';
    err.flush();
    return CommandFailed;
}

// Carries over only the options the query modes share. Serial, OldestFirst and WarningsOnly keep
// their defaults here, and the modes that need them set them on the returned filter.
records::THistoryFilter FilterOf(const TCommandLine& line)
{
    records::THistoryFilter filter;
    filter.Last = line.Last;
    filter.FailuresOnly = line.FailuresOnly;
    filter.Outcome = line.Outcome;
    filter.Since = line.Since;
    filter.Until = line.Until;
    return filter;
}

// A table's column widths come from this many runs; a longer history is written as it is read.
constexpr int TableWidthRows = 500;

// Writes the filter's runs as they are read from the store; a table without any says `none`.
int WriteHistory(records::TResultsStore& store, const records::THistoryFilter& filter, history::TReportFormat format,
                 QTextStream& out, QTextStream& err, const QString& none = QStringLiteral("No runs recorded."))
{
    qint64 rows = 0;
    // The callback answers true every time, so nothing on this side cuts the listing short. The
    // call fills in rows, which decides the status below.
    if (!history::WriteHistory(store, filter, format, out, TableWidthRows, [] { return true; }, rows, none)) {
        // Rows may already have been written when the store fails, so they are flushed ahead of
        // the error message.
        out.flush();
        return Refuse(err, store.Error());
    }
    // A listing of no runs is a status of its own (1), distinct from a store that failed (2), so
    // scripts can tell them apart.
    return rows > 0 ? 0 : NothingFound;
}

// Stores every record waiting in the line's file into the store it names, once each.
int MoveIn(const TCommandLine& line, const records::TDatabaseAddress& address, QTextStream& out, QTextStream& err)
{
    // Checked before the store is opened, so a mistyped file name is refused without touching the
    // store.
    if (!QFileInfo(line.MoveInFile).isFile())
        return Refuse(err, QStringLiteral("there is no file of waiting records at %1").arg(line.MoveInFile));
    // Only a store kept in a file can be the same file as the waiting records; a Postgres address
    // is not compared.
    if (!address.Postgres && records::LeadsToSameFile(line.MoveInFile, address.FilePath))
        return Refuse(err, QStringLiteral("--move-in %1 names the store itself").arg(line.MoveInFile));
    records::TResultsStore store(address);
    if (!store.Open())
        return Refuse(err, store.Error());
    records::TFallbackFile file(line.MoveInFile);
    int stored = 0;
    bool unavailable = false;
    QString notice;
    // The first callback accepts whatever record it is offered; the second tries to store it and
    // passes back the outcome, with the store's error as the reason.
    file.MoveIn([](const QString&) { return true; },
                [&](records::TRunRecord& record, QString& why) {
                    const records::TSaveOutcome outcome = store.SaveWaiting(record);
                    why = store.Error();
                    // The comparison adds 1 or 0, so a record with an outcome other than Stored is
                    // left out of the reported count.
                    stored += outcome == records::TSaveOutcome::Stored;
                    // Assigned afresh for each record, so after the call it tells how the last
                    // attempted one ended.
                    unavailable = outcome == records::TSaveOutcome::StoreUnavailable;
                    return outcome;
                },
                notice);
    out << QStringLiteral("Moved %1 waiting record(s) from %2 into %3.").arg(stored).arg(line.MoveInFile, address.Display())
        << '\n';
    if (!notice.isEmpty())
        out << notice << '\n';
    out.flush();
    // Success requires that the file is gone, not merely that some records were stored. The count
    // above is printed either way, so a partial move reports its progress and still returns 2.
    if (unavailable || !file.Error().isEmpty() || file.Exists())
        return Refuse(err, QStringLiteral("records are still waiting in %1: %2")
                               .arg(line.MoveInFile, unavailable ? store.Error() : file.Error()));
    return 0;
}

}  // namespace

QString VersionText()
{
    return QStringLiteral("brisca %1 (results schema %2)")
        .arg(QLatin1String(STATION_VERSION))
        .arg(records::TResultsStore::CurrentSchemaVersion);
}

QString SettingsText(const TSettings& settings)
{
    QString text;
    qsizetype keyWidth = 0;
    qsizetype valueWidth = 0;
    // A first pass finds the widest key and value, since no line can be padded before all are
    // known. Values are measured as shown, so a password counts as its mask and its length does
    // not leak into the layout.
    for (const TSettingValue& setting : settings.All()) {
        keyWidth = std::max(keyWidth, qsizetype(qstrlen(setting.Row->Key)));
        valueWidth = std::max(valueWidth, TSettings::ShownValue(setting).size());
    }
    // A negative width pads on the right: with a widest key of 10 characters, a key of 4 gets 6
    // spaces, then the two that part the columns.
    for (const TSettingValue& setting : settings.All())
        text += QStringLiteral("%1  %2  %3\n")
                    .arg(QLatin1String(setting.Row->Key), -int(keyWidth))
                    .arg(TSettings::ShownValue(setting), -int(valueWidth))
                    .arg(TSettings::SourceText(setting));
    return text;
}

QString StoreRefusal(const TCommandLine& line, const records::TDatabaseAddress& address)
{
    const TSettingValue& setting = line.Settings.Setting(setting::Database);
    // A file's value is named with the file, as every other value a file holds.
    if (setting.Source == ssUserFile || setting.Source == ssSystemFile)
        return QStringLiteral("%1: %2 %3 cannot be used: %4")
            .arg(setting.Origin, QLatin1String(setting.Row->Key), Quoted(TSettings::ShownValue(setting)), address.Error);
    return address.Error;
}

int RunCommand(const TCommandLine& line, QTextStream& out, QTextStream& err)
{
    // A check reports unusable settings as its first failing part.
    if (line.Mode == TCommandLine::cmCheck && !line.Settings.Error().isEmpty() && line.Error == line.Settings.Error())
        return RunCheck(line, out);
    // Comes before the other modes, so even --help and --version are refused when the line holds
    // an error.
    if (!line.Error.isEmpty())
        return Refuse(err, line.Error);
    if (line.Mode == TCommandLine::cmHelp) {
        out << UsageText();
        return 0;
    }
    if (line.Mode == TCommandLine::cmVersion) {
        out << VersionText() << '\n';
        return 0;
    }
    if (line.Mode == TCommandLine::cmSettings) {
        out << SettingsText(line.Settings);
        return 0;
    }
    if (line.Mode == TCommandLine::cmCheck)
        return RunCheck(line, out);
    records::TDatabaseAddress address = records::DatabaseAddress(line.Database);
    // An address that can never be a store is refused before any run; one that is merely
    // unreachable is not: the run's record then waits in the fallback file.
    if (!address.Valid)
        return Refuse(err, StoreRefusal(line, address));
    if (line.Mode == TCommandLine::cmRun) {
        // The second argument is true when the lock's path is the default and not one that was
        // set. The lock is a local of this block, so it lives until the run has returned its
        // status.
        TStationLock lock(line.Settings.Value(setting::StationLock), !line.Settings.IsSet(setting::StationLock));
        if (!lock.Acquire())
            return Refuse(err, lock.Error());
        procedures::TStationIdentity identity;
        QString why;
        if (!StationIdentityOf(line.Settings.Value(setting::StationName), identity, why))
            return Refuse(err, why);
        why = StationRefusal(address, identity);
        if (!why.isEmpty())
            return Refuse(err, why);
        procedures::TRunKeeper keeper(address);
        // Compared with the files the keeper writes to before the runner exists, so a clash is
        // refused before any run starts.
        if (!line.RawFile.isEmpty())
            for (const QString& kept : keeper.Recorder().KeptFiles())
                if (records::LeadsToSameFile(line.RawFile, kept))
                    return Refuse(err, QStringLiteral("--raw %1 would overwrite %2, where results are kept; name another file")
                                           .arg(line.RawFile, kept));
        keeper.Recorder().Store().SetFixtureAlarmBoards(line.FixtureAlarm);
        keeper.SetStationName(line.Settings.Value(setting::StationName));
        THeadlessRunner runner(line, keeper, out, err);
        // Declared after the runner and the keeper because it refers to both: locals are destroyed
        // in reverse order, so it goes first.
        procedures::TLiveReporter reporter(runner.Station(), keeper, identity, [&runner] { return runner.Running(); });
        return runner.Run();
    }
    // This mode and --serve are handled before the check for an existing database file, so that
    // check does not apply to them.
    if (line.Mode == TCommandLine::cmMoveIn)
        return MoveIn(line, address, out, err);
    if (line.Mode == TCommandLine::cmServe)
        return RunServe(line, address, out, err);
    // Reading must not leave an empty database behind a mistyped name.
    if (!address.Postgres && !QFileInfo::exists(address.FilePath))
        return Refuse(err, QStringLiteral("there is no results database at %1").arg(address.FilePath));

    records::TResultsStore store(address, records::TStoreAccess::ReadOnly);
    if (!store.Open())
        return Refuse(err, store.Error());
    if (line.Mode == TCommandLine::cmShow) {
        records::TRunRecord record;
        // Only a run that is missing ends here with status 1; a read that failed for another
        // reason falls through to the error test below.
        if (!store.Run(line.ShowId, record) && store.RunMissing()) {
            out << QStringLiteral("No run %1.\n").arg(line.ShowId);
            return NothingFound;
        }
        if (!store.Error().isEmpty())
            return Refuse(err, store.Error());
        if (!line.ShowRaw) {
            out << history::RunHeaderText(record) << '\n' << history::TerminalText(record.Log, true) << '\n';
            return 0;
        }
        // Only the data (UTF-8 text, as it was stored), so that it can be piped to a tool as it stands.
        if (record.RawData.isEmpty())
            return Refuse(err, QStringLiteral("run %1 has no raw data (only failing runs keep it)").arg(line.ShowId));
        QByteArray text;
        if (!records::RawDataText(record.RawData, text))
            return Refuse(err, QStringLiteral("run %1's raw data cannot be read: it is damaged").arg(line.ShowId));
        // No line end is added, unlike the log output above.
        out << QString::fromUtf8(text);
        return 0;
    }
    if (line.Mode == TCommandLine::cmBoard) {
        // A board's history is the common filter narrowed to one serial and turned oldest first.
        records::THistoryFilter filter = FilterOf(line);
        filter.Serial = line.Board;
        filter.OldestFirst = true;
        return WriteHistory(store, filter, line.Format, out, err, QStringLiteral("No runs of board %1.").arg(line.Board));
    }
    if (line.Mode == TCommandLine::cmStations) {
        QList<records::TStationRow> rows;
        // An empty list still returns 0 here, as it does for the bits below, unlike the history
        // and yield queries.
        if (!store.Stations(rows))
            return Refuse(err, store.Error());
        out << history::StationsText(rows, line.Format);
        return 0;
    }
    if (line.Mode == TCommandLine::cmBits) {
        QList<records::TBitCount> bits;
        if (!store.Bits(FilterOf(line), bits))
            return Refuse(err, store.Error());
        out << history::BitsText(bits, line.Format);
        return 0;
    }
    if (line.Mode == TCommandLine::cmHistory || line.Mode == TCommandLine::cmWarnings) {
        // Both listings pass through the same adjustment of the filter and differ only in
        // WarningsOnly.
        records::THistoryFilter filter = history::ListingFilter(FilterOf(line));
        filter.WarningsOnly = line.Mode == TCommandLine::cmWarnings;
        return WriteHistory(store, filter, line.Format, out, err);
    }
    // The yield query has no mode test of its own: it takes whatever was not returned above, so a
    // new mode must be handled before this point.
    QList<records::TDayYield> days;
    if (!store.Yield(FilterOf(line), days))
        return Refuse(err, store.Error());
    out << history::YieldText(days, line.Format);
    return days.isEmpty() ? NothingFound : 0;
}

}  // namespace app
